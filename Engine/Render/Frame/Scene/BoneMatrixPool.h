// BoneMatrixPool: the skinning matrices of every mesh a render scene draws in one frame, packed
// into a few float textures ("BoneMatrices", 768 x 32 texels of four floats). A bone is one cell
// of a page: cell (x, y) is texels 3x, 3x + 1 and 3x + 2 of row y, the three rows of its 3x4
// matrix. An upload places its bones in one free run of a row and gives the vertex shader the
// page texture and where the run starts.
//
// Invariants: at most kMaxPages pages, each 256 x 32 cells; a page's texture is taken from the
// buffer cache and zeroed on the page's first upload of the frame, so what earlier uploads of
// the frame wrote stays; one upload never spans rows (more than kMaxBonesPerUpload bones are
// refused, as a pool without room).
//
// Lifetime: made on the frame-building heap for one render scene and one frame (it is never
// destroyed: everything it holds is on that heap, the textures belong to the buffer cache's
// frame list). Threads: the main thread while the frame is built.
#pragma once

#include "Render/Device/BoxPageAllocator.h"

#include <cstdint>

struct EffectParameterSet;
class GFXBufferCache;
class GFXFrameContext;
class K4Texture;
class LinearHeap;

class BoneMatrixPool {
public:
    static constexpr int32_t kMaxPages = 16;
    static constexpr int32_t kPageWidthCells = 256;
    static constexpr int32_t kPageHeightCells = 32;
    static constexpr int32_t kTexelsPerBone = 3;
    static constexpr uint32_t kBytesPerBone = 48;
    static constexpr uint32_t kMaxBonesPerUpload = kPageWidthCells;
    // Four 32-bit floats per texel.
    static constexpr uint32_t kPageFormat = 37;

    struct PageSlot {
        uint8_t* mpData = nullptr;
        uint32_t mRowPitch = 0;
        uint64_t mSize = 0;
        K4Texture* mpTexture = nullptr;
    };

    // A pool on heap with the bone layout; null when heap has no memory.
    static BoneMatrixPool* Create(LinearHeap& heap);

    explicit BoneMatrixPool(LinearHeap& heap);
    BoneMatrixPool(const BoneMatrixPool&) = delete;
    BoneMatrixPool& operator=(const BoneMatrixPool&) = delete;

    // Writes the bone layout into the page allocator (done by the constructor).
    void SetBoneLayout();

    // Places count matrices (count x kBytesPerBone bytes, each three rows of four floats) in a
    // free run of cells, copies them to the page's upload memory, and pushes a group onto
    // parameters that binds the page texture (the bone-matrix sampler) and the skinning
    // constants {3x, y, 0, 0, 3x, y, 0, 0} (two words as integers, four as floats). False,
    // with nothing bound, for 0 or more than kMaxBonesPerUpload bones, when every page is
    // full, or when the texture or the frame's memory could not be had. cache null: the
    // global buffer cache.
    bool Upload(GFXBufferCache* cache, GFXFrameContext* context, EffectParameterSet& parameters,
                const float* matrices, uint32_t count);

    const PageSlot& GetPageSlot(int32_t page) const { return mSlots[page]; }
    int32_t GetPageCount() const { return mPages.GetPageCount(); }

private:
    BoxPageAllocator mPages;
    PageSlot mSlots[kMaxPages];
};

// The frame's bone upload with pool a BoneMatrixPool (the form the mesh's upload hook takes).
bool BoneMatrixPoolUpload(void* pool, GFXFrameContext* context, EffectParameterSet& parameters,
                          const float* matrices, uint32_t count);
