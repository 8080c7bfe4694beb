// PropertyKeyTable: how a family of property keys is declared once, as the rows of a table
// macro, and how its constants, its module defaults and its key callbacks are all made from
// those rows; the one home of the expansions every family uses.
//
// A family's table is a macro FAMILY_KEYS(X) that calls X once per key, as
// X(Name, Key, Type, Default, Callback, ...):
// - Name: the constant's name.
// - Key: the key's text where it is known (the constant is its hash; case does not matter), or,
//   for a key known only by its hash, that 64-bit value as the game data carry it; a family
//   whose data name its keys by value writes a known text as PinnedKey("Text", value), which
//   checks the one against the other at compile time.
// - Type: the type of the key's value in a property set, which is also the callback's argument
//   (a row whose type and callback disagree does not compile).
// - Default: the parenthesised list of what makes the module file's default: a constructor's
//   arguments, an enumeration wrapper's value, a flag set's bit mask, a container's elements,
//   () for the default-constructed value, or (kNoDefault) for a key the module file does not
//   hold.
// - Callback: the member function the key binds (a member pointer, parenthesised when it holds
//   a comma), nullptr for a key no callback follows, or WhenHeld(...) / WhenExists(...) for one
//   followed only when the set or a parent already holds the key (a value of it, or the key at
//   all) at binding.
// Families without a module have rows X(Name, Key, Type); a table whose rows carry the columns
// of two modules (Default and Callback twice) expands the second pair with SetDefault and Bind.
//
// Declaring the constants, which checks at compile time that no two rows name one key (a copied
// row that was not renamed would bind one key twice and leave another unbound):
//     PROPERTY_KEY_CONSTANTS(FAMILY_KEYS, "what")  // at namespace scope: inline constexpr
//     PROPERTY_KEY_MEMBERS(FAMILY_KEYS, "what")    // in the owning class: static constexpr
// Making the rest, in the module's functions (the constants and WhenHeld's class in scope):
//     FAMILY_KEYS(PROPERTY_KEY_DEFAULT)  // needs set, the PropertySet& of the module file
//     FAMILY_KEYS(PROPERTY_KEY_BIND)     // needs props, the PropertySet& followed, and this
// Rows run in binding order, the order in which PropertySet::CallAllCallbacks applies them;
// the order of the defaults does not matter (a set keeps its keys in hash order).
//
// Threads: the constants are made at compile time (any thread); the helpers touch only the sets
// they are given, under the sets' own rules.
#pragma once

#include "Core/Delegate/MethodImpl.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// A row's constant, for the list of a table's keys that AllDistinct checks.
#define PROPERTY_KEY_SYMBOL(Name, ...) Name,

// A row's constant Name, and beside it NameText, the row's Key as written (its text, or the hash
// of a key known only by its hash), for tables elsewhere that list a key by its text.
#define PROPERTY_KEY_INLINE_CONSTANT(Name, Key, ...)                                                         \
    inline constexpr Symbol Name{Key};                                                                       \
    inline constexpr auto Name##Text = Key;
#define PROPERTY_KEY_STATIC_MEMBER(Name, Key, ...)                                                           \
    static constexpr Symbol Name{Key};                                                                       \
    static constexpr auto Name##Text = Key;

// A family's constants at namespace scope, checked distinct.
#define PROPERTY_KEY_CONSTANTS(TABLE, what)                                                                  \
    TABLE(PROPERTY_KEY_INLINE_CONSTANT)                                                                      \
    static_assert(PropertyKeyTable::AllDistinct({TABLE(PROPERTY_KEY_SYMBOL)}),                               \
                  what ": two rows name one key");

// A family's constants as static members of the class whose body expands it, checked distinct.
#define PROPERTY_KEY_MEMBERS(TABLE, what)                                                                    \
    TABLE(PROPERTY_KEY_STATIC_MEMBER)                                                                        \
    static_assert(PropertyKeyTable::AllDistinct({TABLE(PROPERTY_KEY_SYMBOL)}),                               \
                  what ": two rows name one key");

// Counts a family's rows: 0 FAMILY_KEYS(PROPERTY_KEY_COUNT).
#define PROPERTY_KEY_COUNT(...) +1

