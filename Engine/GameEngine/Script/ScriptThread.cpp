/*
 * Runs Lua functions as cooperative script threads: one record wraps one coroutine, resumes it and
 * holds the flags that keep it back, such as a sleep, a handler, a dialog or a pause. StartThread
 * runs a function until it yields, returns or fails; a yielded thread goes on from UpdateThreads,
 * or at once from a wake, an unpause or a finish callback. Kill marks a record and drops its waits
 * but leaves it linked; UpdateThreads later pools it for Create or destroys it. The Lua registry
 * ties record and coroutine together in both directions, and script handles are checked against
 * it.
 */
#include "GameEngine/Script/ScriptThread.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptSleepHandler.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstdio>
#include <vector>

namespace {

// The thread list (creation order) and the idle pool (a stack through mpNext).
ScriptThread* gpFirst = nullptr;
ScriptThread* gpLast = nullptr;
int32_t gCount = 0;
ScriptThread* gpIdle = nullptr;
int32_t gIdleCount = 0;

// Handlers whose thread was killed before they were done; polled until done, then deleted.
std::vector<ScriptSleepHandler*> gOrphanedHandlers;
// While no attach hook is set, WaitOnDialog puts no hold on a thread.
ScriptThread::DialogHooks gDialogHooks;

// The values of a delayed wake-up: done from its creation; resumes its thread with them.
class ArgHolder : public ScriptSleepHandler {
public:
    // References the count topmost values of state, deepest first, and pops them.
    ArgHolder(lua_State* state, int count) {
        mValues.reserve(static_cast<size_t>(count));
        // The values keep their order: with a top of 5 and a count of 2, first is 4, so slots 4
        // and 5 are referenced before both are popped.
        const int first = lua_gettop(state) - count + 1;
        for (int i = 0; i < count; ++i) {
            mValues.push_back(LuaReference::Create(state, first + i));
        }
        lua_pop(state, count);
        // Nothing is left to poll, so the first update that finds the thread unpaused delivers the
        // values.
        mbDone = true;
    }
    int PushResults(lua_State* state) override {
        if (!lua_checkstack(state, static_cast<int>(mValues.size()))) {
            return 0;
        }
        for (const LuaReference& value : mValues) {
            value.Push(state);
        }
        return static_cast<int>(mValues.size());
    }

private:
    std::vector<LuaReference> mValues;
};

// More idle coroutines than this are not worth their memory: callbacks rarely nest deeper.
constexpr int32_t kMaxIdleThreads = 32;

// Moves what a finished resume left on the coroutine to state: resultCount values (all for
// -1) after a return or a yield, nothing after an error. The coroutine keeps no values.
void TakeResults(lua_State* coroutine, lua_State* state, int status, int resultCount) {
    // After an error the message stays on the coroutine's stack and the caller receives nothing;
    // such a coroutine is never resumed or pooled, so the leftover does no harm.
    if (status != LUA_OK && status != LUA_YIELD) {
        return;
    }
    const int count = resultCount < 0 ? lua_gettop(coroutine) : resultCount;
    if (count > 0 && lua_checkstack(state, count)) {
        // Setting the top trims or pads to the exact count. With three values left and a
        // resultCount of 2 the first two move; with one value left, that value and a nil move.
        lua_settop(coroutine, count);
        lua_xmove(coroutine, state, count);
    }
    lua_settop(coroutine, 0);
}

// Resumes coroutine with argCount values already moved onto it, with the current thread state
// set for the duration.
int Resume(lua_State* coroutine, lua_State* from, int argCount) {
    // Resumes nest: when thread A runs code that resumes B, the saved value makes A current again
    // once B yields, returns or fails.
    lua_State* const saved = gScriptState.mpCurrentThreadState;
    gScriptState.mpCurrentThreadState = coroutine;
    const int status = lua_resume(coroutine, from, argCount);
    gScriptState.mpCurrentThreadState = saved;
    return status;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The record

ScriptThread::ScriptThread(lua_State* coroutine) : mpState(coroutine) {}

// The handler is gone or orphaned by the time a record is destroyed (Kill saw to it).
ScriptThread::~ScriptThread() {
    // The end callback is bound to this record's address, so it has to leave the controller's list
    // before the memory goes.
    DetachFromController();
}

void ScriptSleepHandler::Poll(lua_State*, int32_t) {}

void ScriptSleepHandler::Cancel() {}

int ScriptSleepHandler::PushResults(lua_State*) {
    return 0;
}

int32_t ScriptSleepHandler::GetOrphanCount() {
    return static_cast<int32_t>(gOrphanedHandlers.size());
}

// Takes a pooled record first, which needs no Lua call because its coroutine and both registry
// entries are still in place. Otherwise it builds a new one on state. Either way the thread goes
// to the tail of the list; null means that none could be made.
ScriptThread* ScriptThread::Create(lua_State* state) {
    if (ScriptThread* thread = gpIdle) {
        gpIdle = thread->mpNext;
        --gIdleCount;
        thread->ResetForReuse();
        Link(thread);
        return thread;
    }
    if (state == nullptr || !lua_checkstack(state, 3)) {
        return nullptr;
    }
    // Everything that allocates in Lua runs inside a protected call: a memory error leaves no
    // half-made thread behind.
    ScriptThread* thread = nullptr;
    lua_pushcfunction(state, &ScriptThread::CreateProtected);
    lua_pushlightuserdata(state, &thread);
    if (lua_pcall(state, 1, 0, 0) != LUA_OK) {
        lua_pop(state, 1);
        // The record is set here when CreateProtected failed after linking it, during its registry
        // writes. It is already in the list by then, so it is unlinked before DestroyThread clears
        // whatever entry was written.
        if (thread != nullptr) {
            Unlink(thread);
            ScriptManager::DestroyThread(thread, state);
        }
        return nullptr;
    }
    return thread;
}

// Runs under lua_pcall with the address of the caller's result pointer as argument 1; the new
// coroutine lands in slot 2, which both registry writes copy. The record is linked and handed out
// before the first write that can raise an error, so Create can undo it.
int ScriptThread::CreateProtected(lua_State* state) {
    auto* result = static_cast<ScriptThread**>(lua_touserdata(state, 1));
    lua_State* coroutine = lua_newthread(state);
    ScriptThread* thread = new ScriptThread(coroutine);
    if (thread == nullptr) {
        return luaL_error(state, "not enough memory");
    }
    Link(thread);
    *result = thread;
    // registry[thread] = coroutine keeps the coroutine until the handle takes its place;
    // registry[coroutine] = thread finds the record from the coroutine.
    lua_pushvalue(state, 2);
    lua_rawsetp(state, LUA_REGISTRYINDEX, thread);
    lua_pushvalue(state, 2);
    lua_pushlightuserdata(state, thread);
    lua_rawset(state, LUA_REGISTRYINDEX);
    return 0;
}

bool ScriptThread::IsIdle() const {
    // Lua reports LUA_OK for a coroutine that has not started, has returned or is running right
    // now, so this cannot tell those cases apart. Pooling relies on mbReturned instead.
    return lua_status(mpState) == LUA_OK;
}

bool ScriptThread::IsInError() const {
    const int status = lua_status(mpState);
    return status != LUA_OK && status != LUA_YIELD;
}

// Handler and controller need no reset: only stopped threads enter the pool, and Kill has let go
// of both. The registry entries stay as they are, since the record keeps its coroutine.
void ScriptThread::ResetForReuse() {
    mFlags = 0;
    mPauseCount = 0;
    mSleepTime = 0.0f;
    mDlgInstanceID = -1;
    mDialogInstanceID = -1;
    mWaitFrame = 0;
    mWaitCallbackPass = 0;
    mbKnownToScripts = false;
    mbReturned = false;
    mpPrev = nullptr;
    mpNext = nullptr;
}

bool ScriptThread::CanBeReused() const {
    // A reused record is a different thread at the same address. Anything that can still name the
    // old one, a script that has seen the coroutine or a weak pointer slot, would then act on the
    // new one, so such records are destroyed instead.
    if (!IsStopped() || mbKnownToScripts || GetWeakPointerSlot() != nullptr ||
        gIdleCount >= kMaxIdleThreads) {
        return false;
    }
    // Its function returned: the coroutine is back at its base level with an empty stack (not
    // suspended, not dead by an error, not running).
    return mbReturned;
}

bool ScriptThread::Recycle(ScriptThread* thread) {
    if (thread == nullptr || !thread->CanBeReused()) {
        return false;
    }
    // Unlinking comes first because it clears mpNext, which then serves as the pool's link.
    Unlink(thread);
    thread->mpNext = gpIdle;
    gpIdle = thread;
    ++gIdleCount;
    return true;
}

// Ends the life of a killed thread, by pooling or by destruction. The record may be deleted on
// return, so the caller must have read its next link before.
void ScriptThread::Retire(ScriptThread* thread, lua_State* state) {
    if (!Recycle(thread)) {
        Unlink(thread);
        ScriptManager::DestroyThread(thread, state);
    }
}

void ScriptThread::Link(ScriptThread* thread) {
    thread->mpPrev = gpLast;
    thread->mpNext = nullptr;
    if (gpLast != nullptr) {
        gpLast->mpNext = thread;
    } else {
        gpFirst = thread;
    }
    gpLast = thread;
    ++gCount;
}

// A record outside the list has no predecessor and is not gpFirst, so the call leaves list and
// count alone.
void ScriptThread::Unlink(ScriptThread* thread) {
    if (thread->mpPrev != nullptr) {
        thread->mpPrev->mpNext = thread->mpNext;
    } else if (gpFirst == thread) {
        gpFirst = thread->mpNext;
    } else {
        return; // not in the list
    }
    if (thread->mpNext != nullptr) {
        thread->mpNext->mpPrev = thread->mpPrev;
    } else {
        gpLast = thread->mpPrev;
    }
    thread->mpPrev = nullptr;
    thread->mpNext = nullptr;
    --gCount;
}

ScriptThread* ScriptThread::GetFirst() {
    return gpFirst;
}

int32_t ScriptThread::GetCount() {
    return gCount;
}

int32_t ScriptThread::GetIdleCount() {
    return gIdleCount;
}

// Stops the thread but neither unlinks nor deletes it, so code that walks the list or is still
// running inside this thread keeps a valid record. A repeated call finds no handler, no controller
// and ids of -1, and changes nothing more.
void ScriptThread::Kill(lua_State*) {
    mFlags |= eFlag_Stopped;
    DetachFromController();
    if (mpHandler != nullptr) {
        if (mpHandler->IsDone()) {
            delete mpHandler;
        } else {
            mpHandler->Cancel();
            gOrphanedHandlers.push_back(mpHandler);
        }
        mpHandler = nullptr;
    }
    // Both ids share one wait flag, so each is tested on its own; the boolean tells the hook which
    // kind of id it gets.
    if ((mFlags & eFlag_WaitingForDialog) != 0 && gDialogHooks.mpDetach != nullptr) {
        if (mDialogInstanceID != -1) {
            gDialogHooks.mpDetach(mDialogInstanceID, true, this);
        }
        if (mDlgInstanceID != -1) {
            gDialogHooks.mpDetach(mDlgInstanceID, false, this);
        }
    }
    mDialogInstanceID = -1;
    mDlgInstanceID = -1;
    if ((mFlags & eFlag_Sleeping) != 0) {
        mSleepTime = 0.0f;
    }
    if ((mFlags & eFlag_WaitingForNextFrame) != 0) {
        mWaitFrame = 0;
    }
    if ((mFlags & eFlag_WaitingForCallbacks) != 0) {
        mWaitCallbackPass = 0;
    }
    // The pause flag and the pause count are left alone; ResetForReuse clears them if the record
    // is used again.
    mFlags &= ~kWaitMask;
}

// Tests one wait per call, in the order handler, sleep, frame, callbacks, and resumes the thread
// once nothing holds it. Dialog, controller and wake holds are not tested here: their own
// callbacks clear them, and until then the final check keeps the thread suspended.
void ScriptThread::Update(lua_State* state) {
    if ((mFlags & eFlag_Stopped) != 0) {
        return;
    }
    int argCount = 0;
    if ((mFlags & eFlag_WaitingOnHandler) != 0) {
        // Polling goes on while the thread is paused, so the awaited work can finish; the check
        // below then leaves the results in the handler until the pause ends.
        if (mpHandler != nullptr && !mpHandler->IsDone()) {
            mpHandler->Poll(state, mFlags);
        }
        if ((mFlags & eFlag_Paused) != 0) {
            return;
        }
        if (mpHandler == nullptr || mpHandler->IsDone()) {
            if (mpHandler != nullptr) {
                argCount = mpHandler->PushResults(state);
                // The handler goes before the resume, so the resumed script can install a new one
                // without SetHandler finding the old.
                delete mpHandler;
                mpHandler = nullptr;
            }
            mFlags &= ~eFlag_WaitingOnHandler;
        }
    } else if ((mFlags & eFlag_Sleeping) != 0) {
        // Time also runs down during a pause. A sleep of 0.05 seconds at 0.02 per frame leaves
        // 0.03, then 0.01, then drops below zero, so the third update ends it.
        mSleepTime -= GameEngine::GetFrameDelta();
        if (mSleepTime > 0.0f) {
            return;
        }
        mSleepTime = 0.0f;
        mFlags &= ~eFlag_Sleeping;
    } else if ((mFlags & eFlag_WaitingForNextFrame) != 0) {
        // The frame number was stored when the wait began, so further updates within that same
        // frame do not end it.
        if (GameEngine::GetFrameNumber() != mWaitFrame) {
            mWaitFrame = 0;
            mFlags &= ~eFlag_WaitingForNextFrame;
        }
    } else if ((mFlags & eFlag_WaitingForCallbacks) != 0) {
        // Counts are compared for difference and not for order, so a wrap of the 32-bit value
        // still ends the wait.
        if (static_cast<int32_t>(PropertySet::GetCallbackPassCount()) != mWaitCallbackPass) {
            mWaitCallbackPass = 0;
            mFlags &= ~eFlag_WaitingForCallbacks;
        }
    }
    // A thread with no flag left, one that yielded through Yield, is resumed at every update.
    if ((mFlags & (eFlag_Paused | eFlag_Stopped | kWaitMask)) != 0) {
        // Another hold can outlast the one just cleared, for instance a controller wait after a
        // sleep. Handler results already pushed are dropped here so that the caller's stack stays
        // level.
        lua_pop(state, argCount);
        return;
    }
    ScriptManager::CollectGarbage(0);
    ScriptManager::ResumeThread(state, this, argCount, 0);
}

// The immediate way back into a thread, used by Wake, Unpause and the finish callbacks after each
// has cleared its own hold. The argCount values on top of state are consumed in every case: passed
// to the coroutine, or popped when it cannot run.
void ScriptThread::ResumeIfFree(lua_State* state, int argCount) {
    // Only a suspended coroutine can resume: a thread that is running (it woke itself, or it
    // resumed the code that wakes it) just loses the hold and runs on.
    if ((mFlags & (eFlag_Paused | eFlag_Stopped | kWaitMask)) != 0 || lua_status(mpState) != LUA_YIELD) {
        lua_pop(state, argCount);
        return;
    }
    ScriptManager::CollectGarbage(0);
    ScriptManager::ResumeThread(state, this, argCount, 0);
}

// Records the hold but does not yield; the coroutine stops when it yields. A second call replaces
// the remaining time.
void ScriptThread::Sleep(float seconds) {
    mFlags |= eFlag_Sleeping;
    mSleepTime = seconds;
}

void ScriptThread::WaitForNextFrame() {
    mFlags |= eFlag_WaitingForNextFrame;
    mWaitFrame = GameEngine::GetFrameNumber();
}

void ScriptThread::WaitForCallbacks() {
    mFlags |= eFlag_WaitingForCallbacks;
    mWaitCallbackPass = static_cast<int32_t>(PropertySet::GetCallbackPassCount());
}

// Takes ownership of the handler. Passing the current one again keeps it, and a null handler
// counts as done, so the next unpaused update clears the flag.
void ScriptThread::SetHandler(ScriptSleepHandler* handler) {
    if (mpHandler != nullptr && mpHandler != handler) {
        // A second handler replaces the first, which is cancelled like a killed thread's.
        if (mpHandler->IsDone()) {
            delete mpHandler;
        } else {
            mpHandler->Cancel();
            gOrphanedHandlers.push_back(mpHandler);
        }
    }
    mpHandler = handler;
    mFlags |= eFlag_WaitingOnHandler;
}

// No branch of Update ends this hold; it lasts until Wake or Kill.
void ScriptThread::SetWaiting() {
    mFlags |= eFlag_WaitingForWake;
}

// The argCount values on top of state become the results of the thread's yield. For a stopped
// thread they are only popped.
void ScriptThread::Wake(lua_State* state, int argCount) {
    if (IsStopped()) {
        lua_pop(state, argCount);
        return;
    }
    mFlags &= ~eFlag_WaitingForWake;
    if ((mFlags & eFlag_Paused) != 0 && argCount > 0) {
        // A paused thread cannot take its values now, so they move into a handler and Update
        // passes them on after the pause. A wake without values needs no holder: with the flag
        // gone, the last Unpause resumes the thread.
        SetHandler(new ArgHolder(state, argCount));
        return;
    }
    ResumeIfFree(state, argCount);
}

void ScriptThread::Pause() {
    if (mPauseCount == 0) {
        mFlags |= eFlag_Paused;
    }
    ++mPauseCount;
}

// Pauses nest. After two Pause calls the count is 2; the first Unpause lowers it to 1 and the
// thread stays held, the second finds 1, clears the flag and resumes the thread if no other wait
// is left.
void ScriptThread::Unpause() {
    const int32_t before = mPauseCount--;
    if (before == 1) {
        mFlags &= ~eFlag_Paused;
        if (gScriptState.mpState != nullptr) {
            ResumeIfFree(gScriptState.mpState, 0);
        }
    }
}

void ScriptThread::SetNoSleep(bool noSleep) {
    mFlags = noSleep ? (mFlags | eFlag_NoSleep) : (mFlags & ~eFlag_NoSleep);
}

void ScriptThread::SetDialogHooks(const DialogHooks& hooks) {
    gDialogHooks = hooks;
}

void ScriptThread::WaitOnDialog(int32_t id, bool legacy) {
    // An id of -1 means no dialog. When the attach hook declines, no flag is set, so the thread
    // does not wait for an end that would not be reported.
    if (id == -1 || gDialogHooks.mpAttach == nullptr || !gDialogHooks.mpAttach(id, legacy, this)) {
        return;
    }
    mFlags |= eFlag_WaitingForDialog;
    (legacy ? mDialogInstanceID : mDlgInstanceID) = id;
}

void ScriptThread::WaitOnController(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    // A thread waits on one controller at a time, so the earlier callback is removed before
    // mpController is overwritten. The flag is set only once the new callback is registered,
    // because that callback is what ends the wait.
    DetachFromController();
    if (controller->mEndCallbacks.AddCallback(
            MakeMethodDelegate(this, &ScriptThread::OnControllerFinished))) {
        mpController = Ptr<PlaybackController>(controller);
        mFlags |= eFlag_WaitingForController;
    }
}

// Removes the callback while the controller is still held, then gives up the reference. With no
// controller held it just clears the flag, so Kill, the destructor and the finish callback can all
// call it.
void ScriptThread::DetachFromController() {
    if (PlaybackController* controller = mpController.Get()) {
        controller->mEndCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &ScriptThread::OnControllerFinished));
    }
    mpController.Release();
    mFlags &= ~eFlag_WaitingForController;
}

