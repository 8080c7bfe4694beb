// Scene: the camera list, the camera layers, the active camera and its hand-over, the "Active
// Camera" key, the colour overlay the active camera hands over; and the agent's view camera.
#include "GameEngine/Scene/Scene.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Camera/CameraValues.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Script/ScriptManager.h"

extern "C" {
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "lua.h"
}

#include <algorithm>
#include <vector>

namespace {

// The engine-wide mode value and the flag the layer operations read.
bool gCameraLayerModePreference = false;
// The bool engine preference that, when present, gives the mode value at every scene opening:
// true for one layer per creator, false (the default) for shared named layers.
bool gCameraLayerPerOwnerMode = false;

const char kChoreLayerName[] = "Chore";

Camera* CameraOf(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
}

} // namespace

// ==================================== Camera list ====================================

void Scene::GetCameraAgentNames(Set<String>& names) {
    const Handle<PropertySet> cameraModule(
        Symbol(ModulePropertyNames::GetText(ModulePropertyName::ModuleCamera)));
    for (AgentInfo& entry : mAgentList) {
        if (CameraOf(entry.mpAgent) != nullptr || entry.mAgentSceneProps.IsMyParent(cameraModule, true)) {
            names.insert(entry.mAgentName);
        }
    }
}

void Scene::AddCamera(Camera* camera) {
    if (camera != nullptr && !camera->CameraSceneHook::is_linked()) {
        mCameras.push_back(*camera);
    }
}

void Scene::RemoveCamera(Camera* camera) {
    if (camera != nullptr && camera->CameraSceneHook::is_linked()) {
        mCameras.erase(mCameras.iterator_to(*camera));
    }
}

// =================================== Camera layers ===================================

void Scene::SetCameraLayerModePreference(bool perOwner) {
    gCameraLayerModePreference = perOwner;
}

bool Scene::IsCameraLayerPerOwnerMode() {
    return gCameraLayerPerOwnerMode;
}

void Scene::CreateDefaultCameraLayer() {
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    if (const bool* perOwner = preferences != nullptr
                                   ? preferences->GetKeyValue<bool>(CameraKeys::kCameraLayersPerOwner, true)
                                   : nullptr) {
        gCameraLayerModePreference = *perOwner;
    }
    gCameraLayerPerOwnerMode = gCameraLayerModePreference;
    if (GetDefaultCameraLayer() != nullptr) {
        return;
    }
    if (auto* layer = new CameraLayer(this, mName, 0)) {
        mCameraLayers.push_back(*layer);
    }
}

void Scene::DestroyCameraLayers() {
    mCameraLayers.clear_and_dispose([](CameraLayer* layer) { delete layer; });
    mpActiveCamera = nullptr;
}

CameraLayer* Scene::GetDefaultCameraLayer() {
    return mCameraLayers.empty() ? nullptr : &mCameraLayers.back();
}

CameraLayer* Scene::CreateCameraLayer(const String& name, void* owner) {
    CameraLayer* layer = nullptr;
    if (!gCameraLayerPerOwnerMode) {
        for (CameraLayer& existing : mCameraLayers) {
            if (existing.GetName() == name) {
                layer = &existing;
                layer->SetOwnerOrCount(layer->GetOwnerOrCount() + 1);
                break;
            }
        }
    }
    if (layer == nullptr) {
        const uint64_t ownerOrCount = gCameraLayerPerOwnerMode ? reinterpret_cast<uintptr_t>(owner) : 1;
        layer = new CameraLayer(this, name, ownerOrCount);
        if (layer == nullptr) {
            return nullptr;
        }
        mCameraLayers.push_front(*layer);
    }
    Agent* sceneAgent = GetSceneAgent();
    if (name == kChoreLayerName && sceneAgent != nullptr) {
        if (PropertySet* props = sceneAgent->GetAgentProps()) {
            props->TouchKey(CameraKeys::kActiveCamera);
        }
    } else if (layer->GetTopCamera() != nullptr) {
        OnActiveCameraChanged();
    }
    return layer;
}

