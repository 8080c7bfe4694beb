/*
 * Turns light descriptions into the words of the shader blocks: plain layouts take floats bit for
 * bit, while the packed record squeezes values into halves, bytes and 10-bit fields. WrapOf,
 * HBAOParticipation and ModulatedShadowIntensity hold rules shared between the writers, and spot
 * axes and cone falloff come from LightVolume. The group writer clears its block first and the
 * ambient writer fills its block whole, but the two per-light writers touch only the entry of
 * their index or slot. No state is kept between calls.
 */
#include "Render/Lighting/LightShaderData.h"

#include "Core/Math/Color.h"
#include "Core/Math/HalfFloat.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LightShaderData {

namespace {

// memcpy stores the float's bit pattern without an aliasing cast; word counts 32-bit words, not
// bytes.
void PutFloat(uint32_t* block, uint32_t word, float value) {
    std::memcpy(&block[word], &value, 4);
}

void PutFloat3(uint32_t* block, uint32_t word, float x, float y, float z) {
    PutFloat(block, word, x);
    PutFloat(block, word + 1, y);
    PutFloat(block, word + 2, z);
}

// The low half lands in bits 0 to 15 and the high one in bits 16 to 31, so Halves(1.0, 0.5) gives
// 0x38003C00.
uint32_t Halves(float low, float high) {
    return uint32_t{FloatToHalf(low)} | (uint32_t{FloatToHalf(high)} << 16);
}

Color Linear(const Color& c) {
    Color out;
    c.ToLinear(out);
    return out;
}

// All bits of kFlagsLive must be set; a light with only some of them does not count as live.
bool IsLiveKey(const EnvLightDesc& light) {
    return (light.mFlags & EnvLightDesc::kFlagsLive) == EnvLightDesc::kFlagsLive;
}

// Maps -1..1 onto 0..1023 and truncates: -1 gives 0, 0 gives 511 (from 511.5) and 1 gives 1023.
// The clamp keeps a component slightly over unit length from spilling into the neighbouring 10-bit
// field.
uint32_t PackUnit10(float v) {
    return static_cast<uint32_t>(std::min(std::max((v + 1.0f) * 0.5f, 0.0f), 1.0f) * 1023.0f);
}

// The colour's r, g and b as bytes of its 1.1 power, negative channels taken as 0, saturated.
uint32_t ColourBytes(const Color& colour) {
    // Negative channels must go before the power is taken, since a negative base with a fractional
    // exponent yields NaN.
    Color gamma(std::max(colour.r, 0.0f), std::max(colour.g, 0.0f), std::max(colour.b, 0.0f), colour.a);
    gamma.Gamma11(gamma);
    const auto byte = [](float v) {
        return static_cast<uint32_t>(std::min(std::max(v * 255.0f, 0.0f), 255.0f));
    };
    return byte(gamma.r) | (byte(gamma.g) << 8) | (byte(gamma.b) << 16);
}

} // namespace

float WrapOf(const EnvLightDesc& light, bool shadowedLightWrap) {
    if (light.mShadowType == eLightEnvShadowType_PerLight && !shadowedLightWrap) {
        return 0.0f;
    }
    return light.mWrap;
}

float HBAOParticipation(int32_t participationType, bool hasShadow) {
    if (participationType == eHBAOParticipationTypeForceOn) {
        return 1.0f;
    }
    if (participationType == eHBAOParticipationTypeForceOff) {
        return 0.0f;
    }
    // Reached for the participation types that force neither way: a shadowed light stays out, an
    // unshadowed one takes part.
    return hasShadow ? 0.0f : 1.0f;
}

float ModulatedShadowIntensity(const EnvLightDesc& light, int32_t qualityLevel, bool modulatedFlag) {
    if (!EnvLightDesc::UsesModulatedShadow(light, modulatedFlag)) {
        return 0.0f;
    }
    const float factor =
        qualityLevel == eRenderQuality_LowPlus || qualityLevel == eRenderQuality_Low ? 2.0f : 10.0f;
    return light.mShadowModulatedIntensity * factor;
}

