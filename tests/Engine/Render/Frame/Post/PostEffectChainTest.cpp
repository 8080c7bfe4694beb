// The post-effect chain planned into a recording sink over the real table: in-place rows,
// two-pass temporaries and what the second pass reads, producers rendered once and only for
// inputs the program reads, rows producing each other's input, overrides, the back buffer,
// compute outputs, named targets, explicit targets, mips and failures.
#include "Render/Frame/Post/PostEffectChain.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace post_effect_chain_test {

// Programs by row: a pass count (1 unless given) and every post input used unless given.
class RecordingSink : public PostEffectSink {
public:
    explicit RecordingSink(RenderTargetRegistry& registry) : mRegistry(registry) {}

    bool GetProgram(int32_t row, const PostEffectRequest&, PostEffectProgramInfo& out) override {
        if (mMissing.count(row) != 0) {
            return false;
        }
        mNames[row] = "Row" + std::to_string(row);
        out.mpName = mNames[row].c_str();
        out.mPassCount = mPasses.count(row) != 0 ? mPasses[row] : 1;
        out.mbCompute = mCompute.count(row) != 0;
        if (mUsed.count(row) != 0) {
            out.mUsed = mUsed[row];
        } else {
            for (int32_t i = 0; i < 8; ++i) {
                out.mUsed.Set(139 + i);
            }
        }
        return true;
    }
    bool AddPass(const PostEffectPass& pass) override {
        mRecorded.push_back(pass);
        // As the graph does when a pass is attached: its targets count as produced, and what
        // it reads is declared read.
        if (!pass.mbToBackBuffer) {
            mRegistry.AddTargetSetUses(pass.mTargets);
        }
        for (int32_t b = 0; b < pass.mBindingCount; ++b) {
            mRegistry.AddRenderTargetUse(pass.mBindings[b].mRenderTargetId);
        }
        return mRefuseAfter < 0 || static_cast<int32_t>(mRecorded.size()) <= mRefuseAfter;
    }
    bool GenerateMips(int32_t id, bool blur) override {
        mMips.push_back(id * (blur ? -1 : 1));
        return true;
    }
    std::vector<int32_t> Rows() const {
        std::vector<int32_t> rows;
        for (const PostEffectPass& pass : mRecorded) {
            rows.push_back(pass.mRow);
        }
        return rows;
    }
    static const PostEffectBinding* Binding(const PostEffectPass& pass, int32_t parameter) {
        for (int32_t b = 0; b < pass.mBindingCount; ++b) {
            if (pass.mBindings[b].mParameter == parameter) {
                return &pass.mBindings[b];
            }
        }
        return nullptr;
    }

    RenderTargetRegistry& mRegistry;
    std::map<int32_t, int32_t> mPasses;
    std::map<int32_t, EffectParameterMask> mUsed;
    std::map<int32_t, bool> mCompute;
    std::map<int32_t, bool> mMissing;
    std::map<int32_t, std::string> mNames;
    std::vector<PostEffectPass> mRecorded;
    std::vector<int32_t> mMips;
    int32_t mRefuseAfter = -1;
};

class PostEffectChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderPreferenceValues::Reset();
        RenderConfig::Create();
        RenderTargetTable::Build(0);
        PostEffectTable::Build(0, 0);
        mRegistry.SetFixedTargetViewport(320, 180, 1.0f);
    }
    void TearDown() override {
        RenderConfig::Destroy();
        RenderPreferenceValues::Reset();
    }
    static EffectParameterMask Inputs(std::initializer_list<int32_t> inputs) {
        EffectParameterMask mask;
        for (int32_t i : inputs) {
            mask.Set(139 + i);
        }
        return mask;
    }

    LinearHeap mHeap{0x4000};
    RenderTargetRegistry mRegistry{mHeap};
    RecordingSink mSink{mRegistry};
};

