/*
 * Serves reads and writes by copying directly to or from a fixed range of borrowed memory.
 * Requests are clipped at the end of the range and still return true, so callers learn of a short
 * transfer from mDoneCount alone. Sub-streams point into the same bytes and share the token, not
 * the parent view.
 */
#include "Resources/Streams/DataStreamBuffer.h"

#include <cstring>

DataStreamBuffer::DataStreamBuffer(const ResourceAddress& address, uint8_t* data, uint64_t size,
                                   Ptr<DataStreamBufferToken> token)
    : DataStream(address), mpOwnerToken(std::move(token)), mpData(data),
      mDataSize(data != nullptr ? size : 0) {}

DataStreamBuffer::~DataStreamBuffer() = default;

bool DataStreamBuffer::Read(DataStreamOp& op) {
    return DoRead(op);
}

bool DataStreamBuffer::Write(DataStreamOp& op) {
    return DoWrite(op);
}

bool DataStreamBuffer::DoRead(DataStreamOp& op) {
    op.mDoneCount = 0;
    if (op.mOffset >= mDataSize || op.mLength == 0) {
        return true;
    }
    if (op.mpBuffer == nullptr) {
        return false;
    }
    const uint64_t left = mDataSize - op.mOffset;
    const uint32_t count = left < op.mLength ? static_cast<uint32_t>(left) : op.mLength;
    std::memcpy(op.mpBuffer, mpData + op.mOffset, count);
    op.mDoneCount = count;
    return true;
}

bool DataStreamBuffer::DoWrite(DataStreamOp& op) {
    op.mDoneCount = 0;
    if (op.mOffset >= mDataSize || op.mLength == 0) {
        return true;
    }
    if (op.mpBuffer == nullptr) {
        return false;
    }
    const uint64_t left = mDataSize - op.mOffset;
    const uint32_t count = left < op.mLength ? static_cast<uint32_t>(left) : op.mLength;
    // memmove allows the source buffer to overlap the viewed bytes.
    std::memmove(mpData + op.mOffset, op.mpBuffer, count);
    op.mDoneCount = count;
    return true;
}

void DataStreamBuffer::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mDataSize;
    info.mKind = DataStreamInfo::kKindMemory;
}

void DataStreamBuffer::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                                       uint64_t length) {
    uint64_t size = 0;
    if (offset < mDataSize) {
        const uint64_t left = mDataSize - offset;
        // In a 100-byte view, offset 90 with length 50 gives 10 bytes, and offset 20 with length 0
        // gives 80.
        size = (length == 0 || length > left) ? left : length;
    }
    uint8_t* data = size != 0 ? mpData + offset : nullptr;
    out = Ptr<DataStream>(new DataStreamBuffer(address, data, size, mpOwnerToken));
}