// Fills defaults first, then overwrites the key light's words only for a live key, then the fog
// words. Without a live key its colour and strengths therefore stay 0 and word 14 stays -1.
void WriteLightEnvBlock(uint32_t* block, const LightEnvGroupInput& input) {
    std::memset(block, 0, kLightEnvWords * 4);
    // The light count is stored as a raw integer, unlike the surrounding words, which hold floats.
    block[75] = input.mVisibleLightCount;
    PutFloat(block, 23, input.mEnlightenIntensity);
    PutFloat(block, 14, -1.0f);
    const EnvLightDesc* key = input.mpKeyLight;
    if (key != nullptr && IsLiveKey(*key)) {
        const Color colour = Linear(key->mColor);
        // The dimmer scales both strengths here and the opacity below, so a dimmer of 0 zeroes all
        // three.
        const float strength = key->mIntensity * key->mIntensityDimmer;
        PutFloat3(block, 0, colour.r, colour.g, colour.b);
        PutFloat(block, 3, strength * key->mIntensityDiffuse);
        PutFloat(block, 5, strength * key->mIntensitySpecular);
        PutFloat(block, 11, ModulatedShadowIntensity(*key, input.mQualityLevel, false));
        PutFloat(block, 72, key->mColorCorrectOverride);
        PutFloat3(block, 8, -input.mKeyDirection.x, -input.mKeyDirection.y, -input.mKeyDirection.z);
        PutFloat(block, 6, std::clamp(key->mOpacity * key->mIntensityDimmer, 0.0f, 1.0f));
        PutFloat(block, 4, WrapOf(*key, input.mbShadowedLightWrap));
        PutFloat(block, 73, key->mShadowTraceLength);
        PutFloat(block, 74, key->mShadowTraceSlabThickness);
        if (const KeyShadowInput* shadow = input.mpKeyShadow) {
            // The block has room for four cascades of 12 words, words 24 to 71; a larger count
            // would run into the key light's words from 72 on.
            const int32_t cascades = std::clamp(shadow->mCascadeCount, 0, 4);
            for (int32_t i = 0; i < cascades; ++i) {
                const Matrix4& m = shadow->mTextureMatrices[i];
                for (int column = 0; column < 3; ++column) {
                    // Each matrix column becomes one four-word row, so a dot product with (x, y,
                    // z, 1) gives one texture coordinate. The fourth column is not stored. Cascade
                    // 1, column 2 starts at word 24 + 5 * 4 = 44.
                    const uint32_t word = 24 + (3 * i + column) * 4;
                    for (int row = 0; row < 4; ++row) {
                        PutFloat(block, word + row, m(row, column));
                    }
                }
            }
            // A cache whose shadow ends at distance 0 fades nothing (the fade would divide by 0).
            const float f = input.mCameraFarDistance != 0.0f ? 1.0f / input.mCameraFarDistance : 0.0f;
            // Distances are stored as fractions of the camera's far distance.
            const float d = f * shadow->mShadowFarDistance;
            if (d != 0.0f) {
                // Scale and bias form a ramp over the last tenth of the shadow distance: x * scale
                // + bias is 0 at 0.9d and 1 at d. With a far distance of 1000 and a shadow end of
                // 100, d is 0.1, the scale 100 and the bias -9.
                const float scale = 1.0f / (d - d * 0.9f);
                PutFloat(block, 12, scale);
                PutFloat(block, 13, -(d * 0.9f * scale));
            }
            PutFloat(block, 14, f * shadow->mRenderedFarDistance);
            PutFloat(block, 15, HBAOParticipation(key->mHBAOParticipationType, true));
        } else {
            PutFloat(block, 15, HBAOParticipation(key->mHBAOParticipationType, false));
        }
    }
    if ((input.mFogFlags & 0x2) != 0) {
        const float k = 0.01f * input.mFogHeightFalloff;
        // The clamp keeps exp2 below within float range: 2^110 is about 1.3e33, whereas an
        // unclamped exponent past 128 would overflow to infinity.
        const float h = std::clamp((input.mFogHeight - input.mCameraHeight) * k, -110.0f, 110.0f);
        const Color fog = Linear(input.mFogColor);
        PutFloat3(block, 16, fog.r, fog.g, fog.b);
        PutFloat(block, 19, input.mFogStartDistance);
        PutFloat(block, 20, std::clamp(1.0f - input.mFogOpacity, 0.0f, 1.0f));
        PutFloat(block, 21, k);
        PutFloat(block, 22, std::exp2(h) * 0.01f * input.mFogDensity);
    } else {
        // With fog off, word 20 gets the value that an opacity of 0 would give, and word 21 a
        // small non-zero falloff instead of the cleared 0.
        PutFloat(block, 20, 1.0f);
        PutFloat(block, 21, 0.0001f);
    }
}

