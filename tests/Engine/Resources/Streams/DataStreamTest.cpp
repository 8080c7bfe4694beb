// The stream base: reference counting, synchronous transfers run as jobs (in place, from a
// worker, without a scheduler), the synchronous and asynchronous copies, sub-streams and
// append streams made by the base, and the job class of a stream's reads.
#include "Resources/Streams/DataStream.h"

#include "Core/Job/JobScheduler.h"
#include "Core/WeakPtr.h"
#include "Resources/Streams/DataStreamAppendStream.h"
#include "Resources/Streams/DataStreamJobs.h"
#include "Resources/Streams/DataStreamSubStream.h"

#include "DataStreamTestDouble.h"

#include <limits>

namespace {

// Makes a second counted reference from the raw pointer. This works because the count is kept in
// the stream itself, so separately made pointers share it.
Ptr<DataStream> AsStream(const Ptr<TestStream>& stream) {
    return Ptr<DataStream>(stream.Get());
}

// Does no bounds check: offset + count must not exceed the size of bytes, or the iterators run
// past the end.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + count);
}

using DataStreamTest = StreamJobFixture;

TEST_F(DataStreamTest, LastReferenceDeletesTheStreamAndClearsWeakPointers) {
    const int32_t live = LiveTestStreams().load();
    TestStream* raw = new TestStream({1, 2, 3});
    // A new stream starts with a count of 0 and belongs to nobody until the first Ptr takes it.
    // The weak pointer made next adds nothing, which is why the two strong ones below give exactly
    // 2.
    EXPECT_EQ(raw->GetRefCount(), 0);
    WeakPtr<DataStream> weak(raw);
    {
        Ptr<DataStream> first(raw);
        Ptr<DataStream> second = first;
        EXPECT_EQ(raw->GetRefCount(), 2);
        EXPECT_EQ(weak.Get(), raw);
    }
    // From here on raw points to a deleted object, so it is not used again; the weak pointer has
    // to report null by itself.
    EXPECT_EQ(LiveTestStreams().load(), live);
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(DataStreamTest, SynchronousReadRunsTheStreamsTransferAsAJob) {
    const std::vector<uint8_t> bytes = Pattern(100);
    Ptr<TestStream> stream = MakeStream(bytes);
    // The filler 0xEE shows where the read stopped: from offset 70 only 30 of the 100 bytes
    // remain, so out[30] must still hold it although 40 bytes were asked for.
    std::vector<uint8_t> out(40, 0xEE);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mLength = 40;
    op.mOffset = 70;
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(op.mDoneCount, 30u);
    EXPECT_EQ(Slice(out, 0, 30), Slice(bytes, 70, 30));
    EXPECT_EQ(out[30], 0xEE);
    EXPECT_EQ(stream->mReadCalls.load(), 1);
    // The job held its own reference only while it ran.
    EXPECT_EQ(stream->GetRefCount(), 1);
}

TEST_F(DataStreamTest, FailedTransferReturnsFalseWithTheCountTheStreamReported) {
    Ptr<TestStream> stream = MakeStream(Pattern(10));
    stream->mFailReads = true;
    stream->mFailWrites = true;
    // The caps make the failing transfers report partial counts, 3 for the read and 2 for the
    // write. Since they differ from both 0 and the requested 8, the test can tell that the count
    // reaches the caller's request even when the result is false.
    stream->mReadCap = 3;
    stream->mWriteCap = 2;
    uint8_t buffer[8] = {};
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mLength = 8;
    EXPECT_FALSE(stream->Read(read));
    EXPECT_EQ(read.mDoneCount, 3u);
    DataStreamOp write;
    write.mpBuffer = buffer;
    write.mLength = 8;
    EXPECT_FALSE(stream->Write(write));
    EXPECT_EQ(write.mDoneCount, 2u);
}

TEST_F(DataStreamTest, SynchronousWriteCarriesTheFlags) {
    Ptr<TestStream> stream = MakeStream();
    const std::vector<uint8_t> bytes = Pattern(16);
    DataStreamOp op;
    // The request has one non-const buffer pointer for reads and writes alike, so the const source
    // of this write needs the cast.
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = 16;
    // Writing 16 bytes at offset 4 into an empty stream has to grow it to at least 20 bytes, which
    // the Slice below relies on.
    op.mOffset = 4;
    op.mFlags = DataStreamOp::kFlagFinal;
    EXPECT_TRUE(stream->Write(op));
    EXPECT_EQ(op.mDoneCount, 16u);
    EXPECT_EQ(Slice(stream->Bytes(), 4, 16), bytes);
    ASSERT_EQ(stream->mWriteFlags.size(), 1u);
    EXPECT_EQ(stream->mWriteFlags[0], DataStreamOp::kFlagFinal);
}

TEST_F(DataStreamTest, SynchronousReadInsideAJobWaitsInThatJobsContext) {
    // A class-0 job that reads synchronously through a class-0 read job: without the wait
    // context the inner job could not start while the outer one holds the class.
    Ptr<TestStream> stream = MakeStream(Pattern(64));
    // The job gets a plain pointer to this object on the test's stack, so the test must wait for
    // the job before it reads the fields or leaves the function.
    struct Context {
        DataStream* stream;
        bool result = false;
        uint32_t done = 0;
    } context{stream.Get()};
    JobHandleBase handle;
    JobScheduler::SubmitGenericJob(
        handle,
        [](void* userData, JobWorker* worker) {
            Context& ctx = *static_cast<Context*>(userData);
            uint8_t buffer[64];
            DataStreamOp op;
            op.mpBuffer = buffer;
            op.mLength = 64;
            // Passing the current worker tells the inner read which job is waiting for it; both
            // jobs are of the same class.
            op.mpWaitContext = worker;
            ctx.result = ctx.stream->Read(op);
            ctx.done = op.mDoneCount;
        },
        &context, eDataStreamJobClass_Transfer, JobPriority{}, 0);
    EXPECT_EQ(JobScheduler::Wait(handle, nullptr), 0);
    EXPECT_TRUE(context.result);
    EXPECT_EQ(context.done, 64u);
}

// A view whose own transfer reads and writes its source synchronously, as views and the
// deciphering streams do.
class NestingStream final : public DataStream {
public:
    // Takes shared ownership of the source, so a stack of such views keeps everything below it
    // alive through the outermost pointer.
    explicit NestingStream(Ptr<DataStream> source)
        : DataStream(ResourceAddress()), mpSource(std::move(source)) {}
    // The inner request is a copy that shares the caller's buffer, so the bytes land in place and
    // only the done count has to be carried back. It is carried back on failure too.
    bool DoRead(DataStreamOp& op) override {
        DataStreamOp inner = op;
        // The wait context is cleared, so the nested read must complete without being told which
        // job it runs in. This is the opposite of the test above, where the worker is passed on.
        inner.mpWaitContext = nullptr;
        const bool result = mpSource->Read(inner);
        op.mDoneCount = inner.mDoneCount;
        return result;
    }
    bool DoWrite(DataStreamOp& op) override {
        DataStreamOp inner = op;
        inner.mpWaitContext = nullptr;
        const bool result = mpSource->Write(inner);
        op.mDoneCount = inner.mDoneCount;
        return result;
    }
    // Forwarding the query makes the view report the kind of its source. For a file-kind source
    // this puts the reads of every level in class 0, where they compete with each other.
    void GetInfo(DataStreamInfo& info, uint32_t query) override { mpSource->GetInfo(info, query); }

private:
    Ptr<DataStream> mpSource;
};

TEST_F(DataStreamTest, NestedSynchronousTransfersRunInsideTheOuterOne) {
    // Two levels of views over a file-kind stream: every level's transfer is a class-0 job.
    const std::vector<uint8_t> bytes = Pattern(48);
    Ptr<TestStream> source = MakeStream(bytes, DataStreamInfo::kKindFile);
    Ptr<DataStream> view(new NestingStream(Ptr<DataStream>(new NestingStream(AsStream(source)))));
    std::vector<uint8_t> out(48);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mLength = 48;
    EXPECT_TRUE(view->Read(op));
    EXPECT_EQ(out, bytes);
    // The same request is used again: its buffer now holds the bytes just read, so the write puts
    // back identical data and the later reads can still be compared with bytes.
    EXPECT_TRUE(view->Write(op));
    EXPECT_EQ(source->mWriteCalls.load(), 1);

    // The same from jobs on the workers, many at once.
    std::vector<JobHandle<DataStreamOp>> reads;
    // The offsets cycle through 0, 16 and 32, so the 32 reads cover all 48 bytes and many of them
    // overlap. No buffer is set, since a shared one would be overwritten by the others; the
    // handles are kept because the results are read through them.
    for (int i = 0; i < 32; ++i) {
        DataStreamOp async;
        async.mLength = 16;
        async.mOffset = static_cast<uint64_t>(i % 3) * 16;
        reads.push_back(view->AsyncRead(async));
    }
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(JobScheduler::Wait(reads[i], nullptr), 0) << i;
        const DataStreamOp* result = JobScheduler::GetJobResult(reads[i]);
        EXPECT_EQ(std::vector<uint8_t>(result->mpBuffer, result->mpBuffer + 16),
                  Slice(bytes, (i % 3) * 16, 16));
    }
}

