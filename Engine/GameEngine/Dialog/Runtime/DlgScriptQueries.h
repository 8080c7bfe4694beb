// The questions scripts ask of a dialog without running it: the first node of given classes a
// dry run from a node (or through a child) reaches, and the chore the next chore-playing node
// would play. Each runs one evaluation (see DlgEvaluateToNode) with the global dialog manager's
// executor in a context of its own, made and dropped by the call.
//
// Without a dialog, a dialog that does not load, neither a start node nor a start child, or
// without a dialog manager (the dialog-tree system off) the answer is the empty result (no node,
// no dialog; the empty chore handle), and nothing is evaluated. A start node wins over a start
// child when both are given.
//
// Threads: main thread only. The node pointers are borrowed from the dialog, which must stay
// loaded for the call.
#pragma once

#include "Containers/Templates/Set.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"

#include <cstdint>

class Chore;

// The first node reached that criteria accept; variant: the nodes reached count their visits.
DlgNodeAndDlg DlgQueryFromObject(const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria, DlgNode* startNode,
                                 DlgChild* startChild, bool variant);
// As DlgQueryFromObject for one node class (DlgNodeClass ids; eNodeClassAll matches every node).
DlgNodeAndDlg DlgQueryNodeOfClass(const Handle<Dlg>& dlg, int32_t classID, DlgNode* startNode,
                                  DlgChild* startChild, bool variant);
// As DlgQueryFromObject for any class of classIDs.
DlgNodeAndDlg DlgQueryNodeOfClasses(const Handle<Dlg>& dlg, const Set<int32_t>& classIDs, DlgNode* startNode,
                                    DlgChild* startChild, bool variant);
// The chore of the first Chore, Exchange or Idle node reached; empty when none is reached or
// the node has no chore.
Handle<Chore> DlgQueryNextChore(const Handle<Dlg>& dlg, DlgNode* startNode, DlgChild* startChild,
                                bool variant);
