// DataStreamSubStream: the range arithmetic of views (visible size, cut and moved requests and
// copies, saturation at the 64-bit end) and sub-ranges of views made over the parent.
#include "Resources/Streams/DataStreamSubStream.h"

#include "DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamNull.h"
#include "Resources/Streams/DataStreamWindow.h"

#include <gtest/gtest.h>

namespace {

// Builds the view through its constructor, not through CreateSubStream, so that start and limit
// arrive unclipped. That allows a start past the parent's end, and a limit of 0, which means no
// limit.
Ptr<DataStream> View(const Ptr<DataStream>& parent, uint64_t start, uint64_t limit) {
    return Ptr<DataStream>(new DataStreamSubStream(parent->GetResourceAddress(), parent, start, limit));
}

} // namespace

// The bytes a view shows: what lies between its start and the end, at most its limit; nothing
// for a start past the end.
TEST(DataStreamRangeHelpers, BytesRemaining) {
    struct Case {
        uint64_t mEnd, mPosition, mLimit, mExpected;
    };
    // The columns are end, position, limit and result. {100, 20, 50} has 80 bytes left and the
    // limit cuts them to 50; limits 80 and 81 sit on either side of that border and both give 80.
    // In {10, 20, 0} a bare unsigned 10 - 20 would wrap to a huge size, so the helper has to yield
    // 0 there.
    const Case cases[] = {
        {10, 20, 0, 0},    {10, 20, 5, 0},    {100, 20, 0, 80}, {100, 20, 50, 50},
        {100, 20, 80, 80}, {100, 20, 81, 80}, {100, 100, 0, 0}, {~uint64_t{0}, 0, 0, ~uint64_t{0}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(BytesRemaining(test.mEnd, test.mPosition, test.mLimit), test.mExpected)
            << test.mEnd << " " << test.mPosition << " " << test.mLimit;
    }
}

// A stream made of others is of kind 4 and reports, as its underlying kind, its first part's
// own kind, or the first part's underlying kind when that part is made of others too.
TEST(DataStreamRangeHelpers, InheritStreamKind) {
    struct Case {
        int32_t mChildKind, mChildSubKind, mExpectedSubKind;
    };
    // In the memory row the child's sub-kind 7 must be ignored, since that child is not composite.
    // In the last row a composite child has -1 as its sub-kind, and this is passed on unchanged.
    const Case cases[] = {
        {DataStreamInfo::kKindFile, -1, DataStreamInfo::kKindFile},
        {DataStreamInfo::kKindMemory, 7, DataStreamInfo::kKindMemory},
        {DataStreamInfo::kKindComposite, DataStreamInfo::kKindMemory, DataStreamInfo::kKindMemory},
        {DataStreamInfo::kKindComposite, -1, -1},
    };
    for (const Case& test : cases) {
        DataStreamInfo child;
        child.mKind = test.mChildKind;
        child.mSubKind = test.mChildSubKind;
        DataStreamInfo info;
        info.mSize = 33;
        InheritStreamKind(info, child);
        EXPECT_EQ(info.mKind, DataStreamInfo::kKindComposite);
        EXPECT_EQ(info.mSubKind, test.mExpectedSubKind) << test.mChildKind << " " << test.mChildSubKind;
        EXPECT_EQ(info.mSize, 33u) << "only the kind words change";
    }
}

class DataStreamSubStreamTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        mBytes = Pattern(120);
        mParent = MakeStream(mBytes, DataStreamInfo::kKindFile);
        mParentStream = mParent.Get();
    }
    // Both references to the parent are dropped before the base fixture is torn down, the reverse
    // of the order in SetUp.
    void TearDown() override {
        mParentStream = nullptr;
        mParent = nullptr;
        StreamJobFixture::TearDown();
    }

    std::vector<uint8_t> mBytes;
    // The same object is held twice: this pointer gives access to the test double's own members,
    // such as Bytes and mReadLengths, while mParentStream has the type that View takes.
    Ptr<TestStream> mParent;
    Ptr<DataStream> mParentStream;
};

