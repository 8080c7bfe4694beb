// Physics: scripted ballistic moves. An agent thrown, dropped or slid by a script follows a
// parabola from its node's local translation, p(t) = start + v t + a t^2 / 2 per component,
// optionally bouncing on the plane y = 0 of its parent space, until its time runs out or it comes
// to rest; it may then snap to a target, and the done-moving callbacks hear the agent's name.
// Only the local translation is written; rotation is never touched.
//
// Each moving agent carries one State as object data of its root node under the empty Symbol.
// The process keeps the list of moving agents (in the order their moves started) and one Manager
// that removes finished states. State and Manager are Periodic objects: the states advance in the
// frame's walk over the per-frame list, and the manager, made by the start-up before any state
// exists, sits behind every state in that list (new members go to the head), so it sees the
// states that finished in the same frame.
//
// Invariants:
// - An agent is in the moving list exactly while its node carries the State that its move made;
//   the State's destructor takes its agent out of the list. Destroying the agent (which deletes
//   its node's object data) therefore also ends its move and leaves no stale entry.
// - A finished State does nothing more; the manager removes it in the frame it finished.
// - Done-moving callbacks may stop or restart any move, the calling agent's too: every caller
//   copies the agent's name first and touches neither the State nor the agent after the calls.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;

namespace Physics {

// What ends a move.
enum StopMode : int32_t {
    eStopMode_Time = 0,   // the elapsed time reaches the duration
    eStopMode_Stopped = 1 // an update moves the agent by 0.01 or less
};

// The acceleration of a move with gravity is (0, -kGravity, 0).
constexpr float kGravity = 9.8f;
// The restitution of a through move when the script gives none.
constexpr float kDefaultRestitution = 0.5f;
// mTarget of a move without a target (compared with a squared tolerance of 1e-8).
constexpr float kNoTarget = 1000000.0f;

// One agent's move. Object data of the agent's root node; made and replaced by the move
// functions below and destroyed by the manager, a stop, or the node's end.
class State final : public Periodic {
public:
    State();
    // A copy of every field, the agent included; the copy is a per-frame object of its own but
    // not the move of the agent (the node keeps the original), so destroying it leaves the
    // agent's move alone.
    State(const State& other);
    State& operator=(const State&) = delete;
    // Takes the agent out of the moving list when this is (or was) its node's move.
    ~State() override;

    // The per-frame step: advances the clock by the game time since the last update times the
    // scene's time scale (0 while the scene is inactive), bounces, writes the node, ends the move
    // and calls the done-moving callbacks. May destroy this object (through a callback).
    void Update() override;
    // Prepares the next impact; atImpact first starts a new arc at the impact that just happened.
    void Bounce(bool atImpact);
    // The position t scaled seconds into the current arc.
    Vector3 ArcPosition(float t) const;
    bool HasTarget() const;
    // Stores position as the agent node's local translation when the node may change its
    // transform, then invalidates the node (its listeners and children hear of it).
    void WriteToNode(const Vector3& position) const;
    // Which move this is: a number new to every State of the process, so that a State met again
    // after callbacks ran is known to be the same move and not a later one at the same address.
    uint64_t GetSerial() const { return mSerial; }

    static void DescribeMeta(MetaClassBuilder<State>& meta);

    Ptr<Agent> mpAgent;
    Vector3 mArcStart; // the start of the current arc: the start position or the last impact
    Vector3 mPosition; // the current position
    Vector3 mTarget{kNoTarget, kNoTarget, kNoTarget};
    Vector3 mVelocity; // at the start of the current arc, units per second
    Vector3 mAcceleration;
    int32_t mStopMode = eStopMode_Time;
    float mRestitution = 0.0f;   // factor of the vertical speed at an impact
    float mDuration = 0.0f;      // seconds, for eStopMode_Time
    float mLastTime = 0.0f;      // the total game time at the previous update
    float mElapsed = 0.0f;       // scaled seconds since the start
    float mTimeToImpact = -1.0f; // scaled seconds to the next impact; -1 while not bouncing
    float mArcTime = 0.0f;       // scaled seconds since the start of the current arc
    bool mbApplyToNode = false;
    bool mbBouncing = false;
    bool mbFinished = false;

private:
    uint64_t mSerial;
};

// Removes the finished states once per frame, after the states' own updates.
class Manager final : public Periodic {
public:
    Manager() = default;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // For each moving agent, last to first, removes its State when it has finished.
    void Update() override;

    // The start-up makes the one manager (nothing when it exists), the shut-down destroys it;
    // Get is null outside a run.
    static void Create();
    static void Destroy();
    static Manager* Get();
};

// A move to target over time seconds, on a parabola with gravity. Stops the agent's move first;
// a target the agent already stands on (squared distance below 1e-8) starts nothing. A time of 0
// or less, or not finite, ends the move at its first update on the target.
void MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity);
// MoveAgentToByTime with time = distance / speed. Nothing at all (a running move goes on) when
// the distance is 0 or the speed is not above 0.
void MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity);
// As MoveAgentToByTime, ended by stopMode and optionally bouncing with restitution; the move
// snaps to target when it ends.
void MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity,
                            int32_t stopMode, bool bounce, float restitution);
void MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity,
                             int32_t stopMode, bool bounce, float restitution);
// A free move from the node's translation with velocity and acceleration, without a target;
// time is the duration in eStopMode_Time (0 or less, or not finite: the first update ends it).
void MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode,
               int32_t stopMode, float time, bool bounce, float restitution);

// Ends the agent's move where it is; with callDone the done-moving callbacks then hear the
// agent's name. Nothing for an agent that is not moving.
void StopMovingAgent(Agent* agent, bool callDone);
// StopMovingAgent for every agent moving when the call began. A move that a done-moving callback
// starts meanwhile goes on.
void StopAllMovingAgents(bool callDone);
// What a scene switch does: StopAllMovingAgents(false).
void StopAllForSceneSwitch();

// The agent's current move position; (0, 0, 0) for a missing agent or one not moving.
Vector3 GetMovingAgentPosition(Agent* agent);
// The agent's move, or null.
State* GetState(Agent* agent);
// The moving agents, in the order their moves started.
const DCArray<Ptr<Agent>>& GetMovingAgents();
// "time" (compared without case) is eStopMode_Time; any other text eStopMode_Stopped.
int32_t StopModeFromText(const String& text);

// The done-moving callbacks: called with the agent's name (a String) when a move ends or is
// stopped with callDone. Scripts add to it; nothing removes single entries.
Callbacks& GetDoneMovingCallbacks();

// The shut-down: destroys the manager and empties the done-moving callbacks (the scripts that
// added them are gone).
void Shutdown();

} // namespace Physics

ENGINE_TYPE_NAME(Physics::State);
