// ScriptManager: the generic conversions between Lua values and reflected engine values, script
// objects as values, resource handles and property values.
//
// A LanguageResProxy value goes to scripts as its localized text. A PlaybackController goes as
// its script object (the generic row of a class with a script hook). An AnimOrChore goes as the
// resource entry of its chore when that loads, else of its animation; an entry script object
// converts back into the handle of its class.
#include "GameEngine/Script/ScriptManager.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Core/Math/Color.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <new>

namespace {

// Classes are compared by the address of their description, so the match is exact: a class derived
// from T does not count as T.
template <typename T>
bool Is(const MetaClassDescription* description) {
    return description == GetMetaClassDescription<T>();
}

// The same test by address alone: the getter hands out the address of T's static description,
// so a pointer equal to it is T's description whether or not this code has built it, and the
// test needs neither the build-once check nor a call.
template <typename T>
bool IsAddressOf(const MetaClassDescription* description) {
    return description == &MetaDetail::gDescription<T>;
}

// The first value of an enumeration's value member equal to value.
bool IsEnumerationValue(const MetaClassDescription* valueClass, int32_t value) {
    for (const MetaMemberDescription* member = valueClass->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if ((member->mFlags & MetaMemberFlag_EnumValues) == 0) {
            continue;
        }
        for (const MetaEnumDescription* entry = member->mpEnumDescriptions; entry != nullptr;
             entry = entry->mpNext) {
            if (entry->mValue == value) {
                return true;
            }
        }
        // The first member flagged as holding the enumeration's values decides alone; later
        // members are not searched. A class without such a member accepts no value.
        return false;
    }
    return false;
}

// Lets the class parse the text with its own FromString operation. The length is passed along
// because a Lua string may contain zero bytes.
bool FromText(const char* text, size_t length, void* out, MetaClassDescription* valueClass) {
    String value(text, length);
    return Meta::PerformOperation(out, valueClass, nullptr, MetaOperation_FromString, &value) ==
           MetaOpResult_Succeed;
}

// The script-object rows of ToReflectedValue.
bool ScriptObjectToValue(lua_State* state, int index, void* out, MetaClassDescription* valueClass) {
    // The rows run from the closest match to the loosest: the same class, an entry into a handle,
    // an entry into an AnimOrChore, anything into text, and last the object an entry refers to.
    // The first row that applies decides, so their order matters.
    ScriptObject* scriptObject = ScriptManager::ToScriptObject(state, index, true);
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr) {
        return false;
    }
    void* object = scriptObject->GetObject();
    MetaClassDescription* objectClass = scriptObject->GetObjectDescription();
    if (objectClass == nullptr) {
        return false;
    }
    // PushReflectedValueRows registers containers under ContainerInterface. The concrete class and
    // address are recovered first, or the comparison with valueClass below could not match the
    // container's real class.
    if (Is<ContainerInterface>(objectClass)) {
        MetaClassDescription::CastToConcreteObject(objectClass, object, objectClass);
    }
    if (objectClass == valueClass) {
        // out holds a constructed value on entry. It is destroyed before the copy is built in the
        // same storage, so the caller again has exactly one live value to destroy.
        MetaClassDescription::Destroy(valueClass, out);
        MetaClassDescription::CopyConstruct(valueClass, out, object);
        return true;
    }
    const bool isEntry = Is<HandleObjectInfo>(objectClass);
    if ((valueClass->GetFlags() & MetaFlag_Handle) != 0 && isEntry) {
        // out is used as a HandleBase on the strength of the flag alone, so a class may carry
        // MetaFlag_Handle only if its HandleBase lies at its own address.
        static_cast<HandleBase*>(out)->SetObjectInfo(static_cast<HandleObjectInfo*>(object));
        return true;
    }
    if (Is<AnimOrChore>(valueClass) && isEntry) {
        auto* entry = static_cast<HandleObjectInfo*>(object);
        auto* value = static_cast<AnimOrChore*>(out);
        // The class recorded in the entry selects which half of the pair is set. An entry of any
        // other class is refused and leaves out as it was.
        if (entry->GetTypeDescription() == GetMetaClassDescription<Animation>()) {
            value->SetAnimation(Handle<Animation>(entry));
            return true;
        }
        if (entry->GetTypeDescription() == GetMetaClassDescription<Chore>()) {
            value->SetChore(Handle<Chore>(entry));
            return true;
        }
        return false;
    }
    if (Is<String>(valueClass)) {
        // The text is built in a local first, so a class without a working ToString operation
        // leaves out unchanged. Resource entries reach this row too and are written by the
        // operation of their own class.
        String text;
        if (Meta::PerformOperation(object, objectClass, nullptr, MetaOperation_ToString, &text) !=
            MetaOpResult_Succeed) {
            return false;
        }
        *static_cast<String*>(out) = text;
        return true;
    }
    // An entry can also stand for the object it refers to, when the requested class is exactly the
    // entry's. out receives a copy of that object, and the conversion fails when the entry yields
    // none.
    if (isEntry) {
        auto* entry = static_cast<HandleObjectInfo*>(object);
        if (entry->GetTypeDescription() == valueClass) {
            void* loaded = entry->GetObject();
            if (loaded == nullptr) {
                return false;
            }
            MetaClassDescription::Destroy(valueClass, out);
            MetaClassDescription::CopyConstruct(valueClass, out, loaded);
            return true;
        }
    }
    return false;
}

} // namespace

