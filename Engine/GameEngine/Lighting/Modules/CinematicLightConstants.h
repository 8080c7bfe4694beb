// CinematicLightConstants: the "BufferLightCin" block of one draw lit by a cinematic light rig:
// three light blocks of 16 words (colour, wrap, diffuse, specular and shadow intensities, the
// enable scale, the negated direction, the ambient-occlusion switch, the colour correction
// override) and the rig's environment and global-illumination terms. When the draw carries its
// own light-group ambient blocks, the weakest rig light is folded into their first-order
// spherical harmonics instead of taking a block.
//
// Conventions: colours become linear by raising r, g and b to 2.2; blocks are addressed in
// 32-bit words and written in place; nothing is allocated. Threads: pure writers over caller
// memory.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace CinematicLightConstants {

constexpr uint32_t kBlockWords = 16;
// Words of "BufferLightCin" written: three light blocks, then the rig's three terms.
constexpr uint32_t kWords = 51;
constexpr uint32_t kAmbientBlockCount = 20;
// Roles of the rig's lights: key, fill, rim.
constexpr int32_t kRoleKey = 0;
constexpr int32_t kRoleFill = 1;
constexpr int32_t kRoleRim = 2;

// One rig light as a draw sees it.
struct LightEntry {
    Vector3 mDirection;
    Color mColor;
    float mIntensity = 0.0f;
    float mDimmer = 0.0f;
    float mIntensityDiffuse = 0.0f;
    float mIntensitySpecular = 0.0f;
    float mNPRBanding = 0.0f;
    Vector3 mNPRBandThresholds;
    float mShadowIntensity = 0.0f;
    float mShadowTraceLength = 0.0f;
    float mShadowTraceSlabThickness = 0.0f;
    float mOpacity = 0.0f;
    float mWrap = 0.0f;
    float mColorCorrectOverride = 0.0f;
    // Bit 0: enabled.
    uint32_t mFlags = 0;
    // 0 automatic, 1 always, 2 never.
    int32_t mHBAOParticipation = 0;
};

// The rig of one draw: its level of detail (0, 1, or 2 and above), its key, fill and rim lights
// and its terms; flag bits 16, 17 and 18 force the rig at the high, medium and low level.
struct DrawData {
    int32_t mLODLevel = 0;
    LightEntry mLights[3];
    float mIntensityCinLight = 1.0f;
    float mIntensityEnvLight = 1.0f;
    float mEnlightenIntensity = 0.0f;
    float mEnlightenSaturation = 0.0f;
    uint32_t mFlags = 0;
};

// Writes the 16-word block of one light in a role, its colour scaled by scale; a disabled light
// clears the block's 13 words. shadowedLightWrap: the preference that keeps the wrap of lights
// casting shadows.
void FillBlock(uint32_t* block, int32_t role, const LightEntry& light, float scale,
               bool shadowedLightWrap = true);

// Writes "BufferLightCin" (kWords words) for a draw. ambientBlocks: kAmbientBlockCount pointers
// to the draw's "BufferLightAmbient" blocks (null entries, or a null array, for none).
void Fill(uint32_t* block, uint32_t* const* ambientBlocks, const DrawData& data,
          bool shadowedLightWrap = true);

} // namespace CinematicLightConstants
