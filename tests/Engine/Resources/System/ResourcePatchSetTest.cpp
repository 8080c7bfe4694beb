// Resource sets over real folders: resolving and the unresolved list, precedence by priority
// and by order of application, refusing to disable while a resource from the set is locked,
// reconfiguration (with destruction), lookups through a set's sources, the registry, and the
// preference values that remember enabled sets.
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
        EXPECT_EQ(ResolvedBytes("x.directres"), winner == a ? "b" : "a");
        ASSERT_TRUE((winner == a ? b : a)->Disable(false));
        EXPECT_EQ(ResolvedBytes("x.directres"), "<none>");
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

    HandleLock<DirectResource> locked(Handle<DirectResource>("locked.directres"));
    Handle<DirectResource> free("free.directres");
    ASSERT_NE(locked.GetObject(), nullptr);
    ASSERT_NE(free.GetObject(), nullptr);
    ASSERT_TRUE(locked.IsLoaded());
    ASSERT_TRUE(free.IsLoaded());

    DCArray<Symbol> failed;
    EXPECT_FALSE(set->Disable(false, &failed));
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
    locked = HandleLock<DirectResource>();
    EXPECT_TRUE(mod->Disable(false));
    EXPECT_EQ(ResolvedBytes("locked.directres"), "L");
}

TEST_F(ResourcePatchSetTest, ALockedPropertySetKeepsItsLoadedParentsInTheRefusal) {
    WriteFile("props/child.prop", "");
    WriteFile("base/parent.prop", "");
    Folder("<Props>/", "props");
    Folder("<BaseProps>/", "base");
    Logical("<Game>", 0);
    ResourcePatchSet* set = MakeSet("Props", 1, {{"<Props>/", "<Game>"}});
    ASSERT_TRUE(set->Enable(false, false));
    ASSERT_TRUE(MakeSet("Base", 0, {{"<BaseProps>/", "<Game>"}})->Enable(false, false));

    // Both sets are in the cache by plain name, already loaded; the parent comes from another
    // set.
    auto cached = [](const char* name) {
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
    EXPECT_FALSE(set->Disable(false, &failed));
    std::vector<Symbol> names;
    for (int32_t index = 0; index < failed.GetSize(); ++index) {
        names.push_back(failed[index]);
    }
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), Symbol("child.prop")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), Symbol("parent.prop")), names.end());
    EXPECT_TRUE(set->IsEnabled());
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
    ResourcePatchSet* doomed = MakeSet("Doomed", 50, {{"<Old>/", "<Game>"}});
    ResourcePatchSet* fresh = MakeSet("New", 10, {{"<New>/", "<Game>"}});
    ResourcePatchSet* lost = MakeSet("Lost", 10, {{"<Nowhere>/", "<Game>"}});
    ASSERT_TRUE(base->Enable(false, false));
    ASSERT_TRUE(old->Enable(false, false));
    EXPECT_EQ(ResolvedBytes("x.directres"), "old");

    // A set marked for destruction goes even when it is also listed to be enabled.
    doomed->MarkForDestroy();
    ResourcePatchSet::Reconfigure({old}, {fresh, doomed, lost, base});
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Doomed")));
    EXPECT_FALSE(old->IsEnabled());
    EXPECT_TRUE(fresh->IsEnabled());
    EXPECT_TRUE(base->IsEnabled()); // listed again while enabled: still mapped once
    EXPECT_FALSE(lost->IsEnabled());
    EXPECT_TRUE(lost->IsUnresolved());
    EXPECT_EQ(ResolvedBytes("x.directres"), "new");

    ResourcePatchSet::Reconfigure({fresh}, {});
    EXPECT_EQ(ResolvedBytes("x.directres"), "base");
    ResourcePatchSet::Reconfigure({base}, {});
    EXPECT_EQ(ResolvedBytes("x.directres"), "<none>");

    Set<Symbol> names;
    ResourcePatchSet::CollectAll(names);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_FALSE(names.contains(Symbol("Doomed")));
}

TEST_F(ResourcePatchSetTest, DisablingASetNeverEnabledLeavesSharedSourcesAlone) {
    WriteFile("shared/x.directres", "s");
    ResourceConcreteLocation* shared = Folder("<Shared>/", "shared");
    ResourcePatchSet* live = MakeSet("Live", 0, {{"<Shared>/", "<>"}});
    ResourcePatchSet* idle = MakeSet("Idle", 0, {{"<Shared>/", "<>"}});
    ASSERT_TRUE(live->Enable(false, false));
    EXPECT_TRUE(shared->IsMounted());

    EXPECT_TRUE(idle->Disable(true));
    EXPECT_TRUE(shared->IsMounted());
    EXPECT_EQ(ResolvedBytes("x.directres"), "s");

    // A mapping added while enabled is placed only by the next apply, and a disable before
    // that removes only what was placed.
    WriteFile("late/y.directres", "y");
    Folder("<Late>/", "late");
    live->AddMapping(Symbol("<Late>/"), Symbol("<>"));
    EXPECT_EQ(ResolvedBytes("y.directres"), "<none>");
    ASSERT_TRUE(live->Disable(false));
    EXPECT_EQ(ResolvedBytes("x.directres"), "<none>");
    ASSERT_TRUE(live->Enable(false, false));
    EXPECT_EQ(ResolvedBytes("y.directres"), "y");
}