// The conversions of script-function arguments and results start with a short path for the
// commonest value, a float number, and leave every other row to a separate function: the short
// path then costs no more than the Lua calls it makes (no register saving for the long one).

ScriptObject* ScriptManager::PushReflectedValue(lua_State* state, const void* value,
                                                const MetaClassDescription* valueClass) {
    // A null return does not mean failure: numbers and other plain values have no script object,
    // so null comes back although the value was pushed. A float class with a null value takes the
    // long path and ends as nil.
    if (IsAddressOf<float>(valueClass) && value != nullptr) {
        lua_pushnumber(state, *static_cast<const float*>(value));
        return nullptr;
    }
    return PushReflectedValueRows(state, value, valueClass);
}

// Values reach Lua in two ways. Numbers, texts, vectors and similar plain values are pushed for
// what they hold, while resources, containers and classes with a script hook are pushed as a
// script object, which is also returned so that the caller can attach more to it.
ScriptObject* ScriptManager::PushReflectedValueRows(lua_State* state, const void* value,
                                                    const MetaClassDescription* constClass) {
    if (value == nullptr || constClass == nullptr) {
        lua_pushnil(state);
        return nullptr;
    }
    auto* valueClass = const_cast<MetaClassDescription*>(constClass);
    // The rows that make script objects pass on the object's own address, so the script works with
    // the engine's object and not with a copy.
    void* object = const_cast<void*>(value);
    // The exact classes are exclusive, so their order is free.
    if (Is<float>(valueClass)) {
        lua_pushnumber(state, *static_cast<const float*>(value));
    } else if (Is<int32_t>(valueClass)) {
        // With the interpreter's 4-byte float numbers, integers beyond 2^24 may be rounded:
        // 16777217 arrives as 16777216.
        lua_pushinteger(state, *static_cast<const int32_t*>(value));
    } else if (Is<uint32_t>(valueClass)) {
        // The unsigned push keeps large values positive: 4000000000 handled as an int32_t would
        // arrive as -294967296.
        lua_pushunsigned(state, *static_cast<const uint32_t*>(value));
    } else if (Is<bool>(valueClass)) {
        lua_pushboolean(state, *static_cast<const bool*>(value) ? 1 : 0);
    } else if (Is<String>(valueClass)) {
        const String& text = *static_cast<const String*>(value);
        lua_pushlstring(state, text.c_str(), text.length());
    } else if (Is<Vector3>(valueClass)) {
        PushVector3(state, *static_cast<const Vector3*>(value));
    } else if (Is<Vector2>(valueClass)) {
        PushVector2(state, *static_cast<const Vector2*>(value));
    } else if (Is<Color>(valueClass)) {
        PushColor(state, *static_cast<const Color*>(value));
    } else if (Is<Polar>(valueClass)) {
        PushPolar(state, *static_cast<const Polar*>(value));
    } else if (Is<TRange<float>>(valueClass)) {
        PushRange(state, *static_cast<const TRange<float>*>(value));
    } else if (Is<AnimOrChore>(valueClass)) {
        // The chore when it loads, else the animation; each check stamps its record as used and
        // loads it when needed.
        const auto& pair = *static_cast<const AnimOrChore*>(value);
        const HandleBase* chosen = nullptr;
        if (!pair.mhChore.IsEmpty() && pair.mhChore.EnsureLoaded()) {
            chosen = &pair.mhChore;
        } else if (!pair.mhAnim.IsEmpty() && pair.mhAnim.EnsureLoaded()) {
            chosen = &pair.mhAnim;
        }
        // Neither half is set, or none could be loaded: the script gets nil instead of an entry it
        // cannot use.
        if (chosen == nullptr) {
            lua_pushnil(state);
            return nullptr;
        }
        // The script object belongs to the chosen entry and not to the pair, so the script does
        // not see that an AnimOrChore was involved. ScriptObjectToValue turns such an entry back
        // into a pair by its class.
        ScriptObject* scriptObject =
            ScriptObject::Get(chosen->GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
        scriptObject->Push(state, false);
        return scriptObject;
    } else if (Is<PropertySet>(valueClass)) {
        // A property set goes to scripts as its resource entry, found through its own handle. A
        // set that has no entry cannot be expressed this way and becomes nil.
        Handle<PropertySet> handle;
        static_cast<PropertySet*>(object)->GetHandle(handle);
        HandleObjectInfo* entry = handle.GetHandleObjectInfo();
        if (entry == nullptr) {
            lua_pushnil(state);
            return nullptr;
        }
        ScriptObject* scriptObject = ScriptObject::Get(entry, GetMetaClassDescription<HandleObjectInfo>());
        scriptObject->Push(state, false);
        return scriptObject;
    } else if (Is<Symbol>(valueClass)) {
        PushSymbol(state, *static_cast<const Symbol*>(value));
    } else if (Is<LanguageResProxy>(valueClass)) {
        const String text = static_cast<const LanguageResProxy*>(value)->GetText(true);
        lua_pushlstring(state, text.c_str(), text.length());
    } else {
        // The flags are tested in a fixed order: container, script enum, enumeration, handle, then
        // the script hook. A class with several of these traits takes the first row that fits, so
        // moving a row can change what scripts receive.
        const uint32_t flags = valueClass->GetFlags();
        if ((flags & MetaFlag_ContainerType) != 0) {
            // The ContainerInterface part may lie at another address than the object itself, so
            // the cast must supply the pointer that goes with the description used below.
            void* container = MetaClassDescription::CastToBaseClass(
                valueClass, object, GetMetaClassDescription<ContainerInterface>());
            if (container == nullptr) {
                lua_pushnil(state);
                return nullptr;
            }
            ScriptObject* scriptObject =
                ScriptObject::Get(container, GetMetaClassDescription<ContainerInterface>());
            scriptObject->Push(state, true);
            // This is the only row that asks for garbage collection of its script object. The
            // object is returned so that PushPropertyValue can tie the owning property set to it.
            scriptObject->MakeGarbageCollected(state, true);
            return scriptObject;
        }
        if ((flags & MetaFlag_ScriptEnum) != 0) {
            // These classes have the layout of a String.
            const String& text = *static_cast<const String*>(value);
            lua_pushlstring(state, text.c_str(), text.length());
        } else if ((flags & MetaFlag_Enumeration) != 0) {
            // Reads the enumeration as an int32_t at the start of the object; ToReflectedValueRows
            // writes it back the same way.
            lua_pushinteger(state, *static_cast<const int32_t*>(value));
        } else if ((flags & MetaFlag_Handle) != 0) {
            const auto& handle = *static_cast<const HandleBase*>(value);
            // The object is requested here, so a handle whose resource yields none becomes nil.
            // PushHandleScriptObject differs: it pushes the entry without asking for the object.
            if (handle.IsEmpty() || handle.GetObject() == nullptr) {
                lua_pushnil(state);
                return nullptr;
            }
            ScriptObject* scriptObject =
                ScriptObject::Get(handle.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
            scriptObject->Push(state, false);
            return scriptObject;
        } else if (MetaClassDescription::GetOperationSpecialization(
                       valueClass, MetaOperation_AttachScriptObject) != nullptr) {
            ScriptObject* scriptObject = ScriptObject::Get(object, valueClass);
            scriptObject->Push(state, false);
            return scriptObject;
        } else {
            // The remaining classes travel as userdata tagged with their class, which
            // ToReflectedValueRows accepts back only for exactly the same class.
            PushValueUserdata(state, value, valueClass);
        }
    }
    return nullptr;
}

bool ScriptManager::ToReflectedValue(lua_State* state, int index, void* out,
                                     MetaClassDescription* valueClass) {
    // Tests the actual Lua type, so a numeric string such as "2.5" does not count as a number here
    // and is parsed by the long path.
    if (IsAddressOf<float>(valueClass) && out != nullptr && lua_type(state, index) == LUA_TNUMBER) {
        *static_cast<float*>(out) = static_cast<float>(lua_tonumberx(state, index, nullptr));
        return true;
    }
    return ToReflectedValueRows(state, index, out, valueClass);
}

// The Lua type picks the group of rows and valueClass the row in it. out must hold a constructed
// value, because some rows assign to it and others destroy and rebuild it. A false result means
// that no row could convert the value.
bool ScriptManager::ToReflectedValueRows(lua_State* state, int index, void* out,
                                         MetaClassDescription* valueClass) {
    if (out == nullptr || valueClass == nullptr) {
        return false;
    }
    const int type = lua_type(state, index);
    // Several rows push onto the stack, which would shift a relative index. An index without a
    // value has type LUA_TNONE and ends in the default case.
    index = lua_absindex(state, index);
    switch (type) {
    case LUA_TBOOLEAN:
        // Lua's notion of truth is not applied: a boolean converts only to bool, and nil for a
        // bool target is refused by the default case.
        if (Is<bool>(valueClass)) {
            *static_cast<bool*>(out) = lua_toboolean(state, index) != 0;
            return true;
        }
        return false;
    case LUA_TNUMBER: {
        const lua_Number number = lua_tonumberx(state, index, nullptr);
        if (Is<float>(valueClass)) {
            *static_cast<float*>(out) = static_cast<float>(number);
        } else if (Is<int32_t>(valueClass)) {
            *static_cast<int32_t*>(out) = static_cast<int32_t>(lua_tointegerx(state, index, nullptr));
        } else if (Is<uint32_t>(valueClass)) {
            *static_cast<uint32_t*>(out) = static_cast<uint32_t>(lua_tounsignedx(state, index, nullptr));
        } else if (Is<String>(valueClass)) {
            // lua_tolstring changes a number into a string in place. Working on a copy keeps the
            // caller's value a number, which matters for example when it is a key during a
            // lua_next traversal.
            lua_pushvalue(state, index);
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            *static_cast<String*>(out) = String(text, length);
            lua_pop(state, 1);
        } else if ((valueClass->GetFlags() & MetaFlag_Enumeration) != 0) {
            const auto value = static_cast<int32_t>(lua_tointegerx(state, index, nullptr));
            // Only values that the enumeration lists are accepted. The test comes before the
            // assignment, so a refused number leaves out unchanged.
            if (!IsEnumerationValue(valueClass, value)) {
                return false;
            }
            *static_cast<int32_t*>(out) = value;
        } else {
            return false;
        }
        return true;
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        if (Is<String>(valueClass)) {
            *static_cast<String*>(out) = String(text, length);
            return true;
        }
        // Every class but String parses the text itself, so "12" for an int32_t is read by that
        // class's FromString operation and not by Lua's own number conversion.
        return FromText(text, length, out, valueClass);
    }
    case LUA_TTABLE:
        // Script objects are tables too and must be recognised first; otherwise the wrapper table
        // would be read as if it held the fields of a vector or another value.
        if (IsScriptObjectTable(state, index)) {
            return ScriptObjectToValue(state, index, out, valueClass);
        }
        if (Is<Vector3>(valueClass)) {
            ToVector3(state, index, *static_cast<Vector3*>(out));
        } else if (Is<Vector2>(valueClass)) {
            ToVector2(state, index, *static_cast<Vector2*>(out));
        } else if (Is<Color>(valueClass)) {
            ToColor(state, index, *static_cast<Color*>(out));
        } else if (Is<Polar>(valueClass)) {
            ToPolar(state, index, *static_cast<Polar*>(out));
        } else if (Is<TRange<float>>(valueClass)) {
            ToRange(state, index, *static_cast<TRange<float>*>(out));
        } else {
            // Other classes are filled from the table's fields directly in out. Each of these
            // plain-table rows reports success whatever keys the table holds, so a caller cannot
            // tell from the result that one was absent.
            ReadValueFromTable(state, index, out, valueClass);
        }
        return true;
    case LUA_TUSERDATA:
        if (IsVectorUserdata(state, index)) {
            // The userdata's memory is read as three consecutive floats. A Vector2 takes the first
            // two and drops the third: (1, 2, 3) becomes (1, 2).
            const auto* components = static_cast<const float*>(lua_touserdata(state, index));
            if (Is<Vector3>(valueClass)) {
                *static_cast<Vector3*>(out) = Vector3(components[0], components[1], components[2]);
                return true;
            }
            if (Is<Vector2>(valueClass)) {
                static_cast<Vector2*>(out)->x = components[0];
                static_cast<Vector2*>(out)->y = components[1];
                return true;
            }
            return false;
        }
        if (IsSymbolUserdata(state, index)) {
            if (Is<Symbol>(valueClass)) {
                *static_cast<Symbol*>(out) = ToSymbol(state, index);
                return true;
            }
            return false;
        }
        // valueClass is known not to be null here, so a null class for the userdata cannot match
        // by accident. The old value is destroyed before the copy is built, as in
        // ScriptObjectToValue.
        if (GetValueUserdataClass(state, index) == valueClass) {
            MetaClassDescription::Destroy(valueClass, out);
            MetaClassDescription::CopyConstruct(valueClass, out,
                                                GetValueUserdataPointer(state, index, valueClass));
            return true;
        }
        return false;
    default:
        return false;
    }
}

// --- Script objects as values. ---

ScriptObject* ScriptManager::GetScriptObject(void* object, MetaClassDescription* objectClass) {
    return ScriptObject::Get(object, objectClass);
}

ScriptObject* ScriptManager::FindScriptObject(const void* object) {
    return ScriptObject::Find(object);
}

void ScriptManager::PushScriptObjectKey(lua_State* state) {
    lua_checkstack(state, 1);
    // The registry holds the key ready for use, which avoids handing Lua the characters again at
    // each lookup. The literal serves as long as no reference has been set.
    if (gScriptState.mScriptObjectKeyRef != LUA_REFNIL) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mScriptObjectKeyRef);
    } else {
        lua_pushliteral(state, "__ScriptObject");
    }
}

