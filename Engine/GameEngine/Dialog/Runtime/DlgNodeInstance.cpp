/*
 * Holds the behaviour that node kinds inherit, together with the child instances they create. A
 * kind's Update begins with UpdatePrologue, which asks visibility, tells the visitors and applies
 * a pending halt, then calls FinishEvaluation, which ends the step early when the context is only
 * evaluating. Both work through mState, so their order matters: a Halted instance has to return
 * before FinishEvaluation could make it Done. Nodes and children are looked up again at each use
 * because they are held weakly and may have gone.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

DlgPreload::Sink gPreloadSink = nullptr;
DlgPreload::PackageHooks gPackageHooks;

// Turns a missing owner into a null conditions pointer, so both instance constructors can bind
// without first testing that their object exists.
DlgVisibilityConditions* VisibilityOf(DlgVisibilityConditionsOwner* owner) {
    return owner != nullptr ? &owner->mVisCond : nullptr;
}

} // namespace

namespace DlgPreload {

void SetSink(Sink sink) {
    gPreloadSink = sink;
}

Sink GetSink() {
    return gPreloadSink;
}

void SetPackageHooks(const PackageHooks& hooks) {
    gPackageHooks = hooks;
}

const PackageHooks& GetPackageHooks() {
    return gPackageHooks;
}

} // namespace DlgPreload

// --- Node instances ---

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgContext(*parent, dlg), DlgVisibilityConditionsOwnerInstance(VisibilityOf(node)), mpNode(node) {}

DlgNodeInstance::~DlgNodeInstance() = default;

void DlgNodeInstance::Initialize() {
    if (DlgNode* node = GetNode()) {
        node->AddStatePropKey(node->mDlgObjID.mID, kDiedOffKeyIndex, kDiedOffKeySuffix);
    }
}

void DlgNodeInstance::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
    out = Ptr<DlgNodeInstance>(this);
}

Ptr<DlgChildInstance> DlgNodeInstance::CreateChildInstance(const DlgObjID&) {
    return nullptr;
}

// Only stops playback. mState and mbHaltRequested stay as they were, unlike in CheckHaltRequest,
// which also makes the state Halted.
void DlgNodeInstance::Terminate() {
    StopPlayback();
}

void DlgNodeInstance::GetSubInstance(Ptr<DlgInstance>& out) {
    out = nullptr;
}

bool DlgNodeInstance::FindNextChild(DlgObjID&) {
    return false;
}

// Reports only when the sink, the dialog and the node are all present. The time handed to the sink
// is a constant 0; only the offset varies by node.
void DlgNodeInstance::RecordPreloadUse() {
    DlgPreload::Sink sink = gPreloadSink;
    Dlg* dialog = GetDlg();
    DlgNode* node = GetNode();
    if (sink == nullptr || dialog == nullptr || node == nullptr) {
        return;
    }
    // Stays 0 when the node has no user properties or they lack the start offset key.
    float offset = 0.0f;
    if (PropertySet* user = node->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)) {
        if (const float* value = user->GetKeyValue<float>(Symbol(kStartOffsetKey))) {
            offset = *value;
        }
    }
    sink(*dialog, node->mDlgObjID, 0.0f, offset);
}

bool DlgNodeInstance::IsDownstreamVisible() {
    DlgNode* node = GetNode();
    if (node == nullptr) {
        return false;
    }
    // evalsLeft is filled once from the node's conditions and handed to both evaluations below; it
    // is not refilled between them.
    const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
    int32_t evalsLeft = conditions.mMaxNumNodeEvals;
    Ptr<DlgNodeInstance> self(this);
    DlgObjID childID;
    // The base FindNextChild answers false, so this first attempt, through the child that would
    // run next, happens only for kinds that override it.
    if (FindNextChild(childID)) {
        if (DlgChild* child = node->FindChild(childID)) {
            if (DlgEvaluateDownstream(conditions, self, evalsLeft, node, child)) {
                return true;
            }
        }
    }
    // Reached when there is no next child or its path did not pass. The null child puts the
    // question to the node itself.
    return DlgEvaluateDownstream(conditions, self, evalsLeft, node, nullptr);
}

void DlgNodeInstance::NotifyNodeBegin() {
    DlgNode* node = GetNode();
    if (GetMode() != eMode_Execute || node == nullptr) {
        return;
    }
    Dlg* dialog = GetDlg();
    // A dialog that is gone gives an empty name, but the notification is still sent; only a
    // missing node or a mode other than Execute suppresses it.
    ScriptManager::OnDlgNodeBegin(node->GetType(), dialog != nullptr ? dialog->mName : String(),
                                  node->mDlgObjID.GetValue(), miUniqueID, GetVisitCount(node->mDlgObjID));
}

void DlgNodeInstance::NotifyNodeEnd() {
    DlgNode* node = GetNode();
    if (GetMode() != eMode_Execute || node == nullptr) {
        return;
    }
    Dlg* dialog = GetDlg();
    ScriptManager::OnDlgNodeEnd(node->GetType(), dialog != nullptr ? dialog->mName : String(),
                                node->mDlgObjID.GetValue(), miUniqueID, GetVisitCount(node->mDlgObjID));
}

void DlgNodeInstance::CheckHaltRequest() {
    // The request flag is not cleared here. The state test is what keeps a second call from
    // stopping playback again.
    if (mbHaltRequested && mState != eNodeInstanceState_Halted) {
        StopPlayback();
        mState = eNodeInstanceState_Halted;
    }
}

bool DlgNodeInstance::UpdatePrologue() {
    if (DlgNode* node = GetNode()) {
        Ptr<DlgContext> self(this);
        // An invisible node skips its visitors but is not ended here: the result is still false
        // unless it is Halted, so the kind's own step goes on. With the node gone there are no
        // conditions to ask, and the visitors are told unconditionally.
        if (IsVisible(*node, self)) {
            NotifyVisitors();
        }
    } else {
        NotifyVisitors();
    }
    // Tested after the visitors, so a halt that one of them requests takes effect in this same
    // step.
    CheckHaltRequest();
    return mState == eNodeInstanceState_Halted;
}

bool DlgNodeInstance::FinishEvaluation() {
    const int32_t mode = GetMode();
    if (mode != eMode_Evaluate && mode != eMode_EvaluateCountingVisits) {
        return false;
    }
    // The Pending test has to come before mState becomes Done below. A second step then finds Done
    // and does not count the visit again.
    if (mode == eMode_EvaluateCountingVisits && mState == eNodeInstanceState_Pending) {
        if (DlgNode* node = GetNode()) {
            IncrementVisitCount(node->mDlgObjID);
        }
    }
    mState = eNodeInstanceState_Done;
    return true;
}

// --- Child instances ---

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* parentNode,
                                   const DlgObjID& childID)
    : DlgContext(*parent, dlg), mpParentNode(parentNode), mChildID(childID) {
    // Bound in the body because GetChild reads mpParentNode and mChildID, which are not yet
    // constructed while the base classes are being initialized.
    mpVisCond = VisibilityOf(GetChild());
}

void DlgChildInstance::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
    }
}

DlgChild* DlgChildInstance::GetChild() const {
    DlgNode* node = mpParentNode.Get();
    return node != nullptr ? node->FindChild(mChildID) : nullptr;
}

void DlgChildInstance::BindVisibilityConditions() {
    if (DlgChild* child = GetChild()) {
        child->AddStatePropKey(child->mDlgObjID.mID, kDiedOffKeyIndex, kDiedOffKeySuffix);
    }
}

bool DlgChildInstance::IsDownstreamVisible() {
    DlgChild* child = GetChild();
    if (child == nullptr) {
        return false;
    }
    const DlgDownstreamVisibilityConditions& conditions = child->mVisCond.mDownstreamVisCond;
    int32_t evalsLeft = conditions.mMaxNumNodeEvals;
    // There is no node instance to offer here, so that argument is null and the child instance
    // passes itself as the context instead.
    return DlgEvaluateDownstream(conditions, Ptr<DlgNodeInstance>(), evalsLeft, mpParentNode.Get(), child,
                                 Ptr<DlgContext>(this));
}

void DlgNodeInstance::Validate() const {
    // A plain range test is enough because the codes run from 1 to 4 without a gap: 0 or 5 fails.
    ENGINE_VALIDATE_CHECK(mState >= eNodeInstanceState_Pending && mState <= eNodeInstanceState_Halted,
                          "a node instance's state is one of the four state codes");
}
