/*
 * Creates, names, finds and destroys agents, and resolves the property sets attached to them. An
 * agent joins the list of all agents on construction; a separate set, keyed by name, holds at most
 * one agent per name for global lookup, and creation, renaming and destruction keep it filled from
 * the list by scene priority. Properties form a chain: the agent's own set targets the runtime
 * set, whose parent is the scene set, whose parents are the class sets. Destruction runs foreign
 * callbacks, so Destroy detaches the agent from its scene first and checks the scene again before
 * the memory goes. The shared lists belong to the main thread.
 */
#include "GameEngine/Scene/Agent.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Memory/NeverDestroyed.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Render/AgentResourceWalk.h"
#include "GameEngine/Render/MeshRenderKeys.h"

#include "GameEngine/Scene/Interaction/Rollover.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

// Bits of PropertySet::mPropertyFlags set by agents.
constexpr uint32_t kPropFlag_AgentPropsNew = 0x80;     // a new agent property set
// Contains the 0x80 of a new set as well (0x28280 = 0x20000 + 0x8000 + 0x200 + 0x80), so setting
// it on a reused set gives the same bits as on a fresh one.
constexpr uint32_t kPropFlag_AgentProps = 0x28280;     // every agent property set
constexpr uint32_t kPropFlag_AgentTransient = 0x80000; // an agent's transient set

// Makes the agent's name symbol the key of the global set. The set's order rests on this field, so
// an agent has to be erased from the set before mNameSymbol changes; otherwise later lookups would
// search a tree whose order no longer holds.
struct AgentNameKeyOf {
    using type = Symbol;
    const Symbol& operator()(const Agent& agent) const { return agent.mNameSymbol; }
};
using GlobalAgentSet = boost::intrusive::set<
    Agent, boost::intrusive::base_hook<AgentGlobalSetHook>, boost::intrusive::key_of_value<AgentNameKeyOf>,
    boost::intrusive::compare<Symbol::CompareCRC>, boost::intrusive::constant_time_size<false>>;

// The global agent state; main thread. Made on first use, so that agents made during start-up
// find the lists built, and never destroyed, so that an agent destroyed during static
// destruction still leaves them.
struct AgentGlobals {
    // Agents in order of construction, which decides ties in ReplaceInGlobalSet and
    // RebuildGlobalSet.
    Agent::AllList mAll;
    Agent::PendingList mPending;
    // Unique by name: inserting a second agent with an equal key is refused, so code that changes
    // the holder of a name erases the old one first.
    GlobalAgentSet mGlobalSet;
    // Called by Destroy for any agent, ahead of the callbacks registered on that agent itself.
    Callbacks mDestroyedCallbacks;
};

AgentGlobals& Globals() {
    static NeverDestroyed<AgentGlobals> sGlobals;
    return sGlobals.Get();
}

// Adds delta to the lock count kept in the handle's shared info, not in the handle. A lock must
// therefore be taken back before the handle is cleared or reassigned, while it still leads to the
// same info. A handle without info is ignored.
void LockHandle(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->ModifyLockCount(delta);
    }
}

} // namespace

// The agent is on both lists before it has a name, a scene or a node, since Create fills those in
// afterwards. Code walking the lists has to cope with these fields being empty.
Agent::Agent(bool setupCallbacks) : mbSetupCallbacksFlag(setupCallbacks) {
    Globals().mAll.push_back(*this);
    Globals().mPending.push_back(*this);
    Handle<PropertySet> transient;
    mAgentTransientProps.GetHandle(transient);
    mAgentTransientProps.SetPropertyFlags(kPropFlag_AgentTransient);
}

// The node's object data goes first, while the agent still has its node, properties and list
// entries. The node's back pointer is cleared near the end, so a node that lives on elsewhere does
// not point at a dead agent.
Agent::~Agent() {
    if (mpNode) {
        mpNode->DeleteAllObjData();
    }
    if (AgentAllHook::is_linked()) {
        Globals().mAll.erase(Globals().mAll.iterator_to(*this));
    }
    if (AgentPendingHook::is_linked()) {
        AgentPendingHook::unlink();
    }
    // Leaving the set comes before the search for a successor, because the successor has the same
    // key and could not be inserted while this agent holds it.
    if (IsInGlobalSet()) {
        Globals().mGlobalSet.erase(Globals().mGlobalSet.iterator_to(*this));
        ReplaceInGlobalSet(mNameSymbol, this);
    }
    LockHandle(mhRuntimeProps, -1);
    mhRuntimeProps.Clear();
    // After Destroy this handle is already unlocked and cleared, so the lock is not given back
    // twice; the pair matters for an agent deleted directly, as Create does when it gets no node.
    LockHandle(mhAgentProps, -1);
    mhAgentProps.Clear();
    mpScene = nullptr;
    if (mpNode) {
        mpNode->SetAgent(nullptr);
    }
    mpNode = nullptr;
}

