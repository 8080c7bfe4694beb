/*
 * Collects warnings in one atomic counter and, at each frame's end, moves the count into a small
 * ring whose sum is cached. A query for recent warnings then costs one addition, while only the
 * counter is open to other threads.
 */
#include "Core/Time/LowMemory.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

constinit std::atomic<int32_t> gFrameWarnings{0};
constinit int32_t gWindow[LowMemory::kWindowFrames] = {};
constinit int64_t gWindowSum = 0; // at most 8 x int32 maximum: no overflow

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

void LowMemory::AddWarning() {
    // Saturates rather than wrapping into negative counts.
    int32_t count = gFrameWarnings.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the limit is tested again on the fresh value.
    while (count < std::numeric_limits<int32_t>::max() &&
           !gFrameWarnings.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
    }
}

int32_t LowMemory::GetFrameWarnings() {
    return gFrameWarnings.load(std::memory_order_relaxed);
}

int32_t LowMemory::GetRecentWarnings() {
    return Saturate(gWindowSum + gFrameWarnings.load(std::memory_order_relaxed));
}

void LowMemory::EndFrame(int32_t frameNumber) {
    // The unsigned cast and the mask give a slot in 0..7 even for negative numbers: frame 13 uses
    // slot 5, frame -1 slot 7. The exchange reads and clears in one step, so a concurrent warning
    // lands in this frame or the next.
    gWindow[static_cast<uint32_t>(frameNumber) & (kWindowFrames - 1)] =
        gFrameWarnings.exchange(0, std::memory_order_relaxed);
    gWindowSum = 0;
    for (int32_t count : gWindow) {
        gWindowSum += count;
    }
}

void LowMemory::Validate() {
    if (!kEngineValidate) {
        return;
    }
    int64_t sum = 0;
    for (int32_t count : gWindow) {
        ENGINE_VALIDATE_CHECK(count >= 0, "a frame's warning count is never negative");
        sum += count;
    }
    ENGINE_VALIDATE_CHECK(sum == gWindowSum && gFrameWarnings.load(std::memory_order_relaxed) >= 0,
                          "the window's sum is that of its eight slots");
}
