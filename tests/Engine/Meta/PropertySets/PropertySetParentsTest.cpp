// Property set parents: the depth-first look-up order and shadowing, refusals that keep the
// parent relation acyclic (also against parent lists that describe cycles), child lists and the
// lock they hold, and collecting parents with their ancestors. Changes of the parent list are
// in PropertySetParentLinksTest.cpp, the bulk operations in PropertySetBulkOperationsTest.cpp.
#include "Meta/Reflection/MetaFillers.h"
#include "PropertySetParentsTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_parents_test {

TEST_F(PropertySetParentsTest, LookupIsDepthFirstAndNearerEntriesShadow) {
    PropertySet grand;
    PropertySet first;
    PropertySet second;
    PropertySet set;
    grand.SetKeyValue<int32_t>(kKey, 1);
    second.SetKeyValue<int32_t>(kKey, 2);
    second.SetKeyValue<int32_t>(kOther, 20);
    ASSERT_TRUE(Link(first, grand));
    ASSERT_TRUE(Link(set, first));
    ASSERT_TRUE(Link(set, second));

    // The first entry's branch is searched completely before the second entry.
    EXPECT_EQ(ValueOf(set, kKey), 1);
    EXPECT_EQ(ValueOf(set, kOther), 20);
    EXPECT_EQ(set.GetKeyValuePtr(kKey, false), nullptr);
    EXPECT_TRUE(set.ExistKey(kKey, true));
    EXPECT_FALSE(set.ExistKey(kKey, false));
    EXPECT_TRUE(set.IsKeyInherited(kKey));
    EXPECT_FALSE(set.IsKeyInherited(kMissing));
    EXPECT_EQ(PropertySet::LoadSet(set.FindKeyOwner(kKey, true)), &grand);
    EXPECT_EQ(PropertySet::LoadSet(set.GetKeyOrigin(kKey)), &grand);
    EXPECT_TRUE(set.FindKeyOwner(kMissing, true).IsEmpty());
    EXPECT_TRUE(set.GetKeyOrigin(kMissing).IsEmpty());

    // Moving the second entry to the front makes it win; so does an entry added at the front.
    EXPECT_TRUE(set.MoveParentToFront(HandleOf(second)));
    EXPECT_EQ(ValueOf(set, kKey), 2);
    PropertySet front;
    front.SetKeyValue<int32_t>(kKey, 3);
    ASSERT_TRUE(Link(set, front, true));
    EXPECT_EQ(ValueOf(set, kKey), 3);

    // An own key shadows every parent, but the origin is still the top of the first path, and
    // the owner depends on whether the set itself counts.
    set.SetKeyValue<int32_t>(kKey, 4);
    EXPECT_EQ(ValueOf(set, kKey), 4);
    EXPECT_TRUE(set.IsKeyInherited(kKey));
    EXPECT_EQ(PropertySet::LoadSet(set.FindKeyOwner(kKey, true)), &set);
    EXPECT_EQ(PropertySet::LoadSet(set.FindKeyOwner(kKey, false)), &front);
    EXPECT_EQ(PropertySet::LoadSet(set.GetKeyOrigin(kKey)), &front);
    EXPECT_EQ(PropertySet::LoadSet(set.GetKeyOrigin(kOther)), &second);
    PropertySet alone;
    alone.SetKeyValue<int32_t>(kKey, 5);
    EXPECT_EQ(PropertySet::LoadSet(alone.GetKeyOrigin(kKey)), &alone) << "no parent: the set itself";
}

// The typed look-up of a bool: the first entry of the key decides. An own entry of another class
// gives null although a parent holds a bool; without an own entry the parents are searched in
// order, depth first, and only when asked.
TEST_F(PropertySetParentsTest, TheBoolLookupStopsAtTheFirstEntryOfTheKey) {
    PropertySet grand;
    PropertySet first;
    PropertySet second;
    PropertySet set;
    grand.SetKeyValue<bool>(kKey, true);
    second.SetKeyValue<bool>(kKey, false);
    ASSERT_TRUE(Link(first, grand));
    ASSERT_TRUE(Link(set, first));
    ASSERT_TRUE(Link(set, second));

    const bool* found = set.GetKeyValuePtr<bool>(kKey, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, grand.GetKeyValuePtr<bool>(kKey, false));
    EXPECT_EQ(set.GetKeyValuePtr<bool>(kKey, false), nullptr);
    EXPECT_EQ(set.GetKeyValuePtr<bool>(kMissing, true), nullptr);

    first.SetKeyValue<int32_t>(kKey, 1);
    EXPECT_EQ(set.GetKeyValuePtr<bool>(kKey, true), nullptr) << "an int32 entry ends the search";
    set.SetKeyValue<int32_t>(kKey, 2);
    EXPECT_EQ(set.GetKeyValuePtr<bool>(kKey, true), nullptr);
    EXPECT_NE(set.GetKeyValuePtr(kKey, true), nullptr) << "the untyped look-up finds the int32";
}

