// Camera: the view of a scene. Every agent whose property set inherits "module_camera.prop"
// carries one, as object data of its root node under the empty name; it follows the agent's
// node, takes its lens, clipping, depth-of-field, screen-effect and audio settings from the
// agent's property keys, and caches the view and projection matrices and the frustum that
// rendering and the screen mappings read. The same class serves as a bare view for rendering
// work without an agent: such a camera is set up with the direct setters and never attached.
//
// Invariants:
// - An attached camera (one given an agent with a scene by SetAgent) is in the global camera
//   list and its scene's camera list, listens to its agent's node and owns key callbacks on
//   the agent's property set, until it is destroyed. A bare camera or a copy is in no list,
//   listens to nothing and owns no callbacks; its destructor touches nothing outside itself.
// - Each cache (world, view, projection matrix, frustum) is valid while its dirty flag is
//   clear; whatever changes an input of a cache sets the flag, and only the rebuild clears it.
// - mFXRadialBlurInnerRadius < mFXRadialBlurOuterRadius once set through the keys.
//
// An agent without a scene gets a camera that listens and is listed globally but is in no
// scene's list and skips every scene step (push, pop, colour hand-over).
//
// Lifetime: an agent camera is owned by its node's object data and dies with it; the camera
// holds its agent and scene through non-counting Ptr, and the override agents weakly.
// Threads: main thread only; the global list and the caches are not locked.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "GameEngine/Camera/Frustum.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/SoundEventName.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Sound/SoundReverbDefinition.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

class Agent;
class K4Texture;
class Scene;
class ResourceConcreteLocation;

struct TagCameraGlobalList {};
struct TagCameraSceneList {};
// Safe-mode hooks: is_linked() tells the destructor which lists the camera is really in.
using CameraGlobalHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagCameraGlobalList>>;
using CameraSceneHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagCameraSceneList>>;

class Camera : public WeakPointerID, public NodeListener, public CameraGlobalHook, public CameraSceneHook {
public:
    using GlobalList = boost::intrusive::list<Camera, boost::intrusive::base_hook<CameraGlobalHook>,
                                              boost::intrusive::constant_time_size<true>>;
    using SceneList = boost::intrusive::list<Camera, boost::intrusive::base_hook<CameraSceneHook>,
                                             boost::intrusive::constant_time_size<true>>;

    // The agent's keys (CameraKeys.h).
    PROPERTY_KEY_MEMBERS(CAMERA_KEYS, "Camera")

    Camera();
    // A bare copy: the settings, caches, agent and scene pointers, but its own weak identity,
    // in no list, listening to nothing, owning no callbacks.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;
    ~Camera() override;

