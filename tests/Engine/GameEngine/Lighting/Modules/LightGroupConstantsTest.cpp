// The per-draw light block of the older light model: slot lights by component (slot 0 in w),
// their attenuation offset and slope, a fading slot light's lost part and the further lights
// folded into the spherical harmonics, the primary rim light (key lights first), the lightmapped
// variant, the probe and the unlit block. Expected values are worked out from the block's rules.
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"

#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "Render/Lighting/LightVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace light_group_constants_test {

namespace C = LightGroupConstants;

// The nine harmonic factors (constant; y, z, x; xy, yz, z-squared form, xz, x2 - y2) of a light
// arriving along an axis, worked out by hand. The bands are (4/17)(1 + w/2), (12/17)(2/3 - w/6)
// and 1 - w for wrap w; the z-squared term is (15/68) z^2 - 5/68 and the last (15/68)(x^2 - y^2).
// Along +x without wrap: bands 4/17, 8/17 and 1.
constexpr float kAlongX[9] = {4.0f / 17.0f, 0.0f,          0.0f, 8.0f / 17.0f, 0.0f,
                              0.0f,         -5.0f / 68.0f, 0.0f, 15.0f / 68.0f};
// Along +y with wrap 0.5: bands 5/17, 7/17 and 1/2.
constexpr float kAlongYHalfWrap[9] = {5.0f / 17.0f, 7.0f / 17.0f,   0.0f, 0.0f,           0.0f,
                                      0.0f,         -5.0f / 136.0f, 0.0f, -15.0f / 136.0f};
// Along +z without wrap: the z-squared term is 15/68 - 5/68 = 5/34.
constexpr float kAlongZ[9] = {4.0f / 17.0f, 0.0f, 8.0f / 17.0f, 0.0f, 0.0f, 0.0f, 5.0f / 34.0f, 0.0f, 0.0f};

class LightGroupConstantsTest : public ::testing::Test {
protected:
    LightInstance* Light(const Vector3& position, const Color& finalColor, int32_t type = eLightType_Point) {
        auto light = std::make_unique<LightInstance>(nullptr, nullptr);
        light->mWorldTransform.mTrans = position;
        light->mLightType = type;
        light->mMaxDistance = 10.0f;
        light->mMinDistance = 1.0f;
        light->mDiffuseIntensity = 1.0f;
        light->mSpecularIntensity = 0.0f;
        light->mFinalColor = finalColor;
        mLights.push_back(std::move(light));
        return mLights.back().get();
    }
    void Slot(int32_t i, LightInstance* light, float weight) {
        mInstance.mSlots[i].mpLight = light;
        mInstance.mSlots[i].mWeight = weight;
    }
    void Fill(bool lightmapped = false) {
        mDraw.mbLightmapped = lightmapped;
        mFlags = 0;
        C::Fill(mBlock, mFlags, mInstance, mDraw);
    }
    // The spherical harmonics of one directional light: each coefficient is its factor (below)
    // times the colour.
    static void ExpectSH(const float* block, const float (&factors)[9], const Color& color) {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        for (uint32_t i = 0; i < 9; ++i) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(block[C::eSHParam0 + 4 * i + c], factors[i] * rgba[c], 1e-6f) << i << " " << c;
            }
        }
    }

    std::vector<std::unique_ptr<LightInstance>> mLights;
    LightGroupInstance mInstance;
    C::DrawLighting mDraw;
    float mBlock[C::kWords] = {};
    uint32_t mFlags = 0;
};

TEST_F(LightGroupConstantsTest, WithoutLightsOnlyTheAmbientIsWritten) {
    mDraw.mAmbient = Color(0.1f, 0.2f, 0.3f, 0.0f);
    for (float& word : mBlock) {
        word = 7.0f;
    }
    Fill();
    for (uint32_t word = 0; word < C::kWords; ++word) {
        const float expected =
            word >= C::eSHParam0 && word < C::eSHParam0 + 3 ? 0.1f * (word - C::eSHParam0 + 1) : 0.0f;
        EXPECT_NEAR(mBlock[word], expected, 1e-7f) << word;
    }
    EXPECT_EQ(mFlags, 0u);

    C::FillUnlit(mBlock, Color(1.0f, 1.0f, 1.0f, 0.0f));
    for (uint32_t word = 0; word < C::kWords; ++word) {
        EXPECT_EQ(mBlock[word], word >= C::eSHParam0 && word < C::eSHParam0 + 3 ? 1.0f : 0.0f) << word;
    }
}

