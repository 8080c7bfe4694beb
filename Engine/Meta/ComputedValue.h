// ComputedValueBase: the holder of one value produced while animated values are mixed, with
// the weight it was produced with. It has no data of its own; ComputedValueDerived<T> holds a
// T and a weight. Holders are made by a type's create-computed-value operation and deleted
// through the base (virtual destructor, global delete).
//
// Threads: a holder belongs to the mixer that made it.
#pragma once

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
    float GetWeight() const override { return mWeight; }
    void CopyValueTo(void* out) const override { *static_cast<T*>(out) = mValue; }

    void SetWeight(float weight) { mWeight = weight; }

private:
    T mValue{};
    float mWeight = 0.0f;
};
