// LightProbe: the agent module for a light-probe volume: the baked probes of its tile sampled inside its box.
// It registers in its scene's light manager (list mLightProbes) while it takes part in the scene's lighting.
//
// Invariant: registered exactly while mpLightManager is set.
// Lifetime: owned by its agent's node; mpLightManager does not own the manager, which detaches
// every registered object when it goes. Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"

class Agent;
class LightManager;

class LightProbe : public LightListLink<LightProbe> {
public:
    LightProbe() = default;
    LightProbe(const LightProbe&) = delete;
    LightProbe& operator=(const LightProbe&) = delete;
    ~LightProbe();

    // Leaves the light manager; nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
};
