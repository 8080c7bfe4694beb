// DataStreamCursor and the whole-stream utilities: the length-prefixed string encoding as
// bytes, the refusal of oversized and truncated lengths, position bookkeeping on short and
// failed transfers, published CRC check values and block boundaries of the checksums.
#include "Resources/Streams/DataStreamCursor.h"

#include "Core/Hash/Crc32.h"
#include "Core/Hash/Crc64.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/String.h"
#include "DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamBuffer.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The second argument is the page size, so test data longer than 64 bytes is spread over several
// pages and the larger tests also cross page borders.
Ptr<DataStream> Memory() {
    return CreateMemoryStream(Symbol("cursor"), 64, nullptr);
}

// Reads the whole stream in one request that leaves mOffset at its default, the start. A failed
// read marks the test as failed but does not stop it. The length is cast to 32 bits, so the stream
// must be smaller than 4 GiB.
std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Read(read));
    return bytes;
}

// Takes the vector by value because mpBuffer is a pointer to mutable bytes. The vector is gone
// when the function returns, so the stream must hold its own copy of the content.
Ptr<DataStream> Holding(std::vector<uint8_t> bytes) {
    Ptr<DataStream> stream = Memory();
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Write(write));
    return stream;
}

// Writes the lowest byte first; each cast keeps just the low eight bits of the shifted value.
// 65537 is 0x00010001 and becomes 1, 0, 1, 0.
std::vector<uint8_t> LengthPrefix(uint32_t length) {
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

} // namespace

class DataStreamCursorTest : public StreamJobFixture {};

TEST_F(DataStreamCursorTest, StringRoundTripsAsLengthPrefixedBytes) {
    Ptr<DataStream> stream = Memory();
    DataStreamCursor writer(stream, 0);
    ASSERT_TRUE(writer.WriteString(String("abc")));
    ASSERT_TRUE(writer.WriteString(String()));
    // Four prefix bytes and three characters for "abc", then four prefix bytes alone for the empty
    // string: 7 + 4 = 11.
    EXPECT_EQ(writer.GetPosition(), 11u);
    EXPECT_EQ(Contents(stream), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}));

    DataStreamCursor reader(stream, 0);
    // A non-empty start value makes each change visible. The second read must replace "abc" with
    // nothing, so a zero length clears the string instead of leaving it alone.
    String text("unchanged");
    ASSERT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, String("abc"));
    EXPECT_EQ(reader.GetPosition(), 7u);
    ASSERT_TRUE(reader.ReadString(text));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(reader.GetPosition(), 11u);
    EXPECT_FALSE(reader.ReadString(text)); // nothing left for the prefix
}

