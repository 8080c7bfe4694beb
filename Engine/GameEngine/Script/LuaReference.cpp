/*
 * Shares script values among engine objects by keeping a use count per slot in a C++ vector and
 * the value under the same number in a Lua table. Create takes a slot and stores the value; copies
 * only move the count, and the release that brings it to 0 recycles the slot and clears the table
 * entry. Push reads the value back, and the Call overloads build on it through PushFunction.
 * Counts and table have separate lifetimes, so each side is checked before use.
 */
#include "GameEngine/Script/LuaReference.h"

#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"

#include "lauxlib.h"
#include "lua.h"

#include <vector>

namespace {

// The slot vector (see the header) and whether it has been made since the last reset.
std::vector<int32_t> gSlots;
// While this is false no slot passes IsValidSlot, so references destroyed after ResetSlots change
// nothing.
bool gbSlotsReady = false;
// The slot table of the current state; -1 while none exists.
int32_t gTableRef = LUA_REFNIL;

// Slot 0 is refused because its element is the free-list head, not a count. A free slot also
// passes: this is a range check only.
bool IsValidSlot(int32_t slot) {
    return gbSlotsReady && slot > 0 && static_cast<size_t>(slot) < gSlots.size();
}

// The state whose slot table holds the values, or null.
lua_State* TableState() {
    return gTableRef != LUA_REFNIL ? gScriptState.mpState : nullptr;
}

} // namespace

LuaReference::LuaReference(const LuaReference& other) : mSlot(other.mSlot) {
    AddRef();
}

LuaReference& LuaReference::operator=(const LuaReference& other) {
    // Equal slots need no work, which also covers self-assignment; releasing first there could
    // free the slot at count 1 and then revive it.
    if (mSlot != other.mSlot) {
        Release();
        mSlot = other.mSlot;
        AddRef();
    }
    return *this;
}

LuaReference::~LuaReference() {
    Release();
}

LuaReference LuaReference::Create(lua_State* state, int index) {
    if (state == nullptr || lua_isnoneornil(state, index)) {
        return LuaReference();
    }
    const int32_t slot = AllocateSlot();
    if (slot == 0) {
        return LuaReference();
    }
    StoreAt(state, slot, index);
    // The private constructor takes over the count of 1 set by AllocateSlot, so no AddRef is due.
    return LuaReference(slot);
}

LuaReference LuaReference::FromFunctionOrGlobalName(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type == LUA_TFUNCTION) {
        return Create(state, index);
    }
    if ((type != LUA_TSTRING && type != LUA_TNUMBER) || !lua_checkstack(state, 3)) {
        return LuaReference();
    }
    // A negative index counts from the top and would name another value once the globals table is
    // pushed.
    index = lua_absindex(state, index);
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushvalue(state, index);
    // A number names the global of its text; the copy is converted, not the caller's value.
    lua_tolstring(state, -1, nullptr);
    // The raw lookup runs no metamethods of the globals table. It replaces the name with the value
    // found, which leaves two entries to pop.
    lua_rawget(state, -2);
    LuaReference reference = lua_isfunction(state, -1) ? Create(state, -1) : LuaReference();
    lua_pop(state, 2);
    return reference;
}

void LuaReference::Push(lua_State* state) const {
    // The slot table sits under the value for a moment. Without room for both the stack is at
    // Lua's hard limit, where a push would write past it: Lua's own overflow error is raised
    // instead (luaL_checkstack alone would ask for 20 slots more than the two).
    if (!lua_checkstack(state, 2)) {
        luaL_checkstack(state, 2, nullptr);
    }
    if (mSlot == 0 || gTableRef == LUA_REFNIL) {
        lua_pushnil(state);
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, gTableRef);
    lua_rawgeti(state, -1, mSlot);
    // Removing the table from beneath leaves exactly one new entry, the value.
    lua_remove(state, -2);
}

bool LuaReference::IsNil(lua_State* state) const {
    if (mSlot == 0 || state == nullptr) {
        return true;
    }
    Push(state);
    const bool isNil = lua_isnil(state, -1);
    lua_pop(state, 1);
    return isNil;
}

// A null state counts as nil in IsNil, so calling this without a state gives up the slot too.
bool LuaReference::ResetIfNil(lua_State* state) {
    if (!IsNil(state)) {
        return false;
    }
    Reset();
    return true;
}

void LuaReference::Reset() {
    Release();
    // Without this the destructor would release the same slot a second time.
    mSlot = 0;
}

void LuaReference::AddRef() {
    if (IsValidSlot(mSlot)) {
        ++gSlots[static_cast<size_t>(mSlot)];
    }
}

// Leaves mSlot as it is, so the caller must overwrite it or be going away. One release too many
// would lower another copy's count or damage a free-list link.
void LuaReference::Release() {
    if (!IsValidSlot(mSlot)) {
        return;
    }
    if (--gSlots[static_cast<size_t>(mSlot)] == 0) {
        FreeSlot(mSlot);
        if (lua_State* state = TableState()) {
            ClearValue(state, mSlot);
        }
    }
}

