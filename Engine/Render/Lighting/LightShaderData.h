// LightShaderData: the writers of the constant layouts through which shaders read environment
// lights: "BufferLightEnv" (one per light group: the key light with its shadow fade and
// matrices, the group's fog, the GI intensity and the frame's light count), "BufferLightAmbient"
// (the group's ambient light as first-order SH, diffuse and specular), the packed per-light
// records of "BufferLightEnvData_High" / "_Medium" (five parallel arrays of 256 entries) and the
// four light slots of "BufferLightEnvData_Low".
//
// Conventions: colours become linear by raising r, g and b to 2.2, except the packed 8-bit
// colour, which takes c^1.1 of the colour as given; halves round to nearest even. The wrap of a
// per-light-shadowed light is 0 unless wrap on shadowed lights is allowed.
//
// Every writer fills already mapped constant memory addressed in 32-bit words and allocates
// nothing. Threads: pure writers over caller memory; the frame build calls them on the main
// thread.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Render/Lighting/EnvLightDesc.h"

#include <cstdint>

namespace LightShaderData {

// Word counts of the layouts.
constexpr uint32_t kLightEnvWords = 76;
constexpr uint32_t kLightAmbientWords = 32;
constexpr uint32_t kMaxPackedLights = 256;
// First word of each array of the High/Medium layout.
constexpr uint32_t kPositionArray = 0;
constexpr uint32_t kDirectionArray = 1024;
constexpr uint32_t kColorArray = 2048;
constexpr uint32_t kShadowViewportArray = 3072;
constexpr uint32_t kShadowMatrixArray = 4096;
constexpr uint32_t kPackedWords = 4096 + 2 * 4 * kMaxPackedLights;
constexpr uint32_t kLowQualityWords = 96;

// The key light's cascaded shadow state as the block needs it.
struct KeyShadowInput {
    int32_t mCascadeCount = 0;
    // World to shadow-texture space, per cascade.
    Matrix4 mTextureMatrices[4];
    // The distance at which the key light's shadow ends.
    float mShadowFarDistance = 0.0f;
    // The largest cascade far distance rendered this frame.
    float mRenderedFarDistance = 0.0f;
};

// What one light group contributes to "BufferLightEnv".
struct LightEnvGroupInput {
    int32_t mQualityLevel = 0;
    float mCameraFarDistance = 1.0f;
    // The camera's world position height (y).
    float mCameraHeight = 0.0f;
    float mEnlightenIntensity = 0.0f;
    // Fog of the group's environment; bit 1 of mFogFlags: fog enabled.
    Color mFogColor;
    float mFogStartDistance = 0.0f;
    float mFogOpacity = 0.0f;
    float mFogDensity = 0.0f;
    float mFogHeightFalloff = 0.0f;
    float mFogHeight = 0.0f;
    uint32_t mFogFlags = 0;
    // The group's key light, or null; its unit direction.
    const EnvLightDesc* mpKeyLight = nullptr;
    Vector3 mKeyDirection;
    // The key light's cascades, or null when it has none (or shadows are off).
    const KeyShadowInput* mpKeyShadow = nullptr;
    uint32_t mVisibleLightCount = 0;
    bool mbShadowedLightWrap = true;
};

// A local light's shadow-map slot (the light's shadow record, when it has a valid one).
struct LocalShadowInput {
    uint32_t mAtlasLayer = 255;
    // Placement in the layer, in units of 128 texels.
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mSize = 1;
};

// The wrap a light's shader data carries.
float WrapOf(const EnvLightDesc& light, bool shadowedLightWrap);
// 1 when the light takes part in ambient occlusion: type 1 always, 2 never, 0 only without a
// shadow.
float HBAOParticipation(int32_t participationType, bool hasShadow);
// mShadowModulatedIntensity x 2 at quality levels 2 and 3, x 10 at the others, when the light's
// shadow is modulated; otherwise 0.
float ModulatedShadowIntensity(const EnvLightDesc& light, int32_t qualityLevel, bool modulatedFlag);

void WriteLightEnvBlock(uint32_t* block, const LightEnvGroupInput& input);
// Each SH: four coefficients (constant, x, y, z) of four channels, coefficient by coefficient;
// the block takes them channel by channel.
void WriteLightAmbientBlock(uint32_t* block, const float diffuse[4][4], const float specular[4][4]);
// Light index below kMaxPackedLights. shadow: the light's valid shadow record, or null;
// shadowMatrices: a spot light's one or a point light's four (used with a shadow record or a
// gobo); goboIndex and shadowLayer: -1 for none.
void PackEnvLightRecord(uint32_t* block, uint32_t index, int32_t qualityLevel, const EnvLightDesc& light,
                        const LocalShadowInput* shadow, const Matrix4* shadowMatrices, float importanceFade,
                        int32_t shadowLayer, int32_t goboIndex, bool shadowedLightWrap);
// Slot 0 to 3 of the Low layout.
void WriteLowQualityLight(uint32_t* block, int32_t slot, const EnvLightDesc& light, float scale,
                          int32_t shadowLayer, bool shadowedLightWrap);
// Pairs of halves: out[i] = half(values[2i]) | half(values[2i + 1]) << 16.
void PackHalf8(uint32_t out[4], const float values[8]);

} // namespace LightShaderData
