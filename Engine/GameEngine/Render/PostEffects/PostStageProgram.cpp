#include "GameEngine/Render/PostEffects/PostStageProgram.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"

namespace {

// Programs exist for quality levels 0, 1, 2 and 4; any other level takes level 3's.
int32_t PostStageQuality() {
    const int32_t level = RenderConfig::GetQualityLevel();
    return level == 0 || level == 1 || level == 2 || level == 4 ? level : 3;
}

} // namespace

K4EffectCacheProgram* PostStageProgram(RenderSceneView& view, int32_t effectType, const char* name) {
    RenderScene* scene = view.GetRenderScene();
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (context == nullptr || cache == nullptr) {
        return nullptr;
    }
    const uint32_t key[2] = {0, 0};
    K4EffectCacheProgram* program =
        cache->GetProgramForFeatures(context, static_cast<uint32_t>(scene->GetFrame().GetFrameNumber()),
                                     static_cast<uint32_t>(effectType), key, 0, PostStageQuality(), name);
    return program != nullptr && program->mPassCount > 0 ? program : nullptr;
}
