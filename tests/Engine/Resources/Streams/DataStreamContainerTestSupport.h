// Helpers of the chunked container tests: byte builders, the layout a container of given
// parameters must have (assembled byte by byte), and the fixture with the job services.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobScheduler.h"
#include "DataStreamTestDouble.h"
#include "Resources/Streams/Compression.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/Streams/DataStreamJobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace data_stream_container_test {

// Shared by the fixture, which installs it for the engine, and by BuildExpected, which enciphers
// with it. Both must use the same key or no enciphered layout would match.
const uint8_t kTestKey[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67};

// Appends the low byte first, whatever the host's byte order: 0x10000 becomes 00 00 01 00.
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The low half goes first, which keeps all eight bytes little-endian.
inline void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    PutU32(out, static_cast<uint32_t>(value));
    PutU32(out, static_cast<uint32_t>(value >> 32));
}

// Appends the characters without the terminating zero, so a magic takes exactly four bytes.
inline void PutText(std::vector<uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// Text-like bytes that deflate well.
inline std::vector<uint8_t> Compressible(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        // The text is 44 characters long, so the index never reaches the terminating zero. Every
        // 4096 bytes the letters shift by 0, 1 or 2, so neighbouring blocks differ: byte 4096 is
        // 'q' + 1 = 'r'. A chunk put in the wrong place then shows up in a comparison.
        bytes[i] =
            static_cast<uint8_t>("the quick brown fox jumps over the lazy dog "[i % 44] + (i / 4096) % 3);
    }
    return bytes;
}

