// Style guides in memory: the acting keys of a new guide, class lookup and editing, copying and
// merging guides; style guide references: their setters, the older class index of their stored
// form, following an override guide, copies.
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/StyleGuideRef.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace acting_test {
namespace {

// These tests check how style guides and the references to them behave in memory and in stored
// form. Guides are either plain locals or, through CachedGuide, put in the object cache, which
// lets a handle made from the name alone reach them without a file on disk. The guide tests follow
// acting keys from the shared preference switches into a new guide's override set, and from there
// down to its classes and palettes. The reference tests start from a cached guide, set class and
// group ids, then resolve an override or read hand-made bytes. The preference switches are shared
// state, so they are put back after each test.
class StyleGuideTest : public ActingFixture {
protected:
    void TearDown() override {
        // One test changes the shared switches. Left as they were, they would reach later guides,
        // which would for example start with priority 50 instead of 30.
        PreferenceSwitches::ResetToInitialValues();
        ActingFixture::TearDown();
    }

    // A guide with classes of these names (ids 1, 2, ...), cached under name; the first class is
    // the default.
    static Handle<StyleGuide> CachedGuide(const char* name, const std::vector<const char*>& classes) {
        auto* guide = new StyleGuide();
        // Each class asks to be the default, but only the first request takes effect, so the
        // default stays at id 1 until a test calls SetDefaultPaletteClass.
        for (const char* className : classes) {
            guide->AddPaletteClass(true)->mName = className;
        }
        // The handle returned below carries only the name, so the object has to be cached under
        // the same name for GetObject to find it.
        HandleObjectCache::AddCachedObject(AddressOf(name), guide, Type<StyleGuide>());
        return Handle<StyleGuide>(Symbol(name));
    }

    // Names come in stored order with duplicates kept, so comparing the result also checks the
    // order of the classes.
    static std::vector<std::string> Names(StyleGuide& guide) {
        std::vector<std::string> names;
        for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
            names.emplace_back(paletteClass->mName.c_str());
        }
        return names;
    }
};

TEST_F(StyleGuideTest, NewGuidesTakeTheActingSettingsAsTheyStand) {
    // Built before the switches are changed below, so it shows their initial values and later
    // serves to prove that a guide keeps what it was built with.
    StyleGuide plain;
    // A new guide's set holds one entry for each acting key. A key added to the enumeration
    // without a value in new guides would break this equality.
    EXPECT_EQ(plain.GetOverrides()->GetNumKeys(false), static_cast<int32_t>(ActingKey::Count));
    EXPECT_EQ(plain.mDefPaletteClassID, -1);
    EXPECT_TRUE(plain.mbGeneratesLookAts);
    // Reads a key through its row's hash. The result is dereferenced at once, so a key missing
    // from the set ends the run here instead of failing a comparison.
    auto range = [](StyleGuide& guide, ActingKey key) {
        return *guide.GetOverrides()->GetKeyValue<TRange<float>>(
            Symbol(ActingResourceOwner::GetKeyRow(key).mHash));
    };
    auto number = [](StyleGuide& guide, ActingKey key) {
        return *guide.GetOverrides()->GetKeyValue<float>(Symbol(ActingResourceOwner::GetKeyRow(key).mHash));
    };
    EXPECT_EQ(*plain.GetOverrides()->GetKeyValue<int32_t>(Symbol(kPriorityKey)), 30);
    EXPECT_FLOAT_EQ(number(plain, ActingKey::Key2), 0.25f);
    EXPECT_FLOAT_EQ(number(plain, ActingKey::Key3), 0.0f);
    EXPECT_FLOAT_EQ(number(plain, ActingKey::Key13), 0.0f); // a new key's value
    EXPECT_EQ(range(plain, ActingKey::Range9), (TRange<float>{0.0f, 0.0f}));
    // These ranges start at one to one, unlike Range9 above, which starts at zero to zero.
    for (ActingKey key :
         {ActingKey::Range5, ActingKey::Range7, ActingKey::Range10, ActingKey::Range11, ActingKey::Range12}) {
        EXPECT_EQ(range(plain, key), (TRange<float>{1.0f, 1.0f})) << static_cast<int>(key);
    }

    // Taken by reference: the assignments below change the shared switches themselves, and the
    // next guide built picks them up.
    PreferenceSwitches& settings = PreferenceSwitches::Get();
    settings.miStylePriority = 50;
    settings.mStyleFloat2 = 0.75f;
    settings.miStyleInt2 = 2;
    settings.mStyleRange2 = {0.5f, 3.0f};
    StyleGuide tuned;
    EXPECT_EQ(*tuned.GetOverrides()->GetKeyValue<int32_t>(Symbol(kPriorityKey)), 50);
    EXPECT_FLOAT_EQ(number(tuned, ActingKey::Key3), 0.75f);
    // The switch is a plain integer but the key holds an enum type, so the value 2 is looked for
    // in the enum's mVal.
    EXPECT_EQ(tuned.GetOverrides()
                  ->GetKeyValue<EnumeTangentModes>(
                      Symbol(ActingResourceOwner::GetKeyRow(ActingKey::TangentMode).mHash))
                  ->mVal,
              2);
    EXPECT_EQ(range(tuned, ActingKey::Range7), (TRange<float>{0.5f, 3.0f}));
    // Later changes do not reach existing guides.
    EXPECT_EQ(*plain.GetOverrides()->GetKeyValue<int32_t>(Symbol(kPriorityKey)), 30);
}

// Follows one guide through adding, finding and removing classes. The steps build on each other:
// ids come from the order of the adds, and the later removals rely on the default set before them.
TEST_F(StyleGuideTest, ClassesAreFoundByNameIdAndAlternateName) {
    StyleGuide guide;
    ActingPaletteClass* calm = guide.AddPaletteClass(true);
    calm->mName = "Calm";
    // The first class carries the second one's name as an alternate. A search that tried name and
    // alternates class by class would stop here for "Angry" and return the wrong class.
    calm->mAlternateNames.Push(String("Angry"));
    ActingPaletteClass* angry = guide.AddPaletteClass(true);
    angry->mName = "Angry";
    // Added without asking to be the default; it still takes the next id, 3.
    ActingPaletteClass* sad = guide.AddPaletteClass(false);
    sad->mName = "Sad";
    sad->mAlternateNames.Push(String("Blue"));
    EXPECT_EQ(calm->miUniqueID, 1);
    EXPECT_EQ(angry->miUniqueID, 2);
    EXPECT_EQ(guide.mDefPaletteClassID, 1) << "only the first class became default";
    angry->GetOverridesHandle(); // makes the class's set, linked to its parent
    EXPECT_TRUE(angry->GetOverrides()->IsMyParent(guide.GetOverridesHandle(), false));

    // Both names and alternate names match whatever their case: "cALM" finds Calm, and "blue"
    // finds Sad through its alternate "Blue".
    const struct {
        const char* mName;
        ActingPaletteClass* mExpected;
    } cases[] = {
        {"Calm", calm}, {"cALM", calm},     {"Angry", angry}, // a name beats an earlier alternate name
        {"blue", sad},  {"Happy", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guide.FindPaletteClassByName(String(c.mName)), c.mExpected) << c.mName;
    }
    // Three adds gave ids 1 to 3, so 3 is the last one found and 4 gives null.
    EXPECT_EQ(guide.FindPaletteClassByID(3), sad);
    EXPECT_EQ(guide.FindPaletteClassByID(4), nullptr);
    // An id that no class has is refused and the former default, id 1, stays in place.
    EXPECT_FALSE(guide.SetDefaultPaletteClass(9));
    EXPECT_EQ(guide.GetDefaultPaletteClass(), calm);
    EXPECT_TRUE(guide.SetDefaultPaletteClass(2));
    // The text lists the class names in stored order and then the default's name, with a space
    // after each word, the last included.
    EXPECT_STREQ(guide.WriteText().c_str(), "Calm Angry Sad Default: Angry ");
    // Class 2 is the default at this point, so its removal forces a new choice: of Calm and Sad,
    // Calm comes first and is taken.
    guide.RemovePaletteClass(2);
    EXPECT_EQ(guide.GetDefaultPaletteClass(), calm) << "the default passes to the first remaining class";
    guide.RemovePaletteClass(1);
    guide.RemovePaletteClass(3);
    // With the last class gone there is nothing to pass the default to, and the id returns to -1,
    // the value of a new guide.
    EXPECT_EQ(guide.mDefPaletteClassID, -1);
    EXPECT_STREQ(guide.WriteText().c_str(), "");

    // The first call makes the class and later calls return the same one, which is why the guide
    // still holds a single class after two calls.
    ActingPaletteClass* user = guide.GetUserPaletteClass();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->mName, ActingNames::GetUserPaletteClassName());
    EXPECT_EQ(guide.GetUserPaletteClass(), user);
    EXPECT_EQ(guide.mPaletteClassPtrs.GetSize(), 1);
    EXPECT_EQ(guide.mDefPaletteClassID, -1) << "the user class is not made default";

    user->AddPalette();
    // Set by hand to stand for a choice in progress; the reset called on the guide has to reach
    // into its classes to clear it to -1.
    user->mPendingRandomGroupID = 1;
    guide.ResetPaletteClassChoices();
    EXPECT_EQ(user->mPendingRandomGroupID, -1);
    // The guide holds one palette, and the call returns 1. The class itself stays, so user can
    // still be used on the next line.
    EXPECT_EQ(guide.RemoveAllPalettes(), 1);
    EXPECT_EQ(user->mPalettePtrs.GetSize(), 0);
}