// A set with one parent reaches it without walking the parent list; every way the list changes
// must leave the look-up seeing the parent the list now holds (debug builds also check that the
// shortcut agrees with the list at each step).
// The copying getters: search option 1 looks in the parents, any other only in the set itself; a
// key of another type, or none, leaves out as it was.
TEST_F(PropertySetParentsTest, CopyingGettersSearchTheParentsOnlyWhenAsked) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<bool>(kKey, true);
    parent.SetKeyValue<float>(kOther, 2.5f);
    set.SetKeyValue<String>(kMissing, String("own text"));
    ASSERT_TRUE(Link(set, parent));

    bool flag = false;
    EXPECT_FALSE(set.GetKeyValue<bool>(kKey, flag, 0));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(set.GetKeyValue<bool>(kKey, flag, 1));
    EXPECT_TRUE(flag);

    int32_t number = 7;
    EXPECT_FALSE(set.GetKeyValue<int32_t>(kOther, number, 1)) << "the key holds a float";
    EXPECT_EQ(number, 7);
    float real = 0.0f;
    EXPECT_TRUE(set.GetKeyValue<float>(kOther, real, 1));
    EXPECT_EQ(real, 2.5f);

    String text;
    EXPECT_TRUE(set.GetKeyValue<String>(kMissing, text, 0));
    EXPECT_EQ(text, "own text");
    // Out may be the stored string itself.
    String* stored = set.GetKeyValue<String>(kMissing, false);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(set.GetKeyValue<String>(kMissing, *stored, 0));
    EXPECT_EQ(*stored, "own text");
}

TEST_F(PropertySetParentsTest, ASingleParentIsFollowedThroughEveryChangeOfTheList) {
    PropertySet set;
    auto first = std::make_unique<PropertySet>();
    auto second = std::make_unique<PropertySet>();
    PropertySet front;
    first->SetKeyValue<int32_t>(kKey, 1);
    second->SetKeyValue<int32_t>(kKey, 2);
    front.SetKeyValue<int32_t>(kKey, 3);

    ASSERT_TRUE(Link(set, *first));
    EXPECT_EQ(ValueOf(set, kKey), 1);
    set.RemoveParent(HandleOf(*first), 0, false);
    EXPECT_EQ(ValueOf(set, kKey), -1) << "no parent left";
    ASSERT_TRUE(Link(set, *second));
    EXPECT_EQ(ValueOf(set, kKey), 2);

    // Two entries, then one again from either end.
    ASSERT_TRUE(Link(set, front, true));
    EXPECT_EQ(ValueOf(set, kKey), 3);
    set.RemoveParent(HandleOf(front), 0, false);
    EXPECT_EQ(ValueOf(set, kKey), 2);
    ASSERT_TRUE(Link(set, *first));
    EXPECT_TRUE(set.MoveParentToFront(HandleOf(*first)));
    EXPECT_EQ(ValueOf(set, kKey), 1);
    set.RemoveParent(HandleOf(*first), 0, false);
    EXPECT_EQ(ValueOf(set, kKey), 2);

    // A parent that goes away takes its entry with it; an entry as a file read leaves it is
    // followed too, and one whose set is gone is dropped by RemoveUnloadableParents.
    second.reset();
    EXPECT_EQ(ValueOf(set, kKey), -1);
    EXPECT_TRUE(set.GetParentList().IsEmpty());
    AddEntryAsRead(set, *first);
    EXPECT_EQ(ValueOf(set, kKey), 1);
    first.reset();
    EXPECT_EQ(ValueOf(set, kKey), -1);
    set.RemoveUnloadableParents();
    EXPECT_TRUE(set.GetParentList().IsEmpty());
    AddEntryAsRead(set, front);
    EXPECT_EQ(ValueOf(set, kKey), 3);
    set.ClearParents(0);
    EXPECT_EQ(ValueOf(set, kKey), -1);
}

