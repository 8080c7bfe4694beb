/*
 * Supplies the default behaviour of a data stream on top of read and write jobs. Read and Write
 * run a job synchronously, and the async forms submit one and return its handle. Copy alternates
 * reads and writes through one buffer, while AsyncCopy ties a single write job to a single read
 * job. Sub-streams and append streams are built as further streams over existing ones, and a
 * stream deletes itself when its reference count reaches zero.
 */
#include "Resources/Streams/DataStream.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Core/Thread/ThreadScratch.h"
#include "Resources/Streams/DataStreamAppendStream.h"
#include "Resources/Streams/DataStreamJobs.h"
#include "Resources/Streams/DataStreamSubStream.h"

#include <limits>

namespace {

// Copy buffers: taken from the thread's scratch area when it has more than this free...
constexpr uint32_t kCopyScratchThreshold = 8191;
// ...and then at most this large; otherwise a heap block of kCopyHeapBufferSize.
constexpr uint32_t kCopyScratchMaxSize = 0x80000;
constexpr uint32_t kCopyHeapBufferSize = 8192;
constexpr int32_t kCopyBufferAlignment = 16;

bool SameAddress(const ResourceAddress& a, const ResourceAddress& b) {
    return a.mScheme == b.mScheme && a.mName == b.mName && a.mpParent == b.mpParent;
}

} // namespace

DataStream::DataStream(const ResourceAddress& address) : mResourceAddress(address) {}

// The weak slot is detached by ~WeakPointerID.
DataStream::~DataStream() = default;

// fetch_add returns the count before the change, so delta is added again to get the new one: an
// old count of 1 with delta -1 gives 0 and deletes the stream.
void DataStreamPtrAdjustRefCount(DataStream* stream, int32_t delta) noexcept {
    // acq_rel: the thread that deletes the stream sees every write made before other releases.
    if (stream->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) {
        delete stream;
    }
}

bool DataStream::Read(DataStreamOp& op) {
    return ReadJob::RunSync(this, op);
}

bool DataStream::Write(DataStreamOp& op) {
    return WriteJob::RunSync(this, op);
}

// False means that the buffer, a read or a write failed. A source that ends early or a short write
// still gives true, so only comparing mCopiedCount with mLength shows whether everything was
// copied.
bool DataStream::Copy(DataStreamCopyOp& op) {
    uint64_t copied = 0;
    ScratchBuffer buffer;
    const uint32_t scratchFree = ThreadScratchGetFree();
    // With 20000 bytes of scratch free the buffer is 20000 bytes, with 0x100000 free it is capped
    // at 0x80000, and with 8191 free it is 8192 bytes.
    const uint32_t bufferSize = scratchFree > kCopyScratchThreshold
                                    ? (scratchFree < kCopyScratchMaxSize ? scratchFree : kCopyScratchMaxSize)
                                    : kCopyHeapBufferSize;
    uint8_t* const data =
        static_cast<uint8_t*>(buffer.Alloc(static_cast<int32_t>(bufferSize), kCopyBufferAlignment));
    if (data == nullptr) {
        op.mCopiedCount = 0;
        return false;
    }
    bool result = true;
    while (copied < op.mLength) {
        const uint64_t remaining = op.mLength - copied;
        DataStreamOp read;
        read.mpBuffer = data;
        // The comparison is made in 64 bits before narrowing, so a long remainder cannot wrap.
        // With an 8192-byte buffer, 20000 bytes go as 8192, 8192 and 3616.
        read.mLength = static_cast<uint32_t>(remaining < bufferSize ? remaining : bufferSize);
        read.mOffset = op.mSrcOffset + copied;
        read.mPriority = op.mPriority;
        read.mfOrderTime = op.mfOrderTime;
        read.mpWaitContext = op.mpWaitContext;
        if (!Read(read)) {
            result = false;
            break;
        }
        // A successful read of nothing marks the end of the source. Without this exit copied would
        // stop advancing and the loop would not end.
        if (read.mDoneCount == 0) {
            break;
        }
        DataStreamOp write;
        write.mpBuffer = data;
        write.mLength = read.mDoneCount;
        write.mOffset = op.mDestOffset + copied;
        write.mPriority = op.mPriority;
        write.mfOrderTime = op.mfOrderTime;
        write.mpWaitContext = op.mpWaitContext;
        // remaining was taken before this read, so the flag goes only on the write that would
        // complete mLength. With 3616 bytes left, a read of 3616 sets it and a read of 3000 does
        // not.
        if (op.mbFinal && read.mDoneCount >= remaining) {
            write.mFlags |= DataStreamOp::kFlagFinal;
        }
        const bool written = op.mpDestStream != nullptr && op.mpDestStream->Write(write);
        // Added before the result is tested, so the bytes a failed write did report still count in
        // mCopiedCount.
        copied += write.mDoneCount;
        if (!written) {
            result = false;
            break;
        }
        if (write.mDoneCount < read.mDoneCount) {
            break;
        }
    }
    op.mCopiedCount = copied;
    return result;
}

