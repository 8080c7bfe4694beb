// What the OpenGL tests of the engine's own draw path share: a fixture over GLDeviceTest that
// brings up what an effect draw needs on the GL device (a job scheduler of two workers for the
// effect cache's creation jobs, the effect tables, the render configuration's answers, the
// graphics platform, the dynamic resource cache as the frames' parameter-buffer source, the
// effect cache on the device, and one frame context on a linear heap), loads shader packages,
// and takes it all down again in the reverse order; with it, the lookups of the effect constant
// tables and the conversions the tests' expected colours need.
//
// Lifetimes: a test's own draw inputs go in ReleaseDrawInputs (after the platform context drops
// its bindings, before the frame), what the frame's recorded uploads still read goes in
// ReleaseAfterFrame (after the frame, before the caches). The test thread holds the device's
// context and does the render thread's part.
#pragma once

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GLTestSupport.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Streams/DataStreamMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gltest {

// A memory stream holding bytes, as a package file's contents reach the effect cache.
inline Ptr<DataStream> MemoryStreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

// The word offset of a named constant in its buffer; -1 when the buffer has none of that name.
inline int32_t ConstantOffset(int32_t buffer, const char* name) {
    int32_t first = 0;
    int32_t count = 0;
    EffectConstantGetBufferRange(buffer, first, count);
    for (int32_t index = first; index < first + count; ++index) {
        std::string constant = EffectConstantGetDesc(index).mpName;
        while (!constant.empty() && constant.back() == ' ') {
            constant.pop_back();
        }
        if (constant == name) {
            return EffectConstantGetDesc(index).mOffset;
        }
    }
    return -1;
}

// A shader's value in [0, 1] as an 8-bit unsigned normalised channel stores it.
inline uint8_t Unorm(float value) {
    return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
}

// Loads the shader package at path (a file the build wrote) into the effect cache, which exists.
inline void LoadShaderPackage(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << path;
    ASSERT_TRUE(K4EffectCache::Get()->LoadPackage(MemoryStreamOf(bytes))) << path;
}

class GLEffectDeviceTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(JobScheduler::Create(2));
        mbStarted = true;
        EffectTables::Initialize();
        RenderConfig::SetTestAnswers(Answers());
        GFXPlatformInitialize(&Device());
        ASSERT_TRUE(GFXBufferCache::Create());
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
        K4EffectCache::SetDevice(&Device());
        K4EffectCache::Create();
        mpFrame = mHeap.NewObject<GFXFrameContext>(mHeap, 1u, 0u);
    }

    void TearDown() override {
        if (mbStarted) {
            if (GFXPlatformContext* context = GFXPlatformContext::Get()) {
                context->UnbindAll();
            }
            ReleaseDrawInputs();
            if (mpFrame != nullptr) {
                mpFrame->~GFXFrameContext(); // its cache entries go back to the cache
            }
            ReleaseAfterFrame();
            K4EffectCache::Destroy();
            K4EffectCache::SetDevice(nullptr);
            GFXFrameContext::SetParameterBufferSource(nullptr);
            GFXBufferCache::Destroy();
            GFXPlatformShutdown();
            RenderConfig::ClearTestAnswers();
            JobScheduler::Destroy();
        }
        GLDeviceTest::TearDown();
    }

    // The render configuration the fixture's programs are chosen under: the PC answers at
    // quality level 0 unless a fixture needs another.
    virtual RenderConfig::TestAnswers Answers() const { return RenderConfig::MakePCAnswers(0); }
    virtual void ReleaseDrawInputs() {}
    virtual void ReleaseAfterFrame() {}

    void LoadPackage(const char* path) { LoadShaderPackage(path); }
    // The engine's effects package, which the build writes into the game's data.
    void LoadEffectsPackage() { LoadShaderPackage(ENGINE_EFFECTS_SHADER_PACKAGE); }

    LinearHeap mHeap{0x100000};
    GFXFrameContext* mpFrame = nullptr;
    bool mbStarted = false;
};

} // namespace gltest
