/*
 * Carries out one draw or dispatch record at a time against the pass's binding state and platform
 * context. Both paths run the same sequence: check the record, make its device program current,
 * bind parameters, submit. The binding state holds a current draw program and a current compute
 * program, and setting one clears the other, because both kinds fill the same table of program
 * slots. That table is refilled only on a program change and before parameters are bound, so
 * consecutive records with one device program skip the slot and override work.
 */
#include "Render/Effects/Binding/EffectDraw.h"

#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderDraw.h"

#include <atomic>

namespace {

// The effect cache's lookup unless a test installs another.
std::atomic<EffectDraw::VertexStateSource> gVertexStateSource{&K4EffectCache::LookupVertexState};

// Platform capability 13: the base vertex goes to the draw call rather than into the vertex
// buffers' offsets.
constexpr int32_t kCapBaseVertex = 13;

// The stage index is fixed by the callers below: 0 vertex, 1 pixel, 2 geometry, 3 compute.
void CopySlot(GFXParameterSlots& slots, int32_t stage, uint16_t size, uint8_t slot, uint8_t sampler,
              uint8_t writable) {
    slots.mSizeWords[stage] = size;
    slots.mSlot[stage] = slot;
    slots.mSamplerSlot[stage] = sampler;
    slots.mWritable[stage] = writable;
}

// Writes the four stages of every parameter id, so nothing a previous draw or compute program left
// in the table survives. Only the pixel stage passes on a writable flag; vertex and geometry get
// 0.
void SetProgramSlots(ProgramBindingState& binding, const EffectProgram& program) {
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        const EffectProgramBinding& b = program.GetBinding(static_cast<uint32_t>(id));
        GFXParameterSlots& slots = binding.mProgramSlots[id];
        CopySlot(slots, 0, b.mVertexSize, b.mVertexSlot, b.mVertexSamplerSlot, 0);
        CopySlot(slots, 1, b.mPixelSize, b.mPixelSlot, b.mPixelSamplerSlot, b.mPixelWritable);
        CopySlot(slots, 2, b.mGeometrySize, b.mGeometrySlot, b.mGeometrySamplerSlot, 0);
        // A draw program has no compute stage, so slots that a dispatch left here are overwritten
        // with none.
        CopySlot(slots, 3, 0, GFXParameterSlots::kNone, GFXParameterSlots::kNone, 0);
    }
}

void SetComputeSlots(ProgramBindingState& binding, const EffectShader& shader) {
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        const EffectShaderBinding& b = shader.GetBinding(static_cast<uint32_t>(id));
        GFXParameterSlots& slots = binding.mProgramSlots[id];
        // Only stage 3 is filled below. Without this reset the vertex, pixel and geometry slots of
        // the last draw program would stay in the table during the dispatch.
        slots = GFXParameterSlots{};
        CopySlot(slots, 3, b.mSizeWords, b.mSlot, b.mSamplerSlot, b.mWritable);
    }
}

} // namespace

// The store pairs with the acquire load in ExecuteDraw, which reads the pointer once per draw; a
// new source therefore takes effect from the next draw that loads it.
void EffectDraw::SetVertexStateSource(VertexStateSource source) {
    gVertexStateSource = source != nullptr ? source : &K4EffectCache::LookupVertexState;
}

// Runs only on a program change, after ResetForProgram. An entry whose texture index is out of
// range is skipped and the rest still apply; a null override array counts as empty whatever the
// count says.
void EffectDraw::ApplySamplerOverrides(ProgramBindingState& binding, const K4EffectCacheProgram& program) {
    for (uint32_t i = 0; i < program.mOverrideCount && program.mpOverrides != nullptr; ++i) {
        const K4EffectCacheSamplerOverride& entry = program.mpOverrides[i];
        if (entry.mTextureIndex < static_cast<uint32_t>(kEffectParameterTextureCount)) {
            binding.SetSamplerOverride(entry.mTextureIndex, entry.mValue, entry.mMask);
        }
    }
}

