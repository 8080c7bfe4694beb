/*
 * Keeps the recorded steps in one list that Append extends, Take hands over and SetEnabled(false)
 * empties.
 */
#include "GameEngine/Application/EngineTrace.h"

#include <utility>

namespace {

std::vector<EngineTraceEntry>& Entries() {
    static std::vector<EngineTraceEntry> sEntries;
    return sEntries;
}

} // namespace

constinit bool EngineTrace::sbEnabled = false;

void EngineTrace::SetEnabled(bool enabled) {
    sbEnabled = enabled;
    // Entries not yet taken are dropped when recording stops; enabling again while already enabled
    // keeps them.
    if (!enabled) {
        Entries().clear();
    }
}

std::vector<EngineTraceEntry> EngineTrace::Take() {
    return std::exchange(Entries(), {});
}

void EngineTrace::Append(const EngineTraceEntry& entry) {
    Entries().push_back(entry);
}
