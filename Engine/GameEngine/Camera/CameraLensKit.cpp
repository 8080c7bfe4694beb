/*
 * Turns a lens-kit property set into field of view and depth-of-field values. Apply first checks
 * that the agent may be processed and that its kit can be loaded, then runs zoom, aperture and
 * focus in that order. Zoom goes first because the focus step uses the focal length, zoom position
 * and blended lens values it leaves in the members. Inputs come from the kit and from the agent's
 * transient properties, and results are written as floats into the agent's own property set.
 */
#include "GameEngine/Camera/CameraLensKit.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <algorithm>
#include <cmath>

const Symbol CameraLensKit::kBlockingSetName(0x7a9745660c3ea1caull);
// The order is a contract: entries 0 to 3 apply when focused at the far end, 4 to 7 at the near
// end, and ApplyFocus pairs entry i with entry i + 4.
const Symbol CameraLensKit::kLensValueKeys[8] = {kKeyFarMaxAtFar,   kKeyNearMaxAtFar,  kKeyFarRampAtFar,
                                                 kKeyNearRampAtFar, kKeyFarMaxAtNear,  kKeyNearMaxAtNear,
                                                 kKeyFarRampAtNear, kKeyNearRampAtNear};

namespace {

// These markers are compared exactly, so a bound only slightly different from one acts as an
// ordinary limit.
constexpr float kUnboundedMin = -9999999.0f;
constexpr float kUnboundedMax = 9999999.0f;
// Half the 43.266616 mm diagonal of the reference frame, and 360/pi.
constexpr float kHalfDiagonal = 21.633308f;
constexpr float kTwoRadiansToDegrees = 114.59155f;
// 1/19: the circle of confusion factor of the hyperfocal distance.
constexpr float kHyperfocalFactor = 0.052631587f;

float Lerp(float x, float y, float t) {
    return x + (y - x) * t;
}

// The value of key as a float (parents searched); null when absent or of another type.
const float* FindFloat(PropertySet* set, const Symbol& key) {
    return set != nullptr ? set->GetKeyValue<float>(key, true) : nullptr;
}

} // namespace

// Ends may be given in either order: for min 10 and max 2, a value of 1 becomes 2 and 12 becomes
// 10. An end holding its unbounded marker skips its own test.
float CameraLensKit::ClampToRange(float value, const TRange<float>& range) {
    if (range.min != kUnboundedMin) {
        value = std::max(value, std::min(range.min, range.max));
    }
    if (range.max != kUnboundedMax) {
        value = std::min(value, std::max(range.min, range.max));
    }
    return value;
}

bool CameraLensKit::IsRangeEmpty(const TRange<float>& range) {
    return std::fabs(range.max - range.min) <= 1e-6f;
}

// Does not clamp, so callers clamp first. Reversed ranges work too: 4 in the range 10 to 2 gives
// -6 / -8 = 0.75.
float CameraLensKit::PositionInRange(float value, const TRange<float>& range) {
    return IsRangeEmpty(range) ? 0.0f : (value - range.min) / (range.max - range.min);
}

float CameraLensKit::GetLensFloat(const Symbol& key, float fallback) const {
    const float* value = FindFloat(mpLensKit, key);
    return value != nullptr ? *value : fallback;
}

