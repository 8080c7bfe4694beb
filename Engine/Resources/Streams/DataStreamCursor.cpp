/*
 * Turns value-level reads and writes into stream requests. The cursor methods go through Read or
 * WriteFlagged, the two places where a transfer moves mPosition, so strings and word records
 * advance piece by piece without bookkeeping of their own. String reads take the length prefix
 * first, through ReadLength, and use it only once it has passed the limit. The checksum functions
 * and DataStreamReadAll use no cursor: they build requests with MakeReadOp, keep their own offset,
 * count no more bytes than they asked for and end at the first short read.
 */
#include "Resources/Streams/DataStreamCursor.h"

#include "Core/Hash/Crc32.h"
#include "Core/Hash/Crc64.h"
#include "Core/LittleEndian.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Memory/GrowableArray.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Core/String.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The block size of the checksum reads.
constexpr uint32_t kChecksumBlockSize = 524288;

// Shifting works on the value and not on its memory layout, so the stored order is the same on
// every host: 0x11223344 becomes 44 33 22 11.
void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// Unlike DataStreamCursor::MakeOp, this sets no wait context, since the functions that use it
// receive none from their caller.
DataStreamOp MakeReadOp(uint8_t* buffer, uint32_t size, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mLength = size;
    op.mOffset = offset;
    op.mPriority = 1;
    return op;
}

} // namespace

void DataStreamCursor::Set(const Ptr<DataStream>& stream, uint64_t position, void* waitContext) {
    mpStream = stream;
    mPosition = position;
    mpWaitContext = waitContext;
}

// The wait context is kept; only Set replaces it.
void DataStreamCursor::Reset() {
    mpStream.Release();
    mPosition = 0;
}

DataStreamOp DataStreamCursor::MakeOp(void* buffer, uint32_t size) const {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = size;
    op.mOffset = mPosition;
    op.mPriority = 1;
    op.mpWaitContext = mpWaitContext;
    return op;
}

bool DataStreamCursor::Read(void* buffer, uint32_t size, uint32_t* transferred) {
    // Cleared before anything can fail, so the caller finds 0 there after an early return.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (!mpStream) {
        return false;
    }
    DataStreamOp op = MakeOp(buffer, size);
    if (!mpStream->Read(op)) {
        return false;
    }
    // Moves by the bytes delivered, not by size: a successful read of 10 bytes that delivers 6
    // advances by 6, and the next read continues there.
    mPosition += op.mDoneCount;
    if (transferred != nullptr) {
        *transferred = op.mDoneCount;
    }
    return true;
}

bool DataStreamCursor::Write(const void* buffer, uint32_t size, uint32_t* transferred) {
    return WriteFlagged(buffer, size, false, transferred);
}

bool DataStreamCursor::WriteFlagged(const void* buffer, uint32_t size, bool final, uint32_t* transferred) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (!mpStream) {
        return false;
    }
    // Writes never change the caller's bytes; the request only carries a mutable pointer.
    DataStreamOp op = MakeOp(const_cast<void*>(buffer), size);
    if (final) {
        op.mFlags = DataStreamOp::kFlagFinal;
    }
    if (!mpStream->Write(op)) {
        return false;
    }
    mPosition += op.mDoneCount;
    if (transferred != nullptr) {
        *transferred = op.mDoneCount;
    }
    return true;
}

// The prefix is consumed even when its value is refused, so after a length above the limit the
// position stands 4 bytes further on. Callers must not use length after false.
bool DataStreamCursor::ReadLength(uint32_t& length) {
    uint8_t bytes[4] = {};
    uint32_t count = 0;
    // Read may succeed with fewer bytes, so the count is checked too; otherwise a prefix cut off
    // at the end of the stream would be decoded from the zeros left in bytes.
    if (!Read(bytes, 4, &count) || count != 4) {
        return false;
    }
    length = LoadLittleEndian32(bytes);
    return length <= kMaxStringLength;
}

