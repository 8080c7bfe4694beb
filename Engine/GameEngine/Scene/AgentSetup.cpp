// Agent: the per-frame set-up of new agents, the staged set-up of asynchronous adds, the
// location key (attachment and initial local transform) and visibility.
#include "Core/Delegate/MethodImpl.h"
#include "Core/Job/JobCallbacks.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cmath>

extern "C" {
#include "lua.h"
}

namespace {

const Symbol kRuntimeVisibleKey("Runtime: Visible");
const Symbol kEnableCameraCutsKey("Enable Camera Cuts");

// True while UpdatePending walks the list. A set-up that calls UpdatePending again returns at
// once, and the outer walk picks up any agents it created.
bool gUpdatingPending = false;

// The delegate made here first serves as the pattern for removing an equal one and is then moved
// into the set. A second registration therefore leaves one callback, not two. The removal has to
// come first, as the move empties the pointer.
void RegisterLocationCallback(Agent* agent) {
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) {
        return;
    }
    std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(agent, &Agent::OnLocationChanged);
    if (!probe) {
        return;
    }
    props->RemoveKeyCallback(Scene::kKeyStartLocation, *probe);
    props->AddKeyCallback(Scene::kKeyStartLocation, std::move(probe));
}

// A location that resolves to no node leaves the parent as it is, whereas OnLocationChanged
// detaches the node in that case. Callers run this in a loop of its own after the other steps, so
// an agent can attach to one that came later in the list.
void AttachFromLocation(Agent* agent) {
    PropertySet* runtime = agent->GetRuntimeProps();
    if (runtime == nullptr || !agent->mpNode) {
        return;
    }
    if (const LocationInfo* location = runtime->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true)) {
        if (Node* node = Agent::ResolveLocationNode(*location, agent->mpScene.Get(), false)) {
            agent->mpNode->SetParentKeepLocal(node);
        }
    }
}

void CloseBatch() {
    if (SceneHooks::Get().mpProcessPendingAgentRestores != nullptr) {
        SceneHooks::Get().mpProcessPendingAgentRestores();
    }
    PropertySet::ProcessPendingCallbacks();
}

} // namespace

// A value already present wins, so a repeated set-up does not undo a later change of visibility.
// An agent without the initial visibility key starts visible.
void Agent::EnsureVisibleKey() {
    PropertySet* runtime = GetRuntimeProps();
    if (runtime == nullptr || runtime->ExistKey(kRuntimeVisibleKey, true)) {
        return;
    }
    const bool* initial = runtime->GetKeyValue<bool>(Scene::kKeyInitialVisibility, true);
    runtime->SetKeyValue(kRuntimeVisibleKey, initial != nullptr ? *initial : true);
}

void Agent::UpdatePending() {
    PendingList& pending = GetPendingAgents();
    if (gUpdatingPending || pending.empty()) {
        return;
    }
    gUpdatingPending = true;
    for (Agent& agent : pending) {
        agent.EnsureVisibleKey();
    }
    // Each agent is taken off the front before anything runs for it, and checked through a
    // weak pointer afterwards: set-up code may destroy agents or create new ones (which join
    // this walk at the end of the list).
    PendingList batch;
    PendingList waiting;
    while (!pending.empty()) {
        Agent* agent = &pending.front();
        // The pending hook links an agent into one list at a time, so it must leave pending before
        // it joins batch or waiting.
        pending.pop_front();
        WeakPtr<Agent> alive(agent);
        if (IsSceneReady(agent->mpScene.Get())) {
            batch.push_back(*agent);
            agent->Setup(false);
        } else {
            waiting.push_back(*agent);
        }
        // Loads finished meanwhile complete between agents, so that what one set-up started
        // is ready for the next.
        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
            callbacks->RunPending(JobCallbacks::kMainQueue);
        }
        if (alive.Get() != nullptr) {
            RegisterLocationCallback(agent);
        }
    }
    // Agents whose scene was not ready go back to pending for the next call. With A, B and C
    // pending and only B's scene not ready, A and C are set up and B is pending again.
    pending.splice(pending.end(), waiting);
    for (Agent& agent : batch) {
        AttachFromLocation(&agent);
    }
    // The batch is emptied before CloseBatch runs hooks and callbacks. The flag drops last, so an
    // UpdatePending call from one of those returns at once and agents created there wait for the
    // next call.
    batch.clear();
    CloseBatch();
    gUpdatingPending = false;
}

// ResetModules runs this again on the same agent, so the old SetVisible callback is removed before
// the new one is added. CallAllCallbacks then applies the stored visibility at once, which is why
// EnsureVisibleKey comes first.
void Agent::Setup(bool staged) {
    EnsureVisibleKey();
    if (PropertySet* props = GetAgentProps()) {
        std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(this, &Agent::SetVisible);
        if (probe) {
            props->RemoveKeyCallback(kRuntimeVisibleKey, *probe);
            props->AddKeyCallback(kRuntimeVisibleKey, std::move(probe));
            props->CallAllCallbacks(this);
        }
    }
    // The staged path covers slots 0 to 6 and does not rerun the script callbacks. The remaining
    // slots are left to StepRenderablePreparation and SetupRemainingModules.
    if (staged) {
        AgentModuleRegistry::SetupAgentFirstStage(this);
    } else {
        // A module's set-up may have deleted this agent; then nothing of it is touched again.
        const WeakPtr<Agent> alive(this);
        AgentModuleRegistry::SetupAgent(this);
        if (alive.Get() != nullptr) {
            RerunSetupCallbacks();
        }
    }
}

