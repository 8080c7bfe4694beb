// DepthReductionPlan and DepthReductionRing: the scene-free parts of the GPU depth reduction,
// which reduces a view's linear depth to its minimum and maximum in a chain of compute passes and
// copies the result into a ring of staging buffers for the CPU.
//
// The plan lists the passes: each level dispatches one thread per pixel of its input and writes
// an output shrunk by the level's thread-group size (the first level's program may have another
// group size than the later ones), until one pixel is left; the pass that reaches one pixel after
// the first level is the final one, which writes the range buffer instead of a temporary. A
// source that one thread group covers therefore ends after pass 0 with no final pass.
//
// The ring: two range buffers written alternately (the final pass reads the other one as the
// previous range), and three staging buffers: each frame copies into the next one and the CPU
// reads the one after it, the copy made two frames earlier, so it never waits for the GPU.
//
// Invariant: a plan holds at most kMaxLevels levels; group sizes below 2 are refused, since a
// level that did not shrink its input would never end. Threads: plain values, no sharing.
#pragma once

#include <cstdint>

struct DepthReductionLevel {
    // The level's input size (also its dispatch size) and output size.
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mOutWidth = 0;
    int32_t mOutHeight = 0;
    // The last pass of a chain of more than one: it writes the range buffer.
    bool mbFinal = false;
};

class DepthReductionPlan {
public:
    // Enough for any 32-bit size halved at every level.
    static constexpr int32_t kMaxLevels = 32;

    // Plans the passes for a width x height source with the thread-group sizes of the first
    // level's program and of the later levels' program; false (and no levels) for a size below 1
    // or a group size below 2. A 1 x 1 source gives no pass.
    bool Plan(int32_t width, int32_t height, int32_t firstGroupX, int32_t firstGroupY, int32_t groupX,
              int32_t groupY);

    int32_t mCount = 0;
    DepthReductionLevel mLevels[kMaxLevels];
};

class DepthReductionRing {
public:
    static constexpr uint32_t kRangeBuffers = 2;
    static constexpr uint32_t kStagingBuffers = 3;

    // The buffers one frame uses.
    struct Frame {
        uint32_t mWriteRange = 0;
        uint32_t mPreviousRange = 0;
        uint32_t mCopyStaging = 0;
        uint32_t mReadStaging = 0;
    };
    // This frame's buffers; the ring moves on to the next frame's.
    Frame Advance();

    uint32_t mRangeIndex = 0;
    uint32_t mStagingIndex = 0;
};
