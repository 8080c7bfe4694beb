// ShadowCasterCollection: how the shadow casters of a frame reach the shadow maps. The frame step
// that collects the lights (LightManager::BuildFrame) first files every render object of the scene
// view that casts shadows in a ShadowCasterEntry (its keys, bounds, groups, tile and importance);
// each shadowed light then sorts the entries whose groups and tile it lights and whose bounding
// sphere its volume reaches into ShadowCasterLists, by the cull views (up to four) that accept them
// and by what its static shadow cache already holds (LightManager::CollectShadowCasters); a caster
// is finally drawn into a shadow view by that view joining the view list of its frame entry, with
// its culling answer there (LightManager::AssignShadowCaster), so that its own draw set-up records
// its shadow draws as it records its other draws.
//
// ShadowCasterListEntry keys: bits 58 + v for each cull view v that accepted the caster, below them
// the caster's static key (cacheable static casters) or dynamic key (every other caster).
//
// Threads: the main thread while the frame is built; entries and lists live on the frame heap.
#pragma once

#include <cstdint>

struct K4OcclusionNode;

struct ShadowCasterListEntry {
    static constexpr int32_t kMaxViews = 4;
    static constexpr int32_t kViewBitShift = 58;
    // The caster's culling answer in each cull view (null where the view rejected it).
    const K4OcclusionNode* mpNodes[kMaxViews] = {};
    uint64_t mKey = 0;
    uint32_t mFlags = 0;
    // The caster's object: its entry in the frame's object list.
    uint32_t mListIndex = 0;
};

// The lists of ShadowCasterLists, in their order.
enum ShadowCasterList : int32_t {
    eShadowCasters_DynamicNew = 0,
    eShadowCasters_StaticNew = 1,
    eShadowCasters_DynamicCached = 2,
    eShadowCasters_StaticCached = 3,
};

namespace ShadowCasterFlags {
// Flag-word bits of a caster (its category word and environment mask ANDed): a caster is filed
// while it is visible or forced visible for shadows; static objects; objects that change every
// frame (never cached).
inline constexpr uint32_t kCasts = 0x30000;
inline constexpr uint32_t kStatic = 0x880000;
inline constexpr uint32_t kChangesEveryFrame = 0x100000;
} // namespace ShadowCasterFlags
