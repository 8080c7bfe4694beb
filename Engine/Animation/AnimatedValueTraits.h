// AnimatedValueTraits<T>: the one place that says what the animated values do with a value of
// type T. Keyframed, single (and later compressed) values are one algorithm for every type; only
// these operations differ:
//
//   Default()                   the value of a new key and of a keyframed value's bounds
//   Empty()                     the result of a value with nothing to give
//   Interpolate(a, b, u, out)   the value between two keys at fraction u (u not clamped)
//   Extrapolate(near, far, out) an outer curve point: far reflected through near (by default
//                               Interpolate(far, near, 2))
//   Curve(p0, p1, p2, p3, u, out)
//                               the curve segment from p1 (u = 0) to p2 (u = 1) with the outer
//                               points p0 and p3; u as computed, each type clamps it as it must
//   KnotRate(a, b, recip, u, out), CurveRate(p0, p1, p2, p3, u, out)
//                               the rate of change on a straight segment (per second, recip
//                               being the segment's 1 / duration) and on a curve (per unit of u)
//   Store(out, r, contribution, additive)
//                               writes a result into a ComputedValue<T> by the output rule
//                               (AnimationValueInterfaceBase.h), scaling an additive result
//                               through ScaleAdditive when the contribution is below 0.99999
//   kAlwaysStepped, kTangentRule
//                               texts never interpolate; how PrepareKeys settles tangent modes
//
// Every operation has a defined result for every input, including values that are not numbers
// and conversions C++ leaves undefined (integer differences wrap, floats saturate into
// integers). Types specialise AnimatedValueTraits<T> beside their own definition, normally
// deriving from AnimatedValueTraitsBase and replacing what differs; the foundation's types are
// specialised here.
//
// Threads: pure functions, except that vertex samples count references atomically.
#pragma once

#include "Animation/KeyframedValueCore.h"
#include "Core/Math/Color.h"
#include "Core/Math/FloatToInt.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/QuaternionCurve.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/SoundEventName.h"

#include <cstddef>
#include <cstdint>

template <typename T>
struct AnimatedValueTraits;

// At or above this contribution an additive result is stored unscaled (the float nearest
// 0.99999).
inline constexpr float kAdditiveFullContribution = 0.99999f;

namespace AnimatedValueMath {

// u clamped to [0, 1] (a value that is not a number stays one).
inline float ClampUnit(float u) {
    return u < 0.0f ? 0.0f : (u >= 1.0f ? 1.0f : u);
}

// The uniform Catmull-Rom segment from p1 to p2 in the cubic's coefficients, each term
// evaluated left to right in float.
struct CubicCoefficients {
    float a, b, c, d;
};
inline CubicCoefficients CatmullRomCoefficients(float p0, float p1, float p2, float p3) {
    return {1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3, p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3,
            0.5f * p2 - 0.5f * p0, p1};
}
// ((a s + b) s + c) s + d and its slope (3a s + 2b) s + c at s = u clamped.
inline float CatmullRom(float p0, float p1, float p2, float p3, float u) {
    const CubicCoefficients k = CatmullRomCoefficients(p0, p1, p2, p3);
    const float s = ClampUnit(u);
    return ((k.a * s + k.b) * s + k.c) * s + k.d;
}
inline float CatmullRomRate(float p0, float p1, float p2, float p3, float u) {
    const CubicCoefficients k = CatmullRomCoefficients(p0, p1, p2, p3);
    const float s = ClampUnit(u);
    return (3.0f * k.a * s + 2.0f * k.b) * s + k.c;
}

// The normalised rotation, the identity for one without length.
inline Quaternion Normalized(Quaternion q) {
    q.Normalize();
    return q;
}
// The rotation part of a straight segment's rate: the rotation reached at u (the identity for
// |u| <= 1e-6).
inline Quaternion RotationKnotRate(const Quaternion& a, const Quaternion& b, float u) {
    return u < -1e-6f || u > 1e-6f ? Quaternion::Slerp(a, b, u) : Quaternion::Identity;
}
// The rotation part of a curve's rate: 3 p0 s^2 + 2 p1 s + p2 component by component (s = u
// clamped), normalised, so that callers get a rotation.
Quaternion RotationCurveRate(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, float u);
// The rotation curve through four rotations, normalised.
inline Quaternion RotationCurve(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2,
                                const Quaternion& p3, float u) {
    return Normalized(QuaternionCurve4{p0, p1, p2, p3}.Evaluate(u));
}

} // namespace AnimatedValueMath

