// The asynchronous loader's per-call finishing budget and the completed queue's order, failures,
// waiting from HandleObjectInfo::Load, batches (stack and heap, textures, sounds) and shut-down
// with reads in flight.
#include "AsyncLoadManagerTestSupport.h"

#include <gtest/gtest.h>

namespace async_load_manager_test {

// All 100 records share one deadline, so the number finished per call depends only on how far the
// clock is from it and how many records are waiting.
TEST_F(AsyncLoadManagerTest, FinishingIsBudgetedByHowSoonRecordsAreNeeded) {
    constexpr int32_t kCount = 100;
    // The clock is set before the requests because a request's start time counts from it: 0 + 10
    // gives every record the deadline 10.
    gNow = 0.0f;
    std::vector<HandleObjectInfo*> records;
    for (int32_t i = 0; i < kCount; ++i) {
        const std::string name = "budget" + std::to_string(i) + ".linkres";
        mLocation.Put(name, LinkBytes(i));
        records.push_back(Record(name.c_str()));
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(records.back()), Request(0, 10.0f)));
    }
    // Every read must be in the completed queue before the first step, or the share finished per
    // call would vary with the speed of the job threads.
    WaitForCompleted(kCount);
    auto loaded = [&] {
        return std::count_if(records.begin(), records.end(),
                             [](HandleObjectInfo* info) { return info->GetObjectPointer() != nullptr; });
    };
    // 10 s ahead: 0.05 / 10 x 100 = 0.5, so one record per call.
    AsyncLoadManager::ProcessCompletedLoads();
    EXPECT_EQ(loaded(), 1);
    AsyncLoadManager::ProcessCompletedLoads();
    EXPECT_EQ(loaded(), 2);
    // 0.5 s ahead: everything.
    gNow = 9.5f;
    // No new request is made here. Moving the clock alone brings the same deadline of 10 within
    // 0.5 s, which shows that the budget is worked out afresh at each call; the 98 records left
    // then go in one step.
    AsyncLoadManager::ProcessCompletedLoads();
    EXPECT_EQ(loaded(), kCount);
    EXPECT_EQ(AsyncLoadManager::GetCompletedCount(), 0);
}

TEST_F(AsyncLoadManagerTest, CompletedRecordsAreFinishedInDeadlineOrder) {
    // Deadlines far ahead, so each call finishes one record: the first to complete, then the
    // heap's order.
    constexpr int32_t kCount = 31;
    for (int32_t i = 0; i < kCount; ++i) {
        // 17 and 31 have no common factor, so no deadline occurs twice: i = 0 gives 100, i = 1
        // gives 117, i = 2 gives 100 + 34 % 31 = 103. Requests thus arrive out of deadline order.
        const int32_t deadline = 100 + (i * 17) % kCount; // a permutation of 100 .. 130
        const std::string name = "order" + std::to_string(i) + ".linkres";
        // The deadline is also stored as the object's value, so the values collected in
        // gSecondPassOrder can be read directly as deadlines.
        mLocation.Put(name, LinkBytes(deadline));
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(Record(name.c_str())),
                                                Request(0, static_cast<float>(deadline))));
    }
    WaitForCompleted(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        AsyncLoadManager::ProcessCompletedLoads();
        // Checking the size after each call proves that exactly one record was finished by it. A
        // call that finished two would blur the order under test.
        ASSERT_EQ(static_cast<int32_t>(gSecondPassOrder.size()), i + 1);
    }
    ASSERT_EQ(static_cast<int32_t>(gSecondPassOrder.size()), kCount);
    // The first entry is whichever read happened to complete first, which the job threads decide,
    // so the sorted range starts at the second. The other 30 must ascend.
    EXPECT_TRUE(std::is_sorted(gSecondPassOrder.begin() + 1, gSecondPassOrder.end()));
}

