// The asynchronous loader through a memory location, the real job scheduler and a stepped game
// clock: single loads and their refusals, raising a load under way, and dependencies met while
// reading (also cyclic ones and property-set parents). Finishing, failures, waiting, batches
// and shut-down are in AsyncLoadManagerBatchTest.cpp.
#include "AsyncLoadManagerTestSupport.h"

#include <gtest/gtest.h>

namespace async_load_manager_test {

TEST_F(AsyncLoadManagerTest, LoadsInTheBackgroundAndAttachesOnUpdate) {
    mLocation.Put("a.linkres", LinkBytes(7));
    HandleObjectInfo* info = Record("a.linkres");
    const int32_t refs = info->GetRefCount();

    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    EXPECT_TRUE(info->HasAsyncLoad());
    EXPECT_EQ(info->GetRefCount(), refs + 1) << "the load holds the record";
    // A second request for the same record joins the load under way.
    EXPECT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    WaitForCompleted(1);
    EXPECT_EQ(info->GetObjectPointer(), nullptr) << "attached only on the main thread's step";
    AsyncLoadManager::Validate(); // the completed record waits in the queue

    AsyncLoadManager::Update();
    ASSERT_NE(ObjectOf(info), nullptr);
    EXPECT_EQ(ObjectOf(info)->mValue, 7);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoading | HandleObjectInfo::eLoadPending));
    EXPECT_FALSE(info->HasAsyncLoad());
    EXPECT_EQ(info->GetRefCount(), refs);
    EXPECT_EQ(mLocation.OpenReads(), 1);
    EXPECT_EQ(AsyncLoadManager::GetPendingCount(), 0);
}

// A caller that spins on Update until the pending and then the completed count read 0 (as a
// loading screen does) finds every record attached, while job threads keep completing reads
// as the main thread finishes others. (A record is counted as completed before it leaves the
// pending count, so the two counts never both read 0 while one is still to be finished.)
TEST_F(AsyncLoadManagerTest, SpinningUntilTheCountsReadZeroMissesNoLoad) {
    constexpr int32_t kRounds = 4;
    constexpr int32_t kCount = 250;
    for (int32_t round = 0; round < kRounds; ++round) {
        std::vector<HandleObjectInfo*> records;
        for (int32_t i = 0; i < kCount; ++i) {
            const std::string name = "spin" + std::to_string(round) + "_" + std::to_string(i) + ".linkres";
            mLocation.Put(name, LinkBytes(i));
            records.push_back(Record(name.c_str()));
            ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(records.back()), Request(0, 0.0f)));
        }
        while (AsyncLoadManager::GetPendingCount() != 0 || AsyncLoadManager::GetCompletedCount() != 0) {
            AsyncLoadManager::Update();
            AsyncLoadManager::Validate(); // beside the job threads' completions
        }
        for (int32_t i = 0; i < kCount; ++i) {
            ASSERT_NE(ObjectOf(records[i]), nullptr) << "round " << round << ", record " << i;
            EXPECT_EQ(ObjectOf(records[i])->mValue, i);
            EXPECT_FALSE(records[i]->HasAsyncLoad());
        }
    }
}

// Reads whose bytes come from containers wait for the chunk jobs as the worker they run on,
// giving its place up: with more such reads than places (two groups here), the chunk jobs
// still find a place and every read finishes.
TEST_F(AsyncLoadManagerTest, ReadsThatWaitForChunkJobsGiveTheirPlaceUp) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
        text += "line " + std::to_string(i * 7919 % 100003) + " of a long text\n";
    }
    BulkResource object;
    object.mText = String(text.c_str());
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bulk bytes"), nullptr);
    MetaStream meta;
    const bool compress = true;
    ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    ASSERT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<BulkResource>()),
              MetaOpResult_Succeed);
    meta.Close();
    const ByteVector bytes = handle_test::ReadAllBytes(stream);
    ASSERT_LT(bytes.size(), text.size() / 2) << "the section is stored deflated";

    std::vector<HandleObjectInfo*> records;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "bulk" + std::to_string(i) + ".bulkres";
        mLocation.Put(name.c_str(), bytes);
        mHandles.push_back(HandleObjectCache::FindOrCreateInfo(
            mLocation.GetAddress().MakeChild(Symbol(name.c_str())), GetMetaClassDescription<BulkResource>()));
        records.push_back(mHandles.back().GetHandleObjectInfo());
    }
    for (HandleObjectInfo* info : records) {
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    }
    RunUntilIdle();
    for (HandleObjectInfo* info : records) {
        auto* loaded = static_cast<BulkResource*>(info->GetObjectPointer());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->mText.length(), text.size());
    }
}

