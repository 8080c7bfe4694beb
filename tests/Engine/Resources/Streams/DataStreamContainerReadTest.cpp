// Reads of the chunked container: hand-made containers read back, reads at every kind of
// position (inside a chunk, across chunk boundaries, whole chunks, views), asynchronous reads,
// the chunk cache and many threads reading one container.
#include "DataStreamContainerTestSupport.h"

#include <gtest/gtest.h>

namespace data_stream_container_test {

// --- Hand-made containers ---

TEST_F(DataStreamContainerTest, ReadsHandMadeContainers) {
    // Two stored chunks of 8 bytes.
    std::vector<uint8_t> stored;
    PutText(stored, "ZCVC");
    PutU32(stored, 8);
    PutU32(stored, 2);
    PutU64(stored, 36);
    PutU64(stored, 44);
    PutU64(stored, 52);
    PutText(stored, "ABCDEFGHIJKLMNOP");

    // Kind 1 with one chunk, and a raw deflate chunk made of one stored block (BFINAL, type
    // 0, LEN 8, NLEN ~8): 13 bytes, not C, so it is inflated.
    std::vector<uint8_t> deflated;
    PutText(deflated, "zCVC");
    PutU32(deflated, 0);
    PutU32(deflated, 8);
    PutU32(deflated, 2);
    PutU64(deflated, 40);
    PutU64(deflated, 48);
    PutU64(deflated, 61);
    PutText(deflated, "stored!!");
    deflated.insert(deflated.end(), {0x01, 0x08, 0x00, 0xF7, 0xFF});
    PutText(deflated, "inflated");

    std::vector<uint8_t> uncompressed;
    PutText(uncompressed, "NCVC");
    PutU64(uncompressed, 5);
    PutText(uncompressed, "hello");
    PutText(uncompressed, "trailing bytes are not payload");

    // Enciphered, one chunk of 11 bytes: the first 8 enciphered, the tail plain.
    std::vector<uint8_t> enciphered;
    PutText(enciphered, "ECVC");
    PutU32(enciphered, 11);
    PutU32(enciphered, 1);
    PutU64(enciphered, 28);
    PutU64(enciphered, 39);
    std::vector<uint8_t> chunk = {'s', 'e', 'c', 'r', 'e', 't', 's', '!', 'x', 'y', 'z'};
    Blowfish cipher;
    cipher.SetKey(kTestKey, sizeof(kTestKey));
    ASSERT_TRUE(cipher.EncryptBuffer(chunk.data(), 8));
    enciphered.insert(enciphered.end(), chunk.begin(), chunk.end());

    const struct {
        const char* mName;
        std::vector<uint8_t> mBytes;
        std::string mPayload;
        uint64_t mLengthOut;
    } cases[] = {
        {"stored", stored, "ABCDEFGHIJKLMNOP", 52},
        {"deflated", deflated, "stored!!inflated", 61},
        {"uncompressed", uncompressed, "hello", 5},
        {"enciphered", enciphered, "secrets!xyz", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        uint64_t lengthOut = 0;
        const Ptr<DataStream> container = DataStream_Container::Open(Memory(c.mBytes), 0, &lengthOut);
        ASSERT_TRUE(container);
        EXPECT_EQ(lengthOut, c.mLengthOut);
        const std::vector<uint8_t> contents = Contents(container);
        EXPECT_EQ(std::string(contents.begin(), contents.end()), c.mPayload);
    }
}

// --- Reads ---

TEST_F(DataStreamContainerTest, ReadsAnyRange) {
    const std::vector<uint8_t> payload = Compressible(300000);
    const Ptr<DataStream> container =
        DataStream_Container::Open(Memory(Write(payload, 0x10000, true, false, 0)));
    ASSERT_TRUE(container);
    const std::vector<uint8_t> padded = Padded(payload, 0x10000);
    const struct {
        uint64_t mOffset;
        uint32_t mLength;
    } ranges[] = {
        {65530, 10},     // across chunks 0 and 1: 6 + 4 bytes through the cache
        {0, 200000},     // chunks 0 to 2 whole, 3,392 bytes of chunk 3 through the cache
        {0, 0x10000},    // exactly one whole chunk
        {100, 0x10000},  // two partial chunks
        {70000, 200000}, // partial, whole, whole, partial
        {0, 327680},     // the whole padded payload
        {327670, 10},    // the last bytes of the padding
        {300000, 27680}, // the zero padding
        {327680, 10},    // at the end: nothing
        {327675, 100},   // cut at the end
        {1, 1},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.mOffset) + "+" + std::to_string(r.mLength));
        std::vector<uint8_t> out;
        ASSERT_TRUE(ReadRange(container, r.mOffset, r.mLength, out));
        const uint64_t begin = std::min<uint64_t>(r.mOffset, padded.size());
        const uint64_t end = std::min<uint64_t>(r.mOffset + r.mLength, padded.size());
        EXPECT_EQ(out, std::vector<uint8_t>(padded.begin() + begin, padded.begin() + end));
    }
    // The same ranges again are served from the cache and give the same bytes.
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(container, 65530, 10, out));
    EXPECT_EQ(out, std::vector<uint8_t>(padded.begin() + 65530, padded.begin() + 65540));
}

