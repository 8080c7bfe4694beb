#include "Resources/Streams/Compression.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/ThreadScratch.h"

#include <libdeflate.h>
#include <zlib.h>

namespace {

// Deflate settings: fastest level, raw stream (negative window bits: no zlib header or
// checksum), the largest memory level for speed.
constexpr int kDeflateLevel = 1;
constexpr int kDeflateWindowBits = -15;
constexpr int kDeflateMemoryLevel = 9;

// The working memory of one deflate call: the thread's scratch area first, then a heap of
// the call's own. Nothing is freed block by block; the scratch mark is restored and the heap
// released when the call ends.
class DeflateMemory {
public:
    DeflateMemory() : mScratchMark(ThreadScratchGetMark()), mOverflow(kOverflowPageSize) {}
    ~DeflateMemory() { ThreadScratchSetMark(mScratchMark); }
    DeflateMemory(const DeflateMemory&) = delete;
    DeflateMemory& operator=(const DeflateMemory&) = delete;

    static voidpf Alloc(voidpf opaque, uInt items, uInt size) {
        DeflateMemory& memory = *static_cast<DeflateMemory*>(opaque);
        const uint64_t bytes = static_cast<uint64_t>(items) * size;
        if (void* block = ThreadScratchAlloc(bytes, 4)) {
            return block;
        }
        return memory.mOverflow.Alloc(bytes, 16);
    }
    static void Free(voidpf, voidpf) {}

private:
    // The deflater's working set at memory level 9 is about 400 KB.
    static constexpr uint64_t kOverflowPageSize = 0x80000;

    int32_t mScratchMark;
    LinearHeap mOverflow;
};

// One decompressor per thread, made on first use and freed when the thread ends.
struct InflaterHolder {
    InflaterHolder() = default;
    ~InflaterHolder() {
        if (mpDecompressor != nullptr) {
            libdeflate_free_decompressor(mpDecompressor);
        }
    }
    InflaterHolder(const InflaterHolder&) = delete;
    InflaterHolder& operator=(const InflaterHolder&) = delete;

    libdeflate_decompressor* Get() {
        if (mpDecompressor == nullptr) {
            mpDecompressor = libdeflate_alloc_decompressor();
        }
        return mpDecompressor;
    }

    libdeflate_decompressor* mpDecompressor = nullptr;
};

} // namespace

bool CompressDeflate(uint8_t* output, uint32_t& outputLength, const uint8_t* input, uint32_t inputLength) {
    if (output == nullptr || (input == nullptr && inputLength != 0)) {
        return false;
    }
    DeflateMemory memory;
    z_stream stream{};
    stream.zalloc = &DeflateMemory::Alloc;
    stream.zfree = &DeflateMemory::Free;
    stream.opaque = &memory;
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, kDeflateWindowBits, kDeflateMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // zlib takes a non-const input pointer but never writes through it.
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputLength;
    stream.next_out = output;
    stream.avail_out = outputLength;
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    const bool ended = deflateEnd(&stream) == Z_OK;
    if (result != Z_STREAM_END) {
        return false;
    }
    outputLength = static_cast<uint32_t>(produced);
    return ended;
}

bool DecompressInflate(uint8_t* output, uint32_t expectedLength, const uint8_t* input, uint32_t inputLength) {
    if ((output == nullptr && expectedLength != 0) || (input == nullptr && inputLength != 0)) {
        return false;
    }
    thread_local InflaterHolder inflater;
    libdeflate_decompressor* const decompressor = inflater.Get();
    if (decompressor == nullptr) {
        return false;
    }
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor, input, inputLength, output, expectedLength, &produced);
    return result == LIBDEFLATE_SUCCESS && produced == expectedLength;
}