// Looks only for a userdata under the key and does not check whether it belongs to a live script
// object. A table can therefore pass here and still give null from ToScriptObject, so callers must
// test that result as well.
bool ScriptManager::IsScriptObjectTable(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TTABLE || !lua_checkstack(state, 2)) {
        return false;
    }
    // Needed before the key is pushed: afterwards -1 would name the key instead of the table. The
    // raw lookup that follows runs no metamethod of the table.
    index = lua_absindex(state, index);
    PushScriptObjectKey(state);
    lua_rawget(state, index);
    const bool isObject = lua_type(state, -1) == LUA_TUSERDATA;
    lua_pop(state, 1);
    return isObject;
}

ScriptObject* ScriptManager::ToScriptObject(lua_State* state, int index, bool) {
    // Anything but a table gives null, so callers can pass arguments of any type without checking
    // them first.
    if (lua_type(state, index) != LUA_TTABLE || !lua_checkstack(state, 2)) {
        return nullptr;
    }
    index = lua_absindex(state, index);
    PushScriptObjectKey(state);
    lua_rawget(state, index);
    // The userdata's address must be one the engine issued to a live script object; its bytes
    // are never read.
    ScriptObject* scriptObject = lua_type(state, -1) == LUA_TUSERDATA
                                     ? ScriptObject::FromUserdata(lua_touserdata(state, -1))
                                     : nullptr;
    lua_pop(state, 1);
    return scriptObject;
}

