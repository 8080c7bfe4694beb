// The windowed decoder against a reference decoder of the tests' own, written from the bit tables
// without any of the decoder's shortcuts: long random streams of every shape (bit counts from 0
// to 31, relative and plain blocks, block lengths from 0 to 255, a tangent code per block or
// not, streams that end on their last bit or run on into spare bytes), played with steps of
// every size, jumps back and past the end. Every key of the window and its tangent code must
// come out with the same bits.
#include "Animation/Compressed/WindowedKeyDecoder.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace compressed_test;

namespace windowed_decoder_test {

// What a stream decodes to: each key's components and tangent code.
struct Decoded {
    std::vector<std::vector<float>> mKeys;
    std::vector<uint32_t> mCodes;
};

struct RandomStream {
    ByteVector mBytes;
    Decoded mDecoded;
};

// A random stream of count keys with raw block ranges, decoded as the tables say as it is made.
template <typename Shape>
RandomStream MakeStream(std::mt19937& random, uint32_t count, bool spareBytes) {
    constexpr int32_t N = Shape::kComponents;
    auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    WindowedHeader header;
    header.mKeyCount = count;
    for (int32_t c = 0; c < N; ++c) {
        header.mWidths.push_back(below(6)); // bit counts up to 31
    }
    header.mLengthWidthMinus1 = below(8);
    header.mDefaultCode = below(4);
    header.mbCodePerBlock = below(2) != 0;
    const uint32_t lengthLimit = 1u << (header.mLengthWidthMinus1 + 1);

    Decoded decoded;
    std::vector<float> key(Shape::kNeutral, Shape::kNeutral + N);
    std::vector<float> lastDelta(N, 0.0f);
    uint32_t code = header.mDefaultCode;
    std::vector<WindowedBlock> blocks;
    uint32_t made = 0;
    while (made < count) {
        WindowedBlock block;
        block.mRelative = below(3) == 0;
        for (int32_t c = 0; c < N; ++c) {
            const uint32_t widest = (1u << header.mWidths[c]) - 1;
            // Mostly the usual 8 to 16 bits where the field allows them.
            uint32_t bits = below(4) == 0 ? below(widest + 1) : std::min(widest, 8 + below(9));
            block.mBits.push_back(std::min(bits, 31u));
        }
        block.mLength = below(5) == 0 ? below(lengthLimit) : std::min(lengthLimit - 1, 1 + below(40));
        block.mRawRange = std::ldexp(static_cast<float>(1 + below(1000)), -static_cast<int>(8 + below(6)));
        block.mCode = static_cast<int32_t>(below(4));
        if (header.mbCodePerBlock) {
            code = static_cast<uint32_t>(block.mCode);
        }
        uint32_t total = 0;
        for (const uint32_t bits : block.mBits) {
            total += bits;
        }
        const float range = total == 0 ? 0.0f : block.mRawRange;
        // A block of length 0 still holds the key that read its header.
        const uint32_t keys = std::min(std::max(block.mLength, 1u), count - made);
        for (uint32_t k = 0; k < keys; ++k) {
            std::vector<uint32_t> codes;
            for (int32_t c = 0; c < N; ++c) {
                const uint32_t bits = block.mBits[c];
                const uint32_t value = bits == 0 ? 0 : static_cast<uint32_t>(random() & ((1ull << bits) - 1));
                codes.push_back(value);
                float delta = 0.0f;
                if (bits != 0) {
                    const float mask = static_cast<float>((1ull << bits) - 1);
                    if constexpr (Shape::kScaledCodes) {
                        delta = static_cast<float>(value) * (2.0f * range) * (1.0f / mask) - range;
                    } else {
                        delta = static_cast<float>(value) / mask * (2.0f * range) - range;
                    }
                }
                if (block.mRelative) {
                    delta += lastDelta[c];
                }
                lastDelta[c] = delta;
                key[c] += delta;
            }
            if constexpr (Shape::kRotationComponents == 4) {
                const float s = key[0] * key[0] + key[1] * key[1] + key[2] * key[2] + key[3] * key[3];
                if (s < 1e-20f) {
                    key[0] = key[1] = key[2] = 0.0f;
                    key[3] = 1.0f;
                } else {
                    const float inverse = 1.0f / std::sqrt(s);
                    for (int32_t c = 0; c < 4; ++c) {
                        key[c] *= inverse;
                    }
                }
            }
            block.mKeys.push_back(codes);
            decoded.mKeys.push_back(key);
            decoded.mCodes.push_back(code);
        }
        made += keys;
        blocks.push_back(block);
    }
    RandomStream stream;
    stream.mBytes = WriteWindowed(header, blocks);
    if (spareBytes) {
        stream.mBytes.resize(stream.mBytes.size() + 1 + below(12), 0xA5);
    }
    stream.mDecoded = decoded;
    return stream;
}

// The window after decoding through key last: slot j holds key last - j, clamped to the keys that
// exist (copies of key 0 before it, of the last key after it).
template <typename Shape>
void ExpectWindow(const WindowedKeyDecoder<Shape>& decoder, const Decoded& decoded, int32_t last) {
    const auto count = static_cast<int32_t>(decoded.mKeys.size());
    ASSERT_EQ(decoder.GetLastIndex(), last);
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t index = std::clamp(last - j, 0, count - 1);
        const float* key = decoder.Key(j);
        for (int32_t c = 0; c < Shape::kComponents; ++c) {
            const float expected = decoded.mKeys[static_cast<size_t>(index)][static_cast<size_t>(c)];
            ASSERT_EQ(std::memcmp(&key[c], &expected, sizeof(float)), 0)
                << "key " << last - j << " component " << c << ": " << key[c] << " != " << expected;
        }
        // Past the end the current code rides along; it is the last key's.
        ASSERT_EQ(decoder.CodeOf(j), decoded.mCodes[static_cast<size_t>(index)]) << "key " << last - j;
    }
}

