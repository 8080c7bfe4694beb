#include "Render/Frame/MipGeneration.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderHeapFormat.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderUtility.h"

#include <algorithm>
#include <new>

namespace {

constexpr int32_t kTriangleList = 4;
constexpr int32_t kSharedQuadIndices = 1;
constexpr int32_t kNoPlacement = -1;

// The program of effect for this frame with no features, or null when there is none.
K4EffectCacheProgram* MipProgram(GFXFrameContext& context, uint32_t effect, int32_t quality) {
    K4EffectCache* cache = K4EffectCache::Get();
    if (cache == nullptr) {
        return nullptr;
    }
    const uint32_t noFeatures[2] = {0, 0};
    return cache->GetProgramForFeatures(&context, context.GetFrameNumber(), effect, noFeatures, 0, quality,
                                        "RenderUtility");
}

// The part of every mip draw both forms share: sort key 0, the default render state, always
// visible, no parameters yet.
RenderDraw MipDrawTemplate() {
    RenderDraw draw;
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = defaults.mData[w];
    }
    draw.mVisibilityIndex = RenderDraw::kAlwaysVisible;
    return draw;
}

// Passes made by one call, appended to the caller's record only once all of them exist.
struct PassChain {
    MipPassRecord* mpFirst = nullptr;
    MipPassRecord* mpLast = nullptr;
    int32_t mCount = 0;

    // A new pass on heap drawing a copy of draw with program, reading source through the
    // source parameter with viewWord; null when the heap ran out.
    MipPassRecord* Add(LinearHeap& heap, const RenderDraw& draw, K4EffectCacheProgram* program,
                       int32_t source, uint64_t viewWord) {
        void* memory = heap.Alloc(sizeof(MipPassRecord), alignof(MipPassRecord));
        if (memory == nullptr) {
            return nullptr;
        }
        MipPassRecord* pass = new (memory) MipPassRecord();
        pass->mDraw = draw;
        pass->mDraw.mpProgram = program;
        EffectParameterGroup* group = pass->mDraw.mParameters.AddGroup(heap, MipGeneration::kSourceParameter);
        if (group == nullptr) {
            return nullptr;
        }
        group->SetRenderTexture(MipGeneration::kSourceParameter, viewWord, source, false);
        if (mpLast != nullptr) {
            mpLast->mpNext = pass;
        } else {
            mpFirst = pass;
        }
        mpLast = pass;
        ++mCount;
        return pass;
    }

    void AppendTo(MipGenerationRecord& out, int32_t childViews) const {
        if (mpFirst == nullptr) {
            return;
        }
        if (out.mpLast != nullptr) {
            out.mpLast->mpNext = mpFirst;
        } else {
            out.mpFirst = mpFirst;
        }
        out.mpLast = mpLast;
        out.mPassCount += mCount;
        out.mChildViewCount += childViews;
    }
};

void AddInput(MipPassRecord& pass, int32_t id) {
    pass.mInputs[pass.mInputCount++] = id;
}

} // namespace

uint64_t MipGeneration::PackMipTextureView(uint16_t firstSlice, uint16_t sliceCount, uint8_t firstMip,
                                           uint8_t mipCount) {
    return uint64_t{firstSlice} | (uint64_t{sliceCount} << 16) | (uint64_t{firstMip} << 48) |
           (uint64_t{mipCount} << 56);
}

void MipGeneration::WriteRectangleVertices(const MipRectangle* rectangles, uint32_t count, void* vertices,
                                           uint32_t stride) {
    // Rectangle k is vertices 4k to 4k + 3, clockwise from its top left: clip-space position
    // (y grows upwards), then the texture coordinate (v grows downwards).
    auto* bytes = static_cast<uint8_t*>(vertices);
    for (uint32_t k = 0; k < count; ++k) {
        const MipRectangle& r = rectangles[k];
        const float left = r.mX;
        const float right = r.mX + r.mWidth;
        const float top = r.mY;
        const float bottom = r.mY + r.mHeight;
        const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        for (uint32_t c = 0; c < 4; ++c) {
            auto* vertex = reinterpret_cast<float*>(bytes + uint64_t{4 * k + c} * stride);
            vertex[0] = 2.0f * corners[c][0] - 1.0f;
            vertex[1] = 1.0f - 2.0f * corners[c][1];
            vertex[2] = corners[c][0];
            vertex[3] = corners[c][1];
        }
    }
}

