// ScriptThreadWakeAction: how work finished on another thread wakes the script thread that
// waits for it. The waiting side takes a WeakPtr to the thread on the main thread before the
// work starts; the worker builds this action with that pointer and its result values and posts
// it to the main thread, where it pushes the values onto the global state and calls
// ScriptThread::Wake, or does nothing when the thread is gone.
//
// Threads: built on any thread; executed on the main thread.
#pragma once

#include "Core/WeakPtr.h"
#include "GameEngine/Script/DeferredScriptCall.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Meta/Handles/MainThreadActions.h"

class ScriptThreadWakeAction : public MTQueuedAction {
public:
    explicit ScriptThreadWakeAction(WeakPtr<ScriptThread> thread);

    // Appends a resume value (a copy is kept).
    template <typename T>
    void AddValue(const T& value) {
        mValues.Add(value);
    }
    void Execute() override;

private:
    WeakPtr<ScriptThread> mThread;
    DeferredScriptCall mValues;
};
