// The save and load functions from scripts over a real user folder: the file name a save gets,
// a save loaded back at the next frame, new-game requests (and the start scripts that make
// none), the save brackets, bundle members, and the fixed answers.
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/SaveLoadManager.h"

#include <filesystem>
#include <memory>
#include <string>

namespace lua_save_load_test {

namespace fs = std::filesystem;

struct Case {
    const char* mCode;
    const char* mExpected;
};

class LuaSaveLoadTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mbOwnCallbacks = JobCallbacks::Create();
        mLocationName = mUserLocationName;
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        ScriptApiFixture::SetUp();
        // Saves find their folder through the mounted master location.
        mbMasterWasMounted = ResourceGetMasterLocation()->IsMounted();
        ResourceGetMasterLocation()->Mount();
        // The script manager's part of the manager's hooks, as the engine's start-up installs it.
        SaveLoadManager::Hooks hooks;
        hooks.mpSetBootScript = [](const String& script, int32_t flags) {
            ScriptManager::SetBootScript(script, flags == 1);
        };
        hooks.mpGetCurrentScriptName = [] { return ScriptManager::GetCurrentScriptName(); };
        SaveLoadManager::SetHooks(hooks);
        SaveLoadManager::Initialize();
        // A bracket an earlier test of the program left open (the wrong-kind sweep calls every
        // function) is closed, so the depths below count from 0.
        while (SaveLoadManager::GetOperationDepth() > 0) {
            SaveLoadManager::EndOperation();
        }
        GameEngine::SetRenderSkipFrames(0);
    }
    void TearDown() override {
        SaveLoadManager::Shutdown();
        SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
        ResourceBundle::WaitForAllPendingJobs();
        GameEngine::SetRenderSkipFrames(0);
        if (!mbMasterWasMounted) {
            ResourceGetMasterLocation()->Unmount();
        }
        // The cache's records hold the test folder's location, which the script fixture
        // deletes: the cache goes first.
        ScriptManager::Shutdown();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ResourceConcreteLocation_Bundle::DestroyAll();
        ScriptApiFixture::TearDown();
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }
    void Check(std::initializer_list<Case> cases) {
        for (const Case& entry : cases) {
            EXPECT_EQ(Call(entry.mCode), entry.mExpected) << entry.mCode;
        }
    }
    static bool DoorOpen() {
        PropertySet* door = SaveLoadManager::GetRuntimeProperties(Symbol("door")).GetObject();
        const bool* open = door != nullptr ? door->GetKeyValue<bool>(Symbol("open")) : nullptr;
        return open != nullptr && *open;
    }

    // The name the test folder's location is registered under.
    std::string mUserLocationName = "<User>/";
    std::unique_ptr<HandleObjectCache> mpCache;
    bool mbMasterWasMounted = false;
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;
};

TEST_F(LuaSaveLoadTest, ASaveLoadsBackAtTheNextFrame) {
    // A save names the running script, which the load boots again.
    ScriptManager::SetCurrentScriptName(String("chapter.lua"));
    Check({{"door = SaveLoadGetRuntimeProperties('door') PropertyCreate(door, 'open', 'bool', true) "
            "return PropertyGet(door, 'open')",
            "boolean:true"}});
    // Folders and the extension of the name never reach the user folder.
    Check({{"return SaveGame('a/b/c.xyz')", "string:c.bundle"}});
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_TRUE(fs::exists(mFolder / "c.bundle"));
    EXPECT_FALSE(fs::exists(mFolder / "a"));
    Check({{"return IsSaving()", "boolean:false"}});

    SaveLoadManager::GetRuntimeProperties(Symbol("door")).GetObject()->SetKeyValue(Symbol("open"), false);
    // The script goes on after the request; rendering pauses for at least three frames.
    Check({{"LoadGame('c.bundle') return 'still running'", "string:still running"}});
    EXPECT_TRUE(SaveLoadManager::HasPendingLoad());
    EXPECT_FALSE(DoorOpen());
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 3);
    GameEngine::SetRenderSkipFrames(7);
    Check({{"LoadGame('c.bundle')", ""}});
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 7);

    // The next frame's load restores the saved runtime set.
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_FALSE(SaveLoadManager::HasPendingLoad());
    EXPECT_TRUE(DoorOpen());
    EXPECT_STREQ(ScriptManager::GetBootScript().c_str(), "chapter.lua");
}