// The shared part of every traits record; Derived is the record itself.
template <typename T, typename Derived>
struct AnimatedValueTraitsBase {
    static constexpr bool kAlwaysStepped = false;
    static constexpr KeyframedTangentRule kTangentRule = KeyframedTangentRule::eByInterpolateFlag;

    static T Default() { return T(); }
    static T Empty() { return T(); }
    static void Extrapolate(const T& nearKey, const T& farKey, T& out) {
        Derived::Interpolate(farKey, nearKey, 2.0f, out);
    }
    static void ScaleAdditive(T&, float) {}
    static void Store(ComputedValue<T>& out, const T& result, float contribution, bool additive) {
        T& target = additive ? out.mAdditiveValue : out.mValue;
        if (&target != &result) {
            target = result;
        }
        if (additive) {
            if (contribution < kAdditiveFullContribution) {
                Derived::ScaleAdditive(target, contribution);
            }
            out.SetContribution(0.0f);
        } else {
            out.SetContribution(contribution);
        }
    }
};

// Values that switch from one key to the next at the middle of a segment and whose curve is an
// outer point: a symbol or a sound-event name (the curve takes p0).
template <typename T, typename Derived>
struct AnimatedValueNearestTraits : AnimatedValueTraitsBase<T, Derived> {
    static void Interpolate(const T& a, const T& b, float u, T& out) { out = u >= 0.5f ? b : a; }
    static void Curve(const T& p0, const T&, const T&, const T&, float, T& out) { out = p0; }
    static void KnotRate(const T& a, const T&, float, float, T& out) { out = a; }
    static void CurveRate(const T& p0, const T&, const T&, const T&, float, T& out) { out = p0; }
};

// Values made of N floats, interpolated, curved and scaled component by component. Components
// lists the members.
template <typename T, typename Derived>
struct AnimatedValueComponentTraits : AnimatedValueTraitsBase<T, Derived> {
    static void Interpolate(const T& a, const T& b, float u, T& out) {
        for (float T::*c : Derived::kComponents) {
            out.*c = a.*c + (b.*c - a.*c) * u;
        }
    }
    static void Curve(const T& p0, const T& p1, const T& p2, const T& p3, float u, T& out) {
        for (float T::*c : Derived::kComponents) {
            out.*c = AnimatedValueMath::CatmullRom(p0.*c, p1.*c, p2.*c, p3.*c, u);
        }
    }
    static void KnotRate(const T& a, const T& b, float recip, float, T& out) {
        for (float T::*c : Derived::kComponents) {
            out.*c = (b.*c - a.*c) * recip;
        }
    }
    static void CurveRate(const T& p0, const T& p1, const T& p2, const T& p3, float u, T& out) {
        for (float T::*c : Derived::kComponents) {
            out.*c = AnimatedValueMath::CatmullRomRate(p0.*c, p1.*c, p2.*c, p3.*c, u);
        }
    }
    // Every component 0.
    static T Empty() {
        T empty{};
        for (float T::*c : Derived::kComponents) {
            empty.*c = 0.0f;
        }
        return empty;
    }
};

template <>
struct AnimatedValueTraits<float> : AnimatedValueTraitsBase<float, AnimatedValueTraits<float>> {
    static float Default() { return 0.0f; }
    static void Interpolate(float a, float b, float u, float& out) { out = a + (b - a) * u; }
    static void Curve(float p0, float p1, float p2, float p3, float u, float& out) {
        out = AnimatedValueMath::CatmullRom(p0, p1, p2, p3, u);
    }
    static void KnotRate(float a, float b, float recip, float, float& out) { out = (b - a) * recip; }
    static void CurveRate(float p0, float p1, float p2, float p3, float u, float& out) {
        out = AnimatedValueMath::CatmullRomRate(p0, p1, p2, p3, u);
    }
    static void ScaleAdditive(float& value, float contribution) { value *= contribution; }
};

template <>
struct AnimatedValueTraits<Vector2> : AnimatedValueComponentTraits<Vector2, AnimatedValueTraits<Vector2>> {
    static constexpr float Vector2::*kComponents[] = {&Vector2::x, &Vector2::y};
};
template <>
struct AnimatedValueTraits<Vector3> : AnimatedValueComponentTraits<Vector3, AnimatedValueTraits<Vector3>> {
    static constexpr float Vector3::*kComponents[] = {&Vector3::x, &Vector3::y, &Vector3::z};
    static void ScaleAdditive(Vector3& value, float contribution) { value *= contribution; }
};
template <>
struct AnimatedValueTraits<Vector4> : AnimatedValueComponentTraits<Vector4, AnimatedValueTraits<Vector4>> {
    static constexpr float Vector4::*kComponents[] = {&Vector4::x, &Vector4::y, &Vector4::z, &Vector4::w};
};
template <>
struct AnimatedValueTraits<Color> : AnimatedValueComponentTraits<Color, AnimatedValueTraits<Color>> {
    static constexpr float Color::*kComponents[] = {&Color::r, &Color::g, &Color::b, &Color::a};
    // Opaque black.
    static Color Default() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};
