// The dialog-tree script functions that walk a dialog's structure without running it: find an
// object, step to the next, previous or parent object, list a node's children, follow a Jump
// node, list the folders' chains and names, read a user property, and forget what the runtime
// recorded about an object. Objects come back as descriptor tables (DlgScriptObjects.h); a
// dialog that does not load or an object that names nothing gives nil (or no result where a
// function says so).
//
// Threads: main thread, like every script function.
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/Dialog/DlgScriptObjects.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

// The folder left out when chains are listed without a folder name.
constexpr uint64_t kHiddenFolderName = 0xA44D9548BC1709DCull;

// The descriptor of id in dialog when id names a node or a child of it, else nil.
int PushObjectOrNil(const ScriptArguments& args, const DlgObjID& id, const Handle<Dlg>& handle, Dlg* dialog) {
    if (dialog == nullptr || id.GetValue() == DlgObjID().GetValue() ||
        (dialog->FindNode(id) == nullptr && dialog->FindChild(id) == nullptr)) {
        return args.PushNil();
    }
    return DlgScriptObjects::PushDescriptor(args.State(), id, handle);
}

} // namespace

// DlgFindNode(dialog, object) -> the descriptor of the node or child, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgFindNode, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    return object.Found() ? DlgScriptObjects::PushDescriptor(args.State(), object.GetID(), object.mhDlg)
                          : args.PushNil();
}

// DlgNodeGetNextNode(dialog, object): the next node of a node's chain, or the first node of a
// child's chain; nil at the end of a chain.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeGetNextNode, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    DlgObjID next;
    if (object.mpNode != nullptr) {
        next = object.mpNode->GetNext().mDlgObjID;
    } else if (object.mpChild != nullptr) {
        next = object.mpChild->GetLink().mDlgObjID;
    }
    if (object.mpDlg == nullptr || object.mpDlg->FindNode(next) == nullptr) {
        return args.PushNil();
    }
    return DlgScriptObjects::PushDescriptor(args.State(), next, object.mhDlg);
}

// DlgNodeGetPrevNode(dialog, object): what leads into a node: the node before it, or the child
// whose chain it heads (only a child of a named class). Nil for a child.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeGetPrevNode, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    if (object.mpNode == nullptr) {
        return args.PushNil();
    }
    const DlgObjID prev = object.mpNode->mPrev.mDlgObjID;
    if (prev.GetValue() == DlgObjID().GetValue()) {
        return args.PushNil();
    }
    if (object.mpDlg->FindNode(prev) != nullptr) {
        return DlgScriptObjects::PushDescriptor(args.State(), prev, object.mhDlg);
    }
    DlgChild* child = object.mpDlg->FindChild(prev);
    if (child == nullptr || DlgChildClassNameFromID(child->GetType()).GetCRC() == 0) {
        return args.PushNil();
    }
    return DlgScriptObjects::PushDescriptor(args.State(), prev, object.mhDlg);
}

// DlgNodeGetParentNode(dialog, object): the node that owns a child; nil for a node.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeGetParentNode, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    if (object.mpChild == nullptr || object.mpChild->mDlgObjID.GetValue() == DlgObjID().GetValue()) {
        return args.PushNil();
    }
    const DlgObjID parent = object.mpChild->mParent.mDlgObjID;
    if (object.mpDlg->FindNode(parent) == nullptr) {
        return args.PushNil();
    }
    return DlgScriptObjects::PushDescriptor(args.State(), parent, object.mhDlg);
}

// DlgNodeGetChildNodes(dialog, object[, visibleOnly]) -> a table of the node's children: the
// ordinary ones at 1, 2, ... in order, a pre-choice child at "PreChoice", a post-choice child
// at "PostChoice"; with visibleOnly only the children whose visibility conditions hold now.
// Nil when no child is listed.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeGetChildNodes, "Oab") {
    const bool visibleOnly = args.Count() == 3 ? args.Bool(3) : false;
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    if (object.mpNode == nullptr || object.mpNode->mDlgObjID.GetValue() == DlgObjID().GetValue() ||
        !args.Room(4)) {
        return args.PushNil();
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    int32_t count = 0;
    bool any = false;
    DCArray<Ptr<DlgChildSet>> sets;
    object.mpNode->GetChildSets(sets);
    for (const Ptr<DlgChildSet>& set : sets) {
        const char* key = nullptr;
        if (dynamic_cast<DlgChildSetChoicesChildPre*>(set.Get()) != nullptr) {
            key = "PreChoice";
        } else if (dynamic_cast<DlgChildSetChoicesChildPost*>(set.Get()) != nullptr) {
            key = "PostChoice";
        }
        for (const Ptr<DlgChild>& child : set->GetChildren()) {
            if (visibleOnly && !DlgScriptObjects::IsChildVisibleNow(object.mhDlg, *object.mpNode, *child)) {
                continue;
            }
            if (key != nullptr) {
                DlgScriptObjects::PushDescriptor(state, child->mDlgObjID, object.mhDlg);
                lua_setfield(state, -2, key);
            } else {
                DlgScriptObjects::PushDescriptor(state, child->mDlgObjID, object.mhDlg);
                lua_rawseti(state, -2, ++count);
            }
            any = true;
        }
    }
    if (!any) {
        lua_pop(state, 1);
        return args.PushNil();
    }
    return 1;
}

