// The frame services' entry points of the shadow atlas (ShadowAtlas,
// Render/Lighting/Shadows/ShadowAtlas.h, keeps the atlas itself): the option byte, giving up the
// texture at shut-down and restart, emptying the atlas and counting frames.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

uint8_t ShadowAtlasGetOption();
void ShadowAtlasSetOption(uint8_t option);
// Queues the atlas texture for deletion and forgets it (engine shut-down and restart); the
// next enabled frame makes a new one. Nothing without a texture.
void ShadowAtlasReleaseTexture();
// Frees every slot of the atlas and sets its frame counter to 0.
void ShadowAtlasClear();
void ShadowAtlasNextFrame();
