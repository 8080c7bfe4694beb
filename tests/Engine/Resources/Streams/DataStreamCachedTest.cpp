// DataStreamCached: reads served by a live in-memory copy that covers them, the switch to the
// source when the copy dies or a write goes through the view, and sub-ranges of cached views.
// The copy here deliberately holds different bytes from the source, so every read shows
// where it was served from.
#include "Resources/Streams/DataStreamCached.h"

#include "DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/Streams/DataStreamSubStream.h"

#include <gtest/gtest.h>

// Checks where a cached view gets its bytes by giving the source and its in-memory copy different
// contents. SetUp makes a 100-byte source and a 60-byte copy, and MakeView joins them into a view
// that holds the copy only weakly. A test can therefore end the copy's life by clearing mCache
// while the view stays in use. ReadBytes then returns what the view delivered, to be compared with
// one set of bytes or the other.
class DataStreamCachedTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        mSourceBytes = Pattern(100, 1);
        mCacheBytes = Pattern(60, 2);
        mSource = MakeStream(mSourceBytes, DataStreamInfo::kKindFile);
        // This is the same object as mSource under its base type: the view is built from this
        // pointer, while mSource gives access to the call counters.
        mSourceStream = mSource.Get();
        mCache = CreateMemoryStream(Symbol("cache"), nullptr);
        DataStreamOp fill;
        fill.mpBuffer = mCacheBytes.data();
        fill.mLength = static_cast<uint32_t>(mCacheBytes.size());
        ASSERT_TRUE(mCache->Write(fill));
    }
    void TearDown() override {
        mCache = nullptr;
        mSourceStream = nullptr;
        mSource = nullptr;
        StreamJobFixture::TearDown();
    }

    // Start and limit are in source offsets and bytes. The tests pass a limit of 0 for a view that
    // is not cut short.
    Ptr<DataStream> MakeView(uint64_t start, uint64_t limit) {
        return Ptr<DataStream>(new DataStreamCached(mSourceStream->GetResourceAddress(), mSourceStream,
                                                    WeakPtr<DataStream>(mCache.Get()), start, limit));
    }

    // Reads length bytes at offset through stream and returns them (checking success).
    std::vector<uint8_t> ReadBytes(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length) {
        std::vector<uint8_t> buffer(length);
        DataStreamOp read;
        read.mpBuffer = buffer.data();
        read.mLength = length;
        read.mOffset = offset;
        EXPECT_TRUE(stream->Read(read));
        // Shrinking to the count delivered lets a caller see a clipped read from the size of the
        // result.
        buffer.resize(read.mDoneCount);
        return buffer;
    }

    std::vector<uint8_t> mSourceBytes;
    std::vector<uint8_t> mCacheBytes;
    Ptr<TestStream> mSource;
    Ptr<DataStream> mSourceStream;
    Ptr<DataStream> mCache;
};

TEST_F(DataStreamCachedTest, ReadsComeFromTheCopyOnlyWhenItCoversThem) {
    Ptr<DataStream> view = MakeView(10, 80);
    // This is the size of the whole copy, not the 50 bytes of it that lie beyond the view's start.
    EXPECT_EQ(static_cast<DataStreamCached*>(view.Get())->GetCachedSize(), 60u);

    // View offset 5 is source offset 15: inside the copy.
    EXPECT_EQ(ReadBytes(view, 5, 10),
              std::vector<uint8_t>(mCacheBytes.begin() + 15, mCacheBytes.begin() + 25));
    // No read reached the source, so the copy alone served the request.
    EXPECT_EQ(mSource->mReadCalls.load(), 0);
    // Ends at source offset 70, past the copy's 60 bytes: the source answers.
    EXPECT_EQ(ReadBytes(view, 40, 20),
              std::vector<uint8_t>(mSourceBytes.begin() + 50, mSourceBytes.begin() + 70));
    // Cut to the view's 80 bytes.
    EXPECT_EQ(ReadBytes(view, 75, 20).size(), 5u);

    DataStreamInfo info;
    view->GetInfo(info, DataStreamInfo::kQuerySize);
    // Size and kind describe the view of the source: 90 bytes follow offset 10, cut to 80, and the
    // kind is the source's file kind although a memory copy is present.
    EXPECT_EQ(info.mSize, 80u);
    EXPECT_EQ(info.mKind, DataStreamInfo::kKindFile);
}

