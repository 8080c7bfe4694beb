/*
 * Adds a further camera view to the frame for an agent that carries the viewport module.
 * CreateForAgent constructs the viewport, which links it into the scene's list, then Bind
 * registers the key callbacks and runs them so that the fields take the agent's values, and only
 * then does the node receive it. When the frame is built, WantsView and AddView both go through
 * ResolveCamera, which finds the camera by agent name and keeps it in a weak cache that
 * OnCameraName empties.
 */
#include "GameEngine/Camera/RenderObject_Viewport.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <new>
#include <type_traits>

RenderObject_Viewport::RenderObject_Viewport(Scene* scene) : mpScene(scene) {
    if (scene != nullptr) {
        scene->GetViewports().push_back(*this);
    }
}

RenderObject_Viewport::~RenderObject_Viewport() {
    // A viewport made without a scene was never linked. Erasing through the list, not just
    // unhooking, keeps its constant-time size right.
    if (ViewportListHook::is_linked() && mpScene) {
        RenderObject_Viewport::List& list = mpScene->GetViewports();
        list.erase(list.iterator_to(*this));
    }
    // The callbacks were registered with this object as their owner; one left behind would call
    // into a destroyed viewport.
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
        }
    }
    mpCamera = nullptr;
    mpAgent = nullptr;
    mpScene = nullptr;
}

void RenderObject_Viewport::BuildModuleDefaults(PropertySet& set) {
    VIEWPORT_KEYS(PROPERTY_KEY_DEFAULT)
}

bool RenderObject_Viewport::CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildModuleDefaults(set);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleViewport), set);
}

void RenderObject_Viewport::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // An agent whose node already has a viewport keeps it, so running this step again adds
    // nothing.
    if (agent == nullptr || !agent->mpNode || !AgentModuleRegistry::AgentHasModule(agent, moduleFile) ||
        agent->mpNode->GetObjData<RenderObject_Viewport>(Symbol(), false) != nullptr) {
        return;
    }
    auto* viewport = new RenderObject_Viewport(agent->mpScene.Get());
    if (viewport == nullptr) {
        return;
    }
    viewport->Bind(agent);
    // When the node does not take the viewport it is still owned here, and its destructor undoes
    // the list link and the callbacks made above.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Viewport>(), Symbol(), viewport)) {
        delete viewport;
    }
}

void RenderObject_Viewport::Bind(Agent* agent) {
    mpAgent = agent;
    PropertySet* agentProps = agent != nullptr ? agent->GetAgentProps() : nullptr;
    // The agent is kept even without a property set; the fields then stay as constructed.
    if (agentProps == nullptr) {
        return;
    }
    PropertySet& props = *agentProps;
    using V = RenderObject_Viewport;
    // Registration comes first because the call after it delivers the present values through these
    // callbacks.
    VIEWPORT_KEYS(PROPERTY_KEY_BIND)
    props.CallAllCallbacks(this);
}

void RenderObject_Viewport::Validate() const {
    ENGINE_VALIDATE_CHECK(!mpScene || ViewportListHook::is_linked(),
                          "a viewport is in its scene's viewport list");
}

void RenderObject_Viewport::OnCameraName(const Symbol& name) {
    // Setting the same name again keeps the resolved camera.
    if (name != mCameraName) {
        mCameraName = name;
        mpCamera = nullptr;
    }
}

Camera* RenderObject_Viewport::ResolveCamera() {
    if (Camera* cached = mpCamera.Get()) {
        return cached;
    }
    Scene* scene = mpScene.Get();
    Scene::AgentInfo* entry = scene != nullptr ? scene->FindAgentInfo(mCameraName) : nullptr;
    // Failure is not remembered, so an agent that appears later is found by a later call.
    if (entry == nullptr || entry->mpAgent == nullptr || !entry->mpAgent->mpNode) {
        return nullptr;
    }
    Camera* camera = entry->mpAgent->mpNode->GetObjData<Camera>(Symbol(), false);
    mpCamera = camera;
    return camera;
}

bool RenderObject_Viewport::WantsView() {
    // The camera comes last, so a hidden agent costs no lookup.
    return mpAgent && !mpAgent->mbHidden && ResolveCamera() != nullptr;
}

RenderSceneView* RenderObject_Viewport::AddView(LinearHeap& heap,
                                                const RenderSceneViewDescription& sceneView) {
    // Views live on the frame heap without destructor records: the heap's reset ends them.
    static_assert(std::is_trivially_destructible_v<RenderSceneView>);
    Camera* camera = ResolveCamera();
    if (camera == nullptr) {
        return nullptr;
    }
    // The caller's description stays untouched; only camera, kind and rectangle differ in the
    // copy. Visibility is not tested here but in WantsView.
    RenderSceneViewDescription description = sceneView;
    description.mpCamera = camera;
    description.mViewKind = eRenderViewKind_Viewport;
    description.mViewportScale = mViewportSize;
    description.mViewportOffset = mViewportOrigin;
    void* memory = heap.Alloc(sizeof(RenderSceneView), alignof(RenderSceneView));
    return memory != nullptr ? new (memory) RenderSceneView(heap, description) : nullptr;
}

void RenderObject_Viewport::DescribeMeta(MetaClassBuilder<RenderObject_Viewport>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&RenderObject_Viewport::mViewportOrigin>("mViewportOrigin")
        .Member<&RenderObject_Viewport::mViewportSize>("mViewportSize")
        .Member<&RenderObject_Viewport::mbViewportRelative>("mbViewportRelative")
        .Member<&RenderObject_Viewport::mCameraName>("mCameraName");
}