void ScriptThread::OnControllerFinished(PlaybackController*) {
    // Detaching comes before the resume: ResumeIfFree would refuse while the flag is set, and the
    // resumed script may start waiting on another controller, which a later detach would undo.
    DetachFromController();
    if (gScriptState.mpState != nullptr) {
        ResumeIfFree(gScriptState.mpState, 0);
    }
}

void ScriptThread::OnDialogFinished(int32_t id) {
    if (gDialogHooks.mpDetach != nullptr && mDialogInstanceID != -1) {
        gDialogHooks.mpDetach(id, true, this);
    }
    // The id and flag are cleared before the resume, so a new dialog wait begun by the resumed
    // script is not wiped out afterwards.
    mDialogInstanceID = -1;
    mFlags &= ~eFlag_WaitingForDialog;
    if (gScriptState.mpState != nullptr) {
        ResumeIfFree(gScriptState.mpState, 0);
    }
}

void ScriptThread::OnDlgFinished(int32_t id) {
    if (gDialogHooks.mpDetach != nullptr && mDlgInstanceID != -1) {
        gDialogHooks.mpDetach(id, false, this);
    }
    mDlgInstanceID = -1;
    mFlags &= ~eFlag_WaitingForDialog;
    if (gScriptState.mpState != nullptr) {
        ResumeIfFree(gScriptState.mpState, 0);
    }
}