// A composite child passes on its sub-kind instead of its kind, so nesting does not hide the
// underlying kind: a child of kind K gives composite over K, and wrapping that result again still
// gives composite over K.
void InheritStreamKind(DataStreamInfo& info, const DataStreamInfo& child) {
    info.mKind = DataStreamInfo::kKindComposite;
    info.mSubKind = child.mKind == DataStreamInfo::kKindComposite ? child.mSubKind : child.mKind;
}

void DataStream::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                                 uint64_t length) {
    // This request would only duplicate the stream, so the stream itself is returned. A different
    // address needs a wrapper even for the same range.
    if (offset == 0 && length == 0 && SameAddress(address, mResourceAddress)) {
        out = this;
        return;
    }
    out = new DataStreamSubStream(address, Ptr<DataStream>(this), offset, length);
}

void DataStream::CreateAppendStream(Ptr<DataStream>& out, const Ptr<DataStream>& other) {
    // Keeps this stream alive to the end of the call, since out may be the last Ptr to it and is
    // overwritten below.
    Ptr<DataStream> self(this);
    Ptr<DataStream> made = new DataStreamAppendStream(mResourceAddress);
    DataStreamAppendStream* const append = static_cast<DataStreamAppendStream*>(made.Get());
    if (append == nullptr) {
        out = nullptr;
        return;
    }
    bool added = append->AddPart(self);
    // The parts of another append stream are added one by one, which keeps the result flat: A with
    // an append stream of B and C gives A, B, C. A null other fails the cast, skips both branches
    // and leaves this stream as the only part.
    if (DataStreamAppendStream* const otherAppend = dynamic_cast<DataStreamAppendStream*>(other.Get())) {
        for (int32_t index = 0; added && index < otherAppend->GetPartCount(); ++index) {
            added = append->AddPart(otherAppend->GetPart(index));
        }
    } else if (other != nullptr) {
        added = added && append->AddPart(other);
    }
    // One refused part discards the whole result, so the caller never receives a partly filled
    // stream.
    out = added ? made : nullptr;
}

bool DataStream::Truncate(uint64_t) {
    return false;
}

JobHandle<DataStreamOp> DataStream::AsyncRead(DataStreamOp& op) {
    return ReadJob::Submit(Ptr<DataStream>(this), op);
}

JobHandle<DataStreamOp> DataStream::AsyncWrite(DataStreamOp& op) {
    return WriteJob::Submit(Ptr<DataStream>(this), op);
}

JobHandleBase DataStream::AsyncCopy(DataStreamCopyOp& op) {
    // One read carries the whole range; a request moves at most 4 GB - 1 bytes.
    if (op.mLength > std::numeric_limits<uint32_t>::max()) {
        return JobScheduler::GetStaticJob(eDataStreamJob_DataError);
    }
    // Neither request is given a buffer here, unlike in Copy. The write is tied to the read by
    // passing readJob to WriteCopyJob::Submit, and the caller gets the handle of the write.
    DataStreamOp read;
    read.mLength = static_cast<uint32_t>(op.mLength);
    read.mOffset = op.mSrcOffset;
    read.mPriority = op.mPriority;
    read.mfOrderTime = op.mfOrderTime;
    const JobHandle<DataStreamOp> readJob = ReadJob::Submit(Ptr<DataStream>(this), read);

    DataStreamOp write;
    write.mLength = static_cast<uint32_t>(op.mLength);
    write.mOffset = op.mDestOffset;
    write.mPriority = op.mPriority;
    write.mfOrderTime = op.mfOrderTime;
    if (op.mbFinal) {
        write.mFlags |= DataStreamOp::kFlagFinal;
    }
    return WriteCopyJob::Submit(readJob, op.mpDestStream, write);
}

Ptr<DataStream> DataStream::CreateSubStream(uint64_t offset, uint64_t length) {
    Ptr<DataStream> out;
    CreateSubStream(out, mResourceAddress, offset, length);
    return out;
}

// Copy's result is not passed on, so a failure shows only as a smaller count. For a 1000-byte
// stream, srcOffset 400 and length 0 ask for 1000 bytes, and the copy ends after the 600 that
// exist.
uint64_t DataStream::CopyTo(const Ptr<DataStream>& dest, uint64_t destOffset, uint64_t srcOffset,
                            uint64_t length) {
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mDestOffset = destOffset;
    op.mSrcOffset = srcOffset;
    // The whole size, not the size less srcOffset: the reads stop at the end of the stream.
    op.mLength = length != 0 ? length : GetSize();
    Copy(op);
    return op.mCopiedCount;
}

uint64_t DataStream::GetSize() {
    DataStreamInfo info;
    GetInfo(info, DataStreamInfo::kQuerySize);
    return info.mSize;
}
