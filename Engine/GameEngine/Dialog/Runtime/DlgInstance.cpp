/*
 * Runs one dialog instance as a walk along linked nodes, holding at most one live node instance in
 * mpCurrent. Start makes the first node, Update steps it and moves along the links when it
 * completes, and when a chain runs out the next entry of mPendingChains takes over. An empty
 * mpCurrent is what ends the walk: a halt, a stop, a failed jump and the runaway limit all work by
 * clearing it, and Update then reports a result. Requests are acted on only through
 * ProcessRequest, which replaces or clears mpCurrent between steps. Node instances are made only
 * after the node budget and the executors' nested bound admit them.
 */
#include "GameEngine/Dialog/Runtime/DlgInstance.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "GameEngine/EventLog/EventLog.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

// Event-log keys of a begun node.
constexpr uint64_t kEventTimeKey = 0x4BD6A30FA6DCD355ull;      // "Time"
constexpr uint64_t kEventFrameTimeKey = 0x1E32EF593A270D86ull; // "avg_frame_time"
constexpr uint64_t kEventNodeKey = 0x625874A31EA13BB1ull;

// A budget of 0 still admits a node; a negative value other than kNoBudget refuses.
bool BudgetAdmits(int32_t budget) {
    return budget == DlgContext::kNoBudget || budget >= 0;
}

// Whether a node instance may be made now: the context's node budget and the executors' bound
// on the nodes nested runs make both admit one.
bool MayMakeNode(DlgContext& context) {
    // Both calls change counters, so ask once per node to be made. The budget goes first: when it
    // refuses, the nested count is not touched.
    return BudgetAdmits(context.ConsumeNodeBudget()) && DlgExecutor::AdmitNestedNode();
}

} // namespace

void DlgStructs::DlgObjIDAndDlg::DescribeMeta(MetaClassBuilder<DlgObjIDAndDlg>& meta) {
    meta.DefaultObjectFunctions().Member<&DlgObjIDAndDlg::mID>("mID").Member<&DlgObjIDAndDlg::mDlg>("mDlg");
}

// parent is dereferenced and must not be null. When the dialog or the node can't be found
// mpStartNode stays null, and Start goes straight to the pending chains.
DlgInstance::DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode)
    : DlgContext(*parent, dlg) {
    if (Dlg* dialog = GetDlg()) {
        mpStartNode = dialog->FindNode(startNode);
    }
}

DlgInstance::~DlgInstance() {
    // Released here, in the body, so that the node instance is let go while the other members
    // still exist.
    mpCurrent = nullptr;
}

void DlgInstance::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitContext(Ptr<DlgContext>(this));
    }
}

Ptr<DlgNodeInstance> DlgInstance::MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance;
    if (node != nullptr && MayMakeNode(*this)) {
        node->CreateInstance(instance, Ptr<DlgContext>(this), dlg);
    }
    return instance;
}

void DlgInstance::Start() {
    if (DlgNode* start = mpStartNode.Get()) {
        mpCurrent = MakeNodeInstance(start, Handle<Dlg>());
    }
    mpStartNode = nullptr;
    // Reached with no node when the start node is missing or was refused by the budget.
    if (!mpCurrent) {
        ContinuePendingChain();
    }
}

