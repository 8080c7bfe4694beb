// The chunked container's writer: layouts written by the engine compared with layouts
// assembled here byte by byte, destination offsets, progress, and the writer's refusals and
// failures. Reads are in DataStreamContainerReadTest.cpp, corrupt input and the source
// controls in DataStreamContainerCorruptTest.cpp.
#include "DataStreamContainerTestSupport.h"

#include <gtest/gtest.h>

namespace data_stream_container_test {

// --- Layouts written by the engine ---

struct LayoutCase {
    const char* mName;
    uint32_t mPayloadSize;
    uint32_t mChunkSize;
    bool mbCompress;
    bool mbEncrypt;
    uint32_t mKind;
    bool mbCompressible;
    // The magic as it lies in the stream, first byte first, which is the reverse of the order in
    // which mName spells it.
    const char* mMagicBytes;
    // Bytes before the first chunk: magic, kind if there is one, chunk size, chunk count, then
    // count + 1 offsets of 8 bytes. 3000 bytes in chunks of 1000 with kind 1 give 16 + 8 * 4 = 48.
    // The value 12 marks the plain form, which has no offset table.
    uint32_t mHeaderLength;
};

TEST_F(DataStreamContainerTest, WritesEachMagicAsLaidOut) {
    const LayoutCase cases[] = {
        // 100,000 bytes in 64 KB chunks: a 36-byte header; random chunk 0 stays stored, the
        // zero-padded last chunk deflates.
        {"CVCZ", 100000, 0x10000, true, false, 0, false, "ZCVC", 36},
        {"CVCZ compressible", 200000, 0x10000, true, false, 0, true, "ZCVC", 52},
        // Enciphered, stored: C = 1003 leaves a 3-byte plain tail in every chunk.
        {"CVCE", 2500, 1003, false, true, 0, false, "ECVC", 20 + 8 * 3},
        {"CVCE deflated", 5000, 4096, true, true, 0, true, "ECVC", 20 + 8 * 2},
        {"CVCz", 3000, 1000, true, false, 1, true, "zCVC", 24 + 8 * 3},
        {"CVCe", 3001, 1000, true, true, 1, false, "eCVC", 24 + 8 * 4},
        {"CVCN", 777, 0x10000, false, false, 0, false, "NCVC", 12},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::vector<uint8_t> payload =
            c.mbCompressible ? Compressible(c.mPayloadSize) : Pattern(c.mPayloadSize);
        uint64_t length = 0;
        const std::vector<uint8_t> written =
            Write(payload, c.mChunkSize, c.mbCompress, c.mbEncrypt, c.mKind, &length);
        // Write returns an empty vector on failure, so stop here before the first four bytes are
        // taken from it.
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written, BuildExpected(payload, c.mChunkSize, c.mbCompress, c.mbEncrypt, c.mKind));
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), c.mMagicBytes);
        // The table starts 8 * (count + 1) bytes before the header's end. For 100,000 bytes in 64
        // KB chunks the count is 1 + 1, so the table is at 36 - 8 * 3 = 12; a kind field moves it
        // to 16.
        if (c.mHeaderLength != 12) {
            // The first chunk follows the header directly.
            const uint32_t tableAt = c.mHeaderLength - 8 * (c.mPayloadSize / c.mChunkSize +
                                                            (c.mPayloadSize % c.mChunkSize != 0) + 1);
            uint64_t first = 0;
            std::memcpy(&first, written.data() + tableAt, 8);
            EXPECT_EQ(first, c.mHeaderLength);
        }

        uint64_t headerLength = 0;
        const Ptr<DataStream> container = DataStream_Container::Open(Memory(written), 0, &headerLength);
        ASSERT_TRUE(container);
        const bool chunked = c.mbCompress || c.mbEncrypt;
        // Despite the variable's name, Open reports the whole container's length for a chunked
        // form. For the plain form it reports the payload's length alone: 777, without the 12
        // bytes before it.
        EXPECT_EQ(headerLength, chunked ? written.size() : payload.size());
        // A chunked container doesn't record the payload's exact size, so it reads back rounded up
        // to whole chunks: 2500 bytes at 1003 come back as 3009, the rest zeros.
        const std::vector<uint8_t> expected = chunked ? Padded(payload, c.mChunkSize) : payload;
        EXPECT_EQ(container->GetSize(), expected.size());
        EXPECT_EQ(Contents(container), expected);
        EXPECT_EQ(DataStream_Container::IsEncrypted(container), c.mbEncrypt);
        EXPECT_EQ(DataStream_Container::GetCompressionKind(container), static_cast<int32_t>(c.mKind));
    }
}

TEST_F(DataStreamContainerTest, StoredAndDeflatedChunksOfTheEdgeCase) {
    // 100,000 random bytes, C = 65,536: chunk 0 cannot shrink and is stored whole; the last
    // chunk is 34,464 bytes and 31,072 zeros, which deflate.
    const std::vector<uint8_t> payload = Pattern(100000);
    const std::vector<uint8_t> written = Write(payload, 0x10000, true, false, 0);
    // Guards the copy below: three offsets of 8 bytes from position 12 end at byte 36.
    ASSERT_GE(written.size(), 36u);
    // Two chunks need three offsets, since the last one is the end of the container. A chunk's
    // stored length is the difference between neighbours.
    uint64_t offsets[3];
    std::memcpy(offsets, written.data() + 12, sizeof(offsets));
    EXPECT_EQ(offsets[0], 36u);
    EXPECT_EQ(offsets[1] - offsets[0], 0x10000u);
    EXPECT_LT(offsets[2] - offsets[1], 0x10000u);
    EXPECT_EQ(offsets[2], written.size());
    const Ptr<DataStream> container = DataStream_Container::Open(Memory(written));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetSize(), 131072u);
    std::vector<uint8_t> tail;
    // 100,000 + 31,072 = 131,072, so this range is exactly the zero padding of the last chunk.
    ASSERT_TRUE(ReadRange(container, 100000, 31072, tail));
    EXPECT_EQ(tail, std::vector<uint8_t>(31072, 0));
    EXPECT_TRUE(DataStream_Container::IsCompressed(container));
}

