// RenderObject_Viewport: a second view of a scene on screen (picture in picture). An agent
// whose property set inherits "module_viewport.prop" carries one as object data of its node;
// it sits in its scene's viewport list, and when the frame is built the viewport of a visible
// agent adds a view of the camera of the agent named mCameraName, in its rectangle.
//
// Invariant: from construction to destruction the viewport is in its scene's viewport list;
// once bound it owns one key callback per module key on its agent's property set. The
// resolved camera is a cache: emptied when the camera dies or mCameraName changes.
//
// Lifetime: owned by the agent node's object data; the scene outlives it.
// Threads: main thread only.
#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

class Agent;
class LinearHeap;
class RenderSceneView;
struct RenderSceneViewDescription;
class Scene;
class ResourceConcreteLocation;

struct TagSceneViewportList {};
using ViewportListHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneViewportList>>;

class RenderObject_Viewport : public ViewportListHook {
public:
    using List = boost::intrusive::list<RenderObject_Viewport, boost::intrusive::base_hook<ViewportListHook>,
                                        boost::intrusive::constant_time_size<true>>;

    // The module keys (known by their hashes only).
    PROPERTY_KEY_MEMBERS(VIEWPORT_KEYS, "viewport")

    RenderObject_Viewport() = default;
    // Joins scene's viewport list.
    explicit RenderObject_Viewport(Scene* scene);
    RenderObject_Viewport(const RenderObject_Viewport&) = delete;
    RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;
    // Leaves the list, removes the key callbacks, drops the camera and the agent.
    ~RenderObject_Viewport();

    // Builds "module_viewport.prop" and stores it in location.
    static bool CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    static void BuildModuleDefaults(PropertySet& set);
    // The module's object-data step: a viewport for an agent inheriting moduleFile that has
    // none yet.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile);

    // Takes the agent, registers the key callbacks and applies the current values.
    void Bind(Agent* agent);
    // Checks the invariant above (validating builds only, Check.h): a viewport with a scene is
    // in that scene's viewport list.
    void Validate() const;
    // The camera drawing into the viewport: the cached one, else the Camera of the agent named
    // mCameraName in the viewport's scene (then cached); null when there is none.
    Camera* ResolveCamera();
    // Whether the frame adds a view for this viewport: its agent is visible and its camera
    // resolves.
    bool WantsView();

    // The frame's view of this viewport: a view of kind 6 on heap for the resolved camera, with
    // sceneView's parameters (the scene's view data for that camera) and this viewport's
    // rectangle (scale mViewportSize, offset mViewportOrigin). Null, adding nothing, when the
    // camera does not resolve or the heap has no memory.
    RenderSceneView* AddView(LinearHeap& heap, const RenderSceneViewDescription& sceneView);

    void OnOrigin(const Vector2& origin) { mViewportOrigin = origin; }
    void OnSize(const Vector2& size) { mViewportSize = size; }
    void OnCameraName(const Symbol& name);
    void OnRelative(bool relative) { mbViewportRelative = relative; }

    Scene* GetScene() const { return mpScene.Get(); }
    Agent* GetAgent() const { return mpAgent.Get(); }
    Camera* GetCachedCamera() const { return mpCamera.Get(); }

    static void DescribeMeta(MetaClassBuilder<RenderObject_Viewport>& meta);

    Vector2 mViewportOrigin;
    Vector2 mViewportSize;
    bool mbViewportRelative = true;
    Symbol mCameraName;
    // The renderer's state word.
    uint32_t mRenderState = 0;

private:
    Ptr<Scene> mpScene;
    Ptr<Agent> mpAgent;
    WeakPtr<Camera> mpCamera;
};

ENGINE_TYPE_NAME(RenderObject_Viewport);
