// The default resource operations through a memory location: open in its three modes, save,
// copy, delete, embedded resources, loading through the cache from the main thread and from
// other threads, and the asynchronous save.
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

namespace {

using handle_test::ByteVector;
using handle_test::MemoryLocation;

std::atomic<int32_t> gOpsLive{0};
std::atomic<int32_t> gOpsSerialize{0};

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
            .Operation<MetaOperation_ReadFromLocation, &Meta::DefaultCopyResource>()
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

} // namespace

ENGINE_TYPE_NAME_AS(OpsResource, "ResourceOperationsTest::OpsResource");
ENGINE_TYPE_NAME_AS(OwnerResource, "ResourceOperationsTest::OwnerResource");

namespace {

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

ByteVector OpsBytes(int32_t value, const char* text) {
    OpsResource object;
    object.mValue = value;
    object.mText = String(text);
    return BytesOf(object);
}

// Reads the object stored under name at location through the default open.
bool ReadBack(MemoryLocation& location, const char* name, OpsResource& out) {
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

TEST_F(ResourceOperationsTest, OpenModesReportLocationExistenceAndLoad) {
    mLocation.Put("a.opsres", OpsBytes(7, "seven"));
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();

    struct Case {
        int32_t mode;
        const char* name;
        bool withLocation;
        int32_t result;
        bool found;
    };
    const Case cases[] = {
        {ResourceOpenRequest::kModeLocate, "a.opsres", true, MetaOpResult_Succeed, false},
        {ResourceOpenRequest::kModeExists, "a.opsres", true, MetaOpResult_Succeed, true},
        {ResourceOpenRequest::kModeExists, "missing.opsres", true, MetaOpResult_Succeed, false},
        {ResourceOpenRequest::kModeExists, "nowhere.opsres", false, MetaOpResult_Succeed, false},
        {ResourceOpenRequest::kModeLocate, "nowhere.opsres", false, MetaOpResult_Error, false},
        {ResourceOpenRequest::kModeLoad, "missing.opsres", true, MetaOpResult_Error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.name);
        ResourceOpenRequest request;
        request.mMode = c.mode;
        request.mName = Symbol(c.name);
        if (c.withLocation) {
            request.mpLocation = &mLocation;
        }
        EXPECT_EQ(Meta::DefaultOpenResource(nullptr, type, nullptr, &request), c.result);
        EXPECT_EQ(request.mbFound, c.found);
        EXPECT_EQ(request.mpObject, nullptr);
        EXPECT_FALSE(request.mpStream);
    }

    // Load without a location finds it through the search path.
    ResourceOpenRequest request;
    request.mMode = ResourceOpenRequest::kModeLoad;
    request.mName = Symbol("a.opsres");
    ASSERT_EQ(Meta::DefaultOpenResource(nullptr, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_TRUE(request.mbFound);
    EXPECT_EQ(request.mpLocation.Get(), &mLocation);
    EXPECT_FALSE(request.mpStream);
    auto* object = static_cast<OpsResource*>(request.mpObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mValue, 7);
    EXPECT_STREQ(object->mText.c_str(), "seven");
    EXPECT_GT(request.miBytesRead, 0);
    delete object;
}

TEST_F(ResourceOperationsTest, LoadOfDamagedBytesFailsAndMayLeaveAnObject) {
    ByteVector bytes = OpsBytes(7, "a text long enough to cut");
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    // Every cut of the file fails cleanly; cuts inside the object leave a half-read object.
    for (size_t keep = 0; keep < bytes.size(); keep += 3) {
        SCOPED_TRACE(keep);
        mLocation.Put("cut.opsres", ByteVector(bytes.begin(), bytes.begin() + keep));
        ResourceOpenRequest request;
        request.mMode = ResourceOpenRequest::kModeLoad;
        request.mName = Symbol("cut.opsres");
        request.mpLocation = &mLocation;
        EXPECT_EQ(Meta::DefaultOpenResource(nullptr, type, nullptr, &request), MetaOpResult_Error);
        EXPECT_FALSE(request.mpStream);
        delete static_cast<OpsResource*>(request.mpObject);
    }
}

TEST_F(ResourceOperationsTest, ALoadedResourceIsSharedSavedAndReverted) {
    mLocation.Put("shared.opsres", OpsBytes(1, "one"));
    Handle<OpsResource> first("shared.opsres");
    Handle<OpsResource> second("shared.opsres");
    ASSERT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    OpsResource* object = first.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(second.GetObject(), object);
    EXPECT_EQ(mLocation.OpenReads(), 1);
    EXPECT_EQ(object->mValue, 1);

    object->mValue = 2;
    object->mText = String("two");
    ASSERT_TRUE(first.Save());
    OpsResource stored;
    ASSERT_TRUE(ReadBack(mLocation, "shared.opsres", stored));
    EXPECT_EQ(stored.mValue, 2);
    EXPECT_STREQ(stored.mText.c_str(), "two");

    // A revert throws the object away and reads the bytes again.
    mLocation.Put("shared.opsres", OpsBytes(3, "three"));
    ASSERT_TRUE(second.Revert());
    ASSERT_NE(first.GetObject(), nullptr);
    EXPECT_EQ(first.GetObject()->mValue, 3);
    EXPECT_EQ(mLocation.OpenReads(), 3);
}

TEST_F(ResourceOperationsTest, SaveNeedsAWritableExistingResource) {
    OpsResource object;
    object.mValue = 5;
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    ResourceSaveRequest request;
    request.mName = Symbol("new.opsres");
    EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error); // no location
    request.mpLocation = &mLocation;
    EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error); // not prepared
    EXPECT_EQ(mLocation.OpenWrites(), 0);

    mLocation.Put("new.opsres", {});
    ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_EQ(request.mpLocation.Get(), &mLocation);
    EXPECT_EQ(mLocation.Get("new.opsres"), OpsBytes(5, ""));
}

// A save writes a temporary beside the resource, flushes it to the medium, renames it over the
// resource and flushes the location's names; a kind that cannot create is written in place and
// flushed.
TEST_F(ResourceOperationsTest, SaveReplacesTheResourceThroughAFlushedTemporary) {
    OpsResource object;
    object.mValue = 5;
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    mLocation.Put("s.opsres", {1, 2, 3});
    mLocation.ClearJournal();
    ResourceSaveRequest request;
    request.mName = Symbol("s.opsres");
    request.mpLocation = &mLocation;
    ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_EQ(mLocation.Get("s.opsres"), OpsBytes(5, ""));
    const std::vector<std::string> replaced = {"create s.opsres.saving", "write s.opsres.saving",
                                               "flush s.opsres.saving", "rename s.opsres.saving s.opsres",
                                               "flush location"};
    EXPECT_EQ(mLocation.Journal(), replaced);
    EXPECT_FALSE(mLocation.HasResource(Symbol("s.opsres.saving")));

    mLocation.SetInPlaceOnly(true);
    mLocation.ClearJournal();
    object.mValue = 6;
    ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_EQ(mLocation.Get("s.opsres"), OpsBytes(6, ""));
    EXPECT_EQ(mLocation.Journal(), (std::vector<std::string>{"write s.opsres", "flush s.opsres"}));
}

// A save that fails anywhere before its bytes replace the resource leaves the stored bytes as
// they were and no temporary behind; a failed flush fails the save.
TEST_F(ResourceOperationsTest, FailedSaveLeavesTheStoredResourceByteIdentical) {
    struct Case {
        const char* name;
        int32_t value;
        bool inPlace;
        bool failFlush;
        bool failFlushLocation;
        bool kept; // the stored bytes are the old ones afterwards
    };
    const Case cases[] = {
        {"serialization fails", kFailingValue, false, false, false, true},
        {"serialization fails, written in place", kFailingValue, true, false, false, true},
        {"the temporary cannot be flushed", 8, false, true, false, true},
        // Renamed into place already: the new bytes stand, but are not known to be on the medium.
        {"the names cannot be flushed", 8, false, false, true, false},
        {"the resource written in place cannot be flushed", 8, true, true, false, false},
    };
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mLocation.Put("f.opsres", {1, 2, 3});
        mLocation.SetInPlaceOnly(c.inPlace);
        mLocation.SetFailFlush(c.failFlush);
        mLocation.SetFailFlushLocation(c.failFlushLocation);
        mLocation.ClearJournal();
        OpsResource object;
        object.mValue = c.value;
        object.mText = String("a text that makes the failed save longer than the stored one");
        ResourceSaveRequest request;
        request.mName = Symbol("f.opsres");
        request.mpLocation = &mLocation;
        EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error);
        if (c.kept) {
            EXPECT_EQ(mLocation.Get("f.opsres"), (ByteVector{1, 2, 3}));
        }
        EXPECT_FALSE(mLocation.HasResource(Symbol("f.opsres.saving")));
        if (c.value == kFailingValue) {
            EXPECT_TRUE(mLocation.Journal().empty()); // nothing was opened for writing
        }
    }
}

