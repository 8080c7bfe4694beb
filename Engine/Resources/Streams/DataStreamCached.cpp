/*
 * Maps each request from view positions to source positions, then picks the stream that serves it.
 * Synchronous reads ask CacheFor for the in-memory copy and fall back to the source; writes and
 * asynchronous requests go to the source. mCachedSize is the shared switch: it is set once in the
 * constructor, and a write clears it to 0 for good. The copy receives the same mapped offset as
 * the source, so both must number their bytes alike.
 */
#include "Resources/Streams/DataStreamCached.h"

#include "Resources/Streams/DataStreamNull.h"
#include "Resources/Streams/DataStreamWindow.h"

DataStreamCached::DataStreamCached(const ResourceAddress& address, Ptr<DataStream> source,
                                   const WeakPtr<DataStream>& cache, uint64_t start, uint64_t limit)
    : DataStream(address), mpSource(std::move(source)), mpCache(cache), mStart(start), mLimit(limit) {
    if (DataStream* copy = mpCache.Get()) {
        mCachedSize.store(copy->GetSize(), std::memory_order_release);
    }
}

DataStreamCached::~DataStreamCached() = default;

DataStreamOp DataStreamCached::MapRequest(const DataStreamOp& op) const {
    return DataStreamWindow{mStart, mLimit}.MapRequest(op);
}

Ptr<DataStream> DataStreamCached::CacheFor(uint64_t offset, uint64_t length) const {
    const uint64_t cachedSize = mCachedSize.load(std::memory_order_acquire);
    // Subtracting after the offset check avoids overflow in offset + length. With a copy of 100
    // bytes, a request for 20 at 90 is refused whole and goes to the source; it is not split.
    if (cachedSize == 0 || offset > cachedSize || length > cachedSize - offset) {
        return nullptr;
    }
    return Ptr<DataStream>(mpCache.Get());
}

bool DataStreamCached::Read(DataStreamOp& op) {
    DataStreamOp mapped = MapRequest(op);
    bool ok = false;
    // The Ptr holds a reference to the copy until the read returns. The request is mapped in a
    // local, so the caller's offset and length stay unchanged and only the count is passed back.
    if (Ptr<DataStream> cache = CacheFor(mapped.mOffset, mapped.mLength)) {
        ok = cache->Read(mapped);
    } else if (mpSource) {
        ok = mpSource->Read(mapped);
    }
    op.mDoneCount = mapped.mDoneCount;
    return ok;
}

bool DataStreamCached::DoRead(DataStreamOp& op) {
    DataStreamOp mapped = MapRequest(op);
    bool ok = false;
    if (Ptr<DataStream> cache = CacheFor(mapped.mOffset, mapped.mLength)) {
        ok = cache->DoRead(mapped);
    } else if (mpSource) {
        ok = mpSource->DoRead(mapped);
    }
    op.mDoneCount = mapped.mDoneCount;
    return ok;
}

bool DataStreamCached::DoWrite(DataStreamOp& op) {
    DataStreamOp mapped = MapRequest(op);
    const bool ok = mpSource && mpSource->DoWrite(mapped);
    op.mDoneCount = mapped.mDoneCount;
    if (ok) {
        // The copy no longer matches the source.
        mCachedSize.store(0, std::memory_order_release);
    }
    return ok;
}

void DataStreamCached::GetInfo(DataStreamInfo& info, uint32_t query) {
    if (!mpSource) {
        info.mSize = 0;
        return;
    }
    mpSource->GetInfo(info, query);
    info.mSize = DataStreamWindow{mStart, mLimit}.VisibleSize(info.mSize);
}

void DataStreamCached::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                                       uint64_t length) {
    // The combined range, clipped to this view.
    DataStreamWindow window;
    // An empty range needs a null stream, because a view with limit 0 would run to the end of the
    // source.
    if (!DataStreamWindow{mStart, mLimit}.SubWindow(offset, length, window) || !mpSource) {
        out = Ptr<DataStream>(new DataStreamNull(address));
        return;
    }
    const uint64_t start = window.mStart;
    const uint64_t limit = window.mLimit;
    // Once the copy is out of use, the source makes the sub-stream itself, which spares later
    // reads this extra layer.
    if (mCachedSize.load(std::memory_order_acquire) != 0 && mpCache) {
        out = Ptr<DataStream>(new DataStreamCached(address, mpSource, mpCache, start, limit));
        return;
    }
    Ptr<DataStream> result;
    mpSource->CreateSubStream(result, address, start, limit);
    out = std::move(result);
}

JobHandle<DataStreamOp> DataStreamCached::AsyncRead(DataStreamOp& op) {
    if (!mpSource) {
        // The base class gets the request unmapped, because DoRead and DoWrite map it themselves;
        // mapping here as well would apply the view's start twice.
        return DataStream::AsyncRead(op);
    }
    DataStreamOp mapped = MapRequest(op);
    return mpSource->AsyncRead(mapped);
}

JobHandle<DataStreamOp> DataStreamCached::AsyncWrite(DataStreamOp& op) {
    if (!mpSource) {
        return DataStream::AsyncWrite(op);
    }
    DataStreamOp mapped = MapRequest(op);
    // The write will change the source behind the copy: stop using it now.
    mCachedSize.store(0, std::memory_order_release);
    return mpSource->AsyncWrite(mapped);
}

JobHandleBase DataStreamCached::AsyncCopy(DataStreamCopyOp& op) {
    if (!mpSource) {
        return DataStream::AsyncCopy(op);
    }
    DataStreamCopyOp mapped = DataStreamWindow{mStart, mLimit}.MapCopy(op);
    return mpSource->AsyncCopy(mapped);
}
