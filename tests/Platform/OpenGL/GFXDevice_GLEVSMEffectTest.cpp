// The "Make EVSM" programs of the engine's effects package run on the OpenGL device over depth
// pictures made by hand. Each writes the moments of the map's depths d, with c = 5,
// (e^(5d), -e^(-5d), e^(10d), e^(-10d)), into its rectangle of one layer of a 16-bit float array,
// averaged over no, 3 x 3 or 9 x 9 texels (the map's edge repeated outside it); with two maps
// the nearer depth counts; the non-linear programs first make a perspective depth linear
// between the clips. The expected values are those moments worked out by hand:
//
//   d      e^(5d)      -e^(-5d)       e^(10d)      e^(-10d)
//   0      1           -1             1            1
//   0.25   3.4903430   -0.28650480    12.182494    0.082084999
//   0.5    12.182494   -0.082084999   148.41316    0.0067379470
//   1      148.41316   -0.0067379470  22026.466    4.5399930e-5
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GLEffectTestSupport.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace gl_evsm_effect_test {

using gltest::ConstantOffset;
using gltest::GLEffectDeviceTest;
using Moments = std::array<float, 4>;

constexpr Moments kDepth0 = {1.0f, -1.0f, 1.0f, 1.0f};
constexpr Moments kDepthQuarter = {3.4903430f, -0.28650480f, 12.182494f, 0.082084999f};
constexpr Moments kDepthHalf = {12.182494f, -0.082084999f, 148.41316f, 0.0067379470f};
constexpr Moments kDepth1 = {148.41316f, -0.0067379470f, 22026.466f, 4.5399930e-5f};

// A half's value (the test reads its own: none of its numbers is an infinity or NaN).
float Half(uint16_t half) {
    const float sign = (half & 0x8000u) != 0 ? -1.0f : 1.0f;
    const int32_t exponent = (half >> 10) & 0x1F;
    const float mantissa = static_cast<float>(half & 0x3FFu);
    return exponent == 0 ? sign * std::ldexp(mantissa, -24)
                         : sign * std::ldexp(1024.0f + mantissa, exponent - 25);
}

// sum of weight x moments over the parts, divided by their weights' total.
Moments Mean(std::initializer_list<std::pair<float, Moments>> parts) {
    Moments sum = {};
    float total = 0.0f;
    for (const auto& [weight, moments] : parts) {
        for (int32_t c = 0; c < 4; ++c) {
            sum[static_cast<size_t>(c)] += weight * moments[static_cast<size_t>(c)];
        }
        total += weight;
    }
    for (float& value : sum) {
        value /= total;
    }
    return sum;
}

// The map is 8 x 8 texels (rows 8 to 15 of the input hold a second map, the cascade's row); it
// goes to texels 8 to 15 of rows 0 to 7 of layer 1 of a 16 x 16 atlas of two layers, whose
// texels start as 7.
constexpr uint32_t kMap = 8;
constexpr uint32_t kAtlas = 16;
constexpr float kUntouched = 7.0f;
constexpr uint32_t kBufferShadow = 9;

// A depth picture: the depths of the first map (rows 0 to 7) and of the map below it.
struct Picture {
    float mDepth[2 * kMap][kMap] = {};
};

// Columns 0 to 3 at 0.5, 4 to 7 at 1, with 0 at (1, 1); the map below all 0.25.
Picture Steps() {
    Picture picture;
    for (uint32_t y = 0; y < 2 * kMap; ++y) {
        for (uint32_t x = 0; x < kMap; ++x) {
            picture.mDepth[y][x] = y >= kMap ? 0.25f : x < 4 ? 0.5f : 1.0f;
        }
    }
    picture.mDepth[1][1] = 0.0f;
    return picture;
}

// Everything at the far plane but (2, 2) at 0.25.
Picture FarWithOneNear() {
    Picture picture;
    for (auto& row : picture.mDepth) {
        for (float& depth : row) {
            depth = 1.0f;
        }
    }
    picture.mDepth[2][2] = 0.25f;
    return picture;
}

// Perspective depths between clips 1 and 3: a view distance z stores 3 (z - 1) / 2z, so z = 2
// (half-way, linear 0.5) stores 0.75 and the clips 0 and 1.
Picture Perspective() {
    Picture picture;
    for (uint32_t y = 0; y < 2 * kMap; ++y) {
        for (uint32_t x = 0; x < kMap; ++x) {
            picture.mDepth[y][x] = x < 4 ? 0.75f : 1.0f;
        }
    }
    picture.mDepth[1][1] = 0.0f;
    return picture;
}

struct Probe {
    uint32_t mX;
    uint32_t mY;
    Moments mMoments;
};

struct EvsmRun {
    const char* mpName;
    uint32_t mEffect;
    bool mbTwoInputs;
    Picture (*mpFirst)();
    Picture (*mpSecond)();
    // The map's row in its input (sShadowArrayIndex) and the clips (sShadowMinDepth, MaxDepth).
    uint32_t mArrayIndex;
    float mNear;
    float mFar;
    std::vector<Probe> mProbes;
};

class GLEVSMEffectTest : public GLEffectDeviceTest {
protected:
    void SetUp() override {
        GLEffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        LoadEffectsPackage();
    }

    // The device shader of the program of effectType writing an atlas layer (feature 44), with
    // two inputs (feature 45) when asked, at quality 0; its thread groups must be 8 x 8.
    GFXShader ProgramShader(uint32_t effectType, bool twoInputs) {
        K4EffectCache& cache = *K4EffectCache::Get();
        const uint32_t key[2] = {0, twoInputs ? 0x3000u : 0x1000u};
        K4EffectCacheProgram* program =
            cache.GetProgram(mpFrame, 1, cache.GetEffect(effectType, key, 0, 0), 0, "EVSM");
        if (program == nullptr || cache.WaitForProgram(program) != 0 || program->mpPasses == nullptr ||
            program->mpPasses[0].mpShaders[0] == nullptr ||
            program->mpPasses[0].mpShaders[0]->mpPlatformShader == nullptr) {
            return {};
        }
        EXPECT_EQ(program->mpPasses[0].mGroupSize[0], 8u);
        EXPECT_EQ(program->mpPasses[0].mGroupSize[1], 8u);
        return program->mpPasses[0].mpShaders[0]->mpPlatformShader->GetShader();
    }

    GFXView DepthPicture(const Picture& picture, GFXTexture& texture) {
        GFXTextureDesc desc;
        desc.mFormat = GFXFormat::R32F;
        desc.mWidth = kMap;
        desc.mHeight = 2 * kMap;
        desc.mBindFlags = eGFXBind_ShaderResource;
        const GFXSubresourceData texels{&picture.mDepth[0][0], kMap * 4, 0};
        texture = Device().CreateTexture(desc, &texels);
        return Device().CreateTextureView(texture, GFXViewDesc{});
    }

    // Runs the program over the run's pictures and returns layer 1 of the atlas as floats
    // (texel (x, y) at 4 (y 16 + x)); layer 0 is checked to be untouched.
    std::vector<float> Convert(const EvsmRun& run) {
        const GFXShader shader = ProgramShader(run.mEffect, run.mbTwoInputs);
        EXPECT_TRUE(shader);
        if (!shader) {
            return {};
        }
        GFXTexture inputs[2];
        GFXView inputViews[2];
        inputViews[0] = DepthPicture(run.mpFirst(), inputs[0]);
        if (run.mbTwoInputs) {
            inputViews[1] = DepthPicture(run.mpSecond(), inputs[1]);
        }
        // The atlas: 16 x 16 x 2 halves of 7.
        const uint16_t untouched = 0x4700; // 7 as a half
        std::vector<uint16_t> fill(kAtlas * kAtlas * 4, untouched);
        GFXTextureDesc atlasDesc;
        atlasDesc.mKind = GFXTextureKind::TextureArray;
        atlasDesc.mFormat = GFXFormat::RGBA16F;
        atlasDesc.mWidth = kAtlas;
        atlasDesc.mHeight = kAtlas;
        atlasDesc.mDepthOrSlices = 2;
        atlasDesc.mBindFlags = eGFXBind_ShaderResource | eGFXBind_UnorderedAccess;
        const GFXSubresourceData layers[2] = {{fill.data(), kAtlas * 8, 0}, {fill.data(), kAtlas * 8, 0}};
        const GFXTexture atlas = Device().CreateTexture(atlasDesc, layers);
        GFXViewDesc write;
        write.mKind = GFXViewKind::UnorderedAccess;
        write.mFirstSlice = 1;
        write.mSliceCount = 1;
        const GFXView layerView = Device().CreateTextureView(atlas, write);
        EXPECT_TRUE(layerView);

        // "BufferShadow": the rectangle (scale 0.5 x 0.5 at u 0.5, v 0), the map's resolution
        // and row, and the clips.
        std::vector<uint32_t> constants(160, 0);
        const auto put = [&](const char* name, const std::vector<float>& values) {
            const int32_t offset = ConstantOffset(kBufferShadow, name);
            ASSERT_GE(offset, 0) << name;
            std::memcpy(&constants[static_cast<size_t>(offset)], values.data(), values.size() * 4);
        };
        put("sShadowViewport", {0.5f, 0.5f, 0.5f, 0.0f});
        put("sShadowMapResolution", {static_cast<float>(kMap)});
        put("sShadowMinDepth", {run.mNear});
        put("sShadowMaxDepth", {run.mFar});
        constants[static_cast<size_t>(ConstantOffset(kBufferShadow, "sShadowArrayIndex"))] = run.mArrayIndex;
        GFXBufferDesc constantDesc;
        constantDesc.mByteSize = constants.size() * 4;
        constantDesc.mBindFlags = eGFXBind_ConstantBuffer;
        const GFXBuffer constantBuffer = Device().CreateBuffer(constantDesc, constants.data());

        // The slots the parameters own: sPostInput0 and 1 at 78 and 79, sPostOutput0 74 (an
        // image unit the device maps it onto), BufferShadow 9.
        Device().SetShader(GFXShaderStage::Compute, shader);
        Device().SetConstantBuffer(GFXShaderStage::Compute, kBufferShadow, constantBuffer, 0, 40);
        Device().SetShaderResource(GFXShaderStage::Compute, 78, inputViews[0]);
        if (run.mbTwoInputs) {
            Device().SetShaderResource(GFXShaderStage::Compute, 79, inputViews[1]);
        }
        Device().SetUnorderedAccess(GFXShaderStage::Compute, 74, layerView);
        // The light manager dispatches resolution x resolution threads: one group of 8 x 8.
        Device().Dispatch(1, 1, 1);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, 74, {});
        Device().SetShaderResource(GFXShaderStage::Compute, 78, {});
        Device().SetShaderResource(GFXShaderStage::Compute, 79, {});

        std::vector<float> result;
        for (uint32_t layer = 0; layer < 2; ++layer) {
            GFXTextureDesc stagingDesc;
            stagingDesc.mFormat = GFXFormat::RGBA16F;
            stagingDesc.mWidth = kAtlas;
            stagingDesc.mHeight = kAtlas;
            stagingDesc.mUsage = GFXUsage::Staging;
            stagingDesc.mBindFlags = 0;
            const GFXTexture staging = Device().CreateTexture(stagingDesc, nullptr);
            Device().CopyTextureRegion(staging, 0, 0, 0, 0, atlas, layer, nullptr);
            GFXMapped mapped;
            std::vector<float> texels;
            if (Device().Map(staging, 0, GFXMapMode::Read, mapped)) {
                for (uint32_t y = 0; y < kAtlas; ++y) {
                    const auto* row = reinterpret_cast<const uint16_t*>(
                        static_cast<const uint8_t*>(mapped.mpData) + y * mapped.mRowPitch);
                    for (uint32_t i = 0; i < kAtlas * 4; ++i) {
                        texels.push_back(Half(row[i]));
                    }
                }
                Device().Unmap(staging, 0);
            } else {
                ADD_FAILURE() << "the staging texture does not map";
            }
            Device().Release(staging);
            if (layer == 0) {
                for (float value : texels) {
                    EXPECT_EQ(value, kUntouched) << "layer 0 is not the program's";
                }
            } else {
                result = texels;
            }
        }
        Device().Release(layerView);
        Device().Release(constantBuffer);
        Device().Release(atlas);
        for (int32_t i = 0; i < (run.mbTwoInputs ? 2 : 1); ++i) {
            Device().Release(inputViews[i]);
            Device().Release(inputs[i]);
        }
        return result;
    }
};

