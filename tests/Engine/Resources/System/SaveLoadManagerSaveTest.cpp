// Saving into real folders: a round trip of agents, runtime sets and patch sets through a bundle
// file, runtime sets with state of their own, and a load naming an unacceptable script.
#include "SaveLoadManagerTestSupport.h"

#include <gtest/gtest.h>

namespace save_load_test {

// Saves through the real manager into folders on disk, then checks what a save holds and what a
// load does with it. The tests mount a folder as <Saves>/, give runtime sets, patch sets, agents
// or hooks a known state and call Save. They then either read the bundle's members directly or
// hand a copy made by CopySave to RequestLoad, which only queues the load until Update carries it
// out. The calls noted by the recording hooks show how far a load got: a full one runs the
// tear-down steps and boots a script, a refused one leaves no call.
TEST_F(SaveLoadManagerTest, SaveRoundTripsAgentsRuntimeSetsAndPatchSets) {
    Folder("<Saves>/", "saves");
    Folder("<Episode>", "episode");
    Folder("<Writeback>", "writeback");
    Logical("<Game>", 0);
    ResourcePatchSet* episode = MakeSet("Episode 2", 5, {{"<Episode>", "<Game>"}});
    // Priority and flags are the same as those of the episode set, so the name alone accounts for
    // the different outcome after the load.
    ResourcePatchSet* writeback =
        MakeSet(SaveLoadManager::kWritebackCacheSetName, 5, {{"<Writeback>", "<Game>"}});
    for (ResourcePatchSet* set : {episode, writeback}) {
        set->SetFlags(ResourcePatchSet::eDynamic);
        ASSERT_TRUE(set->Enable(false, true));
    }

    Handle<PropertySet> door = SaveLoadManager::GetRuntimeProperties(Symbol("door runtime"));
    door.GetObject()->SetKeyValue(Symbol("open"), true);
    door.GetObject()->SetKeyValue(Symbol("visits"), 3);
    SaveLoadManager::GetRuntimeProperties(Symbol("no keys"));
    Handle<PropertySet> hidden = SaveLoadManager::GetRuntimeProperties(Symbol("hidden"));
    hidden.GetObject()->SetKeyValue(Symbol("k"), 1);
    // The set has a key, so this flag is the only thing that can keep it out of the save.
    hidden.GetObject()->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    SaveLoadManager::AgentSaveState moved;
    moved.mAgentName = Symbol("guard");
    moved.mSceneName = Symbol("hall");
    // Moving the agent away from its default transform is what earns it an entry; an agent that
    // has not moved is not recorded.
    moved.mCurrent.mTrans = Vector3(5.0f, 0.0f, 1.0f);
    Agents() = {moved};

    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
    // The preferences call marks a save that went through; saves that fail do not reach it.
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), "preferences"), Calls().end());
    EXPECT_TRUE(fs::exists(mFolder / "saves" / "slot1.bundle"));
    // The bundle is written under this temporary name and then renamed, so a finished save leaves
    // only slot1.bundle.
    EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot1.bundle.saving"));
    EXPECT_GT(fs::file_size(mFolder / "saves" / "slot1.bundle"), 0u);

    // Load a copy of the file, so every byte comes from disk.
    CopySave("slot1.bundle", "copy.bundle");
    // From here the live state is made to differ from the saved one: "open" goes from true to
    // false, the episode set is switched off and the agent list is emptied. Whatever the checks
    // below find again must have come from the file.
    door.GetObject()->SetKeyValue(Symbol("open"), false);
    ASSERT_TRUE(episode->Disable(true));
    Agents().clear();
    Calls().clear();

    SaveLoadManager::RequestLoad(BundleAt("<Saves>/copy.bundle"));
    EXPECT_TRUE(SaveLoadManager::HasPendingLoad());
    ASSERT_TRUE(SaveLoadManager::Update());
    // A load runs the same seven tear-down steps as a new game but boots with flag 1 instead of 0
    // and does not touch the loading overlay. The script name is the one the hook reported while
    // saving.
    std::vector<std::string> expected = TearDownCalls();
    expected.push_back("boot chapter2.lua 1");
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(SaveLoadManager::HasPendingLoad());
    EXPECT_TRUE(episode->IsEnabled());
    EXPECT_FALSE(writeback->IsEnabled()); // never recorded, so switched off with the old game

    PropertySet* restored = SaveLoadManager::GetRuntimeProperties(Symbol("door runtime")).GetObject();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->GetKeyValue<bool>(Symbol("open")), nullptr);
    EXPECT_TRUE(*restored->GetKeyValue<bool>(Symbol("open")));
    ASSERT_NE(restored->GetKeyValue<int32_t>(Symbol("visits")), nullptr);
    EXPECT_EQ(*restored->GetKeyValue<int32_t>(Symbol("visits")), 3);
    // "k" was 1 before the load, so no keys means that the old value was cleared and that the save
    // did not bring it back.
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("hidden")).GetObject()->GetNumKeys(false), 0);

    // The saved agent waits until the agent subsystem can place it.
    ASSERT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 1);
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo()[0].mAgentName, Symbol("guard"));
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo()[0].mPosition, Vector3(5.0f, 0.0f, 1.0f));
    // SetHooks takes the whole table, so the current one is fetched and a single entry changed;
    // the recording hooks stay in place.
    SaveLoadManager::Hooks hooks = SaveLoadManager::GetHooks();
    // A result of 0 means the agent could not be placed, and its entry must stay for a later
    // attempt.
    hooks.mpPlaceAgent = [](const SaveGame::AgentInfo&) { return 0; };
    SaveLoadManager::SetHooks(hooks);
    SaveLoadManager::ApplyAgentInfos();
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 1);
    // A result of 1 for the guard counts as placed, which removes the entry: the pending size goes
    // from 1 to 0.
    hooks.mpPlaceAgent = [](const SaveGame::AgentInfo& entry) {
        return entry.mAgentName == Symbol("guard") ? 1 : 0;
    };
    SaveLoadManager::SetHooks(hooks);
    SaveLoadManager::ApplyAgentInfos();
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 0);
}

