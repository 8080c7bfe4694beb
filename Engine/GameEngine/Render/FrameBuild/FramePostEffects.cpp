#include "GameEngine/Render/FrameBuild/FramePostEffects.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/EffectParameterSet.h"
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
    RenderScene* scene = view.GetRenderScene();
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (context == nullptr || cache == nullptr) {
        // Nothing to draw with: the pass stays, empty, as the frame's record of the request.
        return pass;
    }
    const uint32_t frameNumber = static_cast<uint32_t>(scene->GetFrame().GetFrameNumber());
    const uint32_t noFeatures[2] = {0, 0};
    K4EffectCacheProgram* program = cache->GetProgramForFeatures(
        context, frameNumber, eEffectType_FX_Copy, noFeatures, 0, PostEffectQuality(), "FX_Copy");
    if (program == nullptr) {
        // The cache does not have the copy program (yet): no draw, as for any program-less draw.
        return pass;
    }
    EffectParameterSet input;
    EffectParameterGroup* group = input.AddGroup(view.GetHeap(), kFramePostInputParameter);
    if (group == nullptr) {
        return nullptr;
    }
    // Level 0 of slice 0: the whole of a one-level target.
    group->SetRenderTexture(kFramePostInputParameter, 0, source, false);
    // The full-screen triangle with the default state; the utility turns culling off, as the
    // triangle winds clockwise on screen and would otherwise leave the target as it was.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    const uint32_t state[3] = {defaults.mData[0], defaults.mData[1], defaults.mData[2]};
    return RenderUtility::AddFullScreenDraw(*pass, program, input, state, 2) != nullptr ? pass : nullptr;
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
