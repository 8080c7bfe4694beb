#include "Core/Text/StringReplace.h"

#include "Core/Text/StringCase.h"

#include <cstring>

namespace {

// The position of the first occurrence of count bytes of needle in the length bytes of text
// at or after start, or npos; an empty needle is found at start when start is at most length.
uint64_t FindBytes(const char* text, uint64_t length, const char* needle, uint64_t count, uint64_t start) {
    if (start > length || count > length - start) {
        return String::npos;
    }
    if (count == 0) {
        return start;
    }
    const char* candidate = text + start;
    const char* last = text + (length - count);
    while (candidate <= last) {
        candidate = static_cast<const char*>(
            std::memchr(candidate, needle[0], static_cast<size_t>(last - candidate) + 1));
        if (candidate == nullptr) {
            return String::npos;
        }
        if (std::memcmp(candidate + 1, needle + 1, count - 1) == 0) {
            return static_cast<uint64_t>(candidate - text);
        }
        ++candidate;
    }
    return String::npos;
}

// text with every occurrence that find reports replaced by to; the search goes on after
// each replaced occurrence. The result is built apart, so the cost is linear in the lengths
// and from or to may be text itself.
template <typename Find>
String ReplaceEach(const String& text, uint64_t fromLength, const String& to, Find find) {
    String result;
    uint64_t copied = 0;
    for (uint64_t position = find(0); position != String::npos; position = find(copied)) {
        result.Append(text.c_str() + copied, position - copied);
        result.Append(to);
        copied = position + fromLength;
    }
    result.Append(text.c_str() + copied, text.length() - copied);
    return result;
}

// The identifier bytes of the whole-word operations.
struct IdentifierBytes {
    explicit IdentifierBytes(const char* extra) {
        for (int c = 0; c < 256; ++c) {
            mIs[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        }
        for (const char* p = extra; p != nullptr && *p != 0; ++p) {
            mIs[static_cast<unsigned char>(*p)] = true;
        }
    }
    bool operator()(char c) const { return mIs[static_cast<unsigned char>(c)]; }

    bool mIs[256];
};

// The first occurrence of word at or after start that is not followed by an identifier byte
// continuing it, or npos. An empty word has no occurrence.
uint64_t FindWholeWord(const String& text, const String& word, const IdentifierBytes& identifier,
                       uint64_t start) {
    if (word.empty()) {
        return String::npos;
    }
    const bool wordEndsIdentifier = identifier(word[word.length() - 1]);
    uint64_t position = start;
    for (;;) {
        const uint64_t found = FindBytes(text.c_str(), text.length(), word.c_str(), word.length(), position);
        if (found == String::npos) {
            return String::npos;
        }
        position = found + word.length();
        if (!wordEndsIdentifier || position >= text.length() || !identifier(text[position])) {
            return found;
        }
        while (position < text.length() && identifier(text[position])) {
            ++position;
        }
    }
}

} // namespace

String& String::ReplaceAll(const String& from, const String& to) {
    // An empty from would be found again after every insertion and never end.
    if (from.empty() || from == to) {
        return *this;
    }
    auto find = [&](uint64_t start) {
        return FindBytes(c_str(), length(), from.c_str(), from.length(), start);
    };
    if (find(0) == npos) {
        return *this;
    }
    const String result = ReplaceEach(*this, from.length(), to, find);
    return Assign(result.c_str(), result.length());
}

String StringReplaceAllNoCase(const String& text, const String& from, const String& to) {
    if (from.empty()) {
        return text;
    }
    return ReplaceEach(text, from.length(), to, [&](uint64_t start) {
        return FindBytesNoCase(text.c_str(), text.length(), from.c_str(), from.length(), start);
    });
}

String StringReplaceWholeWordEx(const String& text, const String& word, const String& replacement,
                                const char* extraIdentifierBytes) {
    const IdentifierBytes identifier(extraIdentifierBytes);
    return ReplaceEach(text, word.length(), replacement,
                       [&](uint64_t start) { return FindWholeWord(text, word, identifier, start); });
}

String StringReplaceWholeWord(const String& text, const String& word, const String& replacement) {
    return StringReplaceWholeWordEx(text, word, replacement, nullptr);
}

bool StringContainsWholeWordEx(const String& text, const String& word, const char* extraIdentifierBytes) {
    return FindWholeWord(text, word, IdentifierBytes(extraIdentifierBytes), 0) != String::npos;
}

bool StringContainsWholeWord(const String& text, const String& word) {
    return StringContainsWholeWordEx(text, word, nullptr);
}

String& String::RemoveDelimitedSpans(const char* open, const char* close, bool collapseSpaces) {
    // Empty markers delimit nothing.
    if (open == nullptr || open[0] == 0 || close == nullptr || close[0] == 0) {
        return *this;
    }
    const uint64_t openLength = std::strlen(open);
    const uint64_t closeLength = std::strlen(close);
    uint64_t searchFrom = 0;
    for (;;) {
        const uint64_t c = Find(open, searchFrom);
        if (c == npos) {
            break;
        }
        const uint64_t closeAt = Find(close, c + 1);
        if (closeAt == npos) {
            break;
        }
        const uint64_t d = closeAt + closeLength - 1; // the close marker's last byte, after c
        uint64_t first = c;
        uint64_t last = d;
        if (collapseSpaces) {
            const char* text = c_str();
            uint64_t before = 0;
            while (before < c && text[c - before - 1] == ' ') {
                ++before;
            }
            uint64_t after = 0;
            while (d + 1 + after < length() && text[d + 1 + after] == ' ') {
                ++after;
            }
            const bool afterFullStop = before < c && text[c - before - 1] == '.';
            // The blanks to remove with the span: all but one, or all but two after a full
            // stop, taken from before the span first.
            const int64_t excess = static_cast<int64_t>(before + after) - 1 - (afterFullStop ? 1 : 0);
            if (excess > 0) {
                const uint64_t n = static_cast<uint64_t>(excess);
                const uint64_t takenBefore = before < n ? before : n;
                const uint64_t rest = n - takenBefore;
                first -= takenBefore;
                last += after < rest ? after : rest;
            }
        }
        Erase(first, last - first + 1);
        // No open marker started before c, so the only new ones are those that the erasure
        // joined: they start at most openLength - 1 bytes before the gap.
        searchFrom = first > openLength - 1 ? first - (openLength - 1) : 0;
    }
    return *this;
}

String& String::StripSquareBracketed() {
    return RemoveDelimitedSpans("[", "]", true).Trim();
}

String& String::StripCurlyBracketed() {
    return RemoveDelimitedSpans("{", "}", true).Trim();
}

String& String::StripBracketedText() {
    StripSquareBracketed();
    StripCurlyBracketed();
    return Trim();
}
