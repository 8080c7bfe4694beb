// The descriptions of the performance counters' types: PerfCounter (no members and no
// operations; New gives null, since a counter needs its name), PerfCounter::ChildCallInfo (made
// with the performance counter's reading of the moment and a zero total), the pointer type
// PerfCounter* and the map of child-call records keyed by counter.
//
// PerfCounter lives in the foundation library, which cannot reach descriptions or the engine's
// containers: its own child-call map is a standard map, and the reflected map type is described
// here by its name, as the counter's records would be kept by a profiler that reflects them.
//
// Threads: RegisterPerfCounterDescriptions runs with the type registration at start-up.
#pragma once

#include "Core/Diagnostics/PerfCounter.h"
#include "Meta/Reflection/MetaClassBuilder.h"

ENGINE_TYPE_NAME(PerfCounter);
ENGINE_TYPE_NAME(PerfCounter::ChildCallInfo);

template <>
struct MetaClassFiller<PerfCounter> {
    static void Fill(MetaClassBuilder<PerfCounter>& meta);
};

template <>
struct MetaClassFiller<PerfCounter::ChildCallInfo> {
    static void Fill(MetaClassBuilder<PerfCounter::ChildCallInfo>& meta);
};

// Builds the four descriptions.
void RegisterPerfCounterDescriptions();