// Without a node or a Rollover on it the result is false and out keeps its former value.
bool Agent::GetRolloverProperties(Handle<PropertySet>& out) const {
    Rollover* rollover = mpNode ? mpNode->GetObjData<Rollover>(Symbol(), false) : nullptr;
    if (rollover == nullptr) {
        return false;
    }
    out = rollover->GetCursorProps();
    return true;
}

bool Agent::IsSceneReady(const Scene* scene) {
    return scene != nullptr && scene->IsReady();
}

// An agent without a scene ranks at INT32_MIN, so in the strict comparisons below it gives way to
// a holder from any scene of higher priority.
int32_t Agent::GetScenePriority(const Scene* scene) {
    return scene != nullptr ? scene->GetAgentPriority() : INT32_MIN;
}

// Builds the agent and its root node, which carries the agent's name. The agent is not entered
// into the scene's own table here. If the scene is not ready yet, the agent also stays out of the
// global set until something like RebuildGlobalSet picks it up.
Agent* Agent::Create(const String& name, Scene* scene, bool setupCallbacks) {
    const Symbol key(name);
    Agent* holder = FindGlobal(key);
    const int32_t remembered = holder != nullptr ? GetScenePriority(holder->mpScene.Get()) : INT32_MIN;

    Agent* agent = new Agent(setupCallbacks);
    if (agent == nullptr) {
        return nullptr;
    }
    agent->mName = name;
    agent->mNameSymbol = key;
    agent->mpScene = scene;
    Node* node = new Node;
    if (node == nullptr) {
        delete agent;
        return nullptr;
    }
    agent->mpNode = node;
    node->SetAgent(agent);
    node->mName = key;

    // Strictly greater, so the present holder wins a tie: with a holder at priority 10, a new
    // agent at 10 stays out and one at 20 takes over. With no holder the value to beat is
    // INT32_MIN.
    if (IsSceneReady(scene) && GetScenePriority(scene) > remembered) {
        if (holder != nullptr) {
            Globals().mGlobalSet.erase(Globals().mGlobalSet.iterator_to(*holder));
        }
        Globals().mGlobalSet.insert(*agent);
    }
    return agent;
}

// Finds or makes the cached set for one pair of agent and scene. Agent Bob in scene Bar gets the
// name "Bob:Bar" Agent Properties, quotes included, so asking again for the same pair leads to the
// same set, emptied. An empty handle means that no set could be made or cached.
Handle<PropertySet> Agent::CreateAgentProperties(const String& agentName, const String& sceneName) {
    String name("\"");
    name += agentName;
    name += ":";
    name += sceneName;
    name += "\" Agent Properties";
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
    HandleBase found = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    // Two cases are kept apart: no cache entry at all, and an entry that has no object yet. The
    // first needs a new entry, the second has its object filled in.
    const bool none = info == nullptr || info == HandleObjectCache::GetNullInfo();
    PropertySet* set = none ? nullptr : static_cast<PropertySet*>(info->GetObjectPointer());
    if (set == nullptr) {
        set = new PropertySet();
        if (set == nullptr) {
            return Handle<PropertySet>();
        }
        set->SetPropertyFlags(kPropFlag_AgentPropsNew);
        if (none) {
            found = HandleObjectCache::AddCachedObject(address, set, GetMetaClassDescription<PropertySet>());
            info = found.GetHandleObjectInfo();
            // The cache has to refer to exactly this object. If it does not, nothing else owns the
            // new set, so it is deleted here.
            if (info == nullptr || info == HandleObjectCache::GetNullInfo() ||
                info->GetObjectPointer() != set) {
                delete set;
                return Handle<PropertySet>();
            }
            info->SetFlags(HandleObjectInfo::eLoaded);
        } else {
            // The object goes into the existing entry, so handles that already refer to that entry
            // reach the new set. The pending mark is replaced by the loaded one, as there is
            // nothing left to load.
            info->SetHandleObjectPointer(set);
            info->ClearFlags(HandleObjectInfo::eLoadPending);
            info->SetFlags(HandleObjectInfo::eLoaded);
        }
    }
    set->SetPropertyFlags(kPropFlag_AgentProps);
    // A set found in the cache may still carry values from an earlier agent of the same name and
    // scene.
    set->Clear(0);
    // Keeps the set in the cache until ReleaseAgentProperties lifts the mark.
    info->SetNonPurgable(true);
    return Handle<PropertySet>(found);
}

