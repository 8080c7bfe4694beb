// ScriptSleepHandler: something a script thread waits on besides time and frames: a resource
// load, the values of a delayed wake-up. The waiting thread owns its handler; when the thread
// is killed before the handler is done, the handler is cancelled and kept in the orphaned
// handlers, polled every update until it reports done, and only then deleted (work it started
// elsewhere may still refer to it).
//
// Threads: main thread only; work on other threads reaches a handler through main-thread
// actions.
#pragma once

#include "Core/Ptr.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

struct lua_State;

class ScriptSleepHandler {
public:
    ScriptSleepHandler() = default;
    virtual ~ScriptSleepHandler() = default;
    ScriptSleepHandler(const ScriptSleepHandler&) = delete;
    ScriptSleepHandler& operator=(const ScriptSleepHandler&) = delete;

    // Advances the wait and sets mbDone when it is over; the base does nothing.
    virtual void Poll(lua_State* state, int32_t threadFlags);
    // Called once when the waiting thread is killed before the handler is done.
    virtual void Cancel();
    // Pushes the values the thread is resumed with; returns their number. The base pushes none.
    virtual int PushResults(lua_State* state);

    bool IsDone() const { return mbDone; }
    void SetDone() { mbDone = true; }

    // The handlers whose thread was killed before they finished (for tests and diagnostics).
    static int32_t GetOrphanCount();

protected:
    bool mbDone = false;
};
ENGINE_TYPE_NAME(ScriptSleepHandler);

// A list of sleep handlers names them without owning them: the thread that sleeps owns its
// handler.
template <>
struct PtrTraits<ScriptSleepHandler> : PtrHookNone<ScriptSleepHandler> {};
