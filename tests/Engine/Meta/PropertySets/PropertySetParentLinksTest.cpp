// Changes of a property set's parent list: moving to the front, removal by origin, counting keys
// through ancestors, linking with notification, and embedded sets linked key by key.
#include "PropertySetParentsTestSupport.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

namespace property_set_parents_test {

TEST_F(PropertySetParentsTest, MoveToFrontKeepsLinkStateAndUnloadableEntriesGo) {
    PropertySet first;
    PropertySet second;
    PropertySet set;
    ASSERT_TRUE(Link(set, first));
    // The list now starts with one linked and one unlinked entry, so the moves below are checked
    // for both states.
    AddEntryAsRead(set, second);
    // Neither handle loads a set: one names a set that is missing, the other is empty. Both still
    // count as entries until RemoveUnloadableParents takes the list from 4 to 2.
    set.InsertParentInfo(Handle<PropertySet>("parents missing set.prop"), false, nullptr, false);
    set.InsertParentInfo(Handle<PropertySet>(), false, nullptr, false);
    ASSERT_EQ(set.GetParentList().GetSize(), 4u);

    EXPECT_TRUE(set.MoveParentToFront(HandleOf(second)));
    EXPECT_EQ(PropertySet::LoadSet(set.GetParentList().begin()->mhParent), &second);
    EXPECT_FALSE(set.GetParentList().begin()->mbLinked) << "an unlinked entry stays unlinked";
    EXPECT_FALSE(HasChild(second, set));

    EXPECT_TRUE(set.MoveParentToFront(HandleOf(first)));
    const PropertySet::ParentInfo& moved = *set.GetParentList().begin();
    EXPECT_TRUE(moved.mbLinked);
    ASSERT_TRUE(HasChild(first, set));
    // Since set is the only child of first, the entry must name the front node of that child list.
    // A linked entry without its node would fail Validate.
    EXPECT_EQ(moved.mpChildNode, first.GetChildList().begin().GetNode()) << "the child node moves along";

    set.RemoveUnloadableParents();
    EXPECT_EQ(set.GetParentList().GetSize(), 2u);

    // The second pass links what loads, once.
    set.AttachToParents();
    EXPECT_TRUE(HasChild(second, set));
    set.AttachToParents();
    EXPECT_EQ(second.GetChildList().GetSize(), 1u);
    EXPECT_EQ(first.GetChildList().GetSize(), 1u);

    // A file that names one parent twice gets it linked once.
    PropertySet twice;
    AddEntryAsRead(twice, first);
    AddEntryAsRead(twice, first);
    twice.AttachToParents();
    // The list already held set, and twice adds one child, not two. Its duplicate entry stays in
    // its parent list, but unlinked.
    EXPECT_EQ(first.GetChildList().GetSize(), 2u);
    EXPECT_TRUE(twice.GetParentList().begin()->mbLinked);
    EXPECT_FALSE((++twice.GetParentList().begin())->mbLinked);
}

// An entry marked linked that its parent never entered: the parent's child list would miss it.
TEST_F(PropertySetParentsTest, ValidateFindsALinkThePartnerDoesNotKnow) {
    PropertySet parent;
    PropertySet set;
    // Passes while there are no parents, so the failure below comes from the entry inserted next.
    set.Validate();
    set.InsertParentInfo(HandleOf(parent), true, nullptr, false);
    EXPECT_CHECK_FAILS(set.Validate(), "a linked parent entry names its child node");
}

TEST_F(PropertySetParentsTest, RemoveParentByOriginRemovesOnlyKeysFromThatParent) {
    PropertySet removed;
    PropertySet kept;
    PropertySet set;
    removed.SetKeyValue<int32_t>(kKey, 1);
    kept.SetKeyValue<int32_t>(kOther, 2);
    ASSERT_TRUE(Link(set, removed));
    ASSERT_TRUE(Link(set, kept));
    set.SetKeyValue<int32_t>(kKey, 10);   // origin: removed
    set.SetKeyValue<int32_t>(kOther, 20); // origin: kept
    set.SetKeyValue<int32_t>(kThird, 30); // origin: the set itself

    // Mode 1 also deletes the set's own keys whose origin is the leaving parent. The own value 10
    // under kKey goes because removed defines that key too; kOther and kThird originate elsewhere
    // and stay.
    set.RemoveParent(HandleOf(removed), 1, false);
    EXPECT_FALSE(set.ExistKey(kKey, false));
    EXPECT_TRUE(set.ExistKey(kOther, false));
    EXPECT_TRUE(set.ExistKey(kThird, false));
    EXPECT_EQ(set.GetParentList().GetSize(), 1u);
    EXPECT_TRUE(removed.GetChildList().IsEmpty());

    // Mode 0 keeps the own keys.
    set.RemoveParent(HandleOf(kept), 0, false);
    EXPECT_TRUE(set.ExistKey(kOther, false));
    EXPECT_TRUE(set.GetParentList().IsEmpty());
}

TEST_F(PropertySetParentsTest, KeyCountsVisitEachAncestorOnce) {
    // set -> {left, right} -> shared: shared counts once; a key in two sets counts twice.
    PropertySet shared;
    PropertySet left;
    PropertySet right;
    PropertySet set;
    shared.SetKeyValue<int32_t>(kKey, 1);
    shared.SetKeyValue<int32_t>(kOther, 1);
    left.SetKeyValue<int32_t>(kKey, 2);
    right.SetKeyValue<int32_t>(kThird, 3);
    set.SetKeyValue<int32_t>(kThird, 4);
    ASSERT_TRUE(Link(left, shared));
    ASSERT_TRUE(Link(right, shared));
    ASSERT_TRUE(Link(set, left));
    // A shared ancestor is not a cycle: shared is already above set through left, yet right is
    // accepted as a second path to it.
    ASSERT_TRUE(Link(set, right));

    EXPECT_EQ(set.GetNumKeys(false), 1);
    // In order: kThird of set, kKey of left, kThird of right and the two keys of shared, 5 in all.
    // Visiting shared through both branches would give 7.
    EXPECT_EQ(set.GetNumKeys(true), 1 + 1 + 1 + 2);
    Set<Symbol> keys;
    set.GetKeys(keys, true);
    // Keys are collected without duplicates, so kKey and kThird, each held by two sets, appear
    // once beside kOther.
    EXPECT_EQ(keys.size(), 3u);
    Set<Symbol> own;
    set.GetKeys(own, false);
    EXPECT_EQ(own.size(), 1u);
}

TEST_F(PropertySetParentsTest, AddParentWithNotifyRunsCallbacksOfEveryParentKey) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 1);
    parent.SetKeyValue<int32_t>(kOther, 2);
    set.SetKeyValue<int32_t>(kOther, 5);
    Recorder inherited;
    Recorder overridden;
    Recorder absent;
    set.AddKeyCallback(kKey, inherited.Delegate());
    set.AddKeyCallback(kOther, overridden.Delegate());
    set.AddKeyCallback(kMissing, absent.Delegate());
    // Handles anything still pending from the setup before the link, since the exact comparisons
    // below would fail on an extra recorded value.
    PropertySet::ProcessPendingCallbacks();

    ASSERT_TRUE(set.AddParent(HandleOf(parent), true, false, false, false));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(inherited.mValues, std::vector<int32_t>{1});
    // The parent's kOther, with value 2, is what triggers this call, but the callback receives
    // what set itself resolves the key to.
    EXPECT_EQ(overridden.mValues, std::vector<int32_t>{5}) << "sees the unchanged own value";
    EXPECT_TRUE(absent.mValues.empty());

    // Without notify keys nothing is called.
    PropertySet quiet;
    Recorder quietRecorder;
    quiet.AddKeyCallback(kKey, quietRecorder.Delegate());
    ASSERT_TRUE(quiet.AddParent(HandleOf(parent), false, false, false, false));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(quietRecorder.mValues.empty());
    EXPECT_EQ(ValueOf(quiet, kKey), 1);
    // The recorders are declared after the sets and so are destroyed before them; their callbacks
    // must be gone by then.
    set.RemoveAllCallbacks(&inherited);
    set.RemoveAllCallbacks(&overridden);
    set.RemoveAllCallbacks(&absent);
    quiet.RemoveAllCallbacks(&quietRecorder);
}

