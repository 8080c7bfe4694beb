// Agent: one object of a scene (a character, a prop, a camera, a light, the scene's own
// agent). It has a name, a root Node, three property sets and, through object data on its
// root node, the per-agent objects of its modules. It is the input layer's agent: events under
// the cursor refer to it weakly and show its name.
//
// Property chain (built by the scene when it creates the agent): the agent property set
// ("\"<agent>:<scene>\" Agent Properties") has the agent's own transient set as parent, the
// transient set has the entry's run-time set, the run-time set the entry's stored scene
// properties, and those the agent's class property files. Keys created through the agent
// property set land in the run-time set (its key target).
//
// Global state (main thread): the list of all agents in creation order; the list of agents
// waiting for set-up (a scene's set-up batch uses the same link); the global agent set, which
// holds at most one agent per name: the one of the ready scene with the highest agent
// priority, the earliest created among equals.
//
// Lifetime: an agent is not reference counted (Ptr<Agent> is a plain pointer); it lives from
// Agent::Create to Agent::Destroy. Its root node is counted and may outlive it.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Math/Transform.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Input/InputAgent.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ElementDescriptions.h"

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>

#include <cstdint>

class Camera;
class Scene;
struct LocationInfo;
namespace Meta {
struct AgentResourceContext;
}

struct TagAgentAll {};
struct TagAgentPending {};
struct TagAgentGlobalSet {};

using AgentAllHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagAgentAll>>;
// Auto-unlinking: an agent leaves whichever waiting list or work list holds it when it goes.
using AgentPendingHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<TagAgentPending>,
                                     boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;
using AgentGlobalSetHook = boost::intrusive::set_base_hook<boost::intrusive::tag<TagAgentGlobalSet>,
                                                           boost::intrusive::optimize_size<true>>;

class Agent : public InputAgent, public AgentAllHook, public AgentPendingHook, public AgentGlobalSetHook {
    ENGINE_POOLED_CLASS(Agent, eObjectPoolClass_Agent)

public:
    // The list a scene uses for its set-up batches and work lists (same link as the waiting
    // list, so an agent is in at most one of them).
    using PendingList = boost::intrusive::list<Agent, boost::intrusive::base_hook<AgentPendingHook>,
                                               boost::intrusive::constant_time_size<false>>;
    using AllList = boost::intrusive::list<Agent, boost::intrusive::base_hook<AgentAllHook>,
                                           boost::intrusive::constant_time_size<true>>;

    explicit Agent(bool setupCallbacks);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent() override;

    // Input events and mappings name the agent by its name.
    String GetInputAgentName() const override { return mName; }
    // The cursor set of the agent's rollover module (object data of the root node, empty name,
    // never created here); false when the agent has no rollover, so a cursor keeps its look.
    bool GetRolloverProperties(Handle<PropertySet>& out) const override;

    // --- Creation and naming ---
    static Agent* Create(const String& name, Scene* scene, bool setupCallbacks);
    // The in-memory property set "\"<agentName>:<sceneName>\" Agent Properties", emptied and
    // made non-purgable; an existing record of that name is reused.
    static Handle<PropertySet> CreateAgentProperties(const String& agentName, const String& sceneName);
    // Stores both handles (each locked while held) and points the agent property set's key
    // target at the run-time properties.
    void SetProperties(const Handle<PropertySet>& agentProps, const Handle<PropertySet>& runtimeProps);
    // The scene agent renames its scene; any other agent has its entry renamed.
    void SetName(const String& name);
    // The agent-side rename: global set, names, and the locations of agents attached to it.
    void ApplyName(const String& name);

    // Clears the agent property set's key target, empties it and lets the cache drop it when
    // nothing locks it. The destruction runs it; so does code that held the set locked across a
    // destruction (the scene binding's first pass), once it lets the set go.
    static void ReleaseAgentProperties(Handle<PropertySet> agentProps);

