// StyleGuideMapper: the style guide override map ("sgm" files). The game preferences name one
// under "Style Guide Override Map"; it maps style guides to the guides that stand in for them, so
// that a game can replace a guide without touching the agents, chores and dialogs that name it.
// Whoever is about to use a guide asks FindOverride first and uses a non-empty answer instead.
//
// Invariant: a mapper is nothing but its map; keys order by their handles' name hashes (unsigned
// 64-bit), so the map needs only the guides' names, never the loaded guides, and all empty
// handles are one key.
//
// Stored form: mStyleGuideMap in the map's stream form (a count bounded by the bytes left, then
// each key and value handle).
//
// Threads: main thread only.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <functional>

class StyleGuideMapper {
public:
    using GuideMap = Map<Handle<StyleGuide>, Handle<StyleGuide>, std::less<Handle<StyleGuide>>>;

    // The override of guide in the map the preferences name; empty when the preferences do not
    // load, the key is absent or not a String, the map does not load, or the map has no entry
    // of the guide's name. Looked up afresh on every call.
    static Handle<StyleGuide> FindOverride(const Handle<StyleGuide>& guide);
    // The entry of guide's name in this map; empty when there is none.
    Handle<StyleGuide> FindInMap(const Handle<StyleGuide>& guide) const;

    static void DescribeMeta(MetaClassBuilder<StyleGuideMapper>& meta);

    GuideMap mStyleGuideMap;
};
ENGINE_TYPE_NAME(StyleGuideMapper);
