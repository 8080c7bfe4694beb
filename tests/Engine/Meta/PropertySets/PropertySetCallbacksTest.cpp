// Key callbacks of property sets: registration and removal (records freed with their last
// callback, also from inside a call), the deferred drain (one call per pass with the latest value,
// the pass counter, the round and queue bounds), notification through parents and its shadowing,
// immediate sets, removal of a key from its own callback, calls with current values, and
// PropertyKeyFunction forwarding values into another set.
#include "Meta/PropertySets/PropertySetCallbacks.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Containers/Set.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Delegate/MethodImpl.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace property_set_callbacks_test {

const Symbol kKeyA("callback key a");
const Symbol kKeyB("callback key b");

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

int32_t gFreeCalls = 0;
void FreeCallback(int32_t) {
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

TEST_F(PropertySetCallbacksTest, RegistrationAndRemovalKeepOneRecordPerKey) {
    PropertySet set;
    Recorder first;
    Recorder second;
    const auto probeFirst = first.Delegate();
    const auto probeSecond = second.Delegate();

    EXPECT_FALSE(set.HasKeyCallback(kKeyA));
    EXPECT_FALSE(set.AddKeyCallback(kKeyA, nullptr));
    EXPECT_FALSE(set.HasKeyCallback(kKeyA)) << "a refused callback leaves no record";

    EXPECT_TRUE(set.AddKeyCallback(kKeyA, first.Delegate(), true)) << "the key need not exist";
    EXPECT_TRUE(set.AddKeyCallback(kKeyA, second.Delegate()));
    EXPECT_TRUE(set.HasKeyCallback(kKeyA));
    EXPECT_TRUE(set.HasKeyCallback(kKeyA, probeFirst.get()));
    EXPECT_FALSE(set.HasKeyCallback(kKeyB, probeFirst.get()));
    EXPECT_TRUE(first.mValues.empty()) << "registering calls nothing";

    EXPECT_FALSE(set.RemoveKeyCallback(kKeyB, *probeFirst));
    EXPECT_TRUE(set.RemoveKeyCallback(kKeyA, *probeFirst));
    EXPECT_FALSE(set.RemoveKeyCallback(kKeyA, *probeFirst)) << "only one was registered";
    EXPECT_TRUE(set.HasKeyCallback(kKeyA)) << "the record stays while its ring holds one";
    EXPECT_TRUE(set.RemoveKeyCallback(kKeyA, *probeSecond));
    EXPECT_FALSE(set.HasKeyCallback(kKeyA)) << "the emptied record is gone";

    // A new record after the old one went works as any other.
    EXPECT_TRUE(set.AddKeyCallback(kKeyA, std::make_unique<FunctionImpl<void(int32_t)>>(&FreeCallback)));
    set.SetKeyValue<int32_t>(kKeyA, 7);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(gFreeCalls, 1);
}

TEST_F(PropertySetCallbacksTest, RemoveAllCallbacksByObjectAndKey) {
    PropertySet set;
    Recorder mine;
    Recorder other;
    set.AddKeyCallback(kKeyA, mine.Delegate());
    set.AddKeyCallback(kKeyA, other.Delegate());
    set.AddKeyCallback(kKeyB, mine.Delegate());

    EXPECT_FALSE(set.RemoveAllCallbacks(nullptr)) << "a null object matches nothing";
    EXPECT_TRUE(set.RemoveAllCallbacks(&mine, kKeyB));
    EXPECT_FALSE(set.HasKeyCallback(kKeyB));
    EXPECT_TRUE(set.HasKeyCallback(kKeyA));
    EXPECT_FALSE(set.RemoveAllCallbacks(&mine, kKeyB));

    set.AddKeyCallback(kKeyB, mine.Delegate());
    EXPECT_TRUE(set.RemoveAllCallbacks(&mine)) << "the empty key means every key";
    EXPECT_FALSE(set.HasKeyCallback(kKeyB));
    EXPECT_TRUE(set.HasKeyCallback(kKeyA));

    set.SetKeyValue<int32_t>(kKeyA, 3);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mine.mValues.empty());
    EXPECT_EQ(other.mValues, std::vector<int32_t>{3});
}

