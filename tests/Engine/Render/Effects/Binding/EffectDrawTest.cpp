/*
 * Sends hand-made draws and dispatches through EffectDraw to a device that logs its calls, then
 * compares the result, the statistics and the log text with what is expected. The fixture wires
 * program, pass, shaders, constants and parameter group together once; a test alters a few fields,
 * clears the log and executes. The binding state and the statistics carry over from one call to
 * the next, so counts are running totals unless a test resets them. The vertex-state source,
 * device, seam and scheduler are set globally, and whoever installs them has to take them down
 * again. One test instead loads a written package through the effect cache and draws from that.
 */
#include "Render/Effects/Binding/EffectDraw.h"

#include "Core/Job/JobScheduler.h"
#include "EffectTestSupport.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderDraw.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using effect_test::DeviceFixture;
using effect_test::MaskOf;
namespace W = ShaderPackageWriter;

GFXVertexStateRecord gVertexRecord;
int32_t gVertexLookups = 0;
// Ignores its arguments and hands out the same record, so a draw passes the vertex-state check
// whatever program or vertex state it carries.
const GFXVertexStateRecord* TestVertexState(const EffectProgram*, K4GFXVertexState*, uint32_t, uint32_t,
                                            uint32_t) {
    ++gVertexLookups;
    return &gVertexRecord;
}

// Stands in for a failed lookup: the null answer makes ExecuteDraw return 6, after the program and
// its state have been accepted.
const GFXVertexStateRecord* NoVertexState(const EffectProgram*, K4GFXVertexState*, uint32_t, uint32_t,
                                          uint32_t) {
    return nullptr;
}

