// GlobalPrefsObject: a global engine variable that mirrors one key of the engine preferences.
// Readers use the value directly (no lookup, no lock); the object adopts the key's value when
// the engine starts and follows every later change of the key through a key callback.
//
// GlobalPrefsObjectBase is the registry part: the links in the global list of all such objects
// and in one of seven category lists (both in registration order), the category, the key and
// four operations (write the value into a set, start-up with the preferences, shut-down,
// return to the default). GlobalPrefsObject<T> is the typed part for plain values (bool,
// int32, float and the reflected enumerations) and resource handles: the value, its default and
// an optional change callback called with the new value whenever it changes. A handle value
// is released at shut-down.
//
// Invariants: an object is in the global list exactly when it is in its category list; an
// object's key callbacks on the preferences are bound to the object itself, so
// PropertySet::RemoveAllCallbacks(object) drops them all.
//
// Lifecycle: registered when constructed (or again by Register after a final shut-down
// unregistered it); InitializeAll attaches every registered object to the engine preferences
// at each start; ShutdownAll detaches them at each shut-down and, unless a restart follows,
// unregisters them. A restart therefore keeps the objects registered with their current
// values. Destruction unregisters. Threads: main thread only.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Application/PreferenceKeyCallback.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

class GlobalPrefsObjectBase {
public:
    static constexpr int32_t kCategoryCount = 7;

    struct Operations {
        // Stores the object's value into the set under its key.
        void (*mpWrite)(GlobalPrefsObjectBase& object, PropertySet& set) = nullptr;
        // Adopts the key's value from the preferences (null: none) and follows the key.
        void (*mpStartup)(GlobalPrefsObjectBase& object, PropertySet* preferences) = nullptr;
        // Run after the object's callbacks were removed at shut-down.
        void (*mpShutdown)(GlobalPrefsObjectBase& object) = nullptr;
        // Back to the default value, without calling any change callback.
        void (*mpReset)(GlobalPrefsObjectBase& object) = nullptr;
    };

    // Appends the object to the global list and to its category's list. A category outside 0
    // to 6 counts as 0.
    GlobalPrefsObjectBase(int32_t category, const Symbol& key, const Operations& operations);
    ~GlobalPrefsObjectBase();
    GlobalPrefsObjectBase(const GlobalPrefsObjectBase&) = delete;
    GlobalPrefsObjectBase& operator=(const GlobalPrefsObjectBase&) = delete;

    // Appends the object again when a final shut-down unregistered it; nothing when it is
    // registered. With resetValue the value returns to its default first.
    void Register(bool resetValue);
    bool IsRegistered() const { return mbRegistered; }

    const Symbol& GetKey() const { return mKey; }
    int32_t GetCategory() const { return miCategory; }
    void WriteTo(PropertySet& set) { mOperations.mpWrite(*this, set); }

    // Every registered object, head first, attaches to the engine preferences (held loaded and
    // locked while this runs; objects get null when there are none).
    static void InitializeAll();
    // Every registered object, head first, loses its key callbacks on the preferences and runs
    // its shut-down operation; without a pending restart the category lists and then the
    // global list are emptied.
    static void ShutdownAll(bool restartPending);

    // The registry, for iteration in registration order.
    static GlobalPrefsObjectBase* GetFirst();
    GlobalPrefsObjectBase* GetNext() const { return mpNext; }
    static int32_t GetCount();
    static GlobalPrefsObjectBase* GetFirstOfCategory(int32_t category);
    GlobalPrefsObjectBase* GetNextOfCategory() const { return mpCategoryNext; }
    static int32_t GetCategoryCount(int32_t category);

private:
    void Link();
    void Unlink();

    GlobalPrefsObjectBase* mpPrev = nullptr;
    GlobalPrefsObjectBase* mpNext = nullptr;
    GlobalPrefsObjectBase* mpCategoryPrev = nullptr;
    GlobalPrefsObjectBase* mpCategoryNext = nullptr;
    int32_t miCategory = 0;
    bool mbRegistered = false;
    Symbol mKey;
    Operations mOperations;
};

template <class T>
class GlobalPrefsObject : public GlobalPrefsObjectBase {
public:
    // Called with the stored value after each change.
    using ChangeCallback = void (*)(const T* value);

    GlobalPrefsObject(int32_t category, uint64_t key, const T& defaultValue,
                      ChangeCallback onChange = nullptr)
        : GlobalPrefsObjectBase(category, Symbol(key), MakeOperations()), mValue(defaultValue),
          mDefault(defaultValue), mpOnChange(onChange) {}

    const T& Get() const { return mValue; }
    const T& GetDefault() const { return mDefault; }
    // The key callback's work: stores a value that differs from the current one and reports it.
    void Adopt(const T& value) {
        if (!SameValue(value, mValue)) {
            mValue = value;
            if (mpOnChange != nullptr) {
                mpOnChange(&mValue);
            }
        }
    }

private:
    // Floats differ only when one is below or above the other, so a NaN never counts as a
    // change and the value keeps the last number it had.
    static bool SameValue(const T& left, const T& right) {
        if constexpr (std::is_floating_point_v<T>) {
            return !(left < right || left > right);
        } else if constexpr (requires { left == right; }) {
            return left == right;
        } else {
            return std::memcmp(&left, &right, sizeof(T)) == 0;
        }
    }
    static GlobalPrefsObject& Self(GlobalPrefsObjectBase& object) {
        return static_cast<GlobalPrefsObject&>(object);
    }
    static void OnKeyChanged(void* context, const T& value) {
        static_cast<GlobalPrefsObject*>(static_cast<GlobalPrefsObjectBase*>(context))->Adopt(value);
    }
    static Operations MakeOperations() {
        Operations operations;
        operations.mpWrite = [](GlobalPrefsObjectBase& object, PropertySet& set) {
            set.SetKeyValue<T>(object.GetKey(), Self(object).mValue, true);
        };
        operations.mpStartup = [](GlobalPrefsObjectBase& object, PropertySet* preferences) {
            if (preferences == nullptr) {
                return;
            }
            PropertySet::KeyInfo* info = nullptr;
            preferences->GetKeyInfo(object.GetKey(), &info, nullptr, PropertySet::eKeyMode_Inherit);
            if (info != nullptr && info->mValue.GetValuePtr() != nullptr &&
                PreferenceTypeMatches(info->mValue.GetType(), GetMetaClassDescription<T>())) {
                Self(object).Adopt(*static_cast<const T*>(info->mValue.GetValuePtr()));
            }
            preferences->AddKeyCallback(object.GetKey(),
                                        PreferenceKeyCallback<T>::Create(&OnKeyChanged, &object));
        };
        operations.mpShutdown = [](GlobalPrefsObjectBase& object) {
            // A handle lets go of its resource; the next start adopts the key's value again.
            if constexpr (std::is_base_of_v<HandleBase, T>) {
                Self(object).mValue = T();
            }
        };
        operations.mpReset = [](GlobalPrefsObjectBase& object) {
            Self(object).mValue = Self(object).mDefault;
        };
        return operations;
    }

    T mValue;
    T mDefault;
    ChangeCallback mpOnChange;
};
