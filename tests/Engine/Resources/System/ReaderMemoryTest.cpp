// What the readers of outside data hold while reading damaged files. Each case is a file made
// by hand whose count or size a compressed section only claims to hold (one stored byte per
// claimed MiB), read through the ordinary reader, and its uncompressed twin. The compressed
// ".prop", bundle and archive files have the sizes of the damaged files first seen (38,010,
// 1,664 and 3,386 bytes). Every read must
// fail cleanly, and the engine heap's high-water mark during the read must stay under a small
// multiple of the file's size plus a fixed allowance: memory follows the bytes that arrive,
// never a count the data states.
#include "Support/ClaimedSizeFixtures.h"

#include "Containers/Templates/DCArray.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Locations/CVArchive2.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamCursor.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/ResourceBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace reader_memory_test {

using test::AppendU32;
using test::AppendU64;
using test::FixtureBytes;

class ReaderMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        // Made outside the measurements: the process-wide chunk cache is not a reader's.
        DataStreamContainerCache::GetOrCreate();
        PropertySetDescriptions::RegisterPropertySetTypes();
        ResourceBundle::RegisterTypes();
    }
    void TearDown() override {
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

private:
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
};

Ptr<DataStream> StreamOver(const FixtureBytes& bytes, const char* name) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name), nullptr);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Write(op));
    return stream;
}

test::FixtureClass ClassOf(MetaClassDescription* description) {
    return {description->mHash, MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc};
}

