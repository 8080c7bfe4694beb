/*
 * Turns the lights an instance has selected into the float block of one draw. Fill writes each
 * slot light to its own component, then adds the remaining lights, the probe and the ambient
 * colour to an accumulator on the stack. The accumulator is copied out last, so every contribution
 * has to be made before that copy. Entries marked cached are passed over. The selection is read as
 * it stands; nothing here starts a new one.
 */
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"

#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "Render/Lighting/EnvLightDesc.h"
#include "Render/Lighting/LightVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LightGroupConstants {

namespace {

constexpr float kEpsilon = 1e-6f;

struct SHAccumulator {
    float mCoefficients[9][4] = {};
    // Starts at 0 and stays there for colours without negative channels; a red of -0.5 lowers the
    // first entry to -0.5. Probe values are added to the coefficients directly and do not reach
    // it.
    float mMin[4] = {};

    void Track(const float color[4]) {
        for (int c = 0; c < 4; ++c) {
            mMin[c] = std::min(mMin[c], color[c]);
        }
    }
    void AddDirectional(const Vector3& direction, const Color& color, float wrap) {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        SH9::AddDirectionalLightColor(mCoefficients, direction, rgba, wrap);
        Track(rgba);
    }
    void AddConstant(const Color& color) {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        for (int c = 0; c < 4; ++c) {
            mCoefficients[0][c] += rgba[c];
        }
        Track(rgba);
    }
};

Color Scaled(const Color& c, float s) {
    return Color(c.r * s, c.g * s, c.b * s, c.a * s);
}

// The unit vector from a to b; a length whose square is below 1e-20 counts as 1.
Vector3 UnitFromTo(const Vector3& a, const Vector3& b, float* distance = nullptr) {
    const Vector3 d(b.x - a.x, b.y - a.y, b.z - a.z);
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    // Avoids a division by zero for coinciding points: the result is then close to the zero
    // vector, not a unit one, and the reported distance is 1.
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    if (distance != nullptr) {
        *distance = length;
    }
    return Vector3(d.x / length, d.y / length, d.z / length);
}

// How much of a light reaches a sphere of radius r at distance d from it: the mean of the
// squared falloff at its near and far side.
float SphereFalloff(const LightInstance& light, float d, float r) {
    const float span = std::max(light.mMaxDistance - light.mMinDistance, 0.01f);
    const auto falloff = [&](float x) {
        return std::max(0.0f, 1.0f - std::max(x - light.mMinDistance, 0.0f) / span);
    };
    // With distances 2 to 10, d = 6 and r = 4, the near side at 2 gives 1 and the far side at 10
    // gives 0, so the result is 0.5.
    const float nearSide = falloff(d - r);
    const float farSide = falloff(d + r);
    return (nearSide * nearSide + farSide * farSide) * 0.5f;
}

float RimOcclusionTerm(const LightInstance& light) {
    // 0 gives 1, 0.5 gives 1.5, and 1 or more gives 2; negative values are treated like 0.
    return light.mRimOcclusion >= 0.0f ? std::min(light.mRimOcclusion + 1.0f, 2.0f) : 1.0f;
}

void PutColor(float* block, uint32_t word, const Color& c) {
    block[word] = c.r;
    block[word + 1] = c.g;
    block[word + 2] = c.b;
    block[word + 3] = c.a;
}

// Leaves the word after the three untouched, which matters where a scalar is packed there, as at
// words 95 and 151.
void PutVector(float* block, uint32_t word, const Vector3& v) {
    block[word] = v.x;
    block[word + 1] = v.y;
    block[word + 2] = v.z;
}

} // namespace

