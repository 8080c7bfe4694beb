// A known scene drawn on the OpenGL device through the engine's path, compared pixel by pixel
// with a reference the test computes from the same description.
//
// The test thread builds one 128 x 128 frame in the render thread's frame slot: draw records
// of the simple utility effects (programs of the engine's effects package, made by the effect
// cache), their camera, object and simple blocks in the slot's frame context, the render
// utility's unit quad and full-screen triangle, and a hand-made BC1 texture uploaded by the
// frame context. The render thread executes it: the scene target and its depth are bound and
// cleared, the scene's draw list runs (program binding, the state cache's render states and
// scissor), then one FX_Copy draw copies the scene target onto the swap chain's back buffer,
// which is presented. The scene: a cleared background; an opaque quad; a second opaque quad
// behind it, depth-tested (hidden where the first covers it); an alpha-blended quad over both;
// a point-sampled BC1 quad (one 4 x 4 block, four colours); a quad cut by a scissor.
//
// The back buffer is then read back and compared with the reference (within 2/255 per
// channel; pixels next to a quad or scissor edge are left out), and the engine program's
// screenshot writer makes a PNG of it that decodes (stb_image) to the same pixels.
#include "Core/Job/JobScheduler.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GLEffectTestSupport.h"
#include "PlatformThreading.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/GFXStateCache.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderUtility.h"
#include "ScreenshotPng.h"

#include <stb/stb_image.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <mutex>

namespace gl_known_scene_test {

using gltest::Rgba8;

constexpr int32_t kSide = 128;

struct Rect {
    int32_t mX0, mY0, mX1, mY1; // pixels, [x0, x1) x [y0, y1), rows from the top
};

struct Rgbaf {
    float r, g, b, a;
};

// The scene's description, which both the draws and the reference are made from.
constexpr Rgbaf kBackground{0.2f, 0.4f, 0.8f, 1.0f};
// The opaque quad in front (depth 0.25) and the one behind it (depth 0.5), drawn second.
constexpr Rect kFront{16, 16, 80, 80};
constexpr Rgbaf kFrontColour{1.0f, 0.25f, 0.0f, 1.0f};
constexpr float kFrontDepth = 0.25f;
constexpr Rect kBehind{48, 40, 112, 104};
constexpr Rgbaf kBehindColour{0.0f, 0.75f, 0.25f, 1.0f};
constexpr float kBehindDepth = 0.5f;
// Blended by its alpha over what is there, without depth test.
constexpr Rect kBlended{32, 64, 96, 120};
constexpr Rgbaf kBlendedColour{0.9f, 0.1f, 0.6f, 0.5f};
// The BC1 quad: 4 x 4 texels of 8 x 8 pixels.
constexpr Rect kTextured{88, 8, 120, 40};
// The scissored quad and its scissor.
constexpr Rect kScissored{96, 48, 128, 96};
constexpr Rect kScissor{100, 52, 120, 88};
constexpr Rgbaf kScissoredColour{1.0f, 1.0f, 0.0f, 1.0f};

// One BC1 block, made by hand from the format: colour 0 pure red (0xF800) above colour 1 pure
// blue (0x001F) selects the four-colour mode; texel (x, y) takes the 2-bit index at bit
// 2 (4 y + x) of the index word. Rows: 0 1 2 3 / 3 2 1 0 / 0 0 1 1 / 2 2 3 3.
constexpr uint8_t kBlock[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x50, 0xFA};

bool Inside(const Rect& r, int32_t x, int32_t y) {
    return x >= r.mX0 && x < r.mX1 && y >= r.mY0 && y < r.mY1;
}

// The 8-bit expansion of a 5- or 6-bit channel, as the format defines it.
float Expand(uint32_t value, uint32_t bits) {
    const uint32_t full = bits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4);
    return static_cast<float>(full) / 255.0f;
}

Rgbaf Decode565(uint16_t c) {
    return Rgbaf{Expand(c >> 11 & 31, 5), Expand(c >> 5 & 63, 6), Expand(c & 31, 5), 1.0f};
}