// Rows that read what they write render into a temporary, which the output takes over after
// the pass; nothing is copied.
TEST_F(PostEffectChainTest, InPlaceRowsWriteATemporary) {
    for (int32_t row : {5, 14, 33}) {
        mSink.mRecorded.clear();
        // Their producers have run.
        mRegistry.AddRenderTargetUse(PostEffectTable::Get(row)->mInputs[0].mRenderTargetId);
        ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, row, PostEffectRequest())) << row;
        ASSERT_EQ(1u, mSink.mRecorded.size()) << row;
        const PostEffectPass& pass = mSink.mRecorded[0];
        const int32_t output = PostEffectTable::Get(row)->mOutputs[0];
        const int32_t temporary = pass.mTargets.mColor[0].mId;
        EXPECT_GE(temporary, RenderTargetRegistry::kFirstTemporaryId) << row;
        EXPECT_EQ(output, pass.mReplace[0]) << row;
        EXPECT_EQ("\"Row" + std::to_string(row) + "\" pass0 output0",
                  std::string(mRegistry.GetRenderTargetName(temporary)));
        EXPECT_EQ(output, RecordingSink::Binding(pass, 139)->mRenderTargetId) << "it reads the target itself";
        RenderTargetDescription fixed;
        RenderTargetDescription made;
        ASSERT_TRUE(mRegistry.DescribeRenderTarget(fixed, output));
        ASSERT_TRUE(mRegistry.DescribeRenderTarget(made, temporary));
        EXPECT_EQ(fixed.mWidth, made.mWidth);
        EXPECT_EQ(fixed.mFormat, made.mFormat);
    }
}

// A two-pass effect: the first pass writes temporaries, the second reads them as its first
// inputs and writes the outputs themselves.
TEST_F(PostEffectChainTest, TwoPassesThroughTemporaries) {
    mRegistry.AddRenderTargetUse(eRenderTargetID_NewDepthOfFieldHalf);
    mRegistry.AddRenderTargetUse(eRenderTargetID_NewDofNearH);
    mRegistry.AddRenderTargetUse(eRenderTargetID_NewDofFarH1x);
    mSink.mPasses[58] = 2;
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 58, PostEffectRequest()));
    ASSERT_EQ(2u, mSink.mRecorded.size());
    const PostEffectPass& first = mSink.mRecorded[0];
    const PostEffectPass& second = mSink.mRecorded[1];
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t temporary = first.mTargets.mColor[k].mId;
        EXPECT_GE(temporary, 70);
        EXPECT_EQ("\"Row58\" pass0 output" + std::to_string(k),
                  std::string(mRegistry.GetRenderTargetName(temporary)));
        EXPECT_EQ(-1, first.mReplace[k]);
        EXPECT_EQ(temporary, RecordingSink::Binding(second, 139 + k)->mRenderTargetId);
        EXPECT_EQ(PostEffectTable::Get(58)->mOutputs[k], second.mTargets.mColor[k].mId);
        EXPECT_EQ(-1, second.mReplace[k]);
    }
    EXPECT_EQ(eRenderTargetID_NewDofNearH, RecordingSink::Binding(first, 139)->mRenderTargetId);
    EXPECT_FALSE(first.mbLast);
    EXPECT_TRUE(second.mbLast);
}

// Row 57 needs what row 56 writes: rendered first when nothing wrote it this frame, not again
// once it has; an input the program does not read never calls its producer.
TEST_F(PostEffectChainTest, ProducersRunOnceAndOnlyForUsedInputs) {
    mRegistry.AddRenderTargetUse(eRenderTargetID_BackBufferHDR_LinearDepth);
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 57, PostEffectRequest()));
    EXPECT_EQ((std::vector<int32_t>{56, 57}), mSink.Rows());
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 57, PostEffectRequest()));
    EXPECT_EQ((std::vector<int32_t>{56, 57, 57}), mSink.Rows());

    mSink.mRecorded.clear();
    mSink.mUsed[0] = Inputs({2}); // reads GBuffer1 only: neither row 1 nor row 17 runs
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 0, PostEffectRequest()));
    EXPECT_EQ((std::vector<int32_t>{0}), mSink.Rows());
    EXPECT_EQ(nullptr, RecordingSink::Binding(mSink.mRecorded[0], 139));
    // An override replaces the input: its producer is not asked for.
    mSink.mRecorded.clear();
    mSink.mUsed.erase(0);
    PostEffectRequest request;
    request.mInputOverride[0] = 75;
    request.mInputOverrideFlags[0] = 3;
    request.mInputOverride[1] = eRenderTargetID_BackBuffer;
    mRegistry.AddRenderTargetUse(eRenderTargetID_BackBuffer);
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 0, request));
    EXPECT_EQ((std::vector<int32_t>{0}), mSink.Rows());
    EXPECT_EQ(75, RecordingSink::Binding(mSink.mRecorded[0], 139)->mRenderTargetId);
    EXPECT_EQ(3, RecordingSink::Binding(mSink.mRecorded[0], 139)->mFlags);
}

