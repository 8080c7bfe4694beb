// The chunked container: layouts written by the engine compared with layouts assembled here
// byte by byte, hand-made containers read back, reads at every kind of position (inside a
// chunk, across chunk boundaries, whole chunks, views), the chunk cache, corrupt headers and
// chunks, writer refusals, and the source-swapping controls.
#include "Resources/Streams/DataStreamContainer.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobScheduler.h"
#include "DataStreamTestDouble.h"
#include "Resources/Streams/Compression.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/Streams/DataStreamJobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace data_stream_container_test {

const uint8_t kTestKey[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67};

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    PutU32(out, static_cast<uint32_t>(value));
    PutU32(out, static_cast<uint32_t>(value >> 32));
}

void PutText(std::vector<uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// Text-like bytes that deflate well.
std::vector<uint8_t> Compressible(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] =
            static_cast<uint8_t>("the quick brown fox jumps over the lazy dog "[i % 44] + (i / 4096) % 3);
    }
    return bytes;
}

// The container layout assembled from its definition, independently of the writer.
std::vector<uint8_t> BuildExpected(const std::vector<uint8_t>& payload, uint32_t chunkSize, bool compress,
                                   bool encrypt, uint32_t kind) {
    std::vector<uint8_t> out;
    if (!compress && !encrypt) {
        PutText(out, "NCVC");
        PutU64(out, payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    const bool hasKind = compress && kind != 0;
    const uint32_t count = static_cast<uint32_t>((payload.size() + chunkSize - 1) / chunkSize);
    PutText(out, encrypt ? (hasKind ? "eCVC" : "ECVC") : (hasKind ? "zCVC" : "ZCVC"));
    if (hasKind) {
        PutU32(out, kind);
    }
    PutU32(out, chunkSize);
    PutU32(out, count);
    const size_t tablePosition = out.size();
    out.resize(out.size() + 8 * (count + 1));
    std::vector<uint64_t> offsets;
    Blowfish cipher;
    cipher.SetKey(kTestKey, sizeof(kTestKey));
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> chunk(chunkSize, 0);
        const size_t begin = size_t{i} * chunkSize;
        const size_t take = std::min<size_t>(chunkSize, payload.size() - begin);
        std::memcpy(chunk.data(), payload.data() + begin, take);
        if (compress && kind == 0) {
            std::vector<uint8_t> deflated(chunkSize);
            uint32_t length = chunkSize;
            if (CompressDeflate(deflated.data(), length, chunk.data(), chunkSize) && length < chunkSize) {
                deflated.resize(length);
                chunk = deflated;
            }
        }
        if (encrypt) {
            const uint32_t blocks = static_cast<uint32_t>(chunk.size()) & ~7u;
            if (blocks != 0) {
                EXPECT_TRUE(cipher.EncryptBuffer(chunk.data(), blocks));
            }
        }
        offsets.push_back(out.size());
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    offsets.push_back(out.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        for (int b = 0; b < 8; ++b) {
            out[tablePosition + 8 * i + b] = static_cast<uint8_t>(offsets[i] >> (8 * b));
        }
    }
    return out;
}

class DataStreamContainerTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kTestKey, sizeof(kTestKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    static Ptr<DataStream> Memory(const std::vector<uint8_t>& bytes) {
        Ptr<DataStream> stream = CreateMemoryStream(Symbol("container-test"), nullptr);
        if (!bytes.empty()) {
            DataStreamOp op;
            op.mpBuffer = const_cast<uint8_t*>(bytes.data());
            op.mLength = static_cast<uint32_t>(bytes.size());
            EXPECT_TRUE(stream->Write(op));
        }
        return stream;
    }

    static std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
        std::vector<uint8_t> bytes(stream->GetSize());
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Read(op));
        EXPECT_EQ(op.mDoneCount, bytes.size());
        return bytes;
    }

    // Writes payload as a container; returns the container's bytes (empty on failure).
    static std::vector<uint8_t> Write(const std::vector<uint8_t>& payload, uint32_t chunkSize, bool compress,
                                      bool encrypt, uint32_t kind, uint64_t* lengthOut = nullptr) {
        DataStreamContainerParams params;
        params.mpSrcStream = Memory(payload);
        params.mpDstStream = Memory({});
        params.mChunkSize = chunkSize;
        params.mbCompress = compress;
        params.mbEncrypt = encrypt;
        params.mCompressionKind = kind;
        const uint64_t length = DataStream_Container::Create(params);
        if (lengthOut != nullptr) {
            *lengthOut = length;
        }
        if (length == 0) {
            return {};
        }
        std::vector<uint8_t> bytes = Contents(params.mpDstStream);
        EXPECT_EQ(bytes.size(), length);
        return bytes;
    }

    // Reads [offset, offset + length) of stream; the bytes delivered, or {} and a failure.
    static bool ReadRange(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length,
                          std::vector<uint8_t>& out) {
        out.assign(length, 0xCD);
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mLength = length;
        op.mOffset = offset;
        const bool ok = stream->Read(op);
        out.resize(op.mDoneCount);
        return ok;
    }

    static std::vector<uint8_t> Padded(std::vector<uint8_t> payload, uint32_t chunkSize) {
        payload.resize((payload.size() + chunkSize - 1) / chunkSize * chunkSize, 0);
        return payload;
    }
};

