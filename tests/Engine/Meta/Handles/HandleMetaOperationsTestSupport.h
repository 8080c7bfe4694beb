// Helpers of the handle meta-operation tests: a resource class without an extension, a probe
// resource that records its operations, operations reached through the handle descriptions,
// hand-made files and the fixture over the handle-object cache.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Hash/Crc32.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace handle_meta_operations_test {

using handle_test::CacheFixture;
using handle_test::DirectResource;
using handle_test::MemoryLocation;
using handle_test::TestResource;
using metastream_test::Bytes;
using metastream_test::StreamOf;
using metastream_test::WriteFile;

// A resource class without a file extension.
struct PlainResource {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<PlainResource>& meta) { meta.DefaultObjectFunctions(); }
};

// A resource that a location double opens by name and whose operation 13 records the lock
// count of the record it was reached through.
struct ProbeResource {
    static inline HandleObjectInfo* spWatched = nullptr;
    static inline int32_t sLockCountSeen = -1;
    static inline int32_t sNestedResult = MetaOpResult_Succeed;
    static inline int32_t sNestedCalls = 0;

    static int32_t Open(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* request = static_cast<ResourceOpenRequest*>(userData);
        if (!request->mpLocation) {
            request->mpLocation = ResourceFindLocation(request->mName);
        }
        const bool held = request->mpLocation && request->mpLocation->HasResource(request->mName);
        if (request->mMode == ResourceOpenRequest::kModeExists) {
            request->mbFound = held;
            return MetaOpResult_Succeed;
        }
        if (request->mMode != ResourceOpenRequest::kModeLoad) {
            return MetaOpResult_Succeed;
        }
        if (!held) {
            return MetaOpResult_Failed;
        }
        request->mbFound = true;
        request->mpObject = new ProbeResource();
        return MetaOpResult_Succeed;
    }
    static int32_t Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        delete static_cast<ProbeResource*>(object);
        return MetaOpResult_Succeed;
    }
    static int32_t LoadAndLock(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++sNestedCalls;
        sLockCountSeen = spWatched != nullptr ? spWatched->GetLockCount() : -1;
        return sNestedResult;
    }
    static void DescribeMeta(MetaClassBuilder<ProbeResource>& meta) {
        meta.Extension("probe")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_OpenResource, &ProbeResource::Open>()
            .Operation<MetaOperation_Destroy, &ProbeResource::Destroy>()
            .Operation<MetaOperation_LoadAndLockResources, &ProbeResource::LoadAndLock>();
    }
};

} // namespace handle_meta_operations_test

ENGINE_TYPE_NAME_AS(handle_meta_operations_test::PlainResource, "PlainResource");
ENGINE_TYPE_NAME_AS(handle_meta_operations_test::ProbeResource, "ProbeResource");

namespace handle_meta_operations_test {

using TestHandle = Handle<TestResource>;
using TestLock = HandleLock<TestResource>;

inline int32_t Perform(void* object, MetaClassDescription* description, int32_t id, void* userData) {
    return Meta::PerformOperation(object, description, nullptr, id, userData);
}

template <typename H>
int32_t Perform(H& handle, int32_t id, void* userData) {
    return Perform(&handle, GetMetaClassDescription<H>(), id, userData);
}

inline uint32_t ReadU32(const std::vector<uint8_t>& file, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

// Section 1 of a written file: "6VSM", three section sizes, the class count and 12 bytes per
// class entry come first.
inline std::vector<uint8_t> DataSection(const std::vector<uint8_t>& file) {
    const size_t begin = 20 + 12 * static_cast<size_t>(ReadU32(file, 16));
    const size_t size = ReadU32(file, 4);
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(begin),
                                file.begin() + static_cast<std::ptrdiff_t>(begin + size));
}

// A current-form file whose section 1 is section.
inline std::vector<uint8_t> VersionSixFile(const Bytes& section) {
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section.Size()))
        .U32(0)
        .U32(0)
        .U32(0)
        .Raw(section.mData)
        .mData;
}
// A version-4 file whose section 1 is section.
inline std::vector<uint8_t> VersionFourFile(const Bytes& section) {
    return Bytes().Magic("4VSM").U32(0).U32(0).U32(0).Raw(section.mData).mData;
}

// Runs operation 74 of H on handle over a read stream of file.
template <typename H>
void ReadInto(H& handle, const std::vector<uint8_t>& file) {
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(Perform(handle, MetaOperation_Serialize, &meta), MetaOpResult_Succeed);
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

// The data section H's operation 74 writes for handle.
template <typename H>
std::vector<uint8_t> WriteHandle(H& handle) {
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) {
        EXPECT_EQ(Perform(handle, MetaOperation_Serialize, &meta), MetaOpResult_Succeed);
    });
    return DataSection(file);
}

inline std::vector<uint8_t> LittleEndian(uint64_t value) {
    return Bytes().U64(value).mData;
}

class HandleMetaTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        mpLocation = std::make_unique<MemoryLocation>("handle meta test location");
    }
    void TearDown() override {
        // Loaded records hold the location: the cache goes first.
        mpCache.reset();
        mpLocation.reset();
        CacheFixture::TearDown();
    }

    HandleObjectInfo* Record(const HandleBase& handle) { return handle.GetHandleObjectInfo(); }

    std::unique_ptr<MemoryLocation> mpLocation;
};

} // namespace handle_meta_operations_test