TEST(DataStreamWithoutScheduler, SynchronousTransfersRunInPlace) {
    // This test uses no fixture and so starts no scheduler. The assertion guards that premise:
    // with a scheduler present the transfers would run as jobs and the test would pass without
    // covering the direct path.
    ASSERT_FALSE(JobScheduler::Exists());
    Ptr<TestStream> stream(new TestStream(Pattern(8)));
    uint8_t buffer[8] = {};
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mLength = 8;
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(op.mDoneCount, 8u);
    // Writes back the 8 bytes just read, using the same request, so the write takes the direct
    // path as well.
    EXPECT_TRUE(stream->Write(op));
}

TEST_F(DataStreamTest, TruncateOfTheBaseFails) {
    Ptr<TestStream> stream = MakeStream(Pattern(8));
    EXPECT_FALSE(stream->Truncate(4));
    EXPECT_EQ(stream->GetSize(), 8u);
}

// --- Sub-streams and append streams ---

TEST_F(DataStreamTest, SubStreamOfTheWholeStreamUnderItsOwnAddressIsTheStreamItself) {
    Ptr<TestStream> stream = MakeStream(Pattern(32));
    Ptr<DataStream> same = stream->CreateSubStream(0, 0);
    EXPECT_EQ(same.Get(), stream.Get());
    // Two references, stream and same, show that the original object was handed out with its count
    // raised and not wrapped.
    EXPECT_EQ(stream->GetRefCount(), 2);
}