// --- Layouts written by the engine ---

struct LayoutCase {
    const char* mName;
    uint32_t mPayloadSize;
    uint32_t mChunkSize;
    bool mbCompress;
    bool mbEncrypt;
    uint32_t mKind;
    bool mbCompressible;
    const char* mMagicBytes;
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
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written, BuildExpected(payload, c.mChunkSize, c.mbCompress, c.mbEncrypt, c.mKind));
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), c.mMagicBytes);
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
        EXPECT_EQ(headerLength, chunked ? written.size() : payload.size());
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
    ASSERT_GE(written.size(), 36u);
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
    ASSERT_TRUE(ReadRange(container, 100000, 31072, tail));
    EXPECT_EQ(tail, std::vector<uint8_t>(31072, 0));
    EXPECT_TRUE(DataStream_Container::IsCompressed(container));
}

TEST_F(DataStreamContainerTest, WritesAtADestinationOffset) {
    const std::vector<uint8_t> payload = Compressible(9000);
    DataStreamContainerParams params;
    params.mpSrcStream = Memory(payload);
    params.mpDstStream = Memory(std::vector<uint8_t>(100, 0xEE));
    params.mDstOffset = 100;
    params.mChunkSize = 4096;
    params.mbCompress = true;
    const uint64_t length = DataStream_Container::Create(params);
    ASSERT_NE(length, 0u);
    const std::vector<uint8_t> all = Contents(params.mpDstStream);
    ASSERT_EQ(all.size(), 100 + length);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 100, all.end()),
              BuildExpected(payload, 4096, true, false, 0));
    const Ptr<DataStream> container = DataStream_Container::Open(params.mpDstStream, 100);
    ASSERT_TRUE(container);
    EXPECT_EQ(Contents(container), Padded(payload, 4096));
}

