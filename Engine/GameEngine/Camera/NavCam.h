// NavCam: the navigation camera. A camera agent whose property set inherits both
// "module_nav_cam.prop" and "module_camera.prop" gets one as object data of its node; it moves
// and turns the camera by itself, to look at a target, orbit it, follow a camera path kept in an
// animation, take the agent's start location from the scene, or frame a conversation.
//
// The NavCam is an Animation the camera agent plays on itself under an internal looping
// controller of priority -1000 (so any chore or animation that animates the camera overrides
// it). It holds two values: the agent transform, and the camera's "Field of View" (weighted 0
// unless the navigation animation carries a field of view). Each frame UpdateAll decides the
// goal transform and field of view, damps part of the way there and writes the result into the
// two values, which the agent's mixers carry to the node and the camera. The camera only starts
// to move when its target leaves the central zone of the screen, and keeps moving until
// position, rotation and field of view have settled; a pending snap places it at once.
//
// Every setting is a key of the camera agent's property set; the NavCam registers one key
// callback per key when it is attached (SetAgent) and takes the agent's values at once.
//
// Invariants: every NavCam made by the default constructor is in one global list (UpdateAll
// walks it from the oldest) until it is destroyed; mpTransformValue and mpFOVValue are values
// of the animation (owned by mValues); attached means mpAgent set, the internal controller
// made and the key callbacks registered, detached means none of these.
//
// Lifetime: object data of the camera agent's root node under the empty Symbol, made by
// CreateForAgent, destroyed with the node's object data; objects come from the "NavCam" pool.
// The NavCam holds the agent (Ptr) and its target weakly; the Camera it frames with is the
// agent's own object data and is not held. Threads: main thread only.
#pragma once

#include "Animation/AnimationValueNames.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "GameEngine/Camera/NavCamContributionValue.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EnumDescriptions.h"

#include <cstdint>

class Camera;
class ResourceConcreteLocation;
template <typename T>
class SingleValue;

class NavCam : public Animation {
    ENGINE_POOLED_CLASS(NavCam, eObjectPoolClass_NavCam)

public:
    using EnumMode = NavCamEnumMode;
    // The modes, from the rows of the reflected NavCamEnumMode.
    enum Mode : int32_t { NAV_CAM_MODE_ROWS(META_ENUMERATOR) };

    // Bits of mOrbitLimitFlags.
    enum : uint32_t {
        eOrbitLimit_Min = 0x1,     // a minimum orbit has been received
        eOrbitLimit_Max = 0x2,     // a maximum orbit has been received
        eOrbitLimit_Applied = 0x4, // the orbit position has been applied under both
    };

    // The module keys (CameraKeys.h).
    PROPERTY_KEY_MEMBERS(NAV_CAM_KEYS, "NavCam")
    // The name under which animated values drive an agent's own node transform.
    static constexpr uint64_t kAgentTransformChannel = AnimationValueNames::kAgentTransform.GetCRC();
    static constexpr const char* kControllerSuffix = " - Internal NavCam controller";
    static constexpr int32_t kControllerPriority = -1000;

    // Joins the global list; the two values are made and added, the fields take their
    // initial values.
    NavCam();
    // A copy has the source's settings, target names and flags and owns values of its own
    // (copies of the source's); it has no agent, controller, target or animation and is in no
    // list, so it never touches what the source is attached to.
    NavCam(const NavCam& other);
    NavCam& operator=(const NavCam&) = delete;
    // Drops the navigation animation, detaches (kills the controller, removes the key
    // callbacks) and leaves the global list.
    ~NavCam() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // Builds "module_nav_cam.prop" and stores it in location.
    static bool CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    static void BuildModuleDefaults(PropertySet& set);
    // The module's object-data step: for an agent inheriting both the navigation camera and the
    // camera modules, a Mover and an AnimationManager (made when missing), then a NavCam hung
    // on the node and attached. An agent that already has one keeps it.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The navigation camera of agent's node (the NavCam under the empty Symbol), or null.
    static NavCam* Find(Agent* agent);
    // Checks the invariants above (validating builds only, Check.h): a listed NavCam is linked
    // both ways, its two values are the animation's own, a controller exists only while
    // attached and exists whenever the agent has a node.
    void Validate() const;
    // Validate on every NavCam of the global list, walked from the oldest: the per-frame
    // check's walk.
    static void ValidateAll();

    // Attaches to agent, or with null detaches (see the class comment).
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    // Chooses the navigation animation; the camera counts as moving afterwards when one was
    // found.
    void SetNavCamAnim(const AnimOrChore& value);
    // Key callbacks with logic: the orbit position is clamped to the limits once both are
    // known (until then it waits); the animation time is clamped to [0, controller length].
    void SetOrbitPos(const Polar& position);
    void SetAnimationTime(float time);

    // The camera framing is judged with: the agent's own Camera, else the target's view camera.
    Camera* GetCamera();
    // Stores settle as the pending snap; with true, updates at once.
    void Settle(bool settle);
    // Every navigation camera snaps at its next update; the frame in which they jump is not
    // shown (the render skip count is raised to at least 1). Chores flagged to reset the
    // navigation cameras call it when they end.
    static void ResetAll();
    // The frame stage: every NavCam, oldest first.
    static void UpdateAll();
    // One camera's update, with this frame's delta.
    void Update();
    // The update with the frame delta given (seconds): the single place a camera moves.
    void UpdateBy(float frameDelta);
    // The navigation animation's time whose camera frames target best, within
    // [mMinAnimationTime, mMaxAnimationTime]; 0 without a target or an animation.
    float FindBestAnimationTime(const Vector3& target);

