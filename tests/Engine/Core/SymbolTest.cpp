#include "Core/Symbol.h"

#include "Core/String.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Symbol, KnownHashes) {
    struct Case {
        const char* text;
        uint64_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0x66501A349A0E0855ull},
        {"ABC", 0x66501A349A0E0855ull},
        {"aBc", 0x66501A349A0E0855ull},
        {"123456789", 0x6C40DF5F0B497347ull}, // digits do not fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Symbol(c.text).GetCRC(), c.crc) << c.text;
        EXPECT_EQ(Symbol::FromNonNullText(c.text).GetCRC(), c.crc) << c.text;
        EXPECT_EQ(Symbol(String(c.text)).GetCRC(), c.crc) << c.text;
        EXPECT_EQ(Symbol(std::string(c.text)).GetCRC(), c.crc) << c.text;
    }
    EXPECT_EQ(Symbol().GetCRC(), 0u);
    EXPECT_EQ(Symbol(static_cast<const char*>(nullptr)).GetCRC(), 0u);
    EXPECT_EQ(Symbol::EmptySymbol.GetCRC(), 0u);
    EXPECT_TRUE(Symbol("").IsEmpty());
    EXPECT_EQ(Symbol(uint64_t{0xFEEDull}).GetCRC(), 0xFEEDu);
}

// A Symbol written as its text in a constant expression is the value the run-time hash gives:
// the published check value, case folding of A to Z only, and bytes past 0x7F unchanged.
static_assert(Symbol("").GetCRC() == 0);
static_assert(Symbol("123456789").GetCRC() == 0x6C40DF5F0B497347ull);
static_assert(Symbol("ABC").GetCRC() == 0x66501A349A0E0855ull);
static_assert(Symbol("aBc") == Symbol("abc"));
static_assert(Symbol(static_cast<const char*>(nullptr)).IsEmpty());

TEST(Symbol, CompileTimeHashesEqualTheRunTimeOnes) {
    constexpr const char* kTexts[] = {"Emitter Scale", "Runtime: Visible", "[]{}@`\x7F",
                                      "\xC3\x84\xC3\xB6 Umlaut",
                                      "a somewhat longer key text that crosses sixty-four bytes of input"};
    constexpr Symbol kCompiled[] = {Symbol(kTexts[0]), Symbol(kTexts[1]), Symbol(kTexts[2]),
                                    Symbol(kTexts[3]), Symbol(kTexts[4])};
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const char* text = kTexts[i];
        EXPECT_EQ(kCompiled[i], Symbol(text)) << text;
        EXPECT_EQ(CRC64UpdateLowerConstant(0, text), CRC64UpdateStringLower(0, text)) << text;
    }
}

TEST(Symbol, OnlyAsciiCapitalsFold) {
    EXPECT_EQ(Symbol("\xC4"), Symbol(CRC64Update(0, "\xC4", 1)));
    EXPECT_NE(Symbol("\xC4"), Symbol("\xE4"));
    EXPECT_NE(Symbol("@"), Symbol("`"));
    EXPECT_NE(Symbol("["), Symbol("{"));
    EXPECT_EQ(Symbol("Agent_Name"), Symbol("agent_name"));
}

// Strings and standard strings hash up to their first zero byte, as C text would.
TEST(Symbol, TextStopsAtTheFirstZeroByte) {
    EXPECT_EQ(Symbol(String("Ab\0cd", 5)), Symbol("ab"));
    EXPECT_EQ(Symbol(std::string("Ab\0cd", 5)), Symbol("ab"));
    EXPECT_EQ(Symbol(std::string_view("Abcd", 2)), Symbol("ab"));
    const std::string longText(300, 'Q');
    EXPECT_EQ(Symbol(String(longText.c_str())), Symbol(longText.c_str()));
}

