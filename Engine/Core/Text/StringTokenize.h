// Word splitting: StringTokenize cuts a text into words at separator bytes, as the command
// line and the graphics set-up read their settings. A word may be quoted with double or
// single quotation marks, and then holds separators; every word is trimmed of blanks, tabs,
// carriage returns and line feeds, and an empty word is dropped unless it was written as
// two double quotation marks (""), which stands for an empty argument.
//
// The splitting itself is StringTokenizer, compiled once; StringTokenize only appends its
// words to an array of String (DCArray<String>: AppendDefault returns the new element, or
// null when the array cannot grow).
//
// Threads: re-entrant over caller data; the default separator String is built once, under
// the thread-safe initialisation of function-local statics.
#pragma once

#include "Core/String.h"

#include <cstdint>

// The separators used when none are given: blank, tab, line feed and carriage return.
const String& StringTokenizeDefaultSeparators();

// Walks the words of a text. It keeps its own copy of the text and a table of the
// separators, so the caller may change or destroy both (for example when they are elements
// of the array the words go to) while it walks.
class StringTokenizer {
public:
    // separators null: StringTokenizeDefaultSeparators(). A zero byte is never skipped as a
    // separator before a word, but ends a word when it is in the set.
    StringTokenizer(const String& text, const String* separators);

    // The next word, trimmed: length bytes at word, valid until the next call or the
    // tokenizer's destruction. False when there are no more words.
    bool Next(const char*& word, uint64_t& length);

private:
    bool IsSeparator(char c) const {
        const auto byte = static_cast<unsigned char>(c);
        return (mSeparators[byte >> 6] >> (byte & 63)) & 1;
    }

    String mText;
    uint64_t mSeparators[4] = {};
    uint64_t mPosition = 0;
    bool mFinished = false;
};

// Appends the words of text to output, in order.
template <class StringArray>
void StringTokenize(const String& text, StringArray& output, const String* separators = nullptr) {
    StringTokenizer words(text, separators);
    const char* word;
    uint64_t length;
    while (words.Next(word, length)) {
        String* element = output.AppendDefault();
        if (element == nullptr) {
            return;
        }
        element->Assign(word, length);
    }
}
