// Chore ("chore"): the engine's choreography resource, one time line on which named agents each
// play a set of resources in timed blocks. This is the resource side: its members, the resource
// and agent arrays, the cut list (embedded chores whose base chore is this one), lookups, the
// stored form, reference resolution, the master cut, loading, and editing and measuring chores
// at run time.
//
// Stored form (its own serialize operation): the members mName to mWalkPaths, then
// mNumResources resource records (ChoreResource.h), then mNumAgents agent records. Both counts,
// and every count inside, are bounded by the bytes left before any array grows; a negative count
// fails the read. An embedded object whose class names match no registered class ends the read
// with 0. A read that fails leaves what it made so far, all destroyable. Unless the chore is
// flagged kFlag_NoResolve or kFlag_HasBaseChore, a read resolves its resources' references to
// the base chore and those of its cuts.
//
// Ownership: the chore owns its resources and agents (deleted with it) and refers to its cut
// resources and its base chore without owning them. It keeps a pointer to its own cache record
// without a reference: the record owns the chore, so it outlives it.
//
// Threads: main thread only; the description is built once by its getter (any thread).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Localization/LocalizeInfo.h"
#include "GameEngine/Script/ScriptTypeDescriptions.h"
#include "GameEngine/Walk/WalkPath.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class Agent;
class ChoreAgentInst;
class ChoreInst;
class HandleObjectInfo;
class PlaybackController;

class Chore {
public:
    // Bits of mFlags.
    static constexpr uint32_t kFlag_ResetNavCamsOnExit = 0x1;
    static constexpr uint32_t kFlag_BackgroundFade = 0x2;
    static constexpr uint32_t kFlag_BackgroundLoop = 0x4;
    static constexpr uint32_t kFlag_EndPause = 0x8;
    static constexpr uint32_t kFlag_NoResolve = 0x20;
    static constexpr uint32_t kFlag_HasBaseChore = 0x40;

    // Option bits of AddResource.
    static constexpr uint32_t kAdd_AgentsOfChore = 0x1;
    static constexpr uint32_t kAdd_ToMatchingAgents = 0x2;
    static constexpr uint32_t kAdd_ReuseByName = 0x8;
    static constexpr uint32_t kAdd_AgentResource = 0x10;
    static constexpr uint32_t kAdd_WithDefaultAgent = 0x20;
    static constexpr uint32_t kAdd_Embedded = 0x40;
    static constexpr uint32_t kAdd_FromBaseChore = 0x80;

    // SetLength values: any value <= 0 computes the length; kLengthOnlyLonger keeps a longer one.
    static constexpr float kLengthOnlyLonger = -2.0f;
    static constexpr float kBackgroundFadeTime = 0.25f;

    Chore();
    Chore(const Chore&) = delete;
    Chore& operator=(const Chore&) = delete;
    ~Chore();

    // --- Lookups ---
    int32_t GetNumResources() const { return mResources.GetSize(); }
    // The index must be valid.
    ChoreResource* GetResource(int32_t index) const { return mResources[index].Get(); }
    bool IsValidResourceIndex(int32_t index) const;
    ChoreResource* FindResource(const Symbol& name) const;
    int32_t FindResourceIndex(const Symbol& name) const;
    // Empties out, then appends every index of a resource of that name; whether any was found.
    bool FindResourceIndices(const Symbol& name, DCArray<int32_t>& out) const;
    int32_t GetNumAgents() const { return mAgents.GetSize(); }
    // Null outside the array.
    ChoreAgent* GetAgent(int32_t index) const;
    // Agent names compare as Symbols (ASCII letter case ignored).
    int32_t FindAgentIndex(const Symbol& name) const;
    int32_t FindOwnAgentIndex() const;
    void GetAgentNames(DCArray<String>& out) const;
    // The base chore when kFlag_HasBaseChore is set (and known), else this chore.
    Chore* GetBaseChore();
    void GetBaseChoreName(String& out);
    // The chore to play in place of this one: the base chore's master cut, the first loadable
    // cut flagged as master cut, or this chore.
    Chore* GetMasterCut();
    const DCArray<Ptr<ChoreResource>>& GetCutList() const { return mCutList; }
    Chore* GetBaseChorePointer() const { return mpBaseChore; }
    void SetBaseChorePointer(Chore* base) { mpBaseChore = base; }
    HandleObjectInfo* GetOwnCacheRecord() const { return mpCacheRecord; }
    void SetOwnCacheRecord(HandleObjectInfo* record) { mpCacheRecord = record; }
    float GetBackgroundFadeTime() const { return kBackgroundFadeTime; }

