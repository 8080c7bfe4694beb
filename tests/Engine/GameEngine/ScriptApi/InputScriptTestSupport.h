// Fixture of the input, cursor and viewport script-function tests: a scene "play.scene" with
// the agent "hero", the headless game window made as start-up makes it (the platform mapping
// table, cursor 0, the window's input hooks), engine preferences held by a set of the test's
// own, and a script state whose input hooks call into it. Mappers are made in memory, named,
// and handed to scripts as globals holding their resource objects.
//
// Call runs Lua text on the main state and describes its results as ScriptApiFixture does.
#pragma once

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "Input/Cursor.h"
#include "Input/InputHooks.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Support/InputLayerFixture.h"

#include "lauxlib.h"
#include "lua.h"

#include <memory>
#include <string>
#include <vector>

namespace input_script_test {

class InputScriptFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mPreferences.GetHandle(mPreferencesHandle);
        GameEngine::SetPreferences(mPreferencesHandle);
        InputMapper::Shutdown();
        PlatformInputMapper::Initialize();
        Cursor::Initialize();
        GameWindow::InstallInputHooks();
        RenderDevice::ResetSettings();
        mpWindow = static_cast<GameWindow_Headless*>(GameWindow::Create());
        mpWindow->SetActive(true);
        input_layer_fixture::MatchDeviceToWindow();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        ScriptManager::InstallEngineHooks();
        InputMapper::SetInputEnabled(true);
        mpScene = MakeScene("play.scene");
        mpAgent = mpScene->CreateAgentForEntry(AddEntry(mpScene, "hero"), false);
        ASSERT_NE(mpAgent, nullptr);
    }
    void TearDown() override {
        InputMapper::Shutdown();
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
        ScriptManager::Shutdown();
        mMappers.clear();
        mMapperRecords.clear();
        GameWindow::Release();
        GameWindow::SetHooks({});
        Cursor::SetMultipleEnabled(false);
        Cursor::DestroyAll();
        PlatformInputMapper::Shutdown();
        SetInputWindowHooks({});
        SetInputScriptHooks({});
        RenderDevice::ResetSettings();
        GameEngine::SetPreferences(Handle<PropertySet>());
        SceneFixture::TearDown();
    }

    // A mapper named name (its resource record too), held by the fixture and set as global.
    InputMapper* MakeMapper(const char* name, const char* global) {
        mMappers.push_back(std::make_unique<InputMapper>());
        InputMapper* mapper = mMappers.back().get();
        mapper->SetName(String(name));
        mMapperRecords.push_back(HandleObjectCache::CreateUncachedInfo(
            Symbol(name), mapper, GetMetaClassDescription<InputMapper>(), false));
        mapper->SetResourceInfo(mMapperRecords.back().GetHandleObjectInfo());
        ScriptManager::PushHandleObjectInfo(mpState, mMapperRecords.back());
        lua_setglobal(mpState, global);
        return mapper;
    }

    std::string Call(const std::string& code) { return script_api_test::CallText(mpState, code); }

    PropertySet mPreferences;
    Handle<PropertySet> mPreferencesHandle;
    GameWindow_Headless* mpWindow = nullptr;
    lua_State* mpState = nullptr;
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    // Records first: the mappers, destroyed before them, unlock their records on the way out.
    std::vector<HandleBase> mMapperRecords;
    std::vector<std::unique_ptr<InputMapper>> mMappers;
};

} // namespace input_script_test
