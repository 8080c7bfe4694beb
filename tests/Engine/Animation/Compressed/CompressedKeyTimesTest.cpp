// The key-time stream: hand-made blocks (relative and not, without delta bits, with one delta bit
// and a raw range), the forward search with its rewinds, the framing of streams (an empty one
// needing no value-data block), and damaged streams found by validation.
#include "Animation/Compressed/CompressedKeyTimes.h"
#include "Animation/Compressed/CompressedPhonemeKeys.h"
#include "Animation/Compressed/CompressedVertexKeys.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace {

constexpr float kThirtieth = 1.0f / 30.0f;

// The block of kFiveEvenTimes, not relative.
const std::vector<uint8_t> kAbsoluteNoBits = {0x11, 0x80, 0x02};
// Header Wd = 2, Wb - 1 = 1, Wr = 0, I = 7 (raw range); block: relative 1, D = 1 (2 bits), L = 3
// (2 bits), range 0.25f (0x3E800000, bits 18-49), codes 1, 1, 0 (bits 50-52).
const std::vector<uint8_t> kRelativeOneBit = {0x0A, 0x7C, 0x03, 0x00, 0x00, 0xFA, 0x0C};

std::vector<float> DecodeAll(std::vector<uint8_t> bytes, int32_t count) {
    CompressedKeyTimes times;
    times.mBuffer.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<float> result(static_cast<size_t>(count));
    times.GetAllTimes(result.data(), count);
    for (float& time : result) {
        time -= 1e-6f;
    }
    return result;
}

TEST(CompressedKeyTimesTest, HandMadeBlocks) {
    // No delta bits, relative: the previous delta (1/30 at first) again and again.
    const std::vector<float> even = DecodeAll(kFiveEvenTimes, 5);
    float expected = 0.0f;
    for (int32_t key = 0; key < 5; ++key) {
        EXPECT_NEAR(even[key], expected, 1e-6f) << key;
        expected += kThirtieth;
    }
    // Not relative: every delta 0, every key at -1/30.
    for (const float time : DecodeAll(kAbsoluteNoBits, 5)) {
        EXPECT_NEAR(time, -kThirtieth, 1e-6f);
    }
    // One delta bit, relative, range 0.25: code 1 lengthens the spacing by 0.25, code 0 shortens it.
    const std::vector<float> coded = DecodeAll(kRelativeOneBit, 3);
    const float d0 = kThirtieth + 0.25f;
    const float d1 = d0 + 0.25f;
    const float d2 = d1 - 0.25f;
    EXPECT_NEAR(coded[0], -kThirtieth + d0, 1e-6f);
    EXPECT_NEAR(coded[1], -kThirtieth + d0 + d1, 1e-6f);
    EXPECT_NEAR(coded[2], -kThirtieth + d0 + d1 + d2, 1e-6f);
    // The test's writer makes the same bytes from the same fields.
    TestBitWriter writer;
    writer.Put(2, 3).Put(1, 3).Put(0, 4).Put(7, 3).Put(1, 1).Put(1, 2).Put(3, 2).PutFloat(0.25f);
    writer.Put(1, 1).Put(1, 1).Put(0, 1);
    EXPECT_EQ(writer.Bytes(), kRelativeOneBit);
}

// A stream of evenly spaced keys from the writer: header Wd = 3, Wb - 1 = 7 (blocks of up to 255
// keys), Wr = 0, I = 5 (range 1.0); blocks of 4 keys, each key's delta code / 7 x 1.0 with 3-bit
// codes, not relative: the key times are sums of sevenths.
struct WrittenTimes {
    std::vector<uint8_t> mBytes;
    std::vector<float> mTimes;
};

WrittenTimes SeventhsStream(int32_t count) {
    WrittenTimes written;
    TestBitWriter writer;
    writer.Put(3, 3).Put(7, 3).Put(0, 4).Put(5, 3);
    float time = -kThirtieth;
    for (int32_t key = 0; key < count; ++key) {
        if (key % 4 == 0) {
            writer.Put(0, 1).Put(3, 3).Put(4, 8); // no range code bits: the table value 1.0
        }
        const uint32_t code = static_cast<uint32_t>(key % 7 + 1);
        writer.Put(code, 3);
        time += static_cast<float>(code) / 7.0f * 1.0f;
        written.mTimes.push_back(time);
    }
    written.mBytes = writer.Bytes();
    return written;
}

