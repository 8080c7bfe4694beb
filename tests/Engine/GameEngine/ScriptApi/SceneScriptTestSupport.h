// Helpers of the scene, agent and rule script-function tests: the scene fixture's memory cache
// with a script state, property sets placed in the cache by name, scenes opened through the
// frame's request processing, and Lua calls described as one text (see DescribeValues).
#pragma once

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lauxlib.h"
#include "lua.h"

#include <initializer_list>
#include <string>

namespace scene_script_test {

class SceneScriptFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mPreferences.GetHandle(mPreferencesHandle);
        GameEngine::SetPreferences(mPreferencesHandle);
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        mClass = MakeSet("class.prop");
        lua_register(mpState, "Vec", &MakeVector);
        // F(v): a vector as "x y z", each rounded to two decimals ("nil" for nil).
        Call("function R(a) a = math.floor(a * 100 + 0.5) / 100 if a == 0 then a = 0 end return a end "
             "function F(v) if v == nil then return 'nil' end "
             "return string.format('%g %g %g', R(v.x), R(v.y), R(v.z)) end");
    }
    // Vec(x, y, z): a vector value.
    static int MakeVector(lua_State* state) {
        const Vector3 vector(static_cast<float>(lua_tonumber(state, 1)),
                             static_cast<float>(lua_tonumber(state, 2)),
                             static_cast<float>(lua_tonumber(state, 3)));
        lua_settop(state, 0);
        ScriptManager::PushVector3(state, vector);
        return 1;
    }
    void TearDown() override {
        Scene::CloseAll();
        ScriptManager::Shutdown();
        GameEngine::SetPreferences(Handle<PropertySet>());
        SceneFixture::TearDown();
    }

    // A property set placed in the cache under name (the cache owns it).
    Handle<PropertySet> MakeSet(const std::string& name) {
        auto* set = new PropertySet;
        HandleBase handle =
            HandleObjectCache::AddCachedObject(AddressOf(name), set, GetMetaClassDescription<PropertySet>());
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
        }
        mScenes.emplace_back(handle);
        return Handle<PropertySet>(handle);
    }

    // A scene with its scene agent's entry and one entry per name (each inheriting the class
    // set), added through the request processing with the given agent priority.
    Scene* OpenScene(const std::string& name, std::initializer_list<const char*> agents,
                     int32_t priority = 1000) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), mClass);
        for (const char* agent : agents) {
            scene->AddAgent(String(agent), mClass);
        }
        Scene::RequestAdd(AddressOf(name), String(), priority, true, false, false);
        Frame();
        return scene;
    }
    static void Frame(float delta = 0.0f) {
        Scene::ProcessPendingRequests(delta);
        Agent::UpdatePending();
    }

    // Runs code in a protected call; its results as text (script_api_test::DescribeValues).
    std::string Call(const std::string& code) { return script_api_test::CallText(mpState, code); }

    PropertySet mPreferences;
    Handle<PropertySet> mPreferencesHandle;
    Handle<PropertySet> mClass;
    lua_State* mpState = nullptr;
};

} // namespace scene_script_test