template <>
struct AnimatedValueTraits<Polar> : AnimatedValueComponentTraits<Polar, AnimatedValueTraits<Polar>> {
    static constexpr float Polar::*kComponents[] = {&Polar::mR, &Polar::mTheta, &Polar::mPhi};
    // Radius 1.
    static Polar Default() { return Polar(1.0f, 0.0f, 0.0f); }
};

// 32-bit integers: the float rules in single precision with every coefficient and result
// truncated toward zero; differences wrap; never scaled.
template <>
struct AnimatedValueTraits<int32_t> : AnimatedValueTraitsBase<int32_t, AnimatedValueTraits<int32_t>> {
    static int32_t Default() { return 0; }
    static void Interpolate(int32_t a, int32_t b, float u, int32_t& out) {
        out = WrappingAdd(a, TruncateToInt32(u * static_cast<float>(WrappingSubtract(b, a))));
    }
    // far - trunc(-2 (near - far)): 2 near - far formed in integers.
    static void Extrapolate(int32_t nearKey, int32_t farKey, int32_t& out) {
        out = WrappingSubtract(
            farKey, TruncateToInt32(-2.0f * static_cast<float>(WrappingSubtract(nearKey, farKey))));
    }
    static void Curve(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u, int32_t& out);
    static void KnotRate(int32_t a, int32_t b, float recip, float, int32_t& out) {
        out = TruncateToInt32(static_cast<float>(WrappingSubtract(b, a)) * recip);
    }
    static void CurveRate(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u, int32_t& out);
};

// 64-bit unsigned integers: as 32-bit ones, with differences, outer points, coefficients and
// results formed as signed 64-bit quantities (a negative result wraps modulo 2^64).
template <>
struct AnimatedValueTraits<uint64_t> : AnimatedValueTraitsBase<uint64_t, AnimatedValueTraits<uint64_t>> {
    static uint64_t Default() { return 0; }
    static void Interpolate(uint64_t a, uint64_t b, float u, uint64_t& out) {
        out = a + static_cast<uint64_t>(TruncateToInt64(u * static_cast<float>(static_cast<int64_t>(b - a))));
    }
    static void Extrapolate(uint64_t nearKey, uint64_t farKey, uint64_t& out) {
        out = farKey - static_cast<uint64_t>(TruncateToInt64(
                           -2.0f * static_cast<float>(static_cast<int64_t>(nearKey - farKey))));
    }
    static void Curve(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u, uint64_t& out);
    static void KnotRate(uint64_t a, uint64_t b, float recip, float, uint64_t& out) {
        out = static_cast<uint64_t>(TruncateToInt64(static_cast<float>(static_cast<int64_t>(b - a)) * recip));
    }
    static void CurveRate(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u, uint64_t& out);
};

// Booleans: every key stepped; the knot rule switches at the middle; the curve's coefficients
// are reduced to "non-zero"; never scaled.
template <>
struct AnimatedValueTraits<bool> : AnimatedValueTraitsBase<bool, AnimatedValueTraits<bool>> {
    static constexpr KeyframedTangentRule kTangentRule = KeyframedTangentRule::eAllStepped;
    static bool Default() { return false; }
    static void Interpolate(bool a, bool b, float u, bool& out) { out = u >= 0.5f ? b : a; }
    static void Curve(bool p0, bool p1, bool p2, bool p3, float u, bool& out);
    static void KnotRate(bool a, bool b, float recip, float, bool& out) {
        out = (static_cast<float>(b) - static_cast<float>(a)) * recip != 0.0f;
    }
    static void CurveRate(bool p0, bool p1, bool p2, bool p3, float u, bool& out);
};

template <>
struct AnimatedValueTraits<Symbol> : AnimatedValueNearestTraits<Symbol, AnimatedValueTraits<Symbol>> {};

// Only the two names are stored into a record (a sound-event name keeps its kind).
template <int N>
struct AnimatedValueTraits<SoundEventName<N>>
    : AnimatedValueNearestTraits<SoundEventName<N>, AnimatedValueTraits<SoundEventName<N>>> {};