// The checks go from the record to its program, pass, device program and vertex state, and the
// first failure decides the result code. Keep new checks above the statistics block, since from
// there on the draw is counted and state changes.
int32_t EffectDraw::ExecuteDraw(const RenderDraw& draw, EffectPassContext& context) {
    K4EffectCacheProgram* program = draw.mpProgram;
    if (program == nullptr) {
        return eEffectDraw_NoProgram;
    }
    if (draw.mpVertexState == nullptr) {
        return eEffectDraw_NoVertexState;
    }
    if (draw.mPass >= program->mPassCount || program->mpPasses == nullptr) {
        return eEffectDraw_NoEffectPass;
    }
    // The states are compared by order: any value below Idle refuses the draw.
    if (program->GetState() < eEffectProgram_Idle) {
        return eEffectDraw_NotReady;
    }
    const K4EffectCachePass& pass = program->mpPasses[draw.mPass];
    const EffectProgram* platformProgram = pass.mpPlatformProgram;
    if (platformProgram == nullptr) {
        return eEffectDraw_NoPlatformProgram;
    }
    ProgramBindingState& binding = *context.mpBinding;
    GFXPlatformContext& platform = binding.GetContext();
    // The base vertex must reach the device by exactly one route, or it would be applied twice.
    // For base vertex 100 with the capability, the vertex state is looked up with offset 0 and the
    // record carries 100; without it, the lookup gets 100 and the record 0.
    const bool baseVertexInDraw = platform.HasCap(kCapBaseVertex);
    const VertexStateSource source = gVertexStateSource.load(std::memory_order_acquire);
    const GFXVertexStateRecord* vertexState =
        source != nullptr ? source(platformProgram, draw.mpVertexState, draw.mIndexBuffer,
                                   baseVertexInDraw ? 0u : static_cast<uint32_t>(draw.mBaseVertex),
                                   binding.GetGpuFrameNumber())
                          : nullptr;
    if (vertexState == nullptr) {
        return eEffectDraw_NoPlatformVertexState;
    }

    GFXRenderStatistics& statistics = *context.mpStatistics;
    const uint64_t instances = draw.mInstanceCount;
    ++statistics.mDraws;
    // Widened before multiplying: 3,000,000 indices times 2,000 instances is 6,000,000,000, which
    // does not fit in 32 bits.
    statistics.mIndexTotal += static_cast<int64_t>(uint64_t{draw.mCount} * instances);
    if (draw.mpVertexState->GetIndexBuffer(draw.mIndexBuffer) != nullptr) {
        // The index range is inclusive, hence the + 1: lowest 10 and highest 13 are 4 vertices, or
        // 20 over 5 instances. Without an index buffer the draw's count is itself the vertex
        // count.
        const int64_t span = int64_t{draw.mHighestIndex} - int64_t{draw.mLowestIndex} + 1;
        statistics.mVertexTotal += span * static_cast<int64_t>(instances);
    } else {
        statistics.mVertexTotal += static_cast<int64_t>(uint64_t{draw.mCount} * instances);
    }

    // The comparison is on the device program, so different passes that share one do not cause a
    // change.
    if (platformProgram != binding.mpCurrentProgram) {
        binding.ResetForProgram(statistics);
        platform.SetProgram(platformProgram->GetShader(GFXShaderStage::Vertex),
                            platformProgram->GetShader(GFXShaderStage::Pixel),
                            platformProgram->GetShader(GFXShaderStage::Geometry));
        SetProgramSlots(binding, *platformProgram);
        ApplySamplerOverrides(binding, *program);
        binding.mpCurrentProgram = platformProgram;
        // The slot table now describes a draw program. Forgetting the compute program makes the
        // next dispatch refill the table even if it uses the same shader as the last one.
        binding.mpCurrentComputeProgram = nullptr;
        ++statistics.mProgramChanges;
    }
    EffectParameterMask passMask;
    for (int32_t w = 0; w < EffectParameterMask::kWordCount; ++w) {
        passMask.mWords[w] = pass.mMask[w];
    }
    // Runs for every draw, program change or not, because the parameters belong to the draw. The
    // slot table must already match the current program here.
    binding.BindPass(statistics, &draw.mParameters, draw.mpSharedParameters, passMask,
                     context.mpRenderTextures);
    draw.mpVertexState->SetLastUsedGpuFrame(binding.GetGpuFrameNumber());

    // The draw's state where the pass's mask does not claim it.
    K4RenderStateBlock drawState;
    K4RenderStateBlock passState;
    K4RenderStateBlock passMaskState;
    for (int32_t w = 0; w < 3; ++w) {
        drawState.mData[w] = draw.mRenderState[w];
        passState.mData[w] = pass.mRenderState[w];
        passMaskState.mData[w] = pass.mRenderStateMask[w];
    }
    K4RenderStateBlock state = RenderStateFields::Merge(drawState, passState, passMaskState);
    // The draw's own scissor wins over the pass's; the two are not intersected.
    const uint64_t* scissor = draw.mpScissor != nullptr ? draw.mpScissor : context.mpScissor;
    // Set after the merge so that the enable bit follows the presence of a rectangle, whatever the
    // draw or pass state held.
    RenderStateFields::SetField(&state.mData[0], eRenderState_ScissorEnable, scissor != nullptr ? 1u : 0u);
    platform.GetStateCache().BindRenderState(state, scissor != nullptr ? *scissor : 0);

    GFXDrawRecord record;
    record.mpVertexState = vertexState;
    record.mPrimitiveType = draw.mPrimitiveType;
    record.mBaseVertex = baseVertexInDraw ? draw.mBaseVertex : 0;
    record.mFirst = draw.mFirst;
    record.mCount = draw.mCount;
    record.mInstanceCount = draw.mInstanceCount;
    if (draw.mpIndirectArgs != nullptr) {
        draw.mpIndirectArgs->SetLastUsedGpuFrame(binding.GetGpuFrameNumber());
        record.mIndirectArgs = draw.mpIndirectArgs->GetDeviceBuffer();
        record.mIndirectOffset = draw.mIndirectArgsOffset;
    }
    platform.Draw(record);
    binding.ClearWrittenList();
    return eEffectDraw_Success;
}

