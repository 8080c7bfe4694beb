// ScriptManager: the named metatables of script-object tables and their metamethods:
// "ScriptObjectMetaTable", "PropertySetMetaTable", "AgentMetaTable", "ContainerMetaTable",
// "ContainerIteratorMetaTable" and "GarbageCollectedScriptObjectMetaTable" ("SymbolMetaTable" is
// with the Symbol values). Every metamethod checks what it is given: scripts can call them
// directly with any arguments.
#include "Containers/Templates/ContainerInterface.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

using ScriptManagerLocal::NamedMetatable;

// Gives script tables that stand for engine objects their behaviour in Lua. CreateNamed builds the
// metatables and keeps a registry reference and an address for each in gScriptState under the same
// index, so this array must stay in NamedMetatable order. PushObjectMetatable later picks one for
// a new table from the object's class. When a script uses such a table, the metamethod turns
// argument 1 back into the engine object, checks its class, and moves values through
// ScriptManager's push and convert functions. Container iterators keep their position in
// IteratorRecords, outside Lua memory, until their userdata is finalised.
constexpr const char* kMetatableNames[ScriptManagerLocal::eMetatable_Count] = {
    "ScriptObjectMetaTable", "PropertySetMetaTable",       "AgentMetaTable",
    "ContainerMetaTable",    "ContainerIteratorMetaTable", "GarbageCollectedScriptObjectMetaTable"};

struct IteratorRecord;
// Iterator userdata address -> its record; an entry leaves when the userdata is finalised.
std::unordered_map<const void*, IteratorRecord*>& IteratorRecords() {
    static std::unordered_map<const void*, IteratorRecord*> records;
    return records;
}

// The container a container table stands for, or null.
ContainerInterface* ToContainer(lua_State* state, int index) {
    ScriptObject* scriptObject = ScriptManager::ToScriptObject(state, index, true);
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr ||
        scriptObject->GetObjectDescription() != GetMetaClassDescription<ContainerInterface>()) {
        return nullptr;
    }
    // The object is held as a void pointer, so the exact class match above is what makes this cast
    // valid. A table of another class, or one whose object is gone, has already given null.
    return static_cast<ContainerInterface*>(scriptObject->GetObject());
}

// The property set a property-set table stands for (loaded when needed), or null.
PropertySet* ToPropertySet(lua_State* state, int index) {
    ScriptObject* scriptObject = ScriptManager::ToScriptObject(state, index, true);
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr ||
        scriptObject->GetObjectDescription() != GetMetaClassDescription<HandleObjectInfo>()) {
        return nullptr;
    }
    auto* entry = static_cast<HandleObjectInfo*>(scriptObject->GetObject());
    // The class match above only proves a handle entry, which can name a resource of another type.
    // This second check is what allows the cast below.
    if (entry->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
        return nullptr;
    }
    return static_cast<PropertySet*>(entry->GetObject());
}

// Gives the object's name in double quotes, taken from the class's own name operation where it has
// one. An object named door gives "door" with the quotes, a table whose object is gone gives
// "unknown script object", and a class without the operation gives the fixed "K4 Object".
int ObjectToString(lua_State* state) {
    if (!ScriptManager::IsScriptObjectTable(state, 1)) {
        return 0;
    }
    ScriptObject* scriptObject = ScriptManager::ToScriptObject(state, 1, true);
    String name;
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr ||
        scriptObject->GetObjectDescription() == nullptr) {
        name = "unknown script object";
    } else if (MetaOperation objectName = MetaClassDescription::GetOperationSpecialization(
                   scriptObject->GetObjectDescription(), MetaOperation_GetObjectName)) {
        objectName(scriptObject->GetObject(), scriptObject->GetObjectDescription(), nullptr, &name);
    } else {
        name = "K4 Object";
    }
    String quoted("\"");
    quoted += name;
    quoted += "\"";
    lua_pushlstring(state, quoted.c_str(), quoted.length());
    return 1;
}

int PropertySetIndex(lua_State* state) {
    const Symbol key = ScriptManager::ToSymbol(state, 2);
    // An empty key, or a table without a script object, returns no values, which Lua reads as nil
    // in an index expression.
    if (key == Symbol() || ScriptManager::ToScriptObject(state, 1, true) == nullptr) {
        return 0;
    }
    ScriptManager::PushPropertyValue(state, ToPropertySet(state, 1), key);
    return 1;
}

