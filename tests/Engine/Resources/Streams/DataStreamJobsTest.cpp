// The I/O jobs: reads that allocate, failures passed down a chain without work, the write of
// a copy, compress and decode jobs with their pass-through and stored cases, the range checks
// against the dependency's delivered bytes, the cipher jobs over whole blocks, buffer
// ownership and many chains in flight at once.
#include "Resources/Streams/DataStreamJobs.h"

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Resources/Streams/Compression.h"

#include "DataStreamTestDouble.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kCipherKey[] = {0x5A, 0x01, 0x9C, 0x33, 0x47, 0xE8, 0x10, 0x2B, 0x66, 0xD4};

class DataStreamJobsTest : public StreamJobFixture {
protected:
    // The key has to be set before InitGlobal, which is given no key of its own. TearDown undoes
    // the steps in reverse.
    void SetUp() override {
        StreamJobFixture::SetUp();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kCipherKey, sizeof(kCipherKey)));
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    // A read of [offset, offset + length) of stream into a buffer the job allocates.
    static JobHandle<DataStreamOp> Read(const Ptr<TestStream>& stream, uint64_t offset, uint32_t length,
                                        CVAllocator* allocator = nullptr) {
        // mpBuffer stays unset, which is what makes the job allocate. With a null allocator it
        // uses the default one, the asynchronous-loading heap.
        DataStreamOp op;
        op.mpAllocator = allocator;
        op.mOffset = offset;
        op.mLength = length;
        return ReadJob::Submit(Ptr<DataStream>(stream.Get()), op);
    }

    static int32_t Wait(const JobHandleBase& handle) { return JobScheduler::Wait(handle, nullptr); }

    // Copies the delivered bytes, not the requested length, so the vector stays valid after the
    // handle is released. A missing result and a result without a buffer both give an empty
    // vector.
    static std::vector<uint8_t> ResultBytes(const JobHandle<DataStreamOp>& handle) {
        const DataStreamOp* result = JobScheduler::GetJobResult(handle);
        if (result == nullptr || result->mpBuffer == nullptr) {
            return {};
        }
        return std::vector<uint8_t>(result->mpBuffer, result->mpBuffer + result->mDoneCount);
    }
};

// Raw deflate of bytes, for building compressed chunks.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    // The 64 spare bytes leave room for data that deflate makes slightly longer. The length goes
    // in as the capacity and comes back as the compressed size, to which the vector is then cut.
    std::vector<uint8_t> out(bytes.size() + 64);
    uint32_t length = static_cast<uint32_t>(out.size());
    EXPECT_TRUE(CompressDeflate(out.data(), length, bytes.data(), static_cast<uint32_t>(bytes.size())));
    out.resize(length);
    return out;
}

TEST_F(DataStreamJobsTest, ReadOfNothingWithoutBufferDoesNotTouchTheStream) {
    Ptr<TestStream> stream = MakeStream(Pattern(10));
    JobHandle<DataStreamOp> handle = Read(stream, 0, 0);
    // A length of 0 with no buffer is a success with nothing to do: no allocation and no call to
    // the stream.
    EXPECT_EQ(Wait(handle), eDataStreamJob_Ok);
    EXPECT_EQ(stream->mReadCalls.load(), 0);
    EXPECT_EQ(JobScheduler::GetJobResult(handle)->mpBuffer, nullptr);
}

TEST_F(DataStreamJobsTest, ReadRecordsThePriorityTripleAndItsAllocator) {
    Ptr<TestStream> stream = MakeStream(Pattern(10));
    DataStreamOp op;
    op.mLength = 10;
    op.mPriority = 2;
    op.mfOrderTime = 3.5f;
    op.mOrderKey = 77;
    // Built directly instead of submitted, so the test can look at the priority before the job
    // runs and at the job's own buffer afterwards.
    ReadJob job(Ptr<DataStream>(stream.Get()), op, 0);
    EXPECT_EQ(job.GetPriority().mPriority, 2);
    EXPECT_EQ(job.GetPriority().mTime, 3.5f);
    EXPECT_EQ(job.GetPriority().mOrderKey, 77u);
    EXPECT_EQ(job.GetClass(), eDataStreamJobClass_Transfer);
    // Run by hand: the default allocator is the asynchronous-loading heap.
    job.Execute(nullptr);
    EXPECT_EQ(job.GetResultCode(), eDataStreamJob_Ok);
    EXPECT_EQ(job.GetResultOp().mpAllocator, GetDataStreamJobAllocator());
    // The buffer in the result is the job's own one, not a copy, so it is valid for as long as the
    // job lives.
    EXPECT_EQ(job.GetResultOp().mpBuffer, job.GetOwnBuffer());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job.GetOwnBuffer()) % 16, 0u);
}

