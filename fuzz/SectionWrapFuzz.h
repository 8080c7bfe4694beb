// Fuzz inputs as compressed sections: the readers' fuzz targets read each input also from a
// chunked container, deflated and stored, so that the fuzzer reaches the paths where a
// section's size is only what its container claims.
//
// The container ("CVCZ") holds the input padded with zeros to whole chunks, every chunk as raw
// deflate data (one stored deflate block: the inflate path without the cost of compressing
// every input) or stored as it is, followed by kClaimChunks chunks of one byte that never
// decode. Its size therefore claims kClaimChunks chunks more than a reader can ever be given,
// as a damaged or hostile file's would. The chunk size follows the input (WrapChunkSize): the
// zeros of the padding are walked by every reader, so padding a small input to 16 KiB made
// each input costly, while a little padding (at least 1 KiB) still lets the readers run on
// past a short input. WrappedBytesLimit is what a reader of such a file may hold: a small
// multiple of what it can really deliver plus the readers' fixed allowance; CheckWrappedReads
// reads a section from both kinds of container and holds each read to that limit.
#pragma once

#include "Core/Memory/EngineHeap.h"
#include "FuzzInputStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace section_wrap_fuzz {

enum class Wrap {
    eDeflated,
    eStored,
};

// Chunks are between these sizes (powers of two); the claim is kClaimChunks of them, so at
// least 1,000 times what a small input can deliver.
inline constexpr uint32_t kMinWrapChunkSize = 0x400;
inline constexpr uint32_t kMaxWrapChunkSize = 0x4000;
inline constexpr uint32_t kClaimChunks = 1024;

// The chunk size of the container around an input of size bytes: the smallest power of two
// that holds it, within the bounds above.
inline uint32_t WrapChunkSize(size_t size) {
    uint32_t chunkSize = kMinWrapChunkSize;
    while (chunkSize < kMaxWrapChunkSize && chunkSize < size) {
        chunkSize *= 2;
    }
    return chunkSize;
}

inline void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void PutU64(std::vector<uint8_t>& bytes, uint64_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
    PutU32(bytes, static_cast<uint32_t>(value >> 32));
}

// The payload bytes the container can deliver: the input padded to whole chunks (one chunk
// for an empty input).
inline uint64_t DeliverableBytes(size_t size) {
    const uint32_t chunkSize = WrapChunkSize(size);
    const uint64_t chunks = size == 0 ? 1 : (size + chunkSize - 1) / chunkSize;
    return chunks * chunkSize;
}

// The container around data (see the top of the file).
inline std::vector<uint8_t> WrapInContainer(const uint8_t* data, size_t size, Wrap wrap) {
    const uint32_t chunkSize = WrapChunkSize(size);
    const uint32_t dataChunks = static_cast<uint32_t>(DeliverableBytes(size) / chunkSize);
    const uint32_t chunkCount = dataChunks + kClaimChunks;
    std::vector<std::vector<uint8_t>> stored(dataChunks);
    std::vector<uint8_t> chunk(chunkSize);
    for (uint32_t i = 0; i < dataChunks; ++i) {
        const size_t begin = static_cast<size_t>(i) * chunkSize;
        const size_t take = begin < size ? std::min<size_t>(size - begin, chunkSize) : 0;
        std::fill(chunk.begin(), chunk.end(), 0);
        std::copy(data + begin, data + begin + take, chunk.begin());
        stored[i].clear();
        if (wrap == Wrap::eDeflated) {
            // A final stored block: header bit 1, type 0, then LEN and its complement.
            stored[i] = {0x01, static_cast<uint8_t>(chunkSize), static_cast<uint8_t>(chunkSize >> 8),
                         static_cast<uint8_t>(~chunkSize), static_cast<uint8_t>(~chunkSize >> 8)};
        }
        stored[i].insert(stored[i].end(), chunk.begin(), chunk.end());
    }
    std::vector<uint8_t> container;
    PutU32(container, 0x4356435A); // "CVCZ"
    PutU32(container, chunkSize);
    PutU32(container, chunkCount);
    uint64_t offset = 12 + (uint64_t{chunkCount} + 1) * 8;
    for (const std::vector<uint8_t>& piece : stored) {
        PutU64(container, offset);
        offset += piece.size();
    }
    for (uint32_t i = 0; i <= kClaimChunks; ++i) {
        PutU64(container, offset + i);
    }
    for (const std::vector<uint8_t>& piece : stored) {
        container.insert(container.end(), piece.begin(), piece.end());
    }
    container.insert(container.end(), kClaimChunks, 0xFF);
    return container;
}

struct ClassEntry {
    uint64_t mKey;
    uint32_t mVersionCrc;
};

