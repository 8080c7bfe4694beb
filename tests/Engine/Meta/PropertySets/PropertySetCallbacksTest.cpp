// Key callbacks of property sets: registration and removal (records freed with their last
// callback), the deferred drain (one call per pass with the latest value, the pass counter, the
// round and queue bounds) and notification through parents and its shadowing. Calls that
// change callbacks or sets are in PropertySetCallbackReentryTest.cpp, the remaining ways of
// calling in PropertySetCallbackCallsTest.cpp.
#include "PropertySetCallbacksTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace property_set_callbacks_test {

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

// A delegate bound to one object that records its id when called and counts every GetObject
// and Equals asked of any of them: the work removals do, without a clock.
class CountingTargetDelegate final : public FunctionBase {
public:
    static inline uint64_t sVisits = 0;

    CountingTargetDelegate(int32_t id, const void* object, std::vector<int32_t>* calls)
        : mId(id), mpObject(object), mpCalls(calls) {}
    bool Equals(const FunctionBase* other) const override {
        ++sVisits;
        const auto* same = dynamic_cast<const CountingTargetDelegate*>(other);
        return same != nullptr && same->mId == mId;
    }
    void* GetObject() const override {
        ++sVisits;
        return const_cast<void*>(mpObject);
    }
    void CallTyped(void* value, const MetaClassDescription*) override {
        if (value != nullptr) {
            mpCalls->push_back(mId);
        }
    }

private:
    int32_t mId;
    const void* mpObject;
    std::vector<int32_t>* mpCalls;
};

// Many objects following two keys of one set (material instances of one shared material) leave
// it one by one: each leaving costs a few visits of its own delegates, not a walk over every
// other object's, and the set's callbacks left still run in registration order.
TEST_F(PropertySetCallbacksTest, TenThousandTargetsLeaveASetInTurnWithLinearWork) {
    constexpr int32_t kTargets = 10000;
    PropertySet set;
    std::vector<char> targets(kTargets);
    std::vector<int32_t> calls;
    for (int32_t i = 0; i < kTargets; ++i) {
        ASSERT_TRUE(
            set.AddKeyCallback(kKeyA, std::make_unique<CountingTargetDelegate>(i, &targets[i], &calls)));
        ASSERT_TRUE(
            set.AddKeyCallback(kKeyB, std::make_unique<CountingTargetDelegate>(-i, &targets[i], &calls)));
    }
    CountingTargetDelegate::sVisits = 0;
    // The odd targets leave last first (every key at once).
    for (int32_t i = kTargets - 1; i >= 0; --i) {
        if (i % 2 == 1) {
            ASSERT_TRUE(set.RemoveAllCallbacks(&targets[i])) << i;
        }
    }
    const uint64_t visits = CountingTargetDelegate::sVisits;
    set.SetKeyValue<int32_t>(kKeyA, 1);
    PropertySet::ProcessPendingCallbacks();
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < kTargets; i += 2) {
        expected.push_back(i);
    }
    EXPECT_EQ(calls, expected);
    // The even ones leave one key at a time, first to last.
    for (int32_t i = 0; i < kTargets; i += 2) {
        ASSERT_TRUE(set.RemoveAllCallbacks(&targets[i], kKeyB)) << i;
        ASSERT_TRUE(set.RemoveAllCallbacks(&targets[i])) << i;
    }
    EXPECT_FALSE(set.HasKeyCallback(kKeyA)) << "the emptied records are gone";
    EXPECT_FALSE(set.HasKeyCallback(kKeyB));
    EXPECT_LT(visits, 8u * 2 * kTargets);
    EXPECT_LT(CountingTargetDelegate::sVisits, 16u * 2 * kTargets);
}

} // namespace property_set_callbacks_test
