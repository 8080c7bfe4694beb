// The lit particle program of the engine's effects package drawn on the OpenGL device through the
// effect cache and draw execution, at quality level 2 (no per-light table: the lights come from
// the object's own light block, as for the lit meshes of that level). One sprite of a lit format
// (format 8: the base vertex, the lit vertex factor, the corner) covers the whole target; the
// camera sits 5.5 units in front of it, its view and projection the identity, so the sprite's
// normal (towards the camera) is -z and its corners reach the target's edges.
//
// Expected colours are worked out here from the shading rule of the lit mesh programs, not taken
// from a run: the particle's colour is the sheet's texel times its vertex colour; the lights add
// to the group's flat ambient the point light's linear colour (its gamma colour raised to 2.2,
// times its intensity) x saturate(1 - d / radius)^falloff x saturate(N.L), without wrap or
// specular; the lit vertex factor mixes the unlit colour into the lit one. The target is a plain
// RGBA8 one: the shader's values are written as they are.
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GLEffectTestSupport.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Lighting/EnvLightDesc.h"
#include "Render/Lighting/LightShaderData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace gl_particle_lit_test {

using gltest::ConstantOffset;
using gltest::GLEffectDeviceTest;
using gltest::Rgba8;
using gltest::Unorm;

// Where the particle sits and where the camera is.
constexpr float kParticleZ = 0.5f;
constexpr float kCameraZ = -5.0f;

// The light: a point light half a unit in front of the camera's side of the sprite.
struct PointLight {
    float mPosition[3] = {0.25f, 0.0f, kParticleZ - 1.0f};
    float mColor[3] = {1.0f, 0.5f, 0.25f};
    float mIntensity = 2.0f;
    float mRadius = 3.0f;
    float mFalloff = 1.0f;
};

// What the light adds at point (x, y) of the sprite, whose normal is -z.
void LightAt(const PointLight& light, float x, float y, float out[3]) {
    const float dx = light.mPosition[0] - x;
    const float dy = light.mPosition[1] - y;
    const float dz = light.mPosition[2] - kParticleZ;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float base = std::clamp(1.0f - d / light.mRadius, 0.0f, 1.0f);
    const float strength = base > 0.0f ? std::pow(base, light.mFalloff) : 0.0f;
    const float nDotL = std::clamp(-dz / d, 0.0f, 1.0f);
    for (int32_t c = 0; c < 3; ++c) {
        out[c] = std::pow(light.mColor[c], 2.2f) * light.mIntensity * strength * nDotL;
    }
}

class GLParticleLitTest : public GLEffectDeviceTest {
protected:
    void SetUp() override {
        GLEffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        LoadEffectsPackage();
    }

    // Quality 2 is used only where it is allowed: its programs are read only then.
    RenderConfig::TestAnswers Answers() const override {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(2);
        answers.mAllowedQualityLevels = 0x1F;
        return answers;
    }

    void ReleaseDrawInputs() override {
        for (K4GFXVertexState*& sprite : mSprites) {
            if (sprite != nullptr) {
                sprite->AdjustRefCount(-1);
                sprite = nullptr;
            }
        }
        if (mpVertexState != nullptr) {
            mpVertexState->AdjustRefCount(-1);
        }
        mpTexture.reset();
    }

