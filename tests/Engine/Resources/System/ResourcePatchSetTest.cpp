// Resource sets over real folders: resolving and the unresolved list, precedence by priority and
// by order of application, refusing to disable while a resource from the set is locked, and
// reconfiguration (with destruction). Lookups, the registry and the preferences are in
// ResourcePatchSetRegistryTest.cpp.
#include "Resources/System/ResourcePatchSet.h"

#include "ResourceSetTestSupport.h"

#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace resource_set_test {
namespace {

using ResourcePatchSetTest = ResourceSetFixture;

TEST_F(ResourcePatchSetTest, UnresolvedSetIsEnabledOnceItsLocationsExist) {
    WriteFile("dlc/item.directres", "dlc");
    ResourcePatchSet* set = MakeSet("DLC", 5, {{"<DLC>/", "<Game>"}});

    // Neither location exists: the set waits on the unresolved list, once however often asked.
    EXPECT_FALSE(set->Enable(true, true));
    EXPECT_FALSE(set->Enable(true, true));
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_TRUE(set->IsUnresolved());
    EXPECT_EQ(ResourcePatchSet::GetUnresolvedCount(), 1);

    // The source alone is not enough.
    Folder("<DLC>/", "dlc");
    ResourcePatchSet::RetryUnresolved();
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_EQ(ResourcePatchSet::GetUnresolvedCount(), 1);

    // With the destination made, both ends exist, but creating a location does not apply the set
    // by itself: the name stays unresolved until the next retry.
    Logical("<Game>", 0);
    EXPECT_EQ(ResolvedBytes("item.directres"), "<none>");
    ResourcePatchSet::RetryUnresolved();
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_FALSE(set->IsUnresolved());
    EXPECT_EQ(ResourcePatchSet::GetUnresolvedCount(), 0);
    EXPECT_EQ(ResolvedBytes("item.directres"), "dlc");

    // Deleting an unresolved set takes it off the list.
    ResourcePatchSet* orphan = MakeSet("Orphan", 0, {{"<Nowhere>/", "<Game>"}});
    EXPECT_FALSE(orphan->Enable(false, false));
    EXPECT_EQ(ResourcePatchSet::GetUnresolvedCount(), 1);
    delete orphan;
    EXPECT_EQ(ResourcePatchSet::GetUnresolvedCount(), 0);
}

TEST_F(ResourcePatchSetTest, PrecedenceFollowsPriorityThenOrderOfApplication) {
    struct Case {
        int32_t miPriorityA;
        int32_t miPriorityB;
        bool mbAFirst;
        const char* mpWinner;
    };
    // Equal priorities go to the set enabled first: with 7 and 7, a wins when a is first and b
    // when b is first. Unequal ones ignore the order, so 10 beats 5 even when b went first.
    // Priorities are signed, and -3 loses to 0.
    const Case cases[] = {
        {10, 5, true, "a"}, {10, 5, false, "a"}, {5, 10, true, "b"},
        {7, 7, true, "a"},  {7, 7, false, "b"},  {-3, 0, true, "b"},
    };
    WriteFile("a/x.directres", "a");
    WriteFile("b/x.directres", "b");
    Folder("<A>/", "a");
    Folder("<B>/", "b");
    Logical("<Game>", 0);
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.miPriorityA) + " " + std::to_string(test.miPriorityB) +
                     (test.mbAFirst ? " a first" : " b first"));
        ResourcePatchSet* a = MakeSet("SetA", test.miPriorityA, {{"<A>/", "<Game>"}});
        ResourcePatchSet* b = MakeSet("SetB", test.miPriorityB, {{"<B>/", "<Game>"}});
        ResourcePatchSet* first = test.mbAFirst ? a : b;
        ResourcePatchSet* second = test.mbAFirst ? b : a;
        ASSERT_TRUE(first->Enable(true, false));
        ASSERT_TRUE(second->Enable(true, false));
        EXPECT_EQ(ResolvedBytes("x.directres"), test.mpWinner);

        // Taking the winner away uncovers the other.
        ResourcePatchSet* winner = std::string(test.mpWinner) == "a" ? a : b;
        ASSERT_TRUE(winner->Disable(false));
        // The loser stayed mapped beneath the winner, so its file shows up without the set being
        // enabled again.
        EXPECT_EQ(ResolvedBytes("x.directres"), winner == a ? "b" : "a");
        ASSERT_TRUE((winner == a ? b : a)->Disable(false));
        EXPECT_EQ(ResolvedBytes("x.directres"), "<none>");
        // Both are disabled by now; deleting them lets the next row make SetA and SetB afresh with
        // nothing left over from this one.
        delete a;
        delete b;
    }
}

