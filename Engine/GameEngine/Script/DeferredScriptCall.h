// DeferredScriptCall: a call of a global script function by name with reflected argument
// values, built on any thread and queued (ScriptManager::QueueDeferredCall); the script update
// of the next frame runs every queued call on the main thread, in queue order.
//
// The record owns heap copies of its arguments (made by each class's copy-construct
// operation), so the values it was given may go away at once.
//
// Threads: a record is built by one thread without locks; once queued it belongs to the queue.
#pragma once

#include "Core/String.h"

#include <vector>

struct lua_State;
class MetaClassDescription;

class DeferredScriptCall {
public:
    explicit DeferredScriptCall(const String& functionName);
    ~DeferredScriptCall();
    DeferredScriptCall(const DeferredScriptCall&) = delete;
    DeferredScriptCall& operator=(const DeferredScriptCall&) = delete;

    // Appends a copy of value (of valueClass; an abstract class without copy is skipped).
    void AddArgument(const void* value, MetaClassDescription* valueClass);
    template <typename T>
    void Add(const T& value);

    const String& GetFunctionName() const { return mFunctionName; }
    // Pushes the arguments in order (ScriptManager::PushReflectedValue).
    void PushArguments(lua_State* state) const;
    // Runs the call as a script thread when the name is a global function; otherwise pops what
    // the name looked up and calls nothing.
    void Run(lua_State* state) const;

private:
    struct Argument {
        void* mpValue;
        MetaClassDescription* mpClass;
    };
    String mFunctionName;
    std::vector<Argument> mArguments;
};

#include "Meta/Reflection/MetaClassBuilder.h"

template <typename T>
void DeferredScriptCall::Add(const T& value) {
    AddArgument(&value, GetMetaClassDescription<T>());
}
