// New-game and load requests of the save and load manager carried out by Update (tear-down
// order, patch-set changes), and the runtime property sets.
#include "SaveLoadManagerTestSupport.h"

#include <gtest/gtest.h>

namespace save_load_test {

// --- Requests carried out by Update ---

TEST_F(SaveLoadManagerTest, UpdateWithoutRequestDoesNothing) {
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SaveLoadManagerTest, NewGameTearsDownSwitchesPatchSetsAndBootsItsScriptOnce) {
    Folder("<Base>", "base");
    Folder("<Extra>", "extra");
    Folder("<Kept>", "kept");
    Logical("<Game>", 0);
    ResourcePatchSet* extra = MakeSet("Extra", 5, {{"<Extra>", "<Game>"}});
    ResourcePatchSet* kept = MakeSet("Kept", 5, {{"<Kept>", "<Game>"}});
    ResourcePatchSet* wanted = MakeSet("Wanted", 5, {{"<Base>", "<Game>"}});
    for (ResourcePatchSet* set : {extra, kept, wanted}) {
        set->SetFlags(ResourcePatchSet::eDynamic);
    }
    ASSERT_TRUE(extra->Enable(false, true));
    ASSERT_TRUE(kept->Enable(false, true));

    // A runtime set nobody else holds goes with the old game.
    SaveLoadManager::GetRuntimeProperties(Symbol("old game"));

    List<Symbol> patchSets;
    patchSets.PushBack(Symbol("Kept"));
    patchSets.PushBack(Symbol("Wanted"));
    patchSets.PushBack(Symbol("No Such Set"));
    SaveLoadManager::RequestNewGame(String("start.lua"), patchSets);
    EXPECT_TRUE(Calls().empty()); // nothing happens before the next frame
    SaveLoadManager::Validate();

    EXPECT_TRUE(SaveLoadManager::Update());
    std::vector<std::string> expected = TearDownCalls();
    expected.insert(expected.end(), {"loading on", "loading off", "boot start.lua 0"});
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(extra->IsEnabled());
    EXPECT_TRUE(kept->IsEnabled());
    EXPECT_TRUE(wanted->IsEnabled());

    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("old game"), eResourceScheme_CVCache);
    EXPECT_FALSE(HandleObjectCache::Exists(address));

    Calls().clear();
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SaveLoadManagerTest, NewGameWithoutLuaScriptIsALoadThatFailsAfterTearDown) {
    SaveLoadManager::RequestNewGame(String("start.txt"), List<Symbol>());
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_EQ(Calls(), TearDownCalls());
    // The failed request is not carried out again.
    Calls().clear();
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
}

// --- Runtime property sets ---

TEST_F(SaveLoadManagerTest, RuntimeSetsAreMadeOnceAndClearedOrDroppedByUse) {
    Handle<PropertySet> held = SaveLoadManager::GetRuntimeProperties(Symbol("held"));
    PropertySet* set = held.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->GetPropertyFlags() & PropertySet::ePropFlag_Runtime, 0u);
    EXPECT_NE(set->GetNotifyFlags() & PropertySet::eNotify_Modified, 0u);
    EXPECT_TRUE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("held")).GetObject(), set);
    set->SetKeyValue(Symbol("door open"), true);
    set->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    SaveLoadManager::GetRuntimeProperties(Symbol("dropped")).GetObject()->SetKeyValue(Symbol("k"), 1);

    SaveLoadManager::ClearRuntimeProperties(false);
    // Still referenced: kept, emptied, saved again, still non-purgable.
    EXPECT_EQ(held.GetObject(), set);
    EXPECT_EQ(set->GetNumKeys(false), 0);
    EXPECT_EQ(set->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
    EXPECT_TRUE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    ResourceAddress dropped;
    dropped.InitFromNameAndScheme(Symbol("dropped"), eResourceScheme_CVCache);
    EXPECT_FALSE(HandleObjectCache::Exists(dropped));
    // A new set of a dropped name starts empty.
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("dropped")).GetObject()->GetNumKeys(false), 0);

    SaveLoadManager::ClearRuntimeProperties(true);
    EXPECT_FALSE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));

    // Used in frame 50, so that the release's frame 0 is its own doing.
    HandleObjectInfo::SetGameFrameQuery([] { return int32_t{50}; });
    Handle<PropertySet> released = SaveLoadManager::GetRuntimeProperties(Symbol("released"));
    released.GetObject();
    HandleObjectInfo::SetGameFrameQuery(nullptr);
    SaveLoadManager::ReleaseRuntimeProperties(released);
    EXPECT_FALSE(released.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(released.GetHandleObjectInfo()->miLastUsedFrame.load(), 0) << "not recently used";
}

} // namespace save_load_test
