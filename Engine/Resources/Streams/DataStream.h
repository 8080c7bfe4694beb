// DataStream: the engine's abstract byte stream. Files, memory blocks, sub-ranges,
// concatenations and chunked containers are all read and written through it. A transfer is
// a DataStreamOp request, carried out synchronously or as a job of the job scheduler.
//
// Lifetime: streams are reference-counted through Ptr<DataStream>; a new stream starts at 0
// and is deleted (through its virtual destructor) when the last Ptr lets it go. Weak pointers
// may observe a stream (it is a WeakPointerID). The base operations take a reference of their
// own for the duration of a call or job, so a stream must be held by a Ptr before any of them
// runs: one still at count 0 would be deleted when that reference drops.
//
// Threads: any thread may hold, read and write a stream; the reference count is the only
// shared state the base class changes. Concurrent requests on one stream are only as safe as
// the stream's own transfer operations.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/Ptr.h"
#include "Core/WeakPtr.h"
#include "Resources/Locations/ResourceAddress.h"

#include <atomic>
#include <cstdint>

class CVAllocator;
class DataStream;

// Job priority of a stream request: a larger value runs first. 2 for resource loads, 1 the
// default of serialization streams and internal requests, -1 background saves.
using DataStreamPriority = int32_t;

// One transfer request, passed by reference to every read and write and copied by the jobs
// that carry it out.
struct DataStreamOp {
    // Flag: the write that ends a copy which asked for a final write.
    static constexpr uint16_t kFlagFinal = 0x1;
    // Flag: set by the chunk reads of the container stream.
    static constexpr uint16_t kFlagContainerChunk = 0x100;

    // Allocator of a buffer the operation allocates itself; null means the default.
    CVAllocator* mpAllocator = nullptr;
    // Source of a write, destination of a read; may be null only for AsyncRead.
    uint8_t* mpBuffer = nullptr;
    // Bytes requested.
    uint32_t mLength = 0;
    // Position in the stream where the transfer starts.
    uint64_t mOffset = 0;
    // Bytes actually transferred; written by the operation.
    uint32_t mDoneCount = 0;
    uint16_t mFlags = 0;
    DataStreamPriority mPriority = 1;
    // At equal priority the smaller ordering time runs first.
    float mfOrderTime = 0.0f;
    // The job-execution context of a caller inside a running job (a JobWorker), or null.
    void* mpWaitContext = nullptr;
    // Last ordering key at equal priority and time; file streams set it.
    uint64_t mOrderKey = 0;
};

// One copy request of DataStream::Copy and DataStream::AsyncCopy.
struct DataStreamCopyOp {
    void* mpReserved = nullptr;
    Ptr<DataStream> mpDestStream;
    uint64_t mDestOffset = 0;
    uint64_t mSrcOffset = 0;
    uint64_t mLength = 0;
    // Written by the operation.
    uint64_t mCopiedCount = 0;
    // Mark the last write of the copy final.
    bool mbFinal = false;
    DataStreamPriority mPriority = 1;
    float mfOrderTime = 0.0f;
    void* mpWaitContext = nullptr;
};

// The answer of DataStream::GetInfo. Callers pass it cleared (the defaults below).
struct DataStreamInfo {
    // Query word bits: 0x1 asks for the size.
    static constexpr uint32_t kQuerySize = 0x1;
    // Kind codes.
    static constexpr int32_t kKindFile = 0;
    static constexpr int32_t kKindMemory = 3;
    static constexpr int32_t kKindComposite = 4;

    uint64_t mSize = 0;
    uint64_t mLocation = 0;
    uint32_t mReserved = 0;
    int32_t mKind = -1;
    int32_t mSubKind = -1;
};

// The kind words of a stream made of others (kind 4), from what its first part reports: the
// part's underlying kind when the part is made of others too, else the part's own kind.
void InheritStreamKind(DataStreamInfo& info, const DataStreamInfo& child);

class DataStream : public WeakPointerID {
public:
    explicit DataStream(const ResourceAddress& address);
    ~DataStream() override;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    // Synchronous read of mLength bytes at mOffset into mpBuffer; sets mDoneCount. The base
    // runs a ReadJob in place; true exactly when the job's status is 0.
    virtual bool Read(DataStreamOp& op);
    // Synchronous write; sets mDoneCount. The base runs a WriteJob in place.
    virtual bool Write(DataStreamOp& op);
    // The stream's own transfer, on the calling thread or in the job carrying the request.
    virtual bool DoRead(DataStreamOp& op) = 0;
    virtual bool DoWrite(DataStreamOp& op) = 0;
    // Fills info (which the caller cleared); query bit 0x1 asks for the size.
    virtual void GetInfo(DataStreamInfo& info, uint32_t query) = 0;
    // Synchronous copy of a range of this stream into op.mpDestStream; sets mCopiedCount.
    virtual bool Copy(DataStreamCopyOp& op);
    // A stream over [offset, offset + length) of this stream named by address; length 0
    // means up to the end. The base returns this stream itself for its own address with
    // offset and length 0, else a new DataStreamSubStream.
    virtual void CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                                 uint64_t length);
    // A stream reading this stream followed by other (other's parts when it is an append
    // stream itself).
    virtual void CreateAppendStream(Ptr<DataStream>& out, const Ptr<DataStream>& other);
    // Sets the end of the stream; file and memory streams implement it (false elsewhere).
    virtual bool Truncate(uint64_t newSize);
    // Submits a ReadJob carrying a copy of op; the job's result is its copy of the request
    // (with the buffer it allocated when op had none).
    virtual JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op);
    virtual JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op);
    // Submits the copy as a read job and a dependent write job; returns the write job's handle.
    virtual JobHandleBase AsyncCopy(DataStreamCopyOp& op);
    // Why the first write through the stream that failed did so, as static text
    // (Core/Diagnostics/WriteFailure.h); null while none failed, and for kinds that cannot tell.
    // Any thread: a write job records it, the writer that owns the stream reads it afterwards.
    virtual const char* GetWriteFailure() const { return nullptr; }

    // The virtual CreateSubStream with the stream's own address.
    Ptr<DataStream> CreateSubStream(uint64_t offset, uint64_t length);
    // Copies length bytes (0: the stream's whole size) from srcOffset to dest at destOffset;
    // returns the bytes copied.
    uint64_t CopyTo(const Ptr<DataStream>& dest, uint64_t destOffset, uint64_t srcOffset, uint64_t length);

    // The size from GetInfo with query bit 0x1.
    uint64_t GetSize();

    const ResourceAddress& GetResourceAddress() const { return mResourceAddress; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    // A hint only: starts fetching the reference count for writing, for a thread about to
    // drop a reference to a stream that another thread used.
    void PrefetchCount() const { __builtin_prefetch(&mRefCount, 1); }

    friend void DataStreamPtrAdjustRefCount(DataStream* stream, int32_t delta) noexcept;

protected:
    std::atomic<int32_t> mRefCount{0};
    ResourceAddress mResourceAddress;
};

// The reference hook of Ptr<DataStream>: adds delta atomically and deletes the stream at 0.
void DataStreamPtrAdjustRefCount(DataStream* stream, int32_t delta) noexcept;

template <>
struct PtrTraits<DataStream> {
    static void AdjustRefCount(DataStream* stream, int32_t delta) noexcept {
        DataStreamPtrAdjustRefCount(stream, delta);
    }
};
