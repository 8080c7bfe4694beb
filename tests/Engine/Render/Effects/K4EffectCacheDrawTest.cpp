// The effect cache's programs drawn through draw execution on the null device: a program of
// the package the tool wrote becomes ready and draws with a device vertex state the cache
// makes; a program whose blob is not ours stays "not ready".
#include "Binding/EffectTestSupport.h"
#include "Core/Job/JobScheduler.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

namespace W = ShaderPackageWriter;

Ptr<DataStream> MemoryStream(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

struct CacheDrawTest : testing::Test {
    effect_test::DeviceFixture mFixture{true};
    GFXRenderStatistics mStatistics;
    std::unique_ptr<ProgramBindingState> mpBinding;
    EffectPassContext mContext;
    K4GFXVertexState* mpVertexState = nullptr;

    CacheDrawTest() {
        EXPECT_TRUE(JobScheduler::Create(2));
        EffectTables::Initialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        K4EffectCache::SetDevice(&mFixture.mDevice);
        K4EffectCache::Create();
        EffectDraw::SetVertexStateSource(&K4EffectCache::LookupVertexState);
        mpBinding = std::make_unique<ProgramBindingState>(*GFXPlatformContext::Get(), 7, 11);
        mContext.mpBinding = mpBinding.get();
        mContext.mpStatistics = &mStatistics;
        mpVertexState = new K4GFXVertexState();
        mpVertexState->AdjustRefCount(1);
        const K4GFXVertexState::AttributeDesc attributes[2] = {{3, 0, 0}, {2, 6, 0}};
        mpVertexState->AddInterleavedBuffer(3, attributes, 2, 0, 0, 0, nullptr);
    }
    ~CacheDrawTest() override {
        mpBinding.reset();
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        mpVertexState->AdjustRefCount(-1);
        EffectDraw::SetVertexStateSource(nullptr);
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        RenderConfig::ClearTestAnswers();
        JobScheduler::Destroy();
    }
    int32_t Draw(K4EffectCacheProgram* program) {
        RenderDraw draw;
        draw.mpProgram = program;
        draw.mpVertexState = mpVertexState;
        draw.mPrimitiveType = 4;
        draw.mCount = 3;
        return EffectDraw::ExecuteDraw(draw, mContext);
    }
};

TEST_F(CacheDrawTest, AToolWrittenProgramDrawsAndAForeignOneIsNotReady) {
    std::ifstream file(ENGINE_TEST_SHADER_PACKAGE, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    K4EffectCache& cache = *K4EffectCache::Get();
    ASSERT_TRUE(cache.LoadPackage(MemoryStream(bytes)));
    K4EffectCacheProgram* program = cache.GetDefaultProgram(nullptr, 1, 10, "test");
    ASSERT_NE(nullptr, program);
    ASSERT_EQ(0, cache.WaitForProgram(program));
    EXPECT_EQ(0, Draw(program));
    EXPECT_EQ(1, mStatistics.mDraws);
    EXPECT_EQ(1, cache.GetVertexStateCount());
    EXPECT_EQ(0, Draw(program));
    EXPECT_EQ(1, cache.GetVertexStateCount());

    // The game's own blobs hold Direct3D bytecode: the program fails and never draws.
    W::Package foreign;
    W::Shader vertex;
    vertex.mKind = 0;
    vertex.mBlob = W::BuildBlob(0, 1, {}, "DXBC", false);
    W::Shader pixel;
    pixel.mKind = 1;
    pixel.mBlob = W::BuildBlob(1, 0, {}, "DXBC", false);
    foreign.mShaders = {vertex, pixel};
    W::Program entry;
    entry.mEffectType = 11;
    W::Pass pass;
    pass.mShaders[0] = 0;
    pass.mShaders[1] = 1;
    entry.mPasses.push_back(pass);
    foreign.mPrograms.push_back(entry);
    ASSERT_TRUE(cache.LoadPackage(MemoryStream(W::WrapInContainer(W::BuildContents(foreign)))));
    K4EffectCacheProgram* failed = cache.GetDefaultProgram(nullptr, 1, 11, "test");
    ASSERT_NE(nullptr, failed);
    EXPECT_EQ(3, cache.WaitForProgram(failed));
    EXPECT_EQ(4, Draw(failed));
    EXPECT_STREQ("not ready", K4EffectDrawResultName(Draw(failed)));
    EXPECT_EQ(2, mStatistics.mDraws);
}

} // namespace
