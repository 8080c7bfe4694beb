#include "Core/Text/EnclosedRanges.h"

#include "Core/Text/StringCase.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

uint64_t MarkerLength(const char* marker) {
    return marker ? std::strlen(marker) : 0;
}

// Builds a copy of a text without spans given in increasing order. Each span is clipped to
// the text and to what the previous spans left, so the removed bytes are always the union
// of the spans and every kept byte is copied once.
class RangeRemover {
public:
    explicit RangeRemover(const String& text) : mText(text) {}

    void Remove(int64_t start, int64_t last) {
        if (last < 0 || last < start) {
            return;
        }
        const uint64_t length = mText.length();
        uint64_t begin = start < 0 ? 0 : static_cast<uint64_t>(start);
        uint64_t end = static_cast<uint64_t>(last) + 1;
        if (end > length) {
            end = length;
        }
        if (begin < mKept) {
            begin = mKept;
        }
        if (begin >= end) {
            return;
        }
        mResult.Append(mText.c_str() + mKept, begin - mKept);
        mKept = end;
    }

    String Finish() {
        mResult.Append(mText.c_str() + mKept, mText.length() - mKept);
        return std::move(mResult);
    }

private:
    const String& mText;
    String mResult;
    // The first byte of the text not yet copied or removed.
    uint64_t mKept = 0;
};

} // namespace

EnclosedRangeScanner::EnclosedRangeScanner(const char* text, uint64_t length, const char* open,
                                           const char* close)
    : mpText(text), mLength(length), mpOpen(open), mOpenLength(MarkerLength(open)), mpClose(close),
      mCloseLength(MarkerLength(close)) {}

bool EnclosedRangeScanner::Next(Range& range) {
    if (mOpenLength == 0 || mCloseLength == 0) {
        return false;
    }
    // Only positions a Range can hold are examined.
    const uint64_t limit = mLength < uint64_t{INT32_MAX} + 1 ? mLength : uint64_t{INT32_MAX} + 1;
    bool inside = false;
    uint64_t start = 0;
    for (uint64_t p = mPosition; p < limit; ++p) {
        if (!inside) {
            if (mOpenLength <= mLength - p && BytesEqualNoCase(mpText + p, mpOpen, mOpenLength)) {
                start = p;
                inside = true;
            }
        } else if (mCloseLength <= mLength - p && BytesEqualNoCase(mpText + p, mpClose, mCloseLength)) {
            const uint64_t last = p + mCloseLength - 1;
            if (last > uint64_t{INT32_MAX}) {
                break;
            }
            range.start = static_cast<int32_t>(start);
            range.end = static_cast<int32_t>(last);
            mPosition = p + 1;
            return true;
        }
    }
    mPosition = mLength;
    return false;
}

void AssignEnclosedText(String& output, const String& text, const Range& range, const char* open,
                        const char* close) {
    // Between the markers: [start + open length, end + 1 - close length), which is empty
    // when the close marker began inside the open one.
    const uint64_t openLength = MarkerLength(open);
    const uint64_t closeLength = MarkerLength(close);
    if (range.start < 0 || range.end < range.start) {
        output.Assign("", 0);
        return;
    }
    const uint64_t begin = static_cast<uint64_t>(range.start) + openLength;
    uint64_t end = static_cast<uint64_t>(range.end) + 1;
    end = end > closeLength ? end - closeLength : 0;
    if (end > text.length()) {
        end = text.length();
    }
    if (begin >= end) {
        output.Assign("", 0);
        return;
    }
    output.Assign(text.c_str() + begin, end - begin);
}

String StringRemoveRanges(const String& text, const Range* ranges, int32_t count) {
    RangeRemover remover(text);
    for (int32_t i = 0; ranges != nullptr && i < count; ++i) {
        remover.Remove(ranges[i].start, ranges[i].end);
    }
    return remover.Finish();
}

String StringRemoveEnclosed(const String& text, const char* open, const char* close) {
    RangeRemover remover(text);
    if (open != nullptr && close != nullptr) {
        EnclosedRangeScanner spans(text.c_str(), text.length(), open, close);
        Range range;
        while (spans.Next(range)) {
            remover.Remove(range.start, range.end);
        }
    }
    return remover.Finish();
}

String StringJoinKeyValue(const String& key, const String& value) {
    String result(key);
    result.Append(':');
    result.Append(value);
    return result;
}

bool StringSplitKeyValue(const String& text, String& key, String& value) {
    // Built apart and stored last, since key or value may be text itself.
    String newKey;
    String newValue;
    const char* data = text.c_str();
    const uint64_t length = text.length();
    const void* colon = std::memchr(data, ':', length);
    bool hasKey = false;
    bool hasValue = false;
    if (colon != nullptr) {
        const uint64_t position = static_cast<uint64_t>(static_cast<const char*>(colon) - data);
        if (position > 0) {
            newKey.Assign(data, position);
            hasKey = true;
        }
        if (position + 1 < length) {
            newValue.Assign(data + position + 1, length - position - 1);
            hasValue = true;
        }
        newKey.Trim();
        newValue.Trim();
    }
    key = std::move(newKey);
    value = std::move(newValue);
    return hasKey && hasValue;
}

int32_t StringLookupKeyValue(const String& text, const String& key, const char* open, const char* close) {
    if (open == nullptr || close == nullptr || key.empty()) {
        return -1;
    }
    EnclosedRangeScanner spans(text.c_str(), text.length(), open, close);
    Range range;
    String entry;
    String entryKey;
    String entryValue;
    bool found = false;
    int32_t result = -1;
    while (spans.Next(range)) {
        AssignEnclosedText(entry, text, range, open, close);
        StringSplitKeyValue(entry, entryKey, entryValue);
        if (!entryKey.IsEqualNoCase(key)) {
            continue;
        }
        if (found) {
            return -1;
        }
        found = true;
        entryValue.Trim();
        const long number = std::strtol(entryValue.c_str(), nullptr, 10);
        if (number == 0 && entryValue != "0") {
            return -1;
        }
        result = number > INT32_MAX   ? INT32_MAX
                 : number < INT32_MIN ? INT32_MIN
                                      : static_cast<int32_t>(number);
    }
    return result;
}
