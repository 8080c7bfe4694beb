// The dialog-tree script functions that start, wait for, steer and stop running dialogs, and
// the subscriptions to the runtime's events.
//
// A dialog argument is a resource of the Dlg class (a name, "dlog" added when it has none, a
// Symbol value or its resource object); an object argument names a node or a child: "dlg_id: "
// followed by decimal digits is an id, any other string, a number or a Symbol is a name. Ids of
// running dialogs are numbers; -1 means none. Without a dialog-tree manager (the system off),
// the functions give their not-found results and change nothing.
//
// Threads: main thread, like every script function.
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/Dialog/DlgScriptObjects.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include <memory>

namespace {

using ResolvedObject = DlgScriptObjects::Resolved;

// Starts the resolved object as a played dialog; -1 when nothing starts.
int32_t Start(DlgManager* manager, const ResolvedObject& object) {
    if (manager == nullptr || (object.mpNode == nullptr && object.mpChild == nullptr)) {
        return -1;
    }
    Ptr<DlgContext> context(new DlgContext(object.mhDlg, DlgContext::eMode_Execute, manager, nullptr));
    if (object.mpNode != nullptr) {
        return manager->Run(context, object.mpNode->mDlgObjID, false);
    }
    // The runtime's start check admits every child: a choice whose visibility conditions fail
    // must not start its hidden chain from a script either, so ask them here first. A folder's
    // chain has no parent node and starts nothing.
    const DlgObjID parentID = object.mpDlg->GetParentNodeID(object.mpChild->mDlgObjID);
    DlgNode* parent = object.mpDlg->FindNode(parentID);
    if (parent == nullptr || !DlgScriptObjects::IsChildVisibleIn(context, *parent, *object.mpChild)) {
        return -1;
    }
    return manager->RunChild(context, parentID, object.mpChild->mDlgObjID, false);
}

void AddCallback(const ScriptArguments& args, Callbacks DlgManager::*list) {
    const String name = args.Text(1);
    args.Clear();
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        (manager->*list).AddScriptCallback(name);
    }
}

void SetNodeCallback(const ScriptArguments& args, bool begin) {
    const String function = args.Text(1);
    const int32_t classID = DlgNodeClassIDFromName(args.Key(2));
    args.Clear();
    if (classID == DlgNodeClass::eNodeClassInvalid) {
        return;
    }
    if (begin) {
        ScriptManager::SetDlgNodeBeginCallback(classID, function);
    } else {
        ScriptManager::SetDlgNodeEndCallback(classID, function);
    }
}

} // namespace

// DlgSetBehaviorAllowEndlessLangAliasChain(): language-alias chains may be endless from now on.
ENGINE_SCRIPT_API(DialogTrees, DlgSetBehaviorAllowEndlessLangAliasChain, "") {
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->mBehaviorFlags |= DlgManager::kBehavior_EndlessLangAliasChain;
    }
    return 0;
}

// DlgEnable20System(): the dialog-tree system is on for the rest of the run (the manager is made
// only at start-up).
ENGINE_SCRIPT_API(DialogTrees, DlgEnable20System, "") {
    DlgSystem::Enable20System(true);
    return 0;
}

// DlgIs20SystemEnabled() -> boolean.
ENGINE_SCRIPT_API(DialogTrees, DlgIs20SystemEnabled, "") {
    args.Clear();
    return args.PushBool(DlgSystem::Is20SystemEnabled());
}

// DlgAddCallbackChoicesAvailable(name) and the three like it: the global function of that name,
// as it is now, runs with the instance id at each event.
ENGINE_SCRIPT_API(DialogTrees, DlgAddCallbackChoicesAvailable, "s") {
    AddCallback(args, &DlgManager::mChoicesAvailableCallbacks);
    return 0;
}

ENGINE_SCRIPT_API(DialogTrees, DlgAddCallbackChoicesChanged, "s") {
    AddCallback(args, &DlgManager::mChoicesChangedCallbacks);
    return 0;
}

ENGINE_SCRIPT_API(DialogTrees, DlgAddCallbackDialogBegin, "s") {
    AddCallback(args, &DlgManager::mDialogBeginCallbacks);
    return 0;
}

ENGINE_SCRIPT_API(DialogTrees, DlgAddCallbackDialogEnd, "s") {
    AddCallback(args, &DlgManager::mDialogEndCallbacks);
    return 0;
}

// DlgSetCallbackNodeBegin(function, className), DlgSetCallbackNodeEnd: the function named runs
// when a node of the class begins (ends); an unknown class name does nothing.
ENGINE_SCRIPT_API(DialogTrees, DlgSetCallbackNodeBegin, "sk") {
    SetNodeCallback(args, true);
    return 0;
}

