/*
 * Decides from a light's description whether it counts as lit, whether it is drawn dynamically at
 * a quality level, and whether its shadow is modulated. The dynamic test builds on the live test,
 * so a dead light is refused even when forced.
 */
#include "Render/Lighting/EnvLightDesc.h"

#include "Render/Frame/RenderConfig.h"

#include <cmath>

bool EnvLightDesc::IsLive(const EnvLightDesc& light, bool ignoreIntensity) noexcept {
    if ((light.mFlags & kFlagsLive) != kFlagsLive) {
        return false;
    }
    // Written as a negated comparison so that a NaN radius is refused too.
    if (light.mType <= eLightEnvType_Spot && !(light.mRadius > 1e-6f)) {
        return false;
    }
    if (ignoreIntensity) {
        return true;
    }
    const Color& c = light.mColor;
    // A negative intensity passes, but the dimmer and the colour's luminance must be above zero.
    return std::fabs(light.mIntensity) > 0.0f && light.mIntensityDimmer > 0.0f && Luminance(c) > 0.0f;
}

bool EnvLightDesc::IsDynamicAtQuality(const EnvLightDesc& light, int32_t qualityLevel, bool ignoreIntensity,
                                      bool force) noexcept {
    if (!IsLive(light, ignoreIntensity)) {
        return false;
    }
    // Stays 0 for an unlisted quality level, which switches both LOD behaviours off.
    uint32_t lodBit = 0;
    if (qualityLevel == eRenderQuality_High) {
        lodBit = kFlagLODActiveHigh;
    } else if (qualityLevel == eRenderQuality_Mid) {
        lodBit = kFlagLODActiveHigh << 1;
    } else if (qualityLevel == eRenderQuality_LowPlus || qualityLevel == eRenderQuality_Low) {
        lodBit = kFlagLODActiveHigh << 2;
    }
    const bool lodActive = (light.mFlags & lodBit) != 0;
    if (lodActive && light.mLODBehavior == eLightEnvLOD_Disable) {
        return false;
    }
    // Forcing skips the mobility and bake-only tests, not the LOD disable above.
    if (force) {
        return true;
    }
    if (light.mMobility == eLightEnvMobility_Static) {
        return false;
    }
    return !(lodActive && light.mLODBehavior == eLightEnvLOD_BakeOnly);
}

bool EnvLightDesc::UsesModulatedShadow(const EnvLightDesc& light, bool flag) noexcept {
    return flag || (light.mShadowType == eLightEnvShadowType_Modulated &&
                    light.mMobility != eLightEnvMobility_Static);
}