TEST_F(LuaSaveLoadTest, SaveNames) {
    Check({
        {"return SaveGame()", "string:.bundle"},
        {"return SaveGame('saves\\\\chapter.sav')", "string:chapter.bundle"},
        {"return SaveGame('chapter')", "string:chapter.bundle"},
        {"return SaveGameIncremental('x', true)", "string:"},
    });
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_TRUE(fs::exists(mFolder / ".bundle"));
    EXPECT_TRUE(fs::exists(mFolder / "chapter.bundle"));
    // A bundle in memory is filled, but nothing is written.
    Check(
        {{"return SaveGameToBundle('chapter.bundle'), SaveGameToBundle('missing.bundle'), SaveGameToBundle()",
          "boolean:true | boolean:false | boolean:false"}});
}

class LuaSaveLoadNoUserTest : public LuaSaveLoadTest {
protected:
    LuaSaveLoadNoUserTest() { mUserLocationName = "<Elsewhere>/"; }
};

TEST_F(LuaSaveLoadNoUserTest, NoUserLocationSavesNothing) {
    Check({{"return SaveGame('slot')", "nil:"}});
    EXPECT_FALSE(fs::exists(mFolder / "slot.bundle"));
}

TEST_F(LuaSaveLoadTest, NewGameRequests) {
    Check({{"NewGame('start.lua')", ""}});
    EXPECT_STREQ(SaveLoadManager::GetNewGameScript().c_str(), "start.lua");
    // A start script the manager would not run makes no request: the last one stands.
    const char* refused[] = {"NewGame('start.LUA')", "NewGame('start.txt')", "NewGame()",
                             "ResetGame('start')", "ResetGame('x.Lua', {'A'})"};
    for (const char* code : refused) {
        EXPECT_EQ(Call(code), "") << code;
        EXPECT_STREQ(SaveLoadManager::GetNewGameScript().c_str(), "start.lua") << code;
    }
    Check({{"ResetGame('other.lua', {'Set A', 'Set B'})", ""}});
    EXPECT_STREQ(SaveLoadManager::GetNewGameScript().c_str(), "other.lua");
    // A load replaces the new game.
    Check({{"SaveGame('slot') LoadGame('slot')", ""}});
    EXPECT_STREQ(SaveLoadManager::GetNewGameScript().c_str(), "");
    EXPECT_TRUE(SaveLoadManager::HasPendingLoad());
    Check({{"LoadGame() LoadGame(5)", ""}});
}

TEST_F(LuaSaveLoadTest, ANewGameKeepsTheEnabledDynamicSetsWithTheWritebackCache) {
    // Sets without mappings resolve at once; "Fixed" is not dynamic, "Off" not enabled.
    Check({{"for _, name in ipairs({'Writeback Cache', 'DLC', 'Off'}) do ResourceSetCreate(name) end "
            "ResourceSetCreate('Fixed', 0, false) ResourceSetEnable('Writeback Cache') "
            "ResourceSetEnable('DLC') "
            "ResourceSetEnable('Fixed')",
            ""}});
    const auto enabled = [this] {
        return Call("local t = {} for _, name in ipairs({'Writeback Cache', 'DLC', 'Off', 'Fixed'}) do "
                    "t[#t + 1] = tostring(ResourceSetEnabled(name)) end return table.concat(t, ' ')");
    };
    ASSERT_EQ(enabled(), "string:true true false true");
    Check({{"NewGame('start.lua')", ""}});
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_EQ(enabled(), "string:true true false true");
    // A reset keeps exactly the sets it names: the others of the dynamic kind go.
    Check({{"ResetGame('start.lua', {'DLC'})", ""}});
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_EQ(enabled(), "string:false true false true");
    ResourcePatchSet::DestroyAll();
}

