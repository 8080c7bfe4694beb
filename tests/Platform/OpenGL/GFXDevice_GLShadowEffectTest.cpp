// The deferred shadow programs of the engine's effects package drawn on the OpenGL device
// through the effect cache and draw execution, over hand-made inputs (a linear depth picture,
// shadow maps of depths, a G-buffer, the deferred shadow target) on 16 x 16 targets: the apply
// programs of a key light, a spot light and a point light's tetrahedral map, the blend of the
// dynamic into the static map, the screen-space shadow trace, the quarter-size filters, the
// lit mesh of the deferred quality reading the key light's term, the shadow filter's resolve and
// blurs, and the lit mesh of the clustered quality reading a spot light's and a point light's EVSM
// moments from their slots of the shadow atlas.
//
// Expected values are worked out here from the programs' rules, not taken from a run. The view
// is a camera of full height tanV = 2 at distance 1 and aspect ratio 1 (90 degrees each way; the
// programs take the width as the height times the aspect ratio), so a pixel at
// (u, v) of linear depth d lies at ((u - 1/2) 2d, (1/2 - v) 2d, -d) in view space; a point lies
// in shadow when its map depth is past the map's at its texel, and a shadow term is 1 - s (1 -
// lit) for the strength s.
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
#include "Render/Lighting/Shadows/SceneConstants.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace gl_shadow_effect_test {

using gltest::ConstantOffset;
using gltest::GLEffectDeviceTest;

// The side of the targets the tests draw (GLDeviceTest::kSize).
constexpr uint32_t kSide = 16;
constexpr float kFar = 100.0f;
constexpr uint32_t kMapSide = 8;
constexpr uint64_t kModulated = uint64_t{1} << eEffectFeature_SHADOW_APPLY_MODULATED;
// Texture formats by surface format code: one 32-bit float, and four of them.
constexpr int32_t kR32F = 35;
constexpr int32_t kRGBA32F = 37;

// The tetrahedral face that owns direction d (unit length) from a point light: the face whose
// least clip-plane distance is the largest, judged only with a clear margin (0.03) over the next
// face; -1 where two faces come that close.
int32_t ClearlyOwningFace(const Vector3& d) {
    float least[4];
    for (int32_t face = 0; face < 4; ++face) {
        least[face] = 1.0f;
        for (const auto& n : TetraFaces::kFaceClipNormals[face]) {
            least[face] = std::min(least[face], n[0] * d.x + n[1] * d.y + n[2] * d.z);
        }
    }
    const int32_t owner = static_cast<int32_t>(std::max_element(least, least + 4) - least);
    float next = -2.0f;
    for (int32_t face = 0; face < 4; ++face) {
        if (face != owner) {
            next = std::max(next, least[face]);
        }
    }
    return least[owner] - next < 0.03f ? -1 : owner;
}

// A constant block being filled: floats by name.
class Block {
public:
    Block(uint32_t* words, int32_t id) : mpWords(words), mId(id) {}
    Block& Set(const char* name, std::initializer_list<float> values) {
        const int32_t offset = ConstantOffset(mId, name);
        EXPECT_GE(offset, 0) << name;
        if (offset >= 0) {
            int32_t i = 0;
            for (float value : values) {
                std::memcpy(mpWords + offset + i++, &value, 4);
            }
        }
        return *this;
    }
    Block& SetWord(const char* name, uint32_t value) {
        const int32_t offset = ConstantOffset(mId, name);
        EXPECT_GE(offset, 0) << name;
        if (offset >= 0) {
            mpWords[offset] = value;
        }
        return *this;
    }
    // A 4 x 4 matrix given by its rows, as the engine stores matrices.
    Block& SetMatrix(const char* name, const float (&rows)[4][4]) {
        const int32_t offset = ConstantOffset(mId, name);
        EXPECT_GE(offset, 0) << name;
        if (offset >= 0) {
            std::memcpy(mpWords + offset, rows, sizeof(rows));
        }
        return *this;
    }

private:
    uint32_t* mpWords;
    int32_t mId;
};

// The orthographic map seen from the camera: map u = x / 20 + 1/2, v = -y / 20 + 1/2 and the
// map depth d / 20 for a view-space point (x, y, -d).
constexpr float kFromCamera[4][4] = {
    {0.05f, 0, 0, 0}, {0, -0.05f, 0, 0}, {0, 0, -0.05f, 0}, {0.5f, 0.5f, 0, 1}};

class GLShadowEffectTest : public GLEffectDeviceTest {
protected:
    void SetUp() override {
        GLEffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        LoadEffectsPackage();
        if (HasFatalFailure()) {
            return;
        }
        MakeTriangle();
    }

    // The deferred shadows of levels 2 and 3 are read only where those levels are allowed.
    RenderConfig::TestAnswers Answers() const override {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mAllowedQualityLevels = 0x1F;
        return answers;
    }

    void ReleaseDrawInputs() override {
        mTextures.clear();
        mBuffers.clear();
    }

    // The frame's recorded uploads read the vertex states until it goes.
    void ReleaseAfterFrame() override {
        if (mpVertexState != nullptr) {
            mReplacedStates.push_back(mpVertexState);
        }
        for (K4GFXVertexState* state : mReplacedStates) {
            state->AdjustRefCount(-1);
        }
    }