// Names one wait, the first that matches in the order below, and adds the pause count. A thread
// sleeping for 1.5 seconds and paused twice gives "sleeping for 1.500000 seconds, paused (2)".
String ScriptThread::GetStatusText() const {
    String text;
    if ((mFlags & eFlag_Stopped) != 0) {
        return String("stopped");
    }
    if ((mFlags & kWaitMask) != 0) {
        if ((mFlags & eFlag_WaitingForController) != 0) {
            // The controller's name hash, when a controller is held, between double quotes.
            text = "waiting on controller \"";
            if (const PlaybackController* controller = mpController.Get()) {
                char number[24];
                std::snprintf(number, sizeof(number), "%llu",
                              static_cast<unsigned long long>(controller->mName.GetCRC()));
                text += number;
            }
            text += "\"";
        } else if ((mFlags & eFlag_WaitingForDialog) != 0) {
            text = "waiting on dialog";
        } else if ((mFlags & eFlag_Sleeping) != 0) {
            // 48 bytes fit the longest finite float in this format: a sign, 39 digits, the point,
            // six decimals and the terminator.
            char number[48];
            std::snprintf(number, sizeof(number), "%f", static_cast<double>(mSleepTime));
            text = "sleeping for ";
            text += number;
            text += " seconds";
        } else if ((mFlags & eFlag_WaitingOnHandler) != 0) {
            text = "waiting on handler";
        } else if ((mFlags & eFlag_WaitingForWake) != 0) {
            text = "waiting";
        } else if ((mFlags & eFlag_WaitingForNextFrame) != 0) {
            text = "waiting for next frame";
        } else if ((mFlags & eFlag_WaitingForCallbacks) != 0) {
            text = "waiting for callbacks";
        } else {
            text = "waiting on unknown condition";
        }
    }
    if ((mFlags & eFlag_Paused) != 0) {
        if (!text.empty()) {
            text += ", ";
        }
        char number[24];
        std::snprintf(number, sizeof(number), "paused (%d)", static_cast<int>(mPauseCount));
        text += number;
    }
    if (text.empty()) {
        const int status = lua_status(mpState);
        text = status == LUA_OK ? "running" : status == LUA_YIELD ? "yielded" : "error";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Starting, resuming and removing threads

ScriptThread* ScriptManager::StartThread(lua_State* state, int functionIndex, int resultCount) {
    const int function = lua_absindex(state, functionIndex);
    const int argCount = lua_gettop(state) - function;
    ScriptThread* thread = ScriptThread::Create(state);
    if (thread == nullptr) {
        return nullptr;
    }
    lua_State* const coroutine = thread->mpState;
    if (!lua_checkstack(coroutine, argCount + 1)) {
        lua_settop(state, function - 1);
        thread->Kill(state);
        return thread;
    }
    lua_xmove(state, coroutine, argCount + 1);
    const int status = Resume(coroutine, state, argCount);
    TakeResults(coroutine, state, status, resultCount);
    // True only after a normal return; a yield or an error leaves it false, which keeps a failed
    // coroutine out of the pool.
    thread->mbReturned = status == LUA_OK;
    if (status != LUA_YIELD) {
        thread->Kill(state);
    }
    return thread;
}

ScriptThread* ScriptManager::StartThreadFromText(const String& text) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr) {
        return nullptr;
    }
    // The mode "t" accepts source text and rejects precompiled chunks. The text also serves as the
    // chunk name.
    if (luaL_loadbufferx(state, text.c_str(), text.length(), text.c_str(), "t") != LUA_OK) {
        lua_pop(state, 1);
        return nullptr;
    }
    return StartThread(state, -1, 0);
}

