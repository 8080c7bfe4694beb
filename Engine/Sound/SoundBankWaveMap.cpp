/*
 * Describes the wave map types to the reflection system, derives a wave map's name from its bank,
 * and finds entries by file name. It also holds the start-up call that builds the descriptions of
 * the sound resources, their handles and their containers.
 */
#include "SoundBankWaveMap.h"

#include "BusDescription.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Meta/Handles/Handle.h"
#include "SoundBusSnapshot.h"
#include "SoundEventBankDummy.h"
#include "SoundReverbDefinition.h"

void SoundBankWaveMapEntry::DescribeMeta(MetaClassBuilder<SoundBankWaveMapEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&SoundBankWaveMapEntry::fLengthSeconds>("fLengthSeconds")
        .Member<&SoundBankWaveMapEntry::strFileName>("strFileName");
}

void SoundBankWaveMap::DescribeMeta(MetaClassBuilder<SoundBankWaveMap>& meta) {
    meta.Extension("bankwavemap").DefaultObjectFunctions().Member<&SoundBankWaveMap::mWaveMap>("mWaveMap");
}

Symbol SoundBankWaveMap::NameForBank(const Symbol& bank) {
    Symbol name = bank;
    // The added word turns the ending "bank" into "bankwavemap", the extension given in
    // DescribeMeta, so the two must change together. Concat works on a copy because the caller's
    // name is const.
    return name.Concat("wavemap");
}

const SoundBankWaveMapEntry* SoundBankWaveMap::Find(const Symbol& fileName) const {
    const auto it = mWaveMap.find(fileName);
    // The pointer leads into the map itself, so it is good only as long as the map keeps that
    // entry.
    return it != mWaveMap.end() ? &it->second : nullptr;
}

// The returned descriptions are dropped, as the calls are made only to have them built. Handles,
// file names and containers are types of their own and are listed beside the records they hold.
void RegisterSoundSystemTypes() {
    GetMetaClassDescription<SoundBankWaveMap>();
    GetMetaClassDescription<SoundBankWaveMapEntry>();
    GetMetaClassDescription<Map<Symbol, SoundBankWaveMapEntry, std::less<Symbol>>>();
    GetMetaClassDescription<Handle<SoundBankWaveMap>>();
    // Reverb definitions ("reverb").
    GetMetaClassDescription<SoundReverbDefinition>();
    GetMetaClassDescription<Handle<SoundReverbDefinition>>();
    // Bus snapshots and suites, and bank file names (the scene's audio settings).
    GetMetaClassDescription<SoundBusSnapshot::Snapshot>();
    GetMetaClassDescription<SoundBusSnapshot::SnapshotSuite>();
    GetMetaClassDescription<Handle<SoundBusSnapshot::SnapshotSuite>>();
    GetMetaClassDescription<SoundEventBankDummy>();
    GetMetaClassDescription<FileName<SoundEventBankDummy>>();
    GetMetaClassDescription<DCArray<FileName<SoundEventBankDummy>>>();
    RegisterBusSystemTypes();
}