TEST_F(DataStreamJobsTest, DefaultAllocationFailsCleanlyWithoutTheHeap) {
    // With the heap gone the default allocation fails. The job must report that before it reads,
    // since it has no place to put the bytes.
    AsyncLoadingHeap::Destroy();
    Ptr<TestStream> stream = MakeStream(Pattern(10));
    JobHandle<DataStreamOp> handle = Read(stream, 0, 10);
    EXPECT_EQ(Wait(handle), eDataStreamJob_AllocFailed);
    EXPECT_EQ(stream->mReadCalls.load(), 0);
    // Restores the heap that the test took away from the fixture.
    AsyncLoadingHeap::Create();
}

TEST_F(DataStreamJobsTest, FailedAllocationPassesDownTheChainWithoutWork) {
    Ptr<TestStream> stream = MakeStream(Pattern(64));
    Ptr<TestStream> dest = MakeStream();
    CountingAllocator refusing;
    refusing.mRefuse = true;
    // A second allocator for the dependents shows whether one of them still asks for an output
    // buffer after its input has failed.
    CountingAllocator counting;
    JobHandle<DataStreamOp> read = Read(stream, 0, 64, &refusing);

    CopyJob::Request copy;
    copy.mpAllocator = &counting;
    copy.mSize = 16;
    DecompressJob::Request decode;
    decode.mpAllocator = &counting;
    decode.mCompressedSize = 10;
    decode.mOutputSize = 64;
    CompressJob::Request compress;
    compress.mpAllocator = &counting;
    compress.mInputSize = 64;
    DataStreamOp write;
    write.mLength = 64;
    // Six jobs of different kinds hang on the same read. None is waited for during submission, so
    // the read may fail before or after a dependent is added, and the outcome has to be the same.
    const std::array<JobHandle<DataStreamOp>, 6> dependents = {
        CopyJob::Submit(read, copy),
        DecompressJob::Submit(read, decode),
        CompressJob::Submit(read, compress),
        EncryptJob::Submit(read, {}),
        DecryptJob::Submit(read, {1, 0.0f, 0, 8}),
        WriteCopyJob::Submit(read, Ptr<DataStream>(dest.Get()), write),
    };
    EXPECT_EQ(Wait(read), eDataStreamJob_AllocFailed);
    for (const JobHandle<DataStreamOp>& handle : dependents) {
        // Each job hands on the code of the read unchanged instead of one of its own, so the end
        // of a chain still tells what went wrong at its start.
        EXPECT_EQ(Wait(handle), eDataStreamJob_AllocFailed);
        EXPECT_EQ(JobScheduler::GetJobResult(handle)->mDoneCount, 0u);
    }
    EXPECT_EQ(stream->mReadCalls.load(), 0);
    EXPECT_EQ(dest->mWriteCalls.load(), 0);
    EXPECT_EQ(counting.mAllocs.load(), 0);
}

TEST_F(DataStreamJobsTest, CancelledDependencyIsPassedOn) {
    // Without a scheduler every submitted job is cancelled.
    JobScheduler::Destroy();
    Ptr<TestStream> stream = MakeStream(Pattern(8));
    JobHandle<DataStreamOp> read = Read(stream, 0, 8);
    CopyJob::Request copy;
    copy.mSize = 8;
    JobHandle<DataStreamOp> dependent = CopyJob::Submit(read, copy);
    // Both jobs report that they did not run; the dependent takes this over from its read in the
    // same way as an error code.
    EXPECT_EQ(JobScheduler::GetMaxJobResult(read), eDataStreamJob_NotRun);
    EXPECT_EQ(JobScheduler::GetMaxJobResult(dependent), eDataStreamJob_NotRun);
    // The handles are released before a new scheduler exists, so no job from the time without one
    // reaches into it. The scheduler is then put back for the fixture.
    read.Release();
    dependent.Release();
    ASSERT_TRUE(JobScheduler::Create(4));
}

