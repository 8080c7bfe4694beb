// CascadeDepthFeedbackRecord and CascadeDepthFeedbackCull: the depth-feedback culling of a key
// light's cascade view (render feature "depthcullshadows"). While the cascades are built, the
// record takes a copy of the view camera's placement and lens, the shadow depth range, the light's
// eye and rotation, the frame's caster bounds and every caster the cascade view was given; when
// the render system runs the cascade view, the callback fits a light camera to the view's shadow
// range again and marks, in the view's visibility set, each caster whose box meets that camera's
// frustum and whose sphere covers more of the view's screen than its threshold. The set gates
// the view's shadow draws (each carries its object's index as its visibility index): a caster
// left unmarked draws nothing into the cascades.
//
// Invariant: mCasterCount <= mCasterCapacity, and mpCasters holds mCasterCapacity elements (null
// when the capacity is 0). Each caster's list index is its index in the frame's object list, the
// bit the callback sets.
//
// Lifetime: the record, its caster array and its camera live on the frame heap and die with the
// frame (the camera in a wrapper the heap's reset destroys). Threads: made and filled on the main
// thread while the frame is built; the callback runs on the render thread and touches only the
// record, its camera and the visibility set of the view it runs for.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

class Camera;
class LinearHeap;
class RenderSceneView;
struct ShadowCasterEntry;

// One caster of the record: its box (minimum x, y, z, maximum x, y, z), its bounding sphere
// (centre x, y, z, radius) and its shadow distance scale (its screen-area threshold once scaled by
// the record), then its list index.
struct CascadeDepthFeedbackCaster {
    float mBounds[11] = {};
    uint32_t mListIndex = 0;
};

struct CascadeDepthFeedbackRecord {
    CascadeDepthFeedbackCaster* mpCasters = nullptr;
    uint32_t mCasterCount = 0;
    uint32_t mCasterCapacity = 0;
    // The view camera: its view matrix, the factor its casters' thresholds are scaled by (the
    // quality's shadow visibility threshold, of which a caster's distance scale is a multiple),
    // its clip range, its fields of view (radians) and aspect ratio.
    Matrix4 mViewMatrix;
    float mThresholdScale = 1.0f;
    float mCameraNear = 0.0f;
    float mCameraFar = 0.0f;
    float mHorizontalFieldOfView = 0.0f;
    float mVerticalFieldOfView = 0.0f;
    float mAspect = 1.0f;
    // The depth range the cascades cover.
    float mShadowNear = 0.0f;
    float mShadowFar = 0.0f;
    Vector3 mLightEye;
    Quaternion mLightRotation;
    Vector3 mCasterBoundsMin;
    Vector3 mCasterBoundsMax;
    // The light camera the callback fits, made with the record.
    Camera* mpCamera = nullptr;

    // A record on heap with room for capacity casters and its camera; null when heap has no
    // memory.
    static CascadeDepthFeedbackRecord* Create(LinearHeap& heap, uint32_t capacity);
    // Appends caster's bounds and list index; false when the array is full.
    bool Append(const ShadowCasterEntry& caster);
    // The callback's work for the visibility set of view: fits the camera and sets the bit of
    // every caster that passes. Without a camera, or when no light camera fits, it sets every bit
    // of the set instead (the cascades then draw every caster). Returns the number of bits set.
    uint32_t Cull(RenderSceneView& view);
    // Sets every bit of view's visibility set and returns their number: the view's shadow draws
    // then take every caster, as they would with no feedback at all.
    static uint32_t MarkEveryObject(RenderSceneView& view);
};

// The render callback registered on the cascade view: record is its CascadeDepthFeedbackRecord.
void CascadeDepthFeedbackCull(RenderSceneView* view, int32_t frameNumber, void* record);
