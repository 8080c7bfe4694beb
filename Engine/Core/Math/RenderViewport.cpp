#include "Core/Math/RenderViewport.h"

namespace {

// Truncation toward zero that stays defined for every float: the plain conversion is undefined
// behaviour for not-a-numbers and for values outside the int32 range.
int32_t TruncateToInt32(float value) {
    if (!(value == value)) {
        return 0;
    }
    // 2^31 is exactly representable; every float below it truncates into range.
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

int32_t WrappingAdd(int32_t a, uint32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
}

} // namespace

void RenderViewport::Set(int32_t width_, int32_t height_, int32_t left_, int32_t top_, float minDepth_,
                         float maxDepth_) noexcept {
    width = width_;
    height = height_;
    left = left_;
    top = top_;
    minDepth = minDepth_;
    maxDepth = maxDepth_;
}

void RenderViewport::FromFractions(RenderViewport& out, const RenderViewportFraction& fraction,
                                   uint32_t targetWidth, uint32_t targetHeight) noexcept {
    const float w = static_cast<float>(targetWidth);
    const float h = static_cast<float>(targetHeight);
    out.width = TruncateToInt32(w * fraction.width);
    out.height = TruncateToInt32(h * fraction.height);
    out.left = TruncateToInt32(w * fraction.left);
    out.top = TruncateToInt32(h * fraction.top);
    out.minDepth = fraction.minDepth;
    out.maxDepth = fraction.maxDepth;
}

void RenderViewport::Inset(int32_t n) noexcept {
    const uint32_t step = static_cast<uint32_t>(n);
    left = WrappingAdd(left, step);
    top = WrappingAdd(top, step);
    width = WrappingAdd(width, 0u - 2u * step);
    height = WrappingAdd(height, 0u - 2u * step);
}
