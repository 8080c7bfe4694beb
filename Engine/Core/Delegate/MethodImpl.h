// Member delegates: a member function void (Class::*)(Arg) bound to an object.
//
// A member-function pointer carries a this-adjustment: the offset that turns the object
// pointer into the address the function receives as its object (zero unless the function
// lives in a base class that does not start the object). MakeMethodDelegate applies it once:
// when it is zero the delegate is a MethodOptimizedImpl {object, code}, otherwise a
// MethodComplexImpl {adjusted object, code, object as given}.
//
// The argument description (GetArgumentClassDescription) is the argument type's, as for a
// free-function delegate; null while that type has no description.
//
// Equality (shared by all classes of one signature, in MethodImplBase): equal when both are
// member delegates of the same signature with the same adjusted object and the same code
// word. Together these are the whole member pointer seen from the object: two pointers that
// differ only in their adjustment act on different subobjects and compare unequal, and a
// virtual function's code word (its slot) names one function for one adjusted object. So a
// MethodOptimizedImpl and a MethodComplexImpl can be equal, and a member delegate never
// equals a free-function delegate.
//
// Calling rebuilds the member pointer as it was given (code and adjustment) and calls it on
// the object as given, so virtual functions dispatch as in an ordinary call.
//
// Storage: MethodOptimizedImpl from the class pool "FunctionBase" (32-byte elements),
// MethodComplexImpl from the size-class pool of 40-byte blocks; null from new when the pool
// has nothing. Threads: as FunctionBase.
#pragma once

#include "Core/Delegate/FunctionBase.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>

#if defined(_MSC_VER) && !defined(__clang__)
#error "member delegates read member-function pointers in the Itanium C++ ABI layout"
#endif

// The calls through rebuilt member pointers. GCC's dynamic-type check of a member call
// tests the adjusted object against the pointer's class, which fails for every member of a
// base that needs an adjustment although the call is exact; the check is left out there.
#if defined(__GNUC__)
#define ENGINE_MEMBER_POINTER_CALL __attribute__((no_sanitize("vptr")))
#else
#define ENGINE_MEMBER_POINTER_CALL
#endif

// A member-function pointer taken apart. mCode names the function: its address, or for a
// virtual function its slot (on ARM with the virtual flag folded in as the lowest bit).
struct MemberPointerParts {
    uintptr_t mCode;
    intptr_t mAdjustment;
};

namespace MemberPointer {

// The two words of an Itanium member-function pointer:
//   mPtr: function address, or 1 + virtual-table offset for a virtual function
//         (ARM: the offset itself, the virtual flag being in mAdj);
//   mAdj: this-adjustment in bytes (ARM: adjustment * 2 + virtual flag).
struct Words {
    uintptr_t mPtr;
    intptr_t mAdj;
};

constexpr MemberPointerParts Decode(Words words) {
#if defined(__arm__) || defined(__aarch64__)
    return {(words.mPtr << 1) | (static_cast<uintptr_t>(words.mAdj) & 1u), words.mAdj >> 1};
#else
    return {words.mPtr, words.mAdj};
#endif
}

constexpr Words Encode(MemberPointerParts parts) {
#if defined(__arm__) || defined(__aarch64__)
    return {parts.mCode >> 1,
            static_cast<intptr_t>((static_cast<uintptr_t>(parts.mAdjustment) << 1) | (parts.mCode & 1u))};
#else
    return {parts.mCode, parts.mAdjustment};
#endif
}

template <class Method>
MemberPointerParts Split(Method method) {
    static_assert(std::is_member_function_pointer_v<Method> && sizeof(Method) == sizeof(Words));
    return Decode(std::bit_cast<Words>(method));
}

template <class Method>
Method Join(MemberPointerParts parts) {
    static_assert(std::is_member_function_pointer_v<Method> && sizeof(Method) == sizeof(Words));
    return std::bit_cast<Method>(Encode(parts));
}

} // namespace MemberPointer

template <class Signature>
class MethodImplBase;

// The shared base of the member delegates of one signature, whatever the object's class.
template <class Arg>
class MethodImplBase<void(Arg)> : public FunctionBase {
public:
    bool Equals(const FunctionBase* other) const final {
        const auto* member = dynamic_cast<const MethodImplBase*>(other);
        return member != nullptr && member->mpObject == mpObject && member->mCode == mCode;
    }

    // The argument's description, as a free-function delegate of the same argument reports it.
    const MetaClassDescription* GetArgumentClassDescription() const final {
        return DelegateArgumentDescription<std::remove_cvref_t<Arg>>::Get();
    }

