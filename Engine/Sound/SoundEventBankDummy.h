// SoundEventBankDummy ("bank"): the resource class of event bank files. Banks are loaded by the
// audio thread from their locations, never through the handle cache, so the class stores
// nothing and the asynchronous loader skips it; it exists so that data can name bank files as
// FileName<SoundEventBankDummy>.
//
// Threads: an empty value.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/SceneResourceDescriptions.h"

#include <cstdint>

struct SoundEventBankDummy {
    uint64_t mReserved[2] = {};

    static void DescribeMeta(MetaClassBuilder<SoundEventBankDummy>& meta);
};
ENGINE_TYPE_NAME(SoundEventBankDummy);

// A bank file's name.
using SoundEventBankFileName = FileName<SoundEventBankDummy>;
