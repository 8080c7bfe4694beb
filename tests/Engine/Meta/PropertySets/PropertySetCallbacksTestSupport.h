// Helpers of the property-set key callback tests: two keys, a recording callback target, a free
// callback that counts its calls, and the fixture over the handle-object cache.
#pragma once

#include "Meta/PropertySets/PropertySetCallbacks.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Containers/Templates/Set.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Delegate/MethodImpl.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace property_set_callbacks_test {

inline const Symbol kKeyA("callback key a");
inline const Symbol kKeyB("callback key b");

// A callback target that records the int32 values it is called with and can run an action
// from inside the call.
class Recorder {
public:
    void OnValue(int32_t value) {
        mValues.push_back(value);
        if (mAction) {
            mAction(value);
        }
    }
    std::unique_ptr<FunctionBase> Delegate() { return MakeMethodDelegate(this, &Recorder::OnValue); }

    std::vector<int32_t> mValues;
    std::function<void(int32_t)> mAction;
};

inline int32_t gFreeCalls = 0;
inline void FreeCallback(int32_t) {
    ++gFreeCalls;
}

class PropertySetCallbacksTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        // Nothing left over from an earlier test may be queued.
        PropertySet::ProcessPendingCallbacks();
        gFreeCalls = 0;
    }
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        CacheFixture::TearDown();
    }

    static Handle<PropertySet> HandleOf(PropertySet& set) {
        Handle<PropertySet> handle;
        set.GetHandle(handle);
        return handle;
    }
    static void Link(PropertySet& child, PropertySet& parent) {
        ASSERT_TRUE(child.AddParent(HandleOf(parent), false, false, false, false));
    }
};

} // namespace property_set_callbacks_test
