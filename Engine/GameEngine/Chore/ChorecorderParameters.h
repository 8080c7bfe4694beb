// ChorecorderParameters: the settings of one chore recording (which agents to record, into
// which chore and cut, with which camera), kept by name in a Map<String, ChorecorderParameters>
// of the game's data. The engine reads, copies and writes these records as reflected values; it
// records nothing itself.
//
// A default record asks for a new cut named "Chorecording" recorded through "cam_cutscene"
// (flags kCreateNewCut | kRecordCamera), with no agents and no recording name.
//
// Threads: a value type; its description is built once by its getter (any thread).
#pragma once

#include "Containers/Templates/KeyOrdering.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class Chore;

struct ChorecorderParameters {
    // Bits of mFlags with their own names (the description names every bit).
    static constexpr uint32_t kCreateNewCut = 0x2;
    static constexpr uint32_t kRecordCamera = 0x4;

    ChorecorderParameters() { mFlags.mFlags = kCreateNewCut | kRecordCamera; }

    static void DescribeMeta(MetaClassBuilder<ChorecorderParameters>& meta);

    Flags mFlags;
    Handle<Chore> mhDialogChore;
    Handle<Chore> mhCutChore;
    String mNewCutName = String("Chorecording");
    String mCameraAgentToUse = String("cam_cutscene");
    Set<String, StringCompareCaseInsensitive> mAgentsToChorecord;
    String mChorecordingName;
};

ENGINE_TYPE_NAME(ChorecorderParameters);