    // mpVertexState: a triangle over the whole target at z, facing -z (normal (0, 0, -1)),
    // with texture coordinates position x 0.5 + 0.5.
    void MakeTriangle(float z = 0.0f) {
        // The frame still holds the upload of the triangle it replaces (no resource manager
        // defers deletions here), so the old state goes only after the frame.
        if (mpVertexState != nullptr) {
            mReplacedStates.push_back(mpVertexState);
        }
        mpVertexState = new K4GFXVertexState();
        mpVertexState->AdjustRefCount(1);
        const K4GFXVertexState::AttributeDesc attributes[3] = {{3, 0, 0}, {3, 1, 0}, {2, 6, 0}};
        K4GFXBuffer* vertices = mpVertexState->AddInterleavedBuffer(3, attributes, 3, 1, 0, 0, nullptr);
        ASSERT_NE(vertices, nullptr);
        const float positions[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
        auto* memory = static_cast<float*>(mpFrame->UpdateBuffer(mpVertexState, vertices, 3));
        ASSERT_NE(memory, nullptr);
        for (const auto& position : positions) {
            const float vertex[8] = {position[0],
                                     position[1],
                                     z,
                                     0.0f,
                                     0.0f,
                                     -1.0f,
                                     position[0] * 0.5f + 0.5f,
                                     position[1] * 0.5f + 0.5f};
            std::memcpy(memory, vertex, sizeof(vertex));
            memory += 8;
        }
    }

    // A texture of width x height texels of format (words holding every texel) from words, uploaded when
    // the frame executes.
    K4Texture* Texture(uint32_t width, uint32_t height, int32_t format, const std::vector<uint32_t>& words) {
        auto texture = std::make_unique<K4Texture>();
        K4TextureCreateParams params;
        params.mFormat = format;
        params.mWidth = static_cast<uint16_t>(width);
        params.mHeight = static_cast<uint16_t>(height);
        params.mMipCount = 1;
        mUploads.push_back(words);
        EXPECT_TRUE(mpFrame->UploadTexture(texture.get(), mUploads.back().data(), &params, 0, 0, width,
                                           height, format));
        mTextures.push_back(std::move(texture));
        return mTextures.back().get();
    }
    K4Texture* FloatTexture(uint32_t width, uint32_t height,
                            const std::function<float(uint32_t, uint32_t)>& value) {
        std::vector<uint32_t> words(width * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const float v = value(x, y);
                std::memcpy(&words[y * width + x], &v, 4);
            }
        }
        return Texture(width, height, kR32F, words);
    }
    K4Texture* Float4Texture(uint32_t width, uint32_t height,
                             const std::function<std::array<float, 4>(uint32_t, uint32_t)>& value) {
        std::vector<uint32_t> words(width * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const std::array<float, 4> v = value(x, y);
                std::memcpy(&words[(y * width + x) * 4], v.data(), 16);
            }
        }
        return Texture(width, height, kRGBA32F, words);
    }
    // An array texture of layers of side x side texels of four floats, texel (x, y) of layer l
    // value(l, x, y), uploaded when the frame executes.
    K4Texture*
    Float4ArrayTexture(uint32_t side, uint32_t layers,
                       const std::function<std::array<float, 4>(uint32_t, uint32_t, uint32_t)>& value) {
        auto texture = std::make_unique<K4Texture>();
        K4TextureCreateParams params;
        params.mLayout = eTextureLayout_2DArray;
        params.mFormat = kRGBA32F;
        params.mWidth = static_cast<uint16_t>(side);
        params.mHeight = static_cast<uint16_t>(side);
        params.mArraySize = static_cast<uint16_t>(layers);
        params.mMipCount = 1;
        GFXTextureUploadDesc desc;
        auto* memory = static_cast<uint8_t*>(mpFrame->AllocateTextureArrayUpload(
            texture.get(), &params, 0, 0, side, side, kRGBA32F, layers, desc));
        EXPECT_NE(memory, nullptr);
        if (memory != nullptr) {
            for (uint32_t layer = 0; layer < layers; ++layer) {
                for (uint32_t y = 0; y < side; ++y) {
                    for (uint32_t x = 0; x < side; ++x) {
                        const std::array<float, 4> v = value(layer, x, y);
                        std::memcpy(memory + layer * desc.mSliceSize + y * desc.mRowPitch + x * 16, v.data(),
                                    16);
                    }
                }
            }
        }
        mTextures.push_back(std::move(texture));
        return mTextures.back().get();
    }
    // A buffer of 32-bit words the shaders read, written when the frame executes.
    K4GFXBuffer* WordBuffer(const std::vector<uint32_t>& words) {
        constexpr int32_t kUInt32 = 8;
        Ptr<K4GFXBuffer> buffer(K4GFXBuffer::CreateForFormat(
            eGFXBufferUsage_ShaderResource, static_cast<uint32_t>(words.size()), kUInt32, 2));
        EXPECT_NE(buffer.Get(), nullptr);
        if (buffer == nullptr) {
            return nullptr;
        }
        void* memory = mpFrame->UpdateBufferNoState(buffer.Get(), static_cast<uint32_t>(words.size()));
        EXPECT_NE(memory, nullptr);
        if (memory != nullptr) {
            std::memcpy(memory, words.data(), words.size() * 4);
        }
        mBuffers.push_back(buffer);
        return buffer.Get();
    }
    K4Texture* ColourTexture(uint32_t width, uint32_t height,
                             const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& value) {
        std::vector<uint32_t> words(width * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const std::array<uint8_t, 4> c = value(x, y);
                std::memcpy(&words[y * width + x], c.data(), 4);
            }
        }
        return Texture(width, height, eSurface_RGBA8, words);
    }

    // The package's program of effect with static features and dynamic key at quality, ready.
    K4EffectCacheProgram* Program(uint32_t effect, uint64_t features, int32_t quality,
                                  uint32_t dynamicKey = 0, uint64_t materialKey = 0) {
        K4EffectCache& cache = *K4EffectCache::Get();
        const uint32_t key[2] = {static_cast<uint32_t>(features), static_cast<uint32_t>(features >> 32)};
        K4EffectCacheProgram* program = cache.GetProgram(
            mpFrame, 1, cache.GetEffect(effect, key, materialKey, quality), dynamicKey, "Shadow");
        return program != nullptr && cache.WaitForProgram(program) == 0 ? program : nullptr;
    }

    // A group of the draw holding the constant blocks (each zeroed) and the textures.
    struct Draw {
        RenderDraw mDraw;
        EffectParameterGroup* mpGroup = nullptr;
        std::map<int32_t, uint32_t*> mBlocks;
        Block Constants(int32_t id) { return Block(mBlocks[id], id); }
    };
    // The quality-0 clustered program of a lit material.
    K4EffectCacheProgram* ClusteredLitProgram() {
        constexpr uint32_t kLighting = 1u << (eEffectFeature_ENV_LIGHTING - kEffectFirstDynamicFeature);
        constexpr uint64_t kLitMaterial = 0x4C17;
        return Program(eEffectType_Mesh, 0, 0, kLighting, kLitMaterial);
    }
    // One light-grid cell of 8 words (light 0 in word 0), no depth bins, and the group's two
    // masks of 8 words (group 1).
    struct OneCellGrid {
        K4GFXBuffer* mpGrid = nullptr;
        K4GFXBuffer* mpBins = nullptr;
        K4GFXBuffer* mpMasks = nullptr;
    };
    OneCellGrid MakeOneCellGrid() {
        std::vector<uint32_t> grid(8, 0u);
        grid[0] = 1u;
        std::vector<uint32_t> masks(16, 0u);
        masks[0] = 1u;
        return {WordBuffer(grid), WordBuffer(std::vector<uint32_t>(8, 0u)), WordBuffer(masks)};
    }
    // A draw of the clustered lit program over that cell: the camera 5 units back along -z, the
    // identity world, a white opaque object, ambient 0.1 and atlas as the moments' sampler. The
    // light blocks are the caller's.
    void MakeOneCellLitDraw(Draw& draw, K4EffectCacheProgram* program, K4Texture* atlas,
                            const OneCellGrid& cell) {
        MakeDraw(draw, program,
                 {eEffectParameter_BufferCamera, eEffectParameter_BufferObject,
                  eEffectParameter_BufferLightEnv, eEffectParameter_BufferLightAmbient,
                  eEffectParameter_BufferLightEnvData_High, eEffectParameter_BufferLightEnvView,
                  eEffectParameter_BufferLights, eEffectParameter_BufferMaterialMain,
                  eEffectParameter_BufferScene},
                 {{eEffectParameter_Sampler_sEVSMShadow0, atlas}},
                 {{eEffectParameter_sBufferLightGrid, cell.mpGrid},
                  {eEffectParameter_sBufferLightZBin, cell.mpBins},
                  {eEffectParameter_sBufferLightGroupMask, cell.mpMasks}});
        FillCamera(draw.Constants(eEffectParameter_BufferCamera));
        draw.Constants(eEffectParameter_BufferCamera).Set("sCameraPosition", {0.0f, 0.0f, -5.0f});
        const float world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        draw.Constants(eEffectParameter_BufferObject)
            .SetMatrix("sWorldMatrix", world)
            .Set("sObjectDiffuseColor", {1.0f, 1.0f, 1.0f})
            .Set("sObjectAlpha", {1.0f});
        draw.Constants(eEffectParameter_BufferLightAmbient).Set("sLightDiffuseSHR", {0.1f});
        draw.Constants(eEffectParameter_BufferLightAmbient).Set("sLightDiffuseSHG", {0.1f});
        draw.Constants(eEffectParameter_BufferLightAmbient).Set("sLightDiffuseSHB", {0.1f});
        // One cell: pitches of 8 words, one slice; no depth bins.
        draw.Constants(eEffectParameter_BufferLightEnvView)
            .SetWord("sLightGridCellPitch", 32)
            .SetWord("sLightGridRowPitch", 32)
            .SetWord("sLightGridSlicePitch", 32)
            .SetWord("sLightGridDepthSliceMax", 0)
            .SetWord("sLightZBinGroupStride", 0);
    }
    void MakeDraw(Draw& out, K4EffectCacheProgram* program, std::initializer_list<int32_t> blocks,
                  std::initializer_list<std::pair<int32_t, K4Texture*>> textures,
                  std::initializer_list<std::pair<int32_t, K4GFXBuffer*>> buffers = {}) {
        EffectParameterMask mask;
        for (int32_t id : blocks) {
            mask.Set(id);
        }
        for (const auto& [id, texture] : textures) {
            mask.Set(id);
        }
        for (const auto& [id, buffer] : buffers) {
            mask.Set(id);
        }
        out.mpGroup = EffectParameterGroup::AllocateForMask(mHeap, mask);
        ASSERT_NE(out.mpGroup, nullptr);
        for (int32_t id : blocks) {
            const int32_t size = EffectParameterGetDesc(id).mSize;
            const auto words = static_cast<uint32_t>(size > 0 ? size : 4);
            auto* block = static_cast<uint32_t*>(out.mpGroup->AllocateConstants(*mpFrame, id, words));
            ASSERT_NE(block, nullptr);
            std::memset(block, 0, words * 4);
            out.mBlocks[id] = block;
        }
        for (const auto& [id, texture] : textures) {
            out.mpGroup->SetTexture(id, texture, 0);
        }
        for (const auto& [id, buffer] : buffers) {
            out.mpGroup->SetBuffer(id, buffer, 0);
        }
        out.mDraw.mParameters.mpGroup = out.mpGroup;
        out.mDraw.mParameters.mMask = mask;
        out.mDraw.mpProgram = program;
        out.mDraw.mpVertexState = mpVertexState;
        out.mDraw.mPrimitiveType = 4;
        out.mDraw.mCount = 3;
        const K4RenderStateBlock state = RenderStateFields::Default();
        for (int32_t w = 0; w < 3; ++w) {
            out.mDraw.mRenderState[w] = state.mData[w];
        }
        // The triangle is seen from either side.
        RenderStateFields::SetField(out.mDraw.mRenderState, eRenderState_CullMode, 0);
    }
    // The camera block of the tests' view: widths 2 at distance 1, far 100, a 16 x 16 target.
    static void FillCamera(Block camera) {
        camera.Set("sTanCameraHFOV", {2.0f})
            .Set("sTanCameraVFOV", {2.0f})
            .Set("sCameraAspectRatio", {1.0f})
            .Set("sCameraNear", {0.5f})
            .Set("sCameraFar", {kFar})
            .Set("sBackbufferSize", {16.0f, 16.0f})
            .Set("sInvBackbufferSize", {1.0f / 16.0f, 1.0f / 16.0f});
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        camera.SetMatrix("sViewMatrix", identity).SetMatrix("sViewProjectionMatrix", identity);
        // The perspective of those widths, depth unused: w = -z.
        const float projection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, -1}, {0, 0, 0, 0}};
        camera.SetMatrix("sProjectionMatrix", projection);
    }

    // The frame's uploads executed, then each draw on a kSide x kSide target of format (cleared
    // to clear): the texels, four floats each.
    std::vector<std::vector<float>> Run(std::vector<Draw*> draws, const float (&clear)[4],
                                        GFXFormat format = GFXFormat::RGBA32F, uint32_t targets = 1) {
        for (Draw* draw : draws) {
            draw->mpGroup->MarkResourcesUsed(*mpFrame);
        }
        int32_t shortfall[2] = {};
        GFXRenderStatistics statistics;
        int32_t result = mpFrame->Execute(Device(), shortfall, statistics, false, 1, 0);
        for (int32_t retry = 1; result == -1 && mpFrame->HasCompletions() && retry < 3; ++retry) {
            mpFrame->RunCompletionCallbacks();
            result = mpFrame->Execute(Device(), shortfall, statistics, false, 1, retry);
        }
        EXPECT_EQ(result, 0);
        std::vector<std::vector<float>> out;
        GFXPlatformContext& context = *GFXPlatformContext::Get();
        for (Draw* draw : draws) {
            std::vector<Target> made;
            std::vector<GFXView> views;
            for (uint32_t t = 0; t < targets; ++t) {
                made.push_back(MakeTarget(format));
                views.push_back(made.back().mView);
                Device().ClearRenderTarget(made.back().mView, clear);
            }
            context.SetRenderTargets(views.data(), targets, {});
            SetFullViewport();
            ProgramBindingState binding(context, 1, 1, &mDefaults);
            EffectPassContext pass;
            pass.mpBinding = &binding;
            pass.mpStatistics = &statistics;
            EXPECT_EQ(EffectDraw::ExecuteDraw(draw->mDraw, pass), eEffectDraw_Success);
            for (const Target& target : made) {
                std::vector<float> texels(kSide * kSide * 4);
                if (format == GFXFormat::RGBA32F) {
                    const std::vector<uint8_t> bytes = ReadBack(target.mTexture, format);
                    EXPECT_EQ(bytes.size(), texels.size() * 4);
                    std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
                } else {
                    const std::vector<gltest::Rgba8> pixels = ReadPixels(target.mTexture);
                    for (size_t p = 0; p < pixels.size() && p * 4 + 3 < texels.size(); ++p) {
                        texels[p * 4] = pixels[p].r;
                        texels[p * 4 + 1] = pixels[p].g;
                        texels[p * 4 + 2] = pixels[p].b;
                        texels[p * 4 + 3] = pixels[p].a;
                    }
                }
                out.push_back(std::move(texels));
            }
            context.UnbindAll();
            for (const Target& target : made) {
                Device().Release(target.mView);
                Device().Release(target.mTexture);
            }
        }
        return out;
    }

    K4GFXVertexState* mpVertexState = nullptr;
    std::vector<K4GFXVertexState*> mReplacedStates;
    std::vector<std::unique_ptr<K4Texture>> mTextures;
    std::vector<Ptr<K4GFXBuffer>> mBuffers;
    std::vector<std::vector<uint32_t>> mUploads;
    EffectBindingDefaults mDefaults;
};

