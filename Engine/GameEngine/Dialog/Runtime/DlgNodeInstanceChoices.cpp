/*
 * Presents the choices of a choices node and later acts on the ones taken. Update gathers the
 * visible choices, keeps those that lead to an action, and stores an instance of each in a
 * registry nested in the run's instance properties, keyed by node id. The node is then Done
 * without waiting for a selection. DlgProcessSelectedChoices tests the stored choices afterwards,
 * queues a jump for each one whose conditions hold and removes the entries of their nodes.
 * Cancelling and removal work on the same registry, and DlgManager callbacks announce changes to
 * it.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"

#include "Containers/Templates/Set.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "GameEngine/Dialog/Runtime/DlgVisitorNodeFinder.h"
#include "GameEngine/Dialog/Runtime/DlgVisitorPropCollector.h"
#include "GameEngine/Script/ScriptManager.h"

#include <vector>

namespace dlg_choices_detail {

using ChoiceArray = DCArray<Ptr<DlgChoiceInstance>>;

// The presentation file naming the keys a choice shows.
constexpr const char kPresentationPropsName[] = "module_dlg_choice_presentation.prop";

// An id counts as null when its value equals that of a default-constructed one.
bool IsNull(const DlgObjID& id) {
    return id.GetValue() == DlgObjID().GetValue();
}

// The nested registry set of context's run; created when create is set. Null without
// instance properties.
PropertySet* Registry(DlgContext& context, bool create) {
    PropertySet* props = context.GetInstanceProps();
    if (props == nullptr) {
        return nullptr;
    }
    const Symbol key(kDlgPresentedChoicesKey);
    PropertySet* registry = props->GetKeyValue<PropertySet>(key, false);
    if (registry == nullptr && create) {
        props->SetKeyValue(key, PropertySet());
        // The temporary passed to SetKeyValue ends with that statement, so the pointer to return
        // has to come from a second lookup.
        registry = props->GetKeyValue<PropertySet>(key, false);
    }
    return registry;
}

// The member pointer selects which of the manager's callback lists to call. Callbacks receive the
// address of the parameter id, which is valid only until Call returns.
void CallWithID(Callbacks DlgManager::*ring, int32_t id) {
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        (manager->*ring).Call(&id, GetMetaClassDescription<int32_t>());
    }
}

const String& DialogName(DlgContext& context) {
    // A static string, because the function returns a reference and needs something that outlives
    // the call when the dialog is gone.
    static const String sEmpty;
    Dlg* dialog = context.GetDlg();
    return dialog != nullptr ? dialog->mName : sEmpty;
}

} // namespace dlg_choices_detail

// --- Choice instances ---

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                     DlgNode* parentNode, const DlgObjID& childID,
                                     const DlgConditionSet* conditions)
    : DlgConditionSetInstance(conditions), DlgChildInstance(parent, dlg, parentNode, childID) {}

// Finds the node by id on each call instead of keeping a pointer. The answer is null when no
// choices instance was set, the dialog or node is gone, or the id now belongs to another kind of
// node.
DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() const {
    if (!mpChoicesInstance) {
        return nullptr;
    }
    Dlg* dialog = mpChoicesInstance->GetDlg();
    return dialog != nullptr ? dynamic_cast<DlgNodeChoices*>(dialog->FindNode(mChoicesNodeID)) : nullptr;
}

DlgChoice* DlgChoiceInstance::GetChoice() const {
    DlgNodeChoices* node = GetChoicesNode();
    return node != nullptr ? dynamic_cast<DlgChoice*>(node->mChoices.FindChild(mChoiceID)) : nullptr;
}

String DlgChoiceInstance::GetText() const {
    String text;
    DlgManager* manager = DlgManager::GetGlobal();
    // A non-null GetChoice also proves that mpChoicesInstance is set, which is why it is used
    // below without a test.
    if (manager == nullptr || GetChoice() == nullptr) {
        return text;
    }
    const Handle<Dlg> dlg = mpChoicesInstance->GetDlgHandle();
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eMode_Execute, manager, nullptr));
    // Runs in a fresh context built from the dialog handle, starting at the choices node with this
    // choice as the child. The final false selects plain evaluation, so asking for the text counts
    // no visits.
    DlgExchangeAndDlg found = DlgFindFirstExchange(*manager, context, dlg, mChoicesNodeID, mChoiceID, false);
    if (found.mpNode != nullptr) {
        found.mpNode->GetFirstLineText(text);
    }
    return text;
}

// --- Choices ---

void DlgNodeInstanceChoices::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

// Looks the id up among the choices, then the pre-choice children, then the post-choice children.
// An id found in none of them gives null.
Ptr<DlgChildInstance> DlgNodeInstanceChoices::CreateChildInstance(const DlgObjID& childID) {
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr) {
        return nullptr;
    }
    Ptr<DlgChildInstance> instance;
    if (auto* choice = dynamic_cast<DlgChoice*>(node->mChoices.FindChild(childID))) {
        choice->CreateInstance(instance, Ptr<DlgContext>(this), Handle<Dlg>(), node, childID);
    } else if (DlgChild* pre = node->mPreChoice.FindChild(childID)) {
        pre->CreateInstance(instance, Ptr<DlgContext>(this), Handle<Dlg>(), node, childID);
    } else if (DlgChild* post = node->mPostChoice.FindChild(childID)) {
        post->CreateInstance(instance, Ptr<DlgContext>(this), Handle<Dlg>(), node, childID);
    }
    return instance;
}

int32_t DlgNodeInstanceChoices::Update() {
    if (UpdatePrologue() || FinishEvaluation()) {
        return mState;
    }
    DlgNode* node = GetNode();
    // All the work happens in the one Pending step; later steps just repeat the state.
    if (mState != eNodeInstanceState_Pending) {
        return mState;
    }
    if (node != nullptr) {
        // Counted before the gathering, so whatever reads the node's visit count while choices are
        // tested sees the current visit included.
        IncrementVisitCount(node->mDlgObjID);
        // Choices an earlier pass through the node left are stale.
        if (PropertySet* registry = dlg_choices_detail::Registry(*this, false)) {
            // PresentChoices appends to the node's entry. Without this removal, two choices left
            // from an earlier pass and two shown now would make four.
            registry->RemoveKey(node->mDlgObjID.mID);
        }
    }
    // If the node is gone, the list stays empty, PresentChoices returns at once and the instance
    // still becomes Done.
    DCArray<DlgObjID> ids;
    GatherVisibleChoiceIDs(ids);
    PresentChoices(ids);
    mState = eNodeInstanceState_Done;
    return mState;
}

void DlgNodeInstanceChoices::GatherVisibleChoiceIDs(DCArray<DlgObjID>& out) {
    out.ClearElements();
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr) {
        return;
    }
    for (int32_t index = 0; index < node->mChoices.GetNumChildren(); ++index) {
        auto* choice = dynamic_cast<DlgChoice*>(node->mChoices.GetChild(index));
        if (choice == nullptr) {
            continue;
        }
        // This instance serves only the visibility test and is then dropped; PresentChoices builds
        // the ones that are kept. Ids are pushed in the node's child order.
        Ptr<DlgChildInstance> instance = CreateChildInstance(choice->mDlgObjID);
        if (instance && instance->IsVisible(*choice, Ptr<DlgContext>(instance.Get()))) {
            out.Push(choice->mDlgObjID);
        }
    }
}

void DlgNodeInstanceChoices::PresentChoices(const DCArray<DlgObjID>& ids) {
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr) {
        return;
    }
    int32_t withInput = 0;
    for (const DlgObjID& id : ids) {
        auto* choice = dynamic_cast<DlgChoice*>(node->mChoices.FindChild(id));
        if (choice == nullptr) {
            continue;
        }
        // Two contexts, because DlgCollectChoiceDisplay walks the dialog twice and adds its
        // collecting visitor to the second only. Evaluate mode keeps node instances from playing
        // or sending begin and end notifications during the walks.
        Ptr<DlgContext> probe(new DlgContext(*this, Handle<Dlg>()));
        probe->SetMode(eMode_Evaluate);
        Ptr<DlgContext> collect(new DlgContext(*this, Handle<Dlg>()));
        collect->SetMode(eMode_Evaluate);
        PropertySet shown;
        // A choice that leads to no action is dropped here, so a visible choice is not necessarily
        // a presented one.
        if (!DlgCollectChoiceDisplay(mEvalExecutor, probe, collect, *node, *choice, shown)) {
            continue;
        }
        Ptr<DlgChoiceInstance> instance(
            new DlgChoiceInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, id, choice));
        instance->BindVisibilityConditions();
        // GetChoicesNode, GetChoice and GetText all work from these three fields, so they must be
        // set before the instance is put in the registry for others to use.
        instance->mpChoicesInstance = this;
        instance->mChoicesNodeID = node->mDlgObjID;
        instance->mChoiceID = id;
        instance->mDisplayProps.ClearKeys(false);
        instance->mDisplayProps.ImportKeyValues(shown, true, false, Handle<PropertySet>(), true, false);
        // The registry is created only once there is a choice to store, so a node that presents
        // nothing does not add one.
        if (PropertySet* registry = dlg_choices_detail::Registry(*this, true)) {
            dlg_choices_detail::ChoiceArray* entry =
                registry->GetKeyValue<dlg_choices_detail::ChoiceArray>(node->mDlgObjID.mID, false);
            if (entry == nullptr) {
                registry->SetKeyValue(node->mDlgObjID.mID, dlg_choices_detail::ChoiceArray());
                entry = registry->GetKeyValue<dlg_choices_detail::ChoiceArray>(node->mDlgObjID.mID, false);
            }
            if (entry != nullptr) {
                entry->Push(instance);
            }
        }
        int32_t input = -1;
        // Only the success of the lookup matters; the value is not used. A choice without an input
        // id is still registered, but does not count towards the callback.
        if (instance->GetInputID(input)) {
            ++withInput;
        }
    }
    // Called at most once per presentation, not per choice: three choices of which two have an
    // input id give one call, and none with an input id gives no call.
    if (withInput > 0) {
        dlg_choices_detail::CallWithID(&DlgManager::mChoicesAvailableCallbacks, miUniqueID);
    }
}

// Returns false, leaving out untouched, when the choice leads to no action. The two walks need
// separate contexts, since the visitor added to collect should see only the second.
bool DlgCollectChoiceDisplay(DlgExecutor& executor, const Ptr<DlgContext>& probe,
                             const Ptr<DlgContext>& collect, DlgNode& node, DlgChild& choice,
                             PropertySet& out) {
    // Does the choice lead to anything to do?
    DlgNodeCriteria action;
    action.mTestType.mVal = DlgNodeCriteria::eRequired;
    action.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    action.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    action.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
    action.mClassFlags.mFlags |= DlgNodeClass::kFlagAction;
    // This walk starts at the choice's link target with a null child id, so it tests what lies
    // behind the choice. The second walk starts at the choices node and passes through the choice
    // itself.
    const DlgNodeAndDlg target = DlgEvaluateToNode(executor, probe, Handle<Dlg>(), action,
                                                   choice.GetLink().mDlgObjID, DlgObjID(), false);
    if (target.mpNode == nullptr) {
        return false;
    }
    // What it shows: the filtered user properties up to the first jump it takes.
    DlgNodeCriteria jump;
    jump.mTestType.mVal = DlgNodeCriteria::eRequired;
    jump.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    jump.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
    jump.AddClassID(DlgNodeClass::eNodeJump);
    Ptr<DlgContextVisitor> visitor = collect->AddVisitor(DlgVisitorPropCollectorFactory::Get());
    // The static cast relies on this factory producing a DlgVisitorPropCollector; another factory
    // here would make it invalid.
    auto* collector = static_cast<DlgVisitorPropCollector*>(visitor.Get());
    collector->mPropsKind = DlgObjectProps::kUserProps;
    Handle<PropertySet> presentation(dlg_choices_detail::kPresentationPropsName);
    // When the file cannot be loaded, the collector runs with the key filter it was created with.
    if (PropertySet* keys = PropertySet::LoadSet(presentation)) {
        collector->mKeyFilter.ImportKeyValues(*keys, true, false, Handle<PropertySet>(), true, false);
    }
    // The node this walk ends on is ignored, as only what the collector gathered on the way
    // matters. A choice that leads to an action is therefore accepted even if nothing was
    // collected for it.
    DlgEvaluateToNode(executor, collect, Handle<Dlg>(), jump, node.mDlgObjID, choice.mDlgObjID, false);
    out.ImportKeyValues(collector->mProps, true, false, Handle<PropertySet>(), true, false);
    return true;
}

// --- CancelChoices ---

void DlgNodeInstanceCancelChoices::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

int32_t DlgNodeInstanceCancelChoices::Update() {
    if (UpdatePrologue() || FinishEvaluation()) {
        return mState;
    }
    DlgNode* node = GetNode();
    if (mState != eNodeInstanceState_Pending) {
        return mState;
    }
    if (node != nullptr) {
        IncrementVisitCount(node->mDlgObjID);
    }
    // A node that is gone casts to null, so nothing is cleared, yet the instance still becomes
    // Done. The clearing empties the whole registry of the run, including choices that other nodes
    // presented.
    if (dynamic_cast<DlgNodeCancelChoices*>(node) != nullptr) {
        DlgClearPresentedChoices(Ptr<DlgContext>(this));
    }
    mState = eNodeInstanceState_Done;
    return mState;
}

// --- The registry ---

void DlgGetPresentedChoices(const Ptr<DlgContext>& context, DCArray<Ptr<DlgChoiceInstance>>& out) {
    // Emptied first, so a null context or a missing registry gives the caller an empty array and
    // not its earlier contents.
    out.ClearElements();
    PropertySet* registry = context ? dlg_choices_detail::Registry(*context, false) : nullptr;
    if (registry == nullptr) {
        return;
    }
    Set<Symbol> nodes;
    registry->GetKeys(nodes, false);
    for (const Symbol& key : nodes) {
        if (const dlg_choices_detail::ChoiceArray* entry =
                registry->GetKeyValue<dlg_choices_detail::ChoiceArray>(key, false)) {
            for (const Ptr<DlgChoiceInstance>& choice : *entry) {
                out.Push(choice);
            }
        }
    }
}

namespace dlg_choices_detail {

// The visible first child of the pre- or post-choice set of the presenting node, as a chain to
// run; its use is recorded. Null id when there is none.
DlgObjID ChainOfFramingChild(DlgChild* child, const Ptr<DlgInstance>& dialog, const Handle<Dlg>& dlg,
                             DlgNodeChoices& node) {
    // A child without a link target has no chain to run, so it is treated like a missing child.
    if (child == nullptr || IsNull(child->GetLink().mDlgObjID)) {
        return DlgObjID();
    }
    // This node instance is never stepped. It exists because a child instance is created through
    // its node's instance.
    Ptr<DlgNodeInstance> owner;
    node.CreateInstance(owner, Ptr<DlgContext>(dialog.Get()), dlg);
    Ptr<DlgChildInstance> instance = owner ? owner->CreateChildInstance(child->mDlgObjID) : nullptr;
    // Visibility is asked when a choice is taken, not when it was presented, so the framing chains
    // follow the conditions of that moment.
    if (!instance || !instance->IsVisible(*child, Ptr<DlgContext>(instance.Get()))) {
        return DlgObjID();
    }
    // Visitors and the visibility record are touched only after the child has passed, so a
    // rejected child leaves no trace of use.
    instance->NotifyVisitorsOf(*instance);
    instance->MarkVisibilityUsed(*child, Ptr<DlgContext>(dialog.Get()));
    return child->GetLink().mDlgObjID;
}

} // namespace dlg_choices_detail

// Works in three stages: collect the choices whose conditions hold, queue a jump for each, then
// remove the entries of their nodes. Testing and taking are kept apart because taking can run
// callbacks that change the registry being walked.
void DlgProcessSelectedChoices(const Ptr<DlgInstance>& dialog) {
    // A dialog that never offered choices has no registry; none is made for it, so the walk
    // over every running dialog each frame costs a lookup for most of them.
    PropertySet* registry = dialog ? dlg_choices_detail::Registry(*dialog, false) : nullptr;
    if (registry == nullptr) {
        return;
    }
    // First the choices whose conditions hold, walking the registry in node-id order (testing
    // conditions runs no script, so the registry stays as it is); then the taking, which runs
    // callbacks. A frame in which nothing is taken allocates nothing.
    struct Taken {
        Symbol mNode;
        // The counted pointer keeps the choice alive even if a callback clears the registry entry
        // it came from.
        Ptr<DlgChoiceInstance> mpChoice;
    };
    std::vector<Taken> taken;
    for (const PropertySet::KeyInfo& key : registry->GetKeyMap()) {
        const auto* entry = key.mValue.GetPtr<dlg_choices_detail::ChoiceArray>();
        if (entry == nullptr) {
            continue;
        }
        for (int32_t index = 0; index < entry->GetSize(); ++index) {
            const Ptr<DlgChoiceInstance>& choice = (*entry)[index];
            // The walk does not stop at the first match. Two choices that hold in the same frame
            // are both taken, and each queues its own jump.
            if (choice && choice->Evaluate(Ptr<DlgContext>(dialog.Get()))) {
                taken.push_back(Taken{key.mKeyName, choice});
            }
        }
    }
    bool changed = false;
    for (const Taken& each : taken) {
        const Ptr<DlgChoiceInstance>& choice = each.mpChoice;
        // If the choice has gone from its dialog there is no notification and no jump, but its
        // node's entry is still removed below.
        if (DlgChoice* model = choice->GetChoice()) {
            ScriptManager::OnDlgNodeBegin(ScriptManager::kDlgChildChoices,
                                          dlg_choices_detail::DialogName(*choice),
                                          model->mDlgObjID.GetValue(), 0, 0);
            choice->NotifyVisitorsOf(*choice);
            choice->MarkVisibilityUsed(*model, Ptr<DlgContext>(dialog.Get()));
            const Handle<Dlg> dlg = choice->GetDlgHandle();
            // Say the choice links to C, with a pre-choice chain P and a post-choice chain Q. The
            // jump then goes to P with C and Q to follow. With only Q it goes to C with Q to
            // follow, and with neither it goes to C alone.
            DlgObjID first = model->GetLink().mDlgObjID;
            DCArray<DlgStructs::DlgObjIDAndDlg> after;
            if (DlgNodeChoices* node = choice->GetChoicesNode()) {
                const DlgObjID pre =
                    dlg_choices_detail::ChainOfFramingChild(node->GetPreChoice(), dialog, dlg, *node);
                if (!dlg_choices_detail::IsNull(pre)) {
                    // The choice's own target must be pushed before first is overwritten with the
                    // pre-choice chain, or it would be lost.
                    after.Push(DlgStructs::DlgObjIDAndDlg{first, dlg});
                    first = pre;
                }
                const DlgObjID post =
                    dlg_choices_detail::ChainOfFramingChild(node->GetPostChoice(), dialog, dlg, *node);
                if (!dlg_choices_detail::IsNull(post)) {
                    after.Push(DlgStructs::DlgObjIDAndDlg{post, dlg});
                }
            }
            if (DlgRequestQueue* queue = dialog->GetRequests()) {
                DlgRequest* request = queue->Push(DlgRequest::eDlgRequest_Jump, DlgRequest::kJumpPriority);
                request->mArgs.SetKeyValue(Symbol(DlgRequest::kJumpNodeIDKey), first);
                request->mArgs.SetKeyValue(Symbol(DlgRequest::kJumpNodeDlgKey), dlg);
                // The chains key is written only when something follows, so a plain jump carries
                // just its node and dialog.
                if (after.GetSize() > 0) {
                    request->mArgs.SetKeyValue(Symbol(DlgRequest::kJumpChainsKey), after);
                }
            }
        }
        int32_t input = -1;
        if (choice->GetInputID(input)) {
            changed = true;
        }
    }
    // The registry is looked up again: the callbacks may have replaced it.
    if (PropertySet* now = dlg_choices_detail::Registry(*dialog, false)) {
        for (const Taken& each : taken) {
            // Removes the node's whole entry, so the choices offered beside the taken one
            // disappear too. Entries of nodes from which nothing was taken stay available.
            now->RemoveKey(each.mNode);
        }
    }
    // One call however many choices were taken, and only if at least one of them had an input id.
    if (changed) {
        dlg_choices_detail::CallWithID(&DlgManager::mChoicesChangedCallbacks, dialog->miUniqueID);
    }
}

void DlgClearPresentedChoices(const Ptr<DlgContext>& context) {
    if (!context) {
        return;
    }
    if (PropertySet* registry = dlg_choices_detail::Registry(*context, false)) {
        registry->ClearKeys(false);
    }
    // Called even when there was no registry to clear, so listeners may hear of a change when
    // nothing was presented.
    dlg_choices_detail::CallWithID(&DlgManager::mChoicesChangedCallbacks, context->miUniqueID);
}

// Takes the registry itself out of the instance properties, where DlgClearPresentedChoices leaves
// it in place but empty. No callback is made, so listeners are not told.
void DlgRemovePresentedChoices(const Ptr<DlgContext>& context) {
    PropertySet* props = context ? context->GetInstanceProps() : nullptr;
    if (props == nullptr) {
        return;
    }
    if (PropertySet* registry = dlg_choices_detail::Registry(*context, false)) {
        registry->ClearKeys(false);
    }
    props->RemoveKey(Symbol(kDlgPresentedChoicesKey));
}

// --- Searches ---

DlgExchangeAndDlg DlgFindFirstExchange(DlgExecutor& executor, const Ptr<DlgContext>& context,
                                       const Handle<Dlg>& dlg, const DlgObjID& node, const DlgObjID& child,
                                       bool textMode) {
    DlgExchangeAndDlg result;
    if (!context) {
        return result;
    }
    // The search runs in a context derived from the caller's, so the mode and the visitor set here
    // are not put on the caller's own.
    Ptr<DlgContext> evaluation(new DlgContext(*context, dlg));
    // In text mode each Pending node instance that ends through FinishEvaluation counts a visit;
    // in the plain mode none is counted there.
    evaluation->SetMode(textMode ? DlgContext::eMode_EvaluateCountingVisits : DlgContext::eMode_Evaluate);
    Ptr<DlgContextVisitor> visitor =
        evaluation->AddVisitor(DlgVisitorNodeFinderFactory<DlgNodeExchange>::Get());
    // Borrowed from visitor, which has to stay in scope until the results have been read below.
    auto* finder = static_cast<DlgVisitorNodeFinder<DlgNodeExchange>*>(visitor.Get());
    executor.Evaluate(evaluation, node, child);
    // The result comes from the visitor, not from what Evaluate returns. Callers must test mpNode
    // for null before using it, as GetText does.
    result.mpNode = finder->mpFoundNode;
    result.mhDlg = finder->mhFoundDlg;
    return result;
}
