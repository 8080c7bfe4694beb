// DlgVisitorNodeFinderCrit: the visitor of evaluation runs that records the nodes meeting a
// node criteria. With mbHaltOnFind (the default) it stops the run at its first match: the node
// instance is marked to halt and a halt request is queued, so the dry run goes no further.
// DlgVisitorNodeFinder<Kind> does the same for the first node of one kind (the Choices runtime
// looks for the first Exchange a choice leads to).
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Dialog/Model/DlgConditions.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgInstance.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"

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

template <typename Kind>
class DlgVisitorNodeFinder : public DlgContextVisitor {
public:
    void VisitContext(const Ptr<DlgContext>&) override { ++mNumVisits; }
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override {
        ++mNumVisits;
        auto* node = instance ? dynamic_cast<Kind*>(instance->GetNode()) : nullptr;
        if (node == nullptr) {
            return;
        }
        mpFoundNode = node;
        mhFoundDlg = instance->GetDlgHandle();
        instance->mbHaltRequested = true;
        if (DlgRequestQueue* queue = instance->GetRequests()) {
            queue->Push(DlgRequest::eDlgRequest_Halt, DlgRequest::kHaltPriority);
        }
    }

    Kind* mpFoundNode = nullptr;
    Handle<Dlg> mhFoundDlg;
};

template <typename Kind>
class DlgVisitorNodeFinderFactory : public DlgContextVisitorFactory {
public:
    void CreateVisitor(Ptr<DlgContextVisitor>& out) override {
        out = Ptr<DlgContextVisitor>(new DlgVisitorNodeFinder<Kind>());
    }
    // The one factory of the class.
    static DlgVisitorNodeFinderFactory& Get() {
        static DlgVisitorNodeFinderFactory sFactory;
        return sFactory;
    }
};
