// The per-type rules of keyframed values: integers (truncation, wrapping, 64-bit values),
// booleans, rotations, transforms, vectors, colours, symbols, sound-event names, texts, phoneme
// keys, script enumerations and path-info keys.
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/KeyframedValueSteppedString.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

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
    additive.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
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
    empty.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
    out.mAdditiveValue = true;
    const float contribution = 0.8f;
    empty.ComputeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_FALSE(out.mAdditiveValue);
    EXPECT_EQ(out.mContribution, 0.0f);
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
    value.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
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
    empty.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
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
    value.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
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
    plane.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
    EXPECT_EQ(Evaluate<Vector2>(plane, 1.0f, 0.5f).mAdditiveValue, Vector2(1, 1));
    KeyframedValue<Vector3> space;
    space.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
    SetKeys<Vector3>(space, {{0.0f, Vector3(2, 4, 6)}});
    EXPECT_EQ(Evaluate<Vector3>(space, 0.0f, 0.5f).mAdditiveValue, Vector3(1, 2, 3));
    EXPECT_EQ(Evaluate<Vector3>(space, 0.0f, 0.99999f).mAdditiveValue, Vector3(2, 4, 6));
    KeyframedValue<Vector4> four;
    four.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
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

TEST(KeyframedValueTypesTest, SymbolsAndSoundEventNamesSwitchAtTheMiddle) {
    KeyframedValue<Symbol> value;
    SetKeys<Symbol>(value, {{0.0f, Symbol("A")}, {1.0f, Symbol("B")}});
    EXPECT_EQ(Evaluate<Symbol>(value, 0.49f).mValue, Symbol("A"));
    EXPECT_EQ(Evaluate<Symbol>(value, 0.5f).mValue, Symbol("B"));
    EXPECT_EQ(Rate<Symbol>(value, 0.75f).mValue, Symbol("A"));
    SetKeys<Symbol>(value, {{0.0f, Symbol("A"), eTangentUnknown}, {1.0f, Symbol("B"), eTangentUnknown}});
    EXPECT_EQ(Evaluate<Symbol>(value, 0.9f).mValue, Symbol("A")); // a curve takes p0, here A
    SetKeys<Symbol>(value, {{0.0f, Symbol("A"), eTangentFlat}, {1.0f, Symbol("B"), eTangentUnknown}});
    EXPECT_EQ(Evaluate<Symbol>(value, 0.1f).mValue, Symbol("B")); // a flat first key: p0 is B

    // Stored into a record, a sound-event name keeps the record's kind.
    KeyframedValue<SoundEventName<2>> names;
    SoundEventName<2> key(Symbol("guid"));
    key.mEventDisplayName = Symbol("Footstep");
    SetKeys<SoundEventName<2>>(names, {{0.0f, key}});
    ComputedValue<SoundEventName<2>> out;
    const SoundEventName<1> kindOne;
    std::memcpy(static_cast<void*>(&out.mValue), static_cast<const void*>(&kindOne), sizeof(kindOne));
    const float contribution = 1.0f;
    names.ComputeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_EQ(out.mValue.mEventGuid, Symbol("guid"));
    EXPECT_EQ(out.mValue.mEventDisplayName, Symbol("Footstep"));
    EXPECT_EQ(out.mValue.GetKind(), 1);
    EXPECT_EQ(KeyframedValue<SoundEventName<2>>().mMinVal.GetKind(), 2);
}

TEST(KeyframedValueTypesTest, TextsNeverInterpolate) {
    KeyframedValue<String> value;
    SetKeys<String>(value, {{0.0f, String("first"), eTangentKnot}, {1.0f, String("second"), eTangentSmooth}});
    EXPECT_EQ(Evaluate<String>(value, 0.99f).mValue, "first");
    EXPECT_EQ(Evaluate<String>(value, 1.0f).mValue, "second");
    EXPECT_EQ(Evaluate<String>(value, -5.0f).mValue, "first");
    KeyframedValue<String> empty;
    EXPECT_EQ(Evaluate<String>(empty, 0.0f).mValue, "");
    // Rates: two knots give the first text, a curve the empty text, a stepped key nothing.
    SetKeys<String>(value, {{0.0f, String("first")}, {1.0f, String("second")}});
    EXPECT_EQ(Rate<String>(value, 0.5f).mValue, "first");
    SetKeys<String>(value, {{0.0f, String("first"), eTangentSmooth}, {1.0f, String("second")}});
    EXPECT_EQ(Rate<String>(value, 0.5f).mValue, "");

    KeyframedValueSteppedString stepped;
    SetKeys<String>(stepped, {{0.0f, String("first"), eTangentKnot}, {1.0f, String("second"), eTangentKnot}});
    for (const float time : {-1.0f, 0.5f, 0.99f, 1.0f, 3.0f}) {
        EXPECT_EQ(Evaluate<String>(stepped, time).mValue, Evaluate<String>(value, time).mValue) << time;
    }
    std::unique_ptr<AnimationValueInterfaceBase> clone(stepped.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetObjectMetaClassDescription(), GetMetaClassDescription<KeyframedValue<String>>());
    EXPECT_EQ(stepped.GetObjectMetaClassDescription(),
              GetMetaClassDescription<KeyframedValueSteppedString>());
    EXPECT_EQ(Evaluate<String>(*clone, 0.5f).mValue, "first");
}

