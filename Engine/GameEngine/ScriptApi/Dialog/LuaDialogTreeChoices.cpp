// The dialog-tree script functions that serve the player's choices in a running dialog and look
// ahead in a dialog without playing it: listing and selecting the choices an instance offers,
// where an instance is now, and evaluations from a node or a child (the next node of a class,
// the next chore, the nodes of a class ahead, whether a choice or an object still leads to a node
// never played, whether an object is visible now).
//
// Arguments follow the dialog-tree functions' rules: a dialog is a Dlg resource; an object is
// "dlg_id: " and digits for an id, or a name; a class is a node-class name. Nodes and children
// come back as descriptor tables {"Node ID", "NodeID", "Dlog", "Type"}. Without a dialog-tree
// manager every function gives its not-found result. Evaluations run in temporary contexts that
// are gone when the function returns.
//
// Threads: main thread, like every script function.
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/Dialog/DlgScriptObjects.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

namespace dlg_tree_choices {

// The node or child a dialog and an object argument name, and where an evaluation from it
// starts: the node, or the child's parent and the child.
struct Target : DlgScriptObjects::Resolved {
    DlgObjID StartNode() const {
        if (mpNode != nullptr) {
            return mpNode->mDlgObjID;
        }
        return mpChild != nullptr ? mpDlg->GetParentNodeID(mpChild->mDlgObjID) : DlgObjID();
    }
    DlgObjID StartChild() const { return mpChild != nullptr ? mpChild->mDlgObjID : DlgObjID(); }
};

Target ResolveTarget(const ScriptArguments& args, int dialogIndex, int objectIndex) {
    Target result;
    static_cast<DlgScriptObjects::Resolved&>(result) =
        DlgScriptObjects::Resolve(args, dialogIndex, objectIndex);
    return result;
}

bool IsNull(const DlgObjID& id) {
    return id.GetValue() == DlgObjID().GetValue();
}

// Criteria selecting the given classes (an empty list selects nothing).
DlgNodeCriteria CriteriaFor(std::initializer_list<int32_t> classes) {
    DlgNodeCriteria criteria;
    for (int32_t classID : classes) {
        criteria.AddClassID(classID);
    }
    return criteria;
}

Ptr<DlgContext> EvaluationContext(DlgManager& manager, const Handle<Dlg>& dlg, bool alternate) {
    return Ptr<DlgContext>(
        new DlgContext(dlg, alternate ? DlgContext::eMode_EvaluateCountingVisits : DlgContext::eMode_Evaluate,
                       &manager, nullptr));
}

// The descriptor table of the node or child id in dialog (its own dialog).
int PushDescriptor(const ScriptArguments& args, const Handle<Dlg>& dlg, const DlgObjID& id) {
    Dlg* dialog = !dlg.IsEmpty() && dlg.EnsureLoaded() ? dlg.GetObject() : nullptr;
    DlgNode* node = dialog != nullptr ? dialog->FindNode(id) : nullptr;
    DlgChild* child = node == nullptr && dialog != nullptr ? dialog->FindChild(id) : nullptr;
    if ((node == nullptr && child == nullptr) || !args.Room(3)) {
        return args.PushNil();
    }
    lua_State* state = args.State();
    lua_createtable(state, 0, 4);
    ScriptManager::PushDlgID(state, id.GetValue());
    lua_setfield(state, -2, "Node ID");
    ScriptManager::PushDlgID(state, id.GetValue());
    lua_setfield(state, -2, "NodeID");
    ScriptManager::PushHandleObjectInfo(state, dlg);
    lua_setfield(state, -2, "Dlog");
    ScriptManager::PushSymbol(state, node != nullptr ? DlgNodeClassNameFromID(node->GetType())
                                                     : DlgChildClassNameFromID(child->GetType()));
    lua_setfield(state, -2, "Type");
    return 1;
}

// The instance's offered choice whose input condition has inputID; null when none.
Ptr<DlgChoiceInstance> FindChoiceByInput(DlgManager* manager, int32_t id, int32_t inputID) {
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    if (!instance) {
        return nullptr;
    }
    DCArray<Ptr<DlgChoiceInstance>> choices;
    DlgGetPresentedChoices(Ptr<DlgContext>(instance.Get()), choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t input = -1;
        if (choice->GetInputID(input) && input == inputID) {
            return choice;
        }
    }
    return nullptr;
}

// Selects the choice; with deliver, the dialog takes it at once.
void Select(const ScriptArguments& args, bool deliver) {
    const int32_t id = args.Int(1, -1);
    const int32_t inputID = args.Int(2, -1);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (!FindChoiceByInput(manager, id, inputID)) {
        return;
    }
    DlgConditionInstanceInput::SetInput(inputID, true);
    if (deliver) {
        DlgProcessSelectedChoices(manager->FindInstance(id));
    }
}

// The node instance active inside the instance's current node; null when none.
Ptr<DlgNodeInstance> ActiveOf(int32_t id) {
    DlgManager* manager = DlgManager::GetGlobal();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    Ptr<DlgNodeInstance> active;
    if (instance && instance->GetCurrent()) {
        instance->GetCurrent()->GetActiveInstance(active);
    }
    return active;
}

// The first node of one of classes an evaluation from target reaches, with its dialog.
DlgNodeAndDlg EvaluateTo(DlgManager& manager, const Target& target, const DlgNodeCriteria& criteria,
                         bool alternate) {
    return DlgEvaluateToNode(manager, EvaluationContext(manager, target.mhDlg, alternate), target.mhDlg,
                             criteria, target.StartNode(), target.StartChild(), alternate);
}

} // namespace dlg_tree_choices

