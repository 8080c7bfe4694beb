/*
 * Turns a script's dialog and object arguments into borrowed node or child pointers and answers
 * questions about them. Resolve loads the dialog and fills a Resolved, which GetObjectProps reads
 * to find the owner of the properties. IsChildVisibleNow builds a context and hands it to
 * IsChildVisibleIn, which does the test. PushDescriptor starts from a bare id and looks it up
 * again, nodes before children as Resolve does.
 */
#include "GameEngine/ScriptApi/Dialog/DlgScriptObjects.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

namespace DlgScriptObjects {

DlgObjID Resolved::GetID() const {
    if (mpNode != nullptr) {
        return mpNode->mDlgObjID;
    }
    return mpChild != nullptr ? mpChild->mDlgObjID : DlgObjID();
}

Resolved Resolve(const ScriptArguments& args, int dialogIndex, int objectIndex) {
    Resolved result;
    result.mhDlg = Handle<Dlg>(args.Resource(dialogIndex, GetMetaClassDescription<Dlg>()));
    uint64_t id = DlgObjID().GetValue();
    Symbol name;
    // With no argument at objectIndex, id and name stay null: the dialog still loads, but Found()
    // is false.
    if (objectIndex <= args.Count()) {
        ScriptManager::ToDlgIDOrSymbol(args.State(), objectIndex, id, name);
    }
    if (result.mhDlg.IsEmpty() || !result.mhDlg.EnsureLoaded() ||
        (result.mpDlg = result.mhDlg.GetObject()) == nullptr) {
        return result;
    }
    // A name wins over an id. Children are searched only when no node matched, so at most one of
    // mpNode and mpChild is set.
    if (name.GetCRC() != 0) {
        result.mpNode = result.mpDlg->FindNodeByName(name);
        result.mpChild = result.mpNode == nullptr ? result.mpDlg->FindChildByName(name) : nullptr;
    } else if (id != DlgObjID().GetValue()) {
        result.mpNode = result.mpDlg->FindNode(DlgObjID(Symbol(id)));
        result.mpChild = result.mpNode == nullptr ? result.mpDlg->FindChild(DlgObjID(Symbol(id))) : nullptr;
    }
    return result;
}

PropertySet* GetObjectProps(const Resolved& object, int32_t kind, bool create) {
    if (kind != DlgObjectProps::kUserProps) {
        return nullptr;
    }
    // When nothing was resolved, the null child pointer casts to a null owner, caught below.
    DlgObjectPropsOwner* owner = object.mpNode != nullptr ? static_cast<DlgObjectPropsOwner*>(object.mpNode)
                                                          : static_cast<DlgObjectPropsOwner*>(object.mpChild);
    // Without create, HasProps must be asked first, since GetProps may add the missing set.
    if (owner == nullptr || (!create && !owner->mDlgObjectProps.HasProps(kind))) {
        return nullptr;
    }
    return owner->mDlgObjectProps.GetProps(kind);
}

bool IsChildVisibleNow(const Handle<Dlg>& dialog, DlgNode& node, DlgChild& child) {
    // The temporary Ptr keeps the context alive until the call returns.
    return IsChildVisibleIn(
        Ptr<DlgContext>(new DlgContext(dialog, DlgContext::eMode_Execute, DlgManager::GetGlobal(), nullptr)),
        node, child);
}

bool IsChildVisibleIn(const Ptr<DlgContext>& context, DlgNode& node, DlgChild& child) {
    Ptr<DlgChildInstance> instance;
    child.CreateInstance(instance, context, Handle<Dlg>(), &node, child.mDlgObjID);
    // The new instance is itself the context its conditions are tested in; if none was created,
    // the child counts as not visible.
    return instance && instance->IsVisible(child, Ptr<DlgContext>(instance.Get()));
}

int PushDescriptor(lua_State* state, const DlgObjID& id, const Handle<Dlg>& dialog) {
    if (!lua_checkstack(state, 3)) {
        return 0;
    }
    lua_createtable(state, 0, 4);
    ScriptManager::PushDlgID(state, id.GetValue());
    lua_setfield(state, -2, "Node ID");
    ScriptManager::PushDlgID(state, id.GetValue());
    lua_setfield(state, -2, "NodeID");
    ScriptManager::PushHandleObjectInfo(state, dialog);
    lua_setfield(state, -2, "Dlog");
    // If the dialog cannot be loaded, the table is still returned, without "Type".
    Dlg* dlg = !dialog.IsEmpty() && dialog.EnsureLoaded() ? dialog.GetObject() : nullptr;
    if (dlg != nullptr) {
        if (DlgNode* node = dlg->FindNode(id)) {
            ScriptManager::PushSymbol(state, DlgNodeClassNameFromID(node->GetType()));
            lua_setfield(state, -2, "Type");
        } else if (DlgChild* child = dlg->FindChild(id)) {
            ScriptManager::PushSymbol(state, DlgChildClassNameFromID(child->GetType()));
            lua_setfield(state, -2, "Type");
        }
    }
    return 1;
}

} // namespace DlgScriptObjects
