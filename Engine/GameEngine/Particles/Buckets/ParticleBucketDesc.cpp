/*
 * Compares two bucket descriptions field by field, cheap fields before the handles, and resets the
 * four flags a material settles itself.
 */
#include "GameEngine/Particles/Buckets/ParticleBucketDesc.h"

bool ParticleBucketDesc::Matches(const ParticleBucketDesc& other) const {
    // The offset is tested squared, so no root is needed: 0.0005 on both axes sums to 5e-7 and
    // matches, 0.002 on one axis gives 4e-6 and does not. A NaN component matches nothing, not
    // even itself.
    const float dx = mEffectVector0[0] - other.mEffectVector0[0];
    const float dy = mEffectVector0[1] - other.mEffectVector0[1];
    // The local space is compared by address: emitters with equal matrices in different blocks do
    // not match. mEffectScalar has no tolerance, unlike the vector.
    return mRenderLayer == other.mRenderLayer && mRenderLayerOffset == other.mRenderLayerOffset &&
           mBlendMode == other.mBlendMode && mQualityLevel == other.mQualityLevel &&
           mSortMode == other.mSortMode && mGeometryType == other.mGeometryType &&
           dx * dx + dy * dy < 1e-6f && mEffectScalar == other.mEffectScalar &&
           mbFormatFlagA == other.mbFormatFlagA && mbAuxFlag == other.mbAuxFlag &&
           mbEffectOptionA == other.mbEffectOptionA && mbAlphaSeparate == other.mbAlphaSeparate &&
           mbShadowCaster == other.mbShadowCaster && mpLocalSpace.Get() == other.mpLocalSpace.Get() &&
           mLightEnvGroup == other.mLightEnvGroup && mRenderMaskTest == other.mRenderMaskTest &&
           mhProperties.Equals(other.mhProperties) && mhSprite.Equals(other.mhSprite) &&
           mhMaterial.Equals(other.mhMaterial) && mLightGroupName == other.mLightGroupName &&
           mAffectorGroupName == other.mAffectorGroupName && mbShadowPass == other.mbShadowPass &&
           mbDepthTest == other.mbDepthTest && mbNoInstancing == other.mbNoInstancing &&
           mbFormatFlagB == other.mbFormatFlagB && mbLit == other.mbLit;
}

void ParticleBucketDesc::ClearMaterialFlags() {
    mbEffectOptionA = false;
    mbAlphaSeparate = false;
    mbShadowCaster = false;
    mbLit = false;
}
