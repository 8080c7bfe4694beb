#include "Resources/DataStreamSubStream.h"

#include "Resources/DataStreamNull.h"

namespace {

constexpr uint64_t kMax = ~uint64_t{0};

// Cuts a request of length bytes at position to a view with limit (0: none).
uint64_t CutToLimit(uint64_t position, uint64_t length, uint64_t limit) {
    if (limit == 0) {
        return length;
    }
    if (position >= limit) {
        return 0;
    }
    return length < limit - position ? length : limit - position;
}

} // namespace

DataStreamSubStream::DataStreamSubStream(const ResourceAddress& address, Ptr<DataStream> source,
                                         uint64_t offset, uint64_t length)
    : DataStream(address), mpParent(std::move(source)), mStart(offset), mLimit(length) {}

DataStreamSubStream::~DataStreamSubStream() = default;

DataStreamOp DataStreamSubStream::MapRequest(const DataStreamOp& op) const {
    DataStreamOp mapped = op;
    uint64_t length = CutToLimit(op.mOffset, op.mLength, mLimit);
    if (op.mOffset > kMax - mStart) {
        // Past the last position a 64-bit offset can name: nothing to reach.
        mapped.mOffset = kMax;
        length = 0;
    } else {
        mapped.mOffset = op.mOffset + mStart;
    }
    mapped.mLength = static_cast<uint32_t>(length);
    mapped.mDoneCount = 0;
    return mapped;
}

DataStreamCopyOp DataStreamSubStream::MapCopy(const DataStreamCopyOp& op) const {
    // The copy holds its own reference to the destination until the parent returns.
    DataStreamCopyOp mapped = op;
    mapped.mLength = CutToLimit(op.mSrcOffset, op.mLength, mLimit);
    if (op.mSrcOffset > kMax - mStart) {
        mapped.mSrcOffset = kMax;
        mapped.mLength = 0;
    } else {
        mapped.mSrcOffset = op.mSrcOffset + mStart;
    }
    mapped.mCopiedCount = 0;
    return mapped;
}

bool DataStreamSubStream::Read(DataStreamOp& op) {
    if (!mpParent) {
        op.mDoneCount = 0;
        return false;
    }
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
    uint64_t visible = info.mSize > mStart ? info.mSize - mStart : 0;
    if (mLimit != 0 && visible > mLimit) {
        visible = mLimit;
    }
    info.mSize = visible;
}

bool DataStreamSubStream::Copy(DataStreamCopyOp& op) {
    if (!mpParent) {
        op.mCopiedCount = 0;
        return false;
    }
    DataStreamCopyOp mapped = MapCopy(op);
    const bool ok = mpParent->Copy(mapped);
    op.mCopiedCount = mapped.mCopiedCount;
    return ok;
}

void DataStreamSubStream::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address,
                                          uint64_t offset, uint64_t length) {
    // The new view is made over the parent and clipped to this view: it never sees parent
    // bytes that this view does not.
    uint64_t limit = length;
    bool empty = offset > kMax - mStart;
    if (mLimit != 0) {
        if (offset >= mLimit) {
            empty = true;
        } else {
            const uint64_t available = mLimit - offset;
            limit = (length == 0 || length > available) ? available : length;
        }
    }
    if (empty || !mpParent) {
        // A limit of 0 would mean "to the end", so an empty range is an empty stream.
        out = Ptr<DataStream>(new DataStreamNull(address));
        return;
    }
    out = Ptr<DataStream>(new DataStreamSubStream(address, mpParent, mStart + offset, limit));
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
