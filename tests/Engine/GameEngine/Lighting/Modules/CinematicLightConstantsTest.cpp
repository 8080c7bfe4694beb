// The cinematic light block of a draw, worked out by hand: the three light blocks in key, rim,
// fill order without ambient blocks; the rig forced at the draw's level (scale and environment
// 1); colours raised to 2.2 and scaled; the wrap of a shadowed light dropped when the preference
// says so; the ambient-occlusion switch by role and participation; with ambient blocks the two
// strongest lights in blocks 0 and 1 (equal weights in rig order) and the weakest folded into
// every ambient block's harmonics.
#include "GameEngine/Lighting/Modules/CinematicLightConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace cinematic_light_constants_test {

namespace C = CinematicLightConstants;

float WordOf(const uint32_t* block, uint32_t word) {
    float value;
    std::memcpy(&value, &block[word], 4);
    return value;
}

C::LightEntry Light(float r, float g, float b, float intensity, int32_t hbao = 0) {
    C::LightEntry light;
    light.mColor = Color(r, g, b, 1.0f);
    light.mDirection = Vector3(0.0f, 0.0f, 1.0f);
    light.mIntensity = intensity;
    light.mDimmer = 0.5f;
    light.mIntensityDiffuse = 1.0f;
    light.mIntensitySpecular = 0.25f;
    light.mWrap = 0.5f;
    light.mColorCorrectOverride = 0.75f;
    light.mShadowIntensity = 2.0f;
    light.mShadowTraceLength = 0.1f;
    light.mHBAOParticipation = hbao;
    light.mFlags = 1;
    return light;
}

TEST(CinematicLightConstantsTest, BlocksTakeKeyRimAndFillWithoutAmbientBlocks) {
    C::DrawData data;
    data.mLights[0] = Light(1.0f, 0.5f, 0.0f, 2.0f);
    data.mLights[1] = Light(0.0f, 1.0f, 0.0f, 1.0f);
    data.mLights[2] = Light(0.0f, 0.0f, 1.0f, 4.0f, 2);
    data.mIntensityCinLight = 0.5f;
    data.mIntensityEnvLight = 3.0f;
    data.mEnlightenIntensity = 0.125f;
    data.mEnlightenSaturation = 0.625f;
    uint32_t block[C::kWords];
    std::memset(block, 0xFF, sizeof(block));
    C::Fill(block, nullptr, data);
    // Key: linear (1, 0.5^2.2, 0) x intensity 2 x dimmer 0.5 x scale 0.5.
    EXPECT_FLOAT_EQ(WordOf(block, 0), 0.5f);
    EXPECT_FLOAT_EQ(WordOf(block, 1), std::pow(0.5f, 2.2f) * 0.5f);
    EXPECT_FLOAT_EQ(WordOf(block, 2), 0.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 3), 0.5f);
    EXPECT_FLOAT_EQ(WordOf(block, 4), 1.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 5), 0.25f);
    EXPECT_FLOAT_EQ(WordOf(block, 6), 1.0f);   // shadow intensity clamped
    EXPECT_FLOAT_EQ(WordOf(block, 7), 0.5f);   // the scale
    EXPECT_FLOAT_EQ(WordOf(block, 10), -1.0f); // the direction negated
    EXPECT_FLOAT_EQ(WordOf(block, 11), 0.0f);  // automatic occlusion: not for the key
    EXPECT_FLOAT_EQ(WordOf(block, 12), 0.75f);
    // Block 1 holds the rim light (never in occlusion), block 2 the fill light (automatic: in).
    EXPECT_FLOAT_EQ(WordOf(block, 16 + 2), 4.0f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(WordOf(block, 16 + 11), 0.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 32 + 1), 0.25f);
    EXPECT_FLOAT_EQ(WordOf(block, 32 + 11), 1.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 48), 3.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 49), 0.125f);
    EXPECT_FLOAT_EQ(WordOf(block, 50), 0.625f);

    // Forced at the draw's level (bit 16 + min(level, 2)): scale and environment 1; a disabled
    // light clears its block; a shadowed light loses its wrap without the preference.
    data.mLODLevel = 7;
    data.mFlags = 1u << 18;
    data.mLights[1].mFlags = 0;
    C::Fill(block, nullptr, data, false);
    EXPECT_FLOAT_EQ(WordOf(block, 0), 1.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 3), 0.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 7), 1.0f);
    EXPECT_FLOAT_EQ(WordOf(block, 48), 1.0f);
    for (uint32_t w = 0; w < 13; ++w) {
        EXPECT_EQ(block[32 + w], 0u) << w;
    }
    // Bit 16 forces level 0 only.
    data.mFlags = 1u << 16;
    C::Fill(block, nullptr, data);
    EXPECT_FLOAT_EQ(WordOf(block, 7), 0.5f);
}

TEST(CinematicLightConstantsTest, TheWeakestLightGoesIntoTheAmbientBlocks) {
    C::DrawData data;
    // Equal weights for lights 0 and 2: the rig's order decides; light 1 is the weakest.
    data.mLights[0] = Light(1.0f, 1.0f, 1.0f, 2.0f);
    data.mLights[1] = Light(1.0f, 0.0f, 0.0f, 1.0f);
    data.mLights[2] = Light(1.0f, 1.0f, 1.0f, 2.0f);
    data.mLights[2].mHBAOParticipation = 1;
    uint32_t ambientA[32] = {};
    uint32_t ambientB[32] = {};
    uint32_t* ambient[C::kAmbientBlockCount] = {};
    ambient[0] = ambientA;
    ambient[19] = ambientB;
    uint32_t block[C::kWords] = {};
    C::Fill(block, ambient, data);
    EXPECT_FLOAT_EQ(WordOf(block, 11), 0.0f);      // light 0 as the key
    EXPECT_FLOAT_EQ(WordOf(block, 16 + 11), 1.0f); // light 2 second (always in occlusion)
    for (uint32_t w = 0; w < 13; ++w) {
        EXPECT_EQ(block[32 + w], 0u) << w;
    }
    // Light 1 folded along (0, 0, -1) at t = 1 x 0.5 x 1: red only. Diffuse (wrap 0.5): the flat
    // term 4/17 x 1.25, the z term (12/17)(2/3 - 0.5/6) x -1; specular (no wrap): 4/17 and
    // -(12/17)(2/3) times 0.25. Alpha: intensity x colour correction override.
    for (const uint32_t* a : {ambientA, ambientB}) {
        EXPECT_FLOAT_EQ(WordOf(a, 0), 0.5f * 4.0f / 17.0f * 1.25f);
        EXPECT_FLOAT_EQ(WordOf(a, 1), 0.0f);
        EXPECT_FLOAT_EQ(WordOf(a, 2), -0.5f * 12.0f / 17.0f * (2.0f / 3.0f - 0.5f / 6.0f));
        EXPECT_FLOAT_EQ(WordOf(a, 4), 0.0f);                          // green
        EXPECT_FLOAT_EQ(WordOf(a, 12), 0.75f * 4.0f / 17.0f * 1.25f); // alpha
        EXPECT_FLOAT_EQ(WordOf(a, 16), 0.125f * 4.0f / 17.0f);        // specular red
        EXPECT_FLOAT_EQ(WordOf(a, 18), -0.125f * 12.0f / 17.0f * 2.0f / 3.0f);
    }
}

} // namespace cinematic_light_constants_test