TEST_F(DataStreamJobsTest, WriteCopyWritesTheDeliveredBytesAndReportsAFailedRead) {
    const std::vector<uint8_t> bytes = Pattern(30);
    Ptr<TestStream> source = MakeStream(bytes);
    Ptr<TestStream> dest = MakeStream();
    DataStreamOp write;
    // Asks for 30 bytes, but the source has just 20 from offset 10 on. The write follows the
    // delivered count, so the destination ends at 2 + 20 = 22 bytes.
    write.mLength = 30;
    write.mOffset = 2;
    write.mFlags = DataStreamOp::kFlagFinal;
    JobHandle<DataStreamOp> ok =
        WriteCopyJob::Submit(Read(source, 10, 30), Ptr<DataStream>(dest.Get()), write);
    EXPECT_EQ(Wait(ok), eDataStreamJob_Ok);
    // Only 20 bytes existed at offset 10: the unfilled rest of the buffer is not written.
    EXPECT_EQ(JobScheduler::GetJobResult(ok)->mDoneCount, 20u);
    const std::vector<uint8_t> written = dest->Bytes();
    ASSERT_EQ(written.size(), 22u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 2, written.end()),
              std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
    EXPECT_EQ(dest->mWriteFlags.back(), DataStreamOp::kFlagFinal);

    source->mFailReads = true;
    // The first part has already written, so the second part compares with that count instead of
    // zero. A failed read must cause no write at all, not even an empty one.
    const int32_t writesBefore = dest->mWriteCalls.load();
    JobHandle<DataStreamOp> failed =
        WriteCopyJob::Submit(Read(source, 0, 30), Ptr<DataStream>(dest.Get()), write);
    EXPECT_EQ(Wait(failed), eDataStreamJob_DataError);
    EXPECT_EQ(JobScheduler::GetJobResult(failed)->mDoneCount, 0u);
    EXPECT_EQ(dest->mWriteCalls.load(), writesBefore);
}

TEST_F(DataStreamJobsTest, IncompressibleChunkPassesThroughAndOutlivesItsDependency) {
    // The pattern does not get smaller under deflate, and that leads the job to hand on its input.
    const std::vector<uint8_t> bytes = Pattern(4096);
    Ptr<TestStream> stream = MakeStream(bytes);
    CountingAllocator counting;
    CompressJob::Request request;
    request.mpAllocator = &counting;
    request.mInputSize = 4096;
    JobHandle<DataStreamOp> read = Read(stream, 0, 4096);
    JobHandle<DataStreamOp> compress = CompressJob::Submit(read, request);
    EXPECT_EQ(Wait(compress), eDataStreamJob_Ok);
    const uint8_t* readBuffer = JobScheduler::GetJobResult(read)->mpBuffer;
    // With the test's handle gone, the compress job itself has to keep the read alive, because its
    // result points into the read's buffer.
    read.Release();
    const DataStreamOp* result = JobScheduler::GetJobResult(compress);
    // The result is the very buffer of the read, not a copy of it.
    EXPECT_EQ(result->mpBuffer, readBuffer);
    EXPECT_EQ(result->mDoneCount, 4096u);
    // The read's buffer is still alive (AddressSanitizer would see a freed one).
    EXPECT_EQ(ResultBytes(compress), bytes);
    // The output buffer was allocated for the attempt and freed when it did not pay off.
    EXPECT_EQ(counting.mAllocs.load(), 1);
    EXPECT_EQ(counting.mFrees.load(), 1);
}