constexpr float kClear[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

float At(const std::vector<float>& texels, uint32_t x, uint32_t y, uint32_t channel) {
    return texels[(y * kSide + x) * 4 + channel];
}

// A key light's map seen from the camera over a plane at depth 10 (map depth 0.5): the map holds
// an occluder at depth 0.3 over its left half and nothing (1) over its right half. The pixels of
// the left half of the screen map to the left half of the map (u = x / 20 + 1/2 = the screen's
// u): shadowed there, lit on the right. Strength 0.5: the term is 0.5 in shadow.
// - 75 plain: the term in all four channels; modulated: in red, green and blue, alpha 1.
// - 76 (the last cascade) fades the shadow over the constants' distance range, here from 0 to 20
//   of the far 100 (scale 5, bias 0): at depth 10 half of it is gone, the term is 0.75.
TEST_F(GLShadowEffectTest, TheKeyLightsApplyShadesWhereTheMapHoldsANearerDepth) {
    K4Texture* depth = FloatTexture(kSide, kSide, [](uint32_t, uint32_t) { return 10.0f; });
    K4Texture* map =
        FloatTexture(kMapSide, kMapSide, [](uint32_t x, uint32_t) { return x < 4 ? 0.3f : 1.0f; });
    const struct {
        const char* mpName;
        uint32_t mEffect;
        int32_t mQuality;
        uint64_t mFeatures;
        float mScale;
        float mShadowed[4];
    } cases[] = {
        {"directional", eEffectType_EnvLightShadowApply_Directional, 1, 0, 0.0f, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"directional, modulated",
         eEffectType_EnvLightShadowApply_Directional,
         2,
         kModulated,
         0.0f,
         {0.5f, 0.5f, 0.5f, 1.0f}},
        {"the last cascade, half faded",
         eEffectType_EnvLightShadowApply_DirectionalFade,
         2,
         0,
         5.0f,
         {0.75f, 0.75f, 0.75f, 0.75f}},
    };
    std::vector<Draw> draws(std::size(cases));
    std::vector<Draw*> pointers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        K4EffectCacheProgram* program = Program(cases[i].mEffect, cases[i].mFeatures, cases[i].mQuality);
        ASSERT_NE(program, nullptr) << cases[i].mpName;
        MakeDraw(draws[i], program, {eEffectParameter_BufferCamera, eEffectParameter_BufferShadow},
                 {{eEffectParameter_Sampler_sLinearDepthMap, depth},
                  {eEffectParameter_Sampler_sEVSMShadow0, map}});
        FillCamera(draws[i].Constants(eEffectParameter_BufferCamera));
        draws[i]
            .Constants(eEffectParameter_BufferShadow)
            .SetMatrix("sShadowMatrix0", kFromCamera)
            .Set("sShadowLightIntensity", {0.5f})
            .Set("sShadowDistanceScale", {cases[i].mScale})
            .Set("sShadowDistanceBias", {0.0f});
        pointers.push_back(&draws[i]);
    }
    const std::vector<std::vector<float>> results = Run(pointers, kClear);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].mpName);
        for (uint32_t y : {0u, 7u, 15u}) {
            for (uint32_t x = 0; x < kSide; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_NEAR(At(results[i], x, y, c), x < kSide / 2 ? cases[i].mShadowed[c] : 1.0f, 1e-5f)
                        << "pixel " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

// A spot light's map (matrix 0, divided by w): quality 2, strength 1. The volume is drawn as the
// full-screen triangle at z 1 through the identity: the cone's base ring of a cone whose sine of
// its half angle is cos(pi / 18), which its eighteen sides grow by 1 / cos(pi / 18), so the ring
// keeps the triangle's corners.
TEST_F(GLShadowEffectTest, TheSpotLightsApplyReadsItsMap) {
    MakeTriangle(1.0f);
    K4Texture* depth = FloatTexture(kSide, kSide, [](uint32_t, uint32_t) { return 10.0f; });
    K4Texture* map =
        FloatTexture(kMapSide, kMapSide, [](uint32_t x, uint32_t y) { return x < 4 && y < 4 ? 0.3f : 1.0f; });
    K4EffectCacheProgram* spot = Program(eEffectType_EnvLightShadowApply_Spot, 0, 2);
    ASSERT_NE(spot, nullptr);
    Draw draw;
    // The matrix with w 2 everywhere (the map coordinates halved, then taken back).
    const float perspective[4][4] = {
        {0.1f, 0, 0, 0}, {0, -0.1f, 0, 0}, {0, 0, -0.1f, 0}, {1.0f, 1.0f, 0, 2.0f}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    MakeDraw(
        draw, spot,
        {eEffectParameter_BufferCamera, eEffectParameter_BufferObject, eEffectParameter_BufferShadow},
        {{eEffectParameter_Sampler_sLinearDepthMap, depth}, {eEffectParameter_Sampler_sEVSMShadow0, map}});
    FillCamera(draw.Constants(eEffectParameter_BufferCamera));
    draw.Constants(eEffectParameter_BufferObject).SetMatrix("sWorldMatrix", identity);
    draw.Constants(eEffectParameter_BufferShadow)
        .Set("sShadowLightIntensity", {1.0f})
        .SetMatrix("sShadowMatrix0", perspective)
        .Set("sShadowCosOuterAngle", {std::sin(3.14159265f / 18.0f)});
    const std::vector<std::vector<float>> results = Run({&draw}, kClear);
    ASSERT_EQ(results.size(), 1u);
    for (uint32_t y : {0u, 8u, 15u}) {
        for (uint32_t x = 0; x < kSide; ++x) {
            // The map's upper left quarter holds the occluder, so the screen's upper left
            // quarter (v below 1/2, rows 0 to 7) is shadowed.
            const bool shadowed = x < kSide / 2 && y < kSide / 2;
            EXPECT_NEAR(At(results[0], x, y, 0), shadowed ? 0.0f : 1.0f, 1e-5f) << x << ", " << y;
        }
    }
}

// A point light's tetrahedral map read by the apply program, through the face that owns each
// pixel's direction from the light (the largest least clip-plane distance, as the lit meshes
// choose it), not the first face whose frustum holds the pixel: the faces' frustums overlap,
// and each face holds only what it owns. The camera at the origin is turned half a turn about
// y (view (x, y, z) is world (-x, y, -z)), the pixels lie at depth 2 and the light at world
// (0, 0, 1) (view (0, 0, -1)), so the pixels' directions from the light spread up to 70 degrees
// around world +z, across all four faces. The matrices are the faces' own at the light after
// the view's inverse; quality 2, strength 1, the sphere drawn as the full-screen triangle.
// - which face: every face's depth column gives one depth to all it sees, 0.75 for face 2 and
//   0.25 for the others, over a map of depth 0.5: a pixel is in shadow exactly when it is read
//   through face 2. Pixels face 2 owns that face 0's frustum holds too are among them.
// - where in the map: every face gives depth 0.75, the map holds 0.5 in face 2's triangle of
//   the map and 1 elsewhere: a face's square lies in its half of the map.
// Pixels within a small margin of two faces' ownership, or within 2 texels of a triangle's edge
// of the map, are not judged.
TEST_F(GLShadowEffectTest, ThePointLightsApplyReadsTheFaceThatOwnsThePixel) {
    MakeTriangle(1.0f);
    constexpr int32_t kShadowedFace = 2;
    constexpr uint32_t kFaceMapSide = 64;
    constexpr float kDepth = 2.0f;
    const Vector3 light(0.0f, 0.0f, 1.0f);
    // The map's triangle of a face (face 0 along the map's v = 1 edge, 1 along v = 0, 2 along
    // u = 1, 3 along u = 0) and the distance in texels to the triangle's edges.
    const auto triangleOf = [](float u, float v) {
        if (std::fabs(u - 0.5f) < std::fabs(v - 0.5f)) {
            return v > 0.5f ? 0 : 1;
        }
        return u > 0.5f ? 2 : 3;
    };
    const auto texelsFromEdge = [&](float u, float v) {
        const float diagonal = std::fabs(std::fabs(u - 0.5f) - std::fabs(v - 0.5f)) / std::sqrt(2.0f);
        const float side = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
        return std::min(diagonal, side) * static_cast<float>(kFaceMapSide);
    };
    K4Texture* depth = FloatTexture(kSide, kSide, [](uint32_t, uint32_t) { return kDepth; });
    K4Texture* uniformMap = FloatTexture(kMapSide, kMapSide, [](uint32_t, uint32_t) { return 0.5f; });
    K4Texture* faceMap = FloatTexture(kFaceMapSide, kFaceMapSide, [&](uint32_t x, uint32_t y) {
        const float u = (static_cast<float>(x) + 0.5f) / kFaceMapSide;
        const float v = (static_cast<float>(y) + 0.5f) / kFaceMapSide;
        return triangleOf(u, v) == kShadowedFace ? 0.5f : 1.0f;
    });
    K4EffectCacheProgram* point = Program(eEffectType_EnvLightShadowApply_Point, 0, 2);
    ASSERT_NE(point, nullptr);

    // The view's inverse (its own inverse too), and the faces' matrices at the light.
    Matrix4 turned;
    turned(0, 0) = -1.0f;
    turned(2, 2) = -1.0f;
    Matrix4 toLight;
    toLight.SetTranslation(-light);
    const auto faceAtLight = [&](int32_t face) {
        return Matrix4::Multiply(toLight, GetTetraFaceMatrix(face));
    };
    const auto rows = [](const Matrix4& m, float(&out)[4][4]) {
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t c = 0; c < 4; ++c) {
                out[r][c] = m(r, c);
            }
        }
    };
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float turnedRows[4][4];
    rows(turned, turnedRows);
    Draw draws[2];
    for (int32_t i = 0; i < 2; ++i) {
        MakeDraw(
            draws[i], point,
            {eEffectParameter_BufferCamera, eEffectParameter_BufferObject, eEffectParameter_BufferShadow},
            {{eEffectParameter_Sampler_sLinearDepthMap, depth},
             {eEffectParameter_Sampler_sEVSMShadow0, i == 0 ? uniformMap : faceMap}});
        FillCamera(draws[i].Constants(eEffectParameter_BufferCamera));
        draws[i]
            .Constants(eEffectParameter_BufferCamera)
            .SetMatrix("sViewMatrix", turnedRows)
            .SetMatrix("sInvViewMatrix", turnedRows);
        draws[i].Constants(eEffectParameter_BufferObject).SetMatrix("sWorldMatrix", identity);
        Block shadow = draws[i].Constants(eEffectParameter_BufferShadow);
        shadow.Set("sShadowLightIntensity", {1.0f}).Set("sShadowPosition", {0.0f, 0.0f, -1.0f});
        const char* names[4] = {"sShadowMatrix0", "sShadowMatrix1", "sShadowMatrix2", "sShadowMatrix3"};
        for (int32_t face = 0; face < 4; ++face) {
            Matrix4 m = Matrix4::Multiply(turned, faceAtLight(face));
            const float faceDepth = i == 1 || face == kShadowedFace ? 0.75f : 0.25f;
            for (int32_t row = 0; row < 4; ++row) {
                m(row, 2) = faceDepth * m(row, 3);
            }
            float faceRows[4][4];
            rows(m, faceRows);
            shadow.SetMatrix(names[face], faceRows);
        }
    }
    const std::vector<std::vector<float>> results = Run({&draws[0], &draws[1]}, kClear);
    ASSERT_EQ(results.size(), 2u);

    // u, v of world point p through face's matrix at the light; false behind it.
    const auto faceUV = [&](int32_t face, const Vector3& p, float& u, float& v) {
        const Matrix4 m = faceAtLight(face);
        const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
        u = (p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0)) / w;
        v = (p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1)) / w;
        return w > 0.0f;
    };
    int32_t judged[2][2] = {};
    int32_t ownedButFirstHeldByAnother = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const float su = (static_cast<float>(x) + 0.5f) / kSide;
            const float sv = (static_cast<float>(y) + 0.5f) / kSide;
            const Vector3 view((su - 0.5f) * 2.0f * kDepth, (0.5f - sv) * 2.0f * kDepth, -kDepth);
            const Vector3 p(-view.x, view.y, -view.z);
            Vector3 d = p - light;
            d = d * (1.0f / std::sqrt(Vector3::Dot(d, d)));
            const int32_t owner = ClearlyOwningFace(d);
            if (owner < 0) {
                continue;
            }
            float u = 0.0f;
            float v = 0.0f;
            ASSERT_TRUE(faceUV(owner, p, u, v));
            ASSERT_TRUE(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f) << "a face holds what it owns";
            const float mu = owner == 2 ? 0.5f + 0.5f * u : owner == 3 ? 0.5f * u : u;
            const float mv = owner == 0 ? 0.5f + 0.5f * v : owner == 1 ? 0.5f * v : v;
            const bool shadowed = owner == kShadowedFace;
            // The first face whose frustum holds the pixel, as a first-fit read would take it.
            int32_t first = -1;
            for (int32_t face = 0; face < 4 && first < 0; ++face) {
                float fu = 0.0f;
                float fv = 0.0f;
                if (faceUV(face, p, fu, fv) && fu >= 0.0f && fu < 1.0f && fv >= 0.0f && fv < 1.0f) {
                    first = face;
                }
            }
            if (shadowed && first != owner) {
                ++ownedButFirstHeldByAnother;
            }
            for (int32_t draw = 0; draw < 2; ++draw) {
                if (draw == 1 && texelsFromEdge(mu, mv) < 2.0f) {
                    continue;
                }
                ++judged[draw][shadowed ? 1 : 0];
                EXPECT_NEAR(At(results[static_cast<size_t>(draw)], x, y, 0), shadowed ? 0.0f : 1.0f, 1e-5f)
                    << "draw " << draw << " pixel " << x << ", " << y << " (face " << owner << ", first "
                    << first << ")";
            }
        }
    }
    for (int32_t draw = 0; draw < 2; ++draw) {
        EXPECT_GE(judged[draw][0], 40) << draw;
        EXPECT_GE(judged[draw][1], 10) << draw;
    }
    EXPECT_GE(ownedButFirstHeldByAnother, 5);
}

