/*
 * Fills in the target side of a shadow pass description: scene targets for modulated shadows at
 * lighting mode 3, otherwise one of four deferred shadow targets with the depth buffer of the same
 * resolution. The frame record carries the clear decision from one pass to the next.
 */
#include "GameEngine/Lighting/Shadows/ShadowMarkTargets.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetTable.h"

void SetStandardSceneTargets(RenderPassTargets& targets, int32_t) {
    RenderSetMainTargets(targets, RenderConfig::GetAntiAliasingType());
}

void SetShadowMarkTargets(RenderPassDescription& description, LightFrameContext& record, bool quarter,
                          bool modulated) {
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    description.mbToBackBuffer = false;
    description.mTargets = RenderPassTargets();
    description.mbClearColor = false;
    // A pass that binds the targets anew must keep what the passes before it marked and
    // applied: the depth buffer's stencil and the other lights' shadows.
    description.mbClearOnTargetChange = false;
    // Returns before the first-use flag is looked at, so a pass into the scene's targets neither
    // clears nor uses up the flag.
    if (modulated && RenderConfig::GetLightingModeForQuality(record.mQuality) == 3) {
        SetStandardSceneTargets(description.mTargets, record.mQuality);
        return;
    }
    // A quarter-resolution modulated pass gets the base id + 2 + 1, so the four ids must stay
    // consecutive in this order.
    const int32_t colour = eRenderTargetID_DeferredShadows + (quarter ? 2 : 0) + (modulated ? 1 : 0);
    description.mTargets.SetColor(0, colour, 0, 0);
    // Nonzero means the clear is still due. TraceShadows also zeroes slot 0 once its filter has
    // filled the plain target.
    uint8_t& firstUse = record.mShadowPassFlags[modulated ? 1 : 0];
    if (firstUse != 0) {
        description.mbClearColor = true;
        firstUse = 0;
    }
    description.mTargets.SetDepth(quarter ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer,
                                  0, 0);
}
