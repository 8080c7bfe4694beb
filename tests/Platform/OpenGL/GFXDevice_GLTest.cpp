// Pixel tests of the OpenGL back end on llvmpipe: what the device interface promises about
// clears, orientation, blending, depth and stencil tests, culling, scissors, sRGB views and
// multisampled targets, checked against values computed here from the interface's rules.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "GLTestSupport.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using gltest::GLDeviceTest;
using gltest::Rgba8;

uint8_t ToByte(float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

class GLPixelTest : public GLDeviceTest {};

TEST_F(GLPixelTest, ClearFillsTheWholeTargetEvenWithAScissorSet) {
    Target target = MakeTarget();
    GFXRasterDesc rasterDesc;
    rasterDesc.mbScissor = true;
    Device().SetStates({}, Device().CreateRasterState(rasterDesc), {}, 0);
    Device().SetScissor(0, 0, 2, 2);
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Device().ClearRenderTarget(target.mView, color);
    for (const Rgba8& pixel : ReadPixels(target.mTexture)) {
        ASSERT_TRUE(gltest::Near(pixel, Rgba8{64, 128, 191, 255}, 1)) << gltest::Describe(pixel);
    }
}

TEST_F(GLPixelTest, RowZeroIsTheTopOfTheImageForDrawsAndTextures) {
    Target target = MakeTarget();
    const float black[4] = {0, 0, 0, 1};
    Device().ClearRenderTarget(target.mView, black);
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    Device().SetStates({}, {}, {}, 0);
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    // Clip-space y up: the quad in the upper left quarter lands in rows 0 to 7.
    DrawQuad(-1.0f, 0.0f, 0.0f, 1.0f, 0.5f, Rgba8{255, 0, 0, 255});
    std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[2 * kSize + 2].r, 255);
    EXPECT_EQ(pixels[12 * kSize + 2].r, 0);
    EXPECT_EQ(pixels[2 * kSize + 12].r, 0);

    // A 2 x 2 texture, row 0 first, sampled with uv (0, 0) at the top left.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GFXTextureDesc desc;
    desc.mWidth = 2;
    desc.mHeight = 2;
    GFXSubresourceData data{texels, 8, 16};
    GFXTexture texture = Device().CreateTexture(desc, &data);
    GFXView view = Device().CreateTextureView(texture, GFXViewDesc{});
    GFXSamplerDesc samplerDesc;
    samplerDesc.mFilter = 0;
    Device().SetShaderResource(GFXShaderStage::Pixel, 0, view);
    Device().SetSampler(GFXShaderStage::Pixel, 0, Device().CreateSampler(samplerDesc));
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kTexturePixelShader));
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
    pixels = ReadPixels(target.mTexture);
    EXPECT_TRUE(gltest::Near(pixels[0], Rgba8{255, 0, 0, 255}, 0)) << gltest::Describe(pixels[0]);
    EXPECT_TRUE(gltest::Near(pixels[kSize - 1], Rgba8{0, 255, 0, 255}, 0));
    EXPECT_TRUE(gltest::Near(pixels[(kSize - 1) * kSize], Rgba8{0, 0, 255, 255}, 0));
    EXPECT_TRUE(gltest::Near(pixels[kSize * kSize - 1], Rgba8{255, 255, 255, 255}, 0));
}

// A blend factor (the blend description's numbering) applied to one channel.
float BlendFactorValue(int32_t factor, float src, float srcAlpha, float dst, float dstAlpha) {
    switch (factor) {
    case 1:
        return 0.0f;
    case 2:
        return 1.0f;
    case 3:
        return src;
    case 4:
        return 1.0f - src;
    case 5:
        return srcAlpha;
    case 6:
        return 1.0f - srcAlpha;
    case 7:
        return dstAlpha;
    case 8:
        return 1.0f - dstAlpha;
    case 9:
        return dst;
    case 10:
        return 1.0f - dst;
    default:
        return 0.0f;
    }
}

