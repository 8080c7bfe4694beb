// LightModuleAttach: the one binding sequence of the lighting modules that register with their
// scene's light manager and follow their agent's keys: leave what the module was bound to, take
// the agent and its scene, register with the scene's light manager, watch the keys on the
// agent's property set and take every current value once. Leaving goes the other way: the
// agent's callbacks first, then the manager.
//
// A module type T has the members mpScene, mpAgent and mpLightManager and a Detach() that calls
// DetachLightModule. Threads: main thread only, as the modules and the manager.
#pragma once

#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"

template <typename T, typename WatchKeys>
void AttachLightModule(T& module, Agent* agent, void (LightManager::*add)(T*), WatchKeys&& watchKeys) {
    module.Detach();
    if (agent == nullptr) {
        return;
    }
    module.mpScene = agent->mpScene.Get();
    module.mpAgent = agent;
    if (module.mpScene != nullptr) {
        module.mpLightManager = module.mpScene->GetLightManager();
        (module.mpLightManager->*add)(&module);
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    watchKeys(*props);
    props->CallAllCallbacks(&module);
}

template <typename T>
void DetachLightModule(T& module, void (LightManager::*remove)(T*)) {
    if (module.mpAgent != nullptr) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(module.mpAgent, &module);
        module.mpAgent = nullptr;
    }
    if (module.mpLightManager != nullptr) {
        (module.mpLightManager->*remove)(&module);
        module.mpLightManager = nullptr;
    }
}
