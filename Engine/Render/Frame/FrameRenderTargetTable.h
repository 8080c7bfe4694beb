// FrameRenderTargetTable: the render thread's side of a frame's render-target ids. Built from
// the frame's RenderTargetRegistry once the frame is finished, it holds one entry per id (0 up
// to the registry's next id): the name, the resolved description, the reads still to come and
// the texture the id refers to while passes run. A pass that binds or reads an id acquires it
// (a texture is taken from the render-target pool by the description when the id has none);
// each pass releases its reads afterwards, and the last release gives the texture back to the
// pool at once, so a later temporary of the same description reuses it in the same frame.
// End gives back whatever is still held.
//
// Outside textures (a fixed id's registered texture, a temporary bound to a texture) are
// external: the id refers to them from Begin on, and they never go to the pool. A move hands
// an id's current texture to another id between passes; whether a texture is external travels
// with it, so a pool texture moved onto an external id still goes back to the pool and an
// outside texture never does.
//
// Invariants: a pool texture is held by at most one id, and only between its first
// acquisition (or a move onto the id) and its last release (or End); ids outside
// 0 .. count - 1 are ignored by every operation. Every outside use counter of the frame is
// lowered exactly once, by End.
//
// Lifetime: the entries live on the frame's heap (Build) and are gone when it is reset; the
// pool textures are back in the pool after End. Threads: Build on the main thread while the
// frame is finished (the registry is read there); everything else on the render thread.
#pragma once

#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <atomic>
#include <cstdint>

class K4Texture;
class LinearHeap;
struct RenderPassTargets;
struct RenderTargetSet;

class FrameRenderTargetTable {
public:
    struct Entry {
        // "untagged-fixme" for a fixed id the target table does not name, "" for an unnamed
        // temporary.
        const char* mpName = "";
        RenderTargetDescription mDescription;
        // The reads the frame declared (the registry's use count) and those not yet released.
        int32_t mUseCount = 0;
        int32_t mRemainingReads = 0;
        // The texture bound to the id by the registry (null: a pool target) and the temporary's
        // outside use counter (or null).
        K4Texture* mpRegisteredTexture = nullptr;
        std::atomic<int32_t>* mpCounter = nullptr;
        // The described entries; an undescribed id is never given a pool texture.
        bool mbDescribed = false;
        // The id has an outside texture (set by Begin).
        bool mbHasTexture = false;
        bool mbExternal = false;
    };

    FrameRenderTargetTable() = default;
    FrameRenderTargetTable(const FrameRenderTargetTable&) = delete;
    FrameRenderTargetTable& operator=(const FrameRenderTargetTable&) = delete;

    // Copies every id of registry onto heap. The clear colour of the back buffers (ids 0, 1, 2
    // and 8) is backgroundColor's r, g and b; for the HDR ones (2 and 8) divided by
    // hdrColorScale clamped to 0.1 .. 10. False (an empty table) when heap ran out; the
    // registry's outside use counters are lowered then, as no End will.
    bool Build(LinearHeap& heap, const RenderTargetRegistry& registry, const Color& backgroundColor,
               float hdrColorScale);

    // Render thread. The remaining reads become the use counts; every id with an outside
    // texture refers to it, the others hold none.
    void Begin();
    // The texture of id, taken from the pool when it holds none; null for an undescribed id or
    // when the pool could not make one. The texture is marked used in frame (the frame's
    // number, the clock the pool trims by) and in GPU frame gpuFrame (the device's frame
    // counter, so that it is not deleted while that frame may still draw into it). An outside
    // texture registered for a fixed id is given its device texture here when it has none or
    // its size is not the id's description's (null when that fails).
    K4Texture* Acquire(int32_t id, uint32_t frame, uint32_t gpuFrame);
    // Fills binding with the colour targets and the depth target of set (mips and slices as
    // set names them). False when one of them could not be had (the binding then lacks it).
    bool AcquireTargetSet(RenderTargetSet& binding, const RenderPassTargets& set, uint32_t frame,
                          uint32_t gpuFrame);
    // Lowers the remaining reads of id; at 0 its texture goes back to the pool (an outside
    // texture stays where it is).
    void ReleaseUse(int32_t id);
    void ReleaseTargetSetUses(const RenderPassTargets& set);
    // Between passes: to gives up its texture (a pool texture back to the pool), takes from's
    // current texture, and from is left without one. Nothing happens for an id out of range or
    // for to == from.
    void MoveRenderTarget(int32_t to, int32_t from);
    // Every pool texture still held goes back to the pool; the outside use counters are
    // lowered (LowerCounters).
    void End();
    // Lowers every outside use counter of the frame by one, once per Build: End does it, and
    // the frame's owner calls it for a frame dropped without executing. Any thread that owns
    // the frame.
    void LowerCounters();

    int32_t GetCount() const { return mCount; }
    // The entry of id, or null.
    const Entry* GetEntry(int32_t id) const;
    // The texture id refers to now, or null.
    K4Texture* GetTexture(int32_t id) const;
    // The current textures by id, for draws that read render targets.
    EffectRenderTextureTable GetRenderTextures() const { return {mpTextures, mCount}; }

private:
    void GiveBack(int32_t id);

    Entry* mpEntries = nullptr;
    K4Texture** mpTextures = nullptr;
    // Per id: the current texture is an outside one (it travels with the texture on a move).
    bool* mpCurrentExternal = nullptr;
    bool mbCountersLowered = true;
    int32_t mCount = 0;
};
