// Palettes made by hand, byte by byte, from the stored form of an acting palette (its members in
// table order, then its resources), read, checked and written back; the older owner form without
// marker, the older intensity key and damaged files.
//
// The palette "talk" (id 7, group 1, always active, with override key "priority" = 3) holds the
// resources "wave.anm" and "bow.anm", each without keys of its own.
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"

#include <gtest/gtest.h>

namespace acting_test {
namespace {

std::vector<ClassEntry> PaletteClasses(bool withKeys) {
    std::vector<ClassEntry> classes = {
        {Type<ActingPalette>()->mHash, PaletteLayout()},
        {Type<ActingOverridablePropOwner>()->mHash, OwnerLayout()},
        Current(Type<Flags>()),
    };
    if (withKeys) {
        classes.push_back(Current(Type<PropertySet>()));
        classes.push_back(Current(Type<Symbol>()));
    }
    const std::vector<ClassEntry> more = {
        Current(Type<UID::Owner>()),
        {Type<ActingPalette::EnumActiveDuring>()->mHash, EnumLayout()},
        {Type<TRange<float>>()->mHash, RangeLayout()},
        {Type<ActingPalette::EnumEndRelativeTo>()->mHash, EnumLayout()},
        {Type<ActingPalette::EnumEndOffsetRelativeTo>()->mHash, EnumLayout()},
        {Type<ActingPalette::EnumOverrun>()->mHash, EnumLayout()},
        {Type<ActingResource>()->mHash, ResourceLayout()},
        Current(Type<AnimOrChore>()),
    };
    classes.insert(classes.end(), more.begin(), more.end());
    if (!withKeys) {
        classes.push_back(Current(Type<Symbol>()));
    }
    return classes;
}

PaletteForm TalkForm() {
    PaletteForm form;
    form.mId = 7;
    form.mKeys = {IntKey(kPriorityKey, 3)};
    form.mResources = {"wave.anm", "bow.anm"};
    return form;
}

ByteVector PaletteFile(const PaletteForm& form, bool classesWithKeys = true) {
    ChoreBytes b;
    PaletteRecord(b, form);
    return MakeFile(PaletteClasses(classesWithKeys), b.mData, b.SymbolTexts());
}

TEST_F(ActingFixture, HandMadePaletteReadsAndWritesBackByteIdentically) {
    const ByteVector file = PaletteFile(TalkForm());
    ActingPalette palette;
    const ReadResult read = ReadWithSecondPass(file, &palette, Type<ActingPalette>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);

    EXPECT_EQ(palette.miUniqueID, 7);
    EXPECT_STREQ(palette.mName.c_str(), "talk");
    EXPECT_EQ(palette.mActiveDuring.mVal, 1);
    EXPECT_EQ(palette.mTimeBetweenActions, (TRange<float>{1.0f, 4.0f}));
    EXPECT_EQ(palette.mFirstActionDelayRange, (TRange<float>{0.5f, 1.5f}));
    EXPECT_EQ(palette.mEndOffsetRel.mVal, 3);
    EXPECT_EQ(palette.mMoodOverrunAllowed.mVal, 1);
    EXPECT_TRUE(palette.mDisableAct);
    EXPECT_EQ(palette.mFlags.mFlags & ActingPalette::kFlag_Serialized, ActingPalette::kFlag_Serialized);
    EXPECT_EQ(palette.GetPriority(), 3);
    EXPECT_EQ(palette.mLastResourceIndex, -1);

    ASSERT_EQ(palette.mResourcePtrs.GetSize(), 2);
    const Handle<PropertySet> own = palette.GetOverridesHandle();
    const char* names[] = {"wave.anm", "bow.anm"};
    for (int32_t index = 0; index < 2; ++index) {
        ActingResource* resource = palette.mResourcePtrs[index];
        EXPECT_EQ(resource->mResource.GetName(), Symbol(names[index])) << index;
        ASSERT_NE(resource->GetOverrides(), nullptr) << index;
        EXPECT_TRUE(resource->GetOverrides()->IsMyParent(own, false)) << index;
        EXPECT_EQ(resource->mUseFlags, 0);
        // The resource sees the palette's key through its parent.
        EXPECT_NE(resource->GetOverrides()->GetKeyValue<int32_t>(Symbol(kPriorityKey)), nullptr);
    }

    const WriteResult written = Write(&palette, Type<ActingPalette>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
    // Writing strips the parents only for the write.
    EXPECT_TRUE(palette.mResourcePtrs[0]->GetOverrides()->IsMyParent(own, false));
}

// An owner part without marker is the older form: a bare property set read from the same place.
TEST_F(ActingFixture, OwnerPartWithoutMarkerIsReadAsABareSet) {
    PaletteForm form = TalkForm();
    form.mbOlderOwner = true;
    ActingPalette palette;
    const ReadResult read = ReadWithSecondPass(PaletteFile(form), &palette, Type<ActingPalette>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(palette.GetPriority(), 3);
    EXPECT_EQ(palette.mResourcePtrs.GetSize(), 2);
    // Written back in the current form, with the marker.
    const WriteResult written = Write(&palette, Type<ActingPalette>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, PaletteFile(TalkForm()));
}

TEST_F(ActingFixture, PaletteReadWithOverrunFiveHoldsOne) {
    PaletteForm form = TalkForm();
    form.mOverrun = 5;
    ActingPalette palette;
    ASSERT_EQ(ReadWithSecondPass(PaletteFile(form), &palette, Type<ActingPalette>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(palette.mOverrunAllowed.mVal, 1);
}

// The older intensity key in the palette's own set moves into the ranges of the palette and of
// every resource, leaves the palette's and resources' sets, and marks the stream modified.
TEST_F(ActingFixture, OlderIntensityKeyOfThePaletteMovesIntoTheRanges) {
    PaletteForm form = TalkForm();
    form.mKeys = {RangeKey(kIntensityKey, 0.5f, 1.5f)};
    ChoreBytes b;
    PaletteRecord(b, form);
    ActingPalette palette;
    const ReadResult read = ReadWithSecondPass(MakeFile(PaletteClasses(true), b.mData, b.SymbolTexts()),
                                               &palette, Type<ActingPalette>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_NE(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);
    EXPECT_EQ(palette.mValidIntensityRange, (TRange<float>{0.5f, 1.5f}));
    for (ActingResource* resource : palette.mResourcePtrs) {
        EXPECT_EQ(resource->mValidIntensityRange, (TRange<float>{0.5f, 1.5f}));
        EXPECT_FALSE(resource->GetOverrides()->ExistKey(Symbol(kIntensityKey), true));
    }
    EXPECT_FALSE(palette.GetOverrides()->ExistKey(Symbol(kIntensityKey), false));
}

// Two palettes below one class set holding the older key: both take the range, whatever the
// order they are read in, and the shared set keeps the key.
TEST_F(ActingFixture, TwoPalettesSharingOneInheritedIntensityKeyBothConvert) {
    ActingPaletteClass owner;
    owner.CreateOverrides(true);
    owner.GetOverrides()->SetKeyValue(Symbol(kIntensityKey), TRange<float>{0.25f, 0.75f});
    const ByteVector file = PaletteFile(TalkForm());
    for (int i = 0; i < 2; ++i) {
        ActingPalette* palette = owner.AddPalette();
        const ReadResult read = ReadWithSecondPass(file, palette, Type<ActingPalette>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << i;
        EXPECT_NE(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u) << i;
        EXPECT_EQ(palette->mValidIntensityRange, (TRange<float>{0.25f, 0.75f})) << i;
        for (ActingResource* resource : palette->mResourcePtrs) {
            EXPECT_EQ(resource->mValidIntensityRange, (TRange<float>{0.25f, 0.75f})) << i;
        }
    }
    EXPECT_TRUE(owner.GetOverrides()->ExistKey(Symbol(kIntensityKey), false));
}

// An owner without keys writes the marker and flag bit 0x1 and no set; read back, it has an empty
// set linked to its parent after the second pass.
TEST_F(ActingFixture, OwnerWithoutKeysWritesOnlyMarkerAndFlags) {
    ActingPaletteClass owner;
    ActingPalette* palette = owner.AddPalette();
    const WriteResult written = Write(palette, Type<ActingPalette>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = Section1(written.mFile);
    ASSERT_GE(section.size(), 12u);
    const ByteVector expected = {12, 0, 0, 0, 0x0D, 0xF0, 0xEF, 0xBE, 1, 0, 0, 0};
    EXPECT_EQ(ByteVector(section.begin(), section.begin() + 12), expected);

    ActingPalette* again = owner.AddPalette();
    ASSERT_EQ(ReadWithSecondPass(written.mFile, again, Type<ActingPalette>()).mResult, MetaOpResult_Succeed);
    ASSERT_NE(again->GetOverrides(), nullptr);
    EXPECT_TRUE(again->GetOverrides()->GetKeyMap().empty());
    EXPECT_TRUE(again->GetOverrides()->IsMyParent(owner.GetOverridesHandle(), false));
}

// Damaged palettes fail cleanly: the read reports failure and what was made can be destroyed.
TEST_F(ActingFixture, DamagedPalettesFailCleanly) {
    struct Case {
        const char* mName;
        std::function<ByteVector()> mMake;
    };
    const ByteVector good = PaletteFile(TalkForm());
    const ByteVector section = Section1(good);
    const Case cases[] = {
        {"resource count past the bytes left",
         [] {
             PaletteForm form = TalkForm();
             form.mStoredResourceCount = 0x7FFFFFFF;
             return PaletteFile(form);
         }},
        {"negative resource count",
         [] {
             PaletteForm form = TalkForm();
             form.mStoredResourceCount = -5;
             return PaletteFile(form);
         }},
        {"cut inside the second resource",
         [&] { return WithSection1(good, ByteVector(section.begin(), section.end() - 20)); }},
        {"cut inside the members",
         [&] { return WithSection1(good, ByteVector(section.begin(), section.begin() + 70)); }},
        {"owner block longer than the file",
         [&] {
             ByteVector broken = section;
             broken[0] = 0xFF;
             broken[1] = 0xFF;
             return WithSection1(good, broken);
         }},
    };
    for (const Case& c : cases) {
        ActingPalette palette;
        const ReadResult read = ReadWithSecondPass(c.mMake(), &palette, Type<ActingPalette>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << c.mName;
        EXPECT_LE(palette.mResourcePtrs.GetSize(), 2) << c.mName;
    }
}

} // namespace
} // namespace acting_test
