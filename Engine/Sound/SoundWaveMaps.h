// SoundWaveMaps: the wave maps of the event banks in use, grouped by the owner that asked for
// each bank (the scripts, a scene, an agent). Owners holding the same bank share one wave map,
// which goes with its last owner.
//
// Threads: the main thread changes the collection only while it holds the audio thread, which
// may read it; reads on the main thread need no hold.
#pragma once

#include "Core/Symbol.h"
#include "SoundBankWaveMap.h"

#include <map>
#include <memory>

class SoundWaveMaps {
public:
    using Shared = std::shared_ptr<const SoundBankWaveMap>;

    // The wave map of bank held by any owner; null when none holds it.
    Shared FindBank(const Symbol& bank) const;
    bool Has(const Symbol& owner, const Symbol& bank) const;
    void Insert(const Symbol& owner, const Symbol& bank, Shared waveMap);
    // Drops the owner's bank (and the owner with its last bank); false when it had none.
    bool Remove(const Symbol& owner, const Symbol& bank);
    // The length of a wave file: the first entry found, owner by owner and bank by bank in
    // Symbol order; 0 when none has it.
    float GetWaveLength(const Symbol& fileName) const;
    size_t GetOwnerCount() const { return mOwners.size(); }

    // The entry of a wave file: among owner's maps first (an empty or unknown owner skips
    // that), then among all owners in Symbol order; null when none has it.
    const SoundBankWaveMapEntry* FindEntry(const Symbol& owner, const Symbol& fileName) const;

private:
    std::map<Symbol, std::map<Symbol, Shared>> mOwners;
};
