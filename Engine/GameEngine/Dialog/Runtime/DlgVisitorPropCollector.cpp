/*
 * Reads the properties of kind mPropsKind from each visited node and child and merges them into
 * mProps through AddProps. The kind and the filter keys are read afresh at each visit, so the
 * creator sets both before the run starts.
 */
#include "GameEngine/Dialog/Runtime/DlgVisitorPropCollector.h"

#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"

DlgVisitorPropCollector::DlgVisitorPropCollector() {
    // The handle names the member set itself, so keys added to mKeyFilter later need no new
    // handle.
    mKeyFilter.GetHandle(mhKeyFilter);
}

void DlgVisitorPropCollector::VisitContext(const Ptr<DlgContext>&) {
    ++mNumVisits;
}

void DlgVisitorPropCollector::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mNumVisits;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node != nullptr && node->mDlgObjectProps.HasProps(mPropsKind)) {
        if (PropertySet* props = node->mDlgObjectProps.GetProps(mPropsKind)) {
            AddProps(*props);
        }
    }
}

void DlgVisitorPropCollector::VisitChildInstance(const Ptr<DlgChildInstance>& instance) {
    ++mNumVisits;
    DlgChild* child = instance ? instance->GetChild() : nullptr;
    if (child != nullptr && child->mDlgObjectProps.HasProps(mPropsKind)) {
        if (PropertySet* props = child->mDlgObjectProps.GetProps(mPropsKind)) {
            AddProps(*props);
        }
    }
}

void DlgVisitorPropCollector::AddProps(PropertySet& props) {
    // An empty handle means no filter. Passing mhKeyFilter while it names no keys would ask for a
    // filter that lists nothing, hence the count.
    const Handle<PropertySet> filter = mKeyFilter.GetNumKeys(false) > 0 ? mhKeyFilter : Handle<PropertySet>();
    mProps.ImportKeyValues(props, true, false, filter, true, false);
}

void DlgVisitorPropCollectorFactory::CreateVisitor(Ptr<DlgContextVisitor>& out) {
    out = Ptr<DlgContextVisitor>(new DlgVisitorPropCollector());
}

DlgVisitorPropCollectorFactory& DlgVisitorPropCollectorFactory::Get() {
    static DlgVisitorPropCollectorFactory sFactory;
    return sFactory;
}
