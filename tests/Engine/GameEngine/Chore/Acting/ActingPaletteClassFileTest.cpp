// Palette classes made by hand, byte by byte, from the stored form of a class (its members, then
// its palettes, accent palettes and groups), read, checked and written back; the repairs of
// inconsistent classes and damaged files.
//
// The class "Bob" (id 4, next id 9, alternate name "Robert", key "priority" = 5, default group 1):
//   palette 2 "talk" in group 1, key 0x5252B0398028EEE7 = 0.5, resources "wave.anm", "bow.anm";
//   palette 3 "talk" in group 5, no keys, resources "fist.anm", "stomp.anm";
//   accent palette 6 "nod" in group 1, resource "nod.anm";
//   group 1 "Default", idle "idle.anm", weight 1;
//   group 5 "Angry", idle "angry_idle.anm", weight 2, transition "calm" (into "shrug.anm") and the
//     transition map "angry.tmap".
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Chore/Acting/ActingPaletteClassFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace acting_test {
namespace {

struct ClassForm {
    int32_t mNextId = 9;
    uint32_t mFlags = 3;
    int32_t mDefaultGroup = 1;
    bool mbGroups = true;
    int32_t mSecondPaletteGroup = 5;
    int32_t mFirstPaletteId = 2;
    int32_t mStoredPaletteCount = -1; // replaces the palette count when not -1
    int32_t mExtraGroups = 0;         // groups "New Group 1" to "New Group n" (ids 10 on) after "Angry"
    int32_t mStoredGroupCount = -1;   // replaces the group count when not -1
};

std::vector<ClassEntry> ClassClasses() {
    return {
        {Type<ActingPaletteClass>()->mHash, ClassLayout()},
        Current(Type<UID::Generator>()),
        Current(Type<UID::Owner>()),
        {Type<ActingOverridablePropOwner>()->mHash, OwnerLayout()},
        Current(Type<Flags>()),
        Current(Type<PropertySet>()),
        Current(Type<Symbol>()),
        {Type<ActingPalette>()->mHash, PaletteLayout()},
        {Type<ActingPalette::EnumActiveDuring>()->mHash, EnumLayout()},
        {Type<TRange<float>>()->mHash, RangeLayout()},
        {Type<ActingPalette::EnumEndRelativeTo>()->mHash, EnumLayout()},
        {Type<ActingPalette::EnumEndOffsetRelativeTo>()->mHash, EnumLayout()},
        {Type<ActingPalette::EnumOverrun>()->mHash, EnumLayout()},
        {Type<ActingResource>()->mHash, ResourceLayout()},
        Current(Type<AnimOrChore>()),
        {Type<ActingAccentPalette>()->mHash, AccentPaletteLayout()},
        {Type<ActingAccentPalette::EnumOverrun>()->mHash, EnumLayout()},
        {Type<ActingPaletteGroup>()->mHash, GroupLayout()},
        {Type<ActingPaletteGroup::EnumIdleTransition>()->mHash, EnumLayout()},
        {Type<ActingPaletteGroup::ActingPaletteTransition>()->mHash, TransitionLayout()},
    };
}

ByteVector ClassFile(const ClassForm& form) {
    ChoreBytes b;
    IntBlock(b, form.mNextId);               // Baseclass_UID::Generator: next id (9)
    IntBlock(b, 4);                          // Baseclass_UID::Owner: id 4
    OwnerPart(b, {IntKey(kPriorityKey, 5)}); // Baseclass_ActingOverridablePropOwner
    b.TextBlock("Bob");                      // mName
    const size_t names = b.Begin();          // mAlternateNames
    b.U32(1);
    b.Text("Robert");
    b.End(names);
    b.U32(static_cast<uint32_t>(form.mDefaultGroup)); // mDefaultPaletteGroupID
    b.U32(form.mFlags);                               // mFlags
    b.Bool(false);                                    // mInstantChange

    b.U32(static_cast<uint32_t>(form.mStoredPaletteCount != -1 ? form.mStoredPaletteCount : 2));
    PaletteForm first;
    first.mId = form.mFirstPaletteId;
    first.mGroup = 1;
    first.mKeys = {FloatKey(kFloatKey2, 0.5f)};
    first.mResources = {"wave.anm", "bow.anm"};
    PaletteRecord(b, first);
    PaletteForm second;
    second.mId = 3;
    second.mGroup = form.mSecondPaletteGroup;
    second.mResources = {"fist.anm", "stomp.anm"};
    PaletteRecord(b, second);

    if ((form.mFlags & 0x2) != 0) {
        b.U32(1);
        AccentPaletteRecord(b, 6, 1, {"nod.anm"});
    }
    if (form.mbGroups) {
        b.U32(static_cast<uint32_t>(form.mStoredGroupCount != -1 ? form.mStoredGroupCount
                                                                 : 2 + form.mExtraGroups));
        GroupRecord(b, 1, "Default", "idle.anm", 1.0f);
        GroupRecord(b, 5, "Angry", "angry_idle.anm", 2.0f, "calm", "angry.tmap");
        for (int32_t extra = 1; extra <= form.mExtraGroups; ++extra) {
            const std::string name = "New Group " + std::to_string(extra);
            GroupRecord(b, 9 + extra, name.c_str(), nullptr, 1.0f);
        }
    } else {
        b.U32(0);
    }
    return MakeFile(ClassClasses(), b.mData, b.SymbolTexts());
}

TEST_F(ActingFixture, HandMadeClassReadsAndWritesBackByteIdentically) {
    const ByteVector file = ClassFile(ClassForm());
    ActingPaletteClass bob;
    const ReadResult read = ReadWithSecondPass(file, &bob, Type<ActingPaletteClass>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);

    EXPECT_STREQ(bob.mName.c_str(), "Bob");
    EXPECT_EQ(bob.miUniqueID, 4);
    EXPECT_EQ(bob.miNextUniqueID, 9);
    ASSERT_EQ(bob.mAlternateNames.GetSize(), 1);
    EXPECT_STREQ(bob.mAlternateNames[0].c_str(), "Robert");
    EXPECT_EQ(bob.mDefaultPaletteGroupID, 1);
    ASSERT_EQ(bob.mPalettePtrs.GetSize(), 2);
    ASSERT_EQ(bob.mAccentPalettePtrs.GetSize(), 1);
    ASSERT_EQ(bob.mPaletteGroupPtrs.GetSize(), 2);
    EXPECT_EQ(bob.mPalettePtrs[0]->miUniqueID, 2);
    EXPECT_EQ(bob.mPalettePtrs[1]->mGroupMembershipUID, 5);
    EXPECT_EQ(bob.mAccentPalettePtrs[0]->mTrackID, 2);
    EXPECT_FLOAT_EQ(bob.mAccentPalettePtrs[0]->mRandomChance, 0.75f);

    ActingPaletteGroup* angry = bob.FindPaletteGroupByName("ANGRY");
    ASSERT_NE(angry, nullptr);
    EXPECT_EQ(angry->miUniqueID, 5);
    EXPECT_FLOAT_EQ(angry->mWeight, 2.0f);
    EXPECT_EQ(angry->mIdle.GetName(), Symbol("angry_idle.anm"));
    EXPECT_EQ(angry->mIdleTransitionKind.mVal, 2);
    EXPECT_EQ(angry->mhIdleTransitionMap.GetNameValue(), Symbol("angry.tmap").GetCRC());
    ASSERT_EQ(angry->mTransitions.GetSize(), 1u);
    EXPECT_STREQ(angry->mTransitions.Front().mTransition.c_str(), "calm");
    EXPECT_FLOAT_EQ(angry->mTransitions.Front().mFadeTime, 0.5f);

    // Each override set sits below its container's: resource, palette, class.
    const Handle<PropertySet> classSet = bob.GetOverridesHandle();
    for (Ptr<ActingPalette>& palette : bob.mPalettePtrs) {
        EXPECT_TRUE(palette->GetOverrides()->IsMyParent(classSet, false));
        for (ActingResource* resource : palette->mResourcePtrs) {
            EXPECT_TRUE(resource->GetOverrides()->IsMyParent(palette->GetOverridesHandle(), false));
        }
        EXPECT_EQ(palette->GetPriority(), 5); // the class's key, inherited
    }
    EXPECT_TRUE(bob.mAccentPalettePtrs[0]->GetOverrides()->IsMyParent(classSet, false));
    EXPECT_FLOAT_EQ(bob.mPalettePtrs[0]->GetFloatKey(ActingKey::Key2), 0.5f);
    EXPECT_FLOAT_EQ(bob.mPalettePtrs[1]->GetFloatKey(ActingKey::Key2), 0.25f); // the reader's default

    const WriteResult written = Write(&bob, Type<ActingPaletteClass>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
}

// Inconsistent classes are repaired, not refused, and the stream is marked modified.
TEST_F(ActingFixture, InconsistentClassesAreRepairedOnRead) {
    struct Case {
        const char* mName;
        ClassForm mForm;
        bool mbModified;
        int32_t mGroups;
        int32_t mAccents;
    };
    ClassForm noGroups;
    noGroups.mbGroups = false;
    ClassForm lostGroup;
    lostGroup.mSecondPaletteGroup = 8;
    ClassForm badDefault;
    badDefault.mDefaultGroup = 12;
    ClassForm zeroId;
    zeroId.mFirstPaletteId = 0;
    ClassForm noAccentSection;
    noAccentSection.mFlags = 1;
    const Case cases[] = {
        {"consistent", ClassForm(), false, 2, 1},
        {"no groups", noGroups, true, 1, 1},
        {"palette in a missing group", lostGroup, true, 2, 1},
        {"default group names no group", badDefault, true, 2, 1},
        {"palette id 0", zeroId, true, 2, 1},
        {"no accent palette section", noAccentSection, false, 2, 0},
    };
    for (const Case& c : cases) {
        ActingPaletteClass bob;
        const ReadResult read = ReadWithSecondPass(ClassFile(c.mForm), &bob, Type<ActingPaletteClass>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << c.mName;
        EXPECT_TRUE(read.mbConsumedSection) << c.mName;
        EXPECT_EQ((read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember) != 0, c.mbModified)
            << c.mName;
        EXPECT_EQ(bob.mPaletteGroupPtrs.GetSize(), c.mGroups) << c.mName;
        EXPECT_EQ(bob.mAccentPalettePtrs.GetSize(), c.mAccents) << c.mName;
        ASSERT_NE(bob.FindPaletteGroup(bob.mDefaultPaletteGroupID), nullptr) << c.mName;
        for (Ptr<ActingPalette>& palette : bob.mPalettePtrs) {
            EXPECT_GE(palette->miUniqueID, 1) << c.mName;
            EXPECT_NE(bob.FindPaletteGroup(palette->mGroupMembershipUID), nullptr) << c.mName;
        }
    }
    // Without groups: exactly one "Default", which is the default group.
    ActingPaletteClass bob;
    ASSERT_EQ(ReadWithSecondPass(ClassFile(noGroups), &bob, Type<ActingPaletteClass>()).mResult,
              MetaOpResult_Succeed);
    ASSERT_EQ(bob.mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_STREQ(bob.mPaletteGroupPtrs[0]->mName.c_str(), "Default");
    EXPECT_EQ(bob.mPaletteGroupPtrs[0]->miUniqueID, bob.mDefaultPaletteGroupID);
    // A palette of a missing group joins the default group.
    ActingPaletteClass lost;
    ASSERT_EQ(ReadWithSecondPass(ClassFile(lostGroup), &lost, Type<ActingPaletteClass>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(lost.mPalettePtrs[1]->mGroupMembershipUID, 1);
}

TEST_F(ActingFixture, EveryWrittenClassCarriesTheAccentSection) {
    ActingPaletteClass bob;
    bob.mFlags.mFlags = 0;
    const WriteResult written = Write(&bob, Type<ActingPaletteClass>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(bob.mFlags.mFlags & 0x3u, 0x3u);
    ActingPaletteClass again;
    ASSERT_EQ(ReadWithSecondPass(written.mFile, &again, Type<ActingPaletteClass>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(again.mAccentPalettePtrs.GetSize(), 0);
    EXPECT_EQ(again.mPaletteGroupPtrs.GetSize(), 1);
}

TEST_F(ActingFixture, DamagedClassesFailCleanly) {
    const ByteVector good = ClassFile(ClassForm());
    const ByteVector section = Section1(good);
    struct Case {
        const char* mName;
        ByteVector mFile;
    };
    ClassForm huge;
    huge.mStoredPaletteCount = 0x40000000;
    ClassForm negative;
    negative.mStoredPaletteCount = -1000;
    std::vector<Case> cases = {
        {"palette count past the bytes left", ClassFile(huge)},
        {"negative palette count", ClassFile(negative)},
    };
    for (size_t cut : {size_t{3}, size_t{20}, size_t{60}, section.size() / 2, section.size() - 9}) {
        cases.push_back({"cut", WithSection1(good, ByteVector(section.begin(),
                                                              section.begin() + static_cast<long>(cut)))});
    }
    for (Case& c : cases) {
        ActingPaletteClass bob;
        const ReadResult read = ReadWithSecondPass(c.mFile, &bob, Type<ActingPaletteClass>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << c.mName;
        EXPECT_LE(bob.mPalettePtrs.GetSize(), 2) << c.mName;
    }
}

// Groups read from a file keep the names the file gives them, however many there are and even
// when they are the names unnamed groups get. (Working out the "New Group n" name for every group
// before its record is read compared each candidate with every group read so far: this file of
// 3,000 groups took 45 seconds, and the time grows with the cube of the count.)
TEST_F(ActingFixture, ManyGroupsNamedAsUnnamedGroupsReadWithTheirNames) {
    ClassForm many;
    many.mExtraGroups = 3000;
    ActingPaletteClass bob;
    const ReadResult read = ReadWithSecondPass(ClassFile(many), &bob, Type<ActingPaletteClass>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(bob.mPaletteGroupPtrs.GetSize(), 3002);
    EXPECT_STREQ(bob.mPaletteGroupPtrs[2]->mName.c_str(), "New Group 1");
    EXPECT_STREQ(bob.mPaletteGroupPtrs[3001]->mName.c_str(), "New Group 3000");
    EXPECT_EQ(bob.mPaletteGroupPtrs[3001]->miUniqueID, 3009);
    // A group added afterwards without a name takes the first number no group has.
    ActingPaletteGroup* added = bob.AddPaletteGroup(String());
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->mName.c_str(), "New Group 3001");
}

// A group whose record ends before its name keeps the name an unnamed group gets; the groups read
// before it keep theirs.
TEST_F(ActingFixture, GroupCutBeforeItsNameIsNamedAsAnUnnamedGroup) {
    ClassForm cut;
    cut.mStoredGroupCount = 3;
    ActingPaletteClass bob;
    const ReadResult read = ReadWithSecondPass(ClassFile(cut), &bob, Type<ActingPaletteClass>());
    EXPECT_NE(read.mResult, MetaOpResult_Succeed);
    ASSERT_EQ(bob.mPaletteGroupPtrs.GetSize(), 3);
    EXPECT_STREQ(bob.mPaletteGroupPtrs[0]->mName.c_str(), "Default");
    EXPECT_STREQ(bob.mPaletteGroupPtrs[1]->mName.c_str(), "Angry");
    EXPECT_STREQ(bob.mPaletteGroupPtrs[2]->mName.c_str(), "New Group 1");
}

// A class whose generator is one id short of exhausted and which has a palette without an id: the
// repair gives the palette the last id, leaving the counter at 0x7FFFFFFF. The class writes as a
// file that reads back as itself (the counter was written as it stood, and the reader makes 1 of
// it, so the second write differed from the first), and the next id either hands out is 1.
TEST_F(ActingFixture, ClassWhoseRepairsExhaustTheGeneratorWritesAsItReadsBack) {
    ClassForm lastId;
    lastId.mNextId = 0x7FFFFFFE;
    lastId.mFirstPaletteId = 0;
    ActingPaletteClass bob;
    const ReadResult read = ReadWithSecondPass(ClassFile(lastId), &bob, Type<ActingPaletteClass>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_NE(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);
    ASSERT_EQ(bob.mPalettePtrs.GetSize(), 2);
    EXPECT_EQ(bob.mPalettePtrs[0]->miUniqueID, 0x7FFFFFFE);

    const WriteResult first = Write(&bob, Type<ActingPaletteClass>());
    ASSERT_EQ(first.mResult, MetaOpResult_Succeed);
    ActingPaletteClass again;
    ASSERT_EQ(ReadWithSecondPass(first.mFile, &again, Type<ActingPaletteClass>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(again.mPalettePtrs[0]->miUniqueID, 0x7FFFFFFE);
    const WriteResult second = Write(&again, Type<ActingPaletteClass>());
    ASSERT_EQ(second.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(second.mFile, first.mFile) << Hex(second.mFile) << "\n" << Hex(first.mFile);
    EXPECT_EQ(bob.GetNextUniqueID(false), 1);
    EXPECT_EQ(again.GetNextUniqueID(false), 1);
}

TEST_F(ActingFixture, PaletteClassFuzzCorpusReplays) {
    test::ReplayFuzzCorpus("ActingPaletteClass", ActingPaletteClassFuzzCheck);
    test::ReplayMutatedFuzzCorpus("ActingPaletteClass", 62u, 400, ActingPaletteClassFuzzCheck);
}

} // namespace
} // namespace acting_test