TEST_F(LightGroupConstantsTest, AttenuationOffsetAndSlope) {
    const struct {
        float mMax, mMin, mOffset, mSlope;
    } rows[] = {
        {2.0f, 0.01f, 1.0f + 0.01f / 1.99f, -1.0f / 1.99f},
        {10.0f, 4.0f, 1.0f + 4.0f / 6.0f, -1.0f / 6.0f},
        {1.0f, 1.0f, 256.0f, -256.0f}, // no span: a hard edge at the maximum
        {1.0f, 3.0f, 256.0f, -256.0f}, // a minimum past the maximum: the same
        {0.01f, 0.0f, 0.0f, 0.0f},     // no range at all
        {-1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        float offset = -1.0f;
        float slope = -1.0f;
        C::Attenuation(row.mMax, row.mMin, offset, slope);
        EXPECT_FLOAT_EQ(offset, row.mOffset) << row.mMax << " " << row.mMin;
        EXPECT_FLOAT_EQ(slope, row.mSlope) << row.mMax << " " << row.mMin;
        if (row.mMax > row.mMin + 0.01f) {
            // Full strength up to the minimum, none at the maximum.
            EXPECT_NEAR(offset + slope * row.mMin, 1.0f, 1e-5f);
            EXPECT_NEAR(offset + slope * row.mMax, 0.0f, 1e-5f);
        }
    }
}

TEST_F(LightGroupConstantsTest, SlotLightsFillTheirComponentAndAFadingOneFeedsTheHarmonics) {
    const Color white(1.0f, 0.5f, 0.25f, 0.5f);
    LightInstance* full = Light(Vector3(0.0f, 0.0f, 3.0f), white);
    LightInstance* half = Light(Vector3(0.0f, 4.0f, 0.0f), white);
    half->mSpecularIntensity = 2.0f;
    half->mWrapAround = 0.5f;
    half->mCellBandColors[1] = Color(0.3f, 0.2f, 0.1f, 1.0f);
    Slot(0, full, 1.0f);
    Slot(1, half, 0.5f);
    mInstance.mSphereRadius = 0.2f;
    Fill();

    // Slot 0 is component w (3), slot 1 is z (2).
    EXPECT_EQ(mBlock[C::eLightEnabled + 3], 1.0f);
    EXPECT_EQ(mBlock[C::eLightEnabled + 2], 1.0f);
    EXPECT_EQ(mBlock[C::eLightEnabled + 1], 0.0f);
    EXPECT_EQ(mBlock[C::ePositionZ + 3], 3.0f);
    EXPECT_EQ(mBlock[C::ePositionY + 2], 4.0f);
    EXPECT_EQ(mBlock[C::eColorR + 3], 1.0f);
    EXPECT_EQ(mBlock[C::eColorG + 2], 0.25f);
    EXPECT_EQ(mBlock[C::eColorCorrection + 2], 0.25f);
    EXPECT_EQ(mBlock[C::eSpecularColorR + 2], 1.0f);
    EXPECT_EQ(mBlock[C::eSpecularColorR + 3], 0.0f);
    EXPECT_FLOAT_EQ(mBlock[C::eWrapAroundA + 2], 1.0f / 1.5f);
    EXPECT_FLOAT_EQ(mBlock[C::eWrapAroundB + 2], 0.5f / 1.5f);
    EXPECT_EQ(mBlock[C::eCellColors0 + 16 + 4 * 2 + 0], 0.3f);
    EXPECT_EQ(mBlock[C::eCellColors0 + 16 + 4 * 2 + 3], 0.0f);
    EXPECT_EQ(mBlock[C::eMinDistance + 3], 1.0f + 1.0f / 9.0f);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(mBlock[C::eLight0Color + c], (&white.r)[c]);
    }
    // Half the slot light's colour is shaded in its slot; its lost half of that reaches the
    // harmonics: a quarter of its colour, from its direction, with its wrap.
    ExpectSH(mBlock, kAlongYHalfWrap, Color(0.25f, 0.125f, 0.0625f, 0.125f));
}

