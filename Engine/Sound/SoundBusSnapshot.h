// SoundBusSnapshot::Snapshot ("bussnapshot") and SoundBusSnapshot::SnapshotSuite
// ("snapshotsuite"): the bus snapshot resources as plain stored data. A snapshot is a set of bus
// volumes with the time a change to it fades over; a suite maps a bus name to the snapshot that
// bus follows in a scene. What the mixer does with them belongs to the buses; these are their
// stored forms only, read and written member by member in this order.
//
// Threads: plain values; a loaded resource is read-only.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <functional>

struct SoundBusSnapshot {
    // A new snapshot fades over one second and sets no bus.
    struct Snapshot {
        float mfFadeTime = 1.0f;
        // Bus name to volume.
        Map<Symbol, float, std::less<Symbol>> mBusVolumes;

        static void DescribeMeta(MetaClassBuilder<Snapshot>& meta);
    };
    struct SnapshotSuite {
        // Snapshot name to snapshot resource.
        Map<Symbol, Handle<Snapshot>, std::less<Symbol>> mSnapshotMap;

        static void DescribeMeta(MetaClassBuilder<SnapshotSuite>& meta);
    };
};
ENGINE_TYPE_NAME_AS(SoundBusSnapshot::Snapshot, "SoundBusSnapshot::Snapshot");
ENGINE_TYPE_NAME_AS(SoundBusSnapshot::SnapshotSuite, "SoundBusSnapshot::SnapshotSuite");