TEST_F(DataStreamJobsTest, ZeroChunkCompressesAndDecodesOnlyToItsExactSize) {
    const std::vector<uint8_t> zeros(65536, 0);
    Ptr<TestStream> stream = MakeStream(zeros);
    CompressJob::Request request;
    request.mInputSize = 65536;
    JobHandle<DataStreamOp> compress = CompressJob::Submit(Read(stream, 0, 65536), request);
    ASSERT_EQ(Wait(compress), eDataStreamJob_Ok);
    const DataStreamOp* compressed = JobScheduler::GetJobResult(compress);
    EXPECT_LT(compressed->mDoneCount, 1000u);
    // mLength is set to the compressed size too, so a following job does not take the capacity of
    // the output buffer for data.
    EXPECT_EQ(compressed->mLength, compressed->mDoneCount);

    struct Case {
        uint32_t outputSize;
        int32_t status;
    };
    // One byte too few means the data does not fit, one byte too many means it ends early. Both
    // are errors: the output size has to be exact, not merely large enough.
    for (const Case c : {Case{65536, eDataStreamJob_Ok}, Case{65535, eDataStreamJob_DataError},
                         Case{65537, eDataStreamJob_DataError}}) {
        DecompressJob::Request decode;
        decode.mCompressedSize = compressed->mDoneCount;
        decode.mOutputSize = c.outputSize;
        // The same compressed result feeds all three decodes, so a decode neither uses up nor
        // changes its input.
        JobHandle<DataStreamOp> handle = DecompressJob::Submit(compress, decode);
        EXPECT_EQ(Wait(handle), c.status) << c.outputSize;
        if (c.status == eDataStreamJob_Ok) {
            EXPECT_EQ(ResultBytes(handle), zeros);
        } else {
            EXPECT_EQ(JobScheduler::GetJobResult(handle)->mDoneCount, 0u);
        }
    }
}

TEST_F(DataStreamJobsTest, CompressKindsOtherThanDeflate) {
    Ptr<TestStream> stream = MakeStream(std::vector<uint8_t>(256, 7));
    CountingAllocator counting;
    CompressJob::Request request;
    // A kind that is not deflate, with no output buffer given: the job hands on the read's buffer
    // and allocates nothing.
    request.mCompressionKind = 1;
    request.mpAllocator = &counting;
    request.mInputSize = 256;
    JobHandle<DataStreamOp> read = Read(stream, 0, 256);
    JobHandle<DataStreamOp> pass = CompressJob::Submit(read, request);
    EXPECT_EQ(Wait(pass), eDataStreamJob_Ok);
    EXPECT_EQ(JobScheduler::GetJobResult(pass)->mpBuffer, JobScheduler::GetJobResult(read)->mpBuffer);
    EXPECT_EQ(counting.mAllocs.load(), 0);

    // With an output to fill, an unknown codec can put nothing there.
    std::vector<uint8_t> output(256);
    // A caller who names an output expects the bytes there, and handing on the input's address
    // would leave it unfilled. So the same kind now fails, while the result still names the
    // caller's buffer.
    request.mpOutputBuffer = output.data();
    JobHandle<DataStreamOp> refused = CompressJob::Submit(read, request);
    EXPECT_EQ(Wait(refused), eDataStreamJob_DataError);
    EXPECT_EQ(JobScheduler::GetJobResult(refused)->mDoneCount, 0u);
    EXPECT_EQ(JobScheduler::GetJobResult(refused)->mpBuffer, output.data());
}

