// The asynchronous loader over resources that lie side by side in one deflated container, as
// the members of an archive do: many loads at once share the container's chunks (a chunk
// often holds the end of one resource and the start of the next), every object gets exactly
// its own bytes, and a resource whose chunk does not decode fails alone.
#include "AsyncLoadManagerTestSupport.h"

#include "Core/Memory/CVAllocator.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstring>
#include <map>
#include <string>

namespace async_load_manager_test {
namespace {

// The chunks are small beside most of the resources, so one resource spans several chunks and
// neighbours meet inside a chunk.
constexpr uint32_t kChunkSize = 0x1000;

// A read-only location whose resources are ranges of one container stream.
class ContainerLocation final : public ResourceConcreteLocation {
public:
    ContainerLocation() : ResourceConcreteLocation(Symbol("<AsyncLoadContainerTest>/"), kSearchedList) {
        mAddress.InitFromNameAndScheme(Symbol("<AsyncLoadContainerTest>/"), eResourceScheme_File);
    }

    void SetContainer(const Ptr<DataStream>& container) { mpContainer = container; }
    // Adding a name again replaces its range, so Build can run twice in one test with the same
    // names.
    void Add(const std::string& name, uint64_t offset, uint64_t size) {
        mRanges[Symbol(name.c_str()).GetCRC()] = {offset, size};
    }

    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mRanges.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    // Returns null for a mode without reading, an unknown name or an unset container. Otherwise
    // the stream covers only the resource's own range, counted in payload bytes before deflating,
    // not in bytes of the stored file.
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t) override {
        const auto found = mRanges.find(name.GetCRC());
        if ((mode & kOpenRead) == 0 || found == mRanges.end() || !mpContainer) {
            return nullptr;
        }
        Ptr<DataStream> member;
        mpContainer->CreateSubStream(member, mAddress.MakeChild(name), found->second.first,
                                     found->second.second);
        return member;
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

private:
    ResourceAddress mAddress;
    Ptr<DataStream> mpContainer;
    // Name hash to (payload offset, length). Filled before any load.
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> mRanges;
};

ByteVector BulkBytes(const std::string& text) {
    BulkResource object;
    object.mText = String(text.c_str());
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bulk bytes"), nullptr);
    MetaStream meta;
    // The resource itself is written uncompressed, so the deflating under test is the container's
    // alone.
    const bool compress = false;
    // These are EXPECT checks because GoogleTest's ASSERT macros return without a value, which a
    // function that returns bytes cannot do.
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<BulkResource>()),
              MetaOpResult_Succeed);
    meta.Close();
    return handle_test::ReadAllBytes(stream);
}

// Text that deflates, different for every resource.
std::string TextOf(int32_t index, uint32_t length) {
    std::string text;
    text.reserve(length);
    for (uint32_t i = 0; text.size() < length; ++i) {
        // Each line carries both the resource's index and its own number, so bytes from another
        // resource or from a wrong offset show up in the comparison.
        text += "resource " + std::to_string(index) + " line " + std::to_string(i) + "\n";
    }
    // The loop may overshoot by part of a line; this cuts the text to the exact length asked for.
    text.resize(length);
    return text;
}

// Keeps handles, offsets and texts in step by index: entry i of each belongs to the resource named
// bulk_i. Tests call Build, then LoadAll, and RemoveLocation at the end.
class AsyncLoadManagerContainerTest : public AsyncLoadManagerTest {
protected:
    void SetUp() override {
        AsyncLoadManagerTest::SetUp();
        CVAllocatorsInitialize();
    }
    void TearDown() override {
        // Records and the container stream are let go before the base fixture is taken down, and
        // the chunk cache is destroyed last, after its users.
        mHandles.clear();
        mContainers.SetContainer(nullptr);
        AsyncLoadManagerTest::TearDown();
        DataStreamContainerCache::Destroy();
    }

