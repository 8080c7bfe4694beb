// Draw execution on the null device beside handing the same prepared draw straight to the
// platform context, in one run:
//
//   ExecuteDraw/EffectDraw   a draw with a repeated program and parameters through the whole
//                            draw execution: checks, vertex-state lookup, statistics, the
//                            parameter walk (filtered as unchanged), the render state, the draw
//   ExecuteDraw/Reference    the same prepared draw record handed to the platform context
//
// Both make one device call per repeated draw. Read the result as a ratio: a draw should cost
// at most about three times the reference.
#include "GFXDevice.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderDraw.h"

#include "Core/Memory/LinearHeap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

GFXVertexStateRecord gBenchVertexRecord;

const GFXVertexStateRecord* BenchVertexState(const EffectProgram*, K4GFXVertexState*, uint32_t, uint32_t,
                                             uint32_t) {
    return &gBenchVertexRecord;
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A blob of our own: one binding of BufferObject (80 words, slot 3), then the magic and text.
std::vector<uint8_t> Blob(uint32_t kind) {
    const std::string text = "void main() {}\n";
    std::vector<uint8_t> blob;
    Put32(blob, 1);
    Put32(blob, static_cast<uint32_t>(text.size() + 4));
    if (kind == 0) {
        Put32(blob, 1);
        Put32(blob, 0);
    }
    const uint8_t binding[7] = {eEffectParameter_BufferObject, 0, 80, 0, 3, 255, 0};
    blob.insert(blob.end(), binding, binding + 7);
    Put32(blob, kEffectShaderBlobMagic);
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
}

// The device, its context and a ready program with one pass reading BufferObject.
struct DrawBenchSetUp {
    GFXDevice_Null mDevice;
    std::unique_ptr<EffectShader> mpVertex;
    std::unique_ptr<EffectShader> mpPixel;
    std::unique_ptr<EffectProgram> mpProgram;
    K4EffectCachePass mPass;
    K4EffectCacheProgram mProgram;
    K4EffectParameterBuffer mConstants;
    K4GFXVertexState mVertexState;
    LinearHeap mHeap;
    RenderDraw mDraw;
    GFXRenderStatistics mStatistics;

    DrawBenchSetUp() {
        EffectParameterTableInitialize();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        std::vector<uint8_t> vertex = Blob(0);
        std::vector<uint8_t> pixel = Blob(1);
        mpVertex = EffectShader::Create(&mDevice, 0, vertex.data(), vertex.size());
        mpPixel = EffectShader::Create(&mDevice, 1, pixel.data(), pixel.size());
        mpProgram = std::make_unique<EffectProgram>(mpVertex.get(), mpPixel.get(), nullptr);
        mPass.mpPlatformProgram = mpProgram.get();
        mPass.mMask[0] = 1u << eEffectParameter_BufferObject;
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        mProgram.mState = eEffectProgram_Ready;
        mConstants.SetSizeAndUsage(80, K4EffectParameterBuffer::eUsage_Fixed);
        const std::vector<uint8_t> data(320, 1);
        mConstants.Update(nullptr, mStatistics, data.data(), data.size(), 0);
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferObject);
        mDraw.mParameters.mpGroup = EffectParameterGroup::AllocateForMask(mHeap, mask);
        mDraw.mParameters.mpGroup->SetConstantBuffer(eEffectParameter_BufferObject, &mConstants, 0);
        mDraw.mParameters.mMask = mask;
        mDraw.mpProgram = &mProgram;
        mDraw.mpVertexState = &mVertexState;
        mDraw.mPrimitiveType = 4;
        mDraw.mCount = 36;
        EffectDraw::SetVertexStateSource(&BenchVertexState);
    }
    ~DrawBenchSetUp() {
        EffectDraw::SetVertexStateSource(nullptr);
        GFXPlatformContext::Get()->EndFrame();
        mpProgram.reset();
        mpPixel.reset();
        mpVertex.reset();
        GFXPlatformShutdown();
    }
};

void ExecuteDrawRepeated(benchmark::State& state) {
    DrawBenchSetUp setUp;
    ProgramBindingState binding(*GFXPlatformContext::Get(), 1, 1);
    EffectPassContext context;
    context.mpBinding = &binding;
    context.mpStatistics = &setUp.mStatistics;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EffectDraw::ExecuteDraw(setUp.mDraw, context));
    }
    if (setUp.mStatistics.mProgramChanges != 1 || setUp.mStatistics.mConstantBufferBinds != 1) {
        state.SkipWithError("the repeated draw changed its program or parameters more than once");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ExecuteDrawRepeated)->Name("ExecuteDraw/EffectDraw");

void DrawPreparedRecord(benchmark::State& state) {
    DrawBenchSetUp setUp;
    GFXPlatformContext& platform = *GFXPlatformContext::Get();
    GFXDrawRecord record;
    record.mpVertexState = &gBenchVertexRecord;
    record.mPrimitiveType = 4;
    record.mCount = 36;
    for (auto _ : state) {
        platform.Draw(record);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawPreparedRecord)->Name("ExecuteDraw/Reference");

} // namespace
