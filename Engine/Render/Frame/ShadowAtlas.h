// ShadowAtlas: the bookkeeping of the shadow atlas, the one texture whose square tiles hold the
// shadow maps of the lights: its size in texels, an option byte, the texture, the tiles handed
// out and a frame counter. Tiles are placed and sized in units of 128 texels; the offsets and
// scales the shaders use are fractions of the atlas.
//
// So far this is plain data: the lights that take and give back tiles, and the atlas texture's
// creation, come with shadows.
//
// Invariants: a tile's offset plus its scale stays within 0..1 when the tile lies inside the
// atlas; with no atlas size (0 or below) every offset and scale is 0.
//
// Lifetime: one bookkeeping record for the process. Threads: main thread only.
#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>
#include <vector>

class K4Texture;

// One tile: position and edge length in units of 128 texels.
struct ShadowAtlasTile {
    static constexpr int32_t kUnitTexels = 128;

    uint8_t mX = 0;
    uint8_t mY = 0;
    uint8_t mSize = 0;

    // The tile's corner as a fraction of the atlas: (x, y) x 128 / atlas size.
    Vector2 GetOffset() const;
    // The tile's edge as a fraction of the atlas: size x 128 / atlas size.
    float GetScale() const;
};

struct ShadowAtlasState {
    // The atlas edge in texels.
    int32_t mAtlasSize = 0;
    uint8_t mOption = 0;
    // The atlas texture; owned here until ShadowAtlasReleaseTexture hands it to the deferred
    // deletion.
    K4Texture* mpTexture = nullptr;
    // The tiles handed out this frame.
    std::vector<ShadowAtlasTile> mTiles;
    int32_t mFrameCounter = 0;
};

ShadowAtlasState& ShadowAtlasGetState();
uint8_t ShadowAtlasGetOption();
void ShadowAtlasSetOption(uint8_t option);
// Takes the atlas texture and queues its deletion (shut-down and restart); nothing without one.
void ShadowAtlasReleaseTexture();
// Gives every tile back and sets the frame counter to 0.
void ShadowAtlasClear();
void ShadowAtlasNextFrame();
