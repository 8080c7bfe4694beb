// SArray<T,N>: a fixed array of N elements stored in place (N times the element size, nothing
// else): no count, no storage of its own, no ContainerInterface. Bone constraints, walk-box
// triangles and similar records hold their three or four values in it.
//
// Invariant: all N elements are always constructed; a new array holds N default values (all
// zero for plain types). Indexed access through At is checked (null out of range); operator[]
// is for indexes the caller has already checked.
//
// Threads: none of its own.
#pragma once

#include "Meta/Reflection/TypeName.h"

#include <cstdint>

template <typename T, int N>
class SArray {
    static_assert(N > 0, "a fixed array holds at least one element");

public:
    using value_type = T;
    static constexpr int32_t kCount = N;

    T& operator[](int32_t index) { return mData[index]; }
    const T& operator[](int32_t index) const { return mData[index]; }
    // The element at index, or null when index is not in 0 .. N-1.
    T* At(int32_t index) { return index >= 0 && index < N ? &mData[index] : nullptr; }
    const T* At(int32_t index) const { return index >= 0 && index < N ? &mData[index] : nullptr; }

    T* Data() { return mData; }
    const T* Data() const { return mData; }
    static constexpr int32_t GetSize() { return N; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }

    friend bool operator==(const SArray& a, const SArray& b) {
        for (int32_t i = 0; i < N; ++i) {
            if (!(a.mData[i] == b.mData[i])) {
                return false;
            }
        }
        return true;
    }

    T mData[N]{};
};

ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME(SArray);