    // mpVertexState: the sprite as two triangles of format 8's vertices, each vertex the
    // particle's position (w 0), its corner matrix (1 0 0 1: a corner reaches one unit), its
    // life and frames (frame 0), white, the lit vertex factor and the corner.
    void MakeSprite(float litFactor) {
        mpVertexState = new K4GFXVertexState();
        mpVertexState->AdjustRefCount(1);
        // float4 POSITION0, TANGENT0, COLOR1; RGBA8 COLOR0; float TEXCOORD2; float2 TEXCOORD0.
        const K4GFXVertexState::AttributeDesc attributes[6] = {{4, 0, 0},  {4, 2, 0}, {4, 5, 1},
                                                               {38, 5, 0}, {1, 6, 2}, {2, 6, 0}};
        K4GFXBuffer* vertices = mpVertexState->AddInterleavedBuffer(6, attributes, 6, 1, 0, 0, nullptr);
        ASSERT_NE(vertices, nullptr);
        ASSERT_EQ(vertices->mStride, 64u);
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        auto* memory = static_cast<uint8_t*>(mpFrame->UpdateBuffer(mpVertexState, vertices, 6));
        ASSERT_NE(memory, nullptr);
        for (const auto& corner : corners) {
            const float words[12] = {0.0f, 0.0f, kParticleZ, 0.0f, 1.0f, 0.0f,
                                     0.0f, 1.0f, 0.0f,       0.0f, 0.0f, 0.0f};
            std::memcpy(memory, words, sizeof(words));
            const uint8_t white[4] = {255, 255, 255, 255};
            std::memcpy(memory + 48, white, 4);
            std::memcpy(memory + 52, &litFactor, 4);
            std::memcpy(memory + 56, corner, 8);
            memory += 64;
        }
    }

    // The lit particle program of the sprite sheet's features (none) at quality 2.
    K4EffectCacheProgram* LitProgram() {
        K4EffectCache& cache = *K4EffectCache::Get();
        const uint32_t key[2] = {0, 0};
        const uint32_t lit = 1u << (eEffectFeature_ENV_LIGHTING - kEffectFirstDynamicFeature);
        K4EffectCacheProgram* program = cache.GetProgram(
            mpFrame, 1, cache.GetEffect(eEffectType_Particle, key, 0, 2), lit, "ParticleLit");
        return program != nullptr && cache.WaitForProgram(program) == 0 ? program : nullptr;
    }

