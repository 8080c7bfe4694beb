/*
 * Carries out the visits of the simple node kinds by moving mState on from Pending. Passive, Start
 * and Exit run the short prologue; the others run the full one and then FinishEvaluation, and a
 * true result from either ends the update with mState as it stands. Counting the visit and acting
 * hang on the Pending test, so a repeated Update does neither again. Only Exit, Script and Wait
 * can be left Running.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeInstancesSimple.h"

#include "GameEngine/Chore/Acting/IdleInstance.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"

#include "lua.h"

namespace {

// Counts the visit when the node still exists.
void CountVisit(DlgNodeInstance& instance) {
    // The count is kept under the node's id, so a visit whose node is gone passes uncounted.
    if (DlgNode* node = instance.GetNode()) {
        instance.IncrementVisitCount(node->mDlgObjID);
    }
}

bool IsPending(const DlgNodeInstance& instance) {
    return instance.mState == DlgNodeInstance::eNodeInstanceState_Pending;
}

} // namespace

void DlgNodeInstancePassive::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

int32_t DlgNodeInstancePassive::Update() {
    UpdatePrologueVisitorsOnly();
    if (GetMode() != eMode_Evaluate && IsPending(*this)) {
        CountVisit(*this);
    }
    mState = eNodeInstanceState_Done;
    return mState;
}

int32_t DlgNodeInstanceStart::Update() {
    UpdatePrologueVisitorsOnly();
    // Both branches count the visit, but only real execution records the preload use. A plain
    // evaluation matches neither and goes straight to Done.
    if (GetMode() == eMode_Execute && IsPending(*this)) {
        CountVisit(*this);
        RecordPreloadUse();
    } else if (GetMode() == eMode_EvaluateCountingVisits && IsPending(*this)) {
        CountVisit(*this);
    }
    mState = eNodeInstanceState_Done;
    return mState;
}

int32_t DlgNodeInstanceExit::Update() {
    UpdatePrologueVisitorsOnly();
    switch (GetMode()) {
    case eMode_Execute:
        if (IsPending(*this)) {
            CountVisit(*this);
            // Requested once per visit, at priority 1000: ahead of queued jumps and returns (500),
            // behind a halt (2000). Later updates leave the state Running, since nothing in this
            // method makes it Done in this mode.
            RequestStop(DlgRequest::kStopPriority);
            mState = eNodeInstanceState_Running;
        }
        break;
    case eMode_Evaluate:
        mState = eNodeInstanceState_Running;
        break;
    default:
        if (IsPending(*this)) {
            CountVisit(*this);
        }
        mState = eNodeInstanceState_Done;
        break;
    }
    return mState;
}

int32_t DlgNodeInstanceIdle::Update() {
    if (UpdatePrologue() || FinishEvaluation()) {
        return mState;
    }
    RecordPreloadUse();
    if (IsPending(*this)) {
        CountVisit(*this);
        auto* idle = dynamic_cast<DlgNodeIdle*>(GetNode());
        IdleManager* idles = IdleManager::Get();
        if (idle != nullptr && idles != nullptr) {
            const Symbol& client = idle->GetIdleClientName();
            // A client name whose CRC is 0 counts as unset; the idle then belongs to this dialog
            // context's own group.
            const Symbol owner = client.GetCRC() != 0 ? client : GetContextSymbol();
            if (Ptr<IdleGroup> group = idles->GetGroup(owner, true)) {
                if (Ptr<IdleInstance> slot = group->GetInstance(idle->mIdleSlot)) {
                    // Style and time are overridden independently: with only the time overridden
                    // to 0.5, Play gets style 1 and time 0.5; with neither, it gets 1 and -1.
                    const int32_t style = idle->mOverrideOptionStyle == DlgNodeIdle::eOverride
                                              ? idle->mTransitionStyleOverride
                                              : 1;
                    const float time = idle->mOverrideOptionTime == DlgNodeIdle::eOverride
                                           ? idle->mTransitionTimeOverride
                                           : -1.0f;
                    slot->Play(idle->mhIdle, style, time);
                }
            }
        }
    }
    // Also reached when the manager, group or slot is absent, so an idle that cannot play does not
    // hold up the dialog.
    mState = eNodeInstanceState_Done;
    return mState;
}

int32_t DlgNodeInstanceLogic::Update() {
    if (UpdatePrologue() || FinishEvaluation()) {
        return mState;
    }
    if (IsPending(*this)) {
        CountVisit(*this);
        // Done is set before the rule runs, and it holds even when the node is gone or is no Logic
        // node; then no actions run.
        mState = eNodeInstanceState_Done;
        if (auto* logic = dynamic_cast<DlgNodeLogic*>(GetNode())) {
            if (logic->mRule.TestConditions()) {
                logic->mRule.PerformActions();
            } else {
                logic->mRule.PerformElseActions();
            }
        }
    }
    return mState;
}

void DlgNodeInstanceScript::StartScript(const String& text) {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr) {
        return;
    }
    // The height is noted first and restored on success and failure alike, so nothing is left on
    // the shared Lua stack. The compiled chunk must be on top (index -1) when its environment is
    // bound, and bound before the thread starts.
    const int height = lua_gettop(state);
    if (ScriptManager::CompileBuffer(state, text.c_str(), text.length())) {
        BindScriptEnvironment(state, -1);
        mpThread = ScriptManager::StartThread(state, -1, 0);
    }
    lua_settop(state, height);
}

int32_t DlgNodeInstanceScript::Update() {
    if (UpdatePrologue() || FinishEvaluation()) {
        return mState;
    }
    if (IsPending(*this)) {
        CountVisit(*this);
        auto* script = dynamic_cast<DlgNodeScript*>(GetNode());
        ScriptThread* running = mpThread.Get();
        // A thread that is still running is not started a second time; a blocking node then waits
        // for that one.
        if (script != nullptr && (running == nullptr || running->IsStopped()) &&
            !script->mScriptText.empty()) {
            if (script->mbExecuteOnInstanceRetire) {
                AddDeferredScript(script->mScriptText);
            } else {
                StartScript(script->mScriptText);
            }
        }
        mState =
            script != nullptr && script->mbBlocking ? eNodeInstanceState_Running : eNodeInstanceState_Done;
    }
    // Tested in the same update that set Running. A blocking node whose text is empty, deferred or
    // does not compile has no live thread, so it goes from Running to Done at once instead of
    // waiting forever.
    if (mState == eNodeInstanceState_Running) {
        ScriptThread* thread = mpThread.Get();
        if (thread == nullptr || thread->IsStopped()) {
            mpThread = nullptr;
            mState = eNodeInstanceState_Done;
        }
    }
    return mState;
}

// The cast gives null when node is null or not a Wait, and the condition set is then constructed
// from that null.
DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgNodeInstancePassive(parent, dlg, node), DlgConditionSetInstance(dynamic_cast<DlgNodeWait*>(node)) {}

int32_t DlgNodeInstanceWait::Update() {
    if (UpdatePrologue() || FinishEvaluation()) {
        return mState;
    }
    if (IsPending(*this)) {
        CountVisit(*this);
        mState = eNodeInstanceState_Running;
    }
    // Also tested in the update that begins the wait, so conditions that already hold finish it
    // without a further update.
    if (mState == eNodeInstanceState_Running && DlgConditionSetInstance::Evaluate(Ptr<DlgContext>(this))) {
        mState = eNodeInstanceState_Done;
    }
    return mState;
}