TEST_F(AsyncLoadManagerTest, RefusedRequestsStartNothing) {
    mLocation.Put("loaded.linkres", LinkBytes(1));
    mLocation.Put("failed.linkres", LinkBytes(2));
    HandleObjectInfo* loaded = Record("loaded.linkres");
    ASSERT_TRUE(loaded->Load(BlowfishPtr()));
    HandleObjectInfo* failed = Record("failed.linkres");
    failed->MarkLoadFailed();
    ResourceAddress memoryAddress;
    memoryAddress.InitFromNameAndScheme(Symbol("mem.linkres"), eResourceScheme_CVCache);
    HandleBase memoryOnly =
        HandleObjectCache::FindOrCreateInfo(memoryAddress, GetMetaClassDescription<LinkResource>());
    const int32_t reads = mLocation.OpenReads();

    HandleObjectInfo* const cases[] = {nullptr, loaded, failed, memoryOnly.GetHandleObjectInfo(),
                                       HandleObjectCache::GetNullInfo()};
    for (HandleObjectInfo* info : cases) {
        EXPECT_FALSE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
        if (info != nullptr) {
            EXPECT_FALSE(info->HasAsyncLoad());
        }
    }
    EXPECT_EQ(mLocation.OpenReads(), reads);
    EXPECT_EQ(AsyncLoadManager::GetPendingCount(), 0);

    // The loaded record is still told it is wanted: use stamp, keep count, times.
    handle_test::TestFrame() = 500;
    gNow = 10.0f;
    AsyncLoadRequest keep = Request(0, 2.0f);
    keep.mKeepBatches = 3;
    keep.mfEndTime = -1.0f;
    loaded->mfPreloadTime = 0.0f;
    EXPECT_FALSE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(loaded), keep));
    EXPECT_EQ(loaded->miLastUsedFrame.load(), 500);
    EXPECT_EQ(loaded->miKeepUntilBatch, HandleObjectCache::GetPreloadBatch() + 3);
    EXPECT_FLOAT_EQ(loaded->mfPreloadTime, 12.0f);
    EXPECT_FLOAT_EQ(loaded->mfPreloadClockTime, 0.0f) << "no end time becomes 0";
}

TEST_F(AsyncLoadManagerTest, AnUrgentSecondRequestRaisesTheLoadAndALaterOneChangesNothing) {
    gGateOpen = false;
    mLocation.Put("slow.linkres", LinkBytes(kGated));
    HandleObjectInfo* info = Record("slow.linkres");
    gNow = 100.0f;
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(-1, 10.0f)));
    AsyncLoadInfo* record = info->mpAsyncLoadInfo.load();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mPriority, -1);
    EXPECT_FLOAT_EQ(record->mfTime, 110.0f);

    struct Case {
        int32_t priority;
        float start;
        int32_t expectPriority;
        float expectTime;
    };
    const Case cases[] = {
        {-1, 20.0f, -1, 110.0f}, // later and not more urgent: unchanged
        {-1, 5.0f, -1, 105.0f},  // earlier
        {1, 50.0f, 1, 105.0f},   // higher priority, later deadline: only the priority rises
        {0, 1.0f, 1, 101.0f},    // earlier, lower priority: only the deadline moves
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(c.priority, c.start)));
        EXPECT_EQ(info->mpAsyncLoadInfo.load(), record) << "one load per record";
        EXPECT_EQ(record->mPriority, c.expectPriority);
        EXPECT_FLOAT_EQ(record->mfTime, c.expectTime);
    }
    gGateOpen = true;
    RunUntilIdle();
    EXPECT_EQ(ObjectOf(info)->mValue, kGated);
    EXPECT_EQ(mLocation.OpenReads(), 1);
}

// A load raised before its job starts reads its stream with the raised urgency, not the one
// it was submitted with (the stream's reads and a texture's mip streaming order by it).
TEST_F(AsyncLoadManagerTest, AReadStartsWithTheUrgencyTheRecordHasWhenItsJobRuns) {
    mLocation.Put("raised.linkres", LinkBytes(kNotesUrgency));
    HandleObjectInfo* info = Record("raised.linkres");
    gNow = 100.0f;
    gNotedPriority = 99;
    JobScheduler::PauseClass(1); // the read job stays queued
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(-1, 10.0f)));
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(1, 1.0f)));
    EXPECT_EQ(gNotedPriority.load(), 99) << "the read has not started";
    JobScheduler::ResumeClass(1);
    RunUntilIdle();
    ASSERT_NE(ObjectOf(info), nullptr);
    EXPECT_EQ(gNotedPriority.load(), 1);
    EXPECT_FLOAT_EQ(gNotedTime.load(), 101.0f);
}

TEST_F(AsyncLoadManagerTest, DependenciesFinishBeforeTheRecordThatNeedsThem) {
    // a -> b -> c, all met while reading on job threads.
    mLocation.Put("a.linkres", LinkBytes(1, "b.linkres"));
    mLocation.Put("b.linkres", LinkBytes(2, "c.linkres"));
    mLocation.Put("c.linkres", LinkBytes(3));
    HandleObjectInfo* a = Record("a.linkres");
    gNow = 50.0f;
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(a), Request(0, 0.0f)));
    RunUntilIdle();

    ASSERT_NE(ObjectOf(a), nullptr);
    EXPECT_TRUE(ObjectOf(a)->mbLinkReadyAtSecondPass);
    HandleObjectInfo* b = ObjectOf(a)->mhLink.GetHandleObjectInfo();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(ObjectOf(b), nullptr);
    EXPECT_TRUE(ObjectOf(b)->mbLinkReadyAtSecondPass);
    HandleObjectInfo* c = ObjectOf(b)->mhLink.GetHandleObjectInfo();
    ASSERT_NE(ObjectOf(c), nullptr);
    EXPECT_EQ(ObjectOf(c)->mValue, 3);
    EXPECT_EQ(gSecondPassOrder, (std::vector<int32_t>{3, 2, 1}));
    // The dependency was read once, by the loader.
    EXPECT_EQ(mLocation.OpenReads(), 3);
}

