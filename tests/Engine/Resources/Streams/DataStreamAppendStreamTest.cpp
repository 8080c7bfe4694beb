// DataStreamAppendStream: locating positions across parts, reads and copies that span parts,
// the composite information record, and flattening when append streams are combined.
#include "Resources/Streams/DataStreamAppendStream.h"

#include "DataStreamTestDouble.h"

#include <gtest/gtest.h>

// Builds append streams from in-memory test parts and checks how they locate, read, copy and
// describe the joined bytes. Make gives each part its own pattern and records the part in mParts
// and its bytes in mAll, so a test can compare a result with the expected run of bytes and look at
// the calls each part received. Both records grow with each Make call and are not reset between
// calls. An offset in mAll therefore equals a stream offset only for the first stream a test
// makes.
class DataStreamAppendStreamTest : public StreamJobFixture {
protected:
    // An append stream of test streams with the given sizes; part i holds Pattern(size, i + 1).
    Ptr<DataStream> Make(std::initializer_list<uint32_t> sizes,
                         int32_t firstKind = DataStreamInfo::kKindFile) {
        Ptr<DataStream> stream(new DataStreamAppendStream(ResourceAddress()));
        auto* append = static_cast<DataStreamAppendStream*>(stream.Get());
        uint32_t seed = 1;
        for (uint32_t size : sizes) {
            std::vector<uint8_t> bytes = Pattern(size, seed);
            mAll.insert(mAll.end(), bytes.begin(), bytes.end());
            // Only the first part takes firstKind and the rest are memory streams, so a test can
            // tell which part the composite took its sub-kind from.
            Ptr<TestStream> part = MakeStream(bytes, seed == 1 ? firstKind : DataStreamInfo::kKindMemory);
            mParts.push_back(part);
            EXPECT_TRUE(append->AddPart(Ptr<DataStream>(part.Get())));
            ++seed;
        }
        return stream;
    }

    void TearDown() override {
        // The parts are released before the base fixture is torn down.
        mParts.clear();
        StreamJobFixture::TearDown();
    }

    std::vector<uint8_t> mAll;
    std::vector<Ptr<TestStream>> mParts;
};

TEST_F(DataStreamAppendStreamTest, ReadsLocateTheirPartAndSpanParts) {
    Ptr<DataStream> stream = Make({5, 7});
    // The stream holds 12 bytes. {3, 5} takes 2 bytes from the first part and 3 from the second;
    // {10, 10} finds only 2 bytes left. Starting at or past the end is a success with a count of
    // 0, not a failure.
    const struct {
        uint64_t offset;
        uint32_t length;
        uint32_t done;
    } cases[] = {{6, 4, 4}, {20, 4, 0}, {0, 12, 12}, {3, 5, 5}, {10, 10, 2}, {12, 1, 0}};
    for (const auto& c : cases) {
        uint8_t buffer[16] = {};
        DataStreamOp read;
        read.mpBuffer = buffer;
        read.mLength = c.length;
        read.mOffset = c.offset;
        ASSERT_TRUE(stream->Read(read)) << c.offset;
        EXPECT_EQ(read.mDoneCount, c.done) << c.offset;
        EXPECT_TRUE(std::equal(buffer, buffer + c.done, mAll.begin() + static_cast<long>(c.offset)));
    }
    // Offset 6, 4 bytes: one read of the second part at its offset 1.
    EXPECT_EQ(mParts[0]->mReadLengths.size(), 2u); // only {0, 12} and {3, 5} touch the first part
    // This relies on {6, 4} being the first case: front() is the earliest read to reach the second
    // part, so reordering the table changes it.
    EXPECT_EQ(mParts[1]->mReadLengths.front(), 4u);
}

TEST_F(DataStreamAppendStreamTest, FailedOrShortPartReadsFail) {
    Ptr<DataStream> stream = Make({5, 7});
    // A 12-byte read needs 5 bytes from the first part and 7 from the second. With the cap at 2
    // the second part comes up short, which must fail the whole read rather than pass as a clipped
    // one.
    mParts[1]->mReadCap = 2;
    uint8_t buffer[12];
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mLength = 12;
    EXPECT_FALSE(stream->Read(read));

    mParts[1]->mReadCap = UINT64_MAX;
    mParts[1]->mFailReads = true;
    // The op is used again, so the count left by the failed attempt is cleared first.
    read.mDoneCount = 0;
    EXPECT_FALSE(stream->Read(read));
    // The first part alone still reads.
    read.mLength = 5;
    // The second part is still set to fail. The read ends exactly on the boundary at 5, so it
    // succeeds only if that part is left alone.
    EXPECT_TRUE(stream->Read(read));
    EXPECT_EQ(read.mDoneCount, 5u);
}

TEST_F(DataStreamAppendStreamTest, IsReadOnly) {
    Ptr<DataStream> stream = Make({5});
    uint8_t byte = 1;
    DataStreamOp write;
    write.mpBuffer = &byte;
    write.mLength = 1;
    EXPECT_FALSE(stream->Write(write));
    // The refusal comes from the append stream itself; no write is passed down to the part.
    EXPECT_EQ(mParts[0]->mWriteCalls.load(), 0);
}