TEST_F(StyleGuideTest, CopyingAGuideDuplicatesItsClassesWithTheirIds) {
    StyleGuide source;
    // The priority is set on the guide alone. A palette that reports 77 must therefore have found
    // it by way of the guide's set.
    source.GetOverrides()->SetKeyValue<int32_t>(Symbol(kPriorityKey), 77);
    for (const char* name : {"Calm", "Angry"}) {
        ActingPaletteClass* added = source.AddPaletteClass(true);
        added->mName = name;
        added->AddPalette();
    }
    // A default other than the first class shows that the copy takes the source's choice and does
    // not pick a new one.
    source.SetDefaultPaletteClass(2);
    source.mbGeneratesLookAts = false;
    StyleGuide target;
    // Copying replaces the target's content: this class must be gone afterwards, not stand beside
    // the copied ones.
    target.AddPaletteClass(true)->mName = "Old";
    StyleGuide::CopyFrom(source, target);
    EXPECT_EQ(Names(target), (std::vector<std::string>{"Calm", "Angry"}));
    EXPECT_EQ(target.mPaletteClassPtrs[0]->miUniqueID, 1);
    EXPECT_EQ(target.mPaletteClassPtrs[1]->miUniqueID, 2);
    EXPECT_EQ(target.mDefPaletteClassID, 2);
    // The id counter comes along with the ids. Were it left behind, a class added to the copy
    // could be given an id that a copied class already has.
    EXPECT_EQ(target.miNextUniqueID, source.miNextUniqueID);
    EXPECT_FALSE(target.mbGeneratesLookAts);
    // The classes are separate objects, so an edit to one guide's class does not show in the
    // other.
    EXPECT_NE(target.mPaletteClassPtrs[0].Get(), source.mPaletteClassPtrs[0].Get());
    ASSERT_EQ(target.mPaletteClassPtrs[1]->mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(target.mPaletteClassPtrs[1]->mPalettePtrs[0]->GetPriority(), 77)
        << "through the copied guide key";
    // Makes the class's set if it has none yet. Its parent must be the target's set; a link to the
    // source's would let later source edits show through.
    target.mPaletteClassPtrs[0]->GetOverridesHandle();
    EXPECT_TRUE(target.mPaletteClassPtrs[0]->GetOverrides()->IsMyParent(target.GetOverridesHandle(), false));
}

TEST_F(StyleGuideTest, MergingCopiesTheNamedMoodsOrEverythingAndRepairsAtOnce) {
    // "Angry" and "angry" differ only in case, so choosing one mood shows that merging compares
    // names exactly, unlike FindPaletteClassByName.
    Handle<StyleGuide> source = CachedGuide("merge_source.style", {"Calm", "Angry", "angry"});
    source.GetObject()->GetOverrides()->SetKeyValue<int32_t>(Symbol(kPriorityKey), 64);
    source.GetObject()->mbGeneratesLookAts = false;

    struct Case {
        const char* mName;
        std::vector<String> mMoods; // empty: a plain merge
        // The names expected after the merge: the target's own class stays first and the merged
        // ones follow in the source's order.
        std::vector<std::string> mNames;
        // Merging by mood brings classes only, so the guide keeps its own 30 and its look-at flag.
        // A plain merge also takes the source's 64 and its flag.
        int32_t mPriority;
        bool mbLookAts;
    };
    const Case cases[] = {
        {"one mood, exact case", {String("Angry")}, {"Mine", "Angry"}, 30, true},
        {"an unknown mood", {String("Happy")}, {"Mine"}, 30, true},
        {"everything", {}, {"Mine", "Calm", "Angry", "angry"}, 64, false},
    };
    for (const Case& c : cases) {
        StyleGuide target;
        target.AddPaletteClass(true)->mName = "Mine";
        MergeInMoodInfo moods;
        MergeInGuideInfo plain;
        // The two kinds of request go through one base reference. An empty mood list picks the
        // plain kind, which takes everything, not a mood request that names nothing.
        MergeInGuideInfo& info = c.mMoods.empty() ? plain : moods;
        for (const String& mood : c.mMoods) {
            moods.mMoodNames.insert(mood);
        }
        // Set through the reference, so the source lands in whichever request was picked.
        info.mhSrcGuide = source;
        StyleGuide::MergeIn(target, info);
        EXPECT_EQ(Names(target), c.mNames) << c.mName;
        EXPECT_EQ(*target.GetOverrides()->GetKeyValue<int32_t>(Symbol(kPriorityKey)), c.mPriority) << c.mName;
        EXPECT_EQ(target.mbGeneratesLookAts, c.mbLookAts) << c.mName;
        // Repaired at once: the default names a class and every id is distinct and at least 1.
        ASSERT_NE(target.GetDefaultPaletteClass(), nullptr) << c.mName;
        // Mine and the source's Calm both have id 1 in their own guides, so a plain merge has to
        // give out new ids for the four classes to stay distinct.
        std::vector<int32_t> ids;
        for (Ptr<ActingPaletteClass>& paletteClass : target.mPaletteClassPtrs) {
            EXPECT_GE(paletteClass->miUniqueID, 1) << c.mName;
            EXPECT_EQ(std::count(ids.begin(), ids.end(), paletteClass->miUniqueID), 0) << c.mName;
            // Added only after the count above, so an id is compared with those of earlier classes
            // and not with itself.
            ids.push_back(paletteClass->miUniqueID);
            paletteClass->GetOverridesHandle();
            EXPECT_TRUE(paletteClass->GetOverrides()->IsMyParent(target.GetOverridesHandle(), false))
                << c.mName;
        }
    }

    // A class the target held before a plain merge (its override set made, as after a read)
    // stays below the guide's set, and so inherits the keys the merge brought.
    {
        StyleGuide target;
        ActingPaletteClass* mine = target.AddPaletteClass(true);
        mine->mName = "Mine";
        // The set must exist before the merge: the point is that a link made earlier survives the
        // change to the guide's keys.
        mine->GetOverridesHandle();
        MergeInGuideInfo plain;
        plain.mhSrcGuide = source;
        StyleGuide::MergeIn(target, plain);
        ASSERT_NE(mine->GetOverrides(), nullptr);
        EXPECT_TRUE(mine->GetOverrides()->IsMyParent(target.GetOverridesHandle(), false));
        // The class set no priority of its own, so 64 can only come from its parent, the target
        // guide's set, which had 30 before the merge.
        const int32_t* priority = mine->GetOverrides()->GetKeyValue<int32_t>(Symbol(kPriorityKey), true);
        ASSERT_NE(priority, nullptr);
        EXPECT_EQ(*priority, 64);
    }

    // A source that does not load changes nothing.
    StyleGuide target;
    // The handle names a guide that is not cached. The merge must then leave the target without
    // classes.
    MergeInGuideInfo missing;
    missing.mhSrcGuide = Handle<StyleGuide>(Symbol("missing.style"));
    StyleGuide::MergeIn(target, missing);
    EXPECT_EQ(target.mPaletteClassPtrs.GetSize(), 0);
}

// The default project acting settings, written through a folder location and read back.
TEST_F(StyleGuideTest, DefaultAutoActingSettingsHoldTheirFortyFourKeys) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_auto_acting_" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left, so the file read below is
    // the one written here.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The inner block releases the location before the file is opened for reading.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<AutoActingDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        ASSERT_TRUE(StyleGuide::WriteDefaultAutoActingSettings(location));
    }
    std::ifstream file(folder / "project_auto_acting.prop", std::ios::binary);
    // Binary mode keeps the bytes unchanged. The extra parentheses around the first iterator stop
    // the line from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Ptr<DataStream> stream =
        CreateBufferStream(Symbol("project_auto_acting.prop"), bytes.data(), bytes.size());
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
    PropertySet set;
    ASSERT_EQ(PropertySet::MetaOp_Serialize(&set, Type<PropertySet>(), nullptr, &meta), MetaOpResult_Succeed);
    meta.Close();
    std::filesystem::remove_all(folder);

    // The total catches a key too many or too few; the checks below look up 15 of the 44 by name
    // or hash.
    EXPECT_EQ(set.GetNumKeys(false), 44);
    const struct {
        uint64_t mKey;
        int32_t mInt;
    } ints[] = {{0x79E37DC8F4EA91E5ull, 0}, {0xA398C78DEBB2D503ull, 10}, {0xE204FD2E718CCA1Bull, 30}};
    for (const auto& row : ints) {
        // Presence is asserted before the value is read, so a missing key stops the test with its
        // hash in the message instead of dereferencing null.
        ASSERT_NE(set.GetKeyValue<int32_t>(Symbol(row.mKey)), nullptr) << std::hex << row.mKey;
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol(row.mKey)), row.mInt) << std::hex << row.mKey;
    }
    // The key column is a Symbol here, not a number, so that keys known by hash and keys known by
    // text fit in one table.
    const struct {
        Symbol mKey;
        float mValue;
    } floats[] = {{Symbol(0x31E84EFD0F4F164Aull), 0.3f},
                  {Symbol(0xA88B3F9F7218A160ull), -1.0f},
                  {Symbol(0x12C9352DE9F6D9B3ull), 0.1f},
                  {Symbol("Style Idle Base Transition Time"), 0.5f}};
    for (const auto& row : floats) {
        ASSERT_NE(set.GetKeyValue<float>(row.mKey), nullptr);
        EXPECT_FLOAT_EQ(*set.GetKeyValue<float>(row.mKey), row.mValue);
    }
    const struct {
        Symbol mKey;
        bool mValue;
    } bools[] = {{Symbol(PreferenceSwitches::kActingStoredSwitchKey), false},
                 {Symbol(PreferenceSwitches::kActingPathSwitchKey), false},
                 {Symbol(PreferenceSwitches::kWalkGraphIdleRefreshKey), false},
                 {Symbol(0x6961EFFDCDAE4D59ull), true},
                 {Symbol("Use New Style Idles"), true}};
    for (const auto& row : bools) {
        ASSERT_NE(set.GetKeyValue<bool>(row.mKey), nullptr);
        EXPECT_EQ(*set.GetKeyValue<bool>(row.mKey), row.mValue);
    }
    ASSERT_NE(set.GetKeyValue<TRange<float>>(Symbol(0x6DA3E623CF54498Aull)), nullptr);
    EXPECT_EQ(*set.GetKeyValue<TRange<float>>(Symbol(0x6DA3E623CF54498Aull)), (TRange<float>{1.0f, 1.0f}));
    ASSERT_NE(set.GetKeyValue<String>(Symbol("Style Guide Preview Agent")), nullptr);
    EXPECT_TRUE(set.GetKeyValue<String>(Symbol("Style Guide Preview Lip Sync"))->empty());
}

