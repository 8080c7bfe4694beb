// Physics: the moving list, the move set-ups, the per-frame arc with its bounces, and the stops.
#include "GameEngine/Walk/Physics.h"

#include "Core/WeakPtr.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cmath>
#include <vector>

namespace Physics {

namespace {

// Below this squared distance two positions are the same (a move there starts nothing, and a
// target this close to the marker is no target).
constexpr float kSamePositionSquared = 1e-8f;
// A root of the impact equation counts only above this (the impact just handled is at 0).
constexpr float kMinImpactTime = 1e-6f;
// A flight shorter than this keeps its height from then on (restitution 1).
constexpr float kShortFlight = 0.1f;
// An update that moves the agent by at most this ends a move of eStopMode_Stopped.
constexpr float kRestDistance = 0.01f;

struct PhysicsGlobals {
    DCArray<Ptr<Agent>> mMovingAgents;
    Callbacks mDoneMoving;
    Manager* mpManager = nullptr;
    uint64_t mNextSerial = 1;
};

PhysicsGlobals& Globals() {
    static PhysicsGlobals globals;
    return globals;
}

int32_t IndexOfMovingAgent(const Agent* agent) {
    const DCArray<Ptr<Agent>>& list = Globals().mMovingAgents;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (list[i].Get() == agent) {
            return i;
        }
    }
    return -1;
}

void ForgetMovingAgent(const Agent* agent) {
    const int32_t index = IndexOfMovingAgent(agent);
    if (index >= 0) {
        Globals().mMovingAgents.RemoveElement(index);
    }
}

// Unhooks the agent's move from its node and destroys it; false when it had none.
bool DestroyState(Agent* agent) {
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    if (node == nullptr) {
        return false;
    }
    MetaClassDescription* type = GetMetaClassDescription<State>();
    void* object = node->TakeObjData(type, Symbol());
    if (object == nullptr) {
        return false;
    }
    MetaClassDescription::Delete(type, object);
    return true;
}

// Calls the done-moving callbacks with a name the caller copied; after this nothing of the
// agent or its move may be touched (the callbacks may have ended either).
void CallDoneMoving(String name) {
    Globals().mDoneMoving.Call(&name, GetMetaClassDescription<String>());
}

// The scene's time scale while the agent's scene is active, else 0.
float SceneTimeScale(const Agent& agent) {
    const Scene* scene = agent.mpScene.Get();
    return scene != nullptr && scene->IsActive() ? scene->GetTimeScale() : 0.0f;
}

// A usable duration: positive and finite; anything else ends the move at its first update.
float UsableDuration(float time) {
    return time > 0.0f && std::isfinite(time) ? time : 0.0f;
}

bool FiniteVector(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

int32_t NormalStopMode(int32_t stopMode) {
    return stopMode == eStopMode_Time ? eStopMode_Time : eStopMode_Stopped;
}

// The common start of every move, after the agent's previous move was stopped: the agent's
// State (made and listed when it has none) from the node's local translation and the clock now.
State* StartMove(Agent& agent) {
    Node* node = agent.mpNode.Get();
    if (node == nullptr) {
        return nullptr;
    }
    State* state = node->GetObjData<State>(Symbol(), true);
    if (state == nullptr) {
        return nullptr;
    }
    if (IndexOfMovingAgent(&agent) < 0) {
        Globals().mMovingAgents.Push(Ptr<Agent>(&agent));
    }
    state->mpAgent = &agent;
    state->mArcStart = node->GetLocalTransform().mTrans;
    state->mPosition = state->mArcStart;
    state->mLastTime = GameEngine::GetTotalGameTime();
    state->mElapsed = 0.0f;
    state->mTimeToImpact = -1.0f;
    state->mArcTime = 0.0f;
    state->mbFinished = false;
    return state;
}

// The shared set-up of target and through moves; null when the move starts nothing.
// A target or restitution that is not finite starts nothing and leaves a running move alone,
// as a speed of 0 does: such a move would write non-numbers into the node every frame.
State* StartTargetMove(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity,
                       int32_t stopMode, bool bounce, float restitution) {
    if (!FiniteVector(target) || !std::isfinite(restitution)) {
        return nullptr;
    }
    StopMovingAgent(agent, false);
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    const Vector3 start = agent->mpNode->GetLocalTransform().mTrans;
    if ((target - start).LengthSquared() < kSamePositionSquared) {
        return nullptr;
    }
    State* state = StartMove(*agent);
    if (state == nullptr) {
        return nullptr;
    }
    state->mTarget = target;
    state->mbApplyToNode = applyToNode;
    const float duration = UsableDuration(time);
    if (duration == 0.0f) {
        // No velocity can reach the target in no time: the first update ends the move on it.
        state->mDuration = 0.0f;
        state->mStopMode = eStopMode_Time;
        state->mRestitution = 0.0f;
        state->mbBouncing = false;
        state->mVelocity = Vector3();
        state->mAcceleration = Vector3();
        return state;
    }
    state->mDuration = duration;
    state->mStopMode = NormalStopMode(stopMode);
    state->mRestitution = restitution;
    state->mbBouncing = bounce;
    state->mAcceleration = gravity ? Vector3(0.0f, -kGravity, 0.0f) : Vector3();
    state->mVelocity = (target - start) / duration;
    if (gravity) {
        // The parabola comes back to target.y exactly at the duration.
        state->mVelocity.y = (target.y - start.y) / duration + 0.5f * kGravity * duration;
    }
    return state;
}

// The time a speed takes from the agent's node to target; false (no move at all) when the
// distance is 0 or the speed is not above 0.
bool TimeForSpeed(Agent* agent, const Vector3& target, float speed, float& time) {
    if (agent == nullptr || !agent->mpNode) {
        return false;
    }
    const float distance = (target - agent->mpNode->GetLocalTransform().mTrans).Length();
    if (!(distance > 0.0f) || !(speed > 0.0f)) {
        return false;
    }
    time = distance / speed;
    return true;
}

// The earliest time after now (above kMinImpactTime) at which p + v t + g t^2 / 2 = 0; false when
// there is none (no gravity, no real root, or no root ahead).
bool NextImpactTime(float g, float p, float v, float& root) {
    if (g == 0.0f) {
        return false;
    }
    const float discriminant = v * v - 2.0f * g * p;
    if (!(discriminant >= 0.0f)) {
        return false;
    }
    const float s = std::sqrt(discriminant);
    const float roots[2] = {(s - v) / g, (-v - s) / g};
    bool found = false;
    for (float candidate : roots) {
        if (std::isfinite(candidate) && candidate > kMinImpactTime && (!found || candidate < root)) {
            root = candidate;
            found = true;
        }
    }
    return found;
}

} // namespace

// --- State ---

State::State() : mSerial(Globals().mNextSerial++) {}

State::State(const State& other)
    : Periodic(other), mpAgent(other.mpAgent), mArcStart(other.mArcStart), mPosition(other.mPosition),
      mTarget(other.mTarget), mVelocity(other.mVelocity), mAcceleration(other.mAcceleration),
      mStopMode(other.mStopMode), mRestitution(other.mRestitution), mDuration(other.mDuration),
      mLastTime(other.mLastTime), mElapsed(other.mElapsed), mTimeToImpact(other.mTimeToImpact),
      mArcTime(other.mArcTime), mbApplyToNode(other.mbApplyToNode), mbBouncing(other.mbBouncing),
      mbFinished(other.mbFinished), mSerial(Globals().mNextSerial++) {}

State::~State() {
    Agent* agent = mpAgent.Get();
    mpAgent = nullptr;
    if (agent == nullptr) {
        return;
    }
    // The node lets go of its object data before deleting it, so the agent's move is gone (or
    // is another State when this one is a copy, which leaves the list alone).
    Node* node = agent->mpNode.Get();
    State* current = node != nullptr ? node->GetObjData<State>(Symbol(), false) : nullptr;
    if (current == nullptr || current == this) {
        ForgetMovingAgent(agent);
    }
}

Vector3 State::ArcPosition(float t) const {
    const float half = 0.5f * t * t;
    return {mArcStart.x + mVelocity.x * t + mAcceleration.x * half,
            mArcStart.y + mVelocity.y * t + mAcceleration.y * half,
            mArcStart.z + mVelocity.z * t + mAcceleration.z * half};
}

bool State::HasTarget() const {
    return (mTarget - Vector3(kNoTarget, kNoTarget, kNoTarget)).LengthSquared() >= kSamePositionSquared;
}

void State::WriteToNode(const Vector3& position) const {
    Agent* agent = mpAgent.Get();
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    if (node == nullptr || !node->CanChangeTransform(nullptr)) {
        return;
    }
    Transform local = node->GetLocalTransform();
    local.mTrans = position;
    node->SetLocalTransformRaw(local);
    node->Invalidate(nullptr, false);
}

void State::Bounce(bool atImpact) {
    if (!mbBouncing) {
        mTimeToImpact = -1.0f;
        mArcTime = 0.0f;
        return;
    }
    const float timeToImpact = mTimeToImpact;
    if (atImpact) {
        // The impact was timeToImpact (<= 0) ago; a new arc starts there, its vertical speed
        // reversed and damped.
        const float t = mArcTime + timeToImpact;
        mArcStart = ArcPosition(t);
        mPosition = mArcStart;
        mVelocity.x += mAcceleration.x * t;
        mVelocity.z += mAcceleration.z * t;
        mVelocity.y = -(mVelocity.y + mAcceleration.y * t) * mRestitution;
        // The new arc runs from the impact whether or not another impact follows it.
        mArcTime = -timeToImpact;
    }
    float root = 0.0f;
    if (!NextImpactTime(mAcceleration.y, mArcStart.y, mVelocity.y, root)) {
        mbBouncing = false;
        mTimeToImpact = -1.0f;
        if (!atImpact) {
            mArcTime = 0.0f;
        }
        return;
    }
    if (atImpact) {
        mTimeToImpact = root + timeToImpact;
    } else {
        mArcTime = 0.0f;
        mTimeToImpact = root;
    }
    if (root < kShortFlight) {
        // Ever shorter flights would never end: from here on the bounces keep their height.
        mRestitution = 1.0f;
    }
}

void State::Update() {
    Agent* agent = mpAgent.Get();
    if (mbFinished || agent == nullptr) {
        return;
    }
    const Vector3 previous = mPosition;
    const float now = GameEngine::GetTotalGameTime();
    const float dt = (now - mLastTime) * SceneTimeScale(*agent);
    mTimeToImpact -= dt;
    mElapsed += dt;
    mArcTime += dt;
    if (mStopMode == eStopMode_Time && mElapsed >= mDuration) {
        mElapsed = mDuration;
        mArcTime = mDuration;
        mbFinished = true;
    }
    if (!mbFinished) {
        if (mbBouncing && mTimeToImpact <= 0.0f) {
            Bounce(true);
        }
        mPosition = ArcPosition(mArcTime);
        if (!FiniteVector(mPosition)) {
            // A step that overflows is taken as rest: the move ends where its last update put it.
            mPosition = previous;
            mbFinished = true;
        } else if (mbApplyToNode) {
            WriteToNode(mPosition);
        }
        // Rest is judged only over an update in which the move's clock ran: an update in the
        // frame the move started, or while the scene stands, moves nothing and is no rest.
        if (mStopMode == eStopMode_Stopped && dt != 0.0f &&
            (mPosition - previous).LengthSquared() <= kRestDistance * kRestDistance) {
            mbFinished = true;
        }
    }
    mLastTime = now;
    if (!mbFinished) {
        return;
    }
    if (HasTarget()) {
        mPosition = mTarget;
        if (mbApplyToNode) {
            WriteToNode(mTarget);
        }
    }
    // The callbacks may end or replace this move: nothing of it is touched after them.
    CallDoneMoving(agent->mName);
}

void State::DescribeMeta(MetaClassBuilder<State>& meta) {
    meta.DefaultObjectFunctions();
}

// --- Manager ---

void Manager::Update() {
    DCArray<Ptr<Agent>>& list = Globals().mMovingAgents;
    // Removing a state takes its agent out of the list at that index; the earlier entries stay.
    for (int32_t i = list.GetSize() - 1; i >= 0; --i) {
        if (i >= list.GetSize()) {
            continue;
        }
        Agent* agent = list[i].Get();
        State* state = GetState(agent);
        if (state != nullptr && state->mbFinished) {
            DestroyState(agent);
        }
    }
}

void Manager::Create() {
    if (Globals().mpManager == nullptr) {
        Globals().mpManager = new Manager();
    }
}

void Manager::Destroy() {
    Manager* manager = Globals().mpManager;
    Globals().mpManager = nullptr;
    delete manager;
}

Manager* Manager::Get() {
    return Globals().mpManager;
}

// --- Moves ---

void MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity) {
    StartTargetMove(agent, target, time, applyToNode, gravity, eStopMode_Time, false, 0.0f);
}

void MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity) {
    float time = 0.0f;
    if (TimeForSpeed(agent, target, speed, time)) {
        MoveAgentToByTime(agent, target, time, applyToNode, gravity);
    }
}

void MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity,
                            int32_t stopMode, bool bounce, float restitution) {
    if (State* state =
            StartTargetMove(agent, target, time, applyToNode, gravity, stopMode, bounce, restitution)) {
        state->Bounce(false);
    }
}

void MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity,
                             int32_t stopMode, bool bounce, float restitution) {
    float time = 0.0f;
    if (TimeForSpeed(agent, target, speed, time)) {
        MoveAgentThroughByTime(agent, target, time, applyToNode, gravity, stopMode, bounce, restitution);
    }
}

void MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode,
               int32_t stopMode, float time, bool bounce, float restitution) {
    // Values that are not finite start nothing (a running move goes on): a stop-at-rest move
    // would never rest and would write non-numbers into the node every frame.
    if (!FiniteVector(velocity) || !FiniteVector(acceleration) || !std::isfinite(restitution)) {
        return;
    }
    StopMovingAgent(agent, false);
    State* state = agent != nullptr ? StartMove(*agent) : nullptr;
    if (state == nullptr) {
        return;
    }
    state->mTarget = Vector3(kNoTarget, kNoTarget, kNoTarget);
    state->mStopMode = NormalStopMode(stopMode);
    state->mDuration = state->mStopMode == eStopMode_Time ? UsableDuration(time) : 0.0f;
    state->mVelocity = velocity;
    state->mAcceleration = acceleration;
    state->mbApplyToNode = applyToNode;
    state->mbBouncing = bounce;
    state->mRestitution = restitution;
    state->Bounce(false);
}