// The container layout assembled from its definition, independently of the writer.
inline std::vector<uint8_t> BuildExpected(const std::vector<uint8_t>& payload, uint32_t chunkSize,
                                          bool compress, bool encrypt, uint32_t kind) {
    std::vector<uint8_t> out;
    // The plain form has no chunks, so chunkSize and kind play no part in it.
    if (!compress && !encrypt) {
        PutText(out, "NCVC");
        PutU64(out, payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    // Only a compressed container with a nonzero kind carries the kind field, and the lower-case
    // letter in its magic announces it.
    const bool hasKind = compress && kind != 0;
    // Rounds up: 2500 bytes at 1003 give 3502 / 1003 = 3 chunks, while 3000 at 1000 stay at 3.
    // chunkSize must not be 0 here.
    const uint32_t count = static_cast<uint32_t>((payload.size() + chunkSize - 1) / chunkSize);
    PutText(out, encrypt ? (hasKind ? "eCVC" : "ECVC") : (hasKind ? "zCVC" : "ZCVC"));
    if (hasKind) {
        PutU32(out, kind);
    }
    PutU32(out, chunkSize);
    PutU32(out, count);
    // Reserves the table now and fills it in at the end, because the offsets are known only once
    // each chunk's stored size is.
    const size_t tablePosition = out.size();
    out.resize(out.size() + 8 * (count + 1));
    std::vector<uint64_t> offsets;
    Blowfish cipher;
    cipher.SetKey(kTestKey, sizeof(kTestKey));
    for (uint32_t i = 0; i < count; ++i) {
        // The chunk starts out as zeros, so whatever a short last chunk leaves uncovered is the
        // padding.
        std::vector<uint8_t> chunk(chunkSize, 0);
        const size_t begin = size_t{i} * chunkSize;
        const size_t take = std::min<size_t>(chunkSize, payload.size() - begin);
        std::memcpy(chunk.data(), payload.data() + begin, take);
        // Only kind 0 is deflated here; chunks of another kind stay stored although the container
        // counts as compressed. The engine's own CompressDeflate is used because another encoder
        // could produce different, equally valid bytes.
        if (compress && kind == 0) {
            std::vector<uint8_t> deflated(chunkSize);
            uint32_t length = chunkSize;
            // length goes in as the buffer's capacity and comes out as the deflated size. A chunk
            // that fails to deflate or doesn't get shorter keeps its full chunkSize bytes.
            if (CompressDeflate(deflated.data(), length, chunk.data(), chunkSize) && length < chunkSize) {
                deflated.resize(length);
                chunk = deflated;
            }
        }
        // Enciphering comes after deflating, and separately for each chunk. Blowfish works on
        // 8-byte blocks, so the tail stays plain: of 1003 bytes, 1000 are enciphered and 3 are
        // not. A chunk under 8 bytes is left as it is.
        if (encrypt) {
            const uint32_t blocks = static_cast<uint32_t>(chunk.size()) & ~7u;
            if (blocks != 0) {
                EXPECT_TRUE(cipher.EncryptBuffer(chunk.data(), blocks));
            }
        }
        offsets.push_back(out.size());
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    // The extra entry is the end of the last chunk, which gives that chunk a length too.
    offsets.push_back(out.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        for (int b = 0; b < 8; ++b) {
            out[tablePosition + 8 * i + b] = static_cast<uint8_t>(offsets[i] >> (8 * b));
        }
    }
    return out;
}

class DataStreamContainerTest : public StreamJobFixture {
protected:
    // The order matters: InitGlobal needs the cipher key in place and fails without it. Any
    // earlier global cipher is released first, so that the new one is built from kTestKey.
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kTestKey, sizeof(kTestKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        // Drops the cached chunks while the job services are still up, and keeps them from
        // reaching the next test.
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    static Ptr<DataStream> Memory(const std::vector<uint8_t>& bytes) {
        Ptr<DataStream> stream = CreateMemoryStream(Symbol("container-test"), nullptr);
        // An empty vector gives a stream of size 0 without any write.
        if (!bytes.empty()) {
            DataStreamOp op;
            // The same op type serves reads and writes, so its buffer pointer isn't const; the
            // cast is needed just to hand over the source bytes.
            op.mpBuffer = const_cast<uint8_t*>(bytes.data());
            op.mLength = static_cast<uint32_t>(bytes.size());
            EXPECT_TRUE(stream->Write(op));
        }
        return stream;
    }

    static std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
        std::vector<uint8_t> bytes(stream->GetSize());
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Read(op));
        EXPECT_EQ(op.mDoneCount, bytes.size());
        return bytes;
    }

    // Writes payload as a container; returns the container's bytes (empty on failure).
    static std::vector<uint8_t> Write(const std::vector<uint8_t>& payload, uint32_t chunkSize, bool compress,
                                      bool encrypt, uint32_t kind, uint64_t* lengthOut = nullptr) {
        DataStreamContainerParams params;
        params.mpSrcStream = Memory(payload);
        params.mpDstStream = Memory({});
        params.mChunkSize = chunkSize;
        params.mbCompress = compress;
        params.mbEncrypt = encrypt;
        params.mCompressionKind = kind;
        const uint64_t length = DataStream_Container::Create(params);
        if (lengthOut != nullptr) {
            *lengthOut = length;
        }
        // Even an empty payload's container has 12 bytes, so 0 can only mean failure.
        if (length == 0) {
            return {};
        }
        std::vector<uint8_t> bytes = Contents(params.mpDstStream);
        // Holds because the container starts at offset 0 of an empty stream; with a destination
        // offset the two would differ.
        EXPECT_EQ(bytes.size(), length);
        return bytes;
    }

    // Reads [offset, offset + length) of stream; the bytes delivered, or {} and a failure.
    static bool ReadRange(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length,
                          std::vector<uint8_t>& out) {
        // The filler is neither zero padding nor left-over data, so bytes the read claims but
        // never wrote stand out.
        out.assign(length, 0xCD);
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mLength = length;
        op.mOffset = offset;
        const bool ok = stream->Read(op);
        // Cut to the delivered count even when the read fails, so a caller can check how much a
        // failed read reported.
        out.resize(op.mDoneCount);
        return ok;
    }

    static std::vector<uint8_t> Padded(std::vector<uint8_t> payload, uint32_t chunkSize) {
        // Rounds up to whole chunks as a chunked container's size does: 9000 at 4096 becomes
        // 12,288. Exact multiples and an empty payload keep their size.
        payload.resize((payload.size() + chunkSize - 1) / chunkSize * chunkSize, 0);
        return payload;
    }
};

} // namespace data_stream_container_test
