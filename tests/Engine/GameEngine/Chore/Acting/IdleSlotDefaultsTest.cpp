// Idle slot defaults: construction and the unset markers, the stored forms of a transition
// setting and of the slot defaults read from hand-made bytes and written back, the checksum of a
// transition, and the search of a slot's defaults in the game preferences and their parents.
#include "GameEngine/Chore/Acting/IdleSlotDefaults.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <memory>

namespace idle_slot_defaults_test {
namespace {

using namespace MetaSerializeTestSupport;
using acting_test::ActingFixture;
using chore_test::Type;

// Checks idle slot defaults from construction to lookup, with hand-made bytes and sums as the
// expected values. The storage tests read a byte section into an object, compare its fields, then
// write it back and expect the same section. The lookup test goes through GameEngine's
// preferences, which are shared state: UsePreferences installs them and TearDown takes them out
// again. A test that calls neither UsePreferences nor SetPreferences therefore runs without
// preferences of its own.
constexpr const char* kBackgroundKey = "Idle Defaults: Background Slot";
// The number in the key is one less than the slot number passed to GetIdleSlotDefaults: slot 2
// looks for "Idle Slot 1" and slot 11 for "Idle Slot 10". Slot 1 is the background slot.
constexpr const char* kSlot1Key = "Idle Defaults: Idle Slot 1";
constexpr const char* kSlot10Key = "Idle Defaults: Idle Slot 10";

// Owns the property sets that the engine's preferences refer to, so the engine must let go of them
// before they are destroyed.
class IdleSlotDefaultsTest : public ActingFixture {
protected:
    void TearDown() override {
        // The order matters: the engine's handle is emptied first, then the fixture's own, and
        // only then are the sets deleted, the child before the parent it refers to. The base
        // fixture is torn down last.
        GameEngine::SetPreferences(Handle<PropertySet>());
        mhPreferences = Handle<PropertySet>();
        mhParent = Handle<PropertySet>();
        mpPreferences.reset();
        mpParent.reset();
        ActingFixture::TearDown();
    }

    // Preferences with one parent (the project's set), both owned by the test.
    void UsePreferences() {
        mpPreferences = std::make_unique<PropertySet>();
        mpParent = std::make_unique<PropertySet>();
        mpPreferences->GetHandle(mhPreferences);
        mpParent->GetHandle(mhParent);
        // A failure here returns from this helper before the preferences are installed, but does
        // not by itself end the calling test.
        ASSERT_TRUE(mpPreferences->AddParent(mhParent, false, false, false, false));
        GameEngine::SetPreferences(mhPreferences);
    }

    std::unique_ptr<PropertySet> mpPreferences;
    std::unique_ptr<PropertySet> mpParent;
    Handle<PropertySet> mhPreferences;
    Handle<PropertySet> mhParent;
};

TEST_F(IdleSlotDefaultsTest, ConstructionAndUnsetMarkers) {
    IdleSlotDefaults defaults;
    for (const IdleTransitionSettings* t :
         {&defaults.mTransitionInDefault, &defaults.mTransitionDefault, &defaults.mTransitionOutDefault}) {
        // The times used in these tests, such as 0.25, 0.5 and 0.75, are exact in binary, so plain
        // equality is enough.
        EXPECT_EQ(t->mTransitionTime, 0.25f);
        EXPECT_EQ(t->mTransitionStyle, eTransitionStyle_Immediate);
    }
    EXPECT_EQ(defaults.mBasePriority, 100);
    EXPECT_TRUE(defaults.mSlotFriendlyName.IsEmpty());

    defaults.mSlotFriendlyName = Symbol("Hands");
    defaults.SetUnset();
    for (const IdleTransitionSettings* t :
         {&defaults.mTransitionInDefault, &defaults.mTransitionDefault, &defaults.mTransitionOutDefault}) {
        EXPECT_EQ(t->mTransitionTime, -1.0f);
        EXPECT_EQ(t->mTransitionStyle, eTransitionStyle_Default);
    }
    EXPECT_EQ(defaults.mBasePriority, -99999);
    EXPECT_EQ(defaults.mSlotFriendlyName, Symbol("Hands")) << "the name stays";

    // Every value has an id of its own; assignment keeps the target's.
    IdleSlotDefaults copy(defaults);
    EXPECT_NE(copy.GetValueId(), defaults.GetValueId());
    const uint64_t id = copy.GetValueId();
    // The copy held the unset priority -99999; taking 100 from the temporary shows that the values
    // are assigned although the id stays.
    copy = IdleSlotDefaults();
    EXPECT_EQ(copy.GetValueId(), id);
    EXPECT_EQ(copy.mBasePriority, 100);
}

// The stored form is the time, then the style as its carrier; the carrier's own value never
// matters, in either direction.
TEST_F(IdleSlotDefaultsTest, ATransitionIsStoredAsTimeAndStyle) {
    MetaClassDescription* type = Type<IdleTransitionSettings>();
    ByteVector section;
    PutFloat(section, 0.75f);
    PutU32(section, 3);
    IdleTransitionSettings read;
    // The 7 differs from the stored style 3, so it would show if the reader took the style from
    // this field.
    read.mTransitionStyleDummy = 7;
    const ReadResult result = Read(MakeFile({Current(type)}, section), &read, type);
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.mTransitionTime, 0.75f);
    EXPECT_EQ(read.mTransitionStyle, eTransitionStyle_Linear);

