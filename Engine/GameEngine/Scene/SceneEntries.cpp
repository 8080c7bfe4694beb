// Scene: the agent entries at run time (creation, deletion, renaming, order), capturing and
// restoring an agent's state through its entry, and the references to other scenes.
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/CameraCutTracker.h"
#include "GameEngine/Scene/Scene.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Resources/System/SaveLoadManager.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "lua.h"

namespace {

const Symbol kEntryRuntimeVisibleKey("Runtime: Visible");

// Records scene as visited; false when it was already (a scene naming itself, or a cycle).
bool FirstVisit(DCArray<Scene*>& visited, Scene* scene) {
    for (int32_t i = 0; i < visited.GetSize(); ++i) {
        if (visited[i] == scene) {
            return false;
        }
    }
    visited.Push(scene);
    return true;
}

// Walks each referenced scene once.
template <typename Visit>
void ForEachReferencedScene(Scene* scene, DCArray<Scene*>& visited, Visit&& visit) {
    if (!FirstVisit(visited, scene)) {
        return;
    }
    DCArray<HandleLock<Scene>>& references = scene->GetReferencedScenes();
    for (int32_t i = 0; i < references.GetSize(); ++i) {
        Scene* referenced = references[i].GetObject();
        if (referenced == nullptr) {
            continue;
        }
        bool seen = false;
        for (int32_t j = 0; j < visited.GetSize(); ++j) {
            seen = seen || visited[j] == referenced;
        }
        if (seen) {
            continue;
        }
        visit(references[i]);
        ForEachReferencedScene(referenced, visited, visit);
    }
}

// The name a script function gives for a copy of sourceName; empty when there is no function,
// the call fails or it returns no text.
String CallNameFunction(const Scene::DuplicateOptions& options, const String& sourceName) {
    lua_State* state = options.mpNameState;
    if (state == nullptr || !options.mNameFunction.IsSet()) {
        return String();
    }
    const int top = lua_gettop(state);
    options.mNameFunction.Push(state);
    if (lua_type(state, -1) != LUA_TFUNCTION) {
        lua_settop(state, top);
        return String();
    }
    lua_pushlstring(state, sourceName.c_str(), sourceName.size());
    String result;
    // The result as text: a string, or a number as its Lua text; anything else names nothing.
    if (ScriptManager::CallProtected(state, 1, 1) &&
        (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER)) {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        result = String(text, length);
    }
    lua_settop(state, top);
    return result;
}

} // namespace

Scene::AgentInfo* Scene::CreateAgentInfo(const String& name, const Handle<PropertySet>& agentProps,
                                         const Vector3& position, const Quaternion& rotation,
                                         bool runtimeEntry, bool hidden, const Map<String, String>& textMap,
                                         EntryPlace place) {
    if (AgentInfo* found = FindAgentInfo(Symbol(name))) {
        if (runtimeEntry) {
            if (LocationInfo* location =
                    found->mAgentSceneProps.GetKeyValue<LocationInfo>(kKeyStartLocation, false)) {
                LocationInfo changed = *location;
                changed.mInitialLocalTransform = Transform(rotation, position);
                found->mAgentSceneProps.SetKeyValue(kKeyStartLocation, changed);
            }
            found->mAgentSceneProps.SetKeyValue(kKeyRuntimeEntry, true);
            SetEntryParents(found, agentProps);
        }
        return found;
    }
    auto* entry = new AgentInfo;
    if (entry == nullptr) {
        return nullptr;
    }
    PropertySet& props = entry->mAgentSceneProps;
    entry->mAgentName = name;
    entry->mNameKey = Symbol(name);
    LocationInfo location;
    location.mInitialLocalTransform = Transform(rotation, position);
    props.SetKeyValue(kKeyStartLocation, location);
    props.SetKeyValue(kKeyRuntimeEntry, runtimeEntry);
    props.SetKeyValue(kKeyInitialVisibility, !hidden);
    if (!textMap.empty()) {
        props.SetKeyValue(kKeyCreationTextMap, textMap);
    }
    props.SetKeyValue(kKeyQualitySettings, SceneAgentQualitySettings{});
    SetEntryParents(entry, agentProps);
    if (!LinkEntry(entry)) {
        delete entry;
        return nullptr;
    }
    if (place == eEntryPlace_First) {
        mAgentList.erase(mAgentList.iterator_to(*entry));
        mAgentList.push_front(*entry);
    }
    return entry;
}

