// Computed values: the record an animated value is evaluated into, and the holder through which
// a mixer keeps one while it blends.
//
// ComputedValue<T> is the record: mValue (the absolute result), mAdditiveValue (the additive
// result), mContribution (how much mValue counts; 0 for additive results) and mAdditiveFactor
// (1.0 unless a mixer sets it). ComputedValue<Transform> has two contributions in place of one:
// the translation's, then the rotation's. A new record is zero-filled except mAdditiveFactor
// (1.0), the additive rotation of Quaternion and Transform (the identity), and the value types
// with constructors of their own (String, Symbol, sound-event names, handles, locations), whose
// constructors run.
//
// ComputedValueDerived<T> is the record behind ComputedValueBase, the type-free view a mixer
// keeps: the value's address, its weight (1.0 when the contribution is non-zero, 0.0 when it is
// zero or not a number; Transform: the larger of its two contributions) and CopyValueTo, which
// blends the record into a target by a weight. How each type blends is ComputedValueBlend<T>,
// specialised beside the type (the default blends nothing).
//
// Holders are made by a type's create-computed-value operation (id 48) in a caller's buffer
// when it is large enough, else in a block of the size-class pool that fits them
// (PlaceComputedValue). A holder in a caller's buffer is only destroyed; one from a pool goes
// back to it through its delete.
//
// Threads: a record or holder belongs to the thread that evaluates into it (the animation
// update). PlaceComputedValue may run on any thread (pools lock themselves).
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/FloatToInt.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/SoundEventName.h"

#include <cstdint>

class ObjectPool;
class ComputedValueBase;

// User data of MetaOperation_CreateComputedValue.
struct MetaCreateComputedValueRequest {
    // Out: the made holder; null when nothing could be made.
    ComputedValueBase* mpResult = nullptr;
    // A value to start mValue with (a T), or null. Not read by the handle operations.
    void* mpReserved = nullptr;
    // Storage the caller offers (may be null) and its size in bytes.
    void* mpBuffer = nullptr;
    uint32_t mBufferSize = 0;
};

// The weight of a contribution: 1.0 when it is below or above 0, else (0 or not a number) 0.0.
inline float ComputedValueWeightOf(float contribution) {
    return contribution < 0.0f || contribution > 0.0f ? 1.0f : 0.0f;
}

// The starting mValue and mAdditiveValue of a record; value-initialisation unless specialised.
template <typename T>
struct ComputedValueInit {
    static T Value() { return T(); }
    static T Additive() { return T(); }
};
template <>
struct ComputedValueInit<Quaternion> {
    static Quaternion Value() { return Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
    static Quaternion Additive() { return Quaternion::Identity; }
};
template <>
struct ComputedValueInit<Transform> {
    static Transform Value() { return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()); }
    static Transform Additive() { return Transform(); }
};
// Colours and polar values start zero-filled like the other records (their own defaults are
// opaque black and radius 1).
template <>
struct ComputedValueInit<Color> {
    static Color Value() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
    static Color Additive() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
};

template <typename T>
struct ComputedValue {
    T mValue = ComputedValueInit<T>::Value();
    T mAdditiveValue = ComputedValueInit<T>::Additive();
    float mContribution = 0.0f;
    float mAdditiveFactor = 1.0f;

    // Sets every contribution the record has.
    void SetContribution(float contribution) { mContribution = contribution; }
    float GetWeight() const { return ComputedValueWeightOf(mContribution); }
};

template <>
struct ComputedValue<Transform> {
    Transform mValue = ComputedValueInit<Transform>::Value();
    Transform mAdditiveValue = ComputedValueInit<Transform>::Additive();
    float mTranslationContribution = 0.0f;
    float mRotationContribution = 0.0f;
    float mAdditiveFactor = 1.0f;

    void SetContribution(float contribution) {
        mTranslationContribution = contribution;
        mRotationContribution = contribution;
    }
    // The larger of the two contributions; one that is not a number counts as 0.
    float GetWeight() const {
        const float translation =
            mTranslationContribution == mTranslationContribution ? mTranslationContribution : 0.0f;
        const float rotation = mRotationContribution == mRotationContribution ? mRotationContribution : 0.0f;
        return translation > rotation ? translation : rotation;
    }
};

// How a record is blended into a target of its type with weight w (c = w x mContribution):
// nothing unless specialised.
template <typename T>
struct ComputedValueBlend {
    static void Apply(T&, const ComputedValue<T>&, float) {}
};

namespace ComputedValueBlendDetail {
// The target replaced by the value when the weighted contribution reaches 0.5.
template <typename T>
struct ReplaceAtHalf {
    static void Apply(T& target, const ComputedValue<T>& record, float weight) {
        if (weight * record.mContribution >= 0.5f && &target != &record.mValue) {
            target = record.mValue;
        }
    }
};
} // namespace ComputedValueBlendDetail

