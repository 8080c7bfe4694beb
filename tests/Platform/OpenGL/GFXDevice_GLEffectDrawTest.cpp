// A whole draw on the OpenGL device through the engine's own path: the effect cache reads a
// package the shader package tool wrote and makes its program on its creation jobs; a frame
// context records the texture's creation and upload, the vertex buffer's upload and the draw's
// constants (a range of a parameter buffer the dynamic resource cache hands out), and executes
// them on the device; draw execution then binds the pass's parameters through a program binding
// state and draws with the device vertex state the cache makes. The test thread holds the
// device's context and does the render thread's part.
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
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"

#include <iterator>

namespace {

using gltest::GLEffectDeviceTest;
using gltest::Rgba8;

// The ids the package's shaders declare: the constant block at binding 5, the texture at
// unit 9 (parameter 61 + 9).
constexpr int32_t kColourBlock = 5;
constexpr int32_t kPatternTexture = 70;
constexpr uint32_t kEffectType = 8;

class GLEffectDrawTest : public GLEffectDeviceTest {
protected:
    void ReleaseDrawInputs() override {
        if (mpVertexState != nullptr) {
            mpVertexState->AdjustRefCount(-1);
        }
        mpTexture.reset();
    }

    std::unique_ptr<K4Texture> mpTexture;
    K4GFXVertexState* mpVertexState = nullptr;
};

TEST_F(GLEffectDrawTest, AToolWrittenProgramDrawsThroughDrawExecution) {
    // The program, made ready by the cache's jobs (on job threads, so through the device's
    // creation thread).
    ASSERT_NO_FATAL_FAILURE(LoadPackage(ENGINE_TEST_GL_QUAD_PACKAGE));
    K4EffectCache& cache = *K4EffectCache::Get();
    K4EffectCacheProgram* program = cache.GetDefaultProgram(mpFrame, 1, kEffectType, "quad");
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(cache.WaitForProgram(program), 0);

    // A 2 x 2 pattern with a texel of each primary and one grey, made and filled by the frame.
    const Rgba8 pattern[4] = {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 120, 255}, {40, 40, 40, 255}};
    mpTexture = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = 2;
    params.mHeight = 2;
    params.mMipCount = 1;
    ASSERT_TRUE(mpFrame->UploadTexture(mpTexture.get(), pattern, &params, 0, 0, 2, 2, eSurface_RGBA8));