    // --- Lookup ---
    static Agent* FindGlobal(const Symbol& name);
    static Agent* Find(const Symbol& name, Scene* scene, bool global);
    Ptr<Node> FindNode(const Symbol& name);
    // The world transform of the skeleton's "root" joint without its animated translation; the
    // root node's world transform when the agent has no such joint.
    Transform GetRootBoneWorldTransform();

    // --- Transform ---
    const Vector3& GetWorldPosition() { return mpNode->GetWorldPosition(); }
    const Quaternion& GetWorldRotation() { return mpNode->GetWorldTransform().mRot; }
    const Transform& GetWorldTransform() { return mpNode->GetWorldTransform(); }
    bool IsNodeBlocked() const { return mpNode && mpNode->GetBlockingCount() != 0; }

    // --- View camera (SceneCameras.cpp) ---
    // The agent's own camera when one is set and alive, else its scene's active camera; null
    // when neither exists.
    Camera* GetViewCamera();
    // Held weakly; the camera module sets it to the agent's own camera.
    void SetViewCamera(Camera* camera);

    // --- Properties ---
    Handle<PropertySet> GetSceneProperties();
    void GetClassProperties(Set<Handle<PropertySet>>& out);
    DCArray<Handle<PropertySet>> GetClassPropertiesInOrder();
    // Breadth-first from the run-time properties over the parent lists: the last set met that
    // loads and has property flag bit 0 (an entry's scene properties); empty when none.
    Handle<PropertySet> FindFirstFlaggedParent();
    // Lists the resources the agent's properties need into visitor: the walk of the agent
    // properties (their parents, keys and everything those hold), then of the runtime
    // properties; a missing set is skipped. With withVisibility the visitor records with the
    // agent's "Runtime: Visible" (agent properties and parents; false when absent) and reads
    // the mesh visibility keys of the agent properties; both settings are restored afterwards.
    void VisitMeshProperties(Meta::AgentResourceContext& visitor, bool withVisibility);
    // The bool key kFlagKey through the agent properties and their parents; false when absent.
    bool GetFlagKey();
    static const Symbol kFlagKey;
    // Every parent of the scene properties, recursively: loaded, locked once and flagged (lock)
    // or, for those loaded, unlocked and unflagged (unlock).
    void LockClassProperties();
    void UnlockClassProperties();
    PropertySet* GetAgentProps() const { return PropertySet::LoadSet(mhAgentProps); }
    PropertySet* GetRuntimeProps() const { return PropertySet::LoadSet(mhRuntimeProps); }
    PropertySet& GetTransientProps() { return mAgentTransientProps; }
    const Handle<PropertySet>& GetAgentPropsHandle() const { return mhAgentProps; }
    const Handle<PropertySet>& GetRuntimePropsHandle() const { return mhRuntimeProps; }

    // --- Lists and the global set ---
    void RemoveFromAllAgents();
    static void RebuildGlobalSet();
    static const AllList& GetAllAgents();
    static PendingList& GetPendingAgents();
    // Whether this agent holds its name in the global set.
    bool IsInGlobalSet() const { return AgentGlobalSetHook::is_linked(); }

    // --- Destruction ---
    // Hands attached agents to the node's parent, runs the destruction callbacks, deletes the
    // module objects, the script object and the agent property set, then the agent; ptr is
    // cleared. Nothing for null.
    static void Destroy(Agent*& agent);
    static void DestroyAllInScenes();
    // Rings called with the agent and its description when an agent is destroyed: the global
    // one first, then the agent's own.
    static Callbacks& GetGlobalDestroyedCallbacks();
    Callbacks& GetDestroyedCallbacks() { return mDestroyedCallbacks; }

    // --- Set-up (AgentSetup.cpp) ---
    static void UpdatePending();
    // The full set-up, or (staged) only the first module stage of an asynchronous add.
    void Setup(bool staged);
    void SetupRemainingModules();
    // The steps of a scene's asynchronous add and remove: the first module stage with a fresh
    // staged state; one step of the staged renderable preparation (true when done); one step of
    // the mesh's staged release before the agent goes (true when all are done, or without a
    // mesh).
    void SetupFirstStage(AgentModuleRegistry::StagedSetupState& state);
    bool StepRenderablePreparation(AgentModuleRegistry::StagedSetupState& state);
    bool PrepareMeshStep(uint32_t index);
    void ResetModules();
    void RunSetupCallbacks();
    void RerunSetupCallbacks();
    void MoveToBatch(PendingList& batch);
    static void SetupBatch(PendingList& batch);
    void EnsureVisibleKey();