// --- Stops and queries ---

void StopMovingAgent(Agent* agent, bool callDone) {
    const int32_t index = IndexOfMovingAgent(agent);
    if (agent == nullptr || index < 0) {
        return;
    }
    Globals().mMovingAgents.RemoveElement(index);
    const State* state = GetState(agent);
    if (state == nullptr) {
        return;
    }
    if (callDone) {
        // The move stays on the node while the callbacks run, so that they still read where it
        // stopped. A callback may restart it (which lists the agent again and reuses the State),
        // replace or stop it, or end the agent: only the same move, not restarted, goes after.
        const uint64_t serial = state->GetSerial();
        const WeakPtr<Agent> weakAgent(agent);
        CallDoneMoving(agent->mName);
        agent = weakAgent.Get();
        if (agent == nullptr || IndexOfMovingAgent(agent) >= 0) {
            return;
        }
        state = GetState(agent);
        if (state == nullptr || state->GetSerial() != serial) {
            return;
        }
    }
    DestroyState(agent);
}

void StopAllMovingAgents(bool callDone) {
    // The moves of this moment, each known by its serial: a callback may destroy agents, stop
    // moves or start new ones, and only the moves that are still the same ones are stopped.
    struct Entry {
        WeakPtr<Agent> mpAgent;
        uint64_t mSerial;
    };
    std::vector<Entry> moves;
    const DCArray<Ptr<Agent>>& list = Globals().mMovingAgents;
    moves.reserve(static_cast<size_t>(list.GetSize()));
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const State* state = GetState(list[i].Get());
        moves.push_back(Entry{WeakPtr<Agent>(list[i].Get()), state != nullptr ? state->GetSerial() : 0});
    }
    for (const Entry& entry : moves) {
        Agent* agent = entry.mpAgent.Get();
        if (agent == nullptr) {
            continue;
        }
        const State* state = GetState(agent);
        if (state == nullptr) {
            ForgetMovingAgent(agent);
        } else if (state->GetSerial() == entry.mSerial) {
            StopMovingAgent(agent, callDone);
        }
    }
}

void StopAllForSceneSwitch() {
    StopAllMovingAgents(false);
}

Vector3 GetMovingAgentPosition(Agent* agent) {
    const State* state = GetState(agent);
    return state != nullptr ? state->mPosition : Vector3();
}

State* GetState(Agent* agent) {
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    return node != nullptr ? node->GetObjData<State>(Symbol(), false) : nullptr;
}

const DCArray<Ptr<Agent>>& GetMovingAgents() {
    return Globals().mMovingAgents;
}

int32_t StopModeFromText(const String& text) {
    return text.IsEqualNoCase(String("time")) ? eStopMode_Time : eStopMode_Stopped;
}

Callbacks& GetDoneMovingCallbacks() {
    return Globals().mDoneMoving;
}

void Shutdown() {
    Manager::Destroy();
    Globals().mDoneMoving.Clear();
}

} // namespace Physics
