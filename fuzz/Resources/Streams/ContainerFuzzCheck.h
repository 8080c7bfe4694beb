// The checks the chunked-container fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same
// way.
//
// Each input is taken as a container at offset 0. ReadHeader and Open must agree; an
// accepted header must satisfy the limits the reader promises (chunk size and count in
// 1..0xFFFFF, offsets increasing from the header's end to at most the input's length, a
// CVCN payload inside the input). The first megabyte of the payload is then read whole and
// in uneven pieces: when the whole read succeeds every piece must succeed with the same
// bytes, and a stored chunk of a container that is not enciphered must read back as the
// input's own bytes. Out-of-bounds accesses, leaks and hangs are left to the sanitizers and
// the fuzzer.
//
// The job scheduler, the allocators and a keyed cipher context must exist
// (ContainerFuzzSetUp makes them for the fuzz target; the replay test's fixture does it).
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Symbol.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The key the fuzz target and the replay test give the process-wide cipher context.
inline constexpr uint8_t kContainerFuzzKey[] = {'f', 'u', 'z', 'z', '-', 'k', 'e', 'y'};

// The fuzz target's process-wide set-up (once).
inline void ContainerFuzzSetUp() {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    CVAllocatorsInitialize();
    CryptoKeys::SetCipherKey(kContainerFuzzKey, sizeof(kContainerFuzzKey));
    Blowfish::InitGlobal();
}

// Null when the reader behaved; otherwise what went wrong.
inline const char* ContainerFuzzCheck(const uint8_t* data, size_t size) {
    constexpr uint64_t kReadLimit = 0x100000;
    std::vector<uint8_t> input(data, data + size);
    const Ptr<DataStream> source = CreateBufferStream(Symbol("fuzz"), input.data(), input.size());
    if (!source) {
        return "no stream over the input";
    }
    DataStreamContainerHeader header;
    const bool accepted = DataStream_Container::ReadHeader(source, 0, header);
    uint64_t lengthOut = 0;
    const Ptr<DataStream> container = DataStream_Container::Open(source, 0, &lengthOut);
    if (accepted != static_cast<bool>(container)) {
        return "ReadHeader and Open disagree";
    }
    if (!accepted) {
        return nullptr;
    }
    if (lengthOut != header.mLength) {
        return "Open reported another length";
    }

    uint64_t payload = 0;
    if (header.mChunkSize == 0) {
        if (header.mBaseOffset != 12 || header.mLength > size - 12) {
            return "an uncompressed payload outside the input";
        }
        payload = header.mLength;
    } else {
        const uint32_t n = header.mChunkCount;
        if (header.mChunkSize > 0xFFFFF || n < 1 || n > 0xFFFFF || header.mChunkOffsets.size() != n + 1u ||
            header.mCompressionKind > 1) {
            return "header fields out of range";
        }
        const uint64_t headerLength = (header.mMagic & 0x20) != 0 ? 24 + 8ull * n : 20 + 8ull * n;
        if (header.mChunkOffsets[0] < headerLength || header.mChunkOffsets[n] > size) {
            return "chunk table outside the input";
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (header.mChunkOffsets[i + 1] <= header.mChunkOffsets[i]) {
                return "chunk offsets not increasing";
            }
        }
        payload = uint64_t{header.mChunkSize} * n;
    }
    if (container->GetSize() != payload) {
        return "wrong payload size";
    }

    const uint32_t wanted = static_cast<uint32_t>(std::min(payload, kReadLimit));
    if (wanted == 0) {
        return nullptr;
    }
    std::vector<uint8_t> whole(wanted);
    DataStreamOp op;
    op.mpBuffer = whole.data();
    op.mLength = wanted;
    const bool wholeOk = container->Read(op);
    if (wholeOk && op.mDoneCount != wanted) {
        return "a successful read delivered a short count";
    }
    if (!wholeOk) {
        return nullptr;
    }
    if (header.mChunkSize == 0) {
        if (std::memcmp(whole.data(), input.data() + 12, wanted) != 0) {
            return "uncompressed payload differs from the input";
        }
    } else if (!header.mbEncrypted) {
        for (uint32_t i = 0; i < header.mChunkCount; ++i) {
            const uint64_t begin = uint64_t{i} * header.mChunkSize;
            if (begin + header.mChunkSize > wanted) {
                break;
            }
            if (header.mChunkOffsets[i + 1] - header.mChunkOffsets[i] == header.mChunkSize &&
                std::memcmp(whole.data() + begin, input.data() + header.mChunkOffsets[i],
                            header.mChunkSize) != 0) {
                return "a stored chunk differs from the input";
            }
        }
    }
    // Uneven pieces, through the chunk cache and the whole-chunk path alike.
    std::vector<uint8_t> piece;
    uint64_t position = 0;
    for (uint32_t step = 1; position < wanted; step = step * 3 + 7) {
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(step, wanted - position));
        piece.assign(length, 0);
        DataStreamOp pieceOp;
        pieceOp.mpBuffer = piece.data();
        pieceOp.mLength = length;
        pieceOp.mOffset = position;
        if (!container->Read(pieceOp) || pieceOp.mDoneCount != length) {
            return "a piece of a readable payload failed";
        }
        if (std::memcmp(piece.data(), whole.data() + position, length) != 0) {
            return "a piece differs from the whole read";
        }
        position += length;
    }
    return nullptr;
}
