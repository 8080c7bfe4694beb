// The run-time side of Choices and CancelChoices nodes. A Choices node does not wait: in one step
// it works out which of its choices are visible and lead to something to do, makes a
// DlgChoiceInstance for each, registers them with the dialog run, tells the scripts that choices
// are available and is done. Scripts list the registered choices and select one by setting its
// input; the dialog manager tests the registered choices of every running dialog each update and
// turns a taken choice into a jump request carrying the pre-choice chain, the choice's chain and
// the post-choice chain. A CancelChoices node withdraws everything registered.
//
// The registry lives in the run's shared instance properties, so every context of one run sees
// it: a nested set under kPresentedChoicesKey holding, per Choices node id, the array of choice
// instances that node presented, in presentation order.
//
// Invariants: a node's entry is replaced when the node is reached again, removed when one of its
// choices is taken, emptied (every node) by CancelChoices and by a jump of the dialog from
// outside, and the whole registry goes when an executing run ends. A choice is taken at most
// once.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

class DlgChoice;
class DlgNodeChoices;
class DlgNodeExchange;
class DlgNodeInstanceChoices;

class DlgChoiceInstance : public DlgConditionSetInstance, public DlgChildInstance {
public:
    DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* parentNode,
                      const DlgObjID& childID, const DlgConditionSet* conditions);

    // The presenting Choices node; null when there is no presenting instance, its dialog does
    // not load or the node is not a Choices node.
    DlgNodeChoices* GetChoicesNode() const;
    // The choice in that node; null when missing.
    DlgChoice* GetChoice() const;
    // The localized text of the first line of the first Exchange the choice leads to; empty
    // when there is none.
    String GetText() const;

    DlgObjID mChoicesNodeID;
    DlgObjID mChoiceID;
    PropertySet mDisplayProps;
    Ptr<DlgNodeInstanceChoices> mpChoicesInstance;
};
ENGINE_TYPE_NAME(DlgChoiceInstance);

template <>
struct PtrTraits<DlgChoiceInstance>
    : PtrHookCountedDeleting<DlgChoiceInstance, &DlgChoiceInstance::mRefCount> {};

class DlgNodeInstanceChoices : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    // A choice (DlgChoiceInstance), or the pre- or post-choice child (plain child instance);
    // null when the node or the child is gone.
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;

    // The visible choices of the node, in the node's order.
    void GatherVisibleChoiceIDs(DCArray<DlgObjID>& out);
    // Makes, fills and registers the choice instances of ids that lead somewhere, then tells the
    // scripts when any of them waits on an input.
    void PresentChoices(const DCArray<DlgObjID>& ids);

    // Where the evaluation runs that test the choices are made.
    DlgExecutor mEvalExecutor;
};

template <>
struct PtrTraits<DlgNodeInstanceChoices>
    : PtrHookCountedDeleting<DlgNodeInstanceChoices, &DlgNodeInstanceChoices::mRefCount> {};

class DlgNodeInstanceCancelChoices : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

// Instance-property key of the registry (a nested PropertySet).
inline constexpr uint64_t kDlgPresentedChoicesKey = 0x0F3D0C717CE0A3D1ull;

// Every registered choice of context's run: node after node in node-id order, each node's
// choices in registration order (out is cleared first).
void DlgGetPresentedChoices(const Ptr<DlgContext>& context, DCArray<Ptr<DlgChoiceInstance>>& out);
// Turns the taken choices of dialog into jump requests and drops the entries of their nodes.
void DlgProcessSelectedChoices(const Ptr<DlgInstance>& dialog);
// Empties the registry of context's run and tells the scripts the choices changed.
void DlgClearPresentedChoices(const Ptr<DlgContext>& context);
// Removes the registry of context's run, without telling anyone.
void DlgRemovePresentedChoices(const Ptr<DlgContext>& context);

// Whether choice of node leads to a node that does something and, when it does, what the choice
// shows: the user properties the presentation file names ("module_dlg_choice_presentation.prop";
// every key when it names none), met from node through the choice up to the first jump taken,
// copied into out. probe and collect are evaluation contexts of the dialog; collect gets the
// collecting visitor.
bool DlgCollectChoiceDisplay(DlgExecutor& executor, const Ptr<DlgContext>& probe,
                             const Ptr<DlgContext>& collect, DlgNode& node, DlgChild& choice,
                             PropertySet& out);

// The first Exchange that a dry run from child of node reaches (dlg: the dialog; empty for the
// context's), with its dialog; textMode counts visits on the way.
struct DlgExchangeAndDlg {
    DlgNodeExchange* mpNode = nullptr;
    Handle<Dlg> mhDlg;
};
DlgExchangeAndDlg DlgFindFirstExchange(DlgExecutor& executor, const Ptr<DlgContext>& context,
                                       const Handle<Dlg>& dlg, const DlgObjID& node, const DlgObjID& child,
                                       bool textMode);
