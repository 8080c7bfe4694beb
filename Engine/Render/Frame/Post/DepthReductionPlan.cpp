/*
 * Plans the levels that reduce a size to 1 x 1 and rotates the buffer indices used from frame to
 * frame. Each level's output size is the next level's input, while Advance hands out the current
 * indices before stepping them.
 */
#include "Render/Frame/Post/DepthReductionPlan.h"

namespace {

// ceil(size / group), at least 1; size and group are positive.
int32_t DepthReductionShrink(int32_t size, int32_t group) {
    const int32_t shrunk = size / group + (size % group != 0 ? 1 : 0);
    return shrunk > 1 ? shrunk : 1;
}

} // namespace

bool DepthReductionPlan::Plan(int32_t width, int32_t height, int32_t firstGroupX, int32_t firstGroupY,
                              int32_t groupX, int32_t groupY) {
    mCount = 0;
    if (width < 1 || height < 1 || firstGroupX < 2 || firstGroupY < 2 || groupX < 2 || groupY < 2) {
        return false;
    }
    // A 1 x 1 input skips the loop and succeeds with no levels.
    int32_t d = width;
    int32_t e = height;
    // Every level at least halves a side above 1, so kMaxLevels levels always suffice.
    while ((d > 1 || e > 1) && mCount < kMaxLevels) {
        const int32_t i = mCount;
        DepthReductionLevel& level = mLevels[i];
        level.mWidth = d;
        level.mHeight = e;
        level.mOutWidth = DepthReductionShrink(d, i == 0 ? firstGroupX : groupX);
        level.mOutHeight = DepthReductionShrink(e, i == 0 ? firstGroupY : groupY);
        // The first level is never final: 8 x 8 with first groups of 8 gives one level, not marked
        // final.
        level.mbFinal = level.mOutWidth <= 1 && level.mOutHeight <= 1 && i > 0;
        d = level.mOutWidth;
        e = level.mOutHeight;
        ++mCount;
    }
    return true;
}

DepthReductionRing::Frame DepthReductionRing::Advance() {
    Frame frame;
    frame.mWriteRange = mRangeIndex;
    frame.mPreviousRange = 1u - mRangeIndex;
    frame.mCopyStaging = mStagingIndex;
    const uint32_t next = (mStagingIndex + 1u) % kStagingBuffers;
    // The slot read was last handed out for copying kStagingBuffers - 1 calls earlier.
    frame.mReadStaging = next;
    mStagingIndex = next;
    mRangeIndex = 1u - mRangeIndex;
    return frame;
}