TEST_F(DataStreamCachedTest, ADeadCopyIsNotUsed) {
    Ptr<DataStream> view = MakeView(0, 0);
    mCache = nullptr;
    EXPECT_EQ(ReadBytes(view, 0, 10), std::vector<uint8_t>(mSourceBytes.begin(), mSourceBytes.begin() + 10));
}

TEST_F(DataStreamCachedTest, AWriteThroughTheViewSwitchesItToTheSource) {
    Ptr<DataStream> view = MakeView(0, 0);
    // Reading first proves that the copy was in use before the write.
    EXPECT_EQ(ReadBytes(view, 0, 4), std::vector<uint8_t>(mCacheBytes.begin(), mCacheBytes.begin() + 4));
    uint8_t data[4] = {1, 2, 3, 4};
    DataStreamOp write;
    write.mpBuffer = data;
    write.mLength = 4;
    ASSERT_TRUE(view->Write(write));
    // The copy itself is still alive, since mCache holds it. The view has stopped using it because
    // it lacks the new bytes.
    EXPECT_EQ(static_cast<DataStreamCached*>(view.Get())->GetCachedSize(), 0u);
    EXPECT_EQ(ReadBytes(view, 0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(DataStreamCachedTest, AsyncReadsGoToTheSource) {
    // Source offsets 10 to 13 lie inside the copy, so a synchronous read here could be served from
    // it. The result must still hold the source's bytes.
    Ptr<DataStream> view = MakeView(10, 0);
    DataStreamOp read;
    // No buffer is given; the bytes are read from the buffer in the job's result.
    read.mLength = 4;
    JobHandle<DataStreamOp> handle = view->AsyncRead(read);
    ASSERT_EQ(JobScheduler::WaitForJobs(handle), 0);
    const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->mDoneCount, 4u);
    EXPECT_TRUE(std::equal(result->mpBuffer, result->mpBuffer + 4, mSourceBytes.begin() + 10));
}

TEST_F(DataStreamCachedTest, SubRangesStayCachedWhileTheCopyLives) {
    Ptr<DataStream> view = MakeView(10, 80);
    Ptr<DataStream> sub = view->CreateSubStream(20, 0);
    auto* cached = dynamic_cast<DataStreamCached*>(sub.Get());
    ASSERT_NE(cached, nullptr);
    // Starts add up, 10 + 20 = 30, and a length of 0 takes what is left of the parent's limit, 80
    // - 20 = 60.
    EXPECT_EQ(cached->GetStart(), 30u);
    EXPECT_EQ(cached->GetLimit(), 60u);
    EXPECT_EQ(ReadBytes(sub, 0, 4), std::vector<uint8_t>(mCacheBytes.begin() + 30, mCacheBytes.begin() + 34));
    sub->Validate();

    mCache = nullptr;
    // With the copy dead, the same view hands out a plain sub-stream instead. It sits directly on
    // the source, at 10 + 20 = 30, rather than on top of the cached view.
    Ptr<DataStream> plain = view->CreateSubStream(20, 10);
    auto* subStream = dynamic_cast<DataStreamSubStream*>(plain.Get());
    ASSERT_NE(subStream, nullptr);
    EXPECT_EQ(subStream->GetParent().Get(), mSourceStream.Get());
    EXPECT_EQ(subStream->GetStart(), 30u);
    EXPECT_EQ(subStream->GetLimit(), 10u);
}
