// The packed lip-sync channel: a hand-made stream of two blocks decoded to its keys, the key
// data read all at once, phoneme indices past the table, fields without bits, evaluation moving
// back, the output rule and damaged streams.
#include "Animation/Compressed/CompressedPhonemeKeys.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace phoneme_keys_test {

PhonemeKey MakeKey(const char* phoneme, float fadeIn, float hold, float fadeOut, float contribution) {
    PhonemeKey key;
    key.mPhoneme = Symbol(phoneme);
    key.mFadeInTime = fadeIn;
    key.mHoldTime = hold;
    key.mFadeOutTime = fadeOut;
    key.mTargetContribution = contribution;
    return key;
}

// The phoneme must match exactly; the numbers may differ by a few units in the last place, since
// fractions such as 2/3 are computed from packed bits.
void ExpectKey(const PhonemeKey& actual, const PhonemeKey& expected) {
    EXPECT_EQ(actual.mPhoneme, expected.mPhoneme);
    EXPECT_FLOAT_EQ(actual.mFadeInTime, expected.mFadeInTime);
    EXPECT_FLOAT_EQ(actual.mHoldTime, expected.mHoldTime);
    EXPECT_FLOAT_EQ(actual.mFadeOutTime, expected.mFadeOutTime);
    EXPECT_FLOAT_EQ(actual.mTargetContribution, expected.mTargetContribution);
}

// The stream's keys worked out by hand. The first block has range 0.5: fade-in bits 1 and 0 give
// 0.5 and 0, and the two-bit contributions 2 and 3 give 2/3 and 3/3. The second has range 0.25 and
// no bits for these fields, which gives the full range for both fades and a contribution of 1.
const PhonemeKey kExpected[] = {
    MakeKey("MM", 0.5f, 0.0f, 0.5f, 2.0f / 3.0f),
    MakeKey("Default", 0.0f, 0.0f, 0.5f, 1.0f),
    MakeKey("AA", 0.25f, 0.0f, 0.25f, 1.0f),
};