// Swaps both handles, moving one lock from the old target to the new one each time. The order is
// unlock, assign, lock, because the count is reached through the handle's present target. Passing
// the same handle again lowers its count by one and raises it back.
void Agent::SetProperties(const Handle<PropertySet>& agentProps, const Handle<PropertySet>& runtimeProps) {
    LockHandle(mhAgentProps, -1);
    mhAgentProps = agentProps;
    LockHandle(mhAgentProps, +1);
    LockHandle(mhRuntimeProps, -1);
    mhRuntimeProps = runtimeProps;
    LockHandle(mhRuntimeProps, +1);
    // Comes after mhRuntimeProps is assigned, so the agent's set targets the new runtime set and
    // not the one just let go.
    if (PropertySet* set = GetAgentProps()) {
        // The key target keeps its own lock.
        set->SetKeyTarget(mhRuntimeProps);
    }
}

// A scene finds its agents by name, so a rename goes through the scene when there is one: renaming
// the scene's own agent renames the scene, and for others the entry under the old key is renamed.
// ApplyName changes only the agent's side.
void Agent::SetName(const String& name) {
    Scene* scene = mpScene.Get();
    if (scene == nullptr) {
        ApplyName(name);
        return;
    }
    if (scene->GetSceneAgent() == this) {
        scene->Rename(name);
    } else {
        scene->RenameAgentInfo(mNameSymbol, name);
    }
}

// Fills the vacant place of a name with the agent of highest priority among those in ready scenes.
// On a tie the later one in the list wins: priorities 5, 10, 10 select the third. The caller must
// have erased the former holder, and passes as excluded the agent that is leaving.
void Agent::ReplaceInGlobalSet(const Symbol& name, const Agent* excluded) {
    Agent* best = nullptr;
    for (Agent& agent : Globals().mAll) {
        if (&agent == excluded || agent.mNameSymbol != name || !IsSceneReady(agent.mpScene.Get())) {
            continue;
        }
        if (best == nullptr ||
            GetScenePriority(agent.mpScene.Get()) >= GetScenePriority(best->mpScene.Get())) {
            best = &agent;
        }
    }
    if (best != nullptr && !best->IsInGlobalSet()) {
        Globals().mGlobalSet.insert(*best);
    }
}

// The holder keeps its place on equal priority, unlike in ReplaceInGlobalSet, where the last of
// several equals is taken.
void Agent::EnterGlobalSetIfBetter() {
    if (IsInGlobalSet()) {
        return;
    }
    GlobalAgentSet& set = Globals().mGlobalSet;
    auto found = set.find(mNameSymbol);
    if (found == set.end()) {
        set.insert(*this);
        return;
    }
    if (GetScenePriority(mpScene.Get()) > GetScenePriority(found->mpScene.Get())) {
        set.erase(found);
        set.insert(*this);
    }
}