TEST_F(DataStreamJobsTest, DecodeFactoryTakesEachChunkAtItsOffsetInOneBuffer) {
    // One read holding three chunks of 4096 bytes: deflated zeros, a stored chunk, deflated text.
    const std::vector<uint8_t> zeros(4096, 0);
    const std::vector<uint8_t> stored = Pattern(4096, 9);
    std::vector<uint8_t> text(4096);
    for (size_t i = 0; i < text.size(); ++i) {
        // The index runs through the 11 characters of the literal and stops before its closing
        // zero, so the text repeats evenly.
        text[i] = static_cast<uint8_t>("chunk text "[i % 11]);
    }
    const std::vector<uint8_t> first = Deflate(zeros);
    const std::vector<uint8_t> third = Deflate(text);
    std::vector<uint8_t> file = first;
    file.insert(file.end(), stored.begin(), stored.end());
    file.insert(file.end(), third.begin(), third.end());
    Ptr<TestStream> stream = MakeStream(file);
    JobHandle<DataStreamOp> read = Read(stream, 0, static_cast<uint32_t>(file.size()));

    struct Chunk {
        uint32_t offset;
        uint32_t size;
        const std::vector<uint8_t>* expected;
    };
    // The stored chunk has a size of 4096, equal to its output size. This equality marks a chunk
    // as stored, to be taken as it is; the other two are smaller and are inflated.
    const Chunk chunks[] = {
        {0, static_cast<uint32_t>(first.size()), &zeros},
        {static_cast<uint32_t>(first.size()), 4096, &stored},
        {static_cast<uint32_t>(first.size() + 4096), static_cast<uint32_t>(third.size()), &text},
    };
    std::vector<uint8_t> callerOutput(4096);
    for (const Chunk& chunk : chunks) {
        DecompressJob::Request decode;
        decode.mCompressedSize = chunk.size;
        decode.mOutputSize = 4096;
        decode.mInputOffset = chunk.offset;
        // All the decodes share one read, each taking its own range of the buffer, so none may
        // change the bytes.
        JobHandle<DataStreamOp> handle = DecompressJob::Submit(read, decode);
        ASSERT_EQ(Wait(handle), eDataStreamJob_Ok) << chunk.offset;
        EXPECT_EQ(ResultBytes(handle), *chunk.expected) << chunk.offset;
        // The same into a buffer the caller gives.
        decode.mpOutputBuffer = callerOutput.data();
        JobHandle<DataStreamOp> into = DecompressJob::Submit(read, decode);
        ASSERT_EQ(Wait(into), eDataStreamJob_Ok);
        EXPECT_EQ(JobScheduler::GetJobResult(into)->mpBuffer, callerOutput.data());
        // The buffer is reused from chunk to chunk, so the bytes of the previous chunk must be
        // fully replaced.
        EXPECT_EQ(callerOutput, *chunk.expected);
    }
}

TEST_F(DataStreamJobsTest, RangesPastTheDeliveredBytesAreDataErrors) {
    // The read asks for 100 bytes but only 60 exist: the jobs see 60 delivered bytes.
    Ptr<TestStream> stream = MakeStream(Pattern(60));
    JobHandle<DataStreamOp> read = Read(stream, 0, 100);
    ASSERT_EQ(Wait(read), eDataStreamJob_Ok);
    ASSERT_EQ(JobScheduler::GetJobResult(read)->mDoneCount, 60u);
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t size;
        int32_t status;
    };
    // 10 + 50 and 0 + 60 end exactly at the 60 delivered bytes, and 1 + 60 is one too many. An
    // offset of 61 fails even with a size of 0. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which
    // would look like a range inside the data, so the check must not depend on that sum.
    const Case cases[] = {
        {"inside", 10, 50, eDataStreamJob_Ok},
        {"to the end", 0, 60, eDataStreamJob_Ok},
        {"one past", 1, 60, eDataStreamJob_DataError},
        {"offset past", 61, 0, eDataStreamJob_DataError},
        {"wrapping", 0xFFFFFFF0u, 0x20, eDataStreamJob_DataError},
    };
    for (const Case& c : cases) {
        CopyJob::Request copy;
        copy.mSrcOffset = c.offset;
        copy.mSize = c.size;
        JobHandle<DataStreamOp> copied = CopyJob::Submit(read, copy);
        EXPECT_EQ(Wait(copied), c.status) << "copy " << c.name;

        DecompressJob::Request decode;
        decode.mInputOffset = c.offset;
        decode.mCompressedSize = c.size;
        decode.mOutputSize = c.size + 1; // not stored: inflate
        JobHandle<DataStreamOp> decoded = DecompressJob::Submit(read, decode);
        // Inside the bytes the inflate itself fails on random data; outside it never starts.
        EXPECT_EQ(Wait(decoded), eDataStreamJob_DataError) << "decode " << c.name;

        // Each decrypt gets a read of its own, so deciphering cannot change the bytes of the
        // shared read that later cases use.
        JobHandle<DataStreamOp> other = Read(stream, 0, 100);
        JobHandle<DataStreamOp> deciphered = DecryptJob::Submit(other, {1, 0.0f, c.offset, c.size});
        // Unlike the decode, the decrypt succeeds for the ranges inside, because any bytes can be
        // deciphered and the result is not checked for sense.
        EXPECT_EQ(Wait(deciphered), c.status) << "decrypt " << c.name;
    }
}

