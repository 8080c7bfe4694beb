#include "GameEngine/Dialog/Runtime/DlgExecutor.h"

#include "Containers/Templates/Set.h"
#include "Core/Diagnostics/Check.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Dialog/Runtime/DlgVisitorNodeFinder.h"
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"

#include <functional>
#include <utility>

namespace {

int32_t gNestedRuns = 0;
// Instance steps on the stack (executor updates of one instance, all executors).
int32_t gSteps = 0;
// Runs started since the outermost step or run began: nested runs may fan out (every node a
// look-ahead passes may start a look-ahead of its own, a Parallel may start several elements
// that reach it again), so the depth bound alone would still allow work exponential in it.
int32_t gRunsInStep = 0;
// Node instances made beneath the outermost step or run by nested runs and nested steps, and
// the most that scope may make. The run bounds alone let each of up to kMaxRunsPerStep runs
// pass kMaxNodesPerUpdate nodes per pass: this bound keeps the whole scope's look-ahead work
// proportional to the size of the dialog it began with.
int64_t gNestedNodesInStep = 0;
int64_t gNestedNodeLimit = 0;
// Every node instance so admitted since the process started.
uint64_t gNestedNodesMade = 0;

// The outermost step or run begins: new counts, and the node bound of its dialog.
void BeginOutermostScope(const Dlg* dialog) {
    gRunsInStep = 0;
    gNestedNodesInStep = 0;
    gNestedNodeLimit = DlgExecutor::GetNestedNodeLimit(dialog);
}

bool NestedNodesLeft() {
    return gNestedNodesInStep < gNestedNodeLimit;
}

// Counts one executor run on the stack for its scope; Admitted is false past any bound.
class NestedRun {
public:
    explicit NestedRun(const Dlg* dialog) {
        if (gNestedRuns == 0 && gSteps == 0) {
            BeginOutermostScope(dialog);
        }
        mbAdmitted = gNestedRuns < DlgExecutor::kMaxNestedRuns &&
                     gRunsInStep < DlgExecutor::kMaxRunsPerStep && NestedNodesLeft();
        if (mbAdmitted) {
            ++gNestedRuns;
            ++gRunsInStep;
        }
    }
    ~NestedRun() {
        if (mbAdmitted) {
            --gNestedRuns;
        }
    }
    NestedRun(const NestedRun&) = delete;
    NestedRun& operator=(const NestedRun&) = delete;
    bool Admitted() const { return mbAdmitted; }

private:
    bool mbAdmitted = false;
};

// One instance step of an executor for its scope; the outermost begins a new count of runs
// and nodes.
class InstanceStep {
public:
    explicit InstanceStep(const Dlg* dialog) {
        if (gSteps++ == 0 && gNestedRuns == 0) {
            BeginOutermostScope(dialog);
        }
    }
    ~InstanceStep() { --gSteps; }
    InstanceStep(const InstanceStep&) = delete;
    InstanceStep& operator=(const InstanceStep&) = delete;
};

Dlg* LoadedDlg(const Handle<Dlg>& handle) {
    return !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
}

} // namespace

uint32_t DlgNodeClassBit(int32_t classID) {
    return classID >= 1 && classID <= 19 ? 1u << (classID - 1) : 0u;
}

int32_t DlgExecutor::GetNestedRunDepth() {
    return gNestedRuns;
}

int64_t DlgExecutor::GetNestedNodeLimit(const Dlg* dialog) {
    const int64_t nodes = dialog != nullptr ? dialog->GetNumNodes() : 0;
    return kNestedNodesPerDialogNode * nodes + kNestedNodesFloor;
}

bool DlgExecutor::AdmitNestedNode() {
    if (gNestedRuns == 0 && gSteps <= 1) {
        return true; // the outermost instance's own nodes: kMaxNodesPerUpdate bounds those
    }
    if (!NestedNodesLeft()) {
        return false;
    }
    ++gNestedNodesInStep;
    ++gNestedNodesMade;
    return true;
}

uint64_t DlgExecutor::GetNestedNodesMade() {
    return gNestedNodesMade;
}

DlgExecutor::~DlgExecutor() {
    // As RemoveAll, but the derived class is gone: only this class's OnInstanceEnd runs.
    DCArray<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : mInstances) {
        ids.Push(instance->miUniqueID);
    }
    for (int32_t id : ids) {
        DlgExecutor::RemoveInstance(id);
    }
}

