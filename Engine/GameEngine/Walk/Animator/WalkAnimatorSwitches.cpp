#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

#include <atomic>

namespace {

std::atomic<bool> gForwardDrive{true};

} // namespace

namespace WalkAnimatorSwitches {

void SetForwardDrive(bool on) {
    gForwardDrive.store(on, std::memory_order_relaxed);
}

bool IsForwardDrive() {
    return gForwardDrive.load(std::memory_order_relaxed);
}

void Reset() {
    SetForwardDrive(true);
}

} // namespace WalkAnimatorSwitches
