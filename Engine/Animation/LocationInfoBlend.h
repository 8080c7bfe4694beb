// The blending of locations (LocationInfo: an agent's name, a node of it and a placement
// relative to that node). Locations are blended in world space: each is resolved to the world
// placement of its attachment (the node's world transform composed with the local placement,
// or the local placement alone when the agent or node cannot be found), blended, and expressed
// again relative to the first location's node.
//
// Attachments are resolved through a hook the scene code installs (SetAttachmentResolver); with
// none installed nothing resolves, so a location's world placement is its local placement.
// The local-interpolation switch, an engine preference set at start-up, turns world-space
// blending off: locations on the same agent and node then blend their local placements,
// others switch at the middle, and curves give the default location.
//
// Computed values of locations blend through ComputedValueBlend<LocationInfo> below: code that
// makes or blends them includes this header (without it a location's record would blend
// nothing).
//
// Threads: the hook and the switch are set once at start-up, before anything is evaluated, and
// read without a lock afterwards; blending reads the scene and runs on the thread that owns it.
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace LocationInfoBlend {

// Finds the node named node of the agent named agent and gives its world transform; false when
// either cannot be found.
using AttachmentResolver = bool (*)(const String& agent, const Symbol& node, Transform& nodeWorld);

// Null removes the hook.
void SetAttachmentResolver(AttachmentResolver resolver);
AttachmentResolver GetAttachmentResolver();
void SetLocalInterpolation(bool on);
bool IsLocalInterpolation();

// The world placement of location. nodeWorld, when given, receives the attachment node's world
// transform; the result says whether the attachment resolved.
bool GetWorldTransform(const LocationInfo& location, Transform& world, Transform* nodeWorld = nullptr);

// The location between a and b at fraction s (not clamped), with a's names.
void Interpolate(const LocationInfo& a, const LocationInfo& b, float s, LocationInfo& out);
// The curve through four locations at u, with p1's names (the default location when the
// local-interpolation switch is on).
void Curve(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2, const LocationInfo& p3,
           float u, LocationInfo& out);
// The rate of a straight segment (b's names, the per-second rate of the world placements) and
// of a curve (p1's names, the curve's slope, its translation turned into p1's node frame).
void KnotRate(const LocationInfo& a, const LocationInfo& b, float recip, float u, LocationInfo& out);
void CurveRate(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2, const LocationInfo& p3,
               float u, LocationInfo& out);

} // namespace LocationInfoBlend

// Locations blend in world space and are stored whole, never scaled.
template <>
struct AnimatedValueTraits<LocationInfo>
    : AnimatedValueTraitsBase<LocationInfo, AnimatedValueTraits<LocationInfo>> {
    static void Interpolate(const LocationInfo& a, const LocationInfo& b, float u, LocationInfo& out) {
        LocationInfoBlend::Interpolate(a, b, u, out);
    }
    static void Curve(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                      const LocationInfo& p3, float u, LocationInfo& out) {
        LocationInfoBlend::Curve(p0, p1, p2, p3, u, out);
    }
    static void KnotRate(const LocationInfo& a, const LocationInfo& b, float recip, float u,
                         LocationInfo& out) {
        LocationInfoBlend::KnotRate(a, b, recip, u, out);
    }
    static void CurveRate(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                          const LocationInfo& p3, float u, LocationInfo& out) {
        LocationInfoBlend::CurveRate(p0, p1, p2, p3, u, out);
    }
};

// A location's record moves the target towards its value by the weighted contribution.
template <>
struct ComputedValueBlend<LocationInfo> {
    static void Apply(LocationInfo& target, const ComputedValue<LocationInfo>& record, float weight) {
        LocationInfo blended;
        LocationInfoBlend::Interpolate(target, record.mValue, weight * record.mContribution, blended);
        target = blended;
    }
};
