// DataStreamCached: a view of [mStart, mStart + mLimit) of a source stream that reads from a
// faster in-memory copy of the same bytes while that copy is alive and holds the range. The
// copy is held weakly: whoever owns it may drop it at any time, and the view then reads from
// the source. A write through the view goes to the source and makes the view stop using the
// copy, which no longer matches.
//
// Invariant: mCachedSize is the copy's size when the view was made, and 0 once the view has
// stopped using the copy; a read uses the copy only when it is alive and covers the whole
// request.
//
// Threads: any thread may read through the view. A write through it may switch the view to
// its source at any moment for other readers; mCachedSize is atomic so that switch is seen
// whole. The copy stays alive during a request only through the owner's references.
#pragma once

#include "Core/Ptr.h"
#include "Core/WeakPtr.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <atomic>
#include <cstdint>

class DataStreamCached final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamCached)

public:
    // A view of [start, start + limit) of source (limit 0: to its end) reading from cache
    // while it lives; asks the cache for its size once.
    DataStreamCached(const ResourceAddress& address, Ptr<DataStream> source, const WeakPtr<DataStream>& cache,
                     uint64_t start, uint64_t limit);
    ~DataStreamCached() override;

    // From the copy when it is alive and covers the request, else from the source.
    bool Read(DataStreamOp& op) override;
    bool DoRead(DataStreamOp& op) override;
    // To the source; on success the view stops using the copy.
    bool DoWrite(DataStreamOp& op) override;
    // The source's record with the size clipped to the view.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    // A cached view of the combined range while the copy lives, else the source's own
    // sub-stream of it.
    void CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                         uint64_t length) override;
    using DataStream::CreateSubStream;
    // Always the source, with the request cut and moved; an asynchronous write makes the
    // view stop using the copy as a synchronous one does.
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op) override;
    JobHandleBase AsyncCopy(DataStreamCopyOp& op) override;

    const Ptr<DataStream>& GetSource() const { return mpSource; }
    uint64_t GetCachedSize() const { return mCachedSize.load(std::memory_order_acquire); }
    uint64_t GetStart() const { return mStart; }
    uint64_t GetLimit() const { return mLimit; }

    // A view always has its source (reads the copy does not cover go there).
    void Validate() const override { ENGINE_VALIDATE_CHECK(mpSource, "a view has its source"); }

private:
    DataStreamOp MapRequest(const DataStreamOp& op) const;
    // The copy when it is alive and holds [offset, offset + length); null otherwise.
    Ptr<DataStream> CacheFor(uint64_t offset, uint64_t length) const;

    Ptr<DataStream> mpSource;
    // Released with the view; a dropped copy is marked by mCachedSize 0 rather than by
    // releasing the weak pointer, which readers on other threads may be looking at.
    WeakPtr<DataStream> mpCache;
    std::atomic<uint64_t> mCachedSize{0};
    uint64_t mStart;
    uint64_t mLimit;
};