Scene::AgentInfo* Scene::AddAgent(const String& name, const Handle<PropertySet>& agentProps) {
    return CreateAgentInfo(name, agentProps, Vector3{}, Quaternion::Identity, false, false,
                           Map<String, String>());
}

Agent* Scene::CreateAgent(const String& name, const Handle<PropertySet>& agentProps, const Vector3& position,
                          const Quaternion& rotation, bool runtimeEntry, bool hidden,
                          const Map<String, String>& textMap, EntryPlace place) {
    AgentInfo* entry =
        CreateAgentInfo(name, agentProps, position, rotation, runtimeEntry, hidden, textMap, place);
    if (entry == nullptr) {
        return nullptr;
    }
    const Symbol key = entry->mNameKey;
    if (entry->mpAgent == nullptr) {
        CreateAgentForEntry(entry, true);
    }
    Agent::UpdatePending();
    // Set-up code may have removed the entry: look it up again.
    AgentInfo* after = FindAgentInfo(key);
    return after != nullptr ? after->mpAgent : nullptr;
}

Agent* Scene::DuplicateAgent(Agent* source, const String& newName, const String& hint,
                             const DuplicateOptions& options, Node* attachNode) {
    if (!mbActive || source == nullptr || !source->mpNode) {
        return nullptr;
    }
    // The naming function and the copy's set-up callbacks are script code, which may delete
    // the source, or the agent of the attach node: the source is held weakly and looked at
    // again after each, the attach node by its count.
    WeakPtr<Agent> sourceAlive(source);
    const Ptr<Node> attachHold(attachNode);
    String name = newName;
    if (name.empty() && options.mNameFunction.IsSet()) {
        // It may destroy the source (SceneDeleteAgent) or close this scene (SceneRemoveAll)
        // before it answers: then there is nothing to copy. The name it is given is a copy.
        const String sourceName = source->mName;
        name = CallNameFunction(options, sourceName);
        source = sourceAlive.Get();
        if (!mbActive || source == nullptr || !source->mpNode || source->mpScene.Get() == nullptr) {
            return nullptr;
        }
    }
    if (name.empty()) {
        name = MakeUniqueAgentName(hint, source->mName);
    }
    if (Agent::Find(Symbol(name), this, false) != nullptr) {
        return nullptr;
    }
    DCArray<Handle<PropertySet>> classes = source->GetClassPropertiesInOrder();
    PropertySet* referencedSet = nullptr;
    if (options.mbUseReferencedProperties && source->mbReferenced) {
        for (int32_t i = 0; i < classes.GetSize(); ++i) {
            PropertySet* set = PropertySet::LoadSet(classes[i]);
            if (set != nullptr && (set->GetPropertyFlags() & kPropFlag_EntrySceneProps) != 0) {
                referencedSet = set;
                break;
            }
        }
        if (referencedSet != nullptr) {
            classes.ClearElements();
            for (const PropertySet::ParentInfo& parent : referencedSet->GetParentList()) {
                PropertySet* set = PropertySet::LoadSet(parent.mhParent);
                if (set == nullptr || (set->GetPropertyFlags() & 0x8010000) == 0) {
                    classes.Push(parent.mhParent);
                }
            }
        }
    }
    if (classes.GetSize() == 0) {
        return nullptr;
    }
    const Transform placement =
        attachNode != nullptr ? source->mpNode->GetLocalTransform() : source->mpNode->GetWorldTransform();
    AgentInfo* entry = CreateAgentInfo(name, classes[0], placement.mTrans, placement.mRot, true, false,
                                       Map<String, String>());
    if (entry == nullptr || entry->mpAgent != nullptr) {
        return nullptr;
    }
    if (options.mbKeepParentChain) {
        for (int32_t i = 1; i < classes.GetSize(); ++i) {
            entry->mAgentSceneProps.AddParent(classes[i], true, false, false, false);
        }
    }
    if (options.mbCopySceneProperties) {
        if (referencedSet != nullptr) {
            entry->mAgentSceneProps.ImportKeyValues(*referencedSet, false, false, Handle<PropertySet>(), true,
                                                    false);
        }
        if (PropertySet* sourceProps = PropertySet::LoadSet(source->GetSceneProperties())) {
            entry->mAgentSceneProps.ImportKeyValues(*sourceProps, false, false, Handle<PropertySet>(), true,
                                                    false);
        }
        entry->mAgentSceneProps.SetKeyValue(kKeyRuntimeEntry, true);
    }
    LocationInfo location;
    Agent* attachAgent = attachNode != nullptr ? attachNode->GetAgent() : nullptr;
    location.mAttachmentAgent = attachAgent != nullptr ? attachAgent->mName : String();
    location.mAttachmentNode = attachNode != nullptr ? attachNode->mName : Symbol();
    location.mInitialLocalTransform = placement;
    entry->mAgentSceneProps.SetKeyValue(kKeyStartLocation, location);

    const Symbol key = entry->mNameKey;
    CreateAgentForEntry(entry, true);
    Agent::UpdatePending();
    entry = FindAgentInfo(key);
    Agent* copy = entry != nullptr ? entry->mpAgent : nullptr;
    source = sourceAlive.Get();
    if (copy == nullptr || !options.mbRecursive || source == nullptr || !source->mpNode) {
        return copy;
    }
    // The agents attached to the source, copied below the copy. Collected first: copying
    // attaches new nodes, which must not join this walk.
    // Weak: set-up code run by a copy may destroy agents.
    std::vector<WeakPtr<Agent>> attached;
    for (Node* child = source->mpNode->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        Agent* other = child->GetAgent();
        if (other != nullptr && other != source) {
            attached.emplace_back(other);
        }
    }
    WeakPtr<Agent> alive(copy);
    // Copied: set-up code may rename or destroy the copy while its attached agents are copied.
    const String childHint = options.mbNameAfterCopy ? copy->mName : hint;
    for (const WeakPtr<Agent>& other : attached) {
        if (other.Get() != nullptr && alive.Get() != nullptr) {
            DuplicateAgent(other.Get(), String(), childHint, options, alive.Get()->mpNode.Get());
        }
    }
    return alive.Get();
}