void Agent::SetupRemainingModules() {
    AgentModuleRegistry::SetupRemainingModules(this);
}

void Agent::SetupFirstStage(AgentModuleRegistry::StagedSetupState& state) {
    // An mbStarted left true by the previous agent would make StepRenderablePreparation continue
    // that preparation instead of starting this agent's.
    state = AgentModuleRegistry::StagedSetupState();
    Setup(true);
}

bool Agent::StepRenderablePreparation(AgentModuleRegistry::StagedSetupState& state) {
    return AgentModuleRegistry::StepRenderablePreparation(this, state);
}

bool Agent::PrepareMeshStep(uint32_t index) {
    const SceneHooks& hooks = SceneHooks::Get();
    return hooks.mpPrepareMeshStep == nullptr || hooks.mpPrepareMeshStep(this, index);
}

// The old object data goes first, so that new module objects do not meet old ones under the same
// empty name. This deletes all object data of the node, whoever hung it there.
void Agent::ResetModules() {
    if (mpNode) {
        mpNode->DeleteAllObjData();
    }
    Setup(false);
}

// Runs the script callbacks once, until RerunSetupCallbacks clears the flag. Returning early for a
// missing scene or script state leaves the flag clear, so a later call can still run them. Setting
// it before the loop keeps a callback from starting a nested run.
void Agent::RunSetupCallbacks() {
    lua_State* state = ScriptManager::GetState();
    if (mbSetupCallbacksFlag || !mpScene || state == nullptr) {
        return;
    }
    mbSetupCallbacksFlag = true;
    // The list is read afresh at every step, as a callback may add or remove callbacks: one
    // added runs for this agent too; one removed no longer runs, so its released reference is
    // never called.
    WeakPtr<Agent> alive(this);
    for (size_t position = 0; position < ScriptManager::GetAgentSetupCallbacks().size(); ++position) {
        const int32_t ref = ScriptManager::GetAgentSetupCallbacks()[position];
        if (ref == -1 || alive.Get() == nullptr) {
            continue;
        }
        // The callback may leave any number of results, so the stack is cut back to its old
        // height. From a height of 3, the function and its argument raise it to 5, and lua_settop
        // brings it back to 3.
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
        ScriptObject* object = ScriptManager::GetScriptObject(this, GetMetaClassDescription<Agent>());
        if (object != nullptr) {
            object->Push(state, false);
        } else {
            lua_pushnil(state);
        }
        ScriptManager::CallProtected(state, 1, LUA_MULTRET);
        lua_settop(state, top);
    }
}

// Does nothing for an agent whose callbacks have not run yet. After ResetModules it lets scripts
// see the newly made module objects.
void Agent::RerunSetupCallbacks() {
    if (mbSetupCallbacksFlag) {
        mbSetupCallbacksFlag = false;
        RunSetupCallbacks();
    }
}

void Agent::MoveToBatch(PendingList& batch) {
    if (AgentPendingHook::is_linked()) {
        AgentPendingHook::unlink();
    }
    batch.push_back(*this);
}

// Runs no module set-up itself; it gives the batch the same location callback, attachment and
// closing steps as UpdatePending.
void Agent::SetupBatch(PendingList& batch) {
    for (Agent& agent : batch) {
        RegisterLocationCallback(&agent);
    }
    for (Agent& agent : batch) {
        AttachFromLocation(&agent);
    }
    batch.clear();
    CloseBatch();
}

Node* Agent::ResolveLocationNode(const LocationInfo& location, Scene* scene, bool global) {
    if (location.mAttachmentAgent.empty()) {
        return nullptr;
    }
    // Without a scene the search is global whatever the caller asked for.
    Agent* agent = Agent::Find(Symbol(location.mAttachmentAgent), scene, global || scene == nullptr);
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    if (location.mAttachmentNode.IsEmpty()) {
        return agent->mpNode.Get();
    }
    // A node name the agent lacks (no such joint, no skeleton yet) anchors to the agent itself.
    Ptr<Node> node = agent->FindNode(location.mAttachmentNode);
    return node ? node.Get() : agent->mpNode.Get();
}

