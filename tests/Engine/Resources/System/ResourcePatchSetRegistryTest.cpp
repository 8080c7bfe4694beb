// Resource sets over real folders: disabling a set never enabled, lookups through a set's
// sources, the registry, the preference values that remember enabled sets, and the refresh hooks
// that end every change.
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

TEST_F(ResourcePatchSetTest, DisablingASetNeverEnabledLeavesSharedSourcesAlone) {
    WriteFile("shared/x.directres", "s");
    ResourceConcreteLocation* shared = Folder("<Shared>/", "shared");
    ResourcePatchSet* live = MakeSet("Live", 0, {{"<Shared>/", "<>"}});
    ResourcePatchSet* idle = MakeSet("Idle", 0, {{"<Shared>/", "<>"}});
    ASSERT_TRUE(live->Enable(false, false));
    EXPECT_TRUE(shared->IsMounted());

    // Idle placed nothing, so even a forced disable succeeds without taking out the shared source,
    // which Live still has mounted.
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
    // Enabling again applies both mappings, the original one and the one added late, so y now
    // resolves too.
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
    // The search goes past the first source, which has no b, and ends at the second mapping; a
    // name in neither folder gives an empty pointer.
    EXPECT_EQ(set->FindLocation(Symbol("b.directres"), false).Get(), two);
    EXPECT_FALSE(set->FindLocation(Symbol("c.directres"), false));
    // The address is a child of the source that holds the file, not of the destination the source
    // is mapped to.
    EXPECT_TRUE(set->GetResourceAddress(Symbol("b.directres"))
                    .Equals(two->GetAddress().MakeChild(Symbol("b.directres"))));
    EXPECT_FALSE(set->GetResourceAddress(Symbol("c.directres")).IsNonEmpty());

    // Active only: unmounted sources are skipped.
    one->Unmount();
    // The set was never enabled, so the mount state is set by hand. The first source still holds
    // the file and comes first in mapping order, yet the active-only lookup passes on to the
    // second.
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
    EXPECT_EQ(std::string(second->GetDirectory().c_str()), "Data/DLC/Pack1/");

    MakeSet("Third", 0, {});
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectAll(sets);
    // Shared and Third: the deleted set is not counted, and Other is only a former name of second.
    EXPECT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[Symbol("Shared")].Get(), second);
    // The one counted reference is the Ptr in sets; the registry adds none of its own, so being
    // registered does not keep a set alive.
    EXPECT_EQ(second->GetRefCount(), 1);
    Map<Symbol, Ptr<ResourcePatchSet>> none;
    int notNull = 0;
    // A non-null second argument makes the call leave the map empty, though two sets are
    // registered.
    ResourcePatchSet::CollectAll(none, &notNull);
    EXPECT_TRUE(none.empty());
}

TEST_F(ResourcePatchSetTest, EnabledAndStickySetsAreRememberedInThePreferences) {
    // Static so that the source lambda can reach it without a capture. It points at a local
    // object, so it is cleared before that object goes.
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
    // Each entry maps a set's name to its priority, 42 for Sticky and 3 for Plain; the sticky key
    // holds names only.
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
    // Both values are fetched again, so the checks do not rely on pointers taken before the
    // disable changed the preferences.
    enabled = preferences.GetKeyValue<Map<Symbol, int>>(enabledKey);
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(enabled->contains(Symbol("Sticky")));
    EXPECT_TRUE(enabled->contains(Symbol("Plain")));
    stickyNames = preferences.GetKeyValue<Set<Symbol>>(stickyKey);
    ASSERT_NE(stickyNames, nullptr);
    EXPECT_TRUE(stickyNames->empty());

    // Tear-down disables the sets that are still enabled before it clears the preferences source,
    // and by then the local preferences are gone; so Plain is disabled and the source cleared
    // here.
    ASSERT_TRUE(plain->Disable(false));
    ResourcePatchSet::SetPreferencesSource(nullptr);
    sPreferences = nullptr;
}

TEST_F(ResourcePatchSetTest, EveryChangeEndsWithTheRefreshHooks) {
    static int sSound = 0;
    static int sDisk = 0;
    sSound = 0;
    sDisk = 0;
    // Adding sSound into sDisk records the order as well as the count: over three changes, sound
    // first gives 1 + 2 + 3 = 6, while disk first would give 0 + 1 + 2 = 3.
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