TEST_F(DataStreamContainerTest, ReadsWithOddChunkSizesAndRandomRanges) {
    const std::vector<uint8_t> payload = Compressible(50000);
    for (uint32_t chunkSize : {1u, 7u, 1000u, 4099u}) {
        SCOPED_TRACE(chunkSize);
        const std::vector<uint8_t> bytes =
            Write(chunkSize == 1 ? std::vector<uint8_t>(payload.begin(), payload.begin() + 300) : payload,
                  chunkSize, true, chunkSize != 7, 0);
        const Ptr<DataStream> container = DataStream_Container::Open(Memory(bytes));
        ASSERT_TRUE(container);
        const uint64_t size = container->GetSize();
        std::mt19937 random(chunkSize);
        for (int i = 0; i < 40; ++i) {
            const uint64_t offset = random() % size;
            const uint32_t length = static_cast<uint32_t>(random() % (size - offset + 1));
            std::vector<uint8_t> out;
            ASSERT_TRUE(ReadRange(container, offset, length, out));
            ASSERT_EQ(out.size(), length);
            for (uint32_t k = 0; k < length; ++k) {
                const uint64_t at = offset + k;
                ASSERT_EQ(out[k], at < payload.size() && (chunkSize != 1 || at < 300) ? payload[at] : 0)
                    << at;
            }
        }
    }
}

TEST_F(DataStreamContainerTest, AsyncReadAllocatesAndDelivers) {
    const std::vector<uint8_t> payload = Compressible(150000);
    const Ptr<DataStream> container =
        DataStream_Container::Open(Memory(Write(payload, 0x10000, true, false, 0)));
    ASSERT_TRUE(container);
    for (uint64_t offset : {uint64_t{0}, uint64_t{65000}, uint64_t{131072}}) {
        DataStreamOp op;
        op.mOffset = offset;
        op.mLength = 70000;
        const JobHandle<DataStreamOp> handle = container->AsyncRead(op);
        EXPECT_EQ(JobScheduler::Wait(handle, nullptr), 0);
        const DataStreamOp* result = JobScheduler::GetJobResult(handle);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->mpBuffer, nullptr);
        const std::vector<uint8_t> padded = Padded(payload, 0x10000);
        const uint64_t end = std::min<uint64_t>(offset + 70000, padded.size());
        EXPECT_EQ(result->mDoneCount, end - offset);
        EXPECT_EQ(std::vector<uint8_t>(result->mpBuffer, result->mpBuffer + result->mDoneCount),
                  std::vector<uint8_t>(padded.begin() + offset, padded.begin() + end));
    }
}

TEST_F(DataStreamContainerTest, ViewsAreCutToTheirRange) {
    const std::vector<uint8_t> payload = Compressible(10000);
    const Ptr<DataStream> container =
        DataStream_Container::Open(Memory(Write(payload, 4096, true, false, 0)));
    ASSERT_TRUE(container);
    const Ptr<DataStream> view = container->CreateSubStream(1000, 100);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetSize(), 100u);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(view, 80, 50, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin() + 1080, payload.begin() + 1100));
    // A view of the view stays inside it.
    const Ptr<DataStream> inner = view->CreateSubStream(90, 0);
    EXPECT_EQ(inner->GetSize(), 10u);
    EXPECT_EQ(view->CreateSubStream(100, 0)->GetSize(), 0u);
    // The views outlive the stream they were made from.
    const Ptr<DataStream> tail = container->CreateSubStream(9990, 0);
    EXPECT_EQ(tail->GetSize(), 12288u - 9990u);
    ASSERT_TRUE(ReadRange(tail, 0, 10, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin() + 9990, payload.end()));

    // An uncompressed container reports and reads its payload only.
    std::vector<uint8_t> bytes = Write(payload, 0, false, false, 0);
    bytes.insert(bytes.end(), 50, 0xAA);
    const Ptr<DataStream> plain = DataStream_Container::Open(Memory(bytes));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetSize(), payload.size());
    ASSERT_TRUE(ReadRange(plain, 9990, 100, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin() + 9990, payload.end()));
    EXPECT_EQ(plain->CreateSubStream(9000, 0)->GetSize(), 1000u);
}

