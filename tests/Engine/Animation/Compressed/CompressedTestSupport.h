// Helpers of the compressed key tests: a bit writer of the tests' own (least significant bit
// first, bit by bit, sharing no code with the engine's bit buffer), the framing of streams, and
// reading a compressed value through SerializeSelf from a serialization stream over hand-made
// bytes with a value-data block of the test's.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace compressed_test {

using ByteVector = std::vector<uint8_t>;

// Fields appended bit by bit, bit i of the stream being bit (i mod 8) of byte i / 8.
class TestBitWriter {
public:
    TestBitWriter& Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; ++i) {
            if (mBits % 8 == 0) {
                mBytes.push_back(0);
            }
            if (i < 32 && ((value >> i) & 1u) != 0) { // wider fields: zeros above bit 31
                mBytes.back() = static_cast<uint8_t>(mBytes.back() | (1u << (mBits % 8)));
            }
            ++mBits;
        }
        return *this;
    }
    TestBitWriter& PutFloat(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return Put(bits, 32);
    }
    const ByteVector& Bytes() const { return mBytes; }
    uint32_t BitCount() const { return mBits; }

private:
    ByteVector mBytes;
    uint32_t mBits = 0;
};

// A stream framed with a one-byte count (255 and a 16-bit count from 255 bytes on).
inline void PutShortFramed(ByteVector& out, const ByteVector& stream) {
    if (stream.size() < 255) {
        out.push_back(static_cast<uint8_t>(stream.size()));
    } else {
        out.push_back(255);
        out.push_back(static_cast<uint8_t>(stream.size()));
        out.push_back(static_cast<uint8_t>(stream.size() >> 8));
    }
    out.insert(out.end(), stream.begin(), stream.end());
}

