// PostColorSettings: what the final colour stage decides from the scene's colour settings and
// the camera's depth of field before it renders: the feature bits of the final colour effect,
// whether depth of field runs and how far its blur reaches, and how many bokeh sprites fit the
// sprite buffer.
//
// Invariants: the blur reach is within 1 .. kMaxBlurRadius pixels; the sprite fraction of the
// pixel count is taken within 0 .. 1 (it is camera data), so the sprite buffer never holds more
// than one sprite per pixel of the bokeh target.
//
// Threads: pure functions.
#pragma once

#include <cstdint>

// The scene's colour settings and the camera's radial blur, as the colour stage reads them.
struct PostColorInputs {
    bool mbTonemap = false;
    int32_t mTonemapType = 1;
    bool mbTonemapDOF = false;
    float mTonemapIntensity = 0.0f;
    bool mbTonemapRGB = false;
    bool mbTonemapRGBDOF = false;
    bool mbLevels = false;
    float mLevelsBlack = 0.0f;
    float mLevelsWhite = 1.0f;
    float mLevelsIntensity = 1.0f;
    bool mbRadialBlur = false;
    bool mbVignetteTint = false;
    int32_t mLightingVersion = 1;
};

namespace PostColorSettings {

constexpr uint64_t kFeatureLevels = uint64_t{1} << 15;
constexpr uint64_t kFeatureRadialBlur = uint64_t{1} << 16;
constexpr uint64_t kFeatureTonemap = uint64_t{1} << 17;
constexpr uint64_t kFeatureTonemapIntensity = uint64_t{1} << 18;
constexpr uint64_t kFeatureTonemapFilmic = uint64_t{1} << 19;
constexpr uint64_t kFeatureTonemapRGB = uint64_t{1} << 20;
constexpr uint64_t kFeatureTonemapDOF = uint64_t{1} << 21;
constexpr uint64_t kFeatureVignetteTint = uint64_t{1} << 22;
constexpr uint64_t kFeatureDepthOfField = uint64_t{1} << 26;
constexpr uint64_t kFeatureDepthOfFieldLow = uint64_t{1} << 27;
constexpr uint64_t kFeatureDepthOfFieldMedium = uint64_t{1} << 28;
constexpr uint64_t kFeatureDepthOfFieldHigh = uint64_t{1} << 29;
constexpr uint64_t kFeatureDepthOfFieldNoMRT = uint64_t{1} << 30;
constexpr uint64_t kFeatureDepthOfFieldLegacy = uint64_t{1} << 31;
constexpr uint64_t kFeatureBokeh = uint64_t{1} << 36;
constexpr int32_t kMaxBlurRadius = 48;

// The colour feature bits of the final colour effect.
uint64_t ColorFeatures(const PostColorInputs& inputs);
// Depth of field runs for near and far amounts u and v when their sum (in double precision)
// is above 1e-6 and the quality (0 .. 3) is not 0.
bool DepthOfFieldOn(float u, float v, int32_t quality);
// The blur reach in pixels for the blur target's larger side, the near and far radius
// fractions of the quality and the amounts: the larger of trunc(side x near x max(u, 0)) and
// trunc(side x far x max(2 min(v, 0.5), 0)), within 1 .. kMaxBlurRadius.
int32_t DepthOfFieldBlurRadius(int32_t side, float nearFraction, float farFraction, float u, float v);
// The bokeh sprites the buffer holds: floor(fraction x width x height) with the fraction
// within 0 .. 1; 0 for an empty target.
int64_t BokehSpriteCapacity(float fraction, int32_t width, int32_t height);

} // namespace PostColorSettings
