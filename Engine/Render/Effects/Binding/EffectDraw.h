// EffectDraw: executes a pass's draw and dispatch records on the render thread. A draw checks
// that its program is ready, makes the pass's device program current (with the program's
// sampler overrides) when it differs from the last one, binds the pass's parameters, fetches
// the device vertex state that fits the program and the draw's vertex state, and hands the
// draw to the platform context. A draw that cannot run draws nothing and answers why; the
// frame goes on.
//
// Invariant: a failed check returns before any binding or statistics change.
//
// Threads: the render thread only; the binding state and the platform context belong to the
// pass being executed.
#pragma once

#include <cstdint>

class EffectProgram;
class K4EffectCacheProgram;
class K4GFXVertexState;
class ProgramBindingState;
struct EffectRenderTextureTable;
struct GFXRenderStatistics;
struct GFXVertexStateRecord;
struct RenderDispatch;
struct RenderDraw;

// Why a draw did not run (0 when it did).
enum EffectDrawResult : int32_t {
    eEffectDraw_Success = 0,
    eEffectDraw_NoProgram = 1,
    eEffectDraw_NoVertexState = 2,
    eEffectDraw_NoEffectPass = 3,
    eEffectDraw_NotReady = 4,
    eEffectDraw_NoPlatformProgram = 5,
    eEffectDraw_NoPlatformVertexState = 6,
};

// What the pass executor hands each draw: its binding state, the frame's statistics and
// render textures, and the pass's scissor (null: none).
struct EffectPassContext {
    ProgramBindingState* mpBinding = nullptr;
    GFXRenderStatistics* mpStatistics = nullptr;
    const EffectRenderTextureTable* mpRenderTextures = nullptr;
    const uint64_t* mpScissor = nullptr;
};

class EffectDraw {
public:
    // The device vertex state for a program's vertex shader, a vertex state, one of its index
    // buffers and a vertex offset, marked used in gpuFrame; null when it cannot be made. The
    // effect cache's lookup unless another is installed (null restores it).
    using VertexStateSource = const GFXVertexStateRecord* (*)(const EffectProgram* program,
                                                              K4GFXVertexState* vertexState,
                                                              uint32_t indexBuffer, uint32_t vertexOffset,
                                                              uint32_t gpuFrame);
    static void SetVertexStateSource(VertexStateSource source);

    static int32_t ExecuteDraw(const RenderDraw& draw, EffectPassContext& context);
    // True when dispatched.
    static bool ExecuteDispatch(const RenderDispatch& dispatch, EffectPassContext& context);
    // Writes the program's sampler overrides of texture slots below 91 into binding.
    static void ApplySamplerOverrides(ProgramBindingState& binding, const K4EffectCacheProgram& program);
};