// Moves the agent to the new name in the global set, renames its root node and rewrites the start
// location of agents attached to it. Nothing here updates the scene's entry; SetName routes the
// request through the scene for that.
void Agent::ApplyName(const String& name) {
    const String oldName = mName;
    const Symbol oldKey = mNameSymbol;
    // Done while mNameSymbol still holds the old key, for two reasons: the erase needs the set's
    // order intact, and the old name is offered to another agent. This agent still matches the old
    // name at this point, so it is passed as excluded or it might be chosen again.
    if (IsInGlobalSet()) {
        Globals().mGlobalSet.erase(Globals().mGlobalSet.iterator_to(*this));
        ReplaceInGlobalSet(oldKey, this);
    }
    mName = name;
    mNameSymbol = Symbol(name);
    if (mpNode) {
        mpNode->mName = mNameSymbol;
    }
    EnterGlobalSetIfBetter();

    // Agents attached directly to this one, to its root node or to one of its skeleton's
    // joints, follow the new name.
    if (!mpNode) {
        return;
    }
    // The root node comes first, then the joints that have a node. Only direct children of these
    // anchors are looked at below.
    std::vector<Node*> anchors{mpNode.Get()};
    if (SkeletonInstance* skeleton = SkeletonInstance::Of(this)) {
        for (int32_t i = 0; i < skeleton->GetJointCount(); ++i) {
            if (SklNodeData* joint = skeleton->GetNodeEntry(i); joint != nullptr && joint->mpNode) {
                anchors.push_back(joint->mpNode.Get());
            }
        }
    }
    // Collected first: rewriting a location runs its callbacks, which may move nodes.
    std::vector<WeakPtr<Agent>> attached;
    for (Node* anchor : anchors) {
        for (Node* child = anchor->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            Agent* other = child->GetAgent();
            if (other != nullptr && other != this) {
                attached.emplace_back(other);
            }
        }
    }
    // Weak pointers, since a callback run for one agent may destroy another that is still waiting
    // in the list; a dead one reads as null and is skipped.
    for (const WeakPtr<Agent>& weak : attached) {
        Agent* other = weak.Get();
        PropertySet* props = other != nullptr ? PropertySet::LoadSet(other->GetSceneProperties()) : nullptr;
        if (props == nullptr) {
            continue;
        }
        // Works on a copy, which starts from defaults when the key has no value, and stores it
        // back whole, so the rest of an existing location is kept.
        LocationInfo location;
        if (const LocationInfo* current = props->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true)) {
            location = *current;
        }
        location.mAttachmentAgent = name;
        // The root node bears the agent's name, so an attachment to it must follow the rename.
        // Renaming Bob to Rob turns agent Bob, node Bob into Rob, Rob, while agent Bob, node hand
        // becomes Rob, hand.
        if (location.mAttachmentNode == oldKey) {
            location.mAttachmentNode = mNameSymbol;
        }
        props->SetKeyValue(Scene::kKeyStartLocation, location);
    }
}

Agent* Agent::FindGlobal(const Symbol& name) {
    GlobalAgentSet& set = Globals().mGlobalSet;
    auto found = set.find(name);
    return found != set.end() ? &*found : nullptr;
}

// The scene's own entry wins over a global agent of the same name. An entry whose agent is gone
// counts as not found, and the global set is asked only if global is true.
Agent* Agent::Find(const Symbol& name, Scene* scene, bool global) {
    if (scene != nullptr) {
        if (Scene::AgentInfo* entry = scene->FindAgentInfo(name);
            entry != nullptr && entry->mpAgent != nullptr) {
            return entry->mpAgent;
        }
    }
    return global ? FindGlobal(name) : nullptr;
}

// Joints are asked before the node tree, so a joint wins over another node of the same name. The
// result is empty if the agent has no root node and no joint matches.
Ptr<Node> Agent::FindNode(const Symbol& name) {
    if (SkeletonInstance* skeleton = SkeletonInstance::Of(this)) {
        if (SklNodeData* joint = skeleton->FindNodeEntry(name)) {
            return joint->mpNode;
        }
    }
    return mpNode ? Ptr<Node>(mpNode->FindByName(name)) : Ptr<Node>();
}

// Falls back in steps: a default transform without a root node, and the root node's world
// transform when there is no skeleton or no joint named root with a node.
Transform Agent::GetRootBoneWorldTransform() {
    if (!mpNode) {
        return Transform();
    }
    SkeletonInstance* skeleton = SkeletonInstance::Of(this);
    SklNodeData* root = skeleton != nullptr ? skeleton->FindNodeEntry(Symbol("root")) : nullptr;
    if (root == nullptr || !root->mpNode) {
        return mpNode->GetWorldTransform();
    }
    // The joint's node without its animated translation: the pose translation (in node space)
    // taken back out in the joint's frame, then carried to the world.
    const Vector3 posed = root->ToNodeTranslation(root->mCurrentTranslation);
    const Transform& world = root->mpNode->GetWorldTransform();
    // The conjugate undoes the joint's local rotation, because Compose applies the offset in the
    // joint's own frame. With no rotation, a posed translation of (0, 1, 0) gives the offset (0,
    // -1, 0), and a joint at (5, 1, 0) in the world comes out at (5, 0, 0).
    const Vector3 offset =
        Vector3::RotateByQuaternion(-posed, root->mpNode->GetLocalTransform().mRot.Conjugate());
    return world.Compose(Transform(Quaternion::Identity, offset));
}

