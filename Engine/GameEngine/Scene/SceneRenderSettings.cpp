// The scene's queries over its render settings and the render configuration.
#include "GameEngine/Scene/SceneRenderSettings.h"

#include "GameEngine/Scene/Scene.h"
#include "Render/Frame/RenderConfig.h"

// The lines need quality level 0 exactly; at other levels the scene's key has no effect.
bool Scene::IsNPRLinesEnabled() const {
    return mRenderSettings.mbGenerateNPRLines && RenderConfig::GetQualityLevel() == 0 &&
           RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_NPRLines);
}

bool Scene::IsBakedLightingEnabled() const {
    const int32_t level = RenderConfig::GetQualityLevel();
    // Levels 2 to 4 use baked lighting whatever the scene or the feature switch says. At other
    // levels, such as 1, both must be on.
    if (level >= 2 && level <= 4) {
        return true;
    }
    return mRenderSettings.mbLightEnvBakeEnabled &&
           RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_BakeLit);
}

bool Scene::IsBrushEnabled() const {
    // Either brush effect is enough, provided the feature is on.
    return RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Brush) &&
           (mRenderSettings.mbBrushOutlineEnable || mRenderSettings.mbBrushDOFEnable);
}

void Scene::GetViewportScissor(float* left, float* top, float* right, float* bottom) const {
    // The order must match that of mScissor; null outputs are skipped.
    float* out[4] = {left, top, right, bottom};
    for (int32_t i = 0; i < 4; ++i) {
        if (out[i] != nullptr) {
            *out[i] = mScissor[i];
        }
    }
}
