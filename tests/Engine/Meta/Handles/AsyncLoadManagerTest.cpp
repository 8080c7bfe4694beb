// The asynchronous loader through a memory location, the real job scheduler and a stepped
// game clock: single loads and their refusals, raising a load under way, dependencies met
// while reading, the per-call finishing budget and the completed queue's order, failures,
// waiting from HandleObjectInfo::Load, batches (stack and heap, textures, sounds) and
// shut-down with reads in flight.
#include "Meta/Handles/AsyncLoadManager.h"

#include "HandleTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using handle_test::ByteVector;
using handle_test::MemoryLocation;

// Values with a meaning to LinkResource's reader.
constexpr int32_t kGated = -4;           // the read waits until the gate opens
constexpr int32_t kPressure = -3;        // the read reports memory pressure while failures remain
constexpr int32_t kSecondPassFails = -2; // the second pass fails

std::atomic<bool> gGateOpen{true};
std::atomic<int32_t> gGatedReads{0};
std::atomic<int32_t> gPressureFailures{0};
std::atomic<int32_t> gLinkLive{0};
std::mutex gOrderMutex;
std::vector<int32_t> gSecondPassOrder;
MemoryLocation* gpLinkLocation = nullptr;

// A resource that may name another one: an int32 and the linked resource's name. Reading it
// meets the link as a handle and loads it through HandleObjectInfo::LoadOrQueue, as a reader
// of any resource with handles does; the second pass notes whether the link was loaded.
struct LinkResource {
    int32_t mValue = 0;
    String mLink;
    HandleBase mhLink;
    bool mbLinkReadyAtSecondPass = false;

    LinkResource() { ++gLinkLive; }
    LinkResource(const LinkResource& other)
        : mValue(other.mValue), mLink(other.mLink), mhLink(other.mhLink),
          mbLinkReadyAtSecondPass(other.mbLinkReadyAtSecondPass) {
        ++gLinkLive;
    }
    LinkResource& operator=(const LinkResource&) = default;
    ~LinkResource() { --gLinkLive; }

