// The script functions over script threads: starting one, naming the running one, giving up
// control (until the next update, for game seconds, until a later frame, until the property-key
// callbacks ran again), counted pauses, killing, and the queries. Every effect lands on the
// ScriptThread record; these functions keep no state.
//
// A thread handle is the table PushThreadHandle makes; any other value, and the handle of a
// destroyed thread, is no thread. The suspending functions called outside a script thread
// return at once.
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

namespace {

ScriptThread* ToThread(const ScriptArguments& args, int index) {
    return args.Has(index) ? ScriptManager::ToScriptThread(args.State(), index) : nullptr;
}

// Ends the calling function: yields the calling script thread with no values.
int YieldNoValues(lua_State* state) {
    return lua_yield(state, 0);
}

// Clears the arguments; in a script thread, starts the wait on it and yields; outside one,
// returns nothing at once.
template <typename StartWait>
int WaitAndYield(const ScriptArguments& args, StartWait startWait) {
    lua_State* const state = args.State();
    args.Clear();
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return 0;
    }
    startWait(*thread);
    return YieldNoValues(state);
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadStart, "f") {
    lua_State* const state = args.State();
    if (lua_type(state, 1) != LUA_TFUNCTION) {
        args.Clear();
        return 0;
    }
    ScriptThread* thread = ScriptManager::StartThread(state, 1, 0);
    args.Clear();
    if (thread == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushThreadHandle(thread, state);
    return 1;
}

ENGINE_SCRIPT_API(ScriptThreads, GetNumExecutingThreads, "") {
    args.Clear();
    return args.PushNumber(ScriptManager::CountRunningThreads());
}

ENGINE_SCRIPT_API(ScriptThreads, GetCurrentThread, "") {
    lua_State* const state = args.State();
    args.Clear();
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushThreadHandle(thread, state);
    return 1;
}

ENGINE_SCRIPT_API(ScriptThreads, Yield, "") {
    lua_State* const state = args.State();
    if (ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return args.Count();
    }
    return YieldNoValues(state);
}

ENGINE_SCRIPT_API(ScriptThreads, Sleep, "n") {
    const float seconds = args.Float(1);
    return WaitAndYield(args, [seconds](ScriptThread& thread) { thread.Sleep(seconds); });
}

ENGINE_SCRIPT_API(ScriptThreads, WaitForNextFrame, "") {
    return WaitAndYield(args, [](ScriptThread& thread) { thread.WaitForNextFrame(); });
}

ENGINE_SCRIPT_API(ScriptThreads, WaitForCallbacks, "") {
    return WaitAndYield(args, [](ScriptThread& thread) { thread.WaitForCallbacks(); });
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadSleep, "o") {
    ScriptThread* thread = ToThread(args, 1);
    args.Clear();
    if (thread != nullptr) {
        thread->Pause();
    }
    return 0;
}

// Takes back one pause; the last one resumes a suspended thread with no wait left inside this
// call. A thread that is running (it woke itself, or it resumed the caller) only loses the
// pause: it cannot be resumed while it runs.
ENGINE_SCRIPT_API(ScriptThreads, ThreadWake, "o") {
    ScriptThread* thread = ToThread(args, 1);
    args.Clear();
    if (thread != nullptr) {
        thread->Unpause();
    }
    return 0;
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadSleepAll, "") {
    return args.Count();
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadWakeAll, "") {
    return args.Count();
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadKill, "ob") {
    ScriptThread* thread = ToThread(args, 1);
    args.Clear();
    if (thread != nullptr && !thread->IsStopped()) {
        thread->Kill(ScriptManager::GetState());
    }
    return 0;
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadIsRunning, "") {
    bool running = false;
    if (args.Has(1)) {
        for (int index = 1; index <= args.Count() && !running; ++index) {
            ScriptThread* thread = ToThread(args, index);
            running = thread != nullptr && !thread->IsStopped();
        }
    }
    args.Clear();
    return args.PushBool(running);
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadIsSleeping, "o") {
    ScriptThread* thread = ToThread(args, 1);
    args.Clear();
    constexpr int32_t kSleepingMask = ScriptThread::eFlag_Paused | ScriptThread::kWaitMask;
    return args.PushBool(thread != nullptr && (thread->GetFlags() & kSleepingMask) != 0);
}

ENGINE_SCRIPT_API(ScriptThreads, ThreadAllowSleep, "ob") {
    ScriptThread* thread = ToThread(args, 1);
    const bool allow = args.Bool(2, false);
    args.Clear();
    if (thread != nullptr) {
        thread->SetNoSleep(!allow);
    }
    return 0;
}

ENGINE_SCRIPT_API(Outliner, OutlinerAddAgentScriptCommand, "") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Outliner, OutlinerAddSceneScriptCommand, "") {
    args.Clear();
    return 0;
}

} // namespace