bool DataStreamCursor::ReadString(String& out) {
    uint32_t length = 0;
    if (!ReadLength(length)) {
        return false;
    }
    if (length == 0) {
        out = String();
        return true;
    }
    // Refuse a length the stream cannot hold before taking memory for it.
    const uint64_t size = mpStream->GetSize();
    // Testing the position first keeps the subtraction from wrapping below zero. With size 14 and
    // position 10, a length of 4 passes and a length of 5 is refused.
    if (mPosition > size || length > size - mPosition) {
        return false;
    }
    ScratchBuffer scratch;
    auto* bytes = static_cast<uint8_t*>(scratch.Alloc(static_cast<int32_t>(length), 1));
    if (bytes == nullptr) {
        return false;
    }
    std::memset(bytes, 0, length);
    uint32_t count = 0;
    if (!Read(bytes, length, &count) || count != length) {
        return false;
    }
    // The text is gathered in scratch memory and assigned only when complete, which is what leaves
    // out untouched on every failure above.
    out.Assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// Reads straight into the caller's buffer without scratch memory. On false, size keeps its old
// value and buffer may hold part of the text without a terminator, so the caller must not treat it
// as text.
bool DataStreamCursor::ReadText(char* buffer, uint32_t& size) {
    const uint32_t capacity = size;
    if (buffer == nullptr || capacity == 0) {
        return false;
    }
    uint32_t length = 0;
    if (!ReadLength(length)) {
        return false;
    }
    // One byte is reserved for the terminator; capacity is at least 1 here, so the subtraction
    // cannot wrap. With capacity 8, a 7-byte text fits and sets size to 8, while an 8-byte text
    // has 7 bytes read and then fails.
    const uint32_t fit = length < capacity - 1 ? length : capacity - 1;
    uint32_t count = 0;
    if (fit != 0 && (!Read(buffer, fit, &count) || count != fit)) {
        return false;
    }
    if (fit != length) {
        return false;
    }
    buffer[fit] = '\0';
    size = fit + 1;
    return true;
}

bool DataStreamCursor::WriteString(const String& text) {
    const uint64_t length = text.length();
    // The prefix has 32 bits, so a longer text would have its length cut by the cast below.
    if (length > 0xFFFFFFFFull) {
        return false;
    }
    uint8_t prefix[4];
    StoreLittleEndian32(prefix, static_cast<uint32_t>(length));
    uint32_t count = 0;
    if (!Write(prefix, 4, &count) || count != 4) {
        return false;
    }
    // An empty string is the prefix alone, and no zero-length write is issued.
    if (length == 0) {
        return true;
    }
    return Write(text.c_str(), static_cast<uint32_t>(length), &count) && count == length;
}

// Issues one 4-byte write for each word, so a failure at the third word leaves the first two in
// the stream and the position after them.
bool DataStreamCursor::WriteWords(const void* record, int32_t count) {
    const auto* words = static_cast<const uint8_t*>(record);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word;
        // Copying by bytes lets record be unaligned or hold floats, whose bit patterns are written
        // unchanged.
        std::memcpy(&word, words + 4 * i, 4);
        uint8_t bytes[4];
        StoreLittleEndian32(bytes, word);
        uint32_t written = 0;
        if (!Write(bytes, 4, &written) || written != 4) {
            return false;
        }
    }
    return true;
}

bool DataStreamCursor::WriteWords2(const void* record) {
    return WriteWords(record, 2);
}

bool DataStreamCursor::WriteWords3(const void* record) {
    return WriteWords(record, 3);
}

bool DataStreamCursor::WriteWords4(const void* record) {
    return WriteWords(record, 4);
}

void DataStreamMakeView(Ptr<DataStream>& stream) {
    if (!stream) {
        return;
    }
    Ptr<DataStream> view;
    // The view is built in a separate pointer while stream still holds the source. If
    // CreateSubStream leaves it null, the caller's stream becomes null as well.
    stream->CreateSubStream(view, stream->GetResourceAddress(), 0, 0);
    stream = std::move(view);
}

