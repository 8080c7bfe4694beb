// Helpers of the PropertySet key and value tests: values of exactly 40 and 41 bytes that count
// their live objects, a class without its own equivalence, key callbacks that run a function,
// key counts, and the fixture that checks no value outlives its key.
#pragma once

#include "Meta/PropertySets/PropertySet.h"

#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/String.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace PropertySetModelTest {

inline int gLiveBlobs = 0;

// A value of exactly Size bytes that counts its live objects.
template <std::size_t Size>
struct Blob {
    unsigned char mBytes[Size] = {};
    Blob() { ++gLiveBlobs; }
    Blob(const Blob& other) {
        std::copy(other.mBytes, other.mBytes + Size, mBytes);
        ++gLiveBlobs;
    }
    Blob& operator=(const Blob&) = delete;
    ~Blob() { --gLiveBlobs; }
    static void DescribeMeta(MetaClassBuilder<Blob>& meta) { meta.DefaultObjectFunctions(); }
};
using Blob40 = Blob<40>;
using Blob41 = Blob<41>;

// A class without its own equivalence operation: every store notifies.
struct NoEquivalence {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<NoEquivalence>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace PropertySetModelTest

ENGINE_TYPE_NAME_AS(PropertySetModelTest::Blob40, "PropertySetModelTest::Blob40");
ENGINE_TYPE_NAME_AS(PropertySetModelTest::Blob41, "PropertySetModelTest::Blob41");
ENGINE_TYPE_NAME_AS(PropertySetModelTest::NoEquivalence, "PropertySetModelTest::NoEquivalence");

namespace PropertySetModelTest {

// A key callback that runs a function with the value and its class.
class TestCallback final : public FunctionBase {
public:
    using Body = std::function<void(void*, const MetaClassDescription*)>;
    explicit TestCallback(Body body) : mBody(std::move(body)) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        mBody(value, description);
    }

private:
    Body mBody;
};

inline std::unique_ptr<FunctionBase> Counter(int* calls, int32_t* lastInt = nullptr) {
    return std::make_unique<TestCallback>([calls, lastInt](void* value, const MetaClassDescription* type) {
        ++*calls;
        if (lastInt != nullptr && type == GetMetaClassDescription<int32_t>()) {
            *lastInt = *static_cast<int32_t*>(value);
        }
    });
}

// Validates the set as it counts: every count a test takes also checks the invariants.
inline int CountKeys(const PropertySet& set) {
    set.Validate();
    int count = 0;
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) {
        (void)key;
        ++count;
    }
    return count;
}

inline bool HasOwnKey(const PropertySet& set, const Symbol& key) {
    return set.GetKeyMap().find(key) != set.GetKeyMap().end();
}

inline Handle<PropertySet> HandleOf(PropertySet& set) {
    Handle<PropertySet> handle;
    set.GetHandle(handle);
    return handle;
}

class PropertySetModel : public ::testing::Test {
protected:
    void SetUp() override {
        gLiveBlobs = 0;
        PropertySet::ProcessPendingCallbacks();
    }
    void TearDown() override {
        PropertySet::SetAlwaysStoreValues(false);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(gLiveBlobs, 0) << "a value outlived its key";
    }

    const Symbol mA{"a"};
    const Symbol mB{"b"};
    const Symbol mC{"c"};
};

} // namespace PropertySetModelTest
