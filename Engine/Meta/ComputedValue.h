// ComputedValueBase: the holder of one value produced while animated values are mixed, with
// the weight it was produced with. It has no data of its own; ComputedValueDerived<T> holds a
// T and a weight. Holders are made by a type's create-computed-value operation and deleted
// through the base (virtual destructor, global delete).
//
// Threads: a holder belongs to the mixer that made it.
#pragma once

#include <cmath>

class Symbol;
struct Vector2;

// Holders of one-word values (symbols, 2D vectors, resource handles) report their weight as a
// flag: 1 when the weight member is non-zero, 0 when it is zero or not a number. Other holders
// report the weight they hold. Owners of further one-word value types specialise this.
template <typename T>
inline constexpr bool kComputedValueWeightIsFlag = false;
template <>
inline constexpr bool kComputedValueWeightIsFlag<Symbol> = true;
template <>
inline constexpr bool kComputedValueWeightIsFlag<Vector2> = true;

class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase();

    // Address of the held value.
    virtual void* GetValuePtr() = 0;
    virtual const void* GetValuePtrConst() const = 0;
    virtual float GetWeight() const = 0;
    // Assigns the held value to out, a live object of the value's type.
    virtual void CopyValueTo(void* out) const = 0;
};

template <typename T>
class ComputedValueDerived final : public ComputedValueBase {
public:
    ComputedValueDerived() = default;
    ComputedValueDerived(const T& value, float weight) : mValue(value), mWeight(weight) {}

    void* GetValuePtr() override { return &mValue; }
    const void* GetValuePtrConst() const override { return &mValue; }
    float GetWeight() const override {
        if constexpr (kComputedValueWeightIsFlag<T>) {
            // A NaN compares unequal to everything, so test for it before the non-zero test.
            return std::isnan(mWeight) || mWeight == 0.0f ? 0.0f : 1.0f;
        } else {
            return mWeight;
        }
    }
    void CopyValueTo(void* out) const override { *static_cast<T*>(out) = mValue; }

    void SetWeight(float weight) { mWeight = weight; }

private:
    T mValue{};
    float mWeight = 0.0f;
};
