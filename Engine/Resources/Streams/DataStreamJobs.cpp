#include "Resources/Streams/DataStreamJobs.h"

#include "Core/Crypto/Blowfish.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/CVAllocator.h"
#include "Resources/Streams/Compression.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// The default allocator lives in static storage and is never destroyed, so a job released
// during process exit can still free its buffer through it. It holds no state of its own.
alignas(CVAllocator_AsyncHeap) unsigned char gJobAllocatorStorage[sizeof(CVAllocator_AsyncHeap)];

// Every dependent job stores its dependency handle, so it can read the dependency's record.
constexpr int32_t kDependentFlags = eJobKind_StoreDependencies;
// The cipher jobs change their dependency's buffer in place and hand that buffer on as their
// result, so they keep the dependency until they are destroyed.
constexpr int32_t kCipherFlags = eJobKind_StoreDependencies | eJobKind_KeepDependencies;

// A handle that reports an allocation failure, for when the job object itself cannot be made.
JobHandle<DataStreamOp> AllocationFailedHandle() {
    return JobHandle<DataStreamOp>(JobScheduler::GetStaticJob(eDataStreamJob_AllocFailed));
}

// Submits a new job (or reports that it could not be made) ready to start.
JobHandle<DataStreamOp> SubmitReady(DataStreamJob* job) {
    if (job == nullptr) {
        return AllocationFailedHandle();
    }
    JobHandle<DataStreamOp> handle(JobHandleBase::AdoptJob(job));
    JobScheduler::SubmitJob(job, true);
    return handle;
}

// Submits a new job that starts once dependency is complete and holds it meanwhile.
JobHandle<DataStreamOp> SubmitAfter(DataStreamJob* job, const JobHandleBase& dependency) {
    if (job == nullptr) {
        return AllocationFailedHandle();
    }
    JobHandle<DataStreamOp> handle(JobHandleBase::AdoptJob(job));
    JobScheduler::SubmitJobWithDependencies(job, dependency, true);
    return handle;
}

// Transfers of stream jobs running on this thread. A stream's own transfer may read or write
// another stream synchronously (a view reading its source); that nested job must run right
// here, inside the running transfer: queued, it would wait for the transfer place which the
// running job holds, and the two would wait for each other for ever.
thread_local int32_t tRunningTransfers = 0;

class RunningTransferScope {
public:
    RunningTransferScope() { ++tRunningTransfers; }
    ~RunningTransferScope() { --tRunningTransfers; }
    RunningTransferScope(const RunningTransferScope&) = delete;
    RunningTransferScope& operator=(const RunningTransferScope&) = delete;
};

// Runs a job that lives on the caller's stack and returns its status. waitContext is the
// worker whose job makes the request, or null. Inside a running transfer of this thread the
// job runs here directly (see above); so it does without a scheduler, so that synchronous
// transfers keep working in tools and during shut-down.
int32_t RunStaticJob(Job& job, void* waitContext) {
    if (tRunningTransfers > 0 || !JobScheduler::Exists()) {
        job.Execute(nullptr);
        return job.GetResultCode();
    }
    return JobScheduler::RunJobNow(&job, static_cast<JobWorker*>(waitContext));
}

// True when [offset, offset + size) lies inside the bytes the record delivered.
bool RangeInsideDelivered(const DataStreamOp& op, uint64_t offset, uint64_t size) {
    const uint64_t delivered = op.mDoneCount;
    if (offset > delivered || size > delivered - offset) {
        return false;
    }
    return size == 0 || op.mpBuffer != nullptr;
}

} // namespace

CVAllocator* GetDataStreamJobAllocator() {
    static CVAllocator* const allocator = new (gJobAllocatorStorage) CVAllocator_AsyncHeap();
    return allocator;
}

// --- DataStreamJob ---

DataStreamJob::DataStreamJob(int32_t jobClass, DataStreamPriority priority, float orderTime,
                             uint64_t orderKey, int32_t kindFlags) {
    SetClass(jobClass);
    SetPriority(JobPriority{priority, orderTime, orderKey});
    SetKindFlags(kindFlags);
}

DataStreamJob::~DataStreamJob() {
    FreeOwnBuffer();
}

