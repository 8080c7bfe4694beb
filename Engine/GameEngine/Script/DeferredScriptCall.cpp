// DeferredScriptCall and the deferred call queue; the dialog-tree node callbacks by name.
#include "GameEngine/Script/DeferredScriptCall.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include "CriticalSection.h"
#include "lua.h"

#include <new>

namespace {

// The queue and its lock (re-entrant: a call run under the lock may queue another, which is
// appended behind the others and run in the same pass).
struct DeferredQueue {
    CriticalSection mLock{4000};
    std::vector<DeferredScriptCall*> mCalls;
};

DeferredQueue& Queue() {
    static DeferredQueue* queue = new DeferredQueue(); // lives for the process
    return *queue;
}

constexpr std::align_val_t kArgumentAlignment{16};

} // namespace

DeferredScriptCall::DeferredScriptCall(const String& functionName) : mFunctionName(functionName) {}

DeferredScriptCall::~DeferredScriptCall() {
    for (const Argument& argument : mArguments) {
        MetaClassDescription::Destroy(argument.mpClass, argument.mpValue);
        ::operator delete(argument.mpValue, kArgumentAlignment);
    }
}

void DeferredScriptCall::AddArgument(const void* value, MetaClassDescription* valueClass) {
    if (value == nullptr || valueClass == nullptr || valueClass->mpObjectFunctions == nullptr ||
        valueClass->mpObjectFunctions->mpCopyConstruct == nullptr) {
        return;
    }
    const size_t size = valueClass->mClassSize > 0 ? valueClass->mClassSize : 1;
    // The engine's allocation operators give null when the heap is exhausted.
    void* copy = ::operator new(size, kArgumentAlignment);
    if (copy == nullptr) {
        return;
    }
    MetaClassDescription::CopyConstruct(valueClass, copy, value);
    mArguments.push_back({copy, valueClass});
}

void DeferredScriptCall::PushArguments(lua_State* state) const {
    if (!lua_checkstack(state, static_cast<int>(mArguments.size()) + 1)) {
        return;
    }
    for (const Argument& argument : mArguments) {
        ScriptManager::PushReflectedValue(state, argument.mpValue, argument.mpClass);
    }
}

void DeferredScriptCall::Run(lua_State* state) const {
    if (mFunctionName.empty()) {
        return;
    }
    int function = 0;
    if (!ScriptManager::PushGlobalFunction(mFunctionName, function)) {
        // The looked-up value is not left behind on the global state.
        if (function != 0) {
            lua_pop(state, 1);
        }
        return;
    }
    PushArguments(state);
    ScriptManager::CallFunctionAt(state, function);
}

void ScriptManager::QueueDeferredCall(DeferredScriptCall* call) {
    if (call == nullptr) {
        return;
    }
    DeferredQueue& queue = Queue();
    CriticalSectionScope scope(&queue.mLock);
    queue.mCalls.push_back(call);
}

void ScriptManager::RunDeferredCalls(lua_State* state) {
    DeferredQueue& queue = Queue();
    CriticalSectionScope scope(&queue.mLock);
    // By index: a call may queue another behind it.
    for (size_t i = 0; state != nullptr && i < queue.mCalls.size(); ++i) {
        queue.mCalls[i]->Run(state);
    }
    ClearDeferredCalls();
}

void ScriptManager::ClearDeferredCalls() {
    DeferredQueue& queue = Queue();
    CriticalSectionScope scope(&queue.mLock);
    for (DeferredScriptCall* call : queue.mCalls) {
        delete call;
    }
    queue.mCalls.clear();
}

int32_t ScriptManager::GetDeferredCallCount() {
    DeferredQueue& queue = Queue();
    CriticalSectionScope scope(&queue.mLock);
    return static_cast<int32_t>(queue.mCalls.size());
}