TEST_F(DataStreamTest, OtherSubStreamsAreViewsOverTheStream) {
    const std::vector<uint8_t> bytes = Pattern(32);
    Ptr<TestStream> stream = MakeStream(bytes);
    ResourceAddress other;
    other.mName = Symbol(uint64_t{0x1234});
    struct Case {
        const ResourceAddress* address;
        uint64_t offset;
        uint64_t length;
        uint64_t visible;
    };
    const ResourceAddress& own = stream->GetResourceAddress();
    // A view is needed as soon as the offset, the length or the address differs. {&other, 0, 0}
    // covers the whole stream but under another name, so it may not return the stream itself.
    // {&own, 30, 10} asks for 10 bytes where 2 are left, 32 - 30.
    const Case cases[] = {{&own, 4, 0, 28}, {&own, 0, 10, 10}, {&other, 0, 0, 32}, {&own, 30, 10, 2}};
    for (const Case& c : cases) {
        Ptr<DataStream> view;
        stream->CreateSubStream(view, *c.address, c.offset, c.length);
        ASSERT_NE(view.Get(), nullptr);
        ASSERT_NE(view.Get(), stream.Get());
        DataStreamSubStream* const sub = dynamic_cast<DataStreamSubStream*>(view.Get());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetParent().Get(), stream.Get());
        EXPECT_TRUE(sub->GetResourceAddress().mName == c.address->mName);
        EXPECT_EQ(view->GetSize(), c.visible) << c.offset << " " << c.length;
        // The buffer has exactly the visible size, so comparing it whole with the slice checks
        // both where the view starts and how much it delivers.
        std::vector<uint8_t> out(c.visible);
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mLength = static_cast<uint32_t>(c.visible);
        EXPECT_TRUE(view->Read(op));
        EXPECT_EQ(out, Slice(bytes, c.offset, c.visible));
    }
}

