/*
 * Builds the run-time objects for the dialog model's nodes and their children, through the
 * CreateInstance override of each kind. Node kinds go through one template, plain children through
 * one helper, and children with an instance class of their own repeat the helper's steps. Each
 * function clears out first, so a null result is the sign that nothing was made. Those that do
 * make an object store it in out before the second set-up call. Neither the dialog handle nor the
 * node is checked here.
 */
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChorePlayer.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceOrganizer.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceSequence.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstancesSimple.h"

// The factories the model declares: each node kind makes its run-time instance and initialises
// it; each child kind makes its child instance and binds its visibility. Kinds whose run-time
// counterpart is not part of the runtime yet make none, which ends the dialog at that node.

namespace {

// Instance has to derive from DlgNodeInstance and be constructible from parent, dialog and a plain
// DlgNode pointer. Without a parent context nothing is made and out stays null.
template <typename Instance>
void Make(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node) {
    // Lets go of whatever the caller's pointer held before, so an old instance cannot be mistaken
    // for the result.
    out = nullptr;
    if (parent) {
        out = static_cast<DlgNodeInstance*>(new Instance(parent, dlg, node));
        // Runs after out holds the object. If set-up code takes a counted pointer to the instance
        // and drops it again, the count falls back to the one out holds and not to zero, which
        // would delete the instance in the middle of the call.
        out->Initialize();
    }
}

// For children that need nothing beyond the base DlgChildInstance. The child object itself is not
// passed, only its parent node and its id, so one helper can serve unrelated child kinds.
void MakeChild(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
               DlgNode* parentNode, const DlgObjID& childID) {
    out = nullptr;
    if (parent) {
        out = new DlgChildInstance(parent, dlg, parentNode, childID);
        out->BindVisibilityConditions();
    }
}

} // namespace

// The node kinds differ only in the template argument. As each instance class takes the same three
// arguments, with the node as a plain DlgNode, the compiler does not notice a kind paired with the
// wrong instance class.
void DlgNodeStart::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                  const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceStart>(out, parent, dlg, this);
}

void DlgNodeExit::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                 const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceExit>(out, parent, dlg, this);
}

// Notes, text, marker, storyboard and stats nodes share one instance class. Behaviour added to
// DlgNodeInstancePassive therefore reaches all five; a kind that needs its own has to get a class
// of its own here.
void DlgNodeNotes::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                  const Handle<Dlg>& dlg) {
    Make<DlgNodeInstancePassive>(out, parent, dlg, this);
}

void DlgNodeText::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                 const Handle<Dlg>& dlg) {
    Make<DlgNodeInstancePassive>(out, parent, dlg, this);
}

void DlgNodeMarker::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                   const Handle<Dlg>& dlg) {
    Make<DlgNodeInstancePassive>(out, parent, dlg, this);
}

void DlgNodeStoryBoard::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                       const Handle<Dlg>& dlg) {
    Make<DlgNodeInstancePassive>(out, parent, dlg, this);
}

// The stats node itself gets an instance although its Cohort children make none, so code that
// handles those children must expect null from their CreateInstance.
void DlgNodeStats::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                  const Handle<Dlg>& dlg) {
    Make<DlgNodeInstancePassive>(out, parent, dlg, this);
}

void DlgNodeLogic::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                  const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceLogic>(out, parent, dlg, this);
}

void DlgNodeScript::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                   const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceScript>(out, parent, dlg, this);
}

void DlgNodeWait::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                 const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceWait>(out, parent, dlg, this);
}

void DlgNodeChoices::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                    const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceChoices>(out, parent, dlg, this);
}

void DlgNodeCancelChoices::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                          const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceCancelChoices>(out, parent, dlg, this);
}

void DlgNodeConditional::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceConditional>(out, parent, dlg, this);
}

void DlgNodeChore::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                  const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceChore>(out, parent, dlg, this);
}

void DlgNodeExchange::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                     const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceExchange>(out, parent, dlg, this);
}

void DlgNodeIdle::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                 const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceIdle>(out, parent, dlg, this);
}

void DlgNodeJump::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                 const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceJump>(out, parent, dlg, this);
}

void DlgNodeSequence::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                     const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceSequence>(out, parent, dlg, this);
}

void DlgNodeParallel::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                     const Handle<Dlg>& dlg) {
    Make<DlgNodeInstanceParallel>(out, parent, dlg, this);
}

// Repeats the steps of MakeChild because that helper always builds the base class. A change to the
// order of steps there has to be made here too, and in the element and choice versions below.
void DlgConditionalCase::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dlg, DlgNode* parentNode,
                                        const DlgObjID& childID) {
    out = nullptr;
    if (parent) {
        out = new DlgConditionalCaseInstance(parent, dlg, parentNode, childID);
        out->BindVisibilityConditions();
    }
}

void DlgNodeSequence::Element::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                                              const Handle<Dlg>& dlg, DlgNode* parentNode,
                                              const DlgObjID& childID) {
    out = nullptr;
    if (parent) {
        // Kept as a pointer to the derived type, because mElemData is filled in through it before
        // the object is handed to out as a DlgChildInstance.
        auto* element = new DlgNodeInstanceSequence::ElemInstance(parent, dlg, parentNode, childID);
        // The id is also a constructor argument, but the element data has its own copy. It is
        // written before the visibility conditions are bound, so the element data already names
        // its element when binding runs.
        element->mElemData.mElemID = childID;
        out = element;
        out->BindVisibilityConditions();
    }
}

// Follows the sequence element step by step but builds the ElemInstance nested in
// DlgNodeInstanceParallel. The two nested classes share a name and not a type, so the qualifier
// decides which one is made.
void DlgNodeParallel::PElement::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                                               const Handle<Dlg>& dlg, DlgNode* parentNode,
                                               const DlgObjID& childID) {
    out = nullptr;
    if (parent) {
        auto* element = new DlgNodeInstanceParallel::ElemInstance(parent, dlg, parentNode, childID);
        element->mElemData.mElemID = childID;
        out = element;
        out->BindVisibilityConditions();
    }
}

void DlgChoice::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                               const Handle<Dlg>& dlg, DlgNode* parentNode, const DlgObjID& childID) {
    out = nullptr;
    if (parent) {
        // Unlike the other children, a choice also passes itself, so its instance gets the model
        // object directly and not only the id. The pointer is not a counted one on this side, so
        // the call does nothing here to keep the choice alive.
        out = new DlgChoiceInstance(parent, dlg, parentNode, childID, this);
        out->BindVisibilityConditions();
    }
}

// The children before and after the choices use the plain child instance; what tells them apart at
// run time is the child id passed on.
void DlgChoicesChildPre::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dlg, DlgNode* parentNode,
                                        const DlgObjID& childID) {
    MakeChild(out, parent, dlg, parentNode, childID);
}

void DlgChoicesChildPost::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                                         const Handle<Dlg>& dlg, DlgNode* parentNode,
                                         const DlgObjID& childID) {
    MakeChild(out, parent, dlg, parentNode, childID);
}

// Never run: a chain under it starts at the node it links to.
void DlgFolderChild::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>&, const Handle<Dlg>&,
                                    DlgNode*, const DlgObjID&) {
    // Cleared even though nothing is made, so a pointer that still held another child's instance
    // does not come back looking like a result.
    out = nullptr;
}

// Never run: a chain under it starts at the node it links to.
void DlgNodeStats::Cohort::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>&,
                                          const Handle<Dlg>&, DlgNode*, const DlgObjID&) {
    out = nullptr;
}