TEST_F(DataStreamSubStreamTest, VisibleSizeAndKindComeFromTheParent) {
    const struct {
        uint64_t start;
        uint64_t limit;
        uint64_t size;
    } cases[] = {{50, 100, 70}, {50, 0, 70}, {10, 20, 20}, {120, 0, 0}, {200, 5, 0}, {0, 0, 120}};
    // The parent has 120 bytes. Start 50 leaves 70, so limit 100 changes nothing; start 10 leaves
    // 110, which limit 20 cuts to 20; start 200 is past the end and shows 0 even with limit 5.
    for (const auto& c : cases) {
        DataStreamInfo info;
        View(mParentStream, c.start, c.limit)->GetInfo(info, DataStreamInfo::kQuerySize);
        EXPECT_EQ(info.mSize, c.size) << c.start << " " << c.limit;
        EXPECT_EQ(info.mKind, DataStreamInfo::kKindFile);
    }
}

TEST_F(DataStreamSubStreamTest, RequestsAreCutToTheViewAndMoved) {
    Ptr<DataStream> view = View(mParentStream, 10, 100);
    const struct {
        uint64_t offset;
        uint32_t length;
        uint32_t done;
    } cases[] = {{0, 10, 10}, {95, 20, 5}, {100, 20, 0}, {~uint64_t{0} - 3, 20, 0}};
    // The view ends at its offset 100, so a request for 20 bytes at 95 gets 5, taken from parent
    // offset 105. The last offset is 2^64 - 4: adding the length 20 wraps to 16, so a range check
    // on that sum would wrongly accept the request.
    for (const auto& c : cases) {
        uint8_t buffer[20] = {};
        DataStreamOp read;
        read.mpBuffer = buffer;
        read.mLength = c.length;
        read.mOffset = c.offset;
        ASSERT_TRUE(view->Read(read)) << c.offset;
        EXPECT_EQ(read.mDoneCount, c.done) << c.offset;
        // Skipping the empty results also keeps the offset near 2^64 out of the iterator
        // arithmetic below.
        if (c.done != 0) {
            EXPECT_TRUE(
                std::equal(buffer, buffer + c.done, mBytes.begin() + 10 + static_cast<long>(c.offset)));
        }
    }
    // An unlimited view at a start near the 64-bit end never wraps around to offset 0.
    Ptr<DataStream> far = View(mParentStream, ~uint64_t{0} - 1, 0);
    uint8_t buffer[4];
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mLength = 4;
    // The view starts at 2^64 - 2, so adding 8 would wrap to 6, an offset inside the 120-byte
    // parent; a wrapped read would report 4 bytes instead of 0.
    read.mOffset = 8;
    ASSERT_TRUE(far->Read(read));
    EXPECT_EQ(read.mDoneCount, 0u);
}

TEST_F(DataStreamSubStreamTest, WritesAndAsyncReadsForwardToTheParent) {
    Ptr<DataStream> view = View(mParentStream, 10, 20);
    uint8_t data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    DataStreamOp write;
    write.mpBuffer = data;
    write.mLength = 8;
    // View offset 16 is parent offset 26, and the view ends at parent offset 30, so 4 of the 8
    // bytes fit. The checks below look at both ends of the written range and at the neighbours 25
    // and 30, which must keep their old bytes.
    write.mOffset = 16;
    ASSERT_TRUE(view->Write(write));
    EXPECT_EQ(write.mDoneCount, 4u);
    const std::vector<uint8_t> after = mParent->Bytes();
    EXPECT_EQ(after[25], mBytes[25]);
    EXPECT_EQ(after[26], 9);
    EXPECT_EQ(after[29], 9);
    EXPECT_EQ(after[30], mBytes[30]);

    // No buffer is set, so the bytes are read from the one in the job's result. The request covers
    // parent bytes 10 to 17, which the write above did not touch, so mBytes still describes them.
    DataStreamOp read;
    read.mLength = 8;
    read.mOffset = 0;
    JobHandle<DataStreamOp> handle = view->AsyncRead(read);
    ASSERT_EQ(JobScheduler::WaitForJobs(handle), 0);
    const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->mDoneCount, 8u);
    EXPECT_TRUE(std::equal(result->mpBuffer, result->mpBuffer + 8, mBytes.begin() + 10));
}