bool CameraLensKit::GetLensRange(const Symbol& key, TRange<float>& out) const {
    const TRange<float>* value =
        mpLensKit != nullptr ? mpLensKit->GetKeyValue<TRange<float>>(key, true) : nullptr;
    // On a miss, out keeps what the caller put there; the callers rely on this for their starting
    // values.
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

bool CameraLensKit::GetTransientFloat(const Symbol& key, float& out) const {
    Agent* agent = mpCamera != nullptr ? mpCamera->GetAgent() : nullptr;
    const float* value = agent != nullptr ? FindFloat(&agent->GetTransientProps(), key) : nullptr;
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

float CameraLensKit::InterpolateLensValue(const Symbol& key, PropertySet* startSet, PropertySet* endSet,
                                          float zoom) {
    // A missing set or key counts as 0 rather than dropping out of the blend: 2 at the start,
    // nothing at the end and zoom 0.5 give 1.
    const float* a = FindFloat(startSet, key);
    const float* b = FindFloat(endSet, key);
    return Lerp(a != nullptr ? *a : 0.0f, b != nullptr ? *b : 0.0f, zoom);
}

void CameraLensKit::SetCameraFloat(const Symbol& key, float value) {
    if (mpAgentProps != nullptr) {
        mpAgentProps->SetKeyValue(key, value);
    }
}

bool CameraLensKit::Apply(const Handle<PropertySet>& agentProps) {
    mpAgentProps = agentProps.IsEmpty() ? nullptr : PropertySet::LoadSet(agentProps);
    if (mpAgentProps == nullptr) {
        return true;
    }
    Handle<PropertySet> blocking;
    ResourceAddress blockingAddress;
    blockingAddress.InitFromName(kBlockingSetName);
    blocking.SetObjectFromAddress(blockingAddress, GetMetaClassDescription<PropertySet>());
    // All the checks come before the first write, so a false return leaves the agent's keys as
    // they were.
    if (mpAgentProps->IsMyParent(blocking, true)) {
        return false;
    }
    const Handle<PropertySet>* lensKit =
        mpAgentProps->GetKeyValue<Handle<PropertySet>>(Camera::kKeyLensKit, true);
    if (lensKit == nullptr) {
        return false;
    }
    mhLensKit = *lensKit;
    HandleObjectInfo* info = mhLensKit.GetHandleObjectInfo();
    // A set that is already loaded is accepted even without a resource behind it; otherwise the
    // resource must exist before loading is tried.
    if (info == nullptr || (!mhLensKit.IsLoaded() && !info->ResourceExists())) {
        return false;
    }
    mpLensKit = PropertySet::LoadSet(mhLensKit);
    if (mpLensKit == nullptr) {
        return false;
    }
    UpdateZoom();
    TRange<float> apertureRange;
    float aperturePosition = 0.0f;
    ComputeFocusPosition(apertureRange, aperturePosition);
    ApplyFocus(apertureRange, aperturePosition);
    return true;
}

void CameraLensKit::UpdateZoom() {
    const float requested = GetLensFloat(kKeyFocalLength, 1.0f);
    TRange<float> range;
    GetLensRange(kKeyFocalRange, range);
    float zoom = 0.0f;
    // A transient zoom wins and is used as given. Without one, the kit's focal length is placed in
    // its range: 45 in 20 to 70 gives zoom 0.5, which turns back into 45 below.
    if (!GetTransientFloat(kKeyZoom, zoom)) {
        zoom = PositionInRange(ClampToRange(requested, range), range);
    }
    mZoom = zoom;
    mbZoomFixed = IsRangeEmpty(range);
    mFocalLength = Lerp(range.min, range.max, zoom);
    // The arctangent gives half the view angle, and the factor doubles it and converts to degrees:
    // a focal length of 50 gives about 46.8.
    SetCameraFloat(Camera::kKeyFieldOfView, std::atan(kHalfDiagonal / mFocalLength) * kTwoRadiansToDegrees);

    PropertySet* startSet =
        mpLensKit != nullptr ? mpLensKit->FindEmbeddedSet(kKeyLensValuesStart, true) : nullptr;
    PropertySet* endSet =
        mpLensKit != nullptr ? mpLensKit->FindEmbeddedSet(kKeyLensValuesEnd, true) : nullptr;
    for (int i = 0; i < 8; ++i) {
        mLensValues[i] = InterpolateLensValue(kLensValueKeys[i], startSet, endSet, zoom);
    }
}

void CameraLensKit::ComputeFocusPosition(TRange<float>& range, float& position) {
    // Resets the caller's range first, since a kit without the key would otherwise leave old ends
    // in it.
    range = TRange<float>();
    GetLensRange(kKeyApertureRange, range);
    const float requested = GetLensFloat(kKeyAperture, 0.0f);
    position = PositionInRange(ClampToRange(requested, range), range);
    SetCameraFloat(kKeyAperturePosition, position);
}

void CameraLensKit::ApplyFocus(const TRange<float>& apertureRange, float aperturePosition) {
    TRange<float> focusRange;
    GetLensRange(kKeyFocusRangeStart, focusRange);
    // At zoom 0, or with a fixed focal length, the start range stands alone. Otherwise both ends
    // blend separately: 1 to 5 and 2 to 9 at zoom 0.5 give 1.5 to 7.
    if (!mbZoomFixed && std::fabs(mZoom) > 1e-6f) {
        TRange<float> endRange;
        GetLensRange(kKeyFocusRangeEnd, endRange);
        focusRange.min = Lerp(focusRange.min, endRange.min, mZoom);
        focusRange.max = Lerp(focusRange.max, endRange.max, mZoom);
    }
    Agent* agent = mpCamera != nullptr ? mpCamera->GetAgent() : nullptr;
    const bool* useDistance =
        agent != nullptr ? agent->GetTransientProps().GetKeyValue<bool>(kKeyUseFocusDistance, true) : nullptr;
    float focusDistance = 0.0f;
    float focusPosition = 1.0f;
    float requestedDistance = 0.0f;
    // An absent switch counts as on, but a distance must also be present. Failing either, focus
    // comes from the transient position, or from 1, the range's max end.
    if ((useDistance == nullptr || *useDistance) && GetTransientFloat(kKeyFocusDistance, requestedDistance)) {
        focusDistance = ClampToRange(requestedDistance, focusRange);
        const float lo = std::min(focusRange.min, focusRange.max);
        const float hi = std::max(focusRange.min, focusRange.max);
        // An empty focus range has no position in it: 0 is taken.
        focusPosition = hi - lo > 0.0f ? (focusDistance - lo) / (hi - lo) : 0.0f;
    } else {
        if (!GetTransientFloat(kKeyFocusPosition, focusPosition)) {
            focusPosition = 1.0f;
        }
        focusDistance = Lerp(focusRange.min, focusRange.max, focusPosition);
    }
    const float fNumber = Lerp(apertureRange.min, apertureRange.max, aperturePosition);
    const float focusBand = GetLensFloat(kKeyFocusBand, 0.0f);
    ComputeDepthOfField(mFocalLength, focusDistance, fNumber, focusBand);

    const float g = focusPosition;
    // Position 1 takes the far-end values and 0 the near-end ones: 0.8 near and 0.4 far at
    // position 0.25 give 0.7.
    SetCameraFloat(Camera::kKeyDOFFarMax, Lerp(mLensValues[4], mLensValues[0], g));
    SetCameraFloat(Camera::kKeyDOFNearMax, Lerp(mLensValues[5], mLensValues[1], g));
    SetCameraFloat(Camera::kKeyDOFFarRamp, Lerp(mLensValues[6], mLensValues[2], g));
    SetCameraFloat(Camera::kKeyDOFNearRamp, Lerp(mLensValues[7], mLensValues[3], g));
}

float CameraLensKit::GetClipLimit(const Symbol& key, float focusBand) const {
    float value = 0.0f;
    if (GetTransientFloat(key, value)) {
        return value;
    }
    if (const float* own = FindFloat(mpAgentProps, key)) {
        return *own;
    }
    return focusBand;
}

void CameraLensKit::ComputeDepthOfField(float focalLength, float focusDistance, float fNumber,
                                        float focusBand) {
    // Focal length is in millimetres and distances are in metres, hence the 0.001. At 50 mm and
    // f-number 2, the hyperfocal distance is 2500 * 0.0526 / 2 + 0.05, about 65.84.
    const float f = focalLength * 0.001f;
    const float hyperfocal = focalLength * focalLength * (kHyperfocalFactor / fNumber) + f;
    const float lo = GetClipLimit(Camera::kKeyNearClip, focusBand);
    const float hi = GetClipLimit(Camera::kKeyFarClip, focusBand);
    const float s = focusDistance;

    // Focusing at the hyperfocal distance would divide by zero, so the far limit is used there.
    const float farDistance =
        std::fabs(hyperfocal - s) <= 1e-6f ? hi : (hyperfocal - f) * s / (hyperfocal - s);
    // The focus band sets a minimum sharp depth: in the 50 mm example, focus at 3 gives about
    // 3.14, but a band of 0.5 widens it to 3.5.
    float far = std::max(s + focusBand, farDistance);
    if (far < lo) {
        far = lo;
    }
    if (far >= hi) {
        far = hi;
    }
    const float denominator = hyperfocal + s - 2.0f * f;
    const float nearDistance = std::fabs(denominator) <= 1e-6f ? lo : (hyperfocal - f) * s / denominator;
    // The band works the same way towards the camera: about 2.87 becomes 2.5.
    float near = std::min(s - focusBand, nearDistance);
    if (near < lo) {
        near = lo;
    }
    // The upper limit is tested last, as for the far distance, so it wins if the two limits are
    // crossed.
    if (near >= hi) {
        near = hi;
    }
    SetCameraFloat(Camera::kKeyDOFFar, far);
    SetCameraFloat(Camera::kKeyDOFNear, near);
}
