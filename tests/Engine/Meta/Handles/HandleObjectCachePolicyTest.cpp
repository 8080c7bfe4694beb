// The cache's memory policy over records loaded from a memory location, with the heap figures
// and the frame number supplied by the test: reclaims by age and pressure, the periodic pass,
// the low-memory pass, the full flush, and reloading after an unload.
#include "Meta/Handles/HandleObjectCachePolicy.h"

#include "HandleTestSupport.h"

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace handle_object_cache_policy_test {

using handle_test::DirectResource;
using handle_test::DirectResourceCounters;
using handle_test::MemoryLocation;

constexpr uint64_t kMiB = 1024 * 1024;

// The test's world: each live DirectResource takes 1 MiB of heap.
int32_t gFrame = 0;
uint64_t gBudget = 64 * kMiB;
uint64_t gVideoSize = 0;
uint64_t gVideoAllocated = 0;
float gDelta = 0.0f;
float gScale = 1.0f;

int32_t TestFrame() {
    return gFrame;
}
uint64_t TestBudget() {
    return gBudget;
}
uint64_t TestHeapAllocated() {
    return static_cast<uint64_t>(DirectResourceCounters().mLive.load()) * kMiB;
}
uint64_t TestVideoSize() {
    return gVideoSize;
}
uint64_t TestVideoAllocated() {
    return gVideoAllocated;
}
float TestDelta() {
    return gDelta;
}
float TestScale() {
    return gScale;
}

// A resource kept in video memory: each live object takes 4 MiB of it, as its operation 77
// reports.
std::atomic<int32_t> gVideoLive{0};
constexpr uint32_t kVideoObjectBytes = 4 * 1024 * 1024;

struct VideoResource {
    VideoResource() { ++gVideoLive; }
    VideoResource(const VideoResource&) { ++gVideoLive; }
    VideoResource& operator=(const VideoResource&) = default;
    ~VideoResource() { --gVideoLive; }

    static int32_t Open(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* request = static_cast<ResourceOpenRequest*>(userData);
        if (request->mMode != ResourceOpenRequest::kModeLoad) {
            return MetaOpResult_Succeed;
        }
        if (!request->mpLocation) {
            request->mpLocation = ResourceFindLocation(request->mName);
        }
        if (!request->mpLocation || !request->mpLocation->HasResource(request->mName)) {
            return MetaOpResult_Error;
        }
        request->mpObject = new VideoResource();
        request->miBytesRead = 1024;
        return MetaOpResult_Succeed;
    }
    static int32_t Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        delete static_cast<VideoResource*>(object);
        return MetaOpResult_Succeed;
    }
    static int32_t VideoSize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        std::memcpy(userData, &kVideoObjectBytes, sizeof(kVideoObjectBytes));
        return MetaOpResult_Succeed;
    }
    static int32_t Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<VideoResource>& meta) {
        meta.Flags(0x200000)
            .Extension("videores")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_OpenResource, &VideoResource::Open>()
            .Operation<MetaOperation_AddToCache, &VideoResource::Succeed>()
            .Operation<MetaOperation_RemoveFromCache, &VideoResource::Succeed>()
            .Operation<MetaOperation_Destroy, &VideoResource::Destroy>()
            .Operation<MetaOperation_GetResourceMemorySize, &VideoResource::VideoSize>();
    }
};

// Heap resources whose classes go by the names the policy treats apart: a scene is never
// taken by a heap reclaim, and a marked dialog is still queued and reclaimed as old. They load
// and end as DirectResource does.
template <int Kind>
struct NamedClassResource : DirectResource {
    static void DescribeMeta(MetaClassBuilder<NamedClassResource>& meta) {
        meta.Extension(Kind == 0 ? "policyscene" : "policydlg")
            .DefaultObjectFunctions()
            .template Operation<MetaOperation_OpenResource, &DirectResource::Open>()
            .template Operation<MetaOperation_AddToCache, &DirectResource::AddToCache>()
            .template Operation<MetaOperation_RemoveFromCache, &DirectResource::RemoveFromCache>()
            .template Operation<MetaOperation_Destroy, &DirectResource::Destroy>();
    }
};
using SceneClassResource = NamedClassResource<0>;
using DialogClassResource = NamedClassResource<1>;

} // namespace handle_object_cache_policy_test

