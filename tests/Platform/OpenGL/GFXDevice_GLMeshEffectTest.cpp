// Programs of the engine's effects package drawn on the OpenGL device through the effect cache
// and draw execution. The Mesh effect's unlit programs: a triangle over the whole target with
// the camera's view-projection and the object's world rows at identity, so each pixel is the
// unlit light model's colour: the material's base colour (x the first material texture in the
// textured program) x the object's colour, its alpha x the base alpha x the object's constant
// alpha. The temporal resolve and the decal effects, further down.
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
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace {

using gltest::ConstantOffset;
using gltest::GLEffectDeviceTest;
using gltest::Rgba8;
using gltest::Unorm;

constexpr int32_t kCamera = 0;
constexpr int32_t kObject = 3;
constexpr int32_t kMaterialMain = 29;
constexpr int32_t kMaterialTexture0 = 117;
constexpr uint32_t kMeshType = 0;

class GLMeshEffectTest : public GLEffectDeviceTest {
protected:
    void ReleaseDrawInputs() override {
        if (mpVertexState != nullptr) {
            mpVertexState->AdjustRefCount(-1);
        }
        mpTexture.reset();
    }

    // mpVertexState: a triangle over the whole target, object-space (clip-space) positions at
    // z 0, with texture coordinates (position x 0.5 + 0.5) interleaved after them when asked,
    // as the sample's meshes store them.
    void MakeTriangle(bool texCoords) {
        mpVertexState = new K4GFXVertexState();
        mpVertexState->AdjustRefCount(1);
        const K4GFXVertexState::AttributeDesc attributes[2] = {{3, 0, 0}, {2, 6, 0}}; // POSITION0, TEXCOORD0
        const int32_t count = texCoords ? 2 : 1;
        K4GFXBuffer* vertices = mpVertexState->AddInterleavedBuffer(3, attributes, count, 1, 0, 0, nullptr);
        ASSERT_NE(vertices, nullptr);
        ASSERT_EQ(vertices->mStride, texCoords ? 20u : 12u);
        const float positions[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
        auto* memory = static_cast<float*>(mpFrame->UpdateBuffer(mpVertexState, vertices, 3));
        ASSERT_NE(memory, nullptr);
        for (const auto& position : positions) {
            *memory++ = position[0];
            *memory++ = position[1];
            *memory++ = 0.0f;
            if (texCoords) {
                *memory++ = position[0] * 0.5f + 0.5f;
                *memory++ = position[1] * 0.5f + 0.5f;
            }
        }
    }

    // The render thread's part of the frame: its uploads and program completions.
    void ExecuteFrame(GFXRenderStatistics& statistics) {
        int32_t shortfall[2] = {};
        int32_t result = mpFrame->Execute(Device(), shortfall, statistics, false, 1, 0);
        for (int32_t retry = 1; result == -1 && mpFrame->HasCompletions() && retry < 3; ++retry) {
            mpFrame->RunCompletionCallbacks();
            result = mpFrame->Execute(Device(), shortfall, statistics, false, 1, retry);
        }
        ASSERT_EQ(result, 0);
    }

    // draw: the triangle of mpVertexState with program and group, in the default render state.
    void FillDraw(RenderDraw& draw, EffectParameterGroup* group, const EffectParameterMask& mask,
                  K4EffectCacheProgram* program) const {
        draw.mParameters.mpGroup = group;
        draw.mParameters.mMask = mask;
        draw.mpProgram = program;
        draw.mpVertexState = mpVertexState;
        draw.mPrimitiveType = 4;
        draw.mCount = 3;
        const K4RenderStateBlock state = RenderStateFields::Default();
        for (int32_t w = 0; w < 3; ++w) {
            draw.mRenderState[w] = state.mData[w];
        }
    }

    // The package's program of effectType without features, compiled; null when the package has
    // none or it failed to compile.
    K4EffectCacheProgram* ReadyProgram(uint32_t effectType, const char* name) {
        K4EffectCache& cache = *K4EffectCache::Get();
        const uint32_t key[2] = {0, 0};
        K4EffectCacheProgram* program =
            cache.GetProgram(mpFrame, 1, cache.GetEffect(effectType, key, 0, 0), 0, name);
        return program != nullptr && cache.WaitForProgram(program) == 0 ? program : nullptr;
    }

    // draw on a kSize target cleared to clear, read back; empty when the draw failed.
    std::vector<Rgba8> DrawOnce(RenderDraw& draw, GFXRenderStatistics& statistics, const float (&clear)[4]) {
        Target target = MakeTarget();
        GFXPlatformContext& context = *GFXPlatformContext::Get();
        context.SetRenderTargets(&target.mView, 1, {});
        SetFullViewport();
        ProgramBindingState binding(context, 1, 1);
        EffectPassContext pass;
        pass.mpBinding = &binding;
        pass.mpStatistics = &statistics;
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
};

TEST_F(GLMeshEffectTest, TheUnlitProgramsDrawBaseColourTimesTextureTimesObjectColour) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    K4EffectCache& cache = *K4EffectCache::Get();

    // A 1 x 1 texture: every pixel samples the one texel, whatever the filtering.
    const Rgba8 texel{128, 64, 255, 192};
    mpTexture = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = 1;
    params.mHeight = 1;
    params.mMipCount = 1;
    ASSERT_TRUE(mpFrame->UploadTexture(mpTexture.get(), &texel, &params, 0, 0, 1, 1, eSurface_RGBA8));

    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));

    const float base[4] = {1.0f, 0.5f, 0.25f, 0.75f};
    const float objectColour[3] = {0.5f, 1.0f, 1.0f};
    const float objectAlpha = 0.5f;
    const int32_t viewProjection = ConstantOffset(kCamera, "sViewProjectionMatrix");
    const int32_t world = ConstantOffset(kObject, "sWorldMatrix");
    const int32_t diffuse = ConstantOffset(kObject, "sObjectDiffuseColor");
    const int32_t alpha = ConstantOffset(kObject, "sObjectAlpha");
    ASSERT_TRUE(viewProjection >= 0 && world >= 0 && diffuse >= 0 && alpha >= 0);

    struct Case {
        uint32_t mFeatures;
        bool mbTextured;
    };
    const Case cases[] = {{0, false}, {0x10, true}};
    RenderDraw draws[2];
    for (int32_t i = 0; i < 2; ++i) {
        const uint32_t key[2] = {cases[i].mFeatures, 0};
        K4EffectCacheProgram* program =
            cache.GetProgram(mpFrame, 1, cache.GetEffect(kMeshType, key, 0, 0), 0, "mesh");
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(cache.WaitForProgram(program), 0);

        EffectParameterMask mask;
        mask.Set(kCamera);
        mask.Set(kObject);
        mask.Set(kMaterialMain);
        mask.Set(kMaterialTexture0);
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(mHeap, mask);
        ASSERT_NE(group, nullptr);
        const auto cameraWords = static_cast<uint32_t>(EffectParameterGetDesc(kCamera).mSize);
        const auto objectWords = static_cast<uint32_t>(EffectParameterGetDesc(kObject).mSize);
        auto* camera = static_cast<float*>(group->AllocateConstants(*mpFrame, kCamera, cameraWords));
        auto* object = static_cast<float*>(group->AllocateConstants(*mpFrame, kObject, objectWords));
        auto* material = static_cast<float*>(group->AllocateConstants(*mpFrame, kMaterialMain, 4));
        ASSERT_TRUE(camera != nullptr && object != nullptr && material != nullptr);
        std::memset(camera, 0, cameraWords * 4);
        std::memset(object, 0, objectWords * 4);
        for (int32_t d = 0; d < 4; ++d) {
            camera[viewProjection + d * 5] = 1.0f;
        }
        for (int32_t row = 0; row < 3; ++row) {
            object[world + row * 4 + row] = 1.0f;
        }
        std::memcpy(object + diffuse, objectColour, sizeof(objectColour));
        object[alpha] = objectAlpha;
        std::memcpy(material, base, sizeof(base));
        group->SetTexture(kMaterialTexture0, mpTexture.get(), 0);
        group->MarkResourcesUsed(*mpFrame);

        FillDraw(draws[i], group, mask, program);
    }

    // The render thread's part: the frame's uploads, then each draw on a cleared target.
    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));

    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].mFeatures);
        const std::vector<Rgba8> pixels = DrawOnce(draws[i], statistics, clear);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        // A pixel in each quadrant.
        for (uint32_t y : {kSize / 4, kSize * 3 / 4}) {
            for (uint32_t x : {kSize / 4, kSize * 3 / 4}) {
                const Rgba8 sampled = cases[i].mbTextured ? texel : Rgba8{255, 255, 255, 255};
                const Rgba8 expected{Unorm(base[0] * sampled.r / 255.0f * objectColour[0]),
                                     Unorm(base[1] * sampled.g / 255.0f * objectColour[1]),
                                     Unorm(base[2] * sampled.b / 255.0f * objectColour[2]),
                                     Unorm(base[3] * sampled.a / 255.0f * objectAlpha)};
                EXPECT_TRUE(gltest::Near(pixels[y * kSize + x], expected, 2))
                    << "pixel " << x << ", " << y << ": " << gltest::Describe(pixels[y * kSize + x])
                    << " for " << gltest::Describe(expected);
            }
        }
    }
}

} // namespace

namespace {

// A size x size texture whose left half is one colour and right half another; texels holds
// the bytes until the frame has uploaded them.
std::unique_ptr<K4Texture> TexelTexture(GFXFrameContext& frame, const std::vector<Rgba8>& texels,
                                        uint32_t size);

std::unique_ptr<K4Texture> HalvesTexture(GFXFrameContext& frame, Rgba8 left, Rgba8 right, uint32_t size,
                                         std::vector<Rgba8>& texels) {
    texels.assign(size * size, Rgba8{});
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            texels[y * size + x] = x < size / 2 ? left : right;
        }
    }
    return TexelTexture(frame, texels, size);
}