    static int32_t Serialize(void* object, MetaClassDescription* type, MetaMemberDescription*,
                             void* userData) {
        auto* self = static_cast<LinkResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        if (stream->SerializeInt32(&self->mValue) != 4 || stream->SerializeString(&self->mLink) == 0) {
            return MetaOpResult_Error;
        }
        if (stream->GetMode() != MetaStream::eMetaStream_Read) {
            return MetaOpResult_Succeed;
        }
        if (self->mValue == kGated) {
            ++gGatedReads;
            while (!gGateOpen.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (self->mValue == kPressure && gPressureFailures.load() > 0) {
            --gPressureFailures;
            return MetaOpResult_Failed;
        }
        if (!self->mLink.empty() && gpLinkLocation != nullptr) {
            const ResourceAddress address =
                gpLinkLocation->GetAddress().MakeChild(Symbol(self->mLink.c_str()));
            self->mhLink = HandleObjectCache::FindOrCreateInfo(address, type);
            if (HandleObjectInfo* info = self->mhLink.GetHandleObjectInfo()) {
                info->LoadOrQueue(stream);
            }
        }
        return MetaOpResult_Succeed;
    }

    static int32_t SecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<LinkResource*>(object);
        if (static_cast<MetaStream*>(userData)->GetMode() != MetaStream::eMetaStream_Read) {
            return MetaOpResult_Succeed;
        }
        HandleObjectInfo* link = self->mhLink.GetHandleObjectInfo();
        self->mbLinkReadyAtSecondPass = link == nullptr || link->HasFlags(HandleObjectInfo::eLoaded);
        {
            std::lock_guard<std::mutex> lock(gOrderMutex);
            gSecondPassOrder.push_back(self->mValue);
        }
        return self->mValue == kSecondPassFails ? MetaOpResult_Error : MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<LinkResource>& meta) {
        meta.Extension("linkres")
            .DefaultObjectFunctions()
            .Member<&LinkResource::mValue>("mValue")
            .Operation<MetaOperation_Serialize, &LinkResource::Serialize>()
            .Operation<MetaOperation_SerializeSecondPass, &LinkResource::SecondPass>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

// A class the loader does not read but forwards to the sound system.
struct SoundEventStandIn {
    int32_t mUnused = 0;
    static void DescribeMeta(MetaClassBuilder<SoundEventStandIn>& meta) {
        meta.Flags(MetaFlag_NotAsyncLoaded).DefaultObjectFunctions();
    }
};

// A resource of one long text, written with its section deflated into a container, so that
// reading it waits for the container's chunk jobs.
struct BulkResource {
    String mText;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<BulkResource*>(object);
        return static_cast<MetaStream*>(userData)->SerializeString(&self->mText) != 0 ? MetaOpResult_Succeed
                                                                                      : MetaOpResult_Error;
    }

    static void DescribeMeta(MetaClassBuilder<BulkResource>& meta) {
        meta.Extension("bulkres")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &BulkResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace

ENGINE_TYPE_NAME_AS(LinkResource, "AsyncLoadTest::LinkResource");
ENGINE_TYPE_NAME_AS(BulkResource, "AsyncLoadTest::BulkResource");
ENGINE_TYPE_NAME_AS(SoundEventStandIn, "SoundEventData");

namespace {

ByteVector LinkBytes(int32_t value, const char* link = "") {
    LinkResource object;
    object.mValue = value;
    object.mLink = String(link);
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("async load bytes"), nullptr);
    MetaStream meta;
    const bool compress = false;
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<LinkResource>()),
              MetaOpResult_Succeed);
    meta.Close();
    return handle_test::ReadAllBytes(stream);
}

// The stepped game clock.
std::atomic<float> gNow{0.0f};
float ReadClock() {
    return gNow.load();
}

// Hook records.
std::atomic<int32_t> gCallbacks{0};
std::atomic<int32_t> gReleases{0};
std::atomic<bool> gTextureStreaming{false};
std::atomic<int32_t> gTouched{0};
std::vector<AsyncLoadManager::SoundPreload> gSounds;

class AsyncLoadManagerTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mMadeEvents = SyncEventPool::Create();
        mMadeScheduler = JobScheduler::Create(2);
        mMadeHeap = AsyncLoadingHeap::Create();
        CacheFixture::SetUp();
        HandleObjectCachePolicy::Hooks hooks;
        hooks.mpGetTotalGameTime = &ReadClock;
        HandleObjectCachePolicy::SetHooks(hooks);
        gNow = 0.0f;
        gGateOpen = true;
        gGatedReads = 0;
        gPressureFailures = 0;
        gCallbacks = 0;
        gReleases = 0;
        gTextureStreaming = false;
        gTouched = 0;
        gSounds.clear();
        gSecondPassOrder.clear();
        gpLinkLocation = &mLocation;
        mLiveBefore = gLinkLive.load();
        ASSERT_TRUE(AsyncLoadManager::Initialize());
    }
    void TearDown() override {
        gGateOpen = true;
        AsyncLoadManager::Shutdown();
        AsyncLoadManager::ResetHooks();
        HandleObjectCachePolicy::ResetHooks();
        mHandles.clear();
        gpLinkLocation = nullptr;
        CacheFixture::TearDown();
        EXPECT_EQ(gLinkLive.load(), mLiveBefore);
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

    HandleObjectInfo* Record(const char* name) {
        mHandles.push_back(HandleObjectCache::FindOrCreateInfo(mLocation.GetAddress().MakeChild(Symbol(name)),
                                                               GetMetaClassDescription<LinkResource>()));
        return mHandles.back().GetHandleObjectInfo();
    }
    static LinkResource* ObjectOf(HandleObjectInfo* info) {
        return static_cast<LinkResource*>(info->GetObjectPointer());
    }
    static AsyncLoadRequest Request(int32_t priority, float start) {
        AsyncLoadRequest request;
        request.mPriority = priority;
        request.mfStartTime = start;
        return request;
    }
    // Waits (without finishing anything) until count records wait in the completed queue.
    static void WaitForCompleted(int32_t count) {
        for (int32_t i = 0; i < 30000 && AsyncLoadManager::GetCompletedCount() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(AsyncLoadManager::GetCompletedCount(), count);
    }
    // Runs frames until nothing is pending or waiting.
    static void RunUntilIdle() {
        for (int32_t i = 0; i < 30000; ++i) {
            AsyncLoadManager::Update();
            if (AsyncLoadManager::GetPendingCount() == 0 && AsyncLoadManager::GetCompletedCount() == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "loads did not finish";
    }

    MemoryLocation mLocation{"<AsyncLoadTest>/"};
    std::vector<HandleBase> mHandles;
    bool mMadeEvents = false;
    bool mMadeScheduler = false;
    bool mMadeHeap = false;
    int32_t mLiveBefore = 0;
};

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

TEST_F(AsyncLoadManagerTest, FinishingIsBudgetedByHowSoonRecordsAreNeeded) {
    constexpr int32_t kCount = 100;
    gNow = 0.0f;
    std::vector<HandleObjectInfo*> records;
    for (int32_t i = 0; i < kCount; ++i) {
        const std::string name = "budget" + std::to_string(i) + ".linkres";
        mLocation.Put(name, LinkBytes(i));
        records.push_back(Record(name.c_str()));
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(records.back()), Request(0, 10.0f)));
    }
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
    AsyncLoadManager::ProcessCompletedLoads();
    EXPECT_EQ(loaded(), kCount);
    EXPECT_EQ(AsyncLoadManager::GetCompletedCount(), 0);
}

TEST_F(AsyncLoadManagerTest, CompletedRecordsAreFinishedInDeadlineOrder) {
    // Deadlines far ahead, so each call finishes one record: the first to complete, then the
    // heap's order.
    constexpr int32_t kCount = 31;
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t deadline = 100 + (i * 17) % kCount; // a permutation of 100 .. 130
        const std::string name = "order" + std::to_string(i) + ".linkres";
        mLocation.Put(name, LinkBytes(deadline));
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(Record(name.c_str())),
                                                Request(0, static_cast<float>(deadline))));
    }
    WaitForCompleted(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        AsyncLoadManager::ProcessCompletedLoads();
        ASSERT_EQ(static_cast<int32_t>(gSecondPassOrder.size()), i + 1);
    }
    ASSERT_EQ(static_cast<int32_t>(gSecondPassOrder.size()), kCount);
    EXPECT_TRUE(std::is_sorted(gSecondPassOrder.begin() + 1, gSecondPassOrder.end()));
}

