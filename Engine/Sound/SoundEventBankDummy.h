// SoundEventBankDummy ("bank"): the resource class of event bank files. Banks are read by the
// audio thread from their locations, never as stored objects, so the asynchronous loader skips
// the class and its open operation reads no stream: loading a bank's record only finds the
// concrete location that holds the bank and keeps it, with what that location reports of the
// bank's size, in the object. Data names bank files as FileName<SoundEventBankDummy>.
//
// Invariant: mpLocation is null or the location that held the bank when it was opened; copies
// share it by reference count. Threads: the open operation runs where the record loads (the main
// thread); the object is a plain value otherwise.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/SceneResourceDescriptions.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <cstdint>

struct SoundEventBankDummy {
    Ptr<ResourceConcreteLocation> mpLocation;
    uint64_t mSize = 0;

    static void DescribeMeta(MetaClassBuilder<SoundEventBankDummy>& meta);

    // MetaOperation_OpenResource (ResourceOpenRequest). Locate and exists as for any resource;
    // load makes an object holding the bank's location and size, without opening the bank.
    static int32_t MetaOpenResource(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
};
ENGINE_TYPE_NAME(SoundEventBankDummy);

// A bank file's name.
using SoundEventBankFileName = FileName<SoundEventBankDummy>;
