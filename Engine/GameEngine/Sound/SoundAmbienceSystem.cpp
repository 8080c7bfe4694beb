/*
 * Keeps each open scene's background sound in step with what the scene asks for. Requests wait in
 * mRequests until Update, which first adds one for scenes that have never asked, then lets Apply
 * start, keep or stop channels. After that it refreshes pause, bus and volume on the running
 * channels and drops the entries of closed scenes. Channels are remembered by id and looked up
 * again each frame, because one may end on its own.
 */
#include "GameEngine/Sound/SoundAmbienceSystem.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/ChannelRecord.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundSceneEntries.h"

namespace {

const Symbol kAmbienceBus(SoundAmbienceSystem::kBusPath);

// Follows the agent name that SoundAmbienceInterface::SetAgent left in the scene to the object on
// that agent's node; a gap anywhere on the way gives null. The lookup is repeated at each use and
// the pointer is not stored, since the agent may be destroyed between frames.
SoundAmbienceInterface* AmbienceInterfaceOf(Scene* scene) {
    if (scene == nullptr || scene->GetAmbienceInterfaceAgent().IsEmpty()) {
        return nullptr;
    }
    Scene::AgentInfo* info = scene->FindAgentInfo(scene->GetAmbienceInterfaceAgent());
    Agent* agent = info != nullptr ? info->mpAgent : nullptr;
    return agent != nullptr && agent->mpNode
               ? agent->mpNode->GetObjData<SoundAmbienceInterface>(Symbol(), false)
               : nullptr;
}

void StopAmbienceChannel(SoundSystemInternal::MainThread& main, int32_t id) {
    if (id >= 0) {
        main.StopChannelWithCoda(id);
    }
}

} // namespace

void SoundAmbienceSystem::SetAmbienceForScene(const Symbol& scene, const SoundSource& source) {
    SoundSceneEntries::SetRequest(mRequests, scene, source);
}

const SoundAmbienceSystem::Entry* SoundAmbienceSystem::FindEntry(const Symbol& scene) const {
    const int32_t index = FindEntryIndex(scene);
    return index >= 0 ? &mEntries[static_cast<size_t>(index)] : nullptr;
}

int32_t SoundAmbienceSystem::FindEntryIndex(const Symbol& scene) const {
    return SoundSceneEntries::FindIndex(mEntries, scene);
}