    // --- Location and visibility (AgentSetup.cpp) ---
    void SetLocation(Node* node, bool keepWorld);
    void ClearLocation(bool keepWorld) { SetLocation(nullptr, keepWorld); }
    void OnLocationChanged(const LocationInfo& location);
    // The node a location names: the attachment agent, looked up in scene and, with global (or
    // without a scene), then in the global set; that agent's node of the location's node name
    // (a joint first, Agent::FindNode), its root node when no node is named or the name is not
    // found; null when the location names no agent or an unknown one.
    static Node* ResolveLocationNode(const LocationInfo& location, Scene* scene, bool global = true);
    void SetVisible(bool visible);
    void SetHidden(bool hidden) { SetVisible(!hidden); }
    void SetHiddenWithAttached(bool hidden, Node* from);

    // Whether a scene counts as ready for its agents: not being added or removed a few agents
    // per frame, or already open.
    static bool IsSceneReady(const Scene* scene);
    // The agent priority of a scene; the lowest value for none.
    static int32_t GetScenePriority(const Scene* scene);

    // Script lock count, raised and lowered by script objects bound to the agent.
    int32_t GetScriptLockCount() const { return mScriptLockCount; }
    void AdjustScriptLockCount(int32_t delta) { mScriptLockCount += delta; }

    static void DescribeMeta(MetaClassBuilder<Agent>& meta);

    // Validating builds: the root node names this agent and its tree keeps its invariants
    // (with the module objects hung on it, Node::Validate), the transient set and the handles
    // keep theirs, and every installed agent validator accepts the agent. Main thread.
    void Validate() const;
    // A check of one subsystem's per-agent state, called by Validate for every agent. Added
    // by the subsystem at start-up; main thread.
    using Validator = void (*)(const Agent& agent);
    static void AddValidator(Validator validator);

    String mName;
    Symbol mNameSymbol;
    Ptr<Node> mpNode;
    Ptr<Scene> mpScene;
    bool mbHidden = false;
    bool mbReferenced = false;
    // Set at construction when set-up callbacks are wanted; RerunSetupCallbacks clears it and
    // RunSetupCallbacks sets it once they ran.
    bool mbSetupCallbacksFlag = false;
    bool mDoesSceneExportToContentScene = false;

private:
    // Puts the best other agent of name (ready scene, highest priority, the later in the list
    // of all agents among equals) into the global set; none when there is no such agent.
    static void ReplaceInGlobalSet(const Symbol& name, const Agent* excluded);
    // Enters this agent when its scene priority is above the holder's (or there is none).
    void EnterGlobalSetIfBetter();

    // A weak reference whose target class is completed only where it is read.
    class ViewCameraRef : public WeakPtrBase {
    public:
        void Set(WeakPointerID* object) { Assign(object); }
        WeakPointerID* Get() const { return GetObject(); }
    };

    Callbacks mDestroyedCallbacks;
    ViewCameraRef mViewCamera;
    Handle<PropertySet> mhAgentProps;
    PropertySet mAgentTransientProps;
    Handle<PropertySet> mhRuntimeProps;
    int32_t mScriptLockCount = 0;
};

// The ordering of agents by their distance from a reference agent, nearest first: true when a's
// agent is nearer to reference than b's (Euclidean distance between the world positions, in
// single precision, both nodes brought up to date). Equal distances are false both ways, so it
// is a strict weak order for sorting. An empty pointer, or an agent without a node, counts as
// infinitely far. Main thread, as the nodes are.
bool AgentNearerThan(const Ptr<Agent>& reference, const Ptr<Agent>& a, const Ptr<Agent>& b);
