/*
 * Packs a scene's render settings into a fixed block of 32-bit words for the shaders, and turns
 * bone matrices into 3 x 4 palette entries for skinning. WriteSceneConstants copies plain values,
 * computes derived ones (slopes, reciprocals, level scale and offset) and places them at the word
 * indices of SceneConstants. It also reads the render configuration and draws from the global
 * random generator, so equal sources can give different blocks. Both palette functions share one
 * entry writer and write to nothing but their output.
 */
#include "Render/Lighting/Shadows/SceneConstants.h"

#include "Core/Math/RandomXorShift.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <algorithm>
#include <cstring>

// Copied unchanged into words 96 to 111, so the length is tied to the count passed at the copy and
// to the words that follow.
const float SceneConstants::kLineSamplingOffsets[16] = {
    0.1430704f,    -0.1363882f, -0.8431999f, -0.2293833f, 0.4492276f,  0.6626127f, 0.851355f,  -0.05481394f,
    -0.001630153f, -0.8644576f, -0.1850453f, 0.6652719f,  -0.3621749f, 0.0918911f, 0.5245199f, -0.4860547f,
};

namespace {

// The multisample count of each anti-aliasing type, for HDR scenes: the 2x, 4x and 8x types with
// and without temporal resolve.
uint32_t SampleCountOfAntiAliasing(int32_t type) {
    switch (type) {
    case eRenderAntialias_MSAA_2x:
    case eRenderAntialias_TAA_MSAA_2x:
        return 2;
    case eRenderAntialias_MSAA_4x:
    case eRenderAntialias_TAA_MSAA_4x:
        return 4;
    case eRenderAntialias_MSAA_8x:
    case eRenderAntialias_TAA_MSAA_8x:
        return 8;
    // Types without multisampling, and values the switch does not know, count as one sample, so
    // the result is never 0.
    default:
        return 1;
    }
}

// Only an exact zero is caught (negative zero compares equal to it); a tiny divisor still gives a
// huge result.
float SceneReciprocal(float divisor) {
    return divisor != 0.0f ? 1.0f / divisor : 0.0f;
}

// The bits go through memcpy because the block is typed as integers, and storing a float through a
// cast pointer would break the aliasing rules. The word index is not checked.
void PutSceneFloat(uint32_t* block, int32_t word, float value) {
    std::memcpy(block + word, &value, 4);
}

void PutSceneFloats(uint32_t* block, int32_t word, const float* values, int32_t count) {
    std::memcpy(block + word, values, static_cast<size_t>(count) * 4);
}

void PutSceneColor(uint32_t* block, int32_t word, const Color& c) {
    const float values[4] = {c.r, c.g, c.b, c.a};
    PutSceneFloats(block, word, values, 4);
}

void PutSceneVector(uint32_t* block, int32_t word, const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    PutSceneFloats(block, word, values, 3);
}

// Writes the matrix transposed and without its fourth column: element (3, 1), the y of the
// translation, lands in float 1 * 4 + 3 = 7.
void WriteBonePaletteEntry(float* out, const Matrix4& m) {
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t k = 0; k < 4; ++k) {
            out[row * 4 + k] = m(k, row);
        }
    }
}

} // namespace

