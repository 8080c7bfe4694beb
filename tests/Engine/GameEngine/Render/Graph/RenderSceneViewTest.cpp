// Views and passes of the render graph: the pass table and mask, draws copied onto the heap
// into their pass's list, dispatches on the compute pass; and the graph as the frame builder
// records it: scenes, views, passes, names, callbacks, use counts, pass sizes and viewports,
// camera blocks.
#include "GameEngine/Render/Graph/RenderSceneView.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace render_scene_view_test {

TEST(RenderSceneViewTest, DrawsAndDispatchesReachTheirPasses) {
    // The view is built straight on a heap, with no frame or scene behind it, so this case covers
    // what a view does by itself. The heap is declared first and so outlives the view that
    // allocates from it.
    LinearHeap heap(0x1000);
    RenderSceneViewDescription description;
    description.mViewKind = 4;
    RenderSceneView view(heap, description);
    EXPECT_EQ(view.GetKind(), 4);
    // Each pass must be accepted, the one without an id included. The mask has one bit per pass
    // id, and the two real ids are 1 and 6, so the expected mask is 2 + 64 = 66.
    for (int32_t id : {eRenderPass_GBuffer, eRenderPass_Main_Opaque, eRenderPass_None}) {
        RenderPassDescription pass;
        pass.mPassId = id;
        ASSERT_NE(view.AddPass(pass), nullptr);
    }
    EXPECT_EQ(view.GetPassMask(), (1u << 1) | (1u << 6)) << "a pass without an id has no table entry";
    EXPECT_EQ(view.GetPass(eRenderPass_None), nullptr);
    // An id below the table's range must answer null and not index the table.
    EXPECT_EQ(view.GetPass(-1), nullptr);

    RenderDraw draw;
    draw.mCount = 36;
    // The pass has to exist before its draws. The view finds it by id, copies the draw onto the
    // heap and links the copy, so the local draw can be reused for another call, as happens with
    // the glow pass below.
    RenderDraw* added = view.AddDraw(eRenderPass_Main_Opaque, draw);
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, &draw);
    EXPECT_EQ(added->mCount, 36u);
    const RenderPass& opaque = *view.GetPass(eRenderPass_Main_Opaque);
    // Adding the draw also points it at the parameters of the pass it joined. The address is
    // compared, so the draw has to refer to the pass's own set and not to a copy of it.
    EXPECT_EQ(added->mpSharedParameters, &opaque.GetParameters());
    EXPECT_EQ(opaque.GetDrawList().mpDraws, added);
    EXPECT_EQ(opaque.GetDrawList().mDrawCount, 1);
    EXPECT_EQ(view.AddDraw(eRenderPass_Glow, draw), nullptr) << "the view has no glow pass";
    // A draw must land in the list of the pass it names and leave the other passes of the view
    // untouched.
    EXPECT_EQ(view.GetPass(eRenderPass_GBuffer)->GetDrawList().mDrawCount, 0);

    // A dispatch names no pass: the view puts it on its compute pass. Until that pass has been
    // added there is nowhere to link it, and the call answers null.
    EXPECT_EQ(view.AddNewDispatch(EffectParameterSet()), nullptr) << "no compute pass";
    RenderPassDescription compute;
    compute.mPassId = eRenderPass_Main_Compute;
    view.AddPass(compute);
    RenderDispatch* dispatch = view.AddNewDispatch(EffectParameterSet());
    ASSERT_NE(dispatch, nullptr);
    EXPECT_EQ(dispatch->mpProgram, nullptr);
    EXPECT_EQ(dispatch->mVisibilityIndex, RenderDispatch::kAlwaysVisible);
    // One product checks the three axes together: the default work size is 1 x 1 x 1 = 1.
    EXPECT_EQ(dispatch->mWorkSize[0] * dispatch->mWorkSize[1] * dispatch->mWorkSize[2], 1u);
    EXPECT_EQ(view.GetPass(eRenderPass_Main_Compute)->GetDrawList().mpDispatches, dispatch);
}

