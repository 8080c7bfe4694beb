/*
 * Answers script questions by a dry run to the first node that matches. The class queries only
 * build criteria and pass on to DlgQueryFromObject, which sets up the context and the start point;
 * DlgQueryNextChore then reads the chore from the node found. Failures travel up as the empty
 * result, so callers test mpNode before using it.
 */
#include "GameEngine/Dialog/Runtime/DlgScriptQueries.h"

#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"

// variant does two things: it selects the evaluation mode that counts visits, and it is passed on
// to the evaluation itself.
DlgNodeAndDlg DlgQueryFromObject(const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria, DlgNode* startNode,
                                 DlgChild* startChild, bool variant) {
    DlgManager* manager = DlgManager::GetGlobal();
    // EnsureLoaded comes after the empty test and before GetObject, so a dialog not yet in memory
    // is loaded by the query.
    if (manager == nullptr || dlg.IsEmpty() || !dlg.EnsureLoaded() ||
        (startNode == nullptr && startChild == nullptr)) {
        return DlgNodeAndDlg();
    }
    Dlg* dialog = dlg.GetObject();
    if (dialog == nullptr) {
        return DlgNodeAndDlg();
    }
    // A context of its own, with its own id and the shared dialog state: the dry run must not
    // touch any running instance.
    Ptr<DlgContext> context(
        new DlgContext(dlg, variant ? DlgContext::eMode_EvaluateCountingVisits : DlgContext::eMode_Evaluate,
                       manager, nullptr));
    // A start node needs no child, so the null child id is passed. A start child is instead given
    // as its parent node's id together with its own.
    if (startNode != nullptr) {
        return DlgEvaluateToNode(*manager, context, Handle<Dlg>(), criteria, startNode->mDlgObjID, DlgObjID(),
                                 variant);
    }
    // A child held by a folder (or by no node of the dialog) has the null owner id, from which
    // the run finds nothing.
    return DlgEvaluateToNode(*manager, context, Handle<Dlg>(), criteria,
                             dialog->GetParentNodeID(startChild->mDlgObjID), startChild->mDlgObjID, variant);
}

DlgNodeAndDlg DlgQueryNodeOfClass(const Handle<Dlg>& dlg, int32_t classID, DlgNode* startNode,
                                  DlgChild* startChild, bool variant) {
    DlgNodeCriteria criteria;
    criteria.AddClassID(classID);
    return DlgQueryFromObject(dlg, criteria, startNode, startChild, variant);
}

DlgNodeAndDlg DlgQueryNodeOfClasses(const Handle<Dlg>& dlg, const Set<int32_t>& classIDs, DlgNode* startNode,
                                    DlgChild* startChild, bool variant) {
    DlgNodeCriteria criteria;
    for (int32_t classID : classIDs) {
        criteria.AddClassID(classID);
    }
    return DlgQueryFromObject(dlg, criteria, startNode, startChild, variant);
}

Handle<Chore> DlgQueryNextChore(const Handle<Dlg>& dlg, DlgNode* startNode, DlgChild* startChild,
                                bool variant) {
    // These classes and the cases of the switch below belong together: a class added here without
    // a case would end the search at its node and yield the empty handle.
    Set<int32_t> classes;
    classes.insert(DlgNodeClass::eNodeChore);
    classes.insert(DlgNodeClass::eNodeExchange);
    classes.insert(DlgNodeClass::eNodeIdle);
    const DlgNodeAndDlg found = DlgQueryNodeOfClasses(dlg, classes, startNode, startChild, variant);
    if (found.mpNode == nullptr) {
        return Handle<Chore>();
    }
    // The casts are unchecked and rely on GetType naming the node's real class. Each class keeps
    // its chore in a different member; for an Idle node it is the idle itself.
    switch (found.mpNode->GetType()) {
    case DlgNodeClass::eNodeChore:
        return static_cast<DlgNodeChore*>(found.mpNode)->mChore;
    case DlgNodeClass::eNodeExchange:
        return static_cast<DlgNodeExchange*>(found.mpNode)->mhChore;
    case DlgNodeClass::eNodeIdle:
        return static_cast<DlgNodeIdle*>(found.mpNode)->mhIdle;
    default:
        return Handle<Chore>();
    }
}
