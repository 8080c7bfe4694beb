// The script functions over reflected containers (arrays, maps, sets, lists, deques reached as
// script objects): counting, reading, naming, inserting, setting, removing and clearing their
// elements in place; and three additions to Lua's table library for plain tables.
//
// Every change goes through the container's notifying operations, so its modified callbacks
// run after each one. Values are converted into the element and key classes in temporaries
// that are destroyed afterwards. A missing container, a failed conversion or an index out of
// range changes nothing.
#include "Containers/Templates/ContainerInterface.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include "lauxlib.h"
#include "lua.h"

#include <new>

namespace {

// The container a script object stands for: one bound to a ContainerInterface, or a resource
// entry of a container class (loaded). Null for anything else.
ContainerInterface* ContainerFromArgument(const ScriptArguments& args, int index) {
    ScriptObject* scriptObject = args.Object(index);
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr) {
        return nullptr;
    }
    MetaClassDescription* objectClass = scriptObject->GetObjectDescription();
    if (objectClass == GetMetaClassDescription<ContainerInterface>()) {
        return static_cast<ContainerInterface*>(scriptObject->GetObject());
    }
    if (objectClass == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* entry = static_cast<HandleObjectInfo*>(scriptObject->GetObject());
        MetaClassDescription* resourceClass = entry->GetTypeDescription();
        if (resourceClass != nullptr && (resourceClass->GetFlags() & MetaFlag_ContainerType) != 0) {
            HandleBase handle(entry);
            return static_cast<ContainerInterface*>(handle.GetObject());
        }
    }
    return nullptr;
}

// A default-constructed value of a class in aligned heap storage, destroyed with the holder.
class Temporary {
public:
    explicit Temporary(MetaClassDescription* valueClass) : mpClass(valueClass) {
        if (mpClass == nullptr) {
            return;
        }
        const size_t size = mpClass->mClassSize > 0 ? mpClass->mClassSize : 1;
        mpValue = ::operator new (size, std::align_val_t{16}, std::nothrow);
        if (mpValue != nullptr) {
            MetaClassDescription::Construct(mpClass, mpValue);
        }
    }
    ~Temporary() {
        if (mpValue != nullptr) {
            MetaClassDescription::Destroy(mpClass, mpValue);
            ::operator delete (mpValue, std::align_val_t{16});
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Converts the Lua value at index; false (and no value) when it does not convert.
    bool From(lua_State* state, int index) {
        return mpValue != nullptr && ScriptManager::ToReflectedValue(state, index, mpValue, mpClass);
    }
    void* Get() const { return mpValue; }

private:
    MetaClassDescription* mpClass;
    void* mpValue = nullptr;
};

// The index of the element whose String key equals text; -1 when none.
int32_t FindByKeyName(ContainerInterface& container, const String& text) {
    if (container.GetContainerKeyClassDescription() != GetMetaClassDescription<String>()) {
        return -1;
    }
    const int32_t count = container.GetNumberOfElements();
    for (int32_t index = 0; index < count; ++index) {
        const auto* key = static_cast<const String*>(container.GetKey(index));
        if (key != nullptr && *key == text) {
            return index;
        }
    }
    return -1;
}

// The element an index-or-name argument selects: a string names a key of a keyed container,
// anything else is an index truncated toward zero. The index is required: missing or nil, it
// reads as 0, as Lua's conversion reads nil; a text that is no number selects nothing.
int32_t SelectElement(const ScriptArguments& args, ContainerInterface& container, int index) {
    if (!args.Has(index)) {
        return 0;
    }
    if (lua_type(args.State(), index) == LUA_TSTRING && container.IsKeyed()) {
        return FindByKeyName(container, args.Text(index));
    }
    return args.Int(index, -1);
}

void MarkOwnerModified(const ScriptArguments& args, int index) {
    if (PropertySet* owner = args.Set(index)) {
        if ((owner->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames) == 0) {
            owner->SetPropertyFlags(0x100);
        }
    }
}

// Adds or sets an element: valueIndex the value, indexArg the position (0 for none; a position
// argument given is always an index, nil reading as 0, as Lua's integer conversion reads it),
// keyArg the optional key argument (0 for none).
void SetOrAddElement(const ScriptArguments& args, ContainerInterface* container, int indexArg, int valueIndex,
                     int keyArg) {
    if (container == nullptr) {
        return;
    }
    lua_State* const state = args.State();
    bool hasIndex = indexArg != 0;
    int32_t position = hasIndex ? args.Int(indexArg, 0) : 0;
    Temporary key(container->GetContainerKeyClassDescription());
    bool hasKey = false;
    if (keyArg != 0 && args.Has(keyArg)) {
        if (container->GetContainerKeyClassDescription() != nullptr) {
            hasKey = key.From(state, keyArg);
        } else if (!hasIndex && lua_type(state, keyArg) == LUA_TNUMBER) {
            hasIndex = true;
            position = args.Int(keyArg);
        }
    }
    MetaClassDescription* valueClass = container->GetContainerDataClassDescription();
    Temporary value(valueClass);
    const void* valuePointer = nullptr;
    if (args.Has(valueIndex)) {
        if (!value.From(state, valueIndex)) {
            return;
        }
        valuePointer = value.Get();
    }
    const void* keyPointer = hasKey ? key.Get() : nullptr;
    const int32_t count = container->GetNumberOfElements();
    if (!hasIndex) {
        container->AddElementAndNotify(count, keyPointer, valuePointer, valueClass);
    } else if (position >= 0 && position < count) {
        container->SetElementAndNotify(position, keyPointer, valuePointer, valueClass);
    } else if (position == count && !hasKey && !container->IsKeyed()) {
        container->AddElementAndNotify(count, nullptr, valuePointer, valueClass);
    }
}

ENGINE_SCRIPT_API(Containers, ContainerGetNumElements, "o") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    args.Clear();
    return args.PushNumber(container != nullptr ? container->GetNumberOfElements() : 0);
}

ENGINE_SCRIPT_API(Containers, ContainerGetElement, "oab") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    const bool asText = args.Bool(3, false);
    if (container == nullptr) {
        args.Clear();
        return args.PushNil();
    }
    const int32_t index = SelectElement(args, *container, 2);
    args.Clear();
    if (index < 0 || index >= container->GetNumberOfElements()) {
        return args.PushNil();
    }
    void* element = container->GetElement(index);
    MetaClassDescription* elementClass = container->GetContainerDataClassDescription();
    if (element == nullptr || elementClass == nullptr) {
        return args.PushNil();
    }
    if (asText) {
        String text;
        Meta::PerformOperation(element, elementClass, nullptr, MetaOperation_ToString, &text);
        return args.PushText(text);
    }
    ScriptManager::PushReflectedValue(args.State(), element, elementClass);
    return 1;
}