float BlendOpValue(int32_t op, float s, float sf, float d, float df) {
    switch (op) {
    case 1:
        return s * sf + d * df;
    case 2:
        return s * sf - d * df;
    case 3:
        return d * df - s * sf;
    case 4:
        return std::min(s, d);
    default:
        return std::max(s, d);
    }
}

TEST_F(GLPixelTest, EachBlendFactorAndOperationGivesTheBlendOfItsDefinition) {
    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    const float dst[4] = {0.2f, 0.6f, 0.4f, 0.8f};
    const Rgba8 srcBytes{204, 51, 153, 102};
    const float src[4] = {0.8f, 0.2f, 0.6f, 0.4f};
    struct Case {
        int32_t mSrc;
        int32_t mDst;
        int32_t mOp;
    };
    std::vector<Case> cases;
    for (int32_t factor = 1; factor <= 10; ++factor) {
        cases.push_back({factor, 2, 1});
        cases.push_back({2, factor, 1});
    }
    for (int32_t op = 2; op <= 5; ++op) {
        cases.push_back({5, 6, op});
    }
    const float dstBytes[4] = {ToByte(dst[0]) / 255.0f, ToByte(dst[1]) / 255.0f, ToByte(dst[2]) / 255.0f,
                               ToByte(dst[3]) / 255.0f};
    for (const Case& c : cases) {
        GFXBlendDesc blend;
        blend.mbEnable = true;
        blend.mSrcColor = blend.mSrcAlpha = c.mSrc;
        blend.mDstColor = blend.mDstAlpha = c.mDst;
        blend.mColorOp = blend.mAlphaOp = c.mOp;
        GFXBlendState state = Device().CreateBlendState(blend);
        Device().ClearRenderTarget(target.mView, dst);
        Device().SetStates(state, {}, {}, 0);
        DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, srcBytes);
        const Rgba8 pixel = ReadPixels(target.mTexture)[5 * kSize + 5];
        float expected[4];
        for (int32_t i = 0; i < 4; ++i) {
            const float sf = BlendFactorValue(c.mSrc, src[i], src[3], dstBytes[i], dstBytes[3]);
            const float df = BlendFactorValue(c.mDst, src[i], src[3], dstBytes[i], dstBytes[3]);
            expected[i] = BlendOpValue(c.mOp, src[i], sf, dstBytes[i], df);
        }
        const Rgba8 want{ToByte(expected[0]), ToByte(expected[1]), ToByte(expected[2]), ToByte(expected[3])};
        EXPECT_TRUE(gltest::Near(pixel, want, 2))
            << "src " << c.mSrc << " dst " << c.mDst << " op " << c.mOp << ": " << gltest::Describe(pixel)
            << " want " << gltest::Describe(want);
        Device().SetStates({}, {}, {}, 0);
        Device().Release(state);
    }
}

bool ComparePasses(GFXCompare compare, int reference, int stored) {
    switch (compare) {
    case GFXCompare::Never:
        return false;
    case GFXCompare::Less:
        return reference < stored;
    case GFXCompare::Equal:
        return reference == stored;
    case GFXCompare::LessEqual:
        return reference <= stored;
    case GFXCompare::Greater:
        return reference > stored;
    case GFXCompare::NotEqual:
        return reference != stored;
    case GFXCompare::GreaterEqual:
        return reference >= stored;
    default:
        return true;
    }
}

