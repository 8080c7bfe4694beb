// The chunked container on corrupt input (headers, chunks, failing sources), and its queries
// and source-swapping controls.
#include "DataStreamContainerTestSupport.h"

#include <gtest/gtest.h>

namespace data_stream_container_test {

// --- Corrupt input ---

TEST_F(DataStreamContainerTest, RejectsCorruptHeaders) {
    // A sound two-chunk container of 8-byte chunks (header 36 bytes, 52 in all) to break.
    std::vector<uint8_t> good;
    // The layout is a 4-byte magic, the chunk size, the chunk count, then one more 64-bit offset
    // than there are chunks: 12 + 3 * 8 = 36. Each chunk runs from its offset to the next, so the
    // last offset is the end of the data.
    PutText(good, "ZCVC");
    PutU32(good, 8);
    PutU32(good, 2);
    PutU64(good, 36);
    PutU64(good, 44);
    PutU64(good, 52);
    PutText(good, "ABCDEFGHIJKLMNOP");
    ASSERT_TRUE(DataStream_Container::Open(Memory(good)));

    // Overwrites bytes in a copy of the sound container without changing its length, so each case
    // breaks one field. The chunk size is at 4, the count at 8 and the offsets at 12, 20 and 28.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + at);
        return out;
    };
    auto u32 = [](uint32_t v) {
        std::vector<uint8_t> out;
        PutU32(out, v);
        return out;
    };
    auto u64 = [](uint64_t v) {
        std::vector<uint8_t> out;
        PutU64(out, v);
        return out;
    };
    // This form has an extra 32-bit kind after the magic, so the header is 16 + 2 * 8 = 32 bytes.
    // The sizes and offsets agree with each other, leaving the kind as the reason for rejection.
    std::vector<uint8_t> kindTwo;
    PutText(kindTwo, "zCVC");
    PutU32(kindTwo, 2);
    PutU32(kindTwo, 8);
    PutU32(kindTwo, 1);
    PutU64(kindTwo, 32);
    PutU64(kindTwo, 40);
    PutText(kindTwo, "ABCDEFGH");
    // Here the magic is followed by a 64-bit payload length. It claims 6 bytes where 5 follow.
    std::vector<uint8_t> longUncompressed;
    PutText(longUncompressed, "NCVC");
    PutU64(longUncompressed, 6);
    PutText(longUncompressed, "hello");