int ScriptManager::PushHandleScriptObject(lua_State* state, const HandleBase& handle) {
    // An empty handle pushes nothing, not even nil, and the answer 0 tells the caller so.
    if (handle.IsEmpty()) {
        return 0;
    }
    ScriptObject* scriptObject =
        ScriptObject::Get(handle.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
    // The number of values pushed, not the stack index Push answers: callers add it to
    // their result counts.
    scriptObject->Push(state, false);
    return 1;
}

int ScriptManager::PushHandle(lua_State* state, const HandleBase& handle) {
    return PushHandleScriptObject(state, handle);
}

int ScriptManager::PushHandleObjectInfo(lua_State* state, const HandleBase& handle) {
    if (handle.IsEmpty()) {
        lua_pushnil(state);
        return 0;
    }
    return PushHandleScriptObject(state, handle);
}

// --- Property values. ---

void ScriptManager::PushPropertyValue(lua_State* state, PropertySet* propertySet, const Symbol& key) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    if (propertySet != nullptr) {
        // The search includes parent sets, so owner may be another set than propertySet: it is the
        // one that holds the key. A key found nowhere, or one whose value has no class, becomes
        // nil.
        propertySet->GetKeyInfo(key, &info, &owner, PropertySet::eKeyMode_Inherit);
    }
    if (info == nullptr || info->mValue.GetType() == nullptr) {
        lua_pushnil(state);
        return;
    }
    MetaClassDescription* valueClass = info->mValue.GetType();
    ScriptObject* scriptObject = PushReflectedValue(state, info->mValue.GetValuePtr(), valueClass);
    // Containers are pushed by reference, so a script changes the property's stored value
    // directly. Other values need no such treatment: the key is flagged and its set locked only
    // for containers.
    if (scriptObject != nullptr && (valueClass->GetFlags() & MetaFlag_ContainerType) != 0 &&
        owner != nullptr) {
        info->mFlags |= PropertySet::KeyInfo::eKeyFlag_Keep;
        // The set stays loaded while Lua holds its container.
        Handle<PropertySet> ownerHandle;
        owner->GetHandle(ownerHandle);
        // The lock is on the set that owns the key, which may be a parent. Locking propertySet
        // instead would not hold the storage that the script refers to.
        scriptObject->GetOwnerLock() = ownerHandle;
    }
}