// Moves argCount values from callerState to the coroutine and brings up to resultCount back. The
// coroutine must be suspended; ResumeIfFree checks this before it calls. A thread that returns or
// fails is killed here but remains in the list.
void ScriptManager::ResumeThread(lua_State* callerState, ScriptThread* thread, int argCount,
                                 int resultCount) {
    lua_State* const coroutine = thread->mpState;
    if (!lua_checkstack(coroutine, argCount)) {
        lua_pop(callerState, argCount);
        thread->Kill(callerState);
        return;
    }
    lua_xmove(callerState, coroutine, argCount);
    const int status = Resume(coroutine, callerState, argCount);
    TakeResults(coroutine, callerState, status, resultCount);
    thread->mbReturned = status == LUA_OK;
    if (status != LUA_YIELD) {
        thread->Kill(callerState);
    }
}

void ScriptManager::UpdateThreads(lua_State* state) {
    // The next thread is read before each update: a thread appended during the update of any
    // thread but the last is updated in this pass, one appended during the last waits.
    for (ScriptThread* thread = gpFirst; thread != nullptr;) {
        ScriptThread* const next = thread->mpNext;
        thread->Update(state);
        // Retires threads stopped by any route, including those that ended inside StartThread or
        // were killed by another thread since the last pass.
        if (thread->IsStopped()) {
            ScriptThread::Retire(thread, state);
        }
        thread = next;
    }
    // Handlers orphaned by killed threads: polled until done, then deleted. A poll may orphan
    // more (it may run code that kills threads), so the list is walked by index.
    for (size_t i = 0; i < gOrphanedHandlers.size();) {
        ScriptSleepHandler* handler = gOrphanedHandlers[i];
        handler->Poll(state, 0);
        if (handler->IsDone()) {
            // Handlers orphaned during the poll were appended at the end, so index i still names
            // this one. After the erase the next handler moves into slot i, and the index stays
            // put.
            gOrphanedHandlers.erase(gOrphanedHandlers.begin() + static_cast<std::ptrdiff_t>(i));
            delete handler;
        } else {
            ++i;
        }
    }
}