TEST_F(AsyncLoadManagerTest, FailuresMarkTheRecordOrLeaveItLoadable) {
    // The data ends two bytes after the four tag letters, so the file exists and opens but holds
    // no whole resource.
    mLocation.Put("corrupt.linkres", ByteVector{'6', 'V', 'S', 'M', 1, 2});
    mLocation.Put("second.linkres", LinkBytes(kSecondPassFails));
    mLocation.Put("pressure.linkres", LinkBytes(kPressure));
    // absent.linkres is never put in the location. It therefore serves twice: as a record that
    // fails by itself and as the missing dependency of this one.
    mLocation.Put("dangling.linkres", LinkBytes(5, "absent.linkres"));
    HandleObjectInfo* absent = Record("absent.linkres");
    HandleObjectInfo* corrupt = Record("corrupt.linkres");
    HandleObjectInfo* second = Record("second.linkres");
    HandleObjectInfo* pressure = Record("pressure.linkres");
    HandleObjectInfo* dangling = Record("dangling.linkres");
    // A single failure is armed, so the background load uses it up and the plain Load further down
    // succeeds on the same bytes.
    gPressureFailures = 1;
    for (HandleObjectInfo* info : {absent, corrupt, second, pressure, dangling}) {
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    }
    RunUntilIdle();

    for (HandleObjectInfo* info : {absent, corrupt, second}) {
        EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoadFailed)) << info->GetObjectName().GetCRC();
        EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoadPending | HandleObjectInfo::eLoaded));
        EXPECT_EQ(info->GetObjectPointer(), nullptr);
    }
    // Memory pressure: nothing attached, not failed; the next load reads it.
    EXPECT_EQ(pressure->GetObjectPointer(), nullptr);
    EXPECT_FALSE(pressure->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_TRUE(pressure->Load(BlowfishPtr()));
    EXPECT_EQ(ObjectOf(pressure)->mValue, kPressure);
    // A missing dependency does not hold its parent back.
    ASSERT_NE(ObjectOf(dangling), nullptr);
    // The flag is false because the second pass ran while the link had no object, which shows that
    // the parent was finished without it.
    EXPECT_FALSE(ObjectOf(dangling)->mbLinkReadyAtSecondPass);
    // Failed records are not retried.
    EXPECT_FALSE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(absent), Request(0, 0.0f)));
}

TEST_F(AsyncLoadManagerTest, LoadWaitsForTheLoadUnderWayAndMakesItUrgent) {
    // The gate is closed before the request. Otherwise the read could finish before Load is
    // called, and there would be nothing to wait for.
    gGateOpen = false;
    mLocation.Put("wait.linkres", LinkBytes(kGated));
    HandleObjectInfo* info = Record("wait.linkres");
    gNow = 20.0f;
    // The load starts at priority -1 with the deadline 20 + 100 = 120. Load has to raise it to
    // priority 1 and pull the deadline in to the present time, 20.
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(-1, 100.0f)));

    // The main thread waits inside Load; the message pump shows the raised record and then
    // lets the read go on.
    static HandleObjectInfo* sInfo;
    // The pump lambda captures nothing, so what it reads and what it leaves for the checks is kept
    // in statics.
    static int32_t sSeenPriority;
    static float sSeenTime;
    sInfo = info;
    // These values are neither the submitted urgency nor the raised one, so the checks fail if the
    // pump never saw the record. Statics also outlive a run, hence the reset.
    sSeenPriority = -9;
    sSeenTime = -9.0f;
    AsyncLoadManager::Hooks hooks;
    hooks.mpPumpMessages = [] {
        // The closed gate doubles as a once-only latch: the first call that finds the record notes
        // its urgency and opens the gate, and later calls do nothing. The main thread is inside
        // Load by then, so nothing else in the test could release the read.
        if (AsyncLoadInfo* record = sInfo->mpAsyncLoadInfo.load(); record != nullptr && !gGateOpen.load()) {
            sSeenPriority = record->mPriority;
            sSeenTime = record->mfTime;
            gGateOpen = true;
        }
    };
    AsyncLoadManager::SetHooks(hooks);

    EXPECT_TRUE(info->Load(BlowfishPtr()));
    EXPECT_EQ(sSeenPriority, 1);
    EXPECT_FLOAT_EQ(sSeenTime, 20.0f);
    ASSERT_NE(ObjectOf(info), nullptr);
    EXPECT_EQ(ObjectOf(info)->mValue, kGated);
    EXPECT_EQ(mLocation.OpenReads(), 1) << "the load under way was used, not a second read";
}