TEST_F(DataStreamAppendStreamTest, InfoIsTheSumWithTheFirstPartsKind) {
    Ptr<DataStream> stream = Make({5, 7, 9});
    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kQuerySize);
    EXPECT_EQ(info.mSize, 21u);
    EXPECT_EQ(info.mKind, DataStreamInfo::kKindComposite);
    EXPECT_EQ(info.mSubKind, DataStreamInfo::kKindFile);

    // A composite first part gives its own sub-kind.
    Ptr<DataStream> outer(new DataStreamAppendStream(ResourceAddress()));
    // The outer stream's first part is itself composite, yet the sub-kind expected below is the
    // file kind from one level further down.
    static_cast<DataStreamAppendStream*>(outer.Get())->AddPart(stream);
    DataStreamInfo nested;
    outer->GetInfo(nested, DataStreamInfo::kQuerySize);
    EXPECT_EQ(nested.mSize, 21u);
    EXPECT_EQ(nested.mSubKind, DataStreamInfo::kKindFile);

    DataStreamInfo empty;
    // With no parts the size is 0 but the kind is still composite.
    Ptr<DataStream>(new DataStreamAppendStream(ResourceAddress()))
        ->GetInfo(empty, DataStreamInfo::kQuerySize);
    EXPECT_EQ(empty.mSize, 0u);
    EXPECT_EQ(empty.mKind, DataStreamInfo::kKindComposite);
}

TEST_F(DataStreamAppendStreamTest, CombiningAppendStreamsFlattensTheirParts) {
    Ptr<DataStream> ab = Make({1, 2});
    Ptr<DataStream> cd = Make({3, 4});
    Ptr<DataStream> combined;
    ab->CreateAppendStream(combined, cd);
    auto* append = dynamic_cast<DataStreamAppendStream*>(combined.Get());
    ASSERT_NE(append, nullptr);
    ASSERT_EQ(append->GetPartCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        // mParts runs on across both Make calls, so indexes 0 and 1 belong to ab and 2 and 3 to
        // cd. Comparing pointers shows that the original parts are held, not copies or nested
        // streams.
        EXPECT_EQ(append->GetPart(i).Get(), static_cast<DataStream*>(mParts[static_cast<size_t>(i)].Get()));
    }
    EXPECT_EQ(append->GetPart(4), nullptr);

    Ptr<DataStream> plus;
    ab->CreateAppendStream(plus, Ptr<DataStream>(mParts[3].Get()));
    // A plain stream counts as one part, 2 + 1 = 3. The result also shows that the first
    // combination left ab with its own two parts.
    EXPECT_EQ(static_cast<DataStreamAppendStream*>(plus.Get())->GetPartCount(), 3);
}

TEST_F(DataStreamAppendStreamTest, ManyPartsReadAsOne) {
    Ptr<DataStream> stream =
        Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23});
    EXPECT_EQ(static_cast<DataStreamAppendStream*>(stream.Get())->GetPartCount(), 23);
    std::vector<uint8_t> buffer(mAll.size());
    DataStreamOp read;
    read.mpBuffer = buffer.data();
    read.mLength = static_cast<uint32_t>(buffer.size());
    ASSERT_TRUE(stream->Read(read));
    EXPECT_EQ(buffer, mAll);
}

TEST_F(DataStreamAppendStreamTest, CopiesPartByPartWithTheFinalFlagOnTheLastPiece) {
    Ptr<DataStream> stream = Make({5, 7, 9});
    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp copy;
    copy.mpDestStream = dest.Get();
    copy.mDestOffset = 2;
    copy.mSrcOffset = 3;
    copy.mLength = 12;
    copy.mbFinal = true;
    ASSERT_TRUE(stream->Copy(copy));
    EXPECT_EQ(copy.mCopiedCount, 12u);
    const std::vector<uint8_t> bytes = dest->Bytes();
    // The 12 copied bytes land after the 2 bytes skipped by the destination offset.
    ASSERT_EQ(bytes.size(), 14u);
    EXPECT_TRUE(std::equal(bytes.begin() + 2, bytes.end(), mAll.begin() + 3));
    // 2 bytes of the first part, 7 of the second, 3 of the third.
    EXPECT_EQ(dest->mWriteLengths, (std::vector<uint32_t>{2, 7, 3}));
    // Only the last of the three writes carries the final flag, though the copy as a whole asked
    // for it.
    EXPECT_EQ(dest->mWriteFlags, (std::vector<uint16_t>{0, 0, DataStreamOp::kFlagFinal}));

    Ptr<TestStream> shortDest = MakeStream();
    shortDest->mWriteCap = 1;
    DataStreamCopyOp shortCopy;
    shortCopy.mpDestStream = shortDest.Get();
    shortCopy.mLength = 12;
    EXPECT_FALSE(stream->Copy(shortCopy));
    // The first piece is 5 bytes and the destination takes 1 of them. The copy stops there, and
    // the count still reports the byte that was delivered.
    EXPECT_EQ(shortCopy.mCopiedCount, 1u);
}