TEST(CompressedKeyTimesTest, FindKeyMovesForwardAndRewindsOnlyBackwards) {
    WrittenTimes written = SeventhsStream(10);
    const std::vector<float>& t = written.mTimes;
    CompressedKeyTimes times;
    times.mBuffer.Attach(written.mBytes.data(), static_cast<uint32_t>(written.mBytes.size()));
    ASSERT_TRUE(times.Validate(10));
    EXPECT_EQ(times.mIndex, 0);

    struct Step {
        float mTime;
        int32_t mKey;
        float mStart;
        float mEnd;
        int32_t mIndexAfter; // the last decoded key afterwards
    };
    const float between34 = (t[3] + t[4]) * 0.5f;
    const Step steps[] = {
        {t[0] - 5.0f, 0, t[0], t[0], 0},  // before the first key: key 0 alone
        {t[0], 0, t[0], t[0], 0},         // at key 0, nothing decoded
        {between34, 3, t[3], t[4], 4},    // forward: decodes keys 1 to 4
        {between34, 3, t[3], t[4], 4},    // the same time again
        {t[3] + 1e-3f, 3, t[3], t[4], 4}, // earlier, inside the interval: no rewind
        {t[9] + 5.0f, 9, t[9], t[9], 10}, // past the last key: the last key alone
        {t[1] + 1e-3f, 1, t[1], t[2], 2}, // back: one rewind, then forward to key 2
        {t[0] - 1.0f, 0, t[0], t[0], 0},  // before key 0 again: rewinds, key 0 alone
        {t[0] - 2.0f, 0, t[0], t[0], 0},  // earlier still: nothing to rewind
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mTime);
        const CompressedKeyTimes::Interval interval = times.FindKey(step.mTime, 10);
        EXPECT_EQ(interval.mKey, step.mKey);
        EXPECT_FLOAT_EQ(interval.mStart, step.mStart);
        EXPECT_FLOAT_EQ(interval.mEnd, step.mEnd);
        EXPECT_EQ(times.mIndex, step.mIndexAfter);
    }
    // Positions in an interval: clamped below, not above; an interval without length gives at
    // most 1.
    const CompressedKeyTimes::Interval inside{3, 1.0f, 3.0f};
    EXPECT_EQ(inside.PositionOf(2.0f), 0.5f);
    EXPECT_EQ(inside.PositionOf(0.0f), 0.0f);
    EXPECT_EQ(inside.PositionOf(5.0f), 2.0f);
    const CompressedKeyTimes::Interval point{9, 2.0f, 2.0f};
    EXPECT_EQ(point.PositionOf(2.25f), 0.25f);
    EXPECT_EQ(point.PositionOf(7.0f), 1.0f);
    EXPECT_EQ(point.PositionOf(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// Validation decodes as many keys as the value stream says and fails on a stream cut short or a
// block stating more than 31 delta bits.
TEST(CompressedKeyTimesTest, ValidationFindsDamage) {
    WrittenTimes written = SeventhsStream(9);
    CompressedKeyTimes times;
    times.mBuffer.Attach(written.mBytes.data(), static_cast<uint32_t>(written.mBytes.size()));
    EXPECT_TRUE(times.Validate(9));
    EXPECT_TRUE(times.Validate(0));
    times.mBuffer.Attach(written.mBytes.data(), static_cast<uint32_t>(written.mBytes.size() - 2));
    EXPECT_FALSE(times.Validate(9));
    // After a failed validation the decoder is still usable and stays inside the stream.
    times.FindKey(100.0f, 9);
    EXPECT_LE(times.mBuffer.GetPos(), times.mBuffer.GetSizeInBits());
    // No header at all.
    std::vector<uint8_t> one = {0xFF};
    times.mBuffer.Attach(one.data(), 1);
    EXPECT_FALSE(times.Validate(1));
    // Delta bit counts of 32 and 127 (Wd = 7).
    for (const uint32_t bits : {31u, 32u, 127u}) {
        TestBitWriter writer;
        writer.Put(7, 3).Put(0, 3).Put(0, 4).Put(7, 3).Put(0, 1).Put(bits, 7).Put(1, 1).PutFloat(1.0f);
        writer.Put(0, 32);
        std::vector<uint8_t> bytes = writer.Bytes();
        times.mBuffer.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(times.Validate(1), bits <= 31) << bits;
    }
}

// Framing: a count of 254 is one byte; 255 announces a 16-bit count.
TEST(CompressedKeyTimesTest, Framing) {
    for (const size_t size : {size_t{0}, size_t{3}, size_t{254}, size_t{255}, size_t{300}}) {
        SCOPED_TRACE(size);
        ByteVector content;
        ByteVector stream(size);
        for (size_t i = 0; i < size; ++i) {
            stream[i] = static_cast<uint8_t>(i);
        }
        PutShortFramed(content, stream);
        EXPECT_EQ(content.size(), size + (size < 255 ? 1 : 3));
        ByteVector file = MetaSerializeTestSupport::MakeFile({}, content);
        Ptr<DataStream> buffer = CreateBufferStream(Symbol("framing"), file.data(), file.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
        ValueBlock block(512);
        AnimationValueSerializeContext context;
        context.mpStream = &meta;
        context.mpBuffer = block.Data();
        context.mBufferSize = block.Size();
        CompressedKeyTimes times;
        ASSERT_TRUE(times.Serialize(context));
        EXPECT_EQ(meta.GetPos(), meta.GetSize());
        EXPECT_EQ(times.mBuffer.GetSizeInBits(), 8 * size);
        EXPECT_EQ(context.mBufferUsed, static_cast<int32_t>((size + 3) & ~size_t{3}));
        EXPECT_EQ(times.mBuffer.GetData(), block.Data());
        EXPECT_FALSE(times.mBuffer.OwnsData());
        if (size > 0) {
            EXPECT_EQ(times.mBuffer.ReadBitsAt(8 * static_cast<uint32_t>(size - 1), 8), (size - 1) & 0xFF);
        }
        meta.Close();
    }
    // Cut short, or a block too small: no stream.
    const ByteVector cases[] = {{}, {255, 4}, {5, 1, 2, 3}};
    for (const ByteVector& content : cases) {
        ByteVector file = MetaSerializeTestSupport::MakeFile({}, content);
        Ptr<DataStream> buffer = CreateBufferStream(Symbol("framing"), file.data(), file.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
        ValueBlock block(64);
        AnimationValueSerializeContext context{&meta, block.Data(), block.Size(), 0};
        CompressedKeyTimes times;
        EXPECT_FALSE(times.Serialize(context));
        EXPECT_EQ(times.mBuffer.GetSizeInBits(), 0u);
        meta.Close();
    }
    ByteVector content;
    PutShortFramed(content, ByteVector(40));
    ByteVector file = MetaSerializeTestSupport::MakeFile({}, content);
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("framing"), file.data(), file.size());
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
    ValueBlock block(36);
    AnimationValueSerializeContext context{&meta, block.Data(), block.Size(), 0};
    CompressedKeyTimes times;
    EXPECT_FALSE(times.Serialize(context));
    EXPECT_EQ(context.mBufferUsed, 0);
    meta.Close();
}

// An empty stream takes no bytes from the value-data block, so it reads even where there is no
// block at all (an animation whose key data is 0 bytes long); a stream with bytes still needs one.
TEST(CompressedKeyTimesTest, AnEmptyStreamNeedsNoBlock) {
    auto read = [](AnimationValueInterfaceBase* value, const ByteVector& content, CompressedKeyTimes* times) {
        ByteVector file = MetaSerializeTestSupport::MakeFile({}, content);
        Ptr<DataStream> buffer = CreateBufferStream(Symbol("no block"), file.data(), file.size());
        MetaStream meta;
        EXPECT_TRUE(meta.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
        AnimationValueSerializeContext context;
        context.mpStream = &meta;
        const bool read = value != nullptr ? value->SerializeSelf(context) == MetaOpResult_Succeed
                                           : times->Serialize(context);
        EXPECT_EQ(context.mBufferUsed, 0);
        const bool consumed = meta.GetPos() == meta.GetSize();
        meta.Close();
        return read && consumed;
    };
    CompressedKeyTimes times;
    EXPECT_TRUE(read(nullptr, {0}, &times));
    EXPECT_EQ(times.mBuffer.GetSizeInBits(), 0u);
    EXPECT_TRUE(read(nullptr, {255, 0, 0}, &times));
    EXPECT_FALSE(read(nullptr, {3, 1, 2, 3}, &times));

    // Whole values whose streams are empty read and give their empty results.
    CompressedPhonemeKeys phonemes;
    ASSERT_TRUE(read(&phonemes, {0, 0}, nullptr));
    EXPECT_EQ(phonemes.GetKeyCount(), 0);
    const ComputedValue<PhonemeKey> phoneme = EvaluateAt<PhonemeKey>(phonemes, 0.5f);
    EXPECT_EQ(phoneme.mValue, PhonemeKey());
    EXPECT_EQ(phoneme.mContribution, 0.0f);
    CompressedVertexNormalKeys normals;
    ByteVector vertexForm;
    PutLongFramed(vertexForm, {});
    PutU16(vertexForm, 0); // keys
    PutU16(vertexForm, 7); // vertices
    PutShortFramed(vertexForm, {});
    ASSERT_TRUE(read(&normals, vertexForm, nullptr));
    EXPECT_EQ(normals.GetVertexCount(), 7);
    EXPECT_EQ(EvaluateAt<K4NormalSample>(normals, 0.5f).mContribution, 0.0f);
}

} // namespace