void Scene::QueueAgentDeletion(Agent* agent) {
    if (agent == nullptr || mbClosing) {
        return;
    }
    for (int32_t i = 0; i < mPendingDeletions.GetSize(); ++i) {
        if (mPendingDeletions[i] == agent) {
            return;
        }
    }
    mPendingDeletions.Push(agent);
}

void Scene::ProcessPendingDeletions() {
    // Taken by position: destroying an agent may run code that queues further deletions. A
    // slot of an agent destroyed meanwhile reads null (ForgetAgent).
    for (int32_t i = 0; i < mPendingDeletions.GetSize(); ++i) {
        Agent* agent = mPendingDeletions[i];
        if (agent == nullptr) {
            continue;
        }
        // A queued agent may have been destroyed already by other means: only agents that
        // still hold an entry of this scene are touched.
        for (AgentInfo& entry : mAgentList) {
            if (entry.mpAgent == agent) {
                DeleteAgentEntry(entry.mNameKey);
                break;
            }
        }
    }
    mPendingDeletions.ClearElements();
}

Scene::AgentInfo* Scene::ForgetAgent(Agent* agent) {
    if (agent == nullptr) {
        return nullptr;
    }
    // Nulled rather than removed: ProcessPendingDeletions may be walking the array.
    for (int32_t i = 0; i < mPendingDeletions.GetSize(); ++i) {
        if (mPendingDeletions[i] == agent) {
            mPendingDeletions[i] = nullptr;
        }
    }
    if (agent == mpAgentCursor) {
        AdvanceAgentCursor();
    }
    if (agent == mpSceneAgent) {
        mpSceneAgent = nullptr;
    }
    // By name: an entry and its agent always share it (renames change both). An agent the
    // scene destroys itself has already left its entry, which is then not found here.
    AgentInfo* entry = FindAgentInfo(agent->mNameSymbol);
    if (entry == nullptr || entry->mpAgent != agent) {
        return nullptr;
    }
    entry->mpAgent = nullptr;
    return entry;
}

void Scene::ReleaseForgottenEntry(const Symbol& name) {
    AgentInfo* entry = FindAgentInfo(name);
    if (entry != nullptr && entry->mpAgent == nullptr) {
        entry->ReleaseAgentProps(this);
    }
}

