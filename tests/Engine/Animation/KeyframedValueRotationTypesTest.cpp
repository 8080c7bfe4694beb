// The per-type rules of keyframed values for rotations (the shorter arc, key sorting),
// transforms, vectors, colours and polar coordinates.
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace anim_test;

namespace {

const Quaternion kQuarterTurnZ(0.0f, 0.0f, 0.70710678f, 0.70710678f);
const Quaternion kEighthTurnZ(0.0f, 0.0f, 0.38268343f, 0.92387953f);

void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(KeyframedValueTypesTest, RotationsFollowTheShorterArc) {
    KeyframedValue<Quaternion> value;
    // Opposite hemispheres: half-way from the identity to its negative is the identity.
    SetKeys<Quaternion>(value, {{0.0f, Quaternion::Identity}, {1.0f, Quaternion(0.0f, 0.0f, 0.0f, -1.0f)}});
    ExpectNear(Evaluate<Quaternion>(value, 0.5f).mValue, Quaternion::Identity);
    // Nearly equal rotations blend linearly, not renormalised.
    const Quaternion nearly(0.0f, 0.0f, 0.001f, 1.0f);
    SetKeys<Quaternion>(value, {{0.0f, Quaternion::Identity}, {1.0f, nearly}});
    const Quaternion linear = Evaluate<Quaternion>(value, 0.5f).mValue;
    EXPECT_FLOAT_EQ(linear.z, 0.0005f);
    EXPECT_FLOAT_EQ(linear.w, 1.0f);
    // A straight segment gives the slerp; a knot before a smooth key is a curve.
    SetKeys<Quaternion>(value, {{0.0f, Quaternion::Identity}, {1.0f, kQuarterTurnZ}});
    ExpectNear(Evaluate<Quaternion>(value, 0.5f).mValue, kEighthTurnZ);
    ExpectNear(Evaluate<Quaternion>(value, 0.0f).mValue, Quaternion::Identity);
    SetKeys<Quaternion>(value,
                        {{0.0f, Quaternion::Identity, eTangentKnot}, {1.0f, kQuarterTurnZ, eTangentSmooth}});
    const Quaternion reflected = Quaternion::Slerp(kQuarterTurnZ, Quaternion::Identity, 2.0f);
    ExpectNear(Evaluate<Quaternion>(value, 0.3f).mValue,
               AnimatedValueMath::RotationCurve(reflected, Quaternion::Identity, kQuarterTurnZ, kQuarterTurnZ,
                                                0.3f));
    // Additive: a contribution of one half turns half-way from the identity.
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SetKeys<Quaternion>(value, {{0.0f, kQuarterTurnZ}});
    ComputedValue<Quaternion> out = Evaluate<Quaternion>(value, 0.0f, 0.5f);
    ExpectNear(out.mAdditiveValue, kEighthTurnZ);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mValue, Quaternion(0.0f, 0.0f, 0.0f, 0.0f)); // untouched
    ExpectNear(Evaluate<Quaternion>(value, 0.0f, 0.99999f).mAdditiveValue, kQuarterTurnZ, 0.0f);
    ExpectNear(Evaluate<Quaternion>(value, 0.0f, 0.0f).mAdditiveValue, Quaternion::Identity);
    // Without keys: (0, 0, 0, 0) absolute, the identity additive.
    KeyframedValue<Quaternion> empty;
    out = Evaluate<Quaternion>(empty, 0.0f);
    out.mValue = kQuarterTurnZ;
    const float contribution = 1.0f;
    empty.ComputeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_EQ(out.mValue, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(out.mContribution, 0.0f);
    empty.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    EXPECT_EQ(Evaluate<Quaternion>(empty, 0.0f).mAdditiveValue, Quaternion::Identity);
    // A straight rate is the rotation reached at u (the identity at u = 0).
    KeyframedValue<Quaternion> rates;
    SetKeys<Quaternion>(rates, {{0.0f, Quaternion::Identity}, {1.0f, kQuarterTurnZ}});
    ExpectNear(Rate<Quaternion>(rates, 0.5f).mValue, kEighthTurnZ);
    EXPECT_EQ(Rate<Quaternion>(rates, 0.0f).mValue, Quaternion::Identity);
}

TEST(KeyframedValueTypesTest, AddKeySortsAndPrepares) {
    KeyframedValue<Quaternion> value;
    value.AddKey(2.0f, kQuarterTurnZ, 0);
    value.AddKey(0.0f, Quaternion::Identity, eTangentSmooth);
    value.AddKey(std::nanf(""), Quaternion::Identity, eTangentFlat);
    value.AddKey(1.0f, kEighthTurnZ, eTangentStepped);
    ASSERT_EQ(value.GetNumKeys(), 4);
    EXPECT_EQ(value.mSamples[0].mTime, 0.0f);
    EXPECT_EQ(value.mSamples[1].mTime, 1.0f);
    EXPECT_EQ(value.mSamples[2].mTime, 2.0f);
    EXPECT_TRUE(std::isnan(value.mSamples[3].mTime));
    EXPECT_EQ(value.mSamples[2].mTangentMode, eTangentKnot); // mode 0 stands for a knot
    EXPECT_EQ(value.mSamples[1].mTangentMode, eTangentStepped);
    EXPECT_FLOAT_EQ(value.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(value.mSamples[2].mRecipTimeToNextSample, 0.0f); // to a time that is not a number
    EXPECT_TRUE(value.mSamples[0].mbInterpolateToNextKey);
}

TEST(KeyframedValueTypesTest, TransformsTurnAndMove) {
    KeyframedValue<Transform> value;
    SetKeys<Transform>(value,
                       {{0.0f, Transform()}, {1.0f, Transform(kQuarterTurnZ, Vector3(10.0f, 0.0f, 0.0f))}});
    ComputedValue<Transform> out = Evaluate<Transform>(value, 0.5f, 0.25f);
    ExpectNear(out.mValue.mRot, kEighthTurnZ);
    ExpectNear(out.mValue.mTrans, Vector3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(out.mTranslationContribution, 0.25f);
    EXPECT_EQ(out.mRotationContribution, 0.25f);
    // The straight rate: the translation's change in the first key's frame, per second.
    SetKeys<Transform>(value, {{0.0f, Transform(kQuarterTurnZ, Vector3())},
                               {2.0f, Transform(kQuarterTurnZ, Vector3(10.0f, 0.0f, 0.0f))}});
    ExpectNear(Rate<Transform>(value, 1.0f).mValue.mTrans, Vector3(0.0f, -5.0f, 0.0f));
    // Additive with one half: half the turn, half the translation, both contributions 0.
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SetKeys<Transform>(value, {{0.0f, Transform(kQuarterTurnZ, Vector3(10.0f, 4.0f, 0.0f))}});
    out = Evaluate<Transform>(value, 0.0f, 0.5f);
    ExpectNear(out.mAdditiveValue.mRot, kEighthTurnZ);
    ExpectNear(out.mAdditiveValue.mTrans, Vector3(5.0f, 2.0f, 0.0f));
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
    EXPECT_EQ(out.mRotationContribution, 0.0f);
    // Without keys: the all-zero transform with contribution 0.
    KeyframedValue<Transform> empty;
    out = Evaluate<Transform>(empty, 0.0f, 1.0f);
    EXPECT_EQ(out.mValue, Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()));
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
}

TEST(KeyframedValueTypesTest, VectorsColoursAndPolarsWorkPerComponent) {
    // Points on a line give a line; only Vector3 is scaled when additive.
    KeyframedValue<Vector2> plane;
    SetKeys<Vector2>(plane, {{0.0f, Vector2(0, 0), eTangentSmooth},
                             {1.0f, Vector2(1, 1), eTangentSmooth},
                             {2.0f, Vector2(2, 2), eTangentSmooth},
                             {3.0f, Vector2(3, 3), eTangentSmooth}});
    const Vector2 mid = Evaluate<Vector2>(plane, 1.25f).mValue;
    EXPECT_FLOAT_EQ(mid.x, 1.25f);
    EXPECT_FLOAT_EQ(mid.y, 1.25f);
    plane.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    EXPECT_EQ(Evaluate<Vector2>(plane, 1.0f, 0.5f).mAdditiveValue, Vector2(1, 1));
    KeyframedValue<Vector3> space;
    space.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SetKeys<Vector3>(space, {{0.0f, Vector3(2, 4, 6)}});
    EXPECT_EQ(Evaluate<Vector3>(space, 0.0f, 0.5f).mAdditiveValue, Vector3(1, 2, 3));
    EXPECT_EQ(Evaluate<Vector3>(space, 0.0f, 0.99999f).mAdditiveValue, Vector3(2, 4, 6));
    KeyframedValue<Vector4> four;
    four.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SetKeys<Vector4>(four, {{0.0f, Vector4(2, 4, 6, 8)}});
    EXPECT_EQ(Evaluate<Vector4>(four, 0.0f, 0.5f).mAdditiveValue, Vector4(2, 4, 6, 8));
    // Defaults: colours opaque black, polar values of radius 1; their empty values all zero.
    EXPECT_EQ(KeyframedValue<Color>().mMinVal, Color(0, 0, 0, 1));
    EXPECT_EQ(KeyframedValue<Color>::Sample().mValue, Color(0, 0, 0, 1));
    EXPECT_EQ(KeyframedValue<Polar>().mMaxVal, Polar(1, 0, 0));
    KeyframedValue<Color> colour;
    EXPECT_EQ(Evaluate<Color>(colour, 0.0f).mValue, Color(0, 0, 0, 0));
    SetKeys<Color>(colour, {{0.0f, Color(0, 0, 0, 1)}, {1.0f, Color(1, 0.5f, 0, 0)}});
    EXPECT_EQ(Evaluate<Color>(colour, 0.5f).mValue, Color(0.5f, 0.25f, 0, 0.5f));
    EXPECT_EQ(Rate<Color>(colour, 0.5f).mValue, Color(1, 0.5f, 0, -1));
    KeyframedValue<Polar> polar;
    SetKeys<Polar>(polar, {{0.0f, Polar(1, 0, 0)}, {1.0f, Polar(3, 2, 4)}});
    EXPECT_EQ(Evaluate<Polar>(polar, 0.5f).mValue, Polar(2, 1, 2));
}

} // namespace
