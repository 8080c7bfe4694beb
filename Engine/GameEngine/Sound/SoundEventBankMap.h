// SoundEventBankMap ("soundeventbankmap"): a list of event banks the game data wants loaded for
// as long as the map exists. When mbLoadAllBanksGlobally is set, every bank named in any value
// list of mBankMap (names without the ".bank" extension) is held by the sound system's global
// bank owner; otherwise the map has no effect. The keys are not used by the engine.
//
// Threads: loaded and read on the main thread (the sound frame's bank-map rescan).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <functional>

class SoundEventBankMap {
public:
    static constexpr const char* kExtension = "soundeventbankmap";

    Map<String, DCArray<String>, std::less<String>> mBankMap;
    bool mbLoadAllBanksGlobally = false;

    static void DescribeMeta(MetaClassBuilder<SoundEventBankMap>& meta);
};
ENGINE_TYPE_NAME(SoundEventBankMap);
