// Whole-chunk reads of the chunked container: runs of stored chunks read straight into the
// caller's buffer (and deciphered there chunk by chunk), deflated chunks read in groups of
// stored bytes with a bounded number of groups in flight, chunk kinds mixed within one read,
// short source reads, many threads reading large ranges at once, and many jobs reading one
// container at once as workers.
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

struct WholeReadCase {
    const char* mName;
    PayloadKind mPayload;
    uint32_t mPayloadSize;
    uint32_t mChunkSize;
    bool mbEncrypt;
    uint32_t mKind;
};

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

    // Case c's payload (into payload) and a container stream over the engine's container of it.
    static Ptr<DataStream> OpenCase(const WholeReadCase& c, std::vector<uint8_t>& payload) {
        payload = MakePayload(c.mPayload, c.mPayloadSize, c.mChunkSize);
        return DataStream_Container::Open(
            Ptr<DataStream>(MakeStream(Write(payload, c.mChunkSize, c.mbEncrypt, c.mKind)).Get()));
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
        std::vector<uint8_t> payload;
        const Ptr<DataStream> container = OpenCase(c, payload);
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

namespace data_stream_container_whole_read_test {

// A read made by a job that waits as a worker, as the asynchronous loader's read jobs do: the
// read gives the worker's place up while its chunk jobs run, and many such reads of one
// container at once share its cached chunks.
struct JobRead {
    Ptr<DataStream> mpContainer;
    uint64_t mOffset = 0;
    uint32_t mLength = 0;
    std::vector<uint8_t> mOut;
    bool mbOk = false;

    static void Run(void* userData, JobWorker* worker) {
        auto* self = static_cast<JobRead*>(userData);
        self->mOut.assign(self->mLength, 0xCD);
        DataStreamOp op;
        op.mpBuffer = self->mOut.data();
        op.mLength = self->mLength;
        op.mOffset = self->mOffset;
        op.mpWaitContext = worker;
        self->mbOk = self->mpContainer->Read(op);
        self->mOut.resize(op.mDoneCount);
    }
};

// Runs every read as its own job, all at once, and waits for them.
void RunAsJobs(std::vector<JobRead>& reads) {
    std::vector<JobHandleBase> handles(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        JobScheduler::SubmitGenericJob(handles[i], &JobRead::Run, &reads[i], eDataStreamJobClass_Parallel,
                                       JobPriority{}, 0);
    }
    for (const JobHandleBase& handle : handles) {
        JobScheduler::Wait(handle, nullptr);
    }
}

TEST_F(DataStreamContainerWholeReadTest, ReadsOfWaitingJobsGiveThePayload) {
    const WholeReadCase cases[] = {
        {"deflated", kSixBitNoise, 40 * 4096 + 123, 4096, false, 0},
        {"mixed enciphered", kMixed, 40 * 4096, 4096, true, 0},
        {"stored enciphered", kFullNoise, 40 * 4096 + 9, 4096, true, 1},
    };
    for (const WholeReadCase& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<uint8_t> payload;
        const Ptr<DataStream> container = OpenCase(c, payload);
        ASSERT_TRUE(container);
        const uint64_t size = container->GetSize();
        // Ranges of one to a dozen whole chunks, aligned or not, many at once over one
        // container, so that neighbours share their partial chunks.
        std::vector<JobRead> reads(48);
        std::mt19937 random(c.mChunkSize + c.mPayloadSize);
        for (size_t i = 0; i < reads.size(); ++i) {
            JobRead& read = reads[i];
            read.mpContainer = container;
            const uint32_t chunks = 1 + static_cast<uint32_t>(i % 12);
            const bool aligned = i % 3 == 0;
            read.mLength = chunks * c.mChunkSize + (aligned ? 0 : random() % c.mChunkSize);
            const uint64_t room = size - read.mLength;
            read.mOffset =
                aligned ? (random() % (room / c.mChunkSize + 1)) * c.mChunkSize : random() % (room + 1);
        }
        RunAsJobs(reads);
        for (const JobRead& read : reads) {
            ASSERT_TRUE(read.mbOk) << read.mOffset << " " << read.mLength;
            ASSERT_EQ(read.mOut.size(), read.mLength);
            const uint64_t inPayload = std::min<uint64_t>(
                read.mLength, payload.size() - std::min<uint64_t>(read.mOffset, payload.size()));
            EXPECT_TRUE(std::memcmp(read.mOut.data(), payload.data() + read.mOffset, inPayload) == 0)
                << read.mOffset << " " << read.mLength;
        }
    }
}

TEST_F(DataStreamContainerWholeReadTest, ReadsOfWaitingJobsFailOnBadChunks) {
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        const std::vector<uint8_t> payload = MakePayload(kSixBitNoise, 8 * 4096, 4096);
        std::vector<uint8_t> bytes = Write(payload, 4096, encrypt, 0);
        const Ptr<TestStream> source = MakeStream(bytes);
        const Ptr<DataStream> container = DataStream_Container::Open(Ptr<DataStream>(source.Get()));
        ASSERT_TRUE(container);
        std::vector<JobRead> reads(1);
        reads[0].mpContainer = container;
        reads[0].mLength = 3 * 4096;

        // The source delivers less than the stored bytes of the run, or fails.
        source->mReadCap = 100;
        RunAsJobs(reads);
        EXPECT_FALSE(reads[0].mbOk);
        source->mReadCap = UINT64_MAX;
        source->mFailReads = true;
        RunAsJobs(reads);
        EXPECT_FALSE(reads[0].mbOk);
        source->mFailReads = false;

        // Chunk 1 no longer inflates: its first block is a reserved block type. (Enciphered,
        // the bytes decipher to something else, which inflates to no exact chunk either.)
        DataStreamContainerHeader header;
        ASSERT_TRUE(DataStream_Container::ReadHeader(Ptr<DataStream>(source.Get()), 0, header));
        for (uint64_t at = header.mChunkOffsets[1]; at < header.mChunkOffsets[2]; ++at) {
            source->mBytes[at] = 0xFF;
        }
        reads[0].mOffset = 0;
        RunAsJobs(reads);
        EXPECT_FALSE(reads[0].mbOk);

        // Without the cipher key an enciphered container reads nothing.
        if (encrypt) {
            source->mBytes = bytes;
            const Ptr<DataStream> fresh = DataStream_Container::Open(Ptr<DataStream>(source.Get()));
            ASSERT_TRUE(fresh);
            reads[0].mpContainer = fresh;
            reads[0].mOffset = 4 * 4096;
            Blowfish::ReleaseGlobal();
            RunAsJobs(reads);
            EXPECT_FALSE(reads[0].mbOk);
            ASSERT_TRUE(Blowfish::InitGlobal());
            RunAsJobs(reads);
            EXPECT_TRUE(reads[0].mbOk);
            ASSERT_EQ(reads[0].mOut.size(), 3u * 4096);
            EXPECT_TRUE(std::memcmp(reads[0].mOut.data(), payload.data() + 4 * 4096, 3 * 4096) == 0);
        }
    }
}

} // namespace data_stream_container_whole_read_test
