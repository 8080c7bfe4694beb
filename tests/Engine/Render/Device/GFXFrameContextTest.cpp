#include "Render/Device/GFXFrameContext.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "GFXDevice_Null.h"
#include "Render/Effects/Binding/RenderJobCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct FrameContextTest : ::testing::Test {
    LinearHeap mHeap{0x100000};
    GFXDevice_Null mDevice;
    GFXFrameContext* mpContext = nullptr;
    int32_t mShortfall[2] = {-1, -1};
    GFXRenderStatistics mStatistics;

    void SetUp() override { mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 7u, 3u); }
    void TearDown() override { GFXFrameContext::SetParameterBufferSource(nullptr); }
    int32_t Execute(bool forced = false) {
        return mpContext->Execute(mDevice, mShortfall, mStatistics, forced, 11, 0);
    }
};

std::vector<uint32_t> gRequestedWords;
uint8_t gConstantMemory[4 * 20000];
K4EffectParameterBuffer gParameterBuffers[3];
bool ParameterBuffer(GFXFrameContext&, uint32_t words, K4EffectParameterBuffer*& buffer, void*& data) {
    gRequestedWords.push_back(words);
    buffer = &gParameterBuffers[(gRequestedWords.size() - 1) % 3];
    data = gConstantMemory;
    return true;
}

TEST_F(FrameContextTest, ConstantSpaceComesInStepsOf64Words) {
    gRequestedWords.clear();
    K4EffectParameterBuffer* buffer = nullptr;
    void* data = nullptr;
    uint32_t offset = 99;
    // No cache installed: no constant space.
    EXPECT_FALSE(mpContext->AllocateConstantSpace(buffer, data, offset, 1));
    GFXFrameContext::SetParameterBufferSource(&ParameterBuffer);
    struct Step {
        uint32_t mWords;
        uint32_t mBuffer;
        uint32_t mOffset;
    };
    const Step steps[] = {
        {0, 1, 0},                  // nothing yet, but a buffer of 8192 words to start in
        {1, 1, 0},                  // one word takes 64
        {64, 1, 64},                // exactly one step
        {65, 1, 128},               // two steps
        {0, 1, 256},                // nothing: where the next range starts
        {0, 1, 256},  {8000, 2, 0}, // no room left in the first: a new buffer
        {9000, 3, 0},               // larger than 8192 words: a buffer of its rounded size, 9024 words
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(mpContext->AllocateConstantSpace(buffer, data, offset, step.mWords)) << step.mWords;
        EXPECT_EQ(&gParameterBuffers[step.mBuffer - 1], buffer) << step.mWords;
        EXPECT_EQ(step.mOffset, offset) << step.mWords;
        EXPECT_EQ(gConstantMemory + step.mOffset * 4, data) << step.mWords;
    }
    EXPECT_EQ((std::vector<uint32_t>{8192, 8192, 9024}), gRequestedWords);
}

struct CallbackLog {
    std::vector<uint32_t> mFrames;
    std::vector<int32_t> mAnswers;
};

int32_t Answer(uint32_t frame, void* userData) {
    auto* log = static_cast<CallbackLog*>(userData);
    log->mFrames.push_back(frame);
    const int32_t answer = log->mAnswers.front();
    log->mAnswers.erase(log->mAnswers.begin());
    return answer;
}

TEST_F(FrameContextTest, GpuFrameCallbacksAnsweringTwoRunAgain) {
    CallbackLog log;
    log.mAnswers = {2, 2, 1};
    mpContext->AddGpuFrameCallback(&Answer, &log);
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(0, Execute()); // dropped after its 1
    EXPECT_EQ((std::vector<uint32_t>{11, 11, 11}), log.mFrames);
    // Any other answer fails the execution with the thread's shortfalls.
    log.mAnswers = {0, 1};
    mpContext->AddGpuFrameCallback(&Answer, &log);
    ThreadRecordFailedHeapBytes(100);
    ThreadRecordFailedDeviceBytes(4096);
    EXPECT_EQ(-1, Execute());
    EXPECT_EQ(100, mShortfall[0]);
    EXPECT_EQ(4096, mShortfall[1]);
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(0, mShortfall[0]);
    EXPECT_EQ(0, mShortfall[1]);
}

bool Rewait(RenderJobCounter* counter, void* userData) {
    ++*static_cast<int32_t*>(userData);
    counter->mbFollowUp = false;
    return true;
}

TEST_F(FrameContextTest, CounterWaitsAndCompletionCallbacks) {
    RenderJobCounter counter;
    counter.AddPending();
    counter.mbFollowUp = true;
    int32_t callbacks = 0;
    mpContext->AddCounterWait(&counter, &Rewait, &callbacks);
    EXPECT_EQ(1, Execute()); // not ready while the count is up
    counter.FinishOne(true);
    // Down, with a follow-up: back to the main thread once for the callback.
    EXPECT_EQ(-1, Execute());
    EXPECT_TRUE(mpContext->HasCompletions());
    mpContext->RunCompletionCallbacks();
    EXPECT_EQ(1, callbacks);
    // The callback answered true: the frame waits on the counter again, which is down now.
    EXPECT_EQ(0, Execute());
    EXPECT_FALSE(mpContext->HasCompletions());
}

// Creates a device buffer of its size on upload: fails past the device's memory cap.
struct BufferTarget : GFXUploadTarget {
    uint64_t mSize = 0;
    GFXBuffer mBuffer;
    std::vector<uint8_t> mReadBack;
    bool Upload(GFXDevice& device, const void* data, uint64_t byteSize) override {
        if (!mBuffer) {
            GFXBufferDesc desc;
            desc.mByteSize = mSize;
            mBuffer = device.CreateBuffer(desc, nullptr);
            if (!mBuffer) {
                ThreadRecordFailedDeviceBytes(static_cast<int64_t>(mSize));
                return false;
            }
        }
        device.UpdateBuffer(mBuffer, 0, data, byteSize);
        return true;
    }
};

TEST_F(FrameContextTest, UploadsPastTheMemoryCapRetryWithTheirShortfall) {
    mDevice.SetMemoryCap(1000);
    BufferTarget small;
    small.mSize = 16;
    BufferTarget large;
    large.mSize = 2000;
    std::memcpy(mpContext->UpdateBuffer(&small, 16), "0123456789abcdef", 16);
    std::memset(mpContext->UpdateBuffer(&large, 2000), 7, 2000);
    EXPECT_EQ(-1, Execute());
    EXPECT_EQ(0, mShortfall[0]);
    EXPECT_EQ(2000, mShortfall[1]);
    EXPECT_EQ(1, mStatistics.mBufferUpdates); // the small one went through and was popped
    mDevice.SetMemoryCap(0);
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(2, mStatistics.mBufferUpdates);
    EXPECT_EQ(2016, mStatistics.mBufferBytes);
    // Above half a heap page the data comes from the general heap (and goes back after).
    BufferTarget huge;
    huge.mSize = 0x90000;
    void* data = mpContext->UpdateBuffer(&huge, 0x90000);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0, Execute());
}

} // namespace