// A draw made from a template with its render state, parameters, program and key given apart
// is the record a changed copy of the template gives, linked the same way.
TEST(RenderSceneViewTest, ADrawFromATemplateEqualsItsChangedCopy) {
    LinearHeap heap(0x1000);
    RenderSceneView view(heap, RenderSceneViewDescription());
    RenderPassDescription description;
    description.mPassId = eRenderPass_Main_Opaque;
    ASSERT_NE(view.AddPass(description), nullptr);
    // The bytes lend distinct, aligned addresses to the pointers below. No vertex state, parameter
    // group or program is ever constructed there, so the draws may be compared but not executed.
    alignas(16) uint8_t groupBytes[2][64] = {};
    RenderDraw base;
    // The template's fields get values that differ from each other, so a field that one path drops
    // or swaps shows up against the other path. 70000 does not fit 16 bits: narrowed, it would
    // read 4464.
    base.mPrimitiveType = 4;
    base.mCount = 36;
    base.mFirst = 3;
    base.mBaseVertex = -2;
    base.mLowestIndex = 5;
    base.mHighestIndex = 70000;
    base.mVisibilityIndex = 7;
    base.mpVertexState = reinterpret_cast<K4GFXVertexState*>(groupBytes[1]);
    // This state and the parameter group below must not survive into the new draws, because both
    // are among the parts replaced. The expected first state word is 0xA, not 0x11.
    base.mRenderState[0] = 0x11;
    base.mParameters.mpGroup = reinterpret_cast<EffectParameterGroup*>(groupBytes[0]);
    const uint32_t state[3] = {0xA, 0xB, 0xC};
    EffectParameterSet parameters;
    parameters.mpGroup = reinterpret_cast<EffectParameterGroup*>(groupBytes[1]);
    // The replacing set chains back to the template's own set. Both draws store this address, so
    // base has to stay alive as long as they are looked at.
    parameters.mpOlder = &base.mParameters;
    parameters.mMask.Set(3);
    // Bit 151 lies past the first two 64-bit words of the mask, so a copy that stops early loses
    // it while bit 3 still matches.
    parameters.mMask.Set(151);
    auto* program = reinterpret_cast<K4EffectCacheProgram*>(groupBytes[0] + 16);

    // The reference path: copy the template, overwrite the four replaced parts, and add the result
    // as one finished record.
    RenderDraw changed = base;
    std::copy(state, state + 3, changed.mRenderState);
    changed.mParameters = parameters;
    changed.mpProgram = program;
    // The key needs more than 32 bits. Cut to 32 it would be 0x23456789, and the two draws would
    // differ if just one path cut it.
    changed.mSortKey = 0x123456789ull;
    const RenderDraw* copied = view.AddDraw(eRenderPass_Main_Opaque, changed);
    // The path under comparison takes the untouched template and the four replacements as separate
    // arguments.
    const RenderDraw* made =
        view.AddDraw(eRenderPass_Main_Opaque, base, state, parameters, program, 0x123456789ull);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view.AddDraw(eRenderPass_Glow, base, state, parameters, program, 1), nullptr) << "no such pass";
    const RenderPass& pass = *view.GetPass(eRenderPass_Main_Opaque);
    // Draws are pushed at the front of the pass's list: made was added last and is the head, and
    // copied, added before it, comes next.
    EXPECT_EQ(pass.GetDrawList().mpDraws, made);
    EXPECT_EQ(made->mpNext, copied);
    EXPECT_EQ(pass.GetDrawList().mDrawCount, 2);
    EXPECT_EQ(made->mpSharedParameters, &pass.GetParameters());
    // From here the two records are compared field by field. A field added to the draw needs a
    // line here as well, or a path that forgets it goes unnoticed.
    EXPECT_EQ(made->mSortKey, copied->mSortKey);
    EXPECT_EQ(made->mVisibilityIndex, copied->mVisibilityIndex);
    EXPECT_EQ(made->mPrimitiveType, copied->mPrimitiveType);
    EXPECT_EQ(made->mpScissor, copied->mpScissor);
    EXPECT_EQ(made->mParameters.mpGroup, copied->mParameters.mpGroup);
    EXPECT_EQ(made->mParameters.mpOlder, copied->mParameters.mpOlder);
    EXPECT_EQ(made->mParameters.mMask, copied->mParameters.mMask);
    EXPECT_EQ(made->mpVertexState, copied->mpVertexState);
    EXPECT_EQ(made->mpIndirectArgs, copied->mpIndirectArgs);
    // Program and render state are checked against the inputs themselves, so a mistake common to
    // both paths is still caught.
    EXPECT_EQ(made->mpProgram, program);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made->mRenderState[i], state[i]);
    }
    EXPECT_EQ(made->mBaseVertex, copied->mBaseVertex);
    EXPECT_EQ(made->mFirst, copied->mFirst);
    EXPECT_EQ(made->mCount, copied->mCount);
    EXPECT_EQ(made->mInstanceCount, copied->mInstanceCount);
    EXPECT_EQ(made->mLowestIndex, copied->mLowestIndex);
    EXPECT_EQ(made->mHighestIndex, copied->mHighestIndex);
}

} // namespace render_scene_view_test

