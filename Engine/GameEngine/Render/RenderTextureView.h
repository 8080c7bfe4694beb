// RenderTextureView: a camera of a scene (its own or another open one) rendered each frame into
// a texture of its own, which a material then samples like any texture. The material layer
// creates one for a material whose render-texture properties are set; it lives on its scene's
// render-texture list. Frame building has it add its view to each frame (AddToFrame: a view
// of kind 5 through the main passes into the texture, before the scenes' main views), and the
// scene's end of frame takes it back to "not added".
//
// Invariants: from construction to Release the view is in its scene's render-texture list;
// mRenderTargetId is -1 outside the frame it was added to (then it names this frame's
// texture). The resolved camera is a cache, emptied when the camera dies or a name changes.
//
// Lifetime: owned by its material instance; holds its scene (Ptr) and its camera only weakly,
// so a destroyed camera is looked up again by name. Threads: main thread only.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/ScenePtrHooks.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

class RenderSceneView;
class RenderTargetRegistry;
class Scene;
struct RenderFrameBuildState;
struct SceneRenderRecord;

// The size of a render texture relative to the render-scaled viewport.
// The values of the reflected EnumRenderTextureResolution.
enum RenderTextureResolution : int32_t {
    eRenderTextureResolution_Small = 1,
    eRenderTextureResolution_Medium = 2,
    eRenderTextureResolution_Default = 3,
    eRenderTextureResolution_Ultra = 4,
};

// The ids of a render-texture view's targets in one frame: its texture and the intermediates
// its scene passes draw through, at full and at half size.
struct RenderTextureTargets {
    int32_t mTexture = -1;
    int32_t mDepth = -1;
    int32_t mDepthQuarter = -1;
    int32_t mGBuffer0 = -1;
    int32_t mGBuffer0Quarter = -1;
    int32_t mLinearDepth = -1;
    int32_t mLinearDepthQuarter = -1;
    int32_t mVelocity = -1;
    int32_t mVelocityQuarter = -1;
    int32_t mDeferredLight0 = -1;
    int32_t mDeferredLight0Quarter = -1;
    int32_t mDeferredLight1 = -1;
    int32_t mDeferredLight1Quarter = -1;
};

struct TagSceneRenderTextureList {};
using RenderTextureListHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneRenderTextureList>>;

class RenderTextureView : public RenderTextureListHook {
    // Blocks of the "RenderTexture" pool; new answers null when the pool has none left.
    ENGINE_POOLED_CLASS(RenderTextureView, eObjectPoolClass_RenderTexture)

public:
    using List = boost::intrusive::list<RenderTextureView, boost::intrusive::base_hook<RenderTextureListHook>,
                                        boost::intrusive::constant_time_size<true>>;

    // The smallest edge a render texture is made with.
    static constexpr int32_t kMinimumSize = 16;
    // The clear colour a view starts with: opaque black, the default of the material keys.
    static constexpr Color kDefaultClearColor{0.0f, 0.0f, 0.0f, 1.0f};

    // Joins scene's render-texture list (target id -1, resolution Default).
    explicit RenderTextureView(Scene* scene);
    RenderTextureView(const RenderTextureView&) = delete;
    RenderTextureView& operator=(const RenderTextureView&) = delete;
    ~RenderTextureView() { Release(); }

    // Leaves the scene's list, drops the camera and the scene. Safe to call twice.
    void Release();
    // Called by the scene while it is destroyed, after it unlinked this view: drops the scene
    // and the camera, so a view that outlives its scene never reaches the gone scene.
    void OnSceneDestroyed();

    // A changed name is stored and the cached camera dropped, so the next frame looks it up.
    void SetSceneName(const Symbol& name);
    void SetCameraName(const Symbol& name);
    void SetResolution(int32_t resolution) { mResolution = resolution; }
    void SetClearColor(const Color& color) { mClearColor = color; }

    // 0.25 for Small, 0.5 for Medium, 1.5 for Ultra, 1.0 for any other value.
    static float GetResolutionFactor(int32_t resolution);
    // The texture size for a render-scaled viewport of scaledWidth x scaledHeight: each edge
    // times the resolution factor, truncated, and at least kMinimumSize.
    static void ComputeTargetSize(int32_t scaledWidth, int32_t scaledHeight, int32_t resolution,
                                  int32_t& width, int32_t& height);

    // The camera rendered: the cached one while it lives, else the Camera of the agent named
    // by the camera name found in searchScene (the global agent set included), then cached.
    // Null when there is none; nothing is rendered then.
    Camera* FindCamera(Scene* searchScene);

    // Marks this frame's view as read by a material and returns the address of the target id
    // (-1 when the view was not added this frame: no texture).
    int32_t* UseTarget();
    // Allocates and names this frame's intermediates (width x height and half that) and then
    // the texture itself (width x height, one mip, format 10, the clear colour) in registry,
    // their ids in out. The view's render target id is left as it was (SetFrameTarget takes
    // it once the view is made). False when the frame heap ran out.
    bool AllocateFrameTargets(RenderTargetRegistry& registry, int32_t width, int32_t height,
                              RenderTextureTargets& out);
    // Records this frame's view and texture id (frame building, once per frame).
    void SetFrameTarget(RenderSceneView* view, int32_t renderTargetId);
    // Adds this view to the frame being built, for record (the owning scene's record): the
    // record drawn is record itself with an empty scene name, else the first of the frame's
    // records of that scene (hidden ones included). With its camera found, the drawn record
    // takes the camera when it has none and gets its render scene; a view of kind 5 is
    // appended to the frame and assigned to the record's visible objects (becoming its first
    // view when it has none) and the main passes added at the texture's size. The targets are
    // allocated before anything else changes, so a failed allocation leaves the record and the
    // frame as they were. Nothing when no record or camera is found, when the view was added
    // this frame already, or when the frame's memory ran out. True when a view was added.
    bool AddToFrame(RenderFrameBuildState& state, SceneRenderRecord& record);
    // Back to "not added": no frame view, target id -1.
    void EndFrame();

    Scene* GetScene() const { return mpScene.Get(); }
    Camera* GetCachedCamera() const { return mpCamera.Get(); }
    const Symbol& GetSceneName() const { return mSceneName; }
    const Symbol& GetCameraName() const { return mCameraName; }
    int32_t GetResolution() const { return mResolution; }
    const Color& GetClearColor() const { return mClearColor; }
    RenderSceneView* GetFrameView() const { return mpFrameView; }
    int32_t GetRenderTargetId() const { return mRenderTargetId; }
    // Whether a material read this frame's texture since it was added.
    bool IsTargetUsed() const { return mbTargetUsed; }

private:
    // The record drawn: the owning scene's with an empty scene name, else the first record of
    // the named scene; null when there is none.
    SceneRenderRecord* ChooseRecord(RenderFrameBuildState& state, SceneRenderRecord& record) const;

    RenderSceneView* mpFrameView = nullptr;
    int32_t mRenderTargetId = -1;
    bool mbTargetUsed = false;
    Ptr<Scene> mpScene;
    WeakPtr<Camera> mpCamera;
    // Empty: the owning scene.
    Symbol mSceneName;
    // The agent whose camera is rendered.
    Symbol mCameraName;
    Color mClearColor = kDefaultClearColor;
    int32_t mResolution = eRenderTextureResolution_Default;
};

// Every render-texture view of record's scene adds its view to the frame (frame building's
// render-to-texture step, for each visible record; installed with the engine's hooks).
void RenderAddRenderTextureViews(RenderFrameBuildState& state, SceneRenderRecord& record);
