#include "Core/Text/StringTokenize.h"

#include "Core/Text/StringEdit.h"

#include <cstring>

namespace {

bool IsTokenTrimSpace(char c) {
    return c != 0 && std::strchr(kTrimWhiteSpace, c) != nullptr;
}

// Narrows [begin, end) to its text without the white space of String::Trim at either end.
void TrimSpan(const char* text, uint64_t& begin, uint64_t& end) {
    while (end > begin && IsTokenTrimSpace(text[end - 1])) {
        --end;
    }
    while (begin < end && IsTokenTrimSpace(text[begin])) {
        ++begin;
    }
}

} // namespace

const String& StringTokenizeDefaultSeparators() {
    static const String separators(" \t\n\r");
    return separators;
}

StringTokenizer::StringTokenizer(const String& text, const String* separators) : mText(text) {
    const String& set = separators ? *separators : StringTokenizeDefaultSeparators();
    for (uint64_t i = 0; i < set.length(); ++i) {
        const auto byte = static_cast<unsigned char>(set[i]);
        mSeparators[byte >> 6] |= uint64_t{1} << (byte & 63);
    }
}

bool StringTokenizer::Next(const char*& word, uint64_t& length) {
    const char* text = mText.c_str();
    const uint64_t size = mText.length();
    while (!mFinished) {
        // Skip separators; the terminator at size always stops the walk.
        uint64_t i = mPosition;
        while (text[i] != 0 && IsSeparator(text[i])) {
            ++i;
        }
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // A quoted word runs to the next mark of the same kind; the text after the
            // closing mark starts the next word, separator or not. Without a closing mark
            // the rest of the text is the last word, the opening mark included.
            const void* close = i + 1 < size ? std::memchr(text + i + 1, c, size - i - 1) : nullptr;
            if (close != nullptr) {
                const uint64_t closing = static_cast<uint64_t>(static_cast<const char*>(close) - text);
                uint64_t begin = i + 1;
                uint64_t end = closing;
                TrimSpan(text, begin, end);
                mPosition = closing + 1;
                // "" is an empty argument; '' is nothing.
                if (c == '"' || end > begin) {
                    word = text + begin;
                    length = end - begin;
                    return true;
                }
                continue;
            }
        } else {
            uint64_t k = i;
            while (k < size && !IsSeparator(text[k])) {
                ++k;
            }
            if (k < size) {
                uint64_t begin = i;
                uint64_t end = k;
                TrimSpan(text, begin, end);
                mPosition = k + 1;
                if (end > begin) {
                    word = text + begin;
                    length = end - begin;
                    return true;
                }
                continue;
            }
            if (i >= size) {
                mFinished = true;
                return false;
            }
        }
        // The last word: the rest of the text up to its first zero byte.
        mFinished = true;
        uint64_t begin = i;
        const void* zero = std::memchr(text + i, 0, size - i);
        uint64_t end = zero ? static_cast<uint64_t>(static_cast<const char*>(zero) - text) : size;
        TrimSpan(text, begin, end);
        if (end > begin) {
            word = text + begin;
            length = end - begin;
            return true;
        }
    }
    return false;
}
