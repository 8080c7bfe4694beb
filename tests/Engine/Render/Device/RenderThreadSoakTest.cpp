// Many frames through the render thread with random retries, suspends and resumes. The null
// device checks every context call against the device token (a call from a thread that may
// not use the device is a fault); run under the thread sanitizer (the tsan preset) this also
// checks the hand-offs for data races.
#include "RenderDeviceTestSupport.h"

#include "Core/Math/RandomXorShift.h"
#include "Core/Thread/ThreadScratch.h"

#include <deque>

namespace {

using render_test::RenderThreadFixture;

int32_t FailFirstTime(uint32_t, void* userData) {
    auto* calls = static_cast<std::atomic<int32_t>*>(userData);
    if (calls->fetch_add(1) == 0) {
        ThreadRecordFailedDeviceBytes(1 << 20);
        return 0;
    }
    return 1;
}

TEST_F(RenderThreadFixture, TenThousandFramesWithRetriesAndSuspends) {
    constexpr int32_t kFrames = 10000;
    RenderThread::Start();
    RenderThread::Resume();
    uint32_t state = 0x9E3779B9u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::deque<std::atomic<int32_t>> failures;
    const int32_t first = RenderThread::GetCurrentFrameNumber();
    int32_t retries = 0;
    int32_t suspends = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(RenderThread::BeginFrame());
        const uint32_t roll = next() % 1000;
        if (roll < 20) {
            failures.emplace_back(0);
            RenderThread::GetCurrentFrameContext()->AddGpuFrameCallback(&FailFirstTime, &failures.back());
            ++retries;
        }
        RenderThread::SubmitFrame();
        if (roll >= 990) {
            RenderThread::Suspend();
            // The main thread holds the device now: its context calls are allowed.
            ASSERT_TRUE(RenderThread::CanUseDevice());
            mDevice.Flush();
            RenderThread::Resume();
            ++suspends;
        }
    }
    RenderThread::Stop();
    EXPECT_GT(retries, 0);
    EXPECT_GT(suspends, 0);
    // Every frame was drawn once, in the order submitted, retries included.
    const std::vector<int32_t> drawn = mRecorder.Drawn();
    ASSERT_EQ(static_cast<size_t>(kFrames), drawn.size());
    for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(first + i, drawn[static_cast<size_t>(i)]);
    }
    for (const std::atomic<int32_t>& calls : failures) {
        EXPECT_EQ(2, calls.load());
    }
}

} // namespace