// Transposes both inputs: diffuse[1][2] goes to word 2 * 4 + 1 = 9 and specular[1][2] to word 25.
// All 32 words are written, so the block needs no clearing beforehand.
void WriteLightAmbientBlock(uint32_t* block, const float diffuse[4][4], const float specular[4][4]) {
    for (int channel = 0; channel < 4; ++channel) {
        for (int coefficient = 0; coefficient < 4; ++coefficient) {
            PutFloat(block, channel * 4 + coefficient, diffuse[coefficient][channel]);
            PutFloat(block, 16 + channel * 4 + coefficient, specular[coefficient][channel]);
        }
    }
}

// Writes one light's entry in each of the parallel arrays. Parts that do not apply, such as the
// direction of a point light or the matrices of a light with neither shadow nor gobo, are not
// written and keep what the memory held.
void PackEnvLightRecord(uint32_t* block, uint32_t index, int32_t qualityLevel, const EnvLightDesc& light,
                        const LocalShadowInput* shadow, const Matrix4* shadowMatrices, float importanceFade,
                        int32_t shadowLayer, int32_t goboIndex, bool shadowedLightWrap) {
    // An index past the end would write into the next array, so such a light is dropped silently.
    if (index >= kMaxPackedLights) {
        return;
    }
    const bool spot = light.mType == eLightEnvType_Spot;
    const Vector3& p = light.mWorldTransform.mTrans;
    uint32_t* position = block + kPositionArray + index * 4;
    PutFloat3(position, 0, p.x, p.y, p.z);
    const float inverseRadius = 1.0f / light.mRadius;
    // The sign of the inverse radius carries the light type: a radius of 10 packs as 0.1 for a
    // point light and -0.1 for a spot. This relies on a positive radius.
    position[3] = Halves(spot ? -inverseRadius : inverseRadius, light.mDistanceFalloff);

    if (spot) {
        const Vector3 axis = LightVolume::Forward(light);
        uint32_t* direction = block + kDirectionArray + index * 4;
        direction[0] = PackUnit10(axis.x) | (PackUnit10(axis.y) << 10) | (PackUnit10(axis.z) << 20);
        float falloff[2];
        LightVolume::GetSpotFalloff(falloff, light);
        direction[1] = Halves(falloff[0], falloff[1]);
    }

    uint32_t* colour = block + kColorArray + index * 4;
    colour[0] = ColourBytes(light.mColor);
    // importanceFade scales the diffuse and specular strengths only; the colour bytes stay
    // unfaded.
    const float s = light.mIntensity * light.mIntensityDimmer * importanceFade;
    colour[1] = Halves(s * light.mIntensityDiffuse, s * light.mIntensitySpecular);
    colour[2] = FloatToHalf(WrapOf(light, shadowedLightWrap));
    colour[3] = FloatToHalf(light.mColorCorrectOverride);

    uint32_t* viewport = block + kShadowViewportArray + index * 4;
    // 255 stands for none in the layer, gobo and channel bytes, so indices of 255 and above also
    // become none instead of spilling into the next byte.
    const uint32_t layer = shadow != nullptr ? std::min<uint32_t>(shadow->mAtlasLayer, 255) : 255;
    const uint32_t gobo = goboIndex >= 0 && goboIndex < 255 ? static_cast<uint32_t>(goboIndex) : 255;
    const uint32_t channel = shadowLayer >= 0 && shadowLayer < 255 ? static_cast<uint32_t>(shadowLayer) : 255;
    const bool hbao = HBAOParticipation(light.mHBAOParticipationType, shadow != nullptr) != 0.0f;
    viewport[0] = layer | (gobo << 8) | (channel << 16) | (hbao ? 0x80000000u : 0u);
    uint32_t placement = 0;
    if (shadow != nullptr) {
        // Three bits each for x and y and ten for size - 1 fill exactly the low 16 bits, leaving
        // the upper half for the shadow intensity. For x 2, y 1 and size 4 the result is 2 + 8 +
        // 192 = 202.
        placement = (shadow->mX & 7) | ((shadow->mY & 7) << 3) | (((shadow->mSize - 1) & 0x3FF) << 6);
    }
    viewport[1] =
        placement | (uint32_t{FloatToHalf(ModulatedShadowIntensity(light, qualityLevel, false))} << 16);
    if (goboIndex >= 0) {
        viewport[2] = Halves(light.mShadowGoboScaleU, light.mShadowGoboScaleV);
        viewport[3] = Halves(light.mShadowGoboTranslateU, light.mShadowGoboTranslateV);
    }

    if ((shadow != nullptr || goboIndex >= 0) && shadowMatrices != nullptr) {
        // Both layouts come to 16 values, packed as halves into the light's 8 words: one full
        // matrix for a spot, four columns of four for a point light.
        uint32_t* matrix = block + kShadowMatrixArray + index * 8;
        float values[16];
        if (spot) {
            // The matrix transposed: column by column.
            for (int column = 0; column < 4; ++column) {
                for (int row = 0; row < 4; ++row) {
                    values[column * 4 + row] = shadowMatrices[0](row, column);
                }
            }
        } else {
            // The third column of each of the four face matrices.
            for (int face = 0; face < 4; ++face) {
                for (int row = 0; row < 4; ++row) {
                    values[face * 4 + row] = shadowMatrices[face](row, 2);
                }
            }
        }
        PackHalf8(matrix, values);
        PackHalf8(matrix + 4, values + 8);
    }
}

