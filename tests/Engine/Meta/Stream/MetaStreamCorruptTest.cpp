// MetaStream over corrupt files: a table of hand-made inputs, each of which must give a clean
// failure — a refused attach, or a read that reports its error — and never a crash, an
// out-of-range read or a large allocation (the sanitizer builds watch the last two).
#include "MetaStreamTestSupport.h"

#include "Core/Symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace meta_stream_corrupt_test {

using namespace metastream_test;

class MetaStreamCorruptTest : public StreamJobFixture {};

Bytes Current(uint32_t size1, uint32_t size2 = 0, uint32_t size3 = 0, uint32_t count = 0) {
    Bytes file;
    file.Magic("6VSM").U32(size1).U32(size2).U32(size3).U32(count);
    return file;
}

struct HeaderCase {
    const char* mName;
    std::vector<uint8_t> mFile;
};

TEST_F(MetaStreamCorruptTest, HeadersThatCannotBeAttached) {
    const std::vector<HeaderCase> cases = {
        {"three bytes", {'6', 'V', 'S'}},
        {"empty", {}},
        {"unknown magic", Bytes().Magic("7VSM").Zeros(16).mData},
        {"magic only", Bytes().Magic("6VSM").mData},
        {"sizes cut short", Bytes().Magic("6VSM").U32(0).U32(0).mData},
        {"no class count", Bytes().Magic("6VSM").U32(0).U32(0).U32(0).mData},
        {"1001 classes", Current(0, 0, 0, 1001).Zeros(1001 * 12).mData},
        {"negative class count", Current(0, 0, 0, 0xFFFFFFFF).Zeros(64).mData},
        {"class table cut short", Current(0, 0, 0, 5).Zeros(2 * 12).mData},
        {"section 1 past the end", Current(100).Zeros(99).mData},
        {"sections past the end together", Current(10, 10, 10).Zeros(29).mData},
        {"largest sizes", Current(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF).Zeros(8).mData},
        {"section 3 larger than the file", Current(0, 0, 1000).Zeros(8).mData},
        {"version 4: section 2 underflows section 1",
         Bytes().Magic("4VSM").U32(50).U32(0).U32(0).Zeros(10).mData},
        {"version 4: sections 2 and 3 underflow", Bytes().Magic("4VSM").U32(8).U32(8).U32(0).Zeros(10).mData},
        {"version 1: name longer than the file", Bytes().Magic("NIBM").U32(1).U32(0xFFFFFFF0).U32(0).mData},
        {"version 1: name cut short", Bytes().Magic("NIBM").U32(1).Str("int").mData},
        {"version 3: legacy word missing", Bytes().Magic("MOCM").Raw({1, 2}).mData},
        {"compressed section 1 is no container", Current(0x80000000u | 16).Zeros(16).mData},
        {"compressed section 3 is no container",
         Current(0, 0, 0x80000000u | 12).Raw(Bytes().Magic("ZCVC").Zeros(8).mData).mData},
    };
    for (const HeaderCase& test : cases) {
        SCOPED_TRACE(test.mName);
        MetaStream meta;
        EXPECT_FALSE(meta.Attach(StreamOf(test.mFile), MetaStream::eMetaStream_Read, nullptr));
        // The partly set-up stream is still closed cleanly.
        meta.Close();
        EXPECT_EQ(meta.GetFrameCount(), 0);
        uint64_t missing = 0;
        MetaStream partial;
        EXPECT_FALSE(partial.AttachPartial(StreamOf(test.mFile), StreamOf(test.mFile), missing));
        EXPECT_EQ(missing, 0u);
    }
}

struct ReadCase {
    const char* mName;
    std::vector<uint8_t> mSection;
    // Reads the section; returns false when the read itself reported the failure.
    std::function<bool(MetaStream&)> mRead;
};

