// Helpers of the preload package tests: the fixture (job scheduler, handle cache over a memory
// location, the asynchronous loader, the package types) with a recorder in place of the loader's
// batch additions, so that a test sees every load a submission asks for, with its request and
// the thread that asked; and builders of keys, vectors and packages.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/Preload/PreloadPackage.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace preload_test {

// One load a submission asked for.
struct AddedLoad {
    // Only the resource name of the address is kept, so two loads of one name from different
    // locations look alike here.
    Symbol mName;
    MetaClassDescription* mpType = nullptr;
    AsyncLoadRequest mRequest;
    // Taken inside the add call itself, so it tells which thread made the request, not which one
    // later reads the record.
    bool mbMainThread = false;
    // This and the two fields below are copied from the batch; they keep their defaults when the
    // add came with a null batch.
    Symbol mBatchContext;
    int32_t mBatchClock = 0;
    float mfBatchTimeBase = 0.0f;
};

// Guards gAdded, which job threads may append to while the test's thread reads or clears it.
inline std::mutex gAddedLock;
inline std::vector<AddedLoad> gAdded;
// Atomic because the hooks that touch this and gParks may run on a different thread from the test
// that sets or reads them.
inline std::atomic<int32_t> gQualityLevel{0};
inline std::atomic<int32_t> gParks{0};
// RecordAdd reads this without the lock, so set it while no submission is running.
inline bool gForwardAdds = false;

// Installed as the package's mpAddToBatch hook by PreloadFixture::SetUp. With gForwardAdds false
// the load is only noted and nothing reaches the loader.
inline void RecordAdd(AsyncLoadManager::Batch* batch, const ResourceAddress& address,
                      MetaClassDescription* type, const AsyncLoadRequest& request) {
    AddedLoad load;
    load.mName = address.GetResourceName();
    load.mpType = type;
    load.mRequest = request;
    load.mbMainThread = IsMainThread();
    if (batch != nullptr) {
        load.mBatchContext = batch->mContext;
        load.mBatchClock = batch->mClockId;
        load.mfBatchTimeBase = batch->mfTimeBase;
    }
    {
        // The lock covers the append alone and is released before the forwarding below, so the
        // loader never runs with gAddedLock held.
        std::lock_guard<std::mutex> lock(gAddedLock);
        gAdded.push_back(load);
    }
    if (gForwardAdds) {
        AsyncLoadManager::AddToBatch(batch, address, type, request);
    }
}

// Returns a copy made under the lock, so a caller can walk it while jobs go on adding.
inline std::vector<AddedLoad> Added() {
    std::lock_guard<std::mutex> lock(gAddedLock);
    return gAdded;
}

inline void ClearAdded() {
    std::lock_guard<std::mutex> lock(gAddedLock);
    gAdded.clear();
}

// Gives the CRC of each name as decimal text, in the order the adds were recorded and with
// duplicates kept. Compare the entries with NameText("..."), not with the plain name.
inline std::vector<std::string> AddedNames() {
    std::vector<std::string> names;
    for (const AddedLoad& load : Added()) {
        names.push_back(std::to_string(load.mName.GetCRC()));
    }
    return names;
}

inline std::string NameText(const char* name) {
    return std::to_string(Symbol(name).GetCRC());
}

// Waits until every submission handed to a job has ended.
inline void WaitForSubmissions() {
    // Sleeps at least 1 ms per round for up to 20,000 rounds, so a stuck submission fails the test
    // after some 20 seconds or more instead of hanging it.
    for (int32_t i = 0; i < 20000 && PreloadPackage::GetLiveSubmissionCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion leaves only this function; a test that must stop here has to check
    // HasFatalFailure() itself.
    ASSERT_EQ(PreloadPackage::GetLiveSubmissionCount(), 0);
}

// A TestResource's file as the engine writes it.
inline handle_test::ByteVector TestResourceFile(int32_t value) {
    handle_test::TestResource object;
    object.mValue = value;
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("preload test bytes"), nullptr);
    MetaStream meta;
    const bool compress = false;
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<handle_test::TestResource>()),
              MetaOpResult_Succeed);
    meta.Close();
    return handle_test::ReadAllBytes(stream);
}

// The plain-name handle of a TestResource; nothing is loaded.
inline HandleBase PlainHandle(const char* name) {
    return HandleObjectCache::FindOrCreateInfo(
        ResourceAddress(eResourceScheme_Locator, Symbol(name), nullptr),
        GetMetaClassDescription<handle_test::TestResource>());
}

inline uint64_t TestClass() {
    return GetMetaClassDescription<handle_test::TestResource>()->mHash;
}

// The qualities go into the first mask word only: 5 sets bits 0 and 2 there, and 0 sets none. The
// type defaults to the TestResource class hash.
inline PreloadPackage::ResourceKey Key(const char* name, bool visible = true, uint32_t qualities = 0,
                                       uint64_t type = TestClass()) {
    PreloadPackage::ResourceKey key;
    key.mResourceName = Symbol(name);
    key.mMetaClassDescriptionCrc = type;
    key.mRenderQualities.mWords[0] = qualities;
    key.mVisible = visible;
    return key;
}

