#include "Render/Frame/Post/SunShaftTargets.h"

#include <algorithm>
#include <cmath>

namespace {

// A side of trunc(value), kept within 1 .. limit (a resolution that is not a number, or one
// that would make a side of nothing or more than the picture, stays usable).
int32_t Side(float value, int32_t limit) {
    if (!(value >= 1.0f)) {
        return 1;
    }
    return value >= static_cast<float>(limit) ? limit : static_cast<int32_t>(value);
}

} // namespace

bool SunShaftTargets::Plan(int32_t width, int32_t height, float resolution, int32_t iterationCount) {
    *this = SunShaftTargets();
    if (width < 1 || height < 1) {
        return false;
    }
    const float minWidth = resolution * static_cast<float>(width);
    const float minHeight = resolution * static_cast<float>(height);
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    while (mDownsampleCount < kMaxDownsamples) {
        w = std::max(w * 0.5f, minWidth);
        h = std::max(h * 0.5f, minHeight);
        mWidths[mDownsampleCount] = Side(w, width);
        mHeights[mDownsampleCount] = Side(h, height);
        ++mDownsampleCount;
        if (w <= minWidth && h <= minHeight) {
            break;
        }
    }
    mPartnerWidth = Side(minWidth, width);
    mPartnerHeight = Side(minHeight, height);
    mBlurPasses = iterationCount <= 1 ? 0 : std::min(iterationCount - 1, kMaxBlurPasses);
    return true;
}
