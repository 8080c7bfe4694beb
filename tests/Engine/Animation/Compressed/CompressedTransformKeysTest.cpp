// The packed transform channel: a hand-made stream of a header and two blocks, the reciprocal
// scales and the transform range table, headers without bit-count widths, curves with reflected
// outer keys, the output rule with both contributions, and damaged streams.
#include "Animation/Compressed/CompressedTransformKeys.h"
#include "Animation/AnimatedValueTraits.h"
#include "Animation/Compressed/CompressedVectorKeys.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace transform_keys_test {

// Builds packed transform streams, reads them into codecs and compares the evaluated values with
// keys worked out by hand. A header and its blocks become bytes in WriteWindowed, CodecForm joins
// them to the key times, LoadValue reads the result over a ValueBlock, and EvaluateAt then samples
// the codec at chosen times. The read has to come first, and a block has to outlive the
// evaluations of the codec read over it. The helper below compares component by component, so a
// rotation and its negation count as different and a caller has to settle the sign beforehand.
void ExpectTransformNear(const Transform& actual, const Transform& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.mRot.x, expected.mRot.x, tolerance);
    EXPECT_NEAR(actual.mRot.y, expected.mRot.y, tolerance);
    EXPECT_NEAR(actual.mRot.z, expected.mRot.z, tolerance);
    EXPECT_NEAR(actual.mRot.w, expected.mRot.w, tolerance);
    EXPECT_NEAR(actual.mTrans.x, expected.mTrans.x, tolerance);
    EXPECT_NEAR(actual.mTrans.y, expected.mTrans.y, tolerance);
    EXPECT_NEAR(actual.mTrans.z, expected.mTrans.z, tolerance);
}

