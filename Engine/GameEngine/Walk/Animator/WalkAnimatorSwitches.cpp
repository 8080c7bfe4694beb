#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

#include <atomic>

namespace {

std::atomic<bool> gForwardDrive{true};
std::atomic<WalkAnimatorSwitches::PriorityReader> gPriorityReader{nullptr};

} // namespace

namespace WalkAnimatorSwitches {

void SetForwardDrive(bool on) {
    gForwardDrive.store(on, std::memory_order_relaxed);
}

bool IsForwardDrive() {
    return gForwardDrive.load(std::memory_order_relaxed);
}

void SetPriorityReader(PriorityReader reader) {
    gPriorityReader.store(reader, std::memory_order_relaxed);
}

PriorityReader GetPriorityReader() {
    return gPriorityReader.load(std::memory_order_relaxed);
}

Priorities GetPriorities() {
    const PriorityReader reader = gPriorityReader.load(std::memory_order_relaxed);
    return reader != nullptr ? reader() : Priorities();
}

void Reset() {
    SetForwardDrive(true);
}

} // namespace WalkAnimatorSwitches