// The scene properties are found as a parent of the runtime set. If there are several parents, the
// one the Set orders first is returned; without a runtime set or parents the handle is empty.
Handle<PropertySet> Agent::GetSceneProperties() {
    PropertySet* runtime = GetRuntimeProps();
    if (runtime == nullptr) {
        return Handle<PropertySet>();
    }
    Set<Handle<PropertySet>> parents;
    runtime->GetParents(parents, false);
    return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

namespace {

// Either of the two bits, 0x8000000 or 0x10000, is enough to exclude a set. A set that is not
// loaded has no flags to read and counts as not excluded, so callers wanting a true answer load it
// first.
bool IsExcludedClassSet(const Handle<PropertySet>& handle) {
    constexpr uint32_t kExcludedFlags = 0x8010000;
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info->GetObjectPointer() == nullptr) {
        return false;
    }
    return (static_cast<PropertySet*>(info->GetObjectPointer())->GetPropertyFlags() & kExcludedFlags) != 0;
}

} // namespace

// Adds to out without clearing it, so results of several agents can be gathered in one Set.
// GetClassPropertiesInOrder gives the same kind of sets in the order of the parent list instead.
void Agent::GetClassProperties(Set<Handle<PropertySet>>& out) {
    PropertySet* sceneProps = PropertySet::LoadSet(GetSceneProperties());
    if (sceneProps == nullptr) {
        return;
    }
    Set<Handle<PropertySet>> parents;
    sceneProps->GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) {
        if (!IsExcludedClassSet(parent)) {
            out.insert(parent);
        }
    }
}

DCArray<Handle<PropertySet>> Agent::GetClassPropertiesInOrder() {
    DCArray<Handle<PropertySet>> result;
    PropertySet* sceneProps = PropertySet::LoadSet(GetSceneProperties());
    if (sceneProps == nullptr) {
        return result;
    }
    for (const PropertySet::ParentInfo& parent : sceneProps->GetParentList()) {
        // Called for its effect: the set has to be loaded before the next line can read its flags.
        PropertySet::LoadSet(parent.mhParent);
        if (!IsExcludedClassSet(parent.mhParent)) {
            result.Push(parent.mhParent);
        }
    }
    return result;
}

const Symbol Agent::kFlagKey("Agent Flag");

// Walks breadth first from the runtime set, which is itself a candidate, up through the parents. A
// later hit overwrites an earlier one, so the last flagged set reached is returned: if the runtime
// set and its parent both have bit 1, the parent is the result.
Handle<PropertySet> Agent::FindFirstFlaggedParent() {
    Handle<PropertySet> found;
    std::vector<Handle<PropertySet>> queue;
    std::vector<const PropertySet*> visited;
    queue.push_back(mhRuntimeProps);
    // Each set once: parent lists read from files may form cycles.
    for (size_t at = 0; at < queue.size(); ++at) {
        PropertySet* set = PropertySet::LoadSet(queue[at]);
        if (set == nullptr || std::find(visited.begin(), visited.end(), set) != visited.end()) {
            continue;
        }
        visited.push_back(set);
        if ((set->GetPropertyFlags() & 1) != 0) {
            found = queue[at];
        }
        for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
            queue.push_back(parent.mhParent);
        }
    }
    return found;
}

// Walks the agent's set and then the runtime set with the same visitor. With withVisibility the
// visitor carries this agent's visibility and property handle during the walks; without it, the
// caller's values stay in force.
void Agent::VisitMeshProperties(Meta::AgentResourceContext& visitor, bool withVisibility) {
    const bool visible = visitor.mbVisible;
    const Handle<PropertySet>* agentProperties = visitor.mpAgentProperties;
    if (withVisibility) {
        PropertySet* props = GetAgentProps();
        const bool* runtimeVisible =
            props != nullptr ? props->GetKeyValue<bool>(MeshRenderKeys::kVisible, true) : nullptr;
        // A missing set or key counts as not visible.
        visitor.mbVisible = runtimeVisible != nullptr && *runtimeVisible;
        visitor.mpAgentProperties = &mhAgentProps;
    }
    // The nesting counter is raised for the first walk only.
    ++visitor.mDepth;
    Meta::WalkPropertySetDependencies(GetAgentProps(), visitor);
    visitor.mDepth = visitor.mDepth > 0 ? visitor.mDepth - 1 : 0;
    Meta::WalkPropertySetDependencies(GetRuntimeProps(), visitor);
    // The visitor goes back with the caller's values. Otherwise it would keep a pointer to a
    // member of this agent and pass its visibility on to whatever is visited next.
    if (withVisibility) {
        visitor.mbVisible = visible;
        visitor.mpAgentProperties = agentProperties;
    }
}

