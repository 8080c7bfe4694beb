/*
 * Holds the switch values as process-wide atomics, starting with forward drive on and the defaults
 * of a Priorities value. Each setter stores and each getter loads with relaxed ordering, so no
 * switch orders other memory. Reset goes through the same setters.
 */
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

#include <atomic>

namespace {

std::atomic<bool> gForwardDrive{true};
std::atomic<uint32_t> gPriorityFlags{0};
std::atomic<int32_t> gForwardPriority{WalkAnimatorSwitches::Priorities().mForward};
std::atomic<int32_t> gEyePriority{WalkAnimatorSwitches::Priorities().mEye};

} // namespace

namespace WalkAnimatorSwitches {

void SetForwardDrive(bool on) {
    gForwardDrive.store(on, std::memory_order_relaxed);
}

bool IsForwardDrive() {
    return gForwardDrive.load(std::memory_order_relaxed);
}

// Three separate stores, so a reader on another thread may combine a new flags word with an old
// priority.
void SetPriorities(const Priorities& priorities) {
    gPriorityFlags.store(priorities.mFlags, std::memory_order_relaxed);
    gForwardPriority.store(priorities.mForward, std::memory_order_relaxed);
    gEyePriority.store(priorities.mEye, std::memory_order_relaxed);
}

Priorities GetPriorities() {
    Priorities priorities;
    priorities.mFlags = gPriorityFlags.load(std::memory_order_relaxed);
    priorities.mForward = gForwardPriority.load(std::memory_order_relaxed);
    priorities.mEye = gEyePriority.load(std::memory_order_relaxed);
    return priorities;
}

void Reset() {
    SetForwardDrive(true);
    SetPriorities(Priorities());
}

} // namespace WalkAnimatorSwitches