uint32_t DataStreamComputeCrc32(const Ptr<DataStream>& stream, uint32_t start) {
    if (!stream) {
        return 0;
    }
    ScratchBuffer scratch;
    auto* block = static_cast<uint8_t*>(scratch.Alloc(static_cast<int32_t>(kChecksumBlockSize), 16));
    if (block == nullptr) {
        // Without a block nothing is read, and the result equals that of an empty stream.
        return start;
    }
    uint32_t crc = start;
    uint64_t offset = 0;
    for (;;) {
        DataStreamOp op = MakeReadOp(block, kChecksumBlockSize, offset);
        if (!stream->Read(op)) {
            break;
        }
        const uint32_t got = op.mDoneCount < kChecksumBlockSize ? op.mDoneCount : kChecksumBlockSize;
        crc = CRC32Update(crc, block, got);
        offset += got;
        // The size is never asked for; a short block marks the end. 600000 bytes take reads of
        // 524288 and 75712. A stream of exactly 524288 bytes needs a second read, which delivers
        // nothing or fails.
        if (got < kChecksumBlockSize) {
            break;
        }
    }
    return crc;
}

uint64_t DataStreamComputeCrc64(const Ptr<DataStream>& stream, uint64_t start, uint64_t offset,
                                uint64_t length) {
    if (!stream) {
        return 0;
    }
    const uint64_t size = stream->GetSize();
    if (length == 0) {
        length = size;
    }
    // Written without computing offset + length first, as that sum could overflow. With size 100,
    // offset 90 and length 20, 20 exceeds the 10 bytes left, so end is 100. A length of 0 was
    // replaced by size above and so also ends at size.
    const uint64_t end = offset > size || length > size - offset ? size : offset + length;
    if (offset >= end) {
        return start;
    }
    // A short range gets a block of just its length, which also keeps the cast to 32 bits exact.
    const uint32_t blockSize =
        length < kChecksumBlockSize ? static_cast<uint32_t>(length) : kChecksumBlockSize;
    ScratchBuffer scratch;
    auto* block = static_cast<uint8_t*>(scratch.Alloc(static_cast<int32_t>(blockSize), 16));
    if (block == nullptr) {
        return start;
    }
    uint64_t crc = start;
    uint64_t position = offset;
    while (position < end) {
        const uint64_t left = end - position;
        const uint32_t want = left < blockSize ? static_cast<uint32_t>(left) : blockSize;
        DataStreamOp op = MakeReadOp(block, want, position);
        if (!stream->Read(op)) {
            break;
        }
        const uint32_t got = op.mDoneCount < want ? op.mDoneCount : want;
        crc = CRC64Update(crc, block, got);
        position += got;
        if (got < want) {
            break;
        }
    }
    return crc;
}

uint32_t DataStreamReadAll(BinaryBuffer& buffer, const Ptr<DataStream>& stream) {
    buffer.Clear();
    if (!stream) {
        return 0;
    }
    const uint64_t size = stream->GetSize();
    // SetData takes a signed 32-bit count, so a larger size could not be passed on.
    if (size == 0 || size > 0x7FFFFFFFull) {
        return 0;
    }
    // A stream's size may be a claim (a compressed container states chunk size x count), so
    // the bytes are gathered in pieces as they arrive before the buffer is made.
    constexpr uint32_t kPiece = 0x100000;
    GrowableArray<uint8_t> bytes;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[std::min<uint64_t>(size, kPiece)]);
    if (!piece) {
        return 0;
    }
    for (uint64_t offset = 0; offset < size;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - offset, kPiece));
        DataStreamOp op = MakeReadOp(piece.get(), want, offset);
        // Every failure return relies on the Clear at the top: buffer is filled only after the
        // loop, so it is still empty here whatever was gathered.
        if (!stream->Read(op) || !bytes.Append(piece.get(), std::min(op.mDoneCount, want))) {
            return 0;
        }
        offset += std::min(op.mDoneCount, want);
        // Less than the stated size is accepted: what has arrived so far becomes the result.
        if (op.mDoneCount < want) {
            break;
        }
    }
    if (bytes.empty() || !buffer.SetData(static_cast<int32_t>(bytes.size()), bytes.data(), 16)) {
        return 0;
    }
    return static_cast<uint32_t>(bytes.size());
}