// The blend of the dynamic map (all in shadow) into the static one (all lit) over the distance
// range 5 to 15 of the far 100 (scale 10, bias -0.5): both matrices take every point to the
// middle of its map at depth 0.5, and each row's depth d = 5 + 10 y / 15 gives t = d / 10 - 1/2,
// lit = t; with strength 1 the term is t.
TEST_F(GLShadowEffectTest, TheBlendGoesFromTheDynamicToTheStaticMapOverItsRange) {
    K4Texture* depth =
        FloatTexture(kSide, kSide, [](uint32_t, uint32_t y) { return 5.0f + 10.0f * y / 15.0f; });
    K4Texture* dynamicMap = FloatTexture(kMapSide, kMapSide, [](uint32_t, uint32_t) { return 0.0f; });
    K4Texture* staticMap = FloatTexture(kMapSide, kMapSide, [](uint32_t, uint32_t) { return 1.0f; });
    K4EffectCacheProgram* program = Program(eEffectType_EnvLightShadowApply_DirectionalBlend, 0, 1);
    ASSERT_NE(program, nullptr);
    Draw draw;
    MakeDraw(draw, program, {eEffectParameter_BufferCamera, eEffectParameter_BufferShadow},
             {{eEffectParameter_Sampler_sLinearDepthMap, depth},
              {eEffectParameter_Sampler_sEVSMShadow0, dynamicMap},
              {eEffectParameter_Sampler_sEVSMShadow1, staticMap}});
    FillCamera(draw.Constants(eEffectParameter_BufferCamera));
    const float centre[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1.0f}};
    draw.Constants(eEffectParameter_BufferShadow)
        .SetMatrix("sShadowMatrix0", centre)
        .SetMatrix("sShadowMatrix1", centre)
        .Set("sShadowLightIntensity", {1.0f})
        .Set("sShadowDistanceScale", {10.0f})
        .Set("sShadowDistanceBias", {-0.5f});
    const std::vector<std::vector<float>> results = Run({&draw}, kClear);
    ASSERT_EQ(results.size(), 1u);
    for (uint32_t y = 0; y < kSide; ++y) {
        const float d = 5.0f + 10.0f * y / 15.0f;
        for (uint32_t x = 0; x < kSide; ++x) {
            EXPECT_NEAR(At(results[0], x, y, 3), d / 10.0f - 0.5f, 1e-4f) << "pixel " << x << ", " << y;
        }
    }
}

