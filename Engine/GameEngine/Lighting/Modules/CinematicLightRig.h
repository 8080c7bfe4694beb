// CinematicLightRig: the agent module for a cinematic light rig: the key, fill and rim lights a lit mesh
// takes. It registers in its scene's light manager (list mCinematicLightRigs) while it takes part in the
// scene's lighting.
//
// Invariant: registered exactly while mpLightManager is set.
// Lifetime: owned by its agent's node; mpLightManager does not own the manager, which detaches
// every registered object when it goes. Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"

class Agent;
class LightManager;

class CinematicLightRig : public LightListLink<CinematicLightRig> {
public:
    CinematicLightRig() = default;
    CinematicLightRig(const CinematicLightRig&) = delete;
    CinematicLightRig& operator=(const CinematicLightRig&) = delete;
    ~CinematicLightRig();

    // Leaves the light manager; nothing when not registered.
    void Detach();

    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
};