void ScriptManager::KillAllThreads(lua_State* state) {
    // Takes the head until the list is empty, so no stored link can go stale. Orphans are dealt
    // with last because Kill may add to them.
    while (ScriptThread* thread = gpFirst) {
        thread->Kill(state);
        ScriptThread::Unlink(thread);
        DestroyThread(thread, state);
    }
    while (ScriptThread* thread = gpIdle) {
        gpIdle = thread->mpNext;
        --gIdleCount;
        thread->mpNext = nullptr;
        DestroyThread(thread, state);
    }
    if (state == nullptr) {
        // The final pass: nothing will poll orphaned handlers again.
        for (ScriptSleepHandler* handler : gOrphanedHandlers) {
            delete handler;
        }
        gOrphanedHandlers.clear();
    }
}

void ScriptManager::WaitOnDialogInstance(lua_State* state, int32_t id) {
    if (ScriptThread* thread = GetCurrentScriptThread(state)) {
        thread->WaitOnDialog(id, true);
    }
}

void ScriptManager::WaitOnDlgInstance(lua_State* state, int32_t id) {
    if (ScriptThread* thread = GetCurrentScriptThread(state)) {
        thread->WaitOnDialog(id, false);
    }
}

void ScriptManager::WaitOnController(lua_State* state, PlaybackController* controller) {
    if (ScriptThread* thread = GetCurrentScriptThread(state)) {
        thread->WaitOnController(controller);
    }
}

