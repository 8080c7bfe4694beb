/*
 * Gives eight basic types an operation that moves a value in place toward another one. The
 * per-type arithmetic sits in specialisations of one struct; a single template wraps it in the
 * generic meta-operation signature, checks the pointers and unpacks the request. Registration then
 * attaches one such wrapper to the description of each type, after which callers reach it through
 * reflection.
 */
#include "Animation/ValueInterpolation.h"

#include "Core/Math/FloatToInt.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"

namespace {

// Left undefined on purpose of the type check: installing a type that has no specialisation fails
// to compile.
template <class T>
struct Interpolate;

template <>
struct Interpolate<float> {
    // The fraction is not clamped: from 2 toward 10, t = 0.25 gives 4 and t = 1.5 overshoots to
    // 14.
    static void Apply(float& value, const float& other, float t) { value += (other - value) * t; }
};
template <>
struct Interpolate<int32_t> {
    // The difference wraps; the step is truncated toward zero (saturating).
    static void Apply(int32_t& value, const int32_t& other, float t) {
        // From 10 toward 13 at t = 0.5 the step 1.5 becomes 1, giving 11; toward 7 it becomes -1,
        // giving 9. The difference passes through a float, so beyond 24 bits it is rounded and t =
        // 1 may not land exactly on the other value.
        value = WrappingAdd(value, TruncateToInt32(static_cast<float>(WrappingSubtract(other, value)) * t));
    }
};
template <>
struct Interpolate<uint32_t> {
    // The difference is taken as a signed 32-bit value.
    static void Apply(uint32_t& value, const uint32_t& other, float t) {
        // The signed view takes the shorter way round the 32-bit range: from 0xFFFFFFFE toward 2
        // the difference is 4, so t = 0.5 steps by 2 and wraps to 0.
        const auto difference = static_cast<int32_t>(other - value);
        // A negative step converts modulo 2^32, so this addition then subtracts.
        value += static_cast<uint32_t>(TruncateToInt32(static_cast<float>(difference) * t));
    }
};
template <>
struct Interpolate<bool> {
    static void Apply(bool& value, const bool& other, float t) {
        if (t >= 0.5f) {
            value = other;
        }
    }
};
template <>
struct Interpolate<String> {
    static void Apply(String& value, const String& other, float t) {
        // The address test skips a pointless copy when a text is interpolated toward itself.
        if (t >= 0.5f && &value != &other) {
            value = other;
        }
    }
};
template <>
struct Interpolate<Vector3> {
    static void Apply(Vector3& value, const Vector3& other, float t) {
        value.x += (other.x - value.x) * t;
        value.y += (other.y - value.y) * t;
        value.z += (other.z - value.z) * t;
    }
};
template <>
struct Interpolate<Quaternion> {
    static void Apply(Quaternion& value, const Quaternion& other, float t) {
        // The value is both an input and the result, so SlerpInto has to cope with the two being
        // the same object.
        Quaternion::SlerpInto(value, other, t, value);
    }
};
template <>
struct Interpolate<Transform> {
    static void Apply(Transform& value, const Transform& other, float t) {
        Interpolate<Quaternion>::Apply(value.mRot, other.mRot, t);
        Interpolate<Vector3>::Apply(value.mTrans, other.mTrans, t);
    }
};

template <class T>
int32_t InterpolateOperation(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* request = static_cast<const MetaInterpolateRequest*>(userData);
    if (object == nullptr || request == nullptr || request->mpOther == nullptr) {
        return MetaOpResult_Error;
    }
    // Both casts are unchecked; mpOther must point to a T, the same type as the object.
    Interpolate<T>::Apply(*static_cast<T*>(object), *static_cast<const T*>(request->mpOther), request->mT);
    return MetaOpResult_Succeed;
}

template <class T>
void Install() {
    // Static because the description links to the record and does not copy it; each T gets its
    // own.
    static MetaOperationDescription record{MetaOperation_Interpolate, &InterpolateOperation<T>, nullptr};
    MetaClassDescription::InstallOperation(GetMetaClassDescription<T>(), &record);
}

} // namespace

namespace ValueInterpolation {

void RegisterInterpolationOperations() {
    Install<String>();
    Install<bool>();
    Install<int32_t>();
    Install<float>();
    Install<uint32_t>();
    Install<Vector3>();
    Install<Quaternion>();
    Install<Transform>();
}

} // namespace ValueInterpolation
