// LightGroupConstants: the "BufferLights" block of one draw lit by the older light model: up to
// four lights shaded one by one (a component each of the per-light vectors, slot 0 in w, slot 3
// in x), a nine-coefficient spherical-harmonic ambient into which every other light, the ambient
// colour and the light probe are folded, the primary rim light, the shadow light's direction and
// the lightmap specular light. Distance attenuation per slot is saturate(offset + slope * d): 1
// up to the light's minimum distance, 0 at its maximum.
//
// Conventions: the block is kWords 32-bit floats, cleared and then written in place; nothing is
// allocated. Colours are linear (a light's final colour). Threads: main thread (the lights'
// world transforms are brought up to date on reading).
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

class LightGroupInstance;

namespace LightGroupConstants {

constexpr uint32_t kWords = 240;

// First words of the block's members.
enum Word : uint32_t {
    eMinDistance = 0,
    eInvDeltaDistance = 4,
    ePositionX = 8,
    ePositionY = 12,
    ePositionZ = 16,
    eSHParam0 = 20,
    eSHParam123 = 24,
    eSHParam45678 = 36,
    eSHMin = 56,
    ePrimaryShadowDirection = 60,
    eWrapAroundA = 64,
    eWrapAroundB = 68,
    eToonOpacity = 72,
    eAmbientOcclusion = 76,
    eColorCorrection = 80,
    eLight0Color = 84,
    eLight0SpecularColor = 88,
    ePrimaryRimDirection = 92,
    ePrimaryRimWrapAround = 95,
    ePrimaryRimColor = 96,
    ePrimaryRimOcclusion = 99,
    eColorR = 100,
    eColorG = 104,
    eColorB = 108,
    eSpecularColorR = 112,
    eSpecularColorG = 116,
    eSpecularColorB = 120,
    eRimColorR = 124,
    eRimColorG = 128,
    eRimColorB = 132,
    eRimWrapAround = 136,
    eRimOcclusion = 140,
    eReflectionSHParams = 144,
    eLightmapSpecularPosition = 148,
    eLightmapSpecularIntensity = 151,
    eCellColors0 = 152,
    eCellBlendMode = 216,
    eCellLayerWeight = 220,
    eLightEnabled = 224,
    eLightIntensity = 228,
    eLightBlendMask = 232,
    eNPRSpecularIntensity = 236,
};

// What the draw adds: the object's world matrix (p * M), whether baked lighting reaches the
// object (then only lights marked dynamic on light maps count), the ambient colour and an
// optional probe.
struct DrawLighting {
    Matrix4 mWorld;
    bool mbLightmapped = false;
    Color mAmbient;
    bool mbHasProbe = false;
    Color mProbeSH[4];
    float mProbeIntensity = 1.0f;
    float mProbeSaturation = 1.0f;
    Vector3 mProbeTint{1.0f, 1.0f, 1.0f};
};

// The component of the per-light vectors slot i writes.
constexpr uint32_t SlotComponent(int32_t slot) {
    return 3u - static_cast<uint32_t>(slot);
}

// Attenuation offset and slope of a light's distances (both 0 for a maximum at or below 0.01).
void Attenuation(float maxDistance, float minDistance, float& offset, float& slope);

// Clears block and fills it from instance; sets bit 0 of flags when a slot light has a rim.
void Fill(float* block, uint32_t& flags, LightGroupInstance& instance, const DrawLighting& draw);
// Clears block and stores colour as the constant term (draws without a light group).
void FillUnlit(float* block, const Color& color);

} // namespace LightGroupConstants
