/*
 * Presents part of another stream by turning each request into a parent request through a
 * temporary DataStreamWindow, which does the range arithmetic. The synchronous calls copy the
 * resulting count back, because the parent fills in only the mapped copy; the asynchronous ones
 * return the parent's job handle and leave the caller's request as it was. Without a parent,
 * synchronous transfers fail with a zero count and asynchronous ones go to the base class.
 */
#include "Resources/Streams/DataStreamSubStream.h"

#include "Resources/Streams/DataStreamNull.h"
#include "Resources/Streams/DataStreamWindow.h"

DataStreamSubStream::DataStreamSubStream(const ResourceAddress& address, Ptr<DataStream> source,
                                         uint64_t offset, uint64_t length)
    : DataStream(address), mpParent(std::move(source)), mStart(offset), mLimit(length) {}

DataStreamSubStream::~DataStreamSubStream() = default;

DataStreamOp DataStreamSubStream::MapRequest(const DataStreamOp& op) const {
    return DataStreamWindow{mStart, mLimit}.MapRequest(op);
}

DataStreamCopyOp DataStreamSubStream::MapCopy(const DataStreamCopyOp& op) const {
    // The copy holds its own reference to the destination until the parent returns.
    return DataStreamWindow{mStart, mLimit}.MapCopy(op);
}

bool DataStreamSubStream::Read(DataStreamOp& op) {
    if (!mpParent) {
        op.mDoneCount = 0;
        return false;
    }
    // With start 100 and limit 50, a 30-byte read at 40 becomes a 10-byte read at 140, so the
    // caller can get true with a short count.
    DataStreamOp mapped = MapRequest(op);
    const bool ok = mpParent->Read(mapped);
    op.mDoneCount = mapped.mDoneCount;
    return ok;
}

bool DataStreamSubStream::Write(DataStreamOp& op) {
    if (!mpParent) {
        op.mDoneCount = 0;
        return false;
    }
    DataStreamOp mapped = MapRequest(op);
    const bool ok = mpParent->Write(mapped);
    op.mDoneCount = mapped.mDoneCount;
    return ok;
}

bool DataStreamSubStream::DoRead(DataStreamOp& op) {
    if (!mpParent) {
        op.mDoneCount = 0;
        return false;
    }
    DataStreamOp mapped = MapRequest(op);
    // Stays on the direct path: the parent's DoRead is called, not its Read.
    const bool ok = mpParent->DoRead(mapped);
    op.mDoneCount = mapped.mDoneCount;
    return ok;
}

bool DataStreamSubStream::DoWrite(DataStreamOp& op) {
    if (!mpParent) {
        op.mDoneCount = 0;
        return false;
    }
    DataStreamOp mapped = MapRequest(op);
    const bool ok = mpParent->DoWrite(mapped);
    op.mDoneCount = mapped.mDoneCount;
    return ok;
}

void DataStreamSubStream::GetInfo(DataStreamInfo& info, uint32_t query) {
    if (!mpParent) {
        info.mSize = 0;
        return;
    }
    mpParent->GetInfo(info, query);
    // Must follow the parent's call, since it takes the parent's size from info: with start 100
    // and limit 50, a 120-byte parent shows 20 bytes.
    info.mSize = DataStreamWindow{mStart, mLimit}.VisibleSize(info.mSize);
}

bool DataStreamSubStream::Copy(DataStreamCopyOp& op) {
    if (!mpParent) {
        op.mCopiedCount = 0;
        return false;
    }
    // Only the source range is mapped; the destination offset belongs to the other stream and
    // passes through unchanged.
    DataStreamCopyOp mapped = MapCopy(op);
    const bool ok = mpParent->Copy(mapped);
    op.mCopiedCount = mapped.mCopiedCount;
    return ok;
}

void DataStreamSubStream::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address,
                                          uint64_t offset, uint64_t length) {
    // The new view is made over the parent and clipped to this view: it never sees parent
    // bytes that this view does not.
    DataStreamWindow window;
    if (!DataStreamWindow{mStart, mLimit}.SubWindow(offset, length, window) || !mpParent) {
        // A limit of 0 would mean "to the end", so an empty range is an empty stream.
        out = Ptr<DataStream>(new DataStreamNull(address));
        return;
    }
    // window.mStart already includes this view's start, so the new view must sit on mpParent;
    // placed over this view it would be shifted twice.
    out = Ptr<DataStream>(new DataStreamSubStream(address, mpParent, window.mStart, window.mLimit));
}

JobHandle<DataStreamOp> DataStreamSubStream::AsyncRead(DataStreamOp& op) {
    if (!mpParent) {
        return DataStream::AsyncRead(op);
    }
    DataStreamOp mapped = MapRequest(op);
    return mpParent->AsyncRead(mapped);
}

JobHandle<DataStreamOp> DataStreamSubStream::AsyncWrite(DataStreamOp& op) {
    if (!mpParent) {
        return DataStream::AsyncWrite(op);
    }
    DataStreamOp mapped = MapRequest(op);
    return mpParent->AsyncWrite(mapped);
}

JobHandleBase DataStreamSubStream::AsyncCopy(DataStreamCopyOp& op) {
    if (!mpParent) {
        return DataStream::AsyncCopy(op);
    }
    DataStreamCopyOp mapped = MapCopy(op);
    return mpParent->AsyncCopy(mapped);
}