TEST_F(DataStreamJobsTest, CipherJobsWorkOnWholeBlocksOnly) {
    // 13 bytes are one block of 8 and a tail of 5, which is too short to be enciphered.
    const std::vector<uint8_t> plain = Pattern(13, 4);
    Ptr<TestStream> stream = MakeStream(plain);
    JobHandle<DataStreamOp> read = Read(stream, 0, 13);
    JobHandle<DataStreamOp> encrypt = EncryptJob::Submit(read, {});
    // The encrypt job has to keep the read alive by itself from here on.
    read.Release();
    ASSERT_EQ(Wait(encrypt), eDataStreamJob_Ok);
    const std::vector<uint8_t> cipher = ResultBytes(encrypt);
    ASSERT_EQ(cipher.size(), 13u);

    // The first block as a separately keyed context enciphers it; the tail stays plain.
    Blowfish reference;
    reference.SetKey(kCipherKey, sizeof(kCipherKey));
    std::vector<uint8_t> expected = plain;
    ASSERT_TRUE(reference.EncryptBuffer(expected.data(), 8));
    EXPECT_EQ(cipher, expected);
    // Shows that the first block really changed; the round trip below would also succeed if both
    // jobs did nothing.
    EXPECT_NE(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 8),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 8));

    // The size 13 is accepted though it is not a multiple of 8. Decryption leaves out the same
    // five bytes as encryption, so the two match.
    JobHandle<DataStreamOp> decrypt = DecryptJob::Submit(encrypt, {1, 0.0f, 0, 13});
    ASSERT_EQ(Wait(decrypt), eDataStreamJob_Ok);
    EXPECT_EQ(ResultBytes(decrypt), plain);
}

TEST_F(DataStreamJobsTest, CipherJobsRefuseToRunWithoutAKey) {
    // Both the keyed context and the key are removed, so the jobs have nothing to build a context
    // from. They must then report an error instead of passing the bytes on unchanged.
    Blowfish::ReleaseGlobal();
    CryptoKeys::Clear();
    Ptr<TestStream> stream = MakeStream(Pattern(16));
    JobHandle<DataStreamOp> encrypt = EncryptJob::Submit(Read(stream, 0, 16), {});
    EXPECT_EQ(Wait(encrypt), eDataStreamJob_DataError);
    JobHandle<DataStreamOp> decrypt = DecryptJob::Submit(Read(stream, 0, 16), {1, 0.0f, 0, 16});
    EXPECT_EQ(Wait(decrypt), eDataStreamJob_DataError);
    Blowfish::ReleaseGlobal();
}

TEST_F(DataStreamJobsTest, JobsFreeTheirOwnBuffersThroughTheirAllocatorOnly) {
    const std::vector<uint8_t> zeros(8192, 0);
    Ptr<TestStream> stream = MakeStream(zeros);
    // Declared outside the block, so the allocator and the caller's buffer are still there when
    // the handles are released and the jobs free their memory.
    CountingAllocator counting;
    std::vector<uint8_t> callerBuffer(8192);
    {
        JobHandle<DataStreamOp> read = Read(stream, 0, 8192, &counting);
        CompressJob::Request compress;
        compress.mpAllocator = &counting;
        compress.mInputSize = 8192;
        JobHandle<DataStreamOp> compressed = CompressJob::Submit(read, compress);
        DecompressJob::Request decode;
        decode.mpAllocator = &counting;
        decode.mOutputSize = 8192;
        // The chain has to pause here: the decode request needs the compressed size, which is
        // known once the compress job is done.
        ASSERT_EQ(Wait(compressed), eDataStreamJob_Ok);
        decode.mCompressedSize = JobScheduler::GetJobResult(compressed)->mDoneCount;
        JobHandle<DataStreamOp> decoded = DecompressJob::Submit(compressed, decode);
        CopyJob::Request copy;
        copy.mpAllocator = &counting;
        // With an output buffer given the copy allocates nothing, which leaves three allocations
        // for four jobs.
        copy.mpOutputBuffer = callerBuffer.data();
        copy.mSize = 8192;
        JobHandle<DataStreamOp> copied = CopyJob::Submit(decoded, copy);
        ASSERT_EQ(Wait(copied), eDataStreamJob_Ok);
        EXPECT_EQ(callerBuffer, zeros);
        EXPECT_EQ(counting.mAllocs.load(), 3);
        EXPECT_EQ(counting.mLastAlignment.load(), 16u);
        // While the handles live no buffer may be freed, not even those of jobs whose dependents
        // are finished. Leaving the block releases them all.
        EXPECT_EQ(counting.mFrees.load(), 0);
    }
    // Read buffer, compressed output and decoded output; the caller's buffer stays.
    EXPECT_EQ(counting.mFrees.load(), 3);
}