    // --- Module and attachment ---
    // The camera module's object-data step: a camera for an agent inheriting moduleFile.
    static void CreateCameraObjData(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Builds "module_camera.prop" (the module defaults) and stores it in location.
    static bool RegisterCameraModule(const Ptr<ResourceConcreteLocation>& location);
    // Fills set with the module defaults, in table order.
    static void BuildModuleDefaults(PropertySet& set);
    // Attaches to agent (once, right after construction); null leaves a bare camera.
    void SetAgent(Agent* agent);
    // Checks the invariants above that can be seen from the camera (validating builds only,
    // Check.h): an attached camera is listed globally (and in its scene's list when it has a
    // scene), a bare one in no list; the radial blur's radii are ordered; a built frustum has
    // six planes.
    void Validate() const;
    // Validate on every camera of the global list: the per-frame check's walk.
    static void ValidateAll();
    Agent* GetAgent() const { return mpAgent.Get(); }
    Scene* GetScene() const { return mpScene.Get(); }
    // The scene tells the camera that it became (or stopped being) its active camera.
    void SetSceneActive(Scene* scene, bool active);
    bool IsSceneActive() const { return mbSceneActive; }
    bool IsPushed() const { return mbPushed; }
    // Makes this camera the only camera of its scene's default layer.
    void SetSceneCamera();
    // Marks every attached camera's frustum and projection dirty.
    static void InvalidateAll();
    static const GlobalList& GetGlobalList();
    bool IsAgentExcluded(const Symbol& name) const;

    // --- Node listener ---
    void NodeInvalidate(Node* source) override;

    // --- Matrices and frustum ---
    const Matrix4& GetWorldMatrix();
    void RefreshWorldMatrix();
    const Matrix4& GetViewMatrix();
    const Matrix4& GetProjectionMatrix();
    const Frustum& GetFrustum();
    void ComputeProjection(Matrix4& out, float nearClip, float farClip, bool reversed);
    void GetStandardProjection(Matrix4& out) { ComputeProjection(out, mNearClip, mFarClip, false); }
    void GetViewRotationMatrix(Matrix4& out);
    Vector3 GetWorldForward();
    Vector3 GetWorldUp();
    void GetFrustumCorners(Vector3 out[8], float nearClip, float farClip);
    void GetViewFrustumCorners(Vector3 out[8], float nearClip, float farClip);
    float GetDepthForDistance(float distance);
    float GetFieldOfViewRadians(float& horizontal, float& vertical);
    float GetAspectRatio() const;
    bool IsReverseDepth() const;

    // --- Visibility ---
    // Whether the box, placed by the transform and scaled, reaches into the view volume (no
    // frustum plane has all eight corners behind it). IsBoxVisible answers true for every box
    // while the camera does not cull objects.
    bool IsBoxInView(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    // The same for a box placed by a local-to-world matrix (row vectors, translation in row 3).
    bool IsBoxInView(const BoundingBox& box, const Matrix4& localToWorld);
    // The test itself against any frustum (at most its first six planes): false when one plane
    // has all eight corners of the placed box outside it; a corner is inside only strictly in
    // front of the plane (n . c + d > 0), so a box touching a plane from outside is not in view.
    static bool IsBoxInFrustum(const BoundingBox& box, const Matrix4& localToWorld, const Frustum& frustum);
    bool IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    bool IsBoxInside(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    bool IsSphereVisible(const Sphere& sphere, const Transform& transform, const Vector3& scale);
    bool IsPointVisible(const Vector3& point);

    // --- Direct setters ---
    void SetFieldOfView(float degrees);
    void SetFieldOfViewScale(float scale);
    void SetAspectRatio(float aspect);
    void SetNearClip(float nearClip);
    void SetFarClip(float farClip);
    float GetFarClip() const { return mFarClip; }
    float GetNearClip() const { return mNearClip; }
    // The exposure value (stops) of "Exposure".
    float GetExposure() const { return mExposure; }
    void SetAllowReverseDepth(bool allow);
    // Note the order: top before bottom.
    void SetOrthographic(float left, float right, float top, float bottom, float nearClip, float farClip);
    void SetWorldMatrix(const Matrix4& world);
    void SetViewMatrix(const Matrix4& view);
    void SetProjectionMatrix(const Matrix4& projection);

    // --- Placing (through the agent's node when attached) ---
    void SetWorldPosition(const Vector3& position);
    void LookAt(const Vector3& target);
    void SetPositionAndTarget(const Vector3& position, const Vector3& target);
    void SetWorldTransform(const Transform& transform);
    // Makes this camera's agent a frozen copy of source's view: the world transform and the
    // sixteen keys camera blends interpolate (each a float of source's transient set, copied
    // into the own agent's transient set), then runs the pending key callbacks. Nothing for a
    // bare camera or a source without a node.
    void CaptureFrom(Agent* source);
    void SetWorldRotation(const Quaternion& rotation);

    // --- Screen mapping (viewport pixels and normalised positions, (0, 0) top left) ---
    Vector3 WorldToScreen(const Vector3& point);
    Vector3 WorldToScreenGuarded(const Vector3& point);
    Vector3 ScreenToWorld(float x, float y, float depth);
    Vector3 PixelToWorld(int32_t px, int32_t py, float depth);
    Vector3 PixelToWorldOnNearPlane(int32_t px, int32_t py) { return PixelToWorld(px, py, mNearClip); }
    Vector3 PixelToWorldDirection(int32_t px, int32_t py);
    Vector3 WindowPixelToWorldDirection(int32_t px, int32_t py);
    static Vector2 WindowToViewportPixel(const Vector2& window);
    static Vector2 ScreenToPixel(const Vector2& normalised);
    float GetPixelScale(const Vector3& point);
    float GetPixelScaleClamped(const Vector3& point, float maxDistance, float minDistance);
    float GetPixelScaleMinDistance(const Vector3& point, float minDistance);
    float GetPixelScaleForWidth(float n);

    // --- Lens kit ---
    bool ApplyLensKit();

    // --- Read side ---
    void GetDepthOfFieldParameters(float& far, float& near, float& farRamp, float& nearRamp, float& farMax,
                                   float& nearMax, float& debug, float& coverageBoost) const;
    void ConsumeDelayMotionBlur();
    Agent* GetAudioListenerOverrideAgent();
    Agent* GetAudioPlayerOriginOverrideAgent();
    const SoundEventName<1>& GetAudioReverbEventSnapshotOverride() const {
        return mAudioReverbEventSnapshotOverride;
    }
    // "Audio Reverb Override": the reverb definition this camera imposes on its scene (empty:
    // none). Bound only when the agent's set or a parent held the key at attachment.
    const Handle<SoundReverbDefinition>& GetAudioReverbOverride() const { return mhAudioReverbOverride; }
    const Vector3& GetBokehAberrationOffsetsX() const { return mBokehAberrationOffsetsX; }
    const Vector3& GetBokehAberrationOffsetsY() const { return mBokehAberrationOffsetsY; }
    const Color& GetFXRadialBlurTint() const { return mFXRadialBlurTint; }
    const Set<Symbol>& GetExcludeAgents() const { return mExcludeAgents; }

    // --- Key callbacks (registered on the agent's property set by SetAgent) ---
    void OnCameraPush(bool push);
    void OnCullObjects(bool cull) { mbCullObjects = cull; }
    void OnExposure(float value) { mExposure = value; }
    void OnExcludeAgents(const Set<Symbol>& agents);
    void OnDOFEnabled(bool on) { mbDOFEnabled = on; }
    void OnUseHQDOF(bool on) { mUseHQDOF = on; }
    void OnDOFNear(float value) { mDOFNear = value; }
    void OnDOFFar(float value) { mDOFFar = value; }
    void OnDOFNearRamp(float value) { mDOFNearRamp = value; }
    void OnDOFFarRamp(float value) { mDOFFarRamp = value; }
    void OnDOFNearMax(float value) { mDOFNearMax = value; }
    void OnDOFFarMax(float value) { mDOFFarMax = value; }
    void OnDOFDebug(float value) { mDOFDebug = value; }
    void OnDOFCoverageBoost(float value) { mDOFCoverageBoost = value; }
    void OnUseBokeh(bool on) { mUseBokeh = on; }
    void OnBokehPatternTexture(Handle<K4Texture> texture);
    void OnBokehBrightnessDeltaThreshold(float value) { mBokehBrightnessDeltaThreshold = value; }
    void OnBokehBrightnessThreshold(float value) { mBokehBrightnessThreshold = value; }
    void OnBokehBlurThreshold(float value) { mBokehBlurThreshold = value; }
    void OnBokehMinSize(float value) { mBokehMinSize = value; }
    void OnBokehMaxSize(float value) { mBokehMaxSize = value; }
    void OnBokehFalloff(float value) { mBokehFalloff = value; }
    void OnBokehAberrationOffsetsX(const Vector3& value) { mBokehAberrationOffsetsX = value; }
    void OnBokehAberrationOffsetsY(const Vector3& value) { mBokehAberrationOffsetsY = value; }
    void OnMaxBokehBufferAmount(float value);
    void OnFXColorActive(bool on);
    void OnFXColor(const Color& color);
    void OnFXColorOpacity(float opacity);
    void OnFXLevelsActive(bool on) { mFXLevelsActive = on; }
    void OnFXLevelsBlack(float value) { mFXLevelsBlack = value; }
    void OnFXLevelsWhite(float value) { mFXLevelsWhite = value; }
    void OnFXLevelsIntensity(float value) { mFXLevelsIntensity = value; }
    void OnFXRadialBlurActive(bool on) { mFXRadialBlurActive = on; }
    void OnFXRadialBlurIntensity(float value);
    void OnFXRadialBlurInnerRadius(float value);
    void OnFXRadialBlurOuterRadius(float value);
    void OnFXRadialBlurTint(const Color& color) { mFXRadialBlurTint = color; }
    void OnFXRadialBlurTintIntensity(float value);
    void OnFXRadialBlurScale(float value);
    void OnFXMotionBlurActive(bool on) { mFXMotionBlurActive = on; }
    void OnFXMotionBlurIntensity(float value) { mFXMotionBlurIntensity = value; }
    void OnFXMotionBlurMovementThresholdActive(bool on) { mFXMotionBlurMovementThresholdActive = on; }
    void OnFXMotionBlurMovementThreshold(float value) { mFXMotionBlurMovementThreshold = value; }
    void OnFXMotionBlurRotationThresholdActive(bool on) { mFXMotionBlurRotationThresholdActive = on; }
    void OnFXMotionBlurRotationThreshold(float value) { mFXMotionBlurRotationThreshold = value; }
    void OnFXDelayMotionBlur(bool on) { mFXDelayMotionBlur = on; }
    void OnAudioListenerOverride(const String& name);
    void OnAudioPlayerOriginOverride(const String& name);
    void OnAudioReverbEventSnapshotOverride(const SoundEventName<1>& name);
    void OnAudioReverbOverride(const Handle<SoundReverbDefinition>& reverb) {
        mhAudioReverbOverride = reverb;
    }
    void OnLensKit(const Handle<PropertySet>& lensKit);

    static void DescribeMeta(MetaClassBuilder<Camera>& meta);

    // --- Settings (plain members; the renderer reads them directly) ---
    Ptr<Agent> mpAgent;
    Ptr<Scene> mpScene;
    Set<Symbol> mExcludeAgents;
    bool mbCullObjects = false;
    bool mbPushed = false;
    bool mbSceneActive = false;
    bool mbAllowReverseDepth = true;
    Frustum mFrustum;
    Matrix4 mWorldMatrix;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    bool mbWorldDirty = false;
    bool mbFrustumDirty = true;
    bool mbViewDirty = true;
    bool mbProjectionDirty = true;
    float mAspectRatio = 0.0f;
    float mHFOV = -1.0f;
    float mHFOVScale = 1.0f;
    float mFocalScale = 0.0f;
    float mNearClip = -1.0f;
    float mFarClip = -1.0f;
    bool mbOrthographic = false;
    float mOrthoLeft = 0.0f;
    float mOrthoRight = 1.0f;
    float mOrthoBottom = 0.0f;
    float mOrthoTop = 1.0f;
    float mOrthoNear = 0.0f;
    float mOrthoFar = 1.0f;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mFXColorActive = false;
    float mFXColorOpacity = 0.0f;
    float mExposure = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.0f;
    bool mFXMotionBlurActive = false;
    float mFXMotionBlurIntensity = 0.0f;
    bool mFXMotionBlurMovementThresholdActive = false;
    float mFXMotionBlurMovementThreshold = 0.0f;
    bool mFXMotionBlurRotationThresholdActive = false;
    float mFXMotionBlurRotationThreshold = 0.0f;
    bool mFXDelayMotionBlur = false;
    float mDOFNear = 2.0f;
    float mDOFFar = 4.0f;
    float mDOFNearRamp = 1.0f;
    float mDOFFarRamp = 4.0f;
    float mDOFNearMax = 1.0f;
    float mDOFFarMax = 1.0f;
    float mDOFDebug = 0.0f;
    float mDOFCoverageBoost = 0.0f;
    bool mbDOFEnabled = false;
    bool mUseHQDOF = true;
    bool mUseBokeh = false;
    // "Bokeh Pattern Texture": the shape bokeh highlights are drawn with (empty: the default).
    Handle<K4Texture> mhBokehPatternTexture;
    float mBokehBrightnessDeltaThreshold = 0.075f;
    float mBokehBrightnessThreshold = 0.25f;
    float mBokehBlurThreshold = 0.25f;
    float mBokehMinSize = 0.005f;
    float mBokehMaxSize = 0.025f;
    float mBokehFalloff = 0.7f;
    float mMaxBokehBufferVertexAmount = 0.0f;
    Vector3 mBokehAberrationOffsetsX;
    Vector3 mBokehAberrationOffsetsY;
    Symbol mAudioListenerOverride;
    Symbol mAudioPlayerOriginOverride;
    WeakPtr<Agent> mpAudioListenerOverrideAgent;
    WeakPtr<Agent> mpAudioPlayerOriginOverrideAgent;
    SoundEventName<1> mAudioReverbEventSnapshotOverride;
    Handle<SoundReverbDefinition> mhAudioReverbOverride;
    bool mbApplyingLensKit = false;

private:
    // Registers the key callbacks in their fixed order.
    void RegisterKeyCallbacks(PropertySet& props);
    Agent* FindOverrideAgent(const Symbol& name, WeakPtr<Agent>& cache);
    // The agent's node transform, recomputed when stale (identity without an agent).
    Transform GetNodeWorldTransform();
};

ENGINE_TYPE_NAME(Camera);