// The trace over a plane at depth 10 with a block standing out of it (depth 9.5) at columns 6 to
// 9 of rows 6 to 9, the key light to the right (travelling along -x), a trace length of 4 in
// eight steps of 0.5 and a slab of 1. A plane pixel at x lies at view x = (x + 1/2) 20 / 16 - 10;
// the block starts at view x -2.5, so the pixels 3, 4 and 5 of the block's rows reach it within 4
// (the first step inside lands 0.4 past its edge or more): their alpha is 0, every other alpha 1,
// red, green and blue 1. With the scene's trace distance 12 the trace fades over 8.4 to 12: at
// depth 10 by (10 - 8.4) / 3.6 = 0.444.
TEST_F(GLShadowEffectTest, TheTraceShadowsThePixelsWhoseRayToTheLightMeetsASurface) {
    const auto inBlock = [](uint32_t x, uint32_t y) { return x >= 6 && x <= 9 && y >= 6 && y <= 9; };
    K4Texture* depth =
        FloatTexture(kSide, kSide, [&](uint32_t x, uint32_t y) { return inBlock(x, y) ? 9.5f : 10.0f; });
    K4EffectCacheProgram* program = Program(eEffectType_ShadowTrace, 0, 1);
    ASSERT_NE(program, nullptr);
    const float fades[2][2] = {{0.0f, 0.0f}, {1.0f / 3.6f, -8.4f / 3.6f}};
    Draw draws[2];
    for (int32_t i = 0; i < 2; ++i) {
        MakeDraw(
            draws[i], program,
            {eEffectParameter_BufferCamera, eEffectParameter_BufferScene, eEffectParameter_BufferLightEnv},
            {{eEffectParameter_Sampler_sLinearDepthMap, depth}});
        FillCamera(draws[i].Constants(eEffectParameter_BufferCamera));
        draws[i]
            .Constants(eEffectParameter_BufferLightEnv)
            .Set("sLightEnvKeyDirection", {1.0f, 0.0f, 0.0f})
            .Set("sLightEnvKeyShadowTraceSampleDistance", {4.0f})
            .Set("sLightEnvKeyShadowTraceSlabThickness", {1.0f});
        draws[i]
            .Constants(eEffectParameter_BufferScene)
            .Set("sShadowTraceInvDeltaDistance", {fades[i][0]})
            .Set("sShadowTraceMinDistance", {fades[i][1]});
    }
    const std::vector<std::vector<float>> results = Run({&draws[0], &draws[1]}, kClear);
    ASSERT_EQ(results.size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "no fade" : "faded");
        const float shadowed = i == 0 ? 0.0f : (10.0f - 8.4f) / 3.6f;
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                const bool inShadow = y >= 6 && y <= 9 && x >= 3 && x <= 5;
                EXPECT_NEAR(At(results[i], x, y, 3), inShadow ? shadowed : 1.0f, 1e-4f)
                    << "pixel " << x << ", " << y;
                EXPECT_NEAR(At(results[i], x, y, 0), 1.0f, 1e-6f);
                EXPECT_NEAR(At(results[i], x, y, 1), 1.0f, 1e-6f);
            }
        }
    }
}

// The trace's ambient occlusion (ShadowTrace_HBAOMid) over the same picture, the G-buffer's
// normal facing the camera, no noise: a pixel whose samples all lie on its own plane is not
// occluded (red 1, each sample at right angles to the normal, but for the bytes' encoding of the
// normal: 128 reads back as 0.004 off the axis); the plane pixels next to the block are (red
// below 1); with the intensity 0 nothing is.
TEST_F(GLShadowEffectTest, TheAmbientOcclusionDarkensOnlyWhereTheSamplesRiseAboveThePlane) {
    const auto inBlock = [](uint32_t x, uint32_t y) { return x >= 6 && x <= 9 && y >= 6 && y <= 9; };
    K4Texture* depth =
        FloatTexture(kSide, kSide, [&](uint32_t x, uint32_t y) { return inBlock(x, y) ? 9.5f : 10.0f; });
    // The world normal (0, 0, 1) stored as n / 2 + 1/2; the view is the identity.
    K4Texture* gbuffer = ColourTexture(kSide, kSide, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{128, 128, 255, 255};
    });
    K4Texture* noise = ColourTexture(4, 4, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{0, 0, 0, 255};
    });
    K4EffectCacheProgram* program = Program(eEffectType_ShadowTrace_HBAOMid, 0, 1);
    ASSERT_NE(program, nullptr);
    Draw draws[2];
    for (int32_t i = 0; i < 2; ++i) {
        MakeDraw(draws[i], program,
                 {eEffectParameter_BufferCamera, eEffectParameter_BufferScene,
                  eEffectParameter_BufferLightEnv, eEffectParameter_BufferHBAO},
                 {{eEffectParameter_Sampler_sLinearDepthMap, depth},
                  {eEffectParameter_Sampler_sGBuffer0Map, gbuffer},
                  {eEffectParameter_Sampler_sNoiseLUT, noise}});
        FillCamera(draws[i].Constants(eEffectParameter_BufferCamera));
        // A radius of 40 pixels at depth 1 (4 at depth 10), no bias, multiplier 1.
        draws[i]
            .Constants(eEffectParameter_BufferHBAO)
            .Set("sRadius", {40.0f})
            .Set("sMaxRadiusPixels", {100.0f})
            .Set("sNegInvRadius2", {-1.0f / 16.0f})
            .Set("sAngleBias", {0.0f})
            .Set("sAOmultiplier", {1.0f})
            .Set("sIntensity", {i == 0 ? 1.0f : 0.0f});
    }
    const std::vector<std::vector<float>> results = Run({&draws[0], &draws[1]}, kClear);
    ASSERT_EQ(results.size(), 2u);
    // Far from the block (its samples reach 4 pixels): not occluded.
    EXPECT_NEAR(At(results[0], 0, 0, 0), 1.0f, 1e-2f);
    EXPECT_NEAR(At(results[0], 15, 15, 0), 1.0f, 1e-2f);
    // Beside the block: occluded.
    EXPECT_LT(At(results[0], 5, 7, 0), 0.99f);
    EXPECT_LT(At(results[0], 10, 8, 0), 0.99f);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            EXPECT_NEAR(At(results[1], x, y, 0), 1.0f, 1e-6f) << "pixel " << x << ", " << y;
        }
    }
}

// The quarter-size filters: every output pixel takes the quarter texels around it, so a quarter
// target of one value gives that value everywhere: FX_DeferredFilter_Shadow writes the shadows,
// FX_DeferredFilter_LightShadow the diffuse light, the specular light and the shadows, in its
// three targets in that order.
TEST_F(GLShadowEffectTest, TheFiltersBringTheQuarterTargetsUpInTheirOrder) {
    K4Texture* shadows = ColourTexture(kSide / 2, kSide / 2, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{10, 20, 30, 40};
    });
    K4Texture* light0 = ColourTexture(kSide / 2, kSide / 2, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{50, 60, 70, 80};
    });
    K4Texture* light1 = ColourTexture(kSide / 2, kSide / 2, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{90, 100, 110, 120};
    });
    K4EffectCacheProgram* shadowFilter = Program(eEffectType_FX_DeferredFilter_Shadow, 0, 1);
    K4EffectCacheProgram* bothFilter = Program(eEffectType_FX_DeferredFilter_LightShadow, 0, 1);
    ASSERT_NE(shadowFilter, nullptr);
    ASSERT_NE(bothFilter, nullptr);
    Draw one;
    MakeDraw(one, shadowFilter, {}, {{eEffectParameter_Sampler_sDeferredShadows, shadows}});
    Draw three;
    MakeDraw(three, bothFilter, {},
             {{eEffectParameter_Sampler_sDeferredShadows, shadows},
              {eEffectParameter_Sampler_sDeferredLight0, light0},
              {eEffectParameter_Sampler_sDeferredLight1, light1}});
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<std::vector<float>> single = Run({&one}, clear, GFXFormat::RGBA8, 1);
    const std::vector<std::vector<float>> triple = Run({&three}, clear, GFXFormat::RGBA8, 3);
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(triple.size(), 3u);
    const float expected[3][4] = {{50, 60, 70, 80}, {90, 100, 110, 120}, {10, 20, 30, 40}};
    for (uint32_t y : {0u, 5u, 15u}) {
        for (uint32_t x : {0u, 7u, 15u}) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(At(single[0], x, y, c), expected[2][c], 1.0f);
                for (uint32_t t = 0; t < 3; ++t) {
                    EXPECT_NEAR(At(triple[t], x, y, c), expected[t][c], 1.0f) << "target " << t;
                }
            }
        }
    }
}

