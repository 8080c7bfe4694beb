// Property-set key callbacks that change callbacks and sets from inside their call: removal of
// records and keys during a call, registration order, and immediate sets with their children
// and their round limit.
#include "PropertySetCallbacksTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_callbacks_test {

TEST_F(PropertySetCallbacksTest, CallbacksMayRemoveCallbacksDuringTheirCall) {
    PropertySet set;
    Recorder self;
    Recorder later;
    // The first callback removes itself and the other one; the record empties while called.
    self.mAction = [&](int32_t) {
        const auto probeSelf = self.Delegate();
        const auto probeLater = later.Delegate();
        EXPECT_TRUE(set.RemoveKeyCallback(kKeyA, *probeSelf));
        EXPECT_TRUE(set.RemoveKeyCallback(kKeyA, *probeLater));
        EXPECT_FALSE(set.HasKeyCallback(kKeyA));
    };
    set.AddKeyCallback(kKeyA, self.Delegate());
    set.AddKeyCallback(kKeyA, later.Delegate());
    set.AddKeyCallback(kKeyB, std::make_unique<FunctionImpl<void(int32_t)>>(&FreeCallback));
    set.SetKeyValue<int32_t>(kKeyA, 1);
    set.SetKeyValue<int32_t>(kKeyB, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(self.mValues.size(), 1u);
    EXPECT_TRUE(later.mValues.empty()) << "removed before its turn";
    EXPECT_EQ(gFreeCalls, 1) << "the walk goes on past the removed record";

    // A callback registered again on the same key from inside its removal works afterwards.
    Recorder again;
    self.mAction = [&](int32_t) {
        set.RemoveAllCallbacks(&self);
        set.AddKeyCallback(kKeyA, again.Delegate());
    };
    set.AddKeyCallback(kKeyA, self.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 2);
    PropertySet::ProcessPendingCallbacks();
    set.SetKeyValue<int32_t>(kKeyA, 3);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(self.mValues, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(again.mValues.back(), 3);
}

TEST_F(PropertySetCallbacksTest, KeyRemovedDuringItsCallbackGoesAfterTheCall) {
    PropertySet set;
    Recorder recorder;
    recorder.mAction = [&](int32_t) {
        EXPECT_TRUE(set.RemoveKey(kKeyA));
        EXPECT_NE(set.GetKeyValue<int32_t>(kKeyA), nullptr) << "only marked while its callbacks run";
    };
    set.AddKeyCallback(kKeyA, recorder.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 9);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{9});
    EXPECT_EQ(set.GetKeyValue<int32_t>(kKeyA), nullptr);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues.size(), 1u) << "the removal's notification finds no value";
}

TEST_F(PropertySetCallbacksTest, RecordsRunInRegistrationOrderAndSurviveClearingFromACallback) {
    PropertySet set;
    std::vector<int32_t> order;
    Recorder onA;
    Recorder onB;
    onA.mAction = [&](int32_t value) { order.push_back(value); };
    onB.mAction = [&](int32_t value) { order.push_back(value); };
    // kKeyB first got a callback, so its callbacks run first whatever the key hashes.
    set.AddKeyCallback(kKeyB, onB.Delegate());
    set.AddKeyCallback(kKeyA, onA.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 1);
    set.SetKeyValue<int32_t>(kKeyB, 2);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1}));

    // A callback that clears the whole set, keys and callback records, mid-run.
    onB.mAction = [&](int32_t) { set.Clear(0); };
    set.SetKeyValue<int32_t>(kKeyA, 3);
    set.SetKeyValue<int32_t>(kKeyB, 4);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onB.mValues.back(), 4);
    EXPECT_EQ(onA.mValues.size(), 1u) << "the cleared record is not called";
    EXPECT_FALSE(set.HasKeyCallback(kKeyA));
    EXPECT_FALSE(set.HasKeyCallback(kKeyB));
    EXPECT_EQ(set.GetKeyValue<int32_t>(kKeyB), nullptr);
}

TEST_F(PropertySetCallbacksTest, ImmediateSetRunsInsideTheChangeWithItsChildren) {
    PropertySet parent;
    PropertySet child;
    parent.SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    Link(child, parent);
    Recorder atParent;
    Recorder atChild;
    parent.AddKeyCallback(kKeyA, atParent.Delegate());
    child.AddKeyCallback(kKeyA, atChild.Delegate());

    parent.SetKeyValue<int32_t>(kKeyA, 5);
    EXPECT_EQ(atParent.mValues, std::vector<int32_t>{5});
    EXPECT_EQ(atChild.mValues, std::vector<int32_t>{5}) << "the children's pending callbacks run too";
    EXPECT_EQ(child.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);

    // A deferred kind (a parent removal) queues instead.
    PropertySet::KeyInfo* info = nullptr;
    parent.GetKeyInfo(kKeyA, &info, nullptr, PropertySet::eKeyMode_Own);
    ASSERT_NE(info, nullptr);
    parent.NotifyChange(PropertySet::eNotify_ParentRemoved | PropertySet::eNotify_Deferred, &parent, info);
    EXPECT_EQ(atParent.mValues.size(), 1u);
    EXPECT_NE(parent.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(atParent.mValues, (std::vector<int32_t>{5, 5}));
}

TEST_F(PropertySetCallbacksTest, ImmediateCallbacksChangingImmediateSetsEndWithinTheRoundLimit) {
    PropertySet set;
    set.SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    Recorder onA;
    Recorder onB;
    onA.mAction = [&](int32_t value) {
        if (value == 1) {
            set.SetKeyValue<int32_t>(kKeyB, 2);
        }
    };
    set.AddKeyCallback(kKeyA, onA.Delegate());
    set.AddKeyCallback(kKeyB, onB.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 1);
    EXPECT_EQ(onB.mValues, std::vector<int32_t>{2}) << "within the same change";
    EXPECT_EQ(set.GetNotifyFlags(), 0u);

    // Keys that keep setting each other, in one set and across two immediate sets: the running
    // set's round limit ends the exchange instead of an endless nesting of runs.
    onA.mAction = [&](int32_t value) { set.SetKeyValue<int32_t>(kKeyB, value + 1); };
    onB.mAction = [&](int32_t value) { set.SetKeyValue<int32_t>(kKeyA, value + 1); };
    onA.mValues.clear();
    onB.mValues.clear();
    set.SetKeyValue<int32_t>(kKeyA, 100);
    EXPECT_EQ(onA.mValues.size() + onB.mValues.size(), 20u);
    EXPECT_EQ(set.GetNotifyFlags(), 0u);

    PropertySet other;
    other.SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    Recorder onOther;
    onOther.mAction = [&](int32_t value) { set.SetKeyValue<int32_t>(kKeyA, value + 1); };
    other.AddKeyCallback(kKeyA, onOther.Delegate());
    onA.mAction = [&](int32_t value) { other.SetKeyValue<int32_t>(kKeyA, value + 1); };
    onB.mAction = nullptr;
    onA.mValues.clear();
    set.SetKeyValue<int32_t>(kKeyA, 1000);
    EXPECT_EQ(onA.mValues.size(), 10u);
    EXPECT_EQ(onOther.mValues.size(), 10u);
    onA.mAction = nullptr;
    onOther.mAction = nullptr;
    PropertySet::ProcessPendingCallbacks();
}

} // namespace property_set_callbacks_test