// A size x size texture of texels (row 0 first), which must live until the frame uploaded them.
std::unique_ptr<K4Texture> TexelTexture(GFXFrameContext& frame, const std::vector<Rgba8>& texels,
                                        uint32_t size) {
    auto texture = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = static_cast<uint16_t>(size);
    params.mHeight = static_cast<uint16_t>(size);
    params.mMipCount = 1;
    if (!frame.UploadTexture(texture.get(), texels.data(), &params, 0, 0, size, size, eSurface_RGBA8)) {
        return nullptr;
    }
    return texture;
}

Rgba8 Mix(Rgba8 a, Rgba8 b, float t) {
    const auto channel = [t](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::lround(x + (static_cast<float>(y) - x) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

} // namespace

// The temporal resolve (FX_SceneResolve_TAA) of the engine's effects package over a picture of
// two flat halves, with no motion (a velocity of 0):
// - with last frame's picture as the history, a static picture resolves to itself;
// - a flat history of another colour lies outside the flat halves' neighbourhoods and is
//   clamped away there (the picture stays);
// - a history with the halves swapped is clamped away inside the halves too, but on the two
//   columns at the edge, whose neighbourhoods span both halves, it is within range and blends
//   in at the history's weight, 0.9.
TEST_F(GLMeshEffectTest, TheTemporalResolveKeepsAStaticPictureAndClampsTheHistory) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    constexpr uint32_t kSceneResolveTAA = 167;
    constexpr int32_t kPrevMap = 77;
    constexpr int32_t kPostInput0 = 139;
    constexpr int32_t kPostInput2 = 141;
    K4EffectCacheProgram* program = ReadyProgram(kSceneResolveTAA, "taa");
    ASSERT_NE(program, nullptr);

    const Rgba8 left{200, 40, 120, 255};
    const Rgba8 right{20, 160, 60, 255};
    const Rgba8 other{100, 250, 0, 255};
    std::vector<Rgba8> texels[4];
    std::unique_ptr<K4Texture> current = HalvesTexture(*mpFrame, left, right, kSize, texels[0]);
    std::unique_ptr<K4Texture> otherHistory = HalvesTexture(*mpFrame, right, left, kSize, texels[1]);
    std::unique_ptr<K4Texture> flatOther = HalvesTexture(*mpFrame, other, other, kSize, texels[2]);
    std::unique_ptr<K4Texture> still = HalvesTexture(*mpFrame, Rgba8{}, Rgba8{}, 1, texels[3]);
    ASSERT_TRUE(current && otherHistory && flatOther && still);

    // The full-screen triangle of the copy's vertex stage.
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));

    K4Texture* const histories[3] = {current.get(), flatOther.get(), otherHistory.get()};
    RenderDraw draws[3];
    for (int32_t i = 0; i < 3; ++i) {
        EffectParameterMask mask;
        mask.Set(kPrevMap);
        mask.Set(kPostInput0);
        mask.Set(kPostInput2);
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(mHeap, mask);
        ASSERT_NE(group, nullptr);
        group->SetTexture(kPostInput0, current.get(), 0);
        group->SetTexture(kPostInput2, still.get(), 0);
        group->SetTexture(kPrevMap, histories[i], 0);
        group->MarkResourcesUsed(*mpFrame);
        FillDraw(draws[i], group, mask, program);
    }

    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));

    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t edge = kSize / 2 - 1;
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<Rgba8> pixels = DrawOnce(draws[i], statistics, clear);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        int32_t wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const Rgba8 picture = x < kSize / 2 ? left : right;
                Rgba8 expected = picture;
                const bool atEdge = x == edge || x == edge + 1;
                if (i == 1 && atEdge) {
                    // Clamped into the two halves' range, a flat history still moves these.
                    continue;
                }
                if (i == 2 && atEdge) {
                    expected = Mix(picture, x == edge ? right : left, 0.9f);
                }
                const Rgba8 seen = pixels[y * kSize + x];
                if (!gltest::Near(seen, expected, 1) && wrong++ == 0) {
                    first = "pixel " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                            gltest::Describe(seen) + " for " + gltest::Describe(expected);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << first;
    }
}

namespace {

// What one decal program writes inside the box, per target, and how many targets its pass has.
struct DecalCase {
    uint32_t mEffectType;
    int32_t mTargets;
    Rgba8 mInside[2];
};

constexpr int32_t kDecal = 11;
constexpr int32_t kDepthMap = 79;
constexpr int32_t kNormalMap = 84;

// What a decal draw's constants hold: the camera's matrices at identity (a pixel's world point
// is (clip x, clip y, depth)), the box placed by the world rows at identity with scale 1, and
// these values.
struct DecalConstants {
    float mColour[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    float mFade = 0.5f;
    float mNormalOpacity = 0.6f;
    float mToBox[12] = {};
    float mNormalThreshold = 0.0f;
    float mDoubleSided = 0.0f;
};

// A group of a decal draw for frame: the camera, object, decal and material constants from
// values, the depth map and, when given, the normal map; mask takes its parameters.
EffectParameterGroup* DecalGroup(LinearHeap& heap, GFXFrameContext& frame, const DecalConstants& values,
                                 K4Texture* depth, K4Texture* normals, EffectParameterMask& mask) {
    for (int32_t id : {kCamera, kObject, kDecal, kMaterialMain, kDepthMap}) {
        mask.Set(id);
    }
    if (normals != nullptr) {
        mask.Set(kNormalMap);
    }
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, mask);
    const int32_t viewProjection = ConstantOffset(kCamera, "sViewProjectionMatrix");
    const int32_t inverse = ConstantOffset(kCamera, "sInvViewProjectionMatrix");
    const int32_t world = ConstantOffset(kObject, "sWorldMatrix");
    const int32_t scale = ConstantOffset(kObject, "sObjectScale");
    const int32_t alpha = ConstantOffset(kObject, "sObjectAlpha");
    const int32_t box = ConstantOffset(kDecal, "sDecalWorldToObject0");
    const int32_t normal = ConstantOffset(kDecal, "sDecalNormalOpacity");
    const int32_t threshold = ConstantOffset(kDecal, "sDecalNormalThreshold");
    const int32_t doubleSided = ConstantOffset(kDecal, "sDecalDoubleSided");
    if (group == nullptr || viewProjection < 0 || inverse < 0 || world < 0 || scale < 0 || alpha < 0 ||
        box < 0 || normal < 0 || threshold < 0 || doubleSided < 0) {
        return nullptr;
    }
    const auto cameraWords = static_cast<uint32_t>(EffectParameterGetDesc(kCamera).mSize);
    const auto objectWords = static_cast<uint32_t>(EffectParameterGetDesc(kObject).mSize);
    const auto decalWords = static_cast<uint32_t>(EffectParameterGetDesc(kDecal).mSize);
    auto* camera = static_cast<float*>(group->AllocateConstants(frame, kCamera, cameraWords));
    auto* object = static_cast<float*>(group->AllocateConstants(frame, kObject, objectWords));
    auto* decal = static_cast<float*>(group->AllocateConstants(frame, kDecal, decalWords));
    auto* material = static_cast<float*>(group->AllocateConstants(frame, kMaterialMain, 4));
    if (camera == nullptr || object == nullptr || decal == nullptr || material == nullptr) {
        return nullptr;
    }
    std::memset(camera, 0, cameraWords * 4);
    std::memset(object, 0, objectWords * 4);
    std::memset(decal, 0, decalWords * 4);
    for (int32_t d = 0; d < 4; ++d) {
        camera[viewProjection + d * 5] = 1.0f;
        camera[inverse + d * 5] = 1.0f;
    }
    for (int32_t row = 0; row < 3; ++row) {
        object[world + row * 4 + row] = 1.0f;
        object[scale + row] = 1.0f;
    }
    object[alpha] = values.mFade;
    std::memcpy(decal + box, values.mToBox, sizeof(values.mToBox));
    decal[normal] = values.mNormalOpacity;
    decal[threshold] = values.mNormalThreshold;
    decal[doubleSided] = values.mDoubleSided;
    std::memcpy(material, values.mColour, sizeof(values.mColour));
    group->SetTexture(kDepthMap, depth, 0);
    if (normals != nullptr) {
        group->SetTexture(kNormalMap, normals, 0);
    }
    group->MarkResourcesUsed(frame);
    return group;
}

} // namespace