// Reads file as one object of description through its serialize operation; true only when
// the header was accepted and the object read without error.
bool ReadObject(const FixtureBytes& file, void* object, MetaClassDescription* description) {
    MetaStream meta;
    if (!meta.Attach(StreamOver(file, "reader memory fixture"), MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return false;
    }
    MetaOperation serialize =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    const int32_t result = serialize(object, description, nullptr, &meta);
    const bool ok = result == MetaOpResult_Succeed && !meta.HasReadError();
    meta.Close();
    return ok;
}

// --- The damaged inputs: each gives the leading bytes of the section and what it claims. ---

// The claims of the compressed fixtures, in bytes of section (or archive payload).
constexpr uint64_t kParentClaim = 537394679ull * 8 + 64;
constexpr uint64_t kStringArrayClaim = uint64_t{0x04000000} * 4 + 64;
constexpr uint64_t kMemberTableClaim = (uint64_t{1} << 20) * 40 + 8;
constexpr uint32_t kNameTableSize = 256000000; // 256 MB
constexpr uint64_t kNameTableClaim = kNameTableSize + 64;
constexpr int32_t kLayoutMemberCount = 100000000;
constexpr uint64_t kLayoutClaim = uint64_t{kLayoutMemberCount} * 17 + 64;
constexpr int32_t kBinaryBufferSize = 0x7F000000;
constexpr uint64_t kWholeStreamClaim = 0x7F000000;
constexpr uint32_t kInnerChunkCount = kContainerMaxChunkCount;
constexpr uint64_t kInnerTableClaim = 12 + (uint64_t{kInnerChunkCount} + 1) * 8;

// The length of a ".prop" set's block that runs to the end of a section claiming claim bytes.
uint32_t BlockLength(uint64_t claim) {
    const uint64_t section = uint64_t{test::ChunksToClaim(claim)} * test::kClaimChunkSize;
    return static_cast<uint32_t>(std::min<uint64_t>(section - 8, 0xFFFFFFF0u));
}

// A ".prop" set whose parent list claims 537,394,679 parents (4.3 GB of handles).
FixtureBytes PropWithParentCount() {
    FixtureBytes section;
    AppendU32(section, 2);                         // mPropVersion
    AppendU32(section, 0);                         // mPropertyFlags
    AppendU32(section, BlockLength(kParentClaim)); // the block runs to the claimed end
    AppendU32(section, 537394679);                 // parents
    return section;
}

// A ".prop" set with one DCArray<String> key whose array claims 0x04000000 elements.
FixtureBytes PropWithStringArray() {
    FixtureBytes section;
    AppendU32(section, 2);
    AppendU32(section, 0);
    AppendU32(section, BlockLength(kStringArrayClaim));
    AppendU32(section, 0); // no parents
    AppendU32(section, 1); // one group
    AppendU64(section, GetMetaClassDescription<DCArray<String>>()->mHash);
    AppendU32(section, 1); // one key
    AppendU64(section, Symbol("names").GetCRC());
    AppendU32(section, 0x04000000);
    return section;
}

// A bundle (layout 1) whose member table claims 1,048,576 entries of 40 bytes.
FixtureBytes BundleWithMemberCount() {
    FixtureBytes section;
    AppendU32(section, 1);        // mVersion
    AppendU32(section, 1u << 20); // members
    return section;
}

// The payload of a version-0 archive whose name table claims 256 MB.
FixtureBytes ArchiveWithNameTable() {
    FixtureBytes payload;
    AppendU32(payload, 0x43564132); // "CVA2"
    AppendU32(payload, 0);
    AppendU32(payload, kNameTableSize);
    AppendU32(payload, 1); // one member
    AppendU64(payload, Symbol("member").GetCRC());
    AppendU64(payload, 0); // offset
    AppendU32(payload, 0); // name offset
    AppendU32(payload, 0); // size
    AppendU32(payload, 0);
    AppendU32(payload, 6); // the name's length, then the name
    for (char c : std::string("member")) {
        payload.push_back(static_cast<uint8_t>(c));
    }
    return payload;
}

// A class layout record (the form of the layout-version files) whose member list claims
// 100,000,000 members.
FixtureBytes LayoutWithMemberCount() {
    FixtureBytes section;
    AppendU32(section, 0xFFFFFFFF); // the current form: -1, then the names mode
    AppendU32(section, 1);          // types as hashes
    AppendU64(section, Symbol("SomeClass").GetCRC());
    AppendU32(section, 0x12345678); // version CRC
    AppendU32(section, 16);         // size
    section.push_back('0');         // not blocked
    AppendU32(section, kLayoutMemberCount);
    return section;
}

// A BinaryBuffer claiming almost 2 GiB of bytes.
FixtureBytes BinaryBufferWithSize() {
    FixtureBytes section;
    AppendU32(section, kBinaryBufferSize);
    return section;
}

struct Case {
    const char* mpName;
    FixtureBytes mFile;
    // Reads the file through its reader; true when the reader accepted it.
    std::function<bool(const FixtureBytes&)> mRead;
    // The bytes of section (or payload) the data claims to hold.
    uint64_t mClaim;
    // The size the file must have; 0 for any.
    uint64_t mSize = 0;
};

bool ReadPropertySet(const FixtureBytes& file) {
    PropertySet set;
    return ReadObject(file, &set, GetMetaClassDescription<PropertySet>());
}

bool ReadBundle(const FixtureBytes& file) {
    ResourceBundle bundle;
    return ReadObject(file, &bundle, GetMetaClassDescription<ResourceBundle>());
}

bool OpenArchive(const FixtureBytes& file) {
    const std::unique_ptr<CVArchive2> archive = CVArchive2::Create(StreamOver(file, "memory.ttarch2"));
    return archive != nullptr && archive->IsOpen();
}

bool ReadLayout(const FixtureBytes& file) {
    MetaStream meta;
    if (!meta.Attach(StreamOver(file, "layout fixture"), MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return false;
    }
    SerializedVersionInfo layout;
    const bool read = layout.ReadLayout(meta);
    meta.Close();
    return read;
}

bool ReadBinaryBuffer(const FixtureBytes& file) {
    BinaryBuffer buffer;
    return ReadObject(file, &buffer, GetMetaClassDescription<BinaryBuffer>());
}

// The whole payload of the container file, through DataStreamReadAll: accepted only when
// every byte the container's size states arrived.
bool ReadWholeContainer(const FixtureBytes& file) {
    const Ptr<DataStream> container = DataStream_Container::Open(StreamOver(file, "whole.container"));
    if (!container) {
        return false;
    }
    BinaryBuffer buffer;
    return DataStreamReadAll(buffer, container) == container->GetSize();
}

// The header of a container whose chunk table claims the most chunks a container may have (8 MB
// of offsets).
FixtureBytes ContainerWithChunkCount() {
    FixtureBytes header;
    AppendU32(header, 0x4356435A); // "CVCZ"
    AppendU32(header, 0x10000);
    AppendU32(header, kInnerChunkCount);
    return header;
}

// Opens the container held in the payload of the container file: accepted when the inner
// container's header was.
bool OpenInnerContainer(const FixtureBytes& file) {
    const Ptr<DataStream> outer = DataStream_Container::Open(StreamOver(file, "outer.container"));
    return outer && DataStream_Container::Open(outer);
}

// An uncompressed container ("CVCN") around payload.
FixtureBytes PlainContainer(const FixtureBytes& payload) {
    FixtureBytes container;
    AppendU32(container, 0x4356434E);
    AppendU64(container, payload.size());
    test::AppendBytes(container, payload);
    return container;
}

std::vector<Case> Cases() {
    const std::vector<test::FixtureClass> propClasses = {ClassOf(GetMetaClassDescription<PropertySet>()),
                                                         ClassOf(GetMetaClassDescription<Flags>())};
    const std::vector<test::FixtureClass> bundleClasses = {
        ClassOf(GetMetaClassDescription<ResourceBundle>())};
    auto claimed = [](const FixtureBytes& leading, uint64_t claim, uint64_t lastExtra = 0) {
        return test::ClaimingContainer(leading, test::ChunksToClaim(claim), lastExtra);
    };
    // A file of exactly size bytes: made once, then again with the bytes it lacked added to
    // its container's last (undecodable) chunk.
    auto ofSize = [](uint64_t size, const std::function<FixtureBytes(uint64_t)>& make) {
        const FixtureBytes first = make(0);
        const uint64_t lacking = test::ShortOf(first, size);
        return lacking == 0 ? first : make(lacking);
    };
    const FixtureBytes parents = PropWithParentCount();
    const FixtureBytes strings = PropWithStringArray();
    const FixtureBytes bundle = BundleWithMemberCount();
    const FixtureBytes archive = ArchiveWithNameTable();
    const FixtureBytes layout = LayoutWithMemberCount();
    const FixtureBytes binary = BinaryBufferWithSize();
    const FixtureBytes inner = ContainerWithChunkCount();
    auto propFile = [&](const FixtureBytes& section, bool compressed) {
        return test::SerializedFile(propClasses, section, compressed);
    };
    auto bundleFile = [&](const FixtureBytes& section, bool compressed) {
        return test::SerializedFile(bundleClasses, section, compressed);
    };
    auto plainFile = [](const FixtureBytes& section, bool compressed) {
        return test::SerializedFile({}, section, compressed);
    };
    constexpr uint64_t kBinaryClaim = uint64_t{kBinaryBufferSize} + 4;
    return {
        {"prop parent list, compressed",
         ofSize(38010, [&](uint64_t extra) { return propFile(claimed(parents, kParentClaim, extra), true); }),
         ReadPropertySet, kParentClaim, 38010},
        {"prop parent list, stored", propFile(parents, false), ReadPropertySet, kParentClaim},
        {"prop DCArray<String>, compressed", propFile(claimed(strings, kStringArrayClaim), true),
         ReadPropertySet, kStringArrayClaim},
        {"prop DCArray<String>, stored", propFile(strings, false), ReadPropertySet, kStringArrayClaim},
        {"bundle member table, compressed",
         ofSize(1664,
                [&](uint64_t extra) { return bundleFile(claimed(bundle, kMemberTableClaim, extra), true); }),
         ReadBundle, kMemberTableClaim, 1664},
        {"bundle member table, stored", bundleFile(bundle, false), ReadBundle, kMemberTableClaim},
        {"version-0 archive name table, compressed",
         ofSize(3386, [&](uint64_t extra) { return claimed(archive, kNameTableClaim, extra); }), OpenArchive,
         kNameTableClaim, 3386},
        {"version-0 archive name table, stored", PlainContainer(archive), OpenArchive, kNameTableClaim},
        {"layout member list, compressed", plainFile(claimed(layout, kLayoutClaim), true), ReadLayout,
         kLayoutClaim},
        {"layout member list, stored", plainFile(layout, false), ReadLayout, kLayoutClaim},
        {"binary buffer, compressed", plainFile(claimed(binary, kBinaryClaim), true), ReadBinaryBuffer,
         kBinaryClaim},
        {"binary buffer, stored", plainFile(binary, false), ReadBinaryBuffer, kBinaryClaim},
        {"whole container stream, compressed", claimed({}, kWholeStreamClaim), ReadWholeContainer,
         kWholeStreamClaim},
        {"container chunk table, compressed", claimed(inner, kInnerTableClaim), OpenInnerContainer,
         kInnerTableClaim},
        {"container chunk table, stored", PlainContainer(inner), OpenInnerContainer, kInnerTableClaim},
    };
}

// Each read fails, and holds at most a small multiple of its file plus the fixed allowance. A
// claim below that allowance (the bundle's 40 MB table) is caught by the second bound: memory
// follows the bytes that arrive, so a read holds well under what its data claims.
TEST_F(ReaderMemoryTest, DamagedInputsFailWithinTheirMemoryBound) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.mpName);
        if (c.mSize != 0) {
            EXPECT_EQ(c.mFile.size(), c.mSize);
        }
        int64_t peak = 0;
        bool accepted = true;
        {
            test::HeapPeakScope measure;
            accepted = c.mRead(c.mFile);
            peak = measure.Peak();
        }
        EXPECT_FALSE(accepted);
        EXPECT_LE(peak, test::ReaderMemoryLimit(c.mFile.size())) << c.mFile.size() << " bytes read";
        EXPECT_LT(peak, static_cast<int64_t>(c.mClaim / 4)) << "the memory follows the claim";
        if (std::getenv("ENGINE_PRINT_READER_MEMORY") != nullptr) {
            std::printf("%-40s %7zu bytes in, heap peak %11lld bytes\n", c.mpName, c.mFile.size(),
                        static_cast<long long>(peak));
        }
    }
}

} // namespace reader_memory_test