TEST_F(DataStreamContainerTest, WritesAtADestinationOffset) {
    const std::vector<uint8_t> payload = Compressible(9000);
    DataStreamContainerParams params;
    params.mpSrcStream = Memory(payload);
    // The filler takes up bytes 0 to 99, so the container is appended right behind it.
    params.mpDstStream = Memory(std::vector<uint8_t>(100, 0xEE));
    params.mDstOffset = 100;
    params.mChunkSize = 4096;
    params.mbCompress = true;
    const uint64_t length = DataStream_Container::Create(params);
    ASSERT_NE(length, 0u);
    const std::vector<uint8_t> all = Contents(params.mpDstStream);
    // The returned length counts the container's bytes only, without the 100 in front.
    ASSERT_EQ(all.size(), 100 + length);
    // BuildExpected counts its offsets from 0, so equality here also proves that the table's
    // offsets are relative to the container's start and not to the stream's.
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 100, all.end()),
              BuildExpected(payload, 4096, true, false, 0));
    // Because the table is relative, the reader has to be given the same start offset as the
    // writer.
    const Ptr<DataStream> container = DataStream_Container::Open(params.mpDstStream, 100);
    ASSERT_TRUE(container);
    EXPECT_EQ(Contents(container), Padded(payload, 4096));
}

TEST_F(DataStreamContainerTest, ReportsProgress) {
    struct Seen {
        static void Record(const DataStreamContainerProgress& progress) {
            // Packs phase and chunk count into one number, so that a single comparison checks both
            // values and the order of the calls: phase 1 with 2 chunks done is logged as 1002.
            Log().push_back(progress.mPhase * 1000 + progress.mChunksDone);
            EXPECT_EQ(progress.mUserValue, 77u);
            EXPECT_EQ(progress.mChunkCount, 3);
            EXPECT_STREQ(progress.mpTitle, "Compressing DataStream");
        }
        // A local struct can't have static data members, so the log is a static inside this
        // function. It outlives the test body, which is why the test clears it before use.
        static std::vector<int32_t>& Log() {
            static std::vector<int32_t> log;
            return log;
        }
    };
    Seen::Log().clear();
    DataStreamContainerParams params;
    params.mpSrcStream = Memory(Compressible(2500));
    params.mpDstStream = Memory({});
    params.mChunkSize = 1000;
    params.mbCompress = true;
    ASSERT_NE(DataStream_Container::Create(params, nullptr, &Seen::Record, 77), 0u);
    // 2500 bytes in chunks of 1000 make three chunks: one call in phase 0 before any chunk is
    // done, then one in phase 1 after each chunk.
    EXPECT_EQ(Seen::Log(), (std::vector<int32_t>{0, 1001, 1002, 1003}));
}

// --- Writer refusals and failures ---

TEST_F(DataStreamContainerTest, WriterRefusesWhatNoReaderWouldAccept) {
    // In order: an empty payload in chunked form, a chunk size of 0, a chunk size one above the
    // 0xFFFFF that the whole-read tests write with, a compression kind other than 0 and 1, and a
    // payload that would need 1,048,576 chunks of one byte.
    EXPECT_TRUE(Write({}, 4096, true, false, 0).empty());
    EXPECT_TRUE(Write(Pattern(10), 0, true, false, 0).empty());
    EXPECT_TRUE(Write(Pattern(10), 0x100000, true, false, 0).empty());
    EXPECT_TRUE(Write(Pattern(10), 4096, true, false, 2).empty());
    EXPECT_TRUE(Write(Pattern(0x100000), 1, true, false, 0).empty());
    // The uncompressed form of an empty payload is sound.
    EXPECT_EQ(Write({}, 4096, false, false, 0).size(), 12u);

    // A source without a destination stream is refused as well.
    DataStreamContainerParams params;
    params.mpSrcStream = Memory(Pattern(10));
    EXPECT_EQ(DataStream_Container::Create(params), 0u);

    // No key: nothing may be written as enciphered.
    Blowfish::ReleaseGlobal();
    CryptoKeys::Clear();
    ASSERT_FALSE(Blowfish::InitGlobal());
    EXPECT_TRUE(Write(Pattern(100), 64, false, true, 0).empty());
}

TEST_F(DataStreamContainerTest, WriterFailsOnFailedTransfers) {
    const std::vector<uint8_t> payload = Compressible(300000);
    // One fault per round: 0 fails the source's reads, 1 cuts them short at 1000 bytes, 2 fails
    // the destination's writes. The streams are made anew each time, so no fault carries over into
    // the next round.
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const Ptr<TestStream> source = MakeStream(payload);
        const Ptr<TestStream> destination = MakeStream();
        source->mFailReads = mode == 0;
        // A short read has to count as a failure, even though some bytes arrive. UINT64_MAX leaves
        // reads uncapped.
        source->mReadCap = mode == 1 ? 1000 : UINT64_MAX;
        destination->mFailWrites = mode == 2;
        DataStreamContainerParams params;
        params.mpSrcStream = Ptr<DataStream>(source.Get());
        params.mpDstStream = Ptr<DataStream>(destination.Get());
        params.mbCompress = true;
        EXPECT_EQ(DataStream_Container::Create(params), 0u);
    }
}

} // namespace data_stream_container_test
