/*
 * Edits a String's bytes in place where the text shrinks or keeps its length, and builds a second
 * String where it grows. Removals compact the kept bytes to the front and then cut the tail with
 * Erase, replacements overwrite single bytes, and escapes assign the rebuilt text back at the end.
 * The editing members return the String itself, so calls can be chained, and then their order can
 * matter.
 */
#include "Core/Text/StringEdit.h"

#include <cstring>

namespace {

bool IsTrimSpace(char c) {
    // strchr also matches the terminator of the set, so without the first test a zero byte would
    // count as white space.
    return c != 0 && std::strchr(kTrimWhiteSpace, c) != nullptr;
}

// The white space between words: that of the C library's isspace in the "C" locale.
bool IsWordSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Keeps only the bytes for which remove is false, in their order.
template <typename Predicate>
String& RemoveIf(String& text, Predicate remove) {
    char* bytes = text.data();
    uint64_t kept = 0;
    for (uint64_t i = 0; i < text.length(); ++i) {
        if (!remove(bytes[i])) {
            // kept never passes i, so a write cannot reach a byte that is still unread. Removing
            // blanks from "a b c" ends with kept at 3 and "abc" in front.
            bytes[kept++] = bytes[i];
        }
    }
    return text.Erase(kept);
}

String& ReplaceByte(String& text, char from, char to) {
    char* bytes = text.data();
    for (uint64_t i = 0; i < text.length(); ++i) {
        if (bytes[i] == from) {
            bytes[i] = to;
        }
    }
    return text;
}

// Puts escape before every occurrence of c: text is rebuilt once rather than shifted per
// insertion, so the cost is linear in the length.
String& EscapeByte(String& text, char c, const char* escape) {
    const char* bytes = text.c_str();
    if (std::memchr(bytes, c, text.length()) == nullptr) {
        return text;
    }
    String result;
    uint64_t from = 0;
    for (uint64_t i = 0; i < text.length(); ++i) {
        if (bytes[i] == c) {
            result.Append(bytes + from, i - from);
            result.Append(escape);
            // The found byte itself is not copied yet; it starts the next piece, right after the
            // escape. With a backslash as c and as escape, a\b gives "a", the escape, then \b, so
            // a\\b.
            from = i;
        }
    }
    result.Append(bytes + from, text.length() - from);
    return text.Assign(result.c_str(), result.length());
}

// The position of the last c in text, or npos.
uint64_t FindLast(const String& text, char c) {
    // i is one past the byte examined, so the unsigned counter can stop at 0 without wrapping.
    for (uint64_t i = text.length(); i > 0; --i) {
        if (text[i - 1] == c) {
            return i - 1;
        }
    }
    return String::npos;
}

} // namespace

String& String::Trim() {
    uint64_t end = length();
    while (end > 0 && IsTrimSpace((*this)[end - 1])) {
        --end;
    }
    uint64_t begin = 0;
    while (begin < end && IsTrimSpace((*this)[begin])) {
        ++begin;
    }
    // The tail goes first because end counts from the original start; erasing the front would
    // shift it. For "  ab " end is 4 and begin is 2, leaving "ab". A text of white space alone has
    // both at 0 and becomes empty.
    Erase(end);
    return Erase(0, begin);
}

String& String::TrimTrailingNewlines() {
    uint64_t end = length();
    while (end > 0 && ((*this)[end - 1] == '\r' || (*this)[end - 1] == '\n')) {
        --end;
    }
    return Erase(end);
}

String& String::RemoveSpaces() {
    return RemoveIf(*this, [](char c) { return c == ' '; });
}

String& String::RemoveChars(const String& set) {
    bool inSet[256] = {};
    for (uint64_t i = 0; i < set.length(); ++i) {
        // char may be signed, so the cast keeps bytes from 0x80 up from becoming negative indexes.
        inSet[static_cast<unsigned char>(set[i])] = true;
    }
    return RemoveIf(*this, [&inSet](char c) { return inSet[static_cast<unsigned char>(c)]; });
}

String& String::SpacesToUnderscores() {
    return ReplaceByte(*this, ' ', '_');
}

String& String::SanitizeFileName() {
    // Slashes and backslashes stay, so a path keeps its separators, but the colon of a drive
    // becomes an underscore.
    char* bytes = data();
    for (uint64_t i = 0; i < length(); ++i) {
        switch (bytes[i]) {
        case ':':
        case '"':
        case '<':
        case '>':
        case ' ':
        case '*':
        case '?':
            bytes[i] = '_';
            break;
        default:
            break;
        }
    }
    return *this;
}

String& String::ToForwardSlashes() {
    return ReplaceByte(*this, '\\', '/');
}

String& String::ToBackslashes() {
    return ReplaceByte(*this, '/', '\\');
}

String& String::EscapeBackslashes() {
    return EscapeByte(*this, '\\', "\\");
}

String& String::EscapeQuotes() {
    // Existing backslashes are left alone. When both escapes are wanted, EscapeBackslashes has to
    // run first, or it would double the backslashes added here.
    return EscapeByte(*this, '"', "\\");
}

String& String::EscapeSpacesForUrl() {
    // Every blank is replaced: escape with "%20", then drop the blank itself.
    if (std::memchr(c_str(), ' ', length()) == nullptr) {
        return *this;
    }
    // Each blank grows from one byte to three, so "a b" becomes "a%20b"; an existing "%" is copied
    // unchanged.
    String result;
    for (uint64_t i = 0; i < length(); ++i) {
        if ((*this)[i] == ' ') {
            result.Append("%20", 3);
        } else {
            result.Append((*this)[i]);
        }
    }
    return Assign(result.c_str(), result.length());
}

String& String::StripQualifiers() {
    const uint64_t colon = FindLast(*this, ':');
    if (colon != npos) {
        Erase(0, colon + 1);
    }
    // Searched only in what follows the last colon: "a|b:c|d" becomes "c|d" and then "d".
    const uint64_t bar = FindLast(*this, '|');
    if (bar != npos) {
        Erase(0, bar + 1);
    }
    return *this;
}

String String::DropLast(uint64_t count) const {
    // The comparison keeps length() - count from wrapping when count exceeds the length.
    return count >= length() ? String() : String(c_str(), length() - count);
}

uint64_t String::CountWords() const {
    uint64_t words = 0;
    bool inWord = false;
    for (uint64_t i = 0; i < length(); ++i) {
        const bool space = IsWordSpace((*this)[i]);
        // A word counts at its first byte, so runs of white space add nothing: "a  b" gives 2, and
        // blanks alone give 0.
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    return words;
}
