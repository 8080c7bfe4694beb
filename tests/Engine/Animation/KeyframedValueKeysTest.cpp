// Key access and key preparation of keyframed values: the interfaces' base answers, flags and
// kinds, names collected by mask, the serialization context's block, reciprocals and tangent
// modes, the time range and default keys. Clones, copies and references are in
// KeyframedValueLifetimeTest.cpp.
#include "AnimationTestSupport.h"

#include "Animation/AnimatedValueInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace anim_test;

namespace {

TEST(AnimationValueInterfaceTest, BaseAnswersAndTheTypedInterface) {
    AnimatedValueInterface<float> value;
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_EQ(value.GetAnimationMixer(), nullptr);
    EXPECT_EQ(value.GetMixerHierarchyNode(), nullptr);
    EXPECT_FALSE(value.HasAtMostOneKey());
    EXPECT_FALSE(value.HasNoKeys());
    EXPECT_EQ(value.GetKeyData(nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(value.IsLookAtBlocking());
    EXPECT_FALSE(value.RemoveMixerValues(nullptr));
    EXPECT_EQ(value.GetValueClassDescription(), GetMetaClassDescription<float>());
    EXPECT_EQ(value.GetObjectMetaClassDescription(),
              GetMetaClassDescription<AnimatedValueInterface<float>>());
    // Its ComputeValue writes nothing, refresh flag or not.
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_NeedsRefresh |
                   AnimationValueInterfaceBase::eValueFlag_Additive;
    ComputedValue<float> out;
    out.mValue = 5.0f;
    out.mAdditiveValue = 6.0f;
    out.mContribution = 7.0f;
    const float contribution = 1.0f;
    value.ComputeValue(&out, nullptr, 1.0f, &contribution);
    EXPECT_EQ(out.mValue, 5.0f);
    EXPECT_EQ(out.mAdditiveValue, 6.0f);
    EXPECT_EQ(out.mContribution, 7.0f);
    // A value handed to AddMixerValue is dropped.
    KeyframedValue<float> input;
    Ptr<AnimationValueInterfaceBase> pointer(static_cast<AnimatedValueInterface<float>*>(&input));
    value.AddMixerValue(nullptr, pointer);
    EXPECT_EQ(pointer.Get(), nullptr);
    EXPECT_EQ(static_cast<AnimatedValueInterface<float>&>(input).SerializeInPlace(
                  *std::make_unique<AnimationValueSerializeContext>()),
              MetaOpResult_Succeed);
    // The description of the typed interface: one base member.
    MetaClassDescription* description = GetMetaClassDescription<AnimatedValueInterface<float>>();
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
}

TEST(AnimationValueInterfaceTest, ValueKindsReplaceTheTopByte) {
    KeyframedValue<float> value;
    value.mFlags = 0x00123456u;
    value.SetValueKind(0x105);
    EXPECT_EQ(value.mFlags, 0x05123456u);
    EXPECT_EQ(value.GetValueKind(), 5);
    value.SetValueKind(8);
    value.SetValueKind(3);
    EXPECT_EQ(value.GetValueKind(), 3); // replaced, not ORed
    EXPECT_EQ(value.mFlags & 0x00FFFFFFu, 0x00123456u);
    value.SetValueKind(0xF0);
    EXPECT_EQ(value.GetValueKind(), -16); // read as a signed byte
    value.SetValueKind(7);
    EXPECT_EQ(static_cast<KeyframedValueInterface&>(value).GetValueKind(), 7);
    // Flags through the key-access interface act on the same word.
    KeyframedValueInterface& keys = value;
    keys.SetFlags(AnimationValueInterfaceBase::eValueFlag_Additive);
    EXPECT_TRUE(value.IsAdditive());
    EXPECT_TRUE(keys.TestFlags(0x10000));
    keys.ClearFlags(0x10000);
    EXPECT_FALSE(keys.TestFlags(0x10000));
    Symbol name;
    value.mName = Symbol("Jaw");
    EXPECT_EQ(keys.GetName(name), Symbol("Jaw"));
}

TEST(AnimationValueInterfaceTest, MatchesMaskCollectsNamesOnce) {
    KeyframedValue<float> a;
    KeyframedValue<float> b;
    KeyframedValue<float> excluded;
    a.mName = Symbol("Head");
    b.mName = Symbol("Head");
    excluded.mName = Symbol("Arm");
    excluded.mFlags = AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    Set<Symbol> names;
    a.MatchesMask(names);
    b.MatchesMask(names);
    excluded.MatchesMask(names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.contains(Symbol("Head")));
}

TEST(AnimationValueInterfaceTest, SerializeContextNeverHandsOutPastItsBlock) {
    alignas(16) uint8_t block[64];
    AnimationValueSerializeContext context{nullptr, block, 40, 0};
    EXPECT_EQ(context.Allocate(5), block);
    EXPECT_EQ(context.mBufferUsed, 8);
    EXPECT_EQ(context.Allocate(0), block + 8);
    context.AlignTo32();
    EXPECT_EQ(context.mBufferUsed, 32);
    EXPECT_EQ(context.Allocate(9), nullptr); // 12 bytes would pass the end at 40
    EXPECT_EQ(context.mBufferUsed, 32);
    EXPECT_EQ(context.Allocate(8), block + 32);
    EXPECT_EQ(context.Allocate(-4), nullptr);
    EXPECT_EQ(context.Allocate(0x7FFFFFFF), nullptr);
    context.AlignTo32(); // stops at the end of the block
    EXPECT_EQ(context.mBufferUsed, 40);
    AnimationValueSerializeContext noBlock;
    EXPECT_EQ(noBlock.Allocate(4), nullptr);
}

// Each value's key data starts at the next multiple of 32 of the block: offsets already on a
// multiple stay, values that take nothing add no gap, and the block's end is never passed.
TEST(AnimationValueInterfaceTest, AlignTo32MovesTheOffsetToTheNextMultipleOf32) {
    alignas(32) uint8_t block[256];
    struct Case {
        int32_t mOffset;
        int32_t mBlockSize;
        int32_t mExpected;
    };
    const Case cases[] = {
        {0, 256, 0},
        {1, 256, 32},
        {31, 256, 32},
        {32, 256, 32},
        {33, 256, 64},
        {100, 256, 128},
        {224, 256, 224},
        {225, 256, 256},
        // Clamped at the block's end.
        {100, 120, 120},
        {120, 120, 120},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        AnimationValueSerializeContext context{nullptr, block, c.mBlockSize, c.mOffset};
        context.AlignTo32();
        EXPECT_EQ(context.mBufferUsed, c.mExpected) << c.mOffset << " in " << c.mBlockSize;
    }

    // The first value starts at 0; values that take nothing leave the offset where it was;
    // every value after one that took bytes starts 32-aligned in memory.
    AnimationValueSerializeContext context{nullptr, block, 256, 0};
    context.AlignTo32();
    EXPECT_EQ(context.Allocate(6), block);
    for (int32_t empty = 0; empty < 3; ++empty) {
        context.AlignTo32();
        EXPECT_EQ(context.mBufferUsed, 32);
    }
    EXPECT_EQ(context.Allocate(40), block + 32);
    context.AlignTo32();
    EXPECT_EQ(context.Allocate(4), block + 96);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block + 96) % 32, 0u);
}

TEST(KeyframedValueKeysTest, PrepareKeysSettlesReciprocalsAndTangentModes) {
    KeyframedValue<float> numbers;
    SetKeys<float>(numbers, {{0.0f, 0.0f, eTangentUnknown, false},
                             {0.00005f, 0.0f, eTangentUnknown, true},
                             {1.0f, 0.0f, eTangentFlat},
                             {0.5f, 0.0f, 9}});
    numbers.PrepareKeys();
    EXPECT_EQ(numbers.mSamples[0].mRecipTimeToNextSample, 0.0f);
    EXPECT_FLOAT_EQ(numbers.mSamples[1].mRecipTimeToNextSample, 1.0f / (1.0f - 0.00005f));
    EXPECT_EQ(numbers.mSamples[2].mRecipTimeToNextSample, 0.0f); // a falling interval
    EXPECT_EQ(numbers.mSamples[3].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(numbers.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(numbers.mSamples[1].mTangentMode, eTangentKnot);
    EXPECT_EQ(numbers.mSamples[2].mTangentMode, eTangentFlat);
    EXPECT_EQ(numbers.mSamples[3].mTangentMode, 9);

    KeyframedValue<String> texts;
    SetKeys<String>(texts, {{0.0f, String("a"), eTangentUnknown, true}, {1.0f, String("b"), eTangentKnot}});
    texts.PrepareKeys();
    EXPECT_EQ(texts.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(texts.mSamples[1].mTangentMode, eTangentKnot);

    KeyframedValue<float> single;
    SetKeys<float>(single, {{3.0f, 1.0f}});
    single.mSamples[0].mRecipTimeToNextSample = 7.0f;
    single.PrepareKeys();
    EXPECT_EQ(single.mSamples[0].mRecipTimeToNextSample, 1.0f);
    KeyframedValue<float> none;
    none.PrepareKeys();
    EXPECT_EQ(none.GetNumKeys(), 0);
}

TEST(KeyframedValueKeysTest, KeyAccessAndTimeRange) {
    KeyframedValue<float> value;
    EXPECT_EQ(value.GetMinTime(), 1000000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_TRUE(value.HasNoKeys());
    EXPECT_TRUE(value.HasAtMostOneKey());
    EXPECT_EQ(value.GetKey(0), nullptr);
    SetKeys<float>(value, {{0.5f, 1.0f}});
    EXPECT_FALSE(value.HasNoKeys());
    EXPECT_TRUE(value.HasAtMostOneKey());
    SetKeys<float>(value, {{0.5f, 1.0f, eTangentFlat}, {2.0f, 3.0f, eTangentSmooth}});
    EXPECT_FALSE(value.HasAtMostOneKey());
    EXPECT_EQ(value.GetMinTime(), 0.5f);
    EXPECT_EQ(value.GetMaxTime(), 2.0f);
    EXPECT_EQ(value.GetKey(1), &value.mSamples[1]);
    EXPECT_EQ(value.GetKeyValue(1), &value.mSamples[1].mValue);
    for (const int32_t index : {-1, 2, 100}) {
        EXPECT_EQ(value.GetKey(index), nullptr) << index;
        EXPECT_EQ(value.GetKeyValue(index), nullptr) << index;
    }
    EXPECT_EQ(value.GetSampleClassDescription(), GetMetaClassDescription<KeyframedValue<float>::Sample>());
    EXPECT_EQ(value.GetNumKeys(), 2);
    // Key data: the count alone, then the arrays.
    EXPECT_EQ(value.GetKeyData(nullptr, nullptr, nullptr), 2);
    float times[2] = {};
    int32_t modes[2] = {};
    float values[2] = {};
    EXPECT_EQ(value.GetKeyData(times, modes, values), 2);
    EXPECT_EQ(times[1], 2.0f);
    EXPECT_EQ(modes[0], eTangentFlat);
    EXPECT_EQ(values[1], 3.0f);
    // The key header begins every key.
    EXPECT_EQ((MetaDetail::BaseOffset<KeyframedValue<String>::Sample, KeyframedSampleHeader>()), 0);
    EXPECT_EQ((MetaDetail::BaseOffset<KeyframedValue<Transform>::Sample, KeyframedSampleHeader>()), 0);
}

TEST(KeyframedValueKeysTest, DefaultKeysAndValues) {
    const KeyframedValue<Quaternion>::Sample key;
    EXPECT_EQ(key.mTime, 0.0f);
    EXPECT_EQ(key.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(key.mbInterpolateToNextKey);
    EXPECT_EQ(key.mTangentMode, eTangentUnknown);
    EXPECT_EQ(key.mValue, Quaternion::Identity);
    // Made through the description, as arrays make them.
    MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<Polar>::Sample>();
    auto* made = static_cast<KeyframedValue<Polar>::Sample*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mValue, Polar(1, 0, 0));
    EXPECT_EQ(made->mRecipTimeToNextSample, 1.0f);
    MetaClassDescription::Delete(description, made);
    const KeyframedValue<Transform> value;
    EXPECT_EQ(value.mMinVal, Transform());
    EXPECT_TRUE(value.mName == Symbol());
    EXPECT_EQ(value.mFlags, 0u);
    EXPECT_EQ(value.GetWeakPointerSlot(), nullptr);
}

// What an evaluation reads of the value itself (the flags, the remembered key and the key array's
// size and pointer) lies within the 56 bytes from the flags to the end of the key array, so it
// takes one or two cache lines whatever the value type.
template <typename T>
ptrdiff_t EvaluatedSpan() {
    const KeyframedValue<T> value;
    return reinterpret_cast<const char*>(&value.mSamples + 1) - reinterpret_cast<const char*>(&value.mFlags);
}

TEST(KeyframedValueKeysTest, WhatEvaluationReadsOfTheValueLiesTogether) {
    EXPECT_LE(EvaluatedSpan<float>(), 56);
    EXPECT_LE(EvaluatedSpan<Vector3>(), 56);
    EXPECT_LE(EvaluatedSpan<Transform>(), 56);
    EXPECT_LE(EvaluatedSpan<String>(), 56);
}

} // namespace

namespace keyframed_sample_access_test {

// The sample accessors read a key's header through the value's key look-up, whatever the value
// type, and answer 0 for a key that is not there.
TEST(KeyframedSampleAccessTest, TimeAndTangentModeOfAKey) {
    KeyframedValue<Vector3> value;
    value.AddKey(2.5f, Vector3(1, 2, 3), eTangentSmooth);
    value.AddKey(0.5f, Vector3(), eTangentStepped);
    KeyframedValueInterface& keys = value;
    EXPECT_EQ(KeyframedValueInterface::GetSampleTime(keys, 0), 0.5f);
    EXPECT_EQ(KeyframedValueInterface::GetSampleTangentMode(keys, 0), eTangentStepped);
    EXPECT_EQ(KeyframedValueInterface::GetSampleTime(keys, 1), 2.5f);
    EXPECT_EQ(KeyframedValueInterface::GetSampleTangentMode(keys, 1), eTangentSmooth);
    for (int32_t missing : {2, -1}) {
        EXPECT_EQ(KeyframedValueInterface::GetSampleTime(keys, missing), 0.0f) << missing;
        EXPECT_EQ(KeyframedValueInterface::GetSampleTangentMode(keys, missing), 0) << missing;
    }
    KeyframedValueInterface none;
    EXPECT_EQ(KeyframedValueInterface::GetSampleTime(none, 0), 0.0f);
    EXPECT_EQ(KeyframedValueInterface::GetSampleTangentMode(none, 0), 0);
}

} // namespace keyframed_sample_access_test