TEST(CompressedPhonemeKeysTest, HandMadeStream) {
    ValueBlock block;
    CompressedPhonemeKeys value;
    const LoadOutcome outcome = LoadValue(value, CodecForm(kPhonemeStream, kFiveEvenTimes), block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    ASSERT_EQ(value.GetKeyCount(), 3);
    // All key data at once: each time 1e-6 past the key's, every mode flat, the keys.
    float times[3];
    int32_t modes[3];
    // GetKeyData takes untyped storage, so the buffer needs the size and alignment of three
    // PhonemeKey for the cast below to hold.
    alignas(PhonemeKey) unsigned char storage[3 * sizeof(PhonemeKey)];
    EXPECT_EQ(value.GetKeyData(times, modes, storage), 3);
    const std::vector<float> keyTimes = EvenTimeValues(3);
    const auto* keys = reinterpret_cast<const PhonemeKey*>(storage);
    for (int key = 0; key < 3; ++key) {
        SCOPED_TRACE(key);
        EXPECT_FLOAT_EQ(times[key], keyTimes[key] + 1e-6f);
        EXPECT_EQ(modes[key], eTangentFlat);
        ExpectKey(keys[key], kExpected[key]);
    }
    // Null for all three arrays just asks for the count.
    EXPECT_EQ(value.GetKeyData(nullptr, nullptr, nullptr), 3);
    // Evaluating at those times finds those keys; forward, then back to the start.
    for (const int key : {0, 1, 2, 1, 0, 2}) {
        // The order steps forward, then back, then skips a key, so the result must not depend on
        // the position the previous evaluation left behind.
        SCOPED_TRACE(key);
        const ComputedValue<PhonemeKey> out = EvaluateAt<PhonemeKey>(value, times[key], 0.5f);
        ExpectKey(out.mValue, kExpected[key]);
        EXPECT_EQ(out.mContribution, 0.5f);
    }
    ExpectKey(EvaluateAt<PhonemeKey>(value, -2.0f).mValue, kExpected[0]);
    ExpectKey(EvaluateAt<PhonemeKey>(value, 9.0f).mValue, kExpected[2]);
    ExpectKey(EvaluateAt<PhonemeKey>(value, (times[1] + times[2]) * 0.5f).mValue,
              kExpected[1]); // never blended
    // Index 11 is Default, and so are indices past it, such as 12 here and the 13 of the stream's
    // second key.
    EXPECT_EQ(CompressedPhonemeKeys::PhonemeSymbol(11), Symbol("Default"));
    EXPECT_EQ(CompressedPhonemeKeys::PhonemeSymbol(12), Symbol("Default"));
    EXPECT_EQ(CompressedPhonemeKeys::PhonemeSymbol(7), Symbol("TH"));
    TestBitWriter writer;
    // The header: the key count in 14 bits, then six widths of 3 bits each. A width of 0, like the
    // third, leaves its field out of every block; the last one, 4, is the width of a key's phoneme
    // index.
    writer.Put(3, 14).Put(2, 3).Put(2, 3).Put(0, 3).Put(2, 3).Put(1, 3).Put(4, 3);
    // First block: the bit widths of its keys' fields, then two keys, then the range 0.5. The next
    // line holds those keys, each an index of 4 bits, a fade-in of 1 and a contribution of 2.
    writer.Put(1, 2).Put(0, 2).Put(2, 2).Put(2, 2).PutFloat(0.5f);
    writer.Put(5, 4).Put(1, 1).Put(2, 2).Put(13, 4).Put(0, 1).Put(3, 2);
    // Second block: all field widths 0, one key, range 0.25, so that key consists of its index
    // alone.
    writer.Put(0, 2).Put(0, 2).Put(0, 2).Put(1, 2).PutFloat(0.25f).Put(0, 4);
    EXPECT_EQ(writer.Bytes(), kPhonemeStream);
}

// An index field of no bits names AA for every key; blocks still carry their range.
TEST(CompressedPhonemeKeysTest, NoIndexBits) {
    TestBitWriter writer;
    // Apart from the block's key count, every width is 0, so the two keys take no bits at all and
    // both come from the block's range of 0.125.
    writer.Put(2, 14).Put(0, 3).Put(0, 3).Put(0, 3).Put(0, 3).Put(1, 3).Put(0, 3);
    writer.Put(2, 2).PutFloat(0.125f);
    ValueBlock block;
    CompressedPhonemeKeys value;
    ASSERT_EQ(LoadValue(value, CodecForm(writer.Bytes(), kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    alignas(PhonemeKey) unsigned char storage[2 * sizeof(PhonemeKey)];
    ASSERT_EQ(value.GetKeyData(nullptr, nullptr, storage), 2);
    for (int key = 0; key < 2; ++key) {
        ExpectKey(reinterpret_cast<const PhonemeKey*>(storage)[key],
                  MakeKey("AA", 0.125f, 0.0f, 0.125f, 1.0f));
    }
}

TEST(CompressedPhonemeKeysTest, OutputRuleNoKeysAndDamage) {
    ValueBlock block;
    CompressedPhonemeKeys value;
    ASSERT_EQ(LoadValue(value, CodecForm(kPhonemeStream, kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    const ComputedValue<PhonemeKey> additive = EvaluateAt<PhonemeKey>(value, 0.0f, 0.5f);
    // Float keys scale an additive value by the contribution; a phoneme key comes through whole at
    // 0.5.
    ExpectKey(additive.mAdditiveValue, kExpected[0]); // unscaled
    EXPECT_EQ(additive.mContribution, 0.0f);
    ExpectKey(additive.mValue, PhonemeKey());

    CompressedPhonemeKeys empty;
    // Four zero bytes are exactly the 32-bit header, 14 + 6 * 3, with a count of 0: a valid stream
    // without keys.
    ASSERT_EQ(LoadValue(empty, CodecForm({0, 0, 0, 0}, {}), block).mResult, MetaOpResult_Succeed);
    const ComputedValue<PhonemeKey> none = EvaluateAt<PhonemeKey>(empty, 1.0f, 0.5f);
    ExpectKey(none.mValue, PhonemeKey());
    EXPECT_EQ(none.mContribution, 0.0f);

    TestBitWriter wide;
    wide.Put(1, 14).Put(6, 3).Put(0, 3).Put(0, 3).Put(0, 3).Put(0, 3).Put(0, 3);
    // A key field 32 bits wide. Its bits are present in the stream, so the read must fail on the
    // width and not for lack of data.
    wide.Put(32, 6).Put(1, 1).PutFloat(1.0f).Put(0, 32);
    // The stream needs 130 bits; without its last three bytes the second block is incomplete.
    const ByteVector cut(kPhonemeStream.begin(), kPhonemeStream.end() - 3);
    // The last stream has 16 bits, half of the header.
    for (const ByteVector& stream : {cut, wide.Bytes(), ByteVector{3, 0}}) {
        CompressedPhonemeKeys damaged;
        EXPECT_EQ(LoadValue(damaged, CodecForm(stream, kFiveEvenTimes), block).mResult, MetaOpResult_Error);
        // A failed load leaves no keys, not even those decoded before the damage, so evaluating
        // gives the default key.
        EXPECT_EQ(damaged.GetKeyCount(), 0);
        ExpectKey(EvaluateAt<PhonemeKey>(damaged, 0.0f).mValue, PhonemeKey());
    }
}

} // namespace phoneme_keys_test
