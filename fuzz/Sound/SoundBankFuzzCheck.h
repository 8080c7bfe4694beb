// The check shared by the bank-description fuzz target and its corpus replay: any bytes are
// read as a bank description; a read that succeeds must hold only what the reader promises
// (prefixed paths, parents for every bus but the master, no GUID twice, finite numbers).
#pragma once

#include "SoundBankReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline const char* SoundBankFuzzCheck(const uint8_t* data, size_t size) {
    SoundBankData bank;
    if (SoundBankReader::Read(reinterpret_cast<const char*>(data), size, &bank) != nullptr) {
        return bank.mEvents.empty() && bank.mBuses.empty() && bank.mAudioTable.empty()
                   ? nullptr
                   : "a refused bank kept objects";
    }
    for (const SoundBankBus& bus : bank.mBuses) {
        if (bus.mPath.compare(0, 5, "bus:/") != 0 || (bus.mPath != "bus:/" && bus.mParent.empty())) {
            return "a bus without prefix or parent was accepted";
        }
    }
    for (const SoundBankEvent& event : bank.mEvents) {
        const char* prefix = event.mbSnapshot ? "snapshot:/" : "event:/";
        if (event.mPath.compare(0, std::strlen(prefix), prefix) != 0) {
            return "an event without its prefix was accepted";
        }
        if (!std::isfinite(event.mMinDistance) || !std::isfinite(event.mMaxDistance)) {
            return "a non-finite distance was accepted";
        }
        for (const SoundBankInstrument& instrument : event.mInstruments) {
            if (!std::isfinite(instrument.mStart) || instrument.mFile.empty()) {
                return "an instrument without start or file was accepted";
            }
        }
    }
    for (size_t i = 0; i < bank.mEvents.size(); ++i) {
        for (size_t j = i + 1; j < bank.mEvents.size(); ++j) {
            if (bank.mEvents[i].mId == bank.mEvents[j].mId) {
                return "a GUID twice was accepted";
            }
        }
    }
    return nullptr;
}
