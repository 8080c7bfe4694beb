// The I/O jobs of the stream layer: every byte the engine moves between a stream and memory
// travels as one of these jobs of the job scheduler. They chain through dependency handles:
// a ReadJob fetches bytes, a DecryptJob deciphers them in place, a DecompressJob inflates a
// chunk out of them, a WriteCopyJob writes what a ReadJob read.
//
// Every job's result (JobScheduler::GetJobResult) is a DataStreamOp record; a dependent job
// copies its dependency's record and reads mpBuffer and mDoneCount from it. Statuses (the
// job's result code): 0 success, 1 not run (the scheduler cancelled it), 2 the transfer or
// codec failed or a range lay outside the dependency's bytes, 3 a buffer allocation failed.
// A job whose dependency ended with a non-zero status does no work and ends with it.
//
// Buffer ownership: a job frees exactly the buffers it allocated itself (16-byte aligned,
// from the request's allocator or the asynchronous-loading heap), through the allocator it
// took them from, when it is destroyed. A buffer the caller supplied always stays the
// caller's. A job lives until every handle and every dependent job has released it, so a
// buffer a ReadJob allocated stays valid for the jobs that depend on it; the cipher jobs
// keep their dependency until they are destroyed, since their result is the dependency's
// buffer, and a CompressJob that passes its input through keeps its dependency too.
//
// Threads: a job touches only its own fields, the stream it references and the dependency
// buffer handed to it. In-place cipher jobs must be the only dependent of the buffer they
// change. Submitting functions may be called from any thread.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Job/JobHandle.h"
#include "Core/Ptr.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>

class CVAllocator;
struct JobWorker;

// Result codes of the stream jobs.
enum DataStreamJobStatus : int32_t {
    eDataStreamJob_Pending = -1,
    eDataStreamJob_Ok = 0,
    eDataStreamJob_NotRun = 1,
    eDataStreamJob_DataError = 2,
    eDataStreamJob_AllocFailed = 3,
};

// Job classes the stream jobs use: class 0 and class 2 run one job at a time (transfers of
// files), class 1 as many as there are processors (codecs and copies).
enum DataStreamJobClass : int32_t {
    eDataStreamJobClass_Transfer = 0,
    eDataStreamJobClass_Parallel = 1,
    eDataStreamJobClass_SecondTransfer = 2,
};

// The allocator of buffers that a job allocates when its request names none: the
// asynchronous-loading heap (whose allocations fail while that heap does not exist).
CVAllocator* GetDataStreamJobAllocator();

// The common part of every stream job: the result record and the buffer the job owns.
class DataStreamJob : public Job {
public:
    static constexpr uint64_t kBufferAlignment = 16;

    // The job's DataStreamOp record.
    void* GetResult() override { return &mResult; }
    const DataStreamOp& GetResultOp() const { return mResult; }
    // The buffer the job allocated itself, or null.
    const uint8_t* GetOwnBuffer() const { return mpOwnBuffer; }

protected:
    // Sets the class, the priority triple and the kind flags.
    DataStreamJob(int32_t jobClass, DataStreamPriority priority, float orderTime, uint64_t orderKey,
                  int32_t kindFlags);
    // Frees the owned buffer through its allocator.
    ~DataStreamJob() override;

    // Allocates size bytes (16-byte aligned) from allocator, or from the default when it is
    // null, and records the block as the job's own. Null when the allocator refuses or when a
    // buffer is owned already.
    uint8_t* AllocateOwnBuffer(CVAllocator* allocator, uint64_t size);
    // Frees the owned buffer now and forgets it.
    void FreeOwnBuffer();
    // The allocator the owned buffer came from (null when none is owned).
    CVAllocator* GetOwnAllocator() const { return mpOwnAllocator; }

    // The largest status of the stored dependencies, 0 when there are none.
    int32_t GetDependencyStatus() const;
    // The record of the one stored dependency, or null when there is none, the dependency is
    // a group, or its job gives no record.
    const DataStreamOp* GetDependencyOp() const;
    // The record of a dependency that succeeded, for a job that works on it; null after
    // setting this job's result code when the dependency failed (its status) or gave no
    // record (a data error).
    const DataStreamOp* TakeDependency();
    // Enciphers (or deciphers) in place the whole 8-byte blocks of [offset, offset + length)
    // of the bytes source delivered, then passes source's record on; a range past the
    // delivered bytes or a missing cipher key is a data error.
    void CipherDependencyInPlace(const DataStreamOp& source, uint64_t offset, uint32_t length, bool encipher);

    DataStreamOp mResult;

private:
    CVAllocator* mpOwnAllocator = nullptr;
    uint8_t* mpOwnBuffer = nullptr;
};

// Reads a request's bytes from a stream. Allocates the buffer (mLength bytes) when the
// request has none; its result is the request with mDoneCount set and, for such a request,
// mpBuffer and mpAllocator naming the job's buffer.
class ReadJob final : public DataStreamJob {
public:
    ReadJob(const Ptr<DataStream>& stream, const DataStreamOp& op, int32_t kindFlags);
    ~ReadJob() override;

    // Builds a heap job for a copy of op and submits it, ready to start.
    static JobHandle<DataStreamOp> Submit(const Ptr<DataStream>& stream, const DataStreamOp& op,
                                          int32_t kindFlags = 0);
    // The base DataStream::Read: runs a job on the caller's stack in place (with
    // op.mpWaitContext as the waiting worker), copies its mDoneCount into op and returns
    // true exactly when its status is 0. Called from inside a stream's own transfer (a view
    // reading its source), or without a scheduler, the job runs directly on this thread: the
    // running transfer already holds the place the nested one would wait for.
    static bool RunSync(DataStream* stream, DataStreamOp& op);
    // 2 when the stream's kind (a composite's sub-kind) is 1, else 0.
    static int32_t GetJobClassFor(DataStream* stream);

