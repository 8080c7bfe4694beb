#include "VirtualClock_Headless.h"

uint32_t VirtualClock_Headless::GetTimeMs() {
    return static_cast<uint32_t>(mTicks.load(std::memory_order_acquire) / kTicksPerMs);
}

uint64_t VirtualClock_Headless::GetCounter() {
    return mTicks.load(std::memory_order_acquire);
}
