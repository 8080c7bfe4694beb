// SceneConstants: the shader constant block "BufferScene" that every draw of a render scene reads
// (fog, colour plane, the shadow settings all shadow techniques share, the tetrahedral
// projections of point-light shadows, levels, graphic black, wind, time, noise, the camera
// position), and the 3 x 4 bone palettes of skinned draws.
//
// The frame builder fills a SceneConstantSource from the scene once a frame and writes the
// scene's block with WriteSceneConstants; a draw that overrides scene values (its own fog) writes
// a copy of that block for its draws.
//
// Every reciprocal written is 0 when its divisor is 0 (no infinities reach the shaders from
// data): the inverse atlas resolution, the inverse cascade count and the level range; the fog
// slope and the level intensity divide by values held above a floor instead.
//
// Threads: WriteSceneConstants advances the engine's shared random generator and so runs on the
// main thread; the palette writers are pure and run anywhere.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

// The values of a scene's constant block, in the order the frame code gathers them.
struct SceneConstantSource {
    Color mFogColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color mColorPlaneColor{0.0f, 0.0f, 0.0f, 0.0f};
    float mShadowColor[3] = {0.0f, 0.0f, 0.0f};
    Vector3 mCameraPosition;
    // Thousandths: the moment depth bias in x and y, and the factor of the atlas resolution in z.
    float mMomentBiasX = 0.0f;
    float mMomentBiasY = 0.0f;
    float mMomentBiasZFactor = 0.0f;
    float mLightBleedReduction = 0.0f;
    float mShadowTraceDistance = 0.0f;
    uint32_t mShadowAtlasResolution = 0;
    uint32_t mCascadeCount = 0;
    float mFogStart = 0.0f;
    float mFogEnd = 0.0f;
    bool mbHDR = false;
    float mNPRLineFalloff = 0.0f;
    float mNPRLineBias = 0.0f;
    float mNPRLineAlphaFalloff = 0.0f;
    float mNPRLineAlphaBias = 0.0f;
    float mLevelWhite = 1.0f;
    float mLevelBlack = 0.0f;
    float mLevelIntensity = 1.0f;
    float mGraphicBlackAlpha = 0.0f;
    float mGraphicBlackThreshold = 0.0f;
    float mGraphicBlackSoftness = 0.0f;
    float mGraphicBlackNear = 0.0f;
    float mGraphicBlackFar = 0.0f;
    Vector3 mWindDirection;
    float mWindSpeed = 0.0f;
    float mWindIdleStrength = 0.0f;
    float mWindIdleSpatialFrequency = 0.0f;
    float mWindGustSpeed = 0.0f;
    float mWindGustStrength = 0.0f;
    float mWindGustSpatialFrequency = 0.0f;
    float mWindGustIdleStrengthMultiplier = 0.0f;
    float mWindGustSeparationExponent = 0.0f;
    float mTAAWeight = 0.0f;
    float mNoiseScale = 0.0f;
    float mSceneTime = 0.0f;
    float mPreviousSceneTime = 0.0f;
    float mPaperWhiteNits = 0.0f;
    float mColorLUTIntensity = 0.0f;
};

struct SceneConstants {
    // The block's size in words and the words its writers place.
    static constexpr int32_t kWords = 124;
    static constexpr int32_t kWordColorPlaneColor = 0;
    static constexpr int32_t kWordFogColor = 4;
    static constexpr int32_t kWordShadowColor = 8;
    static constexpr int32_t kWordBrushMipBias = 11;
    static constexpr int32_t kWordFogParams = 12;
    static constexpr int32_t kWordLightBleedReduction = 14;
    static constexpr int32_t kWordShadowTraceMinDistance = 15;
    static constexpr int32_t kWordMomentDepthBias = 16;
    static constexpr int32_t kWordShadowTraceInvDeltaDistance = 19;
    static constexpr int32_t kWordTetrahedralMatrices = 20;
    static constexpr int32_t kWordShadowAtlasResolution = 68;
    static constexpr int32_t kWordShadowAtlasInvResolution = 69;
    static constexpr int32_t kWordGraphicBlackAlpha = 70;
    static constexpr int32_t kWordTAAWeight = 71;
    static constexpr int32_t kWordGraphicBlackThreshold = 72;
    static constexpr int32_t kWordWindDirection = 76;
    static constexpr int32_t kWordWindSpeed = 79;
    static constexpr int32_t kWordMaterialSceneTime = 86;
    static constexpr int32_t kWordMaterialScenePrevTime = 87;
    static constexpr int32_t kWordWindGustSeparationExponent = 88;
    static constexpr int32_t kWordPaperWhiteNits = 89;
    static constexpr int32_t kWordNoiseScale = 90;
    static constexpr int32_t kWordShadowInvCascadeCount = 91;
    static constexpr int32_t kWordHDRRange = 92;
    static constexpr int32_t kWordGlobalLevelScalar = 93;
    static constexpr int32_t kWordGlobalLevelAdder = 94;
    static constexpr int32_t kWordGlobalLevelIntensity = 95;
    static constexpr int32_t kWordLineSamplingOffsets = 96;
    static constexpr int32_t kWordNPRLineAlphaFalloff = 112;
    static constexpr int32_t kWordViewCameraPosition = 116;
    static constexpr int32_t kWordColorLUTIntensity = 119;
    static constexpr int32_t kWordMSAASampleCount = 120;
    static constexpr int32_t kWordNoiseFrameIndex0 = 121;
    static constexpr int32_t kWordNoiseFrameIndex1 = 122;

    // The eight 2D offsets at which screen-space lines sample, in word order.
    static const float kLineSamplingOffsets[16];

    // A bone palette entry: three rows of four floats, row j the column j of the bone's matrix,
    // so that the translation is the fourth float of each row.
    static constexpr uint32_t kPaletteEntryFloats = 12;
};

// Writes the block (SceneConstants::kWords words; word 123 is left as it is). The sample count
// follows the render configuration's anti-aliasing type when the HDR flag is set, and the two
// noise indices take the next two values of the engine's shared random generator (its
// GetGlobalRandom), each AND 63.
void WriteSceneConstants(uint32_t* block, const SceneConstantSource& source);

// Writes count palette entries to out: entry i from the matrix of bone indices[i] among the
// boneCount matrices of bones. An index past the bones (or with no bones) gives the identity
// entry; a negative index gives bone 0's entry when negativeUsesBoneZero is set and bones exist,
// the identity entry otherwise.
void WriteBonePalette(float* out, const Matrix4* bones, uint32_t boneCount, const int32_t* indices,
                      uint32_t count, bool negativeUsesBoneZero);
// Writes count identity entries.
void FillIdentityBonePalette(float* out, uint32_t count);
