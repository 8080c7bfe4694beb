/*
 * Reduces a linear depth target level by level on the GPU until a final pass writes a small depth
 * range buffer, then copies that range into a staging buffer for the CPU. RenderDepthReduction
 * settles programs, plan and buffers before it adds passes, and each pass reads what the one
 * before it wrote. The state outlives the call: its ring chooses the range to write, the previous
 * range, the staging buffer to copy into and the one to read.
 */
#include "GameEngine/Render/PostEffects/DepthReductionStage.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

namespace {

// The reduced levels' format code and placement.
constexpr int32_t kDepthLevelFormat = 19;
constexpr int32_t kDepthLevelPlacement = 1;
// The range's size in 32-bit words, which is the unit DepthReductionStateBuffer uses for its
// count.
constexpr uint32_t kRangeWords = DepthReductionState::kRangeBytes / 4;

// The two buffers the copy after the final pass takes (frame heap).
struct DepthRangeCopy {
    K4GFXBuffer* mpRange;
    K4GFXBuffer* mpStaging;
};

// Render thread, after the final pass: the range goes into this frame's staging buffer.
void CopyDepthRange(RenderSceneView*, int32_t frameNumber, void* userData) {
    const auto* copy = static_cast<const DepthRangeCopy*>(userData);
    K4GFXBuffer::CopyBuffer(copy->mpStaging, copy->mpRange, static_cast<uint32_t>(frameNumber));
}

// The thread-group size of program's first pass; false without one of at least 2 x 2.
bool DepthLevelGroupSize(K4EffectCacheProgram* program, int32_t& x, int32_t& y) {
    K4EffectCache* cache = K4EffectCache::Get();
    K4EffectCache::PassInfo info;
    // A group only one texel wide or high would have nothing to reduce along that side. The upper
    // bound keeps the conversions to int32_t below in range.
    if (cache == nullptr || !cache->GetPassInfo(program, 0, info) || info.mGroupSize[0] < 2 ||
        info.mGroupSize[1] < 2 || info.mGroupSize[0] > 0x10000 || info.mGroupSize[1] > 0x10000) {
        return false;
    }
    x = static_cast<int32_t>(info.mGroupSize[0]);
    y = static_cast<int32_t>(info.mGroupSize[1]);
    return true;
}

} // namespace

// Makes the buffer on first use and returns the same one afterwards. The slot is assigned only
// once the device buffer exists, so a failed creation leaves it empty and the next call tries
// again.
K4GFXBuffer* DepthReductionStateBuffer(Ptr<K4GFXBuffer>& slot, int32_t resourceUsage,
                                       GFXFrameContext* context) {
    if (!slot) {
        Ptr<K4GFXBuffer> buffer(new K4GFXBuffer());
        buffer->mResourceUsage = resourceUsage;
        // The programs read and write the range as raw words; the staging copy is only read back.
        buffer->mBufferUsage = resourceUsage == 5 ? 0u
                                                  : eGFXBufferUsage_ShaderResource |
                                                        eGFXBufferUsage_UnorderedAccess | eGFXBufferUsage_Raw;
        buffer->mCount = kRangeWords;
        buffer->mStride = 4;
        if (!buffer->EnsureDeviceBuffer(kRangeWords, nullptr)) {
            return nullptr;
        }
        slot = buffer;
    }
    if (context != nullptr) {
        // Marked on every request, not only at creation, so a buffer reused from an earlier frame
        // also counts as used in this one.
        slot->SetLastUsedFrame(context->GetFrameNumber());
    }
    return slot.Get();
}