// Texts never interpolate: every segment is stepped, and a key without a tangent mode becomes
// stepped. The rate of two knot keys is the first text, of a curve the empty text.
template <>
struct AnimatedValueTraits<String> : AnimatedValueTraitsBase<String, AnimatedValueTraits<String>> {
    static constexpr bool kAlwaysStepped = true;
    static constexpr KeyframedTangentRule kTangentRule = KeyframedTangentRule::eUnknownStepped;
    static void Interpolate(const String& a, const String&, float, String& out) { out = a; }
    static void Curve(const String&, const String& p1, const String&, const String&, float, String& out) {
        out = p1;
    }
    static void KnotRate(const String& a, const String&, float, float, String& out) { out = a; }
    static void CurveRate(const String&, const String&, const String&, const String&, float, String& out) {
        out = String();
    }
};

// Resource handles: the later key's handle for a whole straight segment, the outer point p3 on a
// curve (an outer point formed by reflection is the nearer key itself).
template <typename R>
struct AnimatedValueTraits<Handle<R>> : AnimatedValueTraitsBase<Handle<R>, AnimatedValueTraits<Handle<R>>> {
    using H = Handle<R>;
    static void Interpolate(const H&, const H& b, float, H& out) { out = b; }
    static void Curve(const H&, const H&, const H&, const H& p3, float, H& out) { out = p3; }
    static void KnotRate(const H& a, const H&, float, float, H& out) { out = a; }
    static void CurveRate(const H&, const H&, const H&, const H& p3, float, H& out) { out = p3; }
};

// Rotations: spherical interpolation along the shorter arc, the rotation curve, additive results
// turned from the identity by the contribution. The empty rotation is (0, 0, 0, 0).
template <>
struct AnimatedValueTraits<Quaternion>
    : AnimatedValueTraitsBase<Quaternion, AnimatedValueTraits<Quaternion>> {
    static Quaternion Empty() { return Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
    static void Interpolate(const Quaternion& a, const Quaternion& b, float u, Quaternion& out) {
        Quaternion::SlerpInto(a, b, u, out);
    }
    static void Curve(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3,
                      float u, Quaternion& out) {
        out = AnimatedValueMath::RotationCurve(p0, p1, p2, p3, u);
    }
    static void KnotRate(const Quaternion& a, const Quaternion& b, float, float u, Quaternion& out) {
        out = AnimatedValueMath::RotationKnotRate(a, b, u);
    }
    static void CurveRate(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion&,
                          float u, Quaternion& out) {
        out = AnimatedValueMath::RotationCurveRate(p0, p1, p2, u);
    }
    static void ScaleAdditive(Quaternion& value, float contribution) {
        value = Quaternion::Slerp(Quaternion::Identity, value, contribution);
    }
};

// Placements: the rotation as a Quaternion, the translation as a Vector3; both contributions
// are set. The empty transform is all zero (the rotation too).
template <>
struct AnimatedValueTraits<Transform> : AnimatedValueTraitsBase<Transform, AnimatedValueTraits<Transform>> {
    static Transform Empty() { return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()); }
    static void Interpolate(const Transform& a, const Transform& b, float u, Transform& out) {
        Quaternion::SlerpInto(a.mRot, b.mRot, u, out.mRot);
        AnimatedValueTraits<Vector3>::Interpolate(a.mTrans, b.mTrans, u, out.mTrans);
    }
    static void Curve(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                      float u, Transform& out) {
        AnimatedValueTraits<Vector3>::Curve(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u, out.mTrans);
        out.mRot = AnimatedValueMath::RotationCurve(p0.mRot, p1.mRot, p2.mRot, p3.mRot, u);
    }
    // The translation's rate in a's frame, per second.
    static void KnotRate(const Transform& a, const Transform& b, float recip, float u, Transform& out) {
        out.mRot = AnimatedValueMath::RotationKnotRate(a.mRot, b.mRot, u);
        out.mTrans = Vector3::RotateByQuaternion(b.mTrans - a.mTrans, a.mRot.Conjugate()) * recip;
    }
    static void CurveRate(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                          float u, Transform& out) {
        AnimatedValueTraits<Vector3>::CurveRate(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u, out.mTrans);
        out.mRot = AnimatedValueMath::RotationCurveRate(p0.mRot, p1.mRot, p2.mRot, u);
    }
    static void ScaleAdditive(Transform& value, float contribution) {
        value.mRot = Quaternion::Slerp(Quaternion::Identity, value.mRot, contribution);
        value.mTrans *= contribution;
    }
};
