// SoundBankWaveMap ("bankwavemap"): the wave files of one event bank with their lengths, keyed
// by the Symbol of the file name ("1234.wav"). Banks carry events but not the lengths of the
// recordings inside them; voice lines ask for those lengths here. The wave map of a bank is the
// resource whose name is the bank's name continued with "wavemap" (Music.bank pairs with
// Music.bankwavemap).
//
// Threads: a loaded map is read-only; any thread may read it.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <functional>

struct SoundBankWaveMapEntry {
    float fLengthSeconds = 0.0f;
    String strFileName;

    static void DescribeMeta(MetaClassBuilder<SoundBankWaveMapEntry>& meta);
};
ENGINE_TYPE_NAME(SoundBankWaveMapEntry);

class SoundBankWaveMap {
public:
    Map<Symbol, SoundBankWaveMapEntry, std::less<Symbol>> mWaveMap;

    // The wave map's resource name for a bank's name.
    static Symbol NameForBank(const Symbol& bank);
    // The entry of a wave file, or null.
    const SoundBankWaveMapEntry* Find(const Symbol& fileName) const;

    static void DescribeMeta(MetaClassBuilder<SoundBankWaveMap>& meta);
};
ENGINE_TYPE_NAME(SoundBankWaveMap);

// Builds the descriptions of the sound system's records (start-up registration).
void RegisterSoundSystemTypes();