TEST_F(DataStreamCursorTest, StringLengthsAreBoundedByTheLimitAndTheBytesLeft) {
    // 65536 is the longest length accepted. 65537 is refused although all its bytes are present,
    // so there the limit decides; 1000 with 999 bytes is below the limit, so there the missing
    // byte decides. 0xFFFFFFFF plus the four prefix bytes would wrap to 3 in 32 bits, so such a
    // sum could not be used to compare with the size.
    const struct {
        uint32_t prefix;
        uint32_t bytesPresent;
        bool ok;
    } cases[] = {
        {65536, 65536, true}, {65537, 65537, false}, {0xFFFFFFFFu, 16, false},
        {1000, 999, false},   {5, 5, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = LengthPrefix(c.prefix);
        // resize keeps the four prefix bytes and appends bytesPresent times 'x'.
        bytes.resize(4 + c.bytesPresent, 'x');
        DataStreamCursor cursor(Holding(bytes), 0);
        String text("before");
        EXPECT_EQ(cursor.ReadString(text), c.ok) << c.prefix;
        if (c.ok) {
            EXPECT_EQ(text.length(), c.prefix);
            EXPECT_EQ(cursor.GetPosition(), 4u + c.prefix);
        } else {
            // A refused length leaves the caller's string as it was, so the length has to be
            // judged before the string is touched.
            EXPECT_EQ(text, String("before"));
            EXPECT_EQ(cursor.GetPosition(), 4u); // the prefix was read, nothing more
        }
    }
}

TEST_F(DataStreamCursorTest, ReadTextNeedsRoomForTheTerminator) {
    std::vector<uint8_t> bytes = LengthPrefix(10);
    // Going through a std::string leaves out the literal's closing zero, so exactly ten bytes
    // follow the prefix.
    for (char c : std::string("0123456789")) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    Ptr<DataStream> stream = Holding(bytes);

    // Ten bytes would hold the characters but not the zero that ends them, so the call fails
    // instead of cutting the text.
    char small[10];
    uint32_t size = sizeof(small);
    DataStreamCursor tight(stream, 0);
    EXPECT_FALSE(tight.ReadText(small, size));

    char fits[11];
    size = sizeof(fits);
    DataStreamCursor cursor(stream, 0);
    ASSERT_TRUE(cursor.ReadText(fits, size));
    // The size goes in as the capacity and comes out as 10 characters plus the terminator. The
    // stream holds no terminator, so the position below is 4 + 10 = 14.
    EXPECT_EQ(size, 11u);
    EXPECT_STREQ(fits, "0123456789");
    EXPECT_EQ(cursor.GetPosition(), 14u);

    // Nothing follows this prefix. Its length is over the string limit, over the eight bytes of
    // the buffer and over what the stream holds.
    std::vector<uint8_t> huge = LengthPrefix(65537);
    char buffer[8];
    size = sizeof(buffer);
    DataStreamCursor refused(Holding(huge), 0);
    EXPECT_FALSE(refused.ReadText(buffer, size));
}

TEST_F(DataStreamCursorTest, PositionMovesByWhatWasTransferred) {
    std::vector<uint8_t> bytes = Pattern(10);
    Ptr<TestStream> source = MakeStream(bytes);
    // The second handle shares the object with source, which keeps access to the test switches.
    // Starting at 6 of 10 bytes leaves 4 for a request of 8.
    DataStreamCursor cursor(Ptr<DataStream>(source.Get()), 6);
    uint8_t buffer[8];
    // A start value that no transfer here can produce shows that the call sets the count.
    uint32_t count = 99;
    ASSERT_TRUE(cursor.Read(buffer, 8, &count)); // a short read that the stream reports as success
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(cursor.GetPosition(), 10u);

    source->mFailReads = true;
    cursor.SetPosition(0);
    // The count was 4 from the read before, so a failed read must overwrite it with 0; the
    // position stays where SetPosition put it.
    EXPECT_FALSE(cursor.Read(buffer, 8, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cursor.GetPosition(), 0u);

    // Reads are still switched to fail here, so it is the refused write that shows the cursor no
    // longer reaches the stream. Both calls also leave out the count, which is optional.
    cursor.Reset();
    EXPECT_FALSE(cursor.Read(buffer, 1));
    EXPECT_FALSE(cursor.Write(buffer, 1));
}

TEST_F(DataStreamCursorTest, WordsAndFlaggedWrites) {
    Ptr<TestStream> dest = MakeStream();
    DataStreamCursor cursor(Ptr<DataStream>(dest.Get()), 0);
    const float vector[3] = {1.0f, -2.0f, 0.5f};
    ASSERT_TRUE(cursor.WriteWords3(vector));
    // Stored lowest byte first, these words give the bytes 1 to 16 in rising order, so a swapped
    // byte or word would show in the comparison.
    const uint32_t words[4] = {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du};
    ASSERT_TRUE(cursor.WriteWords4(words));
    ASSERT_TRUE(cursor.WriteWords2(words));
    const uint8_t tail = 0xAB;
    ASSERT_TRUE(cursor.WriteFlagged(&tail, 1, true));
    EXPECT_EQ(cursor.GetPosition(), 12u + 16 + 8 + 1);

    const std::vector<uint8_t> bytes = dest->Bytes();
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F, // 1, -2, 0.5
        1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,
        14,   15,   16,   1,    2,    3,    4,    5,    6,    7,    8,    0xAB};
    EXPECT_EQ(bytes, expected);
    ASSERT_FALSE(dest->mWriteFlags.empty());
    // The flag belongs to the tail write alone: the last recorded write carries it and the first
    // has none.
    EXPECT_EQ(dest->mWriteFlags.back(), DataStreamOp::kFlagFinal);
    EXPECT_EQ(dest->mWriteFlags.front(), 0);

    // With the cap neither write can be carried out in full, and anything less than the full
    // length is reported as failure.
    dest->mWriteCap = 2;
    EXPECT_FALSE(cursor.WriteWords2(words));
    EXPECT_FALSE(cursor.WriteString(String("abc")));
}

TEST_F(DataStreamCursorTest, MakeViewGivesTheStreamItselfOrAFreshView) {
    Ptr<DataStream> memory = Memory();
    // DataStreamMakeView replaces the handle it is given, so a second handle keeps the original
    // for the comparison.
    Ptr<DataStream> same = memory;
    DataStreamMakeView(same);
    EXPECT_EQ(same.Get(), memory.Get());

    uint8_t bytes[4] = {1, 2, 3, 4};
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("b"), bytes, 4);
    Ptr<DataStream> view = buffer;
    DataStreamMakeView(view);
    ASSERT_NE(dynamic_cast<DataStreamBuffer*>(view.Get()), nullptr);
    EXPECT_NE(view.Get(), buffer.Get());
    EXPECT_EQ(view->GetSize(), 4u);

    // A null handle stays null instead of becoming an empty stream.
    Ptr<DataStream> none;
    DataStreamMakeView(none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DataStreamCursorTest, ChecksumsMatchTheCheckValuesAndTheWholeBuffer) {
    const std::string check = "123456789";
    Ptr<DataStream> nine = Holding(std::vector<uint8_t>(check.begin(), check.end()));
    EXPECT_EQ(DataStreamComputeCrc32(nine, 0), 0xCBF43926u);
    EXPECT_EQ(DataStreamComputeCrc64(nine, 0, 0, 0), 0x6C40DF5F0B497347ull);
    // Without a stream the result is 0, not the seed 5 that was passed in.
    EXPECT_EQ(DataStreamComputeCrc32(nullptr, 5), 0u);
    EXPECT_EQ(DataStreamComputeCrc64(nullptr, 5, 0, 0), 0u);

    // Around the 512 KiB block size.
    for (uint32_t size : {524287u, 524288u, 524289u, 1300000u}) {
        // The sizes are one byte short of a block, one block, one byte into a second block, and
        // two blocks plus 251424 bytes.
        const std::vector<uint8_t> bytes = Pattern(size, size);
        Ptr<DataStream> stream = Holding(bytes);
        // The result of each block has to seed the next one, or the value would differ from a
        // single update over the whole buffer.
        EXPECT_EQ(DataStreamComputeCrc32(stream, 7), CRC32Update(7, bytes.data(), size)) << size;
        EXPECT_EQ(DataStreamComputeCrc64(stream, 7, 0, 0), CRC64Update(7, bytes.data(), size)) << size;
        // For 524287 bytes the range is clipped to 523287; for 1300000 all 600000 bytes are
        // summed, which takes more than one block.
        EXPECT_EQ(DataStreamComputeCrc64(stream, 0, 1000, 600000),
                  CRC64Update(0, bytes.data() + 1000, std::min<uint64_t>(600000, size - 1000)))
            << size;
    }
}

TEST_F(DataStreamCursorTest, Crc64RangesAreClippedToTheStream) {
    const std::vector<uint8_t> bytes = Pattern(100);
    Ptr<DataStream> stream = Holding(bytes);
    // Offset 90 leaves 10 of the 50 bytes asked for, and an offset at or past 100 leaves none. A
    // length of 0 means up to the end. Offset 10 plus the largest length wraps to 9 in 64 bits,
    // yet the 90 bytes after the offset must be summed.
    const struct {
        uint64_t offset;
        uint64_t length;
        uint64_t from;
        uint64_t count;
    } cases[] = {
        {90, 50, 90, 10}, {100, 10, 0, 0}, {500, 0, 0, 0}, {10, ~uint64_t{0}, 10, 90}, {0, 0, 0, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(DataStreamComputeCrc64(stream, 0x1234, c.offset, c.length),
                  CRC64Update(0x1234, bytes.data() + c.from, c.count))
            << c.offset << " " << c.length;
    }
    // A read failure stops the checksum where it happened.
    Ptr<TestStream> failing = MakeStream(bytes);
    failing->mFailReads = true;
    // The first read fails, so no byte is added and the seed comes back unchanged.
    EXPECT_EQ(DataStreamComputeCrc64(Ptr<DataStream>(failing.Get()), 0x1234, 0, 0), 0x1234u);
    EXPECT_EQ(DataStreamComputeCrc32(Ptr<DataStream>(failing.Get()), 0x1234), 0x1234u);
}

TEST_F(DataStreamCursorTest, ReadAllFillsABinaryBuffer) {
    const std::vector<uint8_t> bytes = Pattern(1000);
    BinaryBuffer buffer;
    ASSERT_EQ(DataStreamReadAll(buffer, Holding(bytes)), 1000u);
    ASSERT_EQ(buffer.GetDataSize(), 1000);
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), 1000), 0);

    BinaryBuffer empty;
    EXPECT_EQ(DataStreamReadAll(empty, CreateNullStream(Symbol("e"))), 0u);
    EXPECT_EQ(DataStreamReadAll(empty, nullptr), 0u);

    Ptr<TestStream> failing = MakeStream(bytes);
    failing->mFailReads = true;
    BinaryBuffer failed;
    EXPECT_EQ(DataStreamReadAll(failed, Ptr<DataStream>(failing.Get())), 0u);
    // A failed read must leave no data size behind, so a caller cannot take the buffer for 1000
    // valid bytes.
    EXPECT_EQ(failed.GetDataSize(), 0);
}
