#include "Resources/Streams/DataStreamLegacyEncrypted.h"

#include <algorithm>
#include <cstring>

DataStreamLegacyEncrypted::DataStreamLegacyEncrypted(const Ptr<DataStream>& source,
                                                     const ResourceAddress& address,
                                                     const BlowfishPtr& cipher, int32_t scheme,
                                                     uint32_t startOffset)
    : DataStream(address), mpSource(source), mpCipher(cipher), mStartOffset(startOffset) {
    switch (scheme) {
    case 1:
        mBlockSize = 64;
        mCipherInterval = 64;
        mInversionInterval = 100;
        break;
    case 2:
        mBlockSize = 128;
        mCipherInterval = 32;
        mInversionInterval = 80;
        break;
    default:
        mBlockSize = 256;
        mCipherInterval = 8;
        mInversionInterval = 24;
        break;
    }
}

// The cipher context is let go before the source, the reverse of their order of holding.
DataStreamLegacyEncrypted::~DataStreamLegacyEncrypted() {
    mpCipher.Release();
    mpSource = nullptr;
}

bool DataStreamLegacyEncrypted::LoadBlock(int64_t index, const DataStreamOp& request) {
    // The buffer is about to be overwritten: a failure below must not leave it named as a
    // restored block.
    mCachedBlock = -1;
    mCachedLength = 0;
    if (mpSource == nullptr) {
        return false;
    }
    DataStreamOp read = request;
    read.mpAllocator = nullptr;
    read.mpBuffer = mBlock;
    read.mLength = mBlockSize;
    read.mOffset = mStartOffset + static_cast<uint64_t>(index) * mBlockSize;
    read.mDoneCount = 0;
    if (!mpSource->Read(read)) {
        return false;
    }
    const uint32_t length = std::min(read.mDoneCount, mBlockSize);
    if (length == mBlockSize) {
        if (index % mCipherInterval == 0) {
            if (!mpCipher || !mpCipher->DecryptBuffer(mBlock, mBlockSize)) {
                return false;
            }
        } else if (index % mInversionInterval != 0) {
            for (uint32_t i = 0; i < mBlockSize; ++i) {
                mBlock[i] = static_cast<uint8_t>(~mBlock[i]);
            }
        }
    }
    mCachedBlock = index;
    mCachedLength = length;
    return true;
}

bool DataStreamLegacyEncrypted::Read(DataStreamOp& op) {
    // Keeps the stream alive for the call, as the base Read does.
    const Ptr<DataStream> self(this);
    return DoRead(op);
}

bool DataStreamLegacyEncrypted::DoRead(DataStreamOp& op) {
    uint32_t remaining = op.mLength;
    if (remaining == 0) {
        op.mDoneCount = 0;
        return true;
    }
    if (op.mpBuffer == nullptr || op.mOffset < mStartOffset) {
        return false;
    }
    uint64_t position = op.mOffset - mStartOffset;
    uint8_t* out = op.mpBuffer;
    uint32_t total = 0;
    for (;;) {
        const int64_t block = static_cast<int64_t>(position / mBlockSize);
        const uint32_t inBlock = static_cast<uint32_t>(position % mBlockSize);
        if (block != mCachedBlock && !LoadBlock(block, op)) {
            return false;
        }
        const uint32_t available = inBlock < mCachedLength ? mCachedLength - inBlock : 0;
        const uint32_t count = std::min(available, remaining);
        std::memcpy(out, mBlock + inBlock, count);
        total += count;
        if (mCachedLength < mBlockSize || count == remaining) {
            break;
        }
        position += count;
        remaining -= count;
        out += count;
    }
    op.mDoneCount = total;
    return true;
}

bool DataStreamLegacyEncrypted::DoWrite(DataStreamOp& op) {
    op.mDoneCount = 0;
    return false;
}

void DataStreamLegacyEncrypted::GetInfo(DataStreamInfo& info, uint32_t query) {
    if (mpSource != nullptr) {
        mpSource->GetInfo(info, query);
    }
}