// DlgNodeGetJumpTarget(dialog, object): the descriptor of a Jump node's target, with the dialog
// that holds it; nil for any other object or no target.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeGetJumpTarget, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* jump = dynamic_cast<DlgNodeJump*>(object.mpNode);
    if (jump == nullptr) {
        return args.PushNil();
    }
    Handle<Dlg> targetDialog;
    const DlgObjID target = jump->ResolveTargetID(object.mhDlg, &targetDialog);
    Dlg* dialog = !targetDialog.IsEmpty() && targetDialog.EnsureLoaded() ? targetDialog.GetObject() : nullptr;
    return PushObjectOrNil(args, target, targetDialog, dialog);
}

// DlgNodeResetRuntimeState(dialog, object): forgets the object's recorded state keys and its
// visit count in the shared dialog state.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeResetRuntimeState, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    if (!object.Found()) {
        return 0;
    }
    Handle<PropertySet> stateHandle = DlgManager::GetDialogStateProps();
    PropertySet* state =
        !stateHandle.IsEmpty() && stateHandle.EnsureLoaded() ? stateHandle.GetObject() : nullptr;
    if (state == nullptr) {
        return 0;
    }
    if (object.mpNode != nullptr) {
        object.mpNode->ResetRuntimeState(*state);
    } else {
        object.mpChild->ResetRuntimeState(*state);
    }
    DlgContext::ResetVisitCount(*state, object.GetID());
    return 0;
}

// DlgGetNodeName(dialog, object) -> "?anonymous?": names are kept only as hashes.
ENGINE_SCRIPT_API(DialogTrees, DlgGetNodeName, "Oa") {
    DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    return args.PushText("?anonymous?");
}

// DlgGetChainHeadNodes(dialog[, folderName]) -> the ids ("dlg_id: " texts) of the first nodes
// of the chains of the folder of that name, or, without a name, of every folder but the hidden
// one. No result when the dialog does not load.
ENGINE_SCRIPT_API(DialogTrees, DlgGetChainHeadNodes, "Ok") {
    const Handle<Dlg> handle(args.Resource(1, GetMetaClassDescription<Dlg>()));
    const Symbol folderName = args.Count() >= 2 ? args.Key(2) : Symbol();
    args.Clear();
    Dlg* dialog = !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    if (dialog == nullptr || !args.Room(3)) {
        return 0;
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    int32_t count = 0;
    for (int32_t index = 0; index < dialog->GetNumFolders(); ++index) {
        DlgFolder* folder = dialog->GetFolder(index);
        const bool taken = folderName.GetCRC() != 0 ? folder->mName == folderName
                                                    : folder->mName.GetCRC() != kHiddenFolderName;
        if (!taken) {
            continue;
        }
        for (const Ptr<DlgChild>& chain : folder->GetChildren()) {
            const DlgObjID first = chain->GetLink().mDlgObjID;
            if (first.GetValue() != DlgObjID().GetValue()) {
                ScriptManager::PushDlgID(state, first.GetValue());
                lua_rawseti(state, -2, ++count);
            }
        }
    }
    return 1;
}

// DlgGetFolderNames(dialog) -> the folders' names in order, as Symbol values. No result when
// the dialog does not load.
ENGINE_SCRIPT_API(DialogTrees, DlgGetFolderNames, "O") {
    const Handle<Dlg> handle(args.Resource(1, GetMetaClassDescription<Dlg>()));
    args.Clear();
    Dlg* dialog = !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    if (dialog == nullptr || !args.Room(3)) {
        return 0;
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    for (int32_t index = 0; index < dialog->GetNumFolders(); ++index) {
        ScriptManager::PushSymbol(state, dialog->GetFolder(index)->mName);
        lua_rawseti(state, -2, index + 1);
    }
    return 1;
}

// DlgGetObjUserPropsValue(dialog, object, key) -> the value of key in the object's user
// properties (searching their parents); no result when the object has none or lacks the key.
// Never creates the user properties.
ENGINE_SCRIPT_API(DialogTrees, DlgGetObjUserPropsValue, "Oak") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    const Symbol key = args.Key(3);
    args.Clear();
    PropertySet* props = DlgScriptObjects::GetObjectProps(object, DlgObjectProps::kUserProps, false);
    if (props == nullptr || key.GetCRC() == 0 || !props->ExistKey(key, true) || !args.Room(2)) {
        return 0;
    }
    ScriptManager::PushPropertyValue(args.State(), props, key);
    return 1;
}