void SoundAmbienceSystem::Update(SoundSystemInternal::MainThread& main, Scene* current) {
    const Symbol currentName = current != nullptr ? Symbol(current->GetName()) : Symbol();

    // Scenes that never asked: their interface's present source.
    for (Scene& scene : Scene::GetOpenScenes()) {
        const Symbol name(scene.GetName());
        // An entry counts even when its source is empty. A scene that switched its ambience off is
        // therefore not asked again here; only a new request changes it.
        if (FindEntryIndex(name) >= 0 || SoundSceneEntries::HasRequest(mRequests, name)) {
            continue;
        }
        if (SoundAmbienceInterface* ambience = AmbienceInterfaceOf(&scene)) {
            SoundSource source = ambience->GetRequest();
            // An empty source is not queued, so the scene has no entry and is asked again next
            // frame, until its interface names something playable.
            if (!IsEmptySource(source)) {
                mRequests.push_back({name, source});
            }
        }
    }

    // Requests apply in order; one whose scene closed meanwhile is dropped.
    for (size_t i = 0; i < mRequests.size(); ++i) {
        if (Scene::IsOpen(mRequests[i].mScene)) {
            Apply(main, mRequests[i]);
        }
    }
    mRequests.clear();

    const bool onlyCurrent = PreferenceSwitches::Get().mbOnlyCurrentSceneAudible;
    for (Entry& entry : mEntries) {
        Scene* scene = Scene::FindOpenScene(entry.mScene);
        if (scene == nullptr) {
            StopAmbienceChannel(main, entry.mChannel);
            // Clearing the id marks the channel as gone, which lets the sweep at the end of this
            // same Update remove the entry.
            entry.mChannel = -1;
            entry.mSource = SoundSource();
            continue;
        }
        ChannelRecord* record = entry.mChannel >= 0 ? main.FindChannel(entry.mChannel) : nullptr;
        if (record == nullptr) {
            continue;
        }
        // With the preference on, only the current scene is heard: if "A" is current, the entry of
        // "B" is paused and resumes when "B" becomes current. When current is null, currentName is
        // empty and matches no named scene, so all of them pause.
        const bool audible = !(onlyCurrent && entry.mScene != currentName);
        const bool inactive = !scene->IsActive() || scene->GetTimeScale() == 0.0f;
        record->SetPaused(inactive || !audible);
        // Repeated every frame, which is how a volume stored by OnVolume reaches a channel that is
        // already playing.
        ApplyChannelSettings(scene, *record);
    }

    // Runs backwards so that erasing index i moves only entries already visited. An open scene
    // keeps its entry even without a channel, as the record that it has asked.
    for (size_t i = mEntries.size(); i-- > 0;) {
        const Entry& entry = mEntries[i];
        const bool channelGone = entry.mChannel < 0 || main.FindChannel(entry.mChannel) == nullptr;
        if (channelGone && (entry.mScene.IsEmpty() || !Scene::IsOpen(entry.mScene))) {
            mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void SoundAmbienceSystem::Apply(SoundSystemInternal::MainThread& main, const Request& request) {
    Scene* scene = Scene::FindOpenScene(request.mScene);
    int32_t index = FindEntryIndex(request.mScene);
    if (index < 0) {
        // Without an entry nothing is playing, so an empty request has nothing to stop and creates
        // no entry.
        if (IsEmptySource(request.mSource)) {
            return;
        }
        Entry entry;
        entry.mScene = request.mScene;
        entry.mPriority = scene != nullptr ? scene->GetRenderPriority() : 0;
        index = static_cast<int32_t>(SoundSceneEntries::InsertByPriority(mEntries, entry));
    }
    // Taken only after the insertion, which can move the vector's elements and leave an earlier
    // reference dangling.
    Entry& entry = mEntries[static_cast<size_t>(index)];

    const bool same = entry.mSource == request.mSource;
    const bool newEmpty = IsEmptySource(request.mSource);
    const bool oldEmpty = IsEmptySource(entry.mSource);
    // With A playing, a request for B stops A here and goes on to open B. A second request for A
    // leaves the channel alone, so the loop does not restart. An empty request stops A and returns
    // below.
    if (entry.mChannel >= 0 && (!same || newEmpty)) {
        StopAmbienceChannel(main, entry.mChannel);
        entry.mChannel = -1;
    }
    entry.mSource = request.mSource;
    if (newEmpty || (!oldEmpty && same)) {
        return;
    }

    // A system-driven channel: volume and bus come from here, not from a controller.
    Ptr<ChannelPlayback> playback(new ChannelPlayback());
    playback->mRequest.mSource = request.mSource;
    playback->mRequest.mbDirect = true;
    ChannelRecord* record = main.OpenChannel(playback);
    record->SetLooping(true);
    ApplyChannelSettings(scene, *record);
    record->Refresh(false);
    entry.mChannel = record->GetId();
}

// The bus is set even if the scene has no interface. The volume then keeps its last value, because
// there is nothing to read it from.
void SoundAmbienceSystem::ApplyChannelSettings(Scene* scene, ChannelRecord& record) {
    ChannelPlayback* playback = record.mpPlayback.Get();
    if (playback != nullptr) {
        playback->mRequest.mBus = kAmbienceBus;
    }
    if (SoundAmbienceInterface* ambience = AmbienceInterfaceOf(scene)) {
        record.SetVolume(ambience->mVolume);
        if (playback != nullptr) {
            playback->mRequest.mVolume = ambience->mVolume;
        }
    }
}