// m3 is not added to the batch and is reached only through m1's link, yet it must be loaded when
// the wait returns.
TEST_F(AsyncLoadManagerTest, StackBatchWaitsForEveryMember) {
    mLocation.Put("m1.linkres", LinkBytes(1, "m3.linkres"));
    mLocation.Put("m2.linkres", LinkBytes(2));
    mLocation.Put("m3.linkres", LinkBytes(3));
    MetaClassDescription* type = GetMetaClassDescription<LinkResource>();
    {
        AsyncLoadManager::Batch batch(Symbol("package"), 0, 0.0f);
        for (const char* name : {"m1.linkres", "m2.linkres"}) {
            // The members are asked for at low priority and 30 s ahead, so the wait itself has to
            // bring them in; the test does not let that time pass.
            AsyncLoadManager::AddToBatch(&batch, mLocation.GetAddress().MakeChild(Symbol(name)), type,
                                         Request(-1, 30.0f));
        }
        AsyncLoadManager::SubmitBatch(&batch);
        AsyncLoadManager::WaitForBatch(&batch);
        for (const char* name : {"m1.linkres", "m2.linkres", "m3.linkres"}) {
            EXPECT_NE(Record(name)->GetObjectPointer(), nullptr) << name;
        }
    }
    // The batch has left its scope by now, so the pending count checked next covers what its
    // destruction leaves behind.
    RunUntilIdle();
    EXPECT_EQ(AsyncLoadManager::GetPendingCount(), 0) << "the root went with the batch";
}

