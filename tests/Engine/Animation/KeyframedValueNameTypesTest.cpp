// The per-type rules of keyframed values for names and keys: symbols, sound-event names, texts,
// phoneme keys, script enumerations and path-info keys.
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/KeyframedValueSteppedString.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace anim_test;

namespace {

// With two default-mode keys a name cannot be blended, so the segment shows the first key below u
// = 0.5 and the second from exactly 0.5 on. The times 0.49 and 0.5 pin both sides of that
// boundary.
TEST(KeyframedValueTypesTest, SymbolsAndSoundEventNamesSwitchAtTheMiddle) {
    KeyframedValue<Symbol> value;
    SetKeys<Symbol>(value, {{0.0f, Symbol("A")}, {1.0f, Symbol("B")}});
    EXPECT_EQ(Evaluate<Symbol>(value, 0.49f).mValue, Symbol("A"));
    EXPECT_EQ(Evaluate<Symbol>(value, 0.5f).mValue, Symbol("B"));
    // A rate gives the first key's name for the whole segment, so at 0.75 it is still A although
    // the value there is already B.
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
    // The two kinds are distinct template types, so the bytes are copied to plant kind 1 in a
    // record whose declared type is kind 2. ComputeValue is then called directly, because the
    // record has to carry that kind before the value is stored.
    std::memcpy(static_cast<void*>(&out.mValue), static_cast<const void*>(&kindOne), sizeof(kindOne));
    const float contribution = 1.0f;
    names.ComputeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_EQ(out.mValue.mEventGuid, Symbol("guid"));
    EXPECT_EQ(out.mValue.mEventDisplayName, Symbol("Footstep"));
    EXPECT_EQ(out.mValue.GetKind(), 1);
    // A bound built by default takes its kind from the template argument.
    EXPECT_EQ(KeyframedValue<SoundEventName<2>>().mMinVal.GetKind(), 2);
}

TEST(KeyframedValueTypesTest, TextsNeverInterpolate) {
    KeyframedValue<String> value;
    // A knot before a smooth key would make a curve for blendable types. Text ignores the modes:
    // at 0.99 the first text still holds, and the second appears only once its own time is
    // reached.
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
    // The stepped class holds two knots while value still holds a smooth first key, so equal
    // results at each time, before, between and after the keys, show that the modes do not affect
    // the text.
    for (const float time : {-1.0f, 0.5f, 0.99f, 1.0f, 3.0f}) {
        EXPECT_EQ(Evaluate<String>(stepped, time).mValue, Evaluate<String>(value, time).mValue) << time;
    }
    // Cloning the stepped class yields a plain KeyframedValue of String, as its class description
    // shows, so code that needs the derived type cannot rely on a clone. The keys carry over and
    // evaluate alike.
    std::unique_ptr<AnimationValueInterfaceBase> clone(stepped.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetObjectMetaClassDescription(), GetMetaClassDescription<KeyframedValue<String>>());
    EXPECT_EQ(stepped.GetObjectMetaClassDescription(),
              GetMetaClassDescription<KeyframedValueSteppedString>());
    EXPECT_EQ(Evaluate<String>(*clone, 0.5f).mValue, "first");
}

TEST(KeyframedValueTypesTest, PhonemeKeysHoldAndCurvesGiveTheDefault) {
    // A default-built key is the yardstick for the curve case below.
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
    // Unlike symbols, phoneme keys do not switch at the middle: at 0.75 the first key still holds.
    EXPECT_EQ(Evaluate<PhonemeKey>(value, 0.75f).mValue.mPhoneme, Symbol("AA"));
    SetKeys<PhonemeKey>(value, {{0.0f, aa, eTangentSmooth}, {1.0f, mm, eTangentSmooth}});
    // On a curve the result is the default key's phoneme, neither AA nor MM.
    EXPECT_EQ(Evaluate<PhonemeKey>(value, 0.25f).mValue.mPhoneme, neutral.mPhoneme);
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    // Time -1 lies before the first key, so aa is the value. Its hold time stays 0.5 under a
    // contribution of 0.5, where scaling would give 0.25.
    const ComputedValue<PhonemeKey> out = Evaluate<PhonemeKey>(value, -1.0f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue.mHoldTime, 0.5f); // assigned whole, never scaled
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST(KeyframedValueTypesTest, ScriptEnumerationsSwitchAtTheMiddleAlsoOnCurves) {
    KeyframedValue<ScriptEnum> value;
    // Smooth and flat modes make this segment a curve, where a symbol would take p0 throughout.
    // Enumerations keep the switch at 0.5 regardless.
    SetKeys<ScriptEnum>(value, {{0.0f, ScriptEnum{String("Walk")}, eTangentSmooth},
                                {1.0f, ScriptEnum{String("Run")}, eTangentFlat}});
    EXPECT_EQ(Evaluate<ScriptEnum>(value, 0.49f).mValue.mCurValue, "Walk");
    EXPECT_EQ(Evaluate<ScriptEnum>(value, 0.5f).mValue.mCurValue, "Run");
    EXPECT_EQ(Rate<ScriptEnum>(value, 0.75f).mValue.mCurValue, "Walk");
    // Assignment returns its target, so the copy is evaluated before the temporary dies; time 2 is
    // past the last key and gives that key's value.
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
    // Bounds start as default-built keys, so the damping factor begins at 12.5 rather than zero.
    EXPECT_EQ(value.mMinVal.mfDampingFactor, 12.5f);
    SetKeys<CompressedPathInfoKey>(value, {{0.0f, a}, {1.0f, b}});
    // Numbers blend while names do not: half-way, damping is (2 + 4) / 2 = 3 and the offset's x is
    // (0 + 2) / 2 = 1, but the agent name stays the first key's even at the middle.
    CompressedPathInfoKey at = Evaluate<CompressedPathInfoKey>(value, 0.5f).mValue;
    EXPECT_EQ(at.mFocusAgentName, Symbol("Hero"));
    EXPECT_EQ(at.mfDampingFactor, 3.0f);
    EXPECT_EQ(at.mFocusAgentOffset, Vector3(1, 0, 0));
    SetKeys<CompressedPathInfoKey>(value, {{0.0f, a, eTangentFlat}, {1.0f, b, eTangentFlat}});
    at = Evaluate<CompressedPathInfoKey>(value, 0.5f).mValue;
    EXPECT_EQ(at.mFocusAgentName, Symbol("Villain")); // a flat first key takes p0 from B
    EXPECT_FLOAT_EQ(at.mfDampingFactor, 3.0f);
    KeyframedValue<CompressedPathInfoKey> empty;
    // Without keys the result is a default-built key, recognisable by its 12.5, not an all-zero
    // one.
    EXPECT_EQ(Evaluate<CompressedPathInfoKey>(empty, 0.0f).mValue.mfDampingFactor, 12.5f);
}

} // namespace