uint8_t* DataStreamJob::AllocateOwnBuffer(CVAllocator* allocator, uint64_t size) {
    if (mpOwnBuffer != nullptr) {
        return nullptr;
    }
    CVAllocator* const from = allocator != nullptr ? allocator : GetDataStreamJobAllocator();
    uint8_t* const buffer = static_cast<uint8_t*>(from->Alloc(size, kBufferAlignment));
    if (buffer != nullptr) {
        mpOwnBuffer = buffer;
        mpOwnAllocator = from;
    }
    return buffer;
}

void DataStreamJob::FreeOwnBuffer() {
    if (mpOwnBuffer != nullptr) {
        mpOwnAllocator->Free(mpOwnBuffer);
    }
    mpOwnBuffer = nullptr;
    mpOwnAllocator = nullptr;
}

int32_t DataStreamJob::GetDependencyStatus() const {
    return JobScheduler::GetMaxJobResult(GetDependencies());
}

const DataStreamOp* DataStreamJob::GetDependencyOp() const {
    // Every job a stream job depends on is a stream job (or gives no record): their result
    // records are DataStreamOps.
    return static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(GetDependencies()));
}

const DataStreamOp* DataStreamJob::TakeDependency() {
    const int32_t dependencyStatus = GetDependencyStatus();
    if (dependencyStatus != eDataStreamJob_Ok) {
        SetResultCode(dependencyStatus);
        return nullptr;
    }
    const DataStreamOp* const source = GetDependencyOp();
    if (source == nullptr) {
        SetResultCode(eDataStreamJob_DataError);
    }
    return source;
}

void DataStreamJob::CipherDependencyInPlace(const DataStreamOp& source, uint64_t offset, uint32_t length,
                                            bool encipher) {
    if (!RangeInsideDelivered(source, offset, length)) {
        SetResultCode(eDataStreamJob_DataError);
        return;
    }
    const uint32_t blockBytes = length & ~(Blowfish::kBlockSize - 1);
    if (blockBytes != 0) {
        // Without a keyed context the bytes would go out plain while marked enciphered.
        const BlowfishPtr context = GetDefaultCipherKeyContext();
        uint8_t* const bytes = source.mpBuffer + offset;
        if (!context || !(encipher ? context->EncryptBuffer(bytes, blockBytes)
                                   : context->DecryptBuffer(bytes, blockBytes))) {
            SetResultCode(eDataStreamJob_DataError);
            return;
        }
    }
    mResult = source;
    SetResultCode(eDataStreamJob_Ok);
}

// --- ReadJob ---

ReadJob::ReadJob(const Ptr<DataStream>& stream, const DataStreamOp& op, int32_t kindFlags)
    : DataStreamJob(GetJobClassFor(stream.Get()), op.mPriority, op.mfOrderTime, op.mOrderKey, kindFlags),
      mpStream(stream) {
    mResult = op;
}

ReadJob::~ReadJob() = default;

int32_t ReadJob::GetJobClassFor(DataStream* stream) {
    if (stream == nullptr) {
        return eDataStreamJobClass_Transfer;
    }
    // Query 6: kind and location only, so file streams do not ask the system for the size.
    DataStreamInfo info;
    stream->GetInfo(info, 6);
    const int32_t kind = info.mKind == DataStreamInfo::kKindComposite ? info.mSubKind : info.mKind;
    return kind == 1 ? eDataStreamJobClass_SecondTransfer : eDataStreamJobClass_Transfer;
}

JobHandle<DataStreamOp> ReadJob::Submit(const Ptr<DataStream>& stream, const DataStreamOp& op,
                                        int32_t kindFlags) {
    return SubmitReady(new (std::nothrow) ReadJob(stream, op, kindFlags));
}

bool ReadJob::RunSync(DataStream* stream, DataStreamOp& op) {
    ReadJob job(Ptr<DataStream>(stream), op, eJobKind_Static);
    const int32_t status = RunStaticJob(job, op.mpWaitContext);
    op.mDoneCount = job.mResult.mDoneCount;
    return status == eDataStreamJob_Ok;
}

