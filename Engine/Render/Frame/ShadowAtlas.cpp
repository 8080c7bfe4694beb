/*
 * Passes calls on to static ShadowAtlas functions and keeps no state here; advancing the frame is
 * a separate read and write, so calls must not overlap.
 */
#include "Render/Frame/ShadowAtlas.h"

#include "Render/Lighting/Shadows/ShadowAtlas.h"

uint8_t ShadowAtlasGetOption() {
    return ShadowAtlas::GetOption();
}

void ShadowAtlasSetOption(uint8_t option) {
    ShadowAtlas::SetOption(option);
}

void ShadowAtlasReleaseTexture() {
    ShadowAtlas::ReleaseTexture();
}

void ShadowAtlasClear() {
    ShadowAtlas::ReleaseAll();
    ShadowAtlas::SetFrameCounter(0);
}

void ShadowAtlasNextFrame() {
    ShadowAtlas::SetFrameCounter(ShadowAtlas::GetFrameCounter() + 1);
}
