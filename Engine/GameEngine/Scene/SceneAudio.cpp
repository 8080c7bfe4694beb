// The scene's audio settings: the keys of the scene agent that name the listener and the player
// origin, set the engine-wide volumes and reverb preset, choose the snapshot suite and reverb
// definition and bind the scene's event banks; and the answers the sound system asks for.
#include "GameEngine/Scene/Scene.h"

#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "GameEngine/Sound/SoundSystem.h"

namespace {

// The agent named by name in the scene's agent map, cached weakly; the cache is refilled only
// when it is empty or its agent is gone.
Agent* FindCachedAudioAgent(Scene& scene, const Symbol& name, WeakPtr<Agent>& cache) {
    if (!name.IsEmpty() && cache.Get() == nullptr) {
        Scene::AgentInfo* entry = scene.FindAgentInfo(name);
        cache = entry != nullptr ? entry->mpAgent : nullptr;
    }
    return cache.Get();
}

// The object data of type T on the agent named name, found among all agents.
template <typename T>
T* FindAudioInterface(const Symbol& name) {
    if (name.IsEmpty()) {
        return nullptr;
    }
    Agent* agent = Agent::FindGlobal(name);
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<T>(Symbol(), false) : nullptr;
}

// The listener interface of the named agent: the first one its root node holds, whatever the
// name it is held under.
SoundListenerInterface* FindListenerInterface(const Symbol& name) {
    if (name.IsEmpty()) {
        return nullptr;
    }
    Agent* agent = Agent::FindGlobal(name);
    return agent != nullptr && agent->mpNode ? agent->mpNode->FindObjData<SoundListenerInterface>() : nullptr;
}

void SetVolumeIfNotNegative(float& target, float value) {
    if (value >= 0.0f) {
        target = value;
    }
}

} // namespace

Scene::AudioEngineSettings& Scene::GetAudioEngineSettings() {
    static AudioEngineSettings sSettings;
    return sSettings;
}

void Scene::SetAudioListener(const String& name) {
    mAudioListener = Symbol(name);
    mpAudioListenerAgent = nullptr;
}

void Scene::SetAudioPlayerOrigin(const String& name) {
    mAudioPlayerOrigin = Symbol(name);
    mpAudioPlayerOriginAgent = nullptr;
}

void Scene::SetAudioMasterVolume(float volume) {
    SetVolumeIfNotNegative(GetAudioEngineSettings().mMasterVolume, volume);
}

void Scene::SetAudioVoiceVolume(float volume) {
    SetVolumeIfNotNegative(GetAudioEngineSettings().mVoiceVolume, volume);
}

void Scene::SetAudioSfxVolume(float volume) {
    SetVolumeIfNotNegative(GetAudioEngineSettings().mSfxVolume, volume);
}

void Scene::SetAudioMusicVolume(float volume) {
    SetVolumeIfNotNegative(GetAudioEngineSettings().mMusicVolume, volume);
}

void Scene::SetAudioAmbientVolume(float volume) {
    SetVolumeIfNotNegative(GetAudioEngineSettings().mAmbientVolume, volume);
}

void Scene::SetAudioSnapshotSuite(Handle<SoundBusSnapshot::SnapshotSuite> suite) {
    mhAudioSnapshotSuite = suite;
}

void Scene::SetAudioReverbDefinition(Handle<SoundReverbDefinition> reverb) {
    mhAudioReverbDefinition = reverb;
}

void Scene::SetAudioReverbPreset(SoundReverbPreset preset) {
    if (preset.mPreset >= 0) {
        GetAudioEngineSettings().mReverbPreset = preset.mPreset;
    }
}

void Scene::SetAudioEventBanks(const DCArray<FileName<SoundEventBankDummy>>& banks) {
    SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr) {
        return;
    }
    const Symbol owner(mName);
    sound->ReleaseOwnerBanks(owner);
    for (int32_t i = 0; i < banks.GetSize(); ++i) {
        sound->LoadEventBank(owner, banks[i].mFileName);
    }
}

Agent* Scene::GetAudioListenerAgent() {
    Camera* camera = GetActiveCamera();
    if (camera != nullptr) {
        if (Agent* agent = camera->GetAudioListenerOverrideAgent()) {
            return agent;
        }
    }
    if (Agent* agent = FindCachedAudioAgent(*this, mAudioListener, mpAudioListenerAgent)) {
        return agent;
    }
    if (SoundListenerInterface* listener = FindListenerInterface(mListenerInterfaceAgent)) {
        if (Agent* agent = Agent::FindGlobal(Symbol(listener->GetListenerAgentName()))) {
            return agent;
        }
    }
    return camera != nullptr ? camera->GetAgent() : nullptr;
}

Agent* Scene::GetAudioPlayerOriginAgent() {
    Camera* camera = GetActiveCamera();
    if (camera != nullptr) {
        if (Agent* agent = camera->GetAudioPlayerOriginOverrideAgent()) {
            return agent;
        }
    }
    if (Agent* agent = FindCachedAudioAgent(*this, mAudioPlayerOrigin, mpAudioPlayerOriginAgent)) {
        return agent;
    }
    if (SoundListenerInterface* listener = FindListenerInterface(mListenerInterfaceAgent)) {
        if (Agent* agent = Agent::FindGlobal(Symbol(listener->GetPlayerOriginAgentName()))) {
            return agent;
        }
    }
    return nullptr;
}

Handle<SoundReverbDefinition> Scene::GetReverbDefinition() {
    if (Camera* camera = GetActiveCamera()) {
        const Handle<SoundReverbDefinition>& override = camera->GetAudioReverbOverride();
        if (!override.IsEmpty() && override.GetObject() != nullptr) {
            return override;
        }
    }
    return mhAudioReverbDefinition;
}

SoundEventName<1> Scene::GetReverbValues() {
    if (Camera* camera = GetActiveCamera()) {
        if (!camera->GetAudioReverbEventSnapshotOverride().mEventGuid.IsEmpty()) {
            return camera->GetAudioReverbEventSnapshotOverride();
        }
    }
    SoundEventName<1> values;
    if (SoundReverbInterface* reverb = FindAudioInterface<SoundReverbInterface>(mReverbInterfaceAgent)) {
        values = reverb->GetSnapshot();
    }
    return values;
}
