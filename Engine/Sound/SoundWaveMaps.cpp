/*
 * Keeps a two-level ordered map, owner to bank to shared wave map. Insert and Remove hold the rule
 * that an owner is present only while it has at least one bank, so the owner count means owners in
 * use. The searches by file name dereference the stored wave maps without a test, so a null one
 * must not be inserted.
 */
#include "SoundWaveMaps.h"

SoundWaveMaps::Shared SoundWaveMaps::FindBank(const Symbol& bank) const {
    for (const auto& [owner, banks] : mOwners) {
        const auto it = banks.find(bank);
        if (it != banks.end()) {
            return it->second;
        }
    }
    return nullptr;
}

bool SoundWaveMaps::Has(const Symbol& owner, const Symbol& bank) const {
    const auto it = mOwners.find(owner);
    return it != mOwners.end() && it->second.count(bank) != 0;
}

void SoundWaveMaps::Insert(const Symbol& owner, const Symbol& bank, Shared waveMap) {
    // Creates the owner's inner map on first use. An owner that already holds the bank gets its
    // wave map replaced, not counted twice, so one Remove drops it.
    mOwners[owner][bank] = std::move(waveMap);
}

bool SoundWaveMaps::Remove(const Symbol& owner, const Symbol& bank) {
    const auto it = mOwners.find(owner);
    if (it == mOwners.end() || it->second.erase(bank) == 0) {
        return false;
    }
    if (it->second.empty()) {
        mOwners.erase(it);
    }
    return true;
}

float SoundWaveMaps::GetWaveLength(const Symbol& fileName) const {
    for (const auto& [owner, banks] : mOwners) {
        for (const auto& [bank, waveMap] : banks) {
            if (const SoundBankWaveMapEntry* entry = waveMap->Find(fileName)) {
                return entry->fLengthSeconds;
            }
        }
    }
    return 0.0f;
}

const SoundBankWaveMapEntry* SoundWaveMaps::FindEntry(const Symbol& owner, const Symbol& fileName) const {
    const auto find = [&](const std::map<Symbol, Shared>& banks) -> const SoundBankWaveMapEntry* {
        for (const auto& [bank, waveMap] : banks) {
            if (const SoundBankWaveMapEntry* entry = waveMap->Find(fileName)) {
                return entry;
            }
        }
        return nullptr;
    };
    if (!owner.IsEmpty()) {
        const auto it = mOwners.find(owner);
        if (it != mOwners.end()) {
            if (const SoundBankWaveMapEntry* entry = find(it->second)) {
                return entry;
            }
        }
    }
    // Visits a known owner a second time, which costs a repeated search but cannot change the
    // result.
    for (const auto& [name, banks] : mOwners) {
        if (const SoundBankWaveMapEntry* entry = find(banks)) {
            return entry;
        }
    }
    return nullptr;
}
