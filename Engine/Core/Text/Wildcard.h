// Wildcard matching of names against a pattern or a ";"-separated list of patterns. In a
// pattern "*" matches any run of bytes (the empty one included) and "?" any single byte
// except "."; every other byte matches itself ignoring ASCII case (bytes from 0x80 compare
// unchanged).
//
// The matcher is the greedy one: after a "*" it commits to the earliest place where the rest
// of the pattern can continue and, on a mismatch, moves that place on by one byte; it never
// goes back to an earlier "*". A match costs at most a few steps per (pattern byte, text
// byte) pair, so patterns from data files cannot make it take exponential time.
//
// The String members MatchesWildcard and MatchesWildcardList (declared in String.h) are
// defined here.
//
// Threads: re-entrant over caller data; the case table is a compile-time constant.
#pragma once

#include <cstdint>

// The modes of WildcardMatch and WildcardMatchList.
enum WildcardMode : int32_t {
    // The pattern must match the whole text.
    eWildcardMode_Whole = 0,
    // The pattern may match anywhere inside the text.
    eWildcardMode_Contains = 1,
    // The pattern may start anywhere but must reach the end of the text.
    eWildcardMode_Suffix = 2,
    // eWildcardMode_Whole, with each list item reduced to the part after its last "/".
    eWildcardMode_FileName = 3,
};

// Matches text against the pattern that ends at its first zero byte or at patternEnd,
// whichever comes first (patternEnd may be null). Null pattern and text count as empty. An
// empty pattern matches only the empty text in the whole and file-name modes and every text
// in the other two. An unknown mode acts as eWildcardMode_Whole.
bool WildcardMatch(const char* pattern, const char* text, const char* patternEnd, int32_t mode);

// WildcardMatch that also adds the number of steps it took to *steps: the steps of one match
// are bounded by a small multiple of (pattern length + 1) * (text length + 1). For tests.
bool WildcardMatchCountingSteps(const char* pattern, const char* text, const char* patternEnd, int32_t mode,
                                uint64_t* steps);

// Matches text against a list of patterns separated by ";". An item that starts with "-" is
// an exclusion. The text is accepted when no exclusion matches it and either one of the
// ordinary items matches it or the list has no ordinary items (only exclusions). An empty or
// null list accepts every text. When an exclusion rejects the text, *excluded is set to true
// (when excluded is not null); it is not written otherwise. A "-" or ";" that ends the list
// ends the walk without an item; an empty item between two ";" is an empty pattern.
bool WildcardMatchList(const char* text, const char* list, int32_t mode, bool* excluded = nullptr);