TEST_F(PropertySetParentsTest, AddParentLinksEmbeddedSetsKeyByKey) {
    PropertySet parent;
    PropertySet set;
    auto* parentEmbedded =
        static_cast<PropertySet*>(parent.CreateKey(kKey, GetMetaClassDescription<PropertySet>()));
    auto* ownEmbedded =
        static_cast<PropertySet*>(set.CreateKey(kKey, GetMetaClassDescription<PropertySet>()));
    ASSERT_NE(parentEmbedded, nullptr);
    ASSERT_NE(ownEmbedded, nullptr);
    parentEmbedded->SetKeyValue<int32_t>(kOther, 4);

    // The last argument makes the embedded set of parent a parent of the one set holds under the
    // same key. ownEmbedded has no kOther of its own, so the 4 is inherited.
    ASSERT_TRUE(set.AddParent(HandleOf(parent), false, false, false, true));
    EXPECT_EQ(ValueOf(*ownEmbedded, kOther), 4);
    EXPECT_TRUE(HasChild(*parentEmbedded, *ownEmbedded));

    // Passing true here undoes the embedded links as well, on both sides.
    set.RemoveParent(HandleOf(parent), 0, true);
    EXPECT_TRUE(ownEmbedded->GetParentList().IsEmpty());
    EXPECT_TRUE(parentEmbedded->GetChildList().IsEmpty());
    // Both embedded pointers refer to values held by these keys, so the keys are removed only
    // after the last check through them.
    set.RemoveKey(kKey);
    parent.RemoveKey(kKey);
}

} // namespace property_set_parents_test