// DlgGetChoices(id[, timed]) -> a table of the choices the dialog offers: with timed, those with
// a time condition (with "Total" and "Remaining"), else those with an input condition.
ENGINE_SCRIPT_API(DialogTrees, DlgGetChoices, "nb") {
    const int32_t id = args.Int(1, -1);
    const bool timed = args.Count() == 2 && args.Bool(2);
    args.Clear();
    if (!args.Room(4)) {
        return 0;
    }
    lua_State* state = args.State();
    lua_newtable(state);
    DlgManager* manager = DlgManager::GetGlobal();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    if (!instance) {
        return 1;
    }
    DCArray<Ptr<DlgChoiceInstance>> choices;
    DlgGetPresentedChoices(Ptr<DlgContext>(instance.Get()), choices);
    int32_t listed = 0;
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t choiceID = -1;
        float remaining = 0.0f;
        float total = 0.0f;
        if (!(timed ? choice->GetTimeConditionInfo(choiceID, remaining, total)
                    : choice->GetInputID(choiceID))) {
            continue;
        }
        lua_createtable(state, 0, 8);
        lua_pushnumber(state, choiceID);
        lua_setfield(state, -2, "Choice ID");
        ScriptManager::PushDlgID(state, choice->mChoiceID.GetValue());
        lua_setfield(state, -2, "Choice Object ID");
        String line = choice->GetText();
        DlgStripTextMarkup(line);
        lua_pushlstring(state, line.c_str(), line.size());
        lua_setfield(state, -2, "First Line");
        ScriptManager::PushHandleObjectInfo(state, choice->GetDlgHandle());
        lua_setfield(state, -2, "Dlog");
        if (timed) {
            lua_pushnumber(state, total);
            lua_setfield(state, -2, "Total");
            lua_pushnumber(state, remaining);
            lua_setfield(state, -2, "Remaining");
        }
        for (const char* key : {"Choice Display Text", "Choice Icon"}) {
            const Symbol symbol(key);
            if (!choice->mDisplayProps.ExistKey(symbol, false)) {
                continue;
            }
            ScriptManager::PushReflectedValue(state, choice->mDisplayProps.GetKeyValuePtr(symbol, true),
                                              choice->mDisplayProps.GetKeyMetaClassDescription(symbol));
            lua_setfield(state, -2, key);
        }
        lua_rawseti(state, -2, ++listed);
    }
    return 1;
}

// DlgSelectChoice(id, choiceID): the offered choice with that input is selected; the dialog
// takes it at the manager's next update.
ENGINE_SCRIPT_API(DialogTrees, DlgSelectChoice, "nn") {
    dlg_tree_choices::Select(args, false);
    return 0;
}