int32_t DlgInstance::Update() {
    NotifyVisitors();
    // A chain whose links lead back into it through nodes that all finish at once, or that are
    // all invisible, would never relinquish control: past this many nodes, played or passed over,
    // in one update the instance ends as a runaway.
    miNodesThisUpdate = 0;
    while (mpCurrent) {
        if (++miNodesThisUpdate > kMaxNodesPerUpdate) {
            mpCurrent = nullptr;
            break;
        }
        // This reference keeps the node instance alive through its own Update, even if mpCurrent
        // is cleared or replaced meanwhile.
        Ptr<DlgNodeInstance> current = mpCurrent;
        bool advance = false;
        while (!advance) {
            DlgNode* node = current->GetNode();
            const bool pending = current->GetState() == DlgNodeInstance::eNodeInstanceState_Pending;
            // Start nodes, jump targets and pending-chain heads get their visibility test here,
            // since they are made without one. An invisible node is passed over with neither a
            // begin nor an end notification.
            if (pending && node != nullptr && !current->IsVisible(*node, Ptr<DlgContext>(this))) {
                advance = true;
                break;
            }
            bool event = false;
            // Only a pending node opens an event, so a node that runs over many updates is logged
            // once, when it begins.
            if (pending && node != nullptr && current->GetMode() == eMode_Execute) {
                EventLog::BeginEvent(__FILE__, __LINE__);
                event = true;
                EventLog::AddDataFloat(Symbol(kEventTimeKey), GameEngine::GetTotalGameTime(), 10, 2);
                EventLog::AddDataFloat(Symbol(kEventFrameTimeKey), GameEngine::GetAverageFrameTime(), 10, 2);
                EventLog::AddDataSymbol(Symbol(kEventNodeKey), node->mDlgObjID.mID, 10, 0);
            }
            if (pending) {
                current->NotifyNodeBegin();
            }
            const int32_t state = current->Update();
            // Closed before the state is looked at, so that each path out of the loop leaves begin
            // and end paired.
            if (event) {
                EventLog::EndEvent();
            }
            if (state == DlgNodeInstance::eNodeInstanceState_Running) {
                mResult = eResult_Running;
                return eResult_Running;
            }
            if (state == DlgNodeInstance::eNodeInstanceState_Done) {
                current->NotifyNodeEnd();
                advance = true;
            } else if (state == DlgNodeInstance::eNodeInstanceState_Halted) {
                // advance stays false, so the links are not followed and no pending chain is
                // started; the outer loop finds mpCurrent empty and the instance finishes.
                mpCurrent = nullptr;
                break;
            }
        }
        if (!advance) {
            continue;
        }
        // Tested before the next node is made, so that nothing of it is created. This path returns
        // without calling mEndCallbacks.
        if (mbStopAfterNode) {
            StopNow();
            return eResult_Stopped;
        }
        AdvanceToNextNode();
    }
    // Set before the callbacks run, so that one reading the result sees the instance as finished.
    mResult = eResult_Finished;
    int32_t id = miUniqueID;
    mEndCallbacks.Call(&id, GetMetaClassDescription<int32_t>());
    return eResult_Finished;
}

void DlgInstance::StopNow() {
    RequestStop(DlgRequest::kStopPriority);
    mbStopAfterNode = false;
    mResult = eResult_Stopped;
    mpCurrent = nullptr;
}

void DlgInstance::AdvanceToNextNode() {
    DlgNode* node = nullptr;
    Handle<Dlg> dlg = GetDlgHandle();
    if (mpCurrent) {
        node = mpCurrent->GetNode();
        // A jump or pending chain can put the current node in another dialog, and its link ids
        // must be looked up there, not in the instance's own dialog.
        dlg = mpCurrent->GetDlgHandle();
        if (GetMode() == eMode_Execute && node != nullptr) {
            mpCurrent->MarkVisibilityUsed(*node, Ptr<DlgContext>(this));
        }
        mpCurrent = nullptr;
    }
    // Returns with mpCurrent empty and the pending chains untouched, which makes Update finish.
    if (IsHaltRequested()) {
        return;
    }
    Dlg* dialog = !dlg.IsEmpty() && dlg.EnsureLoaded() ? dlg.GetObject() : nullptr;
    // Invisible nodes count too. With a limit of 3, a played node (1) followed by two invisible
    // ones (3) still lets the next be made, but Update then counts 4 and ends the instance. A
    // pending chain started after the limit is passed ends the same way.
    while (node != nullptr && dialog != nullptr && miNodesThisUpdate <= kMaxNodesPerUpdate) {
        DlgNode* next = dialog->FindNode(node->GetNext().mDlgObjID);
        // The link is tested first so that the end of a chain uses up no budget. The node is then
        // created directly, as MakeNodeInstance would charge for it a second time.
        if (next == nullptr || !MayMakeNode(*this)) {
            break;
        }
        Ptr<DlgNodeInstance> instance;
        next->CreateInstance(instance, Ptr<DlgContext>(this), dlg);
        if (instance && instance->IsVisible(*next, Ptr<DlgContext>(instance.Get()))) {
            mpCurrent = instance;
            break;
        }
        ++miNodesThisUpdate;
        node = next;
    }
    if (!mpCurrent) {
        ContinuePendingChain();
    }
}

// Takes one entry per call. With chains A and B pending, A starts now and B once A runs out; an
// entry whose dialog or node can't be had leaves mpCurrent empty.
void DlgInstance::ContinuePendingChain() {
    mpCurrent = nullptr;
    if (mPendingChains.GetSize() == 0) {
        return;
    }
    // Copied, because removing the element would invalidate a reference to it.
    DlgStructs::DlgObjIDAndDlg entry = mPendingChains[0];
    mPendingChains.RemoveElement(0);
    if (!entry.mDlg.IsEmpty() && entry.mDlg.EnsureLoaded()) {
        if (Dlg* dialog = entry.mDlg.GetObject()) {
            mpCurrent = MakeNodeInstance(dialog->FindNode(entry.mID), entry.mDlg);
        }
    }
}

