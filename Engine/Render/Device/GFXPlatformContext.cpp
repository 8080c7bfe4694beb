/*
 * Holds the one context and turns its calls into device calls. Binds leave a trace in member state
 * (shadow views, slot bitsets, stream count, vertex state pointer), and UnbindAll walks that
 * trace, so a new kind of bind that left none would outlive it. A frame goes from BeginFrame
 * through binds and draws to EndFrame, which unbinds, recycles the uniform buffers and ends a
 * numbered query. WaitForQueries later reads those queries oldest first to advance the last
 * completed frame.
 */
#include "Render/Device/GFXPlatformContext.h"

#include "PlatformThreading.h"

#include <algorithm>
#include <cstring>

namespace {

// Set by Create and deleted by Destroy. It is a plain pointer without a lock, so neither may run
// while another thread is using Get.
GFXPlatformContext* gpContext = nullptr;

constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;

// Accepts only primitive types whose number is also the GFXTopology value. For the rest out stays
// unwritten, so the result must be tested before out is read.
bool TopologyOf(int32_t primitiveType, GFXTopology& out) {
    switch (primitiveType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
        out = static_cast<GFXTopology>(primitiveType);
        return true;
    default:
        return false;
    }
}

} // namespace

void GFXPlatformContext::Create(GFXDevice* device) {
    if (gpContext == nullptr && device != nullptr) {
        gpContext = new GFXPlatformContext(device);
    }
}

// Deleting null does nothing, so a second call is harmless. The pointer is cleared after the
// destructor, so Get still returns the context during teardown.
void GFXPlatformContext::Destroy() {
    delete gpContext;
    gpContext = nullptr;
}

GFXPlatformContext* GFXPlatformContext::Get() {
    return gpContext;
}

GFXPlatformContext::GFXPlatformContext(GFXDevice* device) : mpDevice(device) {
    const GFXAdapterDesc adapter = device->GetAdapterDesc();
    mCaps[0] = 1u << 0 | 1u << 3 | 1u << 4 | 1u << 6 | 1u << 7 | 1u << 10 | 1u << 13 | 1u << 14;
    // Without stride-0 binding, constant vertex elements are repeated into buffers of their own
    // by the effect cache.
    if (adapter.mbZeroStrideVertexBuffers) {
        mCaps[0] |= 1u << eGFXCap_ZeroStride;
    }
    // Exactly one of the two bits is set, so constants go either through buffer ranges or through
    // the uniform pool.
    mCaps[0] |=
        adapter.mbConstantBufferRanges ? 1u << eGFXCap_ConstantRanges : 1u << eGFXCap_UniformBufferPool;
    // Buffers stay mapped where the device can: frames write them in place.
    if (adapter.mbPersistentBuffers) {
        mCaps[0] |= 1u << eGFXCap_WriteInPlace;
    }
    mCaps[1] = 7;
    mWorkerCount = 8;
    mAdapterName = adapter.mName.substr(0, 256);
    // Device id in the upper 16 bits, revision in the lower: id 0x1234 with revision 0xA1 gives
    // 0x123400A1.
    mDeviceIdAndRevision = adapter.mDeviceId << 16 | (adapter.mRevision & 0xFFFF);
    if (adapter.mbDedicatedMemoryKnown) {
        const uint64_t memory = adapter.mDedicatedVideoMemory;
        mDedicatedVideoMemory = memory;
        // Keeps 512 MiB back, then clamps to 3-4 GiB: 2 GiB of memory gives 1.5 and is raised to
        // 3, 4 GiB gives 3.5, and 8 GiB gives 7.5 and is cut to 4. The comparison comes first
        // because the unsigned subtraction would wrap on small adapters.
        uint64_t budget = memory > 512 * kMiB ? memory - 512 * kMiB : 0;
        budget = std::min(std::max(budget, 3 * kGiB), 4 * kGiB);
        mStats.mMemoryBudget = budget;
        // The bounds are decimal, not GiB: a 2 GiB adapter has 2147483648 bytes, which is past the
        // first bound, and so gets tier 2.
        mGPUTier = memory < 2000000000ull ? 1 : memory < 3000000000ull ? 2 : memory < 6000000000ull ? 3 : 4;
    } else {
        // A back end that cannot tell its dedicated memory (a software rasteriser sharing
        // system memory): no budget, so shortfalls trim the heap and the cache policy counts
        // video memory as heap; the lowest tier.
        mDedicatedVideoMemory = 0;
        mStats.mMemoryBudget = 0;
        mGPUTier = 1;
    }
    // A query that could not be created stays empty; EndFrame then skips it, and WaitForQueries
    // counts its frame as done.
    for (FrameQuery& query : mQueries) {
        query.mQuery = device->CreateQuery();
    }
    mpStateCache = std::make_unique<GFXStateCache>(*device);
    mpUniformClasses = std::make_unique<UniformClass[]>(kUniformClassCount);
}