// A program of the effect cache made by hand: one graphics pass over a vertex and a pixel shader
// that read BufferObject (constant buffer 3), or one compute pass of group size 64 x 1 x 1.
struct DrawTest : testing::Test {
    // The shaders are made before the EffectProgram because it receives raw pointers to them. The
    // passes and programs are linked by address to other members, so the fixture must stay in
    // place while a test runs.
    DrawTest() : mFixture(true) {
        mpBinding = std::make_unique<ProgramBindingState>(*GFXPlatformContext::Get(), 7, 11);
        mContext.mpBinding = mpBinding.get();
        mContext.mpStatistics = &mStatistics;
        mVertex = MakeShader(0);
        mPixel = MakeShader(1);
        mCompute = MakeShader(3);
        mpPlatformProgram = std::make_unique<EffectProgram>(mVertex.get(), mPixel.get(), nullptr);
        mPass.mpPlatformProgram = mpPlatformProgram.get();
        mPass.mMask[0] = 1u << eEffectParameter_BufferObject;
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        mProgram.mState = eEffectProgram_Ready;
        mComputeShader.mpPlatformShader = mCompute.get();
        // The compute path takes its shader from this pass entry, not from an EffectProgram: the
        // compute pass has no mpPlatformProgram set, and its dispatches still run.
        mComputePass.mpShaders[0] = &mComputeShader;
        mComputePass.mGroupSize[0] = 64;
        mComputePass.mMask[0] = 1u << eEffectParameter_BufferObject;
        mComputeProgram.mpPasses = &mComputePass;
        mComputeProgram.mPassCount = 1;
        mComputeProgram.mState = eEffectProgram_Ready;

        // The size is in words: 80 words of four bytes are the 320 bytes uploaded below, and the
        // shaders' binding declares the same 80.
        mConstants.SetSizeAndUsage(80, K4EffectParameterBuffer::eUsage_Fixed);
        const std::vector<uint8_t> data(320, 3);
        EXPECT_TRUE(mConstants.Update(nullptr, mStatistics, data.data(), data.size(), 0));
        // The upload above was given these statistics, so they are cleared to let the tests count
        // from zero.
        mStatistics = {};
        mDraw.mpProgram = &mProgram;
        mDraw.mpVertexState = &mVertexState;
        mDraw.mPrimitiveType = 4;
        mDraw.mCount = 6;
        mDraw.mInstanceCount = 2;
        mDraw.mParameters.mpGroup = EffectParameterGroup::AllocateForMask(mFixture.mHeap, MaskOf({3}));
        mDraw.mParameters.mpGroup->SetConstantBuffer(3, &mConstants, 0);
        mDraw.mParameters.mMask = MaskOf({3});
        mDispatch.mpProgram = &mComputeProgram;
        // Draw and dispatch share one parameter group; a binding changed through either is seen by
        // both.
        mDispatch.mParameters = mDraw.mParameters;
        EffectDraw::SetVertexStateSource(&TestVertexState);
        gVertexLookups = 0;
        mFixture.mDevice.ClearCallLog();
    }
    // This body runs before the members are destroyed, so the context lets go of the shaders and
    // buffers while they still exist. The vertex-state source is global and would otherwise carry
    // over into the next test.
    ~DrawTest() override {
        EffectDraw::SetVertexStateSource(nullptr);
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{}); // unbinds every stage's shader
    }
    // Builds a blob of the given kind with one constant buffer binding and creates the shader from
    // it on the fixture's device. The null check is an EXPECT because a gtest ASSERT cannot be
    // used in a function that returns a value.
    std::unique_ptr<EffectShader> MakeShader(uint32_t kind) {
        const std::vector<W::Binding> bindings = {W::Binding{3, 80, 3, 255, 0}};
        const std::vector<uint8_t> blob = W::BuildBlob(kind, kind == 0 ? 1 : 0, bindings, "void main() {}\n");
        std::unique_ptr<EffectShader> shader =
            EffectShader::Create(&mFixture.mDevice, kind, blob.data(), blob.size());
        EXPECT_NE(nullptr, shader);
        return shader;
    }

    // Declared first so that it is built before the members that use its device and heap, and
    // destroyed after them.
    DeviceFixture mFixture;
    GFXRenderStatistics mStatistics;
    std::unique_ptr<ProgramBindingState> mpBinding;
    EffectPassContext mContext;
    // The shaders come before mpPlatformProgram, so the program that points at them is destroyed
    // first.
    std::unique_ptr<EffectShader> mVertex;
    std::unique_ptr<EffectShader> mPixel;
    std::unique_ptr<EffectShader> mCompute;
    std::unique_ptr<EffectProgram> mpPlatformProgram;
    K4EffectCachePass mPass;
    K4EffectCacheProgram mProgram;
    K4EffectCacheShader mComputeShader;
    K4EffectCachePass mComputePass;
    K4EffectCacheProgram mComputeProgram;
    K4EffectParameterBuffer mConstants;
    K4GFXVertexState mVertexState;
    RenderDraw mDraw;
    RenderDispatch mDispatch;
};