TEST_F(MetaStreamCorruptTest, ContentThatFailsToRead) {
    const std::vector<ReadCase> cases = {
        {"block length below 4", Bytes().U32(3).Zeros(8).mData,
         [](MetaStream& meta) { return meta.BeginBlock(); }},
        {"block length 0", Bytes().U32(0).Zeros(8).mData, [](MetaStream& meta) { return meta.BeginBlock(); }},
        {"block past its section", Bytes().U32(13).Zeros(8).mData,
         [](MetaStream& meta) { return meta.BeginBlock(); }},
        {"block length cut short", Bytes().U8(4).U8(0).mData,
         [](MetaStream& meta) { return meta.BeginBlock(); }},
        {"inner block past the outer section", Bytes().U32(12).U32(0xFFFFFFFF).Zeros(4).mData,
         [](MetaStream& meta) { return meta.BeginBlock() && meta.BeginBlock(); }},
        // Inside a block reads stop at its end, and the block's end is where the read goes on.
        {"value past its block", Bytes().U32(4).U32(7).mData,
         [](MetaStream& meta) {
             uint32_t value = 0xAAAAAAAA;
             const bool read = meta.BeginBlock() && meta.SerializeUInt32(&value) == 4;
             EXPECT_EQ(value, 0xAAAAAAAAu);
             EXPECT_EQ(meta.EndBlock(), 4u);
             return read;
         }},
        {"string past its block", Bytes().U32(8).U32(5).Raw({'h', 'e', 'l', 'l', 'o'}).mData,
         [](MetaStream& meta) {
             String text("kept");
             const bool read = meta.BeginBlock() && meta.SerializeString(&text) != 0;
             EXPECT_EQ(text, "kept");
             EXPECT_EQ(meta.EndBlock(), 8u);
             EXPECT_EQ(meta.GetBytesRead(), 8u);
             return read;
         }},
        {"inner block past its outer block", Bytes().U32(8).U32(12).Zeros(8).mData,
         [](MetaStream& meta) {
             const bool opened = meta.BeginBlock() && meta.BeginBlock();
             meta.EndBlock();
             EXPECT_EQ(meta.EndBlock(), 8u);
             return opened;
         }},
        {"string past its section", Bytes().U32(100).Raw({'a', 'b'}).mData,
         [](MetaStream& meta) {
             String text("kept");
             const bool read = meta.SerializeString(&text) != 0;
             EXPECT_EQ(text, "kept");
             return read;
         }},
        {"huge string length", Bytes().U32(0xFFFFFFFF).mData,
         [](MetaStream& meta) {
             String text;
             return meta.SerializeString(&text) != 0;
         }},
        {"value past its section", Bytes().U8(1).U8(2).mData,
         [](MetaStream& meta) {
             uint32_t value = 0xAAAAAAAA;
             return meta.SerializeUInt32(&value) == 4;
         }},
        {"nested stream with a bad magic", Bytes().Magic("XXXX").Zeros(16).mData,
         [](MetaStream& meta) {
             const bool begun = meta.BeginNestedStream();
             EXPECT_EQ(meta.GetFrameCount(), 1); // the frame it pushed was popped
             EXPECT_EQ(meta.GetPos(), 0u);
             return begun;
         }},
        {"nested stream claiming more than the parent holds", Current(64).Zeros(8).mData,
         [](MetaStream& meta) {
             const bool begun = meta.BeginNestedStream();
             EXPECT_EQ(meta.GetFrameCount(), 1);
             return begun;
         }},
    };
    for (const ReadCase& test : cases) {
        SCOPED_TRACE(test.mName);
        const std::vector<uint8_t> file =
            Current(static_cast<uint32_t>(test.mSection.size())).Raw(test.mSection).mData;
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        EXPECT_FALSE(test.mRead(meta));
        EXPECT_TRUE(meta.HasReadError());
        EXPECT_LE(meta.GetPos(), meta.GetSize());
        // Closing blocks that were refused stays within the section.
        meta.EndBlock();
        meta.EndBlock();
        EXPECT_LE(meta.GetPos(), meta.GetSize());
        meta.Close();
    }
}

TEST_F(MetaStreamCorruptTest, AShortDeliveryFailsOnlyTheReadsThatNeedMore) {
    // A section of 600 bytes over a stream that gives at most 100 bytes per request: what the
    // buffer reads ahead comes back short, which fails nothing and counts no stale byte; a read
    // that needs more bytes at once than arrive fails.
    const std::vector<uint8_t> pattern = Pattern(600);
    const std::vector<uint8_t> file = Current(600).Raw(pattern).mData;
    Ptr<TestStream> source(new TestStream(file));
    source->mReadCap = 100;
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(Ptr<DataStream>(source.Get()), MetaStream::eMetaStream_Read, nullptr));
    uint8_t first[4] = {};
    EXPECT_EQ(meta.SerializeBytes(first, 4), 4u);
    EXPECT_TRUE(std::equal(first, first + 4, pattern.begin()));
    EXPECT_FALSE(meta.HasReadError());
    std::vector<uint8_t> bulk(596);
    EXPECT_EQ(meta.SerializeBytes(bulk.data(), 596), 0u);
    EXPECT_TRUE(meta.HasReadError());
}

TEST_F(MetaStreamCorruptTest, FailingStreamIsAFailedRead) {
    const std::vector<uint8_t> file = Current(8).U32(1).U32(2).mData;
    Ptr<TestStream> source(new TestStream(file));
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(Ptr<DataStream>(source.Get()), MetaStream::eMetaStream_Read, nullptr));
    source->mFailReads = true;
    uint32_t value = 0;
    EXPECT_EQ(meta.SerializeUInt32(&value), 0u);
    EXPECT_TRUE(meta.HasReadError());
}

} // namespace meta_stream_corrupt_test