TEST_F(AsyncLoadManagerTest, ResourcesThatReferToEachOtherBothLoad) {
    // x -> y -> x, and a record that names itself: no record may wait for itself.
    mLocation.Put("x.linkres", LinkBytes(1, "y.linkres"));
    mLocation.Put("y.linkres", LinkBytes(2, "x.linkres"));
    mLocation.Put("self.linkres", LinkBytes(3, "self.linkres"));
    HandleObjectInfo* x = Record("x.linkres");
    HandleObjectInfo* self = Record("self.linkres");
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(x), Request(0, 0.0f)));
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(self), Request(0, 0.0f)));
    RunUntilIdle();
    ASSERT_NE(ObjectOf(x), nullptr);
    EXPECT_NE(ObjectOf(Record("y.linkres")), nullptr);
    EXPECT_NE(ObjectOf(self), nullptr);
}

TEST_F(AsyncLoadManagerTest, PropertySetParentsLoadAsDependencies) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    auto bytesOf = [&](PropertySet& set) {
        Ptr<DataStream> stream = CreateMemoryStream(Symbol("async load prop"), nullptr);
        MetaStream meta;
        const bool compress = false;
        EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
        EXPECT_EQ(Meta::SerializeObject(&meta, &set, setType), MetaOpResult_Succeed);
        meta.Close();
        return handle_test::ReadAllBytes(stream);
    };
    // Written while the parent does not exist yet, so that nothing is loaded before the test.
    ByteVector childBytes;
    {
        PropertySet child;
        child.SetKeyValue<int32_t>(Symbol("own"), 1);
        child.InsertParentInfo(Handle<PropertySet>("base.prop"), false, nullptr, false);
        childBytes = bytesOf(child);
        child.ClearParents(0);
    }
    PropertySet base;
    base.SetKeyValue<int32_t>(Symbol("inherited"), 9);
    mLocation.Put("base.prop", bytesOf(base));
    mLocation.Put("child.prop", childBytes);
    Handle<PropertySet> baseHandle("base.prop");
    baseHandle.GetHandleObjectInfo()->MarkForRevert(); // the write's failed look-up is forgotten
    Handle<PropertySet> childHandle("child.prop");

    ASSERT_TRUE(AsyncLoadManager::LoadAsync(childHandle, Request(0, 0.0f)));
    RunUntilIdle();
    HandleObjectInfo* childInfo = childHandle.GetHandleObjectInfo();
    HandleObjectInfo* baseInfo = baseHandle.GetHandleObjectInfo();
    ASSERT_TRUE(childInfo->HasFlags(HandleObjectInfo::eLoaded));
    ASSERT_TRUE(baseInfo->HasFlags(HandleObjectInfo::eLoaded)) << "the parent came with the child";
    auto* set = static_cast<PropertySet*>(childInfo->GetObjectPointer());
    ASSERT_NE(set->GetKeyValue<int32_t>(Symbol("inherited")), nullptr);
    EXPECT_EQ(*set->GetKeyValue<int32_t>(Symbol("inherited")), 9);
}

TEST_F(AsyncLoadManagerTest, PropertySetsThatAreEachOthersParentsLoad) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    auto bytesOf = [&](const char* key, const char* parent) {
        PropertySet set;
        set.SetKeyValue<int32_t>(Symbol(key), 1);
        set.InsertParentInfo(Handle<PropertySet>(parent), false, nullptr, false);
        Ptr<DataStream> stream = CreateMemoryStream(Symbol("async load prop"), nullptr);
        MetaStream meta;
        const bool compress = false;
        EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
        EXPECT_EQ(Meta::SerializeObject(&meta, &set, setType), MetaOpResult_Succeed);
        meta.Close();
        set.ClearParents(0);
        return handle_test::ReadAllBytes(stream);
    };
    const ByteVector a = bytesOf("a", "b.prop");
    const ByteVector b = bytesOf("b", "a.prop");
    mLocation.Put("a.prop", a);
    mLocation.Put("b.prop", b);
    Handle<PropertySet> aHandle("a.prop");
    Handle<PropertySet> bHandle("b.prop");
    for (HandleObjectInfo* info : {aHandle.GetHandleObjectInfo(), bHandle.GetHandleObjectInfo()}) {
        info->MarkForRevert(); // the writes' failed look-ups are forgotten
    }
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(aHandle, Request(0, 0.0f)));
    RunUntilIdle();
    EXPECT_TRUE(aHandle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(bHandle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
}

} // namespace async_load_manager_test
