// DataStreamNull: an empty memory-kind stream whose transfers move nothing and succeed, also
// through the job path of the base class.
#include "Resources/Streams/DataStreamNull.h"

#include "DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

class DataStreamNullTest : public StreamJobFixture {};

TEST_F(DataStreamNullTest, ReadsAndWritesNothingAndSucceeds) {
    Ptr<DataStream> stream = CreateNullStream(Symbol("empty"));
    ASSERT_NE(dynamic_cast<DataStreamNull*>(stream.Get()), nullptr);
    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kQuerySize);
    EXPECT_EQ(info.mSize, 0u);
    EXPECT_EQ(info.mKind, DataStreamInfo::kKindMemory);

    // The buffer holds non-zero bytes, so a read that cleared or filled it would show in the check
    // of buffer[0].
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mLength = 8;
    // The count starts at 99 because 0 is the expected result: a read that never set it would
    // otherwise pass unnoticed.
    read.mDoneCount = 99;
    EXPECT_TRUE(stream->Read(read));
    EXPECT_EQ(read.mDoneCount, 0u);
    EXPECT_EQ(buffer[0], 1);

    // The copy takes over the buffer and length; its count, 0 after the read, goes back to 99 for
    // the same check.
    DataStreamOp write = read;
    write.mDoneCount = 99;
    EXPECT_TRUE(stream->Write(write));
    EXPECT_EQ(write.mDoneCount, 0u);
    EXPECT_EQ(stream->GetSize(), 0u);
}