void ScriptManager::PushHandlePropertyValue(lua_State* state, const Handle<PropertySet>& handle,
                                            const Symbol& key) {
    // The object is requested only from a handle that is not empty. Without a set the script
    // receives nil, so the reader finds a value on the stack in this case as well.
    PropertySet* propertySet = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (propertySet == nullptr) {
        lua_pushnil(state);
        return;
    }
    PushPropertyValue(state, propertySet, key);
}

void ScriptManager::SetPropertyValue(lua_State* state, PropertySet* propertySet, const Symbol& key,
                                     int index) {
    if (propertySet == nullptr) {
        return;
    }
    // The conversion further down pushes values, so a relative index has to be fixed first.
    index = lua_absindex(state, index);
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    propertySet->GetKeyInfo(key, &info, &owner, PropertySet::eKeyMode_Inherit);
    // Only keys that the set or one of its parents already holds can be written. The existing key
    // supplies the class to convert to; an unknown key is ignored.
    if (info == nullptr) {
        return;
    }
    constexpr uint32_t kRuntimeBits = 0x10 | 0x80;
    if ((propertySet->GetPropertyFlags() & (PropertySet::ePropFlag_NotSavedInSaveGames | kRuntimeBits)) ==
        0) {
        propertySet->SetPropertyFlags(0x100);
    }
    MetaClassDescription* valueClass = info->mValue.GetType();
    // Assigning nil neither removes nor clears the property: the old value stays.
    if (lua_isnoneornil(state, index) || valueClass == nullptr) {
        return;
    }
    // The temporary lives in aligned heap storage: the class decides its size and alignment.
    const size_t size = valueClass->mClassSize > 0 ? valueClass->mClassSize : 1;
    void* temporary = ::operator new (size, std::align_val_t{16});
    // ToReflectedValue expects a constructed value. Converting into a temporary also means that a
    // value which does not fit leaves the property as it was.
    MetaClassDescription::Construct(valueClass, temporary);
    if (ToReflectedValue(state, index, temporary, valueClass)) {
        // A parent's value is not overwritten through a child. If the parent holds 5 and a script
        // sets 7 on the child, the parent keeps 5 and the 7 goes into a key created on the child's
        // side.
        if (owner == propertySet) {
            info->SetValue(propertySet, temporary, valueClass);
        } else {
            // A key only a parent held is created where the set creates keys: in the last set
            // of its key-creation chain (an agent's runtime properties). That set owns the new
            // key, so it is the one that records the change and runs its key callbacks.
            PropertySet::KeyInfo* own = nullptr;
            PropertySet* created = nullptr;
            propertySet->GetKeyInfo(key, &own, &created, PropertySet::eKeyMode_Create);
            if (own != nullptr && created != nullptr) {
                own->SetValue(created, temporary, valueClass);
            }
        }
    }
    // Runs whether or not the conversion worked, since the temporary was constructed in both
    // cases. The delete must name the same alignment as the new above.
    MetaClassDescription::Destroy(valueClass, temporary);
    ::operator delete (temporary, std::align_val_t{16});
}

