// The legacy enciphered stream: files scrambled block by block (enciphered, inverted or
// plain by block index, a short last block plain) are built here from that rule and read
// back through the stream for each scheme, in single blocks, across blocks and at the end.
#include "Resources/Streams/DataStreamLegacyEncrypted.h"
#include "Core/Crypto/Blowfish.h"
#include "DataStreamTestDouble.h"
#include "Support/LegacyCipherFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace data_stream_legacy_encrypted_test {

const char kKey[] = "legacy test key";

using legacy_cipher::kSchemes;
using legacy_cipher::Scheme;

// header, then plain scrambled under scheme with the test key.
std::vector<uint8_t> Scramble(const std::vector<uint8_t>& header, const std::vector<uint8_t>& plain,
                              const Scheme& scheme) {
    const Blowfish cipher(kKey);
    return legacy_cipher::Scramble(cipher, header, plain, scheme);
}

class DataStreamLegacyEncryptedTest : public StreamJobFixture {
protected:
    static Ptr<DataStream> Open(const Ptr<TestStream>& source, const Scheme& scheme, uint32_t start,
                                BlowfishPtr cipher = BlowfishPtr(new Blowfish(kKey))) {
        return Ptr<DataStream>(new DataStreamLegacyEncrypted(Ptr<DataStream>(source.Get()), ResourceAddress(),
                                                             cipher, scheme.mCode, start));
    }

    static bool ReadAt(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length,
                       std::vector<uint8_t>& out) {
        out.assign(length, 0xCD);
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mLength = length;
        op.mOffset = offset;
        const bool ok = stream->Read(op);
        out.resize(op.mDoneCount);
        return ok;
    }
};

TEST_F(DataStreamLegacyEncryptedTest, RestoresEveryBlockOfEachScheme) {
    const std::vector<uint8_t> header = {'S', 'E', 'B', 'M', 1, 2, 3};
    for (const Scheme& scheme : kSchemes) {
        SCOPED_TRACE(scheme.mCode);
        // 161 whole blocks and a short one: covers the plain blocks (80, 100, 160 where they
        // are plain) and the enciphered ones (0, 8, 24, 32, 64, 128, 160).
        const std::vector<uint8_t> plain = Pattern(161 * scheme.mBlockSize + 37, scheme.mCode);
        const Ptr<TestStream> source = MakeStream(Scramble(header, plain, scheme));
        const Ptr<DataStream> stream = Open(source, scheme, static_cast<uint32_t>(header.size()));
        const uint32_t start = static_cast<uint32_t>(header.size());
        const uint32_t b = scheme.mBlockSize;

        std::vector<uint8_t> out;
        for (uint32_t block : {0u, 1u, 8u, 24u, 32u, 48u, 64u, 80u, 100u, 128u, 160u}) {
            SCOPED_TRACE(block);
            ASSERT_TRUE(ReadAt(stream, start + uint64_t{block} * b, b, out));
            EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + block * b, plain.begin() + (block + 1) * b));
        }
        // Across three blocks, starting inside one.
        ASSERT_TRUE(ReadAt(stream, start + 5 * b + 3, 2 * b + 10, out));
        EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 5 * b + 3, plain.begin() + 7 * b + 13));
        // The short last block, and a read running past the end.
        ASSERT_TRUE(ReadAt(stream, start + 161 * b + 30, 100, out));
        EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 161 * b + 30, plain.end()));
        ASSERT_TRUE(ReadAt(stream, start + 160 * b, 3 * b, out));
        EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 160 * b, plain.end()));
        // Everything at once.
        ASSERT_TRUE(ReadAt(stream, start, static_cast<uint32_t>(plain.size()), out));
        EXPECT_EQ(out, plain);

        DataStreamInfo info;
        stream->GetInfo(info, DataStreamInfo::kQuerySize);
        EXPECT_EQ(info.mSize, header.size() + plain.size());
    }
}

TEST_F(DataStreamLegacyEncryptedTest, SmallReadsInOneBlockReadTheSourceOnce) {
    const Scheme& scheme = kSchemes[0];
    const std::vector<uint8_t> plain = Pattern(640, 9);
    const Ptr<TestStream> source = MakeStream(Scramble({'h', 'd', 'r', '!'}, plain, scheme));
    const Ptr<DataStream> stream = Open(source, scheme, 4);
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < 64; at += 8) {
        ASSERT_TRUE(ReadAt(stream, 4 + 64 + at, 8, out));
        EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 64 + at, plain.begin() + 72 + at));
        stream->Validate();
    }
    EXPECT_EQ(source->mReadCalls.load(), 1);
    // A read of 0 bytes touches nothing.
    ASSERT_TRUE(ReadAt(stream, 4, 0, out));
    EXPECT_EQ(source->mReadCalls.load(), 1);
}

TEST_F(DataStreamLegacyEncryptedTest, Failures) {
    const Scheme& scheme = kSchemes[1];
    const std::vector<uint8_t> plain = Pattern(1000, 3);
    const Ptr<TestStream> source = MakeStream(Scramble({1, 2, 3, 4}, plain, scheme));
    const Ptr<DataStream> stream = Open(source, scheme, 4);
    std::vector<uint8_t> out;
    // Inside the header.
    EXPECT_FALSE(ReadAt(stream, 2, 10, out));
    // A failed source read fails, and the block it clobbered is not reused afterwards.
    ASSERT_TRUE(ReadAt(stream, 4 + 128, 16, out));
    source->mFailReads = true;
    EXPECT_FALSE(ReadAt(stream, 4 + 256, 16, out));
    source->mFailReads = false;
    ASSERT_TRUE(ReadAt(stream, 4 + 128, 16, out));
    EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 128, plain.begin() + 144));
    // Past the end: true, nothing.
    ASSERT_TRUE(ReadAt(stream, 4 + 5000, 16, out));
    EXPECT_TRUE(out.empty());
    // Writing is refused.
    uint8_t byte = 0;
    DataStreamOp write;
    write.mpBuffer = &byte;
    write.mLength = 1;
    EXPECT_FALSE(stream->Write(write));
    EXPECT_EQ(write.mDoneCount, 0u);
    // An enciphered block cannot be restored without a keyed context; the others can.
    const Ptr<DataStream> unkeyed = Open(source, scheme, 4, BlowfishPtr(new Blowfish()));
    EXPECT_FALSE(ReadAt(unkeyed, 4, 16, out));
    ASSERT_TRUE(ReadAt(unkeyed, 4 + 128, 16, out));
    EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 128, plain.begin() + 144));
}

} // namespace data_stream_legacy_encrypted_test
