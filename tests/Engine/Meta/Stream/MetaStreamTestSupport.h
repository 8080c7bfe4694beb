// Helpers of the MetaStream tests: a little-endian byte builder for hand-made files, streams
// over byte vectors and the whole content of a stream as bytes.
#pragma once

#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace metastream_test {

// Appends little-endian fields to a byte vector.
struct Bytes {
    std::vector<uint8_t> mData;

    // The four characters as they stand in the file ("6VSM").
    Bytes& Magic(const char* text) {
        for (int i = 0; i < 4; ++i) {
            mData.push_back(static_cast<uint8_t>(text[i]));
        }
        return *this;
    }
    Bytes& U8(uint8_t value) {
        mData.push_back(value);
        return *this;
    }
    Bytes& U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            mData.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    Bytes& U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        return U32(static_cast<uint32_t>(value >> 32));
    }
    Bytes& Str(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        mData.insert(mData.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& bytes) {
        mData.insert(mData.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& Zeros(size_t count) {
        mData.insert(mData.end(), count, 0);
        return *this;
    }
    size_t Size() const { return mData.size(); }
};

// A memory stream holding a copy of the bytes (memory streams transfer without jobs).
inline Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("metastream test file"), nullptr);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Write(op));
    return stream;
}

// Every byte of the stream.
inline std::vector<uint8_t> ReadAll(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Read(op));
        bytes.resize(op.mDoneCount);
    }
    return bytes;
}

// Attaches a write stream, lets body write, closes and returns the file.
template <typename Body>
std::vector<uint8_t> WriteFile(Body body, bool compress = false) {
    Ptr<TestStream> target(new TestStream());
    Ptr<DataStream> stream(target.Get());
    MetaStream meta;
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    body(meta);
    meta.Close();
    return target->Bytes();
}

} // namespace metastream_test