TEST(Symbol, ConcatExtendsTheHash) {
    Symbol ab("ab");
    EXPECT_EQ(ab.Concat("cd"), Symbol("abcd"));
    EXPECT_EQ(ab, Symbol("abcd"));
    EXPECT_EQ(Symbol("AB").Concat("cD"), Symbol("abcd"));
    EXPECT_EQ(Symbol().Concat("xyz"), Symbol("xyz"));
    EXPECT_EQ(Symbol("xyz").Concat(nullptr), Symbol("xyz"));

    const Symbol source("Base");
    Symbol target("unrelated");
    EXPECT_EQ(&SymbolConcat(source, target, "_Suffix"), &target);
    EXPECT_EQ(target, Symbol("base_suffix"));
    EXPECT_EQ(source, Symbol("base"));
    Symbol self("self");
    SymbolConcat(self, self, "Same");
    EXPECT_EQ(self, Symbol("selfsame"));

    // Splits on both sides of the word, vector and folding thresholds of the CRC.
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text += static_cast<char>(i % 7 == 0 ? 'A' + i % 26 : 'a' + i % 26);
    }
    const Symbol whole(text.c_str());
    for (size_t split : {1u, 5u, 8u, 200u, 256u, 700u, 1499u}) {
        Symbol piece(std::string_view(text.data(), split));
        EXPECT_EQ(piece.Concat(text.c_str() + split), whole) << split;
    }
}

TEST(Symbol, OrdersAsUnsignedValues) {
    // Across the sign boundary of a 64-bit integer: the top bit set sorts after.
    const Symbol low(uint64_t{0x7FFFFFFFFFFFFFFFull});
    const Symbol high(uint64_t{0x8000000000000000ull});
    EXPECT_LT(low, high);
    EXPECT_TRUE(Symbol::CompareCRC()(low, high));
    EXPECT_FALSE(Symbol::CompareCRC()(high, low));
    EXPECT_FALSE(Symbol::CompareCRC()(low, low));

    const Symbol largest(~uint64_t{0});
    std::set<Symbol, Symbol::CompareCRC> names = {high, Symbol("b"),         largest,
                                                  low,  Symbol::EmptySymbol, Symbol("a")};
    uint64_t previous = 0;
    bool first = true;
    for (const Symbol& name : names) {
        EXPECT_TRUE(first || name.GetCRC() > previous);
        previous = name.GetCRC();
        first = false;
    }
    EXPECT_EQ(*names.begin(), Symbol::EmptySymbol);
    EXPECT_EQ(*names.rbegin(), largest);
}

using SymbolNumberText = ThreadRegistryTest;

TEST_F(SymbolNumberText, PrintsDecimalValues) {
    const uint64_t values[] = {0, 7, 10, 256, 4294967296ull, 18446744073709551615ull};
    for (uint64_t value : values) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%" PRIu64, value);
        EXPECT_STREQ(UInt64ToTempString(&value), expected);
    }
    const uint64_t largest = 18446744073709551615ull;
    EXPECT_EQ(std::strlen(UInt64ToTempString(&largest)), 20u);
}

// Three slots: a text stays valid through the next two calls; the fourth call reuses the
// first call's slot.
TEST_F(SymbolNumberText, RingHasThreeSlots) {
    const uint64_t values[] = {18446744073709551615ull, 1, 22, 333};
    const char* first = UInt64ToTempString(&values[0]);
    const char* second = UInt64ToTempString(&values[1]);
    const char* third = UInt64ToTempString(&values[2]);
    EXPECT_STREQ(first, "18446744073709551615");
    EXPECT_STREQ(second, "1");
    EXPECT_STREQ(third, "22");
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    EXPECT_EQ(UInt64ToTempString(&values[3]), first);
    EXPECT_STREQ(first, "333");
    EXPECT_STREQ(third, "22");
}

TEST_F(SymbolNumberText, ThreadWithoutContextGetsFixedText) {
    std::string seen;
    RunOnForeignThread([&seen] {
        const uint64_t value = 5;
        seen = UInt64ToTempString(&value);
    });
    EXPECT_EQ(seen, "[TLS UNAVAILABLE]");
}

// --- SymbolRepairText ---