// The lit mesh of the deferred quality with the key light (ENV_KEY_LIGHT): a triangle facing the
// camera under a key light along its normal, base colour (0.8, 0.6, 0.4), key colour (1, 0.5,
// 0.25), no ambient: the pixel is base x key x the key light's term, the alpha of the deferred
// shadow target at the pixel: 64/255 over the left half, 1 over the right. Without a deferred
// shadow target bound the term is the default texture's (white): the pixel is lit in full, as
// before shadows.
TEST_F(GLShadowEffectTest, TheDeferredQualitysLitMeshScalesTheKeyLightByItsShadowTerm) {
    K4Texture* shadows = ColourTexture(kSide, kSide, [](uint32_t x, uint32_t) {
        return std::array<uint8_t, 4>{255, 255, 255, static_cast<uint8_t>(x < kSide / 2 ? 64 : 255)};
    });
    K4Texture* white = ColourTexture(1, 1, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{255, 255, 255, 255};
    });
    mDefaults.mpTextures[1] = white;
    constexpr uint32_t kKeyLight = 1u << (eEffectFeature_ENV_KEY_LIGHT - kEffectFirstDynamicFeature);
    constexpr uint64_t kLitMaterial = 0x4C17;
    K4EffectCacheProgram* program = Program(eEffectType_Mesh, 0, 1, kKeyLight, kLitMaterial);
    ASSERT_NE(program, nullptr);
    Draw draws[2];
    for (int32_t i = 0; i < 2; ++i) {
        std::initializer_list<std::pair<int32_t, K4Texture*>> withShadows = {
            {eEffectParameter_Sampler_sDeferredShadows, shadows}};
        MakeDraw(draws[i], program,
                 {eEffectParameter_BufferCamera, eEffectParameter_BufferObject,
                  eEffectParameter_BufferLightEnv, eEffectParameter_BufferLightAmbient,
                  eEffectParameter_BufferLightEnvData_High, eEffectParameter_BufferLightEnvView,
                  eEffectParameter_BufferLights, eEffectParameter_BufferMaterialMain},
                 i == 0 ? withShadows : std::initializer_list<std::pair<int32_t, K4Texture*>>{});
        FillCamera(draws[i].Constants(eEffectParameter_BufferCamera));
        draws[i].Constants(eEffectParameter_BufferCamera).Set("sCameraPosition", {0.0f, 0.0f, -5.0f});
        const float world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        draws[i]
            .Constants(eEffectParameter_BufferObject)
            .SetMatrix("sWorldMatrix", world)
            .Set("sObjectDiffuseColor", {1.0f, 1.0f, 1.0f})
            .Set("sObjectAlpha", {1.0f});
        draws[i]
            .Constants(eEffectParameter_BufferLightEnv)
            .Set("sLightEnvKeyColor", {1.0f, 0.5f, 0.25f})
            .Set("sLightEnvKeyDiffuseIntensity", {1.0f})
            .Set("sLightEnvKeyDirection", {0.0f, 0.0f, -1.0f});
        const float base[4] = {0.8f, 0.6f, 0.4f, 1.0f};
        std::memcpy(draws[i].mBlocks[eEffectParameter_BufferMaterialMain], base, sizeof(base));
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<std::vector<float>> results = Run({&draws[0], &draws[1]}, clear, GFXFormat::RGBA8);
    ASSERT_EQ(results.size(), 2u);
    const float lit[3] = {0.8f, 0.3f, 0.1f};
    for (uint32_t y : {0u, 8u, 15u}) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const float term = x < kSide / 2 ? 64.0f / 255.0f : 1.0f;
            for (uint32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(At(results[0], x, y, c), std::round(lit[c] * term * 255.0f), 1.0f)
                    << "shadowed pixel " << x << ", " << y << " channel " << c;
                EXPECT_NEAR(At(results[1], x, y, c), std::round(lit[c] * 255.0f), 1.0f)
                    << "pixel without shadows " << x << ", " << y << " channel " << c;
            }
        }
    }
}

// The shadow filter's programs over a term of four channels (all four filtered alike) and a
// linear depth: the resolve (FX_ShadowFilter_Pass0) takes the 3 x 3 texels around a pixel, the
// blurs (_Blur0 along the row, _Blur1 along the column) the 7 texels of weights 1, 6, 15, 20,
// 15, 6, 1; each counts only texels within 5 percent of the pixel's depth.
struct FilterCase {
    const char* mpName;
    uint32_t mEffect;
};
const FilterCase kFilters[] = {
    {"resolve", eEffectType_FX_ShadowFilter_Pass0},
    {"resolve with history", eEffectType_FX_ShadowFilter_Pass0_TAA},
    {"horizontal blur", eEffectType_FX_ShadowFilter_Blur0},
    {"vertical blur", eEffectType_FX_ShadowFilter_Blur1},
};

// A term of one value stays that value at every pixel through each program and at both levels,
// whatever the depths (here a near block in the middle of a farther plane) and, with history,
// whatever last frame held (0 everywhere): the history is kept within the current range.
TEST_F(GLShadowEffectTest, TheShadowFilterKeepsAUniformTermUniform) {
    const std::array<float, 4> value = {0.25f, 0.5f, 0.75f, 0.625f};
    K4Texture* term = Float4Texture(kSide, kSide, [&](uint32_t, uint32_t) { return value; });
    K4Texture* depth = FloatTexture(kSide, kSide, [](uint32_t x, uint32_t y) {
        return x >= 4 && x < 12 && y >= 4 && y < 12 ? 5.0f : 10.0f + 0.1f * static_cast<float>(x);
    });
    K4Texture* history = Float4Texture(kSide, kSide, [](uint32_t, uint32_t) {
        return std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
    });
    K4Texture* still = Float4Texture(kSide, kSide, [](uint32_t, uint32_t) {
        return std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
    });
    std::vector<Draw> draws(std::size(kFilters) * 2);
    std::vector<Draw*> pointers;
    for (int32_t quality = 0; quality < 2; ++quality) {
        for (size_t i = 0; i < std::size(kFilters); ++i) {
            K4EffectCacheProgram* program = Program(kFilters[i].mEffect, 0, quality);
            ASSERT_NE(program, nullptr) << kFilters[i].mpName << " at level " << quality;
            MakeDraw(draws[quality * std::size(kFilters) + i], program, {},
                     {{eEffectParameter_Sampler_sPostInput0, term},
                      {eEffectParameter_Sampler_sLinearDepthMap, depth},
                      {eEffectParameter_Sampler_sPostInput1, still},
                      {eEffectParameter_Sampler_sDeferredShadowsPrev, history}});
            pointers.push_back(&draws[quality * std::size(kFilters) + i]);
        }
    }
    const std::vector<std::vector<float>> results = Run(pointers, kClear);
    ASSERT_EQ(results.size(), pointers.size());
    for (size_t r = 0; r < results.size(); ++r) {
        SCOPED_TRACE(kFilters[r % std::size(kFilters)].mpName);
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_NEAR(At(results[r], x, y, c), value[c], 1e-5f) << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

// A shadow edge on a depth edge: columns 0 to 7 (rows 0 to 7 for the vertical blur) at depth 5
// in shadow (0), the rest at depth 10 lit (1). Neither side takes anything of the other: the
// term comes out as it went in. Over one depth (10 everywhere) the same edge is softened: the
// resolve gives the last shadowed pixel 3/9 and the first lit one 6/9; the blurs give the three
// pixels before the edge 1/64, 7/64 and 22/64 and the three after it 42/64, 57/64 and 63/64 (the
// kernel's weights past the edge).
TEST_F(GLShadowEffectTest, TheShadowFilterDoesNotBlurAcrossADepthEdge) {
    const auto along = [](uint32_t effect, uint32_t x, uint32_t y) {
        return effect == eEffectType_FX_ShadowFilter_Blur1 ? y : x;
    };
    const FilterCase spatial[] = {kFilters[0], kFilters[2], kFilters[3]};
    std::vector<Draw> draws(std::size(spatial) * 2);
    std::vector<Draw*> pointers;
    for (size_t i = 0; i < std::size(spatial); ++i) {
        const uint32_t effect = spatial[i].mEffect;
        K4Texture* term = Float4Texture(kSide, kSide, [&](uint32_t x, uint32_t y) {
            const float v = along(effect, x, y) < kSide / 2 ? 0.0f : 1.0f;
            return std::array<float, 4>{v, v, v, v};
        });
        K4Texture* stepped = FloatTexture(kSide, kSide, [&](uint32_t x, uint32_t y) {
            return along(effect, x, y) < kSide / 2 ? 5.0f : 10.0f;
        });
        K4Texture* flat = FloatTexture(kSide, kSide, [](uint32_t, uint32_t) { return 10.0f; });
        K4EffectCacheProgram* program = Program(effect, 0, 0);
        ASSERT_NE(program, nullptr) << spatial[i].mpName;
        for (int32_t j = 0; j < 2; ++j) {
            MakeDraw(draws[i * 2 + j], program, {},
                     {{eEffectParameter_Sampler_sPostInput0, term},
                      {eEffectParameter_Sampler_sLinearDepthMap, j == 0 ? stepped : flat}});
            pointers.push_back(&draws[i * 2 + j]);
        }
    }
    const std::vector<std::vector<float>> results = Run(pointers, kClear);
    ASSERT_EQ(results.size(), pointers.size());
    for (size_t i = 0; i < std::size(spatial); ++i) {
        SCOPED_TRACE(spatial[i].mpName);
        const uint32_t effect = spatial[i].mEffect;
        const bool resolve = effect == eEffectType_FX_ShadowFilter_Pass0;
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint32_t t = along(effect, x, y);
                const float in = t < kSide / 2 ? 0.0f : 1.0f;
                // The softened values of pixels 5 to 10, the edge lying between 7 and 8.
                constexpr float kResolved[6] = {0.0f, 0.0f, 3.0f / 9.0f, 6.0f / 9.0f, 1.0f, 1.0f};
                constexpr float kBlurred[6] = {1.0f / 64.0f,  7.0f / 64.0f,  22.0f / 64.0f,
                                               42.0f / 64.0f, 57.0f / 64.0f, 63.0f / 64.0f};
                const bool near = t >= 5 && t <= 10;
                const float softened = !near ? in : resolve ? kResolved[t - 5] : kBlurred[t - 5];
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_NEAR(At(results[i * 2], x, y, c), in, 1e-5f)
                        << "depth edge, pixel " << x << ", " << y;
                    EXPECT_NEAR(At(results[i * 2 + 1], x, y, c), softened, 1e-5f)
                        << "one depth, pixel " << x << ", " << y;
                }
            }
        }
    }
}