TEST(CompressedTransformKeysTest, HandMadeStream) {
    ValueBlock block;
    CompressedTransformKeys value;
    // The times cover five keys and the value stream two; the count checked below follows the
    // value stream.
    const LoadOutcome outcome = LoadValue(value, CodecForm(kTransformStream, kFiveEvenTimes), block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    EXPECT_EQ(value.GetKeyCount(), 2);
    const float t1 = 1.0f / 30.0f;
    // Key 0 has the 2-bit code 3 against range 1.0: 3 x 2/3 - 1 = 1, so x = 1. Key 1 is in a
    // relative block, so its 1-bit code 1 (+1) is added to the previous delta 1, and that sum 2
    // moves x from 1 to 3.
    const ComputedValue<Transform> first = EvaluateAt<Transform>(value, 0.0f, 0.5f);
    ExpectTransformNear(first.mValue, Transform(Quaternion::Identity, Vector3(1, 0, 0)));
    EXPECT_EQ(first.mTranslationContribution, 0.5f);
    EXPECT_EQ(first.mRotationContribution, 0.5f);
    // The header's default tangent code is 1 (knot) for both keys, so the curve is a straight line
    // and its middle is x = 2.
    ExpectTransformNear(EvaluateAt<Transform>(value, t1 * 0.5f).mValue,
                        Transform(Quaternion::Identity, Vector3(2, 0, 0)));
    ExpectTransformNear(EvaluateAt<Transform>(value, 1.0f).mValue,
                        Transform(Quaternion::Identity, Vector3(3, 0, 0)));
    // The fixture's bytes written again from named fields, which ties the numbers above to its
    // layout.
    WindowedHeader header{2, {0, 0, 0, 0, 2, 0, 0}, 0, 6, 0, 1, false};
    const std::vector<WindowedBlock> blocks = {
        {false, {0, 0, 0, 0, 2, 0, 0}, 1, 0.0f, 0, -1, {{0, 0, 0, 0, 3, 0, 0}}},
        {true, {0, 0, 0, 0, 1, 0, 0}, 1, 0.0f, 0, -1, {{0, 0, 0, 0, 1, 0, 0}}},
    };
    EXPECT_EQ(WriteWindowed(header, blocks), kTransformStream);
}

// Index 9 of the transform range table is 3.0 where the rotation table has 2.5; a header without
// any bit-count widths reads blocks of neither counts nor ranges, and its keys stay the neutral
// transform.
TEST(CompressedTransformKeysTest, RangeTableAndHeadersWithoutWidths) {
    // One bit per code gives plus or minus the range itself, so code 1 puts x at 3.0 and shows the
    // table entry directly.
    WindowedHeader header{1, {0, 0, 0, 0, 1, 0, 0}, 0, 9, 0, 1, false};
    ValueBlock block;
    CompressedTransformKeys value;
    ASSERT_EQ(
        LoadValue(
            value,
            CodecForm(WriteWindowed(
                          header, {{false, {0, 0, 0, 0, 1, 0, 0}, 1, 0.0f, 0, -1, {{0, 0, 0, 0, 1, 0, 0}}}}),
                      kFiveEvenTimes),
            block)
            .mResult,
        MetaOpResult_Succeed);
    EXPECT_EQ(EvaluateAt<Transform>(value, 0.0f).mValue.mTrans, Vector3(3, 0, 0));
    WindowedHeader rotationHeader{1, {1, 0, 0, 0}, 0, 9, 0, 1, false};
    CompressedQuaternionKeys2 rotation;
    // The read is handed the same block from its start again, so value must not be evaluated after
    // this point.
    ASSERT_EQ(LoadValue(rotation,
                        CodecForm(WriteWindowed(rotationHeader,
                                                {{false, {1, 0, 0, 0}, 1, 0.0f, 0, -1, {{1, 0, 0, 0}}}}),
                                  kFiveEvenTimes),
                        block)
                  .mResult,
              MetaOpResult_Succeed);
    // The key is the identity plus 2.5 in x, (2.5, 0, 0, 1), then normalised. Dividing by w
    // cancels the normalisation and leaves the range.
    const Quaternion turned = EvaluateAt<Quaternion>(rotation, 0.0f).mValue;
    EXPECT_NEAR(turned.x / turned.w, 2.5f, 1e-5f);

    // Three keys in blocks of 1 and 2. The relative block repeats the previous delta, which is
    // zero here.
    WindowedHeader bare{3, {0, 0, 0, 0, 0, 0, 0}, 0, 6, 1, 1, false};
    const std::vector<WindowedBlock> blocks = {
        {false, {0, 0, 0, 0, 0, 0, 0}, 1, 0.0f, 0, -1, {{}}},
        {true, {0, 0, 0, 0, 0, 0, 0}, 2, 0.0f, 0, -1, {{}, {}}},
    };
    const ByteVector stream = WriteWindowed(bare, blocks);
    EXPECT_EQ(stream.size(), 7u); // 49 bits of header, 3 bits per block header
    CompressedTransformKeys neutral;
    ASSERT_EQ(LoadValue(neutral, CodecForm(stream, kFiveEvenTimes), block).mResult, MetaOpResult_Succeed);
    for (const float time : {0.0f, 0.04f, 1.0f}) {
        EXPECT_EQ(EvaluateAt<Transform>(neutral, time).mValue, Transform()) << time;
    }
}

// Three keys with their own codes; between keys 0 and 1 the curve's outer keys are key 1
// reflected through key 0 (a knot) and key 2 (smooth).
TEST(CompressedTransformKeysTest, CurvesWithReflectedKeys) {
    WindowedHeader header{3, {2, 2, 2, 2, 2, 2, 2}, 0, 15, 0, 0, true};
    // Codes 0..3 of 2 bits against range 1.5 give code x 3 x 1/3 - 1.5: -1.5, -0.5, 0.5, 1.5.
    const std::vector<WindowedBlock> blocks = {
        {false, {2, 2, 2, 2, 2, 2, 2}, 1, 1.5f, 0, 1, {{1, 2, 1, 3, 3, 2, 0}}},
        {false, {2, 2, 2, 2, 2, 2, 2}, 1, 1.5f, 0, 2, {{2, 1, 2, 1, 0, 3, 3}}},
        {false, {2, 2, 2, 2, 2, 2, 2}, 1, 1.5f, 0, 3, {{2, 2, 1, 1, 1, 0, 3}}},
    };
    ValueBlock block;
    CompressedTransformKeys value;
    ASSERT_EQ(LoadValue(value, CodecForm(WriteWindowed(header, blocks), kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    const std::vector<float> times = EvenTimeValues(3);
    Transform keys[3];
    for (int key = 0; key < 3; ++key) {
        // The small step past the key's time matters: at the exact time the search finds the
        // interval that ends there, not the one that starts there.
        keys[key] = EvaluateAt<Transform>(value, times[key] + 1e-7f).mValue;
    }
    // Each key is the previous one plus its deltas, the rotation normalised.
    Quaternion rotation = Quaternion::Identity;
    Vector3 translation;
    for (int key = 0; key < 3; ++key) {
        const std::vector<uint32_t>& codes = blocks[key].mKeys[0];
        rotation = Quaternion(rotation.x + (codes[0] - 1.5f), rotation.y + (codes[1] - 1.5f),
                              rotation.z + (codes[2] - 1.5f), rotation.w + (codes[3] - 1.5f));
        // Normalising has to happen inside the loop, because the next key's deltas are added to
        // the unit rotation. Key 0 is (-0.5, 0.5, -0.5, 2.5) before this step.
        rotation.Normalize();
        translation += Vector3(codes[4] - 1.5f, codes[5] - 1.5f, codes[6] - 1.5f);
        // Read back through the curve, a key's rotation may come out negated (the same rotation).
        const Quaternion read =
            Quaternion::Dot(keys[key].mRot, rotation) < 0.0f ? -keys[key].mRot : keys[key].mRot;
        ExpectTransformNear(Transform(read, keys[key].mTrans), Transform(rotation, translation), 1e-4f);
        // The expected curves below are built from the worked-out rotation, so a negated read-back
        // cannot change their path.
        keys[key].mRot = rotation;
    }
    Transform reflected;
    // Going from key 1 to key 0 with factor 2 lands as far beyond key 0 as key 1 lies before it:
    // translation x is 2 x 1.5 - 0 = 3.
    AnimatedValueTraits<Transform>::Interpolate(keys[1], keys[0], 2.0f, reflected);
    EXPECT_NEAR(reflected.mTrans.x, 2 * keys[0].mTrans.x - keys[1].mTrans.x, 1e-5f);
    Transform expected;
    AnimatedValueTraits<Transform>::Curve(reflected, keys[0], keys[1], keys[2], 0.5f, expected);
    // The loop above ended past the last key, so this evaluation is also a jump back in time.
    ExpectTransformNear(EvaluateAt<Transform>(value, (times[0] + times[1]) * 0.5f).mValue, expected, 1e-4f);
    // Between keys 1 (smooth) and 2 (flat): key 0 and key 1 itself.
    AnimatedValueTraits<Transform>::Curve(keys[0], keys[1], keys[2], keys[1], 0.5f, expected);
    ExpectTransformNear(EvaluateAt<Transform>(value, (times[1] + times[2]) * 0.5f).mValue, expected, 1e-4f);
}

TEST(CompressedTransformKeysTest, OutputRuleAndNoKeys) {
    ValueBlock block;
    CompressedTransformKeys value;
    ASSERT_EQ(LoadValue(value, CodecForm(kTransformStream, kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    // An additive value arrives already scaled by the contribution, in mAdditiveValue, and both
    // contributions are 0. Time 1.0 is past the last key, so x is 3, and 1.5 at half contribution.
    ComputedValue<Transform> out = EvaluateAt<Transform>(value, 1.0f, 1.0f);
    EXPECT_EQ(out.mAdditiveValue, Transform(Quaternion::Identity, Vector3(3, 0, 0)));
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
    EXPECT_EQ(out.mRotationContribution, 0.0f);
    out = EvaluateAt<Transform>(value, 1.0f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue.mTrans, Vector3(1.5f, 0, 0));

    CompressedTransformKeys empty;
    // Two empty streams are a valid form: the read succeeds and the codec has no keys.
    ASSERT_EQ(LoadValue(empty, CodecForm({}, {}), block).mResult, MetaOpResult_Succeed);
    out = EvaluateAt<Transform>(empty, 0.3f, 0.8f);
    // Without keys the rotation is all zeros, not the identity, and the 0.8 passed in is replaced
    // by 0.
    EXPECT_EQ(out.mValue, Transform(Quaternion(0, 0, 0, 0), Vector3()));
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
    EXPECT_EQ(out.mRotationContribution, 0.0f);
    empty.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    out = EvaluateAt<Transform>(empty, 0.3f, 0.8f);
    EXPECT_EQ(out.mAdditiveValue, Transform()); // scaled by 0: the identity
}

TEST(CompressedTransformKeysTest, DamagedStreamsFail) {
    // The stream is 60 bits long and its second block starts at bit 55, so the remaining 56 bits
    // hold just that block's relative flag. CodecForm frames the shortened size, so the framing
    // itself still agrees.
    const ByteVector cut(kTransformStream.begin(), kTransformStream.end() - 1);
    // A 6-bit width can express the count 40, more than a 32-bit code holds. The writer pads the
    // field with zeros, so no bits are missing and the count alone makes the read fail.
    WindowedHeader header{1, {0, 0, 0, 0, 6, 0, 0}, 0, 15, 0, 1, false};
    const ByteVector wide =
        WriteWindowed(header, {{false, {0, 0, 0, 0, 40, 0, 0}, 1, 1.0f, 0, -1, {{0, 0, 0, 0, 0, 0, 0}}}});
    for (const ByteVector& stream : {cut, wide}) {
        ValueBlock block;
        CompressedTransformKeys value;
        EXPECT_EQ(LoadValue(value, CodecForm(stream, kFiveEvenTimes), block).mResult, MetaOpResult_Error);
        EXPECT_EQ(value.GetKeyCount(), 0);
    }
}

} // namespace transform_keys_test