// The decal effects of the flat-colour material (key 0) in the engine's effects package: the
// G-buffer (5), emissive (6) and glow (7) programs over a screen whose depth, read from a
// hand-made depth map, is 128/255 on the left half and 230/255 on the right. With the camera's
// matrices at identity a pixel's world point is (clip x, clip y, depth); the decal box is
// |x| <= 0.5, |y| <= 0.5, 0.25 <= z <= 0.75 (world-to-box rows 2x, 2y, 4z - 2), so only the
// left half of the middle square lies inside. There each program writes its pass's values
// (colour (0.8, 0.4, 0.2), fade 0.5, normal opacity 0.6, box axis +z); everywhere else it
// discards and the cleared colour stays. No normal map is bound: no surface has a normal, so
// the threshold (0 here) turns nothing away.
TEST_F(GLMeshEffectTest, TheDecalProgramsDrawOnlyWhereTheSceneLiesInsideTheBox) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());

    DecalConstants values;
    const float toBox[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, -2};
    std::memcpy(values.mToBox, toBox, sizeof(toBox));
    const float opacity = values.mFade * values.mNormalOpacity;
    const DecalCase cases[] = {
        {5,
         2,
         {{Unorm(0.4f), Unorm(0.2f), Unorm(0.1f), Unorm(0.5f)},
          {Unorm(0.5f * opacity), Unorm(0.5f * opacity), Unorm(opacity), Unorm(opacity)}}},
        {6, 1, {{Unorm(0.8f), Unorm(0.4f), Unorm(0.2f), Unorm(0.5f)}, {}}},
        {7, 1, {{Unorm(0.8f), 0, 0, Unorm(0.5f)}, {}}},
    };

    std::vector<Rgba8> depthTexels;
    std::unique_ptr<K4Texture> depth =
        HalvesTexture(*mpFrame, Rgba8{128, 0, 0, 255}, Rgba8{230, 0, 0, 255}, kSize, depthTexels);
    ASSERT_TRUE(depth);

    // A triangle over the target (the box stage scales it by the object scale, here 1).
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(false));

    RenderDraw draws[3];
    for (int32_t i = 0; i < 3; ++i) {
        K4EffectCacheProgram* program = ReadyProgram(cases[i].mEffectType, "decal");
        ASSERT_NE(program, nullptr) << cases[i].mEffectType;
        EffectParameterMask mask;
        EffectParameterGroup* group = DecalGroup(mHeap, *mpFrame, values, depth.get(), nullptr, mask);
        ASSERT_NE(group, nullptr);
        FillDraw(draws[i], group, mask, program);
    }

    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));

    Target targets[2] = {MakeTarget(), MakeTarget()};
    const GFXView views[2] = {targets[0].mView, targets[1].mView};
    GFXPlatformContext& context = *GFXPlatformContext::Get();
    SetFullViewport();
    ProgramBindingState binding(context, 1, 1);
    EffectPassContext pass;
    pass.mpBinding = &binding;
    pass.mpStatistics = &statistics;
    const float clear[4] = {0.2f, 0.6f, 0.4f, 1.0f};
    const Rgba8 cleared{Unorm(clear[0]), Unorm(clear[1]), Unorm(clear[2]), Unorm(clear[3])};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].mEffectType);
        const int32_t count = cases[i].mTargets;
        context.SetRenderTargets(views, static_cast<uint32_t>(count), {});
        for (int32_t t = 0; t < count; ++t) {
            Device().ClearRenderTarget(views[t], clear);
        }
        ASSERT_EQ(EffectDraw::ExecuteDraw(draws[i], pass), eEffectDraw_Success);
        for (int32_t t = 0; t < count; ++t) {
            SCOPED_TRACE(t);
            const std::vector<Rgba8> pixels = ReadPixels(targets[t].mTexture);
            ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
            int32_t wrong = 0;
            int32_t inside = 0;
            std::string first;
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    const bool in = x >= kSize / 4 && x < kSize / 2 && y >= kSize / 4 && y < kSize * 3 / 4;
                    inside += in ? 1 : 0;
                    const Rgba8 expected = in ? cases[i].mInside[t] : cleared;
                    const Rgba8 seen = pixels[y * kSize + x];
                    if (!gltest::Near(seen, expected, 2) && wrong++ == 0) {
                        first = "pixel " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                                gltest::Describe(seen) + " for " + gltest::Describe(expected);
                    }
                }
            }
            EXPECT_EQ(inside, static_cast<int32_t>(kSize * kSize / 8));
            EXPECT_EQ(wrong, 0) << first;
        }
    }
    context.UnbindAll();
    for (Target& target : targets) {
        Device().Release(target.mView);
        Device().Release(target.mTexture);
    }
}

// The decal's normal threshold and double-sided switch, through the emissive program (6) over a
// flat depth of 128/255 and a hand-made normal map (n / 2 + 1/2) of six bands two columns wide
// across the box (|x| <= 0.75, |y| <= 0.5, world-to-box rows 4x/3, 2y, 4z - 2; axis +z): a face
// towards the axis (cosine 1), one turned 45 degrees (0.71), one turned 80 degrees (0.17), a
// back face (-1), a back face turned 45 degrees (-0.71) and a texel of zero (no normal). With a
// threshold of 60 degrees (cosine 0.5) the first two take the decal and the 80-degree face does
// not; the back faces take it only when double-sided; the texel without a normal always; a
// threshold of 200 degrees (cosine -1) lets every face take it.
TEST_F(GLMeshEffectTest, TheDecalSkipsFacesPastItsThresholdAndBackFacesUnlessDoubleSided) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());

    const auto encode = [](float x, float z) {
        return Rgba8{Unorm(x * 0.5f + 0.5f), Unorm(0.5f), Unorm(z * 0.5f + 0.5f), 255};
    };
    const float s45 = std::sqrt(0.5f);
    const Rgba8 bands[6] = {encode(0.0f, 1.0f),  encode(s45, s45),  encode(0.98481f, 0.17365f),
                            encode(0.0f, -1.0f), encode(s45, -s45), Rgba8{0, 0, 0, 0}};
    std::vector<Rgba8> normalTexels(kSize * kSize, encode(0.0f, 1.0f));
    std::vector<Rgba8> depthTexels(kSize * kSize, Rgba8{128, 0, 0, 255});
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 2; x < kSize - 2; ++x) {
            normalTexels[y * kSize + x] = bands[(x - 2) / 2];
        }
    }
    std::unique_ptr<K4Texture> depth = TexelTexture(*mpFrame, depthTexels, kSize);
    std::unique_ptr<K4Texture> normals = TexelTexture(*mpFrame, normalTexels, kSize);
    ASSERT_TRUE(depth && normals);
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(false));

    struct Case {
        float mThreshold;
        bool mbDoubleSided;
        bool mTaken[6];
    };
    const Case cases[] = {
        {0.5f, false, {true, true, false, false, false, true}},
        {0.5f, true, {true, true, false, true, true, true}},
        {-1.0f, false, {true, true, true, true, true, true}},
    };
    K4EffectCacheProgram* program = ReadyProgram(6, "decal");
    ASSERT_NE(program, nullptr);
    RenderDraw draws[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        DecalConstants values;
        const float toBox[12] = {4.0f / 3.0f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, -2};
        std::memcpy(values.mToBox, toBox, sizeof(toBox));
        values.mNormalThreshold = cases[i].mThreshold;
        values.mDoubleSided = cases[i].mbDoubleSided ? 1.0f : 0.0f;
        EffectParameterMask mask;
        EffectParameterGroup* group = DecalGroup(mHeap, *mpFrame, values, depth.get(), normals.get(), mask);
        ASSERT_NE(group, nullptr);
        FillDraw(draws[i], group, mask, program);
    }

    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));
    const float clear[4] = {0.2f, 0.6f, 0.4f, 1.0f};
    const Rgba8 cleared{Unorm(clear[0]), Unorm(clear[1]), Unorm(clear[2]), Unorm(clear[3])};
    const Rgba8 decal{Unorm(0.8f), Unorm(0.4f), Unorm(0.2f), Unorm(0.5f)};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::vector<Rgba8> pixels = DrawOnce(draws[i], statistics, clear);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inBox = x >= 2 && x < kSize - 2;
            const bool taken = inBox && cases[i].mTaken[(x - 2) / 2];
            for (uint32_t y : {kSize / 4, kSize / 2, kSize * 3 / 4 - 1, kSize / 4 - 1}) {
                const bool in = taken && y >= kSize / 4 && y < kSize * 3 / 4;
                const Rgba8 seen = pixels[y * kSize + x];
                EXPECT_TRUE(gltest::Near(seen, in ? decal : cleared, 2))
                    << "pixel " << x << ", " << y << ": " << gltest::Describe(seen);
            }
        }
    }
}

// FX_GBufferResolve (42) of the engine's effects package: a hand-made depth map whose column x
// holds the depth x x 17 / 255 (0 at the left, 1 at the right), resolved with a camera of near
// 0.5 and far 100 into a 32-bit float target, reads back as the view distance the projection
// gives that depth: near x far / (far - d (far - near)) with normal depth, near x far / (near +
// d (far - near)) with inverted depth (the camera's unprojection constants say which); so the
// near plane's depth reads near and the far plane's far.
TEST_F(GLMeshEffectTest, TheGBufferResolveWritesTheViewDistanceOfEachDepth) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    constexpr uint32_t kGBufferResolve = 42;
    constexpr int32_t kPostInput0 = 139;
    K4EffectCacheProgram* program = ReadyProgram(kGBufferResolve, "resolve");
    ASSERT_NE(program, nullptr);

    std::vector<Rgba8> texels(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            texels[y * kSize + x] = Rgba8{static_cast<uint8_t>(x * 17), 0, 0, 255};
        }
    }
    auto depth = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = static_cast<uint16_t>(kSize);
    params.mHeight = static_cast<uint16_t>(kSize);
    params.mMipCount = 1;
    ASSERT_TRUE(
        mpFrame->UploadTexture(depth.get(), texels.data(), &params, 0, 0, kSize, kSize, eSurface_RGBA8));

    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));

    const double nearPlane = 0.5;
    const double farPlane = 100.0;
    const int32_t far = ConstantOffset(kCamera, "sCameraFar");
    const int32_t unproject = ConstantOffset(kCamera, "sUnprojectDepthParam");
    ASSERT_TRUE(far >= 0 && unproject >= 0);
    RenderDraw draws[2];
    for (int32_t inverted = 0; inverted < 2; ++inverted) {
        EffectParameterMask mask;
        mask.Set(kCamera);
        mask.Set(kPostInput0);
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(mHeap, mask);
        ASSERT_NE(group, nullptr);
        const auto cameraWords = static_cast<uint32_t>(EffectParameterGetDesc(kCamera).mSize);
        auto* camera = static_cast<float*>(group->AllocateConstants(*mpFrame, kCamera, cameraWords));
        ASSERT_NE(camera, nullptr);
        std::memset(camera, 0, cameraWords * 4);
        const double range = farPlane - nearPlane;
        camera[far] = static_cast<float>(farPlane);
        camera[unproject] = static_cast<float>(inverted ? 1.0 - farPlane / range : farPlane / range);
        camera[unproject + 1] = static_cast<float>(inverted ? nearPlane / range : -nearPlane / range);
        group->SetTexture(kPostInput0, depth.get(), 0);
        group->MarkResourcesUsed(*mpFrame);
        FillDraw(draws[inverted], group, mask, program);
    }

    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));

    Target target = MakeTarget(GFXFormat::R32F);
    GFXPlatformContext& context = *GFXPlatformContext::Get();
    context.SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    ProgramBindingState binding(context, 1, 1);
    EffectPassContext pass;
    pass.mpBinding = &binding;
    pass.mpStatistics = &statistics;
    const float clear[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    for (int32_t inverted = 0; inverted < 2; ++inverted) {
        SCOPED_TRACE(inverted);
        Device().ClearRenderTarget(target.mView, clear);
        ASSERT_EQ(EffectDraw::ExecuteDraw(draws[inverted], pass), eEffectDraw_Success);
        const std::vector<uint8_t> read = ReadBack(target.mTexture, GFXFormat::R32F);
        ASSERT_EQ(read.size(), size_t{kSize} * kSize * 4);
        for (uint32_t y : {0u, kSize / 2, kSize - 1}) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const double d = x * 17 / 255.0;
                const double expected = inverted
                                            ? nearPlane * farPlane / (nearPlane + d * (farPlane - nearPlane))
                                            : nearPlane * farPlane / (farPlane - d * (farPlane - nearPlane));
                float seen = 0.0f;
                std::memcpy(&seen, read.data() + (y * kSize + x) * 4, 4);
                EXPECT_NEAR(seen, expected, expected * 1e-4) << "pixel " << x << ", " << y;
            }
        }
    }
    context.UnbindAll();
    Device().Release(target.mView);
    Device().Release(target.mTexture);
}