TEST_F(LuaSaveLoadTest, SaveBracketsNest) {
    Check({{"SaveLoadPreSave() SaveLoadPreSave()", ""}});
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 2);
    Check({{"SaveLoadPostSave()", ""}});
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 1);
    // The depth never goes below 0.
    Check({{"SaveLoadPostSave() SaveLoadPostSave()", ""}});
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
    Check({{"SaveLoadPreSave()", ""}});
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 1);
    Check({{"SaveLoadPostSave() SetSaveFinishedCallback('') SaveLoadClearRuntimeProperties()", ""}});
}

// The save-finished callback runs when the outermost save closes: a chunk of script is run, a
// global function's name calls it, and an empty text runs nothing.
TEST_F(LuaSaveLoadTest, TheSaveFinishedCallbackIsAChunkOrAFunctionName) {
    // The script manager's hooks as the engine's start-up installs them, the callback's among
    // them.
    ScriptManager::InstallEngineHooks();
    Check({{"chunks = 0 named = 0 function OnSaved() named = named + 1 end "
            "SetSaveFinishedCallback('chunks = chunks + 1') SaveLoadPreSave() SaveLoadPreSave() "
            "SaveLoadPostSave()",
            ""},
           {"return chunks", "number:0"},
           {"SaveLoadPostSave() return chunks", "number:1"},
           {"SetSaveFinishedCallback('OnSaved') SaveLoadPreSave() SaveLoadPostSave() return chunks, named",
            "number:1 | number:1"},
           {"SetSaveFinishedCallback('') SaveLoadPreSave() SaveLoadPostSave() return chunks, named",
            "number:1 | number:1"}});
}

TEST_F(LuaSaveLoadTest, BundleMembers) {
    Check({{"return SaveGame('box')", "string:box.bundle"}});
    ResourceBundle::WaitForAllPendingJobs();
    Check({
        {"a = BundleCreateResource('box', 'notes.prop') b = BundleCreateResource('box.bundle', 'notes.prop') "
         "return a ~= nil, rawequal(a, b)",
         "boolean:true | boolean:true"},
        {"return BundleCreateResource('box', 'noextension'), BundleCreateResource('missing', 'x.prop')",
         "nil: | nil:"},
        {"return #BundleGetResources('box', 'prop'), #BundleGetResources('box', 'PropertySet')",
         "number:1 | number:1"},
        {"return #BundleGetResources('box', 'nothing'), #BundleGetResources('missing'), "
         "#BundleGetResources()",
         "number:0 | number:0 | number:0"},
        // Without a kind: every member, the save record among them.
        {"return #BundleGetResources('box')", "number:2"},
        {"return BundleGetResource('box', 'notes.prop') ~= nil, BundleGetResource('box', 'none.prop')",
         "boolean:true | nil:"},
        {"return BundleRemoveResource('box', 'notes.prop'), BundleRemoveResource('box', 'notes.prop')",
         "boolean:true | boolean:false"},
        {"return BundleRemoveResource('missing', 'x'), #BundleGetResources('box', 'prop')",
         "boolean:false | number:0"},
    });
}

TEST_F(LuaSaveLoadTest, FixedAnswers) {
    Check({
        {"return SetupSaveIndicatorFlipBook(), SetupSaveIndicatorSpinner(), SetSaveIndicatorColors(), "
         "SetupSaveIndicatorDisplay(), SaveLoadCreateBanner()",
         "boolean:false | boolean:false | boolean:false | boolean:false | boolean:false"},
        {"return SaveLoadHasAvailableSpace(), GetSaveGameImage(), SaveLoadGetSystemWriteOpUnderwayMessage()",
         "boolean:true | nil: | string:"},
        {"return select('#', DbgListSaveData(1)) + select('#', CacheSaveGameImage(2)) + "
         "select('#', SaveLoadSetSaveDisplayName('x')) + select('#', SaveLoadRemoveUserFiles())",
         "number:0"},
    });
}

} // namespace lua_save_load_test