TEST_F(ResourcePatchSetTest, DisableRefusesWhileAResourceFromTheSetIsLocked) {
    WriteFile("patch/locked.directres", "L");
    WriteFile("patch/free.directres", "F");
    Folder("<Patch>/", "patch");
    Logical("<Game>", 0);
    ResourcePatchSet* set = MakeSet("Patch", 1, {{"<Patch>/", "<Game>"}});
    ASSERT_TRUE(set->Enable(true, false));

    // The HandleLock holds a lock on one resource, while free is a plain handle that holds none;
    // the disable below treats the two differently for that reason.
    HandleLock<DirectResource> locked(Handle<DirectResource>("locked.directres"));
    Handle<DirectResource> free("free.directres");
    ASSERT_NE(locked.GetObject(), nullptr);
    ASSERT_NE(free.GetObject(), nullptr);
    ASSERT_TRUE(locked.IsLoaded());
    ASSERT_TRUE(free.IsLoaded());

    DCArray<Symbol> failed;
    EXPECT_FALSE(set->Disable(false, &failed));
    // Only the locked name is reported; free.directres could be unloaded and is no failure.
    ASSERT_EQ(failed.GetSize(), 1);
    EXPECT_EQ(failed[0], Symbol("locked.directres"));
    // Nothing was unmapped; what could be unloaded was.
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_EQ(ResolvedBytes("locked.directres"), "L");
    EXPECT_TRUE(locked.IsLoaded());
    EXPECT_FALSE(free.IsLoaded());

    // Enabling a second set over the same name is refused the same way without force.
    WriteFile("mod/locked.directres", "M");
    Folder("<Mod>/", "mod");
    ResourcePatchSet* mod = MakeSet("Mod", 9, {{"<Mod>/", "<Game>"}});
    // The locked object came from Patch, but Mod at priority 9 would take the name over from Patch
    // at 1, so the enable would change what a locked resource's name resolves to.
    EXPECT_FALSE(mod->Enable(true, false));
    EXPECT_FALSE(mod->IsEnabled());
    EXPECT_EQ(ResolvedBytes("locked.directres"), "L");
    EXPECT_TRUE(mod->Enable(true, true));
    EXPECT_EQ(ResolvedBytes("locked.directres"), "M");

    // Force disables anyway; the locked object stays loaded.
    EXPECT_TRUE(set->Disable(true));
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_TRUE(locked.IsLoaded());

    // Once unlocked, an ordinary disable unloads it.
    ASSERT_TRUE(set->Enable(false, false));
    // Assigning an empty HandleLock releases the lock, which is what lets Mod be disabled without
    // force.
    locked = HandleLock<DirectResource>();
    EXPECT_TRUE(mod->Disable(false));
    EXPECT_EQ(ResolvedBytes("locked.directres"), "L");
}