TEST_F(PropertySetCallbacksTest, DeferredRunCallsOnceWithLatestValueAndCountsPasses) {
    const uint32_t passes = PropertySet::GetCallbackPassCount();
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(PropertySet::GetCallbackPassCount(), passes + 1) << "an empty queue only counts the pass";

    PropertySet set;
    Recorder recorder;
    set.AddKeyCallback(kKeyA, recorder.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 1);
    set.SetKeyValue<int32_t>(kKeyA, 2);
    EXPECT_TRUE(recorder.mValues.empty()) << "an ordinary set defers its callbacks";
    EXPECT_NE(set.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);
    EXPECT_NE(set.GetNotifyFlags() & PropertySet::eNotify_RecordPending, 0u);

    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{2});
    EXPECT_EQ(set.GetNotifyFlags(), 0u);
    EXPECT_EQ(PropertySet::GetCallbackPassCount(), passes + 2);

    // An unchanged value is not stored and so notifies nothing.
    set.SetKeyValue<int32_t>(kKeyA, 2);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{2});

    // A change without a callback record marks the kind but does not queue the set.
    set.SetKeyValue<int32_t>(kKeyB, 5);
    EXPECT_EQ(set.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);
    EXPECT_NE(set.GetNotifyFlags() & PropertySet::eNotify_KeyChanged, 0u);
}

TEST_F(PropertySetCallbacksTest, RuntimeSetKeepsOnlyTheModifiedBit) {
    PropertySet set;
    set.SetPropertyFlags(PropertySet::ePropFlag_Runtime);
    Recorder recorder;
    set.AddKeyCallback(kKeyA, recorder.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 4);
    EXPECT_NE(set.GetNotifyFlags() & PropertySet::eNotify_Modified, 0u);
    EXPECT_EQ(set.RunPendingCallbacks(false), 1);
    EXPECT_EQ(set.GetNotifyFlags(), uint32_t{PropertySet::eNotify_Modified});
    // Running left the queue as well: the deferred run finds nothing more.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{4});
}

TEST_F(PropertySetCallbacksTest, ChangesReachChildrenThatSeeThem) {
    PropertySet grandparent;
    PropertySet parent;
    PropertySet earlier; // a parent of child2 before `parent`
    PropertySet child1;
    PropertySet child2;
    PropertySet overriding; // has its own kKeyA
    PropertySet belowOverride;
    Link(parent, grandparent);
    Link(child1, parent);
    Link(child2, earlier);
    Link(child2, parent);
    Link(overriding, parent);
    Link(belowOverride, overriding);
    earlier.SetKeyValue<int32_t>(kKeyA, 100);
    overriding.SetKeyValue<int32_t>(kKeyA, 200);
    PropertySet::ProcessPendingCallbacks();

    Recorder atChild1;
    Recorder atChild2;
    Recorder atOverriding;
    Recorder atBelow;
    child1.AddKeyCallback(kKeyA, atChild1.Delegate());
    child2.AddKeyCallback(kKeyA, atChild2.Delegate());
    overriding.AddKeyCallback(kKeyA, atOverriding.Delegate());
    belowOverride.AddKeyCallback(kKeyA, atBelow.Delegate());

    grandparent.SetKeyValue<int32_t>(kKeyA, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(atChild1.mValues, std::vector<int32_t>{1}) << "through two levels";
    EXPECT_TRUE(atChild2.mValues.empty()) << "an earlier parent supplies the key";
    EXPECT_TRUE(atOverriding.mValues.empty()) << "an own key shadows the change";
    EXPECT_TRUE(atBelow.mValues.empty()) << "the shadowing set's children do not see it either";

    // The earlier parent's change reaches child2 but no other set.
    earlier.SetKeyValue<int32_t>(kKeyA, 101);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(atChild2.mValues, std::vector<int32_t>{101});
    EXPECT_EQ(atChild1.mValues, std::vector<int32_t>{1});
}

TEST_F(PropertySetCallbacksTest, CallbackChangingTheSetRunsInTheSamePassWithinTenRounds) {
    PropertySet set;
    Recorder onA;
    Recorder onB;
    onA.mAction = [&](int32_t value) {
        if (value == 1) {
            set.SetKeyValue<int32_t>(kKeyB, 10);
        }
    };
    set.AddKeyCallback(kKeyA, onA.Delegate());
    set.AddKeyCallback(kKeyB, onB.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onB.mValues, std::vector<int32_t>{10});
    EXPECT_EQ(set.GetNotifyFlags(), 0u);

    // Two keys that keep setting each other: the run ends after ten rounds and drops the rest.
    onA.mAction = [&](int32_t value) { set.SetKeyValue<int32_t>(kKeyB, value + 1); };
    onB.mAction = [&](int32_t value) { set.SetKeyValue<int32_t>(kKeyA, value + 1); };
    onA.mValues.clear();
    onB.mValues.clear();
    set.SetKeyValue<int32_t>(kKeyA, 100);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onA.mValues.size() + onB.mValues.size(), 20u);
    EXPECT_EQ(set.GetNotifyFlags(), 0u) << "what was still pending is dropped";
    onA.mAction = nullptr;
    onB.mAction = nullptr;
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onA.mValues.size() + onB.mValues.size(), 20u);
}

