// Environment and EnvironmentLightGroup: the two agent modules that give a scene's light groups
// their settings, fog for an Environment and the group settings for an EnvironmentLightGroup.
// Each registers in its scene's light manager (mEnvironments, mEnvironmentLightGroups), which
// picks the enabled one of highest priority per group every frame.
//
// Invariant: registered exactly while mpLightManager is set.
// Lifetime: owned by its agent's node; mpLightManager does not own the manager, which detaches
// every registered object when it goes. Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"

class Agent;
class LightManager;

class Environment : public LightListLink<Environment> {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    // Leaves the light manager; nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
};

class EnvironmentLightGroup : public LightListLink<EnvironmentLightGroup> {
public:
    EnvironmentLightGroup() = default;
    EnvironmentLightGroup(const EnvironmentLightGroup&) = delete;
    EnvironmentLightGroup& operator=(const EnvironmentLightGroup&) = delete;
    ~EnvironmentLightGroup();

    // Leaves the light manager; nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
};
