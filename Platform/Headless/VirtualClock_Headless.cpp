/*
 * Turns one atomic tick count into milliseconds and frame steps by integer division.
 */
#include "VirtualClock_Headless.h"

// A rate below 1000 falls back to the default, so GetTimeMs never divides by zero.
VirtualClock_Headless::VirtualClock_Headless(uint64_t startTicks, uint64_t ticksPerSecond)
    : mTicks(startTicks), mTicksPerSecond(ticksPerSecond >= 1000 ? ticksPerSecond : kTicksPerSecond),
      mTicksPerMs(mTicksPerSecond / 1000) {}

void VirtualClock_Headless::AdvanceFrame() {
    // At the default rate three frames advance 16666, 16667 and 16667 ticks, with remainders 40,
    // 20 and 0.
    const uint64_t sixtieths = mTicksPerSecond + mFrameRemainder;
    mFrameRemainder = sixtieths % kFramesPerSecond;
    AdvanceTicks(sixtieths / kFramesPerSecond);
}

uint32_t VirtualClock_Headless::GetTimeMs() {
    return static_cast<uint32_t>(mTicks.load(std::memory_order_acquire) / mTicksPerMs);
}

uint64_t VirtualClock_Headless::GetCounter() {
    return mTicks.load(std::memory_order_acquire);
}
