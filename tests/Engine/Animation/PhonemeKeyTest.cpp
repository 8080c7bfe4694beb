// Phoneme keys: the text form (word, then up to four numbers) as a table of cases, the missing
// text output, and equality over all five fields, directly and through the equivalence operation.
#include "Animation/PhonemeKey.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table. mExpected is read only when mbParses is true, so rows that fail just carry
// a default key there. The label is printed when a row's check fails.
struct KeyTextCase {
    const char* mLabel;
    std::string mText;
    bool mbParses;
    PhonemeKey mExpected;
};

TEST(PhonemeKeyTest, TextFormTable) {
    // At 300 characters the word runs 45 past the limit, so the number scan starts on leftover
    // letters, finds nothing and the defaults stay.
    const std::string longWord(300, 'q');
    // Numbers that are absent keep their defaults 0, 0, 0 and 1. Reading ends at the first piece
    // that is no number, so the 3 in "TH abc 3" is not used. The rows "EE" and "fv" expect symbols
    // written in the other case, since symbols match regardless of case.
    const std::vector<KeyTextCase> cases = {
        {"word alone", "AA", true, PhonemeKey(Symbol("AA"), 0.0f, 0.0f, 0.0f, 1.0f)},
        {"all four numbers", "MM 0.1 0.2 0.3 0.5", true, PhonemeKey(Symbol("MM"), 0.1f, 0.2f, 0.3f, 0.5f)},
        {"one number", "EE 0.25", true, PhonemeKey(Symbol("ee"), 0.25f, 0.0f, 0.0f, 1.0f)},
        {"three numbers", "fv 1 2 3", true, PhonemeKey(Symbol("FV"), 1.0f, 2.0f, 3.0f, 1.0f)},
        {"leading blanks", "   SH\t0.5", true, PhonemeKey(Symbol("SH"), 0.5f, 0.0f, 0.0f, 1.0f)},
        {"word then text", "TH abc 3", true, PhonemeKey(Symbol("TH"), 0.0f, 0.0f, 0.0f, 1.0f)},
        // The word stops at 255 characters; the rest of it is no number.
        {"overlong word", longWord, true, PhonemeKey(Symbol(longWord.substr(0, 255).c_str()), 0, 0, 0, 1)},
        {"empty", "", false, PhonemeKey()},
        {"blank", "  \t ", false, PhonemeKey()},
    };
    for (const KeyTextCase& c : cases) {
        // No row expects "LL" or a 9, so any field written by a failed parse, or left unwritten by
        // a good one, shows up in the comparison below.
        const PhonemeKey before(Symbol("LL"), 9.0f, 9.0f, 9.0f, 9.0f);
        PhonemeKey key = before;
        String text(c.mText.c_str());
        const int32_t result = Meta::PerformOperation(&key, GetMetaClassDescription<PhonemeKey>(), nullptr,
                                                      MetaOperation_FromString, &text);
        EXPECT_EQ(result == MetaOpResult_Succeed, c.mbParses) << c.mLabel;
        // A failed parse must leave the whole key as it was, not reset it to defaults.
        EXPECT_EQ(key, c.mbParses ? c.mExpected : before) << c.mLabel;
    }
    // A key has no text output.
    PhonemeKey key;
    String out;
    EXPECT_NE(Meta::PerformOperation(&key, GetMetaClassDescription<PhonemeKey>(), nullptr,
                                     MetaOperation_ToString, &out),
              MetaOpResult_Succeed);
    EXPECT_TRUE(out.empty());
}

TEST(PhonemeKeyTest, EqualityComparesAllFiveFields) {
    // The symbol is built here from the neutral phoneme's constant. A default key must match it in
    // every field, including the last number, which is 1 and not 0.
    const PhonemeKey neutral(Symbol(PhonemeKey::kNeutralPhoneme), 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(PhonemeKey(), neutral);
    EXPECT_EQ(PhonemeKey(PhonemeKey()), neutral);
    const PhonemeKey base(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.4f);
    // Each entry differs from base in exactly one field, so a comparison that skipped a field
    // would report its entry as equal. A field added to the key needs an entry here too.
    const PhonemeKey changed[] = {
        PhonemeKey(Symbol("EE"), 0.1f, 0.2f, 0.3f, 0.4f), PhonemeKey(Symbol("AA"), 0.5f, 0.2f, 0.3f, 0.4f),
        PhonemeKey(Symbol("AA"), 0.1f, 0.5f, 0.3f, 0.4f), PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.5f, 0.4f),
        PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.5f),
    };
    for (const PhonemeKey& other : changed) {
        EXPECT_NE(base, other);
        PhonemeKey copy = base;
        MetaEquivalence record;
        // Starts as the opposite of the expected answer, so an operation that writes nothing fails
        // the check.
        record.mbEqual = true;
        record.mpOther = &other;
        // Success only says that the comparison ran; the answer itself is in mbEqual.
        EXPECT_EQ(Meta::PerformOperation(&copy, GetMetaClassDescription<PhonemeKey>(), nullptr,
                                         MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        EXPECT_FALSE(record.mbEqual);
        // The record still holds false from the step above, so true must be written by this second
        // call.
        record.mpOther = &base;
        Meta::PerformOperation(&copy, GetMetaClassDescription<PhonemeKey>(), nullptr,
                               MetaOperation_Equivalence, &record);
        EXPECT_TRUE(record.mbEqual);
    }
}

// Times that are not numbers order neither before nor after anything, so they never differ:
// two keys read from "nan" texts are equivalent when their phonemes match, and only then.
TEST(PhonemeKeyTest, TimesThatAreNotNumbersDoNotDiffer) {
    // Reads both texts into keys and returns the answer of the equivalence operation. The checks
    // inside are EXPECT because ASSERT returns without a value, which a lambda returning bool
    // cannot do.
    const auto equivalent = [](const char* left, const char* right) {
        PhonemeKey a;
        PhonemeKey b;
        String textA(left);
        String textB(right);
        MetaClassDescription* type = GetMetaClassDescription<PhonemeKey>();
        EXPECT_EQ(Meta::PerformOperation(&a, type, nullptr, MetaOperation_FromString, &textA),
                  MetaOpResult_Succeed);
        EXPECT_EQ(Meta::PerformOperation(&b, type, nullptr, MetaOperation_FromString, &textB),
                  MetaOpResult_Succeed);
        MetaEquivalence record;
        record.mbEqual = false;
        record.mpOther = &b;
        EXPECT_EQ(Meta::PerformOperation(&a, type, nullptr, MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        return record.mbEqual;
    };
    // Comparing each time with == would fail here, since a NaN is not equal even to itself.
    EXPECT_TRUE(equivalent("AA nan nan nan nan", "AA nan nan nan nan"));
    // A NaN on one side is enough: it does not differ from 0.25, and the remaining fields agree.
    EXPECT_TRUE(equivalent("AA nan 0.5 nan 1", "AA 0.25 0.5 nan 1"));
    EXPECT_FALSE(equivalent("AA nan nan nan nan", "EE nan nan nan nan"));
    // A NaN in one field does not hide another: 0.5 and 0.75 still differ.
    EXPECT_FALSE(equivalent("AA nan 0.5", "AA nan 0.75"));
}

} // namespace