TEST_F(PropertySetCallbacksTest, DeferredRunStopsWhenSetsKeepQueueingEachOther) {
    PropertySet left;
    PropertySet right;
    Recorder onLeft;
    Recorder onRight;
    onLeft.mAction = [&](int32_t value) { right.SetKeyValue<int32_t>(kKeyA, value + 1); };
    onRight.mAction = [&](int32_t value) { left.SetKeyValue<int32_t>(kKeyA, value + 1); };
    left.AddKeyCallback(kKeyA, onLeft.Delegate());
    right.AddKeyCallback(kKeyA, onRight.Delegate());

    left.SetKeyValue<int32_t>(kKeyA, 0);
    PropertySet::ProcessPendingCallbacks();
    // One set was queued at the start: at most 1500 set runs.
    EXPECT_LE(onLeft.mValues.size() + onRight.mValues.size(), 1500u);
    EXPECT_GE(onLeft.mValues.size() + onRight.mValues.size(), 1000u);
    EXPECT_NE((left.GetNotifyFlags() | right.GetNotifyFlags()) & PropertySet::eNotify_Queued, 0u)
        << "what remains waits for the next pass";

    onLeft.mAction = nullptr;
    onRight.mAction = nullptr;
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ((left.GetNotifyFlags() | right.GetNotifyFlags()) & PropertySet::eNotify_Queued, 0u);
}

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

TEST_F(PropertySetCallbacksTest, NotificationWithoutKeyOnlyMarksKinds) {
    PropertySet parent;
    PropertySet child;
    Link(child, parent);
    PropertySet::ProcessPendingCallbacks();
    Recorder recorder;
    child.AddKeyCallback(kKeyA, recorder.Delegate());
    parent.NotifyChange(PropertySet::eNotify_ParentAdded, &parent, nullptr);
    EXPECT_NE(child.GetNotifyFlags() & PropertySet::eNotify_ParentAdded, 0u);
    EXPECT_EQ(child.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);
    // The immediate run hands the parent's remaining kinds to the children, then clears them.
    parent.RunPendingCallbacks(true);
    EXPECT_EQ(parent.GetNotifyFlags(), 0u);
    EXPECT_EQ(child.GetNotifyFlags(), 0u);
    EXPECT_TRUE(recorder.mValues.empty());
}

TEST_F(PropertySetCallbacksTest, DestroyedQueuedSetLeavesTheQueue) {
    Recorder recorder;
    PropertySet survivor;
    survivor.AddKeyCallback(kKeyA, recorder.Delegate());
    {
        PropertySet doomed;
        doomed.AddKeyCallback(kKeyA, std::make_unique<FunctionImpl<void(int32_t)>>(&FreeCallback));
        doomed.SetKeyValue<int32_t>(kKeyA, 1);
        survivor.SetKeyValue<int32_t>(kKeyA, 2);
    }
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(gFreeCalls, 0);
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{2});
}