    // The address the member function receives as its object.
    void* GetAdjustedObject() const { return mpObject; }
    uintptr_t GetCode() const { return mCode; }

protected:
    MethodImplBase(void* adjustedObject, uintptr_t code) : mpObject(adjustedObject), mCode(code) {}

    void* mpObject;
    uintptr_t mCode;
};

template <class Class, class Signature>
class MethodOptimizedImpl;

// A member delegate whose adjustment is zero: the adjusted object is the object as given.
template <class Class, class Arg>
class MethodOptimizedImpl<Class, void(Arg)> final : public MethodImplBase<void(Arg)> {
    ENGINE_POOLED_CLASS(MethodOptimizedImpl, eObjectPoolClass_FunctionBase)

public:
    using Method = void (Class::*)(Arg);

    // code: MemberPointer::Split(method).mCode of a method whose adjustment is zero.
    MethodOptimizedImpl(Class* object, uintptr_t code) : MethodImplBase<void(Arg)>(object, code) {
        static_assert(sizeof(MethodOptimizedImpl) == 4 * sizeof(void*),
                      "the pool \"FunctionBase\" is sized for this");
    }

    void* GetObject() const override { return this->mpObject; }

    void CallDirect(void* argument) override { Invoke(argument); }
    void CallConvertA(void* argument) override { Invoke(argument); }
    void CallConvertB(void* argument) override { Invoke(argument); }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (DelegateValueCheck::Accepts<std::remove_cvref_t<Arg>>(description)) {
            Invoke(value);
        }
    }

private:
    ENGINE_MEMBER_POINTER_CALL void Invoke(void* value) {
        if (value == nullptr) {
            return;
        }
        const Method method = MemberPointer::Join<Method>({this->mCode, 0});
        Class* object = static_cast<Class*>(this->mpObject);
        (object->*method)(DelegateArgument<Arg>::Read(value));
    }
};

template <class Class, class Signature>
class MethodComplexImpl;

// A member delegate with a non-zero adjustment; it keeps the object as given as well, for
// GetObject and for the call.
template <class Class, class Arg>
class MethodComplexImpl<Class, void(Arg)> final : public MethodImplBase<void(Arg)> {
    ENGINE_POOL_ALLOCATED(MethodComplexImpl, DelegatePools::ForMethodComplexImpl())

public:
    using Method = void (Class::*)(Arg);

    // adjustedObject: object plus the method's adjustment; code: the method's code word.
    MethodComplexImpl(void* adjustedObject, uintptr_t code, Class* object)
        : MethodImplBase<void(Arg)>(adjustedObject, code), mpBoundObject(object) {
        static_assert(sizeof(MethodComplexImpl) == 5 * sizeof(void*),
                      "a MethodComplexImpl fills one 40-byte block");
    }

    void* GetObject() const override { return mpBoundObject; }

    void CallDirect(void* argument) override { Invoke(argument); }
    void CallConvertA(void* argument) override { Invoke(argument); }
    void CallConvertB(void* argument) override { Invoke(argument); }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (DelegateValueCheck::Accepts<std::remove_cvref_t<Arg>>(description)) {
            Invoke(value);
        }
    }

private:
    ENGINE_MEMBER_POINTER_CALL void Invoke(void* value) {
        if (value == nullptr) {
            return;
        }
        const auto adjustment = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(this->mpObject) -
                                                      reinterpret_cast<uintptr_t>(mpBoundObject));
        const Method method = MemberPointer::Join<Method>({this->mCode, adjustment});
        Class* object = mpBoundObject;
        (object->*method)(DelegateArgument<Arg>::Read(value));
    }

    Class* mpBoundObject;
};

// The member delegate of method bound to object (method may belong to a non-virtual base of
// Class). Null for a null object or method, or when the pool has nothing. The caller owns
// the delegate until it hands it to a ring.
template <class Class, class MethodClass, class Arg>
std::unique_ptr<FunctionBase> MakeMethodDelegate(Class* object, void (MethodClass::*method)(Arg)) {
    static_assert(std::is_base_of_v<MethodClass, Class>, "the method must belong to the object's class");
    using Method = void (Class::*)(Arg);
    if (object == nullptr || method == nullptr) {
        return nullptr;
    }
    const MemberPointerParts parts = MemberPointer::Split<Method>(method);
    if (parts.mAdjustment == 0) {
        return std::unique_ptr<FunctionBase>(new MethodOptimizedImpl<Class, void(Arg)>(object, parts.mCode));
    }
    void* adjusted = reinterpret_cast<char*>(object) + parts.mAdjustment;
    return std::unique_ptr<FunctionBase>(
        new MethodComplexImpl<Class, void(Arg)>(adjusted, parts.mCode, object));
}