// A row with two faults shows which check comes first: without program and vertex state the result
// is 1, not 2, and a bad pass of a failed program gives 3, not 4. Result 0 means the draw went
// out.
TEST_F(DrawTest, ResultCodesInTheOrderOfTheChecks) {
    struct Case {
        const char* mName;
        // A plain function pointer, so the lambdas in the table cannot capture and work on the
        // fixture passed to them.
        void (*mSetUp)(DrawTest& test);
        int32_t mResult;
    };
    const Case cases[] = {
        {"no program", [](DrawTest& t) { t.mDraw.mpProgram = nullptr; }, 1},
        {"no program nor vertex state",
         [](DrawTest& t) {
             t.mDraw.mpProgram = nullptr;
             t.mDraw.mpVertexState = nullptr;
         },
         1},
        {"no vertex state", [](DrawTest& t) { t.mDraw.mpVertexState = nullptr; }, 2},
        {"pass past the count", [](DrawTest& t) { t.mDraw.mPass = 1; }, 3},
        {"pass past the count of a failed program",
         [](DrawTest& t) {
             t.mDraw.mPass = 1;
             t.mProgram.mState = eEffectProgram_Failed;
         },
         3},
        {"failed after three creations", [](DrawTest& t) { t.mProgram.mState = eEffectProgram_Failed; }, 4},
        {"being created", [](DrawTest& t) { t.mProgram.mState = eEffectProgram_Creating; }, 4},
        {"never listed", [](DrawTest& t) { t.mProgram.mState = eEffectProgram_Unlisted; }, 4},
        {"evicted",
         [](DrawTest& t) {
             // Idle passes the state check, as the later row with an idle program that draws
             // shows, so the 5 here comes from the missing device program alone.
             t.mProgram.mState = eEffectProgram_Idle;
             t.mPass.mpPlatformProgram = nullptr;
         },
         5},
        {"ready without a device program", [](DrawTest& t) { t.mPass.mpPlatformProgram = nullptr; }, 5},
        {"no device vertex state", [](DrawTest&) { EffectDraw::SetVertexStateSource(&NoVertexState); }, 6},
        {"idle with its device program", [](DrawTest& t) { t.mProgram.mState = eEffectProgram_Idle; }, 0},
        {"ready", [](DrawTest&) {}, 0},
    };
    for (const Case& c : cases) {
        DrawTest& t = *this;
        // The fields that the rows change are put back here before each row. A new row that
        // changes some other field needs it restored here too, or it will affect the rows after
        // it.
        t.mDraw.mpProgram = &t.mProgram;
        t.mDraw.mpVertexState = &t.mVertexState;
        t.mDraw.mPass = 0;
        t.mProgram.mState = eEffectProgram_Ready;
        t.mPass.mpPlatformProgram = t.mpPlatformProgram.get();
        EffectDraw::SetVertexStateSource(&TestVertexState);
        t.mStatistics = {};
        t.mpBinding->ResetForProgram(t.mStatistics);
        // Starting without a current program lets a refused draw be recognised by this pointer
        // still being null afterwards.
        t.mpBinding->mpCurrentProgram = nullptr;
        // Cleared a second time because ResetForProgram was given the statistics too, and the
        // checks below expect exact counts.
        t.mStatistics = {};
        c.mSetUp(t);
        mFixture.mDevice.ClearCallLog();
        EXPECT_EQ(c.mResult, EffectDraw::ExecuteDraw(t.mDraw, t.mContext)) << c.mName;
        if (c.mResult != 0) {
            // Nothing was bound, counted or drawn.
            EXPECT_TRUE(mFixture.mDevice.GetCallLog().empty()) << c.mName;
            EXPECT_EQ(0, t.mStatistics.mDraws) << c.mName;
            EXPECT_EQ(nullptr, t.mpBinding->mpCurrentProgram) << c.mName;
        } else {
            EXPECT_EQ(1, t.mStatistics.mDraws) << c.mName;
            // Either kind of draw call is accepted, but just one in total. The space after Draw
            // keeps DrawIndexed lines from being counted twice.
            EXPECT_EQ(1u, mFixture.Calls("DrawIndexed").size() + mFixture.Calls("Draw ").size()) << c.mName;
        }
    }
}

TEST_F(DrawTest, ARepeatedProgramIsMadeCurrentOnceAndBindsItsParametersOnce) {
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    EXPECT_EQ(1, mStatistics.mProgramChanges);
    EXPECT_EQ(2, mStatistics.mDraws);
    // This counts the parameter once, while the device log below has one call for each of the two
    // stages that read it.
    EXPECT_EQ(1, mStatistics.mConstantBufferBinds);
    EXPECT_EQ(4u, mFixture.Calls("SetShader").size()); // vertex, pixel, geometry, compute once
    // Both stages read BufferObject at slot 3.
    EXPECT_EQ(2u, mFixture.Calls("SetConstantBuffer").size());
    EXPECT_EQ(2u, mFixture.Calls("Draw ").size());
    // Counts: indices 6 x 2 per draw; without an index buffer the vertices are the same.
    EXPECT_EQ(24, mStatistics.mIndexTotal);
    EXPECT_EQ(24, mStatistics.mVertexTotal);
    // The 11 is the number the fixture gave to ProgramBindingState; drawing stamps it on the
    // vertex state and, as checked below, on the bound constants.
    EXPECT_EQ(11u, mVertexState.GetLastUsedGpuFrame());
    // A repeated draw is one device call: the draw itself.
    mFixture.mDevice.ClearCallLog();
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    // The 6 is mCount and the 2 is mInstanceCount. Comparing the whole log proves that no state,
    // shader or buffer was set again.
    EXPECT_EQ((std::vector<std::string>{"Draw 6 0 2"}), mFixture.mDevice.GetCallLog());
    EXPECT_EQ(11u, mConstants.GetLastUsedGpuFrame());
    // Another program: the bindings are reset and the program changes again.
    EffectProgram other(mVertex.get(), nullptr, nullptr);
    // Only the device program of the pass is swapped; mDraw still names the same cache program.
    // The change is therefore detected by the device program.
    mPass.mpPlatformProgram = &other;
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    EXPECT_EQ(2, mStatistics.mProgramChanges);
    // The same constants count again because the reset forgot that they were bound.
    EXPECT_EQ(2, mStatistics.mConstantBufferBinds);
    // mPass outlives the local program, so its pointer is put back before that program goes out of
    // scope.
    mPass.mpPlatformProgram = mpPlatformProgram.get();
}

