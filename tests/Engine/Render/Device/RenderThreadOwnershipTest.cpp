// The device token between the render thread, the main thread and another thread, over the
// render device: suspends and resumes of both threads, back-buffer resizes and presents by
// whichever thread holds the device, while the render thread draws and presents frames. The
// null device's context is current on one thread at a time, as a thread-bound context is, and
// every context call asks RenderThread::CanUseDevice: a call from a thread without the token,
// or from a second thread before the holder let the context go, is a fault. Run under the
// thread sanitizer (the tsan preset), this also checks the hand-overs for data races.
#include "Render/Device/RenderDevice.h"

#include "GFXDevice_Null.h"
#include "PlatformThreading.h"
#include "Render/Device/GPUIdentification.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/RenderThread.h"
#include "RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using render_test::DeviceHolders;
using render_test::Watchdog;

std::mutex gOwnershipFaultLock;
std::vector<std::string>* gpOwnershipFaults = nullptr;
std::atomic<int32_t> gOwnershipPresents{0};

std::unique_ptr<GFXDevice> MakeSingleContextDevice() {
    auto device = std::make_unique<GFXDevice_Null>();
    device->SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    device->SetSingleThreadContext(true);
    device->SetContextGuard(&RenderThread::CanUseDevice);
    device->SetFaultHandler([](const std::string& message) {
        std::lock_guard<std::mutex> lock(gOwnershipFaultLock);
        gpOwnershipFaults->push_back(message);
    });
    return device;
}

struct RenderThreadOwnershipTest : ::testing::Test {
    render_test::Recorder mRecorder;
    std::vector<std::string> mFaults;

    void SetUp() override {
        gpOwnershipFaults = &mFaults;
        gOwnershipPresents = 0;
        render_test::gpRecorder = &mRecorder;
        RenderDevice::ResetSettings();
        // No window hooks: a headless, windowed back buffer of the sizes asked for.
        RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
        RenderDevice::SetDeviceFactory(&MakeSingleContextDevice);
        ASSERT_TRUE(RenderDevice::Initialize());
        K4GFXResource::CreateManager();
        RenderThread::Hooks hooks;
        hooks.mpPresent = [] {
            RenderDevice::Present();
            ++gOwnershipPresents;
        };
        hooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                       GFXFrameContext* context) -> RenderFrameBase* {
            return heap.NewObject<render_test::RecordingFrame>(heap, number, context);
        };
        RenderThread::SetHooks(hooks);
        RenderThread::SetMultithreaded(true);
    }

    void TearDown() override {
        RenderThread::Stop();
        RenderThread::SetHooks(RenderThread::Hooks());
        RenderThread::SetMultithreaded(true);
        K4GFXResource::DestroyManager();
        RenderDevice::Shutdown();
        RenderDevice::SetDeviceFactory(nullptr);
        RenderDevice::ResetSettings();
        GPUIdentification::Reset();
        std::lock_guard<std::mutex> lock(gOwnershipFaultLock);
        EXPECT_TRUE(mFaults.empty()) << mFaults.size() << " faults, the first: " << mFaults.front();
        gpOwnershipFaults = nullptr;
        render_test::gpRecorder = nullptr;
    }
};

// A thousand rounds of the main thread (frames, resizes, its own suspends, and a suspend with no
// resume that its next submit ends, as a display change does) against another thread that parks
// the render thread and presents. One thread at a time holds the device, each holder may use
// it, the other thread may not once it resumed, and every frame is drawn once, in order.
TEST_F(RenderThreadOwnershipTest, TwoThreadsSuspendResizeAndPresentForAThousandRounds) {
    constexpr int32_t kRounds = 1000;
    RenderThread::Start();
    RenderThread::Resume();
    Watchdog watchdog(120000, "A thousand rounds of suspends from two threads");
    DeviceHolders holders;
    std::atomic<int32_t> refused{0};
    std::atomic<int32_t> keptAfterResume{0};
    // The main thread submits only while it holds the device, so that everything is drained
    // whenever it holds it; another thread may find the frame of a submit that just gave the
    // device up, not queued yet when its Suspend looked.
    const auto holdAndPresent = [&](bool drained) {
        if (!RenderThread::CanUseDevice()) {
            ++refused;
        }
        holders.Hold(0, drained);
        RenderDevice::Present();
    };
    std::thread other([&] {
        for (int32_t round = 0; round < kRounds; ++round) {
            RenderThread::Suspend();
            holdAndPresent(false);
            RenderThread::Resume();
            if (RenderThread::CanUseDevice()) {
                ++keptAfterResume;
            }
        }
    });
    const int32_t first = RenderThread::GetCurrentFrameNumber();
    int32_t frames = 0;
    int32_t resizes = 0;
    int32_t width = 0;
    int32_t height = 0;
    // No assertion may leave this loop early: the other thread is still running.
    for (int32_t round = 0; round < kRounds; ++round) {
        switch (round % 4) {
        case 0:
            // A resize parks the render thread itself.
            width = 64 + 4 * (round % 8);
            height = 36;
            EXPECT_TRUE(RenderDevice::ResizeBackBuffer(width, height));
            ++resizes;
            break;
        case 1:
            RenderThread::Suspend();
            holdAndPresent(true);
            RenderThread::Resume();
            break;
        case 2:
            // A resize inside the main thread's own suspend nests in it.
            RenderThread::Suspend();
            width = 80;
            height = 45 + 2 * (round % 8);
            EXPECT_TRUE(RenderDevice::ResizeBackBuffer(width, height));
            ++resizes;
            holdAndPresent(true);
            RenderThread::Resume();
            break;
        default:
            // Every eighth of these rounds submits a frame, the others only suspend and resume:
            // each frame the render thread keeps costs the next suspend an idle pass (up to
            // 20 ms) to give it back.
            RenderThread::Suspend();
            holdAndPresent(true);
            if (round % 32 == 3) {
                render_test::RenderThreadFixture::SubmitOne(); // gives the device up
                ++frames;
            } else {
                RenderThread::Resume();
            }
            break;
        }
    }
    other.join();
    // The frames still in flight are drawn before the device comes back here.
    RenderThread::Suspend();
    watchdog.Disarm();
    EXPECT_EQ(0, refused.load());
    EXPECT_EQ(0, keptAfterResume.load());
    EXPECT_EQ(1, holders.mMostInside.load());
    EXPECT_EQ(0, holders.mBadFreeCount.load());
    EXPECT_EQ(kRounds / 2, resizes);
    ASSERT_GT(frames, 0);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < frames; ++i) {
        expected.push_back(first + i);
    }
    EXPECT_EQ(expected, mRecorder.Drawn());
    // Each frame was presented; a kept frame may be shown again by a pass without a new one.
    EXPECT_GE(gOwnershipPresents.load(), frames);
    int32_t backWidth = 0;
    int32_t backHeight = 0;
    RenderDevice::GetBackBufferSize(backWidth, backHeight);
    EXPECT_EQ(width, backWidth);
    EXPECT_EQ(height, backHeight);
    RenderThread::Resume();
}

} // namespace
