// The render thread's walk of a frame graph on the null device: which passes bind, clear and
// draw, read from the device's call log and compared with sequences worked out by hand from
// the graph (binds only when the targets change, clears by the pass's flags and the change,
// inverted depth, pass masks, disabled views, push and pop of binding levels), and the
// temporaries given back to the pool after their last reader.
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GraphDeviceTestSupport.h"

#include "GameEngine/Camera/Camera.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace render_graph_execute_test {

namespace W = ShaderPackageWriter;

// Temporaries every case allocates, in this order: two colour targets of one description
// (ids 70 and 71, clear colours differing), a depth target (72), a colour target of another
// size (73).
constexpr int32_t kColorA = 70;
constexpr int32_t kColorB = 71;
constexpr int32_t kDepth = 72;
constexpr int32_t kSmall = 73;

struct GraphExecuteTest : graph_device_test::GraphDeviceFixture {
    GraphExecuteTest() : GraphDeviceFixture(0x10000) {}

    // A fresh frame with its registry and the four temporaries.
    struct Frame {
        explicit Frame(LinearHeap& heap) : mFrame(heap, 9, nullptr), mRegistry(heap) {
            RenderTargetDescription colour;
            colour.mWidth = 64;
            colour.mHeight = 32;
            colour.mFormat = eRenderTargetUsage_RGBA8;
            colour.mClearColor = Color(0.0f, 0.0f, 1.0f, 0.0f);
            EXPECT_EQ(kColorA, mRegistry.AllocateRenderTarget(colour));
            colour.mClearColor = Color(0.0f, 1.0f, 0.0f, 0.5f);
            EXPECT_EQ(kColorB, mRegistry.AllocateRenderTarget(colour));
            RenderTargetDescription depth;
            depth.mWidth = 64;
            depth.mHeight = 32;
            depth.mFormat = eRenderTargetUsage_DepthStencil;
            depth.mClearDepth = 0.25f;
            depth.mClearStencil = 7;
            EXPECT_EQ(kDepth, mRegistry.AllocateRenderTarget(depth));
            EXPECT_EQ(kSmall, mRegistry.AllocateRenderTarget2D(16, 8, eRenderTargetUsage_RGBA8, -1));
            mpScene = mFrame.AddEmptyRenderScene();
        }
        RenderSceneView& View(const RenderSceneViewDescription& description = RenderSceneViewDescription()) {
            return *mFrame.AppendView(*mpScene, description);
        }
        RenderFrame mFrame;
        RenderTargetRegistry mRegistry;
        RenderScene* mpScene = nullptr;
    };

    // A pass on colour (and depth, unless -1) with id.
    static RenderPassDescription PassOn(int32_t colour, int32_t depth = -1, int32_t id = eRenderPass_None) {
        RenderPassDescription pass;
        pass.mPassId = id;
        pass.mTargets.SetColor(0, colour, 0, 0);
        pass.mTargets.SetDepth(depth, 0, 0);
        return pass;
    }
    // A draw of count vertices through the test program: "draw <count>" in the events.
    void AddDraw(RenderPass& pass, uint32_t count) {
        RenderDraw draw;
        draw.mpProgram = &mProgram;
        draw.mpVertexState = &mVertexState;
        draw.mPrimitiveType = 4;
        draw.mCount = count;
        ASSERT_NE(nullptr, pass.AddDraw(draw));
    }

    // Finishes and executes frame: the events of RunFrame.
    std::vector<std::string> Run(Frame& frame, bool* drewBackBuffer = nullptr) {
        return RunFrame(frame.mFrame, frame.mRegistry, drewBackBuffer);
    }
};

using Events = std::vector<std::string>;