// Stores nothing in the table itself, so the key stays absent there and later reads still reach
// "__index". An empty key, or a table with no property set behind it, drops the write without an
// error.
int PropertySetNewIndex(lua_State* state) {
    const Symbol key = ScriptManager::ToSymbol(state, 2);
    if (key == Symbol()) {
        return 0;
    }
    if (PropertySet* propertySet = ToPropertySet(state, 1)) {
        ScriptManager::SetPropertyValue(state, propertySet, key, 3);
    }
    return 0;
}

// The agent metatable: raw fields first, then the agent's property set ("mProps" is its script
// object, cached raw in the table on first read; any other key is a property). Without an
// agent behind the table, reads give nil after the raw field.
int AgentIndex(lua_State* state) {
    if (lua_type(state, 1) != LUA_TTABLE) {
        return 0;
    }
    // Lua calls "__index" only for keys the table lacks, but on a direct call from a script the
    // field may well be there, so it is looked up first.
    lua_pushvalue(state, 2);
    lua_rawget(state, 1);
    if (!lua_isnil(state, -1)) {
        return 1;
    }
    lua_pop(state, 1);
    Agent* agent = ScriptManager::GetAgentArgument(state, 1);
    if (agent == nullptr) {
        lua_pushnil(state);
        return 1;
    }
    // The type is tested first because lua_tostring changes a number into a string in place, and
    // argument 2 is read again further down.
    if (lua_type(state, 2) == LUA_TSTRING && std::strcmp(lua_tostring(state, 2), "mProps") == 0) {
        const int top = lua_gettop(state);
        if (ScriptManager::PushHandleScriptObject(state, agent->GetAgentPropsHandle()) == 0) {
            // Back to the saved height, so that nil is the one result whatever the failed push
            // left on the stack.
            lua_settop(state, top);
            lua_pushnil(state);
            return 1;
        }
        // Cached raw: through the table's own "__newindex" a property named "mProps" would take
        // the value instead.
        lua_pushstring(state, "mProps");
        // lua_rawset consumes this copy and the original stays on top as the result. The next read
        // of "mProps" finds the raw field and no longer reaches this function.
        lua_pushvalue(state, -2);
        lua_rawset(state, 1);
        return 1;
    }
    PropertySet* props = agent->GetAgentProps();
    const Symbol key = ScriptManager::ToSymbol(state, 2);
    // An unknown property gives nil here and does not reach PushPropertyValue.
    if (props == nullptr || key.IsEmpty() || !props->ExistKey(key, true)) {
        lua_pushnil(state);
        return 1;
    }
    ScriptManager::PushPropertyValue(state, props, key);
    return 1;
}

// Tries three targets in order: a field the table already holds raw, an existing property of the
// agent, then a new raw field. Setting speed to 2 changes the property if the agent has one of
// that name; if not, the table gets a raw speed field. Later reads find that field first, even if
// a property of the same name appears afterwards. Without an agent, a write to a key the table
// lacks is dropped.
int AgentNewIndex(lua_State* state) {
    if (lua_type(state, 1) != LUA_TTABLE) {
        return 0;
    }
    lua_pushvalue(state, 2);
    lua_rawget(state, 1);
    const bool held = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (held) {
        // Cuts the stack to table, key and value, because lua_rawset takes the top two values as
        // key and value.
        lua_settop(state, 3);
        lua_rawset(state, 1);
        return 0;
    }
    Agent* agent = ScriptManager::GetAgentArgument(state, 1);
    if (agent == nullptr) {
        return 0;
    }
    PropertySet* props = agent->GetAgentProps();
    const Symbol key = ScriptManager::ToSymbol(state, 2);
    if (props != nullptr && !key.IsEmpty() && props->ExistKey(key, true)) {
        ScriptManager::SetPropertyValue(state, props, key, 3);
        return 0;
    }
    lua_settop(state, 3);
    lua_rawset(state, 1);
    return 0;
}

int ContainerSize(lua_State* state) {
    ContainerInterface* container = ToContainer(state, 1);
    if (container == nullptr) {
        return 0;
    }
    lua_pushinteger(state, container->GetNumberOfElements());
    return 1;
}