void ScriptManager::SetHandlePropertyValue(lua_State* state, const Handle<PropertySet>& handle,
                                           const Symbol& key, int index) {
    PropertySet* propertySet = handle.IsEmpty() ? nullptr : handle.GetObject();
    // A missing set is passed on as null, which SetPropertyValue ignores.
    SetPropertyValue(state, propertySet, key, index);
}

// --- Resource handles. ---

HandleBase ScriptManager::ToHandle(lua_State* state, int index, MetaClassDescription* valueClass) {
    // Accepts a resource name, a symbol or the script object of an entry. The first two are
    // reduced to a file name and looked up in the cache; the third already has its entry. Whatever
    // does not fit valueClass gives the empty handle.
    if (valueClass == nullptr) {
        return HandleBase();
    }
    const int type = lua_type(state, index);
    String name;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushvalue(state, index);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        name = String(text, length);
        lua_pop(state, 1);
    } else if (IsSymbolUserdata(state, index)) {
        const Symbol symbol = ToSymbol(state, index);
        // A symbol carries only the hash of a name. The location that holds the resource supplies
        // the text, which is needed because the class is checked by the extension.
        Ptr<ResourceConcreteLocation> location = ResourceFindLocation(symbol);
        if (!location) {
            return HandleBase();
        }
        name = location->GetResourceName(symbol);
    } else {
        // A script object of a resource entry; an entry of another class gives the empty
        // handle, so that no resource is used as an object of the wrong class.
        ScriptObject* scriptObject = ToScriptObject(state, index, true);
        if (scriptObject == nullptr || scriptObject->GetObject() == nullptr ||
            !Is<HandleObjectInfo>(scriptObject->GetObjectDescription())) {
            return HandleBase();
        }
        auto* entry = static_cast<HandleObjectInfo*>(scriptObject->GetObject());
        return entry->GetTypeDescription() == valueClass ? HandleBase(entry) : HandleBase();
    }
    const String extension = name.Extension();
    if (!extension.empty()) {
        // An extension given by the script must belong to the requested class. A name without one
        // gets the extension of the class, so scripts may write the name either way.
        if (MetaClassDescription::FindByExtension(extension.c_str()) != valueClass) {
            return HandleBase();
        }
    } else if (valueClass->mpExtension != nullptr) {
        name.SetExtension(valueClass->mpExtension);
    }
    HandleObjectCache* cache = HandleObjectCache::Get();
    if (cache == nullptr || name.empty()) {
        return HandleBase();
    }
    ResourceAddress address;
    address.InitFromString(name);
    return cache->GetHandle(address, valueClass);
}

namespace {

// A handle that names nothing (none, or the cache's null record) becomes the empty handle.
HandleBase EmptyWhenNull(HandleBase handle) {
    // Callers can then rely on IsEmpty alone and need not know the cache's null record.
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    return entry == nullptr || entry == HandleObjectCache::GetNullInfo() ? HandleBase() : handle;
}

// The handle for an address text whose class follows from its name's extension; the empty
// handle when no class owns the extension.
HandleBase HandleByExtension(const ResourceAddressString& address) {
    const String extension = address.mName.Extension();
    // The class is looked up before the cache call, because that call may create an entry: an
    // extension that no class owns must not get that far.
    if (extension.empty() || MetaClassDescription::FindByExtension(extension.c_str()) == nullptr) {
        return HandleBase();
    }
    return EmptyWhenNull(HandleObjectCache::FindOrCreateByExtension(address));
}

} // namespace

