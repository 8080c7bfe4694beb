// Ptr<T>: the smart pointer of engine objects. It is one raw pointer that tells the pointee's
// type about every reference it takes and drops through the type's reference hook,
// PtrTraits<T>::AdjustRefCount(object, +1 or -1). What the hook does is the type's business:
// some types keep an atomic count and delete themselves at zero (PtrHookCountedDeleting),
// some count without deleting because another owner keeps them (PtrHookCounted), and most
// scene-level objects do not count at all (PtrHookNone), so a Ptr to them is a plain pointer
// with the same interface as the others.
//
// Invariant: every non-null value a Ptr takes is announced to the hook with +1 and withdrawn
// with -1 exactly once. Assignment announces the new pointee before it withdraws the old one,
// so assigning a Ptr to itself, or from a Ptr that lives inside the old pointee, is safe.
// Release clears the slot before the hook runs, so a destructor reached from the hook never
// sees the slot still pointing at the dying object.
//
// Threads: a Ptr object is not synchronised; one thread uses it at a time. The counting hooks
// are atomic, so Ptr values to one counted object may be copied and released on different
// threads; the thread that drops the last reference of a deleting type runs the destructor.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

// The reference hook of T: a specialisation of PtrTraits<T> provides
//     static void AdjustRefCount(T* object, int32_t delta) noexcept;
// with delta +1 or -1, usually by deriving from one of the hook kinds below. A class derived
// from a pointee type states its own hook too, normally by deriving from its base's traits.
// The primary template only exists to say so when a specialisation is missing.
template <class T>
struct PtrTraits {
    static_assert(sizeof(T) == 0, "Ptr<T> needs a PtrTraits<T> specialisation: derive it from PtrHookNone, "
                                  "PtrHookCounted or PtrHookCountedDeleting");
};

// A 32-bit reference count that any thread may change. A copy of an object is a new object
// with no references yet, so copying gives a zero count and assignment keeps the target's.
class AtomicRefCount {
public:
    AtomicRefCount() = default;
    AtomicRefCount(const AtomicRefCount&) noexcept {}
    AtomicRefCount& operator=(const AtomicRefCount&) noexcept { return *this; }

    // Adds delta and returns the new count. Acquire-release, so that the thread which brings
    // the count to zero sees every write made by the threads that dropped earlier references.
    int32_t Add(int32_t delta) noexcept { return mCount.fetch_add(delta, std::memory_order_acq_rel) + delta; }
    int32_t Get() const noexcept { return mCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mCount{0};
};

// The hook of types whose lifetime is owned elsewhere (the scene, the resource cache): it does
// nothing, and a Ptr to such an object dangles if the owner destroys it.
template <class T>
struct PtrHookNone {
    static void AdjustRefCount(T*, int32_t) noexcept {}
};

// The hook of types that count their references but are owned elsewhere: the count at
// `Count` (a pointer to an AtomicRefCount member of T) changes atomically and nothing happens
// at zero.
template <class T, auto Count>
struct PtrHookCounted {
    static void AdjustRefCount(T* object, int32_t delta) noexcept { (object->*Count).Add(delta); }
};

// The hook of types that own themselves: the count at `Count` changes atomically and the
// object is deleted when it reaches zero (through its virtual destructor when it has one).
template <class T, auto Count>
struct PtrHookCountedDeleting {
    static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
                  "a polymorphic type that deletes itself needs a virtual destructor");

    static void AdjustRefCount(T* object, int32_t delta) noexcept {
        // Taking a reference never deletes: only a release can bring the count to zero. Said
        // apart, so that a reference taken on a new object (its count 0, then 1) has no path to
        // the delete even where the optimiser cannot see through the atomic count.
        if (delta > 0) {
            (object->*Count).Add(delta);
            return;
        }
        if ((object->*Count).Add(delta) == 0) {
            delete object;
        }
    }
};

template <class T>
class Ptr {
public:
    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    // Takes a reference on object when it is not null.
    Ptr(T* object) noexcept : mpObject(object) { AddReference(object); }
    Ptr(const Ptr& other) noexcept : Ptr(other.mpObject) {}
    // Takes other's reference without touching the count; other ends null.
    Ptr(Ptr&& other) noexcept : mpObject(std::exchange(other.mpObject, nullptr)) {}
    ~Ptr() { Release(); }

    Ptr& operator=(const Ptr& other) noexcept {
        Assign(other.mpObject);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            // other is emptied before the old pointee is released: the release may destroy
            // the object that holds other.
            Replace(std::exchange(other.mpObject, nullptr));
        }
        return *this;
    }
    Ptr& operator=(T* object) noexcept {
        Assign(object);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) noexcept {
        Release();
        return *this;
    }

    // Drops the reference: the slot is null before the hook sees -1.
    void Release() noexcept { Replace(nullptr); }

    T* Get() const noexcept { return mpObject; }
    T* operator->() const noexcept { return mpObject; }
    T& operator*() const noexcept { return *mpObject; }
    explicit operator bool() const noexcept { return mpObject != nullptr; }

    // Ptr values compare and order by address, so ordered containers of them sort by address.
    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.mpObject == b.mpObject; }
    friend bool operator==(const Ptr& a, const T* b) noexcept { return a.mpObject == b; }
    friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.mpObject == nullptr; }
    friend std::strong_ordering operator<=>(const Ptr& a, const Ptr& b) noexcept {
        return std::compare_three_way{}(a.mpObject, b.mpObject);
    }
    // With a raw pointer these compare without making a temporary Ptr, whose hook calls could
    // delete an object that nothing counts yet.
    friend std::strong_ordering operator<=>(const Ptr& a, const T* b) noexcept {
        return std::compare_three_way{}(static_cast<const T*>(a.mpObject), b);
    }

private:
    static void AddReference(T* object) noexcept {
        if (object != nullptr) {
            PtrTraits<T>::AdjustRefCount(object, 1);
        }
    }

    // The new pointee's +1 comes first, so that assigning the same object cannot drop it.
    void Assign(T* object) noexcept {
        AddReference(object);
        Replace(object);
    }

    // Stores object, whose reference is already counted, then drops the old reference.
    void Replace(T* object) noexcept {
        T* old = std::exchange(mpObject, object);
        if (old != nullptr) {
            PtrTraits<T>::AdjustRefCount(old, -1);
        }
    }

    T* mpObject = nullptr;
};