// Storage for one value of a class, constructed and destroyed with it.
class ScopedValue {
public:
    // A class that reports size zero still gets one byte. The block is allocated with an explicit
    // 16-byte alignment, so the destructor has to pass the same alignment when it frees it.
    explicit ScopedValue(MetaClassDescription* valueClass)
        : mpClass(valueClass),
          mpValue(::operator new (valueClass->mClassSize > 0 ? valueClass->mClassSize : 1,
                                  std::align_val_t{16})) {
        MetaClassDescription::Construct(mpClass, mpValue);
    }
    ~ScopedValue() {
        // The value has to be destroyed before its memory is given back.
        MetaClassDescription::Destroy(mpClass, mpValue);
        ::operator delete (mpValue, std::align_val_t{16});
    }
    // A copy would destroy and free the same storage a second time.
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    void* Get() const { return mpValue; }

private:
    MetaClassDescription* mpClass;
    void* mpValue;
};

// Converts the script's arguments into temporary engine values and adds those. A keyed container
// takes a key and a value, as in c:insert(k, v), while others take c:insert(v). The temporaries
// are destroyed on every return path by ScopedValue.
int ContainerInsert(lua_State* state) {
    ContainerInterface* container = ToContainer(state, 1);
    if (container == nullptr) {
        return 0;
    }
    MetaClassDescription* valueClass = container->GetContainerDataClassDescription();
    if (valueClass == nullptr) {
        return 0;
    }
    // Taken before the add, because the comparison further down needs it to tell whether anything
    // was added.
    const int32_t before = container->GetNumberOfElements();
    ScopedValue value(valueClass);
    if (container->IsKeyed()) {
        MetaClassDescription* keyClass = container->GetContainerKeyClassDescription();
        if (keyClass == nullptr) {
            return 0;
        }
        ScopedValue key(keyClass);
        // Key and value are both converted before the container is touched, so a value that fails
        // to convert cannot leave its key behind.
        if (ScriptManager::ToReflectedValue(state, 2, key.Get(), keyClass) &&
            ScriptManager::ToReflectedValue(state, 3, value.Get(), valueClass)) {
            container->AddElementAndNotify(before, key.Get(), value.Get(), valueClass);
        }
    } else if (ScriptManager::ToReflectedValue(state, 2, value.Get(), valueClass)) {
        container->AddElementAndNotify(before, nullptr, value.Get(), valueClass);
    }
    // With 4 elements before and 4 after, the script gets nil. This covers a failed conversion as
    // well as an add that leaves the count unchanged.
    if (container->GetNumberOfElements() == before) {
        lua_pushnil(state);
        return 1;
    }
    ScriptManager::PushReflectedValue(state, container->GetElement(before), valueClass);
    return 1;
}

// The state of one iteration. The userdata in Lua is just the key to this record, so changing its
// bytes cannot move the position. The container pointer is compared with the container a step is
// given.
struct IteratorRecord {
    ContainerInterface* mpContainer = nullptr;
    ContainerInterface::Iterator mIterator;
};

// The record of an iterator userdata, found by the userdata's address (its bytes are never
// read), and only for the container it was made for.
IteratorRecord* ToIteratorRecord(lua_State* state, int index) {
    // Light userdata has a Lua type of its own and is turned away here too.
    if (lua_type(state, index) != LUA_TUSERDATA) {
        return nullptr;
    }
    auto found = IteratorRecords().find(lua_touserdata(state, index));
    return found != IteratorRecords().end() ? found->second : nullptr;
}

// Runs as "__gc". The map entry has to go along with the record, because Lua can give the same
// address to a later userdata, which would then find a freed record. A second call for the same
// userdata finds no entry and does nothing.
int IteratorCollect(lua_State* state) {
    if (IteratorRecord* record = ToIteratorRecord(state, 1)) {
        IteratorRecords().erase(lua_touserdata(state, 1));
        delete record;
    }
    return 0;
}

// The function a generic for loop calls. Its upvalues are the container's table and the iterator
// userdata, so both stay alive as long as the closure does. The container is looked up again at
// each step, so the loop ends once the table has lost its object. For a keyed container with two
// entries, two calls give a key and a value, and the third returns nothing, which ends the loop.
int IteratorStep(lua_State* state) {
    ContainerInterface* container = ToContainer(state, lua_upvalueindex(1));
    IteratorRecord* record = ToIteratorRecord(state, lua_upvalueindex(2));
    if (container == nullptr || record == nullptr || record->mpContainer != container ||
        container->IteratorIsAtEnd(record->mIterator)) {
        return 0;
    }
    int results = 1;
    if (container->IsKeyed()) {
        void* key = container->GetIteratorKey(record->mIterator);
        ScriptManager::PushReflectedValue(
            state, key, key != nullptr ? container->GetContainerKeyClassDescription() : nullptr);
        results = 2;
    }
    ScriptManager::PushReflectedValue(state, container->GetIteratorElement(record->mIterator),
                                      container->GetContainerDataClassDescription());
    // The iterator moves on after the pushes, since they read the key and the element at the
    // current position.
    container->IteratorNext(record->mIterator);
    return results;
}

