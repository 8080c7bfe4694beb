// TextTestArray: a stand-in for DCArray in the tests of the text splitting functions. It
// has the members those functions use (mSize, mCapacity, GetSize, GetCapacity, mpStorage,
// AdjustCapacity, AppendDefault, Truncate, PopBack) with DCArray's growth rules, counts its
// capacity changes, and can be told to refuse one so that the failure paths run.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

template <class T>
class TextTestArray {
public:
    TextTestArray() = default;
    TextTestArray(const TextTestArray&) = delete;
    TextTestArray& operator=(const TextTestArray&) = delete;
    ~TextTestArray() {
        Truncate(0);
        ::operator delete(mpStorage);
    }

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }

    // Changes the capacity by delta, keeping the first elements that fit. A refused change
    // leaves the array empty without storage and returns false, as DCArray does.
    bool AdjustCapacity(int32_t delta) {
        if (delta == 0) {
            return true;
        }
        ++mAdjustCalls;
        const int32_t capacity = mCapacity + delta;
        T* storage = nullptr;
        bool result = true;
        if (mAdjustCalls == mFailAdjustCall) {
            result = false;
        } else if (capacity > 0) {
            storage = static_cast<T*>(::operator new(sizeof(T) * static_cast<uint64_t>(capacity)));
        }
        const int32_t kept = result ? (mSize < capacity ? mSize : capacity) : 0;
        for (int32_t i = 0; i < kept; ++i) {
            new (storage + i) T(std::move(mpStorage[i]));
        }
        Truncate(0);
        ::operator delete(mpStorage);
        mpStorage = storage;
        mSize = kept;
        mCapacity = result ? capacity : 0;
        return result;
    }

    T* AppendDefault() {
        if (mSize == mCapacity && !AdjustCapacity(mCapacity > 4 ? mCapacity : 4)) {
            return nullptr;
        }
        new (mpStorage + mSize) T();
        return mpStorage + mSize++;
    }

    void Truncate(int32_t first) {
        for (int32_t i = first; i < mSize; ++i) {
            mpStorage[i].~T();
        }
        if (first < mSize) {
            mSize = first;
        }
    }

    void PopBack() {
        --mSize;
        mpStorage[mSize].~T();
    }

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;
    // The number of AdjustCapacity calls with a non-zero delta so far, and the call (counted
    // from 1) that is refused; 0 refuses none.
    int32_t mAdjustCalls = 0;
    int32_t mFailAdjustCall = 0;
};