TEST_F(DataStreamContainerTest, ReportsProgress) {
    struct Seen {
        static void Record(const DataStreamContainerProgress& progress) {
            Log().push_back(progress.mPhase * 1000 + progress.mChunksDone);
            EXPECT_EQ(progress.mUserValue, 77u);
            EXPECT_EQ(progress.mChunkCount, 3);
            EXPECT_STREQ(progress.mpTitle, "Compressing DataStream");
        }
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
    EXPECT_EQ(Seen::Log(), (std::vector<int32_t>{0, 1001, 1002, 1003}));
}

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

// --- Corrupt input ---

TEST_F(DataStreamContainerTest, RejectsCorruptHeaders) {
    // A sound two-chunk container of 8-byte chunks (header 36 bytes, 52 in all) to break.
    std::vector<uint8_t> good;
    PutText(good, "ZCVC");
    PutU32(good, 8);
    PutU32(good, 2);
    PutU64(good, 36);
    PutU64(good, 44);
    PutU64(good, 52);
    PutText(good, "ABCDEFGHIJKLMNOP");
    ASSERT_TRUE(DataStream_Container::Open(Memory(good)));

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
    std::vector<uint8_t> kindTwo;
    PutText(kindTwo, "zCVC");
    PutU32(kindTwo, 2);
    PutU32(kindTwo, 8);
    PutU32(kindTwo, 1);
    PutU64(kindTwo, 32);
    PutU64(kindTwo, 40);
    PutText(kindTwo, "ABCDEFGH");
    std::vector<uint8_t> longUncompressed;
    PutText(longUncompressed, "NCVC");
    PutU64(longUncompressed, 6);
    PutText(longUncompressed, "hello");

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
             PutU64(out, ~uint64_t{0} - 4);
             return out;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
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
    PutU64(bloated, 28 + 8 + 1 + 64 + 1);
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
    const Ptr<DataStream> container = DataStream_Container::Open(Memory(bytes));
    ASSERT_TRUE(container);
    std::vector<uint8_t> out;
    EXPECT_TRUE(ReadRange(container, 0, 8, out));
    EXPECT_FALSE(ReadRange(container, 0, 16, out));
    EXPECT_FALSE(ReadRange(container, 9, 2, out));
    // Twice: the failed decode is cached and fails the hit too.
    EXPECT_FALSE(ReadRange(container, 9, 2, out));
    DataStreamOp op;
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
    shortChunk.insert(shortChunk.end(), {0x01, 0x07, 0x00, 0xF8, 0xFF});
    PutText(shortChunk, "seven!!");
    const Ptr<DataStream> truncated = DataStream_Container::Open(Memory(shortChunk));
    ASSERT_TRUE(truncated);
    EXPECT_FALSE(ReadRange(truncated, 0, 8, out));

    // An enciphered container cannot be read without a key.
    const std::vector<uint8_t> enciphered = Write(Pattern(100), 64, false, true, 0);
    ASSERT_FALSE(enciphered.empty());
    Blowfish::ReleaseGlobal();
    CryptoKeys::Clear();
    ASSERT_FALSE(Blowfish::InitGlobal());
    const Ptr<DataStream> locked = DataStream_Container::Open(Memory(enciphered));
    ASSERT_TRUE(locked);
    EXPECT_FALSE(ReadRange(locked, 0, 64, out));
    EXPECT_FALSE(ReadRange(locked, 70, 4, out));
}

TEST_F(DataStreamContainerTest, SourceFailuresFailTheRead) {
    const std::vector<uint8_t> bytes = Write(Compressible(20000), 4096, true, false, 0);
    const Ptr<TestStream> source = MakeStream(bytes);
    const Ptr<DataStream> container = DataStream_Container::Open(Ptr<DataStream>(source.Get()));
    ASSERT_TRUE(container);
    source->mFailReads = true;
    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadRange(container, 0, 8192, out));
    EXPECT_FALSE(ReadRange(container, 100, 10, out));
    source->mFailReads = false;
    source->mReadCap = 10;
    EXPECT_FALSE(ReadRange(container, 4096, 4096, out));
    source->mReadCap = UINT64_MAX;
    EXPECT_TRUE(ReadRange(container, 4096, 4096, out));
}

// --- Writer refusals and failures ---