TEST_F(LightGroupConstantsTest, FurtherLightsAndTheAmbientFoldIntoTheHarmonics) {
    const Color color(0.5f, 0.5f, 0.5f, 0.0f);
    LightInstance* point = Light(Vector3(2.0f, 0.0f, 0.0f), color);
    point->mMinDistance = 3.0f;
    LightInstance* falloff = Light(Vector3(0.0f, 2.0f, 0.0f), color, eLightType_LocalAmbientFalloff);
    LightInstance* far = Light(Vector3(50.0f, 0.0f, 0.0f), color);
    LightInstance* cached = Light(Vector3(0.0f, 0.0f, 2.0f), color);
    LightInstance* directional = Light(Vector3(), color, eLightType_Directional);
    mInstance.mSHLights = {{point, 2.0f, false}, {far, 2.0f, false}, {cached, 2.0f, true}};
    Fill();
    // Within its minimum distance the point light folds in whole, from its direction.
    ExpectSH(mBlock, kAlongX, color);
    // Past it, by the mean squared falloff of the object's near and far side (radius 0.5 / 2).
    point->mMinDistance = 1.0f;
    mInstance.mSphereRadius = 1.0f;
    Fill();
    const float nearSide = 1.0f - (1.5f - 1.0f) / 9.0f;
    const float farSide = 1.0f - (2.5f - 1.0f) / 9.0f;
    const float a = (nearSide * nearSide + farSide * farSide) / 2.0f;
    ExpectSH(mBlock, kAlongX, Color(0.5f * a, 0.5f * a, 0.5f * a, 0.0f));
    mInstance.mSphereRadius = 0.0f;

    mInstance.mSHLights = {{falloff, 2.0f, false}};
    mInstance.mSHDirectionalLights = {{directional, 2.0f, false}};
    Fill();
    float expected[9][4] = {};
    const float rgba[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    for (uint32_t i = 0; i < 9; ++i) {
        for (uint32_t c = 0; c < 4; ++c) {
            expected[i][c] = kAlongZ[i] * rgba[c];
        }
    }
    // The falloff light, 2 from the object, reaches it by (8 / 9)^2 and only the constant term.
    const float reach = (8.0f / 9.0f) * (8.0f / 9.0f);
    for (uint32_t c = 0; c < 4; ++c) {
        expected[0][c] += rgba[c] * reach;
    }
    for (uint32_t i = 0; i < 9; ++i) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(mBlock[C::eSHParam0 + 4 * i + c], expected[i][c], 1e-6f) << i << " " << c;
        }
    }
}

// A point light at the object's centre (squared distance below 1e-20) has no direction: it is
// taken at length 1, so it folds in as its tiny offset (the constant term and the constant
// part of the z-squared term), never as a unit direction nor as NaN.
TEST_F(LightGroupConstantsTest, ALightAtTheCentreFoldsInWithLengthOne) {
    const Color color(0.5f, 0.25f, 1.0f, 0.0f);
    constexpr float kNoDirection[9] = {4.0f / 17.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -5.0f / 68.0f, 0.0f, 0.0f};
    const Vector3 positions[] = {Vector3(0.0f, 0.0f, 0.0f), Vector3(1e-11f, 0.0f, 0.0f),
                                 Vector3(0.0f, -5e-11f, 5e-11f)};
    for (const Vector3& position : positions) {
        SCOPED_TRACE(testing::Message() << position.x << " " << position.y << " " << position.z);
        LightInstance* light = Light(position, color);
        light->mMinDistance = 3.0f;
        mInstance.mSHLights = {{light, 2.0f, false}};
        Fill();
        ExpectSH(mBlock, kNoDirection, color);
    }
}