// DlgPreSelectChoice(id, choiceID): as DlgSelectChoice, and the dialog takes it at once.
ENGINE_SCRIPT_API(DialogTrees, DlgPreSelectChoice, "nn") {
    dlg_tree_choices::Select(args, true);
    return 0;
}

// DlgGetCurrentDialog(id) -> the dialog of the node the instance is in now, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgGetCurrentDialog, "n") {
    const Ptr<DlgNodeInstance> active = dlg_tree_choices::ActiveOf(args.Int(1, -1));
    args.Clear();
    const Handle<Dlg> dlg = active ? active->GetDlgHandle() : Handle<Dlg>();
    if (dlg.IsEmpty() || !dlg.IsLoaded() || !args.Room(1)) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleObjectInfo(args.State(), dlg);
}

// DlgGetCurrentNode(id) -> the id of the node the instance is in now, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgGetCurrentNode, "n") {
    const Ptr<DlgNodeInstance> active = dlg_tree_choices::ActiveOf(args.Int(1, -1));
    args.Clear();
    DlgNode* node = active ? active->GetNode() : nullptr;
    if (node == nullptr || !args.Room(1)) {
        return args.PushNil();
    }
    return ScriptManager::PushDlgID(args.State(), node->mDlgObjID.GetValue());
}

// DlgChoiceLeadsToUnplayedNode(className, id, choiceID, depth) -> whether the offered choice
// leads to a node of the class never played (through depth levels of further choices).
ENGINE_SCRIPT_API(DialogTrees, DlgChoiceLeadsToUnplayedNode, "knnn") {
    const int32_t classID = DlgNodeClassIDFromName(args.Key(1));
    const int32_t id = args.Int(2, -1);
    const int32_t inputID = args.Int(3, -1);
    const int32_t depth = args.Int(4, 0);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    const Ptr<DlgChoiceInstance> choice = dlg_tree_choices::FindChoiceByInput(manager, id, inputID);
    if (classID == DlgNodeClass::eNodeClassInvalid || !choice || depth < 0 ||
        dlg_tree_choices::IsNull(choice->mChoicesNodeID) || dlg_tree_choices::IsNull(choice->mChoiceID) ||
        choice->GetDlg() == nullptr) {
        return args.PushBool(false);
    }
    const Handle<Dlg> dlg = choice->GetDlgHandle();
    return args.PushBool(DlgLeadsToUnplayedNode(
        *manager, dlg_tree_choices::EvaluationContext(*manager, dlg, false), dlg,
        dlg_tree_choices::CriteriaFor({classID}), choice->mChoicesNodeID, choice->mChoiceID, depth, true));
}

// DlgObjectLeadsToUnplayedNode(className, dialog, object, depth) -> the same from a node or child.
ENGINE_SCRIPT_API(DialogTrees, DlgObjectLeadsToUnplayedNode, "kOan") {
    const int32_t classID = DlgNodeClassIDFromName(args.Key(1));
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 2, 3);
    const int32_t depth = args.Int(4, 0);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || classID == DlgNodeClass::eNodeClassInvalid || !target.Found() ||
        dlg_tree_choices::IsNull(target.StartNode()) || depth < 0) {
        return args.PushBool(false);
    }
    return args.PushBool(DlgLeadsToUnplayedNode(
        *manager, dlg_tree_choices::EvaluationContext(*manager, target.mhDlg, false), target.mhDlg,
        dlg_tree_choices::CriteriaFor({classID}), target.StartNode(), target.StartChild(), depth, false));
}

// DlgGetText(dialog, object) -> the text of the first Text node ahead of the object, or "".
ENGINE_SCRIPT_API(DialogTrees, DlgGetText, "Oa") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    args.Clear();
    String text;
    if (DlgManager* manager = DlgManager::GetGlobal(); manager != nullptr && target.Found()) {
        const DlgNodeAndDlg found = dlg_tree_choices::EvaluateTo(
            *manager, target, dlg_tree_choices::CriteriaFor({DlgNodeClass::eNodeText}), false);
        if (auto* node = dynamic_cast<DlgNodeText*>(found.mpNode)) {
            text = node->mLangResProxy.GetText(true);
        }
    }
    return args.PushText(text);
}

