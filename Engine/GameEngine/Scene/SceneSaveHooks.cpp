/*
 * Links the save system with the live agents in both directions. For a save, the walk over the
 * global agent list condenses each agent into a state record that goes to the caller's visitor.
 * For a load, one saved entry at a time is matched to an existing agent, whose location property
 * is rewritten so that property callbacks move the node. Install must have run before either path
 * is reachable through the hooks.
 */
#include "GameEngine/Scene/SceneSaveHooks.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace {

// The node a location attaches to: the named agent (in scene, else globally), then its node of
// that name, or its root node when no node is named; null when either is missing.
Node* FindAttachmentNode(const LocationInfo* location, Scene* scene) {
    if (location == nullptr || location->mAttachmentAgent.empty()) {
        return nullptr;
    }
    Agent* agent = Agent::Find(Symbol(location->mAttachmentAgent), scene, true);
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    if (location->mAttachmentNode.IsEmpty()) {
        return agent->mpNode.Get();
    }
    return agent->FindNode(location->mAttachmentNode).Get();
}

void DescribeAgent(Agent& agent, SaveLoadManager::AgentSaveState& state) {
    const Symbol locationKey(SaveLoadManager::kAgentLocationKey);
    state.mAgentName = agent.mNameSymbol;
    Scene* scene = agent.mpScene.Get();
    if (scene != nullptr) {
        state.mSceneName = Symbol(scene->GetName());
        // An agent whose scene is not active, or has no entry under the agent's name, does not
        // count as held by that scene.
        state.mbSceneHoldsAgent = scene->IsActive() && scene->FindAgentInfo(agent.mNameSymbol) != nullptr;
        state.mbExcluded = (*scene->GetSaveFlags() & 1) != 0;
    }
    if (PropertySet* props = agent.GetAgentProps()) {
        const bool* exclude = props->GetKeyValue<bool>(Symbol(SaveLoadManager::kExcludeFromSaveKey), true);
        // The property can only add an exclusion: with the scene's flag bit set, a value of false
        // still leaves the agent excluded.
        state.mbExcluded = state.mbExcluded || (exclude != nullptr && *exclude);
    }
    if (agent.mpNode) {
        state.mCurrent = agent.mpNode->GetLocalTransform();
        // A mover has the last word on the saved transform; the node's own local transform is only
        // its input.
        if (const Mover* mover = Mover::Get(&agent, false)) {
            state.mCurrent = mover->GetSaveTransform(state.mCurrent);
        }
    }
    const LocationInfo* sceneLocation = nullptr;
    if (PropertySet* sceneProps = PropertySet::LoadSet(agent.GetSceneProperties())) {
        sceneLocation = sceneProps->GetKeyValue<LocationInfo>(locationKey, true);
    }
    if (sceneLocation != nullptr) {
        state.mSceneLocation = sceneLocation->mInitialLocalTransform;
    }
    state.mhRuntimeProps = agent.GetRuntimePropsHandle();
    PropertySet* runtime = agent.GetRuntimeProps();
    if (runtime == nullptr) {
        return;
    }
    const LocationInfo* runtimeLocation = runtime->GetKeyValue<LocationInfo>(locationKey, true);
    Node* attachment = FindAttachmentNode(runtimeLocation, scene);
    if (attachment != nullptr) {
        Agent* owner = attachment->GetAgent();
        state.mbAttached = true;
        state.mAttachedToAgent = owner != nullptr ? owner->mNameSymbol : Symbol();
        // The node name stays unset for an attachment to the owner's root node, matching the
        // lookup above, where an empty node name means the root.
        if (owner == nullptr || attachment != owner->mpNode.Get()) {
            state.mAttachedToNode = attachment->mName;
        }
    }
    // An agent attached at run time somewhere other than where its scene put it is recorded
    // with the placement of that attachment.
    if (runtimeLocation != nullptr && runtime->FindOwnKeyInfo(locationKey) != nullptr &&
        FindAttachmentNode(sceneLocation, scene) != attachment) {
        // Detaching counts too: if the scene attaches the agent to a node and its own runtime
        // location names no agent, the comparison is node against null, so this is set while
        // mbAttached keeps its default.
        state.mbUseRuntimeInitial = true;
        state.mRuntimeInitial = runtimeLocation->mInitialLocalTransform;
    }
}

} // namespace

void SceneSaveHooks::Install(SaveLoadManager::Hooks& hooks) {
    hooks.mpForEachAgent = &ForEachAgent;
    hooks.mpPlaceAgent = &PlaceAgent;
    SceneHooks::Get().mpProcessPendingAgentRestores = &SaveLoadManager::ApplyAgentInfos;
}

int32_t SceneSaveHooks::ForEachAgent(SaveLoadManager::Hooks::AgentVisitor visit, void* context) {
    const Agent::AllList& agents = Agent::GetAllAgents();
    const auto count = static_cast<int32_t>(agents.size());
    // A null visitor asks for the count alone.
    if (visit == nullptr) {
        return count;
    }
    for (const Agent& listed : agents) {
        SaveLoadManager::AgentSaveState state;
        DescribeAgent(const_cast<Agent&>(listed), state);
        // The walk is on the live list, so the visitor must not destroy agents; the state lasts
        // only for this call and has to be copied to be kept.
        visit(state, context);
    }
    return count;
}

int32_t SceneSaveHooks::PlaceAgent(const SaveGame::AgentInfo& entry) {
    Agent* agent = nullptr;
    if (!entry.mSceneName.IsEmpty()) {
        Scene* scene = Scene::FindOpenScene(entry.mSceneName);
        if (scene == nullptr) {
            return 0;
        }
        // No global fallback here, so an agent of the same name elsewhere is not moved in place of
        // the one saved.
        agent = Agent::Find(entry.mAgentName, scene, false);
    } else {
        agent = Agent::FindGlobal(entry.mAgentName);
    }
    if (agent == nullptr) {
        return 0;
    }
    // Starts without an attachment and later replaces the whole stored value, so an entry saved
    // unattached also clears an attachment the agent has now.
    LocationInfo location;
    if (entry.mbAttached) {
        // If the agent attached to is not found, the attachment agent stays empty, which the
        // lookup above treats as unattached even with a node name set.
        if (Agent* attachedTo = Agent::Find(entry.mAttachedToAgent, agent->mpScene.Get(), true)) {
            location.mAttachmentAgent = attachedTo->mName;
        }
        location.mAttachmentNode = entry.mAttachedToNode;
    }
    location.mInitialLocalTransform.mRot = entry.mQuaternion;
    location.mInitialLocalTransform.mTrans = entry.mPosition;
    // The location key's callback on the agent properties (children of the runtime set, hence
    // the run with children) moves the node.
    if (PropertySet* runtime = agent->GetRuntimeProps()) {
        runtime->SetKeyValue(Symbol(SaveLoadManager::kAgentLocationKey), location);
        runtime->RunPendingCallbacks(true);
    }
    return 1;
}