namespace {

constexpr int32_t kPost = 14;
constexpr int32_t kPostInput0 = 139;
constexpr float kClearToZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The depth-of-field constants of the tests below: distances in units of the far clip, which
// is 1 (near clip 0, depth range 1), so a depth texel's value is its distance.
struct DofConstants {
    float mNear = 0.3f;
    float mNearRamp = 5.0f; // a ramp of 0.2
    float mNearMax = 0.8f;
    float mFar = 0.6f;
    float mFarRamp = 4.0f; // a ramp of 0.25
    float mFarMax = 0.5f;
    float mReach = 0.0f;
};

// A further texture of a post draw: its parameter id and the texture.
struct PostTexture {
    int32_t mId;
    K4Texture* mpTexture;
};

// A group of a post draw for frame: BufferPost from values, the first post input and the
// further textures.
EffectParameterGroup* DofGroup(LinearHeap& heap, GFXFrameContext& frame, const DofConstants& values,
                               K4Texture* input, EffectParameterMask& mask,
                               std::initializer_list<PostTexture> textures = {}) {
    mask.Set(kPost);
    mask.Set(kPostInput0);
    for (const PostTexture& texture : textures) {
        mask.Set(texture.mId);
    }
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, mask);
    const auto words = static_cast<uint32_t>(EffectParameterGetDesc(kPost).mSize);
    auto* post =
        group != nullptr ? static_cast<float*>(group->AllocateConstants(frame, kPost, words)) : nullptr;
    if (post == nullptr) {
        return nullptr;
    }
    std::memset(post, 0, words * 4);
    const std::pair<const char*, float> named[] = {{"sDepthOfFieldNear", values.mNear},
                                                   {"sDepthOfFieldNearRamp", values.mNearRamp},
                                                   {"sDepthOfFieldNearMax", values.mNearMax},
                                                   {"sDepthOfFieldFar", values.mFar},
                                                   {"sDepthOfFieldFarRamp", values.mFarRamp},
                                                   {"sDepthOfFieldFarMax", values.mFarMax},
                                                   {"sZNearClip", 0.0f},
                                                   {"sZRange", 1.0f},
                                                   {"sDofMaxCocRadiusPixels", values.mReach}};
    for (const auto& [name, value] : named) {
        const int32_t offset = ConstantOffset(kPost, name);
        if (offset < 0) {
            return nullptr;
        }
        post[offset] = value;
    }
    group->SetTexture(kPostInput0, input, 0);
    for (const PostTexture& texture : textures) {
        group->SetTexture(texture.mId, texture.mpTexture, 0);
    }
    group->MarkResourcesUsed(frame);
    return group;
}

} // namespace

// FX_NewDepthOfFieldPrepareHalf (128) over a hand-made 32 x 32 colour-and-depth picture: each
// output texel is the mean of its 2 x 2 block's colour (texels alternate red 0 and 200 across,
// green 0 and 100 down: a mean of (100, 50, 50)) and, in alpha, 0.5 + 0.5 (far - near) at the
// block's nearest depth d (column x of blocks holds 16 x / 255 at its top-left texel, 40/255
// more at the other three): near = clamp((0.3 - d) 5, 0, 1) 0.8, far = clamp((d - 0.6) 4, 0,
// 1) 0.5.
TEST_F(GLMeshEffectTest, TheDepthOfFieldPrepareHalvesTheColourAndNotesTheNearestBlur) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    constexpr uint32_t kInput = kSize * 2;
    std::vector<Rgba8> texels(kInput * kInput);
    for (uint32_t y = 0; y < kInput; ++y) {
        for (uint32_t x = 0; x < kInput; ++x) {
            const uint32_t depth = (x / 2) * 16 + ((x % 2 == 0 && y % 2 == 0) ? 0 : 40);
            texels[y * kInput + x] =
                Rgba8{static_cast<uint8_t>((x % 2) * 200), static_cast<uint8_t>((y % 2) * 100), 50,
                      static_cast<uint8_t>(std::min(depth, 255u))};
        }
    }
    std::unique_ptr<K4Texture> input = TexelTexture(*mpFrame, texels, kInput);
    ASSERT_TRUE(input);
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));
    K4EffectCacheProgram* program = ReadyProgram(128, "dof");
    ASSERT_NE(program, nullptr);
    const DofConstants values;
    EffectParameterMask mask;
    EffectParameterGroup* group = DofGroup(mHeap, *mpFrame, values, input.get(), mask);
    ASSERT_NE(group, nullptr);
    RenderDraw draw;
    FillDraw(draw, group, mask, program);
    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));
    const std::vector<Rgba8> pixels = DrawOnce(draw, statistics, kClearToZero);
    ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
    for (uint32_t x = 0; x < kSize; ++x) {
        const double d = x * 16 / 255.0;
        const double nearAmount = std::clamp((0.3 - d) * 5.0, 0.0, 1.0) * 0.8;
        const double farAmount = std::clamp((d - 0.6) * 4.0, 0.0, 1.0) * 0.5;
        const Rgba8 expected{100, 50, 50, Unorm(static_cast<float>(0.5 + 0.5 * (farAmount - nearAmount)))};
        for (uint32_t y : {0u, kSize / 2, kSize - 1}) {
            const Rgba8 seen = pixels[y * kSize + x];
            EXPECT_TRUE(gltest::Near(seen, expected, 2))
                << "pixel " << x << ", " << y << ": " << gltest::Describe(seen) << " for "
                << gltest::Describe(expected);
        }
    }
}

// The horizontal near (133) and far (134) blurs over a hand-made half picture whose red rises
// 15/255 a column, with the near blur everywhere left of column 8 (alpha 0: near amount 1) and
// the far blur from there on (alpha 1: far amount 1), gathering 2 texels either side: a layer's
// colour at column x is the mean red of the taps x - 2 .. x + 2 (clamped to the picture) its
// own blur covers, its alpha the share of the five taps it covers.
TEST_F(GLMeshEffectTest, TheDepthOfFieldBlursGatherEachLayersOwnTexels) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    std::vector<Rgba8> texels(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            texels[y * kSize + x] =
                Rgba8{static_cast<uint8_t>(x * 15), 0, 0, static_cast<uint8_t>(x < 8 ? 0 : 255)};
        }
    }
    std::unique_ptr<K4Texture> input = TexelTexture(*mpFrame, texels, kSize);
    ASSERT_TRUE(input);
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));
    DofConstants values;
    values.mReach = 2.0f;
    const uint32_t effects[2] = {133, 134};
    RenderDraw draws[2];
    for (int32_t i = 0; i < 2; ++i) {
        K4EffectCacheProgram* program = ReadyProgram(effects[i], "dof");
        ASSERT_NE(program, nullptr) << effects[i];
        EffectParameterMask mask;
        EffectParameterGroup* group = DofGroup(mHeap, *mpFrame, values, input.get(), mask);
        ASSERT_NE(group, nullptr);
        FillDraw(draws[i], group, mask, program);
    }
    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(effects[i]);
        const bool far = i == 1;
        const std::vector<Rgba8> pixels = DrawOnce(draws[i], statistics, kClearToZero);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        for (int32_t x = 0; x < static_cast<int32_t>(kSize); ++x) {
            double sum = 0.0;
            int32_t covered = 0;
            for (int32_t tap = x - 2; tap <= x + 2; ++tap) {
                const int32_t at = std::clamp(tap, 0, static_cast<int32_t>(kSize) - 1);
                if ((at >= 8) == far) {
                    sum += at * 15;
                    ++covered;
                }
            }
            const Rgba8 expected{static_cast<uint8_t>(covered > 0 ? std::lround(sum / covered) : 0), 0, 0,
                                 Unorm(static_cast<float>(covered) / 5.0f)};
            const Rgba8 seen = pixels[(kSize / 2) * kSize + static_cast<uint32_t>(x)];
            EXPECT_TRUE(gltest::Near(seen, expected, 2))
                << "column " << x << ": " << gltest::Describe(seen) << " for " << gltest::Describe(expected);
        }
    }
}

