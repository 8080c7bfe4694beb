// A property set's own handle info, container values of runtime sets, removal and clearing of
// keys from inside their callbacks, and copies.
#include "PropertySetModelTestSupport.h"

#include <gtest/gtest.h>

namespace PropertySetModelTest {

// Both handles are taken from the same set, and comparing their info pointers shows that the
// second call reuses the info made by the first.
TEST_F(PropertySetModel, GetHandleMakesOneUncachedInfo) {
    // Declared outside the block so that it is still alive after the set is destroyed.
    Handle<PropertySet> kept;
    {
        PropertySet set;
        char expected[64];
        // The name contains the set's own address, so it has to be built at run time. With a
        // 64-bit pointer printed as 0x and 16 digits it takes 42 characters plus the terminator,
        // which fits the buffer.
        std::snprintf(expected, sizeof(expected), "<anonymous at address: %p>", static_cast<void*>(&set));
        EXPECT_EQ(set.GetName(), String(expected));

        Handle<PropertySet> first = HandleOf(set);
        Handle<PropertySet> second = HandleOf(set);
        ASSERT_NE(first.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
        EXPECT_EQ(first.GetObject(), &set);
        EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_OwnsHandleInfo, 0u);
        EXPECT_EQ(set.GetName(), String(expected)) << "an uncached info has no name";

        // SetHandleInfo never replaces a recorded info.
        set.SetHandleInfo(nullptr);
        EXPECT_EQ(set.GetHandleInfo(), first.GetHandleObjectInfo());
        // The other two handles end with the block, so this copy is what still refers to the info
        // once the set is gone.
        kept = first;
    }
    // The set detached itself from its info: the handle outlives it and yields nothing.
    EXPECT_EQ(kept.GetObject(), nullptr);
    EXPECT_EQ(PropertySet::LoadSet(kept), nullptr);
}

// The same array goes into two sets that differ only in the runtime flag, so the callback counts
// of 1 and 0 come from that flag.
TEST_F(PropertySetModel, RuntimeSetsFollowTheirContainerValues) {
    PropertySet runtime;
    runtime.SetPropertyFlags(PropertySet::ePropFlag_Runtime);
    PropertySet plain;
    DCArray<int32_t> array;
    array.Push(1);
    runtime.SetKeyValue(mA, array);
    plain.SetKeyValue(mA, array);

    // Points at the value held by the set, not at the local array, so the notification below goes
    // through the set's delegate.
    auto* held = runtime.GetKeyValue<DCArray<int32_t>>(mA);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(plain.GetKeyValue<DCArray<int32_t>>(mA)->GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(held->NotifyModified(), 1u);
    EXPECT_NE(runtime.GetNotifyFlags() & PropertySet::eNotify_Modified, 0u);

    // A new container value gets its own delegate; the old one went with the old value.
    array.Push(2);
    runtime.SetKeyValue(mA, array);
    // Fetched again because the earlier pointer belongs to the value that was just replaced.
    held = runtime.GetKeyValue<DCArray<int32_t>>(mA);
    EXPECT_EQ(held->GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_TRUE(runtime.RemoveKey(mA));
}

TEST_F(PropertySetModel, RemovingAKeyInsideItsCallbackWaitsForTheCallback) {
    PropertySet set;
    bool stillThere = false;
    int calls = 0;
    ASSERT_TRUE(
        set.AddKeyCallback(mA, std::make_unique<TestCallback>([&](void*, const MetaClassDescription*) {
                               // The lambda captures locals by reference, so the pending callbacks
                               // are processed while those locals are in scope.
                               ++calls;
                               EXPECT_TRUE(set.RemoveKey(mA));
                               stillThere = set.GetKeyValuePtr(mA, false) != nullptr;
                           })));
    set.SetKeyValue<int32_t>(mA, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stillThere) << "the key is only marked while its callbacks run";
    EXPECT_FALSE(HasOwnKey(set, mA));
}

TEST_F(PropertySetModel, ClearingKeysInsideACallbackKeepsTheRunningKey) {
    PropertySet set;
    int calls = 0;
    ASSERT_TRUE(
        set.AddKeyCallback(mA, std::make_unique<TestCallback>([&](void* value, const MetaClassDescription*) {
                               ++calls;
                               set.ClearKeys(false);
                               // The value handed to the callback is still alive.
                               EXPECT_EQ(*static_cast<int32_t*>(value), 1);
                           })));
    set.SetKeyValue<int32_t>(mA, 1);
    // This key has no callback, so the clear meets both a running key and an idle one, and the
    // final count of 0 covers both.
    set.SetKeyValue<int32_t>(mB, 2);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CountKeys(set), 0) << "the running key is removed after its callbacks";
}

TEST_F(PropertySetModel, CopiesTakeKeysAndTwoFlags) {
    PropertySet source;
    source.SetPropertyFlags(PropertySet::ePropFlag_Embedded | PropertySet::ePropFlag_Immediate |
                            PropertySet::ePropFlag_Runtime);
    source.SetKeyValue<int32_t>(mA, 1);
    source.SetKeyValue<String>(mB, String("b"));

    PropertySet copy(source);
    // The comparison is for equality, so the runtime flag set on the source must be absent from
    // the copy.
    EXPECT_EQ(copy.GetPropertyFlags(),
              uint32_t{PropertySet::ePropFlag_Embedded | PropertySet::ePropFlag_Immediate});
    EXPECT_EQ(*copy.GetKeyValue<int32_t>(mA, false), 1);
    EXPECT_EQ(*copy.GetKeyValue<String>(mB, false), String("b"));

    PropertySet assigned;
    assigned.SetPropertyFlags(PropertySet::ePropFlag_Embedded);
    // Assignment merges keys: 9 under the shared key becomes 1, while 3 under the key the source
    // lacks survives.
    assigned.SetKeyValue<int32_t>(mA, 9);
    assigned.SetKeyValue<int32_t>(mC, 3);
    // The target has this flag and the source no longer does, so the check below shows that
    // assignment also clears a flag instead of only adding flags.
    source.ClearPropertyFlags(PropertySet::ePropFlag_Embedded);
    assigned = source;
    EXPECT_EQ(assigned.GetPropertyFlags() & PropertySet::ePropFlag_Embedded, 0u);
    EXPECT_EQ(*assigned.GetKeyValue<int32_t>(mA, false), 1) << "overwritten";
    EXPECT_EQ(*assigned.GetKeyValue<int32_t>(mC, false), 3) << "kept";
}

} // namespace PropertySetModelTest