// --- References ---

TEST_F(StyleGuideTest, ReferenceSettersKeepOnlyIdsTheLoadedGuideHas) {
    Handle<StyleGuide> bob = CachedGuide("bob.style", {"Calm", "Angry", "Sad"});
    StyleGuide* guide = bob.GetObject();
    // The default is moved off the first class, so that a reference which simply took class 1
    // would be noticed.
    guide->SetDefaultPaletteClass(2);
    // The group belongs to class 2, the class the reference stands on when the group id is set
    // below.
    ActingPaletteGroup* extra = guide->FindPaletteClassByID(2)->AddPaletteGroupNamed(String("Loud"));

    StyleGuideRef reference;
    reference.SetStyleGuide(bob);
    EXPECT_EQ(reference.mPaletteClassUID, 2) << "the default class";
    EXPECT_TRUE(reference.HasPaletteClass());
    reference.SetPaletteClassGroupUID(extra->miUniqueID);
    EXPECT_EQ(reference.mPaletteClassGroupUID, extra->miUniqueID);
    // An id that does not exist clears the field to -1; the valid id set before is not kept.
    reference.SetPaletteClassGroupUID(99);
    EXPECT_EQ(reference.mPaletteClassGroupUID, -1);
    reference.SetPaletteClassUID(3);
    EXPECT_EQ(reference.GetPaletteClass(), guide->FindPaletteClassByID(3));
    // Class ids follow the same rule: 44 does not leave the reference on class 3 but on no class.
    reference.SetPaletteClassUID(44);
    EXPECT_EQ(reference.mPaletteClassUID, -1);
    EXPECT_FALSE(reference.HasPaletteClass());

    // Without a loadable guide the ids are stored as given.
    StyleGuideRef unloaded;
    // With no guide to ask for a default, the class id becomes -1. The setters that follow cannot
    // check their ids, so they keep them.
    unloaded.SetStyleGuide(Handle<StyleGuide>(Symbol("nobody.style")));
    EXPECT_EQ(unloaded.mPaletteClassUID, -1);
    unloaded.SetPaletteClassUID(44);
    unloaded.SetPaletteClassGroupUID(45);
    EXPECT_EQ(unloaded.mPaletteClassUID, 44);
    EXPECT_EQ(unloaded.mPaletteClassGroupUID, 45);
    EXPECT_EQ(unloaded.GetPaletteClass(), nullptr);

    // A copy is equal, group id and palette flags included.
    reference.SetPaletteClassUID(2);
    reference.SetPaletteClassGroupUID(extra->miUniqueID);
    // Two different flags, so that a copy which lost their order or values would show.
    reference.mPalettesUsed.Push(true);
    reference.mPalettesUsed.Push(false);
    StyleGuideRef copy(reference);
    // Default-built first and assigned on the next line, which exercises the assignment operator;
    // the line above uses the copy constructor.
    StyleGuideRef assigned;
    assigned = reference;
    for (const StyleGuideRef* other : {&copy, &assigned}) {
        EXPECT_EQ(other->mhStyleGuide.GetNameValue(), reference.mhStyleGuide.GetNameValue());
        EXPECT_EQ(other->mPaletteClassUID, 2);
        EXPECT_EQ(other->mPaletteClassGroupUID, extra->miUniqueID);
        ASSERT_EQ(other->mPalettesUsed.GetSize(), 2);
        EXPECT_TRUE(other->mPalettesUsed[0]);
        EXPECT_FALSE(other->mPalettesUsed[1]);
    }
}

