// Helpers of the animated-value tests: keys from tables, evaluation into a fresh record, a
// value that counts its refreshes, and a handle-object cache for handle-valued keys.
#pragma once

#include "AnimatedValueInstances.h"

#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace anim_test {

template <typename T>
struct Key {
    float mTime;
    T mValue;
    int32_t mMode = eTangentKnot;
    bool mbInterpolate = true;
};

// Replaces value's keys with keys (tangent modes as given) and computes the reciprocals.
template <typename T>
void SetKeys(KeyframedValue<T>& value, std::initializer_list<Key<T>> keys) {
    value.mSamples.ClearElements();
    for (const Key<T>& key : keys) {
        typename KeyframedValue<T>::Sample sample;
        sample.mTime = key.mTime;
        sample.mValue = key.mValue;
        sample.mTangentMode = key.mMode;
        sample.mbInterpolateToNextKey = key.mbInterpolate;
        ASSERT_NE(value.mSamples.Push(sample), nullptr);
    }
    KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(value.mSamples.Data()),
                                           value.mSamples.GetSize(),
                                           sizeof(typename KeyframedValue<T>::Sample));
}

template <typename T>
ComputedValue<T> Evaluate(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    value.ComputeValue(&out, nullptr, time, &contribution);
    return out;
}

template <typename T>
ComputedValue<T> Rate(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    value.ComputeDerivativeValue(&out, nullptr, time, &contribution);
    return out;
}

// A float value whose Refresh counts its calls.
class CountingRefresh : public KeyframedValue<float> {
public:
    void Refresh() override { ++mRefreshes; }
    int mRefreshes = 0;
};

// The handle-object cache for the length of a test (handles then bind to records).
class HandleCacheScope {
public:
    HandleCacheScope() {
        PropertySetDescriptions::RegisterPropertySetTypes();
        EXPECT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
    }
    ~HandleCacheScope() {
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    HandleCacheScope(const HandleCacheScope&) = delete;
    HandleCacheScope& operator=(const HandleCacheScope&) = delete;

private:
    std::unique_ptr<HandleObjectCache> mpCache;
};

inline int32_t RefCountOf(const HandleBase& handle) {
    return handle.GetHandleObjectInfo() != nullptr ? handle.GetHandleObjectInfo()->GetRefCount() : -1;
}

} // namespace anim_test