// A default's parenthesised arguments spliced after a leading comma (nothing for ()).
#define PROPERTY_KEY_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

// A row's module default, written into set.
#define PROPERTY_KEY_DEFAULT(Name, Key, Type, Default, ...)                                                  \
    PropertyKeyTable::SetDefault<Type>(set, Name PROPERTY_KEY_ARGS Default);

// A row's callback, bound to this on props.
#define PROPERTY_KEY_BIND(Name, Key, Type, Default, Callback, ...)                                           \
    {                                                                                                        \
        using PropertyKeyTable::WhenExists;                                                                  \
        using PropertyKeyTable::WhenHeld;                                                                    \
        PropertyKeyTable::Bind<Type>(props, this, Name, Callback);                                           \
    }

namespace PropertyKeyTable {

// Not defined: a PinnedKey whose text does not hash to its value calls it, which a constant
// evaluation cannot, so the row does not compile.
void KeyTextDoesNotHashToTheValue();

// A row's Key written as its text and pinned to the value the game data carry,
// PinnedKey("Text", 0x...ull): the key is the text's hash, checked against the value once.
struct PinnedKey {
    consteval PinnedKey(const char* text, uint64_t value) : mpText(text), mValue(value) {
        if (Symbol(text).GetCRC() != value) {
            KeyTextDoesNotHashToTheValue();
        }
    }
    constexpr operator Symbol() const { return Symbol(mValue); }

    const char* mpText;
    uint64_t mValue;
};

// True when no two of keys are equal.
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

// The default of a key the module's set does not hold (kNoDefault, which rows name unqualified).
struct NoDefault {};

// The value a row's default makes: an enumeration wrapper holding the value; a flag set holding
// the one bit mask; a container holding the elements; else the type made from the arguments.
template <typename T, typename... Args>
T MakeDefault(Args&&... args) {
    if constexpr (std::is_base_of_v<EnumBase, T>) {
        T wrapper{};
        static_cast<void>(((wrapper.mVal = static_cast<int32_t>(args)), ...));
        return wrapper;
    } else if constexpr (sizeof...(Args) == 1 && requires(T value) { value.mFlags.mFlags; }) {
        T value{};
        value.mFlags.mFlags = (args, ...);
        return value;
    } else if constexpr (sizeof...(Args) > 0 &&
                         requires(T value, Args... each) { (value.insert(each), ...); }) {
        T value{};
        (value.insert(args), ...);
        return value;
    } else if constexpr (std::is_constructible_v<T, Args...>) {
        return T(std::forward<Args>(args)...);
    } else {
        return T{std::forward<Args>(args)...};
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

// True for a member callback whose one argument is a T (by value or by constant reference).
template <typename T, typename Method>
inline constexpr bool kTakesValue = false;
template <typename T, typename Class>
inline constexpr bool kTakesValue<T, void (Class::*)(T)> = true;
template <typename T, typename Class>
inline constexpr bool kTakesValue<T, void (Class::*)(const T&)> = true;

// Binds the callback of a key whose values are T's to owner on props.
template <typename T, typename Owner, typename Method>
void Bind(PropertySet& props, Owner* owner, const Symbol& key, Method method) {
    static_assert(kTakesValue<T, Method>, "a key's callback takes the type of the key's value");
    props.AddKeyCallback(key, MakeMethodDelegate(owner, method));
}

template <typename T, typename Owner>
void Bind(PropertySet&, Owner*, const Symbol&, std::nullptr_t) {}

template <typename T, typename Owner, typename Method>
void Bind(PropertySet& props, Owner* owner, const Symbol& key, WhenHeldCallback<Method> callback) {
    if (props.GetKeyValuePtr(key, true) != nullptr) {
        Bind<T>(props, owner, key, callback.mMethod);
    }
}

template <typename T, typename Owner, typename Method>
void Bind(PropertySet& props, Owner* owner, const Symbol& key, WhenExistsCallback<Method> callback) {
    if (props.ExistKey(key, true)) {
        Bind<T>(props, owner, key, callback.mMethod);
    }
}

} // namespace PropertyKeyTable

inline constexpr PropertyKeyTable::NoDefault kNoDefault{};
