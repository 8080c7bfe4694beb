// The key arrays of keyframed values through their container interface: a default key has the
// key fields' defaults and the value type's own default, a sound-event name keeps its kind when
// another key is assigned to it, and removing a key frees its text.
#include "AnimationTestSupport.h"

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

} // namespace
