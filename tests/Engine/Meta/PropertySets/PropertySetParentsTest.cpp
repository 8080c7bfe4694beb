// Property set parents: the depth-first look-up order and shadowing, refusals that keep the
// parent relation acyclic (also against parent lists that describe cycles), child lists and the
// lock they hold, removal by origin, counting and collecting keys through ancestors, and the
// bulk operations (import, pruning, type adoption, localising, comparison).
#include "Meta/PropertySets/PropertySet.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Containers/Set.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/String.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace property_set_parents_test {

const Symbol kKey("parents key");
const Symbol kOther("parents other key");
const Symbol kThird("parents third key");
const Symbol kMissing("parents missing key");

class Recorder {
public:
    void OnValue(int32_t value) { mValues.push_back(value); }
    std::unique_ptr<FunctionBase> Delegate() { return MakeMethodDelegate(this, &Recorder::OnValue); }
    std::vector<int32_t> mValues;
};

class PropertySetParentsTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        PropertySet::ProcessPendingCallbacks();
    }
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        CacheFixture::TearDown();
    }

    static Handle<PropertySet> HandleOf(PropertySet& set) {
        Handle<PropertySet> handle;
        set.GetHandle(handle);
        return handle;
    }
    static bool Link(PropertySet& child, PropertySet& parent, bool atFront = false) {
        return child.AddParent(HandleOf(parent), false, false, atFront, false);
    }
    static int32_t ValueOf(PropertySet& set, const Symbol& key) {
        const int32_t* value = set.GetKeyValue<int32_t>(key);
        return value != nullptr ? *value : -1;
    }
    static bool HasChild(PropertySet& parent, PropertySet& child) {
        for (const Ptr<PropertySet>& entry : parent.GetChildList()) {
            if (entry.Get() == &child) {
                return true;
            }
        }
        return false;
    }
    // A parent entry as a file read leaves it: unlinked, whatever it names.
    static void AddEntryAsRead(PropertySet& set, PropertySet& parent) {
        set.InsertParentInfo(HandleOf(parent), false, nullptr, false);
    }
};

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

TEST_F(PropertySetParentsTest, MoveToFrontKeepsLinkStateAndUnloadableEntriesGo) {
    PropertySet first;
    PropertySet second;
    PropertySet set;
    ASSERT_TRUE(Link(set, first));
    AddEntryAsRead(set, second);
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
    EXPECT_EQ(first.GetChildList().GetSize(), 2u);
    EXPECT_TRUE(twice.GetParentList().begin()->mbLinked);
    EXPECT_FALSE((++twice.GetParentList().begin())->mbLinked);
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
    ASSERT_TRUE(Link(set, right));

    EXPECT_EQ(set.GetNumKeys(false), 1);
    EXPECT_EQ(set.GetNumKeys(true), 1 + 1 + 1 + 2);
    Set<Symbol> keys;
    set.GetKeys(keys, true);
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
    PropertySet::ProcessPendingCallbacks();

    ASSERT_TRUE(set.AddParent(HandleOf(parent), true, false, false, false));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(inherited.mValues, std::vector<int32_t>{1});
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
    set.RemoveAllCallbacks(&inherited);
    set.RemoveAllCallbacks(&overridden);
    set.RemoveAllCallbacks(&absent);
    quiet.RemoveAllCallbacks(&quietRecorder);
}

