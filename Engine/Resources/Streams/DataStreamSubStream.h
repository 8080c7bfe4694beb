// DataStreamSubStream: a view of the range [mStart, mStart + mLimit) of another stream (to
// the parent's end when mLimit is 0). Every request is cut to the view and moved by mStart
// before it reaches the parent; the view never copies bytes.
//
// Invariant: a request through the view never reaches a parent byte outside the range, and
// range arithmetic saturates instead of wrapping: a start or position past 2^64 - 1 sees
// nothing. A sub-range of a view is made over the parent directly, clipped to the view.
//
// Threads: the view does not change after construction; any thread may use it. Transfers are
// as safe as the parent's.
#pragma once

#include "Core/Ptr.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>

class DataStreamSubStream final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamSubStream)

public:
    // A view of [offset, offset + length) of source (length 0: to source's end).
    DataStreamSubStream(const ResourceAddress& address, Ptr<DataStream> source, uint64_t offset,
                        uint64_t length);
    ~DataStreamSubStream() override;

    // Each forwards a copy of the request, cut and moved, to the same operation of the parent
    // and copies the done count back.
    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool DoRead(DataStreamOp& op) override;
    bool DoWrite(DataStreamOp& op) override;
    // The parent's record with the size replaced by the view's visible size.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    // The parent's copy of the cut and moved range; mCopiedCount copied back.
    bool Copy(DataStreamCopyOp& op) override;
    // A new view over the parent with the combined range, clipped to this view.
    void CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                         uint64_t length) override;
    using DataStream::CreateSubStream;
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op) override;
    JobHandleBase AsyncCopy(DataStreamCopyOp& op) override;

    const Ptr<DataStream>& GetParent() const { return mpParent; }
    uint64_t GetStart() const { return mStart; }
    uint64_t GetLimit() const { return mLimit; }

    // A view always has its parent (requests are mapped onto it).
    void Validate() const override { ENGINE_VALIDATE_CHECK(mpParent, "a view has its parent"); }

private:
    // The request as the parent sees it.
    DataStreamOp MapRequest(const DataStreamOp& op) const;
    DataStreamCopyOp MapCopy(const DataStreamCopyOp& op) const;

    Ptr<DataStream> mpParent;
    uint64_t mStart;
    uint64_t mLimit;
};