inline void PutU16(ByteVector& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A stream framed with a 16-bit count.
inline void PutLongFramed(ByteVector& out, const ByteVector& stream) {
    PutU16(out, static_cast<uint16_t>(stream.size()));
    out.insert(out.end(), stream.begin(), stream.end());
}

// The serialized form of a windowed or phoneme codec: the value stream, then the key times.
inline ByteVector CodecForm(const ByteVector& values, const ByteVector& times) {
    ByteVector out;
    PutShortFramed(out, values);
    PutShortFramed(out, times);
    return out;
}

// A key-time stream of count keys 1/30 s apart from time 0: header Wd = 1, Wb = 8, then relative
// blocks of up to 255 keys without delta bits (each key repeats the previous delta, 1/30 at
// first).
inline ByteVector EvenTimes(uint32_t count) {
    TestBitWriter writer;
    writer.Put(1, 3).Put(7, 3).Put(0, 4).Put(0, 3);
    for (uint32_t done = 0; done < count; done += 255) {
        const uint32_t length = count - done < 255 ? count - done : 255;
        writer.Put(1, 1).Put(0, 1).Put(length, 8);
    }
    return writer.Bytes();
}

// The times EvenTimes decodes to: -1/30 plus 1/30, then 1/30 more per key, in float.
inline std::vector<float> EvenTimeValues(uint32_t count) {
    std::vector<float> times;
    float time = -1.0f / 30.0f;
    for (uint32_t key = 0; key < count; ++key) {
        time += 1.0f / 30.0f;
        times.push_back(time);
    }
    return times;
}

// One block of a windowed value stream, as the writer below lays it out.
struct WindowedBlock {
    bool mRelative = false;
    std::vector<uint32_t> mBits; // per component
    uint32_t mLength = 1;
    float mRawRange = 0.0f;  // written when the header's range index is 15 and a count is non-zero
    uint32_t mRangeCode = 0; // written otherwise (range-code width bits) when a count is non-zero
    int32_t mCode = -1;      // the block's tangent code (written when the header says so)
    std::vector<std::vector<uint32_t>> mKeys; // per key, per component, the codes
};

struct WindowedHeader {
    uint32_t mKeyCount = 0;
    std::vector<uint32_t> mWidths; // per component, 3 bits each
    uint32_t mRangeWidth = 0;
    uint32_t mRangeIndex = 15;
    uint32_t mLengthWidthMinus1 = 0;
    uint32_t mDefaultCode = 0;
    bool mbCodePerBlock = false;
};

// A windowed value stream (vector, rotation or transform keys) from its header and blocks.
inline ByteVector WriteWindowed(const WindowedHeader& header, const std::vector<WindowedBlock>& blocks) {
    TestBitWriter writer;
    writer.Put(header.mKeyCount, 14);
    for (const uint32_t width : header.mWidths) {
        writer.Put(width, 3);
    }
    writer.Put(header.mRangeWidth, 4).Put(header.mRangeIndex, 4).Put(header.mLengthWidthMinus1, 3);
    writer.Put(header.mDefaultCode, 2).Put(header.mbCodePerBlock ? 1 : 0, 1);
    for (const WindowedBlock& block : blocks) {
        writer.Put(block.mRelative ? 1 : 0, 1);
        uint32_t total = 0;
        for (size_t c = 0; c < block.mBits.size(); ++c) {
            writer.Put(block.mBits[c], header.mWidths[c]);
            total += block.mBits[c];
        }
        writer.Put(block.mLength, header.mLengthWidthMinus1 + 1);
        if (total > 0) {
            if (header.mRangeIndex == 15) {
                writer.PutFloat(block.mRawRange);
            } else {
                writer.Put(block.mRangeCode, header.mRangeWidth);
            }
        }
        if (header.mbCodePerBlock) {
            writer.Put(static_cast<uint32_t>(block.mCode), 2);
        }
        for (const std::vector<uint32_t>& key : block.mKeys) {
            for (size_t c = 0; c < key.size(); ++c) {
                writer.Put(key[c], block.mBits[c]);
            }
        }
    }
    return writer.Bytes();
}

// The serialized form of a vertex codec: the value stream (16-bit count), the key and vertex
// counts, then the key times.
inline ByteVector VertexForm(const ByteVector& values, uint16_t keys, uint16_t vertices,
                             const ByteVector& times) {
    ByteVector out;
    PutLongFramed(out, values);
    PutU16(out, keys);
    PutU16(out, vertices);
    PutShortFramed(out, times);
    return out;
}

struct LoadOutcome {
    int32_t mResult = -1;
    int32_t mBlockUsed = 0;
    bool mbConsumed = false; // the read ended at the end of the content
};

// A value-data block for the length of a test; 4-byte aligned like an animation's.
class ValueBlock {
public:
    explicit ValueBlock(size_t bytes = 4096) : mWords((bytes + 3) / 4) {}
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(mWords.data()); }
    int32_t Size() const { return static_cast<int32_t>(mWords.size() * 4); }

private:
    std::vector<uint32_t> mWords;
};

// Reads value from a whole serialized file through SerializeSelf, with a context over block.
inline LoadOutcome LoadValueFromFile(AnimationValueInterfaceBase& value, const ByteVector& file,
                                     ValueBlock& block) {
    LoadOutcome outcome;
    Ptr<DataStream> buffer =
        CreateBufferStream(Symbol("compressed key test"), const_cast<uint8_t*>(file.data()), file.size());
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        ADD_FAILURE() << "the fixture's header was refused";
        return outcome;
    }
    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    context.mpBuffer = block.Data();
    context.mBufferSize = block.Size();
    outcome.mResult = value.SerializeSelf(context);
    outcome.mBlockUsed = context.mBufferUsed;
    outcome.mbConsumed = stream.GetPos() == stream.GetSize();
    stream.Close();
    return outcome;
}

// Reads value from content (section 1 of a file listing classes) through SerializeSelf, with a
// context over block.
inline LoadOutcome LoadValue(AnimationValueInterfaceBase& value, const ByteVector& content, ValueBlock& block,
                             const std::vector<MetaSerializeTestSupport::ClassEntry>& classes = {}) {
    return LoadValueFromFile(value, MetaSerializeTestSupport::MakeFile(classes, content), block);
}

template <typename T>
ComputedValue<T> EvaluateAt(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    value.ComputeValue(&out, nullptr, time, &contribution);
    return out;
}

} // namespace compressed_test
