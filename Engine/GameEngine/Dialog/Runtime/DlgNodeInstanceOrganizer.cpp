/*
 * Drives nodes that play nothing themselves but decide which chain of nodes comes next. A
 * Conditional takes the chain of its first visible case; a Jump runs its target in place and
 * returns, or queues a request for the dialog to act on. For chains run in place, UpdateOrganized
 * asks ChooseChain for the start node, runs it in the node's own executor and keeps the node
 * Running until that executor is empty. A Conditional can only choose after Initialize has built
 * its case instances.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceOrganizer.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "GameEngine/Script/ScriptManager.h"

namespace {

// Decides both the visit count and whether a chosen case is marked as used, so other evaluation
// modes leave both untouched.
bool CountsVisits(int32_t mode) {
    return mode == DlgContext::eMode_Execute || mode == DlgContext::eMode_EvaluateCountingVisits;
}

// The node instance of the only nested dialog's current node, or null.
void ActiveOfOnlyInstance(const DlgExecutor& executor, Ptr<DlgNodeInstance>& out) {
    out = nullptr;
    // None or several nested dialogs leave out null.
    if (executor.GetInstances().GetSize() == 1) {
        if (const Ptr<DlgNodeInstance>& current = executor.GetInstances()[0]->GetCurrent()) {
            current->GetActiveInstance(out);
        }
    }
}

} // namespace

// A Pending node can pass through Running to Done in this one call, because the two state tests
// follow each other instead of excluding each other.
int32_t DlgNodeInstanceOrganizer::UpdateOrganized(DlgNodeInstance& self) {
    bool started = false;
    if (self.mState == DlgNodeInstance::eNodeInstanceState_Pending) {
        DlgNode* node = self.GetNode();
        if (node != nullptr && CountsVisits(self.GetMode())) {
            self.IncrementVisitCount(node->mDlgObjID);
        }
        // Passed in and out: ChooseChain may replace it with the handle of another dialog, as a
        // jump across dialogs does.
        Handle<Dlg> dlg = self.GetDlgHandle();
        DlgObjID child;
        const DlgObjID start = ChooseChain(self.GetMode(), child, true, CountsVisits(self.GetMode()), &dlg);
        if (start.GetValue() == DlgObjID().GetValue()) {
            self.mState = DlgNodeInstance::eNodeInstanceState_Done;
        } else {
            // The start node belongs to the chosen dialog, so this node points there while the
            // chain is started. Its own handle must come back right after, or later GetNode calls
            // would look for this node in the wrong dialog.
            const Handle<Dlg> own = self.GetDlgHandle();
            self.SetDlg(dlg);
            const int32_t id = mExecutor.Run(Ptr<DlgContext>(&self), start, true);
            self.SetDlg(own);
            started = true;
            Ptr<DlgInstance> nested = mExecutor.FindInstance(id);
            // A chain that could not start counts as played: the node is done.
            const int32_t result = nested ? nested->GetResult() : DlgInstance::eResult_Finished;
            if (result == DlgInstance::eResult_Finished) {
                self.mState = DlgNodeInstance::eNodeInstanceState_Done;
            } else if (result == DlgInstance::eResult_Running) {
                self.mState = DlgNodeInstance::eNodeInstanceState_Running;
            }
        }
    }
    if (self.mState == DlgNodeInstance::eNodeInstanceState_Running) {
        // A chain started in this very call waits for the next update before the executor is
        // updated.
        if (mExecutor.GetInstances().GetSize() > 0 && !started) {
            mExecutor.Update();
        }
        // Also catches a chain that ended during its start, so the node does not wait one more
        // update.
        if (mExecutor.GetInstances().GetSize() == 0) {
            self.mState = DlgNodeInstance::eNodeInstanceState_Done;
        }
    }
    return self.mState;
}

// --- Conditional ---

void DlgNodeInstanceConditional::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

void DlgNodeInstanceConditional::Initialize() {
    DlgNodeInstance::Initialize();
    // Comes after the base initialization and before any choice: ChooseChain skips a case that has
    // no instance.
    BuildCaseInstances();
}

void DlgNodeInstanceConditional::BuildCaseInstances() {
    // Clearing first lets a repeated call rebuild the map without keeping instances of cases that
    // are gone.
    mCaseInstances.clear();
    auto* conditional = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (conditional == nullptr) {
        return;
    }
    for (int32_t index = 0; index < conditional->mCases.GetNumChildren(); ++index) {
        DlgChild* child = conditional->mCases.GetChild(index);
        if (dynamic_cast<DlgConditionalCase*>(child) == nullptr) {
            continue;
        }
        Ptr<DlgChildInstance> instance = CreateChildInstance(child->mDlgObjID);
        // The static cast holds because CreateChildInstance makes no other type; a null result is
        // stored as null and skipped when choosing.
        mCaseInstances[child->mDlgObjID] = static_cast<DlgConditionalCaseInstance*>(instance.Get());
    }
}

Ptr<DlgChildInstance> DlgNodeInstanceConditional::CreateChildInstance(const DlgObjID& childID) {
    DlgNode* node = GetNode();
    if (node == nullptr) {
        return nullptr;
    }
    Ptr<DlgChildInstance> instance(
        new DlgConditionalCaseInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, childID));
    instance->BindVisibilityConditions();
    return instance;
}

int32_t DlgNodeInstanceConditional::Update() {
    // FinishEvaluation is not called here, unlike in the chore players: an evaluation also has to
    // run the chosen chain to see where it leads.
    if (UpdatePrologue()) {
        return mState;
    }
    return UpdateOrganized(*this);
}

void DlgNodeInstanceConditional::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
    ActiveOfOnlyInstance(mExecutor, out);
}

void DlgNodeInstanceConditional::GetSubInstance(Ptr<DlgInstance>& out) {
    out = nullptr;
    if (mExecutor.GetInstances().GetSize() == 1) {
        out = mExecutor.GetInstances()[0].Get();
    }
}

void DlgNodeInstanceConditional::Terminate() {
    // The nested dialogs are stopped before the node's own playback.
    mExecutor.StopAll();
    StopPlayback();
}

// A pure query: no visitor is notified and nothing is marked as used. A visible case with an empty
// link gives false although outChildID names that case.
bool DlgNodeInstanceConditional::FindNextChild(DlgObjID& outChildID) {
    return ChooseChain(eMode_Evaluate, outChildID, false, false, nullptr).GetValue() != DlgObjID().GetValue();
}

// Cases are tried in node order and the first visible one wins: with A hidden and B and C visible,
// B's link is returned and C is not asked. An empty result makes UpdateOrganized finish the node.
// The mode argument is ignored; the two flags decide the side effects.
DlgObjID DlgNodeInstanceConditional::ChooseChain(int32_t, DlgObjID& outChildID, bool notifyVisitors,
                                                 bool notifyAndMark, Handle<Dlg>* inoutDlg) {
    outChildID = DlgObjID();
    auto* conditional = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (conditional == nullptr) {
        return DlgObjID();
    }
    if (inoutDlg != nullptr) {
        *inoutDlg = GetDlgHandle();
    }
    for (int32_t index = 0; index < conditional->mCases.GetNumChildren(); ++index) {
        DlgChild* child = conditional->mCases.GetChild(index);
        auto found = mCaseInstances.find(child->mDlgObjID);
        // Children that are not conditional cases have no entry in the map and are passed over
        // here.
        if (found == mCaseInstances.end() || !found->second) {
            continue;
        }
        Ptr<DlgConditionalCaseInstance> instance = found->second;
        // The case's conditions are asked twice: through its own instance, then as a case test.
        if (!instance->IsVisible(*child, Ptr<DlgContext>(instance.Get())) ||
            !instance->IsVisible(*child, Ptr<DlgContext>(instance.Get()))) {
            continue;
        }
        if (notifyVisitors) {
            NotifyVisitorsOf(*instance);
        }
        // Happens for the chosen case only, so the conditions of rejected cases are not marked as
        // used.
        if (notifyAndMark) {
            Dlg* dialog = GetDlg();
            ScriptManager::OnDlgNodeBegin(ScriptManager::kDlgChildConditional,
                                          dialog != nullptr ? dialog->mName : String(),
                                          child->mDlgObjID.GetValue(), 0, 0);
            instance->MarkVisibilityUsed(*child, Ptr<DlgContext>(instance.Get()));
        }
        outChildID = child->mDlgObjID;
        // An empty link ends the search too; later cases are not tried in its place.
        return child->GetLink().mDlgObjID;
    }
    return DlgObjID();
}

// --- Jump ---

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgNodeInstance(parent, dlg, node) {
    // Set in the constructor so that it holds before this executor runs its first chain.
    mExecutor.mFlags |= DlgExecutor::kFlag_FollowsJumps;
}

void DlgNodeInstanceJump::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

void DlgNodeInstanceJump::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
    ActiveOfOnlyInstance(mExecutor, out);
}

DlgObjID DlgNodeInstanceJump::GetTargetID() {
    auto* jump = dynamic_cast<DlgNodeJump*>(GetNode());
    return jump != nullptr ? jump->ResolveTargetID(GetDlgHandle()) : DlgObjID();
}

Handle<Dlg> DlgNodeInstanceJump::GetTargetDlg() {
    auto* jump = dynamic_cast<DlgNodeJump*>(GetNode());
    // A jump that names no dialog, or one that does not load, falls back to the dialog of the jump
    // itself.
    if (jump != nullptr && !jump->mhJumpToDlg.IsEmpty() && jump->mhJumpToDlg.EnsureLoaded()) {
        return jump->mhJumpToDlg;
    }
    return GetDlgHandle();
}

// The target must exist in either case; obey only decides whether its conditions are asked as
// well. A missing dialog, node or owner gives false.
bool DlgNodeInstanceJump::IsTargetVisible(const Handle<Dlg>& dlg, const DlgObjID& target,
                                          const Ptr<DlgContext>& owner, bool obey) {
    Dlg* dialog = !dlg.IsEmpty() && dlg.EnsureLoaded() ? dlg.GetObject() : nullptr;
    DlgNode* node = dialog != nullptr && owner ? dialog->FindNode(target) : nullptr;
    if (node == nullptr) {
        return false;
    }
    if (!obey) {
        return true;
    }
    // Conditions are asked through a node instance, so a temporary one is made under owner and
    // initialized before the question. It is not kept after the return.
    Ptr<DlgNodeInstance> probe;
    node->CreateInstance(probe, owner, dlg);
    if (!probe) {
        return false;
    }
    probe->Initialize();
    return probe->IsVisible(*node, Ptr<DlgContext>(probe.Get()));
}

DlgObjID DlgNodeInstanceJump::ChooseChain(int32_t, DlgObjID& outChildID, bool, bool, Handle<Dlg>* inoutDlg) {
    // A jump has no child to report, so the id stays empty and only the target and its dialog are
    // returned.
    outChildID = DlgObjID();
    if (inoutDlg != nullptr) {
        *inoutDlg = GetTargetDlg();
    }
    return GetTargetID();
}

int32_t DlgNodeInstanceJump::Update() {
    if (UpdatePrologue()) {
        return mState;
    }
    auto* jump = dynamic_cast<DlgNodeJump*>(GetNode());
    if (jump == nullptr) {
        mState = eNodeInstanceState_Done;
        return mState;
    }
    const bool obey = jump->mVisibilityBehavior == DlgNodeJump::eObeyVisibility;
    if (jump->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn) {
        // Asked once, before the chain starts, so a target that becomes hidden later does not cut
        // it short. A hidden target finishes the node without counting a visit. An empty target
        // passes through to UpdateOrganized, which counts the visit and finishes.
        if (mState == eNodeInstanceState_Pending && mExecutor.GetInstances().GetSize() == 0) {
            const DlgObjID target = GetTargetID();
            if (target.GetValue() != DlgObjID().GetValue() && obey &&
                !IsTargetVisible(GetTargetDlg(), target, Ptr<DlgContext>(this), true)) {
                mState = eNodeInstanceState_Done;
                return mState;
            }
        }
        return UpdateOrganized(*this);
    }
    if (mState == eNodeInstanceState_Pending) {
        IncrementVisitCount(jump->mDlgObjID);
        if (GetMode() == eMode_Execute) {
            MarkVisibilityUsed(*jump, Ptr<DlgContext>(this));
        }
        // A return takes at least two updates: this one queues the request, and a later one waits
        // for it to reach the head of the queue.
        if (jump->mJumpBehavior == DlgNodeJump::eReturn) {
            GetRequests()->Push(DlgRequest::eDlgRequest_Return, DlgRequest::kReturnPriority);
            mState = eNodeInstanceState_Running;
        } else if (jump->mJumpBehavior == DlgNodeJump::eJumpAndExecute) {
            const DlgObjID target = GetTargetID();
            const Handle<Dlg> targetDlg = GetTargetDlg();
            if (target.GetValue() == DlgObjID().GetValue()) {
                // Without a target an executing run moves on, while an evaluation stays on the
                // jump.
                mState = GetMode() == eMode_Execute ? eNodeInstanceState_Done : eNodeInstanceState_Running;
            } else if (!IsTargetVisible(targetDlg, target, Ptr<DlgContext>(this), obey)) {
                mState = eNodeInstanceState_Done;
            } else {
                // The arguments are filled in through the returned pointer after the push. The
                // dialog travels with the node id because the target may lie in another dialog.
                // The node then stays Running: nothing in this method finishes it, the jump itself
                // takes the dialog elsewhere.
                DlgRequest* request =
                    GetRequests()->Push(DlgRequest::eDlgRequest_Jump, DlgRequest::kJumpPriority);
                request->mArgs.SetKeyValue(Symbol(DlgRequest::kJumpNodeIDKey), target);
                request->mArgs.SetKeyValue(Symbol(DlgRequest::kJumpNodeDlgKey), targetDlg);
                mState = eNodeInstanceState_Running;
            }
        } else {
            mState = eNodeInstanceState_Running;
        }
    } else if (mState == eNodeInstanceState_Running && jump->mJumpBehavior == DlgNodeJump::eReturn) {
        DlgRequestQueue* queue = FindRequests();
        const DlgRequest* head = queue != nullptr ? queue->GetHead() : nullptr;
        // Only the kind of the head request is tested. While another request is ahead, the node
        // keeps waiting and leaves the queue as it is.
        if (head != nullptr && head->mKind == DlgRequest::eDlgRequest_Return) {
            queue->PopHead();
            mState = eNodeInstanceState_Done;
        }
    }
    return mState;
}