// The BC1 texel at (x, y) of kBlock.
Rgbaf BlockTexel(int32_t x, int32_t y) {
    const Rgbaf c0 = Decode565(static_cast<uint16_t>(kBlock[0] | kBlock[1] << 8));
    const Rgbaf c1 = Decode565(static_cast<uint16_t>(kBlock[2] | kBlock[3] << 8));
    const uint32_t indices = static_cast<uint32_t>(kBlock[4] | kBlock[5] << 8 | kBlock[6] << 16 |
                                                   static_cast<uint32_t>(kBlock[7]) << 24);
    const uint32_t index = indices >> (2 * (4 * y + x)) & 3;
    const float t = index == 0 ? 0.0f : index == 1 ? 1.0f : index == 2 ? 1.0f / 3.0f : 2.0f / 3.0f;
    return Rgbaf{c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t, c0.b + (c1.b - c0.b) * t, 1.0f};
}

// What the scene gives at pixel (x, y), drawn in the draws' order.
Rgbaf Reference(int32_t x, int32_t y) {
    Rgbaf pixel = kBackground;
    if (Inside(kFront, x, y)) {
        pixel = kFrontColour;
    }
    if (Inside(kBehind, x, y) && !Inside(kFront, x, y)) {
        pixel = kBehindColour;
    }
    if (Inside(kBlended, x, y)) {
        const float a = kBlendedColour.a;
        pixel =
            Rgbaf{kBlendedColour.r * a + pixel.r * (1.0f - a), kBlendedColour.g * a + pixel.g * (1.0f - a),
                  kBlendedColour.b * a + pixel.b * (1.0f - a), a * a + pixel.a * (1.0f - a)};
    }
    if (Inside(kTextured, x, y)) {
        pixel = BlockTexel((x - kTextured.mX0) / 8, (y - kTextured.mY0) / 8);
    }
    if (Inside(kScissored, x, y) && Inside(kScissor, x, y)) {
        pixel = kScissoredColour;
    }
    return pixel;
}

uint8_t Unorm(float value) {
    return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
}

// Pixels within one pixel of an edge of a quad or of the scissor are not compared.
bool NearAnEdge(int32_t x, int32_t y) {
    for (const Rect& r : {kFront, kBehind, kBlended, kTextured, kScissored, kScissor}) {
        const bool spansY = y >= r.mY0 - 1 && y <= r.mY1;
        const bool spansX = x >= r.mX0 - 1 && x <= r.mX1;
        if ((spansY && (std::abs(x - r.mX0) <= 1 || std::abs(x - r.mX1) <= 1)) ||
            (spansX && (std::abs(y - r.mY0) <= 1 || std::abs(y - r.mY1) <= 1))) {
            return true;
        }
    }
    return false;
}

// What the render thread's frame needs from the test.
struct SceneTargets {
    K4Texture* mpColor = nullptr;
    K4Texture* mpDepth = nullptr;
};

std::atomic<int32_t> gPresents{0};
// The device the render device's factory hands over, made by the fixture first so that a
// machine without EGL skips rather than failing start-up; and the faults it reported.
std::unique_ptr<GFXDevice> gpPendingDevice;
std::mutex gFaultLock;
std::vector<std::string> gFaults;

// The frame: the scene's draws into the scene target, then the copy onto the back buffer.
class KnownSceneFrame final : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;

    RenderDrawList mScene;
    RenderDrawList mCopy;
    SceneTargets mTargets;

    bool Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) override {
        if (mTargets.mpColor == nullptr) {
            return false;
        }
        const uint32_t frame = static_cast<uint32_t>(GetFrameNumber());
        ProgramBindingState binding(context, frame, GFXPlatformGetFrameCounter());
        EffectPassContext pass;
        pass.mpBinding = &binding;
        pass.mpStatistics = &statistics;

        RenderTargetSet set(mTargets.mpColor);
        set.SetDepthTarget(mTargets.mpDepth, 0, 0);
        RenderClearParams clear;
        clear.mColor = Color(kBackground.r, kBackground.g, kBackground.b, kBackground.a);
        clear.mDepth = 1.0f;
        clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
        RenderDevice::SetRenderTargets(set, clear, true, true, true);
        mScene.Execute(pass, RenderVisibilitySet());

        // The copy reads the scene target: the back buffer replaces it as the target.
        RenderDevice::BindBackBuffer(RenderClearParams());
        mCopy.Execute(pass, RenderVisibilitySet());
        RenderDevice::ReleaseBindings();
        context.SetRenderTargets(nullptr, 0, GFXView{});
        return true;
    }
};

class GLKnownSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        bool maySkip = false;
        std::unique_ptr<GFXDevice_GL> device = gltest::OpenTestDevice(whyNot, maySkip);
        if (device == nullptr) {
            if (maySkip) {
                GTEST_SKIP() << "no EGL display: " << whyNot;
            }
            FAIL() << "the GL device could not be made: " << whyNot;
        }
        device->SetFaultHandler([](const std::string& message) {
            std::lock_guard<std::mutex> lock(gFaultLock);
            gFaults.push_back(message);
        });
        gFaults.clear();
        gpPendingDevice = std::move(device);
        gPresents = 0;
        ASSERT_TRUE(JobScheduler::Create(2));
        mbStarted = true;
        EffectTables::Initialize();
        // Lighting version 0: colour targets are written through their plain views, so the
        // reference values are the shaders' outputs as they stand.
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mLightingVersion = 0;
        RenderConfig::SetTestAnswers(answers);
        // The render device takes the device and makes the swap chain, the platform context
        // and the back buffer's targets.
        RenderDevice::SetDeviceFactory(
            []() -> std::unique_ptr<GFXDevice> { return std::move(gpPendingDevice); });
        RenderDevice::SetWindowSize(Vector2(kSide, kSide));
        ASSERT_TRUE(RenderDevice::Initialize());
        int32_t width = 0;
        int32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        ASSERT_EQ(width, kSide);
        ASSERT_EQ(height, kSide);
        K4GFXResource::CreateManager();
        ASSERT_TRUE(GFXBufferCache::Create());
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
        K4EffectCache::SetDevice(RenderDevice::GetDevice());
        K4EffectCache::Create();
        RenderUtility::Initialize();

        RenderTargetDesc color;
        color.mWidth = kSide;
        color.mHeight = kSide;
        color.mUsage = eRenderTargetUsage_RGBA8;
        mpSceneColor = std::make_unique<K4Texture>();
        ASSERT_TRUE(CreateRenderTargetFromDesc(*mpSceneColor, color, 0));
        RenderTargetDesc depth = color;
        depth.mUsage = eRenderTargetUsage_DepthStencil;
        mpSceneDepth = std::make_unique<K4Texture>();
        ASSERT_TRUE(CreateRenderTargetFromDesc(*mpSceneDepth, depth, 0));

        RenderThread::Hooks hooks;
        hooks.mpPresent = [] {
            RenderDevice::Present();
            ++gPresents;
        };
        hooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                       GFXFrameContext* context) -> RenderFrameBase* {
            return heap.NewObject<KnownSceneFrame>(heap, number, context);
        };
        RenderThread::SetHooks(hooks);
        RenderThread::SetMultithreaded(true);
        RenderThread::Start();
        mbThreadStarted = true;
    }

    void TearDown() override {
        if (mbThreadStarted) {
            RenderThread::Stop();
            RenderThread::SetHooks(RenderThread::Hooks());
        }
        if (mbStarted) {
            if (GFXPlatformContext* context = GFXPlatformContext::Get()) {
                context->UnbindAll();
            }
            mpBlockTexture.reset();
            mpSceneColor.reset();
            mpSceneDepth.reset();
            RenderUtility::Shutdown();
            K4EffectCache::Destroy();
            K4EffectCache::SetDevice(nullptr);
            GFXFrameContext::SetParameterBufferSource(nullptr);
            GFXBufferCache::Destroy();
            K4GFXResource::DestroyManager();
            RenderDevice::Shutdown();
            RenderDevice::SetDeviceFactory(nullptr);
            RenderConfig::ClearTestAnswers();
            JobScheduler::Destroy();
        }
        gpPendingDevice.reset();
        std::lock_guard<std::mutex> lock(gFaultLock);
        for (const std::string& fault : gFaults) {
            ADD_FAILURE() << "device fault: " << fault;
        }
    }

    // The program of effect with the given static features, ready on the device.
    K4EffectCacheProgram* Program(GFXFrameContext& context, uint32_t effect) {
        const uint32_t noFeatures[2] = {0, 0};
        K4EffectCacheProgram* program = K4EffectCache::Get()->GetProgramForFeatures(
            &context, context.GetFrameNumber(), effect, noFeatures, 0, -1, "KnownScene");
        EXPECT_NE(program, nullptr) << "effect " << effect;
        if (program != nullptr) {
            EXPECT_EQ(K4EffectCache::Get()->WaitForProgram(program), 0) << "effect " << effect;
        }
        return program;
    }

    // A unit-quad draw of the simple effects over rect at depth, in colour, with state.
    RenderDraw* AddQuad(KnownSceneFrame& frame, GFXFrameContext& context, uint32_t effect, const Rect& rect,
                        float depth, const Rgbaf& colour, const K4RenderStateBlock& state, K4Texture* texture,
                        int32_t order) {
        RenderDraw draw;
        draw.mVisibilityIndex = RenderDraw::kAlwaysVisible;
        draw.SetSortKey(0, 0, order);
        draw.mpProgram = Program(context, effect);
        for (int32_t w = 0; w < 3; ++w) {
            draw.mRenderState[w] = state.mData[w];
        }
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferCamera);
        mask.Set(eEffectParameter_BufferObject);
        mask.Set(eEffectParameter_BufferSimple);
        if (texture != nullptr) {
            mask.Set(eEffectParameter_Sampler_sDiffuseMap);
        }
        void* pointers[kEffectParameterConstantBufferCount] = {};
        EffectParameterGroup* group = draw.mParameters.AddGroupForMask(context, pointers, mask);
        EXPECT_NE(group, nullptr);
        auto* camera = static_cast<BufferCamera*>(pointers[eEffectParameter_BufferCamera]);
        auto* object = static_cast<BufferObject*>(pointers[eEffectParameter_BufferObject]);
        auto* simple = static_cast<BufferSimple*>(pointers[eEffectParameter_BufferSimple]);
        if (group == nullptr || camera == nullptr || object == nullptr || simple == nullptr) {
            ADD_FAILURE() << "no constant storage";
            return nullptr;
        }
        // Pixel coordinates with rows from the top, depth as given.
        ViewCameraDesc desc;
        desc.mViewport[2] = desc.mViewport[3] = kSide;
        desc.mTargetWidth = desc.mTargetHeight = kSide;
        desc.mProjectionMatrix.SetOrthoOffCenterLH(0.0f, kSide, kSide, 0.0f, 0.0f, 1.0f);
        FillCameraConstants(*camera, desc);
        Matrix4 world;
        world.SetScaleTranslation(
            Vector3(static_cast<float>(rect.mX1 - rect.mX0), static_cast<float>(rect.mY1 - rect.mY0), 1.0f),
            Vector3(static_cast<float>(rect.mX0), static_cast<float>(rect.mY0), depth));
        ObjectConstantsFill(*object, world, ObjectParameters());
        const float noPlane[4] = {};
        SimpleConstantsFill(*simple, Color(colour.r, colour.g, colour.b, colour.a), noPlane);
        if (texture != nullptr) {
            texture->TouchForFrame(&context);
            group->SetTexture(eEffectParameter_Sampler_sDiffuseMap, texture, 0);
        }
        draw.mpVertexState = RenderUtility::GetUtilityVertexState(5, context.GetFrameNumber());
        EXPECT_NE(draw.mpVertexState, nullptr);
        draw.SetVertexRange(0, 3);
        draw.SetPrimitives(5, 0, 2, 1);
        RenderDraw* stored = frame.GetHeap().NewObject<RenderDraw>(draw);
        if (stored != nullptr) {
            frame.mScene.PushDraw(stored);
        }
        return stored;
    }

    std::unique_ptr<K4Texture> mpSceneColor;
    std::unique_ptr<K4Texture> mpSceneDepth;
    std::unique_ptr<K4Texture> mpBlockTexture;
    bool mbStarted = false;
    bool mbThreadStarted = false;
};