TEST_F(DrawTest, WithoutAnyScissorTheScissorFieldIsCleared) {
    // A draw whose own state enables the scissor, with no scissor anywhere, binds the same
    // device states as one whose state has it off.
    RenderStateFields::SetField(mDraw.mRenderState, eRenderState_ScissorEnable, 1);
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    const std::vector<std::string> enabled = mFixture.Calls("SetStates");
    // Both draws resolve to the same states, so without this the cache would skip the second
    // SetStates call and leave nothing to compare.
    GFXPlatformContext::Get()->GetStateCache().InvalidateRenderState();
    mFixture.mDevice.ClearCallLog();
    RenderStateFields::SetField(mDraw.mRenderState, eRenderState_ScissorEnable, 0);
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    // Guards the comparison below, which would also hold for two empty lists.
    ASSERT_EQ(1u, enabled.size());
    EXPECT_EQ(enabled, mFixture.Calls("SetStates"));
    // A pass scissor turns it on and applies the rectangle.
    const uint64_t scissor = GFXStateCache::MakeScissor(1, 2, 30, 40);
    // The draw's own scissor field is still 0 here, so the change in states comes from the pass
    // scissor alone. The context keeps the address of the local, which has to live until the draw
    // is done.
    mContext.mpScissor = &scissor;
    mFixture.mDevice.ClearCallLog();
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    EXPECT_EQ(1u, mFixture.Calls("SetScissor").size());
    EXPECT_NE(enabled, mFixture.Calls("SetStates"));
}

// The group count is the work size divided by the group size, rounded up: 65 items in groups of 64
// need 2 groups, 64 need 1 and 129 need 3. A work size of 0 is still sent to the device, with 0
// groups, and reported as success.
TEST_F(DrawTest, DispatchesCountGroupsByTheirSize) {
    struct Case {
        uint32_t mWork;
        const char* mLine;
    };
    for (const Case& c : {Case{65, "Dispatch 2 1 1"}, Case{64, "Dispatch 1 1 1"}, Case{1, "Dispatch 1 1 1"},
                          Case{0, "Dispatch 0 1 1"}, Case{129, "Dispatch 3 1 1"}}) {
        // Only the first axis changes; the other two keep their defaults and give one group each.
        mDispatch.mWorkSize[0] = c.mWork;
        mFixture.mDevice.ClearCallLog();
        EXPECT_TRUE(EffectDraw::ExecuteDispatch(mDispatch, mContext)) << c.mWork;
        const std::vector<std::string> lines = mFixture.Calls("Dispatch");
        ASSERT_EQ(1u, lines.size()) << c.mWork;
        EXPECT_EQ(c.mLine, lines[0]) << c.mWork;
    }
    // The empty dispatch is among the five, and the compute program was made current just once for
    // all of them.
    EXPECT_EQ(5, mStatistics.mDispatches);
    EXPECT_EQ(1, mStatistics.mProgramChanges);
    EXPECT_EQ(mCompute.get(), mpBinding->mpCurrentComputeProgram);
    // A draw after it changes the program back.
    ASSERT_EQ(0, EffectDraw::ExecuteDraw(mDraw, mContext));
    // Making a graphics program current drops the compute one, so a later dispatch has to set its
    // shader again.
    EXPECT_EQ(nullptr, mpBinding->mpCurrentComputeProgram);
    EXPECT_EQ(2, mStatistics.mProgramChanges);
    // Refusals: a program not created yet, a pass past the count, a pass without its shader.
    mComputeProgram.mState = eEffectProgram_Creating;
    EXPECT_FALSE(EffectDraw::ExecuteDispatch(mDispatch, mContext));
    // Each fault is undone before the next is made, so each refusal has a single cause: Idle
    // passes the state check and leaves the pass index as the reason, then the index returns to 0
    // before the shader is removed.
    mComputeProgram.mState = eEffectProgram_Idle;
    mDispatch.mPass = 1;
    EXPECT_FALSE(EffectDraw::ExecuteDispatch(mDispatch, mContext));
    mDispatch.mPass = 0;
    // Clears only the pointer that the pass reads; mCompute still owns the shader.
    mComputeShader.mpPlatformShader = nullptr;
    EXPECT_FALSE(EffectDraw::ExecuteDispatch(mDispatch, mContext));
    EXPECT_EQ(5, mStatistics.mDispatches);
}

