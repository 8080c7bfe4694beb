// LuaReference: a counted reference to a script value that engine objects hold and copy freely.
// All copies share one slot; the counts live in the engine, so copying costs one counter update
// and no Lua work. The values themselves live in one Lua table, the slot table (slot i is its
// integer key i), held by a registry reference of the global state.
//
// Slot vector (one per process): element 0 is the head of the free list, stored as the negated
// index of the first free slot (0: none); a free slot's element links to the next free slot the
// same way; a used slot's element is the number of LuaReference values sharing it. Slot 0 is
// never used: a LuaReference of 0 is empty.
//
// Invariant: a slot index never changes while any copy holds it; releasing the last copy puts
// the slot first on the free list and clears its value in the slot table.
//
// Lifetime: slots and counts live in the engine and survive a rebuild of the state; the new
// state's slot table is empty, so a surviving reference pushes nil until it is reassigned.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

struct lua_State;
class MetaClassDescription;

class LuaReference {
public:
    LuaReference() = default;
    LuaReference(const LuaReference& other);
    LuaReference& operator=(const LuaReference& other);
    ~LuaReference();

    // A reference to the value at index (a new slot with count 1); empty for nil.
    static LuaReference Create(lua_State* state, int index);
    // A function value gives a reference to it; a string or number names a global, which gives
    // one only when it is a function; anything else gives an empty reference. The stack is left
    // as found.
    static LuaReference FromFunctionOrGlobalName(lua_State* state, int index);

    // Pushes the value (nil for an empty reference), first making room for the two slots it
    // uses; at Lua's hard stack limit it raises Lua's stack-overflow error.
    void Push(lua_State* state) const;
    bool IsSet() const { return mSlot != 0; }
    // True for an empty reference or a value that is nil.
    bool IsNil(lua_State* state) const;
    // When the value is nil: releases the slot, becomes empty and returns true.
    bool ResetIfNil(lua_State* state);
    // Releases the slot and becomes empty.
    void Reset();
    // Raises or lowers the slot's count (nothing for an empty reference). Release at 0 frees
    // the slot; AddRef and Release must pair up like copies do.
    void AddRef();
    void Release();

    // Calls the value with no, one or two arguments (pushed as ScriptManager::PushReflectedValue
    // does) as a script thread. False (nothing called) when it is not a function or without a
    // state.
    bool Call(lua_State* state) const;
    bool Call(lua_State* state, const void* value, const MetaClassDescription* description) const;
    bool Call(lua_State* state, const void* value1, const MetaClassDescription* description1,
              const void* value2, const MetaClassDescription* description2) const;

    int32_t GetSlot() const { return mSlot; }

    // Slot-table access.
    static void StoreAt(lua_State* state, int32_t slot, int index);
    static void ClearValue(lua_State* state, int32_t slot);
    // A slot with count 1 (the free list first) and putting one back; the slot table is left
    // alone. AllocateSlot gives 0 when the vector cannot grow.
    static int32_t AllocateSlot();
    static void FreeSlot(int32_t slot);
    // The slot vector: InitSlots makes it (one element, the free-list head 0) unless it exists;
    // ResetSlots empties it (engine shut-down).
    static void InitSlots();
    static void ResetSlots();
    // The slot table of a new state (set-up) and its release (shut-down).
    static void CreateTable(lua_State* state);
    static void DestroyTable(lua_State* state);

    // For tests and diagnostics: the element of a slot (its count, or its link when free), the
    // free-list head and the number of elements.
    static int32_t GetSlotElement(int32_t slot);
    static int32_t GetSlotCount();

private:
    explicit LuaReference(int32_t slot) : mSlot(slot) {}
    // Pushes the function and the arguments' room; false when the value is not a function.
    bool PushFunction(lua_State* state, int argumentCount) const;

    int32_t mSlot = 0;
};