Job* ReadJob::Execute(JobWorker*) {
    DataStreamOp& op = mResult;
    op.mDoneCount = 0;
    if (op.mpBuffer == nullptr) {
        if (op.mLength == 0) {
            SetResultCode(eDataStreamJob_Ok);
            return nullptr;
        }
        uint8_t* const buffer = AllocateOwnBuffer(op.mpAllocator, op.mLength);
        if (buffer == nullptr) {
            SetResultCode(eDataStreamJob_AllocFailed);
            return nullptr;
        }
        op.mpBuffer = buffer;
        op.mpAllocator = GetOwnAllocator();
    }
    if (mpStream == nullptr) {
        SetResultCode(eDataStreamJob_Ok);
        return nullptr;
    }
    RunningTransferScope scope;
    SetResultCode(mpStream->DoRead(op) ? eDataStreamJob_Ok : eDataStreamJob_DataError);
    return nullptr;
}

// --- WriteJob ---

WriteJob::WriteJob(const Ptr<DataStream>& stream, const DataStreamOp& op, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Transfer, op.mPriority, op.mfOrderTime, op.mOrderKey, kindFlags),
      mpStream(stream) {
    mResult = op;
}

WriteJob::~WriteJob() = default;

JobHandle<DataStreamOp> WriteJob::Submit(const Ptr<DataStream>& stream, const DataStreamOp& op,
                                         int32_t kindFlags) {
    return SubmitReady(new (std::nothrow) WriteJob(stream, op, kindFlags));
}

bool WriteJob::RunSync(DataStream* stream, DataStreamOp& op) {
    WriteJob job(Ptr<DataStream>(stream), op, eJobKind_Static);
    const int32_t status = RunStaticJob(job, op.mpWaitContext);
    op.mDoneCount = job.mResult.mDoneCount;
    return status == eDataStreamJob_Ok;
}

Job* WriteJob::Execute(JobWorker*) {
    mResult.mDoneCount = 0;
    if (mpStream == nullptr) {
        SetResultCode(eDataStreamJob_Ok);
        return nullptr;
    }
    RunningTransferScope scope;
    SetResultCode(mpStream->DoWrite(mResult) ? eDataStreamJob_Ok : eDataStreamJob_DataError);
    return nullptr;
}

// --- WriteCopyJob ---

WriteCopyJob::WriteCopyJob(const Ptr<DataStream>& stream, const DataStreamOp& op, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Transfer, op.mPriority, op.mfOrderTime, op.mOrderKey, kindFlags),
      mpStream(stream) {
    mResult = op;
    // The bytes are the dependency's; the request's own buffer field is not used.
    mResult.mpBuffer = nullptr;
}

WriteCopyJob::~WriteCopyJob() = default;

JobHandle<DataStreamOp> WriteCopyJob::Submit(const JobHandleBase& dependency, const Ptr<DataStream>& stream,
                                             const DataStreamOp& op, int32_t kindFlags) {
    return SubmitAfter(new (std::nothrow) WriteCopyJob(stream, op, kindFlags | kDependentFlags), dependency);
}

Job* WriteCopyJob::Execute(JobWorker*) {
    mResult.mDoneCount = 0;
    const DataStreamOp* const source = TakeDependency();
    if (source == nullptr) {
        return nullptr;
    }
    // Only the bytes the read delivered are written: a short read must not write the
    // unfilled rest of its buffer.
    if (mResult.mLength > source->mDoneCount) {
        mResult.mLength = source->mDoneCount;
    }
    mResult.mpBuffer = source->mpBuffer;
    if (mResult.mLength != 0 && mResult.mpBuffer == nullptr) {
        SetResultCode(eDataStreamJob_DataError);
        return nullptr;
    }
    if (mpStream == nullptr) {
        SetResultCode(eDataStreamJob_Ok);
        return nullptr;
    }
    RunningTransferScope scope;
    SetResultCode(mpStream->DoWrite(mResult) ? eDataStreamJob_Ok : eDataStreamJob_DataError);
    return nullptr;
}

// --- CopyJob ---

CopyJob::CopyJob(const Request& request, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Parallel, request.mPriority, request.mfOrderTime, 0, kindFlags),
      mRequest(request) {}

JobHandle<DataStreamOp> CopyJob::Submit(const JobHandleBase& dependency, const Request& request,
                                        int32_t kindFlags) {
    return SubmitAfter(new (std::nothrow) CopyJob(request, kindFlags | kDependentFlags), dependency);
}

