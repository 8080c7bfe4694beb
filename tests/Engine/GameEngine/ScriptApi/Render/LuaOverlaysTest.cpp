// The overlay script functions over the overlay manager: the commands they post and in which
// order, hiding an overlay never shown, bad arguments, and the loading screen named (or not)
// by the preferences; the save indicator shown and hidden around a system write.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Render/Overlay/EngineOverlays.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/Overlay/OverlayInstance.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Device/K4Texture.h"
#include "Render/Overlay/RenderOverlayManager.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/System/SaveLoadManager.h"

#include <memory>
#include <string>
#include <vector>

namespace lua_overlays_test {

using script_api_test::ScriptApiFixture;
using Command = RenderOverlayManager::Command;

class LuaOverlaysTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        RegisterRenderTypes();
        RegisterOverlayTypes();
        RenderOverlayManager::Create(&OverlayInstance::CreateForManager);
        mpValues = &PreferenceBoundValues::RegisterAll();
        // The save-load manager as a fresh engine starts it: a system-write bracket another test
        // of the program left open (the script-argument sweep calls the pre-save function) would
        // swallow the show and hide of the save indicator.
        SaveLoadManager::Shutdown();
        SaveLoadManager::Initialize();
    }
    void TearDown() override {
        SaveLoadManager::Shutdown();
        mpValues->mLoadingScreenOverlay.Adopt(Handle<K4OverlayData>());
        mpValues->mSecondaryOverlay.Adopt(Handle<K4OverlayData>());
        RenderOverlayManager::Destroy();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ScriptApiFixture::TearDown();
    }
    // An overlay in the cache; with a background it fades in alone.
    static Handle<K4OverlayData> MakeOverlay(const char* name, bool background = false) {
        auto* overlay = new K4OverlayData();
        overlay->mName = String(name);
        if (background) {
            const std::string texture = std::string(name) + ".d3dtx";
            HandleObjectCache::SetCachedObject(Symbol(texture.c_str()), new K4Texture(),
                                               GetMetaClassDescription<K4Texture>());
            overlay->mParams.mhBackgroundTexture = Handle<K4Texture>(texture.c_str());
        }
        HandleObjectCache::SetCachedObject(Symbol(name), overlay, GetMetaClassDescription<K4OverlayData>());
        return Handle<K4OverlayData>(name);
    }
    static std::vector<Command> Commands(const Handle<K4OverlayData>& overlay) {
        const RenderOverlayManager::Record* record = RenderOverlayManager::FindOrCreate(overlay, false);
        return record != nullptr ? record->mCommands : std::vector<Command>();
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    PreferenceBoundValues* mpValues = nullptr;
};

// Commands of one overlay are posted in call order, to one record found by name with or
// without the extension.
TEST_F(LuaOverlaysTest, ShowAndBumpPostCommandsInCallOrder) {
    const Handle<K4OverlayData> overlay = MakeOverlay("spinner.overlay");
    EXPECT_EQ(Call("OverlayShow('spinner', true) OverlayBump('spinner.overlay', 2.5) "
                   "OverlayBumpOnHitch('spinner', 0.75) OverlayShow('spinner') "
                   "return OverlayIsShowing('spinner')"),
              "boolean:true");
    const std::vector<Command> commands = Commands(overlay);
    ASSERT_EQ(commands.size(), 4u);
    const Command expected[] = {{RenderOverlayManager::eCommand_Show, 0.0f},
                                {RenderOverlayManager::eCommand_Bump, 2.5f},
                                {RenderOverlayManager::eCommand_BumpOnHitch, 0.75f},
                                // A missing show hides.
                                {RenderOverlayManager::eCommand_Show, 2.0f}};
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].mKind, expected[i].mKind) << i;
        EXPECT_FLOAT_EQ(commands[i].mValue, expected[i].mValue) << i;
    }
    EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 1);
}