template <typename Shape>
void PlayRandomStreams(uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t round = 0; round < 24; ++round) {
        const uint32_t count = round < 4 ? 1 + static_cast<uint32_t>(round) : 20 + random() % 1500;
        RandomStream stream = MakeStream<Shape>(random, count, round % 2 == 1);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " keys");
        BitBuffer buffer;
        buffer.Attach(stream.mBytes.data(), static_cast<uint32_t>(stream.mBytes.size()));
        WindowedKeyDecoder<Shape> decoder;
        decoder.Load(buffer);
        ASSERT_EQ(decoder.GetKeyCount(), static_cast<int32_t>(count));
        ASSERT_TRUE(decoder.Validate(buffer));
        const auto keys = static_cast<int32_t>(count);
        // One key at a time through the whole stream and three keys past it.
        for (int32_t last = 0; last < keys + 3; ++last) {
            decoder.DecodeNext(buffer);
            ExpectWindow(decoder, stream.mDecoded, last);
        }
        // Steps of every size, some of them back (a rewind) and some past the end.
        decoder.ResetDecoder(buffer);
        for (int32_t step = 0; step < 60; ++step) {
            const int32_t last = static_cast<int32_t>(random() % static_cast<uint32_t>(keys + 4));
            decoder.DecodeThrough(buffer, last);
            ExpectWindow(decoder, stream.mDecoded, last);
            ASSERT_FALSE(buffer.HasOverrun());
        }
        // The whole stream in one call, as a jump after loading does.
        decoder.ResetDecoder(buffer);
        decoder.DecodeKeys(buffer, keys);
        ExpectWindow(decoder, stream.mDecoded, keys - 1);
        ASSERT_FALSE(buffer.HasOverrun());
    }
}

TEST(WindowedKeyDecoderTest, Vector3StreamsMatchTheTables) {
    PlayRandomStreams<Vector3KeyShape>(3);
}

TEST(WindowedKeyDecoderTest, QuaternionStreamsMatchTheTables) {
    PlayRandomStreams<QuaternionKeyShape>(4);
}

TEST(WindowedKeyDecoderTest, TransformStreamsMatchTheTables) {
    PlayRandomStreams<TransformKeyShape>(7);
}

// A stream cut inside a block's keys: the keys before the cut decode as before, the decoder
// stops at the end of the bytes and reports it, and Validate refuses the stream.
TEST(WindowedKeyDecoderTest, StreamCutInsideABlock) {
    std::mt19937 random(11);
    RandomStream stream = MakeStream<QuaternionKeyShape>(random, 400, false);
    ByteVector cut(stream.mBytes.begin(),
                   stream.mBytes.begin() + static_cast<std::ptrdiff_t>(stream.mBytes.size() / 2));
    BitBuffer buffer;
    buffer.Attach(cut.data(), static_cast<uint32_t>(cut.size()));
    WindowedKeyDecoder<QuaternionKeyShape> decoder;
    decoder.Load(buffer);
    EXPECT_FALSE(decoder.Validate(buffer));
    decoder.DecodeThrough(buffer, 20);
    ExpectWindow(decoder, stream.mDecoded, 20);
    EXPECT_FALSE(buffer.HasOverrun());
    decoder.DecodeThrough(buffer, 399);
    EXPECT_TRUE(buffer.HasOverrun());
    EXPECT_EQ(buffer.GetPos(), buffer.GetSizeInBits());
}

} // namespace windowed_decoder_test