// Consecutive passes on the same targets bind once, and the second clears only what its own
// flags ask; a change of targets binds again and clears by the new targets' values.
TEST_F(GraphExecuteTest, BindsOnceForConsecutivePassesOnTheSameTargets) {
    struct Case {
        const char* mName;
        std::function<void(GraphExecuteTest&, RenderSceneView&, RenderTargetRegistry&)> mBuild;
        Events mExpected;
    };
    const Case cases[] = {
        {"clear, then draw on the same targets, then other targets",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             RenderPassDescription clear = PassOn(kColorA);
             clear.mbClearColor = true;
             clear.mbUseOwnClearValues = true;
             clear.mClearColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
             view.AddPass(clear, &registry);
             t.AddDraw(*view.AddPass(PassOn(kColorA), &registry), 3);
             t.AddDraw(*view.AddPass(PassOn(kColorB), &registry), 6);
         },
         {"bind", "colour 1 0 0 1", "viewport 0 0 64 32", "draw 3", "bind", "colour 0 1 0 0.5",
          "viewport 0 0 64 32", "draw 6"}},
        {"the second pass clears only its depth, with its own value",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             RenderPassDescription first = PassOn(kColorA, kDepth);
             first.mbClearColor = true;
             view.AddPass(first, &registry);
             RenderPassDescription second = PassOn(kColorA, kDepth);
             second.mbClearDepth = true;
             second.mbUseOwnClearValues = true;
             second.mClearDepth = 0.25f;
             t.AddDraw(*view.AddPass(second, &registry), 3);
         },
         // The first binding is new: colour by the flag, depth and stencil by the change, each
         // with the targets' values.
         {"bind", "colour 0 0 1 0", "depth 3 0.25 7", "viewport 0 0 64 32", "depth 1 0.25 0",
          "viewport 0 0 64 32", "draw 3"}},
        {"without clear on target change a new binding clears nothing",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             RenderPassDescription pass = PassOn(kColorA, kDepth);
             pass.mbClearOnTargetChange = false;
             t.AddDraw(*view.AddPass(pass, &registry), 3);
         },
         {"bind", "viewport 0 0 64 32", "draw 3"}},
        {"a pass with nothing to do binds nothing; the next one binds its own targets",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             view.AddPass(PassOn(kColorA), &registry);
             t.AddDraw(*view.AddPass(PassOn(kSmall), &registry), 3);
         },
         {"bind", "colour 0 0 0 0", "viewport 0 0 16 8", "draw 3"}},
        {"an inactive pass is skipped",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             RenderPassDescription pass = PassOn(kColorA);
             pass.mbActive = false;
             t.AddDraw(*view.AddPass(pass, &registry), 3);
         },
         {}},
        {"a view's rectangle and border inset the pass viewport",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             t.AddDraw(*view.AddPass(PassOn(kColorA), &registry), 3);
         },
         {"bind", "colour 0 0 1 0", "viewport 33 1 30 14", "draw 3"}},
        {"a sub-rectangle of the view sets the viewport from the pass size",
         [](GraphExecuteTest& t, RenderSceneView& view, RenderTargetRegistry& registry) {
             t.AddDraw(*view.AddPass(PassOn(kColorA), &registry), 3);
         },
         // 64 x 32 with margins left 0.25, top 0.5, right 0.25, bottom 0: 16, 16, 32, 16.
         {"bind", "colour 0 0 1 0", "viewport 16 16 32 16", "draw 3"}},
    };
    for (const Case& c : cases) {
        mHeap.Reset();
        Frame frame(mHeap);
        RenderSceneViewDescription description;
        if (std::string(c.mName).find("rectangle and border") != std::string::npos) {
            description.mViewportScale = Vector2(0.5f, 0.5f);
            description.mViewportOffset = Vector2(0.5f, 0.0f);
            description.mBorder = 1;
        }
        if (std::string(c.mName).find("sub-rectangle") != std::string::npos) {
            description.mSubRect[0] = 0.25f;
            description.mSubRect[1] = 0.5f;
            description.mSubRect[2] = 0.25f;
        }
        RenderSceneView& view = frame.View(description);
        c.mBuild(*this, view, frame.mRegistry);
        EXPECT_EQ(c.mExpected, Run(frame)) << c.mName;
        EXPECT_EQ(0, RenderTargetPool::GetInUseCount()) << c.mName << ": every temporary back in the pool";
    }
}

// With inverted depth a clear depth d clears to 1 - d, whichever source the value comes from.
TEST_F(GraphExecuteTest, InvertedDepthClearsToOneMinusTheValue) {
    struct Case {
        bool mbInverted;
        bool mbOwn;
        float mOwnDepth;
        const char* mExpected;
    };
    const Case cases[] = {
        // Without its own values the pass takes the depth target's (0.25, stencil 7).
        {false, true, 1.0f, "depth 1 1 0"},     {true, true, 1.0f, "depth 1 0 0"},
        {true, true, 0.25f, "depth 1 0.75 0"},  {true, false, 0.0f, "depth 1 0.75 7"},
        {false, false, 0.0f, "depth 1 0.25 7"},
    };
    for (const Case& c : cases) {
        mHeap.Reset();
        Frame frame(mHeap);
        RenderSceneView& view = frame.View();
        view.SetInvertedDepth(c.mbInverted);
        RenderPassDescription pass = PassOn(kColorA, kDepth);
        pass.mbClearOnTargetChange = false;
        pass.mbClearDepth = true;
        pass.mbUseOwnClearValues = c.mbOwn;
        pass.mClearDepth = c.mOwnDepth;
        view.AddPass(pass, &frame.mRegistry);
        const Events expected = {"bind", c.mExpected, "viewport 0 0 64 32"};
        EXPECT_EQ(expected, Run(frame))
            << "inverted " << c.mbInverted << " own " << c.mbOwn << " " << c.mOwnDepth;
    }
}

// A pass clearing a region of its targets clears only that rectangle of its size, once the
// targets are bound and the viewport set: the slot of a shared target keeps the other slots.
TEST_F(GraphExecuteTest, ARegionClearClearsOnlyItsRectangleAfterTheBind) {
    Frame frame(mHeap);
    RenderSceneView& view = frame.View();
    RenderPassDescription pass = PassOn(kColorA, kDepth);
    pass.mbClearOnTargetChange = false;
    pass.mbClearDepth = true;
    pass.mbUseOwnClearValues = true;
    pass.mClearDepth = 1.0f;
    pass.mClearRegionScale = Vector2(0.5f, 0.5f);
    pass.mClearRegionOffset = Vector2(0.5f, 0.0f);
    view.AddPass(pass, &frame.mRegistry);
    const Events expected = {"bind", "viewport 0 0 64 32", "depth 1 1 0 region 32 0 64 16"};
    EXPECT_EQ(expected, Run(frame));
}

