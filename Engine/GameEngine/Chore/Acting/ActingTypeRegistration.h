// RegisterActingTypes: the start-up registration of the reflected acting types (overridable
// acting properties, acting resources, palettes and accent palettes with their enumerations,
// palette groups with their transitions, palette classes, style guides with their handles and merge
// records, style guide references, the style guide override map, the agent map with its entries and
// the handles of both) and of the containers their members
// use: the resource, palette, group and class arrays, the transition list of a group, the sample
// array of a float keyframed value and the remapper map of a transition map. Run once per engine
// start on the main thread, with the chore types; the getters build any of them on first use as
// well.
#pragma once

void RegisterActingTypes();