int32_t DlgExecutor::GetRequestMask() const {
    int32_t mask = 0;
    if ((mFlags & (kFlag_TopLevel | kFlag_FollowsJumps)) != 0) {
        mask |= DlgInstance::kMaskJump;
    }
    if ((mFlags & (kFlag_TopLevel | kFlag_FollowsStops)) != 0) {
        mask |= DlgInstance::kMaskStop;
    }
    if ((mFlags & kFlag_FollowsJumps) != 0 && (mFlags & kFlag_TopLevel) == 0) {
        mask |= DlgInstance::kMaskReturn;
    }
    return mask;
}

int32_t DlgExecutor::Run(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool stepNow) {
    NestedRun run(context ? context->GetDlg() : nullptr);
    return run.Admitted() ? RunAdmitted(context, startNode, stepNow) : -1;
}

int32_t DlgExecutor::RunAdmitted(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool stepNow) {
    Dlg* dialog = context ? context->GetDlg() : nullptr;
    DlgNode* start = dialog != nullptr ? dialog->FindNode(startNode) : nullptr;
    if (start == nullptr) {
        return -1;
    }
    Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), startNode));
    instance->Start();
    const int32_t id = context->miUniqueID;
    Ptr<DlgNodeInstance> probe;
    start->CreateInstance(probe, context, Handle<Dlg>());
    if (!AllowStart(probe.Get(), start, context)) {
        return -1;
    }
    int32_t position = 0;
    while (position < mInstances.GetSize() && mInstances[position].Get() < instance.Get()) {
        ++position;
    }
    mInstances.Push(instance);
    for (int32_t index = mInstances.GetSize() - 1; index > position; --index) {
        std::swap(mInstances[index - 1], mInstances[index]);
    }
    OnInstanceBegin(instance);
    // Analytics events carry the dialog position: the node just started, no exchange chore yet.
    if (instance->GetCurrent()) {
        if (DlgNode* node = instance->GetCurrent()->GetNode()) {
            AnalyticsEventValue::SetDialogContextA(Symbol(node->mDlgObjID.GetValue()));
            AnalyticsEventValue::SetDialogContextB(Symbol());
        }
    }
    if (stepNow) {
        instance->Update();
        instance->ProcessRequest(GetRequestMask());
    }
    if (context->GetMode() == DlgContext::eMode_Execute) {
        PerformanceMonitor::Flush();
    }
    return id;
}

int32_t DlgExecutor::RunChild(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID,
                              bool stepNow) {
    NestedRun run(context ? context->GetDlg() : nullptr);
    return run.Admitted() ? RunChildAdmitted(context, nodeID, childID, stepNow) : -1;
}

int32_t DlgExecutor::RunChildAdmitted(const Ptr<DlgContext>& context, const DlgObjID& nodeID,
                                      const DlgObjID& childID, bool stepNow) {
    Dlg* dialog = context ? context->GetDlg() : nullptr;
    DlgNode* node = dialog != nullptr ? dialog->FindNode(nodeID) : nullptr;
    DlgChild* child = node != nullptr ? node->FindChild(childID) : nullptr;
    if (child == nullptr) {
        return -1;
    }
    Ptr<DlgNodeInstance> owner;
    node->CreateInstance(owner, context, Handle<Dlg>());
    Ptr<DlgChildInstance> instance = owner ? owner->CreateChildInstance(childID) : Ptr<DlgChildInstance>();
    if (!instance || !AllowStart(instance.Get(), child, context)) {
        return -1;
    }
    context->NotifyVisitorsOf(*instance);
    if (context->GetMode() == DlgContext::eMode_Execute) {
        instance->MarkVisibilityUsed(*child, context);
    }
    return RunAdmitted(context, child->GetLink().mDlgObjID, stepNow);
}

int32_t DlgExecutor::RunByName(const Ptr<DlgContext>& context, const Symbol& nodeName, bool stepNow) {
    Dlg* dialog = context ? context->GetDlg() : nullptr;
    DlgNode* node = dialog != nullptr ? dialog->FindNodeByName(nodeName) : nullptr;
    return node != nullptr ? Run(context, node->mDlgObjID, stepNow) : -1;
}