// Each program over its pictures: the probed texels of the map (at (8 + x, y) of layer 1) hold
// the hand-worked moments within a half's rounding (a relative 1e-3, or 1e-7 near 0); every
// texel outside the rectangle keeps its 7s.
TEST_F(GLEVSMEffectTest, TheEVSMProgramsWriteTheMomentsOfTheNearestDepth) {
    const std::vector<EvsmRun> runs = {
        {"no blur",
         eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0,
         false,
         Steps,
         nullptr,
         0,
         0.0f,
         0.0f,
         {{0, 0, kDepthHalf}, {1, 1, kDepth0}, {5, 3, kDepth1}, {7, 7, kDepth1}}},
        // 3 x 3: beside the step two columns of 0.5 and one of 1; in the corner the repeated edge
        // gives eight samples of 0.5 and (1, 1)'s 0.
        {"3 x 3",
         eEffectType_CS_EnvLightMakeEVSM_Linear_Blur3x3,
         false,
         Steps,
         nullptr,
         0,
         0.0f,
         0.0f,
         {{3, 5, Mean({{2.0f, kDepthHalf}, {1.0f, kDepth1}})},
          {0, 0, Mean({{8.0f, kDepthHalf}, {1.0f, kDepth0}})},
          {6, 6, kDepth1}}},
        // 9 x 9 in the corner: columns -4 to 4 read 0 0 0 0 0 1 2 3 4, rows alike, so column 4
        // gives 9 samples of 1, (1, 1) one of 0 and the other 71 are 0.5.
        {"9 x 9",
         eEffectType_CS_EnvLightMakeEVSM_Linear_Blur9x9,
         false,
         Steps,
         nullptr,
         0,
         0.0f,
         0.0f,
         {{0, 0, Mean({{71.0f, kDepthHalf}, {9.0f, kDepth1}, {1.0f, kDepth0}})}}},
        // Two maps: the nearer depth of each texel.
        {"two maps",
         eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0,
         true,
         FarWithOneNear,
         Steps,
         0,
         0.0f,
         0.0f,
         {{2, 2, kDepthQuarter}, {1, 1, kDepth0}, {0, 0, kDepthHalf}, {5, 5, kDepth1}}},
        // The map one row of maps down (a cascade's): all 0.25.
        {"second row",
         eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0,
         false,
         Steps,
         nullptr,
         1,
         0.0f,
         0.0f,
         {{0, 0, kDepthQuarter}, {1, 1, kDepthQuarter}, {7, 7, kDepthQuarter}}},
        // Perspective depths between clips 1 and 3: 0.75 is half-way, 1 the far clip, 0 the near.
        {"non-linear",
         eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur0,
         false,
         Perspective,
         nullptr,
         0,
         1.0f,
         3.0f,
         {{0, 0, kDepthHalf}, {1, 1, kDepth0}, {6, 2, kDepth1}}},
        // Without a range the non-linear programs keep the depth.
        {"non-linear, no range",
         eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur3x3,
         true,
         Perspective,
         Steps,
         0,
         0.0f,
         0.0f,
         {{6, 6, kDepth1}}},
    };
    for (const EvsmRun& run : runs) {
        SCOPED_TRACE(run.mpName);
        const std::vector<float> layer = Convert(run);
        ASSERT_EQ(layer.size(), size_t{kAtlas} * kAtlas * 4);
        for (uint32_t y = 0; y < kAtlas; ++y) {
            for (uint32_t x = 0; x < kAtlas; ++x) {
                if (x >= kMap && y < kMap) {
                    continue;
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    ASSERT_EQ(layer[(y * kAtlas + x) * 4 + c], kUntouched) << "outside at " << x << ", " << y;
                }
            }
        }
        for (const Probe& probe : run.mProbes) {
            for (uint32_t c = 0; c < 4; ++c) {
                const float seen = layer[(probe.mY * kAtlas + kMap + probe.mX) * 4 + c];
                const float expected = probe.mMoments[c];
                EXPECT_NEAR(seen, expected, std::fabs(expected) * 1e-3f + 1e-7f)
                    << "texel " << probe.mX << ", " << probe.mY << " moment " << c;
            }
        }
    }
}

} // namespace gl_evsm_effect_test
