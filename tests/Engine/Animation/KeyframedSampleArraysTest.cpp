// The key arrays of keyframed values through their container interface: a default key has the
// key fields' defaults and the value type's own default, a sound-event name keeps its kind when
// another key is assigned to it, removing a key frees its text, and a key array stored alone
// reads back with every key's reciprocal at 1.0 (it is derived, never stored).
#include "AnimationTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace {

template <class T>
typename KeyframedValue<T>::Sample DefaultKey() {
    DCArray<typename KeyframedValue<T>::Sample> keys;
    ContainerInterface& container = keys;
    EXPECT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(keys.GetSize(), 1);
    return keys[0];
}

template <class Sample>
void ExpectDefaultKeyFields(const Sample& key) {
    EXPECT_EQ(key.mTime, 0.0f);
    EXPECT_EQ(key.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(key.mbInterpolateToNextKey);
    EXPECT_EQ(key.mTangentMode, eTangentUnknown);
}

TEST(KeyframedSampleArraysTest, DefaultKeysTakeTheValueTypesDefault) {
    const auto colour = DefaultKey<Color>();
    ExpectDefaultKeyFields(colour);
    EXPECT_EQ(colour.mValue, Color(0.0f, 0.0f, 0.0f, 1.0f));
    const auto polar = DefaultKey<Polar>();
    ExpectDefaultKeyFields(polar);
    EXPECT_EQ(polar.mValue.mR, 1.0f);
    EXPECT_EQ(polar.mValue.mTheta, 0.0f);
    EXPECT_EQ(polar.mValue.mPhi, 0.0f);
    const auto vector = DefaultKey<Vector4>();
    ExpectDefaultKeyFields(vector);
    EXPECT_EQ(vector.mValue.x, 0.0f);
    EXPECT_EQ(vector.mValue.w, 0.0f);
    const auto name = DefaultKey<SoundEventName<2>>();
    EXPECT_EQ(name.mValue.GetKind(), 2);
    EXPECT_TRUE(name.mValue.mEventGuid.IsEmpty());
}

TEST(KeyframedSampleArraysTest, AssignedEventNamesKeepTheirKindAndRemovedTextsAreFreed) {
    DCArray<KeyframedValue<SoundEventName<2>>::Sample> names;
    ContainerInterface& container = names;
    ASSERT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr));
    KeyframedValue<SoundEventName<2>>::Sample other;
    other.mValue.mEventGuid = Symbol("boom");
    other.mValue.mEventDisplayName = Symbol("Boom");
    other.mTime = 2.0f;
    ASSERT_TRUE(container.SetElement(0, nullptr, &other, nullptr));
    EXPECT_EQ(names[0].mValue.mEventGuid, Symbol("boom"));
    EXPECT_EQ(names[0].mValue.mEventDisplayName, Symbol("Boom"));
    EXPECT_EQ(names[0].mValue.GetKind(), 2);
    EXPECT_EQ(names[0].mTime, 2.0f);

    // A text longer than a short-string buffer lives on the heap; the sanitizer build sees it
    // freed when its key goes.
    DCArray<KeyframedValue<ScriptEnum>::Sample> texts;
    KeyframedValue<ScriptEnum>::Sample key;
    key.mValue.mCurValue = String("a rather long enumeration text");
    texts.Push(key);
    ContainerInterface& textContainer = texts;
    EXPECT_TRUE(textContainer.RemoveElement(0));
    EXPECT_EQ(texts.GetSize(), 0);
}

TEST(KeyframedSampleArraysTest, AKeyArrayStoredAloneReadsBackWithUnitReciprocals) {
    using Keys = DCArray<KeyframedValue<Vector3>::Sample>;
    MetaClassDescription* type = GetMetaClassDescription<Keys>();
    Keys keys;
    const struct {
        float mTime;
        float mReciprocal;
        bool mbInterpolate;
        int32_t mTangent;
        Vector3 mValue;
    } cases[] = {{0.5f, 0.25f, false, eTangentStepped, Vector3(1, 2, 3)},
                 {4.5f, 4.0f, true, eTangentSmooth, Vector3(-1, 0, 8)}};
    for (const auto& c : cases) {
        KeyframedValue<Vector3>::Sample key;
        key.mTime = c.mTime;
        key.mRecipTimeToNextSample = c.mReciprocal;
        key.mbInterpolateToNextKey = c.mbInterpolate;
        key.mTangentMode = c.mTangent;
        key.mValue = c.mValue;
        keys.Push(key);
    }
    const MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&keys, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    Keys read;
    ASSERT_EQ(MetaSerializeTestSupport::Read(written.mFile, &read, type).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].mRecipTimeToNextSample, 1.0f) << i;
        EXPECT_EQ(read[i].mTime, cases[i].mTime) << i;
        EXPECT_EQ(read[i].mbInterpolateToNextKey, cases[i].mbInterpolate) << i;
        EXPECT_EQ(read[i].mTangentMode, cases[i].mTangent) << i;
        EXPECT_EQ(read[i].mValue.x, cases[i].mValue.x) << i;
        EXPECT_EQ(read[i].mValue.z, cases[i].mValue.z) << i;
    }
}

} // namespace
