/*
 * Lets engine code hold and call a Lua value through a number that luaL_ref hands out for a slot
 * in the Lua registry, which also keeps the value from being collected. Each delegate links itself
 * into a global list when constructed and leaves it when destroyed, so one walk can make them all
 * give up their references. A delegate without a reference stays valid: calling it does nothing
 * and a new value can be set. The callback ring's script appends wrap their argument in such a
 * delegate.
 */
#include "GameEngine/Script/LUAFunction.h"

#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"

#include "lauxlib.h"
#include "lua.h"

#include <memory>

namespace {

// The list of live delegates, in creation order.
LUAFunction* gpFirstLive = nullptr;
LUAFunction* gpLastLive = nullptr;
int32_t gLiveFunctionCount = 0;
// The delegate ReleaseAll visits next; a delegate that unlinks itself moves it on, so the walk
// survives releases that destroy delegates.
LUAFunction* gpReleaseCursor = nullptr;

} // namespace

LUAFunction::LUAFunction() {
    LinkLive();
}

LUAFunction::LUAFunction(const String& name) {
    LinkLive();
    LUAFunction::SetFromGlobalName(name);
}

LUAFunction::LUAFunction(int index) : LUAFunction(gScriptState.mpState, index) {}

// The value is copied to the top and luaL_ref pops that copy, so the caller's stack ends as it
// began. A nil value gives LUA_REFNIL, the same as no reference.
LUAFunction::LUAFunction(lua_State* state, int index) {
    LinkLive();
    if (state != nullptr && lua_checkstack(state, 1)) {
        lua_pushvalue(state, index);
        mRegistryRef = luaL_ref(state, LUA_REGISTRYINDEX);
    }
}

LUAFunction::~LUAFunction() {
    UnlinkLive();
    DropReference();
}

bool LUAFunction::Equals(const FunctionBase* other) const {
    const auto* function = dynamic_cast<const LUAFunction*>(other);
    if (function == nullptr) {
        return false;
    }
    // Equal numbers name the same slot, which also makes two empty delegates equal without
    // touching the state.
    if (function->mRegistryRef == mRegistryRef) {
        return true;
    }
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 2)) {
        return false;
    }
    // Different numbers can still hold one function, since luaL_ref gives a fresh slot at each
    // call: references 5 and 9 made from the same function compare equal here. The raw comparison
    // runs no metamethod.
    lua_rawgeti(state, LUA_REGISTRYINDEX, mRegistryRef);
    lua_rawgeti(state, LUA_REGISTRYINDEX, function->mRegistryRef);
    const bool equal = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return equal;
}

const MetaClassDescription* LUAFunction::GetArgumentClassDescription() const {
    return GetClassDescription();
}

void LUAFunction::CallTyped(void* value, const MetaClassDescription* description) {
    lua_State* state = gScriptState.mpState;
    if (mRegistryRef == LUA_REFNIL || state == nullptr || !lua_checkstack(state, 2)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, mRegistryRef);
    // An absolute index, which stays right once the argument is pushed above it. With 3 values
    // already on the stack the function sits at 4 and its argument goes to 5.
    const int function = lua_gettop(state);
    ScriptManager::PushReflectedValue(state, value, description);
    ScriptManager::CallFunctionAt(state, function);
}

void LUAFunction::SetFromStack(lua_State* state, int index) {
    // The old reference goes before the new one is tried, so a failure leaves the delegate empty
    // and not on its former function.
    DropReference();
    if (state != nullptr && lua_checkstack(state, 1)) {
        lua_pushvalue(state, index);
        mRegistryRef = luaL_ref(state, LUA_REGISTRYINDEX);
    }
}

void LUAFunction::SetFromGlobalName(const String& name) {
    DropReference();
    lua_State* state = gScriptState.mpState;
    if (name.empty() || state == nullptr || !lua_checkstack(state, 2)) {
        return;
    }
    // A raw look-up: no metamethod of the globals can run (or fail) outside a protected call.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(state, name.c_str(), name.length());
    // Replaces the name by its value, nil for an unknown global, which luaL_ref turns into
    // LUA_REFNIL. That call pops the value, and the last pop removes the globals table.
    lua_rawget(state, -2);
    mRegistryRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pop(state, 1);
}

void LUAFunction::ReleaseReference() {
    DropReference();
}

// Can be repeated without harm, as the number is reset each time; freeing a slot twice could hand
// it to two owners. Coroutines share the registry of their main state, so a reference taken
// through one can be released through the global state.
void LUAFunction::DropReference() {
    if (mRegistryRef != LUA_REFNIL && gScriptState.mpState != nullptr) {
        luaL_unref(gScriptState.mpState, LUA_REGISTRYINDEX, mRegistryRef);
    }
    mRegistryRef = LUA_REFNIL;
}

void LUAFunction::ReleaseAll() {
    LUAFunction* const outerCursor = gpReleaseCursor;
    for (LUAFunction* function = gpFirstLive; function != nullptr; function = gpReleaseCursor) {
        // Set before the release, which may destroy delegates. With A, B and C listed, if
        // releasing A destroys B, UnlinkLive moves the cursor from B to C.
        gpReleaseCursor = function->mpNextLive;
        function->ReleaseReference();
    }
    gpReleaseCursor = outerCursor;
}

MetaClassDescription* LUAFunction::GetClassDescription() {
    return GetMetaClassDescription<LUAFunction>();
}

// The script forms of the ring's appends live here, beside the delegate they make; a pool with no
// room makes the new-expression give null, which the ring refuses.
bool Callbacks::AddScriptCallback(const String& functionName) {
    return AddCallback(std::make_unique<LUAFunction>(functionName));
}

bool Callbacks::AddScriptCallback(int index) {
    return AddCallback(std::make_unique<LUAFunction>(index));
}

// Here the index counts on the stack of the given state, which may be a coroutine's, and not on
// that of the global script state.
bool Callbacks::AddScriptCallback(lua_State* state, int index) {
    return AddCallback(std::make_unique<LUAFunction>(state, index));
}

int32_t LUAFunction::GetLiveCount() {
    return gLiveFunctionCount;
}

void LUAFunction::DescribeMeta(MetaClassBuilder<LUAFunction>&) {}

void LUAFunction::LinkLive() {
    mpPrevLive = gpLastLive;
    mpNextLive = nullptr;
    if (gpLastLive != nullptr) {
        gpLastLive->mpNextLive = this;
    } else {
        gpFirstLive = this;
    }
    gpLastLive = this;
    ++gLiveFunctionCount;
}

void LUAFunction::UnlinkLive() {
    // Must come before the links are cleared below, as it reads mpNextLive.
    if (gpReleaseCursor == this) {
        gpReleaseCursor = mpNextLive;
    }
    if (mpPrevLive != nullptr) {
        mpPrevLive->mpNextLive = mpNextLive;
    } else {
        gpFirstLive = mpNextLive;
    }
    if (mpNextLive != nullptr) {
        mpNextLive->mpPrevLive = mpPrevLive;
    } else {
        gpLastLive = mpPrevLive;
    }
    mpPrevLive = nullptr;
    mpNextLive = nullptr;
    --gLiveFunctionCount;
}
