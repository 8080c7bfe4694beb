// ScriptObject: the record, its two ownership modes and the global registry (object map, the
// engine-owned and collected lists, and the tag map of the userdata the engine issued).
#include "GameEngine/Script/ScriptObject.h"

#include "GameEngine/Scene/Agent.h"

#include "Containers/Templates/ContainerInterface.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <unordered_map>

namespace {

// Keeps the records that tie engine objects to their Lua tables and settles which side ends each
// one. Get finds or makes the record for an object, and Push builds its table on first use.
// MakeGarbageCollected swaps the strong registry reference for a weak one; from then on,
// finalising the userdata deletes the record through CollectUserdata. The two maps and the two
// lists are shared by all records, and the destructor takes the record out of them. A list's head
// and tail are both null exactly when its count is 0.
struct ScriptObjectList {
    ScriptObject* mpHead = nullptr;
    ScriptObject* mpTail = nullptr;
    int32_t mCount = 0;
};

// Main thread only. Function-local statics: script objects may be made before any other global
// of this unit is built.
std::unordered_map<const void*, ScriptObject*>& ObjectMap() {
    static std::unordered_map<const void*, ScriptObject*> map;
    return map;
}
// Userdata address -> the record it was issued to. An address leaves the map when its record
// is destroyed, so a userdata the engine did not make (or one that outlived its record) never
// converts, whatever its bytes say.
std::unordered_map<const void*, ScriptObject*>& UserdataMap() {
    static std::unordered_map<const void*, ScriptObject*> map;
    return map;
}
ScriptObjectList gEngineOwned;
ScriptObjectList gCollected;

} // namespace

// The engine objects that end their own script object: containers and property sets.
static void DestroyScriptObjectOf(void* object) {
    auto found = ObjectMap().find(object);
    if (found != ObjectMap().end()) {
        // The destructor erases the map entry, so the iterator is no longer valid after this.
        delete found->second;
    }
}

ScriptObject::ScriptObject() {
    // Each new record sets the same functions again, so the hooks are in place before the first
    // container or property set is tied to a record.
    ContainerInterface::SetScriptObjectDestroyer(&DestroyScriptObjectOf);
    PropertySet::SetScriptObjectDestroyer(&DestroyScriptObjectOf);
    // A new record starts as engine-owned; MakeGarbageCollected moves it to the other list.
    LinkTail(false);
}

// The order matters: SetObject needs the table to clear an agent's "mProps", so it runs before
// ReleaseReference gives the reference up. eFlag_GarbageCollected is left set, so both steps can
// still tell a weak reference from a strong one.
ScriptObject::~ScriptObject() {
    Unlink();
    mFlags &= ~(eFlag_EngineOwnedList | eFlag_CollectedList);
    SetObject(nullptr, nullptr);
    ReleaseReference(true);
    ForgetUserdata();
}

// Only for a record that is in neither list, because the old links are overwritten. In an empty
// list the record becomes both head and tail.
void ScriptObject::LinkTail(bool collectedList) {
    ScriptObjectList& list = collectedList ? gCollected : gEngineOwned;
    mpPrev = list.mpTail;
    mpNext = nullptr;
    (list.mpTail != nullptr ? list.mpTail->mpNext : list.mpHead) = this;
    list.mpTail = this;
    ++list.mCount;
    // Exactly one list flag is set afterwards, and Unlink relies on it to pick the list.
    mFlags = (mFlags & ~(eFlag_EngineOwnedList | eFlag_CollectedList)) |
             (collectedList ? eFlag_CollectedList : eFlag_EngineOwnedList);
}

void ScriptObject::Unlink() {
    // Without this test a second call would lower a count twice.
    if ((mFlags & (eFlag_EngineOwnedList | eFlag_CollectedList)) == 0) {
        return;
    }
    ScriptObjectList& list = (mFlags & eFlag_CollectedList) != 0 ? gCollected : gEngineOwned;
    (mpPrev != nullptr ? mpPrev->mpNext : list.mpHead) = mpNext;
    (mpNext != nullptr ? mpNext->mpPrev : list.mpTail) = mpPrev;
    mpPrev = mpNext = nullptr;
    --list.mCount;
    mFlags &= ~(eFlag_EngineOwnedList | eFlag_CollectedList);
}