TEST_F(GLPixelTest, EachDepthAndStencilComparisonPassesWhereItsDefinitionSays) {
    Target target = MakeTarget();
    GFXView depth = MakeDepthTarget();
    Device().SetRenderTargets(&target.mView, 1, depth);
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    const float black[4] = {0, 0, 0, 0};
    for (int32_t compare = 1; compare <= 8; ++compare) {
        // Depth: stored 0.5 (in 24 bits), quads at 0.25, 0.5 and 0.75.
        GFXDepthDesc depthDesc;
        depthDesc.mDepthCompare = static_cast<GFXCompare>(compare);
        depthDesc.mbDepthWrite = false;
        GFXDepthState depthState = Device().CreateDepthState(depthDesc);
        for (int32_t step = 1; step <= 3; ++step) {
            Device().ClearRenderTarget(target.mView, black);
            Device().ClearDepthStencil(depth, 1, 0.5f, 0);
            Device().SetStates({}, {}, depthState, 0);
            DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.25f * static_cast<float>(step), Rgba8{255, 255, 255, 255});
            const bool drawn = ReadPixels(target.mTexture)[kSize * 8 + 8].r == 255;
            EXPECT_EQ(drawn, ComparePasses(static_cast<GFXCompare>(compare), step, 2))
                << "depth compare " << compare << " at " << 0.25f * static_cast<float>(step);
        }
        // Stencil: stored 5, references 3, 5 and 7.
        GFXDepthDesc stencilDesc;
        stencilDesc.mbDepthTest = false;
        stencilDesc.mbStencil = true;
        stencilDesc.mStencilCompare = static_cast<GFXCompare>(compare);
        GFXDepthState stencilState = Device().CreateDepthState(stencilDesc);
        for (int32_t reference : {3, 5, 7}) {
            Device().ClearRenderTarget(target.mView, black);
            Device().ClearDepthStencil(depth, 2, 1.0f, 5);
            Device().SetStates({}, {}, stencilState, static_cast<uint32_t>(reference));
            DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{255, 255, 255, 255});
            const bool drawn = ReadPixels(target.mTexture)[kSize * 8 + 8].r == 255;
            EXPECT_EQ(drawn, ComparePasses(static_cast<GFXCompare>(compare), reference, 5))
                << "stencil compare " << compare << " with reference " << reference;
        }
        Device().SetStates({}, {}, {}, 0);
        Device().Release(depthState);
        Device().Release(stencilState);
    }
}

TEST_F(GLPixelTest, StencilOperationsWriteWhatTheTestLaterReads) {
    Target target = MakeTarget();
    GFXView depth = MakeDepthTarget();
    Device().SetRenderTargets(&target.mView, 1, depth);
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    const float black[4] = {0, 0, 0, 0};
    Device().ClearRenderTarget(target.mView, black);
    Device().ClearDepthStencil(depth, 3, 1.0f, 0);
    // Replace with 9 in the left half, then increment (saturating) over the whole target.
    GFXDepthDesc replace;
    replace.mbDepthTest = false;
    replace.mbStencil = true;
    replace.mStencilPass = 3;
    Device().SetStates({}, {}, Device().CreateDepthState(replace), 9);
    DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, Rgba8{0, 0, 0, 0});
    GFXDepthDesc increment = replace;
    increment.mStencilPass = 4;
    Device().SetStates({}, {}, Device().CreateDepthState(increment), 0);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{0, 0, 0, 0});
    GFXDepthDesc equal = replace;
    equal.mStencilPass = 1;
    equal.mStencilCompare = GFXCompare::Equal;
    Device().SetStates({}, {}, Device().CreateDepthState(equal), 10);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{255, 0, 0, 255});
    Device().SetStates({}, {}, Device().CreateDepthState(equal), 1);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{0, 255, 0, 255});
    const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    EXPECT_TRUE(gltest::Near(pixels[8 * kSize + 2], Rgba8{255, 0, 0, 255}, 0));
    EXPECT_TRUE(gltest::Near(pixels[8 * kSize + 13], Rgba8{0, 255, 0, 255}, 0));
}

