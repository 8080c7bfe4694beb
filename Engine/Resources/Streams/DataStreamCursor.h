// DataStreamCursor: front-to-back access to a DataStream for the readers and writers of file
// formats. It keeps a stream and a position and turns every value read or written into one
// synchronous DataStream::Read or DataStream::Write at the position, moving the position by
// what was transferred. Also here: the whole-stream utilities (a fresh view of a stream, the
// CRC-32 and CRC-64 of its contents, reading it whole into a BinaryBuffer).
//
// On-stream encodings (little-endian): a length-prefixed string is a uint32 byte count L and
// L bytes without terminator, L at most kMaxStringLength; words are 4 bytes each, in order.
//
// Invariant: a failed operation leaves the position advanced by exactly the bytes that were
// transferred before the failure. Lengths read from the stream are checked against
// kMaxStringLength and the bytes left before anything is allocated.
//
// Threads: a cursor is used by one thread at a time. From a job-scheduler worker, give the
// worker's wait context so that the worker runs other jobs while a transfer waits.
#pragma once

#include "Core/Ptr.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>

class BinaryBuffer;
class String;

class DataStreamCursor {
public:
    // The longest length-prefixed string a reader accepts.
    static constexpr uint32_t kMaxStringLength = 65536;

    DataStreamCursor() = default;
    DataStreamCursor(const Ptr<DataStream>& stream, uint64_t position, void* waitContext = nullptr) {
        Set(stream, position, waitContext);
    }

    // Both set the stream, position and wait context.
    void Init(const Ptr<DataStream>& stream, uint64_t position, void* waitContext = nullptr) {
        Set(stream, position, waitContext);
    }
    void Set(const Ptr<DataStream>& stream, uint64_t position, void* waitContext = nullptr);
    // Drops the stream and sets the position to 0.
    void Reset();
    // Drops the stream; the position stays.
    void ReleaseStream() { mpStream.Release(); }

    // One synchronous transfer of size bytes at the position. On success the position moves by
    // the bytes transferred, which are also stored in *transferred when given. The result is the
    // transfer's: a short transfer that the stream reports as a success is a success. False
    // without a stream.
    bool Read(void* buffer, uint32_t size, uint32_t* transferred = nullptr);
    bool Write(const void* buffer, uint32_t size, uint32_t* transferred = nullptr);
    // Write with the request's final flag (DataStreamOp::kFlagFinal) when final is set.
    bool WriteFlagged(const void* buffer, uint32_t size, bool final, uint32_t* transferred = nullptr);

    // A length-prefixed string into out; false (out unchanged) on a short read, a length above
    // kMaxStringLength or above the bytes left.
    bool ReadString(String& out);
    // A length-prefixed string into buffer as zero-terminated text. size gives the capacity
    // and receives the bytes used (length + 1); false when the text does not fit in capacity - 1
    // bytes, its length is above kMaxStringLength or the read is short.
    bool ReadText(char* buffer, uint32_t& size);
    // text as a length-prefixed string; false unless every byte was written.
    bool WriteString(const String& text);
    // Two, three or four consecutive 32-bit words at record (a Vector2, Vector3, Vector4 or a
    // uint32_t array), each as 4 little-endian bytes; false at the first short write.
    bool WriteWords2(const void* record);
    bool WriteWords3(const void* record);
    bool WriteWords4(const void* record);

    const Ptr<DataStream>& GetStream() const { return mpStream; }
    uint64_t GetPosition() const { return mPosition; }
    void SetPosition(uint64_t position) { mPosition = position; }
    void* GetWaitContext() const { return mpWaitContext; }

private:
    // The request of one transfer at the position: priority 1, the wait context, no allocator.
    DataStreamOp MakeOp(void* buffer, uint32_t size) const;
    bool WriteWords(const void* record, int32_t count);
    // Reads a uint32 length prefix and checks it against kMaxStringLength.
    bool ReadLength(uint32_t& length);

    Ptr<DataStream> mpStream;
    void* mpWaitContext = nullptr;
    uint64_t mPosition = 0;
};

// Replaces a non-null stream by a fresh view of it (its CreateSubStream with its own address,
// offset 0 and length 0): the stream itself for most kinds, a new handle for file streams.
void DataStreamMakeView(Ptr<DataStream>& stream);

// The CRC-32 (CRC32Update) of the whole stream continued from start, read from offset 0 in
// 512 KiB blocks until a read is short or fails; 0 for a null stream.
uint32_t DataStreamComputeCrc32(const Ptr<DataStream>& stream, uint32_t start);

// The CRC-64 (CRC64Update) of [offset, offset + length) of the stream, clipped to its size,
// continued from start; length 0 means the stream's size. Stops at the first short read;
// 0 for a null stream.
uint64_t DataStreamComputeCrc64(const Ptr<DataStream>& stream, uint64_t start, uint64_t offset,
                                uint64_t length);

// Reads the whole stream into buffer (alignment 16); returns the bytes read, which the buffer
// holds: fewer than the stream's size when the stream delivers less (a compressed stream's
// size is only a claim, so the bytes are gathered as they arrive, in pieces of 1 MiB). 0, with
// the buffer empty, for an empty stream or when a read fails, the stream is null or is larger
// than a BinaryBuffer can hold.
uint32_t DataStreamReadAll(BinaryBuffer& buffer, const Ptr<DataStream>& stream);