bool Agent::GetFlagKey() {
    PropertySet* props = GetAgentProps();
    const bool* value = props != nullptr ? props->GetKeyValue<bool>(kFlagKey, true) : nullptr;
    return value != nullptr && *value;
}

namespace {

constexpr uint32_t kPropFlag_ClassLocked = PropertySet::ePropFlag_RuntimeExternal;

void CollectAllParents(PropertySet* set, std::vector<Handle<PropertySet>>& out) {
    if (set == nullptr) {
        return;
    }
    Set<Handle<PropertySet>> parents;
    set->GetParents(parents, true);
    for (const Handle<PropertySet>& parent : parents) {
        out.push_back(parent);
    }
}

} // namespace

// Takes one lock on each loadable ancestor of the scene properties, leaving the scene set itself
// alone. UnlockClassProperties gathers the ancestors anew instead of remembering them, so the
// counts balance only if the parent links are the same at both calls.
void Agent::LockClassProperties() {
    std::vector<Handle<PropertySet>> parents;
    CollectAllParents(PropertySet::LoadSet(GetSceneProperties()), parents);
    for (const Handle<PropertySet>& parent : parents) {
        if (PropertySet* set = PropertySet::LoadSet(parent)) {
            parent.GetHandleObjectInfo()->ModifyLockCount(1);
            set->SetPropertyFlags(kPropFlag_ClassLocked);
        }
    }
}

void Agent::UnlockClassProperties() {
    std::vector<Handle<PropertySet>> parents;
    CollectAllParents(PropertySet::LoadSet(GetSceneProperties()), parents);
    for (const Handle<PropertySet>& parent : parents) {
        HandleObjectInfo* info = parent.GetHandleObjectInfo();
        // Ancestors are not loaded just to be unlocked: one without an object is passed over.
        if (info != nullptr && info->GetObjectPointer() != nullptr) {
            info->ModifyLockCount(-1);
            static_cast<PropertySet*>(info->GetObjectPointer())->ClearPropertyFlags(kPropFlag_ClassLocked);
        }
    }
}

// Takes the agent off the list of all agents only; its places in the pending list and the global
// set are untouched. ReplaceInGlobalSet and RebuildGlobalSet walk that list and no longer consider
// it. Calling this twice does no harm, as the hook is tested first.
void Agent::RemoveFromAllAgents() {
    if (AgentAllHook::is_linked()) {
        Globals().mAll.erase(Globals().mAll.iterator_to(*this));
    }
}

// Brings in agents whose scenes have become ready since they were made. The set is not emptied
// first: a holder is displaced only by a strictly higher priority, so of two newcomers at 10 the
// earlier in the list stays.
void Agent::RebuildGlobalSet() {
    GlobalAgentSet& set = Globals().mGlobalSet;
    for (Agent& agent : Globals().mAll) {
        if (!IsSceneReady(agent.mpScene.Get()) || agent.IsInGlobalSet()) {
            continue;
        }
        auto found = set.find(agent.mNameSymbol);
        if (found == set.end()) {
            set.insert(agent);
        } else if (GetScenePriority(found->mpScene.Get()) < GetScenePriority(agent.mpScene.Get())) {
            set.erase(found);
            set.insert(agent);
        }
    }
}

const Agent::AllList& Agent::GetAllAgents() {
    return Globals().mAll;
}

// Handed out for changing, so an agent may have left this list long before it dies; the destructor
// tests the hook for that reason.
Agent::PendingList& Agent::GetPendingAgents() {
    return Globals().mPending;
}

Callbacks& Agent::GetGlobalDestroyedCallbacks() {
    return Globals().mDestroyedCallbacks;
}