// The repair as plainly stated: fold the text, then for each foreign position in order and
// each alphabet character in order, hash the whole candidate as C text.
bool ReferenceRepair(Symbol target, std::string& text) {
    std::string work = text;
    for (char& c : work) {
        c = static_cast<char>(SymbolFoldTable[static_cast<uint8_t>(c)]);
    }
    std::vector<size_t> positions;
    for (size_t i = 0; i < work.size(); ++i) {
        if (work[i] == 0 || std::strchr(SymbolAlphabet, work[i]) == nullptr) {
            positions.push_back(i);
        }
    }
    for (size_t position : positions) {
        const char original = work[position];
        for (const char* c = SymbolAlphabet; *c != 0; ++c) {
            work[position] = *c;
            if (Symbol(work.c_str()) == target) {
                text = work;
                return true;
            }
        }
        work[position] = original;
    }
    return false;
}

bool Repair(Symbol target, std::string& text) {
    String engineText(text.data(), text.size());
    const bool repaired = SymbolRepairText(target, engineText);
    text.assign(engineText.data(), engineText.length());
    return repaired;
}

TEST(SymbolRepair, ReplacesTheOneForeignCharacter) {
    std::string text = "Foo Bar";
    EXPECT_TRUE(Repair(Symbol("foo_bar"), text));
    EXPECT_EQ(text, "foo_bar");

    text = "Scene#01";
    EXPECT_TRUE(Repair(Symbol("scene(01"), text));
    EXPECT_EQ(text, "scene(01");

    // A foreign first or last character, and the replacement at an earlier position wins.
    text = "*abc*";
    EXPECT_TRUE(Repair(Symbol("?abc*"), text));
    EXPECT_EQ(text, "?abc*");
    text = "*abc*";
    EXPECT_TRUE(Repair(Symbol("*abc)"), text));
    EXPECT_EQ(text, "*abc)");
}

TEST(SymbolRepair, FailsWithoutChangingTheText) {
    // Every folded character is in the alphabet: nothing is tried, even for the text's own hash.
    std::string text = "Hello_World";
    EXPECT_FALSE(Repair(Symbol("hello_world"), text));
    EXPECT_FALSE(Repair(Symbol("other"), text));
    EXPECT_EQ(text, "Hello_World");

    // No single substitution reaches the target; two foreign characters would be needed.
    text = "A B C";
    EXPECT_FALSE(Repair(Symbol("a_b_c"), text));
    EXPECT_EQ(text, "A B C");

    text.clear();
    EXPECT_FALSE(Repair(Symbol::EmptySymbol, text));
}

// The engine's repair (which solves for the character instead of hashing every candidate)
// against the plain search, on random texts with foreign characters, zero bytes and high
// bytes, and targets both reachable and not.
TEST(SymbolRepair, AgreesWithThePlainSearch) {
    std::mt19937 random(11);
    const std::string pieces = std::string("abcXYZ09._-/\\?()  #*\xC4\xFF") + std::string(1, '\0');
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 24, 'a');
        for (char& c : text) {
            c = random() % 3 == 0 ? pieces[random() % pieces.size()] : static_cast<char>('a' + random() % 26);
        }
        Symbol target;
        if (random() % 4 == 0) {
            target = Symbol(uint64_t{random()} << 32 | random());
        } else {
            std::string changed = text;
            if (!changed.empty()) {
                changed[random() % changed.size()] = SymbolAlphabet[random() % 45];
            }
            target = Symbol(changed.c_str());
        }
        std::string expected = text;
        std::string actual = text;
        const bool expectedResult = ReferenceRepair(target, expected);
        ASSERT_EQ(Repair(target, actual), expectedResult) << round;
        ASSERT_EQ(actual, expected) << round;
    }
}

// Texts from data may be long and wholly foreign; the repair stays linear.
TEST(SymbolRepair, LongForeignTextFinishes) {
    std::string text(256 * 1024, ' ');
    EXPECT_FALSE(Repair(Symbol("nothing"), text));
    EXPECT_EQ(text, std::string(256 * 1024, ' '));

    std::string wanted = text;
    wanted[100000] = 'q';
    EXPECT_TRUE(Repair(Symbol(wanted.c_str()), text));
    EXPECT_EQ(text, wanted);
}

} // namespace
