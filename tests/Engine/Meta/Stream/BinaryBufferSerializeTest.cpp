// The stream form of binary buffers: the count then the bytes, and bad counts failing cleanly.
#include "MetaSerializeTestTypes.h"

#include <gtest/gtest.h>

namespace meta_serialize_test {

using namespace MetaSerializeTestSupport;

class BinaryBufferSerializeTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(BinaryBufferSerializeTest, CountThenBytesRoundTrip) {
    MetaClassDescription* description = GetMetaClassDescription<BinaryBuffer>();
    // The described member is the buffer's size.
    MetaMemberDescription* size = MetaClassDescription::FindMember(description, "mDataSize");
    ASSERT_NE(size, nullptr);
    const uint8_t bytes[] = {1, 2, 3};
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.SetData(3, bytes, 16));
    int32_t described = 0;
    std::memcpy(&described, reinterpret_cast<const char*>(&buffer) + size->mOffset, 4);
    EXPECT_EQ(described, 3);

    const WriteResult written = Write(&buffer, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{3, 0, 0, 0, 1, 2, 3}));
    BinaryBuffer read;
    ASSERT_TRUE(read.SetData(8, nullptr, 16));
    EXPECT_EQ(Read(written.mFile, &read, description).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetDataSize(), 3);
    EXPECT_EQ(std::memcmp(read.GetData(), bytes, 3), 0);
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);

    BinaryBuffer empty;
    const WriteResult emptyFile = Write(&empty, description);
    EXPECT_EQ(Section1(emptyFile.mFile), (ByteVector{0, 0, 0, 0}));
    EXPECT_EQ(Read(emptyFile.mFile, &read, description).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.GetDataSize(), 0);
    EXPECT_EQ(read.GetData(), nullptr);
}

// A count that cannot be honoured empties the buffer, moves past what there is and reports 3;
// nothing is allocated for bytes the section does not hold.
TEST_F(BinaryBufferSerializeTest, BadCountsFailCleanly) {
    MetaClassDescription* description = GetMetaClassDescription<BinaryBuffer>();
    const ByteVector cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF},    // -1
        {100, 0, 0, 0, 1, 2, 3},     // more than the section holds
        {0xFF, 0xFF, 0xFF, 0x7F, 1}, // 2 GB - 1
        {0, 0, 0, 0x80},             // the most negative count
    };
    for (const ByteVector& section1 : cases) {
        SCOPED_TRACE(section1.size());
        BinaryBuffer buffer;
        ASSERT_TRUE(buffer.SetData(2, nullptr, 16));
        const ReadResult read = Read(MakeFile({}, section1), &buffer, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Failed);
        EXPECT_EQ(buffer.GetDataSize(), 0);
        EXPECT_EQ(buffer.GetData(), nullptr);
    }
}

// A section that ends before or inside the size word gave no size: the read fails, even into
// an empty buffer, whose own size 0 would otherwise stand for the file's.
TEST_F(BinaryBufferSerializeTest, ASizeWordCutShortFails) {
    MetaClassDescription* description = GetMetaClassDescription<BinaryBuffer>();
    const ByteVector cases[] = {{}, {0}, {3, 0, 0}};
    for (const ByteVector& section1 : cases) {
        SCOPED_TRACE(section1.size());
        BinaryBuffer buffer;
        const ReadResult read = Read(MakeFile({}, section1), &buffer, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Failed);
        EXPECT_EQ(buffer.GetDataSize(), 0);
    }
}

} // namespace meta_serialize_test
