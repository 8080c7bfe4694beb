// Style guides made by hand, byte by byte, from the stored form of a guide (its members, then
// the class count and the class records), read, checked and written back; the older forms (classes
// by value with a default index, an owner part without marker) and the repairs of inconsistent
// guides; damaged files.
//
// The guide (next id 12, default class 4, look-ats on) stores the thirteen acting keys a guide
// is made with ("priority" = 40, key 0x5252B0398028EEE7 = 0.125, the rest at the built-in
// settings) and holds one class, "Bob" of StyleClassRecord, whose first palette sets key
// 0x5252B0398028EEE7 = 0.5.
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Acting/StyleGuideFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace acting_test {
namespace {

// The thirteen acting keys every guide holds, with the values of a new guide under the built-in
// settings except "priority" (40) and the second key (0.125).
std::vector<KeyBytes> GuideKeys() {
    const KeyBytes tangentFlat{0x8CD42C9E0BD6AD43ull, Type<EnumeTangentModes>(), [](ChoreBytes& b) {
                                   b.U32(4); // mVal
                               }};
    const KeyBytes noGroups{0x89CC3329DF3EC278ull, Type<ResourceGroups>(), [](ChoreBytes& b) {
                                const size_t groups = b.Begin(); // mGroups
                                b.U32(0);
                                b.End(groups);
                            }};
    return {IntKey(kPriorityKey, 40),
            FloatKey(kFloatKey2, 0.125f),
            FloatKey(0x49AE373C8672B756ull, 0.0f),
            FloatKey(0x5EAA376E1C28BFEBull, 0.0f),
            RangeKey(0xD07B6742C1C50C1Full, 1.0f, 1.0f),
            tangentFlat,
            RangeKey(0x151FE38B3A415A9Dull, 1.0f, 1.0f),
            noGroups,
            RangeKey(0x54BF2651351D34B9ull, 0.0f, 0.0f),
            RangeKey(0x08A21C545508159Eull, 1.0f, 1.0f),
            RangeKey(0x9525F5C22FC0F5D1ull, 1.0f, 1.0f),
            RangeKey(0x272FA01DF8115368ull, 1.0f, 1.0f),
            FloatKey(0x38AA965019501AF9ull, 0.0f)};
}

struct GuideForm {
    int32_t mNextId = 12;
    uint32_t mFlags = 1;
    int32_t mDefaultId = 4;
    bool mbOlderOwner = false;
    // Classes as records after the members, by id (empty: none).
    std::vector<int32_t> mClassIds = {4};
    // Classes by value in mPaletteClasses (the older form), by id.
    std::vector<int32_t> mByValueIds;
    int32_t mDefaultIndex = -1;
    int32_t mStoredClassCount = -1; // replaces the class count when not -1
    std::vector<KeyBytes> mGuideKeys = GuideKeys();
};

uint32_t GuideLayout() {
    return LayoutCrc(true,
                     {{"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                      {"Baseclass_ActingOverridablePropOwner", Type<ActingOverridablePropOwner>(), true},
                      {"mDefPaletteClassID", Type<int32_t>(), false},
                      {"mbGeneratesLookAts", Type<bool>(), false},
                      {"mFlags", Type<Flags>(), false},
                      {"mPaletteClasses", Type<DCArray<ActingPaletteClass>>(), true},
                      {"mDefPaletteClassIndex", Type<int32_t>(), false}});
}

std::vector<ClassEntry> GuideClasses() {
    return {
        {Type<StyleGuide>()->mHash, GuideLayout()},
        Current(Type<UID::Generator>()),
        {Type<ActingOverridablePropOwner>()->mHash, OwnerLayout()},
        Current(Type<Flags>()),
        Current(Type<PropertySet>()),
        Current(Type<Symbol>()),
        // The guide's keys, met in ascending class-hash order of their groups.
        {Type<EnumeTangentModes>()->mHash, EnumLayout()},
        Current(Type<ResourceGroups>()),
        {Type<TRange<float>>()->mHash, RangeLayout()},
        {Type<ActingPaletteClass>()->mHash, ClassLayout()},
        Current(Type<UID::Owner>()),
        {Type<ActingPalette>()->mHash, PaletteLayout()},
        {Type<ActingPalette::EnumActiveDuring>()->mHash, EnumLayout()},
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

const char* ClassName(int32_t id) {
    switch (id) {
    case 4:
        return "Bob";
    case 7:
        return "Angry Bob";
    default:
        return "Other Bob";
    }
}

ByteVector GuideFile(const GuideForm& form) {
    ChoreBytes b;
    IntBlock(b, form.mNextId);                        // Baseclass_UID::Generator
    OwnerPart(b, form.mGuideKeys, form.mbOlderOwner); // Baseclass_ActingOverridablePropOwner
    b.U32(static_cast<uint32_t>(form.mDefaultId));    // mDefPaletteClassID
    b.Bool(true);                                     // mbGeneratesLookAts
    b.U32(form.mFlags);                               // mFlags
    const size_t byValue = b.Begin();                 // mPaletteClasses
    b.U32(static_cast<uint32_t>(form.mByValueIds.size()));
    for (int32_t id : form.mByValueIds) {
        StyleClassRecord(b, id, ClassName(id), {FloatKey(kFloatKey2, 0.5f)});
    }
    b.End(byValue);
    b.U32(static_cast<uint32_t>(form.mDefaultIndex)); // mDefPaletteClassIndex
    if ((form.mFlags & 0x1) != 0) {
        b.U32(static_cast<uint32_t>(form.mStoredClassCount != -1
                                        ? form.mStoredClassCount
                                        : static_cast<int32_t>(form.mClassIds.size())));
        for (int32_t id : form.mClassIds) {
            StyleClassRecord(b, id, ClassName(id), {FloatKey(kFloatKey2, 0.5f)});
        }
    }
    return MakeFile(GuideClasses(), b.mData, b.SymbolTexts());
}

// Every class's set below the guide's, every palette's below its class's, every resource's
// below its palette's.
void ExpectChained(StyleGuide& guide, const char* label) {
    const Handle<PropertySet> guideSet = guide.GetOverridesHandle();
    for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
        ASSERT_NE(paletteClass->GetOverrides(), nullptr) << label;
        EXPECT_TRUE(paletteClass->GetOverrides()->IsMyParent(guideSet, false)) << label;
        const Handle<PropertySet> classSet = paletteClass->GetOverridesHandle();
        for (Ptr<ActingPalette>& palette : paletteClass->mPalettePtrs) {
            EXPECT_TRUE(palette->GetOverrides()->IsMyParent(classSet, false)) << label;
            for (ActingResource* resource : palette->mResourcePtrs) {
                EXPECT_TRUE(resource->GetOverrides()->IsMyParent(palette->GetOverridesHandle(), false))
                    << label;
            }
        }
        for (Ptr<ActingAccentPalette>& palette : paletteClass->mAccentPalettePtrs) {
            EXPECT_TRUE(palette->GetOverrides()->IsMyParent(classSet, false)) << label;
        }
    }
}

TEST_F(ActingFixture, HandMadeGuideReadsAndWritesBackByteIdentically) {
    const ByteVector file = GuideFile(GuideForm());
    StyleGuide guide;
    const ReadResult read = ReadWithSecondPass(file, &guide, Type<StyleGuide>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);

    EXPECT_EQ(guide.miNextUniqueID, 12);
    EXPECT_EQ(guide.mDefPaletteClassID, 4);
    EXPECT_TRUE(guide.mbGeneratesLookAts);
    EXPECT_EQ(guide.mFlags.mFlags, 1u);
    EXPECT_EQ(guide.mPaletteClasses.GetSize(), 0);
    EXPECT_EQ(guide.mDefPaletteClassIndex, -1);
    ASSERT_EQ(guide.mPaletteClassPtrs.GetSize(), 1);
    ActingPaletteClass* bob = guide.GetDefaultPaletteClass();
    ASSERT_NE(bob, nullptr);
    EXPECT_STREQ(bob->mName.c_str(), "Bob");
    EXPECT_EQ(bob->miNextUniqueID, 9);
    ASSERT_EQ(bob->mPalettePtrs.GetSize(), 2);
    EXPECT_EQ(bob->mPalettePtrs[0]->mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(bob->mPalettePtrs[1]->mResourcePtrs.GetSize(), 2);
    ASSERT_EQ(bob->mAccentPalettePtrs.GetSize(), 1);
    ASSERT_EQ(bob->mPaletteGroupPtrs.GetSize(), 2);
    ActingPaletteGroup* angry = bob->FindPaletteGroup(5);
    ASSERT_NE(angry, nullptr);
    EXPECT_EQ(angry->mTransitions.GetSize(), 1u);
    EXPECT_EQ(angry->mhIdleTransitionMap.GetNameValue(), Symbol("angry.tmap").GetCRC());

    ExpectChained(guide, "hand-made guide");
    // The guide's key reaches every palette and resource through the class; the palette's own
    // key stays its own.
    EXPECT_EQ(bob->mPalettePtrs[0]->GetPriority(), 40);
    EXPECT_EQ(bob->mPalettePtrs[1]->GetPriority(), 40);
    EXPECT_EQ(bob->mPalettePtrs[1]->mResourcePtrs[0]->GetOverrides()->GetKeyValue<int32_t>(
                  Symbol(kPriorityKey), true)[0],
              40);
    EXPECT_FLOAT_EQ(bob->mPalettePtrs[0]->GetFloatKey(ActingKey::Key2), 0.5f);
    // The guide's own value of the key is the file's, not the setting's.
    ASSERT_NE(guide.GetOverrides()->GetKeyValue<float>(Symbol(kFloatKey2), false), nullptr);
    EXPECT_FLOAT_EQ(*guide.GetOverrides()->GetKeyValue<float>(Symbol(kFloatKey2), false), 0.125f);

    const WriteResult written = Write(&guide, Type<StyleGuide>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
}

// A guide file that stores only some acting keys reads the others with the values a new guide
// takes from the settings at the time it is made; the keys it stores replace those values.
TEST_F(ActingFixture, GuideFileMissingKeysKeepsTheSettingsValues) {
    PreferenceSwitches& settings = PreferenceSwitches::Get();
    settings.mStyleFloat2 = 0.75f;        // the third key of a new guide
    settings.mStyleRange2 = {0.5f, 3.0f}; // the seventh
    GuideForm form;
    form.mGuideKeys = {IntKey(kPriorityKey, 40)};
    StyleGuide guide;
    const ReadResult read = ReadWithSecondPass(GuideFile(form), &guide, Type<StyleGuide>());
    PreferenceSwitches::ResetToInitialValues();
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);

    PropertySet* keys = guide.GetOverrides();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(*keys->GetKeyValue<int32_t>(Symbol(kPriorityKey), false), 40);
    EXPECT_FLOAT_EQ(*keys->GetKeyValue<float>(Symbol(kFloatKey2), false), 0.25f);
    EXPECT_FLOAT_EQ(*keys->GetKeyValue<float>(Symbol(0x49AE373C8672B756ull), false), 0.75f);
    EXPECT_EQ(*keys->GetKeyValue<TRange<float>>(Symbol(0x151FE38B3A415A9Dull), false),
              (TRange<float>{0.5f, 3.0f}));
    EXPECT_EQ(keys->GetKeyValue<EnumeTangentModes>(Symbol(0x8CD42C9E0BD6AD43ull), false)->mVal, 4);
    EXPECT_EQ(keys->GetNumKeys(false), 13);
}

// The older forms read with their repairs, and the stream is marked modified.
TEST_F(ActingFixture, OlderAndInconsistentGuidesAreRepairedOnRead) {
    struct Case {
        const char* mName;
        GuideForm mForm;
        bool mbModified;
        std::vector<int32_t> mIds; // the classes' ids after the read
        int32_t mDefault;
    };
    GuideForm byValue;
    byValue.mFlags = 0;
    byValue.mClassIds = {};
    byValue.mByValueIds = {4, 7};
    byValue.mDefaultIndex = 1;
    GuideForm byValueIndexOutside = byValue;
    byValueIndexOutside.mDefaultIndex = 7;
    GuideForm olderOwner;
    olderOwner.mbOlderOwner = true;
    GuideForm lostDefault;
    lostDefault.mDefaultId = 30;
    GuideForm zeroId;
    zeroId.mClassIds = {0};
    zeroId.mDefaultId = 0;
    GuideForm twoClasses;
    twoClasses.mClassIds = {4, 7};
    twoClasses.mDefaultId = 7;
    GuideForm empty;
    empty.mClassIds = {};
    empty.mDefaultId = -1;
    GuideForm emptyWithIndex = empty;
    emptyWithIndex.mDefaultIndex = 3;
    const Case cases[] = {
        {"classes by value, default index 1", byValue, true, {4, 7}, 7},
        {"classes by value, default index outside", byValueIndexOutside, true, {4, 7}, 4},
        {"owner part without marker", olderOwner, false, {4}, 4},
        {"default id names no class", lostDefault, true, {4}, 4},
        {"class id 0", zeroId, true, {12}, 12},
        {"two classes", twoClasses, false, {4, 7}, 7},
        {"no classes", empty, false, {}, -1},
        {"no classes, an older index", emptyWithIndex, true, {}, -1},
    };
    for (const Case& c : cases) {
        StyleGuide guide;
        const ReadResult read = ReadWithSecondPass(GuideFile(c.mForm), &guide, Type<StyleGuide>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << c.mName;
        EXPECT_TRUE(read.mbConsumedSection) << c.mName;
        EXPECT_EQ((read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember) != 0, c.mbModified)
            << c.mName;
        std::vector<int32_t> ids;
        for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
            ids.push_back(paletteClass->miUniqueID);
        }
        EXPECT_EQ(ids, c.mIds) << c.mName;
        EXPECT_EQ(guide.mDefPaletteClassID, c.mDefault) << c.mName;
        EXPECT_EQ(guide.mPaletteClasses.GetSize(), 0) << c.mName;
        EXPECT_EQ(guide.mDefPaletteClassIndex, -1) << c.mName;
        EXPECT_EQ(guide.mFlags.mFlags & 0x1u, 0x1u) << c.mName;
        ExpectChained(guide, c.mName);
        for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
            EXPECT_EQ(paletteClass->mPalettePtrs.GetSize(), 2) << c.mName;
            EXPECT_EQ(paletteClass->mPalettePtrs[0]->GetPriority(), 40) << c.mName;
            EXPECT_FLOAT_EQ(paletteClass->mPalettePtrs[0]->GetFloatKey(ActingKey::Key2), 0.5f) << c.mName;
        }
    }

    // A converted guide is written in the current form and reads back unchanged.
    StyleGuide converted;
    ASSERT_EQ(ReadWithSecondPass(GuideFile(byValue), &converted, Type<StyleGuide>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_STREQ(converted.FindPaletteClassByID(7)->mName.c_str(), "Angry Bob");
    const WriteResult written = Write(&converted, Type<StyleGuide>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    StyleGuide again;
    const ReadResult reread = ReadWithSecondPass(written.mFile, &again, Type<StyleGuide>());
    ASSERT_EQ(reread.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(reread.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);
    EXPECT_EQ(again.mPaletteClassPtrs.GetSize(), 2);
    EXPECT_EQ(again.mDefPaletteClassID, 7);
    EXPECT_EQ(Write(&again, Type<StyleGuide>()).mFile, written.mFile);
}

TEST_F(ActingFixture, DamagedGuidesFailCleanly) {
    const ByteVector good = GuideFile(GuideForm());
    const ByteVector section = Section1(good);
    struct Case {
        const char* mName;
        ByteVector mFile;
    };
    GuideForm huge;
    huge.mStoredClassCount = 0x40000000;
    GuideForm negative;
    negative.mStoredClassCount = -5;
    GuideForm extra;
    extra.mStoredClassCount = 2; // one record more than the file holds
    std::vector<Case> cases = {
        {"class count past the bytes left", GuideFile(huge)},
        {"negative class count", GuideFile(negative)},
        {"a class record missing", GuideFile(extra)},
    };
    for (size_t cut :
         {size_t{3}, size_t{10}, size_t{40}, size_t{70}, section.size() / 2, section.size() - 9}) {
        cases.push_back({"cut", WithSection1(good, ByteVector(section.begin(),
                                                              section.begin() + static_cast<long>(cut)))});
    }
    for (Case& c : cases) {
        StyleGuide guide;
        const ReadResult read = ReadWithSecondPass(c.mFile, &guide, Type<StyleGuide>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << c.mName;
        EXPECT_LE(guide.mPaletteClassPtrs.GetSize(), 2) << c.mName;
    }
}

// A guide one id short of exhausted holding a class without an id: the repair gives the class the
// last id and leaves the counter at 0x7FFFFFFF, which a read makes 1. The guide writes as a file
// that reads back as itself (the counter was written as it stood, so the second write differed).
TEST_F(ActingFixture, GuideWhoseRepairsExhaustTheGeneratorWritesAsItReadsBack) {
    GuideForm lastId;
    lastId.mNextId = 0x7FFFFFFE;
    lastId.mClassIds = {0};
    StyleGuide guide;
    const ReadResult read = ReadWithSecondPass(GuideFile(lastId), &guide, Type<StyleGuide>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    ASSERT_EQ(guide.mPaletteClassPtrs.GetSize(), 1);
    EXPECT_EQ(guide.mPaletteClassPtrs[0]->miUniqueID, 0x7FFFFFFE);

    const WriteResult first = Write(&guide, Type<StyleGuide>());
    ASSERT_EQ(first.mResult, MetaOpResult_Succeed);
    StyleGuide again;
    ASSERT_EQ(ReadWithSecondPass(first.mFile, &again, Type<StyleGuide>()).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(again.mPaletteClassPtrs.GetSize(), 1);
    EXPECT_EQ(again.mPaletteClassPtrs[0]->miUniqueID, 0x7FFFFFFE);
    const WriteResult second = Write(&again, Type<StyleGuide>());
    ASSERT_EQ(second.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(second.mFile, first.mFile) << Hex(second.mFile) << "\n" << Hex(first.mFile);
    EXPECT_EQ(again.GetNextUniqueID(false), 1);
}

TEST_F(ActingFixture, StyleGuideFuzzCorpusReplays) {
    test::ReplayFuzzCorpus("StyleGuide", StyleGuideFuzzCheck);
    test::ReplayMutatedFuzzCorpus("StyleGuide", 121u, 400, StyleGuideFuzzCheck);
}

} // namespace
} // namespace acting_test