TEST_F(DrawTest, SamplerOverridesReachTheBindingStateBelowIndex91) {
    // Each entry is a slot, a word and a mask. The entry for slot 91 is past the last slot, 90,
    // and sits between two valid ones to show that it is skipped without ending the walk.
    K4EffectCacheSamplerOverride overrides[] = {{2, 0x5, 0xF}, {91, 0x7, 0xF}, {90, 0x9, 0xF0}};
    mProgram.mpOverrides = overrides;
    mProgram.mOverrideCount = 3;
    EffectDraw::ApplySamplerOverrides(*mpBinding, mProgram);
    // The array is local while mProgram belongs to the fixture, so the pointer is removed. The
    // values read below therefore come from the binding state's own copy.
    mProgram.mpOverrides = nullptr;
    mProgram.mOverrideCount = 0;
    EXPECT_EQ(0x5u, mpBinding->GetSamplerOverrideWord(2));
    EXPECT_EQ(0xFu, mpBinding->GetSamplerOverrideMask(2));
    EXPECT_EQ(0x9u, mpBinding->GetSamplerOverrideWord(90));
    EXPECT_EQ(0xF0u, mpBinding->GetSamplerOverrideMask(90));
    // Slots the program does not override keep what they had.
    EXPECT_EQ(0u, mpBinding->GetSamplerOverrideMask(3));
}

// The whole path on the null device: a package the tool's writer made loads into the effect
// cache, its program becomes ready and draws through the cache's own vertex-state lookup; a
// program whose blobs lack our magic (a foreign compiler's) stays not ready and draws nothing.
void DrawKeys(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    // Handing the requested key back unchanged lets the test look up its effects with the plain
    // key {0, 0}.
    out[0] = requested[0];
    out[1] = requested[1];
}
uint32_t DrawDynamicKey(uint32_t, const uint32_t[2], uint32_t requested, int32_t) {
    return requested;
}
int32_t DrawNoDynamicFeatures(uint32_t, const uint32_t[2], int32_t) {
    return 0;
}
bool DrawNoCompute(uint32_t) {
    return false;
}
int32_t DrawQualityZero() {
    return 0;
}
uint32_t DrawQualityMask() {
    return 1;
}

