// Helpers of the handle and cache tests:
// - MemoryLocation: a concrete location that serves named bytes from memory, counts its
//   opens and keeps what is written to it, standing in for directories and archives;
// - TestResource: a small described resource class (extension "testres") whose objects are
//   read and written through a MetaStream by its own meta-operation 74 (an int32 and a
//   String), for tests that go through the default open and save operations;
// - DirectResource: a resource class (extension "directres") that opens, saves, copies,
//   deletes, caches and destroys itself (meta-operations 25, 68, 70, 71, 72, 73 and 76)
//   without a MetaStream, so that
//   the record and cache tests depend on nothing but the location;
// - CacheFixture: makes the table and the manager for a test and tears them down.
// Counters are process-wide atomics; reset them with ResetCounters at the start of a test.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace handle_test {

using ByteVector = std::vector<uint8_t>;

// Every byte of a stream.
inline ByteVector ReadAllBytes(const Ptr<DataStream>& stream) {
    ByteVector bytes(stream ? stream->GetSize() : 0);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        if (!stream->Read(op)) {
            return {};
        }
        bytes.resize(op.mDoneCount);
    }
    return bytes;
}

// A memory stream holding a copy of bytes.
inline Ptr<DataStream> StreamOfBytes(const ByteVector& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("handle test bytes"), nullptr);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Write(op));
    }
    return stream;
}

