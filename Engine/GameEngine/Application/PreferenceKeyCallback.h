// PreferenceKeyCallback<T>: the key callback through which engine variables follow a key of
// the engine preferences. The preferences are read from the user's file, so a key may hold a
// value of any class: the callback hands the value on only when it is of the expected class
// (or both classes carry the interchangeable-type mark, MetaFlag_ScriptEnum); any other
// value is ignored and the variable keeps what it had.
//
// A callback is a function of (context, value). Two callbacks are equal when they call the
// same function with the same context, and the context is the object the callback reports
// (GetObject), so PropertySet::RemoveAllCallbacks(context) removes every callback bound to
// it.
//
// Lifetime: the context is not owned; whoever adds the callback removes it (or clears the
// set) before the context goes. Threads: main thread only, like the preferences.
#pragma once

#include "Core/Delegate/FunctionBase.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <memory>
#include <new>

// Whether a value of class stored may be read as a value of class expected.
bool PreferenceTypeMatches(const MetaClassDescription* stored, const MetaClassDescription* expected);

template <class T>
class PreferenceKeyCallback final : public FunctionBase {
public:
    using Function = void (*)(void* context, const T& value);

    PreferenceKeyCallback(Function function, void* context) : mpFunction(function), mpContext(context) {}

    // Null when the allocation fails.
    static std::unique_ptr<FunctionBase> Create(Function function, void* context) {
        return std::unique_ptr<FunctionBase>(new (std::nothrow) PreferenceKeyCallback(function, context));
    }

    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const PreferenceKeyCallback*>(other);
        return same != nullptr && same->mpFunction == mpFunction && same->mpContext == mpContext;
    }
    void* GetObject() const override { return mpContext; }
    const MetaClassDescription* GetArgumentClassDescription() const override {
        return GetMetaClassDescription<T>();
    }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (value != nullptr && mpFunction != nullptr &&
            PreferenceTypeMatches(description, GetMetaClassDescription<T>())) {
            mpFunction(mpContext, *static_cast<const T*>(value));
        }
    }

    // The function that stores the value into the T the context points at.
    static void Store(void* context, const T& value) { *static_cast<T*>(context) = value; }

private:
    Function mpFunction;
    void* mpContext;
};