// The order matters: wait for the frame queries, unbind, and only then let the state cache and the
// pooled buffers go, so that none of them is still bound when released. The device must still be
// alive here.
GFXPlatformContext::~GFXPlatformContext() {
    WaitForQueries(2, true);
    UnbindAll();
    mpStateCache.reset();
    for (uint32_t h = 0; h < kUniformClassCount; ++h) {
        for (GFXBuffer buffer : mpUniformClasses[h].mFree) {
            mpDevice->Release(buffer);
        }
        for (GFXBuffer buffer : mpUniformClasses[h].mInUse) {
            mpDevice->Release(buffer);
        }
    }
    for (FrameQuery& query : mQueries) {
        mpDevice->Release(query.mQuery);
    }
}

void GFXPlatformContext::BeginFrame() {
    mbInsideFrame = true;
}

// UnbindAll covers neither shaders nor render targets, so both are cleared here separately. The
// pooled buffers return to their free lists only after they have been unbound.
void GFXPlatformContext::EndFrame() {
    mbInsideFrame = false;
    UnbindAll();
    for (int32_t stage = 0; stage < kGFXShaderStageCount; ++stage) {
        mpDevice->SetShader(static_cast<GFXShaderStage>(stage), GFXShader{});
    }
    for (GFXView& target : mTargets) {
        target = GFXView{};
    }
    mDepthTarget = GFXView{};
    mpDevice->SetRenderTargets(nullptr, 0, GFXView{});
    for (uint32_t h = 0; h < kUniformClassCount; ++h) {
        UniformClass& pool = mpUniformClasses[h];
        pool.mFree.insert(pool.mFree.end(), pool.mInUse.begin(), pool.mInUse.end());
        pool.mInUse.clear();
    }
    // With four queries outstanding, mNextQuery and mOldestQuery are the same slot, and ending it
    // again would overwrite a frame number not yet read. Mode 1 frees that slot first.
    WaitForQueries(1, false);
    FrameQuery& query = mQueries[mNextQuery];
    // The frame takes the current number and the counter moves on: the first EndFrame records 1
    // and leaves the counter at 2.
    query.mFrame = mFrameCounter++;
    if (query.mQuery) {
        mpDevice->EndQuery(query.mQuery);
    }
    mNextQuery = (mNextQuery + 1) % kFrameQueryCount;
    ++mOutstanding;
}

// Retires queries from the oldest on and stops at the first one that is not done, so completion is
// reported in frame order.
void GFXPlatformContext::WaitForQueries(int32_t mode, bool flush) {
    while (mOutstanding > 0) {
        FrameQuery& query = mQueries[mOldestQuery];
        GFXQueryResult result = GFXQueryResult::Done;
        if (query.mQuery) {
            // Worked out again for each query as mOutstanding falls: in mode 1 with four
            // outstanding, the first is waited for (4 > 3), while the next is only polled (3 > 3
            // is false).
            const bool wait = mode == 2 || (mode == 1 && mOutstanding > kFrameQueryCount - 1);
            result = mpDevice->GetQueryResult(query.mQuery, flush);
            for (uint32_t tries = 0; wait && result == GFXQueryResult::NotReady; ++tries) {
                // Backs off by stages so that a short wait ends quickly and a long one frees the
                // core: 1000 processor yields, 10 thread switches, 10 zero sleeps, then 1 ms
                // sleeps.
                if (tries < 1000) {
                    PlatformYieldProcessor();
                } else if (tries < 1010) {
                    PlatformSwitchToThread();
                } else if (tries < 1020) {
                    PlatformSleep(0);
                } else {
                    PlatformSleep(1);
                }
                // Retries flush whatever the caller asked for, since the query may still sit in
                // unsubmitted commands and would then never finish.
                result = mpDevice->GetQueryResult(query.mQuery, true);
            }
        }
        // The query stays outstanding and is asked again by the next call.
        if (result != GFXQueryResult::Done) {
            return;
        }
        mLastCompletedFrame = std::max(mLastCompletedFrame, query.mFrame);
        mOldestQuery = (mOldestQuery + 1) % kFrameQueryCount;
        --mOutstanding;
    }
}