bool MipGeneration::RecordMips(GFXFrameContext& context, RenderTargetRegistry& registry,
                               const MipRequest& request, int32_t quality, MipGenerationRecord& out) {
    RenderTargetDescription description;
    if (!registry.DescribeRenderTarget(description, request.mRenderTargetId)) {
        return false;
    }
    if (description.mMipCount <= 1) {
        return true;
    }
    const bool blur = request.mBlur != 0;
    K4EffectCacheProgram* first =
        MipProgram(context, blur ? kEffectMakeMipLevelBlurH : kEffectMakeMipLevel, quality);
    K4EffectCacheProgram* second = MipProgram(context, kEffectMakeMipLevelBlurV, quality);

    RenderDraw draw = MipDrawTemplate();
    // Without the shape the draw has no primitives and is listed but never submitted.
    RenderUtility::SetFullScreenTriangle(draw, context.GetFrameNumber());

    LinearHeap& heap = context.GetHeap();
    const int32_t id = request.mRenderTargetId;
    // Mip levels are counted in a byte of the texture-view word; a longer chain cannot exist.
    const int32_t mipCount = std::min(description.mMipCount, 256);
    int32_t width = description.mWidth;
    int32_t height = description.mHeight;
    PassChain chain;
    int32_t childViews = 0;
    for (int32_t level = 1; level < mipCount; ++level) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        const uint64_t sourceView = PackMipTextureView(0, 0, static_cast<uint8_t>(level - 1), 1);
        if (!blur) {
            MipPassRecord* pass = chain.Add(heap, draw, first, id, sourceView);
            if (pass == nullptr) {
                return false;
            }
            pass->mTarget = {id, level, 0};
            pass->mpName = RenderHeapFormat(heap, "Generate Mip %d", level);
            if (pass->mpName == nullptr) {
                return false;
            }
            AddInput(*pass, id);
            continue;
        }
        // The horizontal half writes a temporary of this level's size in a child view of its
        // own; the vertical half then writes the level from it.
        const int32_t temporary =
            registry.AllocateRenderTarget2D(width, height, description.mFormat, kNoPlacement);
        if (temporary < 0) {
            return false;
        }
        registry.NameRenderTarget(temporary, "ComputeMipMaps%d", level);
        MipPassRecord* horizontal = chain.Add(heap, draw, first, id, sourceView);
        if (horizontal == nullptr) {
            return false;
        }
        horizontal->mChildView = childViews++;
        horizontal->mpChildViewName = RenderHeapFormat(heap, "ComputeMipMaps%d SubView", level);
        horizontal->mTarget = {temporary, 0, 0};
        horizontal->mpName = RenderHeapFormat(heap, "Generate Mip %d", level);
        if (horizontal->mpChildViewName == nullptr || horizontal->mpName == nullptr) {
            return false;
        }
        AddInput(*horizontal, temporary);

        // The temporary has one level and one slice: an all-zero view word reads it whole.
        MipPassRecord* vertical = chain.Add(heap, draw, second, temporary, 0);
        if (vertical == nullptr) {
            return false;
        }
        vertical->mTarget = {id, level, 0};
        vertical->mpName = RenderHeapFormat(heap, "Generate Mip %d Pass1", level);
        if (vertical->mpName == nullptr) {
            return false;
        }
        AddInput(*vertical, temporary);
        AddInput(*vertical, id);
    }
    chain.AppendTo(out, childViews);
    return true;
}

