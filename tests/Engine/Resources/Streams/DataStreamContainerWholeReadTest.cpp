// Whole-chunk reads of the chunked container: runs of stored chunks read straight into the
// caller's buffer (and deciphered there chunk by chunk), deflated chunks read in groups of
// stored bytes with a bounded number of groups in flight, chunk kinds mixed within one read,
// short source reads, and many threads reading large ranges at once.
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobScheduler.h"
#include "DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/Streams/DataStreamJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace data_stream_container_whole_read_test {

const uint8_t kKey[] = {0x3C, 0x91, 0x07, 0xE4, 0x5B, 0x22, 0xA8, 0x6F, 0x11};

enum PayloadKind {
    // Bytes of six random bits: every chunk deflates, to about three quarters.
    kSixBitNoise,
    // Alternating runs of full-range noise (stored) and text (deflated), so that a whole
    // read meets stored runs and deflated groups one after the other.
    kMixed,
    kFullNoise,
};

std::vector<uint8_t> MakePayload(PayloadKind kind, uint32_t size, uint32_t chunkSize) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(size ^ chunkSize);
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t chunk = i / chunkSize;
        const bool text = kind == kMixed && (chunk % 5 == 1 || chunk % 5 == 2 || chunk % 7 == 0);
        if (text) {
            bytes[i] = static_cast<uint8_t>("the container reads whole chunks "[i % 33]);
        } else {
            bytes[i] = static_cast<uint8_t>(kind == kSixBitNoise ? random() & 63 : random());
        }
    }
    return bytes;
}

class DataStreamContainerWholeReadTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kKey, sizeof(kKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    // The container of payload, written by the engine, as bytes.
    static std::vector<uint8_t> Write(const std::vector<uint8_t>& payload, uint32_t chunkSize, bool encrypt,
                                      uint32_t kind) {
        DataStreamContainerParams params;
        params.mpSrcStream = Ptr<DataStream>(MakeStream(payload).Get());
        Ptr<TestStream> destination = MakeStream();
        params.mpDstStream = Ptr<DataStream>(destination.Get());
        params.mChunkSize = chunkSize;
        params.mbCompress = true;
        params.mbEncrypt = encrypt;
        params.mCompressionKind = kind;
        EXPECT_NE(DataStream_Container::Create(params), 0u);
        return destination->mBytes;
    }

    static bool Read(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length,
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
};

struct WholeReadCase {
    const char* mName;
    PayloadKind mPayload;
    uint32_t mPayloadSize;
    uint32_t mChunkSize;
    bool mbEncrypt;
    uint32_t mKind;
};

TEST_F(DataStreamContainerWholeReadTest, WholeReadsGiveThePayload) {
    const WholeReadCase cases[] = {
        // Stored runs deciphered in place, chunk by chunk: C is no multiple of 8, so each
        // chunk's last 3 bytes are plain and a run-wide decipher would garble them.
        {"stored, enciphered, odd C", kFullNoise, 300000, 4099, true, 1},
        {"stored, plain, one run", kFullNoise, 1 << 20, 0x10000, false, 1},
        {"mixed, plain", kMixed, 3 << 20, 0x10000, false, 0},
        {"mixed, enciphered, odd C", kMixed, 2 << 20, 40003, true, 0},
        // More than 4 MB of deflated chunks: more groups than a synchronous read keeps in
        // flight, so the read waits for the first groups before it issues the last.
        {"many deflated groups", kSixBitNoise, 7 << 20, 0x10000, false, 0},
        {"many enciphered groups", kSixBitNoise, 6 << 20, 0x8000, true, 0},
        // Chunks of 1 MB: a group of one chunk longer than a pooled block.
        {"large chunks", kSixBitNoise, 5 << 20, 0xFFFFF, false, 0},
    };
    for (const WholeReadCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::vector<uint8_t> payload = MakePayload(c.mPayload, c.mPayloadSize, c.mChunkSize);
        const Ptr<DataStream> container = DataStream_Container::Open(
            Ptr<DataStream>(MakeStream(Write(payload, c.mChunkSize, c.mbEncrypt, c.mKind)).Get()));
        ASSERT_TRUE(container);
        const uint64_t size = container->GetSize();
        std::vector<uint8_t> padded = payload;
        padded.resize(size, 0);

        // Whole payload, then from chunk 1 to the end, then a partial head and tail around
        // whole chunks.
        const struct {
            uint64_t mOffset;
            uint64_t mLength;
        } ranges[] = {
            {0, size},
            {c.mChunkSize, size - c.mChunkSize},
            {c.mChunkSize / 2, size - c.mChunkSize},
        };
        for (const auto& r : ranges) {
            SCOPED_TRACE(std::to_string(r.mOffset) + "+" + std::to_string(r.mLength));
            std::vector<uint8_t> out;
            ASSERT_TRUE(Read(container, r.mOffset, static_cast<uint32_t>(r.mLength), out));
            ASSERT_EQ(out.size(), r.mLength);
            EXPECT_TRUE(std::memcmp(out.data(), padded.data() + r.mOffset, r.mLength) == 0);
        }

        // The same as a job, which issues every group at once.
        DataStreamOp op;
        op.mLength = static_cast<uint32_t>(size);
        const JobHandle<DataStreamOp> handle = container->AsyncRead(op);
        ASSERT_EQ(JobScheduler::Wait(handle, nullptr), eDataStreamJob_Ok);
        const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->mDoneCount, size);
        EXPECT_TRUE(std::memcmp(result->mpBuffer, padded.data(), size) == 0);
    }
}

TEST_F(DataStreamContainerWholeReadTest, ShortSourceReadsFailStoredRuns) {
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        const std::vector<uint8_t> payload = MakePayload(kFullNoise, 5 * 4096, 4096);
        const Ptr<TestStream> source = MakeStream(Write(payload, 4096, encrypt, 1));
        const Ptr<DataStream> container = DataStream_Container::Open(Ptr<DataStream>(source.Get()));
        ASSERT_TRUE(container);
        std::vector<uint8_t> out;
        source->mReadCap = 3 * 4096 + 5;
        EXPECT_FALSE(Read(container, 0, 5 * 4096, out));
        EXPECT_EQ(out.size(), 0u);
        DataStreamOp op;
        op.mLength = 5 * 4096;
        const JobHandle<DataStreamOp> handle = container->AsyncRead(op);
        EXPECT_EQ(JobScheduler::Wait(handle, nullptr), eDataStreamJob_DataError);
        source->mReadCap = UINT64_MAX;
        source->mFailReads = true;
        EXPECT_FALSE(Read(container, 0, 5 * 4096, out));
        source->mFailReads = false;
        ASSERT_TRUE(Read(container, 4096, 4 * 4096, out));
        EXPECT_TRUE(std::memcmp(out.data(), payload.data() + 4096, 4 * 4096) == 0);
    }
}

TEST_F(DataStreamContainerWholeReadTest, ManyThreadsReadManyGroups) {
    const std::vector<uint8_t> payload = MakePayload(kMixed, 6 << 20, 0x10000);
    const Ptr<DataStream> container =
        DataStream_Container::Open(Ptr<DataStream>(MakeStream(Write(payload, 0x10000, true, 0)).Get()));
    ASSERT_TRUE(container);
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t + 7);
            std::vector<uint8_t> out;
            for (int i = 0; i < 4; ++i) {
                const uint64_t offset = random() % (payload.size() / 4);
                const uint32_t length = static_cast<uint32_t>(payload.size() - offset - random() % 100000);
                if (!Read(container, offset, length, out) || out.size() != length ||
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

} // namespace data_stream_container_whole_read_test