// The scheduler, seam and device are in place before the cache is created, and the cache is
// destroyed before they are removed. The inner block makes the stream, constants and binding state
// end before that teardown.
TEST(EffectDrawPackageTest, AToolWrittenProgramDrawsAndAForeignOneStaysNotReady) {
    DeviceFixture fixture(true);
    ASSERT_TRUE(JobScheduler::Create(2));
    K4EffectCacheTables::Seam seam;
    seam.mpResolveStaticKey = &DrawKeys;
    seam.mpResolveDynamicKey = &DrawDynamicKey;
    seam.mpCountDynamicFeatures = &DrawNoDynamicFeatures;
    seam.mpIsComputeEffect = &DrawNoCompute;
    seam.mpGetCurrentQuality = &DrawQualityZero;
    seam.mpGetSelectedQualityMask = &DrawQualityMask;
    K4EffectCacheTables::SetSeam(&seam);
    K4EffectCache::SetDevice(&fixture.mDevice);
    K4EffectCache::Create();
    {
        // Both variants have the same source, binding and mask and differ only in the flag passed
        // to the blob writer, so a different outcome can only come from that flag.
        auto shader = [](uint32_t kind, bool ours) {
            W::Shader out;
            out.mKind = kind;
            out.mMask[0] = 1u << eEffectParameter_BufferObject;
            out.mBlob = W::BuildBlob(kind, kind == 0 ? 1 : 0, {W::Binding{3, 80, 3, 255, 0}},
                                     kind == 0 ? "#version 450\nin vec3 in_POSITION0;\nvoid main() {}\n"
                                               : "#version 450\nvoid main() {}\n",
                                     ours);
            return out;
        };
        W::Package package;
        package.mShaders = {shader(0, true), shader(1, true), shader(0, false), shader(1, false)};
        for (uint32_t type : {10u, 11u}) {
            W::Program program;
            program.mEffectType = type;
            W::Pass pass;
            // These are indices into the package's shader list: effect type 10 takes shaders 0 and
            // 1, the pair with our magic, and type 11 takes 2 and 3.
            pass.mShaders[0] = type == 10 ? 0 : 2;
            pass.mShaders[1] = type == 10 ? 1 : 3;
            program.mPasses.push_back(pass);
            package.mPrograms.push_back(program);
        }
        const std::vector<uint8_t> bytes = W::WrapInContainer(W::BuildContents(package));
        Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mLength = static_cast<uint32_t>(bytes.size());
        stream->Write(op);
        K4EffectCache& cache = *K4EffectCache::Get();
        ASSERT_TRUE(cache.LoadPackage(stream));
        const uint32_t key[2] = {0, 0};
        K4EffectCacheProgram* ours = cache.GetProgram(nullptr, 1, cache.GetEffect(10, key, 0, 0), 0, "ours");
        K4EffectCacheProgram* foreign =
            cache.GetProgram(nullptr, 1, cache.GetEffect(11, key, 0, 0), 0, "foreign");
        ASSERT_NE(nullptr, ours);
        ASSERT_NE(nullptr, foreign);
        cache.WaitForProgram(ours);
        // The foreign program is waited for as well; otherwise it might be not ready merely
        // because its creation had not finished.
        cache.WaitForProgram(foreign);
        EXPECT_EQ(eEffectProgram_Ready, ours->GetState());
        // Relies on the order of the enum, where the states that cannot draw lie below Idle;
        // whichever of them the program ended in is accepted.
        EXPECT_LT(foreign->GetState(), eEffectProgram_Idle);

        auto* vertexState = new K4GFXVertexState();
        // Holds a reference by hand for the length of the test, given back after the binding state
        // that used the vertex state is gone.
        vertexState->AdjustRefCount(1);
        const K4GFXVertexState::AttributeDesc attributes[1] = {{3, 0, 0}};
        vertexState->AddInterleavedBuffer(4, attributes, 1, 0, 0, 0, nullptr);
        vertexState->SetIndexBuffer(0, K4GFXBuffer::CreateIndexBuffer(3, 16, 0));
        K4EffectParameterBuffer constants;
        constants.SetSizeForParameter(eEffectParameter_BufferObject, K4EffectParameterBuffer::eUsage_Fixed);
        GFXRenderStatistics statistics;
        const std::vector<uint8_t> data(320, 5);
        ASSERT_TRUE(constants.Update(nullptr, statistics, data.data(), data.size(), 0));
        {
            ProgramBindingState binding(*GFXPlatformContext::Get(), 1, 1);
            EffectPassContext context;
            context.mpBinding = &binding;
            context.mpStatistics = &statistics;
            RenderDraw draw;
            draw.mpProgram = ours;
            draw.mpVertexState = vertexState;
            draw.mPrimitiveType = 4;
            draw.mCount = 3;
            draw.mLowestIndex = 0;
            draw.mHighestIndex = 2;
            draw.mParameters.mpGroup = EffectParameterGroup::AllocateForMask(fixture.mHeap, MaskOf({3}));
            draw.mParameters.mpGroup->SetConstantBuffer(3, &constants, 0);
            draw.mParameters.mMask = MaskOf({3});
            fixture.mDevice.ClearCallLog();
            EXPECT_EQ(eEffectDraw_Success, EffectDraw::ExecuteDraw(draw, context));
            // The buffers were made without data, so the device has no index buffer to draw with.
            EXPECT_EQ(1u, fixture.Calls("Draw 3 0 1").size());
            EXPECT_EQ(1u, fixture.Calls("SetInputLayout").size());
            EXPECT_EQ(2u, fixture.Calls("SetConstantBuffer").size());
            // Highest minus lowest index plus one gives 2 - 0 + 1 = 3, for a single instance.
            EXPECT_EQ(3, statistics.mVertexTotal); // lowest to highest index
            draw.mpProgram = foreign;
            fixture.mDevice.ClearCallLog();
            EXPECT_EQ(eEffectDraw_NotReady, EffectDraw::ExecuteDraw(draw, context));
            EXPECT_TRUE(fixture.mDevice.GetCallLog().empty());
            // Done while the constants and vertex buffers still exist, so the context does not
            // keep bindings to them once the blocks end.
            GFXPlatformContext::Get()->UnbindAll();
            GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        }
        vertexState->AdjustRefCount(-1);
    }
    K4EffectCache::Destroy();
    K4EffectCache::SetDevice(nullptr);
    K4EffectCacheTables::SetSeam(nullptr);
    JobScheduler::Destroy();
}

} // namespace

