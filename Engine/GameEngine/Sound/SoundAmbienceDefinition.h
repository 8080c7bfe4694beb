// SoundAmbienceDefinition ("ambience", registered as "SoundAmbience::AmbienceDefinition"): the
// event contexts of one ambience. The audio thread's ambience channel plays them at random; the
// main thread only copies the array into the channel's start message, unchanged.
//
// Threads: loaded and read on the main thread.
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/SoundDescriptions.h"

class SoundAmbienceDefinition {
public:
    static constexpr const char* kExtension = "ambience";

    DCArray<SoundAmbienceEventContext> mEvents;

    static void DescribeMeta(MetaClassBuilder<SoundAmbienceDefinition>& meta);
};
ENGINE_TYPE_NAME_AS(SoundAmbienceDefinition, "SoundAmbience::AmbienceDefinition");
