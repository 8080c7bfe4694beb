// CameraBlend: smooth hand-overs between cameras. A script blend puts the camera of the agent
// "cam_blendTrigger" on top of its scene's default camera layer; each frame that camera moves
// from a frozen copy of the view shown when the blend began (held by the agent
// "cam_blendTriggerTransientAgent") to the camera beneath it, then copies the destination
// exactly and takes itself off the layer. A chore blend moves the camera of the agent
// "cam_blendChore" between the cameras the chore's "Active Camera" keys name.
//
// CameraBlendState is one blend's state. It is never cached between frames: it lives in six
// keys of the blend agent's run-time property set, so scripts and saved sets see and may change
// it; every step reads it from there and writes it back.
//
// Blend modes are keyframe tangent modes. A blend is linear when the start mode is 1 (stepped),
// or the start mode 2 (knot) meets an end mode 1 or 2; otherwise it follows a Catmull-Rom curve
// whose outer points make mode 4 (flat) start or end with zero speed, mode 3 (smooth) with half
// the straight speed and any other mode with the full speed.
//
// Threads: main thread only, inside the frame; property sets and layers are not locked.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

class Agent;
class Camera;
class Scene;

struct CameraBlendState {
    // The run-time keys of the state (CameraKeys.h).
    PROPERTY_KEY_MEMBERS(CAMERA_BLEND_STATE_KEYS, "camera blend state")

    float mFraction = -1.0f;
    Symbol mFromCamera;
    Symbol mToCamera;
    int32_t mFromMode = 0;
    int32_t mToMode = 0;
    // The blend agent; GetTransform looks the cameras up in its scene.
    Agent* mpAgent = nullptr;

    // Fills the fields from set (with parent search); a key that is missing or holds another
    // type leaves its field as it was.
    void Read(PropertySet& set);
    // Stores the five fields into set, creating missing keys.
    void Write(PropertySet& set) const;
    // The blend between the world transforms of the agents named mFromCamera and mToCamera in
    // mpAgent's scene; the identity when either is missing.
    Transform GetTransform() const;
    bool IsLinear() const;
};

class CameraBlend {
public:
    static constexpr int32_t kBlendedKeyCount = 16;
    // The float keys of the camera agents' transient sets that blends interpolate, in order.
    static const Symbol kBlendedKeys[kBlendedKeyCount];
    // Copies into target each blended key that source (or its parents) holds.
    static void CopyBlendedKeys(PropertySet& target, PropertySet& source);
    // The reserved agent names.
    static constexpr const char* kTriggerAgentName = "cam_blendTrigger";
    static constexpr const char* kTransientAgentName = "cam_blendTriggerTransientAgent";
    static constexpr const char* kChoreAgentName = "cam_blendChore";
    static constexpr Symbol kTriggerAgent{kTriggerAgentName};
    static constexpr Symbol kTransientAgent{kTransientAgentName};
    static constexpr Symbol kChoreAgent{kChoreAgentName};
    // The bool preference that adds "cam_lensKit.prop" to the camera agents blending creates.
    static const Symbol kLensKitPreference;

    // A script blend to agent's camera (script CameraBlendPush).
    static void Push(Agent* agent, float duration, int32_t fromMode, int32_t toMode);
    // Takes agent's camera off its scene's default layer, blending when it is the camera shown
    // (script CameraBlendPop).
    static void Pop(Agent* agent, float duration, int32_t fromMode, int32_t toMode);
    // Once per frame, after the disk cache step: every visible open scene's blend cameras, each
    // stepped by the engine time scale times the frame delta.
    static void UpdateAll();
    // The same with the step (time scale x frame delta) given, for the loop and for tests.
    static void UpdateAll(float step);
    // One frame of the script blend the trigger camera runs; step as UpdateAll's.
    static void UpdateTrigger(Camera* camera, float step);
    // Blends the chore blend camera's keys from its stored state; with placeNode also places
    // its node on the blended transform.
    static void UpdateChoreCamera(Camera* camera, bool placeNode);

    // Writes the sixteen interpolated keys into target; a key either source lacks (or holds as
    // another type) is left out.
    static void BlendKeys(PropertySet& target, const CameraBlendState& state, PropertySet& source,
                          PropertySet& destination);
    static Transform BlendTransforms(const CameraBlendState& state, const Transform& from,
                                     const Transform& to);
    // True for the exact text "cam_blendChore".
    static bool IsBlendMarker(const String& value);
    // Starts the trigger's state: fraction 0, duration and the modes (a mode outside 1..4
    // becomes 3, also in the caller's variables).
    static void StartTrigger(PropertySet& triggerState, float duration, int32_t& fromMode, int32_t& toMode);
    static void SetTriggerTarget(PropertySet& triggerState, const Symbol& name);
    // Puts camera directly below the first entry of scene's default layer, quietly.
    static void InsertBelowTop(Camera* camera, Scene* scene);
    // The name of the first camera agent of the default layer that is neither blend camera.
    static Symbol FindRegularCameraName(Scene* scene);
    // The camera of an agent (object data of its root node under the empty name), or null.
    static Camera* CameraOf(Agent* agent);
};
