// The storage frames replace every frame, on the real render thread: each frame takes constant
// space from the buffer cache's parameter buffers and rewrites three copies in the graphics
// resource manager's recycled blocks, as animated materials do. After a run in which the render
// thread keeps up, a load spike holds frames back until every slot is taken; the pools warmed up
// at the shallow depth serve it without taking anything from the heap.
#include "Render/Device/RenderThread.h"

#include "Core/Memory/EngineHeap.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXResource.h"
#include "RenderDeviceTestSupport.h"

#include <atomic>
#include <cstring>

namespace render_thread_recycling_test {

using render_test::RenderThreadFixture;

std::atomic<bool> gRecyclingGateOpen{true};
std::atomic<int32_t> gRecyclingFramesDrawn{0};

// Draws nothing and takes nothing from the heap; waits while the gate is closed.
class GatedRecyclingFrame : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;
    bool Execute(GFXPlatformContext&, GFXRenderStatistics&) override {
        while (!gRecyclingGateOpen.load()) {
            PlatformSleep(1);
        }
        ++gRecyclingFramesDrawn;
        return true;
    }
};

struct RenderThreadRecyclingTest : RenderThreadFixture {
    static constexpr int32_t kCopies = 3;
    K4GFXRetiredBlock* mCopies[kCopies] = {};
    int32_t mSubmitted = 0;

    void SetUp() override {
        RenderThreadFixture::SetUp();
        gRecyclingGateOpen = true;
        gRecyclingFramesDrawn = 0;
        RenderThread::Hooks hooks = RenderThread::GetHooks();
        hooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                       GFXFrameContext* context) -> RenderFrameBase* {
            return heap.NewObject<GatedRecyclingFrame>(heap, number, context);
        };
        RenderThread::SetHooks(hooks);
        GFXBufferCache::Create();
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
    }
    void TearDown() override {
        gRecyclingGateOpen = true;
        RenderThread::Stop();
        for (K4GFXRetiredBlock*& copy : mCopies) {
            K4GFXResource::Retire(copy, 0);
            copy = nullptr;
        }
        GFXFrameContext::SetParameterBufferSource(nullptr);
        GFXBufferCache::Destroy();
        RenderThreadFixture::TearDown();
    }

    // Builds the current frame: two constant ranges too large to share a parameter buffer, and
    // a fresh block for each copy, the previous one retired with the frame that recorded it.
    void BuildFrame() {
        ASSERT_TRUE(RenderThread::BeginFrame());
        const auto number = static_cast<uint32_t>(RenderThread::GetCurrentFrameNumber());
        GFXFrameContext* context = RenderThread::GetCurrentFrameContext();
        for (int32_t range = 0; range < 2; ++range) {
            K4EffectParameterBuffer* buffer = nullptr;
            void* data = nullptr;
            uint32_t offset = 0;
            ASSERT_TRUE(context->AllocateConstantSpace(buffer, data, offset, 6000));
            std::memset(data, range, 6000 * 4);
        }
        constexpr uint64_t kCopyBytes[kCopies] = {96, 112, 900};
        for (int32_t i = 0; i < kCopies; ++i) {
            K4GFXRetiredBlock* fresh = K4GFXResource::TakeBlock(kCopyBytes[i]);
            ASSERT_NE(fresh, nullptr);
            if (mCopies[i] != nullptr) {
                K4GFXResource::Retire(mCopies[i], number - 1);
            }
            mCopies[i] = fresh;
        }
    }
    void WaitUntilRecyclingFramesDrawn(int32_t count) {
        for (int32_t i = 0; i < 5000 && gRecyclingFramesDrawn.load() < count; ++i) {
            PlatformSleep(1);
        }
        ASSERT_GE(gRecyclingFramesDrawn.load(), count);
    }
};

TEST_F(RenderThreadRecyclingTest, AFrameSpikeAfterAShallowRunTakesNothingFromTheHeap) {
    RenderThread::Start();
    RenderThread::Resume();
    // Shallow: each frame is drawn before the next is built.
    for (int32_t i = 0; i < 40; ++i) {
        ASSERT_NO_FATAL_FAILURE(BuildFrame());
        RenderThread::SubmitFrame();
        ASSERT_NO_FATAL_FAILURE(WaitUntilRecyclingFramesDrawn(++mSubmitted));
    }
    EngineHeap::BeginPeakMeasure();
    for (int32_t spike = 0; spike < 3; ++spike) {
        // The render thread stops drawing; frames pile up until no slot is free, and the one
        // being built waits for the gate to open.
        gRecyclingGateOpen = false;
        while (RenderThread::GetFreeCount() > 0) {
            ASSERT_NO_FATAL_FAILURE(BuildFrame());
            RenderThread::SubmitFrame();
            ++mSubmitted;
        }
        ASSERT_NO_FATAL_FAILURE(BuildFrame());
        gRecyclingGateOpen = true;
        RenderThread::SubmitFrame();
        ++mSubmitted;
        // Then a few frames while the render thread catches up.
        for (int32_t i = 0; i < 6; ++i) {
            ASSERT_NO_FATAL_FAILURE(BuildFrame());
            RenderThread::SubmitFrame();
            ++mSubmitted;
        }
    }
    const int64_t allocations = EngineHeap::GetMeasuredAllocations();
    EngineHeap::EndPeakMeasure();
    EXPECT_EQ(allocations, 0) << "blocks taken from the heap while frames were held back";
    ASSERT_NO_FATAL_FAILURE(WaitUntilRecyclingFramesDrawn(mSubmitted));
}

} // namespace render_thread_recycling_test
