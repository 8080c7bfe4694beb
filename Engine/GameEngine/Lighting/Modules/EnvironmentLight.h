// EnvironmentLight: the agent module that makes an agent a light of its scene. The light manager
// files it by type and mobility (point and spot lights by mobility, directional key lights,
// ambient lights) and reads its render description every frame.
//
// Invariant: the light is in at most one of its manager's lists, the one its description's type
// and mobility name; a type or mobility change goes through remove, store, add, so the list and
// the description never disagree while the light is registered.
// Lifetime: owned by its agent's node; mpLightManager does not own the manager, which detaches
// every registered light when it goes. Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"
#include "Render/Lighting/EnvLightDesc.h"

class Agent;
class LightManager;

class EnvironmentLight : public LightListLink<EnvironmentLight> {
public:
    EnvironmentLight() = default;
    EnvironmentLight(const EnvironmentLight&) = delete;
    EnvironmentLight& operator=(const EnvironmentLight&) = delete;
    ~EnvironmentLight();

    // Leaves the light manager (unlinked from its list); nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    EnvLightDesc mDesc;
};