ENGINE_TYPE_NAME_AS(handle_object_cache_policy_test::VideoResource,
                    "HandleObjectCachePolicyTest::VideoResource");
ENGINE_TYPE_NAME_AS(handle_object_cache_policy_test::SceneClassResource, "Scene");
ENGINE_TYPE_NAME_AS(handle_object_cache_policy_test::DialogClassResource, "Dlg");

namespace handle_object_cache_policy_test {

uint64_t VideoInUse() {
    return static_cast<uint64_t>(gVideoLive.load()) * kVideoObjectBytes;
}

class HandleObjectCachePolicyTest : public handle_test::CacheFixture {
protected:
    static constexpr int kResources = 8;

    void SetUp() override {
        Thread::InitializeRegistry();
        gFrame = 1000;
        gBudget = 64 * kMiB;
        gVideoSize = 0;
        gVideoAllocated = 0;
        gDelta = 0.0f;
        gScale = 1.0f;
        HandleObjectCachePolicy::Hooks hooks;
        hooks.mpGetHeapBudget = &TestBudget;
        hooks.mpGetHeapAllocated = &TestHeapAllocated;
        hooks.mpGetVideoSize = &TestVideoSize;
        hooks.mpGetVideoAllocated = &TestVideoAllocated;
        hooks.mpGetFrameDelta = &TestDelta;
        hooks.mpGetTimeScale = &TestScale;
        HandleObjectCachePolicy::SetHooks(hooks);
        CacheFixture::SetUp();
        // The fixture installs its own frame query; this suite moves the frame itself.
        HandleObjectInfo::SetGameFrameQuery(&TestFrame);
        mLiveBefore = DirectResourceCounters().mLive.load();
        for (int i = 0; i < kResources; ++i) {
            mLocation.Put(Name(i), {static_cast<uint8_t>(i)});
        }
    }
    void TearDown() override {
        mHandles.clear();
        CacheFixture::TearDown();
        HandleObjectCachePolicy::ResetHooks();
        EXPECT_EQ(DirectResourceCounters().mLive.load(), mLiveBefore);
    }

    static std::string Name(int i) { return "policy" + std::to_string(i) + ".directres"; }

    // Loads resource i at game frame `frame` and keeps a handle to it.
    void LoadAt(int i, int32_t frame) {
        gFrame = frame;
        if (mHandles.size() <= static_cast<size_t>(i)) {
            mHandles.resize(static_cast<size_t>(i) + 1);
        }
        mHandles[static_cast<size_t>(i)] = Handle<DirectResource>(Name(i).c_str());
        ASSERT_NE(mHandles[static_cast<size_t>(i)].GetObject(), nullptr);
    }
    // Loads every resource, resource i at frame 100 + 10 i, then moves to frame `now`.
    void LoadAllByAge(int32_t now) {
        for (int i = 0; i < kResources; ++i) {
            LoadAt(i, 100 + 10 * i);
        }
        gFrame = now;
    }
    bool Loaded(int i) const {
        return mHandles[static_cast<size_t>(i)].GetHandleObjectInfo()->GetObjectPointer() != nullptr;
    }
    std::vector<bool> LoadedSet() const {
        std::vector<bool> loaded;
        for (int i = 0; i < kResources; ++i) {
            loaded.push_back(Loaded(i));
        }
        return loaded;
    }

    MemoryLocation mLocation{"<HandleObjectCachePolicyTest>/"};
    std::vector<Handle<DirectResource>> mHandles;
    int32_t mLiveBefore = 0;
};

TEST_F(HandleObjectCachePolicyTest, ReclaimHeapUnloadsTheLeastRecentlyUsedFirst) {
    LoadAllByAge(2000);
    ASSERT_EQ(TestHeapAllocated() - static_cast<uint64_t>(mLiveBefore) * kMiB, kResources * kMiB);

    EXPECT_FALSE(mpCache->ReclaimHeap(kMiB, -1, false)); // reached the target exactly, not below
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{false, true, true, true, true, true, true, true}));
    mpCache->ReclaimHeap(2 * kMiB, -1, false);
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{false, false, false, true, true, true, true, true}));

    // Reloaded on next use.
    const int32_t reads = mLocation.OpenReads();
    ASSERT_NE(mHandles[0].GetObject(), nullptr);
    EXPECT_EQ(mLocation.OpenReads(), reads + 1);
}