uint32_t GFXPlatformContext::PollCompletedFrame(bool flush) {
    WaitForQueries(0, flush);
    return mLastCompletedFrame;
}

// Unbinds first, because a texture about to become a target may still be bound for reading.
void GFXPlatformContext::SetRenderTargets(const GFXView* views, uint32_t count, GFXView depth) {
    UnbindAll();
    count = std::min(count, kGFXMaxRenderTargets);
    for (uint32_t i = 0; i < kGFXMaxRenderTargets; ++i) {
        // Slots past count become empty and the full array is sent, so targets of an earlier,
        // longer list do not linger. Null views empties every slot.
        mTargets[i] = i < count && views != nullptr ? views[i] : GFXView{};
    }
    mDepthTarget = depth;
    mpDevice->SetRenderTargets(mTargets, kGFXMaxRenderTargets, depth);
}

void GFXPlatformContext::BindShaderResource(GFXShaderStage stage, uint32_t slot, GFXView view) {
    if (slot >= kStageSlots) {
        return;
    }
    const int32_t s = static_cast<int32_t>(stage);
    // The shadow may only be trusted if every shader resource bind goes through here; a direct
    // device call would make this test skip a bind that is needed.
    if (mShaderResources[s][slot] == view) {
        return;
    }
    mpDevice->SetShaderResource(stage, slot, view);
    mShaderResources[s][slot] = view;
    // One past the highest slot used: binding slot 5 gives 6, the count UnbindAll passes to
    // ClearShaderResources.
    mHighestSlot[s] = std::max(mHighestSlot[s], slot + 1);
}

void GFXPlatformContext::UnbindAll() {
    // The vertex state's buffers, index buffer and layout go too: a buffer it holds may be
    // bound next as a target or released, which it must not be while still bound.
    if (mpVertexState != nullptr || mBoundStreams != 0 || mbIndexBound) {
        for (uint32_t slot = 0; slot < mBoundStreams; ++slot) {
            mpDevice->SetVertexBuffer(slot, GFXBuffer{}, 0, 0);
        }
        mpDevice->SetIndexBuffer(GFXBuffer{}, false, 0);
        mpDevice->SetInputLayout(GFXInputLayout{});
        mBoundStreams = 0;
        mbIndexBound = false;
        mpVertexState = nullptr;
    }
    // No accepted topology has the value 0, so the next draw is sure to set its own.
    mTopology = 0;
    // One call per stage nulls every slot up to the highest one bound.
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        if (mHighestSlot[s] != 0) {
            mpDevice->ClearShaderResources(static_cast<GFXShaderStage>(s), mHighestSlot[s]);
            std::fill(mShaderResources[s], mShaderResources[s] + mHighestSlot[s], GFXView{});
            mHighestSlot[s] = 0;
        }
        // What programs bound: written views, constant buffers and samplers.
        const auto stage = static_cast<GFXShaderStage>(s);
        // Skips the walk over 256 slots for stages where nothing was bound through the slot
        // records.
        if (mUnorderedSlots[s].any() || mConstantSlots[s].any() || mSamplerSlots[s].any()) {
            for (uint32_t slot = 0; slot < mUnorderedSlots[s].size(); ++slot) {
                if (mUnorderedSlots[s].test(slot)) {
                    mpDevice->SetUnorderedAccess(stage, slot, GFXView{});
                }
                if (mConstantSlots[s].test(slot)) {
                    mpDevice->SetConstantBuffer(stage, slot, GFXBuffer{}, 0, 0);
                }
                if (mSamplerSlots[s].test(slot)) {
                    mpDevice->SetSampler(stage, slot, GFXSampler{});
                }
            }
            mUnorderedSlots[s].reset();
            mConstantSlots[s].reset();
            mSamplerSlots[s].reset();
        }
    }
}

