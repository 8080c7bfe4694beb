// Typed key reads through the main thread: on the main thread at once, from a worker through
// the first queue while the main thread drains it; keys found in the set or its parents, keys
// missing or of another type, and a result read after many younger completions.
#include "Meta/PropertySets/EnsureGetKeyValue.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Core/String.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const Symbol kFlag("ensure flag");
const Symbol kCount("ensure count");
const Symbol kScale("ensure scale");
const Symbol kName("ensure name");
const Symbol kInherited("ensure inherited name");
const Symbol kMissing("ensure missing");

class EnsureGetKeyValueTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        MTQueuedActionQueues::Initialize();
        MTQueuedActionQueue::GetFirst().ClearAll();
        mSet.SetKeyValue<bool>(kFlag, true);
        mSet.SetKeyValue<int>(kCount, 42);
        mSet.SetKeyValue<float>(kScale, 2.5f);
        mSet.SetKeyValue<String>(kName, String("a name longer than the inline text"));
        mParent.SetKeyValue<String>(kInherited, String("from the parent"));
        Handle<PropertySet> parent;
        mParent.GetHandle(parent);
        ASSERT_TRUE(mSet.AddParent(parent, false, false, false, false));
    }
    void TearDown() override {
        MTQueuedActionQueue::GetFirst().ClearAll();
        PropertySet::ProcessPendingCallbacks();
        CacheFixture::TearDown();
    }

    // Runs body on a worker while this (main) thread drains the first queue; every
    // completion of the worker's post is followed by extraCompletions younger ones before the
    // worker may read its result.
    template <typename Body>
    void OnWorker(Body body) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            body();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.load() && std::chrono::steady_clock::now() < deadline) {
            MTQueuedActionQueues::ProcessFirst(64);
            std::this_thread::yield();
        }
        worker.join();
        EXPECT_TRUE(done.load());
    }

    PropertySet mParent;
    PropertySet mSet;
};

// The same table of reads, on the main thread and from a worker.
void ExpectTheReads(PropertySet* set) {
    bool flag = false;
    int count = 0;
    float scale = 0.0f;
    String name;
    EXPECT_TRUE(MainThreadGetKeyValue(set, kFlag, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(MainThreadGetKeyValue(set, kCount, count));
    EXPECT_EQ(count, 42);
    EXPECT_TRUE(MainThreadGetKeyValue(set, kScale, scale));
    EXPECT_EQ(scale, 2.5f);
    EXPECT_TRUE(MainThreadGetKeyValue(set, kName, name));
    EXPECT_EQ(name, "a name longer than the inline text");
    EXPECT_TRUE(MainThreadGetKeyValue(set, kInherited, name));
    EXPECT_EQ(name, "from the parent");

    // Missing, of another type, or no set: false and the output untouched.
    count = 7;
    EXPECT_FALSE(MainThreadGetKeyValue(set, kMissing, count));
    EXPECT_FALSE(MainThreadGetKeyValue(set, kScale, count));
    EXPECT_EQ(count, 7);
    name = "kept";
    EXPECT_FALSE(MainThreadGetKeyValue(set, kCount, name));
    EXPECT_FALSE(MainThreadGetKeyValue(static_cast<PropertySet*>(nullptr), kName, name));
    EXPECT_EQ(name, "kept");
}

TEST_F(EnsureGetKeyValueTest, OnTheMainThreadReadsAtOnce) {
    ExpectTheReads(&mSet);
    EXPECT_EQ(MTQueuedActionQueue::GetFirst().GetPendingCount(), 0u);
}

TEST_F(EnsureGetKeyValueTest, FromAWorkerTheMainThreadReads) {
    OnWorker([this] { ExpectTheReads(&mSet); });
}

// The action run by the main thread records what it found; its result is the record.
TEST_F(EnsureGetKeyValueTest, ActionRecordsItsResult) {
    EnsureGetKeyValue<int> found(&mSet, &kCount);
    found.Execute();
    auto* result = static_cast<EnsureGetKeyValue<int>::Result*>(found.GetResult());
    EXPECT_TRUE(result->mFound);
    EXPECT_EQ(result->mValue, 42);
    EnsureGetKeyValue<float> wrongType(&mSet, &kCount);
    wrongType.Execute();
    EXPECT_FALSE(wrongType.mResult.mFound);
    EnsureGetKeyValue<bool> noSet(nullptr, &kFlag);
    noSet.Execute();
    EXPECT_FALSE(noSet.mResult.mFound);
}

// The result stays readable however many younger actions complete between the worker's action
// and the worker's wake-up: here 64 queued behind it run in the same pass, which pushes it out
// of the completed list.
TEST_F(EnsureGetKeyValueTest, ResultSurvivesYoungerCompletions) {
    MTQueuedActionQueue& first = MTQueuedActionQueue::GetFirst();
    String name;
    std::atomic<bool> read{false};
    std::thread worker([&] { read = MainThreadGetKeyValue(&mSet, kName, name); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (first.GetPendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(first.GetPendingCount(), 1u);
    for (int i = 0; i < MTQueuedActionQueue::kCompletedLimit; ++i) {
        first.Enqueue(new EnsureSkip());
    }
    first.Process(MTQueuedActionQueue::kCompletedLimit + 1);
    worker.join();
    EXPECT_TRUE(read.load());
    EXPECT_EQ(name, "a name longer than the inline text");
}

// Once the queues are shut, a worker's post is dropped without running: false.
TEST_F(EnsureGetKeyValueTest, DroppedPostGivesFalse) {
    MTQueuedActionQueue::GetFirst().SetShut(true);
    int count = 7;
    std::thread worker([&] { EXPECT_FALSE(MainThreadGetKeyValue(&mSet, kCount, count)); });
    worker.join();
    EXPECT_EQ(count, 7);
    MTQueuedActionQueue::GetFirst().SetShut(false);
}

} // namespace
