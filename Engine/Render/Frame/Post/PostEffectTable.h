// PostEffectTable: the 66 post effects of the renderer, one row each, indexed by row number.
// A row names the effect program it runs, the render targets it reads (each with the row that
// produces it, when one does) and writes, its depth target, clears and render state. The table
// is rebuilt with the render configuration (the anti-aliasing type and quality level choose the
// multisampled variants), and is read-only in between.
//
// Invariants: rows 0 .. kRowCount - 1 always hold a row (every field at its default where the
// table gives nothing); an input's source row is never the row itself; inputs and outputs are
// packed at the front, their counts given.
//
// Threads: built and read on the main thread.
#pragma once

#include "Core/Math/Color.h"

#include <cstdint>

struct PostEffectInput {
    // The row that produces this input, or -1.
    int32_t mSourceIndex = -1;
    // The render target read, or -1.
    int32_t mRenderTargetId = -1;
    // Selects another view of the target (its low 16 bits go into the texture binding).
    int32_t mFlags = 0;
};

struct PostEffectDescription {
    static constexpr int32_t kMaxInputs = 8;
    static constexpr int32_t kMaxOutputs = 8;
    // Names no effect.
    static constexpr int32_t kNoEffect = 226;

    int32_t mEffectId = kNoEffect;
    PostEffectInput mInputs[kMaxInputs];
    int32_t mOutputs[kMaxOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mDepthTarget = -1;
    int32_t mInputCount = 0;
    int32_t mOutputCount = 0;
    Color mClearColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    // The engine's default render state with field 4 cleared, and the row's own fields.
    uint32_t mRenderState[3] = {0, 0, 0};
    int32_t mPassValue = 0;
    bool mbUseOwnClearValues = false;
    // After the last pass the mip chain of output 0 is built (blurred with mbBlurMips).
    bool mbGenerateMips = false;
    bool mbBlurMips = false;
};

class PostEffectTable {
public:
    static constexpr int32_t kRowCount = 66;
    static constexpr int32_t kRowSMAAFinal = 21;
    static constexpr int32_t kRowFXAA = 22;

    // Rebuilds every row for antiAliasingType (0 .. 9) and quality (the configuration's
    // level), then resolves the sources of the inputs.
    static void Build(int32_t antiAliasingType, int32_t quality);
    // Row row (0 .. kRowCount - 1); a row outside answers null.
    static const PostEffectDescription* Get(int32_t row);
    // The anti-aliasing row for the type at the quality level: SMAA's final row at level 0,
    // FXAA for FXAA and (below level 0) SMAA, else -1.
    static int32_t GetAntialiasRow(int32_t antiAliasingType, int32_t quality);
};