TEST_F(PropertySetCallbacksTest, CallAllCallbacksUsesCurrentValuesAndSkipsExcludedOwners) {
    PropertySet excluded;
    excluded.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    excluded.SetKeyValue<int32_t>(kKeyB, 50);
    PropertySet set;
    Link(set, excluded);
    set.SetKeyValue<int32_t>(kKeyA, 7);
    PropertySet::ProcessPendingCallbacks();

    Recorder onA;
    Recorder onB;
    Recorder onMissing;
    set.AddKeyCallback(kKeyA, onA.Delegate());
    set.AddKeyCallback(kKeyB, onB.Delegate());
    set.AddKeyCallback(Symbol("callback key absent"), onMissing.Delegate());
    set.CallAllCallbacks();
    EXPECT_EQ(onA.mValues, std::vector<int32_t>{7});
    EXPECT_TRUE(onB.mValues.empty()) << "the key's owner is excluded";
    EXPECT_TRUE(onMissing.mValues.empty());
}

TEST_F(PropertySetCallbacksTest, CallsForOneObjectLeaveOtherObjectsPending) {
    PropertySet set;
    Recorder mine;
    Recorder other;
    set.AddKeyCallback(kKeyA, mine.Delegate());
    set.AddKeyCallback(kKeyA, other.Delegate());
    set.SetKeyValue<int32_t>(kKeyA, 3);

    set.CallAllCallbacks(&mine);
    EXPECT_EQ(mine.mValues, std::vector<int32_t>{3});
    EXPECT_TRUE(other.mValues.empty());
    // The key stays pending, so the deferred run calls its whole ring.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(other.mValues, std::vector<int32_t>{3}) << "the other object's callback stayed pending";
    EXPECT_EQ(mine.mValues, (std::vector<int32_t>{3, 3}));

    // With nothing pending, a call for some objects leaves nothing pending either.
    Set<const void*> objects;
    objects.insert(&other);
    set.CallCallbacksForObjects(objects);
    EXPECT_EQ(other.mValues, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(mine.mValues.size(), 2u);
    EXPECT_EQ(set.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);

    set.CallKeyCallbacksForObject(kKeyA, &mine);
    set.CallKeyCallbacksForObject(kKeyB, &mine);
    EXPECT_EQ(mine.mValues, (std::vector<int32_t>{3, 3, 3}));
    EXPECT_EQ(other.mValues.size(), 2u);
}

TEST_F(PropertySetCallbacksTest, PropertyKeyFunctionForwardsValuesIntoAnotherSet) {
    PropertySet source;
    PropertySet target;
    const auto forward = PropertyKeyFunction::Create(&target, kKeyB);
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(forward->Equals(PropertyKeyFunction::Create(&target, kKeyB).get()));
    EXPECT_FALSE(forward->Equals(PropertyKeyFunction::Create(&target, kKeyA).get()));
    EXPECT_FALSE(forward->Equals(PropertyKeyFunction::Create(&source, kKeyB).get()));
    EXPECT_FALSE(forward->Equals(std::make_unique<FunctionImpl<void(int32_t)>>(&FreeCallback).get()));

    ASSERT_TRUE(source.AddKeyCallback(kKeyA, PropertyKeyFunction::Create(&target, kKeyB)));
    EXPECT_TRUE(source.HasKeyCallback(kKeyA, forward.get()));
    source.SetKeyValue<int32_t>(kKeyA, 42);
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(target.GetKeyValue<int32_t>(kKeyB), nullptr);
    EXPECT_EQ(*target.GetKeyValue<int32_t>(kKeyB), 42);

    // The value's class comes along: a String replaces the int32.
    source.SetKeyValue<String>(kKeyA, String("text"));
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(target.GetKeyValue<String>(kKeyB), nullptr);
    EXPECT_EQ(*target.GetKeyValue<String>(kKeyB), String("text"));
    EXPECT_TRUE(source.RemoveKeyCallback(kKeyA, *forward));
}

} // namespace property_set_callbacks_test
