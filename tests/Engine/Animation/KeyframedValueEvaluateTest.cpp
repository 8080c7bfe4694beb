// Evaluation of keyframed values on floats: every tangent pair, times before, after, at and
// between keys, times that are not numbers, one key and none, keys 1e-4 apart, equal times,
// additive results, rates of change and refresh requests.
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace anim_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Keys (0, 0) and (1, 10) with the tangent modes of the row; the value and the rate at 0.25.
// Outer points: a flat first key takes the second key's value, a smooth one (the first key) its
// own, any other mode the reflection 2A - B; the same for the second key. Two knots (or a knot
// before a stepped key) are a straight line; a stepped first key holds.
struct TangentCase {
    int32_t mModeA;
    int32_t mModeB;
    float mValue;
    float mRate;
    float mRateContribution;
};

constexpr TangentCase kTangentCases[] = {
    {eTangentUnknown, eTangentUnknown, 2.5f, 10.0f, 1.0f},
    {eTangentUnknown, eTangentStepped, 2.5f, 10.0f, 1.0f},
    {eTangentUnknown, eTangentKnot, 2.5f, 10.0f, 1.0f},
    {eTangentUnknown, eTangentSmooth, 2.734375f, 11.5625f, 1.0f},
    {eTangentUnknown, eTangentFlat, 2.96875f, 13.125f, 1.0f},
    {eTangentStepped, eTangentUnknown, 0.0f, 0.0f, 0.0f},
    {eTangentStepped, eTangentStepped, 0.0f, 0.0f, 0.0f},
    {eTangentStepped, eTangentKnot, 0.0f, 0.0f, 0.0f},
    {eTangentStepped, eTangentSmooth, 0.0f, 0.0f, 0.0f},
    {eTangentStepped, eTangentFlat, 0.0f, 0.0f, 0.0f},
    {eTangentKnot, eTangentUnknown, 2.5f, 10.0f, 1.0f},
    {eTangentKnot, eTangentStepped, 2.5f, 10.0f, 1.0f}, // straight value, curve rate
    {eTangentKnot, eTangentKnot, 2.5f, 10.0f, 1.0f},
    {eTangentKnot, eTangentSmooth, 2.734375f, 11.5625f, 1.0f},
    {eTangentKnot, eTangentFlat, 2.96875f, 13.125f, 1.0f},
    {eTangentSmooth, eTangentUnknown, 1.796875f, 9.0625f, 1.0f},
    {eTangentSmooth, eTangentStepped, 1.796875f, 9.0625f, 1.0f},
    {eTangentSmooth, eTangentKnot, 1.796875f, 9.0625f, 1.0f},
    {eTangentSmooth, eTangentSmooth, 2.03125f, 10.625f, 1.0f},
    {eTangentSmooth, eTangentFlat, 2.265625f, 12.1875f, 1.0f},
    {eTangentFlat, eTangentUnknown, 1.09375f, 8.125f, 1.0f},
    {eTangentFlat, eTangentStepped, 1.09375f, 8.125f, 1.0f},
    {eTangentFlat, eTangentKnot, 1.09375f, 8.125f, 1.0f},
    {eTangentFlat, eTangentSmooth, 1.328125f, 9.6875f, 1.0f},
    {eTangentFlat, eTangentFlat, 1.5625f, 11.25f, 1.0f},
    {7, eTangentKnot, 2.5f, 10.0f, 1.0f}, // an unknown mode acts as eTangentUnknown
};

TEST(KeyframedValueEvaluateTest, EveryTangentPair) {
    for (const TangentCase& c : kTangentCases) {
        SCOPED_TRACE(testing::Message() << "modes " << c.mModeA << ", " << c.mModeB);
        KeyframedValue<float> value;
        SetKeys<float>(value, {{0.0f, 0.0f, c.mModeA}, {1.0f, 10.0f, c.mModeB}});
        const ComputedValue<float> at = Evaluate<float>(value, 0.25f, 0.75f);
        EXPECT_FLOAT_EQ(at.mValue, c.mValue);
        EXPECT_EQ(at.mContribution, 0.75f);
        const ComputedValue<float> rate = Rate<float>(value, 0.25f);
        EXPECT_FLOAT_EQ(rate.mValue, c.mRate);
        EXPECT_EQ(rate.mContribution, c.mRateContribution);
        // The ends are the keys themselves.
        EXPECT_FLOAT_EQ(Evaluate<float>(value, 0.0f).mValue, 0.0f);
        EXPECT_FLOAT_EQ(Evaluate<float>(value, 1.0f).mValue, 10.0f);
    }
}

