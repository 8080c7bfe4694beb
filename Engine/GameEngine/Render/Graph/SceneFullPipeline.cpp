/*
 * Adds one scene's rendering passes to its main view in a fixed order that quality level,
 * anti-aliasing type, render features, scene properties and installed hooks thin out or vary.
 * RenderAddSceneFullPipeline checks the inputs, then a short-lived builder runs its steps one
 * after another. The steps pass results on through render targets named by id: the G-buffer step
 * fills depth that later passes reuse, the opaque and alpha passes draw on the scene colour, and
 * the last steps choose between an intermediate buffer and the device. They also share two flags,
 * one for scheduled shadow work and one for success, so the calls in Build cannot be reordered
 * freely.
 */
#include "GameEngine/Render/Graph/SceneFullPipeline.h"

#include "Core/Symbol.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

namespace {

// All entries start null, so each use in the builder tests its entry before calling it.
RenderSceneFullPipelineHooks gFullPipelineHooks;

// A bool key of the scene's own property set; false when the scene, its agent or the key is
// missing.
bool ScenePropertyIsSet(Scene* scene, const char* key) {
    // Each lookup passes null on to the next, so a missing link ends as false. A key stored as
    // false and a key that is absent cannot be told apart here.
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const bool* value = props != nullptr ? props->GetKeyValue<bool>(Symbol(key), true) : nullptr;
    return value != nullptr && *value;
}

bool FeatureOn(int32_t feature) {
    return RenderConfig::IsFeatureEnabled(feature);
}

// Builds the sequence; `ok` turns false once a pass could not be made.
class FullPipelineBuilder {
public:
    // Dereferences the first view and the registry without a test, so the caller must have checked
    // both. The temporal flag covers types 6 to 9 inclusive: type 7 sets it, type 5 or 10 does
    // not.
    explicit FullPipelineBuilder(const SceneFullPipelineInputs& inputs)
        : mIn(inputs), mHooks(gFullPipelineHooks), mMain(*inputs.mpViews[0]), mRegistry(*inputs.mpRegistry),
          mbMsaa(RenderConfig::IsMultisampledAntiAliasingType(inputs.mAntiAliasingType)),
          mbTemporal(inputs.mAntiAliasingType >= 6 && inputs.mAntiAliasingType <= 9),
          mbNPRLines(RenderSceneDrawsNPRLines(inputs.mpScene)),
          mbFinalResolve(FeatureOn(RenderConfig::eFeature_FinalResolve)) {}

    // Meant to run once per builder, because the flags it leaves behind are not reset.
    bool Build();

private:
    // Antialiased passes are told the type the sequence chose its targets by.
    void ScenePass(ScenePassDescription description, const char* name,
                   const ScenePassReads* reads = nullptr) {
        // The description is a by-value copy, so stamping the type here leaves the caller's own
        // description unchanged and free to be reused for another pass.
        description.mAntiAliasingType = mIn.mAntiAliasingType;
        // A pass that could not be made only lowers the flag. The sequence carries on, and passes
        // already added stay in the view.
        if (RenderAddScenePass(description, mIn.mpViews, mIn.mViewCount, mRegistry, name, reads) == nullptr) {
            mbOk = false;
        }
    }
    // Both overloads go through the same call; the one without a view targets the main view, while
    // sub-view effects must name theirs.
    void PostEffect(RenderSceneView& view, int32_t effect) { RenderAddPostEffect(view, mRegistry, effect); }
    void PostEffect(int32_t effect) { PostEffect(mMain, effect); }
    // Starts a description on the scene's main targets for the current anti-aliasing type. No
    // clear is requested, so callers that begin a frame's drawing must set the clear flags
    // themselves.
    ScenePassDescription MainTargetsPass(int32_t passId) const {
        ScenePassDescription description;
        description.mPassId = passId;
        RenderSetMainTargets(description.mTargets, mIn.mAntiAliasingType);
        return description;
    }
    // Passes that draw against the scene's own geometry must bind the depth buffer with the same
    // sample count as their colour targets, hence the choice by anti-aliasing type.
    int32_t Depth() const { return mbMsaa ? eRenderTargetID_DepthBuffer_MSAA : eRenderTargetID_DepthBuffer; }
    void AddLightAssignment();
    // Calling this does the scheduling, it is not a mere query. Each path calls it at most once
    // and keeps the answer in mbScheduled. The hook is not reached unless shadows were requested.
    bool ScheduleDeferredShadows() const {
        return mIn.mbDeferredShadowsRequested && mHooks.mpScheduleDeferredShadows != nullptr &&
               mHooks.mpScheduleDeferredShadows(mIn);
    }
    // Part 0 goes in right after scheduling and part 1 just before the antialiased alpha pass;
    // both depend on mbScheduled being true.
    void DeferredShadowPasses(int32_t part) {
        if (mHooks.mpAddDeferredShadowPasses != nullptr) {
            mHooks.mpAddDeferredShadowPasses(mIn, mMain, part);
        }
    }
    void DeferredPath();
    void AfterSSLines();
    void BrushEffects();
    void AddClearAndCompute();
    void AddGBuffer(bool deferred);
    void AddOpaquePasses(int32_t level, bool deferred);
    void AddLightingAfterOpaque(int32_t level, bool deferred);
    void AddLinesAndAlpha();
    void AddPostEffects();
    void AddAfterEffectsAndAntialiasing();