// The same in a real folder: a save whose serialization fails (after writing bytes) leaves the
// stored file as it was; a good one replaces it and leaves no temporary file behind.
TEST_F(ResourceOperationsTest, SaveIntoAFolderKeepsTheFileWhenSerializationFails) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("engine_resource_ops_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "r.opsres", std::ios::binary);
        out << "abc";
    }
    auto fileText = [&](const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ResourceConcreteLocation* owned = nullptr;
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<ResourceOperationsFolder>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        owned = location.Get();
        MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
        OpsResource object;
        object.mValue = kFailingValue;
        object.mText = String("a text that makes the failed save longer than the stored one");
        ResourceSaveRequest request;
        request.mName = Symbol("r.opsres");
        request.mpLocation = location;
        EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error);
        EXPECT_EQ(fileText("r.opsres"), "abc");

        object.mValue = 5;
        object.mText = String();
        ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
        const ByteVector expected = OpsBytes(5, "");
        EXPECT_EQ(fileText("r.opsres"), std::string(expected.begin(), expected.end()));
        EXPECT_FALSE(fs::exists(folder / "r.opsres.saving"));
    }
    delete owned;
    ResourceDirectory::ReleaseAll();
    fs::remove_all(folder);
}

TEST_F(ResourceOperationsTest, CopyRewritesTheSourceAtTheTarget) {
    MemoryLocation& target = mTarget;
    mLocation.Put("src.opsres", OpsBytes(11, "source"));
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();

    ResourceCopyRequest request;
    request.mSourceName = Symbol("src.opsres");
    request.mTargetName = String("dst.opsres");
    request.mpSourceLocation = &mLocation;
    request.mpTargetLocation = &target;
    ASSERT_EQ(Meta::DefaultCopyResource(nullptr, type, nullptr, &request), MetaOpResult_Succeed);
    ASSERT_NE(request.mpNewObject, nullptr);
    EXPECT_EQ(static_cast<OpsResource*>(request.mpNewObject)->mValue, 11);
    delete static_cast<OpsResource*>(request.mpNewObject);
    EXPECT_EQ(target.Get("dst.opsres"), mLocation.Get("src.opsres"));

    // A source that cannot be read leaves the target untouched and reports failure.
    struct Case {
        const char* name;
        ByteVector bytes;
    };
    ByteVector good = OpsBytes(1, "x");
    const Case bad[] = {{"absent.opsres", {}},
                        {"cut.opsres", ByteVector(good.begin(), good.begin() + good.size() / 2)}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) {
            mLocation.Put(c.name, c.bytes);
        }
        target.Put("kept.opsres", OpsBytes(99, "kept"));
        ResourceCopyRequest failing;
        failing.mSourceName = Symbol(c.name);
        failing.mTargetName = String("kept.opsres");
        failing.mpSourceLocation = &mLocation;
        failing.mpTargetLocation = &target;
        const int32_t writesBefore = target.OpenWrites();
        EXPECT_EQ(Meta::DefaultCopyResource(nullptr, type, nullptr, &failing), MetaOpResult_Error);
        EXPECT_EQ(target.OpenWrites(), writesBefore);
        EXPECT_EQ(target.Get("kept.opsres"), OpsBytes(99, "kept"));
        delete static_cast<OpsResource*>(failing.mpNewObject);
    }

    // The byte-for-byte variant.
    ResourceCopyRequest bytes;
    bytes.mSourceName = Symbol("src.opsres");
    bytes.mTargetName = String("raw.opsres");
    bytes.mpSourceLocation = &mLocation;
    bytes.mpTargetLocation = &target;
    EXPECT_TRUE(Meta::CopyResourceBytes(&bytes));
    EXPECT_EQ(target.Get("raw.opsres"), mLocation.Get("src.opsres"));
    bytes.mSourceName = Symbol("absent.opsres");
    EXPECT_FALSE(Meta::CopyResourceBytes(&bytes));
}

