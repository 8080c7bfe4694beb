/*
 * Packs typed settings into caller-provided arrays of 32-bit words, one static function per
 * constant block. The brush, particle and trace fills gather their values in local arrays whose
 * order is the block layout, then copy those arrays over; the blur weights are written one by one.
 * The functions share no state and may run in any order, but each relies on the caller's block
 * being large enough for the words it writes.
 */
#include "Render/Lighting/Shadows/HelperConstants.h"
#include "Core/Math/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A brush texel of a 320-pixel-wide view spans 0.00125 of the view at the detail distance.
constexpr float kBrushFilterSpan = 320.0f * 0.00125f;
constexpr float kBrushFilterPixels = 320.0f;

// Copies the float's bits unchanged; a plain assignment to a uint32_t would convert the value to
// an integer. word counts 32-bit words, not bytes.
void PutHelperFloat(uint32_t* block, int32_t word, float value) {
    std::memcpy(block + word, &value, 4);
}

void PutHelperFloats(uint32_t* block, int32_t word, const float* values, int32_t count) {
    std::memcpy(block + word, values, static_cast<size_t>(count) * 4);
}

} // namespace

void BrushConstants::Fill(uint32_t* block, const BrushSettings& s) {
    const float a = std::max(s.mDetailDistance, 1e-6f);
    // With a detail distance of 10, a far distance of 50 gives far = 5 and its reciprocal 0.2 in
    // word 3; a ramp distance of 40 gives ramp = 0.25, which a divisor of 0.5 raises to 0.5.
    const float far = s.mFarDistance / a;
    float ramp = s.mDetailDistance / std::max(s.mFarRampDistance, 1e-6f);
    if (s.mbFarRampDivisor) {
        ramp /= std::max(s.mFarRampDivisor, 0.001f);
    }
    const float words[kWords] = {
        s.mNearDetail * 10.0f,
        s.mFarDetail * 10.0f,
        far,
        1.0f / std::max(far, 1e-6f),
        s.mOutlineThreshold * 0.1f,
        s.mOutlineColorThreshold,
        s.mOutlineFalloff,
        s.mOutlineScale,
        s.mNearScale,
        s.mFarScale,
        ramp,
        s.mFarMaxScale,
        kBrushFilterSpan / (2.0f * std::tan(s.mHorizontalFieldOfView * 0.5f) * s.mDetailDistance),
        kBrushFilterSpan / (2.0f * std::tan(s.mVerticalFieldOfView * 0.5f) * s.mDetailDistance),
        kBrushFilterPixels / static_cast<float>(s.mWidth),
        kBrushFilterPixels / static_cast<float>(s.mHeight),
        s.mOutlineSize * 2.0f,
        s.mFarScaleBoost * 5.0f,
    };
    PutHelperFloats(block, 0, words, kWords);
}

void ParticleConstants::Fill(uint32_t* block, const ParticleSettings& s) {
    // The alpha reference goes last, although ParticleSettings declares it ahead of the
    // depth-alpha pair, so the struct cannot be copied whole.
    const float words[7] = {static_cast<float>(s.mTextureColumns),
                            static_cast<float>(s.mTextureRows),
                            s.mPivot[0],
                            s.mPivot[1],
                            s.mDepthAlphaScale,
                            s.mDepthAlphaBias,
                            s.mAlphaRef};
    PutHelperFloats(block, 0, words, 7);
}

void GaussianWeights::Fill(uint32_t* block, const GaussianBlurDesc& desc) {
    const float v = desc.mVariance;
    // No spread (a variance of 0, below or NaN): the blur keeps the centre tap alone, rather than
    // the infinities and NaNs the formula gives there.
    if (!(v > 0.0f)) {
        for (int32_t k = 0; k < kWeights; ++k) {
            PutHelperFloat(block, k, k == 0 ? 1.0f : 0.0f);
        }
        return;
    }
    // For v = 1 this is about 0.399, which is weight 0, and weight 1 comes to about 0.242. The
    // weights are the density itself, not rescaled to a sum of 1.
    const float norm = 1.0f / std::sqrt(kTwoPi * v);
    for (int32_t k = 0; k < kWeights; ++k) {
        const float kk = static_cast<float>(k * k);
        PutHelperFloat(block, k, std::exp(-kk / (2.0f * v)) * norm);
    }
}

void ShadowTraceConstants::Copy(uint32_t* block, const ShadowTraceConstants& s) {
    const float* rows[8] = {s.mUVToView,          s.mBaseColor, s.mTargetScale,  s.mFullResTexelSize,
                            s.mLayerResTexelSize, s.mJitter,    s.mScreenParams, s.mProjectionParams};
    for (int32_t r = 0; r < 8; ++r) {
        PutHelperFloats(block, 4 * r, rows[r], 4);
    }
    // Five pairs fill words 32 to 41, with offset 10 ahead of offset 01.
    PutHelperFloats(block, 32, s.mDeinterleavingOffset00, 2);
    PutHelperFloats(block, 34, s.mDeinterleavingOffset10, 2);
    PutHelperFloats(block, 36, s.mDeinterleavingOffset01, 2);
    PutHelperFloats(block, 38, s.mDeinterleavingOffset11, 2);
    PutHelperFloats(block, 40, s.mLayerOffset, 2);
    const float rest[14] = {s.mDistanceFalloff,
                            s.mDepthRange,
                            s.mRadius,
                            s.mMaxRadiusPixels,
                            s.mNegInvRadius2,
                            s.mAngleBias,
                            s.mAOMultiplier,
                            s.mIntensity,
                            s.mNoiseTexSize,
                            s.mBlurSharpness,
                            s.mColorBleedSaturation,
                            s.mAlbedoMultiplier,
                            s.mLuminanceInfluence,
                            s.mMaxDistance};
    // Fills words 42 to 55, ending exactly at kWords (42 + 14 = 56); another value needs the array
    // size, this count and kWords raised together.
    PutHelperFloats(block, 42, rest, 14);
}
