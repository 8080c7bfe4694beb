// The null device the frame-graph tests run frames on: it logs its calls as lines and turns
// device faults into test failures; a 64 x 32 back buffer with depth, a ready one-pass program
// whose shaders read nothing (so every draw given it reaches the device) and a vertex state any
// draw may take. Run executes a finished frame and reduces the call log to the events the
// cases compare. One fixture per test, on the main thread; everything it set up is gone at its
// end.
#pragma once

#include "GameEngine/Render/Graph/RenderFrame.h"

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace graph_device_test {

inline const GFXVertexStateRecord* AnyVertexState(const EffectProgram*, K4GFXVertexState*, uint32_t, uint32_t,
                                                  uint32_t) {
    static GFXVertexStateRecord record;
    return &record;
}

// A render-target texture of width x height in format on the current device.
inline std::unique_ptr<K4Texture> MakeTargetTexture(int32_t width, int32_t height, int32_t format) {
    auto texture = std::make_unique<K4Texture>();
    K4TextureCreateParams params;
    params.mFormat = format;
    params.mWidth = static_cast<uint16_t>(width);
    params.mHeight = static_cast<uint16_t>(height);
    params.mUsage = eResourceUsage_RenderTarget;
    EXPECT_TRUE(texture->CreateFromParams(params));
    return texture;
}

struct GraphDeviceFixture : testing::Test {
    // heapSize: the bytes of the frames' heap.
    explicit GraphDeviceFixture(uint64_t heapSize) : mHeap(heapSize) {
        EffectParameterTableInitialize();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Lines);
        mDevice.SetFaultHandler([this](const std::string& message) { mFaults.push_back(message); });
        GFXPlatformInitialize(&mDevice);
        mBackBuffer = Texture(64, 32, eSurface_RGBA8);
        mBackDepth = Texture(64, 32, eSurface_DepthStencil32);
        RenderDevice::SetBackBufferTextures(mBackBuffer.get(), mBackDepth.get());
        mVertex = Shader(0);
        mPixel = Shader(1);
        mpPlatformProgram = std::make_unique<EffectProgram>(mVertex.get(), mPixel.get(), nullptr);
        mPass.mpPlatformProgram = mpPlatformProgram.get();
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        mProgram.mState = eEffectProgram_Ready;
        EffectDraw::SetVertexStateSource(&AnyVertexState);
    }
    ~GraphDeviceFixture() override {
        EffectDraw::SetVertexStateSource(nullptr);
        RenderDevice::UnbindAllTargets();
        RenderDevice::RestoreAfterUnbind();
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        RenderDevice::SetBackBufferTextures(nullptr, nullptr);
        RenderTargetPool::DestroyAll();
        mpPlatformProgram.reset();
        mVertex.reset();
        mPixel.reset();
        mBackBuffer.reset();
        mBackDepth.reset();
        GFXPlatformShutdown();
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }
    static std::unique_ptr<K4Texture> Texture(int32_t width, int32_t height, int32_t format) {
        return MakeTargetTexture(width, height, format);
    }
    std::unique_ptr<EffectShader> Shader(uint32_t kind) {
        const std::vector<uint8_t> blob =
            ShaderPackageWriter::BuildBlob(kind, kind == 0 ? 1 : 0, {}, "void main() {}\n");
        std::unique_ptr<EffectShader> shader = EffectShader::Create(&mDevice, kind, blob.data(), blob.size());
        EXPECT_NE(nullptr, shader);
        return shader;
    }

    // Finishes and executes frame with registry; the device calls it made, reduced to what the
    // cases compare: "bind" (a target set bound), "colour r g b a", "depth flags value
    // stencil" (a clear of a region adds "region left top right bottom"), "viewport x y w h"
    // (only the last of a run of viewports), "draw count".
    std::vector<std::string> RunFrame(RenderFrame& frame, RenderTargetRegistry& registry,
                                      bool* drewBackBuffer = nullptr) {
        EXPECT_TRUE(frame.Finish(registry, Color(0.25f, 0.5f, 0.75f, 1.0f), 1.0f));
        mDevice.ClearCallLog();
        GFXRenderStatistics statistics;
        const bool drew = frame.Execute(*GFXPlatformContext::Get(), statistics);
        if (drewBackBuffer != nullptr) {
            *drewBackBuffer = drew;
        }
        std::vector<std::string> events;
        char text[160];
        for (const std::string& line : mDevice.GetCallLog()) {
            unsigned view = 0;
            unsigned flags = 0;
            unsigned stencil = 0;
            float v[6] = {};
            if (line.rfind("SetRenderTargets", 0) == 0) {
                // The frame's own unbind at its end is not a bind of a pass.
                if (line != "SetRenderTargets 0 0 0 0 0 0 0 0 depth 0") {
                    events.push_back("bind");
                }
                continue;
            }
            if (std::sscanf(line.c_str(), "ClearRenderTarget %u %g %g %g %g", &view, &v[0], &v[1], &v[2],
                            &v[3]) == 5) {
                std::snprintf(text, sizeof text, "colour %g %g %g %g", v[0], v[1], v[2], v[3]);
            } else if (std::sscanf(line.c_str(), "ClearDepthStencil %u %u %g %u", &view, &flags, &v[0],
                                   &stencil) == 4) {
                std::snprintf(text, sizeof text, "depth %u %g %u", flags, v[0], stencil);
            } else if (std::sscanf(line.c_str(), "SetViewport %g %g %g %g %g %g", &v[0], &v[1], &v[2], &v[3],
                                   &v[4], &v[5]) == 6) {
                std::snprintf(text, sizeof text, "viewport %g %g %g %g", v[0], v[1], v[2], v[3]);
                if (!events.empty() && events.back().rfind("viewport", 0) == 0) {
                    events.back() = text;
                    continue;
                }
            } else if (line.rfind("Draw ", 0) == 0) {
                unsigned count = 0;
                std::sscanf(line.c_str(), "Draw %u", &count);
                std::snprintf(text, sizeof text, "draw %u", count);
            } else {
                continue;
            }
            // A clear of a region names it.
            if (const size_t at = line.find(" region "); at != std::string::npos) {
                events.emplace_back(std::string(text) + line.substr(at));
                continue;
            }
            events.emplace_back(text);
        }
        return events;
    }

    GFXDevice_Null mDevice;
    std::vector<std::string> mFaults;
    LinearHeap mHeap;
    std::unique_ptr<K4Texture> mBackBuffer;
    std::unique_ptr<K4Texture> mBackDepth;
    std::unique_ptr<EffectShader> mVertex;
    std::unique_ptr<EffectShader> mPixel;
    std::unique_ptr<EffectProgram> mpPlatformProgram;
    K4EffectCachePass mPass;
    K4EffectCacheProgram mProgram;
    K4GFXVertexState mVertexState;
};

} // namespace graph_device_test