// Unlike a draw, a refused dispatch gives no reason, only false, and it too returns before
// statistics or bindings change.
bool EffectDraw::ExecuteDispatch(const RenderDispatch& dispatch, EffectPassContext& context) {
    K4EffectCacheProgram* program = dispatch.mpProgram;
    if (program == nullptr || program->mpPasses == nullptr || dispatch.mPass >= program->mPassCount ||
        program->GetState() <= eEffectProgram_Creating) {
        return false;
    }
    const K4EffectCachePass& pass = program->mpPasses[dispatch.mPass];
    // A dispatch uses the pass's first shader entry only.
    const K4EffectCacheShader* shader = pass.mpShaders[0];
    const EffectShader* platformShader = shader != nullptr ? shader->mpPlatformShader : nullptr;
    if (platformShader == nullptr) {
        return false;
    }
    ProgramBindingState& binding = *context.mpBinding;
    GFXPlatformContext& platform = binding.GetContext();
    GFXRenderStatistics& statistics = *context.mpStatistics;
    ++statistics.mDispatches;
    if (platformShader != binding.mpCurrentComputeProgram) {
        binding.ResetForProgram(statistics);
        platform.SetComputeProgram(platformShader->GetShader());
        SetComputeSlots(binding, *platformShader);
        ApplySamplerOverrides(binding, *program);
        binding.mpCurrentComputeProgram = platformShader;
        // Mirrors ExecuteDraw: the next draw has to restore its own slots, even with an unchanged
        // program.
        binding.mpCurrentProgram = nullptr;
        ++statistics.mProgramChanges;
    }
    EffectParameterMask passMask;
    for (int32_t w = 0; w < EffectParameterMask::kWordCount; ++w) {
        passMask.mWords[w] = pass.mMask[w];
    }
    binding.BindPass(statistics, &dispatch.mParameters, dispatch.mpSharedParameters, passMask,
                     context.mpRenderTextures);
    GFXDispatchRecord record;
    // With an argument buffer the work size is ignored and the record's group counts keep their
    // defaults.
    if (dispatch.mpIndirectArgs != nullptr) {
        dispatch.mpIndirectArgs->SetLastUsedGpuFrame(binding.GetGpuFrameNumber());
        record.mIndirectArgs = dispatch.mpIndirectArgs->GetDeviceBuffer();
        record.mIndirectOffset = dispatch.mIndirectArgsOffset;
    } else {
        for (int32_t axis = 0; axis < 3; ++axis) {
            // A pass without a group size counts groups of one.
            const uint64_t group = pass.mGroupSize[axis] != 0 ? pass.mGroupSize[axis] : 1;
            // Rounds up so that a partly filled last group still runs: 1000 items in groups of 64
            // give (1000 + 63) / 64 = 16 groups, and 0 items give 0. The 64-bit group keeps the
            // sum from wrapping at 32 bits.
            record.mGroups[axis] = static_cast<uint32_t>((dispatch.mWorkSize[axis] + group - 1) / group);
        }
    }
    platform.Dispatch(record);
    binding.ClearWrittenList();
    return true;
}