TEST_F(SaveLoadManagerTest, SaveKeepsRuntimeSetsWithStateOfTheirOwn) {
    Folder("<Saves>/", "saves");
    const Symbol visible("Runtime: Visible");
    const Symbol mirrored(SaveLoadManager::kRuntimeVisibleCounterpartKey);
    Handle<PropertySet> parent = SaveLoadManager::GetRuntimeProperties(Symbol("parent"));
    // The parent holds the counterpart key that a child's visible key is compared with. With true
    // here, "same" (true) has nothing of its own and is left out, while "differs" (false) is
    // saved.
    parent.GetObject()->SetKeyValue(mirrored, true);
    Handle<PropertySet> same = SaveLoadManager::GetRuntimeProperties(Symbol("same"));
    same.GetObject()->AddParent(parent, false, false, false, false);
    same.GetObject()->SetKeyValue(visible, true);
    Handle<PropertySet> differs = SaveLoadManager::GetRuntimeProperties(Symbol("differs"));
    differs.GetObject()->AddParent(parent, false, false, false, false);
    differs.GetObject()->SetKeyValue(visible, false);
    Handle<PropertySet> alone = SaveLoadManager::GetRuntimeProperties(Symbol("alone"));
    alone.GetObject()->SetKeyValue(visible, true); // nothing to mirror: kept
    SaveLoadManager::GetRuntimeProperties(Symbol("empty"));
    Handle<PropertySet> excluded = SaveLoadManager::GetRuntimeProperties(Symbol("excluded"));
    // Without a key this set would be left out for being empty, and the flag would not be tested.
    excluded.GetObject()->SetKeyValue(Symbol("k"), 1);
    excluded.GetObject()->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    Handle<ResourceBundle> saved = BundleAt("<Saves>/slot1.bundle");
    ResourceBundle* bundle = saved.GetObject();
    ASSERT_NE(bundle, nullptr);
    EXPECT_NE(bundle->FindMember(Symbol(SaveGame::kMemberName)), nullptr);
    for (const char* name : {"parent", "differs", "alone"}) {
        EXPECT_NE(bundle->FindMember(Symbol(name)), nullptr) << name;
    }
    for (const char* name : {"same", "empty", "excluded"}) {
        EXPECT_EQ(bundle->FindMember(Symbol(name)), nullptr) << name;
    }
    // Three runtime sets plus the save game record make 4, so no member beyond those looked up
    // above has slipped in.
    EXPECT_EQ(bundle->GetMemberCount(), 4);
}

TEST_F(SaveLoadManagerTest, LoadNamingAnUnacceptableScriptIsRefusedBeforeTearDown) {
    Folder("<Saves>/", "saves");
    SaveLoadManager::Hooks hooks = SaveLoadManager::GetHooks();
    // Save stores this name without objecting; it is the load that refuses it.
    hooks.mpGetCurrentScriptName = [] { return String("../../outside.lua"); };
    SaveLoadManager::SetHooks(hooks);
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/bad.bundle")));
    CopySave("bad.bundle", "badcopy.bundle");
    Calls().clear();

    SaveLoadManager::RequestLoad(BundleAt("<Saves>/badcopy.bundle"));
    EXPECT_FALSE(SaveLoadManager::Update());
    // Not one tear-down hook has run, so the refusal comes before the running game is touched.
    EXPECT_TRUE(Calls().empty());
    // The refused request is dropped as well, so a later Update does not try it again.
    EXPECT_FALSE(SaveLoadManager::HasPendingLoad());
}

} // namespace save_load_test