    // Several cases sit just past a limit. A count of 5 needs a table ending at 12 + 6 * 8 = 60,
    // beyond the 52 bytes present; the truncated table stops at 30 of 36; and a last offset of 53
    // is one past the end.
    const struct {
        const char* mName;
        std::vector<uint8_t> mBytes;
    } cases[] = {
        {"empty", {}},
        {"short magic", {'Z', 'C', 'V'}},
        {"unknown magic", with(0, {'X', 'C', 'V', 'C'})},
        {"kind 2", kindTwo},
        {"chunk size 0", with(4, u32(0))},
        {"chunk size 0x100000", with(4, u32(0x100000))},
        {"chunk count 0", with(8, u32(0))},
        {"chunk count 0x100000", with(8, u32(0x100000))},
        {"table longer than the stream", with(8, u32(5))},
        {"truncated table", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"first chunk inside the header", with(12, u64(28))},
        {"offsets decreasing", with(20, u64(30))},
        {"empty chunk", with(20, u64(36))},
        {"last offset past the stream", with(28, u64(53))},
        {"offset near 2^64", with(28, u64(~uint64_t{0}))},
        {"uncompressed length past the stream", longUncompressed},
        {"uncompressed length near 2^64",
         [] {
             std::vector<uint8_t> out;
             PutText(out, "NCVC");
             // The length is 2^64 - 5. Adding the 12-byte header would wrap to 7, which would seem
             // to fit in the 12-byte stream.
             PutU64(out, ~uint64_t{0} - 4);
             return out;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // A marker value shows that a failed open leaves the caller's length untouched.
        uint64_t lengthOut = 12345;
        EXPECT_FALSE(DataStream_Container::Open(Memory(c.mBytes), 0, &lengthOut));
        EXPECT_EQ(lengthOut, 12345u);
    }
    // An offset past the source's end.
    EXPECT_FALSE(DataStream_Container::Open(Memory(good), 53));
    EXPECT_FALSE(DataStream_Container::Open(nullptr));

    // A stored length longer than any encoding of C bytes (C + C / 8 + 64).
    std::vector<uint8_t> bloated;
    PutText(bloated, "ZCVC");
    PutU32(bloated, 8);
    PutU32(bloated, 1);
    PutU64(bloated, 28);
    // For 8-byte chunks the longest stored length allowed is 8 + 1 + 64 = 73, and this chunk has
    // 74.
    PutU64(bloated, 28 + 8 + 1 + 64 + 1);
    // The stream really holds all 74 bytes, so the chunk is turned down for its length and not for
    // running past the end.
    bloated.resize(28 + 8 + 1 + 64 + 1, 0);
    EXPECT_FALSE(DataStream_Container::Open(Memory(bloated)));
}

TEST_F(DataStreamContainerTest, BadChunksFailTheRead) {
    // Chunk 1 claims to be deflate (13 bytes, not 8) but is garbage.
    std::vector<uint8_t> bytes;
    PutText(bytes, "ZCVC");
    PutU32(bytes, 8);
    PutU32(bytes, 2);
    PutU64(bytes, 36);
    PutU64(bytes, 44);
    PutU64(bytes, 57);
    PutText(bytes, "ABCDEFGH");
    bytes.insert(bytes.end(), 13, 0xFF);
    // Opening succeeds because the header and table are sound; the bad data shows only when its
    // chunk is decoded.
    const Ptr<DataStream> container = DataStream_Container::Open(Memory(bytes));
    ASSERT_TRUE(container);
    std::vector<uint8_t> out;
    // Chunk 0 is exactly 8 bytes long, so it is taken as stored, and it stays readable next to the
    // bad chunk.
    EXPECT_TRUE(ReadRange(container, 0, 8, out));
    EXPECT_FALSE(ReadRange(container, 0, 16, out));
    EXPECT_FALSE(ReadRange(container, 9, 2, out));
    // Twice: the failed decode is cached and fails the hit too.
    EXPECT_FALSE(ReadRange(container, 9, 2, out));
    DataStreamOp op;
    // Bytes 4 to 11 take half of each chunk, so one bad chunk fails the whole job, with a data
    // error as its result.
    op.mOffset = 4;
    op.mLength = 8;
    const JobHandle<DataStreamOp> handle = container->AsyncRead(op);
    EXPECT_EQ(JobScheduler::Wait(handle, nullptr), eDataStreamJob_DataError);

    // A deflate chunk that inflates to fewer than C bytes.
    std::vector<uint8_t> shortChunk;
    PutText(shortChunk, "ZCVC");
    PutU32(shortChunk, 8);
    PutU32(shortChunk, 1);
    PutU64(shortChunk, 28);
    PutU64(shortChunk, 40);
    // This is a final stored deflate block with length 7 and its complement. With the 7 bytes of
    // text it takes 12 bytes, matching the offsets 28 and 40. Being 12 and not 8, the chunk is
    // inflated, and it yields one byte too few.
    shortChunk.insert(shortChunk.end(), {0x01, 0x07, 0x00, 0xF8, 0xFF});
    PutText(shortChunk, "seven!!");
    const Ptr<DataStream> truncated = DataStream_Container::Open(Memory(shortChunk));
    ASSERT_TRUE(truncated);
    EXPECT_FALSE(ReadRange(truncated, 0, 8, out));

    // An enciphered container cannot be read without a key.
    const std::vector<uint8_t> enciphered = Write(Pattern(100), 64, false, true, 0);
    ASSERT_FALSE(enciphered.empty());
    // The key has to be present while the container is written and gone before it is read, so the
    // cipher and the keys are dropped only now.
    Blowfish::ReleaseGlobal();
    CryptoKeys::Clear();
    ASSERT_FALSE(Blowfish::InitGlobal());
    // Opening needs no key, since the header is not enciphered.
    const Ptr<DataStream> locked = DataStream_Container::Open(Memory(enciphered));
    ASSERT_TRUE(locked);
    EXPECT_FALSE(ReadRange(locked, 0, 64, out));
    // The read before this one takes the whole first chunk; this one takes a few bytes from inside
    // the second. Both must fail without the key.
    EXPECT_FALSE(ReadRange(locked, 70, 4, out));
}

TEST_F(DataStreamContainerTest, SourceFailuresFailTheRead) {
    const std::vector<uint8_t> bytes = Write(Compressible(20000), 4096, true, false, 0);
    const Ptr<TestStream> source = MakeStream(bytes);
    const Ptr<DataStream> container = DataStream_Container::Open(Ptr<DataStream>(source.Get()));
    ASSERT_TRUE(container);
    // The failure is switched on after opening, so that the header and table could still be read.
    source->mFailReads = true;
    std::vector<uint8_t> out;
    // This range is two whole chunks, while the next lies inside one chunk, so both ways of
    // reading meet the failing source.
    EXPECT_FALSE(ReadRange(container, 0, 8192, out));
    EXPECT_FALSE(ReadRange(container, 100, 10, out));
    source->mFailReads = false;
    source->mReadCap = 10;
    EXPECT_FALSE(ReadRange(container, 4096, 4096, out));
    source->mReadCap = UINT64_MAX;
    // The same range reads once the cap is lifted, so the earlier short read did not spoil it for
    // good.
    EXPECT_TRUE(ReadRange(container, 4096, 4096, out));
}

// --- Queries and source controls ---

TEST_F(DataStreamContainerTest, QueriesAndSourceSwaps) {
    const std::vector<uint8_t> payload = Compressible(100000);
    const std::vector<uint8_t> bytes = Write(payload, 0x10000, true, false, 0);
    const Ptr<DataStream> source = Memory(bytes);
    const Ptr<DataStream> container = DataStream_Container::Open(source);
    ASSERT_TRUE(container);
    DataStreamContainerImpl* impl = static_cast<DataStream_Container*>(container.Get())->GetImpl();

    // 100000 bytes in chunks of 65536 make two chunks and so three offsets, which start right
    // after the 12 bytes of magic, chunk size and count.
    uint64_t offsets[3];
    std::memcpy(offsets, bytes.data() + 12, sizeof(offsets));
    const uint64_t stored0 = offsets[1] - offsets[0];
    const uint64_t stored1 = offsets[2] - offsets[1];
    EXPECT_EQ(DataStream_Container::GetCompressedSize(container, 0, 0x10000), stored0);
    // The range covers the second half of chunk 0 and the first half of chunk 1. Each chunk adds
    // its stored size in proportion to the bytes covered, and each share is rounded down before
    // they are added.
    EXPECT_EQ(DataStream_Container::GetCompressedSize(container, 0x8000, 0x10000),
              0x8000 * stored0 / 0x10000 + 0x8000 * stored1 / 0x10000);
    EXPECT_EQ(DataStream_Container::GetCompressedSize(container, 0, 0), 0u);
    EXPECT_TRUE(DataStream_Container::IsCompressed(container));
    EXPECT_FALSE(DataStream_Container::IsEncrypted(container));
    // Plain streams answer with the given values.
    EXPECT_EQ(DataStream_Container::GetCompressionKind(source), 2);
    // With no chunk table to consult, the length passed in comes back unchanged.
    EXPECT_EQ(DataStream_Container::GetCompressedSize(source, 5, 77), 77u);
    EXPECT_FALSE(DataStream_Container::IsCompressed(source));
    // A stream that is not a container has no source to swap, so the controls report false.
    EXPECT_FALSE(DataStream_Container::SetSourceCaching(source, 0));
    EXPECT_FALSE(DataStream_Container::PromoteSourceCache(source));
    EXPECT_FALSE(DataStream_Container::IsSourceCachePending(container));

    // Mode 0: an in-memory copy becomes the active stream; reads go on giving the payload.
    EXPECT_TRUE(DataStream_Container::SetSourceCaching(container, 0));
    EXPECT_NE(impl->GetActiveStream(), source);
    std::vector<uint8_t> out;
    // The range ends at 71000, past the chunk boundary at 65536, so it needs bytes from both
    // chunks.
    ASSERT_TRUE(ReadRange(container, 1000, 70000, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin() + 1000, payload.begin() + 71000));
    DataStream_Container::RestoreSource(container);
    // The container returns to the very stream it was opened on, not to another copy of it.
    EXPECT_EQ(impl->GetActiveStream(), source);

    // The disk cache's hooks swap the active stream too.
    const Ptr<DataStream> copy = CreateMemoryCopy(source);
    // These hooks take the container's implementation object instead of a stream, and a null one
    // gives false, as checked below.
    EXPECT_TRUE(DataStream_Container::UseCachedStream(impl, copy));
    EXPECT_EQ(impl->GetActiveStream(), copy);
    ASSERT_TRUE(ReadRange(container, 99990, 10, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin() + 99990, payload.end()));
    EXPECT_TRUE(DataStream_Container::UseSourceStream(impl));
    EXPECT_EQ(impl->GetActiveStream(), source);
    EXPECT_FALSE(DataStream_Container::UseSourceStream(nullptr));
    EXPECT_FALSE(DataStream_Container::UseCachedStream(nullptr, copy));

    DataStreamInfo info;
    container->GetInfo(info, DataStreamInfo::kQuerySize);
    EXPECT_EQ(info.mKind, DataStreamInfo::kKindMemory);
    // The size counts whole chunks, 2 * 65536, and not the 100000 bytes of payload.
    EXPECT_EQ(info.mSize, 131072u);
    // A view starting past the uncompressed total has nothing left.
    const Ptr<DataStream> past = container->CreateSubStream(200000, 0);
    // Starting past the end still gives a stream, one of size 0, rather than null.
    ASSERT_TRUE(past);
    past->GetInfo(info, DataStreamInfo::kQuerySize);
    EXPECT_EQ(info.mSize, 0u);
    // Read-only.
    uint8_t byte = 0;
    DataStreamOp write;
    write.mpBuffer = &byte;
    write.mLength = 1;
    EXPECT_FALSE(container->Write(write));
    EXPECT_EQ(write.mDoneCount, 0u);
}

} // namespace data_stream_container_test