TEST_F(ResourcePatchSetTest, ALockedPropertySetKeepsItsLoadedParentsInTheRefusal) {
    // The files are empty because their contents are not used: the objects are put into the cache
    // directly, and the files only make each name belong to one set's source.
    WriteFile("props/child.prop", "");
    WriteFile("base/parent.prop", "");
    Folder("<Props>/", "props");
    Folder("<BaseProps>/", "base");
    Logical("<Game>", 0);
    ResourcePatchSet* set = MakeSet("Props", 1, {{"<Props>/", "<Game>"}});
    ASSERT_TRUE(set->Enable(false, false));
    // Base alone holds parent.prop, so disabling Props does not take the parent's own file away.
    ASSERT_TRUE(MakeSet("Base", 0, {{"<BaseProps>/", "<Game>"}})->Enable(false, false));

    // Both sets are in the cache by plain name, already loaded; the parent comes from another
    // set.
    auto cached = [](const char* name) {
        // The address is made from the name alone, with no location in it, and the new object goes
        // into the cache as given instead of being read from the file.
        ResourceAddress address;
        address.InitFromName(Symbol(name));
        return Handle<PropertySet>(HandleObjectCache::AddCachedObject(
            address, new PropertySet(), GetMetaClassDescription<PropertySet>()));
    };
    Handle<PropertySet> child = cached("child.prop");
    Handle<PropertySet> parent = cached("parent.prop");
    ASSERT_TRUE(child.IsLoaded());
    ASSERT_TRUE(parent.IsLoaded());
    auto* childSet = static_cast<PropertySet*>(child.GetObject());
    ASSERT_TRUE(childSet->AddParent(parent, false, false, false, false));
    HandleLock<PropertySet> lockChild(child);
    HandleLock<PropertySet> lockParent(parent);

    DCArray<Symbol> failed;
    // Props holds only child.prop, yet the refusal names the parent too: it follows the locked
    // child to its loaded, locked parent from Base.
    EXPECT_FALSE(set->Disable(false, &failed));
    std::vector<Symbol> names;
    for (int32_t index = 0; index < failed.GetSize(); ++index) {
        names.push_back(failed[index]);
    }
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), Symbol("child.prop")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), Symbol("parent.prop")), names.end());
    EXPECT_TRUE(set->IsEnabled());
    // The parent link is taken off while both handles and locks are still held, before the cache
    // is torn down.
    childSet->ClearParents(0);
}

TEST_F(ResourcePatchSetTest, ReconfigureDisablesEnablesAndDestroysInOnePass) {
    WriteFile("base/x.directres", "base");
    WriteFile("old/x.directres", "old");
    WriteFile("new/x.directres", "new");
    Folder("<Base>/", "base");
    Folder("<Old>/", "old");
    Folder("<New>/", "new");
    Logical("<Game>", 0);
    ResourcePatchSet* base = MakeSet("Base", 0, {{"<Base>/", "<Game>"}});
    ResourcePatchSet* old = MakeSet("Old", 5, {{"<Old>/", "<Game>"}});
    // Doomed maps the same folder as Old at the highest priority, 50: were it enabled, x would
    // resolve to "old" and the check for "new" would fail.
    ResourcePatchSet* doomed = MakeSet("Doomed", 50, {{"<Old>/", "<Game>"}});
    ResourcePatchSet* fresh = MakeSet("New", 10, {{"<New>/", "<Game>"}});
    ResourcePatchSet* lost = MakeSet("Lost", 10, {{"<Nowhere>/", "<Game>"}});
    ASSERT_TRUE(base->Enable(false, false));
    ASSERT_TRUE(old->Enable(false, false));
    EXPECT_EQ(ResolvedBytes("x.directres"), "old");

    // A set marked for destruction goes even when it is also listed to be enabled.
    doomed->MarkForDestroy();
    ResourcePatchSet::Reconfigure({old}, {fresh, doomed, lost, base});
    // The call has destroyed Doomed, so it is looked up by name; the doomed pointer must not be
    // used from here on.
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Doomed")));
    EXPECT_FALSE(old->IsEnabled());
    EXPECT_TRUE(fresh->IsEnabled());
    EXPECT_TRUE(base->IsEnabled()); // listed again while enabled: still mapped once
    EXPECT_FALSE(lost->IsEnabled());
    EXPECT_TRUE(lost->IsUnresolved());
    EXPECT_EQ(ResolvedBytes("x.directres"), "new");

    // New was covering Base, whose mapping is still in place at priority 0, so nothing has to be
    // enabled for Base's file to show.
    ResourcePatchSet::Reconfigure({fresh}, {});
    EXPECT_EQ(ResolvedBytes("x.directres"), "base");
    // A single disable leaves the name unresolved, which shows that listing Base while it was
    // enabled did not map it a second time.
    ResourcePatchSet::Reconfigure({base}, {});
    EXPECT_EQ(ResolvedBytes("x.directres"), "<none>");

    Set<Symbol> names;
    ResourcePatchSet::CollectAll(names);
    // Base, Old, New and Lost: disabled and unresolved sets stay in the registry, and only the
    // destroyed one is gone.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_FALSE(names.contains(Symbol("Doomed")));
}

} // namespace
} // namespace resource_set_test
