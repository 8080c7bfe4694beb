// SceneSaveHooks: the scene layer's side of saving and loading games. The save-game manager
// lives below the scene layer and reaches agents only through its hooks; Install fills the
// two agent hooks (the walk of every agent a save records and the placement of a saved agent)
// and has agent creation place waiting saved agents.
//
// Threads: main thread; install once at start-up, before the first save or load.
#pragma once

#include "Resources/System/SaveLoadManager.h"

class SceneSaveHooks {
public:
    // Fills hooks.mpForEachAgent and hooks.mpPlaceAgent (the caller installs hooks with
    // SaveLoadManager::SetHooks) and points the scene hook of pending agent restores at
    // SaveLoadManager::ApplyAgentInfos.
    static void Install(SaveLoadManager::Hooks& hooks);

    // The hook bodies, exposed for their tests.
    // Walks the list of all agents in creation order, reporting each; returns their number.
    static int32_t ForEachAgent(SaveLoadManager::Hooks::AgentVisitor visit, void* context);
    // Places the agent entry names: 0 when its scene is not open or the agent does not exist
    // yet (the entry waits), 1 when the agent's location was set.
    static int32_t PlaceAgent(const SaveGame::AgentInfo& entry);

    SceneSaveHooks() = delete;
};