// Writes plain floats into slot-strided groups. Slot 2, for example, owns words 8 to 11, 24 to 27,
// 40 to 43, 56 to 59 and 80 to 87. A slot outside 0 to 3 writes nothing.
void WriteLowQualityLight(uint32_t* block, int32_t slot, const EnvLightDesc& light, float scale,
                          int32_t shadowLayer, bool shadowedLightWrap) {
    if (slot < 0 || slot > 3) {
        return;
    }
    const auto a = static_cast<uint32_t>(slot);
    const Vector3& p = light.mWorldTransform.mTrans;
    PutFloat3(block, 4 * a, p.x, p.y, p.z);
    PutFloat(block, 4 * a + 3, 1.0f / light.mRadius);
    const bool spot = light.mType == eLightEnvType_Spot;
    float falloff[2] = {-1.0f, 1.0f};
    if (spot) {
        const Vector3 axis = LightVolume::Forward(light);
        LightVolume::GetSpotFalloff(falloff, light);
        PutFloat3(block, 16 + 4 * a, axis.x, axis.y, axis.z);
    } else {
        PutFloat3(block, 16 + 4 * a, 0.0f, 0.0f, 0.0f);
    }
    // For a point light the cosine limit is -1, the lowest a cosine can be, and its axis is zero.
    PutFloat(block, 16 + 4 * a + 3, spot ? std::cos(light.mSpotAngleOuter * 0.5f) : -1.0f);
    PutFloat(block, 32 + 4 * a, light.mDistanceFalloff);
    PutFloat(block, 32 + 4 * a + 1, spot ? falloff[1] : 1.0f);
    PutFloat(block, 32 + 4 * a + 2,
             HBAOParticipation(light.mHBAOParticipationType, light.mShadowType != eLightEnvShadowType_None));
    PutFloat(block, 32 + 4 * a + 3, 0.0f);
    for (int k = 0; k < 4; ++k) {
        // Selects the shadow channel as a one-hot vector: layer 2 gives 0, 0, 1, 0, and -1 gives
        // all zeros.
        PutFloat(block, 48 + 4 * a + k, k == shadowLayer ? 1.0f : 0.0f);
    }
    const Color c = Linear(light.mColor);
    const float strength = light.mIntensity * light.mIntensityDimmer * scale;
    // Here the strength is already multiplied into the linear colour, and the diffuse and specular
    // factors follow separately in the slot's second four words.
    PutFloat3(block, 64 + 8 * a, c.r * strength, c.g * strength, c.b * strength);
    PutFloat(block, 64 + 8 * a + 3, light.mOpacity * light.mIntensityDimmer);
    PutFloat(block, 68 + 8 * a, light.mIntensityDiffuse);
    PutFloat(block, 68 + 8 * a + 1, light.mIntensitySpecular);
    PutFloat(block, 68 + 8 * a + 2, WrapOf(light, shadowedLightWrap));
    PutFloat(block, 68 + 8 * a + 3, light.mColorCorrectOverride);
}

void PackHalf8(uint32_t out[4], const float values[8]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = Halves(values[2 * i], values[2 * i + 1]);
    }
}

} // namespace LightShaderData
