// Helpers of the property-set parent tests: keys, a recording callback target, and the fixture
// over the handle-object cache with linking and look-up helpers.
#pragma once

#include "Meta/PropertySets/PropertySet.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Containers/Templates/Set.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/String.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace property_set_parents_test {

inline const Symbol kKey("parents key");
inline const Symbol kOther("parents other key");
inline const Symbol kThird("parents third key");
inline const Symbol kMissing("parents missing key");

class Recorder {
public:
    void OnValue(int32_t value) { mValues.push_back(value); }
    std::unique_ptr<FunctionBase> Delegate() { return MakeMethodDelegate(this, &Recorder::OnValue); }
    std::vector<int32_t> mValues;
};

class PropertySetParentsTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        PropertySet::ProcessPendingCallbacks();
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
    // Links and validates both sets, so that every link a test makes is checked from both
    // sides.
    static bool Link(PropertySet& child, PropertySet& parent, bool atFront = false) {
        const bool linked = child.AddParent(HandleOf(parent), false, false, atFront, false);
        child.Validate();
        parent.Validate();
        return linked;
    }
    static int32_t ValueOf(PropertySet& set, const Symbol& key) {
        const int32_t* value = set.GetKeyValue<int32_t>(key);
        return value != nullptr ? *value : -1;
    }
    static bool HasChild(PropertySet& parent, PropertySet& child) {
        parent.Validate();
        child.Validate();
        for (const Ptr<PropertySet>& entry : parent.GetChildList()) {
            if (entry.Get() == &child) {
                return true;
            }
        }
        return false;
    }
    // A parent entry as a file read leaves it: unlinked, whatever it names.
    static void AddEntryAsRead(PropertySet& set, PropertySet& parent) {
        set.InsertParentInfo(HandleOf(parent), false, nullptr, false);
    }
};

} // namespace property_set_parents_test
