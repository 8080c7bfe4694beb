// ScriptManager: the script functions run when dialog-tree nodes begin and end, and the
// script delegates in the dialog-tree runtime's four event rings.
#include "Core/Delegate/Callbacks.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"

#include <cinttypes>
#include <cstdio>
#include <map>

namespace {

// Keeps one shared record of script function names by node class, four event-list pointers and a
// shutdown hook. When a node begins or ends, the matching map is searched and the functions found
// are run as Lua calls. The list pointers come from outside and stay null until they are set, so
// the two functions that empty the lists skip null slots.
struct DialogCallbacks {
    std::map<int32_t, String> mBegin;
    std::map<int32_t, String> mEnd;
    Callbacks* mpEventLists[4] = {};
    void (*mpShutdownHook)() = nullptr;
};

DialogCallbacks& Dialogs() {
    // Built on the first call, so registration does not depend on the order in which static
    // objects are initialized.
    static DialogCallbacks callbacks;
    return callbacks;
}

// Runs name(dialogName, idText, number1, number2). Only the function name becomes Lua text; the
// dialog's name and the id travel as values, whatever characters they hold.
void RunNodeCallback(const String& name, const String& dialogName, uint64_t nodeId, int32_t number1,
                     int32_t number2) {
    String statement(name);
    // The name "OnNode" becomes "OnNode(...);", where the dots pass on the four arguments given to
    // ExecuteString.
    statement += "(...);";
    if (ScriptManager::GetState() == nullptr) {
        return;
    }
    // The dialog id text, as ScriptManager::PushDlgID writes it.
    char id[40];
    // The longest result fits: 8 characters of prefix, at most 20 digits and the terminator take
    // 29 of the 40 bytes.
    std::snprintf(id, sizeof(id), "dlg_id: %" PRIu64, nodeId);
    const String idText(id);
    const ScriptArgument arguments[] = {ScriptArgument::Of(dialogName), ScriptArgument::Of(idText),
                                        ScriptArgument::Of(number1), ScriptArgument::Of(number2)};
    ScriptManager::ExecuteString(statement, arguments);
}

void RunNodeCallbacks(const std::map<int32_t, String>& map, int32_t classIndex, const String& dialogName,
                      uint64_t nodeId, int32_t number1, int32_t number2) {
    auto own = map.find(classIndex);
    if (own != map.end()) {
        RunNodeCallback(own->second, dialogName, nodeId, number1, number2);
    }
    // These two classes run only their own function; other classes go on to the catch-all, which
    // therefore runs second.
    if (classIndex == ScriptManager::kDlgChildChoices || classIndex == ScriptManager::kDlgChildConditional) {
        return;
    }
    auto all = map.find(ScriptManager::kDlgNodeClassAll);
    if (all != map.end()) {
        RunNodeCallback(all->second, dialogName, nodeId, number1, number2);
    }
}

} // namespace

void ScriptManager::SetDlgNodeBeginCallback(int32_t classIndex, const String& functionName) {
    // A class holds one name per map, so registering it again replaces the earlier function.
    Dialogs().mBegin[classIndex] = functionName;
}

void ScriptManager::SetDlgNodeEndCallback(int32_t classIndex, const String& functionName) {
    Dialogs().mEnd[classIndex] = functionName;
}

void ScriptManager::OnDlgNodeBegin(int32_t classIndex, const String& dialogName, uint64_t nodeId,
                                   int32_t number1, int32_t number2) {
    RunNodeCallbacks(Dialogs().mBegin, classIndex, dialogName, nodeId, number1, number2);
}

void ScriptManager::OnDlgNodeEnd(int32_t classIndex, const String& dialogName, uint64_t nodeId,
                                 int32_t number1, int32_t number2) {
    RunNodeCallbacks(Dialogs().mEnd, classIndex, dialogName, nodeId, number1, number2);
}

void ScriptManager::SetDlgEventCallbackLists(Callbacks* choicesAvailable, Callbacks* choicesChanged,
                                             Callbacks* dialogBegin, Callbacks* dialogEnd) {
    DialogCallbacks& dialogs = Dialogs();
    dialogs.mpEventLists[0] = choicesAvailable;
    dialogs.mpEventLists[1] = choicesChanged;
    dialogs.mpEventLists[2] = dialogBegin;
    dialogs.mpEventLists[3] = dialogEnd;
}

// Empties the lists but keeps their pointers and the shutdown hook, so the same lists can be
// filled again without another SetDlgEventCallbackLists.
void ScriptManager::ClearDlgCallbacks() {
    DialogCallbacks& dialogs = Dialogs();
    for (Callbacks* list : dialogs.mpEventLists) {
        if (list != nullptr) {
            list->Clear();
        }
    }
    dialogs.mBegin.clear();
    dialogs.mEnd.clear();
}

void ScriptManager::RemoveDlgEventCallbacks() {
    const LUAFunction released;
    for (Callbacks* list : Dialogs().mpEventLists) {
        if (list != nullptr) {
            // One list may hold several matching entries, so removal repeats until RemoveCallback
            // reports false. The begin and end names are left alone.
            while (list->RemoveCallback(released)) {
            }
        }
    }
}

void ScriptManager::SetDlgShutdownHook(void (*hook)()) {
    Dialogs().mpShutdownHook = hook;
}

void ScriptManagerLocal::RunDlgShutdownHook() {
    // The hook stays set after it runs, so a second call runs it again.
    if (void (*hook)() = Dialogs().mpShutdownHook) {
        hook();
    }
}