// Mask A (all of) and mask B (any of) against the pass ids with work in the view and its
// parents.
TEST_F(GraphExecuteTest, PassMasksGateOnWorkInTheViewAndItsParents) {
    struct Case {
        const char* mName;
        uint32_t mAll;
        uint32_t mAny;
        // Pass ids that get a draw (in the parent view when mbInParent).
        std::vector<int32_t> mWork;
        bool mbInParent;
        bool mbRuns;
    };
    const uint32_t opaque = 1u << eRenderPass_Main_Opaque;
    const uint32_t alpha = 1u << eRenderPass_Main_Alpha;
    const Case cases[] = {
        {"no masks", 0, 0, {}, false, true},
        {"A names a pass without work", opaque, 0, {eRenderPass_Main_Alpha}, false, false},
        {"A names a pass with work", opaque, 0, {eRenderPass_Main_Opaque}, false, true},
        {"A's pass has work in the parent", opaque, 0, {eRenderPass_Main_Opaque}, true, true},
        {"A needs all of its passes", opaque | alpha, 0, {eRenderPass_Main_Opaque}, false, false},
        {"A has all of its passes",
         opaque | alpha,
         0,
         {eRenderPass_Main_Opaque, eRenderPass_Main_Alpha},
         false,
         true},
        {"B alone: one of its passes", 0, opaque | alpha, {eRenderPass_Main_Alpha}, false, true},
        {"B alone: none of its passes", 0, opaque, {eRenderPass_Main_Alpha}, false, false},
        {"A fails, B holds", opaque, alpha, {eRenderPass_Main_Alpha}, false, true},
        {"A and B both fail", opaque, alpha, {}, false, false},
    };
    for (const Case& c : cases) {
        mHeap.Reset();
        Frame frame(mHeap);
        RenderSceneView& parent = frame.View();
        RenderSceneView* view = &parent;
        if (c.mbInParent) {
            view = parent.PushNewSubView(false, false, false, RenderSceneViewDescription());
        }
        for (int32_t id : c.mWork) {
            // Work passes draw into the small target, so their events differ from the gated one's.
            AddDraw(*parent.AddPass(PassOn(kSmall, -1, id), &frame.mRegistry), 1);
        }
        RenderPassDescription gated = PassOn(kColorA);
        gated.mPassMaskAll = c.mAll;
        gated.mPassMaskAny = c.mAny;
        AddDraw(*view->AddPass(gated, &frame.mRegistry), 9);
        const Events events = Run(frame);
        const bool ran = std::find(events.begin(), events.end(), "draw 9") != events.end();
        EXPECT_EQ(c.mbRuns, ran) << c.mName;
    }
}

// A disabled view draws nothing and still gives back its targets and inputs, so a later
// reader's release returns the texture to the pool; an empty pass binds nothing and lowers
// its targets' counts.
TEST_F(GraphExecuteTest, SkippedWorkStillGivesTargetsBack) {
    struct Probe {
        FrameRenderTargetTable* mpTable = nullptr;
        int32_t mRemainingA = -1;
        int32_t mRemainingDepth = -1;
        int32_t mInUse = -1;
    } probe;
    Frame frame(mHeap);
    probe.mpTable = &frame.mFrame.GetRenderTargetTable();
    RenderSceneViewDescription disabled;
    disabled.mbEnabled = false;
    RenderSceneView& off = frame.View(disabled);
    AddDraw(*off.AddPass(PassOn(kColorA), &frame.mRegistry), 5);
    RenderSceneView* offChild = off.PushNewSubView(true, true, false, RenderSceneViewDescription());
    AddDraw(*offChild->AddPass(PassOn(kColorA, kDepth), &frame.mRegistry), 5);
    off.AddInput(frame.mRegistry, kColorB);

    RenderSceneView& on = frame.View();
    on.AddPass(PassOn(kSmall, kDepth), &frame.mRegistry); // nothing to do
    RenderPass* reader = on.AddPass(PassOn(kColorB), &frame.mRegistry);
    reader->AddInput(frame.mRegistry, kColorA);
    AddDraw(*reader, 2);
    reader->AddPostCallback(
        [](RenderSceneView*, int32_t, void* user) {
            auto* p = static_cast<Probe*>(user);
            p->mRemainingA = p->mpTable->GetEntry(kColorA)->mRemainingReads;
            p->mRemainingDepth = p->mpTable->GetEntry(kDepth)->mRemainingReads;
            p->mInUse = RenderTargetPool::GetInUseCount();
        },
        &probe, false);
    EXPECT_EQ(3, frame.mRegistry.GetRenderTargetUseCount(kColorA))
        << "two passes' targets and the reader's input";
    const Events expected = {"bind", "colour 0 1 0 0.5", "viewport 0 0 64 32", "draw 2"};
    EXPECT_EQ(expected, Run(frame));
    // In the reader's post-callback its own uses are not yet released: A holds its input read.
    EXPECT_EQ(1, probe.mRemainingA);
    EXPECT_EQ(0, probe.mRemainingDepth) << "the disabled view and the empty pass gave the depth target back";
    EXPECT_EQ(1, probe.mInUse) << "only the reader's target holds a texture";
    EXPECT_EQ(0, RenderTargetPool::GetInUseCount());
}

