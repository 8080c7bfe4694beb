// The lifetime of keyframed values: clones and copies never share a weak-pointer slot, copies
// keep the source's capacity, and handle references stay balanced.
#include "AnimationTestSupport.h"

#include "Animation/AnimatedValueInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace anim_test;

namespace {

// A clone or copy evaluates like its source, has its name and flags, and its own weak-pointer
// identity: destroying one never clears or frees the other's slot.
TEST(KeyframedValueKeysTest, ClonesAndCopiesNeverShareAWeakPointerSlot) {
    auto source = std::make_unique<KeyframedValue<float>>();
    source->mName = Symbol("Blink");
    source->mFlags = 0x05010000u;
    source->mMinVal = -1.0f;
    source->mMaxVal = 11.0f;
    SetKeys<float>(*source, {{0.0f, 0.0f, eTangentSmooth}, {1.0f, 10.0f, eTangentFlat}, {2.0f, 4.0f}});
    WeakPtr<KeyframedValue<float>> toSource(source.get());

    std::unique_ptr<AnimationValueInterfaceBase> clone(source->Clone());
    ASSERT_NE(clone, nullptr);
    auto* typed = static_cast<KeyframedValue<float>*>(clone->GetMetaObjectPointer());
    EXPECT_EQ(typed->mName, Symbol("Blink"));
    EXPECT_EQ(typed->mFlags, 0x05010000u);
    EXPECT_EQ(typed->mMinVal, -1.0f);
    EXPECT_EQ(typed->mMaxVal, 11.0f);
    EXPECT_EQ(typed->GetWeakPointerSlot(), nullptr);
    for (const float time : {-1.0f, 0.3f, 1.2f, 9.0f}) {
        EXPECT_EQ(Evaluate<float>(*clone, time).mAdditiveValue,
                  Evaluate<float>(*source, time).mAdditiveValue);
    }
    WeakPtr<KeyframedValue<float>> toClone(typed);
    EXPECT_NE(toClone.GetSlot(), toSource.GetSlot());

    KeyframedValue<float> copy(*source);
    EXPECT_EQ(copy.GetWeakPointerSlot(), nullptr);
    EXPECT_EQ(copy.GetNumKeys(), 3);
    copy = *typed;
    EXPECT_EQ(copy.GetWeakPointerSlot(), nullptr); // assignment keeps the target's own slot

    // Destroying the source leaves its slot alive for the weak pointer, reading null; the
    // clone is untouched.
    source.reset();
    EXPECT_EQ(toSource.Get(), nullptr);
    EXPECT_NE(toSource.GetSlot(), nullptr);
    EXPECT_EQ(toClone.Get(), typed);
    clone.reset();
    EXPECT_EQ(toClone.Get(), nullptr);
}

TEST(KeyframedValueKeysTest, CopiesKeepTheSourcesCapacity) {
    KeyframedValue<float> empty;
    KeyframedValue<float> copy(empty);
    EXPECT_EQ(copy.mSamples.GetCapacity(), 0);
    EXPECT_EQ(copy.mSamples.GetStorage(), nullptr);
    empty.mSamples.AdjustCapacity(4);
    KeyframedValue<float> reserved(empty);
    EXPECT_EQ(reserved.mSamples.GetSize(), 0);
    EXPECT_EQ(reserved.mSamples.GetCapacity(), 4);
    KeyframedValue<float> three;
    SetKeys<float>(three, {{0, 0}, {1, 1}, {2, 2}});
    three.mSamples.AdjustCapacity(8 - three.mSamples.GetCapacity());
    KeyframedValue<float> copied(three);
    EXPECT_EQ(copied.mSamples.GetSize(), 3);
    EXPECT_EQ(copied.mSamples.GetCapacity(), 8);
    KeyframedValue<float> large;
    large.mSamples.AdjustCapacity(16);
    large = three;
    EXPECT_EQ(large.mSamples.GetCapacity(), 16);
    EXPECT_EQ(large.mSamples.GetSize(), 3);
}

// Handles in keys and bounds hold one reference each; copies, clones, key data, evaluation and
// destruction leave the counts where they were.
TEST(KeyframedValueKeysTest, HandleReferencesStayBalanced) {
    HandleCacheScope cache;
    const Handle<PropertySet> first("first.prop");
    const Handle<PropertySet> second("second.prop");
    const int32_t firstBase = RefCountOf(first);
    const int32_t secondBase = RefCountOf(second);
    {
        KeyframedValue<Handle<PropertySet>> value;
        value.mMinVal = first;
        SetKeys<Handle<PropertySet>>(value, {{0.0f, first}, {1.0f, second, eTangentSmooth}});
        EXPECT_EQ(RefCountOf(first), firstBase + 2);
        EXPECT_EQ(RefCountOf(second), secondBase + 1);
        {
            KeyframedValue<Handle<PropertySet>> copy(value);
            std::unique_ptr<AnimationValueInterfaceBase> clone(value.Clone());
            EXPECT_EQ(RefCountOf(first), firstBase + 6);
            EXPECT_EQ(RefCountOf(second), secondBase + 3);
            alignas(Handle<PropertySet>) unsigned char storage[2 * sizeof(Handle<PropertySet>)];
            ASSERT_EQ(value.GetKeyData(nullptr, nullptr, storage), 2);
            auto* keys = reinterpret_cast<Handle<PropertySet>*>(storage);
            EXPECT_EQ(keys[1].GetHandleObjectInfo(), second.GetHandleObjectInfo());
            keys[0].~Handle<PropertySet>();
            keys[1].~Handle<PropertySet>();
            for (const float time : {-1.0f, 0.1f, 0.5f, 1.0f, 3.0f}) {
                EXPECT_EQ(Evaluate<Handle<PropertySet>>(*clone, time).mValue.GetHandleObjectInfo(),
                          Evaluate<Handle<PropertySet>>(value, time).mValue.GetHandleObjectInfo());
                Rate<Handle<PropertySet>>(copy, time);
            }
            EXPECT_EQ(RefCountOf(first), firstBase + 6);
            EXPECT_EQ(RefCountOf(second), secondBase + 3);
        }
        EXPECT_EQ(RefCountOf(first), firstBase + 2);
        // Two knots: the later handle for the whole segment; a stepped first key holds.
        SetKeys<Handle<PropertySet>>(value, {{0.0f, first}, {1.0f, second}});
        EXPECT_EQ(Evaluate<Handle<PropertySet>>(value, 0.1f).mValue.GetHandleObjectInfo(),
                  second.GetHandleObjectInfo());
        EXPECT_EQ(Rate<Handle<PropertySet>>(value, 0.1f).mValue.GetHandleObjectInfo(),
                  first.GetHandleObjectInfo());
        value.mSamples[0].mTangentMode = eTangentStepped;
        EXPECT_EQ(Evaluate<Handle<PropertySet>>(value, 0.9f).mValue.GetHandleObjectInfo(),
                  first.GetHandleObjectInfo());
        // A curve gives p3: a flat second key takes the first handle.
        SetKeys<Handle<PropertySet>>(value, {{0.0f, first, eTangentSmooth}, {1.0f, second, eTangentFlat}});
        EXPECT_EQ(Evaluate<Handle<PropertySet>>(value, 0.5f).mValue.GetHandleObjectInfo(),
                  first.GetHandleObjectInfo());
    }
    EXPECT_EQ(RefCountOf(first), firstBase);
    EXPECT_EQ(RefCountOf(second), secondBase);
}

} // namespace