void WriteSceneConstants(uint32_t* block, const SceneConstantSource& source) {
    PutSceneColor(block, SceneConstants::kWordColorPlaneColor, source.mColorPlaneColor);
    PutSceneColor(block, SceneConstants::kWordFogColor, source.mFogColor);
    PutSceneFloats(block, SceneConstants::kWordShadowColor, source.mShadowColor, 3);
    PutSceneFloat(block, SceneConstants::kWordBrushMipBias, -1.0f);
    // A start of 10 and an end of 60 give a slope of 1 / 50 = 0.02. An end at or before the start
    // takes the floor, which makes the slope a million.
    const float fog[2] = {source.mFogStart, 1.0f / std::max(source.mFogEnd - source.mFogStart, 1e-6f)};
    PutSceneFloats(block, SceneConstants::kWordFogParams, fog, 2);
    PutSceneFloat(block, SceneConstants::kWordLightBleedReduction, source.mLightBleedReduction);
    // The traced shadows fade in over the last 70 percent of their distance t.
    const float t = source.mShadowTraceDistance;
    // For t = 100 the slope is 1 / 30 and the offset -70 / 30, so distance * slope + offset runs
    // from 0 at 70 to 1 at 100. A zero or negative distance sets both to 0.
    const float traceInvDelta = t > 1e-6f ? 1.0f / (t - 0.7f * t) : 0.0f;
    PutSceneFloat(block, SceneConstants::kWordShadowTraceMinDistance,
                  t > 1e-6f ? -0.7f * t * traceInvDelta : 0.0f);
    PutSceneFloat(block, SceneConstants::kWordShadowTraceInvDeltaDistance, traceInvDelta);
    const float resolution = static_cast<float>(source.mShadowAtlasResolution);
    // The z bias grows with the atlas: a factor of 0.5 at a resolution of 1024 gives 0.512.
    const float momentBias[3] = {source.mMomentBiasX * 0.001f, source.mMomentBiasY * 0.001f,
                                 resolution * source.mMomentBiasZFactor * 0.001f};
    PutSceneFloats(block, SceneConstants::kWordMomentDepthBias, momentBias, 3);
    // Columns 0, 1 and 3 of each face matrix: the shader takes u, v and w of a point.
    for (int32_t face = 0; face < TetraFaces::kFaceCount; ++face) {
        const Matrix4& m = GetTetraFaceMatrix(face);
        const int32_t columns[3] = {0, 1, 3};
        for (int32_t c = 0; c < 3; ++c) {
            const float column[4] = {m(0, columns[c]), m(1, columns[c]), m(2, columns[c]), m(3, columns[c])};
            // Each face takes twelve words, so face 1 starts at word 32. There is room for four
            // faces before word 68, the atlas resolution.
            PutSceneFloats(block, SceneConstants::kWordTetrahedralMatrices + 4 * (3 * face + c), column, 4);
        }
    }
    PutSceneFloat(block, SceneConstants::kWordShadowAtlasResolution, resolution);
    PutSceneFloat(block, SceneConstants::kWordShadowAtlasInvResolution, SceneReciprocal(resolution));
    PutSceneFloat(block, SceneConstants::kWordGraphicBlackAlpha, source.mGraphicBlackAlpha);
    PutSceneFloat(block, SceneConstants::kWordTAAWeight, source.mTAAWeight);
    // Goes out as one run, words 72 to 75, so the order of this array is the block's layout. The
    // wind and line arrays below depend on their order in the same way.
    const float graphicBlack[4] = {source.mGraphicBlackThreshold, source.mGraphicBlackSoftness,
                                   source.mGraphicBlackNear, source.mGraphicBlackFar};
    PutSceneFloats(block, SceneConstants::kWordGraphicBlackThreshold, graphicBlack, 4);
    PutSceneVector(block, SceneConstants::kWordWindDirection, source.mWindDirection);
    const float wind[7] = {source.mWindSpeed,
                           source.mWindIdleStrength,
                           source.mWindIdleSpatialFrequency,
                           source.mWindGustSpeed,
                           source.mWindGustStrength,
                           source.mWindGustSpatialFrequency,
                           source.mWindGustIdleStrengthMultiplier};
    PutSceneFloats(block, SceneConstants::kWordWindSpeed, wind, 7);
    PutSceneFloat(block, SceneConstants::kWordMaterialSceneTime, source.mSceneTime);
    PutSceneFloat(block, SceneConstants::kWordMaterialScenePrevTime, source.mPreviousSceneTime);
    PutSceneFloat(block, SceneConstants::kWordWindGustSeparationExponent, source.mWindGustSeparationExponent);
    PutSceneFloat(block, SceneConstants::kWordPaperWhiteNits, source.mPaperWhiteNits);
    PutSceneFloat(block, SceneConstants::kWordNoiseScale, source.mNoiseScale);
    PutSceneFloat(block, SceneConstants::kWordShadowInvCascadeCount,
                  SceneReciprocal(static_cast<float>(source.mCascadeCount)));
    PutSceneFloat(block, SceneConstants::kWordHDRRange, source.mbHDR ? 6.0f : 1.0f);
    // Maps black to 0 and white to 1 as value * scalar + adder: black 0.1 and white 0.9 give 1.25
    // and -0.125. Equal levels make both terms 0.
    const float levelScalar = SceneReciprocal(source.mLevelWhite - source.mLevelBlack);
    PutSceneFloat(block, SceneConstants::kWordGlobalLevelScalar, levelScalar);
    PutSceneFloat(block, SceneConstants::kWordGlobalLevelAdder, -source.mLevelBlack * levelScalar);
    PutSceneFloat(block, SceneConstants::kWordGlobalLevelIntensity,
                  1.0f / std::max(source.mLevelIntensity, 0.01f));
    PutSceneFloats(block, SceneConstants::kWordLineSamplingOffsets, SceneConstants::kLineSamplingOffsets, 16);
    const float lines[4] = {source.mNPRLineAlphaFalloff, source.mNPRLineAlphaBias, source.mNPRLineFalloff,
                            source.mNPRLineBias};
    PutSceneFloats(block, SceneConstants::kWordNPRLineAlphaFalloff, lines, 4);
    PutSceneVector(block, SceneConstants::kWordViewCameraPosition, source.mCameraPosition);
    PutSceneFloat(block, SceneConstants::kWordColorLUTIntensity, source.mColorLUTIntensity);
    const uint32_t samples =
        source.mbHDR ? SampleCountOfAntiAliasing(RenderConfig::GetAntiAliasingType()) : 1u;
    RandomXorShift& random = GetGlobalRandom();
    // Separate statements fix the order of the two draws, and the mask keeps each within 0 to 63.
    // Every call moves the shared generator on by two values, which changes what its other users
    // get next.
    const uint32_t noise0 = random.Next() & 63u;
    const uint32_t noise1 = random.Next() & 63u;
    // These three words are stored as integers, not as float bits like the rest of the block.
    block[SceneConstants::kWordMSAASampleCount] = samples;
    block[SceneConstants::kWordNoiseFrameIndex0] = noise0;
    block[SceneConstants::kWordNoiseFrameIndex1] = noise1;
}

void WriteBonePalette(float* out, const Matrix4* bones, uint32_t boneCount, const int32_t* indices,
                      uint32_t count, bool negativeUsesBoneZero) {
    const Matrix4 identity;
    // A null array counts as empty, so the bounds checks below also guard the pointer.
    if (bones == nullptr) {
        boneCount = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t index = indices[i];
        const Matrix4* m = &identity;
        // Negative indices are handled first, because the cast in the next test would turn -1 into
        // 4294967295.
        if (index < 0) {
            if (negativeUsesBoneZero && boneCount > 0) {
                m = &bones[0];
            }
        } else if (static_cast<uint32_t>(index) < boneCount) {
            m = &bones[index];
        }
        WriteBonePaletteEntry(out + size_t{i} * SceneConstants::kPaletteEntryFloats, *m);
    }
}

// Gives the same entries as WriteBonePalette with no bones, but needs no index array.
void FillIdentityBonePalette(float* out, uint32_t count) {
    const Matrix4 identity;
    for (uint32_t i = 0; i < count; ++i) {
        WriteBonePaletteEntry(out + size_t{i} * SceneConstants::kPaletteEntryFloats, identity);
    }
}
