// The packed position and rotation channels: hand-made streams of a header and blocks decoded to
// the keys worked out from the bit tables, every pair of tangent codes, the window kept between
// evaluations (forward play, a jump back, the same time twice, past the last key), normalised
// rotations, the output rule, and damaged streams that fail their read.
#include "Animation/Compressed/CompressedVectorKeys.h"
#include "Animation/AnimatedValueTraits.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace vector_keys_test {

constexpr float kSqrtHalf = 0.70710677f;

void ExpectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectRotationNear(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

TEST(CompressedVectorKeysTest, HandMadeVector3Stream) {
    ValueBlock block;
    CompressedVector3Keys2 value;
    const LoadOutcome outcome = LoadValue(value, CodecForm(kVector3Stream, kFiveEvenTimes), block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    EXPECT_EQ(outcome.mBlockUsed, 8 + 4); // both streams in the block, each rounded up to 4
    EXPECT_EQ(value.mValueStream.GetData(), block.Data());
    EXPECT_EQ(value.GetKeyCount(), 3);
    const float t1 = 1.0f / 30.0f;
    struct Case {
        float mTime;
        Vector3 mValue;
    };
    const Case cases[] = {
        {-1.0f, Vector3(1, -1, 0)},           {0.0f, Vector3(1, -1, 0)},
        {t1 * 0.5f, Vector3(2, -1.5f, 0.5f)}, {t1, Vector3(3, -2, 1)},
        {t1 * 1.5f, Vector3(3.5f, -2.5f, 1)}, {2 * t1, Vector3(4, -3, 1)},
        {10.0f, Vector3(4, -3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTime);
        const ComputedValue<Vector3> out = EvaluateAt<Vector3>(value, c.mTime, 0.75f);
        ExpectVectorNear(out.mValue, c.mValue);
        EXPECT_EQ(out.mContribution, 0.75f);
    }
    // The test's writer gives the same bytes from the same fields.
    WindowedHeader header{3, {2, 2, 2}, 0, 5, 1, 1, false};
    WindowedBlock first{false, {1, 1, 0}, 1, 0.0f, 0, -1, {{1, 0, 0}}};
    WindowedBlock second{true, {2, 0, 1}, 2, 0.0f, 0, -1, {{3, 0, 1}, {0, 0, 0}}};
    EXPECT_EQ(WriteWindowed(header, {first, second}), kVector3Stream);
    // The base behaviour: no clone, the empty time range.
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_EQ(value.GetValueClassDescription(), GetMetaClassDescription<Vector3>());
    EXPECT_EQ(value.GetObjectMetaClassDescription(), GetMetaClassDescription<CompressedVector3Keys2>());
}

TEST(CompressedVectorKeysTest, HandMadeQuaternionStream) {
    ValueBlock block;
    CompressedQuaternionKeys2 value;
    ASSERT_EQ(LoadValue(value, CodecForm(kQuaternionStream, kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    const Quaternion key0(0, 0, kSqrtHalf, kSqrtHalf);
    const Quaternion key2(kSqrtHalf, 0, 0.5f, 0.5f);
    const float t1 = 1.0f / 30.0f;
    ExpectRotationNear(EvaluateAt<Quaternion>(value, 0.0f).mValue, key0);
    // Between keys 0 (smooth) and 1 (knot), both key 0: the curve stays there.
    ExpectRotationNear(EvaluateAt<Quaternion>(value, t1 * 0.5f).mValue, key0);
    ExpectRotationNear(EvaluateAt<Quaternion>(value, t1).mValue, key0);
    // Between keys 1 (knot) and 2 (flat): the outer points are key 2 reflected through key 1 and
    // key 1 itself.
    Quaternion reflected;
    Quaternion::SlerpInto(key2, key0, 2.0f, reflected);
    ExpectRotationNear(EvaluateAt<Quaternion>(value, t1 * 1.5f).mValue,
                       AnimatedValueMath::RotationCurve(reflected, key0, key2, key0, 0.5f));
    ExpectRotationNear(EvaluateAt<Quaternion>(value, 2 * t1).mValue, key2);
    ExpectRotationNear(EvaluateAt<Quaternion>(value, 5.0f).mValue, key2);
    WindowedHeader header{3, {2, 2, 2, 2}, 2, 6, 0, 0, true};
    const std::vector<WindowedBlock> blocks = {
        {false, {0, 0, 1, 0}, 1, 0.0f, 3, 2, {{0, 0, 1, 0}}},
        {false, {0, 0, 0, 0}, 1, 0.0f, 0, 1, {{0, 0, 0, 0}}},
        {false, {1, 0, 0, 0}, 1, 0.0f, 3, 3, {{1, 0, 0, 0}}},
    };
    EXPECT_EQ(WriteWindowed(header, blocks), kQuaternionStream);
}

// Five keys, one block each with its own tangent code; the codes from a raw range 3.5 with 3-bit
// counts are code - 3.5, so the keys are sums of half-integers:
//   K0 (0.5, -1.5, 2.5), K1 (2, -1, 2), K2 (4.5, -2.5, 2.5), K3 (4, 1, 0), K4 (4.5, 1.5, 0.5).
const Vector3 kKeys[] = {Vector3(0.5f, -1.5f, 2.5f), Vector3(2, -1, 2), Vector3(4.5f, -2.5f, 2.5f),
                         Vector3(4, 1, 0), Vector3(4.5f, 1.5f, 0.5f)};

ByteVector FiveKeyStream(const uint32_t (&codes)[5]) {
    WindowedHeader header{5, {3, 3, 3}, 0, 15, 0, 1, true};
    std::vector<WindowedBlock> blocks;
    Vector3 previous;
    for (int key = 0; key < 5; ++key) {
        const Vector3 delta = kKeys[key] - previous;
        previous = kKeys[key];
        blocks.push_back({false,
                          {3, 3, 3},
                          1,
                          3.5f,
                          0,
                          static_cast<int32_t>(codes[key]),
                          {{static_cast<uint32_t>(delta.x + 3.5f), static_cast<uint32_t>(delta.y + 3.5f),
                            static_cast<uint32_t>(delta.z + 3.5f)}}});
    }
    return WriteWindowed(header, blocks);
}

Vector3 CatmullRom(const Vector3& a, const Vector3& p1, const Vector3& p2, const Vector3& b, float u) {
    Vector3 out;
    AnimatedValueTraits<Vector3>::Curve(a, p1, p2, b, u, out);
    return out;
}

// Between K1 and K2 at a quarter, for every pair of codes: two knots are a straight line, a
// stepped K1 holds, otherwise the curve's outer points are flat: the other key; smooth: the
// neighbour (K0, K3); stepped or knot: the reflection.
TEST(CompressedVectorKeysTest, EveryPairOfTangentCodes) {
    const Vector3& p0 = kKeys[0];
    const Vector3& p1 = kKeys[1];
    const Vector3& p2 = kKeys[2];
    const Vector3& p3 = kKeys[3];
    const std::vector<float> times = EvenTimeValues(5);
    const float time = times[1] + (times[2] - times[1]) * 0.25f;
    for (uint32_t c1 = 0; c1 < 4; ++c1) {
        for (uint32_t c2 = 0; c2 < 4; ++c2) {
            SCOPED_TRACE(testing::Message() << "codes " << c1 << ", " << c2);
            const uint32_t codes[5] = {2, c1, c2, 2, 1};
            ValueBlock block;
            CompressedVector3Keys2 value;
            ASSERT_EQ(LoadValue(value, CodecForm(FiveKeyStream(codes), EvenTimes(5)), block).mResult,
                      MetaOpResult_Succeed);
            Vector3 expected;
            if (c1 == 1 && c2 == 1) {
                expected = p1 + (p2 - p1) * 0.25f;
            } else if (c1 == 0) {
                expected = p1;
            } else {
                const Vector3 a = c1 == 3 ? p2 : c1 == 2 ? p0 : 2.0f * p1 - p2;
                const Vector3 b = c2 == 3 ? p1 : c2 == 2 ? p3 : 2.0f * p2 - p1;
                expected = CatmullRom(a, p1, p2, b, 0.25f);
            }
            ExpectVectorNear(EvaluateAt<Vector3>(value, time).mValue, expected, 1e-4f);
            // Just after each key's time, the key itself. (At a key's exact time the search finds
            // the interval that ends there, whose end a stepped key does not reach.)
            for (int key = 0; key < 5; ++key) {
                ExpectVectorNear(EvaluateAt<Vector3>(value, times[key] + 1e-6f).mValue, kKeys[key], 1e-3f);
            }
            const Vector3 stepped = EvaluateAt<Vector3>(value, times[2]).mValue;
            ExpectVectorNear(stepped, c1 == 0 ? p1 : p2, 1e-4f);
        }
    }
    // Before key 1 the window holds copies of key 0: with smooth codes P0 is key 0 itself.
    const uint32_t smooth[5] = {2, 2, 2, 2, 2};
    ValueBlock block;
    CompressedVector3Keys2 value;
    ASSERT_EQ(LoadValue(value, CodecForm(FiveKeyStream(smooth), EvenTimes(5)), block).mResult,
              MetaOpResult_Succeed);
    ExpectVectorNear(EvaluateAt<Vector3>(value, times[0] + (times[1] - times[0]) * 0.5f).mValue,
                     CatmullRom(p0, p0, p1, p2, 0.5f), 1e-4f);
    // Past the last key with a smooth code: last + (last - P0) x 0.5 u (1 - u)^2, u = 0.5.
    const Vector3 last = kKeys[4];
    ExpectVectorNear(EvaluateAt<Vector3>(value, times[4] + 0.5f).mValue, last + (last - kKeys[3]) * 0.0625f,
                     1e-4f);
    ExpectVectorNear(EvaluateAt<Vector3>(value, times[4] + 7.0f).mValue, last, 1e-5f);
}

// A long stream: 200 keys in blocks of 16, relative and not, smooth codes. A value played forward,
// jumped back and evaluated twice gives at every time what a freshly read value gives there.
ByteVector LongVectorStream(uint32_t count) {
    WindowedHeader header{count, {3, 3, 3}, 0, 15, 4, 2, false};
    std::vector<WindowedBlock> blocks;
    for (uint32_t first = 0; first < count; first += 16) {
        WindowedBlock block{(first / 16) % 2 == 1, {2, 3, 1}, 16, 0.5f, 0, -1, {}};
        for (uint32_t key = first; key < first + 16 && key < count; ++key) {
            block.mKeys.push_back({key % 4, (key * 5) % 8, key % 2});
        }
        blocks.push_back(block);
    }
    return WriteWindowed(header, blocks);
}

TEST(CompressedVectorKeysTest, WindowKeptBetweenEvaluations) {
    const uint32_t count = 200;
    const ByteVector content = CodecForm(LongVectorStream(count), EvenTimes(count));
    const std::vector<float> times = EvenTimeValues(count);
    ValueBlock block(8192);
    CompressedVector3Keys2 played;
    ASSERT_EQ(LoadValue(played, content, block).mResult, MetaOpResult_Succeed);
    const ByteVector streamBefore(played.mValueStream.GetData(),
                                  played.mValueStream.GetData() + played.mValueStream.GetSizeInBits() / 8);
    auto fresh = [&](float time) {
        ValueBlock own(8192);
        CompressedVector3Keys2 value;
        EXPECT_EQ(LoadValue(value, content, own).mResult, MetaOpResult_Succeed);
        return EvaluateAt<Vector3>(value, time).mValue;
    };
    // Forward: each key decoded once, the window three keys ahead of the interval.
    for (uint32_t key = 0; key + 1 < count; key += 7) {
        const float time = times[key] + (times[key + 1] - times[key]) * 0.4f;
        EXPECT_EQ(EvaluateAt<Vector3>(played, time).mValue, fresh(time)) << key;
        EXPECT_EQ(played.mDecoder.GetLastIndex(), static_cast<int32_t>(key) + 2);
    }
    // The same time twice: the same result and no decoding.
    const float late = times[150] + 0.01f;
    const Vector3 once = EvaluateAt<Vector3>(played, late).mValue;
    const int32_t index = played.mDecoder.GetLastIndex();
    const uint32_t position = played.mValueStream.GetPos();
    EXPECT_EQ(EvaluateAt<Vector3>(played, late).mValue, once);
    EXPECT_EQ(played.mDecoder.GetLastIndex(), index);
    EXPECT_EQ(played.mValueStream.GetPos(), position);
    // Back: one rewind, then forward again to the same values.
    const float early = times[20] + 0.01f;
    EXPECT_EQ(EvaluateAt<Vector3>(played, early).mValue, fresh(early));
    EXPECT_EQ(played.mDecoder.GetLastIndex(), 22);
    EXPECT_EQ(played.mKeyTimes.mIndex, 21);
    EXPECT_EQ(EvaluateAt<Vector3>(played, late).mValue, once);
    // Past the end and back.
    EXPECT_EQ(EvaluateAt<Vector3>(played, 100.0f).mValue, fresh(100.0f));
    EXPECT_EQ(EvaluateAt<Vector3>(played, -3.0f).mValue, fresh(-3.0f));
    // Evaluation moved the decoders only: the stream bytes, the name and the flags are as read.
    EXPECT_EQ(ByteVector(played.mValueStream.GetData(),
                         played.mValueStream.GetData() + played.mValueStream.GetSizeInBits() / 8),
              streamBefore);
    EXPECT_EQ(played.mFlags, 0u);
    EXPECT_TRUE(played.mName.IsEmpty());
}

// Blocks whose bit counts are all 0: nothing added in a non-relative block, the previous delta
// repeated in a relative one.
TEST(CompressedVectorKeysTest, BlocksWithoutBits) {
    WindowedHeader header{5, {2, 2, 2}, 0, 15, 1, 1, false};
    const std::vector<WindowedBlock> blocks = {
        {false, {1, 1, 1}, 1, 2.0f, 0, -1, {{1, 0, 1}}}, // +2, -2, +2
        {false, {0, 0, 0}, 2, 0.0f, 0, -1, {{}, {}}},    // nothing added
        {true, {0, 0, 0}, 2, 0.0f, 0, -1, {{}, {}}},     // the last delta (0) again
    };
    ValueBlock block;
    CompressedVector3Keys2 value;
    ASSERT_EQ(LoadValue(value, CodecForm(WriteWindowed(header, blocks), EvenTimes(5)), block).mResult,
              MetaOpResult_Succeed);
    const std::vector<float> times = EvenTimeValues(5);
    for (int key = 0; key < 5; ++key) {
        EXPECT_EQ(EvaluateAt<Vector3>(value, times[key]).mValue, Vector3(2, -2, 2)) << key;
    }
    const std::vector<WindowedBlock> relative = {
        {true, {1, 1, 1}, 1, 2.0f, 0, -1, {{1, 0, 1}}}, // +2, -2, +2 (relative to 0)
        {true, {0, 0, 0}, 4, 0.0f, 0, -1, {{}, {}, {}, {}}},
    };
    header.mLengthWidthMinus1 = 2;
    ValueBlock again;
    CompressedVector3Keys2 stepping;
    ASSERT_EQ(LoadValue(stepping, CodecForm(WriteWindowed(header, relative), EvenTimes(5)), again).mResult,
              MetaOpResult_Succeed);
    for (int key = 0; key < 5; ++key) {
        const float steps = static_cast<float>(key + 1);
        EXPECT_EQ(EvaluateAt<Vector3>(stepping, times[key]).mValue, Vector3(2, -2, 2) * steps) << key;
    }
}

TEST(CompressedVectorKeysTest, RotationsAreNormalisedAfterEachKey) {
    // Key 0: w - 1 = 0, a rotation without length: the identity. Key 1: + (1, 0, 0, 0) from the
    // identity, normalised: (s, 0, 0, s).
    WindowedHeader header{2, {1, 0, 0, 1}, 0, 15, 0, 1, false};
    const std::vector<WindowedBlock> blocks = {
        {false, {0, 0, 0, 1}, 1, 1.0f, 0, -1, {{0, 0, 0, 0}}},
        {false, {1, 0, 0, 0}, 1, 1.0f, 0, -1, {{1, 0, 0, 0}}},
    };
    ValueBlock block;
    CompressedQuaternionKeys2 value;
    ASSERT_EQ(LoadValue(value, CodecForm(WriteWindowed(header, blocks), EvenTimes(2)), block).mResult,
              MetaOpResult_Succeed);
    const std::vector<float> times = EvenTimeValues(2);
    EXPECT_EQ(EvaluateAt<Quaternion>(value, times[0]).mValue, Quaternion::Identity);
    ExpectRotationNear(EvaluateAt<Quaternion>(value, times[1]).mValue,
                       Quaternion(kSqrtHalf, 0, 0, kSqrtHalf));
    // Both knots: the spherical blend.
    ExpectRotationNear(EvaluateAt<Quaternion>(value, (times[0] + times[1]) * 0.5f).mValue,
                       Quaternion::Slerp(Quaternion::Identity, Quaternion(kSqrtHalf, 0, 0, kSqrtHalf), 0.5f));
}

TEST(CompressedVectorKeysTest, OutputRule) {
    ValueBlock block;
    CompressedVector3Keys2 positions;
    ASSERT_EQ(LoadValue(positions, CodecForm(kVector3Stream, kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    positions.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    ComputedValue<Vector3> out = EvaluateAt<Vector3>(positions, 0.0f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue, Vector3(0.5f, -0.5f, 0));
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mValue, Vector3());
    EXPECT_EQ(EvaluateAt<Vector3>(positions, 0.0f, 0.99999f).mAdditiveValue, Vector3(1, -1, 0));

    CompressedQuaternionKeys2 rotations;
    ASSERT_EQ(LoadValue(rotations, CodecForm(kQuaternionStream, kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    rotations.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    const Quaternion key0(0, 0, kSqrtHalf, kSqrtHalf);
    ExpectRotationNear(EvaluateAt<Quaternion>(rotations, 0.0f, 0.5f).mAdditiveValue,
                       Quaternion::Slerp(Quaternion::Identity, key0, 0.5f));
    EXPECT_EQ(EvaluateAt<Quaternion>(rotations, 0.0f, 0.5f).mContribution, 0.0f);

    // No keys: the zero vector or the identity, contribution 0; a refresh first when asked.
    struct Counting : CompressedVector3Keys2 {
        void Refresh() override { ++mRefreshes; }
        int mRefreshes = 0;
    } empty;
    const ByteVector noKeys = {0, 0, 0, 0, 0};
    ASSERT_EQ(LoadValue(empty, CodecForm(noKeys, {}), block).mResult, MetaOpResult_Succeed);
    empty.mFlags = AnimationValueInterfaceBase::eValueFlag_NeedsRefresh;
    ComputedValue<Vector3> none;
    none.mValue = Vector3(7, 7, 7);
    const float contribution = 1.0f;
    empty.ComputeValue(&none, nullptr, 0.5f, &contribution);
    EXPECT_EQ(none.mValue, Vector3());
    EXPECT_EQ(none.mContribution, 0.0f);
    EXPECT_EQ(empty.mRefreshes, 1);
    CompressedQuaternionKeys2 noRotations;
    ASSERT_EQ(LoadValue(noRotations, CodecForm({}, {}), block).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(EvaluateAt<Quaternion>(noRotations, 0.5f).mValue, Quaternion::Identity);
    EXPECT_EQ(EvaluateAt<Quaternion>(noRotations, 0.5f).mContribution, 0.0f);
}

// Damaged streams fail their read and leave the value without keys.
TEST(CompressedVectorKeysTest, DamagedStreamsFail) {
    auto withBits = [](uint32_t bits) {
        WindowedHeader header{1, {6, 0, 0}, 0, 15, 0, 1, false};
        return WriteWindowed(header, {{false, {bits, 0, 0}, 1, 1.0f, 0, -1, {{0, 0, 0}}}});
    };
    ByteVector cutValues(kVector3Stream.begin(), kVector3Stream.end() - 1);
    ByteVector cutTimes(kFiveEvenTimes.begin(), kFiveEvenTimes.begin() + 1);
    ByteVector headerOnly(kVector3Stream.begin(), kVector3Stream.begin() + 3);
    ByteVector longTimes = CodecForm(kVector3Stream, kFiveEvenTimes);
    longTimes.back() = 0x00; // L = 0 in a 3-bit field: the block would last 255 keys, fine
    struct Case {
        const char* mName;
        ByteVector mContent;
        int32_t mResult;
    };
    const Case cases[] = {
        {"sound", CodecForm(kVector3Stream, kFiveEvenTimes), MetaOpResult_Succeed},
        {"value stream cut short", CodecForm(cutValues, kFiveEvenTimes), MetaOpResult_Error},
        {"header only", CodecForm(headerOnly, kFiveEvenTimes), MetaOpResult_Error},
        {"key times cut short", CodecForm(kVector3Stream, cutTimes), MetaOpResult_Error},
        {"no key times", CodecForm(kVector3Stream, {}), MetaOpResult_Error},
        {"bit count 31", CodecForm(withBits(31), kFiveEvenTimes), MetaOpResult_Succeed},
        {"bit count 32", CodecForm(withBits(32), kFiveEvenTimes), MetaOpResult_Error},
        {"bit count 63", CodecForm(withBits(63), kFiveEvenTimes), MetaOpResult_Error},
        {"no bytes at all", {}, MetaOpResult_Error},
        {"long block of times", longTimes, MetaOpResult_Succeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ValueBlock block;
        CompressedVector3Keys2 value;
        EXPECT_EQ(LoadValue(value, c.mContent, block).mResult, c.mResult);
        if (c.mResult != MetaOpResult_Succeed) {
            EXPECT_EQ(value.GetKeyCount(), 0);
            EXPECT_EQ(value.mValueStream.GetSizeInBits(), 0u);
            const ComputedValue<Vector3> out = EvaluateAt<Vector3>(value, 0.5f);
            EXPECT_EQ(out.mValue, Vector3());
            EXPECT_EQ(out.mContribution, 0.0f);
        }
    }
    // A block too small for the streams.
    ValueBlock small(8);
    CompressedQuaternionKeys2 rotations;
    EXPECT_EQ(LoadValue(rotations, CodecForm(kQuaternionStream, kFiveEvenTimes), small).mResult,
              MetaOpResult_Error);
    EXPECT_EQ(rotations.GetKeyCount(), 0);
}

} // namespace vector_keys_test
