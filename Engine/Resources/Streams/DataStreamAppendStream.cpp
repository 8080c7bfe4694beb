/*
 * Joins several streams into one read-only sequence through a table of counted references, so
 * joining copies no bytes. AddPart fills the table and keeps the flag by which Read chooses
 * between a direct transfer and the base class's job. DoRead and Copy share one walk: they
 * subtract the sizes of the parts before the start, then take a piece from each later part at its
 * offset 0. CreateAppendStream collects the parts into a new stream and leaves this one as it was.
 */
#include "Resources/Streams/DataStreamAppendStream.h"

#include "Core/Memory/EngineHeap.h"

#include <new>
#include <utility>

DataStreamAppendStream::DataStreamAppendStream(const ResourceAddress& address) : DataStream(address) {}

DataStreamAppendStream::~DataStreamAppendStream() {
    // The table is raw heap memory, so its entries are destroyed by hand before the block is
    // freed; slots from mPartCount on hold no object.
    for (int32_t i = 0; i < mPartCount; ++i) {
        mpParts[i].~Ptr<DataStream>();
    }
    EngineHeap::Free(mpParts);
}

bool DataStreamAppendStream::Read(DataStreamOp& op) {
    // A request without a buffer goes to the base class, because DoRead refuses a null buffer.
    if (mbMemoryOnly && op.mpBuffer != nullptr) {
        return DoRead(op);
    }
    return DataStream::Read(op);
}

bool DataStreamAppendStream::AddPart(const Ptr<DataStream>& part) {
    if (!part) {
        return true;
    }
    if (mPartCount == mPartCapacity) {
        // Capacity goes 0, 10, 20, 40 and keeps doubling. The sum is formed in 64 bits so that the
        // limit check sees its true value.
        const int64_t growth = mPartCapacity > 10 ? mPartCapacity : 10;
        const int64_t capacity = static_cast<int64_t>(mPartCapacity) + growth;
        if (capacity > 0x7FFFFFFF) {
            return false;
        }
        auto* parts = static_cast<Ptr<DataStream>*>(EngineHeap::Alloc(
            static_cast<uint64_t>(capacity) * sizeof(Ptr<DataStream>), alignof(Ptr<DataStream>)));
        if (parts == nullptr) {
            return false;
        }
        for (int32_t i = 0; i < mPartCount; ++i) {
            new (&parts[i]) Ptr<DataStream>(std::move(mpParts[i]));
            mpParts[i].~Ptr<DataStream>();
        }
        EngineHeap::Free(mpParts);
        mpParts = parts;
        mPartCapacity = static_cast<int32_t>(capacity);
    }
    DataStreamInfo info;
    part->GetInfo(info, 0);
    // Once one part is not memory-backed the flag stays false, whatever is added later.
    mbMemoryOnly = mbMemoryOnly && info.mKind == DataStreamInfo::kKindMemory;
    new (&mpParts[mPartCount]) Ptr<DataStream>(part);
    ++mPartCount;
    return true;
}

Ptr<DataStream> DataStreamAppendStream::GetPart(int32_t index) const {
    return index >= 0 && index < mPartCount ? mpParts[index] : Ptr<DataStream>();
}

bool DataStreamAppendStream::DoRead(DataStreamOp& op) {
    op.mDoneCount = 0;
    if (op.mLength == 0 || mPartCount == 0) {
        return true;
    }
    if (op.mpBuffer == nullptr) {
        return false;
    }
    // With parts of 100, 50 and 30 bytes, a 60-byte read at 120 takes 30 bytes at 20 of the second
    // part and 30 at 0 of the third. A read at 200 reaches the last part with position 50, beyond
    // its 30 bytes, and succeeds with a count of 0.
    uint64_t position = op.mOffset;
    uint32_t remaining = op.mLength;
    uint32_t done = 0;
    bool located = false;
    for (int32_t i = 0; i < mPartCount && remaining != 0; ++i) {
        DataStream* part = mpParts[i].Get();
        const uint64_t size = part->GetSize();
        // Every part but the last gives up its size while the position lies beyond it.
        if (!located) {
            if (i + 1 < mPartCount && position >= size) {
                position -= size;
                continue;
            }
            located = true;
        }
        if (position < size) {
            const uint64_t left = size - position;
            const uint32_t count = left < remaining ? static_cast<uint32_t>(left) : remaining;
            DataStreamOp read;
            read.mpBuffer = op.mpBuffer + done;
            read.mLength = count;
            read.mOffset = position;
            read.mPriority = 1;
            const bool ok = part->DoRead(read);
            if (!ok || read.mDoneCount < count) {
                // Counts the pieces already read plus this part's share, capped at the piece's
                // length, so the total stays within op.mLength.
                op.mDoneCount = done + (read.mDoneCount < count ? read.mDoneCount : count);
                return false;
            }
            done += count;
            remaining -= count;
        }
        position = 0;
    }
    op.mDoneCount = done;
    return true;
}