    // References, not copies: the inputs and the global hooks must stay valid and unchanged while
    // the sequence is being built.
    const SceneFullPipelineInputs& mIn;
    const RenderSceneFullPipelineHooks& mHooks;
    RenderSceneView& mMain;
    RenderTargetRegistry& mRegistry;
    // These four are worked out once in the constructor, so every step of a sequence sees the same
    // answer.
    const bool mbMsaa;
    const bool mbTemporal;
    const bool mbNPRLines;
    const bool mbFinalResolve;
    // Set by the G-buffer step in the deferred path or after the opaque pass in the simple path,
    // and read later to decide on the second shadow part.
    bool mbScheduled = false;
    // Goes from true to false and never back, so one failure anywhere shows in Build's result.
    bool mbOk = true;
};

// Adds nothing when the view cannot be had or no hook is installed, and neither case counts as a
// failure of the sequence.
void FullPipelineBuilder::AddLightAssignment() {
    RenderSceneView* lightView =
        mMain.EnsureLightAssignmentView(mRegistry, mIn.mViewportWidth, mIn.mViewportHeight);
    const auto hook = RenderGetScenePassHooks().mpAddLightAssignment;
    if (lightView == nullptr || hook == nullptr) {
        return;
    }
    RenderLightAssignmentTargets targets;
    // The position in this list is the slot the hook receives, so entries must keep their order:
    // depth is slot 0, full-size light targets are slots 7 and 8, quarter-size ones slots 9 and
    // 10.
    const int32_t ids[11] = {eRenderTargetID_DepthBuffer,          eRenderTargetID_GBuffer0,
                             eRenderTargetID_LinearDepth,          eRenderTargetID_Velocity,
                             eRenderTargetID_GBuffer0Quarter,      eRenderTargetID_LinearDepthQuarter,
                             eRenderTargetID_VelocityQuarter,      eRenderTargetID_DeferredLight0,
                             eRenderTargetID_DeferredLight1,       eRenderTargetID_DeferredLightQuarter0,
                             eRenderTargetID_DeferredLightQuarter1};
    for (int32_t i = 0; i < 11; ++i) {
        targets.mIds[i] = ids[i];
    }
    // The hook gets both the main view and the light view, along with the filled target ids.
    hook(mMain, *lightView, mRegistry, targets);
}

void FullPipelineBuilder::DeferredPath() {
    // Reuses the cache already in the caller's slot and creates one only when the slot is absent
    // or empty. It may still be null afterwards, if no creation hook is installed.
    GBufferFlagsCache* cache = mIn.mppGBufferFlagsCache != nullptr ? *mIn.mppGBufferFlagsCache : nullptr;
    if (cache == nullptr && mHooks.mpCreateGBufferFlagsCache != nullptr) {
        cache = mHooks.mpCreateGBufferFlagsCache(mIn.mpScene);
        if (mIn.mppGBufferFlagsCache != nullptr) {
            *mIn.mppGBufferFlagsCache = cache;
        }
    }
    if (mbNPRLines) {
        ScenePassDescription lines;
        lines.mPassId = eRenderPass_LinesCS_GBuffer;
        lines.mTargets.SetDepth(Depth(), 0, 0);
        lines.mbClearDepth = true;
        lines.mbClearStencil = true;
        lines.mbFirstViewClears = true;
        lines.mbAntialiased = true;
        ScenePass(lines, "LinesCS_GBuffer");
    }
    // Writes two colour targets along with depth and stencil. The single-sample or multisampled
    // variant is chosen for all of them together, since targets bound to one pass need matching
    // sample counts.
    ScenePassDescription gbuffer;
    gbuffer.mPassId = eRenderPass_GBuffer;
    gbuffer.mTargets.SetDepth(Depth(), 0, 0);
    gbuffer.mTargets.SetColor(0, mbMsaa ? eRenderTargetID_GBuffer0_MSAA : eRenderTargetID_GBuffer0, 0, 0);
    gbuffer.mTargets.SetColor(1, mbMsaa ? eRenderTargetID_Velocity_MSAA : eRenderTargetID_Velocity, 0, 0);
    gbuffer.mbClearColor = true;
    gbuffer.mbClearDepth = true;
    gbuffer.mbClearStencil = true;
    gbuffer.mbFirstViewClears = true;
    gbuffer.mbAntialiased = true;
    ScenePass(gbuffer, "GBuffer");

    // Without this sub-view the rest of the path is skipped, including light assignment and shadow
    // scheduling. mbScheduled then stays false, so the second shadow part is left out too, while
    // the later steps still run.
    RenderSceneView* resolve = mMain.PushCopySubView(true, true, true);
    if (resolve == nullptr) {
        mbOk = false;
        return;
    }
    resolve->SetName("GBuffer Resolve");
    RenderPostEffectRequest request;
    // A multisampled G-buffer needs its own resolve effect; the flags cache is passed to either
    // one as its first buffer input.
    request.mEffect = mbMsaa ? ePostEffect_MSAAGBufferResolve : ePostEffect_GBufferResolve;
    request.mpBufferInput0 = cache;
    RenderAddPostEffect(*resolve, mRegistry, request);
    // The downsample is added after the resolve in the same sub-view, so it follows the full-size
    // data it reduces.
    if (FeatureOn(RenderConfig::eFeature_LowResLight)) {
        PostEffect(*resolve, ePostEffect_GBufferDownSample);
    }
    // Top quality level only, and placed ahead of light assignment and shadow scheduling.
    if (mIn.mQualityLevel == 0 && mHooks.mpAddDepthReduction != nullptr) {
        mHooks.mpAddDepthReduction(mIn, mMain);
    }
    AddLightAssignment();
    // Kept for the alpha step, which adds part 1 only if part 0 was added here.
    mbScheduled = ScheduleDeferredShadows();
    if (mbScheduled) {
        DeferredShadowPasses(0);
        // Follows part 0 and is tied to it: with nothing scheduled there is no filter pass. The
        // simple path does not add this filter.
        PostEffect(ePostEffect_OcclusionFilter);
    }
}

void FullPipelineBuilder::AfterSSLines() {
    // Runs once per sequence, at one of two places: straight after the opaque pass when
    // screen-space lines are off, or after the line effect when they are on.
    ScenePassReads reads;
    reads.mbLightingInputs = true;
    reads.mIds[0] = eRenderTargetID_BackBufferHDRResolved;
    ScenePass(MainTargetsPass(eRenderPass_Main_AfterSSLines), "Main_AfterSSLines", &reads);
}

void FullPipelineBuilder::BrushEffects() {
    const bool dof = ScenePropertyIsSet(mIn.mpScene, "FX Brush DOF Enable");
    const bool outline = ScenePropertyIsSet(mIn.mpScene, "FX Brush Outline Enable");
    // Needs the render feature and at least one of the two scene properties. Returning here also
    // skips the vignette and outline-filter properties, which do nothing by themselves.
    if (!FeatureOn(RenderConfig::eFeature_Brush) || (!dof && !outline)) {
        return;
    }
    // The source and outline images are prepared in this sub-view, while the effect that uses them
    // is added to the main view further down.
    RenderSceneView* brush = mMain.PushCopySubView(true, true, false);
    if (brush == nullptr) {
        mbOk = false;
        return;
    }
    brush->SetName("Brush Outline");
    PostEffect(*brush, mIn.mQualityLevel > 0 ? ePostEffect_CreateOutlineSrcQuarterFromScene
                                             : ePostEffect_CreateOutlineSrcQuarter);
    PostEffect(*brush, ePostEffect_CreateOutline);
    if (dof) {
        PostEffect(*brush, ePostEffect_BlurUp);
    }
    RenderPostEffectRequest request;
    // The full variant takes both the top quality level and a nonzero brush quality. Level 0 with
    // brush quality 0, or level 1 with any brush quality, gives the simple one.
    const bool full = mIn.mQualityLevel == 0 && RenderDevice::GetBrushQuality() != 0;
    request.mEffect = full ? ePostEffect_BrushOutline : ePostEffect_BrushOutlineSimple;
    if (dof) {
        // The features are independent bits in one 64-bit mask, so depth of field, outline and
        // vignette can be combined. The shifted one is 64 bits wide so that feature numbers above
        // 31 also work.
        request.mFeatures |= uint64_t{1} << eEffectFeature_BRUSH_DEPTH_OF_FIELD;
    }
    if (outline) {
        request.mFeatures |= uint64_t{1} << eEffectFeature_BRUSH_OUTLINE;
    }
    if (ScenePropertyIsSet(mIn.mpScene, "FX Vignette DOF Enabled")) {
        request.mFeatures |= uint64_t{1} << eEffectFeature_DOF_VIGNETTE;
    }
    RenderAddPostEffect(mMain, mRegistry, request);
    if (full) {
        // Belongs to the full variant only; the simple outline has no offset step after it.
        PostEffect(ePostEffect_BrushOffsetApply);
    }
    // Depends on the quality level but not on brush quality, so it can also follow the simple
    // outline at level 0.
    if (mIn.mQualityLevel == 0 && ScenePropertyIsSet(mIn.mpScene, "FX Brush Outline Filter Enable")) {
        PostEffect(ePostEffect_BrushOutlineBlurPrepare);
        PostEffect(ePostEffect_BrushOutlineBlur);
    }
}

// 1, 2: the clear of the single-sample scene targets a multisampled frame starts with, and the
// scene compute pass.
void FullPipelineBuilder::AddClearAndCompute() {
    // 1. The multisampled frame first clears the single-sample scene targets.
    if (mbMsaa && mIn.mbFirstSortedScene) {
        // Later passes draw into these single-sample targets once the multisampled colour is
        // resolved. Only the first sorted scene clears them, so a later scene does not wipe what
        // an earlier one left there.
        ScenePassDescription clear;
        clear.mPassId = eRenderPass_Clear;
        clear.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        clear.mTargets.SetColor(0, eRenderTargetID_BackBufferHDR, 0, 0);
        clear.mbClearColor = true;
        clear.mbClearDepth = true;
        clear.mbFirstViewClears = true;
        ScenePass(clear, "Clear");
    }
    // 2. Compute.
    if (mIn.mbComputePasses) {
        // Added straight to the main view rather than through ScenePass, so it reports its own
        // failure. It has no targets set, only the viewport's size.
        RenderPassDescription compute;
        compute.mPassId = eRenderPass_Main_Compute;
        compute.mPassClass = 1;
        compute.mWidth = mIn.mViewportWidth;
        compute.mHeight = mIn.mViewportHeight;
        if (RenderPass* pass = mMain.AddPass(compute, &mRegistry)) {
            pass->SetName("Scene Compute");
        } else {
            mbOk = false;
        }
    }
}

// 3, 4: the G-buffer, deferred or simple.
void FullPipelineBuilder::AddGBuffer(bool deferred) {
    if (deferred) {
        DeferredPath();
    } else {
        // Draws into the main scene targets and clears them, which is why the opaque pass must not
        // clear colour again on this path.
        ScenePassDescription simple = MainTargetsPass(eRenderPass_GBuffer_Simple);
        simple.mbClearColor = true;
        simple.mbClearDepth = true;
        simple.mbClearStencil = true;
        simple.mbFirstViewClears = true;
        simple.mbAntialiased = true;
        ScenePass(simple, "GBuffer_Simple");
    }
}

// 5 to 9: the stencil mask restore, glow intensity, forced linear depth, decals into the decal
// buffers, and the opaque pass.
void FullPipelineBuilder::AddOpaquePasses(int32_t level, bool deferred) {
    // 5.
    if (FeatureOn(RenderConfig::eFeature_HiStencilShadow) && level == 2) {
        // Level 2 is still on the deferred path, so the simple path never gets this effect.
        PostEffect(ePostEffect_StencilMaskRestore);
    }
    // 6. Glow intensity.
    if (mIn.mbGlow) {
        // Depth is bound but not cleared, so glowing surfaces are tested against the depth the
        // G-buffer step left. The same mbGlow flag later admits the glow chain.
        ScenePassDescription glow;
        glow.mPassId = eRenderPass_Glow;
        glow.mTargets.SetDepth(Depth(), 0, 0);
        glow.mTargets.SetColor(0, mbMsaa ? eRenderTargetID_GlowIntensity_MSAA : eRenderTargetID_GlowIntensity,
                               0, 0);
        glow.mbClearColor = true;
        glow.mbFirstViewClears = true;
        ScenePassReads reads;
        reads.mIds[0] = eRenderTargetID_BackBufferHDRResolved;
        reads.mIds[1] = eRenderTargetID_LinearDepth;
        reads.mIds[2] = eRenderTargetID_GBuffer0;
        ScenePass(glow, "Glow", &reads);
    }
    // 7.
    if (FeatureOn(RenderConfig::eFeature_ForceDepth)) {
        // Uses single-sample targets whatever the anti-aliasing type, and asks for a sub-view when
        // the frame is multisampled. The lines and alpha passes read the resulting
        // AlphaMeshLinearDepth.
        ScenePassDescription force;
        force.mPassId = eRenderPass_ForceLinearDepth;
        force.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        force.mTargets.SetColor(0, eRenderTargetID_AlphaMeshLinearDepth, 0, 0);
        force.mbClearColor = true;
        force.mbFirstViewClears = true;
        force.mbSubView = mbMsaa;
        ScenePass(force, "ForceLinearDepth");
    }
    // 8. Decals into the decal buffers.
    {
        // Not conditional: the decal buffers are cleared in each sequence, so the previous frame's
        // decals do not linger even when the scene has none.
        ScenePassDescription decals;
        decals.mPassId = eRenderPass_DeferredDecal_GBuffer;
        decals.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        decals.mTargets.SetColor(0, eRenderTargetID_DeferredDecalBuffer0, 0, 0);
        decals.mTargets.SetColor(1, eRenderTargetID_DeferredDecalBuffer1, 0, 0);
        decals.mbClearColor = true;
        decals.mbFirstViewClears = true;
        decals.mbSubView = mbMsaa;
        ScenePassReads reads;
        reads.mIds[0] = eRenderTargetID_LinearDepth;
        reads.mIds[1] = eRenderTargetID_GBuffer0;
        ScenePass(decals, "DeferredDecal_GBuffer", &reads);
    }
    // 9. Opaque.
    {
        ScenePassDescription opaque = MainTargetsPass(eRenderPass_Main_Opaque);
        // At level 1 the G-buffer went to separate targets, so the scene colour still needs
        // clearing. At level 3 the simple G-buffer has already drawn into these targets, and a
        // clear would erase it.
        opaque.mbClearColor = deferred;
        opaque.mbFirstViewClears = true;
        opaque.mbAntialiased = true;
        opaque.mMode = 1;
        ScenePassReads reads;
        reads.mbLightingInputs = true;
        ScenePass(opaque, "Main_Opaque", &reads);
    }
}

// 10 to 14: the pass after the screen-space lines (here when there are none), the simple path's
// resolve and light assignment after the opaque pass, emissive decals, the modulated shadows,
// and the screen-space lines with the pass after them.
void FullPipelineBuilder::AddLightingAfterOpaque(int32_t level, bool deferred) {
    // 10.
    const bool screenSpaceLines = ScenePropertyIsSet(mIn.mpScene, "Screen Space Lines - Enabled");
    if (!screenSpaceLines) {
        AfterSSLines();
    }
    // 11. The simple path resolves and assigns lights after the opaque pass.
    if (!deferred) {
        // Other lighting modes get no resolve here but still go on to light assignment.
        if (mIn.mLightingMode == 1) {
            PostEffect(ePostEffect_GBufferResolve);
        }
        AddLightAssignment();
        // Fills the same flag as the deferred path. Only one of the two paths runs, so the work is
        // scheduled at most once.
        mbScheduled = ScheduleDeferredShadows();
        if (mbScheduled) {
            DeferredShadowPasses(0);
        }
    }
    // 12. Emissive decals.
    {
        // Requests no clear, so emissive decals land on top of the colour already drawn.
        ScenePassDescription emissive = MainTargetsPass(eRenderPass_DeferredDecal_Emissive);
        emissive.mbAntialiased = true;
        ScenePassReads reads;
        reads.mIds[0] = eRenderTargetID_LinearDepth;
        reads.mIds[1] = eRenderTargetID_GBuffer0;
        ScenePass(emissive, "DeferredDecal_Emissive", &reads);
    }
    // 13.
    if (mIn.mShadowQuality != 0 && mIn.mLightingMode != 3 && (level == 2 || level == 3)) {
        // Spans both paths: level 2 is deferred and level 3 is simple. With shadow quality 1 and
        // lighting mode 1, levels 2 and 3 get the effect while levels 0, 1 and 4 do not.
        PostEffect(ePostEffect_ApplyModulatedShadow);
    }
    // 14.
    if (screenSpaceLines) {
        PostEffect(ePostEffect_ScreenSpaceLines);
        if (mHooks.mpAddScreenSpaceLineResolve != nullptr) {
            mHooks.mpAddScreenSpaceLineResolve(mIn, mMain);
        }
        // Must come after the line effect and its resolve, so that this pass draws over the
        // finished lines.
        AfterSSLines();
    }
}

// 15 to 21: the NPR lines, the deferred shadows' second part, the alpha passes around the
// scene colour resolve, and low-resolution alpha.
void FullPipelineBuilder::AddLinesAndAlpha() {
    // 15.
    if (mbNPRLines) {
        ScenePassDescription lines = MainTargetsPass(eRenderPass_Main_Lines);
        lines.mbAntialiased = true;
        ScenePassReads reads;
        // The depth inputs are declared only when the scene has render objects of kind 0;
        // otherwise the pass is still added, with no ids filled in.
        if (mIn.mpScene != nullptr && mIn.mpScene->HasRenderObjectsOfKind(0)) {
            reads.mIds[0] = eRenderTargetID_LinearDepth;
            reads.mIds[1] = eRenderTargetID_AlphaMeshLinearDepth;
            reads.mIds[2] = eRenderTargetID_DepthBuffer;
        }
        ScenePass(lines, "Main_Lines", &reads);
    }
    // 16.
    if (mbScheduled) {
        DeferredShadowPasses(1);
    }
    // 17.
    {
        // Last scene pass that draws into the main targets before the colour resolve; the alpha
        // passes that follow bind single-sample buffers by name.
        ScenePassDescription alpha = MainTargetsPass(eRenderPass_Main_Alpha_Antialiased);
        alpha.mbAntialiased = true;
        ScenePassReads reads;
        reads.mbLightingInputs = true;
        ScenePass(alpha, "Main_Alpha_Antialiased", &reads);
    }
    // 18. Scene colour resolve.
    if (!mbTemporal) {
        // Temporal types go to the hook, so type 7 never takes the multisample effect. A frame
        // that is neither temporal nor multisampled is already single-sample and needs no resolve.
        if (mbMsaa) {
            PostEffect(ePostEffect_MSAASceneResolve);
        }
    } else if (mHooks.mpAddTemporalResolve != nullptr) {
        mHooks.mpAddTemporalResolve(mIn, mMain);
    }
    // 19.
    {
        // Draws into the resolved single-sample colour, so it must follow the resolve above.
        // CopyResolved comes after it and before Main_Alpha, which reads BackBufferHDRResolved
        // while writing BackBufferHDR; a pass cannot sample the target it is drawing into.
        ScenePassDescription preResolve;
        preResolve.mPassId = eRenderPass_Main_Alpha_PreResolve;
        preResolve.mTargets.SetColor(0, eRenderTargetID_BackBufferHDR, 0, 0);
        preResolve.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        preResolve.mTargets.SetColor(1, eRenderTargetID_GBuffer1, 0, 0);
        ScenePassReads reads;
        reads.mbLightingInputs = true;
        ScenePass(preResolve, "Main_Alpha_PreResolve", &reads);
        PostEffect(ePostEffect_CopyResolved);
    }
    // 20.
    {
        ScenePassDescription alpha;
        alpha.mPassId = eRenderPass_Main_Alpha;
        alpha.mTargets.SetColor(0, eRenderTargetID_BackBufferHDR, 0, 0);
        alpha.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        alpha.mMode = 2;
        ScenePassReads reads;
        reads.mbLightingInputs = true;
        reads.mIds[0] = eRenderTargetID_BackBufferHDRResolved;
        // The third read is nested on purpose: AlphaMeshLinearDepth is declared only with lighting
        // mode 1 and NPR lines together, always after LinearDepth in slot 1.
        if (mIn.mLightingMode == 1) {
            reads.mIds[1] = eRenderTargetID_LinearDepth;
            if (mbNPRLines) {
                reads.mIds[2] = eRenderTargetID_AlphaMeshLinearDepth;
            }
        }
        ScenePass(alpha, "Main_Alpha", &reads);
    }
    // 21. Low-resolution alpha.
    if (FeatureOn(RenderConfig::eFeature_LowResAlpha)) {
        // The three steps depend on each other: the quarter-size depth must exist before the
        // Downsampled pass reads it, and compositing needs that pass's colour. No depth target is
        // bound, so the depth read is the pass's only depth source.
        PostEffect(ePostEffect_LinearDownSampleDepth);
        ScenePassDescription quarter;
        quarter.mPassId = eRenderPass_Downsampled;
        quarter.mTargets.SetColor(0, eRenderTargetID_BackBufferQuarter, 0, 0);
        quarter.mbClearColor = true;
        ScenePassReads reads;
        reads.mIds[0] = eRenderTargetID_LinearDepthQuarter;
        ScenePass(quarter, "Downsampled", &reads);
        PostEffect(ePostEffect_CompositeQuarter);
    }
}

// 22 to 24: glow, sun shafts, the brush effects and motion blur.
void FullPipelineBuilder::AddPostEffects() {
    // 22.
    if (mIn.mbGlow && mHooks.mpAddGlowChain != nullptr) {
        // Guarded by the flag that also controls the glow intensity pass, so the chain does not
        // run without its input having been drawn.
        mHooks.mpAddGlowChain(mIn, mMain);
    }
    if (mHooks.mpAddSunShafts != nullptr) {
        mHooks.mpAddSunShafts(mIn, mMain);
    }
    // 23.
    BrushEffects();
    // 24.
    if (mIn.mbMotionBlur) {
        PostEffect(ePostEffect_MotionBlur);
    }
}

// 25 to 29: depth of field and the pass after the post effects, the anti-aliasing post effect
// and the pass after it, and the final copy of a scaled render.
void FullPipelineBuilder::AddAfterEffectsAndAntialiasing() {
    // 25, 26. Without anything left to resolve, the pass after the post effects draws into the
    // device viewport.
    const bool antiAliasingPending = mIn.mAntiAliasingPostEffect >= 0;
    // Pending means the frame has an anti-aliasing effect, even if another scene is the one to
    // apply it. With effect -1, no final copy and no final resolve this is true; any one of those
    // stages being present keeps the image in BackBuffer for it to read.
    const bool afterEffectsIntoDevice = !antiAliasingPending && !mIn.mbFinalCopy && !mbFinalResolve;
    if (mHooks.mpAddDepthOfField != nullptr) {
        mHooks.mpAddDepthOfField(mIn, mMain, afterEffectsIntoDevice);
    }
    ScenePassDescription after;
    after.mPassId = eRenderPass_Main_AfterPostEffects;
    after.mbDeviceViewport = afterEffectsIntoDevice;
    if (!afterEffectsIntoDevice) {
        after.mTargets.SetColor(0, eRenderTargetID_BackBuffer, 0, 0);
        after.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
    }
    ScenePass(after, "Main_AfterPostEffects");
    // 27, 28.
    bool antiAliasedIntoDevice = false;
    if (mIn.mbAppliesAntialiasing && antiAliasingPending) {
        RenderPostEffectRequest request;
        request.mEffect = mIn.mAntiAliasingPostEffect;
        // Goes straight to the device only when neither a final copy nor a final resolve still has
        // to process the image.
        request.mbToBackBuffer = !mIn.mbFinalCopy && !mbFinalResolve;
        RenderAddPostEffect(mMain, mRegistry, request);
        antiAliasedIntoDevice = request.mbToBackBuffer;
    }
    after.mPassId = eRenderPass_Main_AfterAntialiasing;
    after.mbDeviceViewport = antiAliasedIntoDevice;
    // The description is reused, so the targets of the previous pass must be dropped first. With
    // an effect applied and no later stage, the first pass drew into BackBuffer while this one
    // uses the device viewport and must carry no leftover targets.
    after.mTargets = RenderPassTargets();
    if (!antiAliasedIntoDevice) {
        after.mTargets.SetColor(0, eRenderTargetID_BackBuffer, 0, 0);
        after.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
    }
    ScenePass(after, "Main_AfterAntialiasing");
    // 29.
    if (mIn.mbFinalCopy) {
        RenderPostEffectRequest copy;
        copy.mEffect = ePostEffect_FinalCopy;
        // With the final resolve feature on, the copy writes the unscaled buffers instead of the
        // back buffer, leaving the last write to that resolve.
        if (mbFinalResolve) {
            copy.mbUseExplicitTargets = true;
            copy.mTargets.SetColor(0, eRenderTargetID_BackBufferUnscaled, 0, 0);
            copy.mTargets.SetDepth(eRenderTargetID_DepthBufferUnscaled, 0, 0);
        } else {
            copy.mbToBackBuffer = true;
        }
        RenderAddPostEffect(mMain, mRegistry, copy);
    }
}

bool FullPipelineBuilder::Build() {
    const int32_t level = mIn.mQualityLevel;
    // Levels 0, 1 and 2 take the deferred path; 3 and above take the simple one.
    const bool deferred = level < 3;
    AddClearAndCompute();
    AddGBuffer(deferred);
    AddOpaquePasses(level, deferred);
    AddLightingAfterOpaque(level, deferred);
    AddLinesAndAlpha();
    AddPostEffects();
    AddAfterEffectsAndAntialiasing();
    return mbOk;
}

} // namespace