    // Set after the read, so that a writer using this field would put 9 where the section has 3.
    read.mTransitionStyleDummy = 9;
    const WriteResult written = Write(&read, type);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section) << Hex(Section1(written.mFile));

    // A section that ends inside the style fails cleanly.
    IdleTransitionSettings cut;
    // The section is 8 bytes, 4 for the time and 4 for the style; 6 bytes leave the time whole and
    // the style half there.
    const ByteVector truncated(section.begin(), section.begin() + 6);
    EXPECT_NE(Read(MakeFile({Current(type)}, truncated), &cut, type).mResult, MetaOpResult_Succeed);
}

TEST_F(IdleSlotDefaultsTest, SlotDefaultsStoreTheirFiveMembersInOrder) {
    MetaClassDescription* type = Type<IdleSlotDefaults>();
    // Inside the slot defaults a transition is wrapped in a block, while the same eight bytes
    // stand bare when a transition is the top-level object.
    auto transition = [](ByteVector& bytes, float time, uint32_t style) {
        ByteVector content;
        PutFloat(content, time);
        PutU32(content, style);
        PutBlock(bytes, content);
    };
    ByteVector section;
    transition(section, 0.5f, 3);
    transition(section, 1.0f, 4);
    // Time -1 with style 1, which reads as Default, is the pair SetUnset leaves, so an unset
    // transition survives storage. The three transitions all differ, so members read in the wrong
    // order would be noticed.
    transition(section, -1.0f, 1);
    PutU32(section, 250);
    // The section holds the name as its 64-bit CRC, not as text.
    PutU64(section, Symbol("Hands").GetCRC());
    const ByteVector symbolTexts(4, 0);

    IdleSlotDefaults read;
    const ReadResult result =
        Read(MakeFile({Current(type), Current(Type<IdleTransitionSettings>())}, section, symbolTexts), &read,
             type);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.mTransitionInDefault.mTransitionTime, 0.5f);
    EXPECT_EQ(read.mTransitionInDefault.mTransitionStyle, eTransitionStyle_Linear);
    EXPECT_EQ(read.mTransitionDefault.mTransitionTime, 1.0f);
    EXPECT_EQ(read.mTransitionDefault.mTransitionStyle, eTransitionStyle_Ease);
    EXPECT_EQ(read.mTransitionOutDefault.mTransitionTime, -1.0f);
    EXPECT_EQ(read.mTransitionOutDefault.mTransitionStyle, eTransitionStyle_Default);
    EXPECT_EQ(read.mBasePriority, 250);
    EXPECT_EQ(read.mSlotFriendlyName, Symbol("Hands"));

    const WriteResult written = Write(&read, type);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section) << Hex(Section1(written.mFile));
}

