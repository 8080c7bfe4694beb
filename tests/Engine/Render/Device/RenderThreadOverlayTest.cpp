// The overlays' frame of each render-thread pass: built through the hook once a pass (also
// while no frame comes from the main thread), drawn over the frame shown and presented with it
// once, drawn alone when the overlays ask for that, and left out when they draw over a scene
// and there is no frame to show. With multithreading off the main thread draws it over each
// frame it executes. A program the overlays wait for, finished by the time they execute, does
// not cost them their first pass.
#include "Render/Device/RenderThread.h"

#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/RenderJobCounter.h"
#include "RenderDeviceTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

using render_test::RenderThreadFixture;

// What the overlay hook answers, and what the frames drew and presented, in order.
struct OverlayLog {
    std::mutex mLock;
    std::vector<std::string> mEvents;
    std::atomic<int32_t> mMode{1};
    std::atomic<int32_t> mBuilds{0};
    std::atomic<float> mLastElapsed{-1.0f};
    std::atomic<float> mLastSinceFrame{-1.0f};
    // When set, each build waits on it as the effect cache does for a program being made.
    RenderJobCounter* mpCounter = nullptr;
    std::atomic<int32_t> mFollowUps{0};

    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(event);
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.clear();
    }
};

OverlayLog* gpLog = nullptr;

class SceneFrame : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;
    bool Execute(GFXPlatformContext&, GFXRenderStatistics&) override {
        gpLog->Add("scene " + std::to_string(GetFrameNumber()));
        return true;
    }
};

class OverlayFrame : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;
    bool Execute(GFXPlatformContext&, GFXRenderStatistics&) override {
        gpLog->Add("overlay");
        return true;
    }
};

struct RenderThreadOverlayTest : RenderThreadFixture {
    OverlayLog mLog;

    void SetUp() override {
        RenderThreadFixture::SetUp();
        gpLog = &mLog;
        RenderThread::Hooks hooks = RenderThread::GetHooks();
        hooks.mpPresent = [] { gpLog->Add("present"); };
        hooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                       GFXFrameContext* context) -> RenderFrameBase* {
            return heap.NewObject<SceneFrame>(heap, number, context);
        };
        hooks.mpBuildOverlayFrame = [](RenderThreadFrame& slot, float elapsed, float sinceFrame) {
            ++gpLog->mBuilds;
            gpLog->mLastElapsed = elapsed;
            gpLog->mLastSinceFrame = sinceFrame;
            // The slot comes reset, with a context of its own to record into.
            EXPECT_NE(nullptr, slot.mpContext);
            EXPECT_EQ(nullptr, slot.mpRenderFrame);
            slot.mpRenderFrame =
                slot.mHeap.NewObject<OverlayFrame>(slot.mHeap, slot.mFrameNumber, slot.mpContext);
            if (gpLog->mpCounter != nullptr) {
                // The follow-up of a creation that succeeded starts nothing again.
                slot.mpContext->AddCounterWait(
                    gpLog->mpCounter,
                    [](RenderJobCounter*, void*) {
                        ++gpLog->mFollowUps;
                        return false;
                    },
                    nullptr);
            }
            return gpLog->mMode.load();
        };
        RenderThread::SetHooks(hooks);
    }

    void TearDown() override {
        RenderThreadFixture::TearDown();
        gpLog = nullptr;
    }

    // Waits until the log holds count events (at most 5 s).
    void WaitForEvents(size_t count) {
        for (int32_t i = 0; i < 5000 && mLog.Events().size() < count; ++i) {
            PlatformSleep(1);
        }
    }
};

TEST_F(RenderThreadOverlayTest, TheOverlaysDrawOverEachFrameAndArePresentedWithItOnce) {
    RenderThread::Start();
    RenderThread::Resume();
    const int32_t first = SubmitOne();
    WaitForEvents(3);
    const std::vector<std::string> events = mLog.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"scene " + std::to_string(first), "overlay", "present"}),
              std::vector<std::string>(events.begin(), events.begin() + 3));
    EXPECT_GE(mLog.mBuilds.load(), 1);
}

// Without frames from the main thread a pass still runs every 50 ms: overlays drawn alone are
// presented by themselves, while overlays drawn over the scene show the kept frame again under
// them, and nothing at all before a frame was kept.
TEST_F(RenderThreadOverlayTest, IdlePassesDrawTheOverlaysAloneOrOverTheKeptFrame) {
    struct Case {
        const char* mName;
        int32_t mMode;
        bool mSubmitFirst;
        std::vector<std::string> mPassEvents;
    };
    const Case cases[] = {
        {"alone", 2, false, {"overlay", "present"}},
        {"over the scene, nothing kept", 1, false, {}},
        {"over the kept frame", 1, true, {"scene", "overlay", "present"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mLog.mMode = c.mMode;
        RenderThread::Start();
        RenderThread::Resume();
        int32_t kept = 0;
        if (c.mSubmitFirst) {
            kept = SubmitOne();
            WaitForEvents(3);
        }
        // Later passes, with no new frame.
        const int32_t builds = mLog.mBuilds.load();
        for (int32_t i = 0; i < 5000 && mLog.mBuilds.load() < builds + 3; ++i) {
            PlatformSleep(1);
        }
        EXPECT_GE(mLog.mBuilds.load(), builds + 3);
        // No frame came for a while: the hook is told so.
        EXPECT_GT(mLog.mLastSinceFrame.load(), 0.04f);
        EXPECT_GT(mLog.mLastElapsed.load(), 0.04f);
        // Stopping submits a frame that was never begun: it has nothing to show.
        RenderThread::Stop();
        const std::vector<std::string> events = mLog.Events();
        if (c.mPassEvents.empty()) {
            EXPECT_TRUE(events.empty()) << events.front();
        } else {
            ASSERT_GE(events.size(), c.mPassEvents.size() * 3);
            for (size_t i = 0; i < events.size(); ++i) {
                std::string want = c.mPassEvents[i % c.mPassEvents.size()];
                if (want == "scene") {
                    want += " " + std::to_string(kept);
                }
                EXPECT_EQ(want, events[i]) << i;
            }
        }
        mLog.Clear();
    }
}

// The overlays' context is built and used up on the render thread: the follow-up of a program
// it waited for runs there, and the overlays still draw in that pass.
TEST_F(RenderThreadOverlayTest, AProgramTheOverlaysWaitedForDoesNotCostThemTheirPass) {
    RenderJobCounter counter;
    counter.AddPending();
    counter.FinishOne(true);
    counter.mbFollowUp = true;
    mLog.mpCounter = &counter;
    RenderThread::Start();
    RenderThread::Resume();
    const int32_t first = SubmitOne();
    WaitForEvents(3);
    RenderThread::Stop();
    const std::vector<std::string> events = mLog.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"scene " + std::to_string(first), "overlay", "present"}),
              std::vector<std::string>(events.begin(), events.begin() + 3));
    EXPECT_GE(mLog.mFollowUps.load(), 1);
}

TEST_F(RenderThreadOverlayTest, WithoutMultithreadingTheMainThreadDrawsTheOverlaysOverItsFrames) {
    RenderThread::SetMultithreaded(false);
    RenderThread::Start();
    const int32_t first = SubmitOne();
    const int32_t second = SubmitOne();
    EXPECT_EQ((std::vector<std::string>{"scene " + std::to_string(first), "overlay", "present",
                                        "scene " + std::to_string(second), "overlay", "present"}),
              mLog.Events());
    EXPECT_EQ(2, mLog.mBuilds.load());
}

} // namespace
