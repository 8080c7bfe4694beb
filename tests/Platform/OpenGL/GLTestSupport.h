// What the OpenGL back end's tests share: a fixture that opens the headless device on Mesa's
// software rasteriser (llvmpipe, pinned), a small render target read back through a staging
// texture, the tests' own GLSL, and quads drawn from an interleaved vertex buffer.
//
// A test skips only when no EGL display opens at all; with ENGINE_REQUIRE_GL set (CI sets it)
// that is a failure instead, so a GL test can never pass by not running. Every fault the
// device reports (misuse, GL errors) fails the test.
#pragma once

#include "GFXDevice_GL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Whether ThreadSanitizer instruments this build (GCC's and clang's ways of saying so).
#if defined(__SANITIZE_THREAD__)
#define GLTEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLTEST_THREAD_SANITIZER 1
#endif
#endif
#ifndef GLTEST_THREAD_SANITIZER
#define GLTEST_THREAD_SANITIZER 0
#endif

namespace gltest {

// One vertex of the tests' quads: clip-space position, colour (four bytes, red first) and
// texture coordinate; 28 bytes.
struct Vertex {
    float mPosition[4];
    uint8_t mColor[4];
    float mUV[2];
};
static_assert(sizeof(Vertex) == 28, "the input layout's offsets assume 28 bytes");

// Colours as bytes, red first.
struct Rgba8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
};

inline bool Near(const Rgba8& a, const Rgba8& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

inline std::string Describe(const Rgba8& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

constexpr const char* kVertexShader = R"(#version 450 core
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUV;
void main() {
    gl_Position = in_POSITION0;
    vColor = in_COLOR0;
    vUV = in_TEXCOORD0;
}
)";

constexpr const char* kColorPixelShader = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUV;
layout(location = 0) out vec4 oColor;
void main() { oColor = vColor; }
)";

// Shader-resource slot 0 is texture unit 0 in every stage.
constexpr const char* kTexturePixelShader = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUV;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2D uTexture;
void main() { oColor = texture(uTexture, vUV); }
)";

// The headless device on llvmpipe, or null with whyNot saying why; maySkip is set when the
// test may skip rather than fail (no EGL display opens, and ENGINE_REQUIRE_GL is unset).
inline std::unique_ptr<GFXDevice_GL> OpenTestDevice(std::string& whyNot, bool& maySkip) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
#if GLTEST_THREAD_SANITIZER
    // The rasteriser's own worker threads synchronise in ways ThreadSanitizer cannot see:
    // under it, llvmpipe rasterises on the calling thread.
    setenv("LP_NUM_THREADS", "0", 1);
#endif
    bool noDisplay = false;
    std::unique_ptr<GFXDevice_GL> device = GFXDevice_GL::CreateHeadless(whyNot, noDisplay);
    maySkip = device == nullptr && noDisplay && std::getenv("ENGINE_REQUIRE_GL") == nullptr;
    return device;
}

class GLDeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 16;

    void SetUp() override {
        std::string whyNot;
        bool maySkip = false;
        mDevice = OpenTestDevice(whyNot, maySkip);
        if (mDevice == nullptr) {
            if (maySkip) {
                GTEST_SKIP() << "no EGL display: " << whyNot;
            }
            FAIL() << "the GL device could not be made: " << whyNot;
        }
        mDevice->SetFaultHandler([this](const std::string& message) { mFaults.push_back(message); });
    }

    void TearDown() override {
        if (mDevice != nullptr) {
            for (const std::string& fault : mFaults) {
                ADD_FAILURE() << "device fault: " << fault;
            }
            mDevice.reset();
        }
    }

    GFXDevice_GL& Device() { return *mDevice; }

    GFXShader Shader(GFXShaderStage stage, const char* source) {
        GFXShader shader = mDevice->CreateShader(stage, source, std::strlen(source));
        EXPECT_TRUE(shader) << source;
        return shader;
    }

    // A buffer of size bytes (elements of stride bytes, 0 for none), made from data when given.
    GFXBuffer MakeBuffer(uint64_t size, uint32_t bind, GFXUsage usage, const void* data = nullptr,
                         uint32_t stride = 0) {
        GFXBufferDesc desc;
        desc.mByteSize = size;
        desc.mBindFlags = bind;
        desc.mUsage = usage;
        desc.mStride = stride;
        GFXBuffer buffer = mDevice->CreateBuffer(desc, data);
        EXPECT_TRUE(buffer);
        return buffer;
    }

    // count 32-bit words of buffer, read back through a staging copy.
    std::vector<uint32_t> ReadWords(GFXBuffer buffer, uint64_t count) {
        GFXBufferDesc desc;
        desc.mByteSize = count * 4u;
        desc.mUsage = GFXUsage::Staging;
        GFXBuffer staging = mDevice->CreateBuffer(desc, nullptr);
        EXPECT_TRUE(staging);
        mDevice->CopyBuffer(staging, buffer);
        GFXMapped mapped;
        std::vector<uint32_t> words(count);
        if (mDevice->Map(staging, GFXMapMode::Read, mapped)) {
            std::memcpy(words.data(), mapped.mpData, count * 4u);
            mDevice->Unmap(staging);
        } else {
            ADD_FAILURE() << "the staging buffer does not map";
        }
        mDevice->Release(staging);
        return words;
    }

    // A kSize x kSize target of the given format with its render-target view.
    struct Target {
        GFXTexture mTexture;
        GFXView mView;
    };
    Target MakeTarget(GFXFormat format = GFXFormat::RGBA8, bool srgb = false, uint32_t samples = 1) {
        GFXTextureDesc desc;
        desc.mFormat = format;
        desc.mWidth = kSize;
        desc.mHeight = kSize;
        desc.mSampleCount = samples;
        desc.mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
        Target target;
        target.mTexture = mDevice->CreateTexture(desc, nullptr);
        GFXViewDesc view;
        view.mKind = GFXViewKind::RenderTarget;
        view.mbSRGB = srgb;
        target.mView = mDevice->CreateTextureView(target.mTexture, view);
        EXPECT_TRUE(target.mView);
        return target;
    }

    GFXView MakeDepthTarget(GFXFormat format = GFXFormat::DepthStencil32) {
        GFXTextureDesc desc;
        desc.mFormat = format;
        desc.mWidth = kSize;
        desc.mHeight = kSize;
        desc.mBindFlags = eGFXBind_DepthStencil;
        GFXTexture texture = mDevice->CreateTexture(desc, nullptr);
        GFXViewDesc view;
        view.mKind = GFXViewKind::DepthStencil;
        GFXView result = mDevice->CreateTextureView(texture, view);
        EXPECT_TRUE(result);
        return result;
    }

    // The bytes of a texture's first subresource, read back through a staging copy.
    std::vector<uint8_t> ReadBack(GFXTexture texture, GFXFormat format, uint32_t width = kSize,
                                  uint32_t height = kSize) {
        GFXTextureDesc desc;
        desc.mFormat = format;
        desc.mWidth = width;
        desc.mHeight = height;
        desc.mUsage = GFXUsage::Staging;
        desc.mBindFlags = 0;
        GFXTexture staging = mDevice->CreateTexture(desc, nullptr);
        EXPECT_TRUE(staging);
        mDevice->CopyTextureRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
        GFXMapped mapped;
        std::vector<uint8_t> bytes;
        if (mDevice->Map(staging, 0, GFXMapMode::Read, mapped)) {
            const GFXFormatSize size = GFXGetFormatSize(format);
            const uint32_t rowBytes = (width + size.mBlockWidth - 1) / size.mBlockWidth * size.mBytesPerBlock;
            const uint32_t rows = (height + size.mBlockHeight - 1) / size.mBlockHeight;
            for (uint32_t y = 0; y < rows; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(mapped.mpData) + y * mapped.mRowPitch;
                bytes.insert(bytes.end(), row, row + rowBytes);
            }
            mDevice->Unmap(staging, 0);
        } else {
            ADD_FAILURE() << "the staging texture does not map";
        }
        mDevice->Release(staging);
        return bytes;
    }

    // The pixels of an RGBA8 target, row 0 first.
    std::vector<Rgba8> ReadPixels(GFXTexture texture) {
        const std::vector<uint8_t> bytes = ReadBack(texture, GFXFormat::RGBA8);
        std::vector<Rgba8> pixels(bytes.size() / 4);
        std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
        return pixels;
    }

    // Binds the tests' vertex shader, the given pixel shader and the quad vertex buffer.
    void BindQuadPipeline(GFXShader pixel) {
        if (!mVertexShader) {
            mVertexShader = Shader(GFXShaderStage::Vertex, kVertexShader);
            const GFXInputElement elements[] = {
                {0, 0, 4, 0, 0, false},   // POSITION0: four floats
                {5, 0, 38, 0, 16, false}, // COLOR0: four normalized bytes
                {6, 0, 2, 0, 20, false},  // TEXCOORD0: two floats
            };
            mLayout = mDevice->CreateInputLayout(elements, 3, mVertexShader);
            EXPECT_TRUE(mLayout);
            GFXBufferDesc desc;
            desc.mByteSize = sizeof(Vertex) * 6 * kMaxQuads;
            desc.mBindFlags = eGFXBind_VertexBuffer;
            desc.mUsage = GFXUsage::Dynamic;
            mVertices = mDevice->CreateBuffer(desc, nullptr);
            EXPECT_TRUE(mVertices);
        }
        mDevice->SetShader(GFXShaderStage::Vertex, mVertexShader);
        mDevice->SetShader(GFXShaderStage::Pixel, pixel);
        mDevice->SetInputLayout(mLayout);
        mDevice->SetVertexBuffer(0, mVertices, sizeof(Vertex), 0);
        mDevice->SetTopology(GFXTopology::TriangleList);
    }

    // Draws an axis-aligned quad in clip space ([x0, x1] x [y0, y1], y up) at depth z, its
    // triangles wound clockwise on screen, with uv (0, 0) at the top left.
    void DrawQuad(float x0, float y0, float x1, float y1, float z, Rgba8 color,
                  bool counterClockwise = false) {
        const Vertex topLeft{{x0, y1, z, 1.0f}, {color.r, color.g, color.b, color.a}, {0.0f, 0.0f}};
        const Vertex topRight{{x1, y1, z, 1.0f}, {color.r, color.g, color.b, color.a}, {1.0f, 0.0f}};
        const Vertex bottomLeft{{x0, y0, z, 1.0f}, {color.r, color.g, color.b, color.a}, {0.0f, 1.0f}};
        const Vertex bottomRight{{x1, y0, z, 1.0f}, {color.r, color.g, color.b, color.a}, {1.0f, 1.0f}};
        Vertex clockwise[6] = {topLeft, topRight, bottomLeft, bottomLeft, topRight, bottomRight};
        Vertex anticlockwise[6] = {topLeft, bottomLeft, topRight, bottomLeft, bottomRight, topRight};
        const Vertex* quad = counterClockwise ? anticlockwise : clockwise;
        const uint32_t first = (mNextQuad++ % kMaxQuads) * 6;
        GFXMapped mapped;
        // Each quad has a range of its own in the buffer, so no draw still queued reads bytes
        // rewritten under it.
        ASSERT_TRUE(mDevice->Map(
            mVertices, first == 0 ? GFXMapMode::WriteDiscard : GFXMapMode::WriteNoOverwrite, mapped));
        std::memcpy(static_cast<uint8_t*>(mapped.mpData) + first * sizeof(Vertex), quad, 6 * sizeof(Vertex));
        mDevice->Unmap(mVertices);
        mDevice->Draw(6, first, 1);
    }

    void SetFullViewport(uint32_t size = kSize) {
        GFXViewport viewport;
        viewport.mWidth = static_cast<float>(size);
        viewport.mHeight = static_cast<float>(size);
        mDevice->SetViewport(viewport);
    }

    static constexpr uint32_t kMaxQuads = 256;
    std::unique_ptr<GFXDevice_GL> mDevice;
    std::vector<std::string> mFaults;
    GFXShader mVertexShader;
    GFXInputLayout mLayout;
    GFXBuffer mVertices;
    uint32_t mNextQuad = 0;
};

} // namespace gltest