ENGINE_SCRIPT_API(DialogTrees, DlgSetCallbackNodeEnd, "sk") {
    SetNodeCallback(args, false);
    return 0;
}

// DlgRun(dialog, object) -> the new instance id, or -1. The dialog's first step comes with the
// manager's next update.
ENGINE_SCRIPT_API(DialogTrees, DlgRun, "Oa") {
    const ResolvedObject object = DlgScriptObjects::Resolve(args, 1, 2);
    const int32_t id = Start(DlgManager::GetGlobal(), object);
    args.Clear();
    return args.PushNumber(id);
}

// DlgRunAndWait(dialog, object): as DlgRun, then the calling script thread waits until the
// dialog ends. When the object names nothing it returns at once. Called outside a script thread
// the dialog still starts, as with DlgRun; only the wait is left out.
ENGINE_SCRIPT_API(DialogTrees, DlgRunAndWait, "Oa") {
    lua_State* const state = args.State();
    const ResolvedObject object = DlgScriptObjects::Resolve(args, 1, 2);
    DlgManager* manager = DlgManager::GetGlobal();
    args.Clear();
    if (manager == nullptr || (object.mpNode == nullptr && object.mpChild == nullptr)) {
        return 0;
    }
    const int32_t id = Start(manager, object);
    if (ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnDlgInstance(state, id);
    return lua_yield(state, 0);
}

// DlgWait(id): the calling script thread waits until the dialog ends; returns at once when it
// does not run.
ENGINE_SCRIPT_API(DialogTrees, DlgWait, "n") {
    lua_State* const state = args.State();
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !manager->FindInstance(id) ||
        ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnDlgInstance(state, id);
    return lua_yield(state, 0);
}

// DlgIsRunning(id) -> boolean.
ENGINE_SCRIPT_API(DialogTrees, DlgIsRunning, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    return args.PushBool(manager != nullptr && manager->FindInstance(id));
}

// DlgStop(id[, releaseWaiters = true]): the dialog stops at once; with releaseWaiters its end
// callbacks run, which resumes the scripts waiting on it.
ENGINE_SCRIPT_API(DialogTrees, DlgStop, "nb") {
    const int32_t id = args.Int(1, -1);
    const bool notify = args.Count() == 2 ? args.Bool(2) : true;
    args.Clear();
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->Stop(id, true, notify);
    }
    return 0;
}

// DlgJump(id, dialog, object[, releaseWaiters = false]): the dialog continues at the object.
ENGINE_SCRIPT_API(DialogTrees, DlgJump, "nOab") {
    const int32_t id = args.Int(1, -1);
    const ResolvedObject object = DlgScriptObjects::Resolve(args, 2, 3);
    const bool notify = args.Count() >= 4 ? args.Bool(4) : false;
    args.Clear();
    DlgObjID target;
    if (object.mpNode != nullptr) {
        target = object.mpNode->mDlgObjID;
    } else if (object.mpChild != nullptr) {
        target = object.mpChild->mDlgObjID;
    }
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->QueueJump(id, object.mhDlg, target, notify);
    }
    return 0;
}

// DlgStopAfterNodeCompletes(id[, stop]): the dialog stops once its current node has completed;
// stop false withdraws an earlier request. The flag counts only as the second of exactly two
// arguments.
ENGINE_SCRIPT_API(DialogTrees, DlgStopAfterNodeCompletes, "nb") {
    const int32_t id = args.Int(1, -1);
    const bool stop = args.Count() == 2 ? args.Bool(2) : true;
    args.Clear();
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->StopAfterNodeCompletes(id, stop);
    }
    return 0;
}

// DlgPause(id), DlgResume(id).
ENGINE_SCRIPT_API(DialogTrees, DlgPause, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->Pause(id);
    }
    return 0;
}

ENGINE_SCRIPT_API(DialogTrees, DlgResume, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->Resume(id);
    }
    return 0;
}

// DlgClearRuntimeState(): forgets every dialog's visit counts and node states.
ENGINE_SCRIPT_API(DialogTrees, DlgClearRuntimeState, "") {
    DlgManager::ClearDialogState();
    return 0;
}

// DlgSetTrace(...): no effect.
ENGINE_SCRIPT_API(DialogTrees, DlgSetTrace, "") {
    args.Clear();
    return 0;
}

// DlgGetUserTable(id) -> the dialog's table (its scripts' `self`), or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgGetUserTable, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    if (!instance || !args.Room(1)) {
        return instance ? 0 : args.PushNil();
    }
    instance->GetUserTable().Push(args.State());
    return 1;
}
