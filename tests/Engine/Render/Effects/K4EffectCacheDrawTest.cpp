// The effect cache's programs drawn through draw execution on the null device: a program of
// the package the tool wrote becomes ready and draws with a device vertex state the cache
// makes; a program whose blob is not ours stays "not ready". Constant vertex elements bind
// with stride 0, or, on a device that cannot, through buffers repeating them.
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

// Copies the bytes into a fresh memory stream that LoadPackage can read. The op carries a mutable
// buffer pointer, hence the const_cast for what is a source here. The result of Write is not
// checked, so a stream that came out short would show up as a failed LoadPackage in the caller.
Ptr<DataStream> MemoryStream(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

// Holds what one draw needs: a null device, the cache, a vertex state and a pass context. All
// setup is in the constructor, so a derived fixture can choose through zeroStride whether the
// device takes stride 0. mContext keeps raw pointers to mpBinding and mStatistics, which the
// fixture owns.
struct CacheDrawTest : testing::Test {
    effect_test::DeviceFixture mFixture;
    GFXRenderStatistics mStatistics;
    std::unique_ptr<ProgramBindingState> mpBinding;
    EffectPassContext mContext;
    K4GFXVertexState* mpVertexState = nullptr;

    explicit CacheDrawTest(bool zeroStride = true) : mFixture(true, zeroStride) {
        // googletest's fatal assertions cannot be used in a constructor, so a failure here is
        // recorded and the setup goes on.
        EXPECT_TRUE(JobScheduler::Create(2));
        EffectTables::Initialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        // The device is set before the cache is made; the destructor goes the other way,
        // destroying the cache before taking the device back.
        K4EffectCache::SetDevice(&mFixture.mDevice);
        K4EffectCache::Create();
        // Draw execution gets its vertex states from the cache through this hook, which is why
        // Draw raises GetVertexStateCount.
        EffectDraw::SetVertexStateSource(&K4EffectCache::LookupVertexState);
        mpBinding = std::make_unique<ProgramBindingState>(*GFXPlatformContext::Get(), 7, 11);
        mContext.mpBinding = mpBinding.get();
        mContext.mpStatistics = &mStatistics;
        mpVertexState = new K4GFXVertexState();
        mpVertexState->AdjustRefCount(1);
        // Three floats for POSITION0 and two for TEXCOORD0 (semantic 6), the two inputs the tool's
        // program reads, interleaved in one buffer of three vertices to match mCount in Draw.
        const K4GFXVertexState::AttributeDesc attributes[2] = {{3, 0, 0}, {2, 6, 0}};
        mpVertexState->AddInterleavedBuffer(3, attributes, 2, 0, 0, 0, nullptr);
    }
    // The order matters: bindings go before the objects they refer to, and the vertex state is
    // released while the cache still exists, because its release drops the cache's entries for it.
    // mFixture is a member, so its device is destroyed after this body has run.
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
    // Draws the fixture's own three vertices and returns the result code that
    // K4EffectDrawResultName names: 0 is success, 4 is "not ready". It does not wait for the
    // program, so callers that need success must call WaitForProgram first.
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
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // A package file that cannot be opened also ends up here, as an empty vector.
    ASSERT_FALSE(bytes.empty());
    K4EffectCache& cache = *K4EffectCache::Get();
    ASSERT_TRUE(cache.LoadPackage(MemoryStream(bytes)));
    K4EffectCacheProgram* program = cache.GetDefaultProgram(nullptr, 1, 10, "test");
    ASSERT_NE(nullptr, program);
    // Creation runs in jobs, so the test waits before drawing; the returned value is the
    // creation's result, with 0 for success.
    ASSERT_EQ(0, cache.WaitForProgram(program));
    EXPECT_EQ(0, Draw(program));
    EXPECT_EQ(1, mStatistics.mDraws);
    EXPECT_EQ(1, cache.GetVertexStateCount());
    EXPECT_EQ(0, Draw(program));
    // The second draw finds the entry the first one made, so the count stays at 1.
    EXPECT_EQ(1, cache.GetVertexStateCount());

    // The game's own blobs hold Direct3D bytecode: the program fails and never draws.
    W::Package foreign;
    W::Shader vertex;
    vertex.mKind = 0;
    // The 1 is the mask of vertex inputs read (bit 0, POSITION0), and the final false marks the
    // code as not ours, which is what makes creation fail.
    vertex.mBlob = W::BuildBlob(0, 1, {}, "DXBC", false);
    W::Shader pixel;
    pixel.mKind = 1;
    pixel.mBlob = W::BuildBlob(1, 0, {}, "DXBC", false);
    foreign.mShaders = {vertex, pixel};
    W::Program entry;
    // Type 11 keeps this program apart from the ready one of type 10, which is still in the cache.
    entry.mEffectType = 11;
    W::Pass pass;
    // Pass slots hold indexes into mShaders, slot 0 for the vertex shader and slot 1 for the pixel
    // shader, so they depend on the order of the list above.
    pass.mShaders[0] = 0;
    pass.mShaders[1] = 1;
    entry.mPasses.push_back(pass);
    foreign.mPrograms.push_back(entry);
    ASSERT_TRUE(cache.LoadPackage(MemoryStream(W::WrapInContainer(W::BuildContents(foreign)))));
    K4EffectCacheProgram* failed = cache.GetDefaultProgram(nullptr, 1, 11, "test");
    ASSERT_NE(nullptr, failed);
    // 3 is the creation's result for foreign code; the 4 below is a draw result, from a separate
    // set of codes.
    EXPECT_EQ(3, cache.WaitForProgram(failed));
    EXPECT_EQ(4, Draw(failed));
    EXPECT_STREQ("not ready", K4EffectDrawResultName(Draw(failed)));
    // Still the two successful draws: neither of the two attempts with the failed program was
    // counted.
    EXPECT_EQ(2, mStatistics.mDraws);
}

// The tool's program reads POSITION0 and TEXCOORD0; here TEXCOORD0 is a constant element.
struct ZeroStrideTest : CacheDrawTest {
    // TEST_F default-constructs its fixture, so tests on this type run on a device without stride
    // 0, while StrideZeroTest passes true for one that has it.
    explicit ZeroStrideTest(bool zeroStride = false) : CacheDrawTest(zeroStride) {}

    // Loads the tool's package and waits for its program of type 10. Fatal assertions need a void
    // function, so failures are only recorded here and callers must check the result for null.
    K4EffectCacheProgram* ReadyProgram() {
        std::ifstream file(ENGINE_TEST_SHADER_PACKAGE, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        K4EffectCache& cache = *K4EffectCache::Get();
        EXPECT_TRUE(cache.LoadPackage(MemoryStream(bytes)));
        K4EffectCacheProgram* program = cache.GetDefaultProgram(nullptr, 1, 10, "test");
        EXPECT_NE(nullptr, program);
        // The -1 makes a missing program fail this check without waiting on a null pointer.
        EXPECT_EQ(0, program != nullptr ? cache.WaitForProgram(program) : -1);
        return program;
    }
    // A state of vertices positions and one constant texture coordinate (two floats), whose
    // device buffers a frame made.
    K4GFXVertexState* MakeState(uint32_t vertices, K4GFXBuffer*& constant) {
        auto* state = new K4GFXVertexState();
        state->AdjustRefCount(1);
        const K4GFXVertexState::AttributeDesc position{3, 0, 0};
        K4GFXBuffer* positions = state->AddInterleavedBuffer(vertices, &position, 1, 1, 0, 0, nullptr);
        // Twelve bytes a vertex, for three floats; the tests do not depend on the positions, so
        // zeros will do.
        std::memset(mFixture.mpContext->UpdateBuffer(state, positions, vertices), 0, vertices * 12u);
        // Four floats are passed, but the element takes the first two, so its size is 8 bytes.
        const float uv[4] = {0.25f, 0.75f, 0.0f, 0.0f};
        EXPECT_GE(state->AddConstantAttribute({2, 6, 0}, uv), 0);
        constant = state->FindBufferWithUsage(eGFXBufferUsage_ConstantElement, 6, 0);
        // The copy is recorded in the frame and takes effect in Execute below. With stride 0 the
        // constant buffer then has a device buffer; without it, it has none.
        mFixture.mpContext->UploadBufferCopy(constant);
        EXPECT_EQ(0, mFixture.Execute());
        return state;
    }
};

struct StrideZeroTest : ZeroStrideTest {
    StrideZeroTest() : ZeroStrideTest(true) {}
};

TEST_F(StrideZeroTest, AConstantElementBindsItsOwnBufferWithStrideZero) {
    K4EffectCacheProgram* program = ReadyProgram();
    ASSERT_NE(nullptr, program);
    K4GFXBuffer* constant = nullptr;
    K4GFXVertexState* state = MakeState(100, constant);
    ASSERT_TRUE(constant->GetDeviceBuffer());
    K4EffectCache& cache = *K4EffectCache::Get();
    // The arguments after the state are the index buffer number, the vertex offset and the frame.
    const GFXVertexStateRecord* record =
        cache.GetVertexState(program->mpPasses[0].mpPlatformProgram, state, 0, 0, 1);
    ASSERT_NE(nullptr, record);
    ASSERT_EQ(2u, record->mStreamCount);
    EXPECT_EQ(12u, record->mStrides[0]);
    EXPECT_EQ(constant->GetDeviceBuffer(), record->mBuffers[1]);
    EXPECT_EQ(0u, record->mStrides[1]);
    EXPECT_EQ(0u, record->mOffsets[1]);
    // With stride 0 a single copy of the element serves every vertex, so no repeating buffer was
    // made.
    EXPECT_TRUE(cache.GetZeroStrideCapacities().empty());
    state->AdjustRefCount(-1);
}

TEST_F(ZeroStrideTest, WithoutStrideZeroAConstantElementBindsABufferRepeatingIt) {
    K4EffectCacheProgram* program = ReadyProgram();
    ASSERT_NE(nullptr, program);
    K4GFXBuffer* constant = nullptr;
    K4GFXVertexState* state = MakeState(5000, constant);
    // The element keeps its CPU copy only.
    EXPECT_FALSE(constant->GetDeviceBuffer());
    K4EffectCache& cache = *K4EffectCache::Get();
    const GFXVertexStateRecord* record =
        cache.GetVertexState(program->mpPasses[0].mpPlatformProgram, state, 0, 0, 1);
    ASSERT_NE(nullptr, record);
    ASSERT_EQ(2u, record->mStreamCount);
    EXPECT_EQ(8u, record->mStrides[1]);
    EXPECT_EQ(0u, record->mOffsets[1]);
    ASSERT_TRUE(record->mBuffers[1]);
    // 5000 x 3 / 2 rounded up to 8192 copies of the element.
    EXPECT_EQ(std::vector<uint32_t>{8192}, cache.GetZeroStrideCapacities());
    // Reads back the full capacity, 8192 x 8 = 65536 bytes, so the loop also checks the copies
    // past the 5000 vertices.
    const std::vector<uint8_t> bytes = mFixture.ReadBack(record->mBuffers[1], 8192 * 8);
    ASSERT_EQ(8192u * 8, bytes.size());
    for (uint32_t i = 0; i < 8192; ++i) {
        float uv[2];
        std::memcpy(uv, bytes.data() + i * 8, 8);
        ASSERT_EQ(0.25f, uv[0]) << i;
        ASSERT_EQ(0.75f, uv[1]) << i;
    }
    EXPECT_EQ(0, Draw(program)); // drawn with the record
    state->AdjustRefCount(-1);
}

// Preparing makes the entry a draw of the program with that vertex state then finds; a program
// whose device programs are not made yet counts as missing and makes nothing, and an effect
// without the program makes nothing and counts nothing.
TEST_F(StrideZeroTest, PrepareVertexStatesMakesEveryPassEntryBeforeTheDraw) {
    K4EffectCacheProgram* program = ReadyProgram();
    ASSERT_NE(nullptr, program);
    ASSERT_EQ(1, program->mPassCount);
    K4GFXBuffer* constant = nullptr;
    K4GFXVertexState* state = MakeState(10, constant);
    K4EffectCache& cache = *K4EffectCache::Get();
    const uint32_t none[3] = {};
    int32_t missing = 0;
    // The result is one entry for the program's single pass. The arguments after the state are the
    // index buffer number, the vertex offset, the count of missing programs and the frame.
    EXPECT_EQ(1, cache.PrepareVertexStates(10, none, 0, state, 0, 0, missing, 5));
    EXPECT_EQ(0, missing);
    EXPECT_EQ(1, cache.GetVertexStateCount());
    // The draw finds it, as does a second preparation.
    EXPECT_EQ(cache.GetVertexState(program->mpPasses[0].mpPlatformProgram, state, 0, 0, 6),
              cache.GetVertexState(program->mpPasses[0].mpPlatformProgram, state, 0, 0, 6));
    EXPECT_EQ(1, cache.PrepareVertexStates(10, none, 0, state, 0, 0, missing, 7));
    // Also covers the two lookups above: had either made an entry of its own, the count would be
    // higher.
    EXPECT_EQ(1, cache.GetVertexStateCount());
    // Another vertex offset is another entry.
    EXPECT_EQ(1, cache.PrepareVertexStates(10, none, 0, state, 0, 4, missing, 7));
    EXPECT_EQ(2, cache.GetVertexStateCount());
    // No such program (effect 12 is in no package): nothing made, nothing missing.
    EXPECT_EQ(0, cache.PrepareVertexStates(12, none, 0, state, 0, 0, missing, 7));
    EXPECT_EQ(0, missing);
    // A program found but never created: its pass has no device program yet.
    W::Package other;
    W::Shader vertex;
    vertex.mKind = 0;
    vertex.mBlob = W::BuildBlob(0, 1, {}, "void main() {}\n");
    other.mShaders = {vertex};
    W::Program entry;
    entry.mEffectType = 11;
    W::Pass pass;
    pass.mShaders[0] = 0;
    // Two passes, yet missing becomes 1 below: it counts the program, not its passes.
    entry.mPasses = {pass, pass};
    other.mPrograms.push_back(entry);
    ASSERT_TRUE(cache.LoadPackage(MemoryStream(W::WrapInContainer(W::BuildContents(other)))));
    EXPECT_EQ(0, cache.PrepareVertexStates(11, none, 0, state, 0, 0, missing, 7));
    EXPECT_EQ(1, missing);
    EXPECT_EQ(2, cache.GetVertexStateCount());
    state->AdjustRefCount(-1);
}

TEST_F(ZeroStrideTest, RepeatingBuffersAreSharedByElementAndGrowByHalf) {
    K4EffectCache& cache = *K4EffectCache::Get();
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Differs from a in the last byte alone, so sharing has to compare the whole element.
    const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    struct Step {
        const char* mWhat;
        uint32_t mCount;
        uint32_t mSize;
        const uint8_t* mpElement;
        int32_t mSameAs; // index of the step whose buffer it gets, -1 new, -2 none
        // Expected capacities after the step, in ascending order and not in the order the buffers
        // were made.
        std::vector<uint32_t> mCapacities;
    };
    // The steps run in order on one cache, so each builds on those before it. A new buffer takes
    // half as many again, rounded up: 10 gives 15 and so 8192, while 8193 gives 12289 and so
    // 16384. An existing buffer of the same element needs only to hold the count itself, so 16384
    // fits the second one without growing.
    const Step steps[] = {
        {"first", 10, 8, a, -1, {8192}},
        {"fits the first", 5461, 8, a, 0, {8192}},
        {"more than the first holds", 8193, 8, a, -1, {8192, 16384}},
        {"exactly the second", 16384, 8, a, 2, {8192, 16384}},
        {"another element", 10, 8, b, -1, {8192, 8192, 16384}},
        {"the same bytes, shorter", 10, 4, a, -1, {8192, 8192, 8192, 16384}},
        {"no elements", 0, 8, a, -2, {8192, 8192, 8192, 16384}},
        {"no bytes", 10, 8, nullptr, -2, {8192, 8192, 8192, 16384}},
        {"beyond 32-bit sizes", 0xFFFFFFFFu, 8, a, -2, {8192, 8192, 8192, 16384}},
    };
    std::vector<GFXBuffer> made;
    for (const Step& step : steps) {
        const GFXBuffer buffer = cache.GetZeroStrideBuffer(step.mCount, step.mSize, step.mpElement);
        // Empty results are kept too, so that positions in made match the step indexes in mSameAs.
        made.push_back(buffer);
        if (step.mSameAs == -2) {
            EXPECT_FALSE(buffer) << step.mWhat;
        } else if (step.mSameAs >= 0) {
            EXPECT_EQ(made[static_cast<size_t>(step.mSameAs)], buffer) << step.mWhat;
        } else {
            ASSERT_TRUE(buffer) << step.mWhat;
            // Stops before the last entry, which is the buffer just added.
            for (size_t i = 0; i + 1 < made.size(); ++i) {
                EXPECT_NE(made[i], buffer) << step.mWhat << " " << i;
            }
        }
        // Checked after each step, so a refused request must also leave the buffers as they were.
        EXPECT_EQ(step.mCapacities, cache.GetZeroStrideCapacities()) << step.mWhat;
    }
}

} // namespace
