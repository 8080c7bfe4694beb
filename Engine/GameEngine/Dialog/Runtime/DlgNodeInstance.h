// DlgNodeInstance and DlgChildInstance: the run-time counterparts of dialog nodes and of the
// children of a node (choices, cases, elements). A node's CreateInstance builds its kind's
// instance and calls Initialize; the owning dialog instance steps it with Update until it
// reports Done or Halted, and drops it. The instance refers to its node (or its parent node and
// child id) only weakly and keeps what changes at run time in itself or in the state it shares
// with its context.
//
// Invariants: mState is one of the four state codes and is what Update returned last (1 before
// the first step). Once Halted an instance stays Halted. The visibility part is bound to the
// node's (or child's) visibility conditions, or unbound when the object was gone at
// construction.
//
// Lifetime: counted through the DlgContext base; weak pointers to a node instance read null once
// it is destroyed. Threads: main thread only.
#pragma once

#include "Core/WeakPtr.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"

#include <cstdint>

class DlgInstance;
class DlgChildInstance;
class PlaybackController;

class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    enum State : int32_t {
        eNodeInstanceState_Pending = 1,
        eNodeInstanceState_Running = 2,
        eNodeInstanceState_Done = 3,
        eNodeInstanceState_Halted = 4,
    };
    // The float user property (known by its hash) that gives a node's start offset.
    static constexpr uint64_t kStartOffsetKey = 0x28695F728D55D966ull;

    DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node);
    ~DlgNodeInstance() override;

    // Registers the node's died-off state key.
    virtual void Initialize();
    // One step; returns the new state.
    virtual int32_t Update() = 0;
    // The instance that reports for this one (a nested kind gives its running inner node).
    virtual void GetActiveInstance(Ptr<DlgNodeInstance>& out);
    virtual Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID);
    // The owner abandons the instance early (a jump away, a stop).
    virtual void Terminate();
    virtual void Pause() {}
    virtual void Resume() {}
    // The nested dialog instance this one runs, null when none.
    virtual void GetSubInstance(Ptr<DlgInstance>& out);
    virtual bool FindNextChild(DlgObjID& outChildID);
    virtual void StopPlayback() {}
    virtual void LoadRuntimeState() {}
    virtual void SaveRuntimeState() {}
    virtual bool HasRuntimeState() { return false; }
    virtual void RegisterStateKeys() {}
    // Reports the node to its dialog's preload data (see DlgPreload).
    virtual void RecordPreloadUse();
    // The controller of the chore or line this instance plays; null for the kinds that play
    // none (the chore-playing kinds answer theirs).
    virtual PlaybackController* GetPlaybackController() { return nullptr; }
    // The kinds that deal elements start their dealing over from their elements; false (nothing
    // done) for the others.
    virtual bool ResetElements() { return false; }

    bool IsDownstreamVisible() override;

    int32_t GetState() const { return mState; }
    // Checks that mState is one of the four state codes; kinds with invariants of their own
    // add theirs.
    virtual void Validate() const;
    DlgNode* GetNode() const { return mpNode.Get(); }
    // The node begin and end script notifications (executing dialogs only).
    void NotifyNodeBegin();
    void NotifyNodeEnd();
    // A pending halt stops playback once and makes the state Halted.
    void CheckHaltRequest();
    // The common start of Update: visibility and visitors, then the halt test. True when the
    // instance is Halted and Update must return it at once.
    bool UpdatePrologue();
    // The start of the kinds that skip the visibility question and the halt test.
    void UpdatePrologueVisitorsOnly() { NotifyVisitors(); }
    // The step of every kind while its context only evaluates: in the plain evaluation the
    // instance is Done and nothing else happens; in the evaluation that counts visits a Pending
    // instance counts its node's visit once (when the node still exists), then it is Done.
    // Nothing is played in either. False while executing, where the kind's own step follows.
    bool FinishEvaluation();

    WeakPtr<DlgNode> mpNode;
    int32_t mState = eNodeInstanceState_Pending;
    bool mbHaltRequested = false;
};

template <>
struct PtrTraits<DlgNodeInstance> : PtrHookCountedDeleting<DlgNodeInstance, &DlgNodeInstance::mRefCount> {};

class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* parentNode,
                     const DlgObjID& childID);

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    bool IsDownstreamVisible() override;

    // The child in the parent node; null when the node or the child is gone.
    DlgChild* GetChild() const;
    // Registers the child's died-off state key (called right after construction).
    void BindVisibilityConditions();

    WeakPtr<DlgNode> mpParentNode;
    DlgObjID mChildID;
};

template <>
struct PtrTraits<DlgChildInstance> : PtrHookCountedDeleting<DlgChildInstance, &DlgChildInstance::mRefCount> {
};

// Where node instances report the nodes an executing dialog reaches, for the dialog's preload
// data, and how scripts reach a dialog's preload package. Until a sink is installed nothing is
// reported; until package hooks are installed no dialog has a package.
namespace DlgPreload {

using Sink = void (*)(Dlg& dialog, const DlgObjID& node, float time, float startOffset);
void SetSink(Sink sink);
Sink GetSink();

// What a script asks a dialog's preload package to load, handed on unchanged.
struct Settings {
    // Seconds from now at which the start node will play.
    float mStartTime = 0.0f;
    // Seconds of dialog after the start to load (0 or less: no limit).
    float mLookAhead = 10.0f;
    // The asynchronous loader's batch.
    int32_t mBatch = 0;
    bool mbExtra = false;
    // Load now and wait, instead of in the background.
    bool mbImmediate = false;
    // With no start node, load everything the package lists.
    bool mbWholeDialog = false;
};

// The dialog's preload packages, reached only through these; every member null (the state
// until packages are installed) answers that a dialog has no package.
struct PackageHooks {
    // The handle of the dialog's package; empty when it has none.
    HandleBase (*mpGetPackage)(Dlg& dialog) = nullptr;
    // Loads what the package lists from node on (package loaded by the caller).
    void (*mpPreloadFromNode)(const HandleBase& package, const DlgObjID& node,
                              const Settings& settings) = nullptr;
    // Loads everything the package lists, under the batch name.
    void (*mpPreloadAll)(const HandleBase& package, const String& batchName,
                         const Settings& settings) = nullptr;
};
void SetPackageHooks(const PackageHooks& hooks);
const PackageHooks& GetPackageHooks();

} // namespace DlgPreload
