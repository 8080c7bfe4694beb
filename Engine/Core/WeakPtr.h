// Weak references: an object that others may refer to without keeping it alive derives from
// WeakPointerID, and holders keep a WeakPtr to it. All weak pointers to one object share one
// WeakPointerSlot, a 16-byte record from the pool "WeakPointerSlot" that outlives the object
// and reads null once the object is destroyed.
//
// Invariant: a slot is attached to its object (the object's WeakPointerID points at it, and
// the slot at the object) from the first weak pointer until the object dies, even while no
// weak pointer holds it; its weak count is the number of WeakPtr values holding it. The slot
// is freed exactly when its object is gone and its weak count is zero: by the object's
// destructor when no weak pointer is left, otherwise by the last WeakPtr released.
//
// The slot points at the object's WeakPointerID part; a WeakPtr<T> converts that back to T
// with a static cast, which is exact for every class in the object's hierarchy, so weak
// pointers of different classes to one object all read the right address.
//
// Threads: none of this is synchronised. An object's weak pointers are made, copied, read
// and released by one thread at a time (normally the main thread), and the object dies on
// that thread too. Only the slot pool itself is thread-safe.
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/ObjectPool.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class WeakPointerID;

// The shared record of all weak pointers to one object. operator new takes it from the pool
// "WeakPointerSlot" (null when the pool can give nothing) and operator delete returns it.
struct WeakPointerSlot {
    ENGINE_POOLED_CLASS(WeakPointerSlot, eObjectPoolClass_WeakPointerSlot)

public:
    WeakPointerSlot(WeakPointerID* object, int32_t weakCount) : mpObject(object), mWeakCount(weakCount) {}

    // The object's slot with its weak count raised by one; a slot is made (count 1) and
    // attached to the object when it has none. Null for a null object, or when the pool
    // gives nothing: the object then stays without slot.
    static WeakPointerSlot* Acquire(WeakPointerID* object);
    // Storage for a slot from the pool "WeakPointerSlot": null when size exceeds the pool's
    // element size or the pool gives nothing. Free returns a slot to the pool (null: nothing).
    static void* Alloc(std::size_t size) noexcept { return operator new(size); }
    static void Free(WeakPointerSlot* slot) noexcept { delete slot; }

    // The object, or null once it is destroyed.
    WeakPointerID* mpObject;
    // The WeakPtr values holding this slot.
    int32_t mWeakCount;
};
static_assert(sizeof(WeakPointerSlot) == 16);

// The base of every weakly referable object. A copy of an object is a new object: it starts
// without slot, and assignment keeps the target's own slot.
class WeakPointerID {
public:
    WeakPointerID() = default;
    WeakPointerID(const WeakPointerID&) noexcept {}
    WeakPointerID& operator=(const WeakPointerID&) noexcept { return *this; }
    // Frees a slot no weak pointer holds; otherwise marks it dead, so that every WeakPtr to
    // this object reads null from now on.
    virtual ~WeakPointerID();

    // The object's slot; null until the first weak pointer to it is made.
    WeakPointerSlot* GetWeakPointerSlot() const { return mpWeakPointerSlot; }
    // Validating builds: the object's side of the invariant above (a slot it has is attached
    // to it). Named apart from Validate() so that the classes built on it keep that name.
    void ValidateWeakPointerSlot() const;

private:
    friend struct WeakPointerSlot;
    WeakPointerSlot* mpWeakPointerSlot = nullptr;
};

// The part of WeakPtr that does not depend on the type: one slot pointer.
class WeakPtrBase {
public:
    // Lets go of the slot: the pointer becomes empty, the slot's count drops, and the slot is
    // freed when that was the last hold of a dead object. An empty pointer does nothing.
    void Release();
    // The slot held; null when empty.
    WeakPointerSlot* GetSlot() const { return mpSlot; }
    // Validating builds: a slot held counts this pointer and is attached to its object while
    // the object lives.
    void Validate() const;

protected:
    WeakPtrBase() = default;
    explicit WeakPtrBase(WeakPointerID* object) : mpSlot(WeakPointerSlot::Acquire(object)) {}
    // Shares other's slot.
    WeakPtrBase(const WeakPtrBase& other);
    // Takes other's slot; other ends empty.
    WeakPtrBase(WeakPtrBase&& other) noexcept : mpSlot(other.mpSlot) { other.mpSlot = nullptr; }
    WeakPtrBase& operator=(const WeakPtrBase& other);
    WeakPtrBase& operator=(WeakPtrBase&& other) noexcept;
    ~WeakPtrBase() { Release(); }

    // Points at object (null empties): the new slot is acquired before the old is released.
    void Assign(WeakPointerID* object);
    // The object's WeakPointerID part, or null when empty or the object is gone.
    WeakPointerID* GetObject() const { return mpSlot != nullptr ? mpSlot->mpObject : nullptr; }

private:
    WeakPointerSlot* mpSlot = nullptr;
};

// A reference to a T that reads null once the T is destroyed. One pointer; reading it is two
// loads and the cast from the WeakPointerID part to T.
template <class T>
class WeakPtr : public WeakPtrBase {
    static_assert(std::is_base_of_v<WeakPointerID, T>, "weak pointers refer to WeakPointerID objects");

public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    WeakPtr(T* object) : WeakPtrBase(object) {}

    WeakPtr& operator=(T* object) {
        Assign(object);
        return *this;
    }
    WeakPtr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }

    T* Get() const { return static_cast<T*>(GetObject()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return GetObject() != nullptr; }
};