Job* CopyJob::Execute(JobWorker*) {
    // The record a failed copy leaves: the output buffer and the copy size, nothing done.
    mResult.mpBuffer = mRequest.mpOutputBuffer;
    mResult.mLength = mRequest.mSize;
    mResult.mDoneCount = 0;
    const DataStreamOp* const source = TakeDependency();
    if (source == nullptr) {
        return nullptr;
    }
    if (!RangeInsideDelivered(*source, mRequest.mSrcOffset, mRequest.mSize)) {
        SetResultCode(eDataStreamJob_DataError);
        return nullptr;
    }
    uint8_t* output = mRequest.mpOutputBuffer;
    if (output == nullptr && mRequest.mSize != 0) {
        output = AllocateOwnBuffer(mRequest.mpAllocator, mRequest.mSize);
        if (output == nullptr) {
            SetResultCode(eDataStreamJob_AllocFailed);
            return nullptr;
        }
    }
    mResult = *source;
    if (mRequest.mSize != 0) {
        std::memcpy(output, source->mpBuffer + mRequest.mSrcOffset, mRequest.mSize);
    }
    mResult.mpBuffer = output;
    mResult.mpAllocator = GetOwnAllocator();
    mResult.mLength = mRequest.mSize;
    mResult.mDoneCount = mRequest.mSize;
    SetResultCode(eDataStreamJob_Ok);
    return nullptr;
}

// --- CompressJob ---

CompressJob::CompressJob(const Request& request, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Parallel, request.mPriority, request.mfOrderTime, 0, kindFlags),
      mRequest(request) {}

CompressJob::~CompressJob() = default;

JobHandle<DataStreamOp> CompressJob::Submit(const JobHandleBase& dependency, const Request& request,
                                            int32_t kindFlags) {
    return SubmitAfter(new (std::nothrow) CompressJob(request, kindFlags | kDependentFlags), dependency);
}

Job* CompressJob::Execute(JobWorker*) {
    mResult.mpBuffer = mRequest.mpOutputBuffer;
    mResult.mLength = mRequest.mInputSize;
    mResult.mDoneCount = 0;
    const DataStreamOp* const source = TakeDependency();
    if (source == nullptr) {
        return nullptr;
    }
    if ((mRequest.mInputSize != 0 && source->mpBuffer == nullptr)) {
        SetResultCode(eDataStreamJob_DataError);
        return nullptr;
    }
    const uint32_t capacity = mRequest.mCompressionKind == 0 ? mRequest.mInputSize : 0;
    uint8_t* output = mRequest.mpOutputBuffer;
    if (output == nullptr && capacity != 0) {
        output = AllocateOwnBuffer(mRequest.mpAllocator, capacity);
        if (output == nullptr) {
            SetResultCode(eDataStreamJob_AllocFailed);
            return nullptr;
        }
    }
    mResult = *source;
    if (output != nullptr && mRequest.mCompressionKind != 0) {
        // A codec kind this job does not know, with an output to fill: nothing can go there.
        mResult.mpBuffer = output;
        mResult.mLength = 0;
        mResult.mDoneCount = 0;
        SetResultCode(eDataStreamJob_DataError);
        return nullptr;
    }
    if (output != nullptr) {
        uint32_t produced = capacity;
        const bool deflated = CompressDeflate(output, produced, source->mpBuffer, mRequest.mInputSize);
        if (deflated && produced < mRequest.mInputSize) {
            mResult.mpBuffer = output;
            mResult.mpAllocator = GetOwnAllocator();
            mResult.mLength = produced;
            mResult.mDoneCount = produced;
            SetResultCode(eDataStreamJob_Ok);
            return nullptr;
        }
        // Not smaller (or not fitting): the chunk is stored as it is.
        FreeOwnBuffer();
    }
    // The result is the dependency's own buffer, so the dependency must outlive this job's
    // completion, which would otherwise release it.
    mKeptDependency = GetDependencies();
    SetResultCode(eDataStreamJob_Ok);
    return nullptr;
}

// --- DecompressJob ---

DecompressJob::DecompressJob(const Request& request, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Parallel, request.mPriority, request.mfOrderTime, 0, kindFlags),
      mRequest(request) {}

