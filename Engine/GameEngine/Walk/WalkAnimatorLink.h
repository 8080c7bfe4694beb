// WalkAnimatorLink: the narrow interface through which the walking code (path search, path
// mover, mover) reaches an agent's walk animator. The walk animator implements it and installs a
// finder; an agent for which the finder answers null (or no finder is installed) has no walk
// animator: it walks in direct mode (mode 1), and nothing constrains its position.
//
// Each walking piece adds exactly the calls it makes, in its own section below; nothing here
// creates a walk animator, and every call is a query or a hand-over on an existing one. Every
// call has a neutral default (false, 0, null, the identity, the position as given, nothing
// done), so a stand-in overrides only what it plays.
//
// Lifetime: a link belongs to its walk animator and lives as long as the agent's walk animator;
// callers never keep it across frames. Threads: main thread only.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class Agent;
class Symbol;
class Animation;
class PathMover;
class PlaybackController;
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

    // The instance of the given locomotion mode (4: pathing), or null.
    virtual BlendGraphManagerInst* GetModeGraph(int32_t /*mode*/) { return nullptr; }
    // The distance to the goal within which a walk arrives.
    virtual float GetArriveDistance() { return 0.0f; }
    // Whether the instance has the phase: 1 turn to face, 2 start, 3 loop, 4 stop. inst is one
    // this link gave (GetModeGraph).
    virtual bool HasPhase(BlendGraphManagerInst* /*inst*/, int32_t /*phase*/) { return false; }
    // The instance's walk state (0: inactive).
    virtual int32_t GetState(BlendGraphManagerInst* /*inst*/) { return 0; }
    // Fills out with the candidate windows of the phase at the turn angle (degrees).
    virtual void GetStartWindows(BlendGraphManagerInst* /*inst*/, int32_t /*phase*/, float /*turnDegrees*/,
                                 Map<int32_t, WindowTrackingData>& /*out*/) {}

    // -- calls the path mover makes --
    // Besides ShouldUpdateMode, GetMoveSpeed, GetModeGraph, GetArriveDistance, HasPhase,
    // GetState and GetStartWindows above. inst is always one GetModeGraph gave.

    // Whether the graph of mode is loaded, whether or not an instance of it runs.
    virtual bool HasModeGraph(int32_t /*mode*/) { return false; }
    // The controller scripts wait on while the pathing graph walks the agent (not counted here).
    virtual PlaybackController* GetPathingController() { return nullptr; }
    virtual bool IsOverTheShoulder() { return false; }
    virtual bool IsFreewalkGraphIdle() { return false; }
    // Tuning: arrival time, path turn rate (per second), walk speed, run factor, running.
    virtual float GetArriveTime() { return 1.0f; }
    virtual float GetPathTurnRate() { return 12.5f; }
    virtual float GetWalkSpeed() { return 0.0f; }
    virtual float GetRunSpeed() { return 1.0f; }
    virtual bool IsRunning() { return false; }
    // The two path values a script sets for each path: the end distance and the second value.
    virtual void SetPathValues(float /*endDistance*/, float /*secondValue*/) {}

    // The forward animation (whose velocity drives direct-mode speed), or null. The walk
    // animator tells each listener of a change through PathMover::SetForwardAnimation; a
    // listener removes itself before it goes, and the walk animator forgets its listeners when
    // it goes.
    virtual Animation* GetForwardAnimation() { return nullptr; }
    virtual void AddForwardAnimationListener(PathMover& /*mover*/) {}
    virtual void RemoveForwardAnimationListener(PathMover& /*mover*/) {}
    // Holds the walk animator's own forward controller while the path mover samples the
    // forward animation.
    virtual void HoldForwardController(bool /*hold*/) {}

    // Steering handed to the walk animator for its next update (the eMotion_ bits above): a
    // rotation step and a displacement, each pending until cleared.
    virtual void SetPendingRotation(const Quaternion& /*rotation*/) {}
    virtual void ClearPendingRotation() {}
    virtual void SetPendingDisplacement(const Vector3& /*displacement*/) {}
    virtual void ClearPendingDisplacement() {}

    // Hand-over between walk modes, each the walk animator's operation of that name; fromMode
    // is the mode asking.
    virtual bool IsPathingToIdle() { return false; }
    virtual bool IsToStrafe() { return false; }
    virtual bool IsToFreewalk() { return false; }
    virtual bool CanBeginToPathing() { return false; }
    virtual bool CanBeginToStrafe() { return false; }
    virtual bool CanBeginToFreewalk() { return false; }
    virtual void BeginToPathing(int32_t /*fromMode*/) {}
    virtual void BeginToStrafe(int32_t /*fromMode*/) {}
    virtual void BeginToFreewalk(int32_t /*fromMode*/) {}
    virtual void BeginPathingToIdle(int32_t /*fromMode*/) {}
    virtual void RequestPathStart(int32_t /*fromMode*/) {}
    virtual void RequestStrafeStart(int32_t /*fromMode*/) {}
    virtual void RequestStart(int32_t /*fromMode*/) {}
    virtual void EndToPathing() {}
    virtual void EndToStrafe() {}
    virtual void EndToFreewalk() {}
    virtual void EndPathingToIdle() {}
    virtual void ClearModeFlags() {}
    virtual void TurnPathingGraphToFace() {}
    virtual void StartPathingGraph() {}
    virtual void LoopPathingGraph() {}

    // Questions to and requests of an instance.
    virtual bool IsPastStartPhase(BlendGraphManagerInst* /*inst*/) { return false; }
    virtual bool IsTurnDone(BlendGraphManagerInst* /*inst*/) { return false; }
    virtual void RequestStop(BlendGraphManagerInst* /*inst*/) {}
    virtual bool HasStopFinished(BlendGraphManagerInst* /*inst*/) { return false; }
    virtual bool IsStopDone(BlendGraphManagerInst* /*inst*/) { return false; }
    // The move window (start, end) of the current phase's graph and that graph's current time;
    // false without a current graph.
    virtual bool GetMoveWindow(BlendGraphManagerInst* /*inst*/, float& /*start*/, float& /*end*/,
                               float& /*time*/) {
        return false;
    }
    // Whether the instance plays the graph of kind (1: its stop graph).
    virtual bool HasGraph(BlendGraphManagerInst* /*inst*/, int32_t /*kind*/) { return false; }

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