bool RenderDepthReduction(DepthReductionResult& result, RenderSceneView& view, RenderTargetRegistry& registry,
                          DepthReductionState& state) {
    const int32_t source = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Occlusion)
                               ? eRenderTargetID_LinearDepthQuarter
                               : eRenderTargetID_LinearDepth;
    RenderTargetDescription depth;
    if (!registry.DescribeRenderTarget(depth, source)) {
        return false;
    }
    K4EffectCacheProgram* first =
        PostStageProgram(view, eEffectType_CS_DepthReduction_Pass0_8x8, "ComputeDepthReduction");
    K4EffectCacheProgram* further =
        PostStageProgram(view, eEffectType_CS_DepthReduction_PassN, "ComputeDepthReduction");
    K4EffectCacheProgram* finalLevel =
        PostStageProgram(view, eEffectType_CS_DepthReduction_PassFinal, "ComputeDepthReduction");
    int32_t firstX = 0;
    int32_t firstY = 0;
    int32_t groupX = 0;
    int32_t groupY = 0;
    // Group sizes are needed only for the first and the further levels, because the plan takes no
    // group size for the final program.
    if (first == nullptr || further == nullptr || finalLevel == nullptr ||
        !DepthLevelGroupSize(first, firstX, firstY) || !DepthLevelGroupSize(further, groupX, groupY)) {
        return false;
    }
    DepthReductionPlan plan;
    if (!plan.Plan(depth.mWidth, depth.mHeight, firstX, firstY, groupX, groupY)) {
        return false;
    }
    RenderScene* scene = view.GetRenderScene();
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    // Advances a temporary copy of the ring, so that a return for want of a buffer leaves the
    // stored ring where it was.
    const DepthReductionRing::Frame ring = DepthReductionRing(state.mRing).Advance();
    K4GFXBuffer* range = DepthReductionStateBuffer(state.mRangeBuffers[ring.mWriteRange], 4, context);
    K4GFXBuffer* previous = DepthReductionStateBuffer(state.mRangeBuffers[ring.mPreviousRange], 4, context);
    K4GFXBuffer* staging = DepthReductionStateBuffer(state.mStagingBuffers[ring.mCopyStaging], 5, context);
    if (range == nullptr || previous == nullptr || staging == nullptr) {
        return false;
    }
    // The buffers are there: the ring moves on whatever the passes below come to, so that a
    // frame never copies into the staging buffer the CPU reads.
    state.mRing.Advance();
    result.mpRange = range;
    // This slot is read without being created here, so the pointer is null until an earlier call
    // has made a staging buffer in it.
    result.mpStaging = state.mStagingBuffers[ring.mReadStaging].Get();

    RenderSceneView* sub = view.PushCopySubView(true, true, false);
    if (sub == nullptr) {
        return false;
    }
    sub->SetName("ComputeDepthReduction");
    int32_t input = source;
    RenderPass* last = nullptr;
    // With three levels, pass 0 reads the source and writes target 0, pass 1 reads target 0 and
    // writes target 1, and pass 2 reads target 1 and writes the range buffer.
    for (int32_t i = 0; i < plan.mCount; ++i) {
        const DepthReductionLevel& level = plan.mLevels[i];
        RenderPass* pass = AddPostSizedPass(*sub, registry, level.mWidth, level.mHeight, -1,
                                            "ComputeDepthReduction Pass%d", i);
        if (pass == nullptr) {
            return false;
        }
        if (!pass->AddInput(registry, input)) {
            return false;
        }
        EffectParameterMask mask;
        mask.Set(eEffectParameter_Sampler_sPostInput0);
        // Stays -1 for the final level, which writes a buffer instead of a target. As this becomes
        // the next input, the final level has to be the last in the plan.
        int32_t output = -1;
        if (level.mbFinal) {
            mask.Set(eEffectParameter_sBufferDepthRange);
            mask.Set(eEffectParameter_sBufferPrevDepthRange);
        } else {
            output = registry.AllocateRenderTarget2D(level.mOutWidth, level.mOutHeight, kDepthLevelFormat,
                                                     kDepthLevelPlacement);
            if (output < 0) {
                return false;
            }
            registry.NameRenderTarget(output, "DepthReduction Target%d", i);
            mask.Set(eEffectParameter_Sampler_sPostOutput0);
        }
        EffectParameterSet parameters;
        EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(sub->GetHeap(), mask);
        if (group == nullptr) {
            return false;
        }
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput0, 0, input, false);
        if (level.mbFinal) {
            group->SetBuffer(eEffectParameter_sBufferDepthRange, range, 0);
            // The previous range is bound next to the new one, so the final program has both at
            // hand.
            group->SetBuffer(eEffectParameter_sBufferPrevDepthRange, previous, 0);
        } else {
            group->SetRenderTexture(eEffectParameter_Sampler_sPostOutput0, 0, output, true);
        }
        RenderDispatch* dispatch = pass->AddNewDispatch(parameters);
        if (dispatch == nullptr) {
            return false;
        }
        // The final flag is tested before the index, so a plan with a single level uses the final
        // program even at index 0.
        dispatch->mpProgram = level.mbFinal ? finalLevel : (i == 0 ? first : further);
        dispatch->mWorkSize[0] = static_cast<uint32_t>(level.mWidth);
        dispatch->mWorkSize[1] = static_cast<uint32_t>(level.mHeight);
        dispatch->mWorkSize[2] = 1;
        input = output;
        last = pass;
    }
    // A plan without levels counts as success, but nothing is written or copied.
    if (last == nullptr) {
        return true;
    }
    // The callback runs later on the render thread, so its data goes into the sub-view's heap and
    // not onto this function's stack.
    auto* copy =
        static_cast<DepthRangeCopy*>(sub->GetHeap().Alloc(sizeof(DepthRangeCopy), alignof(DepthRangeCopy)));
    if (copy == nullptr) {
        return false;
    }
    *copy = DepthRangeCopy{range, staging};
    // Attached to the last pass, because the range is complete only after that pass has written
    // it.
    return last->AddPostCallback(&CopyDepthRange, copy, false);
}