TEST_F(DataStreamContainerTest, WriterRefusesWhatNoReaderWouldAccept) {
    EXPECT_TRUE(Write({}, 4096, true, false, 0).empty());
    EXPECT_TRUE(Write(Pattern(10), 0, true, false, 0).empty());
    EXPECT_TRUE(Write(Pattern(10), 0x100000, true, false, 0).empty());
    EXPECT_TRUE(Write(Pattern(10), 4096, true, false, 2).empty());
    EXPECT_TRUE(Write(Pattern(0x100000), 1, true, false, 0).empty());
    // The uncompressed form of an empty payload is sound.
    EXPECT_EQ(Write({}, 4096, false, false, 0).size(), 12u);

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
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const Ptr<TestStream> source = MakeStream(payload);
        const Ptr<TestStream> destination = MakeStream();
        source->mFailReads = mode == 0;
        source->mReadCap = mode == 1 ? 1000 : UINT64_MAX;
        destination->mFailWrites = mode == 2;
        DataStreamContainerParams params;
        params.mpSrcStream = Ptr<DataStream>(source.Get());
        params.mpDstStream = Ptr<DataStream>(destination.Get());
        params.mbCompress = true;
        EXPECT_EQ(DataStream_Container::Create(params), 0u);
    }
}

// --- Queries and source controls ---

TEST_F(DataStreamContainerTest, QueriesAndSourceSwaps) {
    const std::vector<uint8_t> payload = Compressible(100000);
    const std::vector<uint8_t> bytes = Write(payload, 0x10000, true, false, 0);
    const Ptr<DataStream> source = Memory(bytes);
    const Ptr<DataStream> container = DataStream_Container::Open(source);
    ASSERT_TRUE(container);
    DataStreamContainerImpl* impl = static_cast<DataStream_Container*>(container.Get())->GetImpl();

    uint64_t offsets[3];
    std::memcpy(offsets, bytes.data() + 12, sizeof(offsets));
    const uint64_t stored0 = offsets[1] - offsets[0];
    const uint64_t stored1 = offsets[2] - offsets[1];
    EXPECT_EQ(DataStream_Container::GetCompressedSize(container, 0, 0x10000), stored0);
    EXPECT_EQ(DataStream_Container::GetCompressedSize(container, 0x8000, 0x10000),
              0x8000 * stored0 / 0x10000 + 0x8000 * stored1 / 0x10000);
    EXPECT_EQ(DataStream_Container::GetCompressedSize(container, 0, 0), 0u);
    EXPECT_TRUE(DataStream_Container::IsCompressed(container));
    EXPECT_FALSE(DataStream_Container::IsEncrypted(container));
    // Plain streams answer with the given values.
    EXPECT_EQ(DataStream_Container::GetCompressionKind(source), 2);
    EXPECT_EQ(DataStream_Container::GetCompressedSize(source, 5, 77), 77u);
    EXPECT_FALSE(DataStream_Container::IsCompressed(source));
    EXPECT_FALSE(DataStream_Container::SetSourceCaching(source, 0));
    EXPECT_FALSE(DataStream_Container::PromoteSourceCache(source));
    EXPECT_FALSE(DataStream_Container::IsSourceCachePending(container));

    // Mode 0: an in-memory copy becomes the active stream; reads go on giving the payload.
    EXPECT_TRUE(DataStream_Container::SetSourceCaching(container, 0));
    EXPECT_NE(impl->GetActiveStream(), source);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(container, 1000, 70000, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin() + 1000, payload.begin() + 71000));
    DataStream_Container::RestoreSource(container);
    EXPECT_EQ(impl->GetActiveStream(), source);

    // The disk cache's hooks swap the active stream too.
    const Ptr<DataStream> copy = CreateMemoryCopy(source);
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
    EXPECT_EQ(info.mSize, 131072u);
    // Read-only.
    uint8_t byte = 0;
    DataStreamOp write;
    write.mpBuffer = &byte;
    write.mLength = 1;
    EXPECT_FALSE(container->Write(write));
    EXPECT_EQ(write.mDoneCount, 0u);
}

} // namespace data_stream_container_test