// Each pass that reaches the device is bracketed by its name: its binds and draws between
// "Pass NAME" and "End Pass", a clear-only pass and a pass whose callback alone runs as well.
// A pass with nothing to do, an inactive one and the passes of a disabled view name nothing.
TEST_F(GraphExecuteTest, PassesThatReachTheDeviceAreNamedAroundTheirCalls) {
    Frame frame(mHeap);
    RenderSceneViewDescription disabled;
    disabled.mbEnabled = false;
    RenderPass* hidden = frame.View(disabled).AddPass(PassOn(kColorA), &frame.mRegistry);
    hidden->SetName("Hidden");
    AddDraw(*hidden, 5);
    RenderSceneView& view = frame.View();
    view.AddPass(PassOn(kSmall), &frame.mRegistry)->SetName("Idle");
    RenderPass* inactive = view.AddPass(PassOn(kColorB), &frame.mRegistry);
    inactive->SetName("Inactive");
    AddDraw(*inactive, 4);
    inactive->SetActive(false);
    RenderPass* drawing = view.AddPass(PassOn(kColorA), &frame.mRegistry);
    drawing->SetName("Make %s", "EVSM");
    AddDraw(*drawing, 3);
    RenderPassDescription clearing = PassOn(kColorB);
    clearing.mbClearColor = true;
    view.AddPass(clearing, &frame.mRegistry)->SetName("Clear");
    RenderPass* called = view.AddPass(PassOn(kSmall), &frame.mRegistry);
    called->SetName("Callback");
    int calls = 0;
    called->AddPreCallback([](RenderSceneView*, int32_t, void* user) { ++*static_cast<int*>(user); }, &calls,
                           false);
    Run(frame);
    EXPECT_EQ(calls, 1);
    std::vector<std::string> named;
    bool inside = false;
    int drawsInside = 0;
    for (const std::string& line : mDevice.GetCallLog()) {
        if (line.rfind("Pass ", 0) == 0 || line == "End Pass") {
            EXPECT_NE(inside, line.rfind("Pass ", 0) == 0) << line;
            inside = line != "End Pass";
            named.push_back(line);
        } else if (line.rfind("Draw ", 0) == 0) {
            EXPECT_TRUE(inside) << line;
            drawsInside += line == "Draw 3 0 1" ? 1 : 0;
        } else if (line.rfind("SetRenderTargets", 0) == 0 &&
                   line != "SetRenderTargets 0 0 0 0 0 0 0 0 depth 0") {
            EXPECT_TRUE(inside) << "a pass's bind is inside it: " << line;
        }
    }
    const std::vector<std::string> expected = {"Pass Make EVSM", "End Pass",      "Pass Clear",
                                               "End Pass",       "Pass Callback", "End Pass"};
    EXPECT_EQ(expected, named);
    EXPECT_EQ(drawsInside, 1);
}

// A temporary whose reads are all released returns its texture at once: a later temporary of
// the same description gets the same texture within the frame.
TEST_F(GraphExecuteTest, ReleasedTemporaryIsReusedInTheSameFrame) {
    struct Seen {
        FrameRenderTargetTable* mpTable = nullptr;
        K4Texture* mpFirst = nullptr;
        K4Texture* mpSecond = nullptr;
        int32_t mInUse = 0;
    } seen;
    Frame frame(mHeap);
    seen.mpTable = &frame.mFrame.GetRenderTargetTable();
    RenderSceneView& view = frame.View();
    RenderPass* first = view.AddPass(PassOn(kColorA), &frame.mRegistry);
    AddDraw(*first, 1);
    first->AddPostCallback(
        [](RenderSceneView*, int32_t, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->mpFirst = s->mpTable->GetTexture(kColorA);
        },
        &seen, false);
    RenderPass* second = view.AddPass(PassOn(kColorB), &frame.mRegistry);
    AddDraw(*second, 2);
    second->AddPostCallback(
        [](RenderSceneView*, int32_t, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->mpSecond = s->mpTable->GetTexture(kColorB);
            s->mInUse = RenderTargetPool::GetInUseCount();
        },
        &seen, false);
    Run(frame);
    ASSERT_NE(nullptr, seen.mpFirst);
    EXPECT_EQ(seen.mpFirst, seen.mpSecond);
    EXPECT_EQ(1, seen.mInUse);
    EXPECT_EQ(nullptr, seen.mpTable->GetTexture(kColorB)) << "given back at the end";
}

// A pass attached without a registry counted no uses of its targets, so running it gives none
// back: the next pass on the same target, counted, still finds the texture it drew into.
TEST_F(GraphExecuteTest, UncountedPassLeavesOtherReadersTheirTexture) {
    struct Seen {
        FrameRenderTargetTable* mpTable = nullptr;
        K4Texture* mpAfterFirst = nullptr;
        K4Texture* mpBeforeSecond = nullptr;
    } seen;
    Frame frame(mHeap);
    seen.mpTable = &frame.mFrame.GetRenderTargetTable();
    RenderSceneView& view = frame.View();
    RenderPassDescription sized = PassOn(kColorA);
    sized.mWidth = 64;
    sized.mHeight = 32;
    RenderPass* uncounted = view.AddPass(sized, nullptr);
    AddDraw(*uncounted, 1);
    uncounted->AddPostCallback(
        [](RenderSceneView*, int32_t, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->mpAfterFirst = s->mpTable->GetTexture(kColorA);
        },
        &seen, false);
    RenderPass* counted = view.AddPass(PassOn(kColorA), &frame.mRegistry);
    AddDraw(*counted, 2);
    counted->AddPreCallback(
        [](RenderSceneView*, int32_t, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->mpBeforeSecond = s->mpTable->GetTexture(kColorA);
        },
        &seen, false);
    EXPECT_EQ(1, frame.mRegistry.GetRenderTargetUseCount(kColorA));
    Run(frame);
    ASSERT_NE(nullptr, seen.mpAfterFirst);
    EXPECT_EQ(seen.mpAfterFirst, seen.mpBeforeSecond) << "the counted reader's texture was given back early";
    EXPECT_EQ(0, RenderTargetPool::GetInUseCount());
}