    // Points resources flagged from the base chore at the base chore itself or at its cut of the
    // same name; others stay as they are.
    void ResolveResourceReferences();
    // Loads every enabled resource's object and runs its own load-and-lock operation, holding a
    // lock on this chore's record meanwhile.
    void LoadAndLockResources();

    // --- Editing ---
    // The index of the resource used or created (see the option bits); -1 when the arrays
    // cannot grow.
    int32_t AddResource(const Symbol& name, MetaClassDescription* type, uint32_t options,
                        const HandleBase& handle);
    // The index of the agent of that name (Symbol comparison), created when missing; -1 when the
    // array cannot grow.
    int32_t AddAgent(const String& name);
    int32_t AddOwnAgent();
    // Valid indices only (callers check them).
    void RemoveResource(int32_t index);
    void RemoveAgent(int32_t index);
    // No base pointer, cuts emptied (each loadable cut chore cleared too), no resources, no agents.
    void Clear();
    // length > 0 is stored; any other value stores ComputeLength, except that kLengthOnlyLonger
    // keeps a longer length.
    void SetLength(float length);
    // The latest end of a block or key of the enabled resources (0 without any).
    float ComputeLength() const;
    // The resource of a language line whose block starts first at or after time (ties go to the
    // later block); time moves to that start. Null (time unchanged) when there is none.
    ChoreResource* FindNextLanguageBlock(float& time) const;

    // --- Playing (ChorePlayback.cpp) ---
    // A new agent instance of choreAgent for agent (may be null) under the chore controller,
    // owned by owner: its mixers' length is the chore's, its resources are set up. Null when
    // it cannot be made.
    ChoreAgentInst* CreateAgentInst(ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller,
                                    ChoreInst* owner);
    // Gives inst a child controller of controller for every resource of choreAgent that is
    // enabled, whose rule holds and that the owner's clip filter lets through; registers the
    // resource's control curves as syncs and sets up its object and its control animation
    // (meta-operation 3).
    void SetupAgentResources(ChoreAgentInst* inst, ChoreAgent* choreAgent, PlaybackController* controller);
    // Whether sub-chores play their master cut (the engine preference kMasterCutPreference,
    // on when absent).
    static bool UseMasterCuts();
    static constexpr const char* kMasterCutPreference = "Chore Use Master Cut";

    // --- Meta-operations ---
    // 3: the chore as a resource of another chore's agent: an instance of it plays under the
    // resource's controller and its agent's mixers reach the outer agent instance.
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLock(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    // 28: the default walk, then every resource and every agent.
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    // 54: userData is the start time (a float; null: 0). Each enabled resource that is not
    // embedded and has a handle passes the start of its first block after that time to its
    // handle's own operation 54.
    static int32_t MetaPreloadResources(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData);
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Chore>& meta);

    String mName;
    Flags mFlags;
    float mLength = 1.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    PropertySet mEditorProps;
    String mChoreSceneFile;
    int32_t mRenderDelay = 0;
    LocalizeInfo mSynchronizedToLocalization;
    DependencyLoader<1> mDependencies;
    ToolProps mToolProps;
    Map<Symbol, WalkPath> mWalkPaths;

private:
    int32_t Read(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member);
    int32_t Write(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member);
    // Deletes every resource and agent; the cut list is emptied.
    void DeleteContents();
    // Loads the chore named name (class Chore); null when it cannot be had.
    static Chore* LoadNamedChore(const Symbol& name);

    DCArray<Ptr<ChoreResource>> mResources;
    DCArray<Ptr<ChoreAgent>> mAgents;
    DCArray<Ptr<ChoreResource>> mCutList;
    HandleObjectInfo* mpCacheRecord = nullptr;
    Chore* mpBaseChore = nullptr;
    // Set while Clear or LoadAndLockResources runs, so a cut whose resources lead back here
    // (a resource from the base chore) is walked once.
    bool mbClearing = false;
    bool mbLoadingResources = false;
};

template <>
struct PtrTraits<Chore> : PtrHookNone<Chore> {};

ENGINE_TYPE_NAME(Chore);
