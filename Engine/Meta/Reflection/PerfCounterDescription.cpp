// The descriptions of the performance counters' types.
#include "Meta/Reflection/PerfCounterDescription.h"

#include "Containers/Descriptions/MapDescriptions.h"

// Describes the two counter types with object functions but no members, so a walk over reflected
// members finds nothing inside them.
void MetaClassFiller<PerfCounter>::Fill(MetaClassBuilder<PerfCounter>& meta) {
    meta.DefaultObjectFunctions();
}

void MetaClassFiller<PerfCounter::ChildCallInfo>::Fill(MetaClassBuilder<PerfCounter::ChildCallInfo>& meta) {
    meta.DefaultObjectFunctions();
}

// The returned descriptions are dropped: the calls are made so that the types are described at
// start-up.
void RegisterPerfCounterDescriptions() {
    GetMetaClassDescription<PerfCounter>();
    GetMetaClassDescription<PerfCounter::ChildCallInfo>();
    GetMetaClassDescription<PerfCounter*>();
    GetMetaClassDescription<Map<PerfCounter*, PerfCounter::ChildCallInfo>>();
}
