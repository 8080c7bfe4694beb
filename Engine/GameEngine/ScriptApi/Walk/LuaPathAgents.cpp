// The path-agent functions for scripts: send an agent along a path over the walk boxes (and
// wait for it), turn it towards a point, an agent or the camera, snap it onto another agent,
// stop it, scale its speed and ask about its current path. The agent's path mover (object data
// of its node, made on first use) does the moving; its walk animator, which a path gives it
// when it has none, is reached through the walk animator link; its path-to module gives it a
// radius.
//
// A missing agent makes a function do nothing and answer nil, false, 0 or (0, 0, 0).
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/PathMover.h"
#include "GameEngine/Walk/PathRequest.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkPath.h"

#include "lua.h"

#include <cmath>

namespace {

// Agent keys (hash only).
constexpr uint64_t kPathAgentEndDistanceKey = 0x0AA8685EB606179Bull;
constexpr uint64_t kPathAgentSecondValueKey = 0x928A2B0AFE0A2662ull;
constexpr uint64_t kPathAgentLastEndKey = 0x19453DB48FB0FC53ull;
constexpr uint64_t kPathAgentSpeedScaleKey = 0x7FE1242D47A94E0Aull;
constexpr uint64_t kPathAgentMaxLengthKey = 0x1E35BB1A4289AFA3ull;
constexpr float kPathAgentEndDistance = 0.2f;
constexpr float kPathAgentSecondValue = 0.1f;
constexpr float kPathAgentZeroLengthSquared = 1e-20f;
// The pathing mode and the stop graph's kind.
constexpr int32_t kPathAgentPathingMode = 4;
constexpr int32_t kPathAgentStopGraphKind = 1;

Vector3 PathAgentFlatUnit(Vector3 v) {
    v.y = 0.0f;
    const float lengthSquared = v.LengthSquared();
    if (lengthSquared >= kPathAgentZeroLengthSquared) {
        v = v * (1.0f / std::sqrt(lengthSquared));
    }
    return v;
}

// The mover of agent, made when missing (null without a node).
PathMover* PathAgentMover(Agent* agent) {
    return PathMover::Get(agent, true);
}

// The mover only when the agent already has one (queries never make it).
PathMover* PathAgentExistingMover(Agent* agent) {
    return PathMover::Get(agent, false);
}

PathTo* PathAgentPathTo(Agent* agent) {
    return PathTo::Find(agent);
}

float PathAgentFloatKey(Agent* agent, uint64_t key, float fallback) {
    PropertySet* props = agent->GetAgentProps();
    const float* value = props != nullptr ? props->GetKeyValue<float>(Symbol(key), true) : nullptr;
    return value != nullptr ? *value : fallback;
}

// The arguments of PathAgentTo and PathAgentToAndWait, read in order (the stack is cleared).
struct PathArguments {
    Agent* mpAgent = nullptr;
    Vector3 mDestination;
    HandleBase mhChore;
    DCArray<PathObstacle> mObstacles;
    Quaternion mEndRotation = Quaternion::Identity;
    float mEndDistance = -1.0f;
    float mSecondValue = -1.0f;
};

void ReadAvoidTable(const ScriptArguments& args, PathArguments& out) {
    lua_State* const state = args.State();
    if (args.Count() < 4 || lua_type(state, 4) != LUA_TTABLE) {
        return;
    }
    lua_pushnil(state);
    while (lua_next(state, 4) != 0) {
        const String name = ScriptArguments::TextAt(state, -1);
        lua_pop(state, 1);
        if (name == out.mpAgent->mName) {
            continue;
        }
        Agent* other = Agent::FindGlobal(Symbol(name));
        if (other == nullptr || other->mbHidden || !other->mpNode) {
            continue;
        }
        PathObstacle obstacle;
        obstacle.mRadius = PathRequest::GetAvoidanceRadius(other, 0.0f);
        obstacle.mPos = other->GetWorldPosition();
        out.mObstacles.Push(obstacle);
    }
}

// The agent's mover is made and bound to the agent first.
PathArguments ReadPathArguments(const ScriptArguments& args) {
    PathArguments out;
    const int count = args.Count();
    out.mpAgent = args.AgentArg(1);
    if (out.mpAgent != nullptr && !out.mpAgent->mpNode) {
        out.mpAgent = nullptr;
    }
    if (out.mpAgent != nullptr) {
        if (PathMover* mover = PathAgentMover(out.mpAgent)) {
            mover->SetAgent(out.mpAgent);
        }
    }
    out.mDestination = args.Vector(2);
    if (count >= 3) {
        out.mhChore = args.Resource(3, GetMetaClassDescription<Chore>());
    }
    if (out.mpAgent != nullptr) {
        ReadAvoidTable(args, out);
    }
    if (out.mpAgent != nullptr && count >= 5) {
        Vector3 facing = args.Has(5) ? args.Vector(5) : Vector3();
        facing.y = 0.0f;
        if (facing.LengthSquared() < 1e-12f) {
            out.mEndRotation = out.mpAgent->GetWorldRotation();
        } else {
            out.mEndRotation.SetDirectionCopy(PathAgentFlatUnit(facing));
        }
    }
    if (count >= 6) {
        out.mEndDistance = args.Float(6, -1.0f);
    }
    if (count >= 7) {
        out.mSecondValue = args.Float(7, -1.0f);
    }
    args.Clear();
    return out;
}

// Sets the walk animator's two path values and starts the path; the controller to wait on.
Ptr<PlaybackController> PathAgentStart(const PathArguments& path) {
    Agent* agent = path.mpAgent;
    PathMover* mover = agent != nullptr ? PathAgentMover(agent) : nullptr;
    if (mover == nullptr) {
        return Ptr<PlaybackController>();
    }
    // A scripted path gives the agent a walk animator when it has none; without walk graphs the
    // mover still moves it directly.
    WalkAnimator::FindOrCreate(agent);
    if (WalkAnimatorLink* walker = WalkAnimatorLink::Find(*agent)) {
        const float endDistance =
            path.mEndDistance > 0.0f
                ? path.mEndDistance
                : PathAgentFloatKey(agent, kPathAgentEndDistanceKey, kPathAgentEndDistance);
        const float secondValue =
            path.mSecondValue > 0.0f
                ? path.mSecondValue
                : PathAgentFloatKey(agent, kPathAgentSecondValueKey, kPathAgentSecondValue);
        walker->SetPathValues(endDistance, secondValue);
    }
    return mover->GoTo(path.mDestination, path.mhChore, path.mObstacles.Data(), path.mObstacles.GetSize(),
                       path.mEndRotation);
}

// Turns agent (which has a node) at once about its own up axis towards target
// (relativeByTransform: the target taken into the agent's frame through the inverse of its
// global transform, else by its rotation alone).
void PathAgentTurnAtOnce(Agent* agent, const Vector3& target, bool relativeByTransform) {
    const Transform& world = agent->GetWorldTransform();
    Vector3 local;
    if (relativeByTransform) {
        local = Transform(Quaternion::Identity, target).MakeRelativeTo(world).mTrans;
    } else {
        local = Vector3::RotateByQuaternion(target - world.mTrans, world.mRot.Conjugate());
    }
    local.y = 0.0f;
    agent->mpNode->LookAtWorldPoint(Vector3::RotateByQuaternion(local, world.mRot) + world.mTrans);
}

// Turns agent towards target: by a face-only path when its walk animator can play the turn,
// else at once (PathAgentTurnAtOnce; relativeByTransform as facing an agent does). A target
// that is not finite has no direction: the agent is left as it is, its rotation never made
// a non-number.
//
// The pathing-graph switch is read through the agent's own property set (its transient values
// and run-time set are parents of it), as the path mover reads it when it starts the turn: read
// from the run-time set alone, a value a chore holds on the transient set would send a face-only
// path to a mover that does not walk it, and the mover would carry the agent to the target.
void PathAgentFace(Agent* agent, const Vector3& target, bool relativeByTransform) {
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) {
        return;
    }
    bool animated = false;
    PropertySet* props = agent->GetAgentProps();
    const bool* byAnimation =
        props != nullptr ? props->GetKeyValue<bool>(Symbol(PathMover::kPathingGraphKey), true) : nullptr;
    WalkAnimatorLink* walker = WalkAnimatorLink::Find(*agent);
    if (byAnimation != nullptr && *byAnimation && walker != nullptr) {
        BlendGraphManagerInst* inst = walker->GetModeGraph(kPathAgentPathingMode);
        animated = inst != nullptr && walker->HasGraph(inst, kPathAgentStopGraphKind);
    }
    const Transform& world = agent->GetWorldTransform();
    if (animated) {
        PathMover* mover = PathAgentMover(agent);
        if (mover == nullptr) {
            return;
        }
        mover->SetAgent(agent);
        PathRequest request;
        request.mStart = request.mRequestedStart = world.mTrans;
        request.mEnd = request.mRequestedEnd = target;
        request.mpAgent = agent;
        request.mEndRotation.SetDirectionCopy(PathAgentFlatUnit(target - world.mTrans));
        request.mFlags = PathRequest::eFlag_UseEndRotation | PathRequest::eFlag_SingleAnimated;
        mover->MoveTo(request);
        return;
    }
    PathAgentTurnAtOnce(agent, target, relativeByTransform);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentTo, "OvOtvnn") {
    const PathArguments path = ReadPathArguments(args);
    const Ptr<PlaybackController> controller = PathAgentStart(path);
    if (!controller) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller.Get(),
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// Starts the path and suspends the calling thread until its controller ends; the end point is
// kept under the agent's last-path key. Without a path the destination comes back at once.
ENGINE_SCRIPT_API(PathAgents, PathAgentToAndWait, "OvOtvnn") {
    lua_State* const state = args.State();
    const PathArguments path = ReadPathArguments(args);
    const Ptr<PlaybackController> controller = PathAgentStart(path);
    if (!controller) {
        return ScriptManager::PushVector3(state, path.mDestination);
    }
    PathMover* mover = PathAgentExistingMover(path.mpAgent);
    const Vector3 end =
        mover != nullptr && mover->GetPath() != nullptr ? mover->GetPath()->mEnd : path.mDestination;
    if (PropertySet* props = path.mpAgent->GetAgentProps()) {
        props->SetKeyValue<Vector3>(Symbol(kPathAgentLastEndKey), end);
    }
    if (ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return ScriptManager::PushVector3(state, end);
    }
    ScriptManager::WaitOnController(state, controller.Get());
    ScriptManager::PushVector3(state, end);
    return lua_yield(state, 0);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentWait, "O") {
    lua_State* const state = args.State();
    Agent* agent = args.AgentArg(1);
    args.Clear();
    PathMover* mover = PathAgentExistingMover(agent);
    if (mover == nullptr || !mover->GetController() ||
        ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnController(state, mover->GetController().Get());
    return lua_yield(state, 0);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentFacePos, "Ov") {
    Agent* agent = args.AgentArg(1);
    const Vector3 target = args.Vector(2);
    args.Clear();
    if (agent != nullptr && agent->mpNode) {
        PathAgentFace(agent, target, false);
    }
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentFaceAgent, "OO") {
    Agent* agent = args.AgentArg(1);
    Agent* other = args.AgentArg(2);
    args.Clear();
    if (agent != nullptr && agent->mpNode && other != nullptr && other->mpNode) {
        PathAgentFace(agent, other->GetWorldPosition(), true);
    }
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentFaceCamera, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    if (agent == nullptr || !agent->mpNode) {
        return 0;
    }
    Camera* camera = agent->GetViewCamera();
    Agent* cameraAgent = camera != nullptr ? camera->GetAgent() : nullptr;
    if (cameraAgent == nullptr || !cameraAgent->mpNode) {
        return 0;
    }
    PathAgentTurnAtOnce(agent, cameraAgent->GetWorldPosition(), false);
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentMatchAgent, "OO") {
    Agent* agent = args.AgentArg(1);
    Agent* target = args.AgentArg(2);
    args.Clear();
    if (agent == nullptr || !agent->mpNode || target == nullptr || !target->mpNode) {
        return 0;
    }
    const Transform targetWorld = target->GetWorldTransform();
    Node* node = agent->mpNode.Get();
    Transform local = targetWorld;
    if (Node* parent = node->GetParent()) {
        local = targetWorld.MakeRelativeTo(parent->GetWorldTransform());
    }
    if (node->CanChangeTransform(nullptr)) {
        node->SetLocalTransformRaw(local);
        node->Invalidate(nullptr, false);
    }
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentIsPathing, "O") {
    PathMover* mover = PathAgentExistingMover(args.AgentArg(1));
    args.Clear();
    return args.PushBool(mover != nullptr && mover->IsPathing());
}

ENGINE_SCRIPT_API(PathAgents, PathAgentStop, "Ob") {
    Agent* agent = args.AgentArg(1);
    const bool immediately = args.Count() >= 2 && args.Bool(2);
    args.Clear();
    if (PathMover* mover = PathAgentMover(agent)) {
        mover->Stop(immediately);
    }
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentGetSpeedScale, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    PathMover* mover = PathAgentMover(agent);
    return args.PushNumber(mover != nullptr ? mover->mScale : 0.0f);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentSetSpeedScale, "On") {
    Agent* agent = args.AgentArg(1);
    const float scale = args.Float(2);
    args.Clear();
    PathMover* mover = PathAgentMover(agent);
    if (mover == nullptr || scale == 0.0f || std::isnan(scale)) {
        return 0;
    }
    mover->mScale = scale;
    if (PreferenceSwitches::Get().mbPathSpeedScale) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->SetKeyValue<float>(Symbol(kPathAgentSpeedScaleKey), scale);
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentSetMaxPathLength, "On") {
    Agent* agent = args.AgentArg(1);
    const float length = args.Float(2);
    args.Clear();
    if (agent != nullptr) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->SetKeyValue<float>(Symbol(kPathAgentMaxLengthKey), length);
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(PathAgents, PathAgentGetUsePosition, "OO") {
    Agent* user = args.AgentArg(1);
    Agent* used = args.AgentArg(2);
    args.Clear();
    if (user == nullptr || used == nullptr || !used->mpNode) {
        return ScriptManager::PushVector3(args.State(), Vector3());
    }
    PathTo* userPathTo = PathAgentPathTo(user);
    PathTo* usedPathTo = PathAgentPathTo(used);
    const Vector3 useDir = usedPathTo != nullptr ? usedPathTo->mUseDir : Vector3(0.0f, 0.0f, 1.0f);
    Vector3 offset = Vector3::RotateByQuaternion(useDir, used->GetWorldRotation());
    const float radius = (userPathTo != nullptr ? userPathTo->mRadius : 0.0f) +
                         (usedPathTo != nullptr ? usedPathTo->mRadius : 0.0f);
    offset.SetLength(radius);
    return ScriptManager::PushVector3(args.State(), used->GetWorldPosition() + offset);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentGetWalkBoxes, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    if (PropertySet* props = agent->GetAgentProps()) {
        if (const auto* own = props->GetKeyValue<Handle<WalkBoxes>>(Symbol(PathMover::kWalkBoxesKey), true)) {
            if (own->EnsureLoaded()) {
                return ScriptManager::PushHandle(args.State(), *own);
            }
        }
    }
    Scene* scene = agent->mpScene.Get();
    if (scene == nullptr || scene->GetWalkBoxes().IsEmpty()) {
        return args.PushNil();
    }
    return ScriptManager::PushHandle(args.State(), scene->GetWalkBoxes());
}

ENGINE_SCRIPT_API(PathAgents, PathAgentDoesPathReachDestination, "O") {
    PathMover* mover = PathAgentExistingMover(args.AgentArg(1));
    args.Clear();
    return args.PushBool(mover != nullptr && mover->GetPath() != nullptr &&
                         mover->GetPath()->ReachesDestination());
}

ENGINE_SCRIPT_API(PathAgents, PathAgentIsBlocked, "O") {
    PathMover* mover = PathAgentExistingMover(args.AgentArg(1));
    args.Clear();
    WalkPath* path = mover != nullptr ? mover->GetPath() : nullptr;
    if (path == nullptr) {
        return args.PushBool(false);
    }
    const Handle<WalkBoxes>& hBoxes = path->GetWalkBoxes();
    WalkBoxes* boxes = hBoxes.EnsureLoaded() ? hBoxes.GetObject() : nullptr;
    if (boxes == nullptr) {
        return args.PushBool(false);
    }
    for (const int32_t tri : path->GetTriangles()) {
        if (tri < 0 || tri >= boxes->mTris.GetSize()) {
            continue;
        }
        if ((boxes->mTris[tri].mFlags.mFlags &
             (WalkBoxes::eTriFlag_Disabled | WalkBoxes::eTriFlag_Degenerate)) != 0) {
            return args.PushBool(true);
        }
    }
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentGetPathDistanceRemaining, "O") {
    PathMover* mover = PathAgentExistingMover(args.AgentArg(1));
    args.Clear();
    return args.PushNumber(mover != nullptr ? mover->GetDistanceRemaining() : 0.0f);
}

ENGINE_SCRIPT_API(PathAgents, PathAgentSamplePath, "On") {
    PathMover* mover = PathAgentExistingMover(args.AgentArg(1));
    const float distance = args.Float(2);
    args.Clear();
    WalkPath* path = mover != nullptr ? mover->GetPath() : nullptr;
    return ScriptManager::PushVector3(
        args.State(),
        path != nullptr ? path->GetPosAtDistance(distance < 0.0f ? 0.0f : distance) : Vector3());
}

} // namespace