    // The draw's constants: the camera, the object at identity, the one-cell sheet, the group's
    // flat ambient, no fog, and the light block with light in slot 0 (none when null).
    void FillDraw(RenderDraw& draw, K4EffectCacheProgram* program, const float ambient[3],
                  const PointLight* light) {
        EffectParameterMask mask;
        for (const int32_t id :
             {eEffectParameter_BufferCamera, eEffectParameter_BufferObject, eEffectParameter_BufferParticle,
              eEffectParameter_BufferLightEnv, eEffectParameter_BufferLightAmbient,
              eEffectParameter_BufferLightEnvData_Low, eEffectParameter_Sampler_sDiffuseMap}) {
            mask.Set(id);
        }
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(mHeap, mask);
        ASSERT_NE(group, nullptr);
        const auto allocate = [&](int32_t id) {
            const auto words = static_cast<uint32_t>(EffectParameterGetDesc(id).mSize);
            auto* block = static_cast<uint32_t*>(group->AllocateConstants(*mpFrame, id, words));
            EXPECT_NE(block, nullptr);
            if (block != nullptr) {
                std::memset(block, 0, words * 4);
            }
            return block;
        };
        uint32_t* camera = allocate(eEffectParameter_BufferCamera);
        uint32_t* object = allocate(eEffectParameter_BufferObject);
        uint32_t* particle = allocate(eEffectParameter_BufferParticle);
        uint32_t* environment = allocate(eEffectParameter_BufferLightEnv);
        uint32_t* ambientBlock = allocate(eEffectParameter_BufferLightAmbient);
        uint32_t* lights = allocate(eEffectParameter_BufferLightEnvData_Low);
        ASSERT_TRUE(camera && object && particle && environment && ambientBlock && lights);
        const auto put = [](uint32_t* block, int32_t word, float value) {
            std::memcpy(block + word, &value, 4);
        };
        const int32_t view = ConstantOffset(eEffectParameter_BufferCamera, "sViewMatrix");
        const int32_t projection = ConstantOffset(eEffectParameter_BufferCamera, "sProjectionMatrix");
        const int32_t position = ConstantOffset(eEffectParameter_BufferCamera, "sCameraPosition");
        const int32_t world = ConstantOffset(eEffectParameter_BufferObject, "sWorldMatrix");
        const int32_t sheet = ConstantOffset(eEffectParameter_BufferParticle, "sTextureSheetParams");
        ASSERT_TRUE(view >= 0 && projection >= 0 && position >= 0 && world >= 0 && sheet >= 0);
        for (int32_t d = 0; d < 4; ++d) {
            put(camera, view + d * 5, 1.0f);
            put(camera, projection + d * 5, 1.0f);
        }
        put(camera, position + 2, kCameraZ);
        for (int32_t row = 0; row < 3; ++row) {
            put(object, world + row * 4 + row, 1.0f);
        }
        put(particle, sheet, 1.0f);
        put(particle, sheet + 1, 1.0f);
        float diffuse[4][4] = {{ambient[0], ambient[1], ambient[2], 1.0f}};
        float specular[4][4] = {};
        LightShaderData::WriteLightAmbientBlock(ambientBlock, diffuse, specular);
        if (light != nullptr) {
            EnvLightDesc desc;
            desc.mType = eLightEnvType_Point;
            desc.mWorldTransform.mTrans =
                Vector3(light->mPosition[0], light->mPosition[1], light->mPosition[2]);
            desc.mColor = Color(light->mColor[0], light->mColor[1], light->mColor[2], 1.0f);
            desc.mIntensity = light->mIntensity;
            desc.mIntensityDimmer = 1.0f;
            desc.mIntensityDiffuse = 1.0f;
            desc.mIntensitySpecular = 0.0f;
            desc.mRadius = light->mRadius;
            desc.mDistanceFalloff = light->mFalloff;
            desc.mWrap = 0.0f;
            LightShaderData::WriteLowQualityLight(lights, 0, desc, 1.0f, -1, true);
        }
        group->SetTexture(eEffectParameter_Sampler_sDiffuseMap, mpTexture.get(), 0);
        group->MarkResourcesUsed(*mpFrame);
        draw.mParameters.mpGroup = group;
        draw.mParameters.mMask = mask;
        draw.mpProgram = program;
        draw.mpVertexState = mpVertexState;
        draw.mPrimitiveType = 4;
        draw.mCount = 6;
        const K4RenderStateBlock state = RenderStateFields::Default();
        for (int32_t w = 0; w < 3; ++w) {
            draw.mRenderState[w] = state.mData[w];
        }
        RenderStateFields::SetField(draw.mRenderState, eRenderState_CullMode, 0);
    }

    std::vector<Rgba8> DrawOnce(RenderDraw& draw, GFXRenderStatistics& statistics) {
        Target target = MakeTarget();
        GFXPlatformContext& context = *GFXPlatformContext::Get();
        context.SetRenderTargets(&target.mView, 1, {});
        SetFullViewport();
        ProgramBindingState binding(context, 1, 1);
        EffectPassContext pass;
        pass.mpBinding = &binding;
        pass.mpStatistics = &statistics;
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Device().ClearRenderTarget(target.mView, clear);
        std::vector<Rgba8> pixels;
        if (EffectDraw::ExecuteDraw(draw, pass) == eEffectDraw_Success) {
            pixels = ReadPixels(target.mTexture);
        }
        context.UnbindAll();
        Device().Release(target.mView);
        Device().Release(target.mTexture);
        return pixels;
    }

    std::unique_ptr<K4Texture> mpTexture;
    K4GFXVertexState* mpVertexState = nullptr;
    // The sprites of the test's cases, one vertex state each.
    K4GFXVertexState* mSprites[4] = {};
};

