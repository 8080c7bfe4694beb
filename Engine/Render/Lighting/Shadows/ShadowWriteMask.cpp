/*
 * Picks one of two blend set-ups for a shadow pass and writes it field by field into the caller's
 * packed render state. The replacing case returns early and leaves the blend operation and factors
 * as they were.
 */
#include "Render/Lighting/Shadows/ShadowWriteMask.h"

#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"

namespace {

constexpr uint32_t kShadowBlendOpMin = 3;
constexpr uint32_t kShadowBlendOne = 1;

} // namespace

void SetShadowWriteMask(uint32_t* renderState, int32_t slot, bool modulated, int32_t qualityLevel) {
    if (modulated && RenderConfig::GetLightingModeForQuality(qualityLevel) == 3) {
        RenderStateFields::SetField(renderState, eRenderState_BlendEnable, 0);
        RenderStateFields::SetField(renderState, eRenderState_ColorWriteMask, 15);
        return;
    }
    RenderStateFields::SetField(renderState, eRenderState_BlendEnable, 1);
    RenderStateFields::SetField(renderState, eRenderState_SeparateAlphaBlend, 0);
    RenderStateFields::SetField(renderState, eRenderState_BlendOp, kShadowBlendOpMin);
    RenderStateFields::SetField(renderState, eRenderState_SrcBlend, kShadowBlendOne);
    RenderStateFields::SetField(renderState, eRenderState_DestBlend, kShadowBlendOne);
    // The slot's channel; a negative slot counts from the top as modulo does for unsigned
    // values.
    const uint32_t channel = static_cast<uint32_t>(slot) & 3u;
    // The shift binds tighter than the conditional, so this reads as 7 or (1 << channel). Slot 6
    // gives channel 2 and mask 4; slot -1 gives channel 3 and mask 8.
    RenderStateFields::SetField(renderState, eRenderState_ColorWriteMask, modulated ? 7u : 1u << channel);
}
