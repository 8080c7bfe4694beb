// HelperConstants: four small constant-block fills that the scene passes, the particle draws and
// the traced shadows share: the brush block "BufferBrush" of a painted view, the particle block
// "BufferParticle", the blur weights "BufferGaussian" and the traced-shadow block "BufferHBAO".
// Each writes its block at the word places the shaders were compiled against and keeps no state.
//
// Threads: pure functions of their arguments; any thread.
#pragma once

#include <cstdint>

// A view's brush settings, in the order the view gathers them.
struct BrushSettings {
    float mOutlineSize = 0.0f;
    float mOutlineThreshold = 0.0f;
    float mOutlineColorThreshold = 0.0f;
    float mOutlineFalloff = 0.0f;
    float mOutlineScale = 0.0f;
    float mFarDistance = 0.0f;
    float mFarRampDistance = 0.0f;
    float mNearScale = 0.0f;
    float mNearDetail = 0.0f;
    float mFarScale = 0.0f;
    float mFarDetail = 0.0f;
    float mFarMaxScale = 0.0f;
    float mFarScaleBoost = 0.0f;
    float mDetailDistance = 0.0f;
    float mFarRampDivisor = 0.0f;
    // Radians.
    float mHorizontalFieldOfView = 0.0f;
    float mVerticalFieldOfView = 0.0f;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbFarRampDivisor = false;
};

struct BrushConstants {
    static constexpr int32_t kWords = 18;
    // Writes words 0 to 17: the detail and scale values, the far distance and ramp as fractions
    // of the detail distance, and the filter size of a 320-pixel brush texel (320 x 0.00125 =
    // 0.4 of the view at the detail distance) and its limit. Divisors that settings may make 0
    // are held at 1e-6 (the ramp divisor at 0.001).
    static void Fill(uint32_t* block, const BrushSettings& settings);
};

// A particle draw's settings: seven words in this order.
struct ParticleSettings {
    int32_t mTextureColumns = 0;
    int32_t mTextureRows = 0;
    float mPivot[2] = {0.0f, 0.0f};
    // The alpha reference.
    float mAlphaRef = 0.0f;
    float mDepthAlphaScale = 0.0f;
    float mDepthAlphaBias = 0.0f;
};

struct ParticleConstants {
    // Writes words 0 to 6: the sheet's columns and rows as floats, the pivot, the depth-alpha
    // scale and bias, and the alpha reference. Word 7 is the caller's.
    static void Fill(uint32_t* block, const ParticleSettings& settings);
};

struct GaussianBlurDesc {
    // The blur's radius in taps (the shaders' business; the weights do not read it).
    float mRadius = 0.0f;
    float mVariance = 1.0f;
};

struct GaussianWeights {
    static constexpr int32_t kWeights = 20;
    // Writes weights k = 0 to 19 of the normal distribution of the description's variance v,
    // exp(-k^2 / (2v)) / sqrt(2 pi v), four to a row; without spread (v not above 0) weight 0
    // is 1 and the others 0.
    static void Fill(uint32_t* block, const GaussianBlurDesc& desc);
};

// The traced-shadow (ambient occlusion) constants as the pass works them out, in the block's
// order: eight rows of four floats, then the rest.
struct ShadowTraceConstants {
    static constexpr int32_t kWords = 56;

    float mUVToView[4] = {};
    float mBaseColor[4] = {};
    float mTargetScale[4] = {};
    float mFullResTexelSize[4] = {};
    float mLayerResTexelSize[4] = {};
    float mJitter[4] = {};
    float mScreenParams[4] = {};
    float mProjectionParams[4] = {};
    float mDeinterleavingOffset00[2] = {};
    float mDeinterleavingOffset10[2] = {};
    float mDeinterleavingOffset01[2] = {};
    float mDeinterleavingOffset11[2] = {};
    float mLayerOffset[2] = {};
    float mDistanceFalloff = 0.0f;
    float mDepthRange = 0.0f;
    float mRadius = 0.0f;
    float mMaxRadiusPixels = 0.0f;
    float mNegInvRadius2 = 0.0f;
    float mAngleBias = 0.0f;
    float mAOMultiplier = 0.0f;
    float mIntensity = 0.0f;
    float mNoiseTexSize = 0.0f;
    float mBlurSharpness = 0.0f;
    float mColorBleedSaturation = 0.0f;
    float mAlbedoMultiplier = 0.0f;
    float mLuminanceInfluence = 0.0f;
    float mMaxDistance = 0.0f;

    // Copies source into the block (kWords words) member by member, each to its word place.
    static void Copy(uint32_t* block, const ShadowTraceConstants& source);
};