TEST_F(HandleObjectCachePolicyTest, ReclaimHeapSparesLockedDrawnAndJustUsedRecords) {
    LoadAllByAge(2000);
    HandleLock<DirectResource> lock(mHandles[1]);
    mHandles[2].GetHandleObjectInfo()->StampRendered();
    mHandles[3].GetHandleObjectInfo()->SetNonPurgable(true);
    gFrame = 2000;
    mHandles[4].GetObject(); // used this frame
    mHandles[5].GetHandleObjectInfo()->SetMarkedFlag(true);

    // Ask for everything, not urgent: the recent and marked records stay.
    mpCache->ReclaimHeap(100 * kMiB, -1, false);
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{false, true, true, true, true, true, false, false}));
    // Urgent: the recent and marked ones go too; locked, drawn and non-purgable never.
    mpCache->ReclaimHeap(100 * kMiB, -1, true);
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{false, true, true, true, false, false, false, false}));
    mHandles[3].GetHandleObjectInfo()->SetNonPurgable(false);
}

TEST_F(HandleObjectCachePolicyTest, ReclaimOldUnloadsByAgeAndSparesMarkedRecords) {
    LoadAllByAge(200);
    // Ages now: 100, 90, ..., 30.
    mpCache->ReclaimOld(70, false);
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{false, false, false, false, true, true, true, true}));
    mHandles[6].GetHandleObjectInfo()->SetMarkedFlag(true);
    mpCache->ReclaimOld(0, false);
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{false, false, false, false, false, false, true, false}));
}

TEST_F(HandleObjectCachePolicyTest, FlushAllUnloadsEverythingAndErasesUnreferencedRecords) {
    LoadAllByAge(300);
    const int32_t before = HandleObjectCache::Count();
    HandleLock<DirectResource> lock(mHandles[7]);
    // Drop the handles of the first four: their records are referenced only by the cache.
    for (int i = 0; i < 4; ++i) {
        mHandles[static_cast<size_t>(i)].Clear();
    }
    // The unloading walks already erase what becomes unreferenced; the last walk finds none.
    EXPECT_EQ(mpCache->FlushAll(), 0);
    EXPECT_EQ(HandleObjectCache::Count(), before - 4);
    for (int i = 4; i < 7; ++i) {
        EXPECT_FALSE(Loaded(i)) << i;
    }
    EXPECT_TRUE(Loaded(7));
    // Records still referenced reload on use.
    ASSERT_NE(mHandles[4].GetObject(), nullptr);
}

TEST_F(HandleObjectCachePolicyTest, PeriodicPassQueuesOldRecordsAndUnloadsOnlyExpiredPreloads) {
    LoadAllByAge(1000);
    HandleLock<DirectResource> lock(mHandles[0]);
    mHandles[1].GetHandleObjectInfo()->StampRendered();
    gFrame = 1000;
    mHandles[2].GetObject(); // young: not a candidate

    // Nothing's preload has expired yet: records are queued, none unloaded.
    if (HandleObjectCache::GetPreloadBatch() < 3) {
        mpCache->Update();
        EXPECT_EQ(LoadedSet(), std::vector<bool>(kResources, true));
    }
    for (int i = 0; i < kResources; ++i) {
        EXPECT_FALSE(mHandles[static_cast<size_t>(i)].GetHandleObjectInfo()->IsPreloadExpired());
    }
    mpCache->Update();
    EXPECT_EQ(LoadedSet(), std::vector<bool>(kResources, true));
    EXPECT_FALSE(mHandles[0].GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eQueuedForUnload));
    EXPECT_FALSE(mHandles[1].GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eQueuedForUnload));
    EXPECT_FALSE(mHandles[2].GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eQueuedForUnload));
    for (int i = 3; i < kResources; ++i) {
        EXPECT_TRUE(mHandles[static_cast<size_t>(i)].GetHandleObjectInfo()->HasFlags(
            HandleObjectInfo::eQueuedForUnload))
            << i;
    }
    EXPECT_EQ(mpCache->mUnloadQueue.miCount, static_cast<uint64_t>(kResources - 3));

    // Later batches: the preloads expire and the pass unloads the queued records, and the
    // young one too, since an expired preload makes a record old.
    // A pass unloads for at most a few milliseconds; on a busy machine the thread can lose
    // the processor in between, so further passes finish the work.
    HandleObjectCache::AdvancePreloadBatch(3);
    mpCache->Update();
    for (int pass = 0; pass < 1000 && mpCache->mUnloadQueue.miCount > 0; ++pass) {
        mpCache->Update();
    }
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_EQ(mpCache->mUnloadQueue.miCount, 0u);
    for (int i = 3; i < kResources; ++i) {
        EXPECT_FALSE(mHandles[static_cast<size_t>(i)].GetHandleObjectInfo()->HasFlags(
            HandleObjectInfo::eQueuedForUnload));
    }
}