// FX_PostColor (35) with the depth of field (separate blurs, medium quality) over hand-made
// pictures: the merged colour's red rises 15/255 a column; its left half lies in focus (depth
// 0.4, between the near distance 0.3 and the far one 0.6), its right half far (depth 1: a far
// amount of clamp((1 - 0.6) 4, 0, 1) 0.5 = 0.5). The far blur is green with full coverage but
// in the last four rows, where nothing far was gathered (alpha 0); the near blur is blue with
// coverage 128/255 in the first four rows and none elsewhere. So each pixel is its sharp colour,
// mixed half-way to the far blur on the right half where it has coverage, then mixed to the near
// blur by its coverage.
TEST_F(GLMeshEffectTest, TheFinalColourMixesTheFarBlurByDepthAndTheNearBlurByCoverage) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    std::vector<Rgba8> merged(kSize * kSize);
    std::vector<Rgba8> farBlur(kSize * kSize);
    std::vector<Rgba8> nearBlur(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            merged[y * kSize + x] =
                Rgba8{static_cast<uint8_t>(x * 15), 0, 0, static_cast<uint8_t>(x < 8 ? 102 : 255)};
            farBlur[y * kSize + x] = Rgba8{0, 200, 0, static_cast<uint8_t>(y < kSize - 4 ? 255 : 0)};
            nearBlur[y * kSize + x] = Rgba8{0, 0, 200, static_cast<uint8_t>(y < 4 ? 128 : 0)};
        }
    }
    std::unique_ptr<K4Texture> mergedTexture = TexelTexture(*mpFrame, merged, kSize);
    std::unique_ptr<K4Texture> farTexture = TexelTexture(*mpFrame, farBlur, kSize);
    std::unique_ptr<K4Texture> nearTexture = TexelTexture(*mpFrame, nearBlur, kSize);
    ASSERT_TRUE(mergedTexture && farTexture && nearTexture);
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));
    // POST_NEW_DEPTH_OF_FIELD, its medium quality and the separate blurs.
    const uint32_t features[2] = {0x4000000u | 0x10000000u | 0x40000000u, 0};
    K4EffectCache& cache = *K4EffectCache::Get();
    K4EffectCacheProgram* program =
        cache.GetProgram(mpFrame, 1, cache.GetEffect(35, features, 0, 0), 0, "post colour");
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(cache.WaitForProgram(program), 0);
    constexpr int32_t kNewDofNearV = 98;
    constexpr int32_t kNewDofFarV1x = 100;
    EffectParameterMask mask;
    EffectParameterGroup* group =
        DofGroup(mHeap, *mpFrame, DofConstants(), mergedTexture.get(), mask,
                 {{kNewDofNearV, nearTexture.get()}, {kNewDofFarV1x, farTexture.get()}});
    ASSERT_NE(group, nullptr);
    RenderDraw draw;
    FillDraw(draw, group, mask, program);
    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));
    const std::vector<Rgba8> pixels = DrawOnce(draw, statistics, kClearToZero);
    ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
    // The triangle's texture coordinates put texture row 0 at the bottom of the picture read back.
    for (uint32_t row : {0u, 3u, 4u, 8u, 11u, 12u, 15u}) {
        const uint32_t y = kSize - 1 - row;
        for (uint32_t x = 0; x < kSize; ++x) {
            double r = x * 15 / 255.0;
            double g = 0.0;
            double b = 0.0;
            if (x >= 8 && row < kSize - 4) {
                r *= 0.5;
                g = 0.5 * 200 / 255.0;
            }
            if (row < 4) {
                const double t = 128 / 255.0;
                r *= 1.0 - t;
                g *= 1.0 - t;
                b = t * 200 / 255.0;
            }
            const Rgba8 expected{Unorm(static_cast<float>(r)), Unorm(static_cast<float>(g)),
                                 Unorm(static_cast<float>(b)), 255};
            const Rgba8 seen = pixels[y * kSize + x];
            EXPECT_TRUE(gltest::Near(seen, expected, 2))
                << "texel " << x << ", " << row << ": " << gltest::Describe(seen) << " for "
                << gltest::Describe(expected);
        }
    }
}

namespace {

// The device shader of a compute program's pass 0 and its thread-group size.
GFXShader ComputeShaderOf(K4EffectCacheProgram* program, uint32_t& groupX, uint32_t& groupY) {
    if (program == nullptr || program->mpPasses == nullptr || program->mpPasses[0].mpShaders[0] == nullptr ||
        program->mpPasses[0].mpShaders[0]->mpPlatformShader == nullptr) {
        return {};
    }
    groupX = program->mpPasses[0].mGroupSize[0];
    groupY = program->mpPasses[0].mGroupSize[1];
    return program->mpPasses[0].mpShaders[0]->mpPlatformShader->GetShader();
}

} // namespace

// The depth reduction's levels of the engine's effects package over a 200 x 72 linear depth
// (view distances 5 + x / 100 + y / 10, with 2.5 at (123, 45) and 250 at (7, 66)): the first
// level (8 x 8 groups) writes 25 x 9 ranges into an RG16 target, a further level 4 x 2, and
// the final level the range buffer: the minimum 2.5 and maximum 250, last frame's range from
// the previous range buffer, then zeros. The levels carry distances in 16 bits as z / (z + 1),
// the minimum rounded down and the maximum up: the range read back holds the true one and lies
// within one 16-bit step of it, (z + 1)^2 / 65535 (2e-4 at 2.5, 0.97 at 250). The first level's
// image sits at slot 74, past llvmpipe's image units: the device moves it onto one of them.
TEST_F(GLMeshEffectTest, TheDepthReductionLevelsReduceALinearDepthToItsRange) {
    LoadEffectsPackage();
    uint32_t groups[3][2] = {};
    const GFXShader first =
        ComputeShaderOf(ReadyProgram(204, "ComputeDepthReduction"), groups[0][0], groups[0][1]);
    const GFXShader further =
        ComputeShaderOf(ReadyProgram(206, "ComputeDepthReduction"), groups[1][0], groups[1][1]);
    const GFXShader last =
        ComputeShaderOf(ReadyProgram(207, "ComputeDepthReduction"), groups[2][0], groups[2][1]);
    ASSERT_TRUE(first && further && last);
    for (const auto& group : groups) {
        ASSERT_EQ(group[0], 8u);
        ASSERT_EQ(group[1], 8u);
    }

    constexpr uint32_t kWidth = 200;
    constexpr uint32_t kHeight = 72;
    std::vector<float> depth(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            depth[y * kWidth + x] = 5.0f + static_cast<float>(x) / 100.0f + static_cast<float>(y) / 10.0f;
        }
    }
    depth[45 * kWidth + 123] = 2.5f;
    depth[66 * kWidth + 7] = 250.0f;
    GFXTextureDesc source;
    source.mFormat = GFXFormat::R32F;
    source.mWidth = kWidth;
    source.mHeight = kHeight;
    source.mBindFlags = eGFXBind_ShaderResource;
    const GFXSubresourceData texels{depth.data(), kWidth * 4, 0};
    const GFXTexture sourceTexture = Device().CreateTexture(source, &texels);
    const GFXView sourceView = Device().CreateTextureView(sourceTexture, GFXViewDesc{});
    // The levels' targets as the stage sizes them: ceil(200 / 8) x ceil(72 / 8), then 4 x 2.
    GFXTexture levelTextures[2];
    GFXView levelReads[2];
    GFXView levelWrites[2];
    const uint32_t levelSizes[2][2] = {{25, 9}, {4, 2}};
    for (int32_t i = 0; i < 2; ++i) {
        GFXTextureDesc level;
        level.mFormat = GFXFormat::RG16;
        level.mWidth = levelSizes[i][0];
        level.mHeight = levelSizes[i][1];
        level.mBindFlags = eGFXBind_ShaderResource | eGFXBind_UnorderedAccess;
        levelTextures[i] = Device().CreateTexture(level, nullptr);
        levelReads[i] = Device().CreateTextureView(levelTextures[i], GFXViewDesc{});
        GFXViewDesc write;
        write.mKind = GFXViewKind::UnorderedAccess;
        levelWrites[i] = Device().CreateTextureView(levelTextures[i], write);
        ASSERT_TRUE(levelReads[i] && levelWrites[i]);
    }
    GFXBufferDesc rangeDesc;
    rangeDesc.mByteSize = 24;
    rangeDesc.mbRawViews = true;
    rangeDesc.mBindFlags = eGFXBind_ShaderResource | eGFXBind_UnorderedAccess;
    const float previousWords[6] = {3.0f, 40.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float zero[6] = {};
    const GFXBuffer previous = Device().CreateBuffer(rangeDesc, previousWords);
    const GFXBuffer range = Device().CreateBuffer(rangeDesc, zero);
    GFXViewDesc words;
    words.mViewFormat = 39;
    const GFXView previousView = Device().CreateBufferView(previous, words);
    words.mKind = GFXViewKind::UnorderedAccess;
    const GFXView rangeView = Device().CreateBufferView(range, words);
    ASSERT_TRUE(sourceView && previousView && rangeView);

    // The slots the programs' parameters own: sPostInput0 78, sPostOutput0 74 (written), the
    // range buffers at 91 + 8 (written) and 91 + 9.
    const auto dispatch = [&](GFXShader shader, GFXView input, GFXView output, uint32_t width,
                              uint32_t height) {
        Device().SetShader(GFXShaderStage::Compute, shader);
        Device().SetShaderResource(GFXShaderStage::Compute, 78, input);
        if (output) {
            Device().SetUnorderedAccess(GFXShaderStage::Compute, 74, output);
        } else {
            Device().SetUnorderedAccess(GFXShaderStage::Compute, 99, rangeView);
            Device().SetShaderResource(GFXShaderStage::Compute, 100, previousView);
        }
        Device().Dispatch((width + 7) / 8, (height + 7) / 8, 1);
        Device().SetShaderResource(GFXShaderStage::Compute, 78, {});
        Device().SetUnorderedAccess(GFXShaderStage::Compute, output ? 74 : 99, {});
    };
    dispatch(first, sourceView, levelWrites[0], kWidth, kHeight);
    dispatch(further, levelReads[0], levelWrites[1], 25, 9);
    dispatch(last, levelReads[1], {}, 4, 2);

    GFXBufferDesc stagingDesc;
    stagingDesc.mByteSize = 24;
    stagingDesc.mUsage = GFXUsage::Staging;
    const GFXBuffer staging = Device().CreateBuffer(stagingDesc, nullptr);
    Device().CopyBuffer(staging, range);
    float result[6] = {};
    GFXMapped mapped;
    ASSERT_TRUE(Device().Map(staging, GFXMapMode::Read, mapped));
    std::memcpy(result, mapped.mpData, sizeof result);
    Device().Unmap(staging);
    const auto step = [](float z) { return (z + 1.0f) * (z + 1.0f) / 65535.0f; };
    EXPECT_LE(result[0], 2.5f);
    EXPECT_GE(result[0], 2.5f - step(2.5f));
    EXPECT_GE(result[1], 250.0f);
    EXPECT_LE(result[1], 250.0f + step(250.0f));
    EXPECT_EQ(result[2], 3.0f);
    EXPECT_EQ(result[3], 40.0f);
    EXPECT_EQ(result[4], 0.0f);
    EXPECT_EQ(result[5], 0.0f);

    for (GFXView view : {sourceView, levelReads[0], levelReads[1], levelWrites[0], levelWrites[1],
                         previousView, rangeView}) {
        Device().Release(view);
    }
    for (GFXTexture texture : {sourceTexture, levelTextures[0], levelTextures[1]}) {
        Device().Release(texture);
    }
    for (GFXBuffer buffer : {previous, range, staging}) {
        Device().Release(buffer);
    }
}