TEST_F(PropertySetParentsTest, ImportCopiesKeysFiltersAndLinksParents) {
    PropertySet grand;
    PropertySet parent;
    PropertySet source;
    grand.SetKeyValue<int32_t>(kThird, 3);
    parent.SetKeyValue<int32_t>(kOther, 2);
    parent.SetKeyValue<int32_t>(kKey, 100);
    source.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(parent, grand));
    ASSERT_TRUE(Link(source, parent));

    // Parent keys without links: the source's own value wins over its parents' (overwrite off
    // below the first level).
    PropertySet flat;
    flat.ImportKeyValues(source, true, false, Handle<PropertySet>(), true, false);
    EXPECT_EQ(flat.GetNumKeys(false), 3);
    EXPECT_EQ(ValueOf(flat, kKey), 1);
    EXPECT_EQ(ValueOf(flat, kThird), 3);
    EXPECT_TRUE(flat.GetParentList().IsEmpty());

    // Links only: the direct parent becomes a parent here.
    PropertySet linked;
    linked.ImportKeyValues(source, false, true, Handle<PropertySet>(), true, false);
    EXPECT_EQ(linked.GetNumKeys(false), 1);
    ASSERT_EQ(linked.GetParentList().GetSize(), 1u);
    EXPECT_EQ(PropertySet::LoadSet(linked.GetParentList().begin()->mhParent), &parent);
    EXPECT_EQ(ValueOf(linked, kThird), 3);

    // Overwrite off keeps existing (also inherited) keys.
    PropertySet existing;
    existing.SetKeyValue<int32_t>(kKey, 7);
    existing.ImportKeyValues(source, false, false, Handle<PropertySet>(), false, false);
    EXPECT_EQ(ValueOf(existing, kKey), 7);

    // A filter set selects keys by existence, or the rest when inverted.
    PropertySet filter;
    filter.SetKeyValue<int32_t>(kOther, 0);
    PropertySet selected;
    selected.ImportKeyValues(source, true, false, HandleOf(filter), true, false);
    EXPECT_FALSE(selected.ExistKey(kKey, false));
    EXPECT_TRUE(selected.ExistKey(kOther, false));
    EXPECT_FALSE(selected.ExistKey(kThird, false));
    PropertySet inverted;
    inverted.ImportKeyValues(source, false, false, HandleOf(filter), true, true);
    EXPECT_TRUE(inverted.ExistKey(kKey, false));
    EXPECT_FALSE(inverted.ExistKey(kOther, false));

    // With a filter, only a parent that is the filter set itself is linked.
    PropertySet filteredLinks;
    filteredLinks.ImportKeyValues(source, false, true, HandleOf(filter), true, false);
    EXPECT_TRUE(filteredLinks.GetParentList().IsEmpty());
    filteredLinks.ImportKeyValues(source, false, true, HandleOf(parent), true, false);
    ASSERT_EQ(filteredLinks.GetParentList().GetSize(), 1u);
    EXPECT_EQ(PropertySet::LoadSet(filteredLinks.GetParentList().begin()->mhParent), &parent);
    EXPECT_EQ(filteredLinks.GetNumKeys(false), 1) << "the source's key that the filter has";
    EXPECT_EQ(ValueOf(filteredLinks, kKey), 1);

    // A source flagged excluded gives no keys and is not linked as a parent.
    PropertySet excluded;
    excluded.SetKeyValue<int32_t>(kKey, 5);
    excluded.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    PropertySet viaExcluded;
    ASSERT_TRUE(Link(viaExcluded, excluded));
    PropertySet target;
    target.ImportKeyValues(excluded, false, false, Handle<PropertySet>(), true, false);
    EXPECT_EQ(target.GetNumKeys(false), 0);
    target.ImportKeyValues(viaExcluded, false, true, Handle<PropertySet>(), true, false);
    EXPECT_TRUE(target.GetParentList().IsEmpty());
}

TEST_F(PropertySetParentsTest, RemoveRedundantKeysComparesWithEachParentsValue) {
    PropertySet first;
    PropertySet second;
    PropertySet set;
    first.SetKeyValue<int32_t>(kKey, 1);
    second.SetKeyValue<int32_t>(kKey, 2);
    second.SetKeyValue<float>(kOther, 5.0f);
    second.SetKeyValue<int32_t>(kThird, 3);
    ASSERT_TRUE(Link(set, first));
    ASSERT_TRUE(Link(set, second));
    set.SetKeyValue<int32_t>(kKey, 2);   // equal to the second parent's value
    set.SetKeyValue<int32_t>(kOther, 5); // another class: never equal
    set.SetKeyValue<int32_t>(kThird, 3); // equal, but kept
    PropertySet::KeyInfo* kept = nullptr;
    set.GetKeyInfo(kThird, &kept, nullptr, PropertySet::eKeyMode_Own);
    ASSERT_NE(kept, nullptr);
    kept->mFlags |= PropertySet::KeyInfo::eKeyFlag_Keep;
    set.SetKeyValue<int32_t>(kMissing, 4); // in no parent

    EXPECT_EQ(set.RemoveRedundantKeys(), 1);
    EXPECT_FALSE(set.ExistKey(kKey, false));
    EXPECT_TRUE(set.ExistKey(kOther, false));
    EXPECT_TRUE(set.ExistKey(kThird, false));
    EXPECT_TRUE(set.ExistKey(kMissing, false));
    EXPECT_EQ(ValueOf(set, kKey), 1) << "the first parent's value shows now";
}

TEST_F(PropertySetParentsTest, ContainsAllKeysAndAdoptKeyTypes) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(set, parent));
    set.SetKeyValue<int32_t>(kOther, 7);
    set.SetKeyValue<int32_t>(kThird, 8);

    PropertySet wanted;
    wanted.SetKeyValue<int32_t>(kKey, 0);
    wanted.SetKeyValue<bool>(kOther, false);
    EXPECT_TRUE(set.ContainsAllKeys(wanted));
    wanted.SetKeyValue<String>(kThird, String("text"));
    wanted.SetKeyValue<int32_t>(kMissing, 42);
    EXPECT_FALSE(set.ContainsAllKeys(wanted));

    EXPECT_TRUE(set.AdoptKeyTypes(wanted));
    // Same class: untouched (still inherited).
    EXPECT_FALSE(set.ExistKey(kKey, false));
    // int32 7 converts into bool true.
    ASSERT_NE(set.GetKeyValue<bool>(kOther), nullptr);
    EXPECT_TRUE(*set.GetKeyValue<bool>(kOther));
    // A pair without a conversion keeps its value.
    EXPECT_EQ(ValueOf(set, kThird), 8);
    // A key the set lacks is copied in.
    EXPECT_EQ(ValueOf(set, kMissing), 42);
    EXPECT_TRUE(set.ContainsAllKeys(wanted));

    PropertySet empty;
    EXPECT_FALSE(set.AdoptKeyTypes(empty));
    wanted.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    EXPECT_FALSE(set.AdoptKeyTypes(wanted));
}