TEST_F(LuaOverlaysTest, NothingHappensForOverlaysNeverShownMissingOrOfTheWrongKind) {
    MakeOverlay("never.overlay");
    const char* calls[] = {
        "OverlayShow('never', false)", "OverlayShow('missing', true)", "OverlayShow(nil, true)",
        "OverlayShow({}, true)",       "OverlayBump('missing', 1)",    "OverlayBump(12, 1)",
        "OverlayBumpOnHitch()",
    };
    for (const char* code : calls) {
        EXPECT_EQ(Call(code), "") << code;
        EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 0) << code;
    }
    for (const char* code : {"return OverlayIsShowing('never')", "return OverlayIsShowing('missing')",
                             "return OverlayIsShowing()"}) {
        EXPECT_EQ(Call(code), "boolean:false") << code;
    }
    EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 0);
}

TEST_F(LuaOverlaysTest, LoadingScreenFunctionsFollowThePreference) {
    // None named: nothing changes.
    EXPECT_EQ(Call("OverlayShowLoadingScreen(true) return OverlayIsLoadingScreenShowing()"), "boolean:false");
    EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 0);

    const Handle<K4OverlayData> loading = MakeOverlay("loading.overlay", true);
    mpValues->mLoadingScreenOverlay.Adopt(loading);
    EXPECT_EQ(Call("OverlayShowLoadingScreen(true) return OverlayIsLoadingScreenShowing()"), "boolean:true");
    // It fades in alone and stays until hidden.
    RenderOverlayManager::BuildPasses(nullptr, 0.0f, 0.0f);
    EXPECT_EQ(RenderOverlayManager::GetFadeState(), RenderOverlayManager::eFade_ToBlack);
    for (int32_t pass = 0; pass < 10; ++pass) {
        RenderOverlayManager::BuildPasses(nullptr, 1.0f, 0.0f);
        RenderOverlayManager::Update(true);
    }
    EXPECT_EQ(Call("return OverlayIsLoadingScreenShowing(), OverlayIsShowing('loading')"),
              "boolean:true | boolean:true");
    EXPECT_EQ(Call("OverlayShowLoadingScreen(false)"), "");
    for (int32_t pass = 0; pass < 10; ++pass) {
        RenderOverlayManager::BuildPasses(nullptr, 1.0f, 0.0f);
        RenderOverlayManager::Update(true);
    }
    EXPECT_EQ(Call("return OverlayIsLoadingScreenShowing()"), "boolean:false");
}

// The save-load manager's hooks: a system write shows the save indicator over the scene (no
// fade) and its end hides it; without one named in the preferences nothing is made.
TEST_F(LuaOverlaysTest, SystemWritesShowAndHideTheSaveIndicator) {
    SaveLoadManager::Hooks saved = SaveLoadManager::GetHooks();
    SaveLoadManager::Hooks hooks = saved;
    EngineOverlays::InstallSaveLoadHooks(hooks);
    SaveLoadManager::SetHooks(hooks);

    SaveLoadManager::BeginOperation(true);
    SaveLoadManager::EndOperation();
    EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 0);

    const Handle<K4OverlayData> saving = MakeOverlay("saving.overlay", true);
    mpValues->mSecondaryOverlay.Adopt(saving);
    SaveLoadManager::BeginOperation(true);
    EXPECT_TRUE(RenderOverlayManager::IsShowing(saving));
    RenderOverlayManager::BuildPasses(nullptr, 0.1f, 0.0f);
    EXPECT_EQ(RenderOverlayManager::GetFadeState(), RenderOverlayManager::eFade_None);
    SaveLoadManager::EndOperation();
    const std::vector<Command> commands = Commands(saving);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].mKind, RenderOverlayManager::eCommand_Show);
    EXPECT_FLOAT_EQ(commands[0].mValue, 2.0f);
    RenderOverlayManager::BuildPasses(nullptr, 5.0f, 0.0f);
    RenderOverlayManager::Update(true);
    EXPECT_FALSE(RenderOverlayManager::IsShowing(saving));
    SaveLoadManager::SetHooks(saved);
}

} // namespace lua_overlays_test