bool DataStreamAppendStream::DoWrite(DataStreamOp& op) {
    op.mDoneCount = 0;
    return false;
}

void DataStreamAppendStream::GetInfo(DataStreamInfo& info, uint32_t query) {
    uint64_t total = 0;
    for (int32_t i = 0; i < mPartCount; ++i) {
        DataStreamInfo partInfo;
        mpParts[i]->GetInfo(partInfo, query);
        // The sum stops at the largest 64-bit value instead of wrapping to a small size.
        total = partInfo.mSize > ~uint64_t{0} - total ? ~uint64_t{0} : total + partInfo.mSize;
        if (i == 0) {
            InheritStreamKind(info, partInfo);
        }
    }
    info.mSize = total;
    info.mKind = DataStreamInfo::kKindComposite;
}

bool DataStreamAppendStream::Copy(DataStreamCopyOp& op) {
    op.mCopiedCount = 0;
    if (!op.mpDestStream) {
        return false;
    }
    uint64_t position = op.mSrcOffset;
    uint64_t remaining = op.mLength;
    bool located = false;
    for (int32_t i = 0; i < mPartCount && remaining != 0; ++i) {
        DataStream* part = mpParts[i].Get();
        const uint64_t size = part->GetSize();
        if (!located) {
            if (i + 1 < mPartCount && position >= size) {
                position -= size;
                continue;
            }
            located = true;
        }
        if (position < size) {
            const uint64_t left = size - position;
            const uint64_t count = left < remaining ? left : remaining;
            if (op.mDestOffset > ~uint64_t{0} - op.mCopiedCount) {
                return false;
            }
            DataStreamCopyOp piece;
            piece.mpDestStream = op.mpDestStream;
            piece.mDestOffset = op.mDestOffset + op.mCopiedCount;
            piece.mSrcOffset = position;
            piece.mLength = count;
            // Only the piece that completes the request carries the final mark; earlier pieces are
            // followed by more writes.
            piece.mbFinal = op.mbFinal && count == remaining;
            piece.mPriority = op.mPriority;
            piece.mfOrderTime = op.mfOrderTime;
            piece.mpWaitContext = op.mpWaitContext;
            const bool ok = part->Copy(piece);
            op.mCopiedCount += piece.mCopiedCount < count ? piece.mCopiedCount : count;
            if (!ok || piece.mCopiedCount < count) {
                return false;
            }
            remaining -= count;
        }
        position = 0;
    }
    return true;
}

void DataStreamAppendStream::CreateAppendStream(Ptr<DataStream>& out, const Ptr<DataStream>& other) {
    Ptr<DataStream> result(new DataStreamAppendStream(GetResourceAddress()));
    if (!result) {
        out = nullptr;
        return;
    }
    auto* append = static_cast<DataStreamAppendStream*>(result.Get());
    bool ok = true;
    for (int32_t i = 0; i < mPartCount && ok; ++i) {
        ok = append->AddPart(mpParts[i]);
    }
    // A null other fails the cast and reaches AddPart, which ignores it, so the result then holds
    // just this stream's parts.
    if (auto* otherAppend = dynamic_cast<DataStreamAppendStream*>(other.Get())) {
        for (int32_t i = 0; i < otherAppend->mPartCount && ok; ++i) {
            ok = append->AddPart(otherAppend->mpParts[i]);
        }
    } else if (ok) {
        ok = append->AddPart(other);
    }
    // out is assigned last, since it may be the very Ptr passed as other. A failed AddPart gives
    // null rather than a stream lacking parts.
    out = ok ? std::move(result) : Ptr<DataStream>();
}
