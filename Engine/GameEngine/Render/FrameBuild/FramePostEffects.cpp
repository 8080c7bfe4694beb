#include "GameEngine/Render/FrameBuild/FramePostEffects.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"

namespace {

// The parameter a post program reads its first input from.
constexpr int32_t kFramePostInputParameter = 139;

int32_t PostEffectQuality() {
    const int32_t level = RenderConfig::GetQualityLevel();
    return level == 0 || level == 1 || level == 2 || level == 4 ? level : 3;
}

// One full-screen FX_Copy of source in a pass of its own.
RenderPass* AddCopyPass(RenderSceneView& view, RenderTargetRegistry& registry,
                        const RenderPostEffectRequest& request, int32_t source) {
    RenderPassDescription description;
    description.mbClearOnTargetChange = false;
    if (request.mbUseExplicitTargets) {
        description.mTargets = request.mTargets;
    } else {
        description.mbToBackBuffer = true;
    }
    RenderPass* pass = view.AddPass(description, &registry);
    if (pass == nullptr) {
        return nullptr;
    }
    pass->SetName("%s", RenderGetPostEffectName(request.mEffect));
    if (!pass->AddInput(registry, source)) {
        return nullptr;
    }
    RenderDraw draw;
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = defaults.mData[w];
    }
    // The full-screen triangle is not a surface with a back: the default state would cull it
    // (it winds clockwise on screen), and the copy would leave the target as it was.
    RenderStateFields::SetField(draw.mRenderState, eRenderState_CullMode, 0);
    draw.mVisibilityIndex = RenderDraw::kAlwaysVisible;
    RenderScene* scene = view.GetRenderScene();
    const int32_t frameNumber = scene != nullptr ? scene->GetFrame().GetFrameNumber() : 0;
    // Without the shape the draw has no primitives and is listed but never submitted.
    RenderUtility::SetFullScreenTriangle(draw, static_cast<uint32_t>(frameNumber));
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (context != nullptr && cache != nullptr) {
        const uint32_t noFeatures[2] = {0, 0};
        // A program the cache does not have leaves the draw without one; the executor skips it.
        draw.mpProgram =
            cache->GetProgramForFeatures(context, static_cast<uint32_t>(frameNumber), eEffectType_FX_Copy,
                                         noFeatures, 0, PostEffectQuality(), "FX_Copy");
    }
    EffectParameterGroup* group = draw.mParameters.AddGroup(view.GetHeap(), kFramePostInputParameter);
    if (group == nullptr) {
        return nullptr;
    }
    // Level 0 of slice 0: the whole of a one-level target.
    group->SetRenderTexture(kFramePostInputParameter, 0, source, false);
    return pass->AddDraw(draw) != nullptr ? pass : nullptr;
}

} // namespace

RenderPass* RenderFrameAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry,
                                     const RenderPostEffectRequest& request) {
    if (request.mEffect == ePostEffect_FinalResolve || request.mEffect == ePostEffect_FinalCopy) {
        const int32_t source = request.mInputs[0] >= 0 ? request.mInputs[0] : eRenderTargetID_BackBuffer;
        return AddCopyPass(view, registry, request, source);
    }
    return RenderRecordPostEffectPass(view, request.mEffect);
}
