// ScriptThreadWakeAction: the main-thread side of a wake-up from another thread.
#include "GameEngine/Script/ScriptThreadWakeAction.h"

#include "GameEngine/Script/ScriptManager.h"

#include "lua.h"

// Holds a weak thread pointer and resume values until Execute hands them to Wake.
ScriptThreadWakeAction::ScriptThreadWakeAction(WeakPtr<ScriptThread> thread)
    : mThread(std::move(thread)), mValues(String()) {}

void ScriptThreadWakeAction::Execute() {
    ScriptThread* thread = mThread.Get();
    lua_State* state = ScriptManager::GetState();
    if (thread == nullptr || state == nullptr || thread->IsStopped()) {
        return;
    }
    // The difference in stack height is the argument count, so values already on the stack are not
    // counted.
    const int top = lua_gettop(state);
    mValues.PushArguments(state);
    thread->Wake(state, lua_gettop(state) - top);
}