void Scene::DestroyEntryAgent(AgentInfo* entry) {
    Agent* agent = entry->mpAgent;
    entry->mpAgent = nullptr;
    if (agent == mpAgentCursor) {
        AdvanceAgentCursor();
    }
    if (agent == mpSceneAgent) {
        mpSceneAgent = nullptr;
    }
    Agent::Destroy(agent);
    entry->ReleaseAgentProps(this);
}

bool Scene::DeleteAgentEntry(const Symbol& name) {
    AgentInfo* entry = FindAgentInfo(name);
    if (entry == nullptr) {
        return false;
    }
    // Unlinked first, so code run by the destruction cannot find (or delete) it again; an
    // asynchronous add's cursor moves on past it.
    if (entry == mpEntryCursor) {
        auto next = std::next(mAgentList.iterator_to(*entry));
        mpEntryCursor = next != mAgentList.end() ? &*next : nullptr;
    }
    mAgentList.erase(mAgentList.iterator_to(*entry));
    mAgentMap.erase(mAgentMap.iterator_to(*entry));
    if (entry->mpAgent != nullptr) {
        DestroyEntryAgent(entry);
    }
    delete entry;
    return true;
}

void Scene::AgentInfo::ReleaseAgentProps(Scene* scene) {
    PropertySet* runtime = PropertySet::LoadSet(mhRuntimeProps);
    if (runtime == nullptr) {
        return;
    }
    const bool runtimeEntry = IsRuntimeEntry();
    if (runtimeEntry) {
        runtime->ClearKeys(false);
    }
    runtime->ClearParents(0);
    HandleObjectInfo* info = mhRuntimeProps.GetHandleObjectInfo();
    if (info == nullptr || info->GetLockCount() != 0) {
        return;
    }
    if (!runtimeEntry && scene != nullptr && (*scene->GetSaveFlags() & 1) == 0) {
        runtime->RemoveRedundantKeys();
        // Kept while it holds changes; a lone visibility key equal to the entry's initial
        // visibility is none. The entry's value is read from its scene properties: the
        // run-time set has just lost its parents, so it could no longer see it.
        if (runtime->GetNumKeys(false) != 1) {
            return;
        }
        const bool* visible = runtime->GetKeyValue<bool>(kEntryRuntimeVisibleKey, false);
        const bool* initial = mAgentSceneProps.GetKeyValue<bool>(kKeyInitialVisibility, true);
        if (visible == nullptr || initial == nullptr || *visible != *initial) {
            return;
        }
    }
    runtime->Clear(0);
    SaveLoadManager::ReleaseRuntimeProperties(mhRuntimeProps);
    mhRuntimeProps.Clear();
}

bool Scene::RenameAgentInfo(const Symbol& oldName, const String& newName) {
    AgentInfo* entry = FindAgentInfo(oldName);
    const Symbol newKey(newName);
    if (entry == nullptr) {
        return false;
    }
    AgentInfo* holder = FindAgentInfo(newKey);
    if (holder != nullptr && holder != entry) {
        return false;
    }
    mAgentMap.erase(mAgentMap.iterator_to(*entry));
    entry->mAgentName = newName;
    entry->mNameKey = newKey;
    mAgentMap.insert(*entry);
    if (HandleObjectInfo* info = entry->mhRuntimeProps.GetHandleObjectInfo();
        info != nullptr && info != HandleObjectCache::GetNullInfo()) {
        ResourceAddress address;
        address.InitFromNameAndScheme(info->GetObjectName(), eResourceScheme_CVCache);
        HandleObjectCache::Rename(address, Symbol(GetRuntimePropertiesName(*entry)));
    }
    if (entry->mpAgent != nullptr) {
        entry->mpAgent->ApplyName(newName);
    }
    return true;
}

bool Scene::Rename(const String& newName) {
    if (!RenameAgentInfo(Symbol(mName), newName)) {
        return false;
    }
    mName = newName;
    return true;
}

void Scene::MoveAgentInfoBefore(const Symbol& name, const String& other) {
    AgentInfo* entry = FindAgentInfo(name);
    if (entry == nullptr) {
        return;
    }
    for (AgentInfo& candidate : mAgentList) {
        if (candidate.mAgentName == other) {
            if (&candidate != entry) {
                mAgentList.erase(mAgentList.iterator_to(*entry));
                mAgentList.insert(mAgentList.iterator_to(candidate), *entry);
            }
            return;
        }
    }
}