// Moves the record to the list that eFlag_GarbageCollected calls for. A record already there keeps
// its place, and one that moves goes to the tail.
void ScriptObject::File() {
    const bool wantCollected = (mFlags & eFlag_GarbageCollected) != 0;
    const bool inCollected = (mFlags & eFlag_CollectedList) != 0;
    const bool inEngineOwned = (mFlags & eFlag_EngineOwnedList) != 0;
    if (wantCollected ? inCollected : inEngineOwned) {
        return;
    }
    Unlink();
    LinkTail(wantCollected);
}

void ScriptObject::ForgetUserdata() {
    if (mpUserdataSlot == nullptr) {
        return;
    }
    UserdataMap().erase(mpUserdataSlot);
    // The userdata belongs to the state; after the state closed its memory is gone.
    if (gScriptState.mpState != nullptr) {
        ScriptObject* const none = nullptr;
        std::memcpy(mpUserdataSlot, &none, sizeof(none));
    }
    mpUserdataSlot = nullptr;
}

// Passing null only undoes the present tie, which is how the destructor uses it. The old object is
// detached while mpObject and its class are still set, as those steps read them.
void ScriptObject::SetObject(void* object, MetaClassDescription* description) {
    if (mpObject != nullptr) {
        // An agent's table loses its "mProps" field with the agent.
        lua_State* state = gScriptState.mpState;
        if (state != nullptr && mScriptRef != -1 && mpObjectDescription == GetMetaClassDescription<Agent>() &&
            lua_checkstack(state, 3)) {
            const int top = lua_gettop(state);
            PushTable(state);
            if (lua_istable(state, -1)) {
                // Raw, past the agent metatable's "__newindex" (the field is the engine's cache).
                lua_pushstring(state, "mProps");
                lua_pushnil(state);
                lua_rawset(state, -3);
            }
            lua_settop(state, top);
        }
        if (mpObjectDescription != nullptr) {
            if (MetaOperation detach = MetaClassDescription::GetOperationSpecialization(
                    mpObjectDescription, MetaOperation_DetachScriptObject)) {
                detach(mpObject, mpObjectDescription, nullptr, nullptr);
            }
        }
        auto found = ObjectMap().find(mpObject);
        // If a second record is set to the same object, it takes over the map entry. The first
        // record must then leave that entry in place when it lets go.
        if (found != ObjectMap().end() && found->second == this) {
            ObjectMap().erase(found);
        }
    }
    mpObject = object;
    mpObjectDescription = description;
    if (object != nullptr) {
        if (description != nullptr) {
            if (MetaOperation attach = MetaClassDescription::GetOperationSpecialization(
                    description, MetaOperation_AttachScriptObject)) {
                attach(object, description, nullptr, nullptr);
            }
        }
        ObjectMap()[object] = this;
    }
}

// Pushes exactly one value. For a garbage-collected record mScriptRef is an id in the weak store,
// not a registry index, so it has to go through PushWeak. With eFlag_Collected alone the number is
// still such an id, so nil is pushed and the registry is not read.
void ScriptObject::PushTable(lua_State* state) const {
    if ((mFlags & (eFlag_GarbageCollected | eFlag_CollectedList)) != 0) {
        ScriptManager::PushWeak(state, mScriptRef);
    } else if ((mFlags & eFlag_Collected) != 0 || mScriptRef == -1) {
        lua_pushnil(state);
    } else {
        lua_rawgeti(state, LUA_REGISTRYINDEX, mScriptRef);
    }
}