TEST_F(GLPixelTest, CullingFollowsTheScreenWindingOfTheRasterState) {
    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    const float black[4] = {0, 0, 0, 0};
    struct Case {
        int32_t mCull;
        bool mbFrontCounterClockwise;
        bool mbClockwiseDrawn;
        bool mbCounterClockwiseDrawn;
    };
    // Clockwise on screen is the front face unless the state says counter-clockwise.
    const Case cases[] = {
        {1, false, true, true}, {3, false, true, false}, {2, false, false, true},
        {3, true, false, true}, {2, true, true, false},
    };
    for (const Case& c : cases) {
        GFXRasterDesc desc;
        desc.mCullMode = c.mCull;
        desc.mbFrontCounterClockwise = c.mbFrontCounterClockwise;
        GFXRasterState state = Device().CreateRasterState(desc);
        Device().SetStates({}, state, {}, 0);
        Device().ClearRenderTarget(target.mView, black);
        DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, Rgba8{255, 255, 255, 255}, false);
        DrawQuad(0.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{255, 255, 255, 255}, true);
        const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
        EXPECT_EQ(pixels[8 * kSize + 3].r == 255, c.mbClockwiseDrawn) << "cull " << c.mCull;
        EXPECT_EQ(pixels[8 * kSize + 12].r == 255, c.mbCounterClockwiseDrawn) << "cull " << c.mCull;
        Device().SetStates({}, {}, {}, 0);
        Device().Release(state);
    }
}

TEST_F(GLPixelTest, ScissorKeepsDrawsInsideItsRectangleCountedFromTheTop) {
    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    const float black[4] = {0, 0, 0, 0};
    Device().ClearRenderTarget(target.mView, black);
    GFXRasterDesc desc;
    desc.mbScissor = true;
    Device().SetStates({}, Device().CreateRasterState(desc), {}, 0);
    Device().SetScissor(2, 1, 6, 4);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{255, 255, 255, 255});
    const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            ASSERT_EQ(pixels[y * kSize + x].r == 255, inside) << x << ", " << y;
        }
    }
}

TEST_F(GLPixelTest, SRGBViewsEncodeOnWriteAndDecodeOnRead) {
    // Writing linear 0.5 through an sRGB view stores the sRGB code of 0.5 (188).
    Target srgb = MakeTarget(GFXFormat::RGBA8, true);
    Device().SetRenderTargets(&srgb.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{128, 128, 128, 128});
    const Rgba8 stored = ReadPixels(srgb.mTexture)[3];
    EXPECT_TRUE(gltest::Near(stored, Rgba8{188, 188, 188, 128}, 1)) << gltest::Describe(stored);
    // A clear through the sRGB view encodes too.
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    Device().ClearRenderTarget(srgb.mView, half);
    EXPECT_TRUE(gltest::Near(ReadPixels(srgb.mTexture)[3], Rgba8{188, 188, 188, 255}, 1));

    // Sampling the stored bytes through an sRGB view gives linear 0.5 back; through a linear
    // view, the bytes as they are.
    Target linear = MakeTarget();
    GFXViewDesc srgbRead;
    srgbRead.mbSRGB = true;
    GFXSamplerDesc samplerDesc;
    samplerDesc.mFilter = 0;
    Device().SetRenderTargets(&linear.mView, 1, {});
    Device().SetSampler(GFXShaderStage::Pixel, 0, Device().CreateSampler(samplerDesc));
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kTexturePixelShader));
    Device().SetShaderResource(GFXShaderStage::Pixel, 0, Device().CreateTextureView(srgb.mTexture, srgbRead));
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
    EXPECT_TRUE(gltest::Near(ReadPixels(linear.mTexture)[3], Rgba8{128, 128, 128, 255}, 1));
    Device().SetShaderResource(GFXShaderStage::Pixel, 0,
                               Device().CreateTextureView(srgb.mTexture, GFXViewDesc{}));
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
    EXPECT_TRUE(gltest::Near(ReadPixels(linear.mTexture)[3], Rgba8{188, 188, 188, 255}, 1));
}

