// Optional key bindings: a member function becomes a key's callback only when the set, or a
// parent of it, holds the key at binding time; a key added later is not followed.
#include "PropertySetParentsTestSupport.h"

#include "Meta/PropertySets/KeyCallbackIfPresent.h"

#include <gtest/gtest.h>

#include <vector>

namespace property_set_parents_test {

using KeyCallbackIfPresentTest = PropertySetParentsTest;

TEST_F(KeyCallbackIfPresentTest, BindsOnlyAKeyTheSetOrAParentHolds) {
    PropertySet parent;
    PropertySet set;
    ASSERT_TRUE(Link(set, parent));
    set.SetKeyValue(kKey, int32_t{1});
    parent.SetKeyValue(kOther, int32_t{2});
    Recorder recorder;
    const Handle<PropertySet> handle = HandleOf(set);
    EXPECT_TRUE(AddKeyCallbackIfPresent(&recorder, handle, kKey, &Recorder::OnValue));
    EXPECT_TRUE(AddKeyCallbackIfPresent(&recorder, handle, kOther, &Recorder::OnValue)) << "inherited";
    EXPECT_FALSE(AddKeyCallbackIfPresent(&recorder, handle, kMissing, &Recorder::OnValue));
    EXPECT_FALSE(AddKeyCallbackIfPresent(&recorder, Handle<PropertySet>(), kKey, &Recorder::OnValue));

    set.SetKeyValue(kKey, int32_t{10});
    set.SetKeyValue(kOther, int32_t{20});
    // The key neither held nor inherited at binding is not followed once it appears.
    set.SetKeyValue(kMissing, int32_t{30});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, (std::vector<int32_t>{10, 20}));
    set.RemoveAllCallbacks(&recorder);
}

} // namespace property_set_parents_test
