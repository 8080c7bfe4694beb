// ScriptThread: a script thread, one Lua coroutine that the engine starts and resumes on the
// main thread. Every call the engine makes into a script runs as one, so a script that waits
// continues in later frames and an error ends only its own thread. All live threads form one
// list in creation order; the per-frame update resumes them and removes the stopped ones.
//
// Lua side: the coroutine is kept alive by the registry entry registry[coroutine] = the record
// (a light userdata), through which GetCurrentScriptThread finds the record. The script-facing
// handle H = {coroutine, record} (with the thread-handle metatable) is made only when something
// asks for it (PushThreadHandle); until then registry[record] holds the coroutine itself, and
// afterwards H.
//
// Reuse: a coroutine that returned normally is back at its base level and can run another
// function. A stopped thread whose coroutine returned, that no script knows (its handle was
// never made and coroutine.running never gave its coroutine out) and to which no weak pointer
// was taken goes, with its record, to a small pool of idle threads instead of being destroyed,
// so a call that ends without waiting pays no new coroutine, handle or registry entries, and a
// script that kept hold of its thread still finds it finished.
//
// Flags (mFlags):
//   0x2  paused            0x4  stopped (removed at the next update)
//   0x10 waiting for a wake-up from outside      0x20 sleeping
//   0x40 waiting for a playback controller       0x80 waiting for a dialog
//   0x100 waiting on a sleep handler             0x200 waiting for the next frame
//   0x400 waiting for the next pass of property-key callbacks
//   0x1000 sleeping not allowed (no effect on scheduling)
// A thread is resumed only when none of 0x2, 0x4 and the wait bits (0x7f0) is set.
//
// Lifetime: records are made by Create and deleted by ScriptManager::DestroyThread (the next
// update after the thread stopped, or the state's shutdown); weak pointers read null then.
//
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"

#include <cstdint>

struct lua_State;
class ScriptManager;
class ScriptSleepHandler;

class ScriptThread : public WeakPointerID {
public:
    enum Flags : int32_t {
        eFlag_Paused = 0x2,
        eFlag_Stopped = 0x4,
        eFlag_WaitingForWake = 0x10,
        eFlag_Sleeping = 0x20,
        eFlag_WaitingForController = 0x40,
        eFlag_WaitingForDialog = 0x80,
        eFlag_WaitingOnHandler = 0x100,
        eFlag_WaitingForNextFrame = 0x200,
        eFlag_WaitingForCallbacks = 0x400,
        eFlag_NoSleep = 0x1000,
        kWaitMask = 0x7f0,
    };

    ~ScriptThread() override;
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // A thread for state's global state, appended to the thread list: an idle one when the pool
    // has one, else a new coroutine and record made inside a protected call. Null on failure.
    static ScriptThread* Create(lua_State* state);

    // Stops the thread: flag 0x4, its waits detached and their bits cleared. The coroutine is
    // not closed; the record stays listed until the next update. A thread that kills itself
    // runs on until it yields.
    void Kill(lua_State* state);
    // One thread's step of the per-frame update: one wait examined (handler, sleep, next frame,
    // next callback pass, in that order), then a resume when nothing holds the thread.
    void Update(lua_State* state);

    // --- Waits. Each sets its bit; the script function that called it then yields. ---
    // Sleeps for seconds of game time (the frame delta counts down, also while paused).
    void Sleep(float seconds);
    // Until the frame number moves.
    void WaitForNextFrame();
    // Until the next pass of the property-key callbacks.
    void WaitForCallbacks();
    // Takes ownership of handler and waits until it is done.
    void SetHandler(ScriptSleepHandler* handler);
    // Waits for Wake.
    void SetWaiting();
    // Ends a wait for Wake: an unpaused thread resumes at once with the argCount topmost values
    // of state; a paused one keeps them (as a done handler) for its next update.
    void Wake(lua_State* state, int argCount);
    // Nested pauses; the last Unpause resumes a suspended thread at once when no wait is left (a
    // running thread only loses the pause).
    void Pause();
    void Unpause();
    void SetNoSleep(bool noSleep);
    int32_t GetPauseCount() const { return mPauseCount; }
    float GetSleepTime() const { return mSleepTime; }

