#include "GameEngine/Render/PostEffects/PostEffectState.h"

#include "Render/Device/K4Texture.h"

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
}

K4Texture* PostEffectState::EnsureFirst(K4Texture* (&pair)[2]) {
    if (pair[0] == nullptr) {
        pair[0] = new K4Texture();
    }
    return pair[0];
}

void PostEffectState::Swap(K4Texture* (&pair)[2]) {
    std::swap(pair[0], pair[1]);
}
