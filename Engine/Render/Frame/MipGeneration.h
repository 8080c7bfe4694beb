// MipGeneration: rebuilds the mip chain of a render target on the GPU while a frame is
// recorded, one render pass per level, each drawing with a mip effect that reads the level
// above and writes the next one down. Nothing is filtered on the CPU; the filter is the
// effect's. Two forms:
// - RecordMips: the whole chain of slice 0 of a 2D target, with a plain reduction (one pass per
//   level into the view) or a separable blur (per level a child view whose pass writes a fresh
//   temporary of the level's size horizontally filtered, then a pass into the view writing the
//   level from it vertically filtered);
// - RecordArrayMips: the chain of one slice of an array target, restricted to rectangles of
//   that slice (the tiles of a shadow atlas), drawn as quads of a dynamic vertex buffer.
//
// What is recorded is a list of MipPassRecord on the frame heap, in the order the passes run:
// the render graph adds each as a pass (of the view, or of the numbered child view) with the
// record's colour target, name, inputs and draw. Every level runs after the level it reads.
//
// Invariants: every record's draw reads its source through parameter 139 (Sampler_sPostInput0)
// bound as a render target, never writable, with the texture-view word of PackMipTextureView;
// a call that fails appends nothing to its record (a blurred chain that runs out of frame heap
// midway leaves the temporaries it already made in the registry, unread).
//
// Lifetime: records, names and parameter groups live on the frame heap of the context and die
// with its reset. Threads: the thread building the frame.
#pragma once

#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderUtility.h"

#include <cstdint>

class GFXFrameContext;
class RenderTargetRegistry;
struct DynamicDrawList;

// A pass's colour target 0: a render-target id of the frame's registry at a mip and a slice.
struct MipPassTarget {
    int32_t mId = -1;
    int32_t mMip = 0;
    int32_t mSlice = 0;
};

// One pass of a mip chain, as the render graph will add it.
struct MipPassRecord {
    // The next pass to run, or null.
    MipPassRecord* mpNext = nullptr;
    // -1: a pass of the view itself; k >= 0: the only pass of the k-th child view, made from the
    // view's own description (forwarding flags 1, 1, 0) and named mpChildViewName.
    int32_t mChildView = -1;
    const char* mpChildViewName = nullptr;
    const char* mpName = nullptr;
    // The pass has no pass id (21, none) and class 2; its target is never cleared.
    int32_t mPassId = 21;
    int32_t mPassClass = 2;
    bool mbClearOnTargetChange = false;
    MipPassTarget mTarget;
    // The targets the pass declares as used; adding the pass to the graph raises their read
    // counts in the registry (nothing here does).
    int32_t mInputs[2] = {-1, -1};
    int32_t mInputCount = 0;
    // A copy of the call's draw template with the level's program and parameter set.
    RenderDraw mDraw;
};

// What one call recorded: its passes in running order and how many child views they need.
struct MipGenerationRecord {
    MipPassRecord* mpFirst = nullptr;
    MipPassRecord* mpLast = nullptr;
    int32_t mPassCount = 0;
    int32_t mChildViewCount = 0;
};

// A render target whose chain RecordMips rebuilds: blur 0 plain, any other value blurred.
struct MipRequest {
    int32_t mRenderTargetId = -1;
    uint8_t mBlur = 0;
};

// A region of an array slice: x, y, width, height as fractions of the slice, origin top left.
struct MipRectangle {
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
};

class MipGeneration {
public:
    MipGeneration() = delete;

    // The effect types of the four mip programs.
    static constexpr uint32_t kEffectMakeMipLevel = 174;
    static constexpr uint32_t kEffectMakeMipLevelBlurH = 175;
    static constexpr uint32_t kEffectMakeMipLevelBlurV = 176;
    static constexpr uint32_t kEffectMakeMipLevelArray = 177;
    // The parameter the programs read their source from.
    static constexpr int32_t kSourceParameter = 139;
    // The utility vertex layout of the rectangles (float2 position, float2 texture coordinate).
    static constexpr int32_t kRectangleLayout = 8;
    // Rectangles of one call: at least 1, at most the quads of the shared quad index buffer.
    static constexpr uint32_t kMaxRectangles = RenderUtilityResources::kQuadCount;

    // The 8-byte texture-view word: first slice (bits 0-15), slice count (16-31), reserved 0
    // (32-47), first mip (48-55), mip count (56-63).
    static uint64_t PackMipTextureView(uint16_t firstSlice, uint16_t sliceCount, uint8_t firstMip,
                                       uint8_t mipCount);

    // Writes the four vertices of each rectangle (float2 clip-space position, float2 texture
    // coordinate; stride bytes apart, at least 16): rectangle k takes vertices 4k to 4k + 3,
    // its top left, top right, bottom right and bottom left corners.
    static void WriteRectangleVertices(const MipRectangle* rectangles, uint32_t count, void* vertices,
                                       uint32_t stride);

    // Records the chain of the request's target into out (appending). False, nothing recorded,
    // when the registry does not describe the id or the frame heap ran out; true with nothing
    // recorded for a target of one mip or less. A blurred chain allocates and names one
    // temporary per level ("ComputeMipMaps%d"). quality goes to the program lookups; a program
    // the effect cache does not have is left null (the draw submitter skips it).
    static bool RecordMips(GFXFrameContext& context, RenderTargetRegistry& registry,
                           const MipRequest& request, int32_t quality, MipGenerationRecord& out);

    // Records the chain of slice of target id within the count rectangles, with their quads
    // taken from draws (utility layout 8, 4 x count vertices, the shared quad indices). False,
    // nothing recorded, when the registry does not describe the id, for a count outside 1 to
    // kMaxRectangles or null rectangles (nothing acquired), when no dynamic draw data could be
    // had, or when the frame heap ran out (the quads taken stay on draws until it is returned);
    // true with nothing recorded (nothing acquired) for one mip or less.
    static bool RecordArrayMips(GFXFrameContext& context, RenderTargetRegistry& registry,
                                DynamicDrawList& draws, int32_t id, uint32_t slice,
                                const MipRectangle* rectangles, uint32_t count, int32_t quality,
                                MipGenerationRecord& out);
};