    // Controller wait: the thread's completion goes into the controller's end callbacks and the
    // thread holds a reference to the controller until it ends or the thread is killed.
    void WaitOnController(PlaybackController* controller);
    // The end of the controller the thread waits on: clears the wait and resumes the thread at
    // once unless it is paused.
    void OnControllerFinished(PlaybackController* controller);
    PlaybackController* GetWaitedController() const { return mpController.Get(); }

    // Dialog waits: the dialog runtimes hold the thread's completion in their instance's
    // callbacks; legacy is the older dialog kind. id -1 does nothing. The thread detaches
    // itself when killed.
    void WaitOnDialog(int32_t id, bool legacy);
    // The completion of a dialog the thread waits on: clears the wait and resumes the thread at
    // once unless it is paused.
    void OnDialogFinished(int32_t id);
    void OnDlgFinished(int32_t id);
    // How the dialog runtimes attach and detach a waiting thread's completion; true when
    // attached. Installed by the dialog runtimes (and tests); none means no dialog exists.
    struct DialogHooks {
        bool (*mpAttach)(int32_t id, bool legacy, ScriptThread* thread) = nullptr;
        void (*mpDetach)(int32_t id, bool legacy, ScriptThread* thread) = nullptr;
    };
    static void SetDialogHooks(const DialogHooks& hooks);

    // "stopped", the wait ("sleeping for 1.500000 seconds", ...), ", paused (n)", or the
    // coroutine's state ("running", "yielded", "error"). For diagnostics.
    String GetStatusText() const;

    lua_State* GetState() const { return mpState; }
    int32_t GetFlags() const { return mFlags; }
    bool IsStopped() const { return (mFlags & eFlag_Stopped) != 0; }
    // The coroutine's status is OK (returned, or not started); it is neither OK nor a yield.
    bool IsIdle() const;
    bool IsInError() const;
    // Whether a script may hold the thread: its handle was made, or coroutine.running gave its
    // coroutine out. Such a thread is never reused.
    bool IsKnownToScripts() const { return mbKnownToScripts; }
    void SetKnownToScripts() { mbKnownToScripts = true; }

    // The thread list, in creation order.
    static ScriptThread* GetFirst();
    ScriptThread* GetNext() const { return mpNext; }
    static int32_t GetCount();
    // Idle threads kept for reuse (for tests and diagnostics).
    static int32_t GetIdleCount();

private:
    friend class ScriptManager;

    explicit ScriptThread(lua_State* coroutine);
    // The protected part of Create: argument 1 is a light userdata to the result slot.
    static int CreateProtected(lua_State* state);
    // Back to the state of a new thread.
    void ResetForReuse();
    // Whether a stopped thread can go to the idle pool.
    bool CanBeReused() const;
    // Puts a stopped thread that CanBeReused into the idle pool (unlinking it from the thread
    // list); true when it went there.
    static bool Recycle(ScriptThread* thread);
    // A stopped thread leaves the list: to the idle pool when it can, else destroyed.
    static void Retire(ScriptThread* thread, lua_State* state);
    static void Link(ScriptThread* thread);
    static void Unlink(ScriptThread* thread);

    // Leaves the controller's end callbacks and drops the reference and the wait bit.
    void DetachFromController();
    // Resumes now (with argCount values of state) unless paused or waiting.
    void ResumeIfFree(lua_State* state, int argCount);

    lua_State* mpState = nullptr;
    ScriptSleepHandler* mpHandler = nullptr;
    Ptr<PlaybackController> mpController;
    int32_t mFlags = 0;
    int32_t mPauseCount = 0;
    float mSleepTime = 0.0f;
    int32_t mDlgInstanceID = -1;
    int32_t mDialogInstanceID = -1;
    int32_t mWaitFrame = 0;
    int32_t mWaitCallbackPass = 0;
    bool mbKnownToScripts = false;
    // The last resume ended with the function's return (TakeResults left the stack empty).
    bool mbReturned = false;
    // Thread-list links; the idle pool reuses mpNext.
    ScriptThread* mpPrev = nullptr;
    ScriptThread* mpNext = nullptr;
};