TEST_F(HandleObjectCachePolicyTest, LowMemoryPassUnloadsOldestUntilTheGoal) {
    LoadAllByAge(5000);
    const uint64_t used = TestHeapAllocated();
    // Plenty of room: nothing happens.
    HandleObjectCache::HandleLowMemory(1);
    EXPECT_EQ(LoadedSet(), std::vector<bool>(kResources, true));

    // 0.5 MiB free of an 8.5 MiB budget (plus what other tests keep alive): pressure 1 makes
    // the low mark 10% and the goal 40% of the budget.
    gBudget = used + kMiB / 2;
    const uint64_t goal = static_cast<uint64_t>(static_cast<float>(gBudget) * 0.4f);
    HandleObjectCache::HandleLowMemory(1);
    int unloaded = 0;
    for (int i = 0; i < kResources; ++i) {
        unloaded += Loaded(i) ? 0 : 1;
    }
    // The oldest go first, and enough of them to reach the goal.
    EXPECT_GE(static_cast<uint64_t>(unloaded) * kMiB + kMiB / 2, std::min<uint64_t>(goal, kResources * kMiB));
    for (int i = 0; i < unloaded; ++i) {
        EXPECT_FALSE(Loaded(i)) << i;
    }
    for (int i = unloaded; i < kResources; ++i) {
        EXPECT_TRUE(Loaded(i)) << i;
    }
}

TEST_F(HandleObjectCachePolicyTest, UpdateAdvancesTheClockAndSetsUpTheVideoQueue) {
    gDelta = 0.25f;
    gScale = 2.0f;
    const float start = mpCache->mClock.mValue;
    mpCache->Update();
    EXPECT_FLOAT_EQ(mpCache->mClock.mValue, start + 0.5f);
    EXPECT_FLOAT_EQ(mpCache->mfPublishedClock.load(), mpCache->mClock.mValue);
    EXPECT_EQ(mpCache->mpVideoUnloadQueue, nullptr);
    EXPECT_EQ(mpCache->mUnloadQueue.miMode, 2);
    EXPECT_FALSE(mpCache->IsVideoMemoryLow());

    gVideoSize = 100 * kMiB;
    mpCache->Update();
    ASSERT_NE(mpCache->mpVideoUnloadQueue, nullptr);
    EXPECT_EQ(mpCache->mpVideoUnloadQueue->miMode, 1);
    EXPECT_EQ(mpCache->mUnloadQueue.miMode, 0);
    gVideoAllocated = 96 * kMiB;
    EXPECT_TRUE(mpCache->IsVideoMemoryLow());
    gVideoAllocated = 90 * kMiB;
    EXPECT_FALSE(mpCache->IsVideoMemoryLow());
}

