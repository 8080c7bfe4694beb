#include "Render/Device/GFXFrameContext.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/RenderJobCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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

namespace frame_upload_test {

// A frame context over the null device with the platform context on it, so that textures and
// buffers make their device objects; persistent buffers (write-in-place) on request.
struct FrameUploadTest : ::testing::Test {
    LinearHeap mHeap{0x10000};
    GFXDevice_Null mDevice;
    GFXFrameContext* mpContext = nullptr;
    int32_t mShortfall[2] = {-1, -1};
    GFXRenderStatistics mStatistics;

    void Start(bool writeInPlace) {
        GFXAdapterDesc adapter = mDevice.GetAdapterDesc();
        adapter.mbPersistentBuffers = writeInPlace;
        mDevice.SetAdapterDesc(adapter);
        GFXPlatformInitialize(&mDevice);
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
    }
    void SetUp() override { Start(false); }
    void TearDown() override {
        mHeap.Reset();
        GFXPlatformShutdown();
    }
    void Restart(bool writeInPlace) {
        mHeap.Reset();
        GFXPlatformShutdown();
        Start(writeInPlace);
    }
    int32_t Execute() { return mpContext->Execute(mDevice, mShortfall, mStatistics, false, 3, 0); }
    // The lines of the call log that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : mDevice.GetCallLog()) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

K4TextureCreateParams Params(int32_t format, uint16_t width, uint16_t height,
                             int32_t layout = eTextureLayout_2D, uint16_t depthOrSlices = 1) {
    K4TextureCreateParams params;
    params.mFormat = format;
    params.mWidth = width;
    params.mHeight = height;
    params.mLayout = layout;
    if (layout == eTextureLayout_3D) {
        params.mDepth = depthOrSlices;
    } else {
        params.mArraySize = depthOrSlices;
    }
    params.mMipCount = 1;
    return params;
}

std::vector<uint8_t> Surface(K4TextureGPU& texture, uint32_t mip, uint32_t face) {
    TextureLock lock;
    std::vector<uint8_t> bytes;
    if (texture.ReadBackSurface(mip, face, lock) && lock.mpData != nullptr) {
        bytes.assign(lock.mpData,
                     lock.mpData + static_cast<uint64_t>(static_cast<uint32_t>(lock.mSlicePitch)) *
                                       static_cast<uint32_t>(std::max(lock.mDepth, 1)));
    }
    texture.UnlockSurface(lock);
    return bytes;
}

std::vector<uint8_t> Counting(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

TEST_F(FrameUploadTest, TextureUploadsTakeTheFormatsBlockGeometry) {
    struct Case {
        int32_t mFormat;
        uint32_t mWidth, mHeight;
        uint32_t mAcross, mDown, mPitch, mSlice;
    };
    const Case cases[] = {
        {eSurface_RGBA8, 5, 3, 5, 3, 20, 60}, {eSurface_DXT1, 1, 1, 1, 1, 8, 8},
        {eSurface_DXT1, 10, 6, 3, 2, 24, 48}, {eSurface_DXT5, 8, 8, 2, 2, 32, 64},
        {eSurface_A8, 3, 1, 3, 1, 3, 3},
    };
    K4Texture texture;
    for (const Case& c : cases) {
        GFXTextureUploadDesc desc;
        ASSERT_NE(nullptr, mpContext->AllocateTextureArrayUpload(&texture, nullptr, 0, 0, c.mWidth, c.mHeight,
                                                                 c.mFormat, 2, desc));
        EXPECT_EQ(GFXTextureUploadDesc::kKindArray, desc.mKind);
        EXPECT_EQ(c.mFormat, desc.mFormat);
        EXPECT_EQ(c.mAcross, desc.mBlocksAcross) << c.mFormat << " " << c.mWidth;
        EXPECT_EQ(c.mDown, desc.mBlocksDown) << c.mFormat << " " << c.mWidth;
        EXPECT_EQ(c.mPitch, desc.mRowPitch) << c.mFormat << " " << c.mWidth;
        EXPECT_EQ(c.mSlice, desc.mSliceSize) << c.mFormat << " " << c.mWidth;
        EXPECT_EQ(2u, desc.mCount);
    }
    // Nothing to record: no texture, no size, no slices, a format without blocks.
    GFXTextureUploadDesc desc;
    EXPECT_EQ(nullptr, mpContext->AllocateTextureUpload(nullptr, nullptr, 0, 0, 4, 4, eSurface_RGBA8, desc));
    EXPECT_EQ(nullptr, mpContext->AllocateTextureUpload(&texture, nullptr, 0, 0, 0, 4, eSurface_RGBA8, desc));
    EXPECT_EQ(nullptr, mpContext->AllocateVolumeUpload(&texture, nullptr, 0, 4, 4, eSurface_RGBA8, 0, desc));
    EXPECT_EQ(nullptr, mpContext->AllocateTextureUpload(&texture, nullptr, 0, 0, 4, 4, 24, desc));
    EXPECT_EQ(nullptr, desc.mpData);
    mHeap.Reset(); // the recorded nodes go unexecuted
    mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
}

TEST_F(FrameUploadTest, TextureUploadsCreateAndFillTheTextureAfterTheBufferUpdates) {
    // An 8 x 8 RGBA8 texture made by its first upload, written row by row.
    K4Texture texture;
    const K4TextureCreateParams params = Params(eSurface_RGBA8, 8, 8);
    const std::vector<uint8_t> first = Counting(8 * 8 * 4, 1);
    std::vector<uint8_t> second = Counting(8 * 8 * 4, 100);
    ASSERT_TRUE(mpContext->UploadTexture(&texture, first.data(), &params, 0, 0, 8, 8, eSurface_RGBA8));
    // The same surface again in this frame replaces the first upload.
    ASSERT_TRUE(mpContext->UploadTexture(&texture, second.data(), &params, 0, 0, 8, 8, eSurface_RGBA8));
    // The caller's bytes are borrowed, not copied: what they hold when the frame executes is
    // what the texture gets.
    second[5] = 0xA5;
    EXPECT_EQ(5u, texture.GetLastUsedFrame());
    EXPECT_FALSE(texture.HasGPUResource()); // recording never touches the device
    EXPECT_TRUE(mDevice.GetCallLog().empty());
    EXPECT_EQ(0, Execute());
    ASSERT_TRUE(texture.HasGPUResource());
    EXPECT_EQ(1, mStatistics.mTextureUploads);
    EXPECT_EQ(8 * 8 * 4, mStatistics.mTextureBytes);
    EXPECT_EQ(second, Surface(texture, 0, 0));
    EXPECT_EQ(1u, Calls("UpdateTexture").size());

    // A recording larger than the surface is clipped to it: mip 1 of a 2-mip 8 x 8 texture
    // takes 4 rows of 16 bytes of the 8 x 8 texels given (32-byte rows).
    K4Texture mipped;
    K4TextureCreateParams two = params;
    two.mMipCount = 2;
    ASSERT_TRUE(mpContext->UploadTexture(&mipped, first.data(), &two, 1, 0, 8, 8, eSurface_RGBA8));
    // Another block geometry than the texture's is dropped unwritten.
    const std::vector<uint8_t> dxt(8, 0xEE);
    ASSERT_TRUE(mpContext->UploadTexture(&mipped, dxt.data(), &two, 0, 0, 4, 4, eSurface_DXT1));
    EXPECT_EQ(0, Execute());
    const std::vector<uint8_t> mip1 = Surface(mipped, 1, 0);
    ASSERT_EQ(64u, mip1.size());
    for (uint32_t row = 0; row < 4; ++row) {
        EXPECT_TRUE(
            std::equal(mip1.begin() + row * 16, mip1.begin() + row * 16 + 16, first.begin() + row * 32))
            << row;
    }
    EXPECT_EQ(std::vector<uint8_t>(8 * 8 * 4, 0), Surface(mipped, 0, 0));
    EXPECT_EQ(3, mStatistics.mTextureUploads);
}

TEST_F(FrameUploadTest, ArrayAndVolumeUploadsFillEverySliceFromTheirSliceSize) {
    K4Texture array;
    const K4TextureCreateParams arrayParams = Params(eSurface_DXT1, 4, 4, eTextureLayout_2DArray, 4);
    GFXTextureUploadDesc desc;
    auto* data = static_cast<uint8_t*>(
        mpContext->AllocateTextureArrayUpload(&array, &arrayParams, 0, 1, 4, 4, eSurface_DXT1, 3, desc));
    ASSERT_NE(nullptr, data);
    for (uint32_t slice = 0; slice < 3; ++slice) {
        std::memset(data + slice * desc.mSliceSize, static_cast<int>(0x20 + slice), desc.mSliceSize);
    }
    K4Texture volume;
    const K4TextureCreateParams volumeParams = Params(eSurface_A8, 2, 2, eTextureLayout_3D, 4);
    data = static_cast<uint8_t*>(
        mpContext->AllocateVolumeUpload(&volume, &volumeParams, 0, 2, 2, eSurface_A8, 4, desc));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(GFXTextureUploadDesc::kKindVolume, desc.mKind);
    for (uint32_t i = 0; i < 16; ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(std::vector<uint8_t>(8, 0), Surface(array, 0, 0)); // slices from face 1 on
    for (uint32_t slice = 0; slice < 3; ++slice) {
        EXPECT_EQ(std::vector<uint8_t>(8, static_cast<uint8_t>(0x20 + slice)), Surface(array, 0, slice + 1))
            << slice;
    }
    const std::vector<uint8_t> texels = Surface(volume, 0, 0);
    ASSERT_EQ(16u, texels.size());
    EXPECT_EQ(Counting(16, 0), texels);
    EXPECT_EQ(2, mStatistics.mTextureUploads);
    EXPECT_EQ(3 * 8 + 16, mStatistics.mTextureBytes);
}

TEST_F(FrameUploadTest, ATextureThatCannotBeMadeRetriesWithItsShortfall) {
    mDevice.SetMemoryCap(1024);
    K4Texture texture;
    const K4TextureCreateParams params = Params(eSurface_RGBA8, 32, 32); // 4096 bytes
    const std::vector<uint8_t> texels = Counting(32 * 32 * 4, 0);
    ASSERT_TRUE(mpContext->UploadTexture(&texture, texels.data(), &params, 0, 0, 32, 32, eSurface_RGBA8));
    EXPECT_EQ(-1, Execute());
    EXPECT_EQ(0, mShortfall[0]);
    EXPECT_EQ(4096, mShortfall[1]);
    EXPECT_EQ(0, mStatistics.mTextureUploads);
    mDevice.SetMemoryCap(0);
    EXPECT_EQ(0, Execute()); // the node stayed for the retry
    EXPECT_EQ(texels, Surface(texture, 0, 0));
    // A texture whose surfaces all lie outside what was recorded fails the execution.
    K4Texture flat;
    ASSERT_TRUE(mpContext->UploadTexture(&flat, texels.data(), &params, 0, 1, 32, 32, eSurface_RGBA8));
    EXPECT_EQ(-1, Execute());
    mHeap.Reset();
    mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
}

TEST_F(FrameUploadTest, RegionCopiesClipToTheSurfaceAndSkipOverlaps) {
    // An 8 x 8 RGBA8 texture whose texel (x, y) holds y * 8 + x in every channel.
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (uint32_t i = 0; i < 64; ++i) {
        std::memset(texels.data() + i * 4, static_cast<int>(i), 4);
    }
    struct Case {
        const char* mWhat;
        GFXTextureRect mSource, mDestination;
        int32_t mCopies;
        // Texel (x, y) of the destination expected to hold the source texel (x, y).
        uint32_t mX, mY, mFromX, mFromY;
    };
    const Case cases[] = {
        {"a quarter to the opposite quarter", {0, 0, 4, 4}, {4, 4, 8, 8}, 1, 7, 7, 3, 3},
        {"the smaller rectangle decides", {0, 0, 2, 2}, {6, 0, 8, 8}, 1, 7, 1, 1, 1},
        {"clipped at the surface's edge", {0, 0, 20, 1}, {0, 7, 20, 20}, 1, 7, 7, 7, 0},
        {"overlapping rectangles copy nothing", {0, 0, 4, 4}, {2, 2, 6, 6}, 0, 2, 2, 2, 2},
        {"outside the surface", {8, 0, 12, 4}, {0, 0, 4, 4}, 0, 0, 0, 0, 0},
        {"empty", {3, 3, 3, 5}, {0, 0, 4, 4}, 0, 0, 0, 0, 0},
    };
    const K4TextureCreateParams params = Params(eSurface_RGBA8, 8, 8);
    for (const Case& c : cases) {
        K4Texture texture;
        ASSERT_TRUE(texture.CreateFromParams(params));
        ASSERT_TRUE(texture.WriteSurface(0, 0, texels.data(), 32, 256, 32, 8, 1));
        mStatistics = GFXRenderStatistics();
        mpContext->CopyTextureRegion(&texture, c.mSource, c.mDestination, 0);
        EXPECT_EQ(0, Execute()) << c.mWhat;
        EXPECT_EQ(c.mCopies, mStatistics.mTextureCopies) << c.mWhat;
        const std::vector<uint8_t> after = Surface(texture, 0, 0);
        ASSERT_EQ(256u, after.size());
        EXPECT_EQ(c.mFromY * 8 + c.mFromX, after[(c.mY * 8 + c.mX) * 4]) << c.mWhat;
        if (c.mCopies == 0) {
            EXPECT_EQ(texels, after) << c.mWhat;
        }
    }
    // Block formats copy from block edges only; a texture without a device texture is skipped.
    K4Texture dxt;
    ASSERT_TRUE(dxt.CreateFromParams(Params(eSurface_DXT1, 8, 8)));
    K4Texture none;
    mStatistics = GFXRenderStatistics();
    mpContext->CopyTextureRegion(&dxt, {2, 0, 4, 4}, {4, 4, 8, 8}, 0);
    mpContext->CopyTextureRegion(&none, {0, 0, 4, 4}, {4, 4, 8, 8}, 0);
    mpContext->CopyTextureRegion(&dxt, {0, 0, 4, 4}, {4, 4, 8, 8}, 0);
    mDevice.ClearCallLog();
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(1, mStatistics.mTextureCopies);
    EXPECT_EQ(1u, Calls("CopyTextureRegion").size());
}

int32_t gReleasedStates = 0;
const K4GFXVertexState* gReleasedState = nullptr;

TEST_F(FrameUploadTest, BufferUpdatesGrowTheBufferAndReleaseTheStatesLayouts) {
    K4GFXVertexState::SetReleaseHook([](const K4GFXVertexState* state) {
        ++gReleasedStates;
        gReleasedState = state;
    });
    gReleasedStates = 0;
    std::unique_ptr<K4GFXBuffer> buffer(K4GFXBuffer::CreateVertexBuffer(4, 8, 2, 0));
    std::unique_ptr<K4GFXVertexState> state(new K4GFXVertexState());
    struct Step {
        uint32_t mAsk;
        uint32_t mCountAfter;
        bool mReleased; // the device buffer was replaced: the state's layouts went
        uint32_t mCapacity;
    };
    const Step steps[] = {
        {0, 4, true, 4},  // 0: the buffer's count; a first device buffer
        {2, 4, false, 4}, // fits: the count stays the larger
        {6, 6, true, 6},  // grows: the count becomes 6
        {6, 6, false, 6}, // fits exactly
    };
    for (const Step& step : steps) {
        const int32_t before = gReleasedStates;
        auto* data = static_cast<uint8_t*>(mpContext->UpdateBuffer(state.get(), buffer.get(), step.mAsk));
        ASSERT_NE(nullptr, data) << step.mAsk;
        const uint32_t count = step.mAsk == 0 ? 4 : step.mAsk;
        for (uint32_t i = 0; i < count * 8; ++i) {
            data[i] = static_cast<uint8_t>(i + step.mAsk);
        }
        EXPECT_EQ(step.mCountAfter, buffer->mCount) << step.mAsk;
        EXPECT_EQ(5u, buffer->GetLastUsedFrame());
        EXPECT_EQ(0, Execute()) << step.mAsk;
        EXPECT_EQ(step.mReleased ? before + 1 : before, gReleasedStates) << step.mAsk;
        EXPECT_EQ(step.mCapacity, buffer->GetDeviceCapacity()) << step.mAsk;
    }
    EXPECT_EQ(state.get(), gReleasedState);
    EXPECT_EQ(4, mStatistics.mBufferUpdates);
    EXPECT_EQ((4 + 2 + 6 + 6) * 8, mStatistics.mBufferBytes);
    // Without a vertex state a smaller count never shrinks the buffer's.
    ASSERT_NE(nullptr, mpContext->UpdateBufferNoState(buffer.get(), 1));
    EXPECT_EQ(6u, buffer->mCount);
    EXPECT_EQ(0, Execute());
    K4GFXVertexState::SetReleaseHook(nullptr);
}

// The next frame is recorded while the render thread still has the last one to execute: the
// count goes by what the uploads already recorded will leave, not by the device buffer as it
// is before they ran; a dropped frame's upload leaves nothing.
TEST_F(FrameUploadTest, BufferUpdatesRecordedBehindQueuedOnesGoByWhatThoseLeave) {
    K4GFXVertexState::SetReleaseHook([](const K4GFXVertexState*) { ++gReleasedStates; });
    gReleasedStates = 0;
    std::unique_ptr<K4GFXBuffer> buffer(K4GFXBuffer::CreateVertexBuffer(100, 8, 2, 0));
    std::unique_ptr<K4GFXVertexState> state(new K4GFXVertexState());
    ASSERT_NE(nullptr, mpContext->UpdateBuffer(state.get(), buffer.get(), 100));
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(1, gReleasedStates);

    // Two queued: the first grows the device buffer to 200, so the second (150) fits in it.
    ASSERT_NE(nullptr, mpContext->UpdateBuffer(state.get(), buffer.get(), 200));
    EXPECT_EQ(200u, buffer->mCount);
    ASSERT_NE(nullptr, mpContext->UpdateBuffer(state.get(), buffer.get(), 150));
    EXPECT_EQ(200u, buffer->mCount) << "the device buffer the queued upload makes holds 200";
    EXPECT_EQ(100u, buffer->GetDeviceCapacity()) << "nothing executed yet";
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(200u, buffer->GetDeviceCapacity());
    EXPECT_EQ(2, gReleasedStates) << "one replacement, one upload in place of it";

    // A frame dropped unexecuted: its growth to 400 never happens, and the next upload (300)
    // grows the 200 it finds.
    {
        LinearHeap droppedHeap{0x10000};
        auto* dropped = droppedHeap.NewObject<GFXFrameContext>(droppedHeap, 6u, 2u);
        ASSERT_NE(nullptr, dropped->UpdateBuffer(state.get(), buffer.get(), 400));
        EXPECT_EQ(400u, buffer->mCount);
        droppedHeap.Reset();
    }
    ASSERT_NE(nullptr, mpContext->UpdateBuffer(state.get(), buffer.get(), 300));
    EXPECT_EQ(300u, buffer->mCount);
    EXPECT_EQ(0, Execute());
    EXPECT_EQ(300u, buffer->GetDeviceCapacity());
    EXPECT_EQ(3, gReleasedStates);
    K4GFXVertexState::SetReleaseHook(nullptr);
}

// The bytes of a buffer's device buffer, read through a staging copy.
std::vector<uint8_t> DeviceBytes(GFXDevice_Null& device, K4GFXBuffer& buffer) {
    GFXBufferDesc desc;
    desc.mByteSize = buffer.GetPlatformSize();
    desc.mUsage = GFXUsage::Staging;
    const GFXBuffer staging = device.CreateBuffer(desc, nullptr);
    device.CopyBuffer(staging, buffer.GetDeviceBuffer());
    GFXMapped mapped;
    std::vector<uint8_t> bytes;
    if (device.Map(staging, GFXMapMode::Read, mapped)) {
        bytes.assign(static_cast<const uint8_t*>(mapped.mpData),
                     static_cast<const uint8_t*>(mapped.mpData) + desc.mByteSize);
        device.Unmap(staging);
    }
    device.Release(staging);
    return bytes;
}

TEST_F(FrameUploadTest, WriteInPlaceGoesStraightToTheDeviceBufferOnceItHoldsTheCount) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        Restart(inPlace);
        EXPECT_EQ(inPlace, GFXPlatformHasCap(eGFXCap_WriteInPlace));
        std::unique_ptr<K4GFXBuffer> buffer(K4GFXBuffer::CreateVertexBuffer(4, 4, 1, 0));
        // The first write makes the device buffer: never in place.
        std::memset(mpContext->UpdateBufferNoState(buffer.get(), 4), 1, 16);
        // A second write while the first is queued must not go in place either: the queued
        // upload could replace the device buffer.
        void* queued = mpContext->UpdateBufferNoState(buffer.get(), 2);
        std::memset(queued, 2, 8);
        EXPECT_NE(mDevice.GetPersistentData(buffer->GetDeviceBuffer()), queued);
        EXPECT_EQ(0, Execute());
        mDevice.ClearCallLog();
        auto* data = static_cast<uint8_t*>(mpContext->UpdateBufferNoState(buffer.get(), 4));
        ASSERT_NE(nullptr, data);
        EXPECT_EQ(inPlace, data == mDevice.GetPersistentData(buffer->GetDeviceBuffer()));
        std::memset(data, 3, 16);
        if (inPlace) {
            EXPECT_EQ(std::vector<uint8_t>(16, 3), DeviceBytes(mDevice, *buffer))
                << "visible before execution";
            mDevice.ClearCallLog();
        }
        EXPECT_EQ(0, Execute());
        EXPECT_EQ(inPlace ? 0u : 1u, Calls("Map buffer").size() + Calls("UpdateBuffer").size());
        EXPECT_EQ(std::vector<uint8_t>(16, 3), DeviceBytes(mDevice, *buffer));
        EXPECT_EQ(3, mStatistics.mBufferUpdates);
        // More than the device buffer holds: a new one, uploaded.
        EXPECT_NE(nullptr, mpContext->UpdateBufferNoState(buffer.get(), 8));
        EXPECT_EQ(0, Execute());
        EXPECT_EQ(8u, buffer->GetDeviceCapacity());

        // A fill from the CPU copy: written at once where the device buffer holds it.
        auto* copy = static_cast<uint8_t*>(buffer->EnsureCPUCopy(8));
        std::memset(copy, 9, 32);
        mpContext->UploadBufferCopy(buffer.get());
        EXPECT_EQ(inPlace, std::vector<uint8_t>(32, 9) == DeviceBytes(mDevice, *buffer));
        EXPECT_EQ(0, Execute());
        EXPECT_EQ(std::vector<uint8_t>(32, 9), DeviceBytes(mDevice, *buffer));
        EXPECT_EQ(inPlace ? 4 : 5, mStatistics.mBufferUpdates);
        // Buffers rewritten whole (usage 2) never stay mapped.
        std::unique_ptr<K4GFXBuffer> discarded(K4GFXBuffer::CreateVertexBuffer(4, 4, 2, 0));
        std::memset(mpContext->UpdateBufferNoState(discarded.get(), 4), 5, 16);
        EXPECT_EQ(0, Execute());
        EXPECT_EQ(nullptr, mDevice.GetPersistentData(discarded->GetDeviceBuffer()));
        mStatistics = GFXRenderStatistics();
    }
}

TEST_F(FrameUploadTest, TouchingATextureAsksForEverySurfaceOrStampsTheFrame) {
    // Fully loaded (not streaming): nothing to ask, the frame is stamped.
    K4Texture loaded;
    ASSERT_TRUE(loaded.CreateFromParams(Params(eSurface_RGBA8, 4, 4)));
    loaded.TouchForFrame(mpContext);
    EXPECT_EQ(5u, loaded.GetLastUsedFrame());
    EXPECT_EQ(0, mpContext->GetResidencyRequestCount());
    loaded.TouchForFrame(nullptr); // no frame being built: nothing happens
}

} // namespace frame_upload_test