// A concrete location over named byte vectors. Its address is the directory address
// {file, name, no parent}, so resources in it have child addresses. Streams opened for
// writing are kept; the resource's bytes are read back from the last one written.
class MemoryLocation final : public ResourceConcreteLocation {
public:
    explicit MemoryLocation(const char* name, int32_t listSelector = kSearchedList)
        : ResourceConcreteLocation(Symbol(name), listSelector) {
        mAddress.InitFromNameAndScheme(Symbol(name), eResourceScheme_File);
        // Searched through the master location, the newest location first.
        static std::atomic<int32_t> sPriority{0};
        ResourceCreateMasterLocation()->AddChild(Symbol("Test"), ++sPriority,
                                                 Ptr<ResourceLogicalLocation>(this));
    }
    ~MemoryLocation() override {
        if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
            master->RemoveChild(Symbol("Test"), Ptr<ResourceLogicalLocation>(this));
        }
    }

    // Adds or replaces a resource.
    void Put(const std::string& name, ByteVector bytes, int32_t access = kAccessRead | kAccessWrite) {
        std::lock_guard<std::mutex> lock(mMutex);
        Entry& entry = mEntries[Symbol(name.c_str()).GetCRC()];
        entry.mName = name;
        entry.mBytes = std::move(bytes);
        entry.mpWritten = nullptr;
        entry.mAccess = access;
    }
    void Remove(const std::string& name) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.erase(Symbol(name.c_str()).GetCRC());
    }
    // The current bytes of a resource (the last write, else what was put); empty when absent.
    ByteVector Get(const std::string& name) {
        Ptr<DataStream> written;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto found = mEntries.find(Symbol(name.c_str()).GetCRC());
            if (found == mEntries.end()) {
                return {};
            }
            if (!found->second.mpWritten) {
                return found->second.mBytes;
            }
            written = found->second.mpWritten;
        }
        return ReadAllBytes(written);
    }
    void SetMounted(bool mounted) { mbMounted.store(mounted); }

    int32_t OpenReads() const { return miOpenReads.load(); }
    int32_t OpenWrites() const { return miOpenWrites.load(); }
    int32_t Deletes() const { return miDeletes.load(); }

    bool IsMounted() override { return mbMounted.load(); }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries.count(name.GetCRC()) != 0;
    }
    int32_t GetResourceAccess(const Symbol& name) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mEntries.find(name.GetCRC());
        return found == mEntries.end() ? 0 : found->second.mAccess;
    }
    bool SetResourceAccess(const Symbol& name, int32_t access) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mEntries.find(name.GetCRC());
        if (found == mEntries.end()) {
            return false;
        }
        found->second.mAccess = (access & kAccessWrite) != 0 ? (kAccessRead | kAccessWrite) : kAccessRead;
        return true;
    }
    bool PrepareForWrite(const Symbol& name, int32_t, int32_t) override {
        return HasResource(name) && SetResourceAccess(name, kAccessWrite);
    }
    String GetResourceName(const Symbol& name) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mEntries.find(name.GetCRC());
        return found == mEntries.end() ? String() : String(found->second.mName.c_str());
    }
    // The names held, filtered by the wildcard pattern when one is given.
    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& [crc, entry] : mEntries) {
            if (pattern == nullptr || pattern->MatchesWildcard(entry.mName.c_str())) {
                symbols.insert(Symbol(crc));
            }
        }
        return true;
    }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t) override {
        ResourceAddress address = mAddress.MakeChild(name);
        if ((mode & kOpenWrite) != 0) {
            miOpenWrites.fetch_add(1);
            std::lock_guard<std::mutex> lock(mMutex);
            auto found = mEntries.find(name.GetCRC());
            if (found == mEntries.end() || (found->second.mAccess & kAccessWrite) == 0) {
                return nullptr;
            }
            mJournal.push_back("write " + found->second.mName);
            found->second.mpWritten = CreateMemoryStream(address, nullptr);
            return found->second.mpWritten;
        }
        miOpenReads.fetch_add(1);
        Ptr<DataStream> written;
        ByteVector bytes;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto found = mEntries.find(name.GetCRC());
            if (found == mEntries.end()) {
                return nullptr;
            }
            written = found->second.mpWritten;
            bytes = found->second.mBytes;
        }
        if (written) {
            bytes = ReadAllBytes(written);
        }
        return StreamOfBytes(bytes);
    }
    bool DeleteResource(const Symbol& name) override {
        miDeletes.fetch_add(1);
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries.erase(name.GetCRC()) != 0;
    }
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) override {
        if ((mode & kOpenWrite) == 0 || mbInPlaceOnly.load()) {
            return nullptr;
        }
        Put(name.c_str(), {});
        Note("create " + std::string(name.c_str()));
        return OpenResource(Symbol(name), kOpenWrite, 0);
    }
    // Moves a resource to newName, replacing one of that name.
    bool RenameResource(const Symbol& name, const String& newName) override {
        Note("rename " + NameText(name) + " " + newName.c_str());
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mEntries.find(name.GetCRC());
        if (found == mEntries.end() || mbInPlaceOnly.load()) {
            return false;
        }
        Entry moved = std::move(found->second);
        mEntries.erase(found);
        moved.mName = newName.c_str();
        mEntries[Symbol(newName).GetCRC()] = std::move(moved);
        return true;
    }
    bool FlushResource(const Symbol& name) override {
        Note("flush " + NameText(name));
        return !mbFailFlush.load();
    }
    bool FlushLocation() override {
        Note("flush location");
        return !mbFailFlushLocation.load();
    }

    // What was asked of the location, in order: "create <name>", "write <name>" (opened for
    // writing), "rename <from> <to>", "flush <name>", "flush location".
    std::vector<std::string> Journal() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mJournal;
    }
    void ClearJournal() {
        std::lock_guard<std::mutex> lock(mMutex);
        mJournal.clear();
    }
    // Create and rename nothing (a kind where no new resource can be made, though its
    // resources can be opened for writing); fail flushes of resources, or of the location's
    // names.
    void SetInPlaceOnly(bool inPlace) { mbInPlaceOnly.store(inPlace); }
    void SetFailFlush(bool fail) { mbFailFlush.store(fail); }
    void SetFailFlushLocation(bool fail) { mbFailFlushLocation.store(fail); }

private:
    std::string NameText(const Symbol& name) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mEntries.find(name.GetCRC());
        return found == mEntries.end() ? std::string("?") : found->second.mName;
    }
    void Note(std::string entry) {
        std::lock_guard<std::mutex> lock(mMutex);
        mJournal.push_back(std::move(entry));
    }

    struct Entry {
        std::string mName;
        ByteVector mBytes;
        Ptr<DataStream> mpWritten;
        int32_t mAccess = kAccessRead | kAccessWrite;
    };

    ResourceAddress mAddress;
    std::mutex mMutex;
    std::map<uint64_t, Entry> mEntries;
    std::atomic<bool> mbMounted{true};
    std::atomic<int32_t> miOpenReads{0};
    std::atomic<int32_t> miOpenWrites{0};
    std::atomic<int32_t> miDeletes{0};
    std::atomic<bool> mbInPlaceOnly{false};
    std::atomic<bool> mbFailFlush{false};
    std::atomic<bool> mbFailFlushLocation{false};
    std::vector<std::string> mJournal;
};

// Counters of the meta-operations the test classes run.
struct OperationCounters {
    std::atomic<int32_t> mSerialize{0};
    std::atomic<int32_t> mOpen{0};
    std::atomic<int32_t> mSave{0};
    std::atomic<int32_t> mAddToCache{0};
    std::atomic<int32_t> mRemoveFromCache{0};
    std::atomic<int32_t> mDestroy{0};
    std::atomic<int32_t> mLive{0};