// The caller must have taken the record out of the list or the pool. With a null state only the
// record is deleted, as there is no registry left to tidy.
void ScriptManager::DestroyThread(ScriptThread* thread, lua_State* state) {
    if (state != nullptr && lua_checkstack(state, 3)) {
        // registry[thread] holds the coroutine, or the handle H = {coroutine, thread}. Only
        // entries that exist are cleared (clearing a missing key would create it).
        lua_rawgetp(state, LUA_REGISTRYINDEX, thread);
        if (lua_istable(state, -1)) {
            // Clearing H[2] makes a handle that a script still keeps convert to null from now on.
            lua_pushnil(state);
            lua_rawseti(state, -2, 2);
            lua_rawgeti(state, -1, 1);
            lua_remove(state, -2);
        }
        if (lua_isthread(state, -1)) {
            lua_pushvalue(state, -1);
            lua_rawget(state, LUA_REGISTRYINDEX);
            // The entry is missing when CreateProtected failed between its two registry writes.
            const bool listed = !lua_isnil(state, -1);
            lua_pop(state, 1);
            if (listed) {
                lua_pushnil(state);
                lua_rawset(state, LUA_REGISTRYINDEX);
            } else {
                lua_pop(state, 1);
            }
            lua_pushnil(state);
            lua_rawsetp(state, LUA_REGISTRYINDEX, thread);
        } else {
            lua_pop(state, 1);
        }
    }
    delete thread;
}