// Looks only at the head of the queue: a head the mask excludes also holds back the requests
// behind it.
bool DlgInstance::HasActionableRequest(int32_t mask) const {
    const DlgRequestQueue* queue = FindRequests();
    const DlgRequest* head = queue != nullptr ? queue->GetHead() : nullptr;
    if (head == nullptr) {
        return false;
    }
    switch (head->mKind) {
    case DlgRequest::eDlgRequest_Jump:
        return (mask & kMaskJump) != 0;
    case DlgRequest::eDlgRequest_Stop:
        return (mask & kMaskStop) != 0;
    case DlgRequest::eDlgRequest_Return:
        return (mask & kMaskReturn) != 0;
    default:
        return false;
    }
}

bool DlgInstance::ProcessRequest(int32_t mask) {
    if (!HasActionableRequest(mask)) {
        return false;
    }
    DlgRequestQueue* queue = FindRequests();
    DlgRequest* head = queue->GetHead();
    if (head->mKind == DlgRequest::eDlgRequest_Jump) {
        // The arguments are copied out because head belongs to the queue, which is cleared before
        // the jump. Clearing first also means that requests raised during Jump are kept.
        DlgObjID target;
        if (const auto* id = head->mArgs.GetKeyValue<DlgObjID>(Symbol(DlgRequest::kJumpNodeIDKey))) {
            target = *id;
        }
        Handle<Dlg> dlg;
        if (const auto* handle = head->mArgs.GetKeyValue<Handle<Dlg>>(Symbol(DlgRequest::kJumpNodeDlgKey))) {
            dlg = *handle;
        }
        DCArray<DlgStructs::DlgObjIDAndDlg> chains;
        const auto* listed =
            head->mArgs.GetKeyValue<DCArray<DlgStructs::DlgObjIDAndDlg>>(Symbol(DlgRequest::kJumpChainsKey));
        if (listed != nullptr) {
            chains = *listed;
        }
        queue->Clear();
        Jump(dlg, target, listed != nullptr ? &chains : nullptr);
        return true;
    }
    // Stop and Return both just drop the node, without Terminate; the next Update finds nothing
    // current and finishes.
    mpCurrent = nullptr;
    queue->Clear();
    return true;
}

// The old node is terminated before the target is made. An unusable target leaves mpCurrent empty,
// and the old pending chains are dropped even then. chains must not point at mPendingChains, which
// is cleared before it is read.
void DlgInstance::Jump(const Handle<Dlg>& dlg, const DlgObjID& node,
                       const DCArray<DlgStructs::DlgObjIDAndDlg>* chains) {
    if (mpCurrent) {
        Ptr<DlgNodeInstance> current = mpCurrent;
        current->Terminate();
        mpCurrent = nullptr;
    }
    if (!dlg.IsEmpty() && dlg.EnsureLoaded()) {
        if (Dlg* dialog = dlg.GetObject()) {
            mpCurrent = MakeNodeInstance(dialog->FindNode(node), dlg);
        }
    }
    mPendingChains.ClearElements();
    if (chains != nullptr) {
        for (const DlgStructs::DlgObjIDAndDlg& entry : *chains) {
            mPendingChains.Push(entry);
        }
    }
}

void DlgInstance::TerminateCurrent() {
    // The local reference keeps the node instance alive until Terminate returns, whatever happens
    // to mpCurrent during the call.
    if (Ptr<DlgNodeInstance> current = mpCurrent) {
        current->Terminate();
    }
    mpCurrent = nullptr;
}

void DlgInstance::PauseCurrent() {
    if (mpCurrent) {
        mpCurrent->Pause();
    }
}

void DlgInstance::ResumeCurrent() {
    if (mpCurrent) {
        mpCurrent->Resume();
    }
}

// Follows the current nodes down through nested instances: if this one's node runs B and B's node
// runs C, the result is C. With nothing nested it is this instance, so the result is never null.
Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
    Ptr<DlgInstance> inner;
    if (mpCurrent) {
        mpCurrent->GetSubInstance(inner);
    }
    return inner ? inner->GetInnermostInstance() : Ptr<DlgInstance>(this);
}

void DlgInstance::SetStopAfterNode(bool stop) {
    GetInnermostInstance()->mbStopAfterNode = stop;
}

void DlgInstance::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    // A range test, so it relies on Finished being the lowest result code and Stopped the highest.
    ENGINE_VALIDATE_CHECK(mResult >= eResult_Finished && mResult <= eResult_Stopped,
                          "an instance's result is one of the four result codes");
    ENGINE_VALIDATE_CHECK(mResult != eResult_Finished || !mpCurrent,
                          "a finished instance has no current node instance");
    if (mpCurrent) {
        mpCurrent->Validate();
    }
    if (const DlgRequestQueue* requests = FindRequests()) {
        requests->Validate();
    }
}
