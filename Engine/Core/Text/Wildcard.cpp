#include "Core/Text/Wildcard.h"

#include "Core/String.h"

#include <array>

namespace {

// The C library's upper case of every byte in the "C" locale: only a to z change.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

// The pattern ends at its terminator or at its given end. An end inside the pattern is
// usually the ";" of a list item; treating it like the terminator everywhere keeps a match
// from running on into the next item.
bool AtPatternEnd(const char* p, const char* end) {
    return p == end || *p == 0;
}

bool BytesMatch(char patternByte, char textByte) {
    if (patternByte == '?') {
        return textByte != '.';
    }
    return kUpper[static_cast<unsigned char>(patternByte)] == kUpper[static_cast<unsigned char>(textByte)];
}

bool Match(const char* pattern, const char* text, const char* end, int32_t mode, uint64_t& steps) {
    if (pattern == nullptr) {
        pattern = "";
    }
    if (text == nullptr) {
        text = "";
    }
    // star: a mismatch may be retried one text byte further on. The containment and suffix
    // modes start as if the pattern began with "*".
    bool star = mode == eWildcardMode_Contains || mode == eWildcardMode_Suffix;
    // The pattern after the last "*" and the text position it is being tried at.
    const char* retryPattern = pattern;
    const char* retryText = text;
    const char* p = pattern;
    const char* t = text;
    while (*t != 0) {
        ++steps;
        if (!AtPatternEnd(p, end) && *p == '*') {
            while (!AtPatternEnd(p, end) && *p == '*') {
                ++p;
            }
            if (AtPatternEnd(p, end)) {
                return true;
            }
            star = true;
            retryPattern = p;
            retryText = t;
            continue;
        }
        if (!AtPatternEnd(p, end) && BytesMatch(*p, *t)) {
            ++p;
            ++t;
            continue;
        }
        if (!star) {
            return false;
        }
        if (mode == eWildcardMode_Contains && AtPatternEnd(p, end)) {
            return true;
        }
        p = retryPattern;
        t = ++retryText;
    }
    while (!AtPatternEnd(p, end) && *p == '*') {
        ++p;
    }
    return AtPatternEnd(p, end);
}

} // namespace

bool WildcardMatch(const char* pattern, const char* text, const char* patternEnd, int32_t mode) {
    uint64_t steps = 0;
    return Match(pattern, text, patternEnd, mode, steps);
}

bool WildcardMatchCountingSteps(const char* pattern, const char* text, const char* patternEnd, int32_t mode,
                                uint64_t* steps) {
    uint64_t count = 0;
    const bool result = Match(pattern, text, patternEnd, mode, count);
    if (steps != nullptr) {
        *steps += count;
    }
    return result;
}

bool WildcardMatchList(const char* text, const char* list, int32_t mode, bool* excluded) {
    if (list == nullptr || *list == 0) {
        return true;
    }
    bool matched = false;
    bool hasOrdinaryItem = false;
    bool passedExclusion = false;
    const char* item = list;
    for (;;) {
        const bool exclusion = *item == '-';
        if (exclusion) {
            ++item;
        }
        if (*item == 0) {
            break;
        }
        const char* itemEnd = item;
        while (*itemEnd != 0 && *itemEnd != ';') {
            ++itemEnd;
        }
        const char* pattern = item;
        if (mode == eWildcardMode_FileName) {
            for (const char* p = item; p != itemEnd; ++p) {
                if (*p == '/') {
                    pattern = p + 1;
                }
            }
        }
        if (exclusion) {
            if (WildcardMatch(pattern, text, itemEnd, mode)) {
                if (excluded != nullptr) {
                    *excluded = true;
                }
                return false;
            }
            passedExclusion = true;
        } else {
            hasOrdinaryItem = true;
            // Once an item has matched, only the exclusions can change the result.
            if (!matched) {
                matched = WildcardMatch(pattern, text, itemEnd, mode);
            }
        }
        if (*itemEnd == 0) {
            break;
        }
        item = itemEnd + 1;
    }
    // Passing the exclusions accepts the text on its own only in a list of exclusions; where
    // the list names what it wants, one of those items must have matched.
    return matched || (passedExclusion && !hasOrdinaryItem);
}

bool String::MatchesWildcard(const char* text) const {
    return WildcardMatch(c_str(), text, c_str() + length(), eWildcardMode_Whole);
}

bool String::MatchesWildcard(const String& text) const {
    return MatchesWildcard(text.c_str());
}

bool String::MatchesWildcardList(const char* list, int32_t mode, bool* excluded) const {
    return WildcardMatchList(c_str(), list, mode, excluded);
}
