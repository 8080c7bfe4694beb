// The reflected containers and small types of the second lip-sync driver and of the text spans
// the language code returns: Range (a marked span of text, described with the members "min"
// and "max", int32, for its start and end index), DCArray<Range>, the driver's record map
// Map<PlaybackController*, LipSync2::PhonemeAnimationData>, a record's table controllers
// Map<Handle<PhonemeTable>, Ptr<PlaybackController>>, and the agent table of a generated chore
// Map<String, ChoreAgent*> with its raw-pointer value type; beside them the first driver's table
// entries, Map<Symbol, Ptr<LipSync::TableEntry>>. All of them behave as the container templates
// give; the maps name their elements by their keys' text.
//
// Threads: descriptions are built once under the reflection build lock; any thread may ask.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Text/EnclosedRanges.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class ChoreAgent;

ENGINE_TYPE_NAME(Range);

template <>
struct MetaClassFiller<Range> {
    static void Fill(MetaClassBuilder<Range>& meta);
};

// Builds every description above (and the driver's and its record's).
void RegisterLipSyncContainerTypes();