void GFXPlatformContext::Draw(const GFXDrawRecord& draw) {
    const GFXVertexStateRecord* state = draw.mpVertexState;
    // States are compared by address: a record changed in place is not sent again until UnbindAll
    // has cleared mpVertexState. A null state leaves the previous buffers bound.
    if (state != nullptr && state != mpVertexState) {
        const uint32_t streams = std::min(state->mStreamCount, GFXVertexStateRecord::kMaxStreams);
        // Clears streams the new state does not use: going from 5 streams to 3 empties slots 3 and
        // 4.
        for (uint32_t slot = streams; slot < mBoundStreams; ++slot) {
            mpDevice->SetVertexBuffer(slot, GFXBuffer{}, 0, 0);
        }
        mpDevice->SetInputLayout(state->mLayout);
        for (uint32_t slot = 0; slot < streams; ++slot) {
            mpDevice->SetVertexBuffer(slot, state->mBuffers[slot], state->mStrides[slot],
                                      state->mOffsets[slot]);
        }
        // A state without an index buffer still makes this call when one is bound, to remove it;
        // if neither has one, the call is saved.
        if (state->mIndexBuffer || mbIndexBound) {
            mpDevice->SetIndexBuffer(state->mIndexBuffer, state->mbIndex32, 0);
        }
        mBoundStreams = streams;
        mbIndexBound = static_cast<bool>(state->mIndexBuffer);
        mpVertexState = state;
    }
    GFXTopology topology;
    // An unsupported type issues no draw, but the vertex state bound above stays bound and
    // recorded.
    if (!TopologyOf(draw.mPrimitiveType, topology)) {
        return;
    }
    if (mTopology != static_cast<int32_t>(topology)) {
        mpDevice->SetTopology(topology);
        mTopology = static_cast<int32_t>(topology);
    }
    // Taken from this draw's own state, so a null state draws without indices even while an
    // earlier index buffer is bound.
    const bool indexed = state != nullptr && state->mIndexBuffer;
    if (draw.mIndirectArgs) {
        mpDevice->DrawIndirect(draw.mIndirectArgs, draw.mIndirectOffset, indexed);
    } else if (indexed) {
        // An instance count of 0 is drawn as one instance.
        mpDevice->DrawIndexed(draw.mCount, draw.mFirst, draw.mBaseVertex, std::max(draw.mInstanceCount, 1u));
    } else {
        mpDevice->Draw(draw.mCount, draw.mFirst, std::max(draw.mInstanceCount, 1u));
    }
}

void GFXPlatformContext::Dispatch(const GFXDispatchRecord& dispatch) {
    if (dispatch.mIndirectArgs) {
        mpDevice->DispatchIndirect(dispatch.mIndirectArgs, dispatch.mIndirectOffset);
    } else {
        mpDevice->Dispatch(dispatch.mGroups[0], dispatch.mGroups[1], dispatch.mGroups[2]);
    }
}

// Sets all four stages on every call, with no shadow to compare against, so no shader of a
// previous compute program stays bound.
void GFXPlatformContext::SetProgram(GFXShader vertex, GFXShader pixel, GFXShader geometry) {
    mpDevice->SetShader(GFXShaderStage::Vertex, vertex);
    mpDevice->SetShader(GFXShaderStage::Pixel, pixel);
    mpDevice->SetShader(GFXShaderStage::Geometry, geometry);
    mpDevice->SetShader(GFXShaderStage::Compute, GFXShader{});
}

void GFXPlatformContext::SetComputeProgram(GFXShader compute) {
    mpDevice->SetShader(GFXShaderStage::Vertex, GFXShader{});
    mpDevice->SetShader(GFXShaderStage::Pixel, GFXShader{});
    mpDevice->SetShader(GFXShaderStage::Geometry, GFXShader{});
    mpDevice->SetShader(GFXShaderStage::Compute, compute);
}

bool GFXPlatformContext::BindConstantRange(const GFXParameterSlots& slots, GFXBuffer buffer,
                                           uint32_t firstConstant, uint32_t constants) {
    bool bound = false;
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        if (slots.mSlot[s] != GFXParameterSlots::kNone) {
            mpDevice->SetConstantBuffer(static_cast<GFXShaderStage>(s), slots.mSlot[s], buffer, firstConstant,
                                        constants);
            // Recorded so that UnbindAll can clear it. Slots are bytes and 255 means none, so the
            // index always fits the 256-bit set.
            mConstantSlots[s].set(slots.mSlot[s]);
            bound = true;
        }
    }
    return bound;
}

