// DataStreamBuffer: a stream over bytes someone else owns (bytes read from a bundle or an
// archive table). It never allocates, frees or moves those bytes; the owner keeps them alive
// while any view of them exists. Transfers are plain memory copies on the calling thread.
//
// Invariant: every transfer stays inside [mpData, mpData + mDataSize); sub-range views never
// reach past the parent view's last byte.
//
// Threads: the view does not change after construction. Concurrent reads are safe; a write
// concurrent with any other access to the same bytes is not.
#pragma once

#include "Core/Ptr.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>

// An optional token shared by views of the same bytes; dropping the last reference frees only
// the token, never the bytes.
struct DataStreamBufferToken {
    AtomicRefCount mRefCount;
};

template <>
struct PtrTraits<DataStreamBufferToken>
    : PtrHookCountedDeleting<DataStreamBufferToken, &DataStreamBufferToken::mRefCount> {};

class DataStreamBuffer final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamBuffer)

public:
    // A view of size bytes at data (null only when size is 0), sharing token (may be null).
    DataStreamBuffer(const ResourceAddress& address, uint8_t* data, uint64_t size,
                     Ptr<DataStreamBufferToken> token = nullptr);
    ~DataStreamBuffer() override;

    // Direct calls of DoRead / DoWrite: a memory copy needs no job.
    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    // Copies min(mLength, mDataSize - mOffset) bytes (none at or past the end); true.
    bool DoRead(DataStreamOp& op) override;
    bool DoWrite(DataStreamOp& op) override;
    // Kind 3, size mDataSize.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    // A new buffer view of [offset, offset + length) clipped to this view, sharing the token.
    void CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                         uint64_t length) override;
    using DataStream::CreateSubStream;

    const uint8_t* GetData() const { return mpData; }
    uint64_t GetDataSize() const { return mDataSize; }

    // A view of no bytes may have no data; one of some bytes has them.
    void Validate() const override {
        ENGINE_VALIDATE_CHECK(mpData != nullptr || mDataSize == 0, "a view with bytes has its data");
    }

private:
    Ptr<DataStreamBufferToken> mpOwnerToken;
    uint8_t* mpData;
    uint64_t mDataSize;
};