// Keys (0, 0) and (1, 10), both knots, at times around them.
TEST(KeyframedValueEvaluateTest, TimesBeforeAfterAndNotANumber) {
    KeyframedValue<float> value;
    SetKeys<float>(value, {{0.0f, 0.0f}, {1.0f, 10.0f}});
    struct Case {
        float mTime;
        float mValue;
        float mRate;
        float mRateContribution;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 10.0f, 0.5f},
        {0.25f, 2.5f, 10.0f, 0.5f},
        {1.0f, 10.0f, 10.0f, 0.5f}, // the last key's time lies inside for the rate
        {1.5f, 10.0f, 0.0f, 0.0f},
        {5.0f, 10.0f, 0.0f, 0.0f},
        {kNaN, 0.0f, 0.0f, 0.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTime);
        const ComputedValue<float> at = Evaluate<float>(value, c.mTime, 0.5f);
        EXPECT_FLOAT_EQ(at.mValue, c.mValue);
        EXPECT_EQ(at.mContribution, 0.5f);
        const ComputedValue<float> rate = Rate<float>(value, c.mTime, 0.5f);
        EXPECT_FLOAT_EQ(rate.mValue, c.mRate);
        EXPECT_EQ(rate.mContribution, c.mRateContribution);
    }
    // A straight rate is per second, a curve's per unit of the segment.
    SetKeys<float>(value, {{0.0f, 0.0f}, {2.0f, 10.0f}});
    EXPECT_FLOAT_EQ(Rate<float>(value, 0.5f).mValue, 5.0f);
    SetKeys<float>(value, {{0.0f, 0.0f, eTangentUnknown}, {2.0f, 10.0f, eTangentUnknown}});
    EXPECT_FLOAT_EQ(Evaluate<float>(value, 0.5f).mValue, 2.5f);
    EXPECT_FLOAT_EQ(Rate<float>(value, 0.5f).mValue, 10.0f);
    // Flat ends: a smoothstep, whose slope at the middle is 15 per unit.
    SetKeys<float>(value, {{0.0f, 0.0f, eTangentFlat}, {1.0f, 10.0f, eTangentFlat}});
    EXPECT_FLOAT_EQ(Evaluate<float>(value, 0.5f).mValue, 5.0f);
    EXPECT_FLOAT_EQ(Rate<float>(value, 0.5f).mValue, 15.0f);
}

TEST(KeyframedValueEvaluateTest, NoKeysAndOneKey) {
    KeyframedValue<float> value;
    for (const float time : {-1.0f, 0.0f, 3.0f, kNaN}) {
        SCOPED_TRACE(time);
        ComputedValue<float> out;
        out.mValue = 99.0f;
        out.mContribution = 99.0f;
        const float contribution = 0.7f;
        value.ComputeValue(&out, nullptr, time, &contribution);
        EXPECT_EQ(out.mValue, 0.0f);
        EXPECT_EQ(out.mContribution, 0.0f);
        EXPECT_EQ(Rate<float>(value, time, 0.7f).mContribution, 0.0f);
    }
    SetKeys<float>(value, {{2.0f, 6.0f, eTangentSmooth}});
    for (const float time : {-1.0f, 2.0f, 3.0f, kNaN}) {
        SCOPED_TRACE(time);
        const ComputedValue<float> at = Evaluate<float>(value, time, 0.3f);
        EXPECT_EQ(at.mValue, 6.0f);
        EXPECT_EQ(at.mContribution, 0.3f);
        const ComputedValue<float> rate = Rate<float>(value, time, 0.3f);
        EXPECT_EQ(rate.mValue, 0.0f);
        EXPECT_EQ(rate.mContribution, 0.0f);
    }
}

