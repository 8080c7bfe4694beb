// The environment light shader data: the key light's block with and without cascades (the
// shadow fade at 90 and 100 percent of the shadow distance, a shadow distance of 0), the fog
// exponent clamp, the ambient transpose, the packed High/Medium records of point and spot lights,
// and the Low slots, each worked out by hand from the layouts.
#include "Render/Lighting/LightShaderData.h"

#include "Core/Math/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace light_shader_data_test {

using namespace LightShaderData;

float F(const uint32_t* block, uint32_t word) {
    float value;
    std::memcpy(&value, &block[word], 4);
    return value;
}

float LowHalf(uint32_t word) {
    return HalfToFloat(static_cast<uint16_t>(word & 0xFFFF));
}
float HighHalf(uint32_t word) {
    return HalfToFloat(static_cast<uint16_t>(word >> 16));
}

EnvLightDesc KeyLight() {
    EnvLightDesc key;
    key.mType = eLightEnvType_DirectionalKey;
    key.mFlags = EnvLightDesc::kFlagsLive;
    key.mColor = {0.5f, 1.0f, 0.0f, 1.0f};
    key.mIntensity = 2.0f;
    key.mIntensityDimmer = 0.5f;
    key.mIntensityDiffuse = 3.0f;
    key.mIntensitySpecular = 4.0f;
    key.mOpacity = 3.0f;
    key.mWrap = 0.25f;
    return key;
}

