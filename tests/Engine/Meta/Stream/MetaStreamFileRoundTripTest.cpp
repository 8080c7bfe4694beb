// A described object through a MetaStream in real files: written to a file stream (plain, and
// compressed so that a large default section is stored as a container), reopened, read back
// into a new object that compares equal, and written again to a second file whose bytes equal
// the first's; the file also equals what the stream gives when closed to memory.
#include "MetaStreamTestSupport.h"

#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "DataStreamFile.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace MetaStreamFileRoundTripTypes {

// An array-like member with its own serializer: a uint32 count, then the values.
struct Samples {
    std::vector<uint32_t> mValues;

    bool operator==(const Samples&) const = default;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* samples = static_cast<Samples*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        uint32_t count = static_cast<uint32_t>(samples->mValues.size());
        if (stream->SerializeUInt32(&count) != 4) {
            return MetaOpResult_Error;
        }
        if (stream->GetMode() == MetaStream::eMetaStream_Read) {
            // The count is not trusted: it must fit in what the section has left.
            if (count > (stream->GetSize() - stream->GetPos()) / 4) {
                return MetaOpResult_Error;
            }
            samples->mValues.assign(count, 0);
        }
        for (uint32_t& value : samples->mValues) {
            if (stream->SerializeUInt32(&value) != 4) {
                return MetaOpResult_Error;
            }
        }
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<Samples>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_Serialize, &Samples::Serialize>();
    }
};

struct Leaf {
    int32_t mA = 0;
    float mB = 0.0f;
    String mName;
    Symbol mTag;

    bool operator==(const Leaf&) const = default;

    static void DescribeMeta(MetaClassBuilder<Leaf>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Leaf::mA>("mA")
            .Member<&Leaf::mB>("mB")
            .Member<&Leaf::mName>("mName")
            .Member<&Leaf::mTag>("mTag");
    }
};

struct Node {
    uint64_t mId = 0;
    Leaf mLeaf;
    bool mbOn = false;
    double mWeight = 0.0;
    Vector3 mPos;

    bool operator==(const Node&) const = default;

    static void DescribeMeta(MetaClassBuilder<Node>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Node::mId>("mId")
            .Member<&Node::mLeaf>("mLeaf")
            .Member<&Node::mbOn>("mbOn")
            .Member<&Node::mWeight>("mWeight")
            .Member<&Node::mPos>("mPos");
    }
};

struct Document {
    String mTitle;
    Symbol mKind;
    Node mFirst;
    Node mSecond;
    int16_t mSmall = 0;
    uint8_t mByte = 0;
    Samples mSamples;
    String mTrailer;

    bool operator==(const Document&) const = default;

    static void DescribeMeta(MetaClassBuilder<Document>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Document::mTitle>("mTitle")
            .Member<&Document::mKind>("mKind")
            .Member<&Document::mFirst>("mFirst")
            .Member<&Document::mSecond>("mSecond")
            .Member<&Document::mSmall>("mSmall")
            .Member<&Document::mByte>("mByte")
            .Member<&Document::mSamples>("mSamples")
            .Member<&Document::mTrailer>("mTrailer");
    }
};

} // namespace MetaStreamFileRoundTripTypes

ENGINE_TYPE_NAME_AS(MetaStreamFileRoundTripTypes::Samples, "FileRoundTripSamples");
ENGINE_TYPE_NAME_AS(MetaStreamFileRoundTripTypes::Leaf, "FileRoundTripLeaf");
ENGINE_TYPE_NAME_AS(MetaStreamFileRoundTripTypes::Node, "FileRoundTripNode");
ENGINE_TYPE_NAME_AS(MetaStreamFileRoundTripTypes::Document, "FileRoundTripDocument");

namespace meta_stream_file_round_trip_test {

using namespace MetaStreamFileRoundTripTypes;
namespace fs = std::filesystem;

class MetaStreamFileRoundTripTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        MetaClassDescription::ShutdownRegistry();
        SerializedVersionInfo::ShutdownDatabase();
        mFolder =
            fs::temp_directory_path() /
            ("engine_metastream_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        ASSERT_TRUE(fs::create_directories(mFolder));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
        MetaClassDescription::ShutdownRegistry();
        SerializedVersionInfo::ShutdownDatabase();
        StreamJobFixture::TearDown();
    }

    String PathOf(const std::string& name) const { return String((mFolder / name).string().c_str()); }

