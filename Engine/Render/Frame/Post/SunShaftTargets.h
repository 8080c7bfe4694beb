// SunShaftTargets: the render targets and blur passes of the sun shafts, worked out from the
// HDR colour's size, the scene's resolution fraction and iteration count. The picture is halved
// towards the smallest size (resolution x the HDR size) at most eight times; the last of those
// targets and a partner of the smallest size take turns as input and output of the blur passes.
//
// Invariants: every target is at least 1 x 1 and at most the HDR size; there are at most
// kMaxBlurPasses blur passes, whatever the scene asks for (both values are scene data).
//
// Threads: a pure function.
#pragma once

#include <cstdint>

struct SunShaftTargets {
    static constexpr int32_t kMaxDownsamples = 8;
    static constexpr int32_t kMaxBlurPasses = 32;

    int32_t mDownsampleCount = 0;
    int32_t mWidths[kMaxDownsamples] = {};
    int32_t mHeights[kMaxDownsamples] = {};
    // The blur partner's size.
    int32_t mPartnerWidth = 0;
    int32_t mPartnerHeight = 0;
    // Iteration count - 1, within 0 .. kMaxBlurPasses.
    int32_t mBlurPasses = 0;

    // False (nothing planned) for an HDR size below 1 x 1.
    bool Plan(int32_t width, int32_t height, float resolution, int32_t iterationCount);
    // Blur pass j reads the last downsample target for even j and the partner for odd j, and
    // writes the other; the composite reads what the last pass wrote (the last downsample
    // target when no pass ran). True: the partner.
    static bool BlurReadsPartner(int32_t pass) { return (pass & 1) != 0; }
    bool CompositeReadsPartner() const { return mBlurPasses > 0 && (mBlurPasses & 1) != 0; }
};