// Undoes CreateAgentProperties: the link to the runtime set is cut, the values are dropped and the
// set may be purged again. The entry leaves the cache only when nobody holds a lock. Otherwise the
// emptied set stays there, and a later agent with the same name and scene can take it up.
void Agent::ReleaseAgentProperties(Handle<PropertySet> agentProps) {
    HandleObjectInfo* info = agentProps.GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        return;
    }
    auto* set = static_cast<PropertySet*>(info->GetObjectPointer());
    if (set != nullptr) {
        set->SetKeyTarget(Handle<PropertySet>());
        set->Clear(0);
    }
    info->SetNonPurgable(false);
    if (info->GetLockCount() == 0 && set != nullptr && info->GetObjectPointer() == set) {
        HandleObjectCache::RemoveHandle(agentProps);
    }
}

void Agent::Destroy(Agent*& agent) {
    // The caller's pointer is cleared before any callback runs, so a nested call through the same
    // pointer finds null and returns.
    Agent* dying = agent;
    agent = nullptr;
    if (dying == nullptr) {
        return;
    }
    // The scene lets go first, so that nothing reached from the destruction finds the agent
    // through its entry; a scene that destroys the agent itself has already done so.
    Scene* owner = dying->mpScene.Get();
    Scene::AgentInfo* entry = owner != nullptr ? owner->ForgetAgent(dying) : nullptr;
    const bool hadEntry = entry != nullptr;
    // Copied now, as the entry may no longer exist once callbacks have run.
    const Symbol entryName = hadEntry ? entry->mNameKey : Symbol();
    // The destruction runs callbacks (scripts among them) that may unload the scene.
    const WeakPtr<Scene> home(owner);
    if (dying->mpNode) {
        dying->mpNode->ReleaseChildren(true);
        dying->mpNode->DetachKeepWorld();
    }
    // Callbacks, both global and the agent's own, run while the node's object data, the properties
    // and the script object are still in place, so they can still query the agent.
    MetaClassDescription* description = GetMetaClassDescription<Agent>();
    Globals().mDestroyedCallbacks.Call(dying, description);
    dying->mDestroyedCallbacks.Call(dying, description);
    Trigger::ForgetAgent(dying);
    if (SceneHooks::Get().mpAgentDestroyed != nullptr) {
        SceneHooks::Get().mpAgentDestroyed(dying);
    }
    if (dying->mpNode) {
        dying->mpNode->DeleteAllObjData();
    }
    // The module objects held controllers (animation managers, chores): those nobody holds
    // any more go now.
    PlaybackController::DeleteUnreferenced();
    // The count is raised when a script object binds to the agent, so at zero there is nothing to
    // look up.
    if (dying->mScriptLockCount > 0) {
        if (ScriptObject* scriptObject = ScriptManager::FindScriptObject(dying)) {
            ScriptManager::DestroyScriptObject(scriptObject);
        }
    }
    // The copy keeps hold of the set after the member is cleared. The agent's own lock has to go
    // before ReleaseAgentProperties, which removes the set only at a lock count of zero.
    Handle<PropertySet> agentProps = dying->mhAgentProps;
    LockHandle(dying->mhAgentProps, -1);
    dying->mhAgentProps.Clear();
    ReleaseAgentProperties(std::move(agentProps));
    // The code run above may have asked the scene about the agent again (a destroy callback
    // that asks to destroy the agent it is told about queues it): the scene lets go once more,
    // so that no queued deletion outlives the agent and later hits whatever takes its memory.
    if (Scene* stillThere = home.Get()) {
        stillThere->ForgetAgent(dying);
    }
    delete dying;
    // Only an agent that had an entry gives one back, by name and through the weak pointer, since
    // the scene may have gone in the meantime.
    if (Scene* stillThere = hadEntry ? home.Get() : nullptr) {
        stillThere->ReleaseForgottenEntry(entryName);
    }
}

void Agent::DestroyAllInScenes() {
    // Each round destroys one entry's agent, so the walk ends however the destruction changes
    // the list (script code reached from it may destroy other agents).
    for (;;) {
        Scene* scene = nullptr;
        Symbol name;
        // The search starts at the front in each round, as the last deletion may have invalidated
        // any saved position. Agents without a scene, or without a live entry under their name,
        // are passed over.
        for (Agent& agent : Globals().mAll) {
            Scene* candidate = agent.mpScene.Get();
            if (candidate == nullptr) {
                continue;
            }
            Scene::AgentInfo* entry = candidate->FindAgentInfo(agent.mNameSymbol);
            if (entry != nullptr && entry->mpAgent != nullptr) {
                scene = candidate;
                name = agent.mNameSymbol;
                break;
            }
        }
        // A refused deletion ends the whole loop; trying again would find the same agent without
        // end.
        if (scene == nullptr || !scene->DeleteAgentEntry(name)) {
            return;
        }
    }
}