TEST_F(ResourcePatchSetTest, LookupsAskOnlyTheSetsSources) {
    WriteFile("one/a.directres", "1");
    WriteFile("two/a.directres", "2");
    WriteFile("two/b.directres", "2");
    ResourceConcreteLocation* one = Folder("<One>/", "one");
    ResourceConcreteLocation* two = Folder("<Two>/", "two");
    Logical("<Game>");
    ResourcePatchSet* set = MakeSet("Pair", 0, {{"<One>/", "<Game>"}, {"<Two>/", "<Game>"}});

    // Not enabled: the sources are asked all the same, in mapping order.
    EXPECT_EQ(set->FindLocation(Symbol("a.directres"), false).Get(), one);
    EXPECT_EQ(set->FindLocation(Symbol("b.directres"), false).Get(), two);
    EXPECT_FALSE(set->FindLocation(Symbol("c.directres"), false));
    EXPECT_TRUE(set->GetResourceAddress(Symbol("b.directres"))
                    .Equals(two->GetAddress().MakeChild(Symbol("b.directres"))));
    EXPECT_FALSE(set->GetResourceAddress(Symbol("c.directres")).IsNonEmpty());

    // Active only: unmounted sources are skipped.
    one->Unmount();
    two->Mount();
    EXPECT_EQ(set->FindLocation(Symbol("a.directres"), true).Get(), two);
}

TEST_F(ResourcePatchSetTest, RegistryFollowsNamesAndCollectsAll) {
    ResourcePatchSet* first = MakeSet("Shared", 0, {});
    ResourcePatchSet* second = MakeSet("Other", 0, {});
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Shared")).Get(), first);

    // The newer set of a name takes the entry, and deleting the older one leaves it there.
    second->SetName(Symbol("Shared"));
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Other")));
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Shared")).Get(), second);
    delete first;
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Shared")).Get(), second);

    second->SetDirectory(String("Data\\DLC\\Pack1/"));
    EXPECT_EQ(std::string(second->GetDirectory().c_str()), "data/dlc/pack1/");

    MakeSet("Third", 0, {});
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectAll(sets);
    EXPECT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[Symbol("Shared")].Get(), second);
    EXPECT_EQ(second->GetRefCount(), 1);
    Map<Symbol, Ptr<ResourcePatchSet>> none;
    int notNull = 0;
    ResourcePatchSet::CollectAll(none, &notNull);
    EXPECT_TRUE(none.empty());
}

TEST_F(ResourcePatchSetTest, EnabledAndStickySetsAreRememberedInThePreferences) {
    static PropertySet* sPreferences = nullptr;
    PropertySet preferences;
    sPreferences = &preferences;
    ResourcePatchSet::SetPreferencesSource([]() { return sPreferences; });

    WriteFile("s/x.directres", "s");
    Folder("<S>/", "s");
    Logical("<Game>", 0);
    ResourcePatchSet* sticky = MakeSet("Sticky", 42, {{"<S>/", "<Game>"}});
    sticky->SetFlags(ResourcePatchSet::eSticky);
    ResourcePatchSet* plain = MakeSet("Plain", 3, {{"<S>/", "<Game>"}});
    const Symbol enabledKey(ResourcePatchSet::kEnabledSetsKey);
    const Symbol stickyKey(ResourcePatchSet::kStickySetsKey);

    ASSERT_TRUE(sticky->Enable(false, false));
    ASSERT_TRUE(plain->Enable(false, false));
    Map<Symbol, int>* enabled = preferences.GetKeyValue<Map<Symbol, int>>(enabledKey);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->size(), 2u);
    EXPECT_EQ((*enabled)[Symbol("Sticky")], 42);
    EXPECT_EQ((*enabled)[Symbol("Plain")], 3);
    Set<Symbol>* stickyNames = preferences.GetKeyValue<Set<Symbol>>(stickyKey);
    ASSERT_NE(stickyNames, nullptr);
    EXPECT_EQ(stickyNames->size(), 1u);
    EXPECT_TRUE(stickyNames->contains(Symbol("Sticky")));

    ASSERT_TRUE(sticky->Disable(false));
    enabled = preferences.GetKeyValue<Map<Symbol, int>>(enabledKey);
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(enabled->contains(Symbol("Sticky")));
    EXPECT_TRUE(enabled->contains(Symbol("Plain")));
    stickyNames = preferences.GetKeyValue<Set<Symbol>>(stickyKey);
    ASSERT_NE(stickyNames, nullptr);
    EXPECT_TRUE(stickyNames->empty());

    ASSERT_TRUE(plain->Disable(false));
    ResourcePatchSet::SetPreferencesSource(nullptr);
    sPreferences = nullptr;
}

TEST_F(ResourcePatchSetTest, EveryChangeEndsWithTheRefreshHooks) {
    static int sSound = 0;
    static int sDisk = 0;
    sSound = 0;
    sDisk = 0;
    ResourcePatchSet::SetRefreshHooks([]() { ++sSound; }, []() { sDisk += sSound; });
    Folder("<R>/", "r");
    Logical("<Game>");
    ResourcePatchSet* set = MakeSet("R", 0, {{"<R>/", "<Game>"}});
    ASSERT_TRUE(set->Enable(true, false));
    EXPECT_TRUE(set->Enable(true, false)); // already enabled: no change, no refresh
    ASSERT_TRUE(set->Disable(false));
    ResourcePatchSet::Reconfigure({}, {set});
    EXPECT_EQ(sSound, 3);
    EXPECT_EQ(sDisk, 1 + 2 + 3); // the disk cache runs after the sound notice each time
}

} // namespace
} // namespace resource_set_test
