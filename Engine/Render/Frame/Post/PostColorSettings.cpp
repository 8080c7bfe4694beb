/*
 * Turns colour settings and camera values into the numbers the final colour stage works with,
 * keeping no state between calls. Feature bits are gathered by separate tests, while the blur and
 * bokeh helpers bound their floating-point values before converting them to integers.
 */
#include "Render/Frame/Post/PostColorSettings.h"

#include <algorithm>
#include <cmath>

namespace PostColorSettings {

uint64_t ColorFeatures(const PostColorInputs& in) {
    uint64_t features = 0;
    if (in.mbTonemap) {
        features |= kFeatureTonemap;
        if (in.mTonemapType == 2) {
            features |= kFeatureTonemapFilmic;
            if (in.mLightingVersion == 0 && in.mbTonemapDOF) {
                features |= kFeatureTonemapDOF;
            }
        } else if (in.mTonemapIntensity > 0.01f) {
            features |= kFeatureTonemapIntensity;
        }
    }
    if (in.mbTonemapRGB) {
        features |= kFeatureTonemapRGB;
        if (in.mLightingVersion == 0 && in.mbTonemapRGBDOF) {
            features |= kFeatureTonemapDOF;
        }
    }
    // Switched-on levels at white 1, black 0 and intensity 1 change nothing, so the exact
    // comparison leaves the bit out.
    if (in.mbLevels && (in.mLevelsWhite != 1.0f || in.mLevelsBlack != 0.0f || in.mLevelsIntensity != 1.0f)) {
        features |= kFeatureLevels;
    }
    if (in.mbRadialBlur) {
        features |= kFeatureRadialBlur;
    }
    if (in.mbVignetteTint) {
        features |= kFeatureVignetteTint;
    }
    return features;
}

bool DepthOfFieldOn(float u, float v, int32_t quality) {
    return static_cast<double>(u) + static_cast<double>(v) > 1e-6 && quality != 0;
}

int32_t DepthOfFieldBlurRadius(int32_t side, float nearFraction, float farFraction, float u, float v) {
    const double s = static_cast<double>(std::max(side, 0));
    // Products that are negative (or not numbers) count as 0; the reach is bounded before it
    // becomes an integer.
    const auto reach = [](double value) {
        return value > 0.0 ? std::min(value, double{kMaxBlurRadius}) : 0.0;
    };
    const double nearAmount = u > 0.0f ? u : 0.0;
    // v counts double and saturates: 0.25 gives 0.5, while 0.5 and above give 1.
    const double farAmount = v > 0.0f ? 2.0 * std::min(static_cast<double>(v), 0.5) : 0.0;
    const int32_t nearRadius = static_cast<int32_t>(reach(s * nearFraction * nearAmount));
    const int32_t farRadius = static_cast<int32_t>(reach(s * farFraction * farAmount));
    // With side 960, near fraction 0.02 and u 0.5 the near reach is 9.6, cut to 9; two zero
    // amounts still give 1.
    return std::clamp(std::max(nearRadius, farRadius), 1, kMaxBlurRadius);
}

int64_t BokehSpriteCapacity(float fraction, int32_t width, int32_t height) {
    // Written as a negated comparison so that a NaN fraction also returns 0.
    if (width <= 0 || height <= 0 || !(fraction > 0.0f)) {
        return 0;
    }
    const double bounded = std::min(static_cast<double>(fraction), 1.0);
    return static_cast<int64_t>(
        std::floor(bounded * static_cast<double>(width) * static_cast<double>(height)));
}

} // namespace PostColorSettings