// Targets are marked used in the frame's own number, the clock the pool's trimming counts in,
// whatever the device's frame counter reads: a target used in this frame survives a trim of
// this frame and goes 900 frames later.
TEST_F(GraphExecuteTest, TargetsAreMarkedUsedInTheFrameNumber) {
    // Frames shown again while none was built move the device counter past the frame numbers.
    for (int32_t i = 0; i < 40; ++i) {
        GFXPlatformBeginFrame();
        GFXPlatformEndFrame();
    }
    ASSERT_GT(GFXPlatformGetFrameCounter(), 9u);
    struct Seen {
        FrameRenderTargetTable* mpTable = nullptr;
        K4Texture* mpTexture = nullptr;
    } seen;
    Frame frame(mHeap);
    seen.mpTable = &frame.mFrame.GetRenderTargetTable();
    RenderPass* pass = frame.View().AddPass(PassOn(kColorA), &frame.mRegistry);
    AddDraw(*pass, 1);
    pass->AddPostCallback(
        [](RenderSceneView*, int32_t, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->mpTexture = s->mpTable->GetTexture(kColorA);
        },
        &seen, false);
    Run(frame);
    ASSERT_NE(nullptr, seen.mpTexture);
    EXPECT_EQ(9u, seen.mpTexture->GetLastUsedFrame());
    EXPECT_EQ(GFXPlatformGetFrameCounter(), seen.mpTexture->GetLastUsedGpuFrame())
        << "the GPU frame that drew into it";
    const int32_t free = RenderTargetPool::GetFreeCount();
    ASSERT_GT(free, 0);
    RenderTargetPool::Trim(9);
    EXPECT_EQ(free, RenderTargetPool::GetFreeCount()) << "used in frame 9: kept";
    RenderTargetPool::Trim(9 + 900);
    EXPECT_EQ(0, RenderTargetPool::GetFreeCount());
}

// A sub-view with push and pop binds its targets on a new level and restores the parent's at
// its end, so the parent's next pass on its old targets does not bind again. A sub-view
// without push binds in place.
TEST_F(GraphExecuteTest, SubViewsPushAndPopBindingLevels) {
    struct Case {
        const char* mName;
        bool mbPush;
        bool mbPop;
        Events mExpected;
        int32_t mDepthAfterChild;
    };
    const Case cases[] = {
        {"push and pop",
         true,
         true,
         {"bind", "colour 0 0 1 0", "viewport 0 0 64 32", "draw 1", "bind", "colour 0 0 0 0",
          "viewport 0 0 16 8", "draw 2", "bind", "viewport 0 0 64 32", "draw 3"},
         0},
        {"no push: the child's binding replaces the parent's",
         false,
         false,
         {"bind", "colour 0 0 1 0", "viewport 0 0 64 32", "draw 1", "bind", "colour 0 0 0 0",
          "viewport 0 0 16 8", "draw 2", "bind", "colour 0 0 1 0", "viewport 0 0 64 32", "draw 3"},
         0},
        {"push without pop: the level stays",
         true,
         false,
         {"bind", "colour 0 0 1 0", "viewport 0 0 64 32", "draw 1", "bind", "colour 0 0 0 0",
          "viewport 0 0 16 8", "draw 2", "bind", "colour 0 0 1 0", "viewport 0 0 64 32", "draw 3",
          // The frame pops the level left open at its end.
          "bind", "viewport 0 0 64 32"},
         1},
    };
    for (const Case& c : cases) {
        mHeap.Reset();
        Frame frame(mHeap);
        int32_t depthAfterChild = -1;
        RenderSceneView& parent = frame.View();
        AddDraw(*parent.AddPass(PassOn(kColorA), &frame.mRegistry), 1);
        RenderSceneView* child =
            parent.PushNewSubView(c.mbPush, c.mbPop, false, RenderSceneViewDescription());
        AddDraw(*child->AddPass(PassOn(kSmall), &frame.mRegistry), 2);
        RenderPass* last = parent.AddPass(PassOn(kColorA), &frame.mRegistry);
        AddDraw(*last, 3);
        last->AddPreCallback(
            [](RenderSceneView*, int32_t, void* user) {
                *static_cast<int32_t*>(user) = RenderDevice::GetRenderTargetStackDepth();
            },
            &depthAfterChild, false);
        EXPECT_EQ(c.mExpected, Run(frame)) << c.mName;
        EXPECT_EQ(c.mDepthAfterChild, depthAfterChild) << c.mName;
        EXPECT_EQ(0, RenderDevice::GetRenderTargetStackDepth())
            << c.mName << ": the frame closes what it opened";
    }
}