// Sleeping, waiting and paused threads count too; only stopped ones are left out.
int32_t ScriptManager::CountRunningThreads() {
    int32_t count = 0;
    for (ScriptThread* thread = gpFirst; thread != nullptr; thread = thread->mpNext) {
        if (!thread->IsStopped()) {
            ++count;
        }
    }
    return count;
}

void ScriptManager::PauseAllThreads() {
    for (ScriptThread* thread = gpFirst; thread != nullptr; thread = thread->mpNext) {
        if (!thread->IsStopped()) {
            thread->Pause();
        }
    }
}

// Takes back one pause level per thread: one that was paused once before PauseAllThreads goes from
// 2 to 1 and stays held.
void ScriptManager::WakeAllThreads() {
    // An unpause may resume a thread at once; records leave the list only in the update and at
    // shut-down, so the next link read first stays valid.
    for (ScriptThread* thread = gpFirst; thread != nullptr;) {
        ScriptThread* const next = thread->mpNext;
        if (!thread->IsStopped()) {
            thread->Unpause();
        }
        thread = next;
    }
}

// Gives null for the main coroutine and for coroutines that scripts create themselves, which have
// no registry entry. The wait functions above then do nothing.
ScriptThread* ScriptManager::GetCurrentScriptThread(lua_State* state) {
    if (state == nullptr || !lua_checkstack(state, 1)) {
        return nullptr;
    }
    if (lua_pushthread(state) == 1) {
        lua_pop(state, 1);
        return nullptr;
    }
    lua_rawget(state, LUA_REGISTRYINDEX);
    ScriptThread* thread =
        lua_islightuserdata(state, -1) ? static_cast<ScriptThread*>(lua_touserdata(state, -1)) : nullptr;
    lua_pop(state, 1);
    return thread;
}