// The checksum folds the style, then the time: it follows both, and the order matters.
TEST_F(IdleSlotDefaultsTest, TheChecksumCoversStyleThenTime) {
    // Starts from 0 each time, so results can be compared. EXPECT is used because a fatal
    // assertion cannot return from a lambda that yields a value.
    auto checksum = [](IdleTransitionSettings& settings) {
        MetaObjectStateChecksum sum = 0;
        EXPECT_EQ(Meta::PerformOperation(&settings, Type<IdleTransitionSettings>(), nullptr,
                                         MetaOperation_ObjectState, &sum),
                  MetaOpResult_Succeed);
        return sum;
    };
    // Both operations work on the same sum, so the time is folded into the result of the style.
    auto byHand = [](int32_t style, float time) {
        MetaObjectStateChecksum sum = 0;
        Meta::PerformOperation(&style, Type<int32_t>(), nullptr, MetaOperation_ObjectState, &sum);
        Meta::PerformOperation(&time, Type<float>(), nullptr, MetaOperation_ObjectState, &sum);
        return sum;
    };
    IdleTransitionSettings settings;
    settings.mTransitionTime = 0.5f;
    settings.mTransitionStyle = eTransitionStyle_Ease;
    // The sum made by hand knows nothing of this 99, so the equality below also shows that the
    // field is left out.
    settings.mTransitionStyleDummy = 99;
    const MetaObjectStateChecksum first = checksum(settings);
    EXPECT_EQ(first, byHand(eTransitionStyle_Ease, 0.5f));
    settings.mTransitionStyle = eTransitionStyle_Linear;
    EXPECT_NE(checksum(settings), first);
    // The style goes back to Ease so that the time alone differs from the first sum.
    settings.mTransitionStyle = eTransitionStyle_Ease;
    settings.mTransitionTime = 0.75f;
    EXPECT_NE(checksum(settings), first);
    EXPECT_EQ(Meta::PerformOperation(&settings, Type<IdleTransitionSettings>(), nullptr,
                                     static_cast<MetaOperationId>(4), nullptr),
              MetaOpResult_Succeed);
}

TEST_F(IdleSlotDefaultsTest, ASlotsDefaultsAreFoundInThePreferencesOrTheirParents) {
    // Must run before UsePreferences, while no set is installed.
    EXPECT_EQ(GetIdleSlotDefaults(1), nullptr) << "no preferences";
    UsePreferences();
    IdleSlotDefaults background;
    // The priorities 7 and 11 serve as tags that tell which stored defaults a search returned.
    background.mBasePriority = 7;
    mpParent->SetKeyValue<IdleSlotDefaults>(Symbol(kBackgroundKey), background);
    IdleSlotDefaults last;
    last.mBasePriority = 11;
    mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot10Key), last);
    // Idle slot 1 in the parent, hidden by a key of another class in the preferences.
    mpParent->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), background);
    // The search stops at the nearest key of that name: the integer in the preferences gives null
    // for slot 2, and the parent's matching defaults are not tried.
    mpPreferences->SetKeyValue<int32_t>(Symbol(kSlot1Key), 5);

    struct Case {
        int32_t mSlot;
        int32_t mPriority; // -1: none found
    };
    // Slot 1 gets 7 through the parent and slot 11 gets 11 from the preferences themselves. Slot 3
    // has no key set, and 0, 12 and -1 lie outside the slots 1 to 11.
    const Case cases[] = {
        {0, -1}, {1, 7}, {2, -1}, {3, -1}, {11, 11}, {12, -1}, {-1, -1},
    };
    for (const Case& c : cases) {
        const IdleSlotDefaults* found = GetIdleSlotDefaults(c.mSlot);
        if (c.mPriority < 0) {
            EXPECT_EQ(found, nullptr) << "slot " << c.mSlot;
        } else {
            // Fatal, because the next line dereferences the pointer.
            ASSERT_NE(found, nullptr) << "slot " << c.mSlot;
            EXPECT_EQ(found->mBasePriority, c.mPriority) << "slot " << c.mSlot;
        }
    }
    // Nothing was created by the searches.
    EXPECT_FALSE(mpPreferences->ExistKey(Symbol(kBackgroundKey), false));
}

} // namespace
} // namespace idle_slot_defaults_test
