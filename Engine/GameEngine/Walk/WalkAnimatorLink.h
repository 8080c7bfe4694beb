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

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

class Agent;
class Symbol;

class WalkAnimatorLink {
public:
    virtual ~WalkAnimatorLink() = default;

    // -- calls the mover makes --
    // Locomotion modes as the mover passes them: 1 no walk mode, 2 free walk, 3 strafe, 4 pathing.
    // The defaults answer as a walk animator that runs no mode and hands nothing over.

    // Bits of the motion hand-over word (GetMotionFlags).
    enum : uint32_t {
        eMotion_PendingRotation = 0x1,     // GetPendingRotation holds a turn for this frame
        eMotion_PendingDisplacement = 0x2, // TakePendingDisplacement holds a step
    };

    // Whether the walk animator's mode is the one to update this frame.
    virtual bool ShouldUpdateMode(int32_t /*mode*/) { return false; }
    // The mode's move-speed factor; 0 means "no scaling".
    virtual float GetMoveSpeed(int32_t /*mode*/) { return 0.0f; }
    // Whether the mode is turning in place or starting (the mover then never adopts the node).
    virtual bool IsModeTurningOrStarting(int32_t /*mode*/) { return false; }
    // Whether the walk animator is handing over between modes or walks towards a target.
    virtual bool IsTransitioningOrHasTarget() { return false; }
    // Whether the mode's own motion replaces the velocity values' translation.
    virtual bool IsMoverMotionSuppressed(int32_t /*mode*/) { return false; }
    // Whether the mode is cross-fading (the velocity rotation then does not turn the agent).
    virtual bool IsModeCrossFading(int32_t /*mode*/) { return false; }
    // Whether the mode's blend graph is running.
    virtual bool IsModeGraphRunning(int32_t /*mode*/) { return false; }
    // Whether pending turns and steps are handed to the mover (steer while walking).
    virtual bool IsSteeringWhileWalking() { return false; }
    // The motion hand-over word (eMotion_ bits).
    virtual uint32_t GetMotionFlags() { return 0; }
    // The turn to apply this frame while eMotion_PendingRotation is set; the walk animator
    // clears that bit itself.
    virtual Quaternion GetPendingRotation() { return Quaternion::Identity; }
    // The step to add this frame; it is zeroed and eMotion_PendingDisplacement cleared.
    virtual Vector3 TakePendingDisplacement() { return Vector3(); }
    // The allowed position for position after a step of dt (walk-box constraint).
    virtual Vector3 ConstrainPosition(const Vector3& position, float /*dt*/) { return position; }
    // Whether the agent snaps to the walk boxes after the mover moved it, and the snap itself.
    virtual bool IsSnappingToWalkBoxes() { return false; }
    virtual void SnapToWalkBoxes() {}

    // -- calls the path search makes --

    // -- calls the path mover makes --

    // -- calls a language line makes --

    // Whether the agent's properties hold, under key, an animation or chore that loads (a line
    // in a chore asks before it lets the lip-sync driver move the mouth). A walk animator that
    // keeps no such property answers no.
    virtual bool HasAnimOrChoreProperty(const Symbol& key) {
        (void)key;
        return false;
    }

    // Finds the walk animator of an agent, or null.
    using Finder = WalkAnimatorLink* (*)(Agent& agent);

    // Installs the finder (null removes it). The walk animator's start-up installs it; tests
    // install a stand-in.
    static void SetFinder(Finder finder);

    // The agent's walk animator, or null when it has none.
    static WalkAnimatorLink* Find(Agent& agent);
};
