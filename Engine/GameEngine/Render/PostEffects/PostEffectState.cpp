/*
 * Holds the process-wide post-effect state and rotates its pairs of history textures from frame to
 * frame.
 */
#include "GameEngine/Render/PostEffects/PostEffectState.h"

#include "Render/Device/K4Texture.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <utility>

PostEffectState& PostEffectState::Get() {
    static PostEffectState sState;
    return sState;
}

void PostEffectState::ReleaseTextures() {
    for (K4Texture** pair : {mTAAHistory, mLinearDepthHistory, mShadowHistory}) {
        for (int32_t i = 0; i < 2; ++i) {
            if (pair[i] != nullptr) {
                K4RenderResource::QueueDelete(pair[i]);
                pair[i] = nullptr;
            }
        }
    }
    mDepthReduction = DepthReductionState();
}

PostEffectState::Turn PostEffectState::TakeTurn(K4Texture* (&pair)[2], RenderTargetRegistry& registry,
                                                GFXFrameContext* context, int32_t id) {
    if (pair[0] == nullptr) {
        pair[0] = new K4Texture();
    }
    // Recorded before the swap. From an empty pair the first call writes A with no previous
    // texture and leaves {null, A}; the second makes B, returns B with A as previous, and leaves
    // {A, B}.
    const Turn turn{pair[0], pair[1]};
    registry.RegisterRenderTargetTexture(context, id, pair[0]);
    std::swap(pair[0], pair[1]);
    return turn;
}
