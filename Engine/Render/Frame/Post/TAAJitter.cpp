/*
 * Maps a sequence type and an index to an offset and steps the index through that sequence once
 * per jittered frame. NextTAAJitter keeps the last two scaled offsets in the caller's state and
 * gets each new one from TAAJitterOffset.
 */
#include "Render/Frame/Post/TAAJitter.h"

namespace {

// The base-2 radical inverse: the bits of i mirrored behind the binary point.
float RadicalInverse(uint32_t i) {
    // Swaps halves, bytes, nibbles, pairs, then single bits: 1 becomes 0x80000000 and reads as
    // 0.5, 3 reads as 0.75.
    i = (i << 16) | (i >> 16);
    i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
    i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
    i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
    i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
    return static_cast<float>(static_cast<double>(i) * (1.0 / 4294967296.0));
}

} // namespace

Vector2 TAAJitterOffset(int32_t type, uint32_t index, uint32_t& period) {
    switch (type) {
    case eRenderTAAJitter_Uniform2x:
        period = 2;
        return index != 0 ? Vector2(0.5f, 0.5f) : Vector2(-0.5f, -0.5f);
    case eRenderTAAJitter_Hammersley4x:
        period = 4;
        return Vector2(static_cast<float>(index) * 0.25f * 2.0f - 1.0f, RadicalInverse(index) * 2.0f - 1.0f);
    case eRenderTAAJitter_Hammersley8x:
        period = 8;
        return Vector2(static_cast<float>(index) * 0.125f * 2.0f - 1.0f, RadicalInverse(index) * 2.0f - 1.0f);
    default:
        period = 1;
        return Vector2(0.0f, 0.0f);
    }
}

void NextTAAJitter(TAAJitterState& state, int32_t type, float scale, float frameStep, float maxFrameTime) {
    Vector2 offset(0.0f, 0.0f);
    if (frameStep < maxFrameTime) {
        uint32_t period = 1;
        offset = TAAJitterOffset(type, state.mIndex, period);
        // Masking wraps only because each period is a power of two: with period 4, index 3 steps
        // to 0.
        state.mIndex = (state.mIndex + 1) & (period - 1);
    }
    state.mPreviousJitter = state.mJitter;
    state.mJitter = Vector2(offset.x * scale, offset.y * scale);
}