TEST_F(DataStreamJobsTest, ManyChunkChainsInFlight) {
    // Read -> compress -> encipher, then read back -> decipher -> decode, 64 chunks at once.
    constexpr uint32_t kChunk = 4096;
    constexpr uint32_t kChunks = 64;
    std::vector<uint8_t> payload(kChunk * kChunks);
    for (uint32_t i = 0; i < payload.size(); ++i) {
        // Even chunks repeat the values 0 to 6 and compress well; odd chunks hold pattern bytes
        // that do not. Both paths of the compress job are thus in flight side by side.
        payload[i] = (i / kChunk) % 2 == 0 ? static_cast<uint8_t>(i % 7) : Pattern(1, i)[0];
    }
    Ptr<TestStream> source = MakeStream(payload);
    std::vector<JobHandle<DataStreamOp>> encoded;
    // The handles of the read and compress steps are temporaries. Just the last job of each chain
    // is held, so a chain has to keep its earlier steps alive by itself.
    for (uint32_t i = 0; i < kChunks; ++i) {
        CompressJob::Request compress;
        compress.mInputSize = kChunk;
        encoded.push_back(
            EncryptJob::Submit(CompressJob::Submit(Read(source, i * kChunk, kChunk), compress), {}));
    }
    std::vector<uint8_t> container;
    std::vector<uint32_t> offsets;
    // Waiting in submission order puts the chunks into the container in that order, whichever
    // chain finishes first.
    for (const JobHandle<DataStreamOp>& handle : encoded) {
        ASSERT_EQ(Wait(handle), eDataStreamJob_Ok);
        offsets.push_back(static_cast<uint32_t>(container.size()));
        const std::vector<uint8_t> bytes = ResultBytes(handle);
        container.insert(container.end(), bytes.begin(), bytes.end());
    }
    // A closing offset lets the last chunk find its size as offsets[i + 1] - offsets[i] like the
    // others.
    offsets.push_back(static_cast<uint32_t>(container.size()));
    // The bytes are copied by now, so the encoding jobs and their buffers can go before the
    // decoding begins.
    encoded.clear();

    Ptr<TestStream> stored = MakeStream(container);
    std::vector<JobHandle<DataStreamOp>> decoded;
    for (uint32_t i = 0; i < kChunks; ++i) {
        const uint32_t size = offsets[i + 1] - offsets[i];
        JobHandle<DataStreamOp> read = Read(stored, offsets[i], size);
        // Undoes the steps in reverse: deciphering comes before decoding because encryption was
        // the last step. It gets the same size as the encryption, so the same tail of fewer than 8
        // bytes is left alone.
        JobHandle<DataStreamOp> plain = DecryptJob::Submit(read, {1, 0.0f, 0, size});
        DecompressJob::Request decode;
        decode.mCompressedSize = size;
        // A chunk stored with 4096 bytes equals this size and is taken as it is; a smaller one is
        // inflated to exactly 4096 bytes.
        decode.mOutputSize = kChunk;
        decoded.push_back(DecompressJob::Submit(plain, decode));
    }
    // The wait starts after all 64 chains are submitted, so they can overlap.
    for (uint32_t i = 0; i < kChunks; ++i) {
        ASSERT_EQ(Wait(decoded[i]), eDataStreamJob_Ok) << i;
        EXPECT_EQ(ResultBytes(decoded[i]),
                  std::vector<uint8_t>(payload.begin() + i * kChunk, payload.begin() + (i + 1) * kChunk))
            << i;
    }
}

} // namespace
