// EnsureGetKeyValue<T> and MainThreadGetKeyValue<T>: reading a typed key of a property set from
// any thread. Property sets belong to the main thread, so another thread posts an
// EnsureGetKeyValue<T> to the first main-thread queue and waits until the main thread has
// looked the key up (in the set, then in its parents); on the main thread the lookup is done
// at once. T is one of bool, int, float and String.
//
// Invariant: an action's result is written once, by Execute on the main thread, before the
// action is marked executed; a waiter reads it only after seeing that mark.
//
// Lifetime: the set and the key must outlive the call (the caller blocks until the action has
// run, so pointers to its own set and key suffice). The caller keeps a reference on the action
// while it waits, so the result can be read however many younger actions complete meanwhile.
//
// Threads: Execute runs on the main thread only; MainThreadGetKeyValue may be called from any
// thread, but a thread other than the main thread blocks until the main thread drains the
// first queue.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/MainThreadActions.h"

class PropertySet;

// Looks key up in the set (and its parents) on the main thread. Found only when the key holds
// a value of type T.
template <typename T>
class EnsureGetKeyValue final : public MTQueuedAction {
public:
    struct Result {
        bool mFound = false;
        T mValue{};
    };

    EnsureGetKeyValue(PropertySet* set, const Symbol* key) : mpSet(set), mpKey(key) {}
    void Execute() override;
    // Points at mResult.
    void* GetResult() override { return &mResult; }

    PropertySet* mpSet;
    const Symbol* mpKey;
    Result mResult;
};

// The value of key (in the set or its parents) into out, when it holds a T: true. False, with
// out unchanged, when the set is null, the key is missing or holds another type, or the
// queues dropped the action at shut-down without running it.
template <typename T>
bool MainThreadGetKeyValue(PropertySet* set, const Symbol& key, T& out);

extern template class EnsureGetKeyValue<bool>;
extern template class EnsureGetKeyValue<int>;
extern template class EnsureGetKeyValue<float>;
extern template class EnsureGetKeyValue<String>;
extern template bool MainThreadGetKeyValue<bool>(PropertySet*, const Symbol&, bool&);
extern template bool MainThreadGetKeyValue<int>(PropertySet*, const Symbol&, int&);
extern template bool MainThreadGetKeyValue<float>(PropertySet*, const Symbol&, float&);
extern template bool MainThreadGetKeyValue<String>(PropertySet*, const Symbol&, String&);