// The resolve with history over one depth: a term of stripes, columns alternating 0 (even) and
// 1 (odd), resolves to 2/3 at even and 1/3 at odd columns (away from the target's edges), every
// 3 x 3 ranging over 0 to 1, so last frame's term is kept as it is and takes 0.9 of the result:
// history 0 gives a tenth of the resolve, history 1 that plus 0.9. A velocity of a quarter of
// the width reads the history 4 pixels to the left: of a history of 0 over columns 0 to 7 and 1
// over the rest, columns 8 to 11 take 0 and 12 on take 1; columns 0 to 3 read off the screen
// and keep the resolve alone.
TEST_F(GLShadowEffectTest, TheShadowFilterWithHistoryBlendsInLastFramesTermMovedByTheVelocity) {
    K4Texture* term = Float4Texture(kSide, kSide, [](uint32_t x, uint32_t) {
        const float v = (x & 1u) != 0 ? 1.0f : 0.0f;
        return std::array<float, 4>{v, v, v, v};
    });
    K4Texture* depth = FloatTexture(kSide, kSide, [](uint32_t, uint32_t) { return 10.0f; });
    const auto uniform = [&](float v) {
        return Float4Texture(kSide, kSide, [v](uint32_t, uint32_t) {
            return std::array<float, 4>{v, v, v, v};
        });
    };
    K4Texture* dark = uniform(0.0f);
    K4Texture* bright = uniform(1.0f);
    K4Texture* halves = Float4Texture(kSide, kSide, [](uint32_t x, uint32_t) {
        const float v = x < kSide / 2 ? 0.0f : 1.0f;
        return std::array<float, 4>{v, v, v, v};
    });
    K4Texture* still = uniform(0.0f);
    K4Texture* moving = Float4Texture(kSide, kSide, [](uint32_t, uint32_t) {
        return std::array<float, 4>{0.25f, 0.0f, 0.0f, 0.0f};
    });
    K4EffectCacheProgram* program = Program(eEffectType_FX_ShadowFilter_Pass0_TAA, 0, 0);
    ASSERT_NE(program, nullptr);
    const std::pair<K4Texture*, K4Texture*> inputs[3] = {{dark, still}, {bright, still}, {halves, moving}};
    Draw draws[3];
    for (int32_t i = 0; i < 3; ++i) {
        MakeDraw(draws[i], program, {},
                 {{eEffectParameter_Sampler_sPostInput0, term},
                  {eEffectParameter_Sampler_sLinearDepthMap, depth},
                  {eEffectParameter_Sampler_sDeferredShadowsPrev, inputs[i].first},
                  {eEffectParameter_Sampler_sPostInput1, inputs[i].second}});
    }
    const std::vector<std::vector<float>> results = Run({&draws[0], &draws[1], &draws[2]}, kClear);
    ASSERT_EQ(results.size(), 3u);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 1; x + 1 < kSide; ++x) {
            const float resolved = (x & 1u) != 0 ? 1.0f / 3.0f : 2.0f / 3.0f;
            const float moved = x < 4 ? resolved : 0.1f * resolved + (x < 12 ? 0.0f : 0.9f);
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(At(results[0], x, y, c), 0.1f * resolved, 1e-5f)
                    << "history 0, " << x << ", " << y;
                EXPECT_NEAR(At(results[1], x, y, c), 0.1f * resolved + 0.9f, 1e-5f)
                    << "history 1, " << x << ", " << y;
                EXPECT_NEAR(At(results[2], x, y, c), moved, 1e-5f) << "moved history, " << x << ", " << y;
            }
        }
    }
}

// The lit mesh of the clustered quality (ENV_LIGHTING) under a spot light with an atlas slot:
// the triangle facing the camera at z 0 (world = view = projection = identity, so pixel (x, y)
// lies at ((x + 1/2) / 8 - 1, (y + 1/2) / 8 - 1, 0)), base colour (0.8, 0.6, 0.4), a flat
// ambient of 0.1, the light grid's one cell holding light 0, a white spot light 4 units in front
// of the triangle pointing at it (radius 10, no distance falloff, a cone wider than the
// triangle), its record packed by the engine's own packer. The light's shadow matrix takes a
// point to u = x / 2 + 1/2, v = y / 2 + 1/2 at map depth 0.5 (halves hold it exactly). Its slot
// is the second 128-texel square of the first row of layer 1 of a 256 x 256 atlas of two
// layers; the slot's moments are those of an occluder at map depth 0.25 over its left half and
// of the far plane (1) over its right half, and every other texel of the atlas holds those of
// depth 0 (so a read of the wrong slot or layer shadows everything). The moments of a depth d
// are (e^(5d), -e^(-5d), e^(10d), e^(-10d)), the scene's moment bias 0.
// The triangle's left half (behind the occluder) shows the ambient alone, as it does with the
// light's colour 0; the right half the light in full, as it does without a shadow record
// (layer 255), which lights the left half too.
TEST_F(GLShadowEffectTest, TheClusteredLitMeshShadowsASpotLightByTheMomentsInItsAtlasSlot) {
    constexpr uint32_t kAtlasSide = 256;
    const auto moments = [](double d) {
        return std::array<float, 4>{
            static_cast<float>(std::exp(5.0 * d)), static_cast<float>(-std::exp(-5.0 * d)),
            static_cast<float>(std::exp(10.0 * d)), static_cast<float>(std::exp(-10.0 * d))};
    };
    K4Texture* atlas = Float4ArrayTexture(kAtlasSide, 2, [&](uint32_t layer, uint32_t x, uint32_t y) {
        if (layer == 1 && x >= 128 && y < 128) {
            return moments(x < 128 + 64 ? 0.25 : 1.0);
        }
        return moments(0.0);
    });
    K4EffectCacheProgram* program = ClusteredLitProgram();
    ASSERT_NE(program, nullptr);
    const OneCellGrid cell = MakeOneCellGrid();

    EnvLightDesc spot;
    spot.mType = eLightEnvType_Spot;
    spot.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, -4.0f);
    spot.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    spot.mIntensity = 1.0f;
    spot.mIntensityDimmer = 1.0f;
    spot.mIntensityDiffuse = 1.0f;
    spot.mRadius = 10.0f;
    spot.mDistanceFalloff = 0.0f;
    spot.mSpotAngleInner = 1.5f;
    spot.mSpotAngleOuter = 2.0f;
    Matrix4 toMap;
    toMap(0, 0) = 0.5f;
    toMap(1, 1) = 0.5f;
    toMap(2, 2) = 0.0f;
    toMap(3, 0) = 0.5f;
    toMap(3, 1) = 0.5f;
    toMap(3, 2) = 0.5f;
    LightShaderData::LocalShadowInput slot;
    slot.mAtlasLayer = 1;
    slot.mX = 1;
    slot.mY = 0;
    slot.mSize = 1;

    // 0: the slot; 1: no shadow record; 2: the light's colour 0.
    Draw draws[3];
    for (int32_t i = 0; i < 3; ++i) {
        MakeOneCellLitDraw(draws[i], program, atlas, cell);
        EnvLightDesc light = spot;
        if (i == 2) {
            light.mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        }
        LightShaderData::PackEnvLightRecord(draws[i].mBlocks[eEffectParameter_BufferLightEnvData_High], 0, 0,
                                            light, i == 1 ? nullptr : &slot, &toMap, 1.0f, -1, -1, true);
        const float base[4] = {0.8f, 0.6f, 0.4f, 1.0f};
        std::memcpy(draws[i].mBlocks[eEffectParameter_BufferMaterialMain], base, sizeof(base));
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<std::vector<float>> results =
        Run({&draws[0], &draws[1], &draws[2]}, clear, GFXFormat::RGBA8);
    ASSERT_EQ(results.size(), 3u);
    for (uint32_t y : {0u, 5u, 8u, 15u}) {
        for (uint32_t x = 0; x < kSide; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                const float shadowed = At(results[0], x, y, c);
                const float unshadowed = At(results[1], x, y, c);
                const float dark = At(results[2], x, y, c);
                // The light adds far more than the rounding to the ambient: the shadow shows.
                EXPECT_GT(unshadowed, dark + 40.0f) << "pixel " << x << ", " << y << " channel " << c;
                EXPECT_NEAR(shadowed, x < kSide / 2 ? dark : unshadowed, 1.0f)
                    << "pixel " << x << ", " << y << " channel " << c;
            }
        }
    }
}