bool Scene::AddReference(const Handle<Scene>& scene) {
    Scene* other = scene.GetObject();
    if (other == nullptr || other == this) {
        return false;
    }
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        if (mReferencedScenes[i].Equals(scene)) {
            return false;
        }
    }
    HandleLock<Scene> locked(scene);
    // The referenced scenes grow by the larger of 10 and the capacity, not the array's 4.
    if (mReferencedScenes.GetSize() == mReferencedScenes.GetCapacity() &&
        !mReferencedScenes.AdjustCapacity(std::max(10, mReferencedScenes.GetCapacity()))) {
        return false;
    }
    mReferencedScenes.Push(locked);
    if (mbActive) {
        // Only what the set lacks: a scene the open already reached through another
        // reference keeps its one lock, and the scenes behind the added one get theirs.
        LockReferencedScenes();
    }
    AddReferencedSceneAgents(scene);
    return true;
}

void Scene::LockReferencedScenes() {
    DCArray<Scene*> visited;
    ForEachReferencedScene(this, visited, [this](const HandleBase& handle) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info == nullptr) {
            return;
        }
        for (const HandleLock<Scene>& held : mOpenLocks) {
            if (held.GetHandleObjectInfo() == info) {
                return;
            }
        }
        mOpenLocks.emplace_back(handle);
    });
}

void Scene::UnlockReferencedScenes() {
    mOpenLocks.clear();
}

namespace {

void LinkSourceScenesFrom(const Symbol& name, Scene* scene, Scene::AgentInfo* target,
                          DCArray<Scene*>& visited) {
    if (!FirstVisit(visited, scene)) {
        return;
    }
    DCArray<HandleLock<Scene>>& references = scene->GetReferencedScenes();
    for (int32_t i = 0; i < references.GetSize(); ++i) {
        if (Scene* referenced = references[i].GetObject()) {
            LinkSourceScenesFrom(name, referenced, target, visited);
        }
    }
    if (scene->FindAgentInfo(name) != nullptr) {
        target->mhSourceScene = scene->GetHandle();
    }
}

} // namespace

void Scene::AgentInfo::LinkSourceScenes(AgentInfo* entry, Scene* scene, AgentInfo* target) {
    if (entry == nullptr || scene == nullptr || target == nullptr) {
        return;
    }
    DCArray<Scene*> visited;
    LinkSourceScenesFrom(entry->mNameKey, scene, target, visited);
}

void Scene::CaptureAgentInfo(Agent* agent, int32_t flags) {
    if (agent == nullptr) {
        return;
    }
    AgentInfo* entry = FindAgentInfo(agent->mNameSymbol);
    if (entry == nullptr) {
        return;
    }
    PropertySet* target = &entry->mAgentSceneProps;
    if (flags >= 0x10000000) {
        const PropertySet::ParentList& parents = target->GetParentList();
        target = parents.IsEmpty() ? nullptr : PropertySet::LoadSet(parents.begin()->mhParent);
        if (target == nullptr) {
            return;
        }
    }
    if ((flags & 1) != 0) {
        target->MakeKeyLocal(kKeyStartLocation);
        PropertySet* runtime = PropertySet::LoadSet(entry->mhRuntimeProps);
        const LocationInfo* location =
            runtime != nullptr ? runtime->GetKeyValue<LocationInfo>(kKeyStartLocation, false) : nullptr;
        if (location != nullptr && agent->mpNode) {
            LocationInfo copy = *location;
            copy.mInitialLocalTransform = agent->mpNode->GetLocalTransform();
            target->SetKeyValue(kKeyStartLocation, copy);
        }
    }
    if ((flags & 2) != 0) {
        target->MakeKeyLocal(kKeyInitialVisibility);
        target->SetKeyValue(kKeyInitialVisibility, !agent->mbHidden);
    }
}

PropertySet* Scene::FindRestoreSource(Agent* agent, int32_t flags) {
    AgentInfo* entry = FindAgentInfo(agent->mNameSymbol);
    if (entry == nullptr) {
        return nullptr;
    }
    if (flags >= 0x10000000) {
        if (Scene* origin = entry->mhSourceScene.GetObject()) {
            AgentInfo* same = origin->FindAgentInfo(entry->mNameKey);
            return same != nullptr ? &same->mAgentSceneProps : nullptr;
        }
    }
    return &entry->mAgentSceneProps;
}

