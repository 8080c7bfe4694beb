/*
 * Gives the reflection system the extension, default functions and members of both snapshot types;
 * the order of the Member calls must match the stored data.
 */
#include "SoundBusSnapshot.h"

void SoundBusSnapshot::Snapshot::DescribeMeta(MetaClassBuilder<Snapshot>& meta) {
    meta.Extension("bussnapshot")
        .DefaultObjectFunctions()
        .Member<&Snapshot::mfFadeTime>("mfFadeTime")
        .Member<&Snapshot::mBusVolumes>("mBusVolumes");
}

void SoundBusSnapshot::SnapshotSuite::DescribeMeta(MetaClassBuilder<SnapshotSuite>& meta) {
    meta.Extension("snapshotsuite")
        .DefaultObjectFunctions()
        .Member<&SnapshotSuite::mSnapshotMap>("mSnapshotMap");
}