template <>
struct ComputedValueBlend<float> {
    static void Apply(float& target, const ComputedValue<float>& record, float weight) {
        target += (record.mValue - target) * (weight * record.mContribution);
    }
};
template <>
struct ComputedValueBlend<int32_t> {
    // The difference wraps and the product is truncated toward zero, saturating.
    static void Apply(int32_t& target, const ComputedValue<int32_t>& record, float weight) {
        const float c = weight * record.mContribution;
        target = WrappingAdd(
            target, TruncateToInt32(c * static_cast<float>(WrappingSubtract(record.mValue, target))));
    }
};
template <>
struct ComputedValueBlend<Vector2> {
    static void Apply(Vector2& target, const ComputedValue<Vector2>& record, float weight) {
        const float c = weight * record.mContribution;
        target.x += (record.mValue.x - target.x) * c;
        target.y += (record.mValue.y - target.y) * c;
    }
};
template <>
struct ComputedValueBlend<Vector3> {
    static void Apply(Vector3& target, const ComputedValue<Vector3>& record, float weight) {
        const float c = weight * record.mContribution;
        target.x += (record.mValue.x - target.x) * c;
        target.y += (record.mValue.y - target.y) * c;
        target.z += (record.mValue.z - target.z) * c;
    }
};
template <>
struct ComputedValueBlend<Vector4> {
    static void Apply(Vector4& target, const ComputedValue<Vector4>& record, float weight) {
        const float c = weight * record.mContribution;
        target.x += (record.mValue.x - target.x) * c;
        target.y += (record.mValue.y - target.y) * c;
        target.z += (record.mValue.z - target.z) * c;
        target.w += (record.mValue.w - target.w) * c;
    }
};
template <>
struct ComputedValueBlend<Color> {
    static void Apply(Color& target, const ComputedValue<Color>& record, float weight) {
        const float c = weight * record.mContribution;
        target.r += (record.mValue.r - target.r) * c;
        target.g += (record.mValue.g - target.g) * c;
        target.b += (record.mValue.b - target.b) * c;
        target.a += (record.mValue.a - target.a) * c;
    }
};
template <>
struct ComputedValueBlend<Polar> {
    static void Apply(Polar& target, const ComputedValue<Polar>& record, float weight) {
        const float c = weight * record.mContribution;
        target.mR += (record.mValue.mR - target.mR) * c;
        target.mTheta += (record.mValue.mTheta - target.mTheta) * c;
        target.mPhi += (record.mValue.mPhi - target.mPhi) * c;
    }
};
template <>
struct ComputedValueBlend<Quaternion> {
    static void Apply(Quaternion& target, const ComputedValue<Quaternion>& record, float weight) {
        Quaternion::SlerpInto(target, record.mValue, weight * record.mContribution, target);
    }
};
template <>
struct ComputedValueBlend<Transform> {
    // The translation by its contribution, the rotation by its own.
    static void Apply(Transform& target, const ComputedValue<Transform>& record, float weight) {
        const float t = weight * record.mTranslationContribution;
        target.mTrans += (record.mValue.mTrans - target.mTrans) * t;
        Quaternion::SlerpInto(target.mRot, record.mValue.mRot, weight * record.mRotationContribution,
                              target.mRot);
    }
};
template <>
struct ComputedValueBlend<bool> : ComputedValueBlendDetail::ReplaceAtHalf<bool> {};
template <>
struct ComputedValueBlend<String> : ComputedValueBlendDetail::ReplaceAtHalf<String> {};
template <>
struct ComputedValueBlend<Symbol> : ComputedValueBlendDetail::ReplaceAtHalf<Symbol> {};
// Only the two names are replaced (the assignment of sound-event names keeps the kind).
template <int N>
struct ComputedValueBlend<SoundEventName<N>> : ComputedValueBlendDetail::ReplaceAtHalf<SoundEventName<N>> {};

class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase();

    // Address of mValue.
    virtual void* GetValuePtr() = 0;
    virtual const void* GetValuePtrConst() const = 0;
    // 1.0 when the value takes part (see above), else 0.0.
    virtual float GetWeight() const = 0;
    // Blends the record into target, a live object of the value's type, with weight.
    virtual void CopyValueTo(void* target, float weight) const = 0;
};

template <typename T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
    ComputedValueDerived() = default;

    void* GetValuePtr() override { return &this->mValue; }
    const void* GetValuePtrConst() const override { return &this->mValue; }
    float GetWeight() const override { return ComputedValue<T>::GetWeight(); }
    void CopyValueTo(void* target, float weight) const override {
        ComputedValueBlend<T>::Apply(*static_cast<T*>(target), *this, weight);
    }
};

namespace ComputedValuePlacement {

// The body of every create-computed-value operation: construct makes the holder in a zeroed
// block of blockSize bytes, the caller's buffer when it holds that many, else a block of pool,
// which must be the pool the holder's delete gives blocks back to. The request's result is the
// holder, or null when pool gives no block: then MetaOpResult_Failed (a caller must not take
// "nothing made" for success). MetaOpResult_Error without a request.
int32_t Place(MetaCreateComputedValueRequest* request, uint32_t blockSize, ObjectPool& pool,
              ComputedValueBase* (*construct)(void* block));

} // namespace ComputedValuePlacement
