// The footstep material and the event footstep bank: the material's 18 names with blanks and
// parentheses, the missing 0, the bank's layout and a round trip of its material map.
#include "Meta/Types/SoundDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

namespace sound_descriptions_test {

using namespace TypeDescriptionTestSupport;

// The tests look descriptions up by name and by C++ type, compare their members, and send filled
// objects through a write and a read. They share the global type registry: SetUp empties it and
// then registers the sound types, and TearDown empties it again, so no test sees descriptions left
// by another.
class SoundDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shutdown has to come first, because a description left from an earlier test would
        // let the lookups by name succeed without RegisterSoundTypes.
        MetaClassDescription::ShutdownRegistry();
        RegisterSoundTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(SoundDescriptionsTest, MaterialNames) {
    // Registered at start-up, and the same description for every caller.
    MetaClassDescription* material =
        MetaClassDescription::FindByTypeSymbol(Symbol("SoundFootsteps::EnumMaterial"));
    // The lookup by name ran before this getter call, so it was the registration in SetUp, not the
    // getter, that put the description in the registry.
    EXPECT_EQ(material, GetMetaClassDescription<SoundFootstepsEnumMaterial>());
    CheckWrapper<SoundFootstepsEnumMaterial>("SoundFootsteps::EnumMaterial");

    // Number 4 is checked in both directions because its name holds a blank and parentheses, which
    // have to survive as they stand.
    EXPECT_EQ(FromText<SoundFootstepsEnumMaterial>("Concrete (Wet)").mValue, 4);
    EXPECT_EQ(ToText<SoundFootstepsEnumMaterial>(4), "Concrete (Wet)");
    // Each text differs from "Concrete (Wet)" in one way: the blank left out, the parentheses and
    // blank left out, lower case, or a blank at the end. The match is therefore exact, with no
    // trimming or case folding.
    for (const char* miss : {"Concrete(Wet)", "ConcreteWet", "concrete (wet)", "Concrete (Wet) "}) {
        const TextRead read = FromText<SoundFootstepsEnumMaterial>(miss);
        EXPECT_EQ(read.mResult, MetaOpResult_Error) << miss;
        // FromText presets the value to 12345, so finding it again shows that a failed read leaves
        // the object as it was.
        EXPECT_EQ(read.mValue, 12345) << miss;
    }
    int32_t result = -1;
    EXPECT_EQ(ToText<SoundFootstepsEnumMaterial>(0, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
    EXPECT_EQ(ToText<SoundFootstepsEnumMaterial>(19, &result), "<none>");
}

TEST_F(SoundDescriptionsTest, EventBank) {
    MetaClassDescription* description = GetMetaClassDescription<Footsteps2FootstepBank>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Footsteps2::FootstepBank")), description);
    // A plain record has no flag besides the registered one, unlike the enumeration wrappers, for
    // which CheckWrapperOf expects 0x8008 as well.
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    const MetaMemberDescription* name = description->mpFirstMember;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->mpName, "mEventName");
    EXPECT_STREQ(name->mpMemberType->mpTypeName, "SoundEventName<0>");
    // The members are walked by their links, which checks their order too. The null after the
    // second one shows that there is no third.
    const MetaMemberDescription* map = name->mpNext;
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->mpName, "mMaterialMap");
    // The map's type name is put together from the described names of key, value and comparison,
    // so it contains "SoundFootsteps::EnumMaterial" and not the C++ name
    // SoundFootstepsEnumMaterial.
    EXPECT_STREQ(map->mpMemberType->mpTypeName,
                 "Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial>>");
    EXPECT_EQ(map->mpNext, nullptr);
    // Neither member of the bank uses SoundEventName<2>, so this checks a type that the bank's own
    // layout would not reveal as missing.
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("SoundEventName<2>")), nullptr);

    Footsteps2FootstepBank bank;
    SoundFootstepsEnumMaterial wood;
    wood.mVal = 18;
    SoundFootstepsEnumMaterial wet;
    wet.mVal = 4;
    // The larger key, 18, goes in before 4, so that the check on the first entry after reading
    // shows key order and not insertion order.
    bank.mMaterialMap[wood] = SoundEventName<0>(Symbol("wood_step"));
    bank.mMaterialMap[wet] = SoundEventName<0>(Symbol("wet_step"));
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&bank, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    Footsteps2FootstepBank back;
    MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(back.mMaterialMap.size(), 2u);
    EXPECT_EQ(back.mMaterialMap.begin()->first.mVal, 4); // ordered by number
    EXPECT_TRUE(back.mMaterialMap.contains(wood));
}

} // namespace sound_descriptions_test

namespace sound_descriptions_test {

using namespace TypeDescriptionTestSupport;

// The event in its block, then the chance and the four ranges as bare float pairs.
TEST_F(SoundDescriptionsTest, AmbienceEventContext) {
    MetaClassDescription* description = GetMetaClassDescription<SoundAmbienceEventContext>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("SoundAmbience::EventContext")), description);
    const char* names[] = {"mEventname",     "mPlayChance",    "mSilentTimeRange",
                           "mPlayTimeRange", "mVolumeRangedB", "mVolumeFadeTimeRange"};
    const MetaMemberDescription* member = description->mpFirstMember;
    // The order of the names matters as well as their spelling, since the float bytes expected
    // below follow the order of the members.
    for (const char* name : names) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, name);
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
    // The bank spells its member mEventName, but this record has mEventname. The lookup must tell
    // the two apart by the case of one letter.
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mEventName"), nullptr);
    EXPECT_STREQ(MetaClassDescription::FindMember(description, "mVolumeRangedB")->mpMemberType->mpTypeName,
                 "TRange<float>");

    SoundAmbienceEventContext context;
    context.mPlayChance = 0.25f;
    context.mSilentTimeRange = {1.0f, 2.0f};
    context.mPlayTimeRange = {3.0f, 4.0f};
    context.mVolumeRangedB = {-6.0f, 0.0f};
    context.mVolumeFadeTimeRange = {0.5f, 1.5f};
    ByteVector tail;
    // These are the chance and then min and max of each range in member order: 1 + 4 * 2 = 9
    // floats, or 36 bytes.
    for (float f : {0.25f, 1.0f, 2.0f, 3.0f, 4.0f, -6.0f, 0.0f, 0.5f, 1.5f}) {
        MetaSerializeTestSupport::PutFloat(tail, f);
    }
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&context, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = MetaSerializeTestSupport::Section1(written.mFile);
    // The event's block stands in front of the floats and takes at least four bytes. The assertion
    // also keeps the iterator arithmetic in the next check inside the buffer.
    ASSERT_GE(section.size(), tail.size() + 4);
    // Just the end of the section is compared, so the test does not depend on how the event in
    // front of it is laid out.
    EXPECT_EQ(ByteVector(section.end() - static_cast<std::ptrdiff_t>(tail.size()), section.end()), tail);

    SoundAmbienceEventContext back;
    MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(back.mVolumeRangedB.min, -6.0f);
    EXPECT_EQ(back.mVolumeFadeTimeRange.max, 1.5f);
    EXPECT_EQ(back.mPlayChance, 0.25f);
}

} // namespace sound_descriptions_test