    static NavCam* GetFirst() { return sFirst; }
    NavCam* GetNextInList() const { return mpNextInList; }
    static int32_t GetCount() { return sCount; }
    const Ptr<PlaybackController>& GetController() const { return mpController; }
    SingleValue<Transform>* GetTransformValue() const { return mpTransformValue; }
    SingleContributionValue<float>* GetFOVValue() const { return mpFOVValue; }
    Animation* GetNavAnimation() const { return mpNavAnimation; }

    static void DescribeMeta(MetaClassBuilder<NavCam>& meta);

    // --- Fields (the reflected ones are listed by DescribeMeta). ---
    Ptr<Agent> mpAgent;
    EnumMode mMode;
    Vector3 mHomePos;
    bool mbTargetResolved = false;
    String mTargetAgentName;
    String mTargetNodeName;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    Camera* mpCamera = nullptr;
    DCArray<String> mStringList;
    bool mbUpdateWhenInactive = false;
    bool mbResetOnActivate = true;
    bool mbSnapPending = true;
    bool mbMoving = false;
    AnimOrChore mhNavCamAnim;
    float mAnimationTime = 0.0f;
    float mMinAnimationTime = 0.0f;
    float mMaxAnimationTime = 1000.0f;
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    bool mbPaused = false;
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    Polar mOrbitPos{1.0f, 0.0f, 0.0f};
    Polar mOrbitMax{1.0f, 0.0f, 0.0f};
    Polar mOrbitMin{1.0f, 0.0f, 0.0f};
    bool mbOrbitRelative = false;
    String mConversationAnchorName;
    float mConversationDistance = 2.0f;
    uint32_t mOrbitLimitFlags = 0;
    Polar mPendingOrbitPos{1.0f, 0.0f, 0.0f};

private:
    // Key callbacks that only store.
    void OnMode(const EnumMode& mode) { mMode = mode; }
    void OnHome(const Vector3& home) { mHomePos = home; }
    void OnHorizontalTrigger(float value) { mHorizontalTriggerPercentage = value; }
    void OnVerticalTrigger(float value) { mVerticalTriggerPercentage = value; }
    void OnTargetAgent(const String& name);
    void OnTargetNode(const String& name);
    void OnTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void OnOrbitMin(const Polar& limit);
    void OnOrbitMax(const Polar& limit);
    void OnMinAnimationTime(float value) { mMinAnimationTime = value; }
    void OnMaxAnimationTime(float value) { mMaxAnimationTime = value; }
    void OnDampen(float value) { mDampenValue = value; }
    void OnPaused(bool paused) { mbPaused = paused; }
    void OnStringList(const DCArray<String>& list) { mStringList = list; }
    void OnResetOnActivate(bool reset);
    void OnOrbitRelative(bool relative) { mbOrbitRelative = relative; }
    void OnConversationAnchor(const String& name) { mConversationAnchorName = name; }
    void OnConversationDistance(float distance) { mConversationDistance = distance; }
    void OnUpdateWhenInactive(bool update) { mbUpdateWhenInactive = update; }
    void RegisterKeyCallbacks(PropertySet& props);

    struct Goal;
    // UpdateBy's phases. The point looked at (the target agent's look node, offset), with
    // targetAgent set to the target or null without one.
    Vector3 FindTargetPoint(Agent** targetAgent);
    // Plays the internal controller as the mode asks (an animated mode sets its time and the
    // agent's "animation time" key); false when a time-driven mode has no animation to play.
    // forceMove is set where the camera moves whether or not the target left the central zone.
    bool PlayNavAnimation(int32_t mode, const Vector3& targetPoint, bool* forceMove);
    // The field of view to move toward: the camera's, or the navigation animation's mixed in.
    float FindGoalFieldOfView();
    // The transform to move toward, by mode.
    Goal FindGoal(int32_t mode, const Vector3& targetPoint, const Agent* target);
    // Damps part of the way to the goal, writes the two animation values and decides whether
    // the camera is still moving.
    void MoveTowardGoal(int32_t mode, float frameDelta, const Camera* camera, const Vector3& targetPoint,
                        const Agent* target, const Goal& found, float goalFieldOfView);
    // A snap: the agent's animation and mover take the new transform at once.
    void FlushSnap();

    // The field of view of a camera (mHFOV x mHFOVScale).
    static float FieldOfViewOf(const Camera* camera);
    // The world rotation the camera node would have at world position from, looking at to;
    // the node is not changed.
    Quaternion LookAtRotation(const Vector3& from, const Vector3& to);
    // The navigation animation's transform value at the controller's current time (absolute part
    // composed with the additive part).
    Transform SampleAnimTransform(float time);

    NavCam* mpPrevInList = nullptr;
    NavCam* mpNextInList = nullptr;
    bool mbLinked = false;
    Ptr<PlaybackController> mpController;
    SingleValue<Transform>* mpTransformValue = nullptr;
    SingleContributionValue<float>* mpFOVValue = nullptr;
    // Held loaded by mhNavCamAnim's lock.
    Animation* mpNavAnimation = nullptr;
    AnimationValueInterfaceBase* mpAnimTransformValue = nullptr;
    AnimationValueInterfaceBase* mpAnimFOVValue = nullptr;

    static NavCam* sFirst;
    static NavCam* sLast;
    // The camera UpdateAll visits next (null outside it); a camera destroyed meanwhile moves it on.
    static NavCam* sUpdateNext;
    static int32_t sCount;
};

ENGINE_TYPE_NAME(NavCam);