TEST_F(GLPixelTest, FourSampleTargetResolvesToTheCoverageAverageAndMoreSamplesFailCreation) {
    Target multi = MakeTarget(GFXFormat::RGBA8, false, 4);
    ASSERT_TRUE(multi.mTexture);
    const float black[4] = {0, 0, 0, 1};
    Device().ClearRenderTarget(multi.mView, black);
    Device().SetRenderTargets(&multi.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    // The quad's right edge runs through the centres of column 8: its samples are half
    // covered.
    DrawQuad(-1.0f, -1.0f, 0.0625f, 1.0f, 0.5f, Rgba8{255, 255, 255, 255});
    // The resolve: a shader averaging the samples into a single-sample target.
    static const char* const kResolve = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUV;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2DMS uSamples;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) sum += texelFetch(uSamples, at, i);
    oColor = sum / 4.0;
}
)";
    Target single = MakeTarget();
    Device().SetRenderTargets(&single.mView, 1, {});
    Device().SetShaderResource(GFXShaderStage::Pixel, 0,
                               Device().CreateTextureView(multi.mTexture, GFXViewDesc{}));
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, kResolve));
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
    const std::vector<Rgba8> pixels = ReadPixels(single.mTexture);
    EXPECT_EQ(pixels[5 * kSize + 5].r, 255);
    EXPECT_EQ(pixels[5 * kSize + 12].r, 0);
    EXPECT_GT(pixels[5 * kSize + 8].r, 64) << "column 8 is half covered";
    EXPECT_LT(pixels[5 * kSize + 8].r, 192) << "column 8 is half covered";
    // Samples beyond the driver's limit (4 on llvmpipe) fail creation, as on a weaker device.
    GFXTextureDesc desc;
    desc.mWidth = desc.mHeight = kSize;
    desc.mBindFlags = eGFXBind_RenderTarget;
    desc.mSampleCount = 16;
    EXPECT_FALSE(Device().CreateTexture(desc, nullptr));
}

TEST_F(GLPixelTest, ConstantBufferRangesReachTheShader) {
    static const char* const kUniformPixel = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUV;
layout(location = 0) out vec4 oColor;
layout(std140, binding = 0) uniform Constants { vec4 uColor; };
void main() { oColor = uColor; }
)";
    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, kUniformPixel));
    const float constants[8] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    GFXBufferDesc desc;
    desc.mByteSize = sizeof(constants);
    desc.mBindFlags = eGFXBind_ConstantBuffer;
    desc.mUsage = GFXUsage::Immutable;
    GFXBuffer buffer = Device().CreateBuffer(desc, constants);
    Device().SetConstantBuffer(GFXShaderStage::Pixel, 0, buffer, 1, 1);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
    EXPECT_TRUE(gltest::Near(ReadPixels(target.mTexture)[0], Rgba8{0, 0, 255, 255}, 0));
    EXPECT_TRUE(Device().GetAdapterDesc().mbConstantBufferRanges);
}

