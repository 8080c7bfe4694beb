// DlgExecutor: a set of running dialog instances and the only way to start, step, pause,
// redirect, stop and remove them. Instances are named by their int32 id. The dialog manager is
// the top-level executor; node instances that run nested chains keep executors of their own.
// The executor also runs dialogs without playing them (evaluation runs), on which node searches,
// node collection and the downstream-visibility test are built.
//
// Invariants: mInstances is ordered by pointer value, each instance once; an instance leaves it
// only through RemoveInstance, which calls OnInstanceEnd exactly once first. Update never
// removes an instance while it walks the set. mPendingRemovals holds the ids of instances
// stopped without removeNow since the last Update took it (a stop made while that Update ends
// instances, or one the manager replays after it, waits for the next); Update removes them.
//
// Nested runs are bounded: a Run, RunChild or Evaluate (each one run) reached with
// kMaxNestedRuns runs already on the stack, or once kMaxRunsPerStep runs have started within the
// outermost instance step or run, starts nothing (-1, nothing recorded). Data whose chains reach
// themselves through organizer nodes (a jump-and-return whose chain reaches it) or through
// downstream-visibility look-aheads (a looping chain of nodes each looking ahead without a
// limit) would otherwise recurse without end, or, fanning out at every level, take time
// exponential in the depth. The node instances the nested runs and nested steps of that scope
// make are bounded too, by GetNestedNodeLimit of the dialog the scope began with: past it no
// nested run starts, a nested instance makes no further node (its chain ends there, as when a
// node budget runs out) and a look-ahead finds nothing. So one step of a dialog costs at most
// a small multiple of the dialog's size in look-ahead work, whatever its nodes hold; a dialog
// whose look-aheads stay within the bound gets the answers the unbounded walk would give.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "GameEngine/Dialog/Model/DlgConditions.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "GameEngine/Dialog/Runtime/DlgInstance.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class DlgStatePropKeyOwner;

// Executors are owned by whoever made them (the manager, the node instances that run nested
// chains): a Ptr to one counts nothing.
class DlgExecutor;
template <>
struct PtrTraits<DlgExecutor> : PtrHookNone<DlgExecutor> {};
ENGINE_TYPE_NAME(DlgExecutor);

// A node found by a search, with its dialog; both empty when nothing was found.
struct DlgNodeAndDlg {
    DlgNode* mpNode = nullptr;
    Handle<Dlg> mhDlg;
};

class DlgExecutor {
public:
    static constexpr int32_t kMaxNestedRuns = 32;
    static constexpr int32_t kMaxRunsPerStep = 256;
    // The node instances nested runs and steps may make beneath one outermost step or run:
    // this many per node of its dialog, plus the floor (a small dialog that jumps into a larger
    // one still looks ahead some way there).
    static constexpr int64_t kNestedNodesPerDialogNode = 8;
    static constexpr int64_t kNestedNodesFloor = 256;
    // Requests an instance may act on in one update before it counts as runaway.
    static constexpr int32_t kMaxRequestsPerUpdate = 25;
    // Bits of mFlags.
    static constexpr uint32_t kFlag_TopLevel = 1;
    static constexpr uint32_t kFlag_FollowsJumps = 2;
    static constexpr uint32_t kFlag_FollowsStops = 4;

    DlgExecutor() = default;
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    virtual ~DlgExecutor();

    virtual void Stop(int32_t id, bool removeNow, bool notify);
    virtual void OnInstanceBegin(const Ptr<DlgInstance>&) {}
    virtual void OnInstanceEnd(const Ptr<DlgInstance>&) {}
    virtual bool AllowStart(DlgVisibilityConditionsOwnerInstance*, const DlgStatePropKeyOwner*,
                            const Ptr<DlgContext>&) {
        return true;
    }