namespace {

// 18 and 19: a script object binds to (lets go of) the agent.
int32_t AgentScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<Agent*>(object)->AdjustScriptLockCount(1);
    return MetaOpResult_Succeed;
}

int32_t AgentScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<Agent*>(object)->AdjustScriptLockCount(-1);
    return MetaOpResult_Succeed;
}

// 24: "Agent: " and the agent's name into the String user data.
int32_t AgentObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (text == nullptr) {
        return MetaOpResult_Error;
    }
    *text = String("Agent: ");
    *text += static_cast<Agent*>(object)->mName;
    return MetaOpResult_Succeed;
}

} // namespace

void Agent::DescribeMeta(MetaClassBuilder<Agent>& meta) {
    // No object functions: agents are made and destroyed by their scene only. The node and
    // scene pointers are listed as plain pointers, the property handles as the locks they are
    // held as; agents are never serialized, so the list serves the member walks and lookups.
    meta.Member<&Agent::mName>("mName")
        .Member<&Agent::mNameSymbol>("mNameSymbol")
        .MemberAs<Ptr<PtrBase>, &Agent::mpNode>("mpNode")
        .MemberAs<Ptr<PtrBase>, &Agent::mpScene>("mpScene")
        .MemberAs<HandleLock<PropertySet>, &Agent::mhAgentProps>("mhAgentProps")
        .Member<&Agent::mAgentTransientProps>("mAgentTransientProps")
        .MemberAs<HandleLock<PropertySet>, &Agent::mhRuntimeProps>("mhRuntimeProps")
        .Member<&Agent::mbHidden>("mbHidden")
        .Member<&Agent::mbReferenced>("mbReferenced")
        .Member<&Agent::mScriptLockCount>("mScriptLockCount")
        .Member<&Agent::mDoesSceneExportToContentScene>("mDoesSceneExportToContentScene")
        .Operation<MetaOperation_AttachScriptObject, &AgentScriptLock>()
        .Operation<MetaOperation_DetachScriptObject, &AgentScriptUnlock>()
        .Operation<MetaOperation_GetObjectName, &AgentObjectName>();
}

namespace {

// Built on first use, so a validator can be added during static initialization, whatever order the
// source files are initialized in.
std::vector<Agent::Validator>& AgentValidators() {
    static std::vector<Agent::Validator> validators;
    return validators;
}

} // namespace

// Null and repeated validators are ignored, so a module may register more than once and still be
// called once per agent.
void Agent::AddValidator(Validator validator) {
    std::vector<Validator>& validators = AgentValidators();
    if (validator != nullptr &&
        std::find(validators.begin(), validators.end(), validator) == validators.end()) {
        validators.push_back(validator);
    }
}

void Agent::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    if (mpNode) {
        ENGINE_VALIDATE_CHECK(mpNode->GetAgent() == this, "the agent's root node names the agent");
        mpNode->Validate();
    }
    mAgentTransientProps.Validate();
    mhAgentProps.Validate();
    mhRuntimeProps.Validate();
    mDestroyedCallbacks.Validate();
    mViewCamera.Validate();
    ValidateWeakPointerSlot();
    // Added validators run last, after the agent's own members have been checked.
    for (Validator validate : AgentValidators()) {
        validate(*this);
    }
}

namespace {

// Infinity stands for no distance when an agent or its node is missing, which places such agents
// behind those that can be measured. An offset of (3, 4, 0) gives 5.
float AgentDistanceFrom(Agent* reference, Agent* agent) {
    if (reference == nullptr || agent == nullptr || !reference->mpNode || !agent->mpNode) {
        return std::numeric_limits<float>::infinity();
    }
    const Vector3 from = reference->GetWorldPosition();
    const Vector3 d = agent->GetWorldPosition() - from;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

// A strict comparison, so equal distances order neither agent first. That includes two missing
// agents, as infinity is not less than infinity, and a missing reference, which makes all agents
// equal; sorting relies on this.
bool AgentNearerThan(const Ptr<Agent>& reference, const Ptr<Agent>& a, const Ptr<Agent>& b) {
    return AgentDistanceFrom(reference.Get(), a.Get()) < AgentDistanceFrom(reference.Get(), b.Get());
}
