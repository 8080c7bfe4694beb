// ScriptObject: the engine side of the one Lua table that stands for an engine object in
// scripts. It records which object and class the table stands for and holds the reference that
// keeps the table alive: a registry reference while the engine owns the object's table, a slot
// of the weak-value store once Lua's collector owns it. Every object address has at most one
// script object at a time (the object map), so pushing the same object twice gives the same
// table and scripts can compare objects with ==.
//
// The table T holds one raw field, T["__ScriptObject"] = an 8-byte userdata U holding this
// record's address. Scripts can copy, plant and re-type userdata (the debug library is open),
// so U's bytes are never trusted: a table converts to a script object only when the address of
// its U is one the engine issued to a live record (the userdata tag map below), and that record
// names the same U.
//
// Lists: every live record is in exactly one of the engine-owned list (flag 0x200) and the
// collected list (flag 0x800), new entries at the tail. Shutdown of the state destroys the
// engine-owned ones while the state exists and the collected ones after it is closed.
//
// Lifetime: records come from the pool "ScriptObject"; the engine destroys them
// (ScriptManager::DestroyScriptObject), or Lua's collector does for garbage-collected ones
// (the "__gc" of U). Pointers to a record are not counted: hold a WeakPtr across frames.
//
// Threads: main thread only; the map, the lists and the tag map have no locks.
#pragma once

#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

struct lua_State;
class MetaClassDescription;
class PropertySet;

class ScriptObject : public WeakPointerID {
    ENGINE_POOLED_CLASS(ScriptObject, eObjectPoolClass_ScriptObject)

public:
    enum Flags : int32_t {
        eFlag_GarbageCollected = 0x1, // Lua owns the table (weak reference)
        eFlag_Collected = 0x2,        // Lua has finalised the table's userdata
        eFlag_EngineOwnedList = 0x200,
        eFlag_CollectedList = 0x800,
    };

    // A record in the engine-owned list with no object and no table.
    ScriptObject();
    // Leaves its list, unbinds the object, turns the table plain and cuts the userdata loose.
    ~ScriptObject() override;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Binds another object (null unbinds): the old object's detach operation (19) runs and its
    // map entry goes; the new one gets the attach operation (18) and the map entry.
    void SetObject(void* object, MetaClassDescription* description);
    // Pushes the table, creating it on first use; nil for a collected object. Unless
    // keepEngineOwned, an object whose class carries MetaFlag_WeakScriptObject goes to Lua's
    // collector. Returns the new top index.
    int Push(lua_State* state, bool keepEngineOwned);
    // Builds the table and its userdata and takes a registry reference (engine-owned mode).
    void CreateTable(lua_State* state);
    // Hands the table to Lua's collector (tableOnTop: the table is at the top of the stack) and
    // files the record in the collected list.
    void MakeGarbageCollected(lua_State* state, bool tableOnTop);
    // Drops the table reference; with clearTable the table's "__ScriptObject" goes first.
    void ReleaseReference(bool clearTable);

    // The class's type name; "Handle<" + resource class + ">" for a resource entry.
    String GetTypeName() const;

    void* GetObject() const { return mpObject; }
    MetaClassDescription* GetObjectDescription() const { return mpObjectDescription; }
    int32_t GetFlags() const { return mFlags; }
    int32_t GetScriptRef() const { return mScriptRef; }
    bool HasTable() const { return mScriptRef != -1; }
    // The lock on the property set that owns a container value, kept while Lua holds it.
    HandleLock<PropertySet>& GetOwnerLock() { return mOwnerLock; }

    // --- The global registry. ---
    // The script object of an address; null when none. A garbage-collected one whose table Lua
    // has already collected is destroyed here and null returned.
    static ScriptObject* Find(const void* object);
    // The existing one, or a new one bound to (object, description); null for a null object.
    static ScriptObject* Get(void* object, MetaClassDescription* description);
    // The record a userdata address was issued to, or null (never reads the userdata).
    static ScriptObject* FromUserdata(const void* userdata);
    // The engine-owned and collected lists, and the map size (for tests and diagnostics).
    static ScriptObject* GetFirstEngineOwned();
    static ScriptObject* GetFirstCollected();
    ScriptObject* GetNext() const { return mpNext; }
    static int32_t GetEngineOwnedCount();
    static int32_t GetCollectedCount();
    static int32_t GetMapCount();
    // Destroys every engine-owned record (before the state closes) or every collected one
    // (after it closed).
    static void DestroyAllEngineOwned();
    static void DestroyAllCollected();
    // The "__gc" of a garbage-collected table's userdata.
    static int CollectUserdata(lua_State* state);

private:
    // Moves the record into the list its flag 0x1 asks for.
    void File();
    void Unlink();
    void LinkTail(bool collectedList);
    // Pushes the table (weak store or registry) or nil.
    void PushTable(lua_State* state) const;
    void ForgetUserdata();

    int32_t mFlags = eFlag_EngineOwnedList;
    int32_t mScriptRef = -1;
    void* mpObject = nullptr;
    MetaClassDescription* mpObjectDescription = nullptr;
    void* mpUserdataSlot = nullptr;
    HandleLock<PropertySet> mOwnerLock;
    ScriptObject* mpPrev = nullptr;
    ScriptObject* mpNext = nullptr;
};