ENGINE_SCRIPT_API(Containers, ContainerGetElementName, "on") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    // The index is required: missing or nil, it reads as 0.
    const int32_t index = args.Int(2, 0);
    args.Clear();
    if (container == nullptr) {
        return args.PushText(String());
    }
    // An array, list, set or deque names any index in decimal; a map index outside the map
    // has no key to name.
    if (container->IsKeyed() && (index < 0 || index >= container->GetNumberOfElements())) {
        return args.PushText(String());
    }
    return args.PushText(container->GetElementName(index));
}

ENGINE_SCRIPT_API(Containers, ContainerClear, "o") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    args.Clear();
    if (container != nullptr) {
        // One removal at a time, so the modified callbacks run once per element.
        while (container->GetNumberOfElements() > 0) {
            const int32_t before = container->GetNumberOfElements();
            container->RemoveElementAndNotify(0);
            if (container->GetNumberOfElements() >= before) {
                break;
            }
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(Containers, ContainerInsertElement, "oaa") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    SetOrAddElement(args, container, 0, 2, args.Count() == 3 ? 3 : 0);
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Containers, ContainerSetElement, "oaaO") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    if (args.Count() >= 4) {
        MarkOwnerModified(args, 4);
    }
    if (container != nullptr && args.Has(2) && lua_type(args.State(), 2) == LUA_TSTRING &&
        container->IsKeyed()) {
        SetOrAddElement(args, container, 0, 3, 2);
    } else {
        SetOrAddElement(args, container, 2, 3, 0);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Containers, ContainerRemoveElement, "oaO") {
    ContainerInterface* container = ContainerFromArgument(args, 1);
    if (args.Count() >= 3) {
        MarkOwnerModified(args, 3);
    }
    // Unlike the reads and the set, a missing or nil index removes nothing.
    if (container != nullptr && args.Has(2)) {
        const int32_t index = SelectElement(args, *container, 2);
        if (index >= 0 && index < container->GetNumberOfElements()) {
            container->RemoveElementAndNotify(index);
        }
    }
    args.Clear();
    return 0;
}

// --- Additions to the table library. Unlike the engine's own functions, and like the rest of
// Lua's table library, they check that their first argument is a table: anything else raises
// Lua's usual argument error ("table expected"). ---

// Leaves the key of the first entry (in Lua's traversal order) equal to the value at 2, by
// Lua's equality, on the stack and returns true; false (nothing left) when none.
bool FindInTable(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_settop(state, 2);
    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
        if (lua_compare(state, -1, 2, LUA_OPEQ) != 0) {
            lua_pop(state, 1);
            return true;
        }
        lua_pop(state, 1);
    }
    return false;
}

// The signatures are empty: the argument check above is the functions' own.
ENGINE_SCRIPT_API(AdditionsToTheStandardTableLibrary, find, "") {
    lua_State* const state = args.State();
    if (!FindInTable(state)) {
        lua_pushnil(state);
    }
    return 1;
}

ENGINE_SCRIPT_API(AdditionsToTheStandardTableLibrary, contains, "") {
    lua_State* const state = args.State();
    const bool found = FindInTable(state);
    lua_settop(state, 0);
    lua_pushboolean(state, found ? 1 : 0);
    return 1;
}

ENGINE_SCRIPT_API(AdditionsToTheStandardTableLibrary, getn, "") {
    lua_State* const state = args.State();
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_pushnumber(state, static_cast<lua_Number>(lua_rawlen(state, 1)));
    return 1;
}

} // namespace