HandleBase ScriptManager::ToResourceHandle(lua_State* state, int index) {
    // Unlike ToHandle, no class is requested here, so the class has to come from the resource's
    // extension or from an existing entry. This test also covers the later use of the cache in the
    // symbol branch.
    if (HandleObjectCache::Get() == nullptr) {
        return HandleBase();
    }
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushvalue(state, index);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        const String name(text, length);
        lua_pop(state, 1);
        // The address is kept in two forms: the parsed text supplies the scheme and the extension,
        // the hashed one serves for lookups in the cache and in a location.
        const ResourceAddressString address(name);
        ResourceAddress hashed;
        hashed.InitFromAddressString(address);
        switch (address.mScheme) {
        case eResourceScheme_None:
            return HandleBase();
        case eResourceScheme_CVCache:
            // Memory-only objects: only an entry the cache already holds.
            return EmptyWhenNull(HandleObjectCache::FindHandle(hashed));
        case eResourceScheme_Locator:
            return HandleByExtension(address);
        default: {
            // Any other scheme names a place: the resource counts only when the concrete
            // location at the root of its resolved address holds it.
            const ResourceAddress* root = ResourceAddressString::GetRootLocation(address);
            if (root == nullptr || !root->IsNonEmpty()) {
                return HandleBase();
            }
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(*root);
            const Symbol resourceName = hashed.GetResourceName();
            // This check comes before HandleByExtension, which may create a cache entry, so a
            // resource that its location does not hold gets none on this path.
            if (!location || resourceName.IsEmpty() || !location->HasResource(resourceName)) {
                return HandleBase();
            }
            return HandleByExtension(address);
        }
        }
    }
    if (IsSymbolUserdata(state, index)) {
        // A plain name known only by its hash: the location holding it gives the file name,
        // whose extension gives the class.
        const Symbol symbol = ToSymbol(state, index);
        ResourceAddress address;
        address.InitFromName(symbol);
        Ptr<ResourceConcreteLocation> location = ResourceFindLocation(symbol);
        if (location) {
            const String fileName = location->GetResourceName(symbol);
            const String extension = fileName.Extension();
            MetaClassDescription* valueClass =
                extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
            HandleObjectCache* cache = HandleObjectCache::Get();
            // With a known class the cache can supply a handle for the address. Without a location
            // or a class for the extension, the only chance left is an entry that the cache
            // already holds.
            if (valueClass != nullptr) {
                return EmptyWhenNull(cache->GetHandle(address, valueClass));
            }
        }
        return EmptyWhenNull(HandleObjectCache::FindHandle(address));
    }
    // The script object of a resource entry, of any class.
    ScriptObject* scriptObject = ToScriptObject(state, index, true);
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr ||
        !Is<HandleObjectInfo>(scriptObject->GetObjectDescription())) {
        return HandleBase();
    }
    // The entry's class is not compared with anything, since no particular one was asked for; a
    // caller that needs a certain class must check the handle itself.
    return HandleBase(static_cast<HandleObjectInfo*>(scriptObject->GetObject()));
}

void ScriptManager::CallFunctionWithString(int32_t functionRef, const String& text) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 2)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, functionRef);
    lua_pushlstring(state, text.c_str(), text.length());
    // The function runs directly under lua_pcall, not as a script thread as in
    // CallRegistryFunction. If it fails, the error value is popped and the caller is not told.
    if (lua_pcall(state, 1, LUA_MULTRET, 0) != LUA_OK) {
        lua_pop(state, 1);
    }
}

// --- Agent, scene and property-set arguments. ---

Agent* ScriptObject::GetAgent() const {
    // An agent can be held in two ways: as the object itself, or through a resource entry whose
    // class is Agent. The object pointer is untyped, so the description must match exactly before
    // the cast.
    if (mpObject == nullptr || mpObjectDescription == nullptr) {
        return nullptr;
    }
    MetaClassDescription* agentClass = GetMetaClassDescription<Agent>();
    if (mpObjectDescription == agentClass) {
        return static_cast<Agent*>(mpObject);
    }
    if (mpObjectDescription == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(mpObject);
        return info->GetTypeDescription() == agentClass ? static_cast<Agent*>(info->GetObject()) : nullptr;
    }
    return nullptr;
}

Agent* ScriptManager::GetAgentArgument(lua_State* state, int index) {
    const int type = lua_type(state, index);
    // Strings, numbers and symbols are taken as an agent's name and searched for with FindGlobal.
    // Everything else has to be a script object that leads to an agent, or the result is null.
    if (type == LUA_TSTRING || type == LUA_TNUMBER || IsSymbolUserdata(state, index)) {
        return Agent::FindGlobal(ToSymbol(state, index));
    }
    ScriptObject* object = ToScriptObject(state, index, true);
    return object != nullptr ? object->GetAgent() : nullptr;
}

