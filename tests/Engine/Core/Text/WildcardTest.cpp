#include "Core/Text/Wildcard.h"

#include "Core/String.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The meaning of a whole-text match, written as plain backtracking: exponential, but
// obviously right on small inputs.
bool ReferenceMatch(const char* p, const char* t) {
    if (*p == 0) {
        return *t == 0;
    }
    if (*p == '*') {
        return ReferenceMatch(p + 1, t) || (*t != 0 && ReferenceMatch(p, t + 1));
    }
    if (*t == 0) {
        return false;
    }
    const bool byteMatches = *p == '?' ? *t != '.' : Upper(*p) == Upper(*t);
    return byteMatches && ReferenceMatch(p + 1, t + 1);
}

// Containment is a whole match of "*pattern*", a suffix match one of "*pattern".
bool ReferenceMatch(const std::string& pattern, const std::string& text, int32_t mode) {
    switch (mode) {
    case eWildcardMode_Contains:
        return ReferenceMatch(("*" + pattern + "*").c_str(), text.c_str());
    case eWildcardMode_Suffix:
        return ReferenceMatch(("*" + pattern).c_str(), text.c_str());
    default:
        return ReferenceMatch(pattern.c_str(), text.c_str());
    }
}

TEST(WildcardMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        int32_t mode;
        bool matches;
    };
    const Case cases[] = {
        {"*.LUA", "a.lua", 0, true},
        {"a?c", "a.c", 0, false},
        {"a?c", "abc", 0, true},
        {"a*", "a", 0, true},
        {"lu", "a.lua", 1, true},
        {"lua", "a.lua", 2, true},
        {"lua", "a.luac", 2, false},
        {"lua", "a.luac", 0, false},
        {"a.lua", "a.lua", 0, true},
        {"a", "ab", 0, false},
        {"ab", "a", 0, false},
        {"*", "", 0, true},
        {"**", "anything", 0, true},
        {"a*b*c", "aXbYbZc", 0, true},
        {"a*b*c", "aXbYbZcd", 0, false},
        {"*b", "abab", 0, true},
        {"?", "", 0, false},
        {"\xC3\xA9", "\xC3\x89", 0, false}, // bytes from 0x80 compare unchanged
        {"a*c", "xabcx", 1, true},
        {"a*c", "xabx", 1, false},
        {"b*", "abc", 2, true},
        {"c", "abcab", 2, false},
        {"x", "abc", 3, false},
        {"*c", "abc", 3, true},
        // An empty pattern matches only the empty text when anchored, every text otherwise.
        {"", "", 0, true},
        {"", "a", 0, false},
        {"", "a", 1, true},
        {"", "a", 2, true},
        {"", "", 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, nullptr, c.mode), c.matches)
            << c.pattern << " / " << c.text << " mode " << c.mode;
    }
    EXPECT_TRUE(WildcardMatch(nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(WildcardMatch(nullptr, "a", nullptr, 0));
}

// The pattern ends at its given end as at its terminator: a match does not run on into the
// bytes behind it.
TEST(WildcardMatch, PatternEnd) {
    const char list[] = "a;b";
    EXPECT_TRUE(WildcardMatch(list, "a", list + 1, 0));
    EXPECT_FALSE(WildcardMatch(list, "a;b", list + 1, 0));
    EXPECT_FALSE(WildcardMatch(list, "ab", list + 1, 0));
    const char starred[] = "a*;x";
    EXPECT_TRUE(WildcardMatch(starred, "a;x;y", starred + 2, 0));
    EXPECT_TRUE(WildcardMatch(list, "xx", list, 1)); // an empty pattern in containment mode
    EXPECT_FALSE(WildcardMatch(list, "xx", list, 0));
}

TEST(WildcardMatch, StringMembers) {
    const String pattern("*.lua");
    EXPECT_TRUE(pattern.MatchesWildcard("x.LUA"));
    EXPECT_TRUE(pattern.MatchesWildcard(String("y.lua")));
    EXPECT_FALSE(pattern.MatchesWildcard("x.luac"));
    EXPECT_FALSE(pattern.MatchesWildcard(nullptr));
    EXPECT_TRUE(String("a.lua").MatchesWildcardList("*.txt;*.lua", 0));
}

// Random patterns and texts over a small alphabet, so that stars, "?", dots and case
// variants meet often, against the backtracking reference in every mode.
TEST(WildcardMatch, AgreesWithBacktrackingReference) {
    static const char kPatternBytes[] = "ab*?.A";
    static const char kTextBytes[] = "abAB.c";
    std::mt19937 random(2024);
    for (int i = 0; i < 200000; ++i) {
        std::string pattern;
        std::string text;
        const int patternLength = static_cast<int>(random() % 8);
        const int textLength = static_cast<int>(random() % 10);
        for (int k = 0; k < patternLength; ++k) {
            pattern += kPatternBytes[random() % (sizeof(kPatternBytes) - 1)];
        }
        for (int k = 0; k < textLength; ++k) {
            text += kTextBytes[random() % (sizeof(kTextBytes) - 1)];
        }
        const int32_t mode = static_cast<int32_t>(random() % 4);
        ASSERT_EQ(WildcardMatch(pattern.c_str(), text.c_str(), nullptr, mode),
                  ReferenceMatch(pattern, text, mode))
            << '"' << pattern << "\" / \"" << text << "\" mode " << mode;
        // The same pattern ended by its end pointer inside a longer buffer.
        const std::string item = pattern + ";zz*";
        ASSERT_EQ(WildcardMatch(item.c_str(), text.c_str(), item.c_str() + pattern.size(), mode),
                  ReferenceMatch(pattern, text, mode))
            << '"' << pattern << "\" / \"" << text << "\" mode " << mode << " as a list item";
    }
}

// Patterns that make backtracking matchers explode stay within (pattern + 1) * (text + 1)
// steps; the reference would take about text^5 steps here.
TEST(WildcardMatch, PathologicalPatternsTakeBoundedSteps) {
    const std::string text(10000, 'a');
    const std::string patterns[] = {"*a*a*a*a*a*b", "*a*a*a*a*a*", "*aaaaaaaaab", "a*a*a*a*a*a*a*a*a*ab"};
    for (const std::string& pattern : patterns) {
        for (int32_t mode = 0; mode < 4; ++mode) {
            uint64_t steps = 0;
            const bool matched =
                WildcardMatchCountingSteps(pattern.c_str(), text.c_str(), nullptr, mode, &steps);
            EXPECT_EQ(matched, pattern.back() == '*') << pattern;
            EXPECT_LE(steps, (pattern.size() + 1) * (text.size() + 1)) << pattern << " mode " << mode;
        }
    }
    // The usual case is linear: one step per text byte and a few more.
    uint64_t steps = 0;
    EXPECT_FALSE(WildcardMatchCountingSteps("*a*a*a*a*a*b", text.c_str(), nullptr, 0, &steps));
    EXPECT_LE(steps, 2 * text.size() + 20);
}

TEST(WildcardMatchList, Table) {
    struct Case {
        const char* list;
        const char* text;
        int32_t mode;
        bool accepted;
        bool excluded;
    };
    const Case cases[] = {
        {"-*_test.lua", "a.lua", 0, true, false},
        {"-*_test.lua", "a_test.lua", 0, false, true},
        {"*.lua;-*_test.lua", "a.lua", 0, true, false},
        {"*.lua;-*_test.lua", "a_test.lua", 0, false, true},
        // Passing the exclusions does not accept a text that no ordinary item wants.
        {"*.lua;-*_test.lua", "readme.txt", 0, false, false},
        {"-*_test.lua;*.lua", "readme.txt", 0, false, false},
        {"-*_test.lua;*.lua", "a.lua", 0, true, false},
        {"-*.txt;-*.md", "a.lua", 0, true, false},
        {"-*.txt;-*.md", "a.md", 0, false, true},
        {"", "anything", 0, true, false},
        {"*.txt;*.lua", "a.lua", 0, true, false},
        {"*.txt;*.lua", "a.dat", 0, false, false},
        // An empty item is an empty pattern; a final ";" or "-" ends the walk.
        {"a;;b", "", 0, true, false},
        {"a;;b", "c", 0, false, false},
        {"a;;b", "c", 1, true, false},
        {"a;", "a", 0, true, false},
        {"a;", "", 0, false, false},
        {"-", "a", 0, false, false},
        {"a;-", "a", 0, true, false},
        // Items are whole patterns: "a" does not reach into the next item.
        {"a;b", "a;b", 0, false, false},
        {"lu", "a.lua", 1, true, false},
        {"lua;-test", "a_test.lua", 1, false, true},
        {"lua", "a.luac", 2, false, false},
        // File-name mode compares the part of each item after its last "/".
        {"scripts/*.lua", "a.lua", 3, true, false},
        {"scripts/a*", "scripts/a.lua", 3, false, false},
        {"scripts/a*", "a.lua", 3, true, false},
        {"x/y/*.lua;-old/*_test.lua", "a_test.lua", 3, false, true},
        {"scripts/*.lua", "a.lua", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.text + " mode " + std::to_string(c.mode));
        bool excluded = false;
        EXPECT_EQ(WildcardMatchList(c.text, c.list, c.mode, &excluded), c.accepted);
        EXPECT_EQ(excluded, c.excluded);
        EXPECT_EQ(WildcardMatchList(c.text, c.list, c.mode), c.accepted);
        EXPECT_EQ(String(c.text).MatchesWildcardList(c.list, c.mode), c.accepted);
    }
    EXPECT_TRUE(WildcardMatchList("x", nullptr, 0));
}

// The excluded flag is only ever set, never cleared, so a caller can gather it over lists.
TEST(WildcardMatchList, ExcludedFlagIsOnlySet) {
    bool excluded = true;
    EXPECT_TRUE(WildcardMatchList("a.lua", "*.lua", 0, &excluded));
    EXPECT_TRUE(excluded);
}

} // namespace