TEST_F(DataStreamTest, AppendStreamTakesTheOtherAppendStreamsParts) {
    Ptr<TestStream> a = MakeStream({1, 2});
    Ptr<TestStream> b = MakeStream({3});
    Ptr<TestStream> c = MakeStream({4, 5, 6});
    Ptr<TestStream> d = MakeStream({7});

    Ptr<DataStream> ab;
    a->CreateAppendStream(ab, AsStream(b));
    auto* plain = dynamic_cast<DataStreamAppendStream*>(ab.Get());
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->GetPartCount(), 2);
    EXPECT_EQ(plain->GetPart(0).Get(), a.Get());
    EXPECT_EQ(plain->GetPart(1).Get(), b.Get());

    Ptr<DataStream> cd;
    c->CreateAppendStream(cd, AsStream(d));
    Ptr<DataStream> acd;
    // cd is itself an append stream, so its parts c and d are taken over one by one. The result
    // has 3 parts, not 2 with a nested stream as the second, and it carries the address of a, the
    // stream it was called on.
    a->CreateAppendStream(acd, cd);
    auto* nested = dynamic_cast<DataStreamAppendStream*>(acd.Get());
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->GetPartCount(), 3);
    EXPECT_EQ(nested->GetPart(0).Get(), a.Get());
    EXPECT_EQ(nested->GetPart(1).Get(), c.Get());
    EXPECT_EQ(nested->GetPart(2).Get(), d.Get());
    EXPECT_TRUE(nested->GetResourceAddress().mName == a->GetResourceAddress().mName);

    // The parts hold 2, 3 and 1 bytes, so this one read of 6 crosses both borders and has to be
    // put together from three streams.
    uint8_t out[6] = {};
    DataStreamOp op;
    op.mpBuffer = out;
    op.mLength = 6;
    EXPECT_TRUE(acd->Read(op));
    EXPECT_EQ(op.mDoneCount, 6u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 4, 5, 6, 7}));
}

// --- Synchronous copy ---

TEST_F(DataStreamTest, CopyToWithLengthZeroAsksForTheWholeSizeAndCopiesWhatExists) {
    const std::vector<uint8_t> bytes = Pattern(10);
    Ptr<TestStream> source = MakeStream(bytes);
    Ptr<TestStream> dest = MakeStream();
    // The arguments after the destination are destination offset 0, source offset 4 and length 0.
    // The zero is replaced by the full size 10, not by the 6 bytes left after the offset, so the
    // first read asks for 10 and the source's end cuts it to 6. In Copy, by contrast, a length of
    // 0 copies nothing.
    EXPECT_EQ(source->CopyTo(AsStream(dest), 0, 4, 0), 6u);
    ASSERT_FALSE(source->mReadLengths.empty());
    EXPECT_EQ(source->mReadLengths[0], 10u);
    EXPECT_EQ(dest->Bytes(), Slice(bytes, 4, 6));
}

TEST_F(DataStreamTest, CopyInPiecesMarksOnlyTheLastWriteFinal) {
    // A source larger than any copy buffer, read in short pieces.
    const std::vector<uint8_t> bytes = Pattern(0x90000 + 123);
    Ptr<TestStream> source = MakeStream(bytes);
    // With at most 5000 bytes a read, the 589947 bytes take at least 118 reads. A short read must
    // therefore be followed by another one and not be taken for the end of the source.
    source->mReadCap = 5000;
    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp op;
    op.mpDestStream = AsStream(dest);
    op.mDestOffset = 7;
    op.mSrcOffset = 0;
    op.mLength = bytes.size();
    op.mbFinal = true;
    EXPECT_TRUE(source->Copy(op));
    EXPECT_EQ(op.mCopiedCount, bytes.size());
    EXPECT_EQ(Slice(dest->Bytes(), 7, bytes.size()), bytes);
    ASSERT_GT(dest->mWriteFlags.size(), 2u);
    // The bound is written as i + 1 < size because size - 1 would wrap for an empty vector. A
    // final flag on an earlier write would announce the end while data is still to come.
    for (size_t i = 0; i + 1 < dest->mWriteFlags.size(); ++i) {
        EXPECT_EQ(dest->mWriteFlags[i], 0) << i;
    }
    EXPECT_EQ(dest->mWriteFlags.back(), DataStreamOp::kFlagFinal);
}