// A pass to the device back buffer binds the swap chain's textures, counts no target uses,
// and makes the frame report that it drew the back buffer.
TEST_F(GraphExecuteTest, BackBufferPassIsReported) {
    bool drew = false;
    {
        Frame frame(mHeap);
        RenderSceneView& view = frame.View();
        RenderPassDescription pass;
        pass.mbToBackBuffer = true;
        pass.mWidth = 64;
        pass.mHeight = 32;
        pass.mbClearColor = true;
        AddDraw(*view.AddPass(pass, &frame.mRegistry), 4);
        EXPECT_EQ(0, frame.mRegistry.GetRenderTargetUseCount(eRenderTargetID_BackBuffer));
        // The back buffer clears to the background colour the frame was finished with; its depth
        // buffer, bound with it, by the change.
        const Events expected = {"bind", "colour 0.25 0.5 0.75 0", "depth 3 1 0", "viewport 0 0 64 32",
                                 "draw 4"};
        EXPECT_EQ(expected, Run(frame, &drew));
        EXPECT_TRUE(drew);
    }

    mHeap.Reset();
    Frame empty(mHeap);
    EXPECT_TRUE(Run(empty, &drew).empty());
    EXPECT_FALSE(drew) << "a frame without views draws nothing";
}

// Build, finish and execute cycles on one frame heap: after the first cycle the general heap,
// the frame heap's pages and the pool stay where they were.
TEST_F(GraphExecuteTest, CyclesTakeNothingMoreFromTheHeap) {
    mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    int64_t bytesAfterFirst = 0;
    int32_t pagesAfterFirst = 0;
    int32_t poolAfterFirst = 0;
    for (int32_t cycle = 0; cycle < 20; ++cycle) {
        mHeap.Reset();
        {
            Frame frame(mHeap);
            RenderSceneView& view = frame.View();
            RenderPassDescription clear = PassOn(kColorA, kDepth, eRenderPass_Main_Opaque);
            clear.mbClearColor = clear.mbClearDepth = true;
            AddDraw(*view.AddPass(clear, &frame.mRegistry), 3);
            RenderSceneView* child = view.PushNewSubView(true, true, true, RenderSceneViewDescription());
            RenderPass* reader = child->AddPass(PassOn(kColorB), &frame.mRegistry);
            reader->AddInput(frame.mRegistry, kColorA);
            AddDraw(*reader, 3);
            view.SetName("view %d", cycle);
            Run(frame);
        }
        EXPECT_EQ(0, RenderTargetPool::GetInUseCount());
        if (cycle == 0) {
            bytesAfterFirst = EngineHeap::GetBytesInUse();
            pagesAfterFirst = mHeap.GetPageCount();
            poolAfterFirst = RenderTargetPool::GetFreeCount();
        } else {
            EXPECT_EQ(bytesAfterFirst, EngineHeap::GetBytesInUse()) << "cycle " << cycle;
            EXPECT_EQ(pagesAfterFirst, mHeap.GetPageCount()) << "cycle " << cycle;
            EXPECT_EQ(poolAfterFirst, RenderTargetPool::GetFreeCount()) << "cycle " << cycle;
        }
    }
}

