#include "GameEngine/Render/PostEffects/PostStageProgram.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderUtility.h"

namespace {

// Programs exist for quality levels 0, 1, 2 and 4; any other level takes level 3's.
int32_t PostStageQuality() {
    const int32_t level = RenderConfig::GetQualityLevel();
    return level == 0 || level == 1 || level == 2 || level == 4 ? level : 3;
}

} // namespace

K4EffectCacheProgram* PostStageProgram(RenderSceneView& view, int32_t effectType, const char* name,
                                       uint64_t features) {
    RenderScene* scene = view.GetRenderScene();
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (context == nullptr || cache == nullptr) {
        return nullptr;
    }
    const uint32_t key[2] = {static_cast<uint32_t>(features), static_cast<uint32_t>(features >> 32)};
    K4EffectCacheProgram* program =
        cache->GetProgramForFeatures(context, static_cast<uint32_t>(scene->GetFrame().GetFrameNumber()),
                                     static_cast<uint32_t>(effectType), key, 0, PostStageQuality(), name);
    return program != nullptr && program->mPassCount > 0 ? program : nullptr;
}

RenderPass* AddPostStagePass(RenderSceneView& view, RenderTargetRegistry& registry, int32_t target,
                             int32_t depth, const char* name, int32_t index) {
    RenderPassDescription description;
    description.mbClearOnTargetChange = false;
    description.mTargets.SetColor(0, target, 0, 0);
    if (depth >= 0) {
        description.mTargets.SetDepth(depth, 0, 0);
    }
    RenderPass* pass = view.AddPass(description, &registry);
    if (pass == nullptr) {
        return nullptr;
    }
    if (index >= 0) {
        pass->SetName(name, index);
    } else {
        pass->SetName("%s", name);
    }
    return pass;
}

RenderDraw* AddPostStageDraw(RenderPass& pass, K4EffectCacheProgram* program,
                             const EffectParameterSet& parameters) {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    uint32_t state[3];
    for (int32_t w = 0; w < 3; ++w) {
        state[w] = defaults.mData[w];
    }
    return RenderUtility::AddFullScreenDraw(pass, program, parameters, state, 2);
}
