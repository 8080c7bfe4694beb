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

// Binds only when the set or a parent holds the key now: a key added later is never followed.
template <typename T>
void BindIfPresent(PropertySet& props, Scene* scene, const char* key, void (Scene::*setter)(T)) {
    if (props.ExistKey(Symbol(key), true)) {
        Bind(props, scene, key, setter);
    }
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
    {"Walk Boxes", [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetWalkBoxes); }},
    {"Footstep Walk Boxes",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetFootstepWalkBoxes); }},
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
    // Audio settings (SceneAudio.cpp): bound only when present, but for the event banks.
    {"Scene Audio: Listener",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioListener); }},
    {"Scene Audio: Player Origin",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioPlayerOrigin); }},
    {"Scene Audio: Master",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioMasterVolume); }},
    {"Scene Audio: Voice",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioVoiceVolume); }},
    {"Scene Audio: SFX",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioSfxVolume); }},
    {"Scene Audio: Music",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioMusicVolume); }},
    {"Scene Audio: Ambient",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioAmbientVolume); }},
    {"Scene Audio: Snapshot Suite",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioSnapshotSuite); }},
    {"Scene Audio: Reverb Definition",
     [](PropertySet& p, Scene* s, const char* k) {
         BindIfPresent(p, s, k, &Scene::SetAudioReverbDefinition);
     }},
    {"Scene Audio Reverb",
     [](PropertySet& p, Scene* s, const char* k) { BindIfPresent(p, s, k, &Scene::SetAudioReverbPreset); }},
    {"Scene Audio Event Banks",
     [](PropertySet& p, Scene* s, const char* k) { Bind(p, s, k, &Scene::SetAudioEventBanks); }},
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