    int32_t Run(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool stepNow);
    int32_t RunChild(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child,
                     bool stepNow);
    int32_t RunByName(const Ptr<DlgContext>& context, const Symbol& nodeName, bool stepNow);
    void Update();
    Ptr<DlgInstance> FindInstance(int32_t id) const;

    void StopAll();
    // The innermost instance stops once its current node completes; stop false withdraws that.
    void StopAfterNodeCompletes(int32_t id, bool stop = true);
    void Pause(int32_t id);
    void Resume(int32_t id);
    void JumpInstance(int32_t id, const Handle<Dlg>& dlg, const DlgObjID& node, bool notify);
    void RemoveInstance(int32_t id);
    void RemoveAll();

    // A dry run from start (or from the chain of child of start): whatever the context's
    // visitors record is the result.
    void Evaluate(const Ptr<DlgContext>& context, const DlgObjID& start, const DlgObjID& child);

    // The request mask ProcessRequest gets, from mFlags.
    int32_t GetRequestMask() const;

    const DCArray<Ptr<DlgInstance>>& GetInstances() const { return mInstances; }
    // Checks that mInstances is ordered by pointer value, each instance once, and each
    // instance's own invariants (DlgInstance::Validate).
    void Validate() const;
    // The number of executor runs on the stack now (all executors).
    static int32_t GetNestedRunDepth();
    // The most node instances nested runs and steps may make beneath an outermost step or run
    // that began with dialog (null: no dialog).
    static int64_t GetNestedNodeLimit(const Dlg* dialog);
    // Called before an instance makes a node instance: within a nested run or step, counts it
    // against the scope's bound and answers false once that is reached; the outermost
    // instance's own nodes are not counted (kMaxNodesPerUpdate bounds them).
    static bool AdmitNestedNode();
    // The node instances AdmitNestedNode has counted since the process started.
    static uint64_t GetNestedNodesMade();

    uint32_t mFlags = 0;

protected:
    DCArray<Ptr<DlgInstance>> mInstances;
    DCArray<int32_t> mPendingRemovals;

private:
    // Pause and Resume: the instance's paused flag, its innermost node's clock and those of the
    // choices it offers.
    void SetPaused(int32_t id, bool paused);
    // The ids of the instances now running, so that a walk over them survives the scripts that
    // stopping or removing one runs.
    DCArray<int32_t> InstanceIds() const;
    // Run and RunChild once the nesting bounds admitted them.
    int32_t RunAdmitted(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool stepNow);
    int32_t RunChildAdmitted(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child,
                             bool stepNow);
};

// The first node a dry run from start reaches that meets criteria (dlg empty: the context's
// dialog); variant: the nodes reached count their visits.
DlgNodeAndDlg DlgEvaluateToNode(DlgExecutor& executor, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                                bool variant);
// Appends every node such a run reaches that meets criteria.
void DlgCollectNodes(DlgExecutor& executor, DCArray<DlgStructs::DlgObjIDAndDlg>& out,
                     const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                     const DlgObjID& start, const DlgObjID& child, bool variant);

// Whether the nodes meeting criteria that a dry run from start (or from child of start) reaches
// include one never visited in context's state; with depth above 0 also through each visible
// choice of every Choices node reached, one level less deep per Choices node. With
// skipVisitedChoices a Choices node (start included) is searched once.
bool DlgLeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                            const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                            int32_t depth, bool skipVisitedChoices);

// The node-class bit of class id (1 to 19), 0 for any other id.
uint32_t DlgNodeClassBit(int32_t classID);

// Does the chain after node (or the chain of child, when given) reach a node of the classes
// conditions name? evalsLeft is the node budget, read and written back (kNoBudget: no limit).
// context is the asking node (or child) instance.
bool DlgEvaluateDownstream(const DlgDownstreamVisibilityConditions& conditions,
                           const Ptr<DlgNodeInstance>& instance, int32_t& evalsLeft, DlgNode* node,
                           DlgChild* child, const Ptr<DlgContext>& context = Ptr<DlgContext>());