TEST_F(HandleObjectCachePolicyTest, ReclaimVideoUnloadsOnlyVideoResourcesOldestFirst) {
    LoadAllByAge(3000);
    std::vector<Handle<VideoResource>> video;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "policy" + std::to_string(i) + ".videores";
        mLocation.Put(name, {1});
        gFrame = 500 + 10 * i;
        video.emplace_back(name.c_str());
        ASSERT_NE(video.back().GetObject(), nullptr);
    }
    gFrame = 3000;
    EXPECT_TRUE(HandleObjectCachePolicy::IsVideoResourceClass(GetMetaClassDescription<VideoResource>()));
    EXPECT_FALSE(HandleObjectCachePolicy::IsVideoResourceClass(GetMetaClassDescription<DirectResource>()));
    EXPECT_EQ(HandleObjectCachePolicy::GetVideoDataSize(video[0].GetHandleObjectInfo()->GetObjectPointer(),
                                                        GetMetaClassDescription<VideoResource>()),
              kVideoObjectBytes);

    HandleObjectCachePolicy::Hooks hooks;
    hooks.mpGetVideoSize = &TestVideoSize;
    hooks.mpGetVideoAllocated = &VideoInUse;
    hooks.mpGetHeapBudget = &TestBudget;
    hooks.mpGetHeapAllocated = &TestHeapAllocated;
    HandleObjectCachePolicy::SetHooks(hooks);
    gVideoSize = 64 * kMiB;

    // Two objects' worth: the two least recently used video resources go, nothing else.
    mpCache->ReclaimVideo(2 * kVideoObjectBytes, false);
    EXPECT_EQ(video[0].GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_EQ(video[1].GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_NE(video[2].GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_NE(video[3].GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_EQ(LoadedSet(), std::vector<bool>(kResources, true));
    video.clear();
}

// A reclaim pauses the job class that loads resources; a job of that class waiting for its
// load on the main thread must not keep the pause from holding: the reclaim runs the load
// while it waits, the job finishes, and the reclaim goes on.
TEST_F(HandleObjectCachePolicyTest, ReclaimHeapRunsTheLoadsPausedJobsWaitFor) {
    const bool madeEvents = SyncEventPool::Create();
    ASSERT_TRUE(JobScheduler::Create(2));
    MTQueuedActionQueues::Initialize();
    struct JobState {
        std::atomic<bool> mStarted{false};
        std::atomic<bool> mLoaded{false};
    } state;
    auto* job = new GenericJob(
        [](void* userData, JobWorker*) {
            auto* jobState = static_cast<JobState*>(userData);
            Handle<DirectResource> handle(Name(0).c_str());
            jobState->mStarted.store(true);
            jobState->mLoaded.store(handle.GetObject() != nullptr); // waits for the main thread
        },
        &state);
    job->SetClass(1);
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobScheduler::SubmitJob(job, true);
    while (!state.mStarted.load()) {
        SleepMilliseconds(1);
    }
    SleepMilliseconds(5); // the job is now waiting for its load
    mpCache->ReclaimHeap(kMiB, -1, false);
    EXPECT_EQ(JobScheduler::WaitForJobs(handle), 0);
    EXPECT_TRUE(state.mLoaded.load());
    handle = JobHandleBase();
    MTQueuedActionQueues::Shutdown();
    JobScheduler::Destroy();
    if (madeEvents) {
        SyncEventPool::Destroy();
    }
}

TEST_F(HandleObjectCachePolicyTest, ScenesAndMarkedDialogsKeepTheirOwnRules) {
    LoadAllByAge(2000);
    mLocation.Put("policy.policyscene", {1});
    mLocation.Put("policy.policydlg", {2});
    gFrame = 50;
    Handle<SceneClassResource> scene("policy.policyscene");
    ASSERT_NE(scene.GetObject(), nullptr);
    Handle<DialogClassResource> dialog("policy.policydlg");
    ASSERT_NE(dialog.GetObject(), nullptr);
    dialog.GetHandleObjectInfo()->SetMarkedFlag(true);
    mHandles[0].GetHandleObjectInfo()->SetMarkedFlag(true);
    gFrame = 2000;
    auto queued = [](const HandleBase& handle) {
        return handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eQueuedForUnload);
    };

    // The periodic pass (not forced) leaves marked records out, except dialogs.
    mpCache->Update();
    EXPECT_TRUE(queued(dialog));
    EXPECT_FALSE(queued(mHandles[0]));
    EXPECT_TRUE(queued(scene));
    EXPECT_TRUE(queued(mHandles[1]));

    // ReclaimOld spares marked records but marked dialogs, and takes scenes like the rest.
    mpCache->ReclaimOld(0, false);
    EXPECT_EQ(dialog.GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_EQ(scene.GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_EQ(LoadedSet(), (std::vector<bool>{true, false, false, false, false, false, false, false}));

    // An urgent heap reclaim asking for everything takes the marked record, never the scene.
    ASSERT_NE(scene.GetObject(), nullptr);
    mpCache->ReclaimHeap(100 * kMiB, -1, true);
    EXPECT_NE(scene.GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_FALSE(Loaded(0));
}

} // namespace handle_object_cache_policy_test
