// DataStreamBuffer: clipped transfers over borrowed bytes and sub-range views that never
// reach past their parent.
#include "Resources/Streams/DataStreamBuffer.h"

#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace data_stream_buffer_test {

// Builds a transfer request; taking void* lets callers pass arrays or the address of a single
// byte. Fields not set here keep their defaults.
DataStreamOp Op(void* buffer, uint32_t length, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = length;
    op.mOffset = offset;
    return op;
}

// Byte i holds the value i, so a value read back names its own position. That holds up to 256
// bytes, after which the values wrap.
std::vector<uint8_t> Bytes(uint32_t count) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

TEST(DataStreamBuffer, TransfersAreClippedToTheBytes) {
    std::vector<uint8_t> bytes = Bytes(100);
    Ptr<DataStream> stream = CreateBufferStream(Symbol("buffer"), bytes.data(), bytes.size());
    ASSERT_NE(dynamic_cast<DataStreamBuffer*>(stream.Get()), nullptr);

    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kQuerySize);
    EXPECT_EQ(info.mSize, 100u);
    EXPECT_EQ(info.mKind, DataStreamInfo::kKindMemory);

    // The largest offset guards against a wrapping sum: 2^64 - 1 plus 20 would come out as 19 and
    // look in range. Reads at or past the end succeed with a count of 0.
    const struct {
        uint64_t offset;
        uint32_t length;
        uint32_t done;
    } cases[] = {{90, 20, 10}, {100, 20, 0}, {150, 20, 0}, {~uint64_t{0}, 20, 0}, {0, 100, 100}, {10, 0, 0}};
    for (const auto& c : cases) {
        uint8_t buffer[100];
        DataStreamOp read = Op(buffer, c.length, c.offset);
        EXPECT_TRUE(stream->Read(read)) << c.offset;
        EXPECT_EQ(read.mDoneCount, c.done) << c.offset;
        // For offsets past the end there is no valid source address to compare with, so the
        // comparison runs only when bytes were moved.
        if (c.done != 0) {
            EXPECT_EQ(std::memcmp(buffer, bytes.data() + c.offset, c.done), 0);
        }
    }

    uint8_t patch[20];
    std::memset(patch, 0xEE, sizeof(patch));
    // Bytes 95 to 99 are the only ones left, so 5 of the 20 are written and the rest are dropped
    // without failing the call.
    DataStreamOp write = Op(patch, 20, 95);
    EXPECT_TRUE(stream->Write(write));
    EXPECT_EQ(write.mDoneCount, 5u);
    EXPECT_EQ(bytes[94], 94);
    EXPECT_EQ(bytes[95], 0xEE);
    EXPECT_EQ(bytes[99], 0xEE);
    EXPECT_EQ(bytes.size(), 100u);
}

TEST(DataStreamBuffer, SubStreamsStayInsideTheirParent) {
    std::vector<uint8_t> bytes = Bytes(100);
    Ptr<DataStream> stream = CreateBufferStream(Symbol("buffer"), bytes.data(), bytes.size());
    // A length of 0 means the rest of the parent, so {10, 0} gives 90 bytes. {90, 50} is cut to
    // 10, and a start at or past the end gives an empty view, not a null one.
    const struct {
        uint64_t offset;
        uint64_t length;
        uint64_t size;
    } cases[] = {{10, 0, 90}, {10, 20, 20}, {90, 50, 10}, {100, 0, 0}, {200, 5, 0}, {~uint64_t{0}, 0, 0}};
    for (const auto& c : cases) {
        Ptr<DataStream> view = stream->CreateSubStream(c.offset, c.length);
        ASSERT_NE(dynamic_cast<DataStreamBuffer*>(view.Get()), nullptr);
        EXPECT_EQ(view->GetSize(), c.size) << c.offset << " " << c.length;
        view->Validate();
        if (c.size != 0) {
            uint8_t first = 0xFF;
            DataStreamOp read = Op(&first, 1, 0);
            ASSERT_TRUE(view->Read(read));
            EXPECT_EQ(first, bytes[c.offset]);
        }
    }

    // A view of a view is clipped to the first view.
    Ptr<DataStream> outer = stream->CreateSubStream(50, 20);
    // The outer view covers bytes 50 to 69. The inner one starts at 60, so only 10 of the 100
    // bytes asked for remain.
    Ptr<DataStream> inner = outer->CreateSubStream(10, 100);
    EXPECT_EQ(inner->GetSize(), 10u);
    uint8_t buffer[30];
    DataStreamOp read = Op(buffer, 30, 0);
    ASSERT_TRUE(inner->Read(read));
    EXPECT_EQ(read.mDoneCount, 10u);
    // Starts add up through nested views: 50 + 10 = 60, which is also the value stored there.
    EXPECT_EQ(buffer[0], 60);
}

TEST(DataStreamBuffer, ViewsShareTheOwnerTokenAndNeverFreeTheBytes) {
    std::vector<uint8_t> bytes = Bytes(16);
    Ptr<DataStreamBufferToken> token(new DataStreamBufferToken);
    {
        Ptr<DataStream> stream(new DataStreamBuffer(ResourceAddress(), bytes.data(), bytes.size(), token));
        // One reference is held by the test and one by the stream.
        EXPECT_EQ(token->mRefCount.Get(), 2);
        Ptr<DataStream> view = stream->CreateSubStream(4, 4);
        // The view takes a reference of its own, so the token would outlast the stream for as long
        // as a view exists.
        EXPECT_EQ(token->mRefCount.Get(), 3);
    }
    // Stream and view are both gone, leaving the test's reference; the vector still owns its bytes
    // and can be read.
    EXPECT_EQ(token->mRefCount.Get(), 1);
    EXPECT_EQ(bytes[15], 15);
}

} // namespace data_stream_buffer_test