// A reference moves to the override only when a matching class is found there. Otherwise guide,
// class and flag all stay as they were, so it never ends up with one guide and a class id meant
// for another.
TEST_F(StyleGuideTest, ReferencesFollowAnOverrideGuideToTheClassOfTheSameRole) {
    Handle<StyleGuide> bob = CachedGuide("bob.style", {"Calm", "Angry"});
    Handle<StyleGuide> stand = CachedGuide("stand_in.style", {"Sleepy", "ANGRY", "Calm"});
    stand.GetObject()->SetDefaultPaletteClass(3);
    Handle<StyleGuide> bare = CachedGuide("bare.style", {"Sleepy"});

    struct Case {
        const char* mName;
        int32_t mClass;
        Handle<StyleGuide> mOverride;
        bool mbOverridden;
        uint64_t mGuide;
        int32_t mExpectedClass;
    };
    // With Angry as class 2 of bob.style, stand_in.style offers ANGRY, also id 2, while bare.style
    // has only Sleepy, so that reference stays on bob.style.
    const Case cases[] = {
        {"default class to the override's default", 1, stand, true, stand.GetNameValue(), 3},
        {"a class by name, ignoring case", 2, stand, true, stand.GetNameValue(), 2},
        {"no class of that name", 2, bare, false, bob.GetNameValue(), 2},
        {"no override", 2, Handle<StyleGuide>(), false, bob.GetNameValue(), 2},
        {"an override that does not load", 2, Handle<StyleGuide>(Symbol("gone.style")), false,
         bob.GetNameValue(), 2},
    };
    for (const Case& c : cases) {
        StyleGuideRef reference;
        reference.SetStyleGuide(bob);
        reference.SetPaletteClassUID(c.mClass);
        // Written straight to the field because the setter keeps only ids the loaded guide has.
        // Resolving must leave the group id alone whether or not the guide changes.
        reference.mPaletteClassGroupUID = 17;
        reference.ResolveOverrideTo(c.mOverride);
        EXPECT_EQ(reference.mOverridden, c.mbOverridden) << c.mName;
        EXPECT_EQ(reference.mhStyleGuide.GetNameValue(), c.mGuide) << c.mName;
        EXPECT_EQ(reference.mPaletteClassUID, c.mExpectedClass) << c.mName;
        EXPECT_EQ(reference.mPaletteClassGroupUID, 17) << c.mName;
        // A second resolution changes nothing more.
        reference.ResolveOverrideTo(bob);
        EXPECT_EQ(reference.mhStyleGuide.GetNameValue(), c.mbOverridden ? c.mGuide : bob.GetNameValue())
            << c.mName;
    }
}