// With the point light the sprite shows its colour times the ambient plus the light, brightest
// nearest the light; without it, its colour times the ambient alone, darker; with a lit vertex
// factor of 0 its own colour whatever the lights.
TEST_F(GLParticleLitTest, ALitSpriteShowsItsColourTimesTheAmbientAndThePointLight) {
    K4EffectCacheProgram* program = LitProgram();
    ASSERT_NE(program, nullptr) << "the package has no lit particle program of quality 2";

    const Rgba8 texel{255, 204, 153, 255};
    mpTexture = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = 1;
    params.mHeight = 1;
    params.mMipCount = 1;
    ASSERT_TRUE(mpFrame->UploadTexture(mpTexture.get(), &texel, &params, 0, 0, 1, 1, eSurface_RGBA8));

    const float ambient[3] = {0.25f, 0.25f, 0.25f};
    const PointLight light;
    struct Case {
        const char* mWhat;
        float mLitFactor;
        bool mbLight;
    };
    const Case cases[] = {{"lit by the point light", 1.0f, true},
                          {"the ambient alone", 1.0f, false},
                          {"half lit by the point light", 0.5f, true},
                          {"not lit: a factor of 0", 0.0f, true}};
    constexpr size_t kCases = std::size(cases);
    RenderDraw draws[kCases];
    for (size_t i = 0; i < kCases; ++i) {
        ASSERT_NO_FATAL_FAILURE(MakeSprite(cases[i].mLitFactor));
        mSprites[i] = mpVertexState;
        mpVertexState = nullptr;
        ASSERT_NO_FATAL_FAILURE(FillDraw(draws[i], program, ambient, cases[i].mbLight ? &light : nullptr));
        draws[i].mpVertexState = mSprites[i];
    }
    // The render thread's part: the frame's uploads, then each draw on a cleared target.
    GFXRenderStatistics statistics;
    int32_t shortfall[2] = {};
    int32_t executed = mpFrame->Execute(Device(), shortfall, statistics, false, 1, 0);
    for (int32_t retry = 1; executed == -1 && mpFrame->HasCompletions() && retry < 3; ++retry) {
        mpFrame->RunCompletionCallbacks();
        executed = mpFrame->Execute(Device(), shortfall, statistics, false, 1, retry);
    }
    ASSERT_EQ(executed, 0);
    std::vector<Rgba8> pictures[kCases];
    for (size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].mWhat);
        pictures[i] = DrawOnce(draws[i], statistics);
        ASSERT_EQ(pictures[i].size(), size_t{kSize} * kSize);
        // A pixel in each quadrant and one beside the light.
        for (const auto& [x, y] : {std::pair{kSize / 4, kSize / 4}, std::pair{kSize * 3 / 4, kSize * 3 / 4},
                                   std::pair{kSize * 5 / 8, kSize / 2}}) {
            // The pixel's centre on the sprite (rows from the top, y up).
            const float px = (static_cast<float>(x) + 0.5f) / (kSize * 0.5f) - 1.0f;
            const float py = 1.0f - (static_cast<float>(y) + 0.5f) / (kSize * 0.5f);
            float added[3] = {};
            if (cases[i].mbLight) {
                LightAt(light, px, py, added);
            }
            const float colour[3] = {texel.r / 255.0f, texel.g / 255.0f, texel.b / 255.0f};
            uint8_t want[3];
            for (int32_t c = 0; c < 3; ++c) {
                const float lit = colour[c] * (ambient[c] + added[c]);
                want[c] = Unorm(colour[c] + (lit - colour[c]) * cases[i].mLitFactor);
            }
            const Rgba8 expected{want[0], want[1], want[2], texel.a};
            const Rgba8 seen = pictures[i][y * kSize + x];
            EXPECT_TRUE(gltest::Near(seen, expected, 2))
                << "pixel " << x << ", " << y << ": " << gltest::Describe(seen) << " for "
                << gltest::Describe(expected);
        }
    }
    // The light's pixels are brighter than the ambient's everywhere it reaches.
    const size_t nearLight = (kSize / 2) * kSize + kSize * 5 / 8;
    EXPECT_GT(pictures[0][nearLight].r, pictures[1][nearLight].r + 40);
    EXPECT_GT(pictures[0][nearLight].g, pictures[1][nearLight].g);
}

} // namespace gl_particle_lit_test
