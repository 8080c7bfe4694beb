// CinematicLight: the agent module for a cinematic light: one light of the three-point rigs that name it. It
// registers in its scene's light manager (list mCinematicLights) while it takes part in the scene's lighting.
//
// Invariant: registered exactly while mpLightManager is set.
// Lifetime: owned by its agent's node; mpLightManager does not own the manager, which detaches
// every registered object when it goes. Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"

class Agent;
class LightManager;

class CinematicLight : public LightListLink<CinematicLight> {
public:
    CinematicLight() = default;
    CinematicLight(const CinematicLight&) = delete;
    CinematicLight& operator=(const CinematicLight&) = delete;
    ~CinematicLight();

    // Leaves the light manager; nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
};
