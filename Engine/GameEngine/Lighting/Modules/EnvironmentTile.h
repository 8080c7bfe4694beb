// EnvironmentTile: the agent module for an environment tile: the node under which lights, probes and render
// objects share baked data and a reflection. It registers in its scene's light manager (list
// mEnvironmentTiles) while it takes part in the scene's lighting.
//
// Invariant: registered exactly while mpLightManager is set.
// Lifetime: owned by its agent's node; mpLightManager does not own the manager, which detaches
// every registered object when it goes. Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"

class Agent;
class LightManager;

class EnvironmentTile : public LightListLink<EnvironmentTile> {
public:
    EnvironmentTile() = default;
    EnvironmentTile(const EnvironmentTile&) = delete;
    EnvironmentTile& operator=(const EnvironmentTile&) = delete;
    ~EnvironmentTile();

    // Leaves the light manager; nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
};