void DlgExecutor::Update() {
    const int32_t mask = GetRequestMask();
    DCArray<int32_t> finished;
    // The set may grow while it is walked (a script starts a dialog): walk by position over the
    // instances present, each kept alive by its own counted pointer.
    for (int32_t index = 0; index < mInstances.GetSize(); ++index) {
        Ptr<DlgInstance> instance = mInstances[index];
        if (instance->GetInstanceBool(DlgContext::kPausedKey)) {
            continue;
        }
        InstanceStep step(instance->GetDlg());
        for (int32_t requests = 0;;) {
            if (instance->Update() == DlgInstance::eResult_Finished) {
                finished.Push(instance->miUniqueID);
                break;
            }
            if (!instance->ProcessRequest(mask)) {
                break;
            }
            if (++requests == kMaxRequestsPerUpdate) {
                // Runaway: acts on requests without a node that relinquishes control.
                finished.Push(instance->miUniqueID);
                break;
            }
        }
    }
    for (int32_t id : finished) {
        RemoveInstance(id);
    }
    DCArray<int32_t> pending = std::move(mPendingRemovals);
    mPendingRemovals.ClearElements();
    for (int32_t id : pending) {
        RemoveInstance(id);
    }
}

Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t id) const {
    for (const Ptr<DlgInstance>& instance : mInstances) {
        if (instance->miUniqueID == id) {
            return instance;
        }
    }
    return nullptr;
}

void DlgExecutor::Stop(int32_t id, bool removeNow, bool notify) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        instance->TerminateCurrent();
        if (notify) {
            int32_t value = id;
            instance->mEndCallbacks.Call(&value, GetMetaClassDescription<int32_t>());
        }
    }
    if (removeNow) {
        RemoveInstance(id);
    } else {
        mPendingRemovals.Push(id);
    }
}

void DlgExecutor::RemoveInstance(int32_t id) {
    for (int32_t index = 0; index < mInstances.GetSize(); ++index) {
        if (mInstances[index]->miUniqueID != id) {
            continue;
        }
        Ptr<DlgInstance> instance = mInstances[index];
        OnInstanceEnd(instance);
        // OnInstanceEnd runs scripts, which may have changed the set.
        for (int32_t position = 0; position < mInstances.GetSize(); ++position) {
            if (mInstances[position].Get() == instance.Get()) {
                mInstances.RemoveElement(position);
                break;
            }
        }
        return;
    }
}

DCArray<int32_t> DlgExecutor::InstanceIds() const {
    DCArray<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : mInstances) {
        ids.Push(instance->miUniqueID);
    }
    return ids;
}

void DlgExecutor::RemoveAll() {
    for (int32_t id : InstanceIds()) {
        RemoveInstance(id);
    }
}

void DlgExecutor::StopAll() {
    for (int32_t id : InstanceIds()) {
        Stop(id, true, false);
    }
}

void DlgExecutor::StopAfterNodeCompletes(int32_t id, bool stop) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        instance->SetStopAfterNode(stop);
    }
}

void DlgExecutor::Pause(int32_t id) {
    SetPaused(id, true);
}

void DlgExecutor::Resume(int32_t id) {
    SetPaused(id, false);
}

void DlgExecutor::SetPaused(int32_t id, bool paused) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) {
        return;
    }
    instance->SetInstanceBool(DlgContext::kPausedKey, paused);
    Ptr<DlgInstance> innermost = instance->GetInnermostInstance();
    if (paused) {
        innermost->PauseCurrent();
    } else {
        innermost->ResumeCurrent();
    }
    // The clocks of the choices it offers stop and go on with it.
    DCArray<Ptr<DlgChoiceInstance>> choices;
    DlgGetPresentedChoices(Ptr<DlgContext>(instance.Get()), choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        if (paused) {
            choice->Pause();
        } else {
            choice->Resume();
        }
    }
}

void DlgExecutor::JumpInstance(int32_t id, const Handle<Dlg>& dlg, const DlgObjID& node, bool notify) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) {
        return;
    }
    if (notify) {
        int32_t value = id;
        instance->mEndCallbacks.Call(&value, GetMetaClassDescription<int32_t>());
    }
    DlgClearPresentedChoices(Ptr<DlgContext>(instance.Get()));
    instance->Jump(dlg, node, nullptr);
}