    Job* Execute(JobWorker* worker) override;

private:
    Ptr<DataStream> mpStream;
};

// Writes a request's bytes to a stream; its result is the request with mDoneCount set.
class WriteJob final : public DataStreamJob {
public:
    WriteJob(const Ptr<DataStream>& stream, const DataStreamOp& op, int32_t kindFlags);
    ~WriteJob() override;

    static JobHandle<DataStreamOp> Submit(const Ptr<DataStream>& stream, const DataStreamOp& op,
                                          int32_t kindFlags = 0);
    // The base DataStream::Write, as ReadJob::RunSync.
    static bool RunSync(DataStream* stream, DataStreamOp& op);

    Job* Execute(JobWorker* worker) override;

private:
    Ptr<DataStream> mpStream;
};

// Writes the bytes its dependency delivered (at most op.mLength of them) to a stream at
// op.mOffset. On a failed dependency it writes nothing and ends with that status, done
// count 0.
class WriteCopyJob final : public DataStreamJob {
public:
    WriteCopyJob(const Ptr<DataStream>& stream, const DataStreamOp& op, int32_t kindFlags);
    ~WriteCopyJob() override;

    static JobHandle<DataStreamOp> Submit(const JobHandleBase& dependency, const Ptr<DataStream>& stream,
                                          const DataStreamOp& op, int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Ptr<DataStream> mpStream;
};

// Copies a range of its dependency's bytes into an output buffer (allocated when none is
// given). The result is the dependency's record with buffer, length and done count set to
// the copy.
class CopyJob final : public DataStreamJob {
public:
    struct Request {
        CVAllocator* mpAllocator = nullptr;
        uint8_t* mpOutputBuffer = nullptr;
        // Offset of the range in the dependency's bytes.
        uint32_t mSrcOffset = 0;
        uint32_t mSize = 0;
        DataStreamPriority mPriority = 1;
        float mfOrderTime = 0.0f;
    };

    CopyJob(const Request& request, int32_t kindFlags);

    static JobHandle<DataStreamOp> Submit(const JobHandleBase& dependency, const Request& request,
                                          int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Request mRequest;
};

// Raw-deflates its dependency's mInputSize bytes (kind 0). When the deflated form is shorter
// the result describes it; otherwise the chunk is kept as it is and the result is the
// dependency's record unchanged (the job then keeps the dependency alive). Any other kind
// passes the input through without a codec.
class CompressJob final : public DataStreamJob {
public:
    struct Request {
        // 0 raw deflate; any other value: no codec.
        int32_t mCompressionKind = 0;
        CVAllocator* mpAllocator = nullptr;
        uint8_t* mpOutputBuffer = nullptr;
        uint32_t mInputSize = 0;
        DataStreamPriority mPriority = 1;
        float mfOrderTime = 0.0f;
    };

    CompressJob(const Request& request, int32_t kindFlags);
    ~CompressJob() override;

    static JobHandle<DataStreamOp> Submit(const JobHandleBase& dependency, const Request& request,
                                          int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Request mRequest;
    // The dependency, kept when its bytes are the result.
    JobHandleBase mKeptDependency;
};

// Inflates mCompressedSize bytes at mInputOffset of its dependency's bytes into exactly
// mOutputSize bytes (kind 0). The result is the dependency's record with buffer, length and
// done count set to the output.
class DecompressJob final : public DataStreamJob {
public:
    struct Request {
        int32_t mCompressionKind = 0;
        CVAllocator* mpAllocator = nullptr;
        uint8_t* mpOutputBuffer = nullptr;
        uint32_t mCompressedSize = 0;
        uint32_t mOutputSize = 0;
        // Offset of the compressed bytes in the dependency's bytes.
        uint32_t mInputOffset = 0;
        DataStreamPriority mPriority = 1;
        float mfOrderTime = 0.0f;
    };

    DecompressJob(const Request& request, int32_t kindFlags);

    // The decode-job factory: a CopyJob of the mOutputSize bytes at mInputOffset when the
    // chunk is stored (compressed size equal to output size), else a DecompressJob.
    static JobHandle<DataStreamOp> Submit(const JobHandleBase& dependency, const Request& request,
                                          int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Request mRequest;
};

// Enciphers its dependency's delivered bytes in place with the process-wide cipher context,
// over whole 8-byte blocks (the last 1 to 7 bytes stay plain); the result is the
// dependency's record.
class EncryptJob final : public DataStreamJob {
public:
    struct Request {
        DataStreamPriority mPriority = 1;
        float mfOrderTime = 0.0f;
    };

    EncryptJob(const Request& request, int32_t kindFlags);

    static JobHandle<DataStreamOp> Submit(const JobHandleBase& dependency, const Request& request,
                                          int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Request mRequest;
};

// Deciphers in place the whole 8-byte blocks of [mOffset, mOffset + mLength) of its
// dependency's delivered bytes; the result is the dependency's record.
class DecryptJob final : public DataStreamJob {
public:
    struct Request {
        DataStreamPriority mPriority = 1;
        float mfOrderTime = 0.0f;
        uint64_t mOffset = 0;
        uint32_t mLength = 0;
    };

    DecryptJob(const Request& request, int32_t kindFlags);

    static JobHandle<DataStreamOp> Submit(const JobHandleBase& dependency, const Request& request,
                                          int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Request mRequest;
};