// DlgEvaluateToNode(dialog, object, className[, alternate]) -> the descriptor of the first node
// of the class ahead of the object, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgEvaluateToNode, "Oakb") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    const int32_t classID = DlgNodeClassIDFromName(args.Key(3));
    const bool alternate = args.Count() >= 4 && args.Bool(4);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !target.Found() || classID == DlgNodeClass::eNodeClassInvalid) {
        return args.PushNil();
    }
    const DlgNodeAndDlg found =
        dlg_tree_choices::EvaluateTo(*manager, target, dlg_tree_choices::CriteriaFor({classID}), alternate);
    return found.mpNode != nullptr
               ? dlg_tree_choices::PushDescriptor(args, found.mhDlg, found.mpNode->mDlgObjID)
               : args.PushNil();
}

// DlgEvaluateToNodeMultiType(dialog, object, className, ...) -> the descriptor of the first node
// of any of the classes ahead of the object, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgEvaluateToNodeMultiType, "Oak") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    DlgNodeCriteria criteria;
    for (int index = 3; index <= args.Count(); ++index) {
        const int32_t classID = DlgNodeClassIDFromName(args.Key(index));
        if (classID != DlgNodeClass::eNodeClassInvalid) {
            criteria.AddClassID(classID);
        }
    }
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !target.Found() || criteria.mClassIDs.empty()) {
        return args.PushNil();
    }
    const DlgNodeAndDlg found = dlg_tree_choices::EvaluateTo(*manager, target, criteria, false);
    return found.mpNode != nullptr
               ? dlg_tree_choices::PushDescriptor(args, found.mhDlg, found.mpNode->mDlgObjID)
               : args.PushNil();
}

// DlgEvaluateGetNextChore(dialog, object) -> the chore the first Chore or Exchange node ahead
// would play, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgEvaluateGetNextChore, "Oa") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !target.Found()) {
        return args.PushNil();
    }
    const DlgNodeAndDlg found = dlg_tree_choices::EvaluateTo(
        *manager, target,
        dlg_tree_choices::CriteriaFor({DlgNodeClass::eNodeChore, DlgNodeClass::eNodeExchange}), false);
    Handle<Chore> chore;
    if (auto* choreNode = dynamic_cast<DlgNodeChore*>(found.mpNode)) {
        chore = choreNode->mChore;
    } else if (auto* exchange = dynamic_cast<DlgNodeExchange*>(found.mpNode)) {
        chore = exchange->mhChore;
    }
    if (chore.IsEmpty() || !chore.EnsureLoaded() || !args.Room(1)) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleObjectInfo(args.State(), chore);
}

// DlgCollectNodesOfType(dialog, object, className[, alternate]) -> descriptors of every node of
// the class ahead of the object, in the order reached; nil when none.
ENGINE_SCRIPT_API(DialogTrees, DlgCollectNodesOfType, "Oakb") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    const int32_t classID = DlgNodeClassIDFromName(args.Key(3));
    const bool alternate = args.Count() >= 4 && args.Bool(4);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !target.Found() || classID == DlgNodeClass::eNodeClassInvalid ||
        (dlg_tree_choices::IsNull(target.StartNode()) && dlg_tree_choices::IsNull(target.StartChild()))) {
        return args.PushNil();
    }
    DCArray<DlgStructs::DlgObjIDAndDlg> found;
    DlgCollectNodes(*manager, found, dlg_tree_choices::EvaluationContext(*manager, target.mhDlg, alternate),
                    target.mhDlg, dlg_tree_choices::CriteriaFor({classID}), target.StartNode(),
                    target.StartChild(), alternate);
    if (found.GetSize() == 0 || !args.Room(3)) {
        return args.PushNil();
    }
    lua_State* state = args.State();
    lua_createtable(state, found.GetSize(), 0);
    for (int32_t index = 0; index < found.GetSize(); ++index) {
        dlg_tree_choices::PushDescriptor(args, found[index].mDlg, found[index].mID);
        lua_rawseti(state, -2, index + 1);
    }
    return 1;
}

