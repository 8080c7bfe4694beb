// The node kinds that run one of their chains as a dialog of its own: Conditional (the first case
// whose conditions hold) and Jump (the chain it jumps to, when it returns afterwards). The
// organizer owns an executor and gives them one shared step: ask the kind which chain to run,
// start it as a nested dialog instance with the node instance as its parent context, and advance
// the executor until the nested dialog is over.
//
// Invariants: the nested dialogs live only in mExecutor and are stepped only from the node
// instance's own Update. A node is never left Pending by a chain that could not be started.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Map.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"

class DlgNodeInstanceOrganizer {
public:
    virtual ~DlgNodeInstanceOrganizer() = default;

    // The first node of the chain to run (the null id for none); outChildID the chosen child.
    // With notifyVisitors the chosen child's instance is shown to the visitors; with
    // notifyAndMark its begin callbacks run and its use is recorded. inoutDlg, when given,
    // receives the dialog the chain belongs to.
    virtual DlgObjID ChooseChain(int32_t mode, DlgObjID& outChildID, bool notifyVisitors, bool notifyAndMark,
                                 Handle<Dlg>* inoutDlg) = 0;

    // The shared step, after the kind's own start.
    int32_t UpdateOrganized(DlgNodeInstance& self);

    DlgExecutor mExecutor;
};

class DlgConditionalCaseInstance : public DlgChildInstance {
public:
    using DlgChildInstance::DlgChildInstance;
};
ENGINE_TYPE_NAME(DlgConditionalCaseInstance);

template <>
struct PtrTraits<DlgConditionalCaseInstance>
    : PtrHookCountedDeleting<DlgConditionalCaseInstance, &DlgConditionalCaseInstance::mRefCount> {};

class DlgNodeInstanceConditional : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    void Initialize() override;
    int32_t Update() override;
    void GetActiveInstance(Ptr<DlgNodeInstance>& out) override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    void Terminate() override;
    void GetSubInstance(Ptr<DlgInstance>& out) override;
    bool FindNextChild(DlgObjID& outChildID) override;
    DlgObjID ChooseChain(int32_t mode, DlgObjID& outChildID, bool notifyVisitors, bool notifyAndMark,
                         Handle<Dlg>* inoutDlg) override;

    // Drops the case instances and makes a fresh one for every case.
    void ResetCases() { BuildCaseInstances(); }

    Map<DlgObjID, Ptr<DlgConditionalCaseInstance>, DlgObjIDLess> mCaseInstances;

private:
    void BuildCaseInstances();
};

class DlgNodeInstanceJump : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node);

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    void GetActiveInstance(Ptr<DlgNodeInstance>& out) override;
    DlgObjID ChooseChain(int32_t mode, DlgObjID& outChildID, bool notifyVisitors, bool notifyAndMark,
                         Handle<Dlg>* inoutDlg) override;

    DlgObjID GetTargetID();
    Handle<Dlg> GetTargetDlg();
    // Whether the target exists in dlg and, with obey, is visible to owner.
    static bool IsTargetVisible(const Handle<Dlg>& dlg, const DlgObjID& target, const Ptr<DlgContext>& owner,
                                bool obey);
};