TEST(KeyframedValueTypesTest, PhonemeKeysHoldAndCurvesGiveTheDefault) {
    const PhonemeKey neutral;
    EXPECT_EQ(neutral.mPhoneme.GetCRC(), 0x5CA5959F3BC916C7ull);
    EXPECT_EQ(neutral.mTargetContribution, 1.0f);
    PhonemeKey aa;
    aa.mPhoneme = Symbol("AA");
    aa.mHoldTime = 0.5f;
    PhonemeKey mm;
    mm.mPhoneme = Symbol("MM");
    KeyframedValue<PhonemeKey> value;
    SetKeys<PhonemeKey>(value, {{0.0f, aa}, {1.0f, mm}});
    EXPECT_EQ(Evaluate<PhonemeKey>(value, 0.75f).mValue.mPhoneme, Symbol("AA"));
    SetKeys<PhonemeKey>(value, {{0.0f, aa, eTangentSmooth}, {1.0f, mm, eTangentSmooth}});
    EXPECT_EQ(Evaluate<PhonemeKey>(value, 0.25f).mValue.mPhoneme, neutral.mPhoneme);
    value.mFlags = AnimationValueInterfaceBase::kFlag_Additive;
    const ComputedValue<PhonemeKey> out = Evaluate<PhonemeKey>(value, -1.0f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue.mHoldTime, 0.5f); // assigned whole, never scaled
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST(KeyframedValueTypesTest, ScriptEnumerationsSwitchAtTheMiddleAlsoOnCurves) {
    KeyframedValue<ScriptEnum> value;
    SetKeys<ScriptEnum>(value, {{0.0f, ScriptEnum{String("Walk")}, eTangentSmooth},
                                {1.0f, ScriptEnum{String("Run")}, eTangentFlat}});
    EXPECT_EQ(Evaluate<ScriptEnum>(value, 0.49f).mValue.mCurValue, "Walk");
    EXPECT_EQ(Evaluate<ScriptEnum>(value, 0.5f).mValue.mCurValue, "Run");
    EXPECT_EQ(Rate<ScriptEnum>(value, 0.75f).mValue.mCurValue, "Walk");
    EXPECT_EQ(Evaluate<ScriptEnum>(KeyframedValue<ScriptEnum>() = value, 2.0f).mValue.mCurValue, "Run");
}

TEST(KeyframedValueTypesTest, PathInfoKeysTakeNamesFromTheFirstKey) {
    CompressedPathInfoKey a;
    a.mFocusAgentName = Symbol("Hero");
    a.mfDampingFactor = 2.0f;
    CompressedPathInfoKey b;
    b.mFocusAgentName = Symbol("Villain");
    b.mFocusAgentOffset = Vector3(2, 0, 0);
    b.mfDampingFactor = 4.0f;
    KeyframedValue<CompressedPathInfoKey> value;
    EXPECT_EQ(value.mMinVal.mfDampingFactor, 12.5f);
    SetKeys<CompressedPathInfoKey>(value, {{0.0f, a}, {1.0f, b}});
    CompressedPathInfoKey at = Evaluate<CompressedPathInfoKey>(value, 0.5f).mValue;
    EXPECT_EQ(at.mFocusAgentName, Symbol("Hero"));
    EXPECT_EQ(at.mfDampingFactor, 3.0f);
    EXPECT_EQ(at.mFocusAgentOffset, Vector3(1, 0, 0));
    SetKeys<CompressedPathInfoKey>(value, {{0.0f, a, eTangentFlat}, {1.0f, b, eTangentFlat}});
    at = Evaluate<CompressedPathInfoKey>(value, 0.5f).mValue;
    EXPECT_EQ(at.mFocusAgentName, Symbol("Villain")); // a flat first key takes p0 from B
    EXPECT_FLOAT_EQ(at.mfDampingFactor, 3.0f);
    KeyframedValue<CompressedPathInfoKey> empty;
    EXPECT_EQ(Evaluate<CompressedPathInfoKey>(empty, 0.0f).mValue.mfDampingFactor, 12.5f);
}

} // namespace
