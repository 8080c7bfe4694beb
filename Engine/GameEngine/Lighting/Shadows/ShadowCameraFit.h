// ShadowCameraFit: the orthographic light cameras of the older light model's shadow maps, fitted
// either around one shadow caster (object shadows of directional and point shadow lights) or
// around one cascade of the view frustum (cascaded scene shadows). Every fitted camera stands at
// the light eye of DeferredShadowMath and looks at the box or cascade it sees, with inverted
// depth off; its rectangle is snapped to whole texels of the map less a one-texel border on each
// side (SnapShadowBoundsToTexels), and its clip planes are its orthographic depth range.
//
// Threads: the main thread while the frame is built; each call touches only the cameras given.
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

class Camera;

namespace ShadowCamera {

// Texels kept free on each side of a fitted shadow map.
inline constexpr int32_t kBorder = 1;
// Without device flag bit 0 no caster's depth range is thinner than this.
inline constexpr float kMinDepthRange = 5.0f;

// Fits camera around a caster: centre and corners (object-bounds order) of its bounds, seen
// along unit direction, for a mapSize-texel map. Its depth range is the corners' extent, widened
// to kMinDepthRange unless bit 0 of deviceFlags is set.
void FitToBox(Camera& camera, int32_t mapSize, const Vector3& direction, const Vector3& centre,
              const Vector3 corners[8], uint32_t deviceFlags);
// The same with the device's own flag word (RenderDevice::GetDeviceFlags).
void FitToBox(Camera& camera, int32_t mapSize, const Vector3& direction, const Vector3& centre,
              const Vector3 corners[8]);

// Fits camera, standing at eye and looking at target, to the slice of view's frustum between
// the view distances nearDistance and farDistance: its rectangle is the slice's, its depth range
// that of the part of the caster box [boxMin, boxMax] over the snapped rectangle. False, with the
// camera placed but its projection as it was, when no caster lies over it.
bool FitToCascade(Camera& camera, Camera& view, int32_t mapSize, const Vector3& eye, const Vector3& target,
                  const Vector3& boxMin, const Vector3& boxMax, float nearDistance, float farDistance);

} // namespace ShadowCamera
