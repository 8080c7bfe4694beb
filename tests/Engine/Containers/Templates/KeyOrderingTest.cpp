// Key orderings: the byte order of texts (as "LC_ALL=C sort"), the case-insensitive order that
// folds only A to Z, Symbols by their unsigned 64-bit hash, signed and unsigned integers, colours
// without alpha, and what each ordering makes of duplicates in a set.
#include "Containers/Templates/KeyOrdering.h"

#include "Containers/Templates/Set.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct TextCase {
    const char* mpLeft;
    uint64_t mLeftLength;
    const char* mpRight;
    uint64_t mRightLength;
    bool mBytesBefore;    // less<String>(left, right)
    bool mCaselessBefore; // StringCompareCaseInsensitive(left, right)
    bool mCaselessSame;   // neither before the other without case
};

TEST(KeyOrderingTest, TextOrderings) {
    const TextCase cases[] = {
        {"abc", 3, "abcd", 4, true, true, false},
        {"abcd", 4, "abd", 3, true, true, false},
        {"B", 1, "a", 1, true, false, false}, // byte order puts capitals first
        {"", 0, "a", 1, true, true, false},
        {"", 0, "", 0, false, false, true},
        {"Foo", 3, "FOO", 3, false, false, true},
        {"FOO", 3, "Foo", 3, true, false, true},
        {"_x", 2, "Ax", 2, false, true, false},            // 0x5F before 'a' (0x61) once A is folded
        {"\xC3\x89", 2, "\xC3\xA9", 2, true, true, false}, // bytes above 0x7F are never folded
        {"\xFF", 1, "a", 1, false, false, false},          // unsigned bytes
        {"a\0b", 3, "a\0c", 3, true, true, false},         // zero bytes are compared too
        {"a", 1, "a\0", 2, true, true, false},
    };
    const std::less<String> bytes;
    const StringCompareCaseInsensitive caseless;
    for (const TextCase& entry : cases) {
        const String left(entry.mpLeft, entry.mLeftLength);
        const String right(entry.mpRight, entry.mRightLength);
        EXPECT_EQ(bytes(left, right), entry.mBytesBefore) << entry.mpLeft << " / " << entry.mpRight;
        EXPECT_EQ(caseless(left, right), entry.mCaselessBefore) << entry.mpLeft << " / " << entry.mpRight;
        EXPECT_EQ(!caseless(left, right) && !caseless(right, left), entry.mCaselessSame)
            << entry.mpLeft << " / " << entry.mpRight;
        // Strictness: never both ways.
        EXPECT_FALSE(bytes(left, right) && bytes(right, left));
        EXPECT_FALSE(caseless(left, right) && caseless(right, left));
    }
}

TEST(KeyOrderingTest, SetsOfTextFollowTheirOrdering) {
    Set<String> bytes;
    Set<String, StringCompareCaseInsensitive> caseless;
    for (const char* text : {"b", "B", "a", "_", "A", "ab"}) {
        bytes.insert(String(text));
        caseless.insert(String(text));
    }
    std::vector<std::string> byteOrder;
    for (const String& text : bytes) {
        byteOrder.push_back(text.c_str());
    }
    EXPECT_EQ(byteOrder, (std::vector<std::string>{"A", "B", "_", "a", "ab", "b"}));
    std::vector<std::string> caselessOrder;
    for (const String& text : caseless) {
        caselessOrder.push_back(text.c_str());
    }
    EXPECT_EQ(caselessOrder, (std::vector<std::string>{"_", "a", "ab", "b"}));
}

TEST(KeyOrderingTest, NumbersSymbolsAndColours) {
    Set<int> signedSet;
    for (int value : {0, -1, 5}) {
        signedSet.insert(value);
    }
    EXPECT_EQ(*signedSet.begin(), -1);
    Set<unsigned int> unsignedSet;
    for (unsigned int value : {0xFFFFFFFFu, 0u, 7u}) {
        unsignedSet.insert(value);
    }
    EXPECT_EQ(*--unsignedSet.end(), 0xFFFFFFFFu);

    // Symbols iterate by hash as unsigned 64-bit values, not by text.
    Set<Symbol> symbols;
    const Symbol high(uint64_t{0x8000000000000000ull});
    const Symbol low(uint64_t{1});
    symbols.insert(high);
    symbols.insert(low);
    symbols.insert(Symbol());
    std::vector<uint64_t> hashes;
    for (const Symbol& symbol : symbols) {
        hashes.push_back(symbol.GetCRC());
    }
    EXPECT_EQ(hashes, (std::vector<uint64_t>{0, 1, 0x8000000000000000ull}));
    EXPECT_EQ(std::less<Symbol>{}(low, high), Symbol::CompareCRC{}(low, high));
    EXPECT_EQ(std::less<Symbol>{}(high, low), Symbol::CompareCRC{}(high, low));

    Set<Color> colours;
    colours.insert(Color(1, 0, 0, 1));
    EXPECT_FALSE(colours.insert(Color(1, 0, 0, 0.5f)).second); // alpha is not compared
    EXPECT_TRUE(colours.insert(Color(1, 0, 0.5f, 1)).second);
    EXPECT_TRUE(colours.insert(Color(0.5f, 9, 9, 1)).second);
    EXPECT_EQ(colours.begin()->r, 0.5f);
    EXPECT_EQ((++colours.begin())->b, 0.0f);
}

} // namespace
