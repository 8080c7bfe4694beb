// The per-type rules of keyframed values for numbers: integers (truncation, wrapping, 64-bit
// values, truncated coefficients) and booleans. Rotations, transforms and vectors are in
// KeyframedValueRotationTypesTest.cpp; names, texts and keys in KeyframedValueNameTypesTest.cpp.
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace anim_test;

namespace {

TEST(KeyframedValueTypesTest, IntegersTruncateTowardZero) {
    struct Case {
        int32_t mA, mB;
        int32_t mModeA;
        float mTime;
        int32_t mValue;
    };
    const Case cases[] = {
        {0, 10, eTangentKnot, 0.5f, 5},
        {0, 10, eTangentKnot, 0.29f, 2},
        {0, -10, eTangentKnot, 0.29f, -2},
        {0, 10, eTangentStepped, 0.9f, 0},
        {0, 10, eTangentUnknown, 0.5f, 5},
        {0, 10, eTangentFlat, 0.5f, 3}, // -10 s^3 + 20 s^2 = 3.75
        // The difference wraps instead of overflowing: INT_MIN - INT_MAX is 1.
        {INT32_MAX, INT32_MIN, eTangentKnot, 0.5f, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mA << " " << c.mB << " " << c.mTime);
        KeyframedValue<int32_t> value;
        SetKeys<int32_t>(value, {{0.0f, c.mA, c.mModeA}, {1.0f, c.mB, eTangentKnot}});
        EXPECT_EQ(Evaluate<int32_t>(value, c.mTime).mValue, c.mValue);
    }
    // Four smooth keys dip below them in the middle: -1.25 truncated; as 64-bit values the dip
    // wraps to 2^64 - 1.
    KeyframedValue<int32_t> dip;
    SetKeys<int32_t>(dip, {{0.0f, 10, eTangentSmooth},
                           {1.0f, 0, eTangentSmooth},
                           {2.0f, 0, eTangentSmooth},
                           {3.0f, 10, eTangentSmooth}});
    EXPECT_EQ(Evaluate<int32_t>(dip, 1.5f).mValue, -1);
    KeyframedValue<uint64_t> wide;
    SetKeys<uint64_t>(wide, {{0.0f, 10, eTangentSmooth},
                             {1.0f, 0, eTangentSmooth},
                             {2.0f, 0, eTangentSmooth},
                             {3.0f, 10, eTangentSmooth}});
    EXPECT_EQ(Evaluate<uint64_t>(wide, 1.5f).mValue, UINT64_MAX);
    // A 64-bit straight segment downwards stays between its keys.
    SetKeys<uint64_t>(wide, {{0.0f, 10}, {1.0f, 5}});
    EXPECT_EQ(Evaluate<uint64_t>(wide, 0.5f).mValue, 8u);
    for (float time = 0.0f; time < 1.0f; time += 0.125f) {
        const uint64_t at = Evaluate<uint64_t>(wide, time).mValue;
        EXPECT_TRUE(at >= 5 && at <= 10) << time;
    }
    // Held, stepped and straight results are exact beyond 2^24; a curve at its first key is the
    // key rounded to single precision.
    constexpr uint64_t kLarge = (uint64_t{1} << 40) + 1;
    SetKeys<uint64_t>(wide, {{0.0f, kLarge, eTangentStepped}, {1.0f, kLarge + 2, eTangentSmooth}});
    EXPECT_EQ(Evaluate<uint64_t>(wide, -1.0f).mValue, kLarge);
    EXPECT_EQ(Evaluate<uint64_t>(wide, 0.5f).mValue, kLarge);
    EXPECT_EQ(Evaluate<uint64_t>(wide, 1.0f).mValue, kLarge + 2);
    constexpr int32_t kBeyondFloat = (1 << 24) + 1;
    SetKeys<int32_t>(dip, {{0.0f, kBeyondFloat, eTangentSmooth}, {1.0f, kBeyondFloat, eTangentSmooth}});
    EXPECT_EQ(Evaluate<int32_t>(dip, -1.0f).mValue, kBeyondFloat);
    EXPECT_EQ(Evaluate<int32_t>(dip, 0.0f).mValue, 1 << 24);
    // An additive integer is never scaled.
    KeyframedValue<int32_t> additive;
    additive.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SetKeys<int32_t>(additive, {{0.0f, 0}, {1.0f, 10}});
    const ComputedValue<int32_t> out = Evaluate<int32_t>(additive, 0.5f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue, 5);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(Evaluate<int32_t>(KeyframedValue<int32_t>() = KeyframedValue<int32_t>(), 1.0f).mValue, 0);
}

TEST(KeyframedValueTypesTest, IntegerCoefficientsAreTruncated) {
    int32_t out = -1;
    // Points 0, 10, 20, 30: a = b = 0, c = d = 10.
    AnimatedValueTraits<int32_t>::Curve(0, 10, 20, 30, 0.5f, out);
    EXPECT_EQ(out, 15);
    AnimatedValueTraits<int32_t>::CurveRate(0, 10, 20, 30, 0.5f, out);
    EXPECT_EQ(out, 10);
    // Points 0, 0, 1, 1: a = -1 (from -1.0), b = 1 (from 1.5), c = 0 (from 0.5), d = 0.
    AnimatedValueTraits<int32_t>::CurveRate(0, 0, 1, 1, 1.0f, out);
    EXPECT_EQ(out, -1); // 3a + 2b + c
    AnimatedValueTraits<int32_t>::Curve(0, 0, 1, 1, 1.0f, out);
    EXPECT_EQ(out, 0); // a + b + c + d
    // Rates of integers: straight per second, truncated.
    KeyframedValue<int32_t> value;
    SetKeys<int32_t>(value, {{0.0f, 0}, {4.0f, 10}});
    EXPECT_EQ(Rate<int32_t>(value, 1.0f).mValue, 2);
    // Saturation instead of undefined conversions.
    SetKeys<int32_t>(value, {{0.0f, INT32_MIN, eTangentUnknown}, {1.0f, INT32_MAX, eTangentUnknown}});
    Evaluate<int32_t>(value, 0.5f);
    Rate<int32_t>(value, 0.5f);
}

TEST(KeyframedValueTypesTest, BooleansStepAndSwitchAtTheMiddle) {
    KeyframedValue<bool> value;
    SetKeys<bool>(value, {{0.0f, false, eTangentSmooth}, {1.0f, true, eTangentUnknown}});
    value.PrepareKeys();
    EXPECT_EQ(value.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(value.mSamples[1].mTangentMode, eTangentStepped);
    EXPECT_FALSE(Evaluate<bool>(value, 0.99f).mValue);
    EXPECT_TRUE(Evaluate<bool>(value, 1.0f).mValue);
    EXPECT_FALSE(Rate<bool>(value, 0.5f).mValue);

    SetKeys<bool>(value, {{0.0f, false, eTangentKnot}, {1.0f, true, eTangentKnot}});
    EXPECT_FALSE(Evaluate<bool>(value, 0.49f).mValue);
    EXPECT_TRUE(Evaluate<bool>(value, 0.5f).mValue);
    EXPECT_TRUE(Rate<bool>(value, 0.25f).mValue); // the keys differ
    EXPECT_FALSE(Rate<bool>(value, 1.5f).mValue);
    EXPECT_EQ(Rate<bool>(value, 1.5f).mContribution, 0.0f);

    // Curves: false, false, true, true smooth is true anywhere inside the middle segment; a
    // segment that starts at a true key stays true.
    SetKeys<bool>(value, {{0.0f, false, eTangentSmooth},
                          {1.0f, false, eTangentSmooth},
                          {2.0f, true, eTangentSmooth},
                          {3.0f, true, eTangentSmooth}});
    EXPECT_FALSE(Evaluate<bool>(value, 1.0f).mValue);
    EXPECT_TRUE(Evaluate<bool>(value, 1.01f).mValue);
    EXPECT_TRUE(Evaluate<bool>(value, 1.5f).mValue);
    SetKeys<bool>(value, {{0.0f, true, eTangentSmooth}, {1.0f, false, eTangentSmooth}});
    EXPECT_TRUE(Evaluate<bool>(value, 0.99f).mValue);

    // No keys: false with contribution 0, absolute or additive.
    KeyframedValue<bool> empty;
    ComputedValue<bool> out = Evaluate<bool>(empty, 0.0f, 0.8f);
    EXPECT_FALSE(out.mValue);
    EXPECT_EQ(out.mContribution, 0.0f);
    empty.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    out.mAdditiveValue = true;
    const float contribution = 0.8f;
    empty.ComputeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_FALSE(out.mAdditiveValue);
    EXPECT_EQ(out.mContribution, 0.0f);
}

} // namespace
