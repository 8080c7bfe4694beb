// Helpers of the selectable, trigger and rollover tests: a scene fixture with the module
// registry up, a script state, and the three module files made in memory with their default
// keys (the trigger file inheriting the selectable file), scenes opened with entries that
// inherit a module, and Lua helpers that name and destroy agents.
#pragma once

#include "SceneTestSupport.h"

#include "Core/Math/Color.h"
#include "GameEngine/Scene/Interaction/Rollover.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "lua.h"

#include <string>
#include <utility>
#include <vector>

namespace module_object_test {

// TestAgentName(agent): the name of an agent argument ("nil" for none).
inline int TestAgentName(lua_State* state) {
    Agent* agent = ScriptManager::GetAgentArgument(state, 1);
    lua_pushstring(state, agent != nullptr ? agent->mName.c_str() : "nil");
    return 1;
}

// Destroys an agent with its scene entry, as scripts do.
inline void DestroyAgent(Agent* agent) {
    if (agent != nullptr && agent->mpScene) {
        agent->mpScene->DeleteAgentEntry(agent->mNameSymbol);
    }
}

// TestDestroyAgent(name): destroys the agent of that name.
inline int TestDestroyAgent(lua_State* state) {
    const char* name = lua_tostring(state, 1);
    DestroyAgent(Agent::FindGlobal(Symbol(name != nullptr ? name : "")));
    return 0;
}

// TestCreateAgent(scene, name, slot): a new agent of the open scene inheriting the module file
// of the slot, set up at once.
inline int TestCreateAgent(lua_State* state) {
    const char* sceneName = lua_tostring(state, 1);
    const char* name = lua_tostring(state, 2);
    const auto slot = static_cast<int32_t>(lua_tointeger(state, 3));
    Scene* scene = Scene::FindOpenScene(Symbol(sceneName != nullptr ? sceneName : ""));
    if (scene != nullptr && name != nullptr) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name), AgentModuleRegistry::GetSlot(slot));
        scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
    }
    return 0;
}

class ModuleObjectFixture : public scene_test::SceneFixture {
protected:
    // No module: an entry of a plain agent.
    static constexpr int32_t kNoModule = -1;

    void SetUp() override {
        SceneFixture::SetUp();
        AgentModuleRegistry::Initialize();
        ScriptManager::Initialize(false, false);
        lua_State* state = ScriptManager::GetState();
        lua_register(state, "TestAgentName", &TestAgentName);
        lua_register(state, "TestDestroyAgent", &TestDestroyAgent);
        lua_register(state, "TestCreateAgent", &TestCreateAgent);
        Run("calls = {} function Record(text) calls[#calls + 1] = text end");

        PropertySet* selectable = ModuleSet(AgentModuleRegistry::eSlot_Selectable);
        selectable->SetKeyValue(Selectable::kBoxMinKey, Vector3(-0.5f, -0.5f, -0.5f));
        selectable->SetKeyValue(Selectable::kBoxMaxKey, Vector3(0.5f, 0.5f, 0.5f));
        selectable->SetKeyValue(Selectable::kColorKey, Color(1.0f, 1.0f, 0.0f, 1.0f));
        selectable->SetKeyValue(Selectable::kGameSelectableKey, true);
        selectable->SetKeyValue(Selectable::kDrawBoxKey, false);

        PropertySet* trigger = ModuleSet(AgentModuleRegistry::eSlot_Trigger);
        trigger->AddParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Selectable), false, true,
                           false, false);
        trigger->SetKeyValue(Selectable::kGameSelectableKey, false);
        trigger->SetKeyValue(Selectable::kBoxMaxKey, Vector3(0.5f, 0.25f, 0.5f));
        trigger->SetKeyValue(Selectable::kBoxMinKey, Vector3(-0.5f, 0.0f, -0.5f));
        trigger->SetKeyValue(Trigger::kEnteredCallbackKey, String());
        trigger->SetKeyValue(Trigger::kExitedCallbackKey, String());
        trigger->SetKeyValue(Trigger::kTargetNameKey, String());
        trigger->SetKeyValue(Trigger::kEnabledKey, true);

        PropertySet* rollover = ModuleSet(AgentModuleRegistry::eSlot_Rollover);
        rollover->SetKeyValue(Rollover::kCursorPropsKey, Handle<PropertySet>());
        rollover->SetKeyValue(Rollover::kTextKey, String());
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
    }

    // The module file of a slot, its set made in memory in the slot's own record.
    static PropertySet* ModuleSet(int32_t slot) {
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(slot);
        if (!handle.IsLoaded()) {
            HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)),
                                               new PropertySet, GetMetaClassDescription<PropertySet>());
        }
        return PropertySet::LoadSet(handle);
    }
    static Handle<PropertySet> Module(int32_t slot) {
        return slot == kNoModule ? Handle<PropertySet>() : AgentModuleRegistry::GetSlot(slot);
    }

    // A scene with its scene agent (of module slot sceneSlot) and one entry per (name, module
    // slot), opened (open) or only with its agents made (closed: the scene is not active).
    Scene* MakeSceneWith(const std::string& name, const std::vector<std::pair<std::string, int32_t>>& entries,
                         bool open = true, int32_t sceneSlot = kNoModule) {
        Scene* scene = MakeScene(name);
        if (sceneSlot != kNoModule) {
            ModuleSet(sceneSlot);
        }
        scene->AddAgent(String(name.c_str()), Module(sceneSlot));
        for (const auto& [agentName, slot] : entries) {
            Scene::AgentInfo* entry = scene->AddAgent(String(agentName.c_str()), Module(slot));
            if (!open) {
                scene->CreateAgentForEntry(entry, false);
            }
        }
        if (open) {
            Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
            Scene::ProcessPendingRequests(0.0f);
        }
        Agent::UpdatePending();
        return scene;
    }
    static Agent* Find(const std::string& name, Scene* scene) {
        return Agent::Find(Symbol(name.c_str()), scene, false);
    }
    static void Place(Agent* agent, const Vector3& position) {
        ASSERT_NE(agent, nullptr);
        agent->mpNode->SetWorldPosition(position, true);
    }
    // Sets a key through the agent property set and runs its callbacks.
    template <typename T>
    static void SetKey(Agent* agent, const Symbol& key, const T& value) {
        agent->GetAgentProps()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }

    static void Run(const std::string& text) { ScriptManager::ExecuteString(String(text.c_str())); }
    // The recorded calls, joined by spaces; cleared.
    static std::string TakeCalls() {
        DCArray<String> results = ScriptManager::ExecuteString(
            String("local text = table.concat(calls, ' ') calls = {} return text"));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string("<none>");
    }
};

} // namespace module_object_test
