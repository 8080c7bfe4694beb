// DlgInstance: one running dialog. A context that walks node chains of a dialog resource: it
// holds the node instance being stepped, moves along the chain when a node completes or is
// invisible, acts on the requests node instances queue (jump, return, stop), and ends when its
// chain and its pending chains are exhausted. Executors own instances and step them.
//
// Invariants: mpCurrent is null once the instance has finished; mResult is what Update returned
// last (3 before the first step). Acting on one request empties the whole queue. One Update
// passes at most kMaxNodesPerUpdate nodes.
//
// Lifetime: counted through the DlgContext base. Threads: main thread only; node instances run
// Lua inside Update, which may call back into the executors (they make that safe).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

namespace DlgStructs {

// A node id with the dialog that holds it.
struct DlgObjIDAndDlg {
    static void DescribeMeta(MetaClassBuilder<DlgObjIDAndDlg>& meta);

    DlgObjID mID;
    Handle<Dlg> mDlg;
};

} // namespace DlgStructs
ENGINE_TYPE_NAME_AS(DlgStructs::DlgObjIDAndDlg, "DlgStructs::DlgObjIDAndDlg");

class DlgInstance : public DlgContext, public ObjOwner {
public:
    enum Result : int32_t {
        eResult_Finished = 1,
        eResult_Running = 2,
        eResult_NotStepped = 3,
        eResult_Stopped = 4
    };
    // Request-mask bits an executor passes to ProcessRequest.
    static constexpr int32_t kMaskJump = 1;
    static constexpr int32_t kMaskStop = 2;
    static constexpr int32_t kMaskReturn = 4;
    // The most nodes one Update plays or passes over as invisible: a chain whose links loop
    // through nodes which all finish at once, or are all invisible, ends there, as a runaway,
    // instead of hanging the frame.
    static constexpr int32_t kMaxNodesPerUpdate = 1000;

    DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode);
    ~DlgInstance() override;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;

    // Creates the start node's instance (or takes the first pending chain).
    void Start();
    // Runs nodes until one yields: 2 running, 1 finished (end callbacks called), 4 stopped
    // after a node.
    int32_t Update();
    // Acts on the head request when mask admits it; true when it did.
    bool ProcessRequest(int32_t mask);
    bool HasActionableRequest(int32_t mask) const;
    // Continues at node of dlg (the current node is terminated); chains, when given, replace the
    // pending chains.
    void Jump(const Handle<Dlg>& dlg, const DlgObjID& node,
              const DCArray<DlgStructs::DlgObjIDAndDlg>* chains);
    void TerminateCurrent();
    void DropCurrent() { mpCurrent = nullptr; }
    void PauseCurrent();
    void ResumeCurrent();
    // The innermost nested dialog instance its current node runs, or this one.
    Ptr<DlgInstance> GetInnermostInstance();
    // Sets (or, with false, withdraws) the stop after the current node on the innermost instance.
    void SetStopAfterNode(bool stop = true);

    const Ptr<DlgNodeInstance>& GetCurrent() const { return mpCurrent; }
    int32_t GetResult() const { return mResult; }
    // Checks the state invariants above, the current node instance's and the request queue's.
    void Validate() const;

    Ptr<DlgNodeInstance> mpCurrent;
    WeakPtr<DlgNode> mpStartNode;
    DCArray<DlgStructs::DlgObjIDAndDlg> mPendingChains;
    bool mbStopAfterNode = false;
    int32_t mResult = eResult_NotStepped;
    Callbacks mEndCallbacks;

private:
    void AdvanceToNextNode();
    void ContinuePendingChain();
    void StopNow();
    // Nodes played or passed over in the current Update, against kMaxNodesPerUpdate.
    int32_t miNodesThisUpdate = 0;
    // The node's instance in this dialog when the node budget admits one.
    Ptr<DlgNodeInstance> MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg);
};

ENGINE_TYPE_NAME(DlgInstance);

template <>
struct PtrTraits<DlgInstance> : PtrHookCountedDeleting<DlgInstance, &DlgInstance::mRefCount> {};