void Scene::RestoreAgent(Agent* agent, int32_t flags) {
    if (agent == nullptr) {
        return;
    }
    PropertySet* source = FindRestoreSource(agent, flags);
    if (source == nullptr) {
        return;
    }
    // Weak: the location callback may run code that deletes the agent (and its entry, which
    // holds the source).
    WeakPtr<Agent> alive(agent);
    if ((flags & 1) != 0) {
        PropertySet* runtime = agent->GetRuntimeProps();
        const LocationInfo* location = source->GetKeyValue<LocationInfo>(kKeyStartLocation, true);
        if (runtime != nullptr && location != nullptr) {
            const LocationInfo copy = *location;
            runtime->SetKeyValue(kKeyStartLocation, copy);
            // With children: the location callback sits on the agent properties, which inherit
            // the runtime set. Key callbacks may be script code, which may delete the agent or
            // its entry: both are looked up again after them; gone, the restore ends here.
            runtime->RunPendingCallbacks(true);
            agent = alive.Get();
            source = agent != nullptr ? FindRestoreSource(agent, flags) : nullptr;
            if (source == nullptr) {
                return;
            }
        }
    }
    if ((flags & 2) != 0) {
        const bool* visible = source->GetKeyValue<bool>(kKeyInitialVisibility, true);
        if (PropertySet* props = agent->GetAgentProps()) {
            props->SetKeyValue(kEntryRuntimeVisibleKey, visible != nullptr ? *visible : true);
        }
    }
}

void Scene::CaptureAllAgentInfo(int32_t flags) {
    // Names first: capturing sets keys, whose callbacks may run code that changes the list.
    std::vector<Symbol> names;
    names.reserve(mAgentList.size());
    for (AgentInfo& entry : mAgentList) {
        names.push_back(entry.mNameKey);
    }
    for (const Symbol& name : names) {
        AgentInfo* entry = FindAgentInfo(name);
        if (entry == nullptr) {
            continue;
        }
        if (entry->mpAgent != nullptr) {
            CaptureAgentInfo(entry->mpAgent, flags);
        } else {
            DeleteAgentEntry(name);
        }
    }
}

namespace {

// The agents of a scene's entries in list order, held weakly: restoring runs callbacks that
// may destroy agents.
std::vector<WeakPtr<Agent>> CollectEntryAgents(Scene::AgentList& list) {
    std::vector<WeakPtr<Agent>> agents;
    for (Scene::AgentInfo& entry : list) {
        if (entry.mpAgent != nullptr) {
            agents.emplace_back(entry.mpAgent);
        }
    }
    return agents;
}

} // namespace

void Scene::RestoreAllAgents(int32_t flags) {
    for (const WeakPtr<Agent>& agent : CollectEntryAgents(mAgentList)) {
        if (agent.Get() != nullptr && agent.Get()->mpScene.Get() == this) {
            RestoreAgent(agent.Get(), flags);
        }
    }
}

namespace {
// Scene::GetResetFrame's record.
int32_t gSceneResetFrame = -1;
} // namespace

int32_t Scene::GetResetFrame() {
    return gSceneResetFrame;
}

void Scene::ClearResetFrame() {
    gSceneResetFrame = -1;
}

namespace {
// Scene::DetectCameraCut's camera across frames: held weakly, so a camera destroyed and another
// made at its address still counts as a different camera.
WeakPtr<Camera> gCutCamera;
CameraCutTracker gCutTracker;
} // namespace

bool Scene::DetectCameraCut() {
    Scene* scene = nullptr;
    for (Scene& open : GetOpenScenes()) {
        if (!open.IsHidden()) {
            scene = &open;
            break;
        }
    }
    Camera* camera = scene != nullptr ? scene->GetActiveCamera() : nullptr;
    if (camera == nullptr) {
        return false;
    }
    if (gCutCamera.Get() != camera) {
        gCutTracker.Reset();
        gCutCamera = WeakPtr<Camera>(camera);
    }
    Agent* agent = camera->mpAgent.Get();
    const Quaternion rotation = agent != nullptr ? agent->GetWorldRotation() : Quaternion();
    const Vector3 position = agent != nullptr ? agent->GetWorldPosition() : Vector3(0.0f, 0.0f, 0.0f);
    if (!gCutTracker.Step(camera, rotation, position, GameEngine::GetFrameDelta())) {
        return false;
    }
    // The scene may switch cuts off; then the cut neither counts nor moves the cut frame.
    Agent* sceneAgent = scene->GetSceneAgent();
    PropertySet* props = sceneAgent != nullptr ? sceneAgent->GetAgentProps() : nullptr;
    const bool* enabled =
        props != nullptr ? props->GetKeyValue<bool>(Symbol("Enable Camera Cuts"), true) : nullptr;
    if (enabled != nullptr && !*enabled) {
        return false;
    }
    gSceneResetFrame = GameEngine::GetFrameNumber();
    return true;
}