TEST_F(AsyncLoadManagerTest, FailuresMarkTheRecordOrLeaveItLoadable) {
    mLocation.Put("corrupt.linkres", ByteVector{'6', 'V', 'S', 'M', 1, 2});
    mLocation.Put("second.linkres", LinkBytes(kSecondPassFails));
    mLocation.Put("pressure.linkres", LinkBytes(kPressure));
    mLocation.Put("dangling.linkres", LinkBytes(5, "absent.linkres"));
    HandleObjectInfo* absent = Record("absent.linkres");
    HandleObjectInfo* corrupt = Record("corrupt.linkres");
    HandleObjectInfo* second = Record("second.linkres");
    HandleObjectInfo* pressure = Record("pressure.linkres");
    HandleObjectInfo* dangling = Record("dangling.linkres");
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
    EXPECT_FALSE(ObjectOf(dangling)->mbLinkReadyAtSecondPass);
    // Failed records are not retried.
    EXPECT_FALSE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(absent), Request(0, 0.0f)));
}

TEST_F(AsyncLoadManagerTest, LoadWaitsForTheLoadUnderWayAndMakesItUrgent) {
    gGateOpen = false;
    mLocation.Put("wait.linkres", LinkBytes(kGated));
    HandleObjectInfo* info = Record("wait.linkres");
    gNow = 20.0f;
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(-1, 100.0f)));

    // The main thread waits inside Load; the message pump shows the raised record and then
    // lets the read go on.
    static HandleObjectInfo* sInfo;
    static int32_t sSeenPriority;
    static float sSeenTime;
    sInfo = info;
    sSeenPriority = -9;
    sSeenTime = -9.0f;
    AsyncLoadManager::Hooks hooks;
    hooks.mpPumpMessages = [] {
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

TEST_F(AsyncLoadManagerTest, StackBatchWaitsForEveryMember) {
    mLocation.Put("m1.linkres", LinkBytes(1, "m3.linkres"));
    mLocation.Put("m2.linkres", LinkBytes(2));
    mLocation.Put("m3.linkres", LinkBytes(3));
    MetaClassDescription* type = GetMetaClassDescription<LinkResource>();
    {
        AsyncLoadManager::Batch batch(Symbol("package"), 0, 0.0f);
        for (const char* name : {"m1.linkres", "m2.linkres"}) {
            AsyncLoadManager::AddToBatch(&batch, mLocation.GetAddress().MakeChild(Symbol(name)), type,
                                         Request(-1, 30.0f));
        }
        AsyncLoadManager::SubmitBatch(&batch);
        AsyncLoadManager::WaitForBatch(&batch);
        for (const char* name : {"m1.linkres", "m2.linkres", "m3.linkres"}) {
            EXPECT_NE(Record(name)->GetObjectPointer(), nullptr) << name;
        }
    }
    RunUntilIdle();
    EXPECT_EQ(AsyncLoadManager::GetPendingCount(), 0) << "the root went with the batch";
}

TEST_F(AsyncLoadManagerTest, HeapBatchCallsBackOnceItsTexturesHaveStreamed) {
    AsyncLoadManager::Hooks hooks;
    hooks.mpCallScriptFunction = [](void* reference) {
        EXPECT_EQ(reference, &gCallbacks);
        ++gCallbacks;
    };
    hooks.mpReleaseScriptReference = [](void*) { ++gReleases; };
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
    EXPECT_EQ(gCallbacks.load(), 1);
    EXPECT_EQ(gReleases.load(), 1);

    mLocation.Put("tex.linkres", LinkBytes(9));
    AsyncLoadManager::Batch* textures = AsyncLoadManager::CreateBatch(Symbol("tex"), 0, 0.0f, &gCallbacks);
    gTextureStreaming = true;
    AsyncLoadManager::AddToBatch(textures, mLocation.GetAddress().MakeChild(Symbol("tex.linkres")),
                                 GetMetaClassDescription<LinkResource>(), Request(0, 0.0f));
    AsyncLoadManager::SubmitBatch(textures);
    HandleObjectInfo* texture = Record("tex.linkres");
    for (int32_t i = 0; i < 30000 && texture->GetObjectPointer() == nullptr; ++i) {
        AsyncLoadManager::Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(texture->GetObjectPointer(), nullptr);
    AsyncLoadManager::Update();
    EXPECT_EQ(gCallbacks.load(), 1) << "held back while the texture streams";
    gTextureStreaming = false;
    AsyncLoadManager::Update();
    EXPECT_EQ(gCallbacks.load(), 2);
    EXPECT_EQ(gReleases.load(), 2);
    // The open batch is released by the shut-down without a call.
    (void)open;
    AsyncLoadManager::Shutdown();
    EXPECT_EQ(gCallbacks.load(), 2);
    EXPECT_EQ(gReleases.load(), 3);
}

TEST_F(AsyncLoadManagerTest, SoundMembersAreForwardedNotRead) {
    AsyncLoadManager::Hooks hooks;
    hooks.mpPreloadSound = [](const AsyncLoadManager::SoundPreload& preload) { gSounds.push_back(preload); };
    AsyncLoadManager::SetHooks(hooks);
    mpCache->mfPublishedClock = 40.0f;
    MetaClassDescription* type = GetMetaClassDescription<SoundEventStandIn>();
    const ResourceAddress address = mLocation.GetAddress().MakeChild(Symbol("boom.sevent"));

    AsyncLoadManager::Batch batch(Symbol("sounds"), 0, 0.0f);
    AsyncLoadRequest request = Request(0, 2.0f);
    request.mKeepBatches = 2;
    request.mbWait = true;
    AsyncLoadManager::AddToBatch(&batch, address, type, request);
    request.mbSkipSound = true;
    AsyncLoadManager::AddToBatch(&batch, address, type, request);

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
    mLocation.Put("late.linkres", LinkBytes(kGated, "late2.linkres"));
    mLocation.Put("late2.linkres", LinkBytes(2));
    HandleObjectInfo* info = Record("late.linkres");
    const int32_t refs = info->GetRefCount();
    ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    for (int32_t i = 0; i < 30000 && gGatedReads.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(gGatedReads.load(), 1);
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        gGateOpen = true;
    });
    AsyncLoadManager::Shutdown();
    opener.join();
    EXPECT_EQ(AsyncLoadManager::Get(), nullptr);
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    EXPECT_FALSE(info->HasAsyncLoad());
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoaded));
    EXPECT_EQ(info->GetRefCount(), refs);
    // The record loads normally afterwards.
    EXPECT_TRUE(info->Load(BlowfishPtr()));
}

} // namespace