TEST_F(ResourceOperationsTest, CopyAndDeleteThroughTheCache) {
    MemoryLocation& target = mTarget;
    mLocation.Put("doc.opsres", OpsBytes(21, "doc"));
    Handle<OpsResource> handle("doc.opsres");
    ASSERT_NE(handle.GetObject(), nullptr);
    ResourceAddressString to = target.GetAddress().MakeChildString(String("doc2.opsres"));
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
    EXPECT_EQ(target.Get("doc2.opsres"), mLocation.Get("doc.opsres"));

    ASSERT_TRUE(HandleObjectCache::DeleteResource(handle));
    EXPECT_FALSE(mLocation.HasResource(Symbol("doc.opsres")));
    EXPECT_EQ(mLocation.Deletes(), 1);

    // Without a location the delete operation refuses and touches nothing.
    ResourceSaveRequest request;
    request.mName = Symbol("doc2.opsres");
    EXPECT_EQ(Meta::DefaultDeleteResource(nullptr, GetMetaClassDescription<OpsResource>(), nullptr, &request),
              MetaOpResult_Error);
    EXPECT_TRUE(target.HasResource(Symbol("doc2.opsres")));
    request.mpLocation = &target;
    EXPECT_EQ(Meta::DefaultDeleteResource(nullptr, GetMetaClassDescription<OpsResource>(), nullptr, &request),
              MetaOpResult_Succeed);
    EXPECT_FALSE(target.HasResource(Symbol("doc2.opsres")));
}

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

} // namespace

namespace {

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

} // namespace