// On false the stack is as it was; on true the function is on top, with room left for the
// arguments.
bool LuaReference::PushFunction(lua_State* state, int argumentCount) const {
    if (state == nullptr || !lua_checkstack(state, argumentCount + 1)) {
        return false;
    }
    Push(state);
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    return true;
}

bool LuaReference::Call(lua_State* state) const {
    if (!PushFunction(state, 0)) {
        return false;
    }
    ScriptManager::CallFunctionAt(state, -1);
    return true;
}

bool LuaReference::Call(lua_State* state, const void* value, const MetaClassDescription* description) const {
    if (!PushFunction(state, 1)) {
        return false;
    }
    // Fixed as an absolute index, since the argument pushed next takes over the top.
    const int function = lua_gettop(state);
    ScriptManager::PushReflectedValue(state, value, description);
    ScriptManager::CallFunctionAt(state, function);
    return true;
}

bool LuaReference::Call(lua_State* state, const void* value1, const MetaClassDescription* description1,
                        const void* value2, const MetaClassDescription* description2) const {
    if (!PushFunction(state, 2)) {
        return false;
    }
    const int function = lua_gettop(state);
    ScriptManager::PushReflectedValue(state, value1, description1);
    ScriptManager::PushReflectedValue(state, value2, description2);
    ScriptManager::CallFunctionAt(state, function);
    return true;
}

void LuaReference::StoreAt(lua_State* state, int32_t slot, int index) {
    if (gTableRef == LUA_REFNIL || !lua_checkstack(state, 2)) {
        return;
    }
    // With five entries on the stack, index -1 becomes 5; left negative, it would name the slot
    // table pushed next.
    index = lua_absindex(state, index);
    lua_rawgeti(state, LUA_REGISTRYINDEX, gTableRef);
    lua_pushvalue(state, index);
    lua_rawseti(state, -2, slot);
    lua_pop(state, 1);
}

void LuaReference::ClearValue(lua_State* state, int32_t slot) {
    if (gTableRef == LUA_REFNIL || !lua_checkstack(state, 2)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, gTableRef);
    // Only a slot that holds a value is cleared: storing nil under a missing key would make it.
    lua_rawgeti(state, -1, slot);
    const bool held = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (held) {
        lua_pushnil(state);
        lua_rawseti(state, -2, slot);
    }
    lua_pop(state, 1);
}

// The slot freed last is reused first. After freeing 3 and then 5 from an empty free list, element
// 0 is -5, element 5 is -3 and element 3 is 0; the next call returns 5 and sets element 0 to -3.
int32_t LuaReference::AllocateSlot() {
    InitSlots();
    if (gSlots[0] != 0) {
        const int32_t slot = -gSlots[0];
        gSlots[0] = gSlots[static_cast<size_t>(slot)];
        gSlots[static_cast<size_t>(slot)] = 1;
        return slot;
    }
    // Keeps each index within int32_t, so it can be stored negated as a link.
    if (gSlots.size() >= static_cast<size_t>(INT32_MAX)) {
        return 0;
    }
    gSlots.push_back(1);
    return static_cast<int32_t>(gSlots.size() - 1);
}

void LuaReference::FreeSlot(int32_t slot) {
    if (!IsValidSlot(slot)) {
        return;
    }
    // The link overwrites the count, so the slot must have no users left.
    gSlots[static_cast<size_t>(slot)] = gSlots[0];
    gSlots[0] = -slot;
}

void LuaReference::InitSlots() {
    if (!gbSlotsReady) {
        gSlots.clear();
        gSlots.push_back(0);
        gbSlotsReady = true;
    }
}

void LuaReference::ResetSlots() {
    gbSlotsReady = false;
    gSlots.clear();
}

void LuaReference::CreateTable(lua_State* state) {
    // Existing slots and counts are kept; only a first call, or one after ResetSlots, starts
    // afresh.
    InitSlots();
    if (!lua_checkstack(state, 2)) {
        return;
    }
    // The size is only a preallocation hint; the table starts empty and can grow.
    lua_createtable(state, static_cast<int>(gSlots.size()), 0);
    gTableRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

// Must run while the state is still open. Counts stay untouched; from here on Push gives nil and
// StoreAt stores nothing.
void LuaReference::DestroyTable(lua_State* state) {
    if (lua_checkstack(state, 2)) {
        luaL_unref(state, LUA_REGISTRYINDEX, gTableRef);
    }
    gTableRef = LUA_REFNIL;
}

// A result of 0 is ambiguous: a slot out of range, the last free slot, or an empty free list when
// asked for element 0.
int32_t LuaReference::GetSlotElement(int32_t slot) {
    return gbSlotsReady && slot >= 0 && static_cast<size_t>(slot) < gSlots.size()
               ? gSlots[static_cast<size_t>(slot)]
               : 0;
}

int32_t LuaReference::GetSlotCount() {
    return static_cast<int32_t>(gSlots.size());
}
