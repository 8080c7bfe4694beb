// LUAPropertyKeyCallback: a script function bound to one key of one property set. The set's
// key-callback ring owns it and calls it when the key changes; it calls the script function with
// the key (a Symbol value) and the key's value at call time, whatever value the change
// reported.
//
// All callbacks bound to a set are also linked into one global list, so that a set being
// destroyed or cleared can cut them loose (DetachAll): they then no longer point at it, and the
// ring deletes them as it goes. The set is marked (ePropFlag_ScriptCallbacks) while it may hold
// one; Attach installs the set's detach hook.
//
// Invariant: a callback is in the global list exactly while mpPropertySet is set by Attach and
// not yet detached.
//
// Storage: the pool "LUAPropertyKeyCallback". Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Script/LUAFunction.h"
#include "Meta/PropertySets/PropertySet.h"

class LUAPropertyKeyCallback : public LUAFunction {
    ENGINE_POOLED_CLASS(LUAPropertyKeyCallback, eObjectPoolClass_LUAPropertyKeyCallback)

public:
    LUAPropertyKeyCallback();
    // Unlinks from the list and drops the set, then the LUAFunction destructor.
    ~LUAPropertyKeyCallback() override;

    // Another LUAPropertyKeyCallback on the same key of the same set with the same function.
    bool Equals(const FunctionBase* other) const override;
    // The class of the key's value when the callback was made.
    const MetaClassDescription* GetArgumentClassDescription() const override { return mpValueDescription; }
    // Calls the function with the key and the key's current value in the set (the value passed
    // is not used), as a script thread.
    void CallTyped(void* value, const MetaClassDescription* description) override;
    // Releases the reference, then removes itself from the set's ring, which deletes it: nothing
    // may touch the callback after this call when it was bound to a set.
    void ReleaseReference() override;

    // Binds callback to set: marks the set and links the callback at the head of the list.
    static void Attach(LUAPropertyKeyCallback* callback, Ptr<PropertySet> set);
    // Cuts every callback bound to set loose (the set's destructor and Clear call it) and clears
    // the set's mark.
    static void DetachAll(Ptr<PropertySet> set);
    // Takes the callback off the list; false when it was not in it.
    bool Unlink();

    // For tests and diagnostics: the callbacks bound to some set.
    static int32_t GetAttachedCount();

    Symbol mKey;
    MetaClassDescription* mpValueDescription = nullptr;
    Ptr<PropertySet> mpPropertySet;

private:
    LUAPropertyKeyCallback* mpPrevAttached = nullptr;
    LUAPropertyKeyCallback* mpNextAttached = nullptr;
};

ENGINE_TYPE_NAME(LUAPropertyKeyCallback);