    void Reset() {
        mSerialize = 0;
        mOpen = 0;
        mSave = 0;
        mAddToCache = 0;
        mRemoveFromCache = 0;
        mDestroy = 0;
    }
};

inline OperationCounters& TestResourceCounters() {
    static OperationCounters counters;
    return counters;
}
inline OperationCounters& DirectResourceCounters() {
    static OperationCounters counters;
    return counters;
}

// A resource read through a MetaStream: an int32 then a String, written by its own operation
// 74. Live objects are counted so that tests can see what was destroyed.
struct TestResource {
    int32_t mValue = 0;
    String mText;

    TestResource() { TestResourceCounters().mLive.fetch_add(1); }
    TestResource(const TestResource& other) : mValue(other.mValue), mText(other.mText) {
        TestResourceCounters().mLive.fetch_add(1);
    }
    TestResource& operator=(const TestResource&) = default;
    ~TestResource() { TestResourceCounters().mLive.fetch_sub(1); }

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        TestResourceCounters().mSerialize.fetch_add(1);
        auto* self = static_cast<TestResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        stream->SerializeInt32(&self->mValue);
        stream->SerializeString(&self->mText);
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<TestResource>& meta) {
        meta.Extension("testres")
            .DefaultObjectFunctions()
            .Member<&TestResource::mValue>("mValue")
            .Member<&TestResource::mText>("mText")
            .Operation<MetaOperation_Serialize, &TestResource::Serialize>();
    }
};

// A resource whose bytes are its content, opened and saved by its own operations.
struct DirectResource {
    ByteVector mBytes;

    DirectResource() { DirectResourceCounters().mLive.fetch_add(1); }
    DirectResource(const DirectResource& other) : mBytes(other.mBytes) {
        DirectResourceCounters().mLive.fetch_add(1);
    }
    DirectResource& operator=(const DirectResource&) = default;
    ~DirectResource() { DirectResourceCounters().mLive.fetch_sub(1); }

    // Operation 25: mode 1 answers whether the location holds the name, mode 2 makes an object
    // from the bytes. A resource whose bytes start with 0xFF fails to load (after the object
    // was made, as a failed read would).
    static int32_t Open(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        DirectResourceCounters().mOpen.fetch_add(1);
        auto* request = static_cast<ResourceOpenRequest*>(userData);
        if (!request->mpLocation) {
            request->mpLocation = ResourceFindLocation(request->mName);
        }
        if (!request->mpLocation) {
            return request->mMode == ResourceOpenRequest::kModeLoad ? MetaOpResult_Failed
                                                                    : MetaOpResult_Succeed;
        }
        if (request->mMode == ResourceOpenRequest::kModeExists) {
            request->mbFound = request->mpLocation->HasResource(request->mName);
            return MetaOpResult_Succeed;
        }
        if (request->mMode != ResourceOpenRequest::kModeLoad) {
            return MetaOpResult_Succeed;
        }
        request->mpStream =
            request->mpLocation->OpenResource(request->mName, ResourceConcreteLocation::kOpenRead, 0);
        request->mbFound = static_cast<bool>(request->mpStream);
        if (!request->mpStream) {
            return MetaOpResult_Failed;
        }
        auto* object = new DirectResource();
        object->mBytes = ReadAllBytes(request->mpStream);
        request->mpStream = nullptr;
        request->mpObject = object;
        request->miBytesRead = static_cast<int32_t>(object->mBytes.size());
        if (!object->mBytes.empty() && object->mBytes[0] == 0xFF) {
            return MetaOpResult_Failed;
        }
        return MetaOpResult_Succeed;
    }

    // Operation 68: writes the bytes at the request's location.
    static int32_t Save(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        DirectResourceCounters().mSave.fetch_add(1);
        auto* request = static_cast<ResourceSaveRequest*>(userData);
        if (!request->mpLocation) {
            return MetaOpResult_Failed;
        }
        Ptr<DataStream> stream =
            request->mpLocation->OpenResource(request->mName, ResourceConcreteLocation::kOpenWrite, 1);
        if (!stream) {
            return MetaOpResult_Failed;
        }
        const ByteVector& bytes = static_cast<DirectResource*>(object)->mBytes;
        if (!bytes.empty()) {
            DataStreamOp op;
            op.mpBuffer = const_cast<uint8_t*>(bytes.data());
            op.mLength = static_cast<uint32_t>(bytes.size());
            if (!stream->Write(op)) {
                return MetaOpResult_Failed;
            }
        }
        return MetaOpResult_Succeed;
    }

