#include "GameEngine/Script/ScriptThread.h"

#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"

#include "lauxlib.h"
#include "lua.h"

namespace {

// The thread list (creation order) and the idle pool (a stack through mpNext).
ScriptThread* gpFirst = nullptr;
ScriptThread* gpLast = nullptr;
int32_t gCount = 0;
ScriptThread* gpIdle = nullptr;
int32_t gIdleCount = 0;

// More idle coroutines than this are not worth their memory: callbacks rarely nest deeper.
constexpr int32_t kMaxIdleThreads = 32;

// Moves what a finished resume left on the coroutine to state: resultCount values (all for
// -1) after a return or a yield, nothing after an error. The coroutine keeps no values.
void TakeResults(lua_State* coroutine, lua_State* state, int status, int resultCount) {
    if (status != LUA_OK && status != LUA_YIELD) {
        return;
    }
    const int count = resultCount < 0 ? lua_gettop(coroutine) : resultCount;
    if (count > 0 && lua_checkstack(state, count)) {
        lua_settop(coroutine, count);
        lua_xmove(coroutine, state, count);
    }
    lua_settop(coroutine, 0);
}

// Resumes coroutine with argCount values already moved onto it, with the current thread state
// set for the duration.
int Resume(lua_State* coroutine, lua_State* from, int argCount) {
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

ScriptThread::~ScriptThread() = default;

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
        if (thread != nullptr) {
            Unlink(thread);
            ScriptManager::DestroyThread(thread, state);
        }
        return nullptr;
    }
    return thread;
}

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
    return lua_status(mpState) == LUA_OK;
}

bool ScriptThread::IsInError() const {
    const int status = lua_status(mpState);
    return status != LUA_OK && status != LUA_YIELD;
}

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
    Unlink(thread);
    thread->mpNext = gpIdle;
    gpIdle = thread;
    ++gIdleCount;
    return true;
}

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

void ScriptThread::Kill(lua_State*) {
    mFlags |= eFlag_Stopped;
    // Waits on playback controllers, sleep handlers and dialogs are detached here once those
    // waits exist; until then no thread can be in one.
    if ((mFlags & eFlag_Sleeping) != 0) {
        mSleepTime = 0.0f;
    }
    if ((mFlags & eFlag_WaitingForNextFrame) != 0) {
        mWaitFrame = 0;
    }
    if ((mFlags & eFlag_WaitingForCallbacks) != 0) {
        mWaitCallbackPass = 0;
    }
    mFlags &= ~kWaitMask;
}

void ScriptThread::Update(lua_State* state) {
    // The waits (sleep handlers, sleeping, the next frame, the next callback pass) are examined
    // here, one per update, once they exist. A thread with no flag left, one that yielded
    // through Yield, is resumed at every update.
    if ((mFlags & (eFlag_Paused | eFlag_Stopped | kWaitMask)) != 0) {
        return;
    }
    ScriptManager::CollectGarbage(0);
    ScriptManager::ResumeThread(state, this, 0, 0);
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
    if (luaL_loadbufferx(state, text.c_str(), text.length(), text.c_str(), "t") != LUA_OK) {
        lua_pop(state, 1);
        return nullptr;
    }
    return StartThread(state, -1, 0);
}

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
        if (thread->IsStopped()) {
            ScriptThread::Retire(thread, state);
        }
        thread = next;
    }
    // Sleep handlers orphaned by killed threads are polled here once sleep handlers exist.
}

void ScriptManager::KillAllThreads(lua_State* state) {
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
}

void ScriptManager::DestroyThread(ScriptThread* thread, lua_State* state) {
    if (state != nullptr && lua_checkstack(state, 3)) {
        // registry[thread] holds the coroutine, or the handle H = {coroutine, thread}. Only
        // entries that exist are cleared (clearing a missing key would create it).
        lua_rawgetp(state, LUA_REGISTRYINDEX, thread);
        if (lua_istable(state, -1)) {
            lua_pushnil(state);
            lua_rawseti(state, -2, 2);
            lua_rawgeti(state, -1, 1);
            lua_remove(state, -2);
        }
        if (lua_isthread(state, -1)) {
            lua_pushvalue(state, -1);
            lua_rawget(state, LUA_REGISTRYINDEX);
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

int32_t ScriptManager::CountRunningThreads() {
    int32_t count = 0;
    for (ScriptThread* thread = gpFirst; thread != nullptr; thread = thread->mpNext) {
        if (!thread->IsStopped()) {
            ++count;
        }
    }
    return count;
}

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

ScriptThread* ScriptManager::ToScriptThread(lua_State* state, int index) {
    if (!lua_istable(state, index) || gScriptState.mpThreadMetatable == nullptr ||
        !lua_checkstack(state, 2)) {
        return nullptr;
    }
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
    return thread;
}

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
    gScriptState.mpThreadMetatable = lua_topointer(state, -1);
    gScriptState.mThreadMetatableRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

void ScriptManager::ReleaseThreadMetatable(lua_State* state) {
    luaL_unref(state, LUA_REGISTRYINDEX, gScriptState.mThreadMetatableRef);
    gScriptState.mThreadMetatableRef = LUA_REFNIL;
    gScriptState.mpThreadMetatable = nullptr;
}
