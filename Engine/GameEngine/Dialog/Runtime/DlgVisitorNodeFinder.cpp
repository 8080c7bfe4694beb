/*
 * Tests each visited node against mCriteria, appends matches to mFound and, with mbHaltOnFind set,
 * asks the run to stop through both the instance's flag and its request queue.
 */
#include "GameEngine/Dialog/Runtime/DlgVisitorNodeFinder.h"

#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"

void DlgVisitorNodeFinderCrit::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mNumVisits;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node == nullptr || !mCriteria.Test(node)) {
        return;
    }
    // mFound is not searched first, so without halting a node passed twice is recorded twice.
    mFound.Push(DlgStructs::DlgObjIDAndDlg{node->mDlgObjID, instance->GetDlgHandle()});
    if (mbHaltOnFind) {
        instance->mbHaltRequested = true;
        // An instance without a queue still carries the flag.
        if (DlgRequestQueue* queue = instance->GetRequests()) {
            queue->Push(DlgRequest::eDlgRequest_Halt, DlgRequest::kHaltPriority);
        }
    }
}

void DlgVisitorNodeFinderCritFactory::CreateVisitor(Ptr<DlgContextVisitor>& out) {
    out = Ptr<DlgContextVisitor>(new DlgVisitorNodeFinderCrit());
}

DlgVisitorNodeFinderCritFactory& DlgVisitorNodeFinderCritFactory::Get() {
    static DlgVisitorNodeFinderCritFactory sFactory;
    return sFactory;
}