namespace render_graph_build_test {

// The test framework constructs a new fixture for each test, so each starts with an empty heap. As
// a member, the heap outlives the frames, registries and views that a test body creates on it.
struct GraphBuildTest : testing::Test {
    LinearHeap mHeap{0x10000};
};

// A pass without an id is a child but has no table entry; a second pass with an id replaces
// the table entry and both stay children, in order.
TEST_F(GraphBuildTest, PassTableAndChildren) {
    RenderFrame frame(mHeap, 3, nullptr);
    RenderScene* scene = frame.AddEmptyRenderScene();
    ASSERT_NE(nullptr, scene);
    RenderSceneView* view = frame.AppendView(*scene, RenderSceneViewDescription());
    ASSERT_NE(nullptr, view);
    RenderPassDescription none;
    RenderPassDescription opaque;
    opaque.mPassId = eRenderPass_Main_Opaque;
    // Two passes share an id and one has none, which separates the two ways of finding a pass: the
    // child list holds three entries, the table one.
    RenderPass* a = view->AddPass(none);
    RenderPass* b = view->AddPass(opaque);
    RenderPass* c = view->AddPass(opaque);
    EXPECT_EQ(c, view->GetPass(eRenderPass_Main_Opaque));
    // The mask records which ids are present, not how many passes carry them, so two opaque passes
    // still give a single bit.
    EXPECT_EQ(1u << eRenderPass_Main_Opaque, view->GetPassMask());
    std::vector<const RenderViewChild*> children;
    // Children are linked through mpNext in the order they were added. The walk collects base
    // pointers, because sub-views can stand in the same list as passes.
    for (const RenderViewChild* child = view->GetFirstChild(); child != nullptr; child = child->mpNext) {
        children.push_back(child);
    }
    const std::vector<const RenderViewChild*> expected = {a, b, c};
    EXPECT_EQ(expected, children);
    // The scene counts passes as they are added, including the one without an id and the one whose
    // table entry was replaced.
    EXPECT_EQ(3, scene->GetPassCount());
}

// Default names, and names cut at 1023 characters.
TEST_F(GraphBuildTest, NamesDefaultAndAreCut) {
    RenderFrame frame(mHeap, 3, nullptr);
    RenderScene* scene = frame.AddEmptyRenderScene();
    RenderSceneView* view = frame.AppendView(*scene, RenderSceneViewDescription());
    RenderPass* pass = view->AddPass(RenderPassDescription());
    // The defaults are read before any name is set, since SetName replaces them.
    EXPECT_STREQ("Scene", scene->GetName());
    EXPECT_STREQ("View", view->GetName());
    EXPECT_STREQ("Pass", pass->GetName());
    const std::string longName(1500, 'x');
    view->SetName("%s", longName.c_str());
    pass->SetName("pass %d", 7);
    // The formatted text is 1501 characters long, so the cut at 1023 also drops the exclamation
    // mark. The limit applies to the finished text and not to its arguments.
    scene->SetName("%s!", longName.c_str());
    EXPECT_EQ(std::string(1023, 'x'), view->GetName());
    EXPECT_STREQ("pass 7", pass->GetName());
    EXPECT_EQ(1023u, std::string(scene->GetName()).size());
}

// A callback added with keep false runs once; with keep true every time; one added by a
// callback while the list runs runs in the same run.
TEST_F(GraphBuildTest, CallbacksKeepOrRunOnce) {
    // The callbacks capture nothing, so whatever they need (the record of calls, the list and its
    // heap) travels in this struct through the user pointer. It must outlive both runs.
    struct Log {
        std::vector<std::string> mCalls;
        RenderCallbackList* mpList = nullptr;
        LinearHeap* mpHeap = nullptr;
    } log;
    RenderCallbackList list;
    log.mpList = &list;
    log.mpHeap = &mHeap;
    // This callback logs first and then adds another to the list that is being run. The new entry
    // goes to the end, behind kept, which is why the first run reads once, kept, added.
    const auto once = [](RenderSceneView*, int32_t argument, void* user) {
        auto* l = static_cast<Log*>(user);
        l->mCalls.push_back("once " + std::to_string(argument));
        l->mpList->Add(
            *l->mpHeap,
            [](RenderSceneView*, int32_t arg, void* u) {
                static_cast<Log*>(u)->mCalls.push_back("added " + std::to_string(arg));
            },
            l, false);
    };
    const auto kept = [](RenderSceneView*, int32_t argument, void* user) {
        static_cast<Log*>(user)->mCalls.push_back("kept " + std::to_string(argument));
    };
    ASSERT_TRUE(list.Add(mHeap, once, &log, false));
    ASSERT_TRUE(list.Add(mHeap, kept, &log, true));
    // The first run calls three entries and drops the two added with keep false, the late one
    // included. The second run finds kept alone, and that is the single entry counted at the end.
    list.Run(nullptr, 1);
    list.Run(nullptr, 2);
    const std::vector<std::string> expected = {"once 1", "kept 1", "added 1", "kept 2"};
    EXPECT_EQ(expected, log.mCalls);
    EXPECT_EQ(1, list.GetCount());
}

// A view made without a camera gets one of its own, destroyed with the heap's reset.
TEST_F(GraphBuildTest, DefaultCameraLivesWithTheHeap) {
    // The count is taken before the view exists, so the checks measure what a view adds whatever
    // the heap already held.
    const int32_t objects = mHeap.GetObjectCount();
    RenderSceneView view(mHeap, RenderSceneViewDescription());
    ASSERT_NE(nullptr, view.GetCamera());
    EXPECT_EQ(objects + 1, mHeap.GetObjectCount());
    Camera own;
    RenderSceneViewDescription described;
    described.mpCamera = &own;
    // A camera given by the caller is used in place and not copied or registered: the address
    // matches and the object count stays at one more than before.
    RenderSceneView withCamera(mHeap, described);
    EXPECT_EQ(&own, withCamera.GetCamera());
    EXPECT_EQ(objects + 1, mHeap.GetObjectCount());
    // The reset destroys the default camera, so from here on the first view must not be asked for
    // it.
    mHeap.Reset();
    EXPECT_EQ(0, mHeap.GetObjectCount());
}

// Top-level views in append/prepend order; views of kinds 0, 5, 6 and 7 also join their
// scene's camera views at the same end; shadow kinds 2 and 4 get the cascade flag; Reset
// unlinks everything.
TEST_F(GraphBuildTest, TopLevelViewsAndCameraViews) {
    RenderFrame frame(mHeap, 3, nullptr);
    RenderSceneDescription sceneDescription;
    sceneDescription.mQualityLevel = 2;
    RenderScene* scene = frame.AddSceneRenderScene(sceneDescription);
    ASSERT_NE(nullptr, scene);
    scene->AddProgramFlags(0x2);
    EXPECT_EQ(2, scene->GetDescription().mQualityLevel);
    // Each view brings flag 0x10 and the scene has 0x2, so a view's combined flags are 0x12 before
    // any flag of its kind is added.
    const auto describe = [](int32_t kind) {
        RenderSceneViewDescription description;
        description.mViewKind = kind;
        description.mProgramFlags = 0x10;
        return description;
    };
    // The list grows as main; then shadow, main; then debug, shadow, main; then viewport and
    // cascade follow at the end. Of these, debug, main and viewport have kinds that join the
    // camera views.
    RenderSceneView* main = frame.AppendView(*scene, describe(0));
    RenderSceneView* shadow = frame.PrependView(*scene, describe(2));
    RenderSceneView* debug = frame.PrependView(*scene, describe(5));
    // CreateView makes a view of the scene without linking it into the frame; linking is a
    // separate step. A view has a single next pointer for this list, so a second link has to be
    // refused.
    RenderSceneView* viewport = scene->CreateView(describe(6));
    ASSERT_TRUE(frame.AppendExistingView(*viewport));
    EXPECT_FALSE(frame.AppendExistingView(*viewport)) << "already linked";
    RenderSceneView* cascade = frame.AppendView(*scene, describe(4));
    std::vector<const RenderSceneView*> order;
    for (const RenderSceneView* view = frame.GetFirstView(); view != nullptr; view = view->GetNextView()) {
        order.push_back(view);
    }
    const std::vector<const RenderSceneView*> expectedOrder = {debug, shadow, main, viewport, cascade};
    EXPECT_EQ(expectedOrder, order);
    EXPECT_EQ(5, frame.GetTopLevelViewCount());
    std::vector<const RenderSceneView*> cameraViews;
    // Camera views use a next pointer of their own, so one view can stand in both lists with
    // different neighbours: main is followed by viewport here too, but shadow is absent between
    // debug and main.
    for (const RenderSceneView* view = scene->GetFirstCameraView(); view != nullptr;
         view = view->GetNextCameraView()) {
        cameraViews.push_back(view);
    }
    const std::vector<const RenderSceneView*> expectedCameras = {debug, main, viewport};
    EXPECT_EQ(expectedCameras, cameraViews);
    EXPECT_EQ(0x12u, main->GetProgramFlags());
    EXPECT_EQ(0x12u | eRenderViewFlag_ShadowCascade, shadow->GetProgramFlags());
    EXPECT_EQ(0x12u | eRenderViewFlag_ShadowCascade, cascade->GetProgramFlags());

    // The checks cover the frame's list, the scene's camera list and the pointer inside main,
    // which led to viewport until now.
    frame.Reset();
    EXPECT_EQ(0, frame.GetTopLevelViewCount());
    EXPECT_EQ(nullptr, frame.GetFirstView());
    EXPECT_EQ(0, frame.GetRenderSceneCount());
    EXPECT_EQ(0, scene->GetCameraViewCount());
    EXPECT_EQ(nullptr, main->GetNextView());
}

// Attaching a pass raises each target's use count once (not for the back buffer); inputs
// raise theirs.
TEST_F(GraphBuildTest, AttachingCountsTargetUses) {
    RenderTargetRegistry registry(mHeap);
    const int32_t colour = registry.AllocateRenderTarget2D(64, 32, 1, -1);
    const int32_t depth = registry.AllocateRenderTarget2D(64, 32, 32, -1);
    RenderFrame frame(mHeap, 3, nullptr);
    RenderSceneView* view = frame.AppendView(*frame.AddEmptyRenderScene(), RenderSceneViewDescription());
    RenderPassDescription pass;
    pass.mTargets.SetColor(0, colour, 0, 0);
    pass.mTargets.SetDepth(depth, 0, 0);
    // Two passes with the same description are two uses, so both targets stand at 2 afterwards.
    view->AddPass(pass, &registry);
    view->AddPass(pass, &registry);
    // The copy still names both targets but draws to the back buffer, so neither count moves and
    // both stay at 2.
    RenderPassDescription back = pass;
    back.mbToBackBuffer = true;
    RenderPass* toBack = view->AddPass(back, &registry);
    EXPECT_EQ(2, registry.GetRenderTargetUseCount(colour));
    EXPECT_EQ(2, registry.GetRenderTargetUseCount(depth));
    RenderPassTargets read(colour, 0, 0);
    // Reading counts like writing: the pass's input set takes colour from 2 to 3, and the input
    // added to the view itself takes depth from 2 to 3.
    EXPECT_TRUE(toBack->AddInputSet(registry, read));
    EXPECT_TRUE(view->AddInput(registry, depth));
    EXPECT_EQ(3, registry.GetRenderTargetUseCount(colour));
    EXPECT_EQ(3, registry.GetRenderTargetUseCount(depth));
    EXPECT_EQ(1, toBack->GetInputs().GetCount()) << "unused slots of a set are not inputs";
}

// Pass size and viewport: the description's size, else the targets'; the view's block (or
// the pass's own) scales and offsets it and the border insets it; no size, no viewport.
TEST_F(GraphBuildTest, PassSizeAndViewport) {
    // One row gives the pass's size, whether it has a target, the view's block and the expected
    // result. The target is 80 x 40 in each row that uses it.
    struct Case {
        const char* mName;
        int32_t mWidth;
        int32_t mHeight;
        bool mbTargets;
        bool mbOwnViewport;
        Vector2 mViewScale;
        Vector2 mViewOffset;
        int32_t mBorder;
        ViewportRecord mExpected;
        int32_t mExpectedWidth;
        int32_t mExpectedHeight;
    };
    const Vector2 whole(1.0f, 1.0f);
    const Vector2 origin(0.0f, 0.0f);
    // The view block row works out as x 0.5 x 80 = 40, y 0.5 x 40 = 20, width 0.5 x 80 = 40 and
    // height 0.25 x 40 = 10. A border of 3 takes 3 off each side: 80 - 6 = 74 and 40 - 6 = 34.
    const Case cases[] = {
        {"targets' size", 0, 0, true, false, whole, origin, 0, {0, 0, 80, 40, 0.0f, 1.0f}, 80, 40},
        {"own size", 100, 50, true, false, whole, origin, 0, {0, 0, 100, 50, 0.0f, 1.0f}, 100, 50},
        {"view block",
         0,
         0,
         true,
         false,
         {0.5f, 0.25f},
         {0.5f, 0.5f},
         0,
         {40, 20, 40, 10, 0.25f, 0.75f},
         80,
         40},
        {"border", 0, 0, true, false, whole, origin, 3, {3, 3, 74, 34, 0.25f, 0.75f}, 80, 40},
        {"own viewport ignores the view's block",
         0,
         0,
         true,
         true,
         {0.5f, 0.5f},
         origin,
         0,
         {8, 0, 20, 40, 0.5f, 1.0f},
         80,
         40},
        {"no size", 0, 0, false, false, whole, origin, 0, {0, 0, 0, 0, 0.0f, 1.0f}, 0, 0},
    };
    for (const Case& c : cases) {
        // The frame and registry of the previous row have already left scope, so nothing alive
        // refers to the heap when it is reset.
        mHeap.Reset();
        RenderTargetRegistry registry(mHeap);
        const int32_t target = registry.AllocateRenderTarget2D(80, 40, 1, -1);
        RenderFrame frame(mHeap, 3, nullptr);
        RenderSceneViewDescription viewDescription;
        viewDescription.mViewportScale = c.mViewScale;
        viewDescription.mViewportOffset = c.mViewOffset;
        viewDescription.mBorder = c.mBorder;
        // The view's depth range is narrowed just in the rows that change its scale or border; the
        // others expect the default 0 to 1. The row with its own viewport gets it too and must
        // ignore it.
        if (c.mViewScale.x != 1.0f || c.mBorder != 0) {
            viewDescription.mMinDepth = 0.25f;
            viewDescription.mMaxDepth = 0.75f;
        }
        RenderSceneView* view = frame.AppendView(*frame.AddEmptyRenderScene(), viewDescription);
        RenderPassDescription description;
        description.mWidth = c.mWidth;
        description.mHeight = c.mHeight;
        if (c.mbTargets) {
            description.mTargets.SetColor(0, target, 0, 0);
        }
        description.mbOwnViewport = c.mbOwnViewport;
        // These values are set in each row but count only with mbOwnViewport: x 0.1 x 80 = 8,
        // width 0.25 x 80 = 20, full height, and depth from 0.5 to the default 1. Elsewhere they
        // must have no effect.
        description.mViewportScale = Vector2(0.25f, 1.0f);
        description.mViewportOffset = Vector2(0.1f, 0.0f);
        description.mMinDepth = 0.5f;
        RenderPass* pass = view->AddPass(description, &registry);
        const ViewportRecord& v = pass->GetViewport();
        EXPECT_EQ(c.mExpectedWidth, pass->GetWidth()) << c.mName;
        EXPECT_EQ(c.mExpectedHeight, pass->GetHeight()) << c.mName;
        EXPECT_EQ(c.mExpected.mX, v.mX) << c.mName;
        EXPECT_EQ(c.mExpected.mY, v.mY) << c.mName;
        EXPECT_EQ(c.mExpected.mWidth, v.mWidth) << c.mName;
        EXPECT_EQ(c.mExpected.mHeight, v.mHeight) << c.mName;
        EXPECT_EQ(c.mExpected.mMinDepth, v.mMinDepth) << c.mName;
        EXPECT_EQ(c.mExpected.mMaxDepth, v.mMaxDepth) << c.mName;
    }
}

// Passes of one camera setup share a camera block; a different size, a temporal pass's
// jitter or another camera makes a new one; jitters within 1e-6 (squared) are one setup.
TEST_F(GraphBuildTest, CameraBlocksAreSharedByEqualSetups) {
    RenderTargetRegistry registry(mHeap);
    const int32_t big = registry.AllocateRenderTarget2D(80, 40, 1, -1);
    const int32_t small = registry.AllocateRenderTarget2D(40, 20, 1, -1);
    RenderFrame frame(mHeap, 3, nullptr);
    RenderScene* scene = frame.AddEmptyRenderScene();
    RenderSceneViewDescription description;
    description.mJitter = Vector2(0.25f, -0.25f);
    RenderSceneView* view = frame.AppendView(*scene, description);
    // The jitters differ by 5e-4, or 2.5e-7 squared, which is too little to tell two setups apart.
    // Neither description names a camera, though, so each view has one of its own, and that does
    // separate them.
    description.mJitter = Vector2(0.25f + 5e-4f, -0.25f);
    RenderSceneView* sameCamera = frame.AppendView(*scene, description);
    // Adds a pass that differs from the others just in view, target and anti-aliasing type, and
    // returns the camera block it was given.
    const auto pass = [&](RenderSceneView* on, int32_t target, int32_t antiAliasing) {
        RenderPassDescription d;
        d.mTargets.SetColor(0, target, 0, 0);
        d.mAntiAliasingType = antiAliasing;
        return on->AddPass(d, &registry)->GetCameraBlock();
    };
    // Four blocks result: the first, the temporal one with jitter, the one for the small target
    // and the one for the second view's camera. The repeated pass and the one of type 2 reuse the
    // first.
    RenderCameraBlock* first = pass(view, big, 0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, pass(view, big, 0));
    EXPECT_EQ(first, pass(view, big, 2)) << "a type that is not temporal takes no jitter";
    RenderCameraBlock* temporal = pass(view, big, 6);
    EXPECT_NE(first, temporal);
    EXPECT_EQ(0.25f, temporal->mJitter.x);
    EXPECT_NE(first, pass(view, small, 0));
    // The second view has a default camera of its own: another setup.
    EXPECT_NE(first, pass(sameCamera, big, 0));
    EXPECT_EQ(4, scene->GetCameraBlockCount());

    // A changed copy serves as the search key, so the stored block keeps its jitter while the key
    // moves away from it.
    RenderCameraBlock near = *temporal;
    near.mJitter.x += 5e-4f; // squared distance 2.5e-7
    EXPECT_EQ(temporal, scene->FindCameraBlock(near));
    // The key is now 1.5e-3 away, 2.25e-6 squared, which is over the limit. The search then makes
    // a new block, so the count goes from 4 to 5: a lookup that misses changes the scene.
    near.mJitter.x += 1e-3f;
    EXPECT_NE(temporal, scene->FindCameraBlock(near));
    EXPECT_EQ(5, scene->GetCameraBlockCount());
}

// Visibility bits beyond the count are ignored; the set starts empty.
TEST_F(GraphBuildTest, VisibilityBits) {
    RenderSceneViewDescription description;
    // Forty bits need two 32-bit words, and the valid indices run from 0 to 39.
    description.mVisibilityBitCount = 40;
    RenderSceneView view(mHeap, description);
    view.SetVisibilityBit(3);
    view.SetVisibilityBit(33);
    // Index 40 is the first one out of range. It would be bit 8 of the second word, so that word
    // reading exactly 1 << 1 proves it was dropped, while index 33 did land there as 33 - 32 = 1.
    view.SetVisibilityBit(40);
    const RenderVisibilitySet set = view.GetVisibilitySet();
    EXPECT_EQ(40u, set.mBitCount);
    EXPECT_EQ(1u << 3, set.mpWords[0]);
    EXPECT_EQ(1u << 1, set.mpWords[1]);
    EXPECT_FALSE(set.Passes(4));
    EXPECT_TRUE(set.Passes(33));
}

} // namespace render_graph_build_test
