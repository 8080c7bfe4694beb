// What the dialog-tree script functions share: reading a dialog and a dialog-object argument
// and resolving them to a node or a child, reaching an object's property set, and handing a
// node or a child back to scripts as a descriptor table.
//
// A dialog argument is a resource of the Dlg class (a name, "dlog" added when it has none, a
// Symbol value or its resource object). An object argument names a node or a child: "dlg_id: "
// followed by decimal digits is an id; any other string, a number or a Symbol value is a name.
// A name finds the node of that name, else the child of that name; an id the node of that id,
// else the child of that id.
//
// Threads: main thread, like every script function. The node and child pointers are borrowed
// from the dialog, which the resolved object's handle keeps named (not locked): use them within
// the call.
#pragma once

#include "Core/Ptr.h"
#include "GameEngine/Dialog/Model/DlgFwd.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class DlgChild;
class DlgContext;
class DlgNode;
class PropertySet;
class ScriptArguments;
struct lua_State;

namespace DlgScriptObjects {

// What a dialog and an object argument resolve to: a node, a child, or nothing (mpDlg is null
// when the dialog did not load).
struct Resolved {
    Handle<Dlg> mhDlg;
    Dlg* mpDlg = nullptr;
    DlgNode* mpNode = nullptr;
    DlgChild* mpChild = nullptr;

    bool Found() const { return mpNode != nullptr || mpChild != nullptr; }
    // The id of the node or child found; the null id when nothing was.
    DlgObjID GetID() const;
};

// Reads the dialog at dialogIndex and the object at objectIndex (loading the dialog on demand).
Resolved Resolve(const ScriptArguments& args, int dialogIndex, int objectIndex);

// The property set of kind (DlgObjectProps::kUserProps ...) of the object found; created empty
// when missing and create is set, else null when missing. The production and tool kinds give
// null: scripts never reach them.
PropertySet* GetObjectProps(const Resolved& object, int32_t kind, bool create);

// Whether child of node (of dialog) is visible now: its visibility conditions tested by a
// child instance in a context of a played dialog, made and dropped for the question.
bool IsChildVisibleNow(const Handle<Dlg>& dialog, DlgNode& node, DlgChild& child);

// The same question asked in context (its dialog and runtime state); the context keeps no
// trace of it.
bool IsChildVisibleIn(const Ptr<DlgContext>& context, DlgNode& node, DlgChild& child);

// Pushes the descriptor table of the node or child id of dialog: "Node ID" and "NodeID" (the
// id as "dlg_id: " text), "Dlog" (the dialog's resource object) and "Type" (the class name of
// the node, else of the child, as a Symbol value; unset when the id names neither). Returns the
// number of values pushed (1, or 0 when the stack has no room).
int PushDescriptor(lua_State* state, const DlgObjID& id, const Handle<Dlg>& dialog);

} // namespace DlgScriptObjects
