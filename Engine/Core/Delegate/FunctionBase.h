// FunctionBase: a delegate, one callable target behind one virtual interface. Code that
// knows nothing of the target's signature notifies it with a pointer to a value and that
// value's description (CallTyped); the typed delegate reads the argument from the pointer
// in the form its signature declares. The typed forms are FunctionImpl (a free function)
// and the member delegates of MethodImpl.h.
//
// Values come from files, saves and scripts, so a typed delegate reads a value only when its
// description may stand for the argument type (DelegateValueCheck): a value of another type
// (a String under a key whose setter takes a Color) does not reach the target.
//
// Invariant: mpNext is null exactly while the delegate belongs to no ring; a delegate is in
// at most one ring (Callbacks), which owns it and deletes it when it is removed.
//
// Argument descriptions: this library cannot reach the reflected descriptions, so the
// description a typed delegate reports for its argument comes from a per-type slot
// (DelegateArgumentDescription) that the reflection library fills when it builds the type's
// description; a type whose slot is empty reports null (no value can be of that type).
//
// Lifetime: every delegate class takes its storage from its own pool and its deleting
// destructor returns it there (DelegatePools); a delegate never keeps the object it is bound
// to alive, so an owner removes its delegates before it dies.
//
// Threads: a delegate is used by one thread at a time, the one that owns its ring. Only the
// pools behind operator new and delete are thread-safe.
#pragma once

#include "Core/Memory/ObjectPool.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

// The reflected description of a type; delegates only pass it through.
class MetaClassDescription;

class FunctionBase {
public:
    FunctionBase() = default;
    // A delegate still linked into a ring must not be destroyed: only the ring removes it.
    virtual ~FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;

    // True when other stands for the same target. False for null and for delegates of
    // another form or signature.
    virtual bool Equals(const FunctionBase* other) const = 0;
    // The object a member delegate is bound to, as its owner gave it; null for free
    // functions. Rings remove an object's delegates by this.
    virtual void* GetObject() const { return nullptr; }
    // The description of the declared argument type; null while no description is known.
    virtual const MetaClassDescription* GetArgumentClassDescription() const { return nullptr; }

    // The three direct calls read the argument from the pointer and call the target; typed
    // delegates do the same in all three. Here they do nothing.
    virtual void CallDirect(void* argument);
    virtual void CallConvertA(void* argument);
    virtual void CallConvertB(void* argument);
    // What rings call: the target with the value. A typed delegate given a null value pointer
    // has no argument to read and does not call its target; given a description, it calls
    // the target only when DelegateValueCheck accepts that description for its argument
    // type (a null description is taken as the argument's own).
    virtual void CallTyped(void* value, const MetaClassDescription* description) = 0;

    bool IsInRing() const { return mpNext != nullptr; }

private:
    friend class Callbacks;
    // The next delegate of the ring; the ring's last delegate points at its first.
    FunctionBase* mpNext = nullptr;
};

// How a typed delegate reads its argument from the untyped value pointer: an argument
// declared as a reference gets the pointed-at value itself (the target may change it
// through a non-const reference); one declared by value gets a copy of it.
template <class Arg>
struct DelegateArgument {
    using Value = std::remove_cvref_t<Arg>;
    static Arg Read(void* value) {
        if constexpr (std::is_reference_v<Arg>) {
            return *static_cast<Value*>(value);
        } else {
            return *static_cast<const Value*>(value);
        }
    }
};

// The description reported for delegate arguments of type T (without reference or const): a
// getter that the reflection library installs when it builds T's description; null while none
// is installed. Installed at any time under the reflection build lock, read from any thread.
template <class T>
class DelegateArgumentDescription {
public:
    using Getter = MetaClassDescription* (*)();

    static void Install(Getter getter) { sGetter.store(getter, std::memory_order_release); }
    static const MetaClassDescription* Get() {
        const Getter getter = sGetter.load(std::memory_order_acquire);
        return getter != nullptr ? getter() : nullptr;
    }

private:
    static inline std::atomic<Getter> sGetter{nullptr};
};

// Whether a value with a given description may be read as a typed delegate's argument. The
// value's own description is always accepted; any other only when the policy the reflection
// library installs accepts it (a handle of a derived resource class for a handle argument, an
// integer of the argument's size for an integer or enumeration argument, and the like).
// Without a policy only the argument's own description is accepted. Thread-safe.
class DelegateValueCheck {
public:
    // What the policy is told of the argument type besides its description (null when T was
    // never described).
    struct Argument {
        const MetaClassDescription* mpDescription;
        uint32_t mSize;
        bool mbInteger; // an integer (not bool) or an enumeration
    };
    // value is not null and not argument.mpDescription.
    using Policy = bool (*)(const MetaClassDescription* value, const Argument& argument);

    static void InstallPolicy(Policy policy);

    // True for a null description (the caller vouches for the value), the argument's own
    // description, and whatever the policy accepts.
    template <class T>
    static bool Accepts(const MetaClassDescription* value) {
        if (value == nullptr) {
            return true;
        }
        const Argument argument{DelegateArgumentDescription<T>::Get(), static_cast<uint32_t>(sizeof(T)),
                                std::is_enum_v<T> || (std::is_integral_v<T> && !std::is_same_v<T, bool>)};
        return value == argument.mpDescription || AcceptsOther(value, argument);
    }

private:
    static bool AcceptsOther(const MetaClassDescription* value, const Argument& argument);
};

// The pools the delegate classes allocate from, looked up once and kept: FunctionImpl from
// the size-class pool of 24-byte blocks, MethodOptimizedImpl from the class pool
// "FunctionBase", MethodComplexImpl from the size-class pool of 40-byte blocks. FunctionBase
// itself and MethodImplBase use the engine heap. Thread-safe.
struct DelegatePools {
    static ObjectPool& ForFunctionImpl();
    static ObjectPool& ForMethodComplexImpl();
};
