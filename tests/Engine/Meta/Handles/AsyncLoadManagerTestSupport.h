// Helpers of the asynchronous loader tests: a resource that may name another one (its reads can
// be gated, fail under memory pressure or fail their second pass), a stand-in for sound event
// data, the stepped game clock, the hook records, and the fixture over a memory location, the
// real job scheduler and the loader.
#pragma once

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
#include <thread>
#include <vector>

namespace async_load_manager_test {

using handle_test::ByteVector;
using handle_test::MemoryLocation;

// Values with a meaning to LinkResource's reader.
constexpr int32_t kGated = -4;           // the read waits until the gate opens
constexpr int32_t kPressure = -3;        // the read reports memory pressure while failures remain
constexpr int32_t kSecondPassFails = -2; // the second pass fails
constexpr int32_t kNotesUrgency = -5;    // the read notes the urgency its stream reads with

inline std::atomic<bool> gGateOpen{true};
inline std::atomic<int32_t> gGatedReads{0};
inline std::atomic<int32_t> gPressureFailures{0};
inline std::atomic<int32_t> gLinkLive{0};
inline std::atomic<int32_t> gNotedPriority{0};
inline std::atomic<float> gNotedTime{0.0f};
inline std::mutex gOrderMutex;
inline std::vector<int32_t> gSecondPassOrder;
inline MemoryLocation* gpLinkLocation = nullptr;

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
        if (self->mValue == kNotesUrgency) {
            gNotedPriority = stream->mRequestPriority;
            gNotedTime = stream->mfRequestTime;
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

} // namespace async_load_manager_test

ENGINE_TYPE_NAME_AS(async_load_manager_test::LinkResource, "AsyncLoadTest::LinkResource");
ENGINE_TYPE_NAME_AS(async_load_manager_test::BulkResource, "AsyncLoadTest::BulkResource");
ENGINE_TYPE_NAME_AS(async_load_manager_test::SoundEventStandIn, "SoundEventData");

namespace async_load_manager_test {

inline ByteVector LinkBytes(int32_t value, const char* link = "") {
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
inline std::atomic<float> gNow{0.0f};
inline float ReadClock() {
    return gNow.load();
}

// Hook records.
inline std::atomic<int32_t> gCallbacks{0};
inline std::atomic<int32_t> gReleases{0};
inline std::atomic<bool> gTextureStreaming{false};
inline std::atomic<int32_t> gTouched{0};
inline std::vector<AsyncLoadManager::SoundPreload> gSounds;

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
        AsyncLoadManager::Validate();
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

} // namespace async_load_manager_test