JobHandle<DataStreamOp> DecompressJob::Submit(const JobHandleBase& dependency, const Request& request,
                                              int32_t kindFlags) {
    if (request.mCompressedSize == request.mOutputSize) {
        CopyJob::Request copy;
        copy.mpAllocator = request.mpAllocator;
        copy.mpOutputBuffer = request.mpOutputBuffer;
        copy.mSrcOffset = request.mInputOffset;
        copy.mSize = request.mOutputSize;
        copy.mPriority = request.mPriority;
        copy.mfOrderTime = request.mfOrderTime;
        return CopyJob::Submit(dependency, copy, kindFlags);
    }
    return SubmitAfter(new (std::nothrow) DecompressJob(request, kindFlags | kDependentFlags), dependency);
}

Job* DecompressJob::Execute(JobWorker*) {
    mResult.mpBuffer = mRequest.mpOutputBuffer;
    mResult.mLength = mRequest.mOutputSize;
    mResult.mDoneCount = 0;
    const DataStreamOp* const source = TakeDependency();
    if (source == nullptr) {
        return nullptr;
    }
    const uint32_t capacity = mRequest.mCompressionKind == 0 ? mRequest.mOutputSize : 0;
    uint8_t* output = mRequest.mpOutputBuffer;
    if (output == nullptr && capacity != 0) {
        output = AllocateOwnBuffer(mRequest.mpAllocator, capacity);
        if (output == nullptr) {
            SetResultCode(eDataStreamJob_AllocFailed);
            return nullptr;
        }
    }
    mResult = *source;
    if (output == nullptr) {
        // Nothing to decode into: the dependency's bytes pass through.
        SetResultCode(eDataStreamJob_Ok);
        return nullptr;
    }
    mResult.mpBuffer = output;
    mResult.mpAllocator = GetOwnAllocator();
    mResult.mLength = mRequest.mOutputSize;
    mResult.mDoneCount = 0;
    const bool decoded =
        mRequest.mCompressionKind == 0 &&
        RangeInsideDelivered(*source, mRequest.mInputOffset, mRequest.mCompressedSize) &&
        DecompressInflate(output, mRequest.mOutputSize, source->mpBuffer + mRequest.mInputOffset,
                          mRequest.mCompressedSize);
    if (!decoded) {
        SetResultCode(eDataStreamJob_DataError);
        return nullptr;
    }
    mResult.mDoneCount = mRequest.mOutputSize;
    SetResultCode(eDataStreamJob_Ok);
    return nullptr;
}

// --- EncryptJob ---

EncryptJob::EncryptJob(const Request& request, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Parallel, request.mPriority, request.mfOrderTime, 0, kindFlags),
      mRequest(request) {}

JobHandle<DataStreamOp> EncryptJob::Submit(const JobHandleBase& dependency, const Request& request,
                                           int32_t kindFlags) {
    return SubmitAfter(new (std::nothrow) EncryptJob(request, kindFlags | kCipherFlags), dependency);
}

Job* EncryptJob::Execute(JobWorker*) {
    mResult.mpBuffer = nullptr;
    mResult.mLength = 0;
    mResult.mDoneCount = 0;
    if (const DataStreamOp* const source = TakeDependency()) {
        CipherDependencyInPlace(*source, 0, source->mDoneCount, true);
    }
    return nullptr;
}

// --- DecryptJob ---

DecryptJob::DecryptJob(const Request& request, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Parallel, request.mPriority, request.mfOrderTime, 0, kindFlags),
      mRequest(request) {}

JobHandle<DataStreamOp> DecryptJob::Submit(const JobHandleBase& dependency, const Request& request,
                                           int32_t kindFlags) {
    return SubmitAfter(new (std::nothrow) DecryptJob(request, kindFlags | kCipherFlags), dependency);
}

Job* DecryptJob::Execute(JobWorker*) {
    mResult.mpBuffer = nullptr;
    mResult.mLength = 0;
    mResult.mDoneCount = 0;
    if (const DataStreamOp* const source = TakeDependency()) {
        CipherDependencyInPlace(*source, mRequest.mOffset, mRequest.mLength, false);
    }
    return nullptr;
}
