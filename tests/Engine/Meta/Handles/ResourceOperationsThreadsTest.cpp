// Default resource operations with embedded resources and other threads: an embedded resource
// cached while its owner is loaded, loads from job threads through the main thread, the
// asynchronous save, reverts from another thread and handle conditions.
#include "ResourceOperationsTestSupport.h"

#include <gtest/gtest.h>

namespace resource_operations_test {

TEST_F(ResourceOperationsTest, EmbeddedResourceIsCachedWhileItsOwnerIsLoaded) {
    OwnerResource source;
    source.mCount = 4;
    source.mEmbedded.mValue = 44;
    mLocation.Put("owner.ownerres", BytesOf(source));

    Handle<OwnerResource> owner("owner.ownerres");
    OwnerResource* object = owner.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mEmbedded.mValue, 44);

    const Symbol name =
        Meta::MakeEmbeddedResourceName(owner.GetHandleObjectInfo()->GetObjectName(), "mEmbedded");
    const String expected = String("\"") + String(static_cast<uint64_t>(Symbol("owner.ownerres").GetCRC())) +
                            String(":mEmbedded\" Embedded Resource");
    EXPECT_EQ(name, Symbol(expected));

    Handle<OpsResource> embedded(name);
    HandleObjectInfo* info = embedded.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info, HandleObjectCache::GetNullInfo());
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eMemoryOnly));
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(info->GetLockCount(), 1);
    EXPECT_EQ(info->GetObjectPointer(), &object->mEmbedded);

    // Unloading the owner detaches the embedded record and marks it for reload.
    ASSERT_TRUE(HandleObjectCache::Unload(owner));
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    EXPECT_EQ(info->GetLockCount(), 0);
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(info->GetFlags() & 0xF000u, 0x9000u);

    // Loading the owner again registers it again, once.
    object = owner.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(info->GetObjectPointer(), &object->mEmbedded);
    EXPECT_EQ(info->GetLockCount(), 1);

    // A second removal of a detached record changes nothing.
    ASSERT_TRUE(HandleObjectCache::Unload(owner));
    Meta::RemoveCachedObject(name);
    EXPECT_EQ(info->GetLockCount(), 0);
    EXPECT_EQ(Meta::DefaultAddToCache(nullptr, GetMetaClassDescription<OwnerResource>(), nullptr, info),
              MetaOpResult_Error);
    EXPECT_EQ(
        Meta::DefaultRemoveFromCache(object, GetMetaClassDescription<OwnerResource>(), nullptr, nullptr),
        MetaOpResult_Error);
}