// DlgChoicesGetDisplayProps(dialog, choicesNode) -> for each choice of the node that is visible
// now and leads to a node that does something, its "dlg_id: " text mapped to a table of what it
// shows ("Choice Display Text", "Choice Icon"); nil when there is none or the object is no node.
ENGINE_SCRIPT_API(DialogTrees, DlgChoicesGetDisplayProps, "Oa") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    args.Clear();
    if (target.mpNode == nullptr || !args.Room(4)) {
        return args.PushNil();
    }
    lua_State* state = args.State();
    DlgNode& node = *target.mpNode;
    const Handle<Dlg>& dlg = target.mhDlg;
    // The contexts and the executor live only for this call.
    DlgExecutor executor;
    DCArray<Ptr<DlgChildSet>> sets;
    node.GetChildSets(sets);
    lua_newtable(state);
    int32_t counted = 0;
    for (const Ptr<DlgChildSet>& set : sets) {
        if (!set || set->GetChildClassDescription() == GetMetaClassDescription<DlgChoicesChildPre>() ||
            set->GetChildClassDescription() == GetMetaClassDescription<DlgChoicesChildPost>()) {
            continue;
        }
        for (int32_t index = 0; index < set->GetNumChildren(); ++index) {
            DlgChild* choice = set->GetChild(index);
            if (choice == nullptr || dlg_tree_choices::IsNull(choice->mDlgObjID)) {
                continue;
            }
            Ptr<DlgContext> played(new DlgContext(dlg, DlgContext::eMode_Execute, nullptr, nullptr));
            Ptr<DlgChildInstance> instance;
            choice->CreateInstance(instance, played, dlg, &node, choice->mDlgObjID);
            if (!instance || !instance->IsVisible(*choice, Ptr<DlgContext>(instance.Get()))) {
                continue;
            }
            Ptr<DlgContext> probe(new DlgContext(dlg, DlgContext::eMode_Evaluate, nullptr, nullptr));
            Ptr<DlgContext> collect(new DlgContext(dlg, DlgContext::eMode_Evaluate, nullptr, nullptr));
            PropertySet shown;
            if (!DlgCollectChoiceDisplay(executor, probe, collect, node, *choice, shown)) {
                continue;
            }
            ScriptManager::PushDlgID(state, choice->mDlgObjID.GetValue());
            lua_newtable(state);
            for (const char* key : {"Choice Display Text", "Choice Icon"}) {
                const Symbol symbol(key);
                if (!shown.ExistKey(symbol, false)) {
                    continue;
                }
                ScriptManager::PushReflectedValue(state, shown.GetKeyValuePtr(symbol, true),
                                                  shown.GetKeyMetaClassDescription(symbol));
                lua_setfield(state, -2, key);
            }
            lua_settable(state, -3);
            ++counted;
        }
    }
    if (counted == 0) {
        args.Clear();
        return args.PushNil();
    }
    return 1;
}

// DlgCollectAllNodesInChain(...) -> nil.
ENGINE_SCRIPT_API(DialogTrees, DlgCollectAllNodesInChain, "") {
    args.Clear();
    return args.PushNil();
}

// DlgIsObjVisible(dialog, object) -> whether the node's or child's visibility conditions hold now.
ENGINE_SCRIPT_API(DialogTrees, DlgIsObjVisible, "Oa") {
    const dlg_tree_choices::Target target = dlg_tree_choices::ResolveTarget(args, 1, 2);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !target.Found()) {
        return args.PushBool(false);
    }
    Ptr<DlgContext> context(new DlgContext(target.mhDlg, DlgContext::eMode_Execute, manager, nullptr));
    if (target.mpNode != nullptr) {
        Ptr<DlgNodeInstance> instance;
        target.mpNode->CreateInstance(instance, context, Handle<Dlg>());
        return args.PushBool(instance &&
                             instance->IsVisible(*target.mpNode, Ptr<DlgContext>(instance.Get())));
    }
    DlgNode* parent = target.mpDlg->FindNode(target.StartNode());
    if (parent == nullptr) {
        return args.PushBool(false);
    }
    Ptr<DlgChildInstance> instance;
    target.mpChild->CreateInstance(instance, context, Handle<Dlg>(), parent, target.mpChild->mDlgObjID);
    return args.PushBool(instance && instance->IsVisible(*target.mpChild, Ptr<DlgContext>(instance.Get())));
}
