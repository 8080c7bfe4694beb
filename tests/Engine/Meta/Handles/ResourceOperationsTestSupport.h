// Helpers of the default resource operation tests: a resource handled entirely by the default
// operations (whose serialization can be made to fail after writing), a resource embedding
// it, their bytes, reading back through the default open, and the fixture over memory
// locations and the handle-object cache.
#pragma once

#include "Meta/Handles/ResourceOperations.h"

#include "HandleTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace resource_operations_test {

using handle_test::ByteVector;
using handle_test::MemoryLocation;

inline std::atomic<int32_t> gOpsLive{0};
inline std::atomic<int32_t> gOpsSerialize{0};

// A resource handled entirely by the default operations; its own operation 74 writes an int32
// and a String, and then fails when the value is kFailingValue (a serialization that fails
// after it has written bytes).
constexpr int32_t kFailingValue = -7;

struct OpsResource {
    int32_t mValue = 0;
    String mText;

    OpsResource() { ++gOpsLive; }
    OpsResource(const OpsResource& other) : mValue(other.mValue), mText(other.mText) { ++gOpsLive; }
    OpsResource& operator=(const OpsResource&) = default;
    ~OpsResource() { --gOpsLive; }

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++gOpsSerialize;
        auto* self = static_cast<OpsResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        if (stream->SerializeInt32(&self->mValue) != 4 || stream->SerializeString(&self->mText) == 0) {
            return MetaOpResult_Error;
        }
        return self->mValue == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<OpsResource>& meta) {
        meta.Extension("opsres")
            .DefaultObjectFunctions()
            .Member<&OpsResource::mValue>("mValue")
            .Member<&OpsResource::mText>("mText")
            .Operation<MetaOperation_Serialize, &OpsResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_Save, &Meta::DefaultSave>()
            .Operation<MetaOperation_CopyResource, &Meta::DefaultCopyResource>()
            .Operation<MetaOperation_DeleteResource, &Meta::DefaultDeleteResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

// A resource with an embedded resource member.
struct OwnerResource {
    int32_t mCount = 0;
    OpsResource mEmbedded;

    static void DescribeMeta(MetaClassBuilder<OwnerResource>& meta) {
        meta.Extension("ownerres")
            .DefaultObjectFunctions()
            .Member<&OwnerResource::mCount>("mCount")
            .Member<&OwnerResource::mEmbedded>("mEmbedded", MetaMemberFlag_EmbeddedResource)
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_Save, &Meta::DefaultSave>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace resource_operations_test

ENGINE_TYPE_NAME_AS(resource_operations_test::OpsResource, "ResourceOperationsTest::OpsResource");
ENGINE_TYPE_NAME_AS(resource_operations_test::OwnerResource, "ResourceOperationsTest::OwnerResource");

namespace resource_operations_test {

// The serialized bytes of an object, as the default save writes them.
template <class T>
ByteVector BytesOf(T& object) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("resource operations bytes"), nullptr);
    MetaStream meta;
    const bool compress = false;
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<T>()), MetaOpResult_Succeed);
    meta.Close();
    return handle_test::ReadAllBytes(stream);
}

inline ByteVector OpsBytes(int32_t value, const char* text) {
    OpsResource object;
    object.mValue = value;
    object.mText = String(text);
    return BytesOf(object);
}

// Reads the object stored under name at location through the default open.
inline bool ReadBack(MemoryLocation& location, const char* name, OpsResource& out) {
    ResourceOpenRequest request;
    request.mMode = ResourceOpenRequest::kModeLoad;
    request.mName = Symbol(name);
    request.mpLocation = &location;
    const int32_t result =
        Meta::DefaultOpenResource(nullptr, GetMetaClassDescription<OpsResource>(), nullptr, &request);
    auto* object = static_cast<OpsResource*>(request.mpObject);
    if (object != nullptr) {
        out = *object;
        delete object;
    }
    return result == MetaOpResult_Succeed;
}

class ResourceOperationsTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        // Loads from other threads are posted to the main thread's queues, which an earlier
        // test in the same process may have shut.
        MTQueuedActionQueues::Initialize();
        CacheFixture::SetUp();
        mLiveBefore = gOpsLive.load();
        gOpsSerialize = 0;
    }
    void TearDown() override {
        CacheFixture::TearDown();
        MTQueuedActionQueues::Shutdown();
        EXPECT_EQ(gOpsLive.load(), mLiveBefore);
    }

    // Locations outlive the cache's records that point at them (the cache goes in TearDown).
    MemoryLocation mLocation{"<ResourceOperationsTest>/"};
    MemoryLocation mTarget{"<ResourceOperationsTest target>/"};
    int32_t mLiveBefore = 0;
};

} // namespace resource_operations_test
