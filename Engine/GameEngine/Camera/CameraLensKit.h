// CameraLensKit: one run of the lens model that turns a camera agent's lens-kit property set
// (focal-length range, aperture range, focus ranges, depth-of-field shaping values) and the
// zoom and focus values in the agent's transient properties into the camera's ordinary keys:
// "Field of View", the depth-of-field distances, ramps and maxima, and the aperture position.
// The camera then takes them through its key callbacks.
//
// The record lives for one run; everything lasting is in property keys. Agents whose set
// inherits the blocking set (resource-name hash 0x7a9745660c3ea1ca) never get lens-kit
// processing.
//
// Threads: main thread only (key callbacks, scene activation, blending, frame building).
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ValueTypeDescriptions.h"

class Camera;

class CameraLensKit {
public:
    // The lens-kit set's keys, the agent's transient keys it reads and the one it writes
    // (CameraKeys.h).
    PROPERTY_KEY_MEMBERS(CAMERA_LENS_KIT_KEYS, "lens kit")
    // The blocking set's resource name.
    static const Symbol kBlockingSetName;
    // The eight lens values, in their fixed order.
    static const Symbol kLensValueKeys[8];

    explicit CameraLensKit(Camera* camera) : mpCamera(camera) {}

    // Runs the lens model for the agent's property set; true when nothing blocks it (also when
    // there is no set), false when the agent is blocked or has no usable lens kit.
    bool Apply(const Handle<PropertySet>& agentProps);

    void UpdateZoom();
    void ComputeFocusPosition(TRange<float>& range, float& position);
    void ApplyFocus(const TRange<float>& apertureRange, float aperturePosition);
    void ComputeDepthOfField(float focalLength, float focusDistance, float fNumber, float focusBand);

    bool GetTransientFloat(const Symbol& key, float& out) const;
    bool GetLensRange(const Symbol& key, TRange<float>& out) const;
    static float InterpolateLensValue(const Symbol& key, PropertySet* startSet, PropertySet* endSet,
                                      float zoom);
    void SetCameraFloat(const Symbol& key, float value);

    float GetFocalLength() const { return mFocalLength; }
    float GetZoom() const { return mZoom; }
    bool IsZoomFixed() const { return mbZoomFixed; }

    // Range helpers shared with blending: clamp honours the unbounded markers -9999999 and
    // 9999999; the position of v is 0 in an empty range (ends within 1e-6).
    static float ClampToRange(float value, const TRange<float>& range);
    static bool IsRangeEmpty(const TRange<float>& range);
    static float PositionInRange(float value, const TRange<float>& range);

private:
    float GetLensFloat(const Symbol& key, float fallback) const;
    // The clip limit for the depth-of-field distances: the agent's transient key, else its
    // property set's key (module defaults included), else the focus band.
    float GetClipLimit(const Symbol& key, float focusBand) const;

    Camera* mpCamera = nullptr;
    PropertySet* mpAgentProps = nullptr;
    Handle<PropertySet> mhLensKit;
    PropertySet* mpLensKit = nullptr;
    float mFocalLength = 0.0f;
    float mZoom = -1.0f;
    bool mbZoomFixed = false;
    // The eight lens values for the current zoom, in kLensValueKeys order (0 until computed).
    float mLensValues[8] = {};
};
