// LUAFunction: a delegate that calls a script function held by a registry reference of the
// global state. Engine callback rings hold these when a script registers a callback; called
// with a value and its description, it pushes the value into the script and calls the function
// as a script thread (one argument, no results).
//
// Every live LUAFunction (and LUAPropertyKeyCallback) is linked into one global list, so that
// the state's shutdown can release every reference (ReleaseAll) before it closes the state:
// afterwards every delegate holds -1 and calls nothing.
//
// Invariant: mRegistryRef is -1 or a reference of the current state (references of a closed
// state are released before it closes). A delegate releases its reference when it is destroyed
// or pointed at another function while the state lives, so registering and removing callbacks
// does not grow the registry.
//
// Storage: the pool "LUAFunction". Threads: main thread only.
#pragma once

#include "Core/Delegate/Callbacks.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

struct lua_State;

class LUAFunction : public FunctionBase {
    ENGINE_POOLED_CLASS(LUAFunction, eObjectPoolClass_LUAFunction)

public:
    // No function (-1).
    LUAFunction();
    // The global function of that name (SetFromGlobalName).
    explicit LUAFunction(const String& name);
    // The value at index of the global state.
    explicit LUAFunction(int index);
    // The value at index of state (the global state or one of its coroutines).
    LUAFunction(lua_State* state, int index);
    // Unlinks the delegate; releases its reference while a state exists.
    ~LUAFunction() override;

    // True for another LUAFunction holding the same reference number, or a value raw-equal to
    // this one's (two delegates of one function made separately).
    bool Equals(const FunctionBase* other) const override;
    // The description of LUAFunction itself.
    const MetaClassDescription* GetArgumentClassDescription() const override;
    // Pushes the function and the value (through its description) and calls it as a script
    // thread; nothing without a function.
    void CallTyped(void* value, const MetaClassDescription* description) override;

    // Points the delegate at the value at index of state; the previous reference is released.
    virtual void SetFromStack(lua_State* state, int index);
    // Points the delegate at the global name (nothing for an empty name); the previous reference
    // is released.
    virtual void SetFromGlobalName(const String& name);
    // Releases the reference: -1 afterwards.
    virtual void ReleaseReference();

    int32_t GetRegistryRef() const { return mRegistryRef; }

    // ReleaseReference on every live delegate, first to last. A delegate may destroy itself or
    // others while releasing; the walk continues past them.
    static void ReleaseAll();
    static MetaClassDescription* GetClassDescription();

    // The number of live delegates (for tests and diagnostics).
    static int32_t GetLiveCount();

    static void DescribeMeta(MetaClassBuilder<LUAFunction>& meta);

protected:
    // Drops the reference without touching the lists (the destructors and the setters use it).
    void DropReference();

    int32_t mRegistryRef = -1;

private:
    void LinkLive();
    void UnlinkLive();

    LUAFunction* mpPrevLive = nullptr;
    LUAFunction* mpNextLive = nullptr;
};

ENGINE_TYPE_NAME(LUAFunction);