void RenderSetSceneFullPipelineHooks(const RenderSceneFullPipelineHooks& hooks) {
    // Replaces the whole set, so an entry left null in the new set removes the hook installed
    // before.
    gFullPipelineHooks = hooks;
}

const RenderSceneFullPipelineHooks& RenderGetSceneFullPipelineHooks() {
    return gFullPipelineHooks;
}

// A null scene answers false, which lets the builder ask before it knows whether there is a scene.
bool RenderSceneDrawsNPRLines(Scene* scene) {
    return scene != nullptr && scene->IsNPRLinesEnabled();
}

bool RenderSceneAppliesAntialiasing(bool configurationHasEffect, bool postEffectsOn, bool finalCopy,
                                    bool deferredScene, bool hasNextScene, bool nextPostEffectsOn) {
    if (!configurationHasEffect || !postEffectsOn) {
        return false;
    }
    // Without a final copy the choice falls to a scene not followed by one with post effects. For
    // three scenes set on, on, off, the first returns false because the second is on, the second
    // returns true, and the third was already refused above.
    return finalCopy ? deferredScene : (!hasNextScene || !nextPostEffectsOn);
}

bool RenderAddSceneFullPipeline(const SceneFullPipelineInputs& inputs) {
    // The order of the tests matters: the list pointer and count are checked before the first
    // entry is read. Only the main view is tested for null; the other entries go to
    // RenderAddScenePass as they are.
    if (inputs.mpViews == nullptr || inputs.mViewCount < 1 || inputs.mpViews[0] == nullptr ||
        inputs.mpRegistry == nullptr) {
        return false;
    }
    return FullPipelineBuilder(inputs).Build();
}