// The same lit mesh under a point light 1 unit in front of the triangle's centre, its slot holding
// its four tetrahedral faces. Pixel (x, y) (row 0 at the top) lies at ((x + 1/2) / 8 - 1,
// 1 - (y + 1/2) / 8, 0); seen from the light the triangle's lower part and centre lie in face 0,
// its upper corners in faces 2 (left) and 3 (right), and much of faces 2 and 3 there also lies
// inside face 0's wider frustum. The face that owns a direction is worked out here from the
// faces' clip planes (the face the direction lies deepest inside of); pixels near the edge
// between two faces are not judged. Face 2 is the shadowed one:
// - draw 0 asks which face is read: its slot (layer 1 at (0, 0), 128 texels) holds an occluder at
//   map depth 0.5 everywhere, and the light's depth column of face 2 puts every point at depth
//   0.75, the other faces' at 0.25, so only the pixels read through face 2 are shadowed;
// - draw 1 asks where the face is read: its slot (layer 1 at (1, 0)) holds the occluder only in
//   face 2's part of its right half (the triangle between the slot's diagonals, where what face
//   2 owns lands) and the far plane elsewhere; every face puts its points at depth 0.75. Pixels
//   whose texel lies within 2 texels of the triangle's edges are not judged.
// The face matrices are the start-up table's (columns 0, 1 and 3 in the scene block, taken at
// the light's position), the depth columns the light's own in its record; every texel of the
// atlas outside the two slots holds the moments of depth 0, so a read of the wrong slot shadows.
// Shadowed pixels show the ambient alone (the light's colour 0), the others the light in full
// (no shadow record).
TEST_F(GLShadowEffectTest, TheClusteredLitMeshShadowsAPointLightThroughTheFaceThatOwnsThePixel) {
    constexpr uint32_t kAtlasSide = 256;
    constexpr int32_t kShadowedFace = 2;
    const Vector3 light(0.0f, 0.0f, -1.0f);
    const auto moments = [](double d) {
        return std::array<float, 4>{
            static_cast<float>(std::exp(5.0 * d)), static_cast<float>(-std::exp(-5.0 * d)),
            static_cast<float>(std::exp(10.0 * d)), static_cast<float>(std::exp(-10.0 * d))};
    };
    // The part of a slot (u, v from 0 to 1) that face's matrix fills: its triangle between the
    // diagonals (face 0 the one along the slot's v = 1 edge, 1 along v = 0, 2 along u = 1, 3
    // along u = 0), and the distance in texels of a 128-texel slot to that triangle's edges.
    const auto triangleOf = [](float u, float v) {
        if (std::fabs(u - 0.5f) < std::fabs(v - 0.5f)) {
            return v > 0.5f ? 0 : 1;
        }
        return u > 0.5f ? 2 : 3;
    };
    const auto texelsFromEdge = [](float u, float v) {
        const float diagonal = std::fabs(std::fabs(u - 0.5f) - std::fabs(v - 0.5f)) / std::sqrt(2.0f);
        const float side = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
        return std::min(diagonal, side) * 128.0f;
    };
    K4Texture* atlas = Float4ArrayTexture(kAtlasSide, 2, [&](uint32_t layer, uint32_t x, uint32_t y) {
        if (layer == 1 && x < 128 && y < 128) {
            return moments(0.5);
        }
        if (layer == 1 && x >= 128 && y < 128) {
            const float u = (static_cast<float>(x - 128) + 0.5f) / 128.0f;
            const float v = (static_cast<float>(y) + 0.5f) / 128.0f;
            return moments(triangleOf(u, v) == kShadowedFace ? 0.5 : 1.0);
        }
        return moments(0.0);
    });
    K4EffectCacheProgram* program = ClusteredLitProgram();
    ASSERT_NE(program, nullptr);
    const OneCellGrid cell = MakeOneCellGrid();

    EnvLightDesc point;
    point.mType = eLightEnvType_Point;
    point.mWorldTransform.mTrans = light;
    point.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    point.mIntensity = 1.0f;
    point.mIntensityDimmer = 1.0f;
    point.mIntensityDiffuse = 1.0f;
    point.mRadius = 10.0f;
    point.mDistanceFalloff = 0.0f;
    // Face f's matrix at the light, and the same with its depth column made depth x its w
    // column, so that every point the face sees lies at map depth depth.
    Matrix4 toLight;
    toLight.SetTranslation(-light);
    const auto faceAtLight = [&](int32_t face) {
        return Matrix4::Multiply(toLight, GetTetraFaceMatrix(face));
    };
    // u, v of p through face's matrix at the light; false behind it.
    const auto faceUV = [&](int32_t face, const Vector3& p, float& u, float& v) {
        const Matrix4 m = faceAtLight(face);
        const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
        u = (p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0)) / w;
        v = (p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1)) / w;
        return w > 0.0f;
    };
    const auto faceMatrices = [&](float shadowedDepth, float otherDepth, Matrix4(&out)[4]) {
        for (int32_t face = 0; face < 4; ++face) {
            out[face] = faceAtLight(face);
            const float depth = face == kShadowedFace ? shadowedDepth : otherDepth;
            for (int32_t row = 0; row < 4; ++row) {
                out[face](row, 2) = depth * out[face](row, 3);
            }
        }
    };
    Matrix4 whichFace[4];
    faceMatrices(0.75f, 0.25f, whichFace);
    Matrix4 whereInFace[4];
    faceMatrices(0.75f, 0.75f, whereInFace);
    LightShaderData::LocalShadowInput slots[2];
    for (int32_t i = 0; i < 2; ++i) {
        slots[i].mAtlasLayer = 1;
        slots[i].mX = static_cast<uint32_t>(i);
        slots[i].mY = 0;
        slots[i].mSize = 1;
    }

    // 0: which face; 1: where in the face; 2: no shadow record; 3: the light's colour 0.
    Draw draws[4];
    for (int32_t i = 0; i < 4; ++i) {
        MakeOneCellLitDraw(draws[i], program, atlas, cell);
        // Columns 0, 1 and 3 of each face matrix of the start-up table, one float4 each.
        uint32_t* scene = draws[i].mBlocks[eEffectParameter_BufferScene];
        for (int32_t face = 0; face < 4; ++face) {
            const int32_t columns[3] = {0, 1, 3};
            for (int32_t c = 0; c < 3; ++c) {
                for (int32_t row = 0; row < 4; ++row) {
                    const float value = GetTetraFaceMatrix(face)(row, columns[c]);
                    std::memcpy(scene + SceneConstants::kWordTetrahedralMatrices + 4 * (3 * face + c) + row,
                                &value, 4);
                }
            }
        }
        EnvLightDesc lit = point;
        if (i == 3) {
            lit.mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        }
        LightShaderData::PackEnvLightRecord(draws[i].mBlocks[eEffectParameter_BufferLightEnvData_High], 0, 0,
                                            lit, i < 2 ? &slots[i] : nullptr,
                                            i == 1 ? whereInFace : whichFace, 1.0f, -1, -1, true);
        const float base[4] = {0.8f, 0.6f, 0.4f, 1.0f};
        std::memcpy(draws[i].mBlocks[eEffectParameter_BufferMaterialMain], base, sizeof(base));
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<std::vector<float>> results =
        Run({&draws[0], &draws[1], &draws[2], &draws[3]}, clear, GFXFormat::RGBA8);
    ASSERT_EQ(results.size(), 4u);
    int32_t judged[2][2] = {};
    int32_t shadowedInFaceZeroFrustum = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const Vector3 p((static_cast<float>(x) + 0.5f) / 8.0f - 1.0f,
                            1.0f - (static_cast<float>(y) + 0.5f) / 8.0f, 0.0f);
            Vector3 d = p - light;
            d = d * (1.0f / std::sqrt(Vector3::Dot(d, d)));
            const int32_t owner = ClearlyOwningFace(d);
            if (owner < 0) {
                continue;
            }
            // Where the owner's matrix lays the pixel in the slot.
            float u = 0.0f;
            float v = 0.0f;
            ASSERT_TRUE(faceUV(owner, p, u, v));
            const float su = owner == 2 ? 0.5f + 0.5f * u : owner == 3 ? 0.5f * u : u;
            const float sv = owner == 0 ? 0.5f + 0.5f * v : owner == 1 ? 0.5f * v : v;
            ASSERT_EQ(triangleOf(su, sv), owner) << "what a face owns lands in its part of the slot";
            const bool shadowed = owner == kShadowedFace;
            float u0 = 0.0f;
            float v0 = 0.0f;
            if (shadowed && faceUV(0, p, u0, v0) && u0 >= 0.0f && u0 <= 1.0f && v0 >= 0.0f && v0 <= 1.0f) {
                ++shadowedInFaceZeroFrustum;
            }
            for (int32_t draw = 0; draw < 2; ++draw) {
                if (draw == 1 && texelsFromEdge(su, sv) < 2.0f) {
                    continue;
                }
                ++judged[draw][shadowed ? 1 : 0];
                for (uint32_t c = 0; c < 3; ++c) {
                    const float unshadowed = At(results[2], x, y, c);
                    const float dark = At(results[3], x, y, c);
                    EXPECT_GT(unshadowed, dark + 40.0f) << "pixel " << x << ", " << y << " channel " << c;
                    EXPECT_NEAR(At(results[static_cast<size_t>(draw)], x, y, c), shadowed ? dark : unshadowed,
                                1.0f)
                        << "draw " << draw << " pixel " << x << ", " << y << " (face " << owner
                        << ") channel " << c;
                }
            }
        }
    }
    // Both kinds of pixel are judged in both draws, and shadowed ones lie in face 0's frustum
    // too (a read through the first face that sees the pixel would light them).
    for (int32_t draw = 0; draw < 2; ++draw) {
        EXPECT_GE(judged[draw][0], 40) << draw;
        EXPECT_GE(judged[draw][1], 10) << draw;
    }
    EXPECT_GE(shadowedInFaceZeroFrustum, 5);
}

} // namespace gl_shadow_effect_test
