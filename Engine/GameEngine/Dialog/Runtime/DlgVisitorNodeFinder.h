// DlgVisitorNodeFinderCrit: the visitor of evaluation runs that records the nodes meeting a
// node criteria. With mbHaltOnFind (the default) it stops the run at its first match: the node
// instance is marked to halt and a halt request is queued, so the dry run goes no further.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Dialog/Model/DlgConditions.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgInstance.h"

class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

    DlgNodeCriteria mCriteria;
    bool mbHaltOnFind = true;
    DCArray<DlgStructs::DlgObjIDAndDlg> mFound;
};

class DlgVisitorNodeFinderCritFactory : public DlgContextVisitorFactory {
public:
    void CreateVisitor(Ptr<DlgContextVisitor>& out) override;
    // The one factory of the class.
    static DlgVisitorNodeFinderCritFactory& Get();
};