// The key is always a visible one, and the two times are stored as given, without a check that
// earliest comes before latest.
inline PreloadDialogResourceInfo Resource(const char* name, float earliest, float latest,
                                          uint32_t qualities = 0, uint64_t type = TestClass()) {
    PreloadDialogResourceInfo info;
    info.mResourceKey = Key(name, true, qualities, type);
    info.mResourceSeenTimes.mfEarliest = earliest;
    info.mResourceSeenTimes.mfLatest = latest;
    return info;
}

// Each call appends a new entry, even for a node already present, and an empty list still leaves
// an entry with an empty vector.
inline void AddVector(PreloadPackage::RuntimeDataDialog& package, uint64_t node,
                      const std::vector<PreloadDialogResourceInfo>& resources) {
    PreloadDlgObjIdAndResourceVector* entry = package.mDialogResourceVectors.AppendDefault();
    entry->mID = DlgObjID(node);
    for (const PreloadDialogResourceInfo& info : resources) {
        entry->mVector.Push(info);
    }
}

// Also appends without looking for an existing entry of the node. The start and the minimum
// duration are stored unchanged.
inline void AddOffset(PreloadPackage::RuntimeDataDialog& package, uint64_t node, uint64_t chain, float start,
                      float minDuration) {
    PreloadDlgObjIdAndStartNodeOffset* entry = package.mStartNodeOffsets.AppendDefault();
    entry->mID = DlgObjID(node);
    entry->mOffset.mStartNodeChain = DlgObjID(chain);
    entry->mOffset.fStartTimeSeconds = start;
    entry->mOffset.mfMinDurationToPreload = minDuration;
}

// Jobs of class 1 that hold the workers until opened, so that a submission stays queued.
class WorkerGate {
public:
    // Waits until min(jobs, 2) jobs are inside Hold, matching the 2 given to JobScheduler::Create
    // in the fixture. With 3 jobs it waits for two, since the third may stay queued. The wait is
    // bounded and goes on silently when it runs out.
    explicit WorkerGate(int32_t jobs) {
        for (int32_t i = 0; i < jobs; ++i) {
            JobPriority priority;
            priority.mPriority = 1;
            JobHandleBase handle;
            // The jobs keep this raw pointer, so the gate must stay in place until they have
            // ended.
            JobScheduler::SubmitGenericJob(handle, &Hold, this, 1, priority, 0);
            mJobs.push_back(std::move(handle));
        }
        // Every worker that can take one is inside a gate job.
        for (int32_t i = 0; i < 5000 && mInside.load() < std::min<int32_t>(jobs, 2); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~WorkerGate() { Open(); }
    // May be called early by a test and again by the destructor: the second call finds no jobs
    // left to wait for.
    void Open() {
        // Must come before the waits, because a job inside Hold returns only once it sees the
        // flag.
        mOpen.store(true);
        for (JobHandleBase& job : mJobs) {
            JobScheduler::WaitForJobs(job);
        }
        mJobs.clear();
    }

private:
    static void Hold(void* userData, JobWorker*) {
        auto* gate = static_cast<WorkerGate*>(userData);
        gate->mInside.fetch_add(1);
        // Polling with a sleep keeps the worker occupied, which is what holds later work back.
        while (!gate->mOpen.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> mOpen{false};
    // Counts entries and is never lowered, so it says how many jobs have started, not how many are
    // still held.
    std::atomic<int32_t> mInside{0};
    std::vector<JobHandleBase> mJobs;
};

class PreloadFixture : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        // Each Create result is remembered, and TearDown destroys only what was made here, leaving
        // an instance that was already there to its owner.
        mMadeEvents = SyncEventPool::Create();
        mMadeScheduler = JobScheduler::Create(2);
        mMadeHeap = AsyncLoadingHeap::Create();
        CacheFixture::SetUp();
        // A failure here skips the test body, but gtest still runs TearDown.
        ASSERT_TRUE(AsyncLoadManager::Initialize());
        PreloadPackage::RegisterTypes();
        GetMetaClassDescription<handle_test::TestResource>();
        ClearAdded();
        gQualityLevel = 0;
        gParks = 0;
        gForwardAdds = false;
        PreloadPackage::Hooks hooks;
        hooks.mpAddToBatch = &RecordAdd;
        hooks.mpGetQualityLevel = [] { return gQualityLevel.load(); };
        // Only counts the call and returns at once, so no thread is really parked.
        hooks.mpParkRenderThread = [] { gParks.fetch_add(1); };
        PreloadPackage::SetHooks(hooks);
        PreloadPackage::SetLowEndPacks(false);
        PreloadPackage::RuntimeDataDialog::ResetRecentNodes();
    }
    void TearDown() override {
        // Comes first, while the recording hooks are still set and the loader, scheduler and heap
        // exist, since a running submission may use them. The rest is then taken down in roughly
        // the reverse order of SetUp.
        PreloadPackage::DrainSubmissions();
        PreloadPackage::SetHooks(PreloadPackage::Hooks());
        PreloadPackage::SetLowEndPacks(false);
        PreloadPackage::RuntimeDataDialog::ResetRecentNodes();
        AsyncLoadManager::Shutdown();
        AsyncLoadManager::ResetHooks();
        CacheFixture::TearDown();
        if (mMadeHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mMadeScheduler) {
            JobScheduler::Destroy();
        }
        if (mMadeEvents) {
            SyncEventPool::Destroy();
        }
    }

    bool mMadeEvents = false;
    bool mMadeScheduler = false;
    bool mMadeHeap = false;
};

} // namespace preload_test