void DlgExecutor::Evaluate(const Ptr<DlgContext>& context, const DlgObjID& start, const DlgObjID& child) {
    NestedRun run(context ? context->GetDlg() : nullptr);
    if (!run.Admitted() || !context || context->GetDlg() == nullptr) {
        return;
    }
    DlgContext::RequestSnapshot* snapshot = context->SaveRequests();
    const uint32_t flags = mFlags;
    mFlags |= kFlag_FollowsJumps;
    // The dry run holds one nesting slot, whether it starts at a node or at a child's chain.
    const int32_t id = child.GetValue() == DlgObjID().GetValue()
                           ? RunAdmitted(context, start, false)
                           : RunChildAdmitted(context, start, child, false);
    const int32_t mask = GetRequestMask();
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        for (int32_t pass = 0; pass < 3; ++pass) {
            if (instance->Update() == DlgInstance::eResult_Finished || !instance->ProcessRequest(mask)) {
                break;
            }
        }
    }
    context->RestoreRequests(*snapshot);
    DlgContext::FreeRequestSnapshot(snapshot);
    RemoveInstance(id);
    mFlags = flags;
}

namespace {

// The nodes a dry run from start reaches that meet criteria; with haltOnFind the first only.
DCArray<DlgStructs::DlgObjIDAndDlg> Find(DlgExecutor& executor, const Ptr<DlgContext>& context,
                                         const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                         const DlgObjID& start, const DlgObjID& child, bool variant,
                                         bool haltOnFind) {
    DCArray<DlgStructs::DlgObjIDAndDlg> found;
    const Handle<Dlg> target = !dlg.IsEmpty() ? dlg : (context ? context->GetDlgHandle() : Handle<Dlg>());
    if (!context || LoadedDlg(target) == nullptr) {
        return found;
    }
    Ptr<DlgContext> evaluation(new DlgContext(*context, target));
    evaluation->SetMode(variant ? DlgContext::eMode_EvaluateCountingVisits : DlgContext::eMode_Evaluate);
    Ptr<DlgContextVisitor> visitor = evaluation->AddVisitor(DlgVisitorNodeFinderCritFactory::Get());
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(visitor.Get());
    finder->mCriteria = criteria;
    finder->mbHaltOnFind = haltOnFind;
    executor.Evaluate(evaluation, start, child);
    found = finder->mFound;
    return found;
}

} // namespace

DlgNodeAndDlg DlgEvaluateToNode(DlgExecutor& executor, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                                bool variant) {
    DlgNodeAndDlg result;
    DCArray<DlgStructs::DlgObjIDAndDlg> found =
        Find(executor, context, dlg, criteria, start, child, variant, true);
    if (found.GetSize() > 0) {
        if (Dlg* dialog = LoadedDlg(found[0].mDlg)) {
            result.mpNode = dialog->FindNode(found[0].mID);
            result.mhDlg = found[0].mDlg;
        }
    }
    return result;
}

void DlgCollectNodes(DlgExecutor& executor, DCArray<DlgStructs::DlgObjIDAndDlg>& out,
                     const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                     const DlgObjID& start, const DlgObjID& child, bool variant) {
    for (const DlgStructs::DlgObjIDAndDlg& entry :
         Find(executor, context, dlg, criteria, start, child, variant, false)) {
        out.Push(entry);
    }
}