    std::vector<uint8_t> FileBytes(const std::string& name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    fs::path mFolder;
};

int32_t Serialize(void* object, MetaClassDescription* description, MetaStream& stream) {
    MetaOperation function =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (function == nullptr) {
        function = &Meta::DefaultSerialize;
    }
    return function(object, description, nullptr, &stream);
}

Document MakeDocument(uint32_t sampleCount) {
    Document document;
    document.mTitle = "a document in a file";
    document.mKind = Symbol("round trip kind");
    document.mFirst.mId = 0x0123456789ABCDEFull;
    document.mFirst.mLeaf = {-7, 0.25f, String("first leaf"), Symbol("first tag")};
    document.mFirst.mbOn = true;
    document.mFirst.mWeight = 1.0 / 3.0;
    document.mFirst.mPos = Vector3(1.0f, -2.0f, 3.5f);
    document.mSecond.mId = 42;
    document.mSecond.mLeaf = {1 << 30, -1.0e-3f, String(), Symbol("second tag")};
    document.mSecond.mWeight = -0.0;
    document.mSmall = -12345;
    document.mByte = 0xA5;
    // Compressible but not uniform, so the deflated chunks are neither trivial nor raw.
    document.mSamples.mValues.resize(sampleCount);
    for (uint32_t i = 0; i < sampleCount; ++i) {
        document.mSamples.mValues[i] = (i * 2654435761u) % 97u + (i / 64u) * 0x10000u;
    }
    document.mTrailer = "end of document";
    return document;
}

// Writes document with a MetaStream attached to a new file; returns the bytes Close wrote.
uint64_t WriteDocument(const String& path, Document& document, bool compress) {
    Ptr<DataStream> file = DataStreamFile::Open(
        path, DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite, DataStreamFile::kCreateAlways);
    EXPECT_TRUE(file);
    if (!file) {
        return 0;
    }
    MetaStream stream;
    EXPECT_TRUE(stream.Attach(file, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Serialize(&document, GetMetaClassDescription<Document>(), stream), MetaOpResult_Succeed);
    return stream.Close();
}

uint32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

struct RoundTripCase {
    const char* mName;
    bool mbCompress;
    uint32_t mSampleCount;
    bool mbContainer; // section 1 is stored as a container
};

TEST_F(MetaStreamFileRoundTripTest, DescribedObjectRoundTripsThroughFiles) {
    // 20,000 samples make section 1 about 80 KB (two container chunks); 100 stay below 32 KB.
    const RoundTripCase cases[] = {
        {"plain", false, 20000, false},
        {"compressed", true, 20000, true},
        {"compressed small", true, 100, false},
    };
    MetaClassDescription* description = GetMetaClassDescription<Document>();
    for (const RoundTripCase& test : cases) {
        SCOPED_TRACE(test.mName);
        const std::string first = std::string(test.mName) + " first";
        const std::string second = std::string(test.mName) + " second";
        Document original = MakeDocument(test.mSampleCount);
        const uint64_t written = WriteDocument(PathOf(first), original, test.mbCompress);

        const std::vector<uint8_t> bytes = FileBytes(first);
        ASSERT_GE(bytes.size(), 20u);
        EXPECT_EQ(written, bytes.size());
        EXPECT_EQ(std::memcmp(bytes.data(), "6VSM", 4), 0);
        const uint32_t size1 = LittleEndian32(bytes, 4);
        EXPECT_EQ((size1 & 0x80000000u) != 0, test.mbContainer);
        const uint32_t header = 20 + 12 * LittleEndian32(bytes, 16);
        ASSERT_LE(uint64_t{header} + (size1 & 0x7FFFFFFFu), bytes.size());
        if (test.mbContainer) {
            // The container's magic "CVCZ" is a little-endian word: its bytes read "ZCVC".
            EXPECT_EQ(std::memcmp(bytes.data() + header, "ZCVC", 4), 0);
            EXPECT_LT(size1 & 0x7FFFFFFFu, test.mSampleCount * 4u); // it did compress
        } else if (!test.mbCompress) {
            EXPECT_GT(size1, MetaStream::kCompressThreshold);
        }

        // The same object written to memory gives the same file.
        {
            MetaStream memory;
            const bool compress = test.mbCompress;
            ASSERT_TRUE(memory.BeginWrite(nullptr, &compress));
            ASSERT_EQ(Serialize(&original, description, memory), MetaOpResult_Succeed);
            Ptr<DataStream> joined;
            memory.CloseToDataStream(joined);
            ASSERT_TRUE(joined);
            EXPECT_TRUE(metastream_test::ReadAll(joined) == bytes);
        }

        Document copy;
        {
            Ptr<DataStream> file = DataStreamFile::Open(PathOf(first), DataStreamFile::kAccessRead,
                                                        DataStreamFile::kOpenExisting);
            ASSERT_TRUE(file);
            MetaStream stream;
            ASSERT_TRUE(stream.Attach(file, MetaStream::eMetaStream_Read, nullptr));
            EXPECT_NE(stream.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
            EXPECT_EQ(Serialize(&copy, description, stream), MetaOpResult_Succeed);
            if (test.mbContainer) {
                // A container records no payload length: the section is its whole chunks, the
                // last one padded with zeros.
                EXPECT_EQ(stream.GetSize(), (stream.GetPos() + MetaStream::kCompressChunkSize - 1) /
                                                MetaStream::kCompressChunkSize *
                                                MetaStream::kCompressChunkSize);
            } else {
                EXPECT_EQ(stream.GetPos(), stream.GetSize());
            }
            EXPECT_FALSE(stream.HasReadError());
            stream.Close();
        }
        EXPECT_TRUE(copy == original);
        EXPECT_EQ(copy.mSamples.mValues.size(), test.mSampleCount);

        WriteDocument(PathOf(second), copy, test.mbCompress);
        EXPECT_TRUE(FileBytes(second) == bytes);
    }
}

} // namespace meta_stream_file_round_trip_test