namespace {

// One run of the bokeh programs: the sprite form (six vertices the compute writes, or with
// BOKEH_GS one point the raster's geometry stage expands), the pattern (white, or the 3 x 3
// kBokehPattern), the falloff, and the chromatic aberration offsets (each channel's, in
// half-widths of the sprite, x right and y up the screen; any non-zero one picks the
// BOKEH_ABERRATION raster).
struct BokehRun {
    const char* mpName = "";
    bool mbPoints = false;
    bool mbPattern = false;
    float mFalloff = 0.0f;
    float mOffsetsX[3] = {};
    float mOffsetsY[3] = {};
};

// The bokeh picture of the runs: 64 x 32, the one bright pixel and its colour, the sprite's
// half-width in pixels and its area, and the corner of the scene lying in front of the sprite.
constexpr uint32_t kBokehWidth = 64;
constexpr uint32_t kBokehHeight = 32;
constexpr uint32_t kBrightX = 20;
constexpr uint32_t kBrightY = 10;
constexpr float kBright[3] = {8.0f, 4.0f, 2.0f};
constexpr float kSpriteHalfWidth = 4.25f;
constexpr float kSpriteArea = (2.0f * kSpriteHalfWidth) * (2.0f * kSpriteHalfWidth);

// A pattern of nine red levels, row 0 at the top, sampled at the nearest texel: a sprite shows
// its top-left texel in its top-left third.
constexpr uint8_t kBokehPattern[3][3] = {{255, 235, 215}, {195, 175, 155}, {135, 115, 95}};

bool BokehHidden(uint32_t x, uint32_t y) {
    return x <= 17 && y <= 9;
}

// What channel c of pixel (x, y) of the bokeh target holds after run: the bright pixel's
// channel spread over the sprite's area, where the channel's square (about the pixel's centre
// moved by the channel's offset times the half-width, up the screen being up the rows) covers
// the pixel's centre, times the falloff's weight max(1 - falloff x |corner|, 0) at the corner
// (the centre's place in the square, -1 to 1 on each axis, y up), times the pattern's red at
// (0.5 + 0.5 x, 0.5 - 0.5 y) of it; nothing where the scene lies in front. (No pixel centre of
// the runs falls on a border of the pattern's thirds.)
float ExpectedBokeh(const BokehRun& run, int32_t c, uint32_t x, uint32_t y) {
    if (BokehHidden(x, y)) {
        return 0.0f;
    }
    const double centreX = kBrightX + 0.5 + run.mOffsetsX[c] * double{kSpriteHalfWidth};
    const double centreY = kBrightY + 0.5 - run.mOffsetsY[c] * double{kSpriteHalfWidth};
    const double u = (x + 0.5 - centreX) / kSpriteHalfWidth;
    const double v = (centreY - (y + 0.5)) / kSpriteHalfWidth;
    if (std::fabs(u) > 1.0 || std::fabs(v) > 1.0) {
        return 0.0f;
    }
    double weight = std::fmax(1.0 - run.mFalloff * std::sqrt(u * u + v * v), 0.0);
    if (run.mbPattern) {
        const auto third = [](double t) { return std::min(static_cast<int32_t>(std::floor(t * 3.0)), 2); };
        weight *= kBokehPattern[third(0.5 - 0.5 * v)][third(0.5 + 0.5 * u)] / 255.0;
    }
    return static_cast<float>(kBright[c] * weight / kSpriteArea);
}

} // namespace

