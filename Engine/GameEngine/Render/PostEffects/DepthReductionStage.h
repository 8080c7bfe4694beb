// DepthReductionStage: reduces a view's linear depth to its minimum and maximum on the GPU. A
// chain of compute passes shrinks the depth picture by the thread-group size of each level's
// program; the last pass writes the view's range buffer (reading the other range buffer, last
// frame's result) and, once it has run, the range is copied into the next of three staging
// buffers, so that the CPU reads a copy made two frames earlier without waiting for the GPU.
//
// Invariants: the state's buffers are made on first use and kept for the state's lifetime; the
// ring indices stay in range (range 0..1, staging 0..2) and move on once per recorded reduction.
// A pass whose level has no program is never recorded: the whole reduction is refused first.
//
// Lifetime: the state belongs to its caller (one per view that reduces depth); the buffers are
// reference counted, and a frame that recorded them marks them used, so the device keeps them
// until that frame has executed. Threads: the thread building the frame; the copy runs on the
// render thread after the final pass.
#pragma once

#include "Core/Ptr.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Frame/Post/DepthReductionPlan.h"

#include <cstdint>

class GFXFrameContext;
class RenderSceneView;
class RenderTargetRegistry;

struct DepthReductionState {
    // Bytes of one range (minimum, maximum and what the programs keep beside them).
    static constexpr uint32_t kRangeBytes = 24;

    Ptr<K4GFXBuffer> mRangeBuffers[DepthReductionRing::kRangeBuffers];
    Ptr<K4GFXBuffer> mStagingBuffers[DepthReductionRing::kStagingBuffers];
    DepthReductionRing mRing;
};

struct DepthReductionResult {
    // The range this frame writes (read by later passes of the frame).
    K4GFXBuffer* mpRange = nullptr;
    // The staging copy to read back: the one made two frames ago.
    K4GFXBuffer* mpStaging = nullptr;
};

// slot's buffer of kRangeBytes with resourceUsage (4 GPU-only, read and written by the
// programs; 5 staging for reading back), made and given its device buffer when missing; marked
// used in context's frame either way (context may be null). Null when it cannot be made.
K4GFXBuffer* DepthReductionStateBuffer(Ptr<K4GFXBuffer>& slot, int32_t resourceUsage,
                                       GFXFrameContext* context);

// Adds the reduction to a "ComputeDepthReduction" sub-view of view. False, with the ring
// unmoved, when the source is not described, a level's program is missing or a buffer cannot be
// made; false with what was added left in place when the frame ran out of memory or targets.
bool RenderDepthReduction(DepthReductionResult& result, RenderSceneView& view, RenderTargetRegistry& registry,
                          DepthReductionState& state);