TEST_F(DataStreamTest, CopyEndings) {
    struct Case {
        const char* name;
        uint64_t readCap;
        uint64_t writeCap;
        bool failReads;
        bool failWrites;
        uint64_t length;
        bool result;
        uint64_t copied;
    };
    // UINT64_MAX stands for no cap. A short transfer and a failed one are told apart by the result
    // alone: the short write returns true with 7, the failed write returns false with 5, and in
    // both the count tells how many bytes the destination took.
    const Case cases[] = {
        // The source ends before the length is reached: true with what was copied.
        {"source ends", UINT64_MAX, UINT64_MAX, false, false, 50, true, 20},
        // The destination takes fewer bytes than it was handed: true, counting what it took.
        {"short write", UINT64_MAX, 7, false, false, 20, true, 7},
        {"failed read", UINT64_MAX, UINT64_MAX, true, false, 20, false, 0},
        {"failed write", UINT64_MAX, 5, false, true, 20, false, 5},
        {"nothing asked", UINT64_MAX, UINT64_MAX, false, false, 0, true, 0},
    };
    for (const Case& c : cases) {
        // Both streams are made anew for each case, so caps, failure switches and written bytes do
        // not carry over.
        Ptr<TestStream> source = MakeStream(Pattern(20));
        source->mReadCap = c.readCap;
        source->mFailReads = c.failReads;
        Ptr<TestStream> dest = MakeStream();
        dest->mWriteCap = c.writeCap;
        dest->mFailWrites = c.failWrites;
        DataStreamCopyOp op;
        op.mpDestStream = AsStream(dest);
        op.mLength = c.length;
        EXPECT_EQ(source->Copy(op), c.result) << c.name;
        EXPECT_EQ(op.mCopiedCount, c.copied) << c.name;
    }
}

// --- Asynchronous transfers ---

TEST_F(DataStreamTest, AsyncReadWithoutBufferAllocatesOneThatLivesWithTheJob) {
    const std::vector<uint8_t> bytes = Pattern(300);
    Ptr<TestStream> stream = MakeStream(bytes);
    // Declared outside the inner block so that it outlives the handle: the buffer is given back to
    // it when the handle goes, and the counts are read after that.
    CountingAllocator allocator;
    DataStreamOp op;
    op.mpAllocator = &allocator;
    op.mLength = 200;
    op.mOffset = 50;
    {
        JobHandle<DataStreamOp> handle = stream->AsyncRead(op);
        EXPECT_EQ(JobScheduler::Wait(handle, nullptr), 0);
        const DataStreamOp* result = JobScheduler::GetJobResult(handle);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->mpBuffer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(result->mpBuffer) % 16, 0u);
        EXPECT_EQ(result->mDoneCount, 200u);
        EXPECT_EQ(std::vector<uint8_t>(result->mpBuffer, result->mpBuffer + 200), Slice(bytes, 50, 200));
        // While the handle exists the buffer must not be freed, because result->mpBuffer points
        // into it. Code that needs the bytes longer has to keep the handle or copy them.
        EXPECT_EQ(allocator.mFrees.load(), 0);
    }
    EXPECT_EQ(allocator.mAllocs.load(), 1);
    EXPECT_EQ(allocator.mFrees.load(), 1);
    // The caller's request is not changed by the job.
    EXPECT_EQ(op.mpBuffer, nullptr);
}

TEST_F(DataStreamTest, AsyncWriteWritesTheCallersBuffer) {
    Ptr<TestStream> stream = MakeStream();
    std::vector<uint8_t> bytes = Pattern(64);
    DataStreamOp op;
    // The request carries just a pointer to these bytes, so the vector has to stay alive and
    // unchanged until the wait below has returned.
    op.mpBuffer = bytes.data();
    op.mLength = 64;
    op.mOffset = 1;
    JobHandle<DataStreamOp> handle = stream->AsyncWrite(op);
    EXPECT_EQ(JobScheduler::Wait(handle, nullptr), 0);
    EXPECT_EQ(JobScheduler::GetJobResult(handle)->mDoneCount, 64u);
    EXPECT_EQ(Slice(stream->Bytes(), 1, 64), bytes);
}