// Rows 2 and 9 produce each other's input: without HDR colour in the frame, each is rendered
// once and the input the other would produce counts as missing.
TEST_F(PostEffectChainTest, RowsProducingEachOthersInputEnd) {
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 2, PostEffectRequest()));
    std::vector<int32_t> rows = mSink.Rows();
    EXPECT_EQ(1, std::count(rows.begin(), rows.end(), 2));
    EXPECT_EQ(1, std::count(rows.begin(), rows.end(), 9));
    EXPECT_EQ(2, rows.back());
}

// With the back buffer only the last pass goes there; a compute effect binds its outputs for
// writing; named targets bind where the program reads them; explicit targets are taken as
// given; mips follow the last pass; a missing program, a refused pass and row -1 fail.
TEST_F(PostEffectChainTest, BackBufferComputeNamedExplicitMipsAndFailures) {
    mRegistry.AddRenderTargetUse(eRenderTargetID_BackBuffer);
    mSink.mPasses[22] = 2;
    PostEffectRequest toBack;
    toBack.mbToBackBuffer = true;
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 22, toBack));
    ASSERT_EQ(2u, mSink.mRecorded.size());
    EXPECT_FALSE(mSink.mRecorded[0].mbToBackBuffer);
    EXPECT_GE(mSink.mRecorded[0].mTargets.mColor[0].mId, 70);
    EXPECT_TRUE(mSink.mRecorded[1].mbToBackBuffer);

    mSink.mRecorded.clear();
    mSink.mCompute[65] = true;
    EffectParameterMask used = Inputs({0});
    used.Set(135);
    used.Set(79); // the depth buffer by name
    mSink.mUsed[65] = used;
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 65, PostEffectRequest()));
    const PostEffectPass& compute = mSink.mRecorded[0];
    const PostEffectBinding* output = RecordingSink::Binding(compute, 135);
    ASSERT_NE(nullptr, output);
    EXPECT_TRUE(output->mbWritable);
    EXPECT_EQ(compute.mTargets.mColor[0].mId, output->mRenderTargetId);
    EXPECT_EQ(eRenderTargetID_DepthBuffer, RecordingSink::Binding(compute, 79)->mRenderTargetId);

    mSink.mRecorded.clear();
    PostEffectRequest explicitTargets;
    explicitTargets.mbUseExplicitTargets = true;
    explicitTargets.mTargets = RenderPassTargets(eRenderTargetID_BackBufferQuarter, 1, 0);
    explicitTargets.mTargetSlice = 4;
    mRegistry.AddRenderTargetUse(eRenderTargetID_BackBufferHDR);
    ASSERT_TRUE(RenderPostEffectRow(mSink, mRegistry, 30, explicitTargets));
    EXPECT_EQ(eRenderTargetID_BackBufferQuarter, mSink.mRecorded[0].mTargets.mColor[0].mId);
    EXPECT_EQ(4, mSink.mRecorded[0].mTargetSlice);
    EXPECT_EQ((std::vector<int32_t>{-eRenderTargetID_BackBufferHDRResolved}), mSink.mMips) << "blurred mips";

    const int32_t before = mRegistry.GetNextId();
    mSink.mMissing[56] = true;
    EXPECT_FALSE(RenderPostEffectRow(mSink, mRegistry, 57, PostEffectRequest()))
        << "its producer has no program";
    EXPECT_FALSE(RenderPostEffectRow(mSink, mRegistry, -1, PostEffectRequest()));
    EXPECT_FALSE(RenderPostEffectRow(mSink, mRegistry, 66, PostEffectRequest()));
    mSink.mRefuseAfter = 0;
    mSink.mRecorded.clear();
    mSink.mPasses[22] = 3;
    EXPECT_FALSE(RenderPostEffectRow(mSink, mRegistry, 22, PostEffectRequest()));
    EXPECT_EQ(1u, mSink.mRecorded.size()) << "nothing after the refused pass";
    EXPECT_EQ(before + 1, mRegistry.GetNextId());
}

} // namespace post_effect_chain_test
