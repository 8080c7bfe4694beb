#include "Render/Frame/ShadowAtlas.h"

#include "Render/Device/K4Texture.h"

namespace {

ShadowAtlasState gShadowAtlas;

// units x 128 / atlas size; 0 with no atlas size.
float AtlasFraction(int32_t units) {
    const int32_t size = gShadowAtlas.mAtlasSize;
    if (size <= 0) {
        return 0.0f;
    }
    return static_cast<float>(units * ShadowAtlasTile::kUnitTexels) / static_cast<float>(size);
}

} // namespace

Vector2 ShadowAtlasTile::GetOffset() const {
    return Vector2(AtlasFraction(mX), AtlasFraction(mY));
}

float ShadowAtlasTile::GetScale() const {
    return AtlasFraction(mSize);
}

ShadowAtlasState& ShadowAtlasGetState() {
    return gShadowAtlas;
}

uint8_t ShadowAtlasGetOption() {
    return gShadowAtlas.mOption;
}

void ShadowAtlasSetOption(uint8_t option) {
    gShadowAtlas.mOption = option;
}

void ShadowAtlasReleaseTexture() {
    K4Texture* texture = gShadowAtlas.mpTexture;
    gShadowAtlas.mpTexture = nullptr;
    if (texture != nullptr) {
        K4RenderResource::QueueDelete(texture);
    }
}

void ShadowAtlasClear() {
    gShadowAtlas.mTiles.clear();
    gShadowAtlas.mFrameCounter = 0;
}

void ShadowAtlasNextFrame() {
    ++gShadowAtlas.mFrameCounter;
}
