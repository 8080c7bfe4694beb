// TAAJitter: the sub-pixel offset by which temporal anti-aliasing moves each frame's projection,
// following a short repeating sequence (none, two uniform positions, or four or eight
// Hammersley points), and the offset of the frame before, which the resolve needs to reproject.
//
// Invariant: the index stays below the period of the sequence it last stepped (it is masked
// after each step, so a shorter sequence picks it up through its own mask); a frame whose time
// step is too long for history to help gets no offset and leaves the index alone.
//
// Threads: one state, advanced by the thread building the frames.
#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>

enum RenderTAAJitterType : int32_t {
    eRenderTAAJitter_None = 1,
    eRenderTAAJitter_Uniform2x = 2,
    eRenderTAAJitter_Hammersley4x = 3,
    eRenderTAAJitter_Hammersley8x = 4,
};

struct TAAJitterState {
    Vector2 mJitter{0.0f, 0.0f};
    Vector2 mPreviousJitter{0.0f, 0.0f};
    uint32_t mIndex = 0;
};

// The offset of sequence type at index (before scaling) and the sequence's period.
Vector2 TAAJitterOffset(int32_t type, uint32_t index, uint32_t& period);

// Advances state by one frame: frameStep is the frame's measured time step before clamping,
// maxFrameTime the longest step that still jitters, scale multiplies the offset. The last
// frame's jitter becomes the previous one.
void NextTAAJitter(TAAJitterState& state, int32_t type, float scale, float frameStep, float maxFrameTime);