// Keys closer than 1e-4 have no reciprocal: the segment stays at its first key.
TEST(KeyframedValueEvaluateTest, KeysCloserThanATenThousandthHold) {
    struct Case {
        float mSecond;
        float mReciprocal;
    };
    const Case cases[] = {{0.00005f, 0.0f}, {1e-4f, 0.0f}, {2e-4f, 1.0f / 2e-4f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mSecond);
        KeyframedValue<float> value;
        SetKeys<float>(value, {{0.0f, 1.0f}, {c.mSecond, 9.0f}, {1.0f, 9.0f}});
        EXPECT_FLOAT_EQ(value.mSamples[0].mRecipTimeToNextSample, c.mReciprocal);
        if (c.mReciprocal == 0.0f && c.mSecond > 0.0f) {
            EXPECT_EQ(Evaluate<float>(value, c.mSecond * 0.5f).mValue, 1.0f);
            EXPECT_EQ(Rate<float>(value, c.mSecond * 0.5f).mValue, 0.0f);
        }
    }
}

// Of several keys with one time, the last one counts.
TEST(KeyframedValueEvaluateTest, EqualTimesTakeTheLastKey) {
    KeyframedValue<float> value;
    SetKeys<float>(value, {{0.0f, 0.0f}, {1.0f, 5.0f}, {1.0f, 7.0f}, {2.0f, 9.0f}});
    EXPECT_EQ(Evaluate<float>(value, 1.0f).mValue, 7.0f);
    EXPECT_FLOAT_EQ(Evaluate<float>(value, 1.5f).mValue, 8.0f);
    EXPECT_FLOAT_EQ(Evaluate<float>(value, 0.5f).mValue, 2.5f);
    SetKeys<float>(value, {{0.0f, 0.0f}, {1.0f, 3.0f}, {1.0f, 4.0f}, {1.0f, 5.0f}});
    EXPECT_EQ(Evaluate<float>(value, 1.0f).mValue, 5.0f);
    EXPECT_EQ(Evaluate<float>(value, 4.0f).mValue, 5.0f);
}

// An additive float is scaled by a contribution below 0.99999 and reports contribution 0; the
// absolute part is not touched.
TEST(KeyframedValueEvaluateTest, AdditiveResultsAreScaledBelowFullContribution) {
    KeyframedValue<float> value;
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SetKeys<float>(value, {{0.0f, 4.0f}, {1.0f, 4.0f}});
    struct Case {
        float mContribution;
        float mAdditive;
    };
    const Case cases[] = {
        {0.5f, 2.0f}, {0.99998f, 4.0f * 0.99998f}, {0.99999f, 4.0f}, {1.0f, 4.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mContribution);
        ComputedValue<float> out;
        out.mValue = -1.0f;
        out.mAdditiveFactor = 0.25f;
        value.ComputeValue(&out, nullptr, 0.5f, &c.mContribution);
        EXPECT_FLOAT_EQ(out.mAdditiveValue, c.mAdditive);
        EXPECT_EQ(out.mContribution, 0.0f);
        EXPECT_EQ(out.mValue, -1.0f);
        EXPECT_EQ(out.mAdditiveFactor, 0.25f);
    }
    // Additive rates are scaled as values are.
    SetKeys<float>(value, {{0.0f, 0.0f}, {1.0f, 10.0f}});
    EXPECT_FLOAT_EQ(Rate<float>(value, 0.5f, 0.5f).mAdditiveValue, 5.0f);
    // Without keys the additive part is the empty value.
    KeyframedValue<float> empty;
    empty.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    ComputedValue<float> out;
    out.mAdditiveValue = 3.0f;
    const float contribution = 0.5f;
    empty.ComputeValue(&out, nullptr, 1.0f, &contribution);
    EXPECT_EQ(out.mAdditiveValue, 0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
}

// A value flagged for refresh is refreshed once per evaluation on every path, the flag stays.
TEST(KeyframedValueEvaluateTest, RefreshIsCalledOncePerEvaluation) {
    CountingRefresh value;
    Evaluate<float>(value, 0.5f);
    EXPECT_EQ(value.mRefreshes, 0);
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_NeedsRefresh;
    Evaluate<float>(value, 0.5f); // no keys
    Rate<float>(value, 0.5f);
    EXPECT_EQ(value.mRefreshes, 2);
    SetKeys<float>(value,
                   {{0.0f, 0.0f, eTangentKnot}, {1.0f, 1.0f, eTangentFlat}, {2.0f, 2.0f, eTangentStepped}});
    int expected = 2;
    for (const float time : {-1.0f, 0.5f, 1.5f, 2.0f, 9.0f}) {
        Evaluate<float>(value, time);
        Rate<float>(value, time);
        expected += 2;
    }
    EXPECT_EQ(value.mRefreshes, expected);
    EXPECT_NE(value.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
}

} // namespace
