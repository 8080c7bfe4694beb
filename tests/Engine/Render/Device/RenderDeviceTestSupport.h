// A null device with the platform context over it, the graphics resource manager, and a
// render frame that records the order in which frames are first drawn, for the tests of the
// render thread and its neighbours. Faults of the device (a context call without the device
// token, the release of a bound object) are collected and checked empty at the end.
#pragma once

#include "GFXDevice_Null.h"
#include "PlatformThreading.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace render_test {

struct Recorder {
    std::mutex mLock;
    std::vector<int32_t> mFirstDrawn; // frame numbers, each once, in the order first drawn
    std::unordered_set<int32_t> mSeen;
    std::atomic<bool> mGateOpen{true};
    std::atomic<int32_t> mDrawing{0};
    std::atomic<int32_t> mPresents{0};
    std::atomic<int32_t> mPumps{0};
    std::vector<uint64_t> mReclaimHeap;
    std::vector<uint64_t> mReclaimVideo;
    void (*mpOnPump)() = nullptr;

    std::vector<int32_t> Drawn() {
        std::lock_guard<std::mutex> lock(mLock);
        return mFirstDrawn;
    }
};

inline Recorder* gpRecorder = nullptr;
inline GFXDevice_Null* gpDevice = nullptr;

// Draws nothing; records its number, waiting while the gate is closed.
class RecordingFrame : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;
    bool Execute(GFXPlatformContext& context, GFXRenderStatistics&) override {
        ++gpRecorder->mDrawing;
        while (!gpRecorder->mGateOpen.load()) {
            PlatformSleep(1);
        }
        {
            std::lock_guard<std::mutex> lock(gpRecorder->mLock);
            if (gpRecorder->mSeen.insert(GetFrameNumber()).second) {
                gpRecorder->mFirstDrawn.push_back(GetFrameNumber());
            }
        }
        context.GetDevice().Flush();
        --gpRecorder->mDrawing;
        return true;
    }
};

// Ends the test program when a call that must return has not within the time given, so that a
// hang fails the run instead of stalling it.
class Watchdog {
public:
    Watchdog(int32_t milliseconds, const char* what) {
        mThread = std::thread([this, milliseconds, what] {
            for (int32_t i = 0; i < milliseconds && !mDone.load(); ++i) {
                PlatformSleep(1);
            }
            if (!mDone.load()) {
                std::fprintf(stderr, "%s did not return\n", what);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() { Disarm(); }
    void Disarm() {
        mDone = true;
        if (mThread.joinable()) {
            mThread.join();
        }
    }

private:
    std::atomic<bool> mDone{false};
    std::thread mThread;
};

// Counts the threads between a Suspend and its Resume; more than one at once is a fault.
struct DeviceHolders {
    std::atomic<int32_t> mInside{0};
    std::atomic<int32_t> mMostInside{0};
    std::atomic<int32_t> mBadFreeCount{0};

    // Runs while the calling thread holds the device: when drained, nothing may be in flight
    // and every frame but the main thread's is free.
    void Hold(int32_t milliseconds, bool drained = true) {
        const int32_t inside = ++mInside;
        int32_t most = mMostInside.load();
        while (inside > most && !mMostInside.compare_exchange_weak(most, inside)) {
        }
        if (drained && (RenderThread::GetFreeCount() != 3 || RenderThread::GetInFlightCount() != 0)) {
            ++mBadFreeCount;
        }
        PlatformSleep(milliseconds);
        --mInside;
    }
};

struct RenderThreadFixture : ::testing::Test {
    GFXDevice_Null mDevice;
    Recorder mRecorder;
    std::vector<std::string> mFaults;
    std::mutex mFaultLock;

    void SetUp() override {
        gpRecorder = &mRecorder;
        gpDevice = &mDevice;
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        mDevice.SetFaultHandler([this](const std::string& message) {
            std::lock_guard<std::mutex> lock(mFaultLock);
            mFaults.push_back(message);
        });
        mDevice.SetContextGuard(&RenderThread::CanUseDevice);
        mDevice.CreateSwapChain(nullptr, 1280, 720, GFXFormat::RGBA8);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        RenderThread::Hooks hooks;
        hooks.mpPresent = [] {
            gpDevice->Present(0);
            ++gpRecorder->mPresents;
        };
        hooks.mpPumpMessages = [] {
            ++gpRecorder->mPumps;
            if (gpRecorder->mpOnPump != nullptr) {
                gpRecorder->mpOnPump();
            }
        };
        hooks.mpReclaimHeap = [](uint64_t bytes) { gpRecorder->mReclaimHeap.push_back(bytes); };
        hooks.mpReclaimVideo = [](uint64_t bytes) { gpRecorder->mReclaimVideo.push_back(bytes); };
        hooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                       GFXFrameContext* context) -> RenderFrameBase* {
            return heap.NewObject<RecordingFrame>(heap, number, context);
        };
        RenderThread::SetHooks(hooks);
        RenderThread::SetMultithreaded(true);
    }

    void TearDown() override {
        mRecorder.mGateOpen = true;
        RenderThread::Stop();
        RenderThread::SetHooks(RenderThread::Hooks());
        RenderThread::SetMultithreaded(true);
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
        mDevice.DestroySwapChain();
        std::lock_guard<std::mutex> lock(mFaultLock);
        EXPECT_TRUE(mFaults.empty()) << mFaults.front();
        gpRecorder = nullptr;
        gpDevice = nullptr;
    }

    // Begins and submits one frame; returns its number.
    static int32_t SubmitOne() {
        const int32_t number = RenderThread::GetCurrentFrameNumber();
        EXPECT_TRUE(RenderThread::BeginFrame());
        RenderThread::SubmitFrame();
        return number;
    }

    void WaitUntilDrawn(size_t count) {
        for (int32_t i = 0; i < 5000 && mRecorder.Drawn().size() < count; ++i) {
            PlatformSleep(1);
        }
    }
};

} // namespace render_test