void Scene::ResetCameraCutDetection() {
    gCutCamera = WeakPtr<Camera>();
    gCutTracker.Reset();
}

void Scene::ResetAndRestoreAgent(Agent* agent) {
    if (agent == nullptr || agent->mpScene.Get() != this) {
        return;
    }
    gSceneResetFrame = GameEngine::GetFrameNumber();
    // Set-up code run by the reset may destroy the agent.
    WeakPtr<Agent> alive(agent);
    agent->ResetModules();
    if (alive.Get() != nullptr && alive.Get()->mpScene.Get() == this) {
        RestoreAgent(alive.Get(), 0x0FFFFFFF);
    }
}

void Scene::ResetAndRestoreAllAgents() {
    for (const WeakPtr<Agent>& agent : CollectEntryAgents(mAgentList)) {
        ResetAndRestoreAgent(agent.Get());
    }
}

void Scene::AgentInfo::ResetKeys() {
    mAgentSceneProps.SetKeyValue(kKeyInitialVisibility, true);
    mAgentSceneProps.SetKeyValue(kKeyRuntimeEntry, false);
    mAgentSceneProps.SetKeyValue(kKeyStartLocation, LocationInfo());
}

void Scene::MoveAgentInfoToPosition(const Symbol& name, int32_t position) {
    AgentInfo* entry = FindAgentInfo(name);
    if (entry == nullptr) {
        return;
    }
    mAgentList.erase(mAgentList.iterator_to(*entry));
    const int32_t last = static_cast<int32_t>(mAgentList.size()) + 1;
    const int32_t place = position < 1 ? 1 : (position > last ? last : position);
    auto at = mAgentList.begin();
    std::advance(at, place - 1);
    mAgentList.insert(at, *entry);
}

void Scene::AddAgentsFromScene(Scene* source, const String& prefix, Set<String>& added) {
    if (source == nullptr || source == this) {
        return;
    }
    const Handle<PropertySet>& sceneModule = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Scene);
    // Names first: creating agents runs set-up code that may change either scene's list.
    std::vector<Symbol> names;
    for (AgentInfo& entry : source->mAgentList) {
        if (entry.mAgentName.StartsWith(prefix)) {
            names.push_back(entry.mNameKey);
        }
    }
    for (const Symbol& name : names) {
        AgentInfo* from = source->FindAgentInfo(name);
        if (from == nullptr || FindAgentInfo(name) != nullptr) {
            continue;
        }
        if (!sceneModule.IsEmpty() && from->mAgentSceneProps.IsMyParent(sceneModule, true)) {
            continue;
        }
        auto* entry = new AgentInfo;
        entry->mAgentName = from->mAgentName;
        entry->mNameKey = from->mNameKey;
        entry->mAgentSceneProps = from->mAgentSceneProps;
        entry->mhSourceScene = from->mhSourceScene;
        // The run-time properties stay the source's own: the copy gets its own set under this
        // scene's name when its agent is created, so the two agents never share one.
        if (!LinkEntry(entry)) {
            delete entry;
            continue;
        }
        const String copiedName = entry->mAgentName;
        CreateAgentForEntry(entry, true);
        added.insert(copiedName);
    }
    Agent::UpdatePending();
}

Scene::AgentInfo* Scene::FindOwnAgentInfoWithParent(const Handle<PropertySet>& parent) {
    if (parent.IsEmpty()) {
        return nullptr;
    }
    for (AgentInfo& entry : mAgentList) {
        if (!entry.mhSourceScene.IsLoaded() && entry.mAgentSceneProps.IsMyParent(parent, true)) {
            return &entry;
        }
    }
    return nullptr;
}

Scene::AgentInfo* Scene::CreateAgentInfoNamed(const String& name, const Handle<PropertySet>& agentProps) {
    mName = name;
    return AddAgent(name, agentProps);
}