TEST_F(PropertySetParentsTest, OriginFollowsFirstPathToItsTop) {
    // set -> middle -> top, each defining the key: the origin is the top, whatever overrides it.
    PropertySet top;
    PropertySet middle;
    PropertySet set;
    top.SetKeyValue<int32_t>(kKey, 1);
    middle.SetKeyValue<int32_t>(kKey, 2);
    ASSERT_TRUE(Link(middle, top));
    ASSERT_TRUE(Link(set, middle));
    EXPECT_EQ(ValueOf(set, kKey), 2);
    EXPECT_EQ(PropertySet::LoadSet(set.GetKeyOrigin(kKey)), &top);
    EXPECT_EQ(PropertySet::LoadSet(set.FindKeyOwner(kKey, false)), &middle);
}

TEST_F(PropertySetParentsTest, AddParentRefusesEverythingThatWouldMakeACycle) {
    PropertySet grand;
    PropertySet parent;
    PropertySet set;
    PropertySet child;
    ASSERT_TRUE(Link(parent, grand));
    ASSERT_TRUE(Link(set, parent));
    ASSERT_TRUE(Link(child, set));

    EXPECT_FALSE(Link(set, set)) << "itself";
    EXPECT_FALSE(Link(set, parent)) << "a parent already";
    EXPECT_FALSE(Link(set, grand)) << "an ancestor";
    EXPECT_FALSE(Link(set, child)) << "a descendant";
    EXPECT_FALSE(Link(grand, child)) << "a deeper descendant";
    EXPECT_EQ(set.GetParentList().GetSize(), 1u);
    EXPECT_EQ(grand.GetParentList().GetSize(), 0u);
    EXPECT_FALSE(HasChild(child, grand));

    // A handle that does not load succeeds without effect.
    Handle<PropertySet> missing("parents missing set.prop");
    EXPECT_TRUE(set.AddParent(missing, true, false, false, false));
    EXPECT_TRUE(set.AddParent(Handle<PropertySet>(), true, false, false, false));
    EXPECT_EQ(set.GetParentList().GetSize(), 1u);

    EXPECT_FALSE(set.MoveParentToFront(HandleOf(set)));
    EXPECT_FALSE(set.MoveParentToFront(HandleOf(grand))) << "an ancestor is not an entry";
    EXPECT_FALSE(set.MoveParentToFront(missing));

    EXPECT_TRUE(set.IsMyParent(HandleOf(set), false));
    EXPECT_TRUE(set.IsMyParent(HandleOf(parent), false));
    EXPECT_FALSE(set.IsMyParent(HandleOf(grand), false));
    EXPECT_TRUE(set.IsMyParent(HandleOf(grand), true));
    EXPECT_FALSE(set.IsMyParent(HandleOf(child), true));
}

// A Rect is looked for as the window position is: an entry of another class, here or on the
// way, is passed over (a plain typed read stops at it), the first parent's branch comes first.
TEST_F(PropertySetParentsTest, TheRectUnderAKeyIsTheFirstRectDepthFirst) {
    PropertySet set;
    PropertySet first;
    PropertySet nested;
    PropertySet second;
    ASSERT_TRUE(Link(first, nested));
    ASSERT_TRUE(Link(set, first));
    ASSERT_TRUE(Link(set, second));
    set.SetKeyValue(kKey, String("not a rectangle"));
    first.SetKeyValue<int32_t>(kKey, 7);
    second.SetKeyValue(kKey, Rect(40, 50, 0, 0));
    EXPECT_EQ(set.GetKeyValue<Rect>(kKey), nullptr) << "the typed read stops at the String";

    ASSERT_NE(set.FindRectInParents(kKey), nullptr);
    EXPECT_EQ(*set.FindRectInParents(kKey), Rect(40, 50, 0, 0)) << "past two entries of other classes";
    nested.SetKeyValue(kKey, Rect(90, 91, 0, 0));
    EXPECT_EQ(*set.FindRectInParents(kKey), Rect(90, 91, 0, 0)) << "the first parent's parent first";
    set.SetKeyValue(kKey, Rect(7, 8, 9, 10));
    EXPECT_EQ(set.FindRectInParents(kKey), set.GetKeyValue<Rect>(kKey, false)) << "the set's own Rect";
    EXPECT_EQ(second.FindRectInParents(kOther), nullptr);
}