// Each call takes a buffer of its own until EndFrame, because earlier draws of the frame still
// refer to theirs. One buffer serves all stages, so it is sized for the largest.
bool GFXPlatformContext::UploadUniformBlock(const GFXParameterSlots& slots, const void* data,
                                            uint64_t bytes) {
    uint32_t words = 0;
    bool used = false;
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        if (slots.mSlot[s] != GFXParameterSlots::kNone) {
            used = true;
            words = std::max<uint32_t>(words, slots.mSizeWords[s]);
        }
    }
    if (!used) {
        return true;
    }
    // 64 words give class 0 (256 bytes), 65 give class 1 (512 bytes). The minimum of 1 keeps a
    // size of 0 from wrapping in UniformClassOf. Blocks above 16384 words (64 KiB) fall past the
    // last class and are refused.
    const uint32_t h = UniformClassOf(std::max(words, 1u));
    if (h >= kUniformClassCount) {
        return false;
    }
    UniformClass& pool = mpUniformClasses[h];
    GFXBuffer buffer;
    if (!pool.mFree.empty()) {
        buffer = pool.mFree.back();
        pool.mFree.pop_back();
    } else {
        GFXBufferDesc desc;
        desc.mByteSize = (uint64_t{h} + 1) * 256;
        desc.mBindFlags = eGFXBind_ConstantBuffer;
        desc.mUsage = GFXUsage::Dynamic;
        buffer = mpDevice->CreateBuffer(desc, nullptr);
        // A buffer that could not be made is not mapped: the upload is skipped.
        if (!buffer) {
            return false;
        }
    }
    // Listed as in use before the map, so EndFrame takes the buffer back whether or not the map
    // succeeds.
    pool.mInUse.push_back(buffer);
    GFXMapped mapped;
    if (mpDevice->Map(buffer, GFXMapMode::WriteDiscard, mapped) && mapped.mpData != nullptr) {
        // Limited by both sides: stages wanting 20 words (80 bytes) with 72 bytes of data copy 72,
        // so data is not read past its end.
        const uint64_t copied = std::min<uint64_t>(uint64_t{words} * 4, bytes);
        if (data != nullptr && copied != 0) {
            std::memcpy(mapped.mpData, data, copied);
        }
        mpDevice->Unmap(buffer);
    }
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        if (slots.mSlot[s] != GFXParameterSlots::kNone) {
            // The range is in 16-byte constants and spans the whole buffer: class 1 binds 32 of
            // them, which is 512 bytes.
            mpDevice->SetConstantBuffer(static_cast<GFXShaderStage>(s), slots.mSlot[s], buffer, 0,
                                        (h + 1) * 16);
            mConstantSlots[s].set(slots.mSlot[s]);
        }
    }
    return true;
}

bool GFXPlatformContext::BindTexture(const GFXParameterSlots& slots, GFXView view, GFXView writeView,
                                     GFXSampler sampler) {
    bool bound = false;
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        const auto stage = static_cast<GFXShaderStage>(s);
        if (slots.mSlot[s] != GFXParameterSlots::kNone) {
            // Written views skip the shadow and are recorded in mUnorderedSlots; read views go
            // through BindShaderResource, which drops repeats.
            if (slots.mWritable[s] != 0) {
                mpDevice->SetUnorderedAccess(stage, slots.mSlot[s], writeView);
                mUnorderedSlots[s].set(slots.mSlot[s]);
            } else {
                BindShaderResource(stage, slots.mSlot[s], view);
            }
            bound = true;
        }
        // Tested apart from the texture slot, so a stage that reads only the sampler still gets it
        // and counts as bound.
        if (slots.mSamplerSlot[s] != GFXParameterSlots::kNone) {
            mpDevice->SetSampler(stage, slots.mSamplerSlot[s], sampler);
            mSamplerSlots[s].set(slots.mSamplerSlot[s]);
            bound = true;
        }
    }
    return bound;
}

// Shares the texture path with an empty sampler, which reaches the device only if a stage names a
// sampler slot.
bool GFXPlatformContext::BindBuffer(const GFXParameterSlots& slots, GFXView view, GFXView writeView) {
    return BindTexture(slots, view, writeView, GFXSampler{});
}

// A class outside the pool answers 0. In-use counts fall back to 0 at EndFrame, when those buffers
// join the free ones.
int32_t GFXPlatformContext::GetUniformBufferCount(uint32_t sizeClass, bool inUse) const {
    if (sizeClass >= kUniformClassCount) {
        return 0;
    }
    const UniformClass& pool = mpUniformClasses[sizeClass];
    return static_cast<int32_t>(inUse ? pool.mInUse.size() : pool.mFree.size());
}