TEST_F(GLKnownSceneTest, TheFrameMatchesTheReferenceOnTheBackBufferAndInTheScreenshot) {
    ASSERT_NO_FATAL_FAILURE(gltest::LoadShaderPackage(ENGINE_EFFECTS_SHADER_PACKAGE));

    RenderThread::Resume();
    ASSERT_TRUE(RenderThread::BeginFrame());
    auto* frame = dynamic_cast<KnownSceneFrame*>(RenderThread::GetCurrentRenderFrame());
    GFXFrameContext* context = RenderThread::GetCurrentFrameContext();
    ASSERT_TRUE(frame != nullptr && context != nullptr);
    frame->mTargets.mpColor = mpSceneColor.get();
    frame->mTargets.mpDepth = mpSceneDepth.get();

    // The BC1 texture, uploaded by this frame's context; sampled by point.
    mpBlockTexture = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = eSurface_DXT1;
    params.mWidth = 4;
    params.mHeight = 4;
    params.mMipCount = 1;
    ASSERT_TRUE(context->UploadTexture(mpBlockTexture.get(), kBlock, &params, 0, 0, 4, 4, eSurface_DXT1));
    SamplerStateFields::SetField(mpBlockTexture->mSamplerState, eSamplerState_Filter, 0);

    const K4RenderStateBlock base = [] {
        K4RenderStateBlock state = RenderStateFields::Default();
        RenderStateFields::SetField(&state.mData[0], eRenderState_CullMode, 0);
        return state;
    }();
    K4RenderStateBlock depthTested = base;
    RenderStateFields::SetField(&depthTested.mData[0], eRenderState_DepthTest, 1);
    RenderStateFields::SetField(&depthTested.mData[0], eRenderState_DepthWrite, 1);
    RenderStateFields::SetField(&depthTested.mData[0], eRenderState_DepthFunc, 3); // less or equal
    K4RenderStateBlock blended = base;
    RenderStateFields::SetBlendMode(&blended.mData[0], 1); // by source alpha

    ASSERT_NE(AddQuad(*frame, *context, eEffectType_SceneSimple, kFront, kFrontDepth, kFrontColour,
                      depthTested, nullptr, 0),
              nullptr);
    ASSERT_NE(AddQuad(*frame, *context, eEffectType_SceneSimple, kBehind, kBehindDepth, kBehindColour,
                      depthTested, nullptr, 1),
              nullptr);
    ASSERT_NE(AddQuad(*frame, *context, eEffectType_SceneSimple, kBlended, 0.0f, kBlendedColour, blended,
                      nullptr, 2),
              nullptr);
    ASSERT_NE(AddQuad(*frame, *context, eEffectType_SceneSimple_Texture, kTextured, 0.1f, Rgbaf{1, 1, 1, 1},
                      depthTested, mpBlockTexture.get(), 3),
              nullptr);
    RenderDraw* scissored = AddQuad(*frame, *context, eEffectType_SceneSimple, kScissored, 0.0f,
                                    kScissoredColour, base, nullptr, 4);
    ASSERT_NE(scissored, nullptr);
    auto* scissor = static_cast<uint64_t*>(frame->GetHeap().Alloc(sizeof(uint64_t), alignof(uint64_t)));
    ASSERT_NE(scissor, nullptr);
    *scissor = GFXStateCache::MakeScissor(kScissor.mX0, kScissor.mY0, kScissor.mX1 - kScissor.mX0,
                                          kScissor.mY1 - kScissor.mY0);
    scissored->mpScissor = scissor;

    // The copy: the frame's post input is the scene target, drawn with the full-screen triangle.
    RenderDraw copy;
    copy.mVisibilityIndex = RenderDraw::kAlwaysVisible;
    copy.mpProgram = Program(*context, eEffectType_FX_Copy);
    K4RenderStateBlock copyState = base;
    for (int32_t w = 0; w < 3; ++w) {
        copy.mRenderState[w] = copyState.mData[w];
    }
    ASSERT_TRUE(RenderUtility::SetFullScreenTriangle(copy, context->GetFrameNumber()));
    EffectParameterGroup* input =
        copy.mParameters.AddGroup(frame->GetHeap(), eEffectParameter_Sampler_sPostInput0);
    ASSERT_NE(input, nullptr);
    mpSceneColor->TouchForFrame(context);
    input->SetTexture(eEffectParameter_Sampler_sPostInput0, mpSceneColor.get(), 0);
    RenderDraw* storedCopy = frame->GetHeap().NewObject<RenderDraw>(copy);
    ASSERT_NE(storedCopy, nullptr);
    frame->mCopy.PushDraw(storedCopy);

    RenderThread::SubmitFrame();
    // A frame the render thread hands back (its uploads' completions to run on this thread)
    // is queued again by the next flush.
    for (int32_t i = 0; i < 10000 && gPresents.load() == 0; ++i) {
        PlatformSleep(1);
        RenderThread::Flush();
    }
    ASSERT_EQ(gPresents.load(), 1) << "the frame was not presented";
    // The back buffer, read as the engine program's screenshot reads it.
    RenderThread::Suspend();
    GFXDevice& device = *RenderDevice::GetDevice();
    std::vector<uint8_t> rgb;
    const bool read = ScreenshotReadRgb(device, device.GetBackBuffer(), kSide, kSide, rgb);
    RenderThread::Resume();
    ASSERT_TRUE(read);
    ASSERT_EQ(rgb.size(), size_t{kSide} * kSide * 3);

    int32_t compared = 0;
    int32_t wrong = 0;
    std::string firstWrong;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            if (NearAnEdge(x, y)) {
                continue;
            }
            ++compared;
            const Rgbaf expected = Reference(x, y);
            const Rgba8 want{Unorm(expected.r), Unorm(expected.g), Unorm(expected.b), 255};
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * kSide + static_cast<size_t>(x)) * 3];
            const Rgba8 got{p[0], p[1], p[2], 255};
            if (!gltest::Near(got, want, 2)) {
                if (wrong++ == 0) {
                    firstWrong = "pixel " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                                 gltest::Describe(got) + " for " + gltest::Describe(want);
                }
            }
        }
    }
    EXPECT_GT(compared, kSide * kSide / 2);
    EXPECT_EQ(wrong, 0) << firstWrong;

    // The screenshot: the engine program's reader and PNG writer, decoded by stb_image.
    const std::filesystem::path png =
        std::filesystem::path(testing::TempDir()) / ("known-scene-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(ScreenshotWritePng(png.string(), kSide, kSide, rgb));
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(png.string().c_str(), &width, &height, &channels, 3);
    std::filesystem::remove(png);
    ASSERT_NE(pixels, nullptr) << "the screenshot does not decode";
    EXPECT_EQ(width, kSide);
    EXPECT_EQ(height, kSide);
    int32_t different = 0;
    for (size_t i = 0; i < size_t{kSide} * kSide && width == kSide && height == kSide; ++i) {
        different += std::memcmp(pixels + i * 3, &rgb[i * 3], 3) != 0 ? 1 : 0;
    }
    stbi_image_free(pixels);
    EXPECT_EQ(different, 0) << "screenshot pixels that are not the back buffer's";
}

} // namespace gl_known_scene_test