namespace {

bool LeadsToUnplayed(DlgExecutor& executor, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                     const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                     int32_t depth, bool skipVisitedChoices, Set<DlgObjID, DlgObjIDLess>& visited) {
    if (depth < 0) {
        return false;
    }
    DCArray<DlgStructs::DlgObjIDAndDlg> found;
    DlgCollectNodes(executor, found, context, dlg, criteria, start, child, false);
    for (const DlgStructs::DlgObjIDAndDlg& entry : found) {
        if (context->GetVisitCount(entry.mID) == 0) {
            return true;
        }
    }
    if (depth == 0) {
        return false;
    }
    // Searching on through choices is nested like a run: a Choices node whose choices lead back
    // to it, searched again at every level (and several times per level), would otherwise take
    // the caller's depth, which a script gives, as the depth of recursion and fan out at each
    // level. Past the bounds on nested runs the answer is no.
    NestedRun level(LoadedDlg(!dlg.IsEmpty() ? dlg : context->GetDlgHandle()));
    if (!level.Admitted()) {
        return false;
    }
    static const DlgNodeCriteria sChoices = [] {
        DlgNodeCriteria criteria;
        criteria.AddClassID(DlgNodeClass::eNodeChoices);
        return criteria;
    }();
    DCArray<DlgStructs::DlgObjIDAndDlg> choicesNodes;
    DlgCollectNodes(executor, choicesNodes, context, dlg, sChoices, start, child, false);
    for (const DlgStructs::DlgObjIDAndDlg& entry : choicesNodes) {
        Dlg* dialog = LoadedDlg(entry.mDlg);
        DlgNode* node = dialog != nullptr ? dialog->FindNode(entry.mID) : nullptr;
        if (node == nullptr) {
            continue;
        }
        if (skipVisitedChoices && visited.find(entry.mID) != visited.end()) {
            continue;
        }
        visited.insert(entry.mID);
        Set<Ptr<DlgChild>> children;
        node->CollectChildren(children);
        for (const Ptr<DlgChild>& each : children) {
            Ptr<DlgChildInstance> instance;
            each->CreateInstance(instance, context, entry.mDlg, node, each->mDlgObjID);
            if (instance && instance->IsVisible(*each, context) &&
                LeadsToUnplayed(executor, context, entry.mDlg, criteria, entry.mID, each->mDlgObjID,
                                depth - 1, skipVisitedChoices, visited)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool DlgLeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                            const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                            int32_t depth, bool skipVisitedChoices) {
    if (!context) {
        return false;
    }
    Set<DlgObjID, DlgObjIDLess> visited;
    if (start.GetValue() != DlgObjID().GetValue()) {
        visited.insert(start);
    }
    return LeadsToUnplayed(executor, context, dlg, criteria, start, child, depth, skipVisitedChoices,
                           visited);
}

bool DlgEvaluateDownstream(const DlgDownstreamVisibilityConditions& conditions,
                           const Ptr<DlgNodeInstance>& instance, int32_t& evalsLeft, DlgNode* node,
                           DlgChild* child, const Ptr<DlgContext>& asking) {
    const uint32_t wanted = conditions.mNodeTypeFlags.mFlags;
    if (wanted == 0) {
        return true;
    }
    Ptr<DlgContext> context = instance ? Ptr<DlgContext>(instance.Get()) : asking;
    DlgManager* manager = DlgManager::GetGlobal();
    if (!context || context->GetDlg() == nullptr || manager == nullptr) {
        return false;
    }
    // Past the nested-node bound the look-ahead could make no node: the answer is known, as
    // with a spent node budget, without building the evaluation.
    if (gNestedRuns > 0 || gSteps > 0) {
        if (!NestedNodesLeft()) {
            return false;
        }
    }
    DlgNodeCriteria criteria;
    for (int32_t classID = 0; classID < 32; ++classID) {
        if ((DlgNodeClassBit(classID) & wanted) != 0) {
            criteria.AddClassID(classID);
        }
    }
    Ptr<DlgContext> evaluation(new DlgContext(context->GetDlgHandle(), DlgContext::eMode_Evaluate, manager,
                                              context->GetStateProps()));
    evaluation->SetNodeBudget(evalsLeft);
    bool found = false;
    if (node != nullptr) {
        const DlgObjID& start = child != nullptr ? child->GetLink().mDlgObjID : node->GetNext().mDlgObjID;
        found = DlgEvaluateToNode(*manager, evaluation, Handle<Dlg>(), criteria, start, DlgObjID(), false)
                    .mpNode != nullptr;
    }
    evalsLeft = evaluation->GetNodeBudget();
    return found;
}

void DlgExecutor::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const DlgInstance* previous = nullptr;
    for (const Ptr<DlgInstance>& instance : mInstances) {
        ENGINE_VALIDATE_CHECK(instance, "an executor holds no empty instance slot");
        ENGINE_VALIDATE_CHECK(previous == nullptr ||
                                  std::less<const DlgInstance*>()(previous, instance.Get()),
                              "an executor's instances are ordered by pointer value, each once");
        instance->Validate();
        previous = instance.Get();
    }
}
