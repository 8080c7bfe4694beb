// Behaviour of acting resources, palettes, accent palettes and palette classes: the acting keys
// and their readers, copying overrides, the random choice of resources and groups, group names
// and removal, copies that duplicate what they own, and copying a class into another.
#include "Core/Math/RandomXorShift.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Chore/Acting/ActingNames.h"

#include <gtest/gtest.h>

#include <set>

namespace acting_test {
namespace {

// Restores the shared generator after a test that seeds it.
class RandomScope {
public:
    // The constructor copies the generator's whole state and the destructor assigns it back.
    // Declare the scope before the first seeding or draw in a test, or the saved state is already
    // a changed one.
    RandomScope() : mSaved(GetGlobalRandom()) {}
    ~RandomScope() { GetGlobalRandom() = mSaved; }

private:
    // Held by value: a reference would follow the seeding and leave nothing to restore.
    RandomXorShift mSaved;
};

// Resources land in list order, so a test can address them by position. They are added as
// animations because a class the owner does not accept leaves the new resource without a name.
void AddResources(ActingPalette& palette, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        palette.AddResource(Symbol(name), Type<Animation>());
    }
}

// Checks the choice against the set of indexes each row allows, over 20 seeds, since one seed
// could land on a permitted index by luck. The marks decide which indexes remain; when they cover
// several resources completely, they are cleared and the latest one is still avoided.
TEST_F(ActingFixture, ChooseResourceIndexTable) {
    RandomScope random;
    struct Case {
        const char* mName;
        int32_t mResources;
        // Order matters here: the marks are applied from left to right, and the last one counts as
        // the most recently used. With {0, 1} the latest is 1, so the fresh round may only give 0.
        std::vector<int32_t> mMarked;
        std::set<int32_t> mAllowed;
    };
    // The edges are the two smallest counts: -1 stands for an empty palette, and a single resource
    // is chosen again even when marked, because leaving it out would leave nothing. With {2, 0} of
    // three, index 1 is the one unmarked, so the seed cannot matter.
    const Case cases[] = {
        {"no resources", 0, {}, {-1}},
        {"one resource", 1, {}, {0}},
        {"one resource, marked", 1, {0}, {0}},
        {"two, first marked", 2, {0}, {1}},
        {"two, both marked: marks cleared, the last marked left out", 2, {0, 1}, {0}},
        {"three, none marked", 3, {}, {0, 1, 2}},
        {"three, two marked", 3, {2, 0}, {1}},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            GetGlobalRandom().Seed(seed, 0, 0, 0);
            // A new palette for each seed, so that marks and the last index of one run cannot
            // narrow the choice in the next.
            ActingPalette palette;
            for (int32_t i = 0; i < c.mResources; ++i) {
                palette.AddResource(Symbol(("r" + std::to_string(i)).c_str()), Type<Animation>());
            }
            for (int32_t index : c.mMarked) {
                palette.MarkResourceUsed(index);
            }
            const int32_t chosen = palette.ChooseResourceIndex();
            EXPECT_TRUE(c.mAllowed.count(chosen) == 1) << c.mName << ": " << chosen;
        }
    }
    // Three resources, none marked: every index is chosen sooner or later.
    ActingPalette palette;
    AddResources(palette, {"a", "b", "c"});
    std::set<int32_t> seen;
    // The table only rules out wrong indexes; this part shows that no valid one is starved.
    // Nothing is marked between draws, and with three equally likely indexes 64 draws would miss
    // one with a chance of about 3 * (2/3)^64, which is negligible.
    for (int i = 0; i < 64; ++i) {
        seen.insert(palette.ChooseResourceIndex());
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
}

TEST_F(ActingFixture, NewPalettesHaveTheirDefaults) {
    ActingPalette palette;
    EXPECT_STREQ(palette.mName.c_str(), "please enter palette name");
    EXPECT_EQ(palette.mActiveDuring.mVal, 2);
    EXPECT_EQ(palette.mTimeBetweenActions, (TRange<float>{2.0f, 10.0f}));
    EXPECT_EQ(palette.mValidIntensityRange, (TRange<float>{0.0f, 2.0f}));
    EXPECT_EQ(palette.mGroupMembershipUID, -1);
    EXPECT_EQ(palette.mJunket, 1);
    EXPECT_EQ(palette.mLastResourceIndex, -1);
    EXPECT_EQ(palette.mFirstActionDelayRange, (TRange<float>{0.0f, 0.0f})); // no preferences here
    // Without resources: nothing playable, and loading the dependent resources succeeds.
    EXPECT_FALSE(palette.HasPlayableResource());
    // An empty palette has nothing to load, and that counts as success rather than failure, so a
    // caller need not test for resources first.
    EXPECT_EQ(ActingPalette::MetaLoadAndLockResources(&palette, Type<ActingPalette>(), nullptr, nullptr),
              MetaOpResult_Succeed);
    ActingPaletteClass empty;
    EXPECT_FALSE(empty.HasPlayableResources());

    // The constructor argument becomes the group membership, here 3; the plain palette above, made
    // without one, has -1, which means no group was given.
    ActingAccentPalette accent(3);
    EXPECT_STREQ(accent.mName.c_str(), "please enter accent palette name");
    EXPECT_EQ(accent.mMoodOverrunAllowed.mVal, 0);
    EXPECT_FALSE(accent.mDisableAct);
    EXPECT_EQ(accent.mGroupMembershipUID, 3);
    EXPECT_EQ(accent.mTrackID, 1);
    EXPECT_FLOAT_EQ(accent.mRandomChance, 1.0f);
    // A copied accent palette keeps the same start.
    ActingAccentPalette source;
    // Both fields are set away from the accent defaults on purpose. If CopyTo carried them over,
    // the target would show 1 and true instead of 0 and false.
    source.mMoodOverrunAllowed.mVal = 1;
    source.mDisableAct = true;
    ActingAccentPalette target;
    UID::Generator ids;
    ActingAccentPalette::CopyTo(source, target, ids, Handle<PropertySet>(), nullptr);
    EXPECT_EQ(target.mMoodOverrunAllowed.mVal, 0);
    EXPECT_FALSE(target.mDisableAct);
}

// The typed readers answer the table's default for an absent key or a key of another class.
TEST_F(ActingFixture, ActingKeyReadersAndAccessors) {
    ActingPalette palette;
    EXPECT_EQ(palette.GetPriority(), -9999);
    EXPECT_FLOAT_EQ(palette.GetFloatKey(ActingKey::Key2), 0.25f);
    EXPECT_FLOAT_EQ(palette.GetFloatKey(ActingKey::Key3), -9999.0f);
    EXPECT_FLOAT_EQ(palette.GetFloatKey(ActingKey::Key13), -1.0f);
    EXPECT_EQ(palette.GetTangentMode(), 4);
    // The key now exists but holds a float, so the int reader must check the stored class and not
    // just the presence of the key. It answers -9999 as if the key were absent, instead of reading
    // the float's bits as an integer.
    palette.GetOverrides()->SetKeyValue(Symbol(kPriorityKey), 2.5f); // a float under an int key
    EXPECT_EQ(palette.GetPriority(), -9999);
    // The setter has to replace the value of the wrong class as well; otherwise the reader would
    // go on answering the default.
    palette.SetPriority(40);
    EXPECT_EQ(palette.GetPriority(), 40);

    // The priority key is already in the set at this point, so the count of 13 also shows that
    // filling in the keys does not add a second one.
    palette.CreateActingKeys();
    EXPECT_EQ(palette.GetOverrides()->GetNumKeys(false), 13);
    for (int32_t key = 0; key < static_cast<int32_t>(ActingKey::Count); ++key) {
        const ActingResourceOwner::KeyRow& row = ActingResourceOwner::GetKeyRow(static_cast<ActingKey>(key));
        // The row's type entry is a function and has to be called to get the class description.
        // Comparing it with the class stored in the set ties the created keys to the table the
        // typed readers use.
        EXPECT_EQ(palette.GetOverrides()->GetKeyMetaClassDescription(Symbol(row.mHash)), row.mpType()) << key;
    }

    // A range key lives where it is found: a parent's storage when the parent holds it, else a
    // new key of the own set.
    ActingPaletteClass owner;
    // The palette is added before the class gets its key, and the lookup below still finds it, so
    // inheritance works through the live parent link and not through values taken over when the
    // palette was made.
    ActingPalette* child = owner.AddPalette();
    owner.CreateOverrides(true);
    owner.GetOverrides()->SetKeyValue(Symbol(ActingResourceOwner::GetKeyRow(ActingKey::Range7).mHash),
                                      TRange<float>{1.0f, 3.0f});
    TRange<float>* inherited = owner.GetOverrides()->GetKeyValue<TRange<float>>(
        Symbol(ActingResourceOwner::GetKeyRow(ActingKey::Range7).mHash), false);
    // The pointers are compared, not the values: the child gets the parent's own storage. Writing
    // through the result would therefore change the range for everything else that inherits it
    // from this class.
    EXPECT_EQ(child->GetRangeKey(ActingKey::Range7), inherited);
    TRange<float>* own = child->GetRangeKey(ActingKey::Range9);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(child->GetOverrides()->ExistKey(
        Symbol(ActingResourceOwner::GetKeyRow(ActingKey::Range9).mHash), false));
    // Key2 is read as a float elsewhere in this test, so asking for it as a range answers null.
    // Callers have to check the pointer before using it.
    EXPECT_EQ(child->GetRangeKey(ActingKey::Key2), nullptr);
    EXPECT_NE(child->GetResourceGroups(), nullptr);
}

TEST_F(ActingFixture, ResourceOwnerAddFindRemove) {
    struct Case {
        const char* mName;
        const char* mResource;
        MetaClassDescription* mpType;
        bool mbNamed;
    };
    // A resource is created in each row; the class only decides whether it gets its name. An
    // unsupported class and a null class both give an unnamed resource, so a non-null result alone
    // does not prove that the name was accepted.
    const Case cases[] = {
        {"animation", "wave.anm", Type<Animation>(), true},
        {"chore", "talk.chore", Type<Chore>(), true},
        {"other class", "wave.anm", Type<PropertySet>(), false},
        {"no class", "wave.anm", nullptr, false},
    };
    for (const Case& c : cases) {
        ActingPalette palette;
        ActingResource* resource = palette.AddResource(Symbol(c.mResource), c.mpType);
        ASSERT_NE(resource, nullptr) << c.mName;
        EXPECT_EQ(!resource->mResource.GetName().IsEmpty(), c.mbNamed) << c.mName;
        EXPECT_EQ(resource->mValidIntensityRange, (TRange<float>{0.0f, 2.0f})) << c.mName;
        EXPECT_EQ(resource->GetParentProperties(), palette.GetOverridesHandle()) << c.mName;
    }
    ActingPalette palette;
    // The name "a.anm" is there twice, at positions 0 and 2, to show what removal by name does
    // with duplicates.
    AddResources(palette, {"a.anm", "b.anm", "a.anm", "c.anm"});
    EXPECT_EQ(palette.FindResource(Symbol("b.anm")), palette.mResourcePtrs[1]);
    // Symbols compare without regard to case, so the upper-case spelling finds "c.anm".
    EXPECT_TRUE(palette.HasResource(Symbol("C.ANM")));
    EXPECT_EQ(palette.FindResource(Symbol("z.anm")), nullptr);
    // Removal takes out both entries with this name and closes the gaps: four resources become
    // two, with "b.anm" moving from 1 to 0 and "c.anm" from 3 to 1. Indexes and resource pointers
    // taken earlier must not be used after it.
    palette.RemoveResource(Symbol("a.anm"));
    ASSERT_EQ(palette.mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(palette.mResourcePtrs[0]->mResource.GetName(), Symbol("b.anm"));
    EXPECT_EQ(palette.mResourcePtrs[1]->mResource.GetName(), Symbol("c.anm"));
    palette.RemoveResource(Symbol("z.anm"));
    EXPECT_EQ(palette.mResourcePtrs.GetSize(), 2);
}

// CopyOverridesTo: the new parent when usable, else the target's one parent, else none.
TEST_F(ActingFixture, CopyOverridesToParentRules) {
    ActingPaletteClass first;
    ActingPaletteClass second;
    const Handle<PropertySet> a = first.GetOverridesHandle();
    const Handle<PropertySet> b = second.GetOverridesHandle();
    ActingPalette source;
    source.SetPriority(7);

    // The target starts below b, so ending below a shows that a usable new parent wins over an
    // existing one.
    ActingPalette usable(-1);
    usable.SetParentProperties(b);
    source.CopyOverridesTo(usable, a);
    EXPECT_EQ(usable.GetParentProperties(), a);
    EXPECT_EQ(usable.GetPriority(), 7);

    // An empty handle is not a usable parent, so the target's single existing parent b stays. Both
    // the stored parent handle and the parent list of the set are checked, as the two have to
    // agree.
    ActingPalette keeps;
    keeps.CreateOverrides(false);
    keeps.SetParentProperties(b);
    source.CopyOverridesTo(keeps, Handle<PropertySet>());
    EXPECT_EQ(keeps.GetParentProperties(), b);
    EXPECT_TRUE(keeps.GetOverrides()->IsMyParent(b, false));

    ActingPalette several;
    several.SetParentProperties(a);
    several.CreateOverrides(true);
    // This gives the set a second parent next to a. With two candidates and no new parent there is
    // no single one to keep, so the copy drops both.
    several.GetOverrides()->AddParent(b, false, true, false, false);
    source.CopyOverridesTo(several, Handle<PropertySet>());
    EXPECT_TRUE(several.GetParentProperties().IsEmpty());
    EXPECT_TRUE(several.GetOverrides()->GetParentList().IsEmpty());

    // Copying replaces the target's keys and does not merge them: a source without keys removes
    // the target's priority of 3. The check accepts a target with no set as well as one whose set
    // lacks the key.
    ActingPalette empty;
    ActingPalette target;
    target.SetPriority(3);
    empty.CopyOverridesTo(target, a);
    EXPECT_EQ(target.GetOverrides() != nullptr &&
                  target.GetOverrides()->ExistKey(Symbol(kPriorityKey), false),
              false);
}

TEST_F(ActingFixture, CopyingPalettesAndClassesDuplicatesWhatTheyOwn) {
    ActingPaletteClass source;
    source.mName = "Bob";
    source.CreateOverrides(true);
    // The palette gets no priority of its own, so a later reading of 6 can only come through a
    // parent set.
    source.GetOverrides()->SetKeyValue(Symbol(kPriorityKey), int32_t{6}); // a key on the class
    ActingPalette* palette = source.AddPalette();
    AddResources(*palette, {"wave.anm", "bow.anm"});
    palette->SetFloatKey(ActingKey::Key2, 0.5f);
    source.AddAccentPalette()->AddResource(Symbol("nod.anm"), Type<Animation>());
    source.AddPaletteGroup("Angry");

    {
        // Inside its own scope, so that the copy and the array are destroyed before the last
        // checks. If any owned object were shared, the source would then be left with dangling
        // pointers.
        ActingPaletteClass copy(source);
        ASSERT_EQ(copy.mPalettePtrs.GetSize(), 1);
        ASSERT_EQ(copy.mPaletteGroupPtrs.GetSize(), 2);
        ASSERT_EQ(copy.mAccentPalettePtrs.GetSize(), 1);
        // The objects must be different while their ids stay equal: palettes name their group by
        // id, so changed ids would break the membership inside the copy.
        EXPECT_NE(copy.mPalettePtrs[0].Get(), palette);
        EXPECT_NE(copy.mPaletteGroupPtrs[0].Get(), source.mPaletteGroupPtrs[0].Get());
        EXPECT_EQ(copy.mPalettePtrs[0]->miUniqueID, palette->miUniqueID);
        EXPECT_EQ(copy.mPaletteGroupPtrs[1]->miUniqueID, source.mPaletteGroupPtrs[1]->miUniqueID);
        ActingPalette& copied = *copy.mPalettePtrs[0];
        ASSERT_EQ(copied.mResourcePtrs.GetSize(), 2);
        EXPECT_NE(copied.mResourcePtrs[0], palette->mResourcePtrs[0]);
        EXPECT_EQ(copied.mResourcePtrs[1]->mResource.GetName(), Symbol("bow.anm"));
        // The copied palette must hang below the copy's set. The priority check further down could
        // not tell the two classes apart, since both hold 6.
        EXPECT_TRUE(copied.GetOverrides()->IsMyParent(copy.GetOverridesHandle(), false));
        EXPECT_EQ(copied.mResourcePtrs[0]->GetParentProperties(), copied.GetOverridesHandle());
        EXPECT_FLOAT_EQ(copied.GetFloatKey(ActingKey::Key2), 0.5f);
        EXPECT_EQ(copied.GetPriority(), 6); // through the copied class's own set
        // Array copies of classes duplicate as well (the copy above is destroyed at the end of
        // this scope; the source must keep everything).
        DCArray<ActingPaletteClass> classes;
        classes.Push(source);
        classes.Push(source);
        // Removing the first element moves the second one down and destroys one class. The
        // survivor must still have its palette with both resources.
        classes.RemoveElement(0);
        ASSERT_EQ(classes.GetSize(), 1);
        EXPECT_EQ(classes[0].mPalettePtrs[0]->mResourcePtrs.GetSize(), 2);
    }
    EXPECT_EQ(palette->mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(palette->mResourcePtrs[0]->mResource.GetName(), Symbol("wave.anm"));
}

TEST_F(ActingFixture, PaletteCopyToTakesANewIdAndKeepsTheTargetsOwnFields) {
    ActingPalette source(5);
    // The source id 2 is far from the generator's 30, so the result shows clearly which of the two
    // the target took.
    source.miUniqueID = 2;
    source.mName = "talk";
    source.mDisableAct = true;
    source.mJunket = 9;
    source.mFlags.mFlags = 1;
    AddResources(source, {"a.anm", "b.anm", "c.anm"});
    ActingPalette target;
    // A value unlike the source's 9, to show that this field of the target is left alone by the
    // copy.
    target.mJunket = 4;
    AddResources(target, {"old.anm"});
    UID::Generator ids;
    ids.miNextUniqueID = 30;
    // Draws one id for the palette, so the generator goes from 30 to 31. Name, group membership
    // and resources come from the source, while the disable switch, the junket value and the flags
    // do not.
    ActingPalette::CopyTo(source, target, ids, Handle<PropertySet>(), nullptr);
    EXPECT_EQ(target.miUniqueID, 30);
    EXPECT_EQ(ids.miNextUniqueID, 31);
    EXPECT_STREQ(target.mName.c_str(), "talk");
    EXPECT_EQ(target.mGroupMembershipUID, 5);
    EXPECT_FALSE(target.mDisableAct);
    EXPECT_EQ(target.mJunket, 4);
    EXPECT_EQ(target.mFlags.mFlags, 0u);
    // The target's earlier "old.anm" is gone: the resource list is replaced, not extended, and the
    // new resources are linked to the target's own set.
    ASSERT_EQ(target.mResourcePtrs.GetSize(), 3);
    const char* names[] = {"a.anm", "b.anm", "c.anm"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(target.mResourcePtrs[i]->mResource.GetName(), Symbol(names[i]));
        EXPECT_EQ(target.mResourcePtrs[i]->GetParentProperties(), target.GetOverridesHandle());
    }
}

TEST_F(ActingFixture, GroupNamesDefaultAndRemoval) {
    ActingPaletteClass bob;
    ASSERT_EQ(bob.mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_STREQ(bob.GetDefaultPaletteGroup()->mName.c_str(), "Default");
    EXPECT_STREQ(bob.AddPaletteGroup(String())->mName.c_str(), "New Group 1");
    EXPECT_STREQ(bob.AddPaletteGroup(String())->mName.c_str(), "New Group 2");
    ActingPaletteClass other;
    // The number is chosen by looking for a free name without regard to case. "NEW GROUP 1"
    // therefore occupies 1, and the next unnamed group becomes "New Group 2".
    other.AddPaletteGroup("NEW GROUP 1");
    EXPECT_STREQ(other.AddPaletteGroup(String())->mName.c_str(), "New Group 2");
    EXPECT_STREQ(other.AddPaletteGroup("Angry")->mName.c_str(), "Angry");

    const int32_t defaultId = bob.mDefaultPaletteGroupID;
    ActingPaletteGroup* angry = bob.AddPaletteGroup("Angry");
    const int32_t angryId = angry->miUniqueID;
    // An id that belongs to no group is refused and the default stays as it was, so the default id
    // keeps pointing to an existing group.
    EXPECT_FALSE(bob.SetDefaultPaletteGroup(999));
    EXPECT_EQ(bob.mDefaultPaletteGroupID, defaultId);
    ActingPalette* kept = bob.AddPalette();
    kept->mGroupMembershipUID = angryId;
    ActingAccentPalette* accent = bob.AddAccentPalette();
    accent->mGroupMembershipUID = angryId;
    bob.RemovePaletteGroup(defaultId, true); // refused: the default group
    EXPECT_NE(bob.FindPaletteGroup(defaultId), nullptr);
    // With false the palettes of the group survive and move to the default group, which is why the
    // default group itself cannot be removed. Accent palettes are not moved and keep the id they
    // had.
    bob.RemovePaletteGroup(angryId, false);
    EXPECT_EQ(bob.FindPaletteGroup(angryId), nullptr);
    EXPECT_EQ(kept->mGroupMembershipUID, defaultId);
    EXPECT_EQ(accent->mGroupMembershipUID, angryId);

    ActingPaletteGroup* calm = bob.AddPaletteGroup("Calm");
    ActingPalette* dropped = bob.AddPalette();
    dropped->mGroupMembershipUID = calm->miUniqueID;
    // With true the palettes in the group are removed along with it, so the pointer "dropped" must
    // not be used from here on. Of the two palettes only "kept" is left, now listed under the
    // default group.
    bob.RemovePaletteGroup(calm->miUniqueID, true);
    EXPECT_EQ(bob.mPalettePtrs.GetSize(), 1);
    DCArray<Ptr<ActingPalette>> inGroup;
    bob.GetPalettesInGroup(inGroup, defaultId);
    ASSERT_EQ(inGroup.GetSize(), 1);
    EXPECT_EQ(inGroup[0].Get(), kept);
}

TEST_F(ActingFixture, RandomGroupChoiceTable) {
    RandomScope random;
    struct Case {
        const char* mName;
        std::vector<float> mWeights;
        std::set<int32_t> mAllowed; // group positions
    };
    const Case cases[] = {
        {"every weight 0: the first group", {0.0f, 0.0f, 0.0f}, {0}},
        {"one weighted group", {0.0f, 1.0f, 0.0f}, {1}},
        {"last weighted group", {0.0f, 0.0f, 3.0f}, {2}},
        {"two weighted groups", {1.0f, 0.0f, 1.0f}, {0, 2}},
    };
    for (const Case& c : cases) {
        ActingPaletteClass bob;
        // Position 0 is the default group that a new class already has, so the loop adds groups
        // from position 1 on and the positions match the weights.
        bob.mPaletteGroupPtrs[0]->mWeight = c.mWeights[0];
        for (size_t i = 1; i < c.mWeights.size(); ++i) {
            bob.AddPaletteGroup(String())->mWeight = c.mWeights[i];
        }
        std::set<int32_t> seen;
        // Each row starts from the same generator state, which makes the draws repeatable and
        // independent of the order of the rows.
        GetGlobalRandom() = RandomXorShift();
        for (int draw = 0; draw < 64; ++draw) {
            ActingPaletteGroup* group = bob.ChooseRandomPaletteGroup(false);
            ASSERT_NE(group, nullptr) << c.mName;
            for (int32_t position = 0; position < bob.mPaletteGroupPtrs.GetSize(); ++position) {
                if (bob.mPaletteGroupPtrs[position].Get() == group) {
                    seen.insert(position);
                }
            }
        }
        // Equal sets check both directions: a group with weight 0 is not drawn while another has
        // weight, and each group that should be reachable does turn up within the 64 draws.
        EXPECT_EQ(seen, c.mAllowed) << c.mName;
    }
    // Keeping the choice answers the same group without drawing until a call without it.
    ActingPaletteClass bob;
    bob.AddPaletteGroup(String());
    bob.AddPaletteGroup(String());
    ActingPaletteGroup* kept = bob.ChooseRandomPaletteGroup(true);
    // Taken after the first call, which may draw. From here on the state must not move, as the
    // kept group is answered from the stored id.
    const RandomXorShift before = GetGlobalRandom();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bob.ChooseRandomPaletteGroup(true), kept);
    }
    // The call with false still gives the kept group, but uses it up: the pending id goes back to
    // -1, so a later call chooses afresh.
    EXPECT_EQ(bob.ChooseRandomPaletteGroup(false), kept);
    EXPECT_EQ(GetGlobalRandom(), before);
    EXPECT_EQ(bob.mPendingRandomGroupID, -1);
}

TEST_F(ActingFixture, CopyIntoKeepsTheSourceIdsAndTakesANewOwnId) {
    ActingPaletteClass source;
    source.mName = "Bob";
    source.AddPaletteGroup("Angry");
    ActingPalette* palette = source.AddPalette();
    AddResources(*palette, {"wave.anm"});
    source.AddAccentPalette();
    source.mAlternateNames.Push(String("Robert"));
    // The target is filled beforehand so that the counts below show replacement: its own palette
    // and the group "Old" must be gone, leaving the source's two groups and one palette.
    ActingPaletteClass target;
    target.AddPalette();
    target.AddPaletteGroup("Old");
    UID::Generator ids;
    ids.miNextUniqueID = 50;
    ActingPaletteClass::CopyInto(source, target, ids, Handle<PropertySet>(), nullptr);
    EXPECT_STREQ(target.mName.c_str(), "Bob");
    // Only the class itself takes its id from the generator passed in, here 50.
    EXPECT_EQ(target.miUniqueID, 50);
    // The generator continues from the source's next id (the palette copies draw from it too),
    // so no id it hands out meets a copied one.
    EXPECT_GE(target.miNextUniqueID, source.miNextUniqueID);
    // The default group is stored as an id, so it can be taken over unchanged only because the
    // copied groups keep theirs.
    EXPECT_EQ(target.mDefaultPaletteGroupID, source.mDefaultPaletteGroupID);
    ASSERT_EQ(target.mPaletteGroupPtrs.GetSize(), 2);
    EXPECT_EQ(target.mPaletteGroupPtrs[1]->miUniqueID, source.mPaletteGroupPtrs[1]->miUniqueID);
    EXPECT_STREQ(target.mPaletteGroupPtrs[1]->mName.c_str(), "Angry");
    ASSERT_EQ(target.mPalettePtrs.GetSize(), 1);
    // Unlike a palette copied alone with ActingPalette::CopyTo, which ends up with a new id, a
    // palette copied as part of its class has the source's id.
    EXPECT_EQ(target.mPalettePtrs[0]->miUniqueID, palette->miUniqueID);
    EXPECT_EQ(target.mPalettePtrs[0]->mResourcePtrs.GetSize(), 1);
    ASSERT_EQ(target.mAccentPalettePtrs.GetSize(), 1);
    EXPECT_EQ(target.mAccentPalettePtrs[0]->miUniqueID, source.mAccentPalettePtrs[0]->miUniqueID);
    EXPECT_EQ(target.mAlternateNames.GetSize(), 1);
}

TEST(ActingNamesTest, IdleSlotKeysAndJoinedNames) {
    struct Case {
        int32_t mSlot;
        const char* mKey;
    };
    // Valid slots run from 1 to 11, and the rows just outside, 0 and 12, answer null. Slot 1 is
    // the background slot, so the number in an idle key is one less than its slot: slot 11 gives
    // "Idle Slot 10".
    const Case cases[] = {{0, nullptr},
                          {1, "Idle Defaults: Background Slot"},
                          {2, "Idle Defaults: Idle Slot 1"},
                          {11, "Idle Defaults: Idle Slot 10"},
                          {12, nullptr}};
    for (const Case& c : cases) {
        const char* key = ActingNames::GetIdleSlotKey(c.mSlot);
        if (c.mKey == nullptr) {
            EXPECT_EQ(key, nullptr) << c.mSlot;
        } else {
            ASSERT_NE(key, nullptr) << c.mSlot;
            EXPECT_STREQ(key, c.mKey) << c.mSlot;
        }
    }
    // The loop variable is the number in the key, hence slot + 1 in the call: 1 asks for slot 2
    // and 10 for slot 11, the last valid one.
    for (int32_t slot = 1; slot <= 10; ++slot) {
        const std::string expected = std::string(ActingNames::kIdleSlotKeyPrefix) + std::to_string(slot);
        EXPECT_EQ(expected, ActingNames::GetIdleSlotKey(slot + 1));
    }
    // The parts are joined by a bare colon without spaces. Code that builds or compares such a
    // name has to match that exactly.
    const String joined = ActingNames::ConcatWithColon(String(ActingNames::kLipSyncStyleGuide),
                                                       String(ActingNames::kIncomingContribution));
    EXPECT_STREQ(joined.c_str(), "Style Guide:Incoming Contribution");
    EXPECT_STREQ(ActingNames::GetUserPaletteClassName().c_str(), "__uSeR_pAl_cLaSS___");
    EXPECT_TRUE(ActingNames::GetPaletteClassNoneAnim().GetName().IsEmpty());
}

} // namespace
} // namespace acting_test
