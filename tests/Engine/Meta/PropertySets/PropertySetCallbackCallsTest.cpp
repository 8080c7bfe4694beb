// The other ways property-set key callbacks are called: notification without a key, a queued
// set destroyed, calls with current values for all or one object, and PropertyKeyFunction
// forwarding values into another set; many objects following one key, each called alone; a key
// without a value called for chosen objects.
#include "PropertySetCallbacksTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace property_set_callbacks_test {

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
    // A call of one key for one object skips the excluded owner the same way.
    set.CallKeyCallbacksForObject(kKeyB, &onB);
    EXPECT_TRUE(onB.mValues.empty()) << "the key's owner is excluded";
    set.CallKeyCallbacksForObject(kKeyA, &onA);
    EXPECT_EQ(onA.mValues, (std::vector<int32_t>{7, 7}));
}

TEST_F(PropertySetCallbacksTest, RegistrationFormsMakeTheirOwnDelegates) {
    PropertySet set;
    Recorder recorder;
    ASSERT_TRUE(set.AddKeyCallback(kKeyA, &FreeCallback));
    ASSERT_TRUE(set.AddKeyCallback(kKeyA, &recorder, &Recorder::OnValue, true));
    const FunctionImpl<void(int32_t)> probe(&FreeCallback);
    EXPECT_TRUE(set.HasKeyCallback(kKeyA, &probe));
    set.SetKeyValue<int32_t>(kKeyA, 4);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(gFreeCalls, 1);
    EXPECT_EQ(recorder.mValues, std::vector<int32_t>{4});
    EXPECT_TRUE(set.RemoveKeyCallback(kKeyA, *recorder.Delegate()));
    EXPECT_FALSE(set.AddKeyCallback(kKeyA, static_cast<Recorder*>(nullptr), &Recorder::OnValue));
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

// A delegate of one object recording what it is called with: the value pointer and the type.
struct ValueTypeRecorder final : public FunctionBase {
    struct CallRecord {
        const void* mpValue;
        const MetaClassDescription* mpType;
    };

    explicit ValueTypeRecorder(std::vector<CallRecord>* calls) : mpCalls(calls) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void* GetObject() const override { return mpCalls; }
    void CallTyped(void* value, const MetaClassDescription* type) override {
        mpCalls->push_back({value, type});
    }

    std::vector<CallRecord>* mpCalls;
};

// A key that exists without a value: the callbacks of the objects asked for are called with a
// null value and a null type, on every path that names objects; the whole ring is not, and an
// absent key calls nothing.
TEST_F(PropertySetCallbacksTest, KeyWithoutValueCallsTheChosenObjectsWithNullValueAndType) {
    PropertySet set;
    ASSERT_NE(set.AddKeyInfo(kKeyA), nullptr);
    const Symbol absent("callback key absent");
    std::vector<ValueTypeRecorder::CallRecord> calls;
    ASSERT_TRUE(set.AddKeyCallback(kKeyA, std::make_unique<ValueTypeRecorder>(&calls)));
    ASSERT_TRUE(set.AddKeyCallback(absent, std::make_unique<ValueTypeRecorder>(&calls)));
    Set<const void*> objects;
    objects.insert(&calls);

    const std::function<void()> paths[] = {
        [&] { set.CallKeyCallbacksForObject(kKeyA, &calls); },
        [&] { set.CallAllCallbacks(&calls); },
        [&] { set.CallCallbacksForObjects(objects); },
    };
    for (size_t i = 0; i < std::size(paths); ++i) {
        calls.clear();
        paths[i]();
        ASSERT_EQ(calls.size(), 1u) << "path " << i;
        EXPECT_EQ(calls[0].mpValue, nullptr) << "path " << i;
        EXPECT_EQ(calls[0].mpType, nullptr) << "path " << i;
    }
    calls.clear();
    set.CallAllCallbacks();
    set.CallKeyCallbacksForObject(absent, &calls);
    EXPECT_TRUE(calls.empty());
}

// The call for one object counts for the key's pending state as a call with a value does: it
// is cleared when no other object's callback was passed over, and kept for them otherwise.
TEST_F(PropertySetCallbacksTest, KeyWithoutValueCalledForOneObjectFollowsThePendingRule) {
    for (const bool withOther : {false, true}) {
        PropertySet set;
        PropertySet::KeyInfo* key = set.AddKeyInfo(kKeyA);
        ASSERT_NE(key, nullptr);
        std::vector<ValueTypeRecorder::CallRecord> mine;
        std::vector<ValueTypeRecorder::CallRecord> other;
        ASSERT_TRUE(set.AddKeyCallback(kKeyA, std::make_unique<ValueTypeRecorder>(&mine)));
        if (withOther) {
            ASSERT_TRUE(set.AddKeyCallback(kKeyA, std::make_unique<ValueTypeRecorder>(&other)));
        }
        set.NotifyChange(PropertySet::eNotify_KeyChanged, &set, key);
        set.CallAllCallbacks(&mine);
        ASSERT_EQ(mine.size(), 1u) << withOther;
        EXPECT_EQ(mine[0].mpValue, nullptr) << withOther;
        EXPECT_TRUE(other.empty()) << withOther;

        // A value given without a notification: only a record still pending hands it on.
        const int32_t seven = 7;
        ASSERT_TRUE(key->mValue.SetValue(&seven, GetMetaClassDescription<int32_t>()));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(mine.size(), withOther ? 2u : 1u) << withOther;
        EXPECT_EQ(other.size(), withOther ? 1u : 0u) << withOther;
        if (withOther) {
            EXPECT_EQ(*static_cast<const int32_t*>(other[0].mpValue), 7);
        }
    }
}

// A member-like delegate of one object recording the int32 values it is called with, counting
// every GetObject asked of any of them: the delegates a call for one object visits.
struct CountingObjectDelegate final : public FunctionBase {
    static inline uint64_t sVisits = 0;

    CountingObjectDelegate(const void* object, std::vector<int32_t>* values)
        : mpObject(object), mpValues(values) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void* GetObject() const override {
        ++sVisits;
        return const_cast<void*>(mpObject);
    }
    void CallTyped(void* value, const MetaClassDescription*) override {
        mpValues->push_back(*static_cast<int32_t*>(value));
    }

    const void* mpObject;
    std::vector<int32_t>* mpValues;
};

// Many objects following one key of one set, each asking for its current values in turn (as a
// scene's meshes sharing a material do when they are made): each gets the value once, and the
// calls visit a few delegates per object, not the whole ring each.
TEST_F(PropertySetCallbacksTest, EachOfManyObjectsCallsItsOwnCallbackWithoutWalkingTheOthers) {
    constexpr int kObjects = 5000;
    PropertySet set;
    set.SetKeyValue<int32_t>(kKeyA, 9);
    PropertySet::ProcessPendingCallbacks();
    std::vector<char> objects(kObjects);
    std::vector<std::vector<int32_t>> values(kObjects);
    for (size_t i = 0; i < objects.size(); ++i) {
        ASSERT_TRUE(
            set.AddKeyCallback(kKeyA, std::make_unique<CountingObjectDelegate>(&objects[i], &values[i])));
    }
    CountingObjectDelegate::sVisits = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        set.CallAllCallbacks(&objects[i]);
        set.CallKeyCallbacksForObject(kKeyA, &objects[i]);
        ASSERT_EQ(values[i], (std::vector<int32_t>{9, 9})) << i;
    }
    EXPECT_LT(CountingObjectDelegate::sVisits, 8u * kObjects);
    EXPECT_EQ(values[0].size(), 2u) << "no call reached another object's callback";
}

} // namespace property_set_callbacks_test