    // The vertices: a triangle over the whole target, wound counterclockwise on screen (the
    // front face of the default state), from a buffer the frame uploads; the tint from a
    // constant attribute (bound with stride 0).
    mpVertexState = new K4GFXVertexState();
    mpVertexState->AdjustRefCount(1);
    const K4GFXVertexState::AttributeDesc position{2, 0, 0}; // two floats, POSITION0
    K4GFXBuffer* corners = mpVertexState->AddInterleavedBuffer(3, &position, 1, 1, 0, 0, nullptr);
    ASSERT_NE(corners, nullptr);
    const float cornerData[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
    void* cornerMemory = mpFrame->UpdateBuffer(mpVertexState, corners, 3);
    ASSERT_NE(cornerMemory, nullptr);
    std::memcpy(cornerMemory, cornerData, sizeof(cornerData));
    const float tint[4] = {0.0f, 0.0f, 30.0f / 255.0f, 0.0f};
    ASSERT_GE(mpVertexState->AddConstantAttribute({4, 5, 0}, tint), 0); // four floats, COLOR0
    K4GFXBuffer* tintBuffer = mpVertexState->FindBufferWithUsage(eGFXBufferUsage_ConstantElement, 5, 0);
    ASSERT_NE(tintBuffer, nullptr);
    mpFrame->UploadBufferCopy(tintBuffer);

    // Two draws' constants, in ranges of the frame's constant space: uColour, then uPlace.x = 1
    // (without the block in the vertex stage the triangle collapses and the target keeps its
    // clear colour).
    const EffectParameterMask mask = [] {
        EffectParameterMask m;
        m.Set(kColourBlock);
        m.Set(kPatternTexture);
        return m;
    }();
    RenderDraw draws[2];
    const uint8_t greens[2] = {0, 20};
    for (int32_t i = 0; i < 2; ++i) {
        RenderDraw& draw = draws[i];
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(mHeap, mask);
        ASSERT_NE(group, nullptr);
        auto* constants = static_cast<float*>(group->AllocateConstants(*mpFrame, kColourBlock, 8));
        ASSERT_NE(constants, nullptr);
        const float block[8] = {0.0f, greens[i] / 255.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(constants, block, sizeof(block));
        group->SetTexture(kPatternTexture, mpTexture.get(), 0);
        group->MarkResourcesUsed(*mpFrame);
        draw.mParameters.mpGroup = group;
        draw.mParameters.mMask = mask;
        draw.mpProgram = program;
        draw.mpVertexState = mpVertexState;
        draw.mPrimitiveType = 4;
        draw.mCount = 3;
        // The renderer's default state: opaque, every channel written, faces wound clockwise
        // culled.
        const K4RenderStateBlock state = RenderStateFields::Default();
        for (int32_t w = 0; w < 3; ++w) {
            draw.mRenderState[w] = state.mData[w];
        }
    }

    // The render thread's part: the frame's uploads, then the draws.
    GFXRenderStatistics statistics;
    int32_t shortfall[2] = {};
    // The program's creation was asked for by this frame: its follow-up comes back to the main
    // thread first, as a retry without a shortfall, and the frame is executed again.
    int32_t result = mpFrame->Execute(Device(), shortfall, statistics, false, 1, 0);
    for (int32_t retry = 1; result == -1 && mpFrame->HasCompletions() && retry < 3; ++retry) {
        EXPECT_EQ(shortfall[0], 0);
        EXPECT_EQ(shortfall[1], 0);
        mpFrame->RunCompletionCallbacks();
        result = mpFrame->Execute(Device(), shortfall, statistics, false, 1, retry);
    }
    ASSERT_EQ(result, 0) << "shortfall " << shortfall[0] << ", " << shortfall[1];
    EXPECT_EQ(statistics.mTextureUploads, 1);
    ASSERT_TRUE(mpTexture->HasGPUResource());

    Target target = MakeTarget();
    GFXPlatformContext& context = *GFXPlatformContext::Get();
    context.SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    ProgramBindingState binding(context, 1, 1);
    EffectPassContext pass;
    pass.mpBinding = &binding;
    pass.mpStatistics = &statistics;
    const float clear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < 2; ++i) {
        Device().ClearRenderTarget(target.mView, clear);
        ASSERT_EQ(EffectDraw::ExecuteDraw(draws[i], pass), eEffectDraw_Success) << i;
        const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                Rgba8 expected = pattern[(y & 1) * 2 + (x & 1)];
                expected.g = static_cast<uint8_t>(expected.g + greens[i]);
                expected.b = static_cast<uint8_t>(expected.b + 30);
                ASSERT_TRUE(gltest::Near(pixels[y * kSize + x], expected, 1))
                    << "draw " << i << " pixel " << x << ", " << y << ": "
                    << gltest::Describe(pixels[y * kSize + x]) << " for " << gltest::Describe(expected);
            }
        }
    }
    // One program change; the second draw binds only its new constant range, the texture stays.
    EXPECT_EQ(statistics.mDraws, 2);
    EXPECT_EQ(statistics.mProgramChanges, 1);
    EXPECT_EQ(statistics.mConstantBufferBinds, 2);
    EXPECT_EQ(statistics.mTextureBinds, 1);
    EXPECT_EQ(cache.GetVertexStateCount(), 1);
    context.UnbindAll();
    Device().Release(target.mView);
    Device().Release(target.mTexture);
}

} // namespace