TEST_F(DataStreamSubStreamTest, CopiesReachTheParentCutAndMoved) {
    Ptr<DataStream> view = View(mParentStream, 10, 100);
    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp copy;
    copy.mpDestStream = dest.Get();
    // From view offset 90 there are 10 bytes left, at parent offset 100. The parent itself has 20
    // there, so an uncut request would copy too much. The recorded read length of 10 shows that
    // the cut happens before the parent is asked.
    copy.mSrcOffset = 90;
    copy.mLength = 50;
    ASSERT_TRUE(view->Copy(copy));
    EXPECT_EQ(copy.mCopiedCount, 10u);
    EXPECT_EQ(mParent->mReadLengths.front(), 10u);
    EXPECT_EQ(dest->Bytes(), std::vector<uint8_t>(mBytes.begin() + 100, mBytes.begin() + 110));

    // Offset 100 is exactly the view's end and maps to parent offset 110, where the parent still
    // has 10 bytes that must stay hidden. The copy counts as a success and does not write to the
    // destination at all.
    for (uint64_t offset : {uint64_t{100}, uint64_t{150}}) {
        Ptr<TestStream> none = MakeStream();
        DataStreamCopyOp past;
        past.mpDestStream = none.Get();
        past.mSrcOffset = offset;
        past.mLength = 50;
        EXPECT_TRUE(view->Copy(past));
        EXPECT_EQ(past.mCopiedCount, 0u);
        EXPECT_EQ(none->mWriteCalls.load(), 0);
    }
}

TEST_F(DataStreamSubStreamTest, SubRangesOfAViewAreClippedViewsOfTheParent) {
    Ptr<DataStream> outer = View(mParentStream, 10, 100);
    const struct {
        uint64_t offset;
        uint64_t length;
        uint64_t start;
        uint64_t limit;
    } cases[] = {{5, 20, 15, 20}, {50, 0, 60, 50}, {50, 100, 60, 50}, {0, 0, 10, 100}};
    // A length of 0 asks for the rest of the view: at offset 50 the limit becomes 100 - 50 = 50,
    // and a requested 100 is clipped to the same value. Starts add up, 10 + 50 = 60, because the
    // new view refers to the parent directly instead of stacking on the outer view.
    for (const auto& c : cases) {
        Ptr<DataStream> inner = outer->CreateSubStream(c.offset, c.length);
        auto* sub = dynamic_cast<DataStreamSubStream*>(inner.Get());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetParent().Get(), mParentStream.Get());
        EXPECT_EQ(sub->GetStart(), c.start);
        EXPECT_EQ(sub->GetLimit(), c.limit);
    }
    // A range wholly past the view is empty rather than unlimited.
    for (uint64_t offset : {uint64_t{100}, uint64_t{500}}) {
        // At offset 100 the remaining limit is 0, which a view would take as no limit: start 110
        // with limit 0 would show the parent's last 10 bytes. Hence a null stream is expected
        // here.
        Ptr<DataStream> empty = outer->CreateSubStream(offset, 0);
        EXPECT_NE(dynamic_cast<DataStreamNull*>(empty.Get()), nullptr);
        EXPECT_EQ(empty->GetSize(), 0u);
    }
    // Without a limit the combined range is the plain sum.
    Ptr<DataStream> open = View(mParentStream, 10, 0)->CreateSubStream(20, 0);
    // The start is 10 + 20 = 30, which leaves 90 of the 120 bytes.
    EXPECT_EQ(open->GetSize(), 90u);
}

TEST_F(DataStreamSubStreamTest, TheViewHoldsItsParent) {
    // The count is taken first because the fixture's own parent is already alive; the test
    // compares with this value, not with 0.
    const int32_t live = LiveTestStreams().load();
    Ptr<DataStream> view;
    {
        Ptr<TestStream> parent = MakeStream(Pattern(8));
        // After this block the view holds the sole reference to the parent, so the size query
        // below, 8 - 2 = 6, works only if the view keeps it alive.
        view = View(Ptr<DataStream>(parent.Get()), 2, 0);
    }
    EXPECT_EQ(view->GetSize(), 6u);
    view = nullptr;
    EXPECT_EQ(LiveTestStreams().load(), live);
}