class GLBokehTest : public GLMeshEffectTest {
protected:
    // Runs the bokeh programs of the engine's effects package over the picture: the argument
    // clear (188), the sprite compute (208, with BOKEH_GS for points) and the sprites' draw (209,
    // depth-tested, with BOKEH_GS and BOKEH_ABERRATION as run asks) through the arguments the
    // compute counted. Of the HDR colour only pixel (20, 10) is bright, (8, 4, 2): luminance
    // 0.2126 x 8 + 0.7152 x 4 + 0.0722 x 2 = 4.70, above the brightness threshold 1 and the mean
    // of its neighbours two pixels out (0) by more than the delta threshold 0.5; pixel (50, 20),
    // (0.5, 0.5, 0.5), stays below the brightness threshold. The half-size picture's alpha is 1
    // (all far blur: blur 1, above the blur threshold 0.5), so the sprite's half width is the
    // largest size, 4.25 / 64 of the width: 4.25 pixels each way from the pixel's centre
    // (20.5, 10.5). Its colour is the pixel's spread over the sprite's area, (2 x 4.25)^2 = 72.25
    // pixels. The scene's linear depth is 10 everywhere except columns 0 to 17 of rows 0 to 9,
    // which lie at 5 (in front of the sprite's 10). The buffer has room for twelve vertices.
    // counted gets the argument words, target the RGBA32F pixels.
    void RunBokeh(const BokehRun& run, uint32_t (&counted)[5], std::vector<float>& target) {
        K4EffectCache& cache = *K4EffectCache::Get();
        const bool aberration = run.mOffsetsX[0] != 0.0f || run.mOffsetsX[1] != 0.0f ||
                                run.mOffsetsX[2] != 0.0f || run.mOffsetsY[0] != 0.0f ||
                                run.mOffsetsY[1] != 0.0f || run.mOffsetsY[2] != 0.0f;
        const uint32_t gs = run.mbPoints ? 0x1u : 0u;
        uint32_t groupX = 0;
        uint32_t groupY = 0;
        uint32_t unused = 0;
        const GFXShader clearShader = ComputeShaderOf(ReadyProgram(188, "ComputeBokehLayer"), unused, unused);
        const uint32_t spriteKey[2] = {0, gs};
        K4EffectCacheProgram* sprites =
            cache.GetProgram(mpFrame, 1, cache.GetEffect(208, spriteKey, 0, 0), 0, "ComputeBokehSprites");
        ASSERT_TRUE(sprites != nullptr && cache.WaitForProgram(sprites) == 0);
        const GFXShader spriteShader = ComputeShaderOf(sprites, groupX, groupY);
        const uint32_t rasterKey[2] = {0, 0x4u | gs | (aberration ? 0x2u : 0u)};
        K4EffectCacheProgram* raster =
            cache.GetProgram(mpFrame, 1, cache.GetEffect(209, rasterKey, 0, 0), 0, "RasterizeBokehSprite");
        ASSERT_TRUE(raster != nullptr && cache.WaitForProgram(raster) == 0);
        ASSERT_TRUE(clearShader && spriteShader && raster->mpPasses[0].mpPlatformProgram != nullptr);
        const EffectProgram& rasterProgram = *raster->mpPasses[0].mpPlatformProgram;
        const GFXShader rasterVertex = rasterProgram.GetShader(GFXShaderStage::Vertex);
        const GFXShader rasterPixel = rasterProgram.GetShader(GFXShaderStage::Pixel);
        const GFXShader rasterGeometry = rasterProgram.GetShader(GFXShaderStage::Geometry);
        ASSERT_TRUE(rasterVertex && rasterPixel);
        ASSERT_EQ(static_cast<bool>(rasterGeometry), run.mbPoints);

        constexpr uint32_t kWidth = kBokehWidth;
        constexpr uint32_t kHeight = kBokehHeight;
        const auto texture2D = [&](GFXFormat format, const void* data, uint32_t pixelBytes, GFXView& view) {
            GFXTextureDesc desc;
            desc.mFormat = format;
            desc.mWidth = kWidth;
            desc.mHeight = kHeight;
            desc.mBindFlags = eGFXBind_ShaderResource;
            const GFXSubresourceData texels{data, kWidth * pixelBytes, 0};
            const GFXTexture texture = Device().CreateTexture(desc, &texels);
            view = Device().CreateTextureView(texture, GFXViewDesc{});
            EXPECT_TRUE(view);
            return texture;
        };
        std::vector<float> colour(kWidth * kHeight * 4, 0.0f);
        std::vector<float> half(kWidth * kHeight * 4, 0.0f);
        std::vector<float> depth(kWidth * kHeight, 10.0f);
        const float bright[4] = {kBright[0], kBright[1], kBright[2], 1.0f};
        std::copy(bright, bright + 4, colour.begin() + (kBrightY * kWidth + kBrightX) * 4);
        const float dim[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        std::copy(dim, dim + 4, colour.begin() + (20 * kWidth + 50) * 4);
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            half[i * 4 + 3] = 1.0f;
        }
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                depth[y * kWidth + x] = BokehHidden(x, y) ? 5.0f : 10.0f;
            }
        }
        GFXView colourView;
        GFXView halfView;
        GFXView depthView;
        const GFXTexture textures[3] = {texture2D(GFXFormat::RGBA32F, colour.data(), 16, colourView),
                                        texture2D(GFXFormat::RGBA32F, half.data(), 16, halfView),
                                        texture2D(GFXFormat::R32F, depth.data(), 4, depthView)};
        GFXTextureDesc patternDesc;
        patternDesc.mFormat = GFXFormat::RGBA8;
        patternDesc.mWidth = run.mbPattern ? 3 : 1;
        patternDesc.mHeight = run.mbPattern ? 3 : 1;
        patternDesc.mBindFlags = eGFXBind_ShaderResource;
        std::vector<uint8_t> patternTexels(patternDesc.mWidth * patternDesc.mHeight * 4, 255);
        if (run.mbPattern) {
            for (uint32_t i = 0; i < 9; ++i) {
                patternTexels[i * 4] = kBokehPattern[i / 3][i % 3];
            }
        }
        const GFXSubresourceData patternData{patternTexels.data(), patternDesc.mWidth * 4, 0};
        const GFXTexture pattern = Device().CreateTexture(patternDesc, &patternData);
        const GFXView patternView = Device().CreateTextureView(pattern, GFXViewDesc{});

        // BufferPost (constant buffer 14) with the bokeh constants.
        constexpr int32_t kPost = 14;
        constexpr uint32_t kMaxVertices = 12;
        std::vector<uint32_t> post(4096, 0);
        const auto setFloats = [&](const char* name, std::initializer_list<float> values) {
            const int32_t offset = ConstantOffset(kPost, name);
            ASSERT_GE(offset, 0) << name;
            std::memcpy(&post[static_cast<size_t>(offset)], values.begin(), values.size() * 4);
        };
        setFloats("sBokehDomainSizeX", {static_cast<float>(kWidth)});
        setFloats("sBokehDomainSizeY", {static_cast<float>(kHeight)});
        setFloats("sBokehBrightnessThreshold", {1.0f});
        setFloats("sBokehBrightnessDeltaThreshold", {0.5f});
        setFloats("sBokehBlurThreshold", {0.5f});
        setFloats("sBokehMinSize", {1.0f / 64.0f});
        setFloats("sBokehMaxSize", {kSpriteHalfWidth / 64.0f});
        setFloats("sBokehFalloff", {run.mFalloff});
        setFloats("sBokehAberrationOffsetsX", {run.mOffsetsX[0], run.mOffsetsX[1], run.mOffsetsX[2]});
        setFloats("sBokehAberrationOffsetsY", {run.mOffsetsY[0], run.mOffsetsY[1], run.mOffsetsY[2]});
        const int32_t maxOffset = ConstantOffset(kPost, "sMaxBokehVertices");
        ASSERT_GE(maxOffset, 0);
        post[static_cast<size_t>(maxOffset)] = kMaxVertices;
        GFXBufferDesc postDesc;
        postDesc.mByteSize = post.size() * 4;
        postDesc.mBindFlags = eGFXBind_ConstantBuffer;
        const GFXBuffer postBuffer = Device().CreateBuffer(postDesc, post.data());

        GFXBufferDesc argumentsDesc;
        argumentsDesc.mByteSize = 32;
        argumentsDesc.mBindFlags = eGFXBind_UnorderedAccess | eGFXBind_IndirectArgs;
        argumentsDesc.mbRawViews = true;
        const uint32_t garbage[8] = {99, 99, 99, 99, 99, 99, 99, 99};
        const GFXBuffer arguments = Device().CreateBuffer(argumentsDesc, garbage);
        // A vertex: two four-float attributes, or one for a point.
        const uint32_t stride = run.mbPoints ? 16 : 32;
        GFXBufferDesc verticesDesc;
        verticesDesc.mByteSize = kMaxVertices * stride;
        verticesDesc.mBindFlags = eGFXBind_UnorderedAccess | eGFXBind_VertexBuffer;
        verticesDesc.mbRawViews = true;
        const GFXBuffer vertices = Device().CreateBuffer(verticesDesc, nullptr);
        GFXViewDesc words;
        words.mKind = GFXViewKind::UnorderedAccess;
        words.mViewFormat = 39;
        const GFXView argumentsView = Device().CreateBufferView(arguments, words);
        const GFXView verticesView = Device().CreateBufferView(vertices, words);
        ASSERT_TRUE(postBuffer && argumentsView && verticesView);

        // The slots the parameters own: sBufferIndirectArgs 91 + 6, sBufferVertexOut 91 + 3,
        // sPostInput0 and 1 at 78 and 79, sLinearDepthMap 19, sBokehPattern 7,
        // NewDepthOfFieldHalf 35; BufferPost at 14. Point sampling, clamped, everywhere.
        GFXSamplerDesc pointDesc;
        pointDesc.mFilter = 0;
        pointDesc.mAddressU = pointDesc.mAddressV = pointDesc.mAddressW = 3;
        const GFXSampler point = Device().CreateSampler(pointDesc);
        for (uint32_t slot : {7u, 19u, 35u, 78u, 79u}) {
            Device().SetSampler(GFXShaderStage::Compute, slot, point);
        }
        Device().SetShader(GFXShaderStage::Compute, clearShader);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, 97, argumentsView);
        Device().Dispatch(1, 1, 1);
        Device().SetShader(GFXShaderStage::Compute, spriteShader);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, 94, verticesView);
        Device().SetConstantBuffer(GFXShaderStage::Compute, kPost, postBuffer, 0, 1024);
        Device().SetShaderResource(GFXShaderStage::Compute, 78, halfView);
        Device().SetShaderResource(GFXShaderStage::Compute, 79, colourView);
        Device().SetShaderResource(GFXShaderStage::Compute, 19, depthView);
        ASSERT_EQ(groupX, 8u);
        ASSERT_EQ(groupY, 8u);
        Device().Dispatch(kWidth / 8, kHeight / 8, 1);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, 97, {});
        Device().SetUnorderedAccess(GFXShaderStage::Compute, 94, {});
        Device().SetShaderResource(GFXShaderStage::Compute, 78, {});
        Device().SetShaderResource(GFXShaderStage::Compute, 79, {});

        GFXTextureDesc targetDesc;
        targetDesc.mFormat = GFXFormat::RGBA32F;
        targetDesc.mWidth = kWidth;
        targetDesc.mHeight = kHeight;
        targetDesc.mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
        const GFXTexture targetTexture = Device().CreateTexture(targetDesc, nullptr);
        GFXViewDesc targetViewDesc;
        targetViewDesc.mKind = GFXViewKind::RenderTarget;
        const GFXView targetView = Device().CreateTextureView(targetTexture, targetViewDesc);
        ASSERT_TRUE(targetView);
        const GFXInputElement elements[] = {
            {0, 0, 4, 0, 0, false},  // POSITION0: four floats
            {6, 0, 4, 0, 16, false}, // TEXCOORD0: four floats
        };
        const GFXInputLayout layout =
            Device().CreateInputLayout(elements, run.mbPoints ? 1 : 2, rasterVertex);
        ASSERT_TRUE(layout);
        const float clear[4] = {0, 0, 0, 0};
        Device().ClearRenderTarget(targetView, clear);
        Device().SetRenderTargets(&targetView, 1, {});
        GFXViewport viewport;
        viewport.mWidth = static_cast<float>(kWidth);
        viewport.mHeight = static_cast<float>(kHeight);
        Device().SetViewport(viewport);
        Device().SetShader(GFXShaderStage::Vertex, rasterVertex);
        Device().SetShader(GFXShaderStage::Geometry, rasterGeometry);
        Device().SetShader(GFXShaderStage::Pixel, rasterPixel);
        for (GFXShaderStage stage : {GFXShaderStage::Geometry, GFXShaderStage::Pixel}) {
            Device().SetConstantBuffer(stage, kPost, postBuffer, 0, 1024);
            Device().SetSampler(stage, 35, point);
            Device().SetShaderResource(stage, 19, depthView);
        }
        Device().SetShaderResource(GFXShaderStage::Geometry, 35, halfView);
        Device().SetShaderResource(GFXShaderStage::Pixel, 7, patternView);
        Device().SetInputLayout(layout);
        Device().SetVertexBuffer(0, vertices, stride, 0);
        Device().SetTopology(run.mbPoints ? GFXTopology::PointList : GFXTopology::TriangleList);
        Device().DrawIndirect(arguments, 0, false);
        Device().SetRenderTargets(nullptr, 0, {});
        Device().SetVertexBuffer(0, {}, 0, 0);
        Device().SetShader(GFXShaderStage::Geometry, {});
        Device().SetShaderResource(GFXShaderStage::Geometry, 35, {});

        GFXBufferDesc stagingDesc;
        stagingDesc.mByteSize = 32;
        stagingDesc.mUsage = GFXUsage::Staging;
        const GFXBuffer staging = Device().CreateBuffer(stagingDesc, nullptr);
        Device().CopyBuffer(staging, arguments);
        GFXMapped mapped;
        ASSERT_TRUE(Device().Map(staging, GFXMapMode::Read, mapped));
        std::memcpy(counted, mapped.mpData, sizeof counted);
        Device().Unmap(staging);

        const std::vector<uint8_t> bytes = ReadBack(targetTexture, GFXFormat::RGBA32F, kWidth, kHeight);
        ASSERT_EQ(bytes.size(), kWidth * kHeight * 16u);
        target.resize(kWidth * kHeight * 4);
        std::memcpy(target.data(), bytes.data(), bytes.size());

        for (GFXView view :
             {colourView, halfView, depthView, patternView, argumentsView, verticesView, targetView}) {
            Device().Release(view);
        }
        for (GFXTexture texture : {textures[0], textures[1], textures[2], pattern, targetTexture}) {
            Device().Release(texture);
        }
        for (GFXBuffer buffer : {postBuffer, arguments, vertices, staging}) {
            Device().Release(buffer);
        }
        Device().Release(layout);
        Device().Release(point);
    }

    // Checks target against ExpectedBokeh within 1e-5 (the target is RGBA32F), naming the first
    // ten pixels that differ.
    static void ExpectBokehPixels(const BokehRun& run, const std::vector<float>& target) {
        int32_t wrong = 0;
        for (uint32_t y = 0; y < kBokehHeight; ++y) {
            for (uint32_t x = 0; x < kBokehWidth; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    const float seen = target[(y * kBokehWidth + x) * 4 + static_cast<uint32_t>(c)];
                    const float expected = ExpectedBokeh(run, c, x, y);
                    if (std::fabs(seen - expected) > 1e-5f && wrong++ < 10) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << seen
                                      << " for " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

// The sprite of the bright pixel as six vertices, flat (no falloff) through a white pattern: it
// covers the pixel centres of columns 16 to 24 and rows 6 to 14 with (8, 4, 2) / 72.25, but
// where the scene lies in front; the compute counted one sprite of six vertices, one instance.
TEST_F(GLBokehTest, TheBokehProgramsDrawOneSpriteForTheBrightPixel) {
    LoadEffectsPackage();
    BokehRun run;
    uint32_t counted[5] = {};
    std::vector<float> target;
    RunBokeh(run, counted, target);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(counted[0], 6u);
    EXPECT_EQ(counted[1], 1u);
    EXPECT_EQ(counted[2], 0u);
    EXPECT_FLOAT_EQ(target[(10 * kBokehWidth + 24) * 4], 8.0f / 72.25f);
    EXPECT_EQ(target[(10 * kBokehWidth + 25) * 4], 0.0f);
    ExpectBokehPixels(run, target);
}

// Both sprite forms, as six vertices the compute writes and as one point (one vertex counted)
// the geometry stage expands, give the same pixels through the nine-level pattern (upright and
// unmirrored): flat; with the falloff (0.75: the weight
// 1 - 0.75 |corner| falls to 0.25 at the middle of a side and to 0 before the square's corners);
// and with chromatic aberration, red moved 2 pixels right (8 / 17 of the 4.25-pixel half-width)
// and blue 1 pixel up (4 / 17), green in place, over a falloff of 0.5 about each channel's own
// centre: red reaches columns 25 and 26, past the unmoved square, and blue row 5.
TEST_F(GLBokehTest, BothSpriteFormsDrawTheFalloffAndTheChromaticAberration) {
    LoadEffectsPackage();
    std::vector<BokehRun> runs;
    for (bool points : {false, true}) {
        BokehRun flat;
        flat.mpName = points ? "points, flat" : "triangles, flat";
        flat.mbPoints = points;
        flat.mbPattern = true;
        BokehRun falloff = flat;
        falloff.mpName = points ? "points, falloff" : "triangles, falloff";
        falloff.mFalloff = 0.75f;
        BokehRun aberration = flat;
        aberration.mpName = points ? "points, aberration" : "triangles, aberration";
        aberration.mFalloff = 0.5f;
        aberration.mOffsetsX[0] = 8.0f / 17.0f;
        aberration.mOffsetsY[2] = 4.0f / 17.0f;
        runs.insert(runs.end(), {flat, falloff, aberration});
    }
    for (const BokehRun& run : runs) {
        SCOPED_TRACE(run.mpName);
        uint32_t counted[5] = {};
        std::vector<float> target;
        RunBokeh(run, counted, target);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(counted[0], run.mbPoints ? 1u : 6u);
        EXPECT_EQ(counted[1], 1u);
        ExpectBokehPixels(run, target);
    }
}

namespace {

// A group of a glow draw for frame: the post inputs 0 to count - 1, each a texture.
EffectParameterGroup* PostInputsGroup(LinearHeap& heap, GFXFrameContext& frame,
                                      std::initializer_list<K4Texture*> inputs, EffectParameterMask& mask) {
    int32_t id = kPostInput0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        mask.Set(id++);
    }
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, mask);
    if (group == nullptr) {
        return nullptr;
    }
    id = kPostInput0;
    for (K4Texture* input : inputs) {
        group->SetTexture(id++, input, 0);
    }
    group->MarkResourcesUsed(frame);
    return group;
}

// A side x side picture of one texel value.
std::vector<Rgba8> Flat(Rgba8 value, uint32_t side) {
    return std::vector<Rgba8>(size_t{side} * side, value);
}

} // namespace

// The glow chain's programs over hand-made pictures, each drawn onto a target of the input's
// size (so every tap lands on a texel's centre); the triangle's texture coordinates put texture
// row r at row kSize - 1 - r of the picture read back.
// - FX_GlowPrepare (23): the colour (input 0) times the glow intensity's first channel (input 1),
//   alpha 1: colour texels whose red rises 16 a column, green 200, blue 40 under intensities that
//   rise 16 a row (from 0) give (16 x) (16 r) / 255 and 200 (16 r) / 255 and 40 (16 r) / 255.
// - FX_GaussianBlur (29): one texel of 160 red and 80 alpha in the middle of black blurs by
//   1 2 1 over 1 2 1 / 16 into its 3 x 3 neighbourhood: 40 at its place, 20 beside it, 10 on the
//   diagonals, nothing further out; a flat picture stays as it is.
// - FX_Glow (27): the four blurs (inputs 1 to 4), a quarter of each, added onto the colour
//   (input 0), whose alpha stays: 40 80 120 (alpha 200) with blurs 100 0 0, 0 100 0, 0 0 100
//   and 100 100 100 gives 90 130 170 (alpha 200).
TEST_F(GLMeshEffectTest, TheGlowProgramsWeighBlurAndAddTheGlow) {
    ASSERT_NO_FATAL_FAILURE(LoadEffectsPackage());
    ASSERT_NO_FATAL_FAILURE(MakeTriangle(true));
    const auto textureRow = [](uint32_t y) { return kSize - 1 - y; };

    std::vector<Rgba8> colour(kSize * kSize);
    std::vector<Rgba8> intensity(kSize * kSize);
    for (uint32_t r = 0; r < kSize; ++r) {
        for (uint32_t x = 0; x < kSize; ++x) {
            colour[r * kSize + x] = Rgba8{static_cast<uint8_t>(16 * x), 200, 40, 0};
            intensity[r * kSize + x] = Rgba8{static_cast<uint8_t>(16 * r), 255, 255, 255};
        }
    }
    std::vector<Rgba8> impulse(kSize * kSize, Rgba8{0, 0, 0, 0});
    impulse[8 * kSize + 8] = Rgba8{160, 0, 0, 80};
    const std::vector<Rgba8> flat = Flat(Rgba8{90, 60, 30, 120}, kSize);
    const std::vector<Rgba8> hdr = Flat(Rgba8{40, 80, 120, 200}, kSize);
    const std::vector<Rgba8> blurs[4] = {Flat(Rgba8{100, 0, 0, 0}, kSize), Flat(Rgba8{0, 100, 0, 0}, kSize),
                                         Flat(Rgba8{0, 0, 100, 0}, kSize),
                                         Flat(Rgba8{100, 100, 100, 0}, kSize)};
    std::unique_ptr<K4Texture> colourTexture = TexelTexture(*mpFrame, colour, kSize);
    std::unique_ptr<K4Texture> intensityTexture = TexelTexture(*mpFrame, intensity, kSize);
    std::unique_ptr<K4Texture> impulseTexture = TexelTexture(*mpFrame, impulse, kSize);
    std::unique_ptr<K4Texture> flatTexture = TexelTexture(*mpFrame, flat, kSize);
    std::unique_ptr<K4Texture> hdrTexture = TexelTexture(*mpFrame, hdr, kSize);
    std::unique_ptr<K4Texture> blurTextures[4];
    for (int i = 0; i < 4; ++i) {
        blurTextures[i] = TexelTexture(*mpFrame, blurs[i], kSize);
        ASSERT_TRUE(blurTextures[i]);
    }
    ASSERT_TRUE(colourTexture && intensityTexture && impulseTexture && flatTexture && hdrTexture);

    K4EffectCacheProgram* prepare = ReadyProgram(23, "glow prepare");
    K4EffectCacheProgram* blur = ReadyProgram(29, "gaussian blur");
    K4EffectCacheProgram* glow = ReadyProgram(27, "glow");
    ASSERT_NE(prepare, nullptr);
    ASSERT_NE(blur, nullptr);
    ASSERT_NE(glow, nullptr);
    struct Run {
        const char* mpName;
        K4EffectCacheProgram* mpProgram;
        std::initializer_list<K4Texture*> mInputs;
        std::function<Rgba8(uint32_t x, uint32_t r)> mExpected;
    };
    const Run runs[] = {
        {"glow prepare",
         prepare,
         {colourTexture.get(), intensityTexture.get()},
         [](uint32_t x, uint32_t r) {
             const auto weigh = [r](double c) { return static_cast<float>(c * 16 * r / 255.0 / 255.0); };
             return Rgba8{Unorm(weigh(16.0 * x)), Unorm(weigh(200)), Unorm(weigh(40)), 255};
         }},
        {"blur of one texel",
         blur,
         {impulseTexture.get()},
         [](uint32_t x, uint32_t r) {
             const int dx = std::abs(static_cast<int>(x) - 8);
             const int dy = std::abs(static_cast<int>(r) - 8);
             if (dx > 1 || dy > 1) {
                 return Rgba8{0, 0, 0, 0};
             }
             const int weight = (2 - dx) * (2 - dy);
             return Rgba8{static_cast<uint8_t>(160 * weight / 16), 0, 0,
                          static_cast<uint8_t>(80 * weight / 16)};
         }},
        {"blur of a flat picture",
         blur,
         {flatTexture.get()},
         [](uint32_t, uint32_t) {
             return Rgba8{90, 60, 30, 120};
         }},
        {"glow",
         glow,
         {hdrTexture.get(), blurTextures[0].get(), blurTextures[1].get(), blurTextures[2].get(),
          blurTextures[3].get()},
         [](uint32_t, uint32_t) {
             return Rgba8{90, 130, 170, 200};
         }},
    };
    RenderDraw draws[std::size(runs)];
    for (size_t i = 0; i < std::size(runs); ++i) {
        EffectParameterMask mask;
        EffectParameterGroup* group = PostInputsGroup(mHeap, *mpFrame, runs[i].mInputs, mask);
        ASSERT_NE(group, nullptr) << runs[i].mpName;
        FillDraw(draws[i], group, mask, runs[i].mpProgram);
    }
    GFXRenderStatistics statistics;
    ASSERT_NO_FATAL_FAILURE(ExecuteFrame(statistics));
    for (size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE(runs[i].mpName);
        const std::vector<Rgba8> pixels = DrawOnce(draws[i], statistics, kClearToZero);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        int wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const Rgba8 expected = runs[i].mExpected(x, textureRow(y));
                const Rgba8 seen = pixels[y * kSize + x];
                if (!gltest::Near(seen, expected, 1) && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << gltest::Describe(seen) << " for "
                                  << gltest::Describe(expected);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
