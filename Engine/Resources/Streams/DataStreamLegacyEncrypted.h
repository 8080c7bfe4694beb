// DataStreamLegacyEncrypted: the read-only stream through which older serialization files
// are read after their header. Such files scramble their data in fixed-size blocks counted
// from the end of the header: some blocks are enciphered with the engine's block cipher,
// some are stored plain, the rest have every byte inverted; a final short block is plain.
// This stream reads the source a whole block at a time and gives the bytes back restored.
//
//   scheme  block size  enciphered when      plain when                    else
//   1        64         index % 64 == 0      index % 100 == 0              inverted
//   2       128         index % 32 == 0      index % 80 == 0               inverted
//   other   256         index %  8 == 0      index % 24 == 0 (never:       inverted
//                                            24 is a multiple of 8)
//
// Positions are the source's; a read must start at or after the start offset (the header
// the caller consumed). Invariant: the cached block index names the block whose restored
// bytes the block buffer holds (mCachedLength of them), or is -1.
//
// Threads: one reader at a time (the cached block is not locked); the cipher context is
// shared read-only.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>

class DataStreamLegacyEncrypted final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamLegacyEncrypted)

public:
    static constexpr uint32_t kMaxBlockSize = 256;

    // cipher may be null only when no block is ever enciphered (such reads then fail).
    DataStreamLegacyEncrypted(const Ptr<DataStream>& source, const ResourceAddress& address,
                              const BlowfishPtr& cipher, int32_t scheme, uint32_t startOffset);
    ~DataStreamLegacyEncrypted() override;

    // Calls DoRead directly. The transfer is a synchronous read of the source: run inside a
    // read job of its own it would wait for the source's read job in the same job class,
    // which admits one transfer at a time.
    bool Read(DataStreamOp& op) override;
    // Reads op.mLength bytes at op.mOffset restored. True with a short count at the end of
    // the source; false when the source read fails, a block fails to decipher, or the
    // request starts inside the header.
    bool DoRead(DataStreamOp& op) override;
    // The stream is read-only: always false, 0 bytes.
    bool DoWrite(DataStreamOp& op) override;
    // The source's information unchanged.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;

    uint32_t GetBlockSize() const { return mBlockSize; }

    // The cached block names the block the buffer holds (at most a block of bytes), or none.
    void Validate() const override {
        ENGINE_VALIDATE_CHECK(mBlockSize <= kMaxBlockSize && mCachedLength <= mBlockSize &&
                                  mCachedBlock >= -1 && (mCachedBlock != -1 || mCachedLength == 0),
                              "the cached block names the block the buffer holds, or is -1");
    }

private:
    // Reads and restores block index into the block buffer; false when the source read or
    // the decipher fails (the cache is then empty).
    bool LoadBlock(int64_t index, const DataStreamOp& request);

    Ptr<DataStream> mpSource;
    BlowfishPtr mpCipher;
    uint32_t mStartOffset;
    uint32_t mBlockSize;
    int32_t mCipherInterval;
    int32_t mInversionInterval;
    int64_t mCachedBlock = -1;
    uint32_t mCachedLength = 0;
    alignas(8) uint8_t mBlock[kMaxBlockSize];
};