TEST_F(LightGroupConstantsTest, AKeyLightWinsThePrimaryRimAndLightmappedDrawsKeepOnlyDynamicLights) {
    LightInstance* bright = Light(Vector3(0.0f, 0.0f, 2.0f), Color(1.0f, 1.0f, 1.0f, 0.0f));
    bright->mRimIntensity = 5.0f;
    LightInstance* key = Light(Vector3(0.0f, 2.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 0.0f));
    key->mRimIntensity = 0.1f;
    key->mbKeyLight = true;
    key->mRimWrapAround = 0.5f;
    key->mRimOcclusion = 3.0f;
    key->mSpecularIntensity = 1.0f;
    Slot(0, bright, 1.0f);
    Slot(1, key, 0.5f);
    Fill(true);
    EXPECT_EQ(mFlags, 1u);
    EXPECT_FLOAT_EQ(mBlock[C::ePrimaryRimColor], 0.05f);
    EXPECT_FLOAT_EQ(mBlock[C::ePrimaryRimDirection + 1], 1.0f);
    EXPECT_EQ(mBlock[C::ePrimaryRimWrapAround], 1.5f);
    EXPECT_EQ(mBlock[C::ePrimaryRimOcclusion], 2.0f);
    EXPECT_EQ(mBlock[C::eRimColorR + 3], 5.0f);
    // Neither light is dynamic on light maps: no diffuse, nothing folded, but rim and specular stay.
    EXPECT_EQ(mBlock[C::eColorR + 3], 0.0f);
    EXPECT_EQ(mBlock[C::eColorR + 2], 0.0f);
    EXPECT_EQ(mBlock[C::eSpecularColorR + 2], 0.5f);
    for (uint32_t word = C::eSHParam0; word < C::eSHMin; ++word) {
        EXPECT_EQ(mBlock[word], 0.0f) << word;
    }
    key->mbDynamicOnLightMap = true;
    Fill(true);
    EXPECT_EQ(mBlock[C::eColorR + 2], 0.5f);
    EXPECT_NE(mBlock[C::eSHParam0], 0.0f);
}

TEST_F(LightGroupConstantsTest, ChosenLightsAndTheProbe) {
    LightInstance* shadow =
        Light(Vector3(0.0f, 0.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 0.0f), eLightType_PointShadows);
    LightInstance* specular =
        Light(Vector3(1.0f, 2.0f, 3.0f), Color(1.0f, 1.0f, 1.0f, 0.0f), eLightType_LightmapSpecular);
    specular->mSpecularIntensity = 0.5f;
    specular->mIntensity = 4.0f;
    LightInstance* ambient = Light(Vector3(), Color(0.25f, 0.25f, 0.25f, 0.0f), eLightType_LocalAmbient);
    mInstance.mpShadowLight = shadow;
    mInstance.mpLightmapSpecularLight = specular;
    mInstance.mpLocalAmbientLight = ambient;
    mDraw.mAmbient = Color(0.5f, 0.0f, 0.0f, 0.0f);
    mDraw.mbHasProbe = true;
    mDraw.mProbeIntensity = 2.0f;
    mDraw.mProbeSaturation = 0.0f;
    mDraw.mProbeTint = Vector3(1.0f, 0.5f, 1.0f);
    mDraw.mProbeSH[1] = Color(1.0f, 0.0f, 0.0f, 1.0f);
    Fill();
    // A point shadow light at the object's centre: its direction has length 1 rather than 0.
    EXPECT_EQ(mBlock[C::ePrimaryShadowDirection + 2], 0.0f);
    EXPECT_EQ(mBlock[C::eLightmapSpecularPosition + 2], 3.0f);
    EXPECT_EQ(mBlock[C::eLightmapSpecularIntensity], 2.0f);
    EXPECT_FLOAT_EQ(mBlock[C::eSHParam0], 0.75f);
    EXPECT_FLOAT_EQ(mBlock[C::eSHParam0 + 1], 0.25f);
    // Probe coefficient 1 at saturation 0 is its luminance, tinted and scaled.
    EXPECT_FLOAT_EQ(mBlock[C::eSHParam123 + 0], 0.6f);
    EXPECT_FLOAT_EQ(mBlock[C::eSHParam123 + 1], 0.3f);
    EXPECT_EQ(mBlock[C::eSHParam123 + 3], 0.0f);
    EXPECT_FLOAT_EQ(mBlock[C::eReflectionSHParams + 1], 0.6f);
}

} // namespace light_group_constants_test