TEST(LightShaderDataTest, KeyLightShadowFadeAndFog) {
    const EnvLightDesc key = KeyLight();
    KeyShadowInput shadow;
    shadow.mCascadeCount = 2;
    shadow.mTextureMatrices[1](3, 2) = 7.0f; // row 3, column 2 of cascade 1
    shadow.mShadowFarDistance = 100.0f;
    shadow.mRenderedFarDistance = 80.0f;
    LightEnvGroupInput input;
    input.mCameraFarDistance = 1000.0f;
    input.mpKeyLight = &key;
    input.mKeyDirection = {0.0f, -1.0f, 0.0f};
    input.mpKeyShadow = &shadow;
    input.mVisibleLightCount = 44;
    uint32_t block[kLightEnvWords];
    WriteLightEnvBlock(block, input);
    EXPECT_FLOAT_EQ(F(block, 0), std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(F(block, 3), 3.0f);
    EXPECT_FLOAT_EQ(F(block, 5), 4.0f);
    EXPECT_FLOAT_EQ(F(block, 6), 1.0f); // opacity x dimmer, clamped
    EXPECT_FLOAT_EQ(F(block, 9), 1.0f); // the negated direction
    EXPECT_EQ(block[75], 44u);
    // saturate(depth / far x scale + bias): 0 at depth 90, 1 at depth 100.
    const float scale = F(block, 12);
    const float bias = F(block, 13);
    EXPECT_NEAR(90.0f / 1000.0f * scale + bias, 0.0f, 1e-4f);
    EXPECT_NEAR(100.0f / 1000.0f * scale + bias, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(F(block, 14), 0.08f);
    EXPECT_FLOAT_EQ(F(block, 15), 0.0f); // automatic participation: shadowed, so none
    // Cascade 1's column 2 is float4 5 (words 44..47); its row 3 element is word 47.
    EXPECT_FLOAT_EQ(F(block, 47), 7.0f);
    EXPECT_FLOAT_EQ(F(block, 24), 1.0f); // cascade 0 column 0 row 0 of the identity
    // No fog: minimum opacity 1, falloff 0.0001, density 0.
    EXPECT_FLOAT_EQ(F(block, 20), 1.0f);
    EXPECT_FLOAT_EQ(F(block, 21), 0.0001f);
    EXPECT_FLOAT_EQ(F(block, 22), 0.0f);

    // A shadow that ends at distance 0 fades nothing.
    shadow.mShadowFarDistance = 0.0f;
    WriteLightEnvBlock(block, input);
    EXPECT_EQ(F(block, 12), 0.0f);
    EXPECT_EQ(F(block, 13), 0.0f);

    // Without cascades: max distance -1, matrices 0, participation unless it is refused.
    input.mpKeyShadow = nullptr;
    WriteLightEnvBlock(block, input);
    EXPECT_FLOAT_EQ(F(block, 14), -1.0f);
    EXPECT_FLOAT_EQ(F(block, 15), 1.0f);
    for (uint32_t word = 24; word < 72; ++word) {
        EXPECT_EQ(block[word], 0u) << word;
    }
    EnvLightDesc refusing = key;
    refusing.mHBAOParticipationType = 2;
    input.mpKeyLight = &refusing;
    WriteLightEnvBlock(block, input);
    EXPECT_FLOAT_EQ(F(block, 15), 0.0f);

    // A key light that is not live lights nothing.
    EnvLightDesc off = key;
    off.mFlags = EnvLightDesc::kFlagEnabled;
    input.mpKeyLight = &off;
    WriteLightEnvBlock(block, input);
    EXPECT_EQ(F(block, 0), 0.0f);
    EXPECT_EQ(F(block, 3), 0.0f);
    EXPECT_FLOAT_EQ(F(block, 14), -1.0f);

    // Fog 20000 above the camera with falloff 1: the exponent 200 clamps to 110.
    input.mFogFlags = 0x2;
    input.mFogHeight = 20000.0f;
    input.mCameraHeight = 0.0f;
    input.mFogHeightFalloff = 1.0f;
    input.mFogDensity = 3.0f;
    input.mFogOpacity = 0.25f;
    input.mFogColor = {1.0f, 0.5f, 0.0f, 1.0f};
    WriteLightEnvBlock(block, input);
    EXPECT_FLOAT_EQ(F(block, 22), std::exp2(110.0f) * 0.03f);
    EXPECT_FLOAT_EQ(F(block, 21), 0.01f);
    EXPECT_FLOAT_EQ(F(block, 20), 0.75f);
    EXPECT_FLOAT_EQ(F(block, 17), std::pow(0.5f, 2.2f));
    input.mFogHeight = -20000.0f;
    WriteLightEnvBlock(block, input);
    EXPECT_FLOAT_EQ(F(block, 22), std::exp2(-110.0f) * 0.03f);
}

TEST(LightShaderDataTest, AmbientBlockIsTransposed) {
    float diffuse[4][4];
    float specular[4][4];
    for (int c = 0; c < 4; ++c) {
        for (int ch = 0; ch < 4; ++ch) {
            diffuse[c][ch] = static_cast<float>(10 * c + ch);
            specular[c][ch] = static_cast<float>(100 + 10 * c + ch);
        }
    }
    uint32_t block[kLightAmbientWords];
    WriteLightAmbientBlock(block, diffuse, specular);
    EXPECT_EQ(F(block, 0), 0.0f);  // red constant
    EXPECT_EQ(F(block, 3), 30.0f); // red z
    EXPECT_EQ(F(block, 4), 1.0f);  // green constant
    EXPECT_EQ(F(block, 13), 13.0f);
    EXPECT_EQ(F(block, 16 + 9), 112.0f); // specular blue x
}

TEST(LightShaderDataTest, PackedRecordsOfPointAndSpotLights) {
    std::vector<uint32_t> block(kPackedWords, 0xDEADBEEF);
    EnvLightDesc point;
    point.mType = eLightEnvType_Point;
    point.mWorldTransform.mTrans = {1.0f, 2.0f, 3.0f};
    point.mRadius = 4.0f;
    point.mDistanceFalloff = 2.0f;
    point.mColor = {2.0f, 0.5f, 0.0f, 1.0f};
    point.mIntensity = 2.0f;
    point.mIntensityDimmer = 1.0f;
    point.mIntensityDiffuse = 1.0f;
    point.mIntensitySpecular = 0.5f;
    point.mWrap = 0.5f;
    point.mShadowType = eLightEnvShadowType_PerLight;
    PackEnvLightRecord(block.data(), 3, 0, point, nullptr, nullptr, 0.5f, -1, -1, false);
    const uint32_t* position = &block[kPositionArray + 12];
    EXPECT_EQ(F(position, 2), 3.0f);
    EXPECT_EQ(LowHalf(position[3]), 0.25f);
    EXPECT_EQ(HighHalf(position[3]), 2.0f);
    EXPECT_EQ(block[kDirectionArray + 12], 0xDEADBEEFu); // point lights have no direction
    const uint32_t* colour = &block[kColorArray + 12];
    // Red saturates; 0.5^1.1 x 255 = 118.96; blue 0.
    EXPECT_EQ(colour[0], 255u | (118u << 8));
    EXPECT_EQ(LowHalf(colour[1]), 1.0f); // 2 x 1 x fade 0.5 x diffuse 1
    EXPECT_EQ(HighHalf(colour[1]), 0.5f);
    EXPECT_EQ(colour[2], 0u); // shadowed light without wrap allowed
    const uint32_t* viewport = &block[kShadowViewportArray + 12];
    EXPECT_EQ(viewport[0], 255u | (255u << 8) | (255u << 16) | 0x80000000u);
    EXPECT_EQ(viewport[1], 0u);
    EXPECT_EQ(viewport[2], 0xDEADBEEFu); // no gobo
    EXPECT_EQ(block[kShadowMatrixArray + 24], 0xDEADBEEFu);

    // A spot light pointing down -y with a shadow slot and a gobo.
    EnvLightDesc spot = point;
    spot.mType = eLightEnvType_Spot;
    spot.mWorldTransform.mRot.SetAxisAngle({1.0f, 0.0f, 0.0f}, 1.5707963f);
    spot.mSpotAngleOuter = 1.5707963f;
    spot.mSpotAngleInner = 1.0471976f;
    spot.mShadowGoboScaleU = 2.0f;
    spot.mShadowGoboTranslateV = -1.0f;
    LocalShadowInput slot{5, 2, 3, 4};
    Matrix4 shadowMatrix;
    shadowMatrix(0, 3) = 0.5f; // row 0, column 3
    PackEnvLightRecord(block.data(), 0, 2, spot, &slot, &shadowMatrix, 1.0f, 1, 7, true);
    EXPECT_EQ(LowHalf(block[kPositionArray + 3]), -0.25f);
    const uint32_t axis = block[kDirectionArray];
    EXPECT_EQ(axis & 0x3FF, 511u);         // x 0
    EXPECT_EQ((axis >> 10) & 0x3FF, 0u);   // y -1
    EXPECT_EQ((axis >> 20) & 0x3FF, 511u); // z 0 (to rounding)
    EXPECT_NEAR(LowHalf(block[kDirectionArray + 1]), std::cos(0.7853982f), 1e-3f);
    EXPECT_EQ(block[kShadowViewportArray], 5u | (7u << 8) | (1u << 16)); // shadowed: no HBAO
    EXPECT_EQ(block[kShadowViewportArray + 1] & 0xFFFF, 2u | (3u << 3) | (3u << 6));
    EXPECT_EQ(LowHalf(block[kShadowViewportArray + 2]), 2.0f);
    EXPECT_EQ(HighHalf(block[kShadowViewportArray + 3]), -1.0f);
    // The matrix transposed: column 3 (0.5, 0, 0, 1) is the fourth group of four halves.
    EXPECT_EQ(LowHalf(block[kShadowMatrixArray + 6]), 0.5f);
    EXPECT_EQ(HighHalf(block[kShadowMatrixArray + 7]), 1.0f);
    EXPECT_EQ(LowHalf(block[kShadowMatrixArray]), 1.0f);
    EXPECT_EQ(colour[2], 0u);
    EXPECT_EQ(LowHalf(block[kColorArray + 2]), 0.5f); // wrap allowed here
}

TEST(LightShaderDataTest, LowQualitySlotsKeepFullColours) {
    uint32_t block[kLowQualityWords] = {};
    EnvLightDesc light;
    light.mType = eLightEnvType_Point;
    light.mWorldTransform.mTrans = {1.0f, 2.0f, 3.0f};
    light.mRadius = 2.0f;
    light.mDistanceFalloff = 1.5f;
    light.mColor = {2.0f, 1.0f, 0.0f, 1.0f};
    light.mIntensity = 3.0f;
    light.mIntensityDimmer = 1.0f;
    light.mOpacity = 0.5f;
    WriteLowQualityLight(block, 2, light, 0.5f, 3, true);
    EXPECT_EQ(F(block, 11), 0.5f); // 1 / radius
    EXPECT_EQ(F(block, 16 + 8 + 3), -1.0f);
    EXPECT_EQ(F(block, 32 + 8), 1.5f);
    EXPECT_EQ(F(block, 32 + 9), 1.0f);
    EXPECT_EQ(F(block, 32 + 10), 1.0f); // no shadow: takes part in ambient occlusion
    EXPECT_EQ(F(block, 48 + 8 + 3), 1.0f);
    EXPECT_EQ(F(block, 48 + 8), 0.0f);
    EXPECT_FLOAT_EQ(F(block, 64 + 16), std::pow(2.0f, 2.2f) * 1.5f); // above 1, kept
    EXPECT_FLOAT_EQ(F(block, 64 + 17), 1.5f);
    EXPECT_FLOAT_EQ(F(block, 64 + 19), 0.5f);
}

} // namespace light_shader_data_test
