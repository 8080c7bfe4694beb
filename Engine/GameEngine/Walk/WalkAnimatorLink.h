// WalkAnimatorLink: the narrow interface through which the walking code (path search, path
// mover, mover) reaches an agent's walk animator. The walk animator implements it and installs a
// finder; an agent for which the finder answers null (or no finder is installed) has no walk
// animator: it walks in direct mode (mode 1), and nothing constrains its position.
//
// Each walking piece adds exactly the calls it makes, in its own section below; nothing here
// creates a walk animator, and every call is a query or a hand-over on an existing one.
//
// Lifetime: a link belongs to its walk animator and lives as long as the agent's walk animator;
// callers never keep it across frames. Threads: main thread only.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class Agent;
// The walk animator's instance of one blend graph (one locomotion mode); opaque to the walking
// code, which hands it back to the link that gave it.
class BlendGraphManagerInst;

// One candidate start window of a start phase, as the pathing instance fills it. The walking
// code reads mFloats[1] (the distance the start animation travels, also the selection key),
// mFloats[3] (a second distance) and mVectors[1] (the animation's end offset in the agent's
// frame); the other fields are the walk animator's own.
struct WindowTrackingData {
    float mFloats[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 mVectors[4] = {Vector3(1.0f, 1.0f, 1.0f), Vector3(1.0f, 1.0f, 1.0f), Vector3(1.0f, 1.0f, 1.0f),
                           Vector3(1.0f, 1.0f, 1.0f)};

    // No members described; never stored (windows live within one call).
    static void DescribeMeta(MetaClassBuilder<WindowTrackingData>& meta);
};
ENGINE_TYPE_NAME(WindowTrackingData);

class WalkAnimatorLink {
public:
    virtual ~WalkAnimatorLink() = default;

    // -- calls the mover makes --

    // -- calls the path search makes --

    // The instance of the given locomotion mode (4: pathing), or null.
    virtual BlendGraphManagerInst* GetModeGraph(int32_t mode) = 0;
    // The distance to the goal within which a walk arrives.
    virtual float GetArriveDistance() = 0;
    // Whether the instance has the phase: 1 turn to face, 2 start, 3 loop, 4 stop. inst is one
    // this link gave (GetModeGraph).
    virtual bool HasPhase(BlendGraphManagerInst* inst, int32_t phase) = 0;
    // The instance's walk state (0: inactive).
    virtual int32_t GetState(BlendGraphManagerInst* inst) = 0;
    // Fills out with the candidate windows of the phase at the turn angle (degrees).
    virtual void GetStartWindows(BlendGraphManagerInst* inst, int32_t phase, float turnDegrees,
                                 Map<int32_t, WindowTrackingData>& out) = 0;

    // -- calls the path mover makes --

    // Finds the walk animator of an agent, or null.
    using Finder = WalkAnimatorLink* (*)(Agent& agent);

    // Installs the finder (null removes it). The walk animator's start-up installs it; tests
    // install a stand-in.
    static void SetFinder(Finder finder);

    // The agent's walk animator, or null when it has none.
    static WalkAnimatorLink* Find(Agent& agent);
};
