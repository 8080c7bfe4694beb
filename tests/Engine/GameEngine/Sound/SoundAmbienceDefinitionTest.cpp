// The ambience definition: its description (nested name, extension, the one member), its stored
// form round trip with the last context's floats checked against bytes laid out by hand, and a
// sound source that holds one: kind 5, playable only while the definition is in memory.
#include "GameEngine/Sound/SoundAmbienceDefinition.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundSource.h"

#include <gtest/gtest.h>

namespace sound_ambience_definition_test {

// The ranges are the same for every context, so only the GUID and the chance tell two of them
// apart. All the values are exact in binary floating point, which lets the round trip compare them
// with EXPECT_EQ.
SoundAmbienceEventContext Context(const char* guid, float chance) {
    SoundAmbienceEventContext context;
    context.mEventname = SoundEventName<0>(Symbol(guid));
    context.mPlayChance = chance;
    context.mSilentTimeRange = {1.0f, 2.0f};
    context.mPlayTimeRange = {3.0f, 4.0f};
    context.mVolumeRangedB = {-6.0f, 0.0f};
    context.mVolumeFadeTimeRange = {0.5f, 1.5f};
    return context;
}

TEST(SoundAmbienceDefinitionTest, DescriptionAndStoredFormRoundTrip) {
    RegisterSoundEventTypes();
    MetaClassDescription* description = GetMetaClassDescription<SoundAmbienceDefinition>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("SoundAmbience::AmbienceDefinition")),
              description);
    ASSERT_NE(description->mpExtension, nullptr);
    EXPECT_STREQ(description->mpExtension, "ambience");
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mEvents");
    EXPECT_STREQ(member->mpMemberType->mpTypeName, "DCArray<SoundAmbience::EventContext>");
    // A second member would be stored as well and could move the bytes checked below, so the
    // member list has to end here.
    EXPECT_EQ(member->mpNext, nullptr);

    SoundAmbienceDefinition definition;
    definition.mEvents.Push(Context("{3f1c0a52-0000-4000-8000-000000000401}", 100.0f));
    definition.mEvents.Push(Context("{3f1c0a52-0000-4000-8000-000000000402}", 0.25f));
    using namespace MetaSerializeTestSupport;
    ByteVector tail;
    // The second context's floats in stored order: chance 0.25, silent time 1 to 2, play time 3 to
    // 4, volume -6 to 0 and fade time 0.5 to 1.5, each range with its minimum first.
    for (float f : {0.25f, 1.0f, 2.0f, 3.0f, 4.0f, -6.0f, 0.0f, 0.5f, 1.5f}) {
        PutFloat(tail, f);
    }
    WriteResult written = Write(&definition, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = Section1(written.mFile);
    // The size is checked first because the subtraction below would step before the start of a
    // section shorter than the nine floats.
    ASSERT_GE(section.size(), tail.size());
    // Only the end of the section is compared, so nothing may follow the last context's floats.
    // The event names and the first context are covered by reading the file back.
    EXPECT_EQ(ByteVector(section.end() - static_cast<std::ptrdiff_t>(tail.size()), section.end()), tail);

    SoundAmbienceDefinition back;
    ReadResult read = Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    ASSERT_EQ(back.mEvents.GetSize(), 2);
    EXPECT_EQ(back.mEvents[1].mEventname.mEventGuid, Symbol("{3f1c0a52-0000-4000-8000-000000000402}"));
    EXPECT_EQ(back.mEvents[0].mPlayChance, 100.0f);
    EXPECT_EQ(back.mEvents[1].mVolumeFadeTimeRange.max, 1.5f);
}

class SoundAmbienceSourceTest : public scene_test::SceneFixture {};

TEST_F(SoundAmbienceSourceTest, ADefinitionIsAnAmbienceSourcePlayableWhileLoaded) {
    RegisterSoundEventTypes();
    SoundSource loaded;
    loaded.SetHandle(CacheLoaded("forest.ambience", new SoundAmbienceDefinition()));
    EXPECT_EQ(loaded.GetKind(), SoundSource::eSoundSource_Ambience);
    EXPECT_TRUE(loaded.IsAmbience());
    EXPECT_TRUE(loaded.IsPlayable());

    SoundSource missing;
    // This handle has a name but no object in memory. GetKind still answers ambience, while
    // IsAmbience and IsPlayable also need the definition itself, so the kind alone does not tell
    // whether a source can play.
    missing.SetHandle(Handle<SoundAmbienceDefinition>(Symbol("nowhere.ambience")));
    EXPECT_EQ(missing.GetKind(), SoundSource::eSoundSource_Ambience);
    EXPECT_FALSE(missing.IsAmbience());
    EXPECT_FALSE(missing.IsPlayable());
    EXPECT_FALSE(missing == loaded);
}

} // namespace sound_ambience_definition_test