    // Operation 71: the request's location deletes the name.
    static int32_t Delete(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* request = static_cast<ResourceSaveRequest*>(userData);
        return request->mpLocation && request->mpLocation->DeleteResource(request->mName)
                   ? MetaOpResult_Succeed
                   : MetaOpResult_Failed;
    }

    // Operation 70: reads the source bytes into a new object and writes them as the target
    // name at the target location.
    static int32_t Copy(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* request = static_cast<ResourceCopyRequest*>(userData);
        if (!request->mpSourceLocation || !request->mpTargetLocation) {
            return MetaOpResult_Failed;
        }
        Ptr<DataStream> source = request->mpSourceLocation->OpenResource(
            request->mSourceName, ResourceConcreteLocation::kOpenRead, 0);
        if (!source) {
            return MetaOpResult_Failed;
        }
        auto* copy = new DirectResource();
        copy->mBytes = ReadAllBytes(source);
        request->mpNewObject = copy;
        Ptr<DataStream> target = request->mpTargetLocation->CreateResourceStream(
            request->mTargetName, ResourceConcreteLocation::kOpenWrite);
        if (!target) {
            return MetaOpResult_Failed;
        }
        if (!copy->mBytes.empty()) {
            DataStreamOp op;
            op.mpBuffer = copy->mBytes.data();
            op.mLength = static_cast<uint32_t>(copy->mBytes.size());
            if (!target->Write(op)) {
                return MetaOpResult_Failed;
            }
        }
        return MetaOpResult_Succeed;
    }

    static int32_t AddToCache(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        DirectResourceCounters().mAddToCache.fetch_add(1);
        return MetaOpResult_Succeed;
    }
    static int32_t RemoveFromCache(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        DirectResourceCounters().mRemoveFromCache.fetch_add(1);
        return MetaOpResult_Succeed;
    }
    static int32_t Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        DirectResourceCounters().mDestroy.fetch_add(1);
        delete static_cast<DirectResource*>(object);
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<DirectResource>& meta) {
        meta.Extension("directres")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_OpenResource, &DirectResource::Open>()
            .Operation<MetaOperation_Save, &DirectResource::Save>()
            .Operation<MetaOperation_DeleteResource, &DirectResource::Delete>()
            .Operation<MetaOperation_ReadFromLocation, &DirectResource::Copy>()
            .Operation<MetaOperation_AddToCache, &DirectResource::AddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &DirectResource::RemoveFromCache>()
            .Operation<MetaOperation_Destroy, &DirectResource::Destroy>();
    }
};

inline void ResetCounters() {
    TestResourceCounters().Reset();
    DirectResourceCounters().Reset();
}

// The table and the manager for one test, torn down in the engine's order. Tests that need
// the cache derive their fixture from it.
// The fixture's location ("<HandleTest>/") is registered before the cache is made and
// destroyed after it, since records hold counted pointers to it. Game frames come from
// TestFrame(), which tests advance by hand.
inline std::atomic<int32_t>& TestFrame() {
    static std::atomic<int32_t> frame{100};
    return frame;
}
inline int32_t ReadTestFrame() {
    return TestFrame().load();
}

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The first thread to ask becomes the main thread: make sure it is this one and not a
        // test's worker.
        ASSERT_TRUE(IsMainThread());
        ResetCounters();
        HandleObjectInfo::SetGameFrameQuery(&ReadTestFrame);
        mpLocation = std::make_unique<MemoryLocation>("<HandleTest>/");
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
    }
    void TearDown() override {
        // Whatever the test did, the records it left, and the sets among them, keep their
        // invariants.
        HandleObjectCache::Validate();
        PropertySet::ValidateLoadedSets();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        EXPECT_EQ(mpLocation->GetRefCount(), 0) << "a record outlived the cache";
        mpLocation.reset();
        HandleObjectInfo::SetGameFrameQuery(nullptr);
    }

    MemoryLocation& Location() { return *mpLocation; }

    std::unique_ptr<HandleObjectCache> mpCache;
    std::unique_ptr<MemoryLocation> mpLocation;
};

} // namespace handle_test

ENGINE_TYPE_NAME_AS(handle_test::TestResource, "TestResource");
ENGINE_TYPE_NAME_AS(handle_test::DirectResource, "DirectResource");