void Scene::RemoveCameraLayer(const String& name, void* owner) {
    Camera* active = GetActiveCamera();
    CameraLayer* found = nullptr;
    for (CameraLayer& layer : mCameraLayers) {
        if (layer.GetName() != name) {
            continue;
        }
        if (gCameraLayerPerOwnerMode && layer.GetOwnerOrCount() != reinterpret_cast<uintptr_t>(owner)) {
            continue;
        }
        found = &layer;
        break;
    }
    if (found == nullptr) {
        return;
    }
    if (!gCameraLayerPerOwnerMode && found->GetOwnerOrCount() > 1) {
        found->SetOwnerOrCount(found->GetOwnerOrCount() - 1);
        return;
    }
    const bool wasActive = active != nullptr && found->GetTopCamera() == active;
    mCameraLayers.erase(mCameraLayers.iterator_to(*found));
    delete found;
    if (wasActive) {
        OnActiveCameraChanged();
    }
    // The frame after a layer goes would show a camera mid-change: skip it.
    if (GameEngine::GetRenderSkipFrames() < 1) {
        GameEngine::SetRenderSkipFrames(1);
    }
}

void Scene::ActivateCamera(Camera* camera) {
    if (CameraLayer* layer = GetDefaultCameraLayer()) {
        layer->SetCamera(camera);
    }
}

void Scene::PushCamera(Camera* camera) {
    if (CameraLayer* layer = GetDefaultCameraLayer()) {
        layer->PushCamera(camera);
    }
}

void Scene::PopCamera(Camera* camera) {
    CameraLayer* layer = GetDefaultCameraLayer();
    if (layer == nullptr) {
        return;
    }
    if (camera != nullptr && camera == GetActiveCamera()) {
        layer->RemoveCamera(camera);
    } else {
        layer->RemoveCameraQuietly(camera);
    }
}

Camera* Scene::GetActiveCamera() {
    if (Camera* cached = mpActiveCamera.Get()) {
        return cached;
    }
    for (CameraLayer& layer : mCameraLayers) {
        if (Camera* camera = layer.GetTopCamera()) {
            mpActiveCamera = camera;
            return camera;
        }
    }
    return nullptr;
}

void Scene::OnActiveCameraChanged() {
    if (Camera* old = GetActiveCamera()) {
        old->SetSceneActive(this, false);
    }
    SetRenderDirty(eRenderDirty_Lighting, 1);
    // Cleared, the cache is filled again from the first layer with a live camera.
    mpActiveCamera = nullptr;
    Camera* camera = GetActiveCamera();
    if (camera == nullptr) {
        return;
    }
    // Weak, and the agent's name copied: the nested hand-over below and the callbacks run
    // script code, which may delete the camera's agent and with it the camera.
    WeakPtr<Camera> alive(camera);
    Agent* agent = camera->GetAgent();
    const bool hasAgent = agent != nullptr;
    const String agentName = hasAgent ? agent->mName : String();
    if (hasAgent && agent->mNameSymbol == CameraBlend::kChoreAgent) {
        AgentInfo* trigger = FindAgentInfo(CameraBlend::kTriggerAgent);
        // A trigger agent without a camera has nothing to remove; a null camera would match
        // the layer's dead entries instead.
        Camera* triggerCamera = trigger != nullptr ? CameraOf(trigger->mpAgent) : nullptr;
        CameraLayer* layer = GetDefaultCameraLayer();
        if (triggerCamera != nullptr && layer != nullptr) {
            layer->RemoveCamera(triggerCamera);
        }
        // The nested hand-over ran to its end; a camera it saw deleted is told nothing more.
        camera = alive.Get();
        if (camera == nullptr) {
            return;
        }
    }
    camera->SetSceneActive(this, true);

    lua_State* state = ScriptManager::GetState();
    if (state == nullptr || mCameraChangeCallbacks.empty() || !hasAgent) {
        return;
    }
    // A callback may add callbacks: the loop runs over a copy.
    const std::vector<CameraChangeCallback> callbacks = mCameraChangeCallbacks;
    for (const CameraChangeCallback& entry : callbacks) {
        if (entry.mFunctionName.empty()) {
            continue;
        }
        const int top = lua_gettop(state);
        // A raw look-up: this may run outside every protected call (a chore ending in the
        // frame), where a failing "__index" of the globals would end the process.
        int function = 0;
        if (ScriptManager::PushGlobalFunction(entry.mFunctionName, function) && lua_checkstack(state, 2)) {
            lua_pushlstring(state, agentName.c_str(), agentName.size());
            int argCount = 1;
            if (entry.mbPassSceneName) {
                lua_pushstring(state, mName.c_str());
                ++argCount;
            }
            ScriptManager::CallProtected(state, argCount, 0);
        }
        lua_settop(state, top);
    }
}