TEST_F(GLPixelTest, EventAndTimerQueriesSignalOnceTheGPUPassedThem) {
    for (GFXQuery query :
         {Device().CreateQuery(), Device().CreateTimerQuery(false), Device().CreateTimerQuery(true)}) {
        ASSERT_TRUE(query);
        EXPECT_EQ(Device().GetQueryResult(query, false), GFXQueryResult::NotReady) << "not ended yet";
        Device().EndQuery(query);
        GFXQueryResult result = GFXQueryResult::NotReady;
        for (int i = 0; i < 1000 && result == GFXQueryResult::NotReady; ++i) {
            result = Device().GetQueryResult(query, true);
            if (result == GFXQueryResult::NotReady) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(result, GFXQueryResult::Done);
        Device().Release(query);
    }
}

TEST_F(GLPixelTest, ObjectsMadeOnOtherThreadsDrawOnTheTokenHoldersThread) {
    Target target = MakeTarget();
    // A texture and its view made on a job thread (the creation thread makes them), then a
    // draw on a second thread after this one lets the context go, as the device token moves.
    const uint8_t texel[4] = {10, 200, 30, 255};
    GFXView view;
    GFXTexture texture;
    std::thread job([&] {
        GFXTextureDesc desc;
        desc.mWidth = desc.mHeight = 1;
        GFXSubresourceData data{texel, 4, 4};
        texture = Device().CreateTexture(desc, &data);
        view = Device().CreateTextureView(texture, GFXViewDesc{});
    });
    job.join();
    ASSERT_TRUE(view);
    GFXShader pixel = Shader(GFXShaderStage::Pixel, gltest::kTexturePixelShader);
    Device().ReleaseContext();
    std::thread render([&] {
        Device().SetRenderTargets(&target.mView, 1, {});
        SetFullViewport();
        BindQuadPipeline(pixel);
        Device().SetShaderResource(GFXShaderStage::Pixel, 0, view);
        DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
        Device().SetShaderResource(GFXShaderStage::Pixel, 0, {});
        Device().ReleaseContext();
    });
    render.join();
    // Released on a thread without the context: carried out by the next context call.
    std::thread release([&] {
        Device().Release(view);
        Device().Release(texture);
    });
    release.join();
    EXPECT_TRUE(gltest::Near(ReadPixels(target.mTexture)[0], Rgba8{10, 200, 30, 255}, 0));
}

TEST_F(GLPixelTest, AdapterNamesTheRendererAndReportsNoDedicatedMemoryForSoftware) {
    const GFXAdapterDesc adapter = Device().GetAdapterDesc();
    EXPECT_NE(adapter.mName.find("llvmpipe"), std::string::npos) << adapter.mName;
    EXPECT_FALSE(adapter.mbDedicatedMemoryKnown);
    EXPECT_EQ(adapter.mDedicatedVideoMemory, 0u);
}

TEST_F(GLPixelTest, ContextsAreMadeToReportADriverReset) {
    // Without reset notification a lost context would never reach Present's answer.
    EXPECT_TRUE(Device().ReportsContextResets());
}

TEST_F(GLPixelTest, ContextsBoundEveryBufferFetchWhereTheDriverOffersIt) {
    // Mesa offers robust access through EGL 1.5: the context says so in its own flags, so an
    // index past a vertex buffer reads inside it (or zeros) on any driver that offers it.
    ASSERT_TRUE(Device().HasRobustBufferAccess());
    Device().Flush(); // the device's context is current on this thread from here
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_NE(flags & GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT, 0);
    GLint strategy = 0;
    glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
    EXPECT_EQ(strategy, GL_LOSE_CONTEXT_ON_RESET);
}

TEST_F(GLPixelTest, BadShaderFailsCreation) {
    const char* broken = "#version 450 core\nvoid main() { undefined(); }\n";
    EXPECT_FALSE(Device().CreateShader(GFXShaderStage::Pixel, broken, std::strlen(broken)));
}

// A vertex shader reading count four-component inputs (all of them reach the position).
std::string VertexShaderReading(int32_t count) {
    std::string text = "#version 450 core\n";
    for (int32_t i = 0; i < count; ++i) {
        text += "in vec4 in_TEXCOORD" + std::to_string(i) + ";\n";
    }
    text += "void main() {\n    vec4 sum = vec4(0.0);\n";
    for (int32_t i = 0; i < count; ++i) {
        text += "    sum += in_TEXCOORD" + std::to_string(i) + ";\n";
    }
    text += "    gl_Position = sum;\n}\n";
    return text;
}

TEST_F(GLPixelTest, AVertexShaderReadingMoreInputsThanTheDeviceHasFailsCreation) {
    // The device takes its input limit from GL_MAX_VERTEX_ATTRIBS: read here on the device's
    // own context (current on this thread once the device has flushed), it is the count that
    // must create and the count + 1 that must fail. A shader reading more inputs than that
    // fails CreateShader (its program does not link, a clean failure); the layout check
    // counts only the attributes the shader reads, so a layout naming every input of a shader
    // at the limit, and one more besides, still creates.
    Device().Flush();
    GLint limit = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &limit);
    ASSERT_GE(limit, 16); // what every GL 4.5 device offers (llvmpipe: exactly 16)
    ASSERT_LT(limit, 64);

    const std::string atLimit = VertexShaderReading(limit);
    GFXShader shader = Device().CreateShader(GFXShaderStage::Vertex, atLimit.data(), atLimit.size());
    ASSERT_TRUE(shader) << "a shader reading " << limit << " inputs";
    std::vector<GFXInputElement> elements;
    for (int32_t i = 0; i <= limit; ++i) {
        elements.push_back(
            GFXInputElement{6, static_cast<uint32_t>(i), 4, 0, static_cast<uint32_t>(16 * i), false});
    }
    for (const uint32_t count : {static_cast<uint32_t>(limit), static_cast<uint32_t>(limit + 1)}) {
        GFXInputLayout layout = Device().CreateInputLayout(elements.data(), count, shader);
        EXPECT_TRUE(layout) << count << " elements, " << limit << " read";
        if (layout) {
            Device().Release(layout);
        }
    }
    Device().Release(shader);

    const std::string overLimit = VertexShaderReading(limit + 1);
    GFXShader tooMany = Device().CreateShader(GFXShaderStage::Vertex, overLimit.data(), overLimit.size());
    EXPECT_FALSE(tooMany) << "a shader reading " << limit + 1 << " inputs";
    if (tooMany) {
        Device().Release(tooMany);
    }
}

} // namespace