bool MipGeneration::RecordArrayMips(GFXFrameContext& context, RenderTargetRegistry& registry,
                                    DynamicDrawList& draws, int32_t id, uint32_t slice,
                                    const MipRectangle* rectangles, uint32_t count, int32_t quality,
                                    MipGenerationRecord& out) {
    RenderTargetDescription description;
    if (!registry.DescribeRenderTarget(description, id)) {
        return false;
    }
    // The quads index the shared quad index buffer, which holds kMaxRectangles quads; slices
    // are counted in 16 bits of the texture-view word.
    if (count == 0 || count > kMaxRectangles || rectangles == nullptr || slice > 0xFFFFu) {
        return false;
    }
    if (description.mMipCount <= 1) {
        return true;
    }
    DynamicDrawResult quads;
    if (!draws.AcquireForLayout(context, quads, kRectangleLayout, 4 * count, kSharedQuadIndices) ||
        quads.mpVertices == nullptr || quads.mVertexStride < 4 * sizeof(float)) {
        return false;
    }
    WriteRectangleVertices(rectangles, count, quads.mpVertices, quads.mVertexStride);
    K4EffectCacheProgram* program = MipProgram(context, kEffectMakeMipLevelArray, quality);
    RenderDraw draw = MipDrawTemplate();
    draw.mpVertexState = quads.mpVertexState;
    draw.SetVertexRange(0, 4 * count - 1);
    draw.SetPrimitives(kTriangleList, 0, 2 * count, 1);

    LinearHeap& heap = context.GetHeap();
    const int32_t mipCount = std::min(description.mMipCount, 256);
    PassChain chain;
    for (int32_t level = 1; level < mipCount; ++level) {
        const uint64_t sourceView =
            PackMipTextureView(static_cast<uint16_t>(slice), 1, static_cast<uint8_t>(level - 1), 1);
        MipPassRecord* pass = chain.Add(heap, draw, program, id, sourceView);
        if (pass == nullptr) {
            return false;
        }
        pass->mTarget = {id, level, static_cast<int32_t>(slice)};
        pass->mpName = RenderHeapFormat(heap, "Generate Array %u Mip %d", slice, level);
        if (pass->mpName == nullptr) {
            return false;
        }
        AddInput(*pass, id);
    }
    chain.AppendTo(out, 0);
    return true;
}

// --- The render utility's entry points, over the graph hooks ---

namespace {

RenderUtilityGraphHooks gMipGraphHooks;

// The context view records into, when the graph hooks are installed.
GFXFrameContext* MipViewContext(RenderSceneView& view) {
    if (gMipGraphHooks.mpGetViewContext == nullptr || gMipGraphHooks.mpAddMipPasses == nullptr) {
        return nullptr;
    }
    return gMipGraphHooks.mpGetViewContext(view);
}

} // namespace

void RenderUtility::SetGraphHooks(const RenderUtilityGraphHooks& hooks) {
    gMipGraphHooks = hooks;
}

const RenderUtilityGraphHooks& RenderUtility::GetGraphHooks() {
    return gMipGraphHooks;
}

bool RenderUtility::GenerateMips(RenderSceneView& view, RenderTargetRegistry& registry,
                                 const MipRequest& request, int32_t quality) {
    GFXFrameContext* context = MipViewContext(view);
    if (context == nullptr) {
        return false;
    }
    MipGenerationRecord record;
    if (!MipGeneration::RecordMips(*context, registry, request, quality, record)) {
        return false;
    }
    return record.mpFirst == nullptr || gMipGraphHooks.mpAddMipPasses(view, registry, record);
}

bool RenderUtility::GenerateArrayMips(RenderSceneView& view, RenderTargetRegistry& registry,
                                      DynamicDrawList& draws, int32_t id, uint32_t slice,
                                      const MipRectangle* rectangles, uint32_t count, int32_t quality) {
    GFXFrameContext* context = MipViewContext(view);
    if (context == nullptr) {
        return false;
    }
    MipGenerationRecord record;
    if (!MipGeneration::RecordArrayMips(*context, registry, draws, id, slice, rectangles, count, quality,
                                        record)) {
        return false;
    }
    return record.mpFirst == nullptr || gMipGraphHooks.mpAddMipPasses(view, registry, record);
}