namespace {

// A pass's list through the effect layer: the dispatch first, then the draws by key; the draw
// without a primitive and the hidden one reach no device call.
TEST_F(DrawTest, AListRunsItsDispatchesThenItsDrawsByKeyOnTheDevice) {
    // The copies share the fixture's program, vertex state and parameter group, and differ only in
    // the fields set below.
    RenderDraw draws[4] = {mDraw, mDraw, mDraw, mDraw};
    draws[0].mSortKey = 2;
    draws[1].mSortKey = 1;
    draws[1].mCount = 9;
    draws[2].mSortKey = 0;
    draws[2].mPrimitiveType = 0;
    draws[3].mSortKey = 0;
    // Index 0 is looked up in the visibility set passed to Execute, whose one word has no bit set,
    // so this draw is hidden. The other draws keep the default index and are not affected by the
    // set.
    draws[3].mVisibilityIndex = 0;
    RenderDispatch dispatch = mDispatch;
    dispatch.mWorkSize[0] = 64;
    RenderDrawList list;
    // Iterates by reference because the list is given addresses: a copy in the loop would leave it
    // pointing at a dead variable. The array must outlive Execute.
    for (RenderDraw& draw : draws) {
        list.PushDraw(&draw);
    }
    list.PushDispatch(&dispatch);
    const uint32_t hidden = 0;
    mFixture.mDevice.ClearCallLog();
    ASSERT_TRUE(list.Execute(mContext, RenderVisibilitySet{&hidden, 1}));
    std::vector<std::string> calls;
    for (const std::string& line : mFixture.mDevice.GetCallLog()) {
        // A prefix test that keeps only dispatches and draws, dropping the state and binding calls
        // made between them.
        if (line.rfind("Dispatch", 0) == 0 || line.rfind("Draw", 0) == 0) {
            calls.push_back(line);
        }
    }
    // Pushed first with key 2, the draw of 6 comes after the draw of 9 with key 1, and the
    // dispatch leads although it was pushed last.
    EXPECT_EQ((std::vector<std::string>{"Dispatch 1 1 1", "Draw 9 0 2", "Draw 6 0 2"}), calls);
    EXPECT_EQ(2, mStatistics.mDraws);
    EXPECT_EQ(1, mStatistics.mDispatches);
}

} // namespace