    // Lays the texts out one after another in a deflated container (corrupting the stored
    // bytes of chunk badChunk, unless it is -1) and makes a record for each.
    void Build(const std::vector<std::string>& texts, int64_t badChunk = -1) {
        ByteVector payload;
        for (size_t i = 0; i < texts.size(); ++i) {
            const ByteVector bytes = BulkBytes(texts[i]);
            const std::string name = "bulk_" + std::to_string(i) + ".bulkres";
            // The payload's size before the append is the resource's offset, so the resources lie
            // without gaps and a chunk boundary can fall anywhere in them.
            mContainers.Add(name, payload.size(), bytes.size());
            mOffsets.push_back(payload.size());
            payload.insert(payload.end(), bytes.begin(), bytes.end());
        }
        // One extra entry marks the end of the payload, so resource i covers mOffsets[i] up to,
        // but not including, mOffsets[i + 1], the last one included.
        mOffsets.push_back(payload.size());
        DataStreamContainerParams params;
        params.mpSrcStream = CreateMemoryStream(Symbol("container payload"), nullptr);
        DataStreamOp write;
        write.mpBuffer = payload.data();
        write.mLength = static_cast<uint32_t>(payload.size());
        ASSERT_TRUE(params.mpSrcStream->Write(write));
        params.mpDstStream = CreateMemoryStream(Symbol("container"), nullptr);
        params.mChunkSize = kChunkSize;
        params.mbCompress = true;
        ASSERT_NE(DataStream_Container::Create(params), 0u);
        Ptr<DataStream> file = params.mpDstStream;
        if (badChunk >= 0) {
            DataStreamContainerHeader header;
            ASSERT_TRUE(DataStream_Container::ReadHeader(file, 0, header));
            ByteVector bytes = handle_test::ReadAllBytes(file);
            // Only the stored bytes of the one chunk are overwritten and the length stays the
            // same, so the header and the other chunks remain valid. Deflate reserves the block
            // type with both bits set, so a run of 0xFF does not decode.
            for (uint64_t at = header.mChunkOffsets[badChunk]; at < header.mChunkOffsets[badChunk + 1];
                 ++at) {
                bytes[at] = 0xFF;
            }
            file = CreateMemoryStream(Symbol("bad container"), nullptr);
            DataStreamOp put;
            put.mpBuffer = bytes.data();
            put.mLength = static_cast<uint32_t>(bytes.size());
            ASSERT_TRUE(file->Write(put));
        }
        const Ptr<DataStream> container = DataStream_Container::Open(file);
        // A container with a bad chunk must still open; the damage is to appear only when that
        // chunk is read.
        ASSERT_TRUE(container);
        mContainers.SetContainer(container);
        // The master location receives a pointer to a member of this fixture, which is why the
        // tests take it out again with RemoveLocation.
        ResourceCreateMasterLocation()->AddChild(Symbol("ContainerTest"), 1000,
                                                 Ptr<ResourceLogicalLocation>(&mContainers));
        for (size_t i = 0; i < texts.size(); ++i) {
            // The name has to be built exactly as in the first loop, since the location finds a
            // range by the hash of the name.
            const std::string name = "bulk_" + std::to_string(i) + ".bulkres";
            mHandles.push_back(
                HandleObjectCache::FindOrCreateInfo(mContainers.GetAddress().MakeChild(Symbol(name.c_str())),
                                                    GetMetaClassDescription<BulkResource>()));
        }
    }
    void RemoveLocation() {
        if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
            master->RemoveChild(Symbol("ContainerTest"), Ptr<ResourceLogicalLocation>(&mContainers));
        }
    }
    void LoadAll() {
        // All requests are made before the first wait, so many reads are under way together and
        // compete for the same chunks.
        for (HandleBase& handle : mHandles) {
            EXPECT_TRUE(AsyncLoadManager::LoadAsync(handle, AsyncLoadRequest()));
        }
        RunUntilIdle();
    }
    // Gives null while no object is attached. The cast holds because Build makes every handle with
    // the BulkResource description.
    static const BulkResource* BulkOf(const HandleBase& handle) {
        return static_cast<const BulkResource*>(handle.GetHandleObjectInfo()->GetObjectPointer());
    }

    ContainerLocation mContainers;
    std::vector<uint64_t> mOffsets;
};

