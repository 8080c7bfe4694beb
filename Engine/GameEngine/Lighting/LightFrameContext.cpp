#include "GameEngine/Lighting/LightFrameContext.h"

namespace LightFrame {

int32_t LightingModeForQuality(int32_t quality) noexcept {
    switch (quality) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 4:
        return 3;
    default:
        return 2;
    }
}

int32_t ShaderQualityForQuality(int32_t quality) noexcept {
    return quality >= 0 && quality <= 4 ? quality : 3;
}

uint32_t ShadowLayerCountForQuality(int32_t quality) noexcept {
    return static_cast<uint32_t>(quality) <= 1u ? 8u : 4u;
}

void SetLightMaskBit(uint32_t (&mask)[kMaskWords], uint32_t index, bool pointLight) noexcept {
    if (index >= kMaskLightCapacity) {
        return;
    }
    const uint32_t word = 2 * (index / 32) + (pointLight ? 1 : 0);
    mask[word] |= 1u << (index % 32);
}

} // namespace LightFrame

void LightFrameContext::SetQuality(int32_t quality) noexcept {
    mQuality = quality;
    mLightingMode = LightFrame::LightingModeForQuality(quality);
    mShaderQuality = LightFrame::ShaderQualityForQuality(quality);
}