TEST_F(PropertySetParentsTest, CyclesReadFromFilesEndEveryWalk) {
    // a -> b -> c linked; the files also made c name a, and a name itself.
    PropertySet a;
    PropertySet b;
    PropertySet c;
    ASSERT_TRUE(Link(a, b));
    ASSERT_TRUE(Link(b, c));
    a.SetKeyValue<int32_t>(kKey, 1);
    b.SetKeyValue<int32_t>(kOther, 2);
    c.SetKeyValue<int32_t>(kThird, 3);
    AddEntryAsRead(c, a);
    AddEntryAsRead(a, a);

    for (PropertySet* set : {&a, &b, &c}) {
        EXPECT_FALSE(set->ExistKey(kMissing, true));
        EXPECT_EQ(set->GetKeyValuePtr(kMissing, true), nullptr);
        EXPECT_EQ(set->GetKeyMetaClassDescription(kMissing), nullptr);
        EXPECT_TRUE(set->GetKeyOrigin(kMissing).IsEmpty());
        EXPECT_TRUE(set->FindKeyOwner(kMissing, true).IsEmpty());
        EXPECT_EQ(set->FindEmbeddedSet(kMissing, true), nullptr);
        EXPECT_EQ(set->FindRectInParents(kMissing), nullptr);
        EXPECT_FALSE(set->IsMyParent(Handle<PropertySet>("parents missing set.prop"), true));
        EXPECT_EQ(set->GetNumKeys(true), 3) << "each set of the cycle once";
        Set<Symbol> keys;
        set->GetKeys(keys, true);
        EXPECT_EQ(keys.size(), 3u);
        Set<Handle<PropertySet>> parents;
        set->GetParents(parents, true);
        EXPECT_FALSE(parents.empty());
    }
    EXPECT_EQ(ValueOf(c, kKey), 1) << "c sees a through the entry read from a file";
    EXPECT_FALSE(c.IsKeyInherited(kThird)) << "a set's own key reached again through a cycle";

    // Linking the read entries refuses the ones that close a cycle, so child lists stay acyclic.
    c.AttachToParents();
    a.AttachToParents();
    EXPECT_FALSE(HasChild(a, c));
    EXPECT_FALSE(HasChild(a, a));
    EXPECT_FALSE(c.GetParentList().begin()->mbLinked);
    EXPECT_FALSE(a.MoveParentToFront(HandleOf(a)));

    // Changes travel down the linked entries only, and end.
    Recorder recorder;
    Recorder unlinked;
    a.AddKeyCallback(kOther, recorder.Delegate());
    c.AddKeyCallback(kOther, unlinked.Delegate());
    b.SetKeyValue<int32_t>(kOther, 4);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{4});
    EXPECT_TRUE(unlinked.mValues.empty());
    a.RemoveAllCallbacks(&recorder);
    c.RemoveAllCallbacks(&unlinked);

    // Bulk operations over the cycle end too.
    PropertySet copy;
    copy.ImportKeyValues(c, true, false, Handle<PropertySet>(), true, false);
    EXPECT_EQ(copy.GetNumKeys(false), 3);
    EXPECT_EQ(c.RemoveRedundantKeys(), 0);
}

TEST_F(PropertySetParentsTest, ChildListsHoldOneLockAndDetachOnEitherDestruction) {
    PropertySet parent;
    const Handle<PropertySet> parentHandle = HandleOf(parent);
    HandleObjectInfo* info = parentHandle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t locksBefore = info->GetLockCount();
    {
        PropertySet first;
        auto second = std::make_unique<PropertySet>();
        ASSERT_TRUE(Link(first, parent));
        EXPECT_EQ(info->GetLockCount(), locksBefore + 1);
        ASSERT_TRUE(Link(*second, parent));
        EXPECT_EQ(info->GetLockCount(), locksBefore + 1) << "one lock however many children";
        EXPECT_EQ(parent.GetChildList().GetSize(), 2u);
        EXPECT_TRUE(first.GetParentList().begin()->mbLinked);

        second.reset();
        EXPECT_EQ(parent.GetChildList().GetSize(), 1u) << "a destroyed child leaves the list";
        EXPECT_TRUE(HasChild(parent, first));
        first.RemoveParent(parentHandle, 0, false);
        EXPECT_TRUE(parent.GetChildList().IsEmpty());
        EXPECT_TRUE(first.GetParentList().IsEmpty());
        EXPECT_EQ(info->GetLockCount(), locksBefore) << "the last child drops the lock";

        // Removing or moving a handle that is not a parent changes nothing.
        first.RemoveParent(parentHandle, 1, false);
        EXPECT_FALSE(first.MoveParentToFront(parentHandle));
    }

    // A destroyed parent leaves no entry behind in its children.
    PropertySet child;
    {
        PropertySet dying;
        dying.SetKeyValue<int32_t>(kKey, 9);
        ASSERT_TRUE(Link(child, dying));
        ASSERT_TRUE(Link(child, parent));
        EXPECT_EQ(ValueOf(child, kKey), 9);
    }
    ASSERT_EQ(child.GetParentList().GetSize(), 1u);
    EXPECT_EQ(PropertySet::LoadSet(child.GetParentList().begin()->mhParent), &parent);
    EXPECT_EQ(child.GetKeyValuePtr(kKey, true), nullptr);

    child.ClearParents(0);
    EXPECT_TRUE(child.GetParentList().IsEmpty());
    EXPECT_TRUE(parent.GetChildList().IsEmpty());
    EXPECT_EQ(info->GetLockCount(), locksBefore);
}