// A draw that supplies nothing for the ids its pass reads binds the render utility's defaults:
// the black texture for the diffuse map (default texture 2), default buffer 1 for the light
// grid and the object block's range of the shared default-block buffer. Each reaches the
// device once; a second draw with the same program binds nothing again.
TEST_F(GraphExecuteTest, UnsuppliedIdsBindTheRenderUtilityDefaults) {
    constexpr int32_t kDiffuse = eEffectParameter_Sampler_sDiffuseMap;
    constexpr int32_t kLightGrid = eEffectParameter_sBufferLightGrid;
    constexpr int32_t kObject = eEffectParameter_BufferObject;
    ASSERT_EQ(2, EffectParameterGetDesc(kDiffuse).mDefaultIndex);
    ASSERT_EQ(1, EffectParameterGetDesc(kLightGrid).mDefaultIndex);
    const auto objectWords = static_cast<uint16_t>(EffectParameterGetDesc(kObject).mSize);
    ASSERT_NE(0, objectWords);
    K4GFXResource::CreateManager();
    RenderUtility::Initialize();
    {
        const std::vector<W::Binding> bindings = {
            {static_cast<uint16_t>(kDiffuse), 0, 0, 0, 0},
            {static_cast<uint16_t>(kLightGrid), 0, 1, 255, 0},
            {static_cast<uint16_t>(kObject), objectWords, 2, 255, 0},
        };
        const std::vector<uint8_t> blob = W::BuildBlob(1, 0, bindings, "void main() {}\n");
        std::unique_ptr<EffectShader> pixel = EffectShader::Create(&mDevice, 1, blob.data(), blob.size());
        ASSERT_NE(nullptr, pixel);
        EffectProgram program(mVertex.get(), pixel.get(), nullptr);
        K4EffectCachePass pass;
        pass.mpPlatformProgram = &program;
        for (int32_t id : {kDiffuse, kLightGrid, kObject}) {
            pass.mMask[id / 32] |= 1u << (id % 32);
        }
        mProgram.mpPasses = &pass;

        Frame frame(mHeap);
        RenderPass* target = frame.View().AddPass(PassOn(kColorA), &frame.mRegistry);
        AddDraw(*target, 3);
        AddDraw(*target, 6);
        Run(frame);
        mProgram.mpPasses = &mPass;

        const RenderUtilityResources& utility = RenderUtility::GetResources();
        K4Texture* black = utility.mpDefaultTextures[2];
        K4GFXBuffer* grid = utility.mpDefaultBuffers[1];
        K4EffectParameterBuffer* blocks = utility.mpDefaultParameters;
        ASSERT_NE(nullptr, black);
        ASSERT_NE(nullptr, grid);
        ASSERT_NE(nullptr, blocks);
        const int32_t offset = utility.mDefaultParameterOffsets[kObject];
        ASSERT_GE(offset, 0);
        ASSERT_EQ(0, offset % 64);

        // The binds before each draw: all three before the first, none before the second.
        std::vector<std::vector<std::string>> binds(1);
        for (const std::string& line : mDevice.GetCallLog()) {
            if (line.rfind("Draw", 0) == 0) {
                binds.emplace_back();
            } else if (line.rfind("SetShaderResource PS", 0) == 0 ||
                       line.rfind("SetConstantBuffer PS", 0) == 0) {
                binds.back().push_back(line);
            }
        }
        ASSERT_EQ(3u, binds.size());
        EXPECT_TRUE(binds[1].empty());
        // The black texture's view at slot 0, the buffer's whole view (one 32-bit word) at slot
        // 1, the block's constants at slot 2: from its offset to the buffer's end.
        const GFXView view = black->GetShaderResourceView(
            TextureViewRequest{0, 1, 0, 0, static_cast<uint8_t>(black->mNumMipLevels)}, true);
        const GFXView gridView = grid->GetShaderResourceView(0, 1);
        const uint32_t constants = static_cast<uint32_t>((blocks->GetSizeWords() - offset + 3) / 4);
        const std::vector<std::string> expected = {
            "SetConstantBuffer PS 2 " + std::to_string(blocks->GetDeviceBuffer().mValue) + " " +
                std::to_string(offset / 4) + " " + std::to_string(constants),
            "SetShaderResource PS 1 " + std::to_string(gridView.mValue),
            "SetShaderResource PS 0 " + std::to_string(view.mValue),
        };
        EXPECT_EQ(expected, binds[0]);
        // Marked used in the frame (9) and stamped with the GPU frame that drew.
        EXPECT_EQ(9u, black->GetLastUsedFrame());
        EXPECT_EQ(9u, grid->GetLastUsedFrame());
        EXPECT_EQ(GFXPlatformGetFrameCounter(), black->GetLastUsedGpuFrame());
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetProgram(GFXShader{}, GFXShader{}, GFXShader{});
    }
    RenderUtility::ReleaseResources();
    RenderUtility::Shutdown();
    K4GFXResource::DestroyManager();
}

// The render thread makes its frames as render graphs when RenderFrame::Create is its frame
// factory: each frame built into the current slot (a view with a pass that clears the back
// buffer) is executed and presented.
int32_t gPresents = 0;

TEST_F(GraphExecuteTest, FramesThroughTheRenderThread) {
    K4GFXResource::CreateManager();
    RenderThread::Hooks hooks;
    hooks.mpCreateRenderFrame = &RenderFrame::Create;
    hooks.mpPresent = [] { ++gPresents; };
    RenderThread::SetHooks(hooks);
    RenderThread::SetMultithreaded(false);
    RenderThread::Start();
    gPresents = 0;
    mDevice.ClearCallLog();
    const Color colours[] = {Color(1.0f, 0.0f, 0.0f, 1.0f), Color(0.0f, 0.5f, 0.0f, 1.0f)};
    for (const Color& colour : colours) {
        ASSERT_TRUE(RenderThread::BeginFrame());
        auto* frame = dynamic_cast<RenderFrame*>(RenderThread::GetCurrentRenderFrame());
        ASSERT_NE(nullptr, frame);
        RenderTargetRegistry registry(frame->GetHeap());
        RenderScene* scene = frame->AddEmptyRenderScene();
        RenderSceneView* view = frame->AppendView(*scene, RenderSceneViewDescription());
        RenderPassDescription pass;
        pass.mbToBackBuffer = true;
        pass.mWidth = 64;
        pass.mHeight = 32;
        pass.mbClearColor = true;
        view->AddPass(pass, &registry);
        ASSERT_TRUE(frame->Finish(registry, colour, 1.0f));
        RenderThread::SubmitFrame();
    }
    RenderThread::Sync();
    RenderThread::Stop();
    RenderThread::SetHooks(RenderThread::Hooks());
    RenderThread::SetMultithreaded(true);
    K4GFXResource::DestroyManager();
    EXPECT_EQ(2, gPresents);
    std::vector<std::string> clears;
    for (const std::string& line : mDevice.GetCallLog()) {
        if (line.rfind("ClearRenderTarget", 0) == 0) {
            clears.push_back(line.substr(line.find(' ', sizeof "ClearRenderTarget")));
        }
    }
    const std::vector<std::string> expected = {" 1 0 0 0", " 0 0.5 0 0"};
    EXPECT_EQ(expected, clears);
}