// A reference's stored form, by hand: mhStyleGuide, the two ids, mOverridden, the older index
// and mPalettesUsed.
ByteVector ReferenceFile(const char* guide, int32_t classId, int32_t index) {
    // The values must be written in the order of the layout list below, since the reader takes
    // them one after another by position.
    ChoreBytes b;
    const size_t handle = b.Begin(); // mhStyleGuide
    b.Sym(guide);
    b.End(handle);
    b.U32(static_cast<uint32_t>(classId)); // mPaletteClassUID
    // The cast keeps the bit pattern, so the four bytes are those of a signed -1.
    b.U32(static_cast<uint32_t>(-1));      // mPaletteClassGroupUID
    b.Bool(false);                         // mOverridden
    // An index of -1 marks the current form, where the class id counts as stored. Another value
    // asks the reader to convert it.
    b.U32(static_cast<uint32_t>(index));   // mPaletteClassIndex
    const size_t used = b.Begin();         // mPalettesUsed
    b.U32(2);
    b.Bool(true);
    b.Bool(false);
    b.End(used);
    // The last value of each row says whether the member has a block around it: true for the
    // handle and the array, written between Begin and End, false for the plain values.
    const uint32_t layout = LayoutCrc(true, {{"mhStyleGuide", Type<Handle<StyleGuide>>(), true},
                                             {"mPaletteClassUID", Type<int32_t>(), false},
                                             {"mPaletteClassGroupUID", Type<int32_t>(), false},
                                             {"mOverridden", Type<bool>(), false},
                                             {"mPaletteClassIndex", Type<int32_t>(), false},
                                             {"mPalettesUsed", Type<DArray<bool>>(), true}});
    return MakeFile({{Type<StyleGuideRef>()->mHash, layout}, Current(Type<Symbol>())}, b.mData,
                    b.SymbolTexts());
}

