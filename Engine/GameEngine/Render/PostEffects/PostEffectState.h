// PostEffectState: what the post effects keep from one frame to the next: the temporal
// anti-aliasing jitter and its position in the sequence, and the history textures of the
// temporal resolve (resolved colour and linear depth) and of the shadow filter, each a pair of
// which entry 0 is written by the next frame and entry 1 was written by the frame before.
//
// Invariants: a history texture is owned by the state alone and is deleted only through
// K4RenderResource::QueueDelete (a queued frame may still read it); an empty entry means no
// history. The textures are made empty and get their device textures the first time a frame
// writes them (as outside textures of their fixed render-target ids).
//
// Lifetime: one state for the process; its textures go when the configuration's frame tables
// are rebuilt or the configuration is destroyed (ReleaseTextures).
// Threads: the thread building the frames.
#pragma once

#include "GameEngine/Render/PostEffects/DepthReductionStage.h"
#include "Render/Frame/Post/TAAJitter.h"

#include <cstdint>

class GFXFrameContext;
class K4Texture;
class RenderTargetRegistry;

struct PostEffectState {
    TAAJitterState mJitter;
    K4Texture* mTAAHistory[2] = {nullptr, nullptr};
    K4Texture* mLinearDepthHistory[2] = {nullptr, nullptr};
    K4Texture* mShadowHistory[2] = {nullptr, nullptr};
    DepthReductionState mDepthReduction;

    static PostEffectState& Get();
    // Queues every history texture for deletion and lets the depth reduction's buffers go; the
    // next frame runs without history. The jitter and its index are kept.
    void ReleaseTextures();
    // One frame's turn of a history pair: the texture this frame writes and the one the frame
    // before wrote (null when there is none).
    struct Turn {
        K4Texture* mpWritten = nullptr;
        K4Texture* mpPrevious = nullptr;
    };
    // Registers entry 0 (made empty when missing) as render target id of context's frame, then
    // swaps the pair, so that the texture written now is the next frame's previous one.
    static Turn TakeTurn(K4Texture* (&pair)[2], RenderTargetRegistry& registry, GFXFrameContext* context,
                         int32_t id);
};