void ScriptObject::CreateTable(lua_State* state) {
    ReleaseReference(false);
    // A table made before keeps its userdata, but that userdata no longer converts.
    ForgetUserdata();
    // Without stack room mScriptRef stays -1, and PushTable then gives nil.
    if (!lua_checkstack(state, 10)) {
        return;
    }
    lua_createtable(state, 0, 2);
    auto* slot = static_cast<ScriptObject**>(lua_newuserdata(state, sizeof(ScriptObject*)));
    *slot = this;
    mpUserdataSlot = slot;
    UserdataMap()[slot] = this;
    ScriptManager::PushScriptObjectKey(state);
    // The stack holds table, userdata and key. The copy makes four values, so -4 is the table, and
    // the raw set leaves table and userdata behind.
    lua_pushvalue(state, -2);
    lua_rawset(state, -4);
    lua_pop(state, 1);
    ScriptManagerLocal::PushObjectMetatable(state, mpObject, mpObjectDescription);
    if (lua_istable(state, -1)) {
        lua_setmetatable(state, -2);
    } else {
        lua_pop(state, 1);
    }
    // Pops the table and holds it strongly, so it lives until the reference is released, even when
    // no script uses it.
    mScriptRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

int ScriptObject::Push(lua_State* state, bool keepEngineOwned) {
    // A record whose userdata is being finalised must not get a new table.
    if (mScriptRef == -1 && (mFlags & eFlag_Collected) == 0) {
        CreateTable(state);
    }
    lua_checkstack(state, 4);
    PushTable(state);
    // A class with MetaFlag_WeakScriptObject passes to Lua's ownership when it is first pushed,
    // unless the caller keeps it engine-owned. The table is already on top and stays there as the
    // result.
    if (!keepEngineOwned && mScriptRef != -1 && mpObject != nullptr && mpObjectDescription != nullptr &&
        (mpObjectDescription->GetFlags() & MetaFlag_WeakScriptObject) != 0) {
        if ((mFlags & eFlag_GarbageCollected) == 0) {
            MakeGarbageCollected(state, true);
        } else {
            File();
        }
    }
    return lua_gettop(state);
}

void ScriptObject::MakeGarbageCollected(lua_State* state, bool tableOnTop) {
    if ((mFlags & eFlag_GarbageCollected) == 0 && mScriptRef != -1 && lua_checkstack(state, 4)) {
        if (!tableOnTop) {
            PushTable(state);
        }
        const int table = lua_gettop(state);
        if (lua_istable(state, table)) {
            ScriptManager::PushScriptObjectKey(state);
            lua_rawget(state, table);
            // A script can replace this field, so the finaliser goes only on the userdata issued
            // to this very record.
            if (lua_type(state, -1) == LUA_TUSERDATA && FromUserdata(lua_touserdata(state, -1)) == this) {
                ScriptManagerLocal::PushNamedMetatable(state,
                                                       ScriptManagerLocal::eMetatable_GarbageCollected);
                lua_setmetatable(state, -2);
            }
            lua_pop(state, 1);
            // Once the strong reference is gone, the stack slot is what keeps the table alive
            // while it is put in the weak store.
            luaL_unref(state, LUA_REGISTRYINDEX, mScriptRef);
            lua_pushvalue(state, table);
            mScriptRef = ScriptManager::StoreWeak(state);
            // Has to change together with mScriptRef, since the flag tells the other methods which
            // kind of reference the number is.
            mFlags |= eFlag_GarbageCollected;
        }
        if (!tableOnTop) {
            lua_pop(state, 1);
        }
    }
    File();
}

void ScriptObject::ReleaseReference(bool clearTable) {
    if (mScriptRef == -1) {
        return;
    }
    lua_State* const state = gScriptState.mpState;
    if (state != nullptr && lua_checkstack(state, 4)) {
        if (clearTable) {
            PushTable(state);
            if (lua_istable(state, -1)) {
                // Without this field, a table that a script still holds no longer leads to its
                // userdata.
                ScriptManager::PushScriptObjectKey(state);
                lua_pushnil(state);
                lua_rawset(state, -3);
            }
            lua_pop(state, 1);
        }
        // eFlag_Collected counts as weak because CollectUserdata has by then put it in place of
        // eFlag_GarbageCollected.
        if ((mFlags & (eFlag_GarbageCollected | eFlag_Collected | eFlag_CollectedList)) != 0) {
            ScriptManager::ReleaseWeak(state, mScriptRef);
        } else {
            luaL_unref(state, LUA_REGISTRYINDEX, mScriptRef);
        }
    }
    mScriptRef = -1;
}

String ScriptObject::GetTypeName() const {
    if (mpObjectDescription == nullptr) {
        return String();
    }
    if (mpObjectDescription == GetMetaClassDescription<HandleObjectInfo>() && mpObject != nullptr) {
        MetaClassDescription* resource = static_cast<HandleObjectInfo*>(mpObject)->GetTypeDescription();
        // The result is the resource's type name between "Handle<" and ">", or "Handle<>" when the
        // type is null.
        String name("Handle<");
        if (resource != nullptr) {
            name += MetaClassDescription::GetTypeNameString(resource);
        }
        name += ">";
        return name;
    }
    return MetaClassDescription::GetTypeNameString(mpObjectDescription);
}

// More than a lookup: it deletes a garbage-collected record whose table is gone, and a pointer to
// that record kept elsewhere is then dangling.
ScriptObject* ScriptObject::Find(const void* object) {
    if (object == nullptr) {
        return nullptr;
    }
    auto found = ObjectMap().find(object);
    if (found == ObjectMap().end()) {
        return nullptr;
    }
    ScriptObject* const scriptObject = found->second;
    lua_State* const state = gScriptState.mpState;
    if ((scriptObject->mFlags & eFlag_GarbageCollected) != 0 && scriptObject->mScriptRef != -1 &&
        state != nullptr) {
        ScriptManager::PushWeak(state, scriptObject->mScriptRef);
        const bool gone = lua_isnil(state, -1);
        lua_pop(state, 1);
        if (gone) {
            // Lua dropped the table but has not finalised its userdata yet.
            delete scriptObject;
            // Null lets Get build a new record for the object. When the old userdata is finalised
            // later, its address is no longer in UserdataMap, so the new record is not touched.
            return nullptr;
        }
    }
    return scriptObject;
}

ScriptObject* ScriptObject::Get(void* object, MetaClassDescription* description) {
    if (object == nullptr) {
        return nullptr;
    }
    // An existing record is returned as it is; the description passed in counts only for a new
    // one.
    if (ScriptObject* existing = Find(object)) {
        return existing;
    }
    auto* made = new ScriptObject();
    made->SetObject(object, description);
    return made;
}

ScriptObject* ScriptObject::FromUserdata(const void* userdata) {
    auto found = UserdataMap().find(userdata);
    return found != UserdataMap().end() ? found->second : nullptr;
}

ScriptObject* ScriptObject::GetFirstEngineOwned() {
    return gEngineOwned.mpHead;
}

ScriptObject* ScriptObject::GetFirstCollected() {
    return gCollected.mpHead;
}

int32_t ScriptObject::GetEngineOwnedCount() {
    return gEngineOwned.mCount;
}

int32_t ScriptObject::GetCollectedCount() {
    return gCollected.mCount;
}

// Counts objects that have a record. A record with a null object is in a list but not in this map,
// so the two list counts together can be higher.
int32_t ScriptObject::GetMapCount() {
    return static_cast<int32_t>(ObjectMap().size());
}

void ScriptObject::DestroyAllEngineOwned() {
    // The head is read afresh each round, because the destructor unlinks the record and so moves
    // the head on.
    while (gEngineOwned.mpHead != nullptr) {
        delete gEngineOwned.mpHead;
    }
}

void ScriptObject::DestroyAllCollected() {
    while (gCollected.mpHead != nullptr) {
        delete gCollected.mpHead;
    }
}

int ScriptObject::CollectUserdata(lua_State* state) {
    // Only a userdata issued to a live garbage-collected record counts: a script can call this
    // function directly or give the metatable to any userdata.
    ScriptObject* const scriptObject =
        lua_type(state, 1) == LUA_TUSERDATA ? FromUserdata(lua_touserdata(state, 1)) : nullptr;
    if (scriptObject != nullptr && (scriptObject->mFlags & eFlag_GarbageCollected) != 0) {
        // The swap steers the destructor: PushTable now gives nil, so the table is not touched,
        // while ReleaseReference still gives the id back to the weak store.
        scriptObject->mFlags = (scriptObject->mFlags & ~eFlag_GarbageCollected) | eFlag_Collected;
        delete scriptObject;
    }
    return 0;
}

void ScriptManager::DestroyScriptObject(ScriptObject* scriptObject) {
    delete scriptObject;
}
