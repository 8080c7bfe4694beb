// Callbacks: a ring of delegates, the engine's notification list. The ring is a circular
// singly linked list threaded through the delegates themselves and held by one pointer to
// its last delegate (null: empty); the last delegate's next is the first, and the order is
// the order of addition. The ring owns its delegates: every removal deletes the removed one.
//
// Calling is safe against the callbacks themselves changing the ring: a callback may remove
// itself or any other delegate, add delegates, clear the ring, destroy it, or call it again.
// Each Call keeps a small walk record on the stack, and every removal on the thread updates
// the walks of its ring, so a walk never reaches a deleted delegate:
//   - a delegate removed before its turn is not called;
//   - a delegate added during the call of any delegate but the walk's last is called in the
//     same walk; one added during the call of the last is not;
//   - clearing or destroying the ring ends its walks after the current call;
//   - moving the ring to another Callbacks object (a container relocated by a callback) takes
//     its walks along: they go on over the same delegates, now owned by the new object.
//
// A ring is moved, never copied: the delegates have one owner.
//
// Threads: a ring and its delegates are used by one thread at a time (normally the main
// thread); nothing is locked. The walk records are per thread, which is enough because a
// ring can only change during its own walk from inside a callback on the walking thread.
#pragma once

#include "Core/Delegate/FunctionBase.h"

#include <cstdint>
#include <memory>

class Callbacks {
public:
    Callbacks() = default;
    // Deletes every delegate (Clear).
    ~Callbacks();
    Callbacks(const Callbacks&) = delete;
    Callbacks& operator=(const Callbacks&) = delete;
    // Takes source's delegates (and its walks on this thread); source is left empty.
    Callbacks(Callbacks&& source) noexcept;
    // Deletes this ring's delegates (Clear), then takes source's as the constructor does.
    // Moving a ring into itself changes nothing.
    Callbacks& operator=(Callbacks&& source) noexcept;

    // Appends the delegate and takes it over. False (nothing kept) for null, or for a
    // delegate that already belongs to a ring.
    bool AddCallback(std::unique_ptr<FunctionBase> delegate);
    // Removes and deletes the first delegate equal to probe (delegate.Equals(probe)); false
    // when there is none. The probe stays the caller's.
    bool RemoveCallback(const FunctionBase& probe);
    // True when some delegate equals probe.
    bool HasCallback(const FunctionBase& probe) const;
    // Removes and deletes every delegate bound to object (GetObject() == object), keeping the
    // order of the rest; returns the number removed. A null object removes nothing: it would
    // otherwise match every free-function delegate.
    uint32_t RemoveCallbacksForObject(const void* object);
    // Calls CallTyped(value, description) on every delegate, first to last; returns the
    // number of calls made (0 for an empty ring).
    uint32_t Call(void* value, const MetaClassDescription* description);
    // What CallForObjects asks of each delegate's object (GetObject()): true to call it.
    using ObjectFilter = bool (*)(const void* object, const void* context);
    // Calls CallTyped(value, description) on every delegate whose object accept takes, first to
    // last, with the same guarantees as Call; the others are passed over and counted in
    // *passedOver when it is given. Returns the number of calls made.
    uint32_t CallForObjects(ObjectFilter accept, const void* context, void* value,
                            const MetaClassDescription* description, uint32_t* passedOver = nullptr);
    uint32_t GetNumCallbacks() const;
    // Deletes every delegate; the ring becomes empty.
    void Clear();

private:
    // Unlinks current (whose predecessor is previous), moves walks that were to call it on
    // to its successor, and deletes it.
    void Remove(FunctionBase* previous, FunctionBase* current);
    // Takes source's chain and moves the walks of source on this thread over to this ring;
    // this ring must be empty.
    void TakeFrom(Callbacks& source) noexcept;

    FunctionBase* mpLast = nullptr;
};