// A clear of a region reaches only its rectangle (a slot of a shared target), for colour and for
// depth, and the draws' scissor state is as it was after it: a quad over the whole target, its
// depth between the two cleared depths, passes the less-than test only outside the region.
TEST_F(GLPixelTest, ARegionClearLeavesTheRestOfTheTarget) {
    Target target = MakeTarget();
    GFXView depth = MakeDepthTarget();
    Device().SetRenderTargets(&target.mView, 1, depth);
    SetFullViewport();
    const float black[4] = {0, 0, 0, 0};
    const float white[4] = {1, 1, 1, 1};
    Device().ClearRenderTarget(target.mView, black);
    Device().ClearDepthStencil(depth, 1, 1.0f, 0);
    GFXBox region;
    region.mLeft = 4;
    region.mTop = 2;
    region.mRight = 12;
    region.mBottom = 6;
    Device().ClearRenderTarget(target.mView, white, &region);
    std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
            ASSERT_EQ(pixels[y * kSize + x].r, inside ? 255 : 0) << x << ", " << y;
        }
    }
    Device().ClearRenderTarget(target.mView, black);
    Device().ClearDepthStencil(depth, 1, 0.25f, 0, &region);
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    GFXDepthDesc depthDesc;
    depthDesc.mDepthCompare = GFXCompare::Less;
    depthDesc.mbDepthWrite = false;
    GFXDepthState depthState = Device().CreateDepthState(depthDesc);
    Device().SetStates({}, {}, depthState, 0);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{255, 255, 255, 255});
    pixels = ReadPixels(target.mTexture);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
            ASSERT_EQ(pixels[y * kSize + x].r, inside ? 0 : 255) << x << ", " << y;
        }
    }
    Device().SetStates({}, {}, {}, 0);
    Device().Release(depthState);
}

// Passes are debug groups: inside one the group stack is a level deeper, and it is back at the
// default group once every pass ended. Passes nested past the driver's stack, names past its
// message length and an end without a begin are no GL error (which the device would report as a
// fault), and the groups still balance.
TEST_F(GLPixelTest, PassesAreDebugGroupsThatStayWithinTheDriversLimits) {
    Device().Flush(); // the device's context is current on this thread from here
    GLint maxDepth = 0;
    glGetIntegerv(GL_MAX_DEBUG_GROUP_STACK_DEPTH, &maxDepth);
    ASSERT_GT(maxDepth, 1);
    GLint depth = 0;
    Device().BeginPass("Make EVSM");
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
    Device().EndPass();
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);

    GLint maxLength = 0;
    glGetIntegerv(GL_MAX_DEBUG_MESSAGE_LENGTH, &maxLength);
    const std::string longName(static_cast<size_t>(maxLength) + 16, 'p');
    const int32_t passes = maxDepth + 8;
    for (int32_t i = 0; i < passes; ++i) {
        Device().BeginPass(i == 0 ? longName.c_str() : nullptr);
    }
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, maxDepth);
    for (int32_t i = 0; i < passes + 2; ++i) {
        Device().EndPass();
    }
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