TEST_F(PropertySetParentsTest, GetParentsCollectsLoadableParentsAndTheirAncestors) {
    PropertySet grand;
    PropertySet first;
    PropertySet second;
    PropertySet set;
    {
        // Named records, so that the handles are distinct elements of the ordered set.
        const HandleBase grandRecord = HandleObjectCache::AddNamedObject(
            &grand, GetMetaClassDescription<PropertySet>(), false, Symbol("parents grand"));
        const HandleBase firstRecord = HandleObjectCache::AddNamedObject(
            &first, GetMetaClassDescription<PropertySet>(), false, Symbol("parents first"));
        const HandleBase secondRecord = HandleObjectCache::AddNamedObject(
            &second, GetMetaClassDescription<PropertySet>(), false, Symbol("parents second"));
        const Handle<PropertySet> grandHandle(grandRecord);
        const Handle<PropertySet> firstHandle(firstRecord);
        const Handle<PropertySet> secondHandle(secondRecord);
        ASSERT_TRUE(first.AddParent(grandHandle, false, false, false, false));
        ASSERT_TRUE(second.AddParent(grandHandle, false, false, false, false));
        ASSERT_TRUE(set.AddParent(firstHandle, false, false, false, false));
        ASSERT_TRUE(set.AddParent(secondHandle, false, false, false, false));
        set.InsertParentInfo(Handle<PropertySet>("parents missing set.prop"), false, nullptr, false);

        Set<Handle<PropertySet>> direct;
        set.GetParents(direct, false);
        EXPECT_EQ(direct.size(), 2u) << "the entry that does not load is left out";
        EXPECT_TRUE(direct.contains(firstHandle));
        EXPECT_FALSE(direct.contains(grandHandle));
        Set<Handle<PropertySet>> all;
        set.GetParents(all, true);
        EXPECT_EQ(all.size(), 3u);
        EXPECT_TRUE(all.contains(grandHandle));

        // Owners and origins are handed out as the handles their entries hold.
        first.SetKeyValue<int32_t>(kKey, 1);
        grand.SetKeyValue<int32_t>(kOther, 2);
        EXPECT_EQ(set.FindKeyOwner(kKey, true).GetHandleObjectInfo(), firstRecord.GetHandleObjectInfo());
        EXPECT_EQ(set.GetKeyOrigin(kOther).GetHandleObjectInfo(), grandRecord.GetHandleObjectInfo());

        set.ClearParents(0);
        first.ClearParents(0);
        second.ClearParents(0);
        EXPECT_TRUE(grand.GetChildList().IsEmpty());
    }
}

// EnsureKeyWithCallback counts a key held by a parent as present unless forced, and attaches
// no callback either way.
TEST_F(PropertySetParentsTest, EnsureKeyCreatesOnlyKeysNoParentHoldsUnlessForced) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(set, parent));
    const int32_t nine = 9;
    MetaClassDescription* intClass = GetMetaClassDescription<int32_t>();
    set.EnsureKeyWithCallback(kKey, &nine, intClass, false);
    EXPECT_EQ(set.GetKeyValuePtr(kKey, false), nullptr);
    EXPECT_EQ(ValueOf(set, kKey), 1);
    set.EnsureKeyWithCallback(kOther, &nine, intClass, false);
    EXPECT_EQ(ValueOf(set, kOther), 9);
    set.EnsureKeyWithCallback(kKey, &nine, intClass, true);
    EXPECT_NE(set.GetKeyValuePtr(kKey, false), nullptr);
    EXPECT_EQ(ValueOf(set, kKey), 9);
    EXPECT_EQ(ValueOf(parent, kKey), 1);
    EXPECT_FALSE(set.HasKeyCallback(kKey, nullptr));
    EXPECT_FALSE(set.HasKeyCallback(kOther, nullptr));
    set.ClearParents(0);
}

} // namespace property_set_parents_test