TEST_F(StyleGuideTest, ReferencesConvertTheOlderClassIndexOnRead) {
    Handle<StyleGuide> trio = CachedGuide("trio.style", {"One", "Two", "Three"});
    // The default is the third class, so falling back to it gives 3 and cannot be mistaken for the
    // stored id 1 or for index 1.
    trio.GetObject()->SetDefaultPaletteClass(3);
    struct Case {
        const char* mName;
        const char* mGuide;
        int32_t mIndex;
        bool mbModified;
        int32_t mClass;
    };
    // The stored class id is 1 throughout. Index 1 counts from zero and so gives the second class,
    // id 2; index 7 is past the three classes and gives the default, 3; without a guide the stored
    // id stays.
    const Case cases[] = {
        {"current form", "trio.style", -1, false, 1},
        {"index 1", "trio.style", 1, true, 2},
        {"index outside", "trio.style", 7, true, 3},
        {"guide does not load", "gone.style", 1, true, 1},
    };
    for (const Case& c : cases) {
        StyleGuideRef reference;
        const ReadResult read = Read(ReferenceFile(c.mGuide, 1, c.mIndex), &reference, Type<StyleGuideRef>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << c.mName;
        EXPECT_TRUE(read.mbConsumedSection) << c.mName;
        // The stream is flagged whenever an older index was stored, even when the guide did not
        // load and the class id stayed the same.
        EXPECT_EQ((read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember) != 0, c.mbModified)
            << c.mName;
        EXPECT_EQ(reference.mPaletteClassUID, c.mClass) << c.mName;
        // The index is cleared in each case, so a reference written after reading is in the
        // current form.
        EXPECT_EQ(reference.mPaletteClassIndex, -1) << c.mName;
        EXPECT_EQ(reference.mhStyleGuide.GetNameValue(), Symbol(c.mGuide).GetCRC()) << c.mName;
        ASSERT_EQ(reference.mPalettesUsed.GetSize(), 2) << c.mName;
        EXPECT_TRUE(reference.mPalettesUsed[0]) << c.mName;
    }
    // Only the current form can come back byte for byte: an older index would be converted on read
    // and written as -1.
    const ByteVector file = ReferenceFile("trio.style", 2, -1);
    StyleGuideRef reference;
    ASSERT_EQ(Read(file, &reference, Type<StyleGuideRef>()).mResult, MetaOpResult_Succeed);
    const WriteResult written = Write(&reference, Type<StyleGuideRef>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
    // A cut file fails.
    const ByteVector section = Section1(file);
    // Fourteen bytes cannot hold the stored form, as its two ids, the index and the flag count
    // alone take sixteen. The read must report the failure.
    StyleGuideRef cut;
    EXPECT_NE(Read(WithSection1(file, ByteVector(section.begin(), section.begin() + 14)), &cut,
                   Type<StyleGuideRef>())
                  .mResult,
              MetaOpResult_Succeed);
}

} // namespace
} // namespace acting_test
