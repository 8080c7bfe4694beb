// ShadowCasters: what a light's shadow map is made from. Each frame every shadowed light sorts
// the frame's shadow casters (LightFrameContext::mpShadowCasters) that reach it into the four
// lists of its ShadowCasterLists (LightManager::CollectShadowCasters): casters not in its cache
// yet, dynamic then static, and casters already in it, dynamic then static. A cached caster is
// one whose key the light's StaticShadowCache holds from the last time its map was made, so the
// lists tell whether the map has to be made again (ShadowCasterLists::GetChangeState).
//
// Caster keys: bits 58 up are the views (shadow faces or cascades) that accepted the caster,
// the bits below its static or dynamic id:
//
//   63   62   61   60   59   58   57 .. 0
//   [view 5 .. view 0 accepted ] [ id ]
//
// Caster flag bits (an object's category word and environment mask ANDed): kCasts, either bit of
// which files the object as a caster of the frame (visible, or forced visible for shadows);
// kStatic (either of two bits) marks a static object, whose shadow a light can keep in its
// static map; kEveryFrame an object that changes every frame and is never kept.
//
// Lifetime: entries live on the frame heap, in one block per light, and die with it.
// Threads: the main thread while the frame is built.
#pragma once

#include <cstdint>

struct K4OcclusionNode;

namespace ShadowCasterFlags {

inline constexpr uint32_t kCasts = 0x30000u;
inline constexpr uint32_t kStatic = 0x80000u | 0x800000u;
inline constexpr uint32_t kEveryFrame = 0x100000u;

} // namespace ShadowCasterFlags

// The first view bit of a caster key.
inline constexpr uint32_t kCasterKeyViewShift = 58;
// The views a key can name.
inline constexpr uint32_t kCasterKeyViewCount = 4;

struct ShadowCasterListEntry {
    // The caster's cull result in each view that accepted it (null in the others).
    const K4OcclusionNode* mpCullNodes[kCasterKeyViewCount] = {};
    uint64_t mKey = 0;
    uint32_t mFlags = 0;
    // The caster's per-object shadow view list (LightFrameContext::mpShadowViewLists).
    uint32_t mListIndex = 0;
};
