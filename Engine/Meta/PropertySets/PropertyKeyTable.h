// PropertyKeyTable: what the expansions of a declarative key table call, so that a family of
// property keys is written once, as rows of a table macro, and its constants, its module
// defaults and its key callbacks are all made from those rows.
//
// A family's table is a macro FAMILY_KEYS(X) that calls X once per key with the key's name, its
// text (or, for a key known only by its hash, the hash), its value type, its default and its
// callback. Three expansions make the rest:
//     #define FAMILY_KEY_CONSTANT(Name, Key, ...) static constexpr Symbol Name{Key};
//     #define FAMILY_KEY_DEFAULT(Name, Key, Type, Default, Callback)
//         PropertyKeyTable::SetDefault<Type>(set, Name PROPERTY_KEY_ARGS Default);
//     #define FAMILY_KEY_BINDING(Name, Key, Type, Default, Callback)
//         PropertyKeyTable::Bind(props, this, Name, Callback);
// - Default is the parenthesised list of what makes the value: a constructor's arguments, an
//   enumeration wrapper's value, () for the default-constructed value, or (kNoDefault) for a
//   key the module's default set does not hold.
// - Callback is the member function the key binds (a member pointer, parenthesised when it
//   holds a comma), nullptr for a key no callback follows, or WhenHeld(...) / WhenExists(...)
//   for one followed only when the set or a parent already holds the key (a value of it, or
//   the key at all) at binding.
// Rows run in binding order, the order in which PropertySet::CallAllCallbacks applies them;
// the order of the defaults does not matter (a set keeps its keys in hash order).
//
// Threads: the helpers touch only the sets they are given; as the sets' own rules.
#pragma once

#include "Core/Delegate/MethodImpl.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstddef>
#include <type_traits>
#include <utility>

// A row's constant, for the array of a table's keys that AllDistinct checks:
//     static constexpr Symbol kKeys[] = {FAMILY_KEYS(PROPERTY_KEY_SYMBOL)};
//     static_assert(PropertyKeyTable::AllDistinct(kKeys));
#define PROPERTY_KEY_SYMBOL(Name, ...) Name,

// A default's parenthesised arguments spliced after a leading comma (nothing for ()).
#define PROPERTY_KEY_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

namespace PropertyKeyTable {

// True when no two of keys are equal: a table's rows name distinct keys (a copied row that was
// not renamed would bind one key twice and leave another unbound).
template <size_t N>
constexpr bool AllDistinct(const Symbol (&keys)[N]) {
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 1; j < N; ++j) {
            if (keys[i] == keys[j]) {
                return false;
            }
        }
    }
    return true;
}

// The default of a key the module's set does not hold.
struct NoDefault {};
inline constexpr NoDefault kNoDefault{};

// The value a row's default makes: an enumeration wrapper from its value, anything else from
// its constructor's arguments.
template <typename T, typename... Args>
T MakeDefault(Args&&... args) {
    if constexpr (MetaEnumeration<T>) {
        T wrapper;
        static_cast<void>(((wrapper.mVal = static_cast<int32_t>(args)), ...));
        return wrapper;
    } else {
        return T(std::forward<Args>(args)...);
    }
}

template <typename T, typename... Args>
requires(!(std::is_same_v<std::remove_cvref_t<Args>, NoDefault> ||
           ...)) void SetDefault(PropertySet& set, const Symbol& key, Args&&... args) {
    set.SetKeyValue(key, MakeDefault<T>(std::forward<Args>(args)...));
}

template <typename T>
void SetDefault(PropertySet&, const Symbol&, NoDefault) {}

// A callback followed only when the set or a parent holds a value of the key at binding.
template <typename Method>
struct WhenHeldCallback {
    Method mMethod;
};
// A callback followed only when the set or a parent holds the key at binding.
template <typename Method>
struct WhenExistsCallback {
    Method mMethod;
};
template <typename Method>
constexpr WhenHeldCallback<Method> WhenHeld(Method method) {
    return {method};
}
template <typename Method>
constexpr WhenExistsCallback<Method> WhenExists(Method method) {
    return {method};
}

template <typename Owner, typename Method>
void Bind(PropertySet& props, Owner* owner, const Symbol& key, Method method) {
    props.AddKeyCallback(key, MakeMethodDelegate(owner, method));
}

template <typename Owner>
void Bind(PropertySet&, Owner*, const Symbol&, std::nullptr_t) {}

template <typename Owner, typename Method>
void Bind(PropertySet& props, Owner* owner, const Symbol& key, WhenHeldCallback<Method> callback) {
    if (props.GetKeyValuePtr(key, true) != nullptr) {
        Bind(props, owner, key, callback.mMethod);
    }
}

template <typename Owner, typename Method>
void Bind(PropertySet& props, Owner* owner, const Symbol& key, WhenExistsCallback<Method> callback) {
    if (props.ExistKey(key, true)) {
        Bind(props, owner, key, callback.mMethod);
    }
}

} // namespace PropertyKeyTable