void Scene::SelectLayerCamera(const String& layerName, const String& agentName) {
    // The layers are chosen first: each SetCamera may run camera-change callbacks, which can
    // end a chore and so remove a layer (or close the scene). A chosen layer that is no longer
    // in the list is skipped.
    CameraLayer* defaultLayer = GetDefaultCameraLayer();
    std::vector<CameraLayer*> chosen;
    for (CameraLayer& layer : mCameraLayers) {
        if (!(agentName.empty() && &layer == defaultLayer) && layer.GetName() == layerName) {
            chosen.push_back(&layer);
        }
    }
    for (CameraLayer* layer : chosen) {
        const bool listed =
            std::any_of(mCameraLayers.begin(), mCameraLayers.end(),
                        [layer](const CameraLayer& candidate) { return &candidate == layer; });
        if (!listed) {
            continue;
        }
        AgentInfo* entry = FindAgentInfo(Symbol(agentName));
        layer->SetCamera(entry != nullptr ? CameraOf(entry->mpAgent) : nullptr);
    }
}

void Scene::SetActiveCameraKey(const String& value) {
    const uint64_t colon = value.Find(":");
    const char* text = value.c_str();
    const String afterColon = colon == String::npos ? value : String(text + colon + 1);
    String layerName;
    if (gCameraLayerPerOwnerMode) {
        layerName = colon == String::npos ? value : String(text, colon);
    } else {
        layerName = String(kChoreLayerName);
    }
    const String& agentName = afterColon;
    if (!layerName.empty()) {
        SelectLayerCamera(layerName, agentName);
    }
}

void Scene::AddCameraChangeCallback(const String& functionName, bool passSceneName) {
    CameraChangeCallback entry;
    entry.mFunctionName = functionName;
    entry.mbPassSceneName = passSceneName;
    mCameraChangeCallbacks.push_back(entry);
}

bool Scene::RemoveCameraChangeCallback(const String& functionName) {
    for (auto it = mCameraChangeCallbacks.begin(); it != mCameraChangeCallbacks.end(); ++it) {
        if (it->mFunctionName == functionName) {
            mCameraChangeCallbacks.erase(it);
            return true;
        }
    }
    return false;
}

// ================================== Colour overlay ==================================

void Scene::SetCameraColorOverride(bool active) {
    mbFXColorActive = active;
}

void Scene::SetCameraColorTint(const Color& color) {
    if (!CameraValues::Same(color, mFXColor)) {
        mFXColor = color;
    }
}

void Scene::SetCameraColorOpacity(float opacity) {
    if (!CameraValues::Same(opacity, mFXColorOpacity)) {
        mFXColorOpacity = opacity;
    }
}

// ================================ The agent's view camera ================================

Camera* Agent::GetViewCamera() {
    if (WeakPointerID* own = mViewCamera.Get()) {
        return static_cast<Camera*>(own);
    }
    return mpScene ? mpScene->GetActiveCamera() : nullptr;
}

void Agent::SetViewCamera(Camera* camera) {
    mViewCamera.Set(camera);
}

Agent* Scene::FindOrCreateCameraAgent(Scene* scene, const char* name) {
    if (scene == nullptr || name == nullptr) {
        return nullptr;
    }
    if (Agent* found = Agent::Find(Symbol(name), scene, false)) {
        return found;
    }
    const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Camera);
    Agent* agent = scene->CreateAgent(String(name), module, Vector3(), Quaternion::Identity, true, false,
                                      Map<String, String>());
    if (agent == nullptr) {
        return nullptr;
    }
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    const bool* lensKit = preferences != nullptr
                              ? preferences->GetKeyValue<bool>(CameraBlend::kLensKitPreference, true)
                              : nullptr;
    if (lensKit != nullptr && *lensKit) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->AddParent(Handle<PropertySet>(Symbol("cam_lensKit.prop")), true, true, false, false);
        }
    }
    return agent;
}