TEST_F(PropertySetParentsTest, MakeKeyLocalCopiesInheritedValues) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(set, parent));
    set.SetKeyValue<int32_t>(kOther, 2);

    EXPECT_EQ(set.MakeKeyLocal(kMissing), nullptr);
    PropertySet::KeyInfo* own = nullptr;
    set.GetKeyInfo(kOther, &own, nullptr, PropertySet::eKeyMode_Own);
    EXPECT_EQ(set.MakeKeyLocal(kOther), own) << "an own key is returned unchanged";

    PropertySet::KeyInfo* local = set.MakeKeyLocal(kKey);
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(set.ExistKey(kKey, false));
    ASSERT_NE(local->mValue.GetPtr<int32_t>(), nullptr);
    EXPECT_EQ(*local->mValue.GetPtr<int32_t>(), 1);
    parent.SetKeyValue<int32_t>(kKey, 5);
    EXPECT_EQ(ValueOf(set, kKey), 1) << "the local copy no longer follows the parent";
}

TEST_F(PropertySetParentsTest, MakeKeyLocalOfEmbeddedSetInheritsFromIt) {
    PropertySet parent;
    PropertySet set;
    auto* inherited =
        static_cast<PropertySet*>(parent.CreateKey(kKey, GetMetaClassDescription<PropertySet>()));
    ASSERT_NE(inherited, nullptr);
    inherited->SetKeyValue<int32_t>(kOther, 3);
    inherited->SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    ASSERT_TRUE(Link(set, parent));

    PropertySet::KeyInfo* local = set.MakeKeyLocal(kKey);
    ASSERT_NE(local, nullptr);
    auto* made = local->mValue.GetPtr<PropertySet>();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, inherited);
    EXPECT_EQ(made->GetNumKeys(false), 0);
    EXPECT_EQ(ValueOf(*made, kOther), 3) << "the new set inherits from the old one";
    EXPECT_NE(made->GetPropertyFlags() & PropertySet::ePropFlag_Immediate, 0u);
    EXPECT_EQ(set.FindEmbeddedSet(kKey, false), made);
    EXPECT_EQ(parent.FindEmbeddedSet(kKey, true), inherited);
    EXPECT_EQ(set.FindEmbeddedSet(kOther, true), nullptr);
    set.RemoveKey(kKey);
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

    ASSERT_TRUE(set.AddParent(HandleOf(parent), false, false, false, true));
    EXPECT_EQ(ValueOf(*ownEmbedded, kOther), 4);
    EXPECT_TRUE(HasChild(*parentEmbedded, *ownEmbedded));

    set.RemoveParent(HandleOf(parent), 0, true);
    EXPECT_TRUE(ownEmbedded->GetParentList().IsEmpty());
    EXPECT_TRUE(parentEmbedded->GetChildList().IsEmpty());
    set.RemoveKey(kKey);
    parent.RemoveKey(kKey);
}

TEST_F(PropertySetParentsTest, EqualsComparesParentsAndOwnKeys) {
    PropertySet parent;
    PropertySet left;
    PropertySet right;
    ASSERT_TRUE(Link(left, parent));
    ASSERT_TRUE(Link(right, parent));
    left.SetKeyValue<int32_t>(kKey, 1);
    right.SetKeyValue<int32_t>(kKey, 1);
    EXPECT_TRUE(left.Equals(right));

    right.SetKeyValue<int32_t>(kKey, 2);
    EXPECT_FALSE(left.Equals(right)) << "values differ";
    right.SetKeyValue<float>(kKey, 1.0f);
    EXPECT_FALSE(left.Equals(right)) << "classes differ";
    right.SetKeyValue<int32_t>(kKey, 1);
    right.SetKeyValue<int32_t>(kOther, 1);
    EXPECT_FALSE(left.Equals(right)) << "key counts differ";
    right.RemoveKey(kOther);
    EXPECT_TRUE(left.Equals(right));
    right.RemoveParent(HandleOf(parent), 0, false);
    EXPECT_FALSE(left.Equals(right)) << "parent counts differ";
    PropertySet otherParent;
    ASSERT_TRUE(Link(right, otherParent));
    EXPECT_FALSE(left.Equals(right)) << "parent entries differ";
}

} // namespace property_set_parents_test