void Agent::OnLocationChanged(const LocationInfo& location) {
    if (!mpNode) {
        return;
    }
    Node* node = mpNode.Get();
    Node* target = ResolveLocationNode(location, mpScene.Get());
    // Both are null for an unattached agent without a parent; that counts as no change of parent,
    // and only the transform is compared.
    if (target != node->GetParent()) {
        if (target != nullptr) {
            node->AttachTo(target, false);
        } else {
            node->Detach(false);
        }
        // The parent is changed first because the stored transform is relative to the new parent.
        if (node->CanChangeTransform(nullptr)) {
            node->SetLocalTransformRaw(location.mInitialLocalTransform);
            node->Invalidate(nullptr, true);
        }
        return;
    }
    const Transform& current = node->GetLocalTransform();
    const Transform& wanted = location.mInitialLocalTransform;
    const bool rotated = std::fabs(current.mRot.x - wanted.mRot.x) > 0.001f ||
                         std::fabs(current.mRot.y - wanted.mRot.y) > 0.001f ||
                         std::fabs(current.mRot.z - wanted.mRot.z) > 0.001f ||
                         std::fabs(current.mRot.w - wanted.mRot.w) > 0.001f;
    // The limit is on the squared length, so it stands for a distance of 0.000001. A shift of
    // 0.00001 squares to 1e-10 and counts as a move.
    const bool moved = (current.mTrans - wanted.mTrans).LengthSquared() >= 1e-12f;
    if (!rotated && !moved) {
        return;
    }
    // The mover applies its values again even in a frame without time.
    if (Mover* mover = node->GetObjData<Mover>(Symbol(), false)) {
        mover->MarkDirty();
    }
    // A cinematic light rig stays put while the scene has camera cuts switched off.
    Scene* scene = mpScene.Get();
    Agent* sceneAgent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = GetAgentProps();
    if (sceneAgent != nullptr && props != nullptr &&
        props->IsMyParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_CinLightRig), true)) {
        // A missing key leaves the rig free to move; only a stored false holds it. A change of
        // parent has already returned above and is not held back.
        const bool* cuts = sceneAgent->GetTransientProps().GetKeyValue<bool>(kEnableCameraCutsKey, true);
        if (cuts != nullptr && !*cuts) {
            return;
        }
    }
    if (node->CanChangeTransform(nullptr)) {
        node->SetLocalTransformRaw(wanted);
        node->Invalidate(nullptr, true);
    }
}

void Agent::SetLocation(Node* node, bool keepWorld) {
    PropertySet* runtime = GetRuntimeProps();
    if (runtime == nullptr || !mpNode) {
        return;
    }
    // Starting from the stored location keeps its local transform when keepWorld is false, so the
    // node takes the same offset under its new parent.
    LocationInfo location;
    if (const LocationInfo* current = runtime->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true)) {
        location = *current;
    }
    if (node != nullptr) {
        Agent* owner = node->GetAgent();
        location.mAttachmentAgent = owner != nullptr ? owner->mName : String();
        location.mAttachmentNode = node->mName;
    } else {
        location.mAttachmentAgent = String();
        location.mAttachmentNode = Symbol();
    }
    if (keepWorld) {
        // With an unrotated, unscaled parent at x = 4 and this node at x = 10 in the world, the
        // stored local x is 6. Without a parent the world transform itself is stored.
        const Transform parent = node != nullptr ? node->GetWorldTransform() : Transform();
        location.mInitialLocalTransform = mpNode->GetWorldTransform().MakeRelativeTo(parent);
    }
    runtime->SetKeyValue(Scene::kKeyStartLocation, location);
    // With children: OnLocationChanged is registered on the agent properties, which inherit the
    // runtime set, so only a run that walks down to them moves the node.
    runtime->RunPendingCallbacks(true);
}

void Agent::SetVisible(bool visible) {
    // Ends repeated calls early, so the hook and the scene hear only of real changes.
    if (mbHidden == !visible) {
        return;
    }
    mbHidden = !visible;
    if (SceneHooks::Get().mpAgentHiddenChanged != nullptr) {
        SceneHooks::Get().mpAgentHiddenChanged(this, mbHidden);
    }
    Scene* scene = mpScene.Get();
    if (scene != nullptr && scene->GetSceneAgent() == this) {
        scene->SetHidden(mbHidden);
    }
}

// Leaves this agent's own flag alone and changes the agents attached below it. Its own nodes, such
// as joints, are only walked through to reach them. A child node without an agent is skipped with
// everything under it.
void Agent::SetHiddenWithAttached(bool hidden, Node* from) {
    Node* start = from != nullptr ? from : mpNode.Get();
    if (start == nullptr) {
        return;
    }
    for (Node* child = start->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        Agent* owner = child->GetAgent();
        if (owner == nullptr) {
            continue;
        }
        if (owner != this) {
            if (owner->mbHidden != hidden) {
                owner->SetVisible(!hidden);
                if (PropertySet* runtime = owner->GetRuntimeProps()) {
                    // Storing the value keeps a later CallAllCallbacks from bringing the old
                    // visibility back. The callback this triggers finds mbHidden already equal and
                    // does nothing.
                    runtime->SetKeyValue(kRuntimeVisibleKey, !hidden);
                }
            }
            // Goes on below an agent that already had the wanted state, as agents attached to it
            // may differ.
            owner->SetHiddenWithAttached(hidden, owner->mpNode.Get());
        } else {
            SetHiddenWithAttached(hidden, child);
        }
    }
}
