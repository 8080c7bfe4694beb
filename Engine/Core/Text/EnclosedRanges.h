// Marked spans of display text: the parts of a text between an open and a close marker
// (for example "[" and "]"), which dialog, subtitle and language code use to carry notes
// and key:value settings inside the text they show. A span is found by its markers
// ignoring ASCII case, is reported as a Range of byte indexes that includes both markers,
// and can be read (its text between the markers), removed, or searched for a key:value
// entry.
//
// The search is EnclosedRangeScanner, compiled once; the functions over arrays are thin
// loops that fill an array of Range or of String (DCArray: mSize, mCapacity, mpStorage,
// AdjustCapacity, AppendDefault, Truncate).
//
// Indexes are signed 32-bit, as Range stores them: spans that end beyond index 2^31 - 1 of
// a text are not reported.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"

#include <cstdint>

// A marked span: start is the index of the first byte of the open marker, end the index of
// the last byte of the close marker (inclusive), so start <= end for every found span.
struct Range {
    int32_t start = 0;
    int32_t end = 0;
};

// Walks the spans of length bytes of text. Outside a span each position is tested for the
// open marker, inside for the close marker, and the next position tested is always the
// following byte, so the close marker may begin inside the open one. A span that is never
// closed is not reported. A null or empty marker finds nothing (an empty close marker would
// make spans that end before they start). The scanner keeps the pointers it is given: text
// and markers must outlive it and stay unchanged.
class EnclosedRangeScanner {
public:
    EnclosedRangeScanner(const char* text, uint64_t length, const char* open, const char* close);

    // The next span; false when there are no more.
    bool Next(Range& range);

private:
    const char* mpText;
    uint64_t mLength;
    const char* mpOpen;
    uint64_t mOpenLength;
    const char* mpClose;
    uint64_t mCloseLength;
    uint64_t mPosition = 0;
};

// output becomes the text between the markers of range inside text (markers excluded, not
// trimmed), given the marker texts the range was found with. Empty when the markers overlap
// or the range lies outside text.
void AssignEnclosedText(String& output, const String& text, const Range& range, const char* open,
                        const char* close);

// A copy of text without the given spans, which are indexes of text itself in increasing
// order. Overlapping spans remove their union; spans out of order, reversed or beyond the
// text remove only what lies inside the text after the previous span.
String StringRemoveRanges(const String& text, const Range* ranges, int32_t count);

template <class RangeArray>
String StringRemoveRanges(const String& text, const RangeArray& ranges) {
    return StringRemoveRanges(text, ranges.mpStorage, ranges.mSize);
}

// A copy of text with every span removed, markers included; with a null marker an
// unchanged copy.
String StringRemoveEnclosed(const String& text, const char* open, const char* close);

// key, ":" and value.
String StringJoinKeyValue(const String& key, const String& value);

// Splits text at its first ":" into key and value, both trimmed. Both become empty first
// (without a colon they stay so). True only when bytes were found on both sides of the
// colon, even if trimming then left nothing. key and value may be text itself.
bool StringSplitKeyValue(const String& text, String& key, String& value);

// The integer given to key by the first key:value entry among the spans of text whose key
// equals key ignoring ASCII case; -1 when there is none, when a second such entry exists
// (ambiguous), when the value converts to 0 without being exactly "0", and for a null
// marker or an empty key. Values are read as the C library reads decimal numbers and
// saturate at the 32-bit limits.
int32_t StringLookupKeyValue(const String& text, const String& key, const char* open, const char* close);

namespace EnclosedRangesDetail {

// Makes room for one more element in a full array, growing it by max(minimum, capacity);
// false when it cannot grow (AdjustCapacity then leaves the array empty).
template <class Array>
bool GrowWhenFull(Array& array, int32_t minimum) {
    if (array.GetSize() < array.GetCapacity()) {
        return true;
    }
    const int32_t delta = array.GetCapacity() > minimum ? array.GetCapacity() : minimum;
    if (array.GetCapacity() > INT32_MAX - delta) {
        return false;
    }
    return array.AdjustCapacity(delta);
}

} // namespace EnclosedRangesDetail

// output is cleared and receives one Range per span of text, growing by max(4, capacity)
// when full.
template <class RangeArray>
void FindEnclosedRanges(const String& text, RangeArray& output, const char* open, const char* close) {
    output.Truncate(0);
    EnclosedRangeScanner spans(text.c_str(), text.length(), open, close);
    Range range;
    while (spans.Next(range)) {
        if (!EnclosedRangesDetail::GrowWhenFull(output, 4)) {
            return;
        }
        *output.AppendDefault() = range;
    }
}

template <class StringArray>
void String::FindEnclosedTexts(const String& text, StringArray& output, const char* open, const char* close) {
    const String source(text);
    output.Truncate(0);
    EnclosedRangeScanner spans(source.c_str(), source.length(), open, close);
    Range range;
    while (spans.Next(range)) {
        if (!EnclosedRangesDetail::GrowWhenFull(output, 10)) {
            return;
        }
        AssignEnclosedText(*output.AppendDefault(), source, range, open, close);
    }
}

template <class StringArray, class RangeArray>
void String::FindEnclosedTexts(const String& text, StringArray& output, const char* open, const char* close,
                               RangeArray* ranges) {
    if (ranges == nullptr) {
        FindEnclosedTexts(text, output, open, close);
        return;
    }
    const String source(text);
    output.Truncate(0);
    FindEnclosedRanges(source, *ranges, open, close);
    for (int32_t i = 0; i < ranges->mSize; ++i) {
        if (!EnclosedRangesDetail::GrowWhenFull(output, 10)) {
            return;
        }
        AssignEnclosedText(*output.AppendDefault(), source, ranges->mpStorage[i], open, close);
    }
}
