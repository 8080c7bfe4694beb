// RenderDraw and RenderDispatch: the draw and dispatch records a render pass executes. A draw
// names a program of the effect cache and a pass of it, its vertex state, its parameter sets,
// its render state and the ranges it draws; a dispatch names a compute program and its work
// size. The renderer fills them on the frame heap while it builds the frame.
//
// Lifetime: frame heap records, gone with the frame. Threads: built on the thread building the
// frame, executed by the render thread.
#pragma once

#include "Render/Frame/EffectParameterSet.h"

#include <cstdint>

class K4EffectCacheProgram;
class K4GFXBuffer;
class K4GFXVertexState;

struct RenderDraw {
    // Scissor value (left, top, width, height in 16 bits each, as the state cache packs them),
    // or null to use the pass's.
    const uint64_t* mpScissor = nullptr;
    EffectParameterSet mParameters;
    // A second set the draw shares with others (the view's, the pass's), or null.
    const EffectParameterSet* mpSharedParameters = nullptr;
    K4GFXVertexState* mpVertexState = nullptr;
    K4GFXBuffer* mpIndirectArgs = nullptr;
    K4EffectCacheProgram* mpProgram = nullptr;
    uint32_t mRenderState[3] = {};
    uint32_t mIndirectArgsOffset = 0;
    int32_t mBaseVertex = 0;
    uint32_t mFirst = 0;
    uint32_t mCount = 0;
    uint32_t mInstanceCount = 1;
    // The lowest and highest vertex an indexed draw touches. 32 bits wide: mesh batches name
    // vertex ranges past 65535.
    uint32_t mLowestIndex = 0;
    uint32_t mHighestIndex = 0xFFFF;
    uint8_t mIndexBuffer = 0;
    uint8_t mPass = 0;
    uint8_t mPrimitiveType = 0;
};

struct RenderDispatch {
    EffectParameterSet mParameters;
    const EffectParameterSet* mpSharedParameters = nullptr;
    K4GFXBuffer* mpIndirectArgs = nullptr;
    K4EffectCacheProgram* mpProgram = nullptr;
    uint32_t mPass = 0;
    uint32_t mIndirectArgsOffset = 0;
    uint32_t mWorkSize[3] = {1, 1, 1};
};
