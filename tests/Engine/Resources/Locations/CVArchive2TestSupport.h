// Helpers of the CVArchive2 tests: the archive key, byte helpers, the fixture that writes and
// opens archives, and hand-made layouts of every version.
#pragma once

#include "Resources/Locations/CVArchive2.h"

#include "CVArchive2TestWriter.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace cv_archive2_test {

// Prepares the key, cipher and streams that archive tests need, and supplies their input bytes. A
// test makes a payload with HandMade or the writer, wraps it plainly or through Chunked, and
// passes it to Open, which returns an archive owned by the fixture; ReadAll then fetches a
// stream's contents for comparison. The key is installed in process-wide state, so SetUp and
// TearDown must stay paired.
constexpr uint8_t kKey[] = {'a', 'r', 'c', 'h', 'i', 'v', 'e', 's'};

using test::ArchiveMember;
using test::PutU16;
using test::PutU32;
using test::PutU64;

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The same size and seed give the same bytes on every platform, since the standard fixes the
// output of mt19937. The values run from 0 to 6.
inline std::vector<uint8_t> Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(random() % 7); // compressible, not trivially
    }
    return out;
}

class CVArchive2Test : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        // The key goes in before InitGlobal, and any cipher left from earlier is released in
        // between, so that the new one starts from this key. A failed ASSERT here makes GoogleTest
        // skip the test body.
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kKey, sizeof(kKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        // Archives go first, while the container cache, cipher and key they were opened with still
        // exist.
        mArchives.clear();
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    // An archive read at once from a buffer stream over file (kept alive by the fixture).
    CVArchive2& Open(std::vector<uint8_t> file) {
        // The stream is made over these bytes, so they need a fixed address: each vector has its
        // own heap object, which stays put when mFiles grows.
        mFiles.push_back(std::make_unique<std::vector<uint8_t>>(std::move(file)));
        std::vector<uint8_t>& bytes = *mFiles.back();
        // data() of an empty vector may be null, so an empty file gets a null stream instead.
        Ptr<DataStream> stream = bytes.empty()
                                     ? CreateNullStream(Symbol("archive"))
                                     : CreateBufferStream(Symbol("archive"), bytes.data(), bytes.size());
        mArchives.push_back(CVArchive2::Create(stream));
        return *mArchives.back();
    }

    static std::vector<uint8_t> Chunked(const std::vector<uint8_t>& payload, uint32_t chunkSize,
                                        bool compress, bool encrypt, uint32_t kind) {
        // The payload is first copied into a memory stream, because the container writer takes its
        // source as a stream.
        DataStreamContainerParams params;
        params.mpSrcStream = CreateMemoryStream(Symbol("payload"), nullptr);
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(payload.data());
        op.mLength = static_cast<uint32_t>(payload.size());
        EXPECT_TRUE(params.mpSrcStream->Write(op));
        params.mpDstStream = CreateMemoryStream(Symbol("container"), nullptr);
        params.mChunkSize = chunkSize;
        params.mbCompress = compress;
        params.mbEncrypt = encrypt;
        params.mCompressionKind = kind;
        const uint64_t length = DataStream_Container::Create(params);
        // A length of 0 counts as failure. The check is an EXPECT because ASSERT macros cannot be
        // used in a function that returns a value.
        EXPECT_NE(length, 0u);
        return ReadAll(params.mpDstStream);
    }

    // The stream must not be null, so callers assert that first. The length is cast to 32 bits,
    // which limits this to streams below 4 GiB.
    static std::vector<uint8_t> ReadAll(const Ptr<DataStream>& stream) {
        std::vector<uint8_t> bytes(stream->GetSize());
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Read(op));
        EXPECT_EQ(op.mDoneCount, bytes.size());
        return bytes;
    }

    // Declared before mArchives so that, destruction running in reverse, the bytes outlive the
    // archives reading them.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mFiles;
    std::vector<std::unique_ptr<CVArchive2>> mArchives;
};

// One member "a.txt" holding "hi!", laid out field by field for each version.
inline std::vector<uint8_t> HandMade(int version) {
    const uint64_t hash = Symbol("a.txt").GetCRC();
    std::vector<uint8_t> out;
    // The magic's characters in file order.
    out.push_back(static_cast<uint8_t>('2' + version));
    // For version 1 the bytes are '3', 'A', 'V', 'C', which is the writer's 0x43564133 with the
    // low byte first.
    out.insert(out.end(), {'A', 'V', 'C'});
    if (version != 2) {
        PutU32(out, 15);
    }
    // Version 0 stores a 4-byte length plus 5 characters, 9 in all; the others store 5 characters
    // plus a zero byte, 6 in all.
    PutU32(out, version == 0 ? 9 : 6); // name table
    PutU32(out, 1);                    // count
    PutU64(out, hash);
    PutU64(out, 0); // offset in the data area
    // Both branches complete a 28-byte entry: after the hash and offset (16) come three 32-bit
    // fields, or two and a pair of 16-bit ones.
    if (version == 0) {
        PutU32(out, 0); // name offset
        PutU32(out, 3); // size
        PutU32(out, 0);
        PutU32(out, 5);
        out.insert(out.end(), {'a', '.', 't', 'x', 't'});
    } else {
        PutU32(out, 3); // size
        PutU32(out, 0);
        PutU16(out, 0); // page
        PutU16(out, 0); // offset in page
        out.insert(out.end(), {'a', '.', 't', 'x', 't', 0});
    }
    // The totals are 56, 53 and 49 bytes for versions 0, 1 and 2; version 2 is shorter by the
    // header field it omits.
    out.insert(out.end(), {'h', 'i', '!'});
    return out;
}

} // namespace cv_archive2_test