int ContainerIterator(lua_State* state) {
    ContainerInterface* container = ToContainer(state, 1);
    if (container == nullptr) {
        return 0;
    }
    void* slot = lua_newuserdata(state, sizeof(void*));
    std::memset(slot, 0, sizeof(void*));
    // This metatable's "__gc" is what frees the record later; without it the record would outlive
    // the userdata.
    ScriptManagerLocal::PushNamedMetatable(state, ScriptManagerLocal::eMetatable_ContainerIterator);
    lua_setmetatable(state, -2);
    auto* record = new IteratorRecord();
    record->mpContainer = container;
    IteratorRecords()[slot] = record;
    container->ResetIterator(record->mIterator);
    // Upvalues are numbered in stack order, and IteratorStep expects the table as 1 and the
    // userdata as 2, so a copy of the table is moved below the userdata.
    lua_pushvalue(state, 1);
    lua_insert(state, -2);
    lua_pushcclosure(state, &IteratorStep, 2);
    return 1;
}

// The three method names are tested before the stored keys, so an element whose key is size,
// insert or iterator cannot be read by indexing. The functions returned expect the container as
// their first argument, which the call form c:size() supplies.
int ContainerIndex(lua_State* state) {
    ContainerInterface* container = ToContainer(state, 1);
    if (container == nullptr) {
        return 0;
    }
    const int keyType = lua_type(state, 2);
    if (keyType == LUA_TSTRING) {
        size_t length = 0;
        const char* key = lua_tolstring(state, 2, &length);
        const std::string_view text(key, length);
        if (text == "size") {
            lua_pushcfunction(state, &ContainerSize);
            return 1;
        }
        if (text == "insert") {
            lua_pushcfunction(state, &ContainerInsert);
            return 1;
        }
        if (text == "iterator") {
            lua_pushcfunction(state, &ContainerIterator);
            return 1;
        }
        // Keys are compared as texts only where they are texts; other key classes give nil.
        if (!container->IsKeyed() ||
            container->GetContainerKeyClassDescription() != GetMetaClassDescription<String>()) {
            lua_pushnil(state);
            return 1;
        }
        // A linear search by position that compares length and bytes, so its cost grows with the
        // number of elements.
        const int32_t count = container->GetNumberOfElements();
        for (int32_t i = 0; i < count; ++i) {
            const auto* elementKey = static_cast<const String*>(container->GetKey(i));
            if (elementKey != nullptr &&
                std::string_view(elementKey->c_str(), elementKey->length()) == text) {
                ScriptManager::PushReflectedValue(state, container->GetElement(i),
                                                  container->GetContainerDataClassDescription());
                return 1;
            }
        }
        lua_pushnil(state);
        return 1;
    }
    if (keyType == LUA_TNUMBER) {
        const lua_Number number = lua_tonumberx(state, 2, nullptr);
        const int32_t count = container->GetNumberOfElements();
        // Truncated toward zero; NaN and values out of range give nil.
        if (!(number > -1.0f) || !(number < static_cast<lua_Number>(count))) {
            lua_pushnil(state);
            return 1;
        }
        // Positions count from zero, unlike Lua arrays. With 3 elements, 2.9 gives position 2 and
        // -0.5 gives 0, while 3 and -1 have already given nil. The range test must come first,
        // because converting NaN or a value too large for the integer is undefined in C++.
        const auto position = static_cast<int32_t>(number);
        void* element = container->GetElement(position);
        if (element == nullptr) {
            lua_pushnil(state);
            return 1;
        }
        ScriptManager::PushReflectedValue(state, element, container->GetContainerDataClassDescription());
        return 1;
    }
    lua_pushnil(state);
    return 1;
}

int ContainerNewIndex(lua_State*) {
    // An assignment to a key the table does not hold raw ends here and is dropped without an
    // error. Scripts add elements through insert.
    return 0;
}

void CreateNamed(lua_State* state, NamedMetatable which, std::initializer_list<luaL_Reg> functions) {
    // Also files the table in the registry under its name. If the name is already there, the
    // existing table is pushed and its functions are set again.
    luaL_newmetatable(state, kMetatableNames[which]);
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(state, function.func);
        lua_setfield(state, -2, function.name);
    }
    // The address has to be read first, because luaL_ref pops the table.
    gScriptState.mpNamedMetatables[which] = lua_topointer(state, -1);
    gScriptState.mNamedMetatableRefs[which] = luaL_ref(state, LUA_REGISTRYINDEX);
}