PlaybackController* ScriptManager::ToPlaybackController(lua_State* state, int index) {
    ScriptObject* object = ToScriptObject(state, index, true);
    if (object == nullptr || object->GetObject() == nullptr) {
        return nullptr;
    }
    MetaClassDescription* const controllerClass = GetMetaClassDescription<PlaybackController>();
    // Checks the two forms that GetAgent also knows, the object itself and a resource entry of its
    // class. An entry of another class gives null, so its object is not cast to a controller.
    if (object->GetObjectDescription() == controllerClass) {
        return static_cast<PlaybackController*>(object->GetObject());
    }
    if (object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
        return info->GetTypeDescription() == controllerClass
                   ? static_cast<PlaybackController*>(info->GetObject())
                   : nullptr;
    }
    return nullptr;
}

Agent* ScriptManager::GetAgentFromScriptObject(lua_State* state, int index) {
    // Names are not looked up here, unlike in GetAgentArgument: a string gives null, because
    // ToScriptObject accepts only tables.
    ScriptObject* object = ToScriptObject(state, index, true);
    return object != nullptr ? object->GetAgent() : nullptr;
}

Handle<Scene> ScriptManager::ToSceneHandle(lua_State* state, int index) {
    // ToHandle compares the class for names and entries alike, so the typed handle is either empty
    // or made for a scene.
    return Handle<Scene>(ToHandle(state, index, GetMetaClassDescription<Scene>()));
}

Handle<Scene> ScriptManager::ToSceneHandleByName(lua_State* state, int index) {
    const int type = lua_type(state, index);
    // Narrower than ToSceneHandle: a number or a script object gives the empty handle here,
    // although ToSceneHandle would accept both.
    if (type != LUA_TSTRING && !IsSymbolUserdata(state, index)) {
        return Handle<Scene>();
    }
    return ToSceneHandle(state, index);
}

Scene* ScriptManager::ToScene(lua_State* state, int index) {
    const int type = lua_type(state, index);
    // Names are resolved through a handle. A table has to be a script object, either of a scene's
    // entry or of an agent, and an argument of any other type gives null.
    if (type == LUA_TSTRING || type == LUA_TNUMBER || IsSymbolUserdata(state, index)) {
        return ToSceneHandle(state, index).GetObject();
    }
    ScriptObject* object = type == LUA_TTABLE ? ToScriptObject(state, index, true) : nullptr;
    if (object == nullptr || object->GetObject() == nullptr) {
        return nullptr;
    }
    if (object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()) {
        // Only a scene's record gives a scene: another class's object is never used as one.
        auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
        return info->GetTypeDescription() == GetMetaClassDescription<Scene>()
                   ? static_cast<Scene*>(info->GetObject())
                   : nullptr;
    }
    // An agent stands for the scene it is in. Only an agent held directly gets this far, because
    // script objects of resource entries have already returned above.
    Agent* agent = object->GetAgent();
    return agent != nullptr ? agent->mpScene.Get() : nullptr;
}

int32_t ScriptManager::GetKeyRefX() {
    return gScriptState.mComponentKeyRefs[ScriptManagerLocal::eKey_X];
}

int32_t ScriptManager::GetKeyRefY() {
    return gScriptState.mComponentKeyRefs[ScriptManagerLocal::eKey_Y];
}

int32_t ScriptManager::GetKeyRefZ() {
    return gScriptState.mComponentKeyRefs[ScriptManagerLocal::eKey_Z];
}

String ScriptManager::GetArgumentDescription(lua_State*) {
    return String();
}

String ScriptManager::GetCurrentArgumentDescription() {
    return GetArgumentDescription(gScriptState.mpCurrentThreadState != nullptr
                                      ? gScriptState.mpCurrentThreadState
                                      : gScriptState.mpState);
}

int32_t ScriptManager::GetScriptObjectCount() {
    ObjectPool& pool = ScriptObject::GetObjectPool();
    // The pool counts bytes, so the number of objects follows by division: 4800 used bytes with
    // elements of 48 bytes are 100 objects. The division is done in 64 bits and only the quotient
    // is narrowed.
    return static_cast<int32_t>(pool.GetUsedBytes() / static_cast<uint64_t>(pool.GetElementSize()));
}

int32_t ScriptManager::GetScriptObjectCapacity() {
    ObjectPool& pool = ScriptObject::GetObjectPool();
    // Counts used and free elements together, the upper bound for GetScriptObjectCount until the
    // pool grows. The division drops a remainder: 1000 bytes with elements of 48 give 20.
    return static_cast<int32_t>(pool.GetTotalBytes() / static_cast<uint64_t>(pool.GetElementSize()));
}