TEST_F(DataStreamContainerTest, CacheKeepsDecodedChunksAndGivesThemBackWithTheLastStream) {
    const std::vector<uint8_t> payload = Compressible(200000);
    DataStreamContainerCache::Create();
    Ptr<DataStream> container = DataStream_Container::Open(Memory(Write(payload, 0x10000, true, false, 0)));
    ASSERT_TRUE(container);
    DataStreamContainerCache* cache = DataStreamContainerCache::Get();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetEntryCount(), 50u);
    const uint32_t freePages = cache->GetFreePageCount();
    EXPECT_EQ(freePages, 52u);

    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(container, 65530, 10, out));
    std::vector<int32_t> order = cache->GetEntryOrder();
    ASSERT_EQ(order.size(), 50u);
    EXPECT_EQ(order[48], 0);
    EXPECT_EQ(order[49], 1);
    // Two decoded chunks sit in cache pages.
    EXPECT_EQ(cache->GetFreePageCount(), freePages - 2);

    // A hit on chunk 0 moves it to the most-recently-used end.
    ASSERT_TRUE(ReadRange(container, 5, 5, out));
    order = cache->GetEntryOrder();
    EXPECT_EQ(order[49], 0);
    EXPECT_EQ(order[48], 1);

    // A second stream over the same record keeps the entries; the last one gives them back.
    Ptr<DataStream> view = container->CreateSubStream(0, 0);
    container = nullptr;
    EXPECT_EQ(cache->GetEntryOrder()[49], 0);
    view = nullptr;
    order = cache->GetEntryOrder();
    EXPECT_EQ(order[0], -1);
    EXPECT_EQ(order[1], -1);
    EXPECT_EQ(order[49], -1);
}

TEST_F(DataStreamContainerTest, TrimDropsOnlyChunksNoStreamCanReachAgain) {
    const std::vector<uint8_t> payload = Compressible(200000);
    DataStreamContainerCache::Create();
    DataStreamContainerCache* cache = DataStreamContainerCache::Get();
    ASSERT_NE(cache, nullptr);
    const uint32_t freePages = cache->GetFreePageCount();
    Ptr<DataStream> container = DataStream_Container::Open(Memory(Write(payload, 0x10000, true, false, 0)));
    ASSERT_TRUE(container);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(container, 65530, 10, out));
    ASSERT_EQ(cache->GetFreePageCount(), freePages - 2);

    // While the stream lives its chunks stay: it may read them again.
    EXPECT_EQ(cache->Trim(UINT64_MAX), 0u);
    EXPECT_EQ(cache->GetFreePageCount(), freePages - 2);

    // Released entries keep their chunks until trimmed, one page per chunk.
    container = nullptr;
    EXPECT_EQ(cache->GetFreePageCount(), freePages - 2);
    EXPECT_EQ(cache->Trim(1), 0x10000u);
    EXPECT_EQ(cache->GetFreePageCount(), freePages - 1);
    EXPECT_EQ(cache->Trim(UINT64_MAX), 0x10000u);
    EXPECT_EQ(cache->GetFreePageCount(), freePages);
    EXPECT_EQ(cache->Trim(UINT64_MAX), 0u);
}

TEST_F(DataStreamContainerTest, ManyThreadsReadOneContainer) {
    const std::vector<uint8_t> payload = Compressible(400000);
    const Ptr<DataStream> container =
        DataStream_Container::Open(Memory(Write(payload, 0x8000, true, true, 0)));
    ASSERT_TRUE(container);
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            for (int i = 0; i < 60; ++i) {
                const uint64_t offset = random() % payload.size();
                const uint32_t length =
                    static_cast<uint32_t>(random() % std::min<uint64_t>(70000, payload.size() - offset));
                std::vector<uint8_t> out(length);
                DataStreamOp op;
                op.mpBuffer = out.data();
                op.mLength = length;
                op.mOffset = offset;
                if (!container->Read(op) || op.mDoneCount != length ||
                    std::memcmp(out.data(), payload.data() + offset, length) != 0) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace data_stream_container_test