void Attenuation(float maxDistance, float minDistance, float& offset, float& slope) {
    offset = 0.0f;
    slope = 0.0f;
    // Written as a negation so that a NaN maximum also ends here, with both results 0.
    if (!(maxDistance > 0.01f)) {
        return;
    }
    const float span = std::max(maxDistance - minDistance, 0.0f);
    if (span > 0.01f) {
        // Distances 2 and 10 give 1.25 and -0.125: offset + slope * d is then 1 at 2, 0.5 at 6 and
        // 0 at 10.
        offset = 1.0f + minDistance / span;
        slope = -1.0f / span;
    } else {
        // Nearly equal distances, or a minimum above the maximum, give a steep edge at the
        // maximum. For a maximum of 10, 256 - 25.6 * d falls from 1 to 0 over about the last 0.04
        // units.
        offset = 256.0f;
        slope = -256.0f / maxDistance;
    }
}

void Fill(float* block, uint32_t& flags, LightGroupInstance& instance, const DrawLighting& draw) {
    // Empty and cached slots rely on this: the loop skips them, so their enabled word and colours
    // stay 0. flags is not cleared, since Fill just sets a bit in it.
    std::memset(block, 0, kWords * sizeof(float));
    const Vector3 centre = draw.mWorld.TransformPoint(instance.mSphereCenter);
    // Half the sphere's radius, as in the score of GatherLights. The world matrix moves the centre
    // but does not scale the radius.
    const float radius = instance.mSphereRadius * 0.5f;
    // On a lightmapped object this gates diffuse, harmonic and local ambient light; the rim and
    // specular colours of a slot are written regardless.
    const auto counts = [&](const LightInstance& light) {
        return !draw.mbLightmapped || light.mbDynamicOnLightMap;
    };
    SHAccumulator sh;
    LightInstance* rimLight = nullptr;
    float rimScore = 0.0f;
    Color rimColor;

    for (int32_t i = 0; i < LightGroupInstance::kSlotCount; ++i) {
        const LightGroupInstance::Slot& slot = instance.mSlots[i];
        if (slot.mpLight == nullptr || slot.mbCached) {
            continue;
        }
        LightInstance& light = *slot.mpLight;
        const uint32_t k = SlotComponent(i);
        block[eLightEnabled + k] = 1.0f;
        const Vector3 position = light.GetPosition();
        for (int band = 0; band < 4; ++band) {
            const Color& cell = light.mCellBandColors[band];
            // Bands are 16 words apart and slots 4: band 1 of slot 0 has k = 3 and starts at 152 +
            // 16 + 12 = 180. The fourth word of each cell stays 0.
            const uint32_t word = eCellColors0 + 16u * static_cast<uint32_t>(band) + 4u * k;
            block[word] = cell.r;
            block[word + 1] = cell.g;
            block[word + 2] = cell.b;
        }
        block[eNPRSpecularIntensity + k] = light.mNPRSpecularIntensity != 0.0f ? 1.0f : 0.0f;
        block[eCellBlendMode + k] = static_cast<float>(light.mCellBlendMode);
        block[eCellLayerWeight + k] = light.mCellBlendWeight;
        block[eLightIntensity + k] = light.mIntensity;
        block[eLightBlendMask + k] = light.mLightBlendMask;

        const float weight = slot.mWeight;
        const Color c = Scaled(light.mFinalColor, weight);
        Color diffuse;
        if (counts(light) && (light.mDiffuseIntensity > kEpsilon || light.mColorCorrection > kEpsilon)) {
            diffuse = Scaled(c, light.mDiffuseIntensity);
        }
        block[eColorR + k] = diffuse.r;
        block[eColorG + k] = diffuse.g;
        block[eColorB + k] = diffuse.b;
        // Alpha travels as colour correction, so the slot weight and the diffuse intensity scale
        // it like the colour.
        block[eColorCorrection + k] = diffuse.a;

        Color rim;
        if (light.mRimIntensity > kEpsilon) {
            rim =
                Color(c.r * light.mRimIntensity, c.g * light.mRimIntensity, c.b * light.mRimIntensity, 0.0f);
            // The 1000 puts key lights ahead: a key light with rim 0.5 scores 1000.5 and beats a
            // non-key light with rim 3. Equal scores keep the earlier slot.
            const float score = light.mRimIntensity + (light.mbKeyLight ? 1000.0f : 0.0f);
            if (rimLight == nullptr || score > rimScore) {
                rimLight = &light;
                rimScore = score;
                rimColor = rim;
            }
            flags |= 0x1u;
        }
        block[eRimColorR + k] = rim.r;
        block[eRimColorG + k] = rim.g;
        block[eRimColorB + k] = rim.b;

        float offset = 0.0f;
        float slope = 0.0f;
        Attenuation(light.mMaxDistance, light.mMinDistance, offset, slope);
        // Despite the word names, these hold the offset and slope from Attenuation, not distances.
        block[eMinDistance + k] = offset;
        block[eInvDeltaDistance + k] = slope;
        block[ePositionX + k] = position.x;
        block[ePositionY + k] = position.y;
        block[ePositionZ + k] = position.z;
        // A and B add up to 1: a wrap of 0 gives 1 and 0, a wrap of 1 gives 0.5 and 0.5.
        block[eWrapAroundA + k] = 1.0f / (light.mWrapAround + 1.0f);
        block[eWrapAroundB + k] = light.mWrapAround / (light.mWrapAround + 1.0f);
        block[eRimWrapAround + k] = light.mRimWrapAround + 1.0f;
        block[eRimOcclusion + k] = RimOcclusionTerm(light);
        block[eToonOpacity + k] = light.mToonOpacity;
        block[eAmbientOcclusion + k] = light.mAmbientOcclusion;

        Color specular;
        if (light.mSpecularIntensity > kEpsilon) {
            specular = Scaled(c, light.mSpecularIntensity);
        }
        block[eSpecularColorR + k] = specular.r;
        block[eSpecularColorG + k] = specular.g;
        block[eSpecularColorB + k] = specular.b;
        // Slot 0 is stored a second time as whole colours, so the order in which Update leaves the
        // slots decides which light this is.
        if (i == 0) {
            PutColor(block, eLight0Color, diffuse);
            PutColor(block, eLight0SpecularColor, specular);
        }

        // The part a fading slot light loses goes to the spherical harmonics.
        if (weight < 1.0f) {
            float d = 0.0f;
            const Vector3 direction = UnitFromTo(centre, position, &d);
            if (SphereFalloff(light, d, radius) > 0.0f && counts(light) &&
                light.mDiffuseIntensity > kEpsilon) {
                sh.AddDirectional(direction, Scaled(c, (1.0f - weight) * light.mDiffuseIntensity),
                                  light.mWrapAround);
            }
        }
    }

    for (const LightGroupInstance::SHLightEntry& entry : instance.mSHLights) {
        if (entry.mpLight == nullptr || entry.mbCached) {
            continue;
        }
        LightInstance& light = *entry.mpLight;
        float d = 0.0f;
        const Vector3 direction = UnitFromTo(centre, light.GetPosition(), &d);
        const float a = SphereFalloff(light, d, radius);
        if (!(a > 0.0f) || !counts(light) || !(light.mDiffuseIntensity > kEpsilon)) {
            continue;
        }
        // These lights have no per-slot attenuation words, so their falloff is multiplied into the
        // colour, one value for the whole draw.
        const Color color = Scaled(light.mFinalColor, light.mDiffuseIntensity * a);
        if (light.mLightType == eLightType_Point || light.mLightType == eLightType_PointSimple) {
            sh.AddDirectional(direction, color, light.mWrapAround);
        } else {
            sh.AddConstant(color);
        }
    }

    for (const LightGroupInstance::SHLightEntry& entry : instance.mSHDirectionalLights) {
        if (entry.mpLight == nullptr || entry.mbCached) {
            continue;
        }
        LightInstance& light = *entry.mpLight;
        if (counts(light) && light.mDiffuseIntensity > kEpsilon) {
            sh.AddDirectional(light.GetDirection(), Scaled(light.mFinalColor, light.mDiffuseIntensity),
                              light.mWrapAround);
        }
    }

    if (draw.mbHasProbe) {
        for (int i = 0; i < 4; ++i) {
            const Color& v = draw.mProbeSH[i];
            const float lum = Luminance(v);
            const float s = draw.mProbeSaturation;
            // Saturation blends each channel with the luminance: 0.8 with luminance 0.5 and
            // saturation 0.5 becomes 0.65, and saturation 0 gives grey. The reflection words take
            // the luminance and intensity without tint or saturation.
            sh.mCoefficients[i][0] += draw.mProbeIntensity * draw.mProbeTint.x * ((v.r - lum) * s + lum);
            sh.mCoefficients[i][1] += draw.mProbeIntensity * draw.mProbeTint.y * ((v.g - lum) * s + lum);
            sh.mCoefficients[i][2] += draw.mProbeIntensity * draw.mProbeTint.z * ((v.b - lum) * s + lum);
            block[eReflectionSHParams + static_cast<uint32_t>(i)] = lum * draw.mProbeIntensity;
        }
    }

    if (LightInstance* light = instance.mpLightmapSpecularLight) {
        PutVector(block, eLightmapSpecularPosition, light->GetPosition());
        block[eLightmapSpecularIntensity] = light->mSpecularIntensity * light->mIntensity;
    }
    if (LightInstance* light = instance.mpShadowLight) {
        // The direction to a point shadow light depends on where the drawable is, so it is taken
        // from the sphere's centre; the other kinds use the light's own direction.
        const Vector3 direction = light->mLightType == eLightType_PointShadows
                                      ? UnitFromTo(centre, light->GetPosition())
                                      : light->GetDirection();
        PutVector(block, ePrimaryShadowDirection, direction);
    }

    Color ambient = draw.mAmbient;
    if (LightInstance* local = instance.mpLocalAmbientLight; local != nullptr && counts(*local)) {
        const Color& c = local->mFinalColor;
        ambient = Color(ambient.r + c.r, ambient.g + c.g, ambient.b + c.b, ambient.a + c.a);
    }
    sh.AddConstant(ambient);

    if (rimLight != nullptr) {
        block[ePrimaryRimWrapAround] = rimLight->mRimWrapAround + 1.0f;
        block[ePrimaryRimColor] = rimColor.r;
        block[ePrimaryRimColor + 1] = rimColor.g;
        block[ePrimaryRimColor + 2] = rimColor.b;
        // PutVector stops at word 94, so the wrap value already stored at 95 survives.
        PutVector(block, ePrimaryRimDirection, UnitFromTo(centre, rimLight->GetPosition()));
        block[ePrimaryRimOcclusion] = RimOcclusionTerm(*rimLight);
    }

    for (uint32_t i = 0; i < 9; ++i) {
        for (uint32_t c = 0; c < 4; ++c) {
            // The nine coefficients run on through eSHParam123 and eSHParam45678 and end at word
            // 55, just before eSHMin.
            block[eSHParam0 + 4 * i + c] = sh.mCoefficients[i][c];
        }
    }
    block[eSHMin] = sh.mMin[0];
    block[eSHMin + 1] = sh.mMin[1];
    block[eSHMin + 2] = sh.mMin[2];
    block[eSHMin + 3] = 0.0f;
}

void FillUnlit(float* block, const Color& color) {
    std::memset(block, 0, kWords * sizeof(float));
    // With all other words 0, no slot is enabled and the colour does not vary with direction.
    PutColor(block, eSHParam0, color);
}

} // namespace LightGroupConstants

void LightGroupInstance::FillLightConstants(float* block, uint32_t& flags,
                                            const LightGroupConstants::DrawLighting& draw) {
    LightGroupConstants::Fill(block, flags, *this, draw);
}
