// LightKeyTable: what the lighting modules make from a row of their key tables (LightingKeys.h):
// the default a module file carries (LightKeyDefault, WriteLightKeyDefault) and the key callback
// bound to the module (BindLightKey). The row's type is the callback's argument, so a row
// whose type and callback disagree does not compile.
//
// Threads: the property sets' (main thread).
#pragma once

#include "Core/Delegate/MethodImpl.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstddef>
#include <type_traits>

// The Default of a row whose key the module file does not carry.
struct LightKeyNoDefault {};
inline constexpr LightKeyNoDefault kNoDefault{};

// A key's default from its row's arguments: an enumeration wrapper holding the one value; a
// flag set holding the one bit mask; a container holding the arguments; else the type made
// from them.
template <class T, class... Args>
T LightKeyDefault(Args... args) {
    T value{};
    if constexpr (std::is_base_of_v<EnumBase, T> && sizeof...(Args) == 1) {
        value.mVal = (args, ...);
    } else if constexpr (requires { value.mFlags.mFlags; } && sizeof...(Args) == 1) {
        value.mFlags.mFlags = (args, ...);
    } else if constexpr (requires { value.insert((args, ...)); } && sizeof...(Args) > 0) {
        (value.insert(args), ...);
    } else if constexpr (std::is_constructible_v<T, Args...>) {
        value = T(args...);
    } else {
        value = T{args...};
    }
    return value;
}

// Writes a row's default into a module file's set: WriteLightKeyDefault<Type>{set, key} Default.
template <class T>
struct WriteLightKeyDefault {
    PropertySet& mSet;
    Symbol mKey;

    template <class... Args>
    void operator()(Args... args) const {
        mSet.SetKeyValue(mKey, LightKeyDefault<T>(args...));
    }
    void operator()(LightKeyNoDefault) const {}
};

// Binds a row's callback to object on props; nothing for a row without one.
template <class T, class Object>
void BindLightKey(PropertySet&, Symbol, Object*, std::nullptr_t) {}
template <class T, class Object, class Class>
void BindLightKey(PropertySet& props, Symbol key, Object* object, void (Class::*callback)(const T&)) {
    props.AddKeyCallback(key, MakeMethodDelegate(object, callback));
}
template <class T, class Object, class Class>
void BindLightKey(PropertySet& props, Symbol key, Object* object, void (Class::*callback)(T)) {
    props.AddKeyCallback(key, MakeMethodDelegate(object, callback));
}

// Row expanders for a module's functions: LIGHTING_KEY_BIND needs props (a PropertySet&) and
// the family's constants in scope; LIGHTING_KEY_DEFAULT needs set (a PropertySet&).
#define LIGHTING_KEY_BIND(name, key, type, defaultArgs, callback)                                            \
    BindLightKey<type>(props, name, this, callback);
#define LIGHTING_KEY_DEFAULT(name, key, type, defaultArgs, callback)                                         \
    WriteLightKeyDefault<type>{set, name} defaultArgs;