// A version-6 serialized file with the given class table whose section 1 (and, when asked,
// section 3) is a container around data.
inline std::vector<uint8_t> FileWithWrappedSections(const uint8_t* data, size_t size, Wrap wrap,
                                                    const std::vector<ClassEntry>& classes = {},
                                                    bool alsoSection3 = false) {
    const std::vector<uint8_t> section = WrapInContainer(data, size, wrap);
    const uint32_t stored = static_cast<uint32_t>(section.size()) | 0x80000000u;
    std::vector<uint8_t> file;
    PutU32(file, 0x4D535636); // "6VSM"
    PutU32(file, stored);
    PutU32(file, 0);
    PutU32(file, alsoSection3 ? stored : 0);
    PutU32(file, static_cast<uint32_t>(classes.size()));
    for (const ClassEntry& entry : classes) {
        PutU64(file, entry.mKey);
        PutU32(file, entry.mVersionCrc);
    }
    file.insert(file.end(), section.begin(), section.end());
    if (alsoSection3) {
        file.insert(file.end(), section.begin(), section.end());
    }
    return file;
}

// The class table and section 1 of an uncompressed version-6 file; false (nothing filled)
// when data is not one.
inline bool SplitSerializedFile(const uint8_t* data, size_t size, std::vector<ClassEntry>& classes,
                                std::vector<uint8_t>& section1) {
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     static_cast<uint32_t>(data[at + 3]) << 24);
    };
    if (size < 20 || u32(0) != 0x4D535636) {
        return false;
    }
    const uint32_t size1 = u32(4);
    const uint32_t count = u32(16);
    const uint64_t header = 20 + uint64_t{count} * 12;
    if ((size1 & 0x80000000u) != 0 || count > 1000 || header + size1 > size) {
        return false;
    }
    classes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 20 + static_cast<size_t>(i) * 12;
        classes.push_back({u32(at) | uint64_t{u32(at + 4)} << 32, u32(at + 8)});
    }
    section1.assign(data + header, data + header + size1);
    return true;
}

// What a reader may hold while reading a wrapped input of size bytes held in a file of
// fileBytes: a small multiple of what can be delivered, plus the readers' fixed allowance.
inline int64_t WrappedBytesLimit(size_t size, size_t fileBytes) {
    const uint64_t deliverable = DeliverableBytes(size) > fileBytes ? DeliverableBytes(size) : fileBytes;
    return static_cast<int64_t>(4 * deliverable) + (int64_t{64} << 20);
}

// The engine heap's high-water mark while body runs (every thread's blocks count).
template <typename Body>
int64_t HeapPeakOf(Body&& body) {
    EngineHeap::BeginPeakMeasure();
    body();
    return EngineHeap::EndPeakMeasure();
}

// A section to wrap and the class table of the files around it.
struct Section {
    std::vector<ClassEntry> mClasses;
    std::vector<uint8_t> mBytes;
};

// The class table and section 1 of data when it is an uncompressed version-6 file; otherwise
// the classes given and the whole of data.
inline Section SectionOf(const uint8_t* data, size_t size, std::vector<ClassEntry> classes = {}) {
    Section section;
    if (!SplitSerializedFile(data, size, section.mClasses, section.mBytes)) {
        section.mClasses = std::move(classes);
        section.mBytes.assign(data, data + size);
    }
    return section;
}

// Reads section from files whose section 1 (and section 3, when alsoSection3) is a container
// around it, first deflated, then stored. read(stream) reads one such file and answers what went
// wrong (null when the reader behaved); the engine heap's high-water mark meanwhile must stay
// within WrappedBytesLimit. Null when both reads passed; otherwise read's answer, or
// overMemory when a read held too much.
template <typename Read>
const char* CheckWrappedReads(const Section& section, bool alsoSection3, const char* overMemory,
                              Read&& read) {
    for (const Wrap wrap : {Wrap::eDeflated, Wrap::eStored}) {
        const std::vector<uint8_t> file = FileWithWrappedSections(
            section.mBytes.data(), section.mBytes.size(), wrap, section.mClasses, alsoSection3);
        const Ptr<DataStream> stream = fuzz_input::StreamOf(file.data(), file.size());
        if (!stream) {
            return "the wrapped input could not be stored";
        }
        const char* failure = nullptr;
        const int64_t peak = HeapPeakOf([&] { failure = read(stream); });
        if (failure != nullptr) {
            return failure;
        }
        if (peak > WrappedBytesLimit(section.mBytes.size(), file.size())) {
            return overMemory;
        }
    }
    return nullptr;
}

} // namespace section_wrap_fuzz