TEST_F(AsyncLoadManagerContainerTest, ManyLoadsAtOnceGetTheirOwnBytes) {
    // Sizes from a part of a chunk to many chunks, and one of more than a MiB.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < 96; ++i) {
        // Resource 0 has 50 characters, resource 1 has 7919 + 50 = 7969, and none but number 40
        // exceeds 40049. Number 40 has 1048576 + 5000 = 1053576, more than 257 chunks of 4096.
        const uint32_t length = i == 40 ? (1u << 20) + 5000 : 50 + static_cast<uint32_t>((i * 7919) % 40000);
        texts.push_back(TextOf(i, length));
    }
    Build(texts);
    // The second round reads everything again through the same open container, when chunks may
    // still be cached from the first.
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LoadAll();
        for (size_t i = 0; i < texts.size(); ++i) {
            const BulkResource* object = BulkOf(mHandles[i]);
            ASSERT_NE(object, nullptr) << i;
            // The sizes must match before memcmp, which reads as many bytes as the expected text
            // has.
            ASSERT_EQ(object->mText.size(), texts[i].size()) << i;
            EXPECT_TRUE(std::memcmp(object->mText.c_str(), texts[i].data(), texts[i].size()) == 0) << i;
        }
        for (HandleBase& handle : mHandles) {
            // A request for a loaded record is refused, so without the unload LoadAll's checks
            // would fail in the second round.
            handle.GetHandleObjectInfo()->UnloadObject();
        }
    }
    RemoveLocation();
}

TEST_F(AsyncLoadManagerContainerTest, AResourceOverABadChunkFailsAlone) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < 12; ++i) {
        texts.push_back(TextOf(i, 3000 + 1000 * static_cast<uint32_t>(i)));
    }
    // The chunk that holds the middle of resource 6.
    Build(texts, -1);
    // The first Build serves only to learn the offsets. By text lengths alone, resource 6 covers
    // 33000 to 42000, so its middle, 37500, lies in chunk 9.
    const int64_t bad = static_cast<int64_t>((mOffsets[6] + mOffsets[7]) / 2 / kChunkSize);
    // Build appends to the handles and offsets and adds the location anew, so all three are
    // cleared first; otherwise index i would still mean the first, intact container's entries.
    mHandles.clear();
    RemoveLocation();
    mOffsets.clear();
    Build(texts, bad);
    LoadAll();
    for (size_t i = 0; i < texts.size(); ++i) {
        // A resource is hit if its first chunk is not after the bad one and its last chunk is not
        // before it. The end offset is exclusive, hence the - 1: a resource ending at 8192 has its
        // last byte in chunk 1, not chunk 2.
        const bool touchesBad = mOffsets[i] / kChunkSize <= static_cast<uint64_t>(bad) &&
                                (mOffsets[i + 1] - 1) / kChunkSize >= static_cast<uint64_t>(bad);
        HandleObjectInfo* info = mHandles[i].GetHandleObjectInfo();
        SCOPED_TRACE(i);
        if (touchesBad) {
            EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoadFailed));
            EXPECT_EQ(info->GetObjectPointer(), nullptr);
        } else {
            // Resources that merely lie in the same container must load with the right bytes, even
            // though other reads of it fail beside them.
            ASSERT_NE(BulkOf(mHandles[i]), nullptr);
            EXPECT_TRUE(std::memcmp(BulkOf(mHandles[i])->mText.c_str(), texts[i].data(), texts[i].size()) ==
                        0);
        }
    }
    // Resource 6 is checked by name so that the test cannot pass with the overlap condition never
    // true and no failure seen.
    EXPECT_TRUE(mHandles[6].GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
    RemoveLocation();
}

} // namespace
} // namespace async_load_manager_test
