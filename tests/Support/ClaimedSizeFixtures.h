// Byte fixtures for the readers' memory tests: chunked containers whose payload claims far
// more bytes than the file holds, the serialized files that carry them as a section, and a
// scope that measures the engine heap's high-water mark.
//
// A claiming container is laid out by hand ("CVCZ", chunk size C, chunk count n, n + 1
// offsets, the chunks): chunk 0 is a real deflate (zlib's best compression) of the given
// leading bytes padded with zeros to C, every other chunk is a single byte that does not
// inflate (the last one may be longer, to give a file an exact size). Its size therefore says
// C x n while only C bytes can ever be delivered, which is what a damaged or hostile file
// looks like to a reader that trusts a compressed section's size. The uncompressed twin of a
// fixture holds the same leading bytes stored as they are.
#pragma once

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace test {

using FixtureBytes = std::vector<uint8_t>;

inline void AppendU32(FixtureBytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void AppendU64(FixtureBytes& bytes, uint64_t value) {
    AppendU32(bytes, static_cast<uint32_t>(value));
    AppendU32(bytes, static_cast<uint32_t>(value >> 32));
}

inline void AppendBytes(FixtureBytes& bytes, const FixtureBytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The chunk size of the fixtures: the largest a container may have, so that one stored byte
// claims almost a MiB.
inline constexpr uint32_t kClaimChunkSize = 0xFFFFF;

// The chunk count that makes a container of kClaimChunkSize chunks claim at least bytes.
inline uint32_t ChunksToClaim(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + kClaimChunkSize - 1) / kClaimChunkSize);
}

// Raw deflate data (no zlib header) of input at zlib's best compression; empty on failure.
inline FixtureBytes DeflateBest(const FixtureBytes& input) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    FixtureBytes output(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    output.resize(done ? z.total_out : 0);
    deflateEnd(&z);
    return output;
}

// A "CVCZ" container of chunkCount chunks of chunkSize bytes whose first chunk inflates to
// leading (zero-padded) and whose other chunks are undecodable bytes: one each, and lastExtra
// more in the last.
inline FixtureBytes ClaimingContainer(const FixtureBytes& leading, uint32_t chunkCount,
                                      uint64_t lastExtra = 0, uint32_t chunkSize = kClaimChunkSize) {
    FixtureBytes chunk0(chunkSize, 0);
    EXPECT_LE(leading.size(), chunk0.size());
    EXPECT_GE(chunkCount, 2u);
    std::copy(leading.begin(), leading.end(), chunk0.begin());
    const FixtureBytes deflated = DeflateBest(chunk0);
    // A stored length of C would mean "not deflated".
    EXPECT_TRUE(!deflated.empty() && deflated.size() < chunkSize);

    FixtureBytes container;
    AppendU32(container, 0x4356435A); // "CVCZ"
    AppendU32(container, chunkSize);
    AppendU32(container, chunkCount);
    uint64_t offset = 12 + (uint64_t{chunkCount} + 1) * 8;
    AppendU64(container, offset);
    offset += deflated.size();
    for (uint32_t i = 1; i <= chunkCount; ++i) {
        AppendU64(container, offset);
        offset += i + 1 == chunkCount ? 1 + lastExtra : 1;
    }
    AppendBytes(container, deflated);
    container.insert(container.end(), chunkCount - 1 + lastExtra, 0xFF);
    return container;
}

// The bytes a fixture lacks to have exactly size bytes: 0 (and a test failure) when it has
// more already.
inline uint64_t ShortOf(const FixtureBytes& fixture, uint64_t size) {
    EXPECT_LE(fixture.size(), size) << "the fixture is larger than the size it should have";
    return fixture.size() < size ? size - fixture.size() : 0;
}

struct FixtureClass {
    uint64_t mKey;
    uint32_t mVersionCrc;
};

// A version-6 serialized file with the given class table whose section 1 (and section 3 when
// given) is stored as it is or, with the section's compressed flag, is a container already.
inline FixtureBytes SerializedFile(const std::vector<FixtureClass>& classes, const FixtureBytes& section1,
                                   bool section1Compressed, const FixtureBytes& section3 = {},
                                   bool section3Compressed = false) {
    constexpr uint32_t kCompressedBit = 0x80000000u;
    FixtureBytes file;
    AppendU32(file, 0x4D535636); // "6VSM"
    AppendU32(file, static_cast<uint32_t>(section1.size()) | (section1Compressed ? kCompressedBit : 0));
    AppendU32(file, 0);
    AppendU32(file, static_cast<uint32_t>(section3.size()) | (section3Compressed ? kCompressedBit : 0));
    AppendU32(file, static_cast<uint32_t>(classes.size()));
    for (const FixtureClass& entry : classes) {
        AppendU64(file, entry.mKey);
        AppendU32(file, entry.mVersionCrc);
    }
    AppendBytes(file, section1);
    AppendBytes(file, section3);
    return file;
}

// Measures the engine heap's high-water mark from construction on (every thread's blocks
// count, the job threads' decode buffers included). One scope at a time.
class HeapPeakScope {
public:
    HeapPeakScope() { EngineHeap::BeginPeakMeasure(); }
    ~HeapPeakScope() { EngineHeap::EndPeakMeasure(); }
    HeapPeakScope(const HeapPeakScope&) = delete;
    HeapPeakScope& operator=(const HeapPeakScope&) = delete;

    int64_t Peak() const { return EngineHeap::GetMeasuredPeak(); }
};

// What a reader may hold for an input of inputBytes: a small multiple of the input plus a
// fixed allowance (decode buffers, caches and tables of fixed size).
inline int64_t ReaderMemoryLimit(uint64_t inputBytes) {
    return static_cast<int64_t>(4 * inputBytes) + (int64_t{64} << 20);
}

} // namespace test