TEST_F(AsyncLoadManagerTest, HeapBatchCallsBackOnceItsTexturesHaveStreamed) {
    AsyncLoadManager::Hooks hooks;
    // The address of gCallbacks is only a token here: the hook checks that the batch hands back
    // the very reference it was created with.
    hooks.mpCallScriptFunction = [](void* reference) {
        EXPECT_EQ(reference, &gCallbacks);
        ++gCallbacks;
    };
    hooks.mpReleaseScriptReference = [](void*) { ++gReleases; };
    // LinkResource plays the texture class, so an ordinary test resource is enough to make the
    // batch ask about streaming.
    hooks.mpIsTextureClass = [](MetaClassDescription* type) {
        return type == GetMetaClassDescription<LinkResource>();
    };
    hooks.mpIsTextureStreaming = [](HandleObjectInfo*) { return gTextureStreaming.load(); };
    AsyncLoadManager::SetHooks(hooks);

    // An empty submitted batch calls back in the next step; an unsubmitted one never does.
    AsyncLoadManager::Batch* empty = AsyncLoadManager::CreateBatch(Symbol("empty"), 0, 0.0f, &gCallbacks);
    AsyncLoadManager::Batch* open = AsyncLoadManager::CreateBatch(Symbol("open"), 0, 0.0f, &gCallbacks);
    AsyncLoadManager::SubmitBatch(empty);
    AsyncLoadManager::Update();
    // Two batches exist at this point, so a count of one also shows that the unsubmitted one was
    // passed over.
    EXPECT_EQ(gCallbacks.load(), 1);
    EXPECT_EQ(gReleases.load(), 1);

    mLocation.Put("tex.linkres", LinkBytes(9));
    AsyncLoadManager::Batch* textures = AsyncLoadManager::CreateBatch(Symbol("tex"), 0, 0.0f, &gCallbacks);
    // The flag is raised before the member is added, so the batch cannot complete in a step before
    // streaming is reported.
    gTextureStreaming = true;
    AsyncLoadManager::AddToBatch(textures, mLocation.GetAddress().MakeChild(Symbol("tex.linkres")),
                                 GetMetaClassDescription<LinkResource>(), Request(0, 0.0f));
    AsyncLoadManager::SubmitBatch(textures);
    HandleObjectInfo* texture = Record("tex.linkres");
    // The wait ends as soon as the object is attached. The limit of 30000 sleeps of 1 ms, at least
    // 30 s, turns a lost load into a failed check instead of a hang.
    for (int32_t i = 0; i < 30000 && texture->GetObjectPointer() == nullptr; ++i) {
        AsyncLoadManager::Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(texture->GetObjectPointer(), nullptr);
    // The object is attached already, so one more step gives the batch its chance to call back;
    // only the streaming flag holds it.
    AsyncLoadManager::Update();
    EXPECT_EQ(gCallbacks.load(), 1) << "held back while the texture streams";
    gTextureStreaming = false;
    AsyncLoadManager::Update();
    EXPECT_EQ(gCallbacks.load(), 2);
    EXPECT_EQ(gReleases.load(), 2);
    // The open batch is released by the shut-down without a call.
    (void)open;
    // Releases reach three, one each for the empty, texture and open batches, while calls stay at
    // two.
    AsyncLoadManager::Shutdown();
    EXPECT_EQ(gCallbacks.load(), 2);
    EXPECT_EQ(gReleases.load(), 3);
}

TEST_F(AsyncLoadManagerTest, SoundMembersAreForwardedNotRead) {
    AsyncLoadManager::Hooks hooks;
    // The preload arrives by reference, so it is copied to be examined after the call.
    hooks.mpPreloadSound = [](const AsyncLoadManager::SoundPreload& preload) { gSounds.push_back(preload); };
    AsyncLoadManager::SetHooks(hooks);
    // A sound's start time counts from the cache's published clock, so the request's 2.0 becomes
    // 40 + 2 = 42.
    mpCache->mfPublishedClock = 40.0f;
    MetaClassDescription* type = GetMetaClassDescription<SoundEventStandIn>();
    const ResourceAddress address = mLocation.GetAddress().MakeChild(Symbol("boom.sevent"));

    AsyncLoadManager::Batch batch(Symbol("sounds"), 0, 0.0f);
    AsyncLoadRequest request = Request(0, 2.0f);
    request.mKeepBatches = 2;
    request.mbWait = true;
    AsyncLoadManager::AddToBatch(&batch, address, type, request);
    // The same sound is added again with the skip flag set. The single entry expected below shows
    // that this second call forwards nothing.
    request.mbSkipSound = true;
    AsyncLoadManager::AddToBatch(&batch, address, type, request);

    // The batch is never submitted, so the sound must have been forwarded from within AddToBatch.
    // The check is fatal because the first element is used next.
    ASSERT_EQ(gSounds.size(), 1u);
    const AsyncLoadManager::SoundPreload& sound = gSounds[0];
    EXPECT_TRUE(sound.mbEvent);
    EXPECT_EQ(sound.mName, Symbol("boom.sevent"));
    EXPECT_TRUE(sound.mLocation.Equals(mLocation.GetAddress()));
    EXPECT_EQ(sound.mKeepUntilBatch, HandleObjectCache::GetPreloadBatch() + 2);
    EXPECT_FLOAT_EQ(sound.mfStartTime, 42.0f);
    EXPECT_FLOAT_EQ(sound.mfEndTime, -1.0f);
    EXPECT_TRUE(sound.mbWait);
    EXPECT_EQ(mLocation.OpenReads(), 0);
    EXPECT_EQ(HandleObjectCache::Count(), 0) << "no record is made for a sound";
}

TEST_F(AsyncLoadManagerTest, ShutdownWaitsForReadsInFlightAndAttachesNothing) {
    gGateOpen = false;
    // The gated resource also names a second one, so the read that shut-down waits for has a
    // dependency to deal with too.
    mLocation.Put("late.linkres", LinkBytes(kGated, "late2.linkres"));
    mLocation.Put("late2.linkres", LinkBytes(2));
    HandleObjectInfo* info = Record("late.linkres");
    // The count is taken before the request, which adds a reference of its own, so the last
    // comparison shows that shut-down gave that reference back.
    const int32_t refs = info->GetRefCount();
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    // Shut-down must meet a read that is already running, not one still queued, so the test waits
    // until the read has reached the gate.
    for (int32_t i = 0; i < 30000 && gGatedReads.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(gGatedReads.load(), 1);
    // Shutdown blocks this thread until the read ends, so another thread has to open the gate. The
    // 120 ms delay gives Shutdown time to start waiting first.
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        gGateOpen = true;
    });
    AsyncLoadManager::Shutdown();
    opener.join();
    EXPECT_EQ(AsyncLoadManager::Get(), nullptr);
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    EXPECT_FALSE(info->HasAsyncLoad());
    // An abandoned load is neither a success nor a failure. A failed mark would stop the record
    // from being loaded later.
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoaded));
    EXPECT_EQ(info->GetRefCount(), refs);
    // The record loads normally afterwards.
    EXPECT_TRUE(info->Load(BlowfishPtr()));
}

} // namespace async_load_manager_test