// Turns a script value into a thread and gives null for anything else. The value must be a table,
// carry the thread metatable, hold a light userdata at 2 and be the very table registered for that
// address.
ScriptThread* ScriptManager::ToScriptThread(lua_State* state, int index) {
    if (!lua_istable(state, index) || gScriptState.mpThreadMetatable == nullptr ||
        !lua_checkstack(state, 2)) {
        return nullptr;
    }
    // The index is made absolute before anything is pushed, or a negative one would shift.
    index = lua_absindex(state, index);
    if (!lua_getmetatable(state, index)) {
        return nullptr;
    }
    const bool isHandle = lua_topointer(state, -1) == gScriptState.mpThreadMetatable;
    lua_pop(state, 1);
    if (!isHandle) {
        return nullptr;
    }
    lua_rawgeti(state, index, 2);
    ScriptThread* thread =
        lua_islightuserdata(state, -1) ? static_cast<ScriptThread*>(lua_touserdata(state, -1)) : nullptr;
    lua_pop(state, 1);
    if (thread == nullptr) {
        return nullptr;
    }
    // A script can copy H[2] into a table of its own (even after the thread is gone): only the
    // handle the registry holds for that address names the thread.
    lua_rawgetp(state, LUA_REGISTRYINDEX, thread);
    const bool registered = lua_rawequal(state, -1, index) != 0;
    lua_pop(state, 1);
    return registered ? thread : nullptr;
}

// Leaves exactly one value on the stack. The first call builds the handle and stores it in place
// of the coroutine, so H[1] now keeps the coroutine alive; later calls push that same table. Until
// the registry shows a coroutine, the pointer serves only as a key, so it may belong to a
// destroyed record.
void ScriptManager::PushThreadHandle(ScriptThread* thread, lua_State* state) {
    lua_rawgetp(state, LUA_REGISTRYINDEX, thread);
    if (!lua_isthread(state, -1)) {
        return; // the handle itself, or nil for a thread that is gone
    }
    lua_createtable(state, 2, 0);
    lua_pushvalue(state, -2);
    lua_rawseti(state, -2, 1);
    lua_pushlightuserdata(state, thread);
    lua_rawseti(state, -2, 2);
    if (gScriptState.mThreadMetatableRef != LUA_REFNIL) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mThreadMetatableRef);
        lua_setmetatable(state, -2);
    }
    lua_remove(state, -2);
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, thread);
    thread->mbKnownToScripts = true;
}

void ScriptManager::CreateThreadMetatable(lua_State* state) {
    lua_newtable(state);
    // Handles are recognised by this address, and the registry reference keeps the table alive so
    // that no other table can take it over.
    gScriptState.mpThreadMetatable = lua_topointer(state, -1);
    gScriptState.mThreadMetatableRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

void ScriptManager::ReleaseThreadMetatable(lua_State* state) {
    luaL_unref(state, LUA_REGISTRYINDEX, gScriptState.mThreadMetatableRef);
    gScriptState.mThreadMetatableRef = LUA_REFNIL;
    // With the pointer null, ToScriptThread rejects every value.
    gScriptState.mpThreadMetatable = nullptr;
}