// A pass's camera block carries the camera's constants: the block's group is among the pass's
// parameters (so every draw of the pass reads it), and finishing the frame writes it from the
// block's camera, its pass size and viewport. Equal setups share one block and one group.
TEST_F(GraphExecuteTest, CameraBlocksCarryTheirCamerasConstants) {
    K4GFXResource::CreateManager();
    // The frame's constant space: one CPU-backed parameter buffer.
    static K4EffectParameterBuffer sConstants;
    GFXFrameContext::SetParameterBufferSource(
        [](GFXFrameContext&, uint32_t words, K4EffectParameterBuffer*& buffer, void*& data) {
            sConstants.SetSizeAndUsage(static_cast<int32_t>(words), K4EffectParameterBuffer::eUsage_Updated);
            buffer = &sConstants;
            data = sConstants.EnsureCPUCopy();
            return data != nullptr;
        });
    RenderThread::Hooks hooks;
    hooks.mpCreateRenderFrame = &RenderFrame::Create;
    RenderThread::SetHooks(hooks);
    RenderThread::SetMultithreaded(false);
    RenderThread::Start();
    ASSERT_TRUE(RenderThread::BeginFrame());
    auto* frame = dynamic_cast<RenderFrame*>(RenderThread::GetCurrentRenderFrame());
    ASSERT_NE(nullptr, frame);
    ASSERT_NE(nullptr, frame->GetFrameContext());
    RenderTargetRegistry registry(frame->GetHeap());
    RenderScene* scene = frame->AddEmptyRenderScene();
    Camera camera;
    camera.SetWorldPosition(Vector3(1.0f, 2.0f, -6.0f));
    camera.SetFieldOfView(60.0f);
    camera.SetAspectRatio(2.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    RenderSceneViewDescription description;
    description.mpCamera = &camera;
    // A view parameter of its own, so that the chain under the camera block has records.
    ASSERT_NE(nullptr, description.mParameters.AddGroup(frame->GetHeap(), 139));
    RenderSceneView* view = frame->AppendView(*scene, description);
    RenderPassDescription pass;
    pass.mbToBackBuffer = true;
    pass.mWidth = 64;
    pass.mHeight = 32;
    RenderPass* first = view->AddPass(pass, &registry);
    pass.mPassId = eRenderPass_Main_Alpha;
    RenderPass* second = view->AddPass(pass, &registry);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    RenderCameraBlock* block = first->GetCameraBlock();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(block, second->GetCameraBlock());
    ASSERT_NE(nullptr, block->mpParameterGroup);
    ASSERT_NE(nullptr, block->mpConstants);
    bool found = false;
    for (const EffectParameterSet* set = &first->GetParameters(); set != nullptr && !found;
         set = set->mpOlder) {
        found = set->mpGroup == block->mpParameterGroup;
    }
    EXPECT_TRUE(found) << "the pass's parameters hold its block's group";
    EXPECT_TRUE(first->GetParameters().mMask.IsSet(eEffectParameter_BufferCamera));
    // Passes with one camera block share the view's chain under it, made once: the same
    // records, not a copy per pass. A pass of another size has a block and a chain of its own.
    EXPECT_EQ(first->GetParameters().mpGroup, second->GetParameters().mpGroup);
    EXPECT_EQ(first->GetParameters().mpOlder, second->GetParameters().mpOlder);
    const auto holds = [](const RenderPass& p, const EffectParameterGroup* group) {
        for (const EffectParameterSet* set = &p.GetParameters(); set != nullptr && set->mpGroup != nullptr;
             set = set->mpOlder) {
            if (set->mpGroup == group) {
                return true;
            }
        }
        return false;
    };
    RenderPassDescription half = pass;
    half.mPassId = eRenderPass_None;
    half.mWidth = 32;
    half.mHeight = 16;
    RenderPass* other = view->AddPass(half, &registry);
    ASSERT_NE(nullptr, other);
    ASSERT_NE(nullptr, other->GetCameraBlock());
    ASSERT_NE(block, other->GetCameraBlock());
    EXPECT_TRUE(holds(*other, other->GetCameraBlock()->mpParameterGroup));
    EXPECT_FALSE(holds(*other, block->mpParameterGroup));
    RenderPass* third = view->AddPass(pass, &registry);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(block, third->GetCameraBlock());
    EXPECT_TRUE(holds(*third, block->mpParameterGroup));
    EXPECT_FALSE(holds(*third, other->GetCameraBlock()->mpParameterGroup));

    ASSERT_TRUE(frame->Finish(registry, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f));
    // The camera's view-projection (row vectors: view then projection), as the block's first 16
    // words; the target size follows.
    const Matrix4 viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 4; ++column) {
            EXPECT_NEAR(block->mpConstants->sViewProjectionMatrix[row * 4 + column],
                        viewProjection(row, column), 1e-5f)
                << row << ", " << column;
        }
    }
    EXPECT_NE(viewProjection(3, 3), 1.0f) << "not the identity a block starts with";
    EXPECT_EQ(block->mpConstants->sBackbufferSize[0], 64.0f);
    EXPECT_EQ(block->mpConstants->sBackbufferSize[1], 32.0f);
    RenderThread::SubmitFrame();
    RenderThread::Sync();
    RenderThread::Stop();
    RenderThread::SetHooks(RenderThread::Hooks());
    RenderThread::SetMultithreaded(true);
    GFXFrameContext::SetParameterBufferSource(nullptr);
    K4GFXResource::DestroyManager();
}

} // namespace render_graph_execute_test
