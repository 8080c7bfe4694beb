// FunctionImpl: a delegate that calls a free function void(Arg). Two FunctionImpl delegates
// are equal when they are of the very same signature and hold the same function; one of
// another signature or another delegate form never is. The argument's description is the one
// installed for its type (DelegateArgumentDescription), null when none is.
//
// Storage: operator new takes the object from the size-class pool of 24-byte blocks (null
// when the pool has nothing; the new-expression then constructs nothing), operator delete
// returns it there. Threads: as FunctionBase.
#pragma once

#include "Core/Delegate/FunctionBase.h"

template <class Signature>
class FunctionImpl;

template <class Arg>
class FunctionImpl<void(Arg)> final : public FunctionBase {
    ENGINE_POOL_ALLOCATED(FunctionImpl, DelegatePools::ForFunctionImpl())

public:
    using Function = void (*)(Arg);

    explicit FunctionImpl(Function function) : mpFunction(function) {
        static_assert(sizeof(FunctionImpl) == 3 * sizeof(void*), "a FunctionImpl fills one 24-byte block");
    }

    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const FunctionImpl*>(other);
        return same != nullptr && same->mpFunction == mpFunction;
    }

    const MetaClassDescription* GetArgumentClassDescription() const override {
        return DelegateArgumentDescription<std::remove_cvref_t<Arg>>::Get();
    }

    void CallDirect(void* argument) override { Invoke(argument); }
    void CallConvertA(void* argument) override { Invoke(argument); }
    void CallConvertB(void* argument) override { Invoke(argument); }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (DelegateValueCheck::Accepts<std::remove_cvref_t<Arg>>(description)) {
            Invoke(value);
        }
    }

    Function GetFunction() const { return mpFunction; }

private:
    void Invoke(void* value) {
        if (value != nullptr && mpFunction != nullptr) {
            mpFunction(DelegateArgument<Arg>::Read(value));
        }
    }

    Function mpFunction;
};