// The agent-metatable preference, read each time an agent's table is made.
bool IsAgentMetatableOn() {
    // Without preferences, or without the key in them, the agent metatable counts as off.
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    const bool* value =
        preferences != nullptr
            ? preferences->GetKeyValue<bool>(Symbol(ScriptManager::kAgentMetatablePreferenceKey), true)
            : nullptr;
    return value != nullptr && *value;
}

} // namespace

void ScriptManagerLocal::CreateScriptObjectMetatables(lua_State* state) {
    CreateNamed(state, eMetatable_ScriptObject, {{"__tostring", &ObjectToString}});
    CreateNamed(state, eMetatable_PropertySet,
                {{"__index", &PropertySetIndex},
                 {"__newindex", &PropertySetNewIndex},
                 {"__tostring", &ObjectToString}});
    CreateNamed(state, eMetatable_Agent,
                {{"__index", &AgentIndex}, {"__newindex", &AgentNewIndex}, {"__tostring", &ObjectToString}});
    CreateNamed(
        state, eMetatable_Container,
        {{"__index", &ContainerIndex}, {"__newindex", &ContainerNewIndex}, {"__tostring", &ObjectToString}});
    // Iterator userdata needs finalisation only, since scripts step through the IteratorStep
    // closure.
    CreateNamed(state, eMetatable_ContainerIterator, {{"__gc", &IteratorCollect}});
}

void ScriptManagerLocal::CreateGarbageCollectedMetatable(lua_State* state) {
    // Meant for the userdata inside a script object's table, not for the table:
    // ScriptObject::MakeGarbageCollected attaches it there.
    CreateNamed(state, eMetatable_GarbageCollected, {{"__gc", &ScriptObject::CollectUserdata}});
}

void ScriptManagerLocal::ReleaseNamedMetatables(lua_State* state) {
    for (int which = 0; which < eMetatable_Count; ++which) {
        // luaL_unref ignores negative references, so an entry that was released before, or not yet
        // created, is left alone.
        luaL_unref(state, LUA_REGISTRYINDEX, gScriptState.mNamedMetatableRefs[which]);
        gScriptState.mNamedMetatableRefs[which] = LUA_REFNIL;
        gScriptState.mpNamedMetatables[which] = nullptr;
    }
}

// Pushes exactly one value in either case, so callers can count on the stack height. A nil passed
// on to lua_setmetatable means no metatable.
void ScriptManagerLocal::PushNamedMetatable(lua_State* state, NamedMetatable which) {
    if (gScriptState.mNamedMetatableRefs[which] != LUA_REFNIL) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mNamedMetatableRefs[which]);
    } else {
        lua_pushnil(state);
    }
}

// Expects the object's new table on top of the stack and leaves one more value above it, a
// metatable or nil.
void ScriptManagerLocal::PushObjectMetatable(lua_State* state, void* object,
                                             MetaClassDescription* description) {
    // An agent's table: "AgentMetaTable" while the preference is on; otherwise no metatable and
    // "mProps" filled at once with the script object of the agent's property set.
    if (description == GetMetaClassDescription<Agent>() && object != nullptr) {
        if (IsAgentMetatableOn()) {
            PushNamedMetatable(state, eMetatable_Agent);
            return;
        }
        // This height is also the stack index of the new table, which the field below is set on.
        // The table has no metatable yet, so the field is stored raw.
        const int top = lua_gettop(state);
        if (ScriptManager::PushHandleScriptObject(state, static_cast<Agent*>(object)->GetAgentPropsHandle()) >
            0) {
            lua_setfield(state, top, "mProps");
        }
        lua_settop(state, top);
        lua_pushnil(state);
    } else if (description == GetMetaClassDescription<HandleObjectInfo>() && object != nullptr) {
        const bool isSet = static_cast<HandleObjectInfo*>(object)->GetTypeDescription() ==
                           GetMetaClassDescription<PropertySet>();
        // A handle to another resource type gets the plain metatable, which offers only
        // "__tostring".
        PushNamedMetatable(state, isSet ? eMetatable_PropertySet : eMetatable_ScriptObject);
    } else if (description == GetMetaClassDescription<ContainerInterface>()) {
        PushNamedMetatable(state, eMetatable_Container);
    } else {
        PushNamedMetatable(state, eMetatable_ScriptObject);
    }
}
