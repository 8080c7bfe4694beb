#include "GameEngine/Scene/SceneInstData.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"

#include <iterator>

namespace {

template <typename T>
void Bind(PropertySet& props, Scene* scene, const char* key, void (Scene::*setter)(T)) {
    props.AddKeyCallback(Symbol(key), MakeMethodDelegate(scene, setter), true);
}

struct KeyBinding {
    const char* mpKey;
    void (*mpBind)(PropertySet& props, Scene* scene, const char* key);
};

// The binding table, in registration (and first application) order.
constexpr KeyBinding kBindings[] = {
    {"Ambient Color",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetAmbientColor); }},
    {"Shadow Color", [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetShadowColor); }},
    {"Active Camera",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetActiveCameraKey); }},
    {"Scene Render Priority",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetRenderPriority); }},
    {"Scene Render Layer",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetRenderLayer); }},
    {"Exclude From Save Games",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetExcludeFromSaveGames); }},
    {"Scene Time Scale",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetTimeScale); }},
    {"Scene Input Enabled",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetInputEnabled); }},
    {"Scene Preloadable",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetPreloadable); }},
    {"Scene Preload Shaders",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetPreloadShaders); }},
    {"Frame Buffer Scale Override",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetFrameBufferScaleOverride); }},
    {"Frame Buffer Scale Factor",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetFrameBufferScaleFactor); }},
    {"Camera Cut Position Threshold",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetCameraCutPositionThreshold); }},
    {"Camera Cut Rotation Threshold",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetCameraCutRotationThreshold); }},
    {"Viewport Scissor Left",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetScissorLeft); }},
    {"Viewport Scissor Top",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetScissorTop); }},
    {"Viewport Scissor Right",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetScissorRight); }},
    {"Viewport Scissor Bottom",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetScissorBottom); }},
};

} // namespace

SceneInstData::SceneInstData(Agent* sceneAgent)
    : mpAgent(sceneAgent), mpScene(sceneAgent != nullptr ? sceneAgent->mpScene.Get() : nullptr) {
    PropertySet* props = mpAgent != nullptr ? mpAgent->GetAgentProps() : nullptr;
    if (props == nullptr || mpScene == nullptr) {
        return;
    }
    for (const KeyBinding& binding : kBindings) {
        binding.mpBind(*props, mpScene, binding.mpKey);
    }
    props->CallAllCallbacks(mpScene);
}

SceneInstData::~SceneInstData() {
    PropertySet* props = mpAgent != nullptr ? mpAgent->GetAgentProps() : nullptr;
    if (props != nullptr && mpScene != nullptr) {
        props->RemoveAllCallbacks(mpScene);
    }
    mpAgent = nullptr;
}

void SceneInstData::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    if (scene == nullptr || agent->mbReferenced || !AgentModuleRegistry::AgentHasModule(agent, moduleFile) ||
        scene->GetSceneAgent() != agent || !agent->mpNode) {
        return;
    }
    auto* data = new SceneInstData(agent);
    if (data != nullptr &&
        !agent->mpNode->AddObjData(GetMetaClassDescription<SceneInstData>(), Symbol(), data)) {
        delete data;
    }
}

int32_t SceneInstData::GetBoundKeyCount() {
    return static_cast<int32_t>(std::size(kBindings));
}

const char* SceneInstData::GetBoundKey(int32_t index) {
    return index >= 0 && index < GetBoundKeyCount() ? kBindings[index].mpKey : "";
}

void SceneInstData::DescribeMeta(MetaClassBuilder<SceneInstData>& meta) {
    meta.DefaultObjectFunctions();
}