TEST_F(ResourceOperationsTest, JobThreadsLoadThroughTheMainThreadOnce) {
    mLocation.Put("threaded.opsres", OpsBytes(8, "eight"));
    Handle<OpsResource> handle("threaded.opsres");
    constexpr int kThreads = 6;
    std::atomic<int> done{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            Handle<OpsResource> mine(handle);
            OpsResource* object = mine.GetObject();
            if (object == nullptr || object->mValue != 8) {
                ++wrong;
            }
            ++done;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done.load() < kThreads && std::chrono::steady_clock::now() < deadline) {
        MTQueuedActionQueues::ProcessFirst(6);
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(mLocation.OpenReads(), 1);
}

TEST_F(ResourceOperationsTest, AsyncSaveWaitsForThePreviousSaveOfTheSlot) {
    // The write job needs the scheduler, its wait events and the stream jobs' heap.
    const bool madeEvents = SyncEventPool::Create();
    const bool madeScheduler = JobScheduler::Create(2);
    const bool madeHeap = AsyncLoadingHeap::Create();
    const bool madeCallbacks = JobCallbacks::Create();
    mLocation.Put("async.opsres", {});
    OpsResource object;
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    static std::atomic<int> sDone{0};
    sDone = 0;
    auto done = [](void*) { ++sDone; };

    JobCallbackPtr pending;
    ResourceSaveRequest request;
    request.mName = Symbol("async.opsres");
    request.mpLocation = &mLocation;
    object.mValue = 1;
    ASSERT_TRUE(Meta::SaveResourceAsync(&object, type, &request, &pending, done));
    EXPECT_TRUE(pending.IsSet());
    object.mValue = 2;
    ASSERT_TRUE(Meta::SaveResourceAsync(&object, type, &request, &pending, done));
    // The first save had to finish (and announce itself) before the second started.
    EXPECT_GE(sDone.load(), 1);
    mLocation.ClearJournal();
    JobCallbacks::Get()->WaitIfSet(pending, JobCallbacks::kMainQueue);
    JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(sDone.load(), 2);
    EXPECT_EQ(mLocation.Get("async.opsres"), OpsBytes(2, ""));
    // The bytes were put into place through a flushed temporary once the write had finished.
    EXPECT_EQ(mLocation.Journal(),
              (std::vector<std::string>{"flush async.opsres.saving",
                                        "rename async.opsres.saving async.opsres", "flush location"}));

    // A serialization that fails starts nothing; a write whose temporary cannot be flushed is
    // thrown away. Either way the stored bytes stay as they were.
    mLocation.Put("async.opsres", {1, 2, 3});
    mLocation.ClearJournal();
    object.mValue = kFailingValue;
    EXPECT_FALSE(Meta::SaveResourceAsync(&object, type, &request, &pending, done));
    EXPECT_TRUE(mLocation.Journal().empty());
    object.mValue = 9;
    mLocation.SetFailFlush(true);
    sDone = 0;
    ASSERT_TRUE(Meta::SaveResourceAsync(&object, type, &request, &pending, done));
    JobCallbacks::Get()->WaitIfSet(pending, JobCallbacks::kMainQueue);
    EXPECT_EQ(sDone.load(), 1);
    EXPECT_EQ(mLocation.Get("async.opsres"), (ByteVector{1, 2, 3}));
    EXPECT_FALSE(mLocation.HasResource(Symbol("async.opsres.saving")));
    mLocation.SetFailFlush(false);

    // Nothing to write to: refused at once, the slot untouched.
    ResourceSaveRequest nowhere;
    nowhere.mName = Symbol("absent.opsres");
    nowhere.mpLocation = &mLocation;
    EXPECT_FALSE(Meta::SaveResourceAsync(&object, type, &nowhere, &pending, done));
    EXPECT_FALSE(Meta::SaveResourceAsync(&object, type, &request, nullptr, done));
    pending.Release();
    if (madeCallbacks) {
        JobCallbacks::Destroy();
    }
    if (madeScheduler) {
        JobScheduler::Destroy();
    }
    if (madeHeap) {
        AsyncLoadingHeap::Destroy();
    }
    if (madeEvents) {
        SyncEventPool::Destroy();
    }
}

TEST_F(ResourceOperationsTest, RevertFromAnotherThreadRunsOnTheMainThread) {
    mLocation.Put("revert.opsres", OpsBytes(1, "one"));
    Handle<OpsResource> handle("revert.opsres");
    ASSERT_NE(handle.GetObject(), nullptr);
    mLocation.Put("revert.opsres", OpsBytes(2, "two"));

    std::atomic<bool> reverted{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        Handle<OpsResource> mine(handle);
        reverted = MainThreadRevertHandleObjectInfo(&mine, 0);
        finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
        MTQueuedActionQueues::ProcessFirst(6);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(reverted.load());
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mValue, 2);

    // On the main thread it reverts at once; an empty handle is left alone.
    mLocation.Put("revert.opsres", OpsBytes(3, "three"));
    EXPECT_TRUE(MainThreadRevertHandleObjectInfo(&handle, 0));
    EXPECT_EQ(handle.GetObject()->mValue, 3);
    HandleBase empty;
    EXPECT_TRUE(MainThreadRevertHandleObjectInfo(&empty, 0));
    EXPECT_FALSE(MainThreadRevertHandleObjectInfo(nullptr, 0));
}

TEST_F(ResourceOperationsTest, HandleConditionsFollowBusyMarksAndAsynchronousLoads) {
    mLocation.Put("a.opsres", OpsBytes(1, "a"));
    mLocation.Put("b.opsres", OpsBytes(2, "b"));
    Handle<OpsResource> a("a.opsres");
    Handle<OpsResource> b("b.opsres");

    // Busy marks count copies of the same record; another record is not affected.
    MTQueuedActionQueue& second = MTQueuedActionQueue::GetSecond();
    Ptr<MTQACondition> aFree = MTQACondition::MakeHandleFree(a);
    second.MarkHandleBusy(a);
    second.MarkHandleBusy(Handle<OpsResource>("a.opsres"));
    EXPECT_FALSE(aFree->IsMet());
    EXPECT_FALSE(second.IsHandleBusy(b));
    second.MarkHandleFree(a);
    EXPECT_TRUE(second.IsHandleBusy(a));
    second.MarkHandleFree(a);
    EXPECT_TRUE(aFree->IsMet());

    // Both loads complete: only then does the AND hold.
    Ptr<MTQACondition> both = MTQACondition::MakeAnd(MTQACondition::MakeAsyncLoadingOfHandleComplete(a),
                                                     MTQACondition::MakeAsyncLoadingOfHandleComplete(b));
    int marker = 0;
    auto* inFlight = reinterpret_cast<AsyncLoadInfo*>(&marker);
    EXPECT_TRUE(both->IsMet());
    a.GetHandleObjectInfo()->mpAsyncLoadInfo = inFlight;
    EXPECT_FALSE(both->IsMet());
    b.GetHandleObjectInfo()->mpAsyncLoadInfo = inFlight;
    a.GetHandleObjectInfo()->mpAsyncLoadInfo = nullptr;
    EXPECT_FALSE(both->IsMet());
    b.GetHandleObjectInfo()->mpAsyncLoadInfo = nullptr;
    EXPECT_TRUE(both->IsMet());
}

} // namespace resource_operations_test