TEST_F(DataStreamTest, AsyncCopyWritesWhatTheReadDelivered) {
    const std::vector<uint8_t> bytes = Pattern(40);
    Ptr<TestStream> source = MakeStream(bytes);
    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp op;
    op.mpDestStream = AsStream(dest);
    op.mDestOffset = 3;
    op.mSrcOffset = 30;
    op.mLength = 25; // only 10 bytes exist there
    op.mbFinal = true;
    op.mPriority = 2;
    // The one handle stands for the read and the write together: once the wait returns, the
    // destination can be checked. It is an untyped handle, hence the cast of the result below.
    JobHandleBase handle = source->AsyncCopy(op);
    EXPECT_EQ(JobScheduler::Wait(handle, nullptr), 0);
    const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle));
    ASSERT_NE(result, nullptr);
    // Source offset 30 leaves 10 of 40 bytes, so the write has to use the count the read delivered
    // and not the 25 asked for. The destination ends at 3 + 10 = 13 bytes; with the requested
    // length it would be 28.
    EXPECT_EQ(result->mDoneCount, 10u);
    EXPECT_EQ(result->mFlags & DataStreamOp::kFlagFinal, DataStreamOp::kFlagFinal);
    EXPECT_EQ(dest->Bytes().size(), 13u);
    EXPECT_EQ(Slice(dest->Bytes(), 3, 10), Slice(bytes, 30, 10));
}

TEST_F(DataStreamTest, AsyncCopyWhoseReadFailsWritesNothing) {
    Ptr<TestStream> source = MakeStream(Pattern(40));
    source->mFailReads = true;
    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp op;
    op.mpDestStream = AsStream(dest);
    op.mLength = 20;
    JobHandleBase handle = source->AsyncCopy(op);
    // The failure of the read comes out of the handle for the whole copy, and the result can still
    // be read, with a count of 0. A caller can thus learn from one wait that nothing arrived.
    EXPECT_EQ(JobScheduler::Wait(handle, nullptr), eDataStreamJob_DataError);
    EXPECT_EQ(static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle))->mDoneCount, 0u);
    EXPECT_EQ(dest->mWriteCalls.load(), 0);
}

TEST_F(DataStreamTest, AsyncCopyOfMoreThanOneRequestCanCarryFails) {
    Ptr<TestStream> source = MakeStream(Pattern(4));
    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp op;
    op.mpDestStream = AsStream(dest);
    // This is 2^32, one more than a request's 32-bit length can hold; cut to 32 bits it would
    // become 0 and look like a copy of nothing. The braces widen the maximum before 1 is added, as
    // the sum would wrap to 0 in 32 bits.
    op.mLength = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;
    JobHandleBase handle = source->AsyncCopy(op);
    EXPECT_EQ(JobScheduler::Wait(handle, nullptr), eDataStreamJob_DataError);
    // The length is refused before either stream is touched, yet the caller still gets a handle it
    // can wait on for the error. The synchronous Copy takes its length in pieces instead.
    EXPECT_EQ(source->mReadCalls.load(), 0);
    EXPECT_EQ(dest->mWriteCalls.load(), 0);
}

TEST_F(DataStreamTest, ReadJobClassFollowsTheStreamKind) {
    struct Case {
        int32_t kind;
        int32_t subKind;
        int32_t jobClass;
    };
    // For a composite stream the kind alone does not decide: sub-kind 1 gives class 2, just as a
    // plain stream of kind 1 does, and sub-kind 0 gives class 0. A stream made of others is thus
    // scheduled like what lies beneath it.
    const Case cases[] = {
        {DataStreamInfo::kKindFile, -1, 0},     {1, -1, 2},
        {DataStreamInfo::kKindMemory, -1, 0},   {DataStreamInfo::kKindComposite, 1, 2},
        {DataStreamInfo::kKindComposite, 0, 0},
    };
    for (const Case& c : cases) {
        // An empty stream is enough, since the class is worked out from the reported kinds and no
        // read is submitted.
        Ptr<TestStream> stream = MakeStream({}, c.kind, c.subKind);
        EXPECT_EQ(ReadJob::GetJobClassFor(stream.Get()), c.jobClass) << c.kind << " " << c.subKind;
    }
}

} // namespace
