/*
 * Counts each context and node instance it is shown and passes every real node, paired with its
 * instance's id, to the delegates in mCallbacks; the static factory makes a fresh visitor per
 * call.
 */
#include "GameEngine/Dialog/Runtime/DlgVisitorNodeCallback.h"

#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"

void DlgVisitorNodeCallback::VisitContext(const Ptr<DlgContext>&) {
    ++mNumVisits;
}

void DlgVisitorNodeCallback::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mNumVisits;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node == nullptr) {
        return;
    }
    // A local: the address given to the delegates holds only during the call.
    DlgNodeAndInstanceID visited{node, instance->miUniqueID};
    mCallbacks.Call(&visited, GetMetaClassDescription<DlgNodeAndInstanceID>());
}

void DlgVisitorNodeCallbackFactory::CreateVisitor(Ptr<DlgContextVisitor>& out) {
    out = Ptr<DlgContextVisitor>(new DlgVisitorNodeCallback());
}

DlgVisitorNodeCallbackFactory& DlgVisitorNodeCallbackFactory::Get() {
    static DlgVisitorNodeCallbackFactory sFactory;
    return sFactory;
}
