/*
 * Plays one piece of music per scene and lets it outlive the scene or pass to another one.
 * Requests wait in mRequests, either sent through SetMusicForScene or gathered by Update from the
 * scenes' music interfaces. Update detaches music that its scene lets go, has Apply turn the
 * requests into entries with a channel and a controller, then pauses, resumes and refreshes what
 * plays and erases finished entries. A start that fails comes back through OnChannelStarted and is
 * remembered in mFailures, which keeps the gathering step from asking for it again every frame.
 */
#include "GameEngine/Sound/SoundMusicSystem.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/ChannelRecord.h"
#include "GameEngine/Sound/Modules/SoundSceneInterfaces.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "GameEngine/Sound/SoundSceneEntries.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

const Symbol kMusicBus(SoundMusicSystem::kBusPath);

// Parents deeper than this are not walked for parameters (a cycle cannot hang the frame).
constexpr int32_t kMusicParameterDepth = 16;

Agent* MusicAgentOf(Scene* scene) {
    if (scene == nullptr || scene->GetMusicInterfaceAgent().IsEmpty()) {
        return nullptr;
    }
    Scene::AgentInfo* info = scene->FindAgentInfo(scene->GetMusicInterfaceAgent());
    return info != nullptr ? info->mpAgent : nullptr;
}

// Null passes through both lookups, so MusicInterfaceOf(MusicAgentOf(scene)) can be called with a
// null scene, or one whose agent is not found, and gives null.
SoundMusicInterface* MusicInterfaceOf(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<SoundMusicInterface>(Symbol(), false)
                                             : nullptr;
}

// The keys of the sound interface modules, which are settings rather than event parameters.
bool IsSoundInterfaceKey(const Symbol& key) {
    return SoundMusicInterface::IsModuleKey(key) || SoundAmbienceInterface::IsModuleKey(key) ||
           SoundReverbInterfaceModule::IsModuleKey(key) || SoundListenerInterfaceModule::IsModuleKey(key) ||
           SoundEventPreloadInterface::IsModuleKey(key);
}

// Every float key of set and its parents (each with the value the agent sees) becomes an event
// parameter of the record. Walks the key maps in place: a steady frame allocates nothing.
void SetMusicParameters(PropertySet& agentProps, PropertySet& set, ChannelRecord& record, int32_t depth) {
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) {
        if (IsSoundInterfaceKey(key.mKeyName)) {
            continue;
        }
        // Read through agentProps and not through set, so a value the agent overrides wins over
        // the parent's. A key present in both is simply set twice to the same value. Keys that are
        // not floats give null and are passed over.
        if (const float* value = agentProps.GetKeyValue<float>(key.mKeyName, true)) {
            record.SetParameter(key.mKeyName, *value);
        }
    }
    // Checked after the set's own keys: the walk starts at depth 0, so sets at depths 0 to 16 are
    // sent and the parents of a set at depth 16 are not.
    if (depth >= kMusicParameterDepth) {
        return;
    }
    for (const PropertySet::ParentInfo& parent : set.GetParentList()) {
        if (PropertySet* parentSet = parent.mhParent.GetObject()) {
            SetMusicParameters(agentProps, *parentSet, record, depth + 1);
        }
    }
}

// Entries keep a channel id, not a pointer, and look the record up at each use, because the
// channel can end between frames. A negative id means the entry has no channel.
ChannelRecord* MusicChannelOf(SoundSystemInternal::MainThread& main, int32_t id) {
    return id >= 0 ? main.FindChannel(id) : nullptr;
}

} // namespace

// Nothing starts or stops here; the request is queued until the next Update.
void SoundMusicSystem::SetMusicForScene(const Symbol& scene, const SoundSource& source) {
    // A request sent on purpose is always applied, a failed one tried again.
    ForgetFailure(scene);
    SoundSceneEntries::SetRequest(mRequests, scene, source);
}

// A failure holds only for the same source and the same count of settled bank loads. If a start
// failed at count 3, the source is held back while the count is 3 and may be tried again at 4,
// since the newly loaded bank may contain it.
bool SoundMusicSystem::IsKnownFailure(const SoundSystemInternal::MainThread& main, const Symbol& scene,
                                      const SoundSource& source) const {
    for (const Failure& failure : mFailures) {
        if (failure.mScene == scene) {
            return failure.mSource == source && failure.mBankLoads == main.mBankLoadsSettled;
        }
    }
    return false;
}

// Stopping at the first match is enough: OnChannelStarted calls this before it adds a failure, so
// a scene has at most one.
void SoundMusicSystem::ForgetFailure(const Symbol& scene) {
    for (size_t i = 0; i < mFailures.size(); ++i) {
        if (mFailures[i].mScene == scene) {
            mFailures.erase(mFailures.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Only marks the entry. Update detaches it once the scene is no longer audible while its channel
// and controller still exist.
void SoundMusicSystem::StartMusicDriftForSceneChange(const Symbol& scene) {
    const int32_t index = FindEntryIndex(scene);
    if (index >= 0) {
        mEntries[static_cast<size_t>(index)].mbDrift = true;
    }
}

const SoundMusicSystem::Entry* SoundMusicSystem::FindEntry(const Symbol& scene) const {
    const int32_t index = FindEntryIndex(scene);
    return index >= 0 ? &mEntries[static_cast<size_t>(index)] : nullptr;
}

// A detached entry has lost its scene name, so the scene it drifted from is recognised by
// mDriftedFrom. Music detached because its scene closed does not get that name in Update.
bool SoundMusicSystem::HasDriftedMusic(const Symbol& scene) const {
    for (const Entry& entry : mEntries) {
        if (entry.mScene.IsEmpty() && entry.mDriftedFrom == scene && entry.mpController) {
            return true;
        }
    }
    return false;
}

int32_t SoundMusicSystem::FindEntryIndex(const Symbol& scene) const {
    // Detached entries have an empty scene name: no scene finds them.
    return scene.IsEmpty() ? -1 : SoundSceneEntries::FindIndex(mEntries, scene);
}

// Channel and controller are left alone, so the music plays on without a scene. The stale mark
// makes it give way to the next music that opens a new channel in Apply.
void SoundMusicSystem::Detach(Entry& entry) {
    entry.mScene = Symbol();
    entry.mPriority = -1;
    entry.mbStale = true;
}

// A fade needs a fade time above 0 and a running controller; a paused or missing one takes the
// direct stop. Either way the entry drops its channel id at once, so the rest of the code treats
// it as silent even while the sound is still fading.
void SoundMusicSystem::StopWithFade(SoundSystemInternal::MainThread& main, Entry& entry) {
    PlaybackController* controller = entry.mpController.Get();
    if (entry.mFadeTime > 0.0f && controller != nullptr && !controller->IsPaused()) {
        // The channel ends with the controller.
        controller->FadeOut(entry.mFadeTime, 0);
    } else if (entry.mChannel >= 0) {
        main.StopChannelWithCoda(entry.mChannel);
    }
    entry.mChannel = -1;
}

void SoundMusicSystem::Update(SoundSystemInternal::MainThread& main, Scene* current) {
    const Symbol currentName = current != nullptr ? Symbol(current->GetName()) : Symbol();
    const bool onlyCurrent = PreferenceSwitches::Get().mbOnlyCurrentSceneAudible;

    // Scenes that never asked: their interface's present source. A scene whose music drifted
    // away waits until it is audible again (see the header).
    for (Scene& scene : Scene::GetOpenScenes()) {
        const Symbol name(scene.GetName());
        // An entry counts even when its source is empty or its music has ended. That keeps music
        // stopped on purpose from being started again by the interface in the next frame.
        if (FindEntryIndex(name) >= 0 || SoundSceneEntries::HasRequest(mRequests, name)) {
            continue;
        }
        if (onlyCurrent && name != currentName && HasDriftedMusic(name)) {
            continue;
        }
        if (SoundMusicInterface* music = MusicInterfaceOf(MusicAgentOf(&scene))) {
            SoundSource source = music->GetRequest();
            if (source.IsPlayable() && !IsKnownFailure(main, name, source)) {
                mRequests.push_back({name, source});
            }
        }
    }
    // Failures of closed scenes go with them.
    for (size_t i = mFailures.size(); i-- > 0;) {
        // Walking from the back keeps the indexes still to be visited valid after an erase.
        if (!Scene::IsOpen(mFailures[i].mScene)) {
            mFailures.erase(mFailures.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // Music its scene lets go this frame is detached before any request looks for it.
    for (Entry& entry : mEntries) {
        if (entry.mScene.IsEmpty()) {
            continue;
        }
        Scene* scene = Scene::FindOpenScene(entry.mScene);
        if (scene == nullptr) {
            // With stop-with-scene the entry keeps its scene name, which lets the loop after the
            // requests find it and stop it.
            if (!entry.mbStopWithScene) {
                Detach(entry);
            }
            continue;
        }
        ChannelRecord* record = MusicChannelOf(main, entry.mChannel);
        // False only when the preference limits sound to the current scene and this is another
        // one. With the preference off every scene is audible, so no music drifts here.
        const bool audible = !(onlyCurrent && entry.mScene != currentName);
        if (record != nullptr && entry.mpController && !audible && entry.mbDrift) {
            entry.mpController->mFlags |= PlaybackController::eFlag_NoTimeSync;
            // Has to come before Detach, which empties mScene.
            entry.mDriftedFrom = entry.mScene;
            Detach(entry);
            // Runs after Detach on purpose: the stale mark makes it leave eFlag_NoTimeSync set on
            // music that does not loop. It is also the last time this scene's settings reach the
            // music, as detached entries are skipped further down.
            ApplyChannelSettings(entry, scene, record);
        }
    }

    for (size_t i = 0; i < mRequests.size(); ++i) {
        // Requests for scenes that are not open are dropped by the clear below.
        if (Scene::IsOpen(mRequests[i].mScene)) {
            Apply(main, mRequests[i]);
        }
    }
    mRequests.clear();

    for (Entry& entry : mEntries) {
        if (entry.mScene.IsEmpty()) {
            // Detached: plays on until taken over or replaced.
            continue;
        }
        Scene* scene = Scene::FindOpenScene(entry.mScene);
        if (scene == nullptr) {
            // Closed with stop-with-scene (the others were detached above).
            StopWithFade(main, entry);
            entry.mSource = SoundSource();
            continue;
        }
        ChannelRecord* record = MusicChannelOf(main, entry.mChannel);
        if (record == nullptr) {
            continue;
        }
        const bool audible = !(onlyCurrent && entry.mScene != currentName);
        // A time scale of 0 silences the music just as an inactive scene does.
        const bool inactive = !scene->IsActive() || scene->GetTimeScale() == 0.0f;
        // The paused flag is compared first, so Pause and Play are called only on a change.
        // Example: an audible scene whose time scale drops to 0 is paused once, and played again
        // once when the scale returns to 1. Without a controller the channel itself is paused.
        if (PlaybackController* controller = entry.mpController.Get()) {
            const bool paused = (controller->mFlags & PlaybackController::eFlag_Paused) != 0;
            if (audible && inactive) {
                if (!paused) {
                    controller->Pause();
                }
            } else if (audible) {
                if (paused) {
                    controller->Play();
                }
            } else if (!paused) {
                controller->Pause();
            }
        } else {
            record->SetPaused(inactive || !audible);
        }
        ApplyChannelSettings(entry, scene, record);
    }

    for (size_t i = mEntries.size(); i-- > 0;) {
        const Entry& entry = mEntries[i];
        const bool channelGone = MusicChannelOf(main, entry.mChannel) == nullptr;
        // An open scene keeps its entry after the channel has gone, because the entry is what
        // stops the gathering step above from requesting the same music again. Detached entries
        // and those of closed scenes have no such use.
        if (channelGone && (entry.mScene.IsEmpty() || !Scene::IsOpen(entry.mScene))) {
            mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Example with source A playing: a request for A changes nothing, a request for B stops A and
// starts B, and an empty request stops A and leaves the entry with an empty source. The stop fades
// if the entry has a fade time.
void SoundMusicSystem::Apply(SoundSystemInternal::MainThread& main, const Request& request) {
    Scene* scene = Scene::FindOpenScene(request.mScene);
    int32_t index = FindEntryIndex(request.mScene);
    if (index < 0) {
        // Without an entry there is nothing to stop, so an empty request needs none.
        if (!request.mSource.IsPlayable()) {
            return;
        }
        Entry entry;
        entry.mScene = request.mScene;
        entry.mPriority = scene != nullptr ? scene->GetRenderPriority() : 0;
        index = static_cast<int32_t>(SoundSceneEntries::InsertByPriority(mEntries, entry));
    }
    const size_t self = static_cast<size_t>(index);

    {
        Entry& entry = mEntries[self];
        const bool same = entry.mSource == request.mSource;
        const bool newEmpty = !request.mSource.IsPlayable();
        const bool oldEmpty = !entry.mSource.IsPlayable();
        if (entry.mChannel >= 0 && (!same || newEmpty)) {
            // The music that goes fades out as the scene's interface says now.
            ApplyChannelSettings(entry, scene, nullptr);
            StopWithFade(main, entry);
        }
        entry.mSource = request.mSource;
        // A fresh entry has an empty old source, so it passes this test and goes on to start its
        // music. A repeated source ends here and is not restarted.
        if (newEmpty || (!oldEmpty && same)) {
            return;
        }
    }

    // Take-over: detached music of the same source plays on for this scene.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        Entry& detached = mEntries[i];
        // Example: scene A closes without stop-with-scene while its event plays, and scene B then
        // asks for the same event. B's entry takes over A's channel and controller, and the music
        // is heard without a restart.
        if (i == self || !detached.mScene.IsEmpty() || !detached.mpController ||
            !(detached.mSource == request.mSource)) {
            continue;
        }
        Entry& entry = mEntries[self];
        // The copy below replaces the whole entry, so this scene's name and priority are saved
        // first and put back after it.
        const Symbol sceneName = entry.mScene;
        const int32_t priority = entry.mPriority;
        entry = detached;
        entry.mScene = sceneName;
        entry.mPriority = priority;
        entry.mbDrift = false;
        entry.mDriftedFrom = Symbol();
        // Attached again: a stale mark would let the next scene's new music stop it.
        entry.mbStale = false;
        // Tells ApplyChannelSettings to leave eFlag_NoTimeSync on the controller it took over, so
        // it has to be set before the call below.
        entry.mbKeepsRealDelta = true;
        if (ChannelRecord* record = MusicChannelOf(main, entry.mChannel)) {
            ApplyChannelSettings(entry, scene, record);
        } else {
            entry.mChannel = -1;
        }
        // The channel now belongs to one entry only. An empty source keeps another request in this
        // frame from taking it over again, and with neither scene nor channel the old entry is
        // erased at the end of Update.
        detached.mSource = SoundSource();
        detached.mChannel = -1;
        // If the channel ended in the meantime, the code falls through and opens a new one.
        if (entry.mChannel >= 0) {
            return;
        }
        break;
    }

    // A new channel under a new music controller.
    Entry& entry = mEntries[self];
    // Read before CreateController, which decides by the entry's fade time whether the music fades
    // in.
    if (SoundMusicInterface* music = MusicInterfaceOf(MusicAgentOf(scene))) {
        entry.mFadeTime = music->mFadeTime;
        entry.mbStopWithScene = music->mbStopWithScene;
    }
    Ptr<ChannelPlayback> playback(new ChannelPlayback());
    playback->mRequest.mSource = request.mSource;
    entry.mpController = CreateController(entry, request.mSource);
    entry.mbKeepsRealDelta = false;
    playback->mRequest.mpController = entry.mpController;
    ChannelRecord* record = main.OpenChannel(playback);
    record->mParams.mbNotifyStart = 1;
    // Bus, volume, looping and parameters are put on the record before its first Refresh.
    ApplyChannelSettings(entry, scene, record);
    record->Refresh(false);
    entry.mChannel = record->GetId();
    entry.mbStale = false;
    // Controller-based calls (a script's wait, a stop by controller) reach the channel through
    // the holder; releasing the controller's last reference stops the music.
    SoundSystem::AttachChannel(entry.mpController.Get(), entry.mChannel);

    // New music replaces detached music. This scene's own entry had its mark cleared above, so it
    // does not stop itself; a take-over that succeeds returns earlier and leaves other detached
    // music playing.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].mbStale && mEntries[i].mChannel >= 0) {
            StopWithFade(main, mEntries[i]);
        }
    }
}

// The length comes from the event's data or from the sound. If the event's data cannot be got, the
// length stays 0 and kUnknownSoundPlayLength is used instead.
Ptr<PlaybackController> SoundMusicSystem::CreateController(const Entry& entry, const SoundSource& source) {
    Ptr<PlaybackController> controller(new PlaybackController());
    Symbol name = entry.mScene;
    controller->mName = name.Concat(kControllerSuffix);
    float length = 0.0f;
    if (source.GetKind() == SoundSource::eSoundSource_EventName) {
        Handle<SoundEventData> event = SoundEventData::GetHandle(source.GetEventName().mEventGuid);
        if (SoundEventData* data = event.GetObject()) {
            length = data->GetLength(false);
        }
    } else if (source.IsData()) {
        auto* data = static_cast<SoundData*>(source.GetHandle().GetObject());
        length = data->GetLength(false);
        // Music files are streamed.
        data->SetLong(true);
    }
    // A length of 0 would end the controller, and with it the music, at the first frame.
    controller->SetLength(length > 0.0f ? length : kUnknownSoundPlayLength);
    controller->mFlags |= PlaybackController::eFlag_Drift;
    if (entry.mFadeTime > 0.0f) {
        controller->FadeIn(entry.mFadeTime, 0);
    } else {
        controller->Play();
    }
    return controller;
}

void SoundMusicSystem::OnChannelStarted(SoundSystemInternal::MainThread& main, int32_t channel,
                                        bool started) {
    if (started || channel < 0) {
        return;
    }
    for (Entry& entry : mEntries) {
        if (entry.mChannel == channel) {
            // A detached entry belongs to no scene, so its failure is not recorded. For the others
            // the name and source are noted before the entry is emptied below.
            if (!entry.mScene.IsEmpty()) {
                ForgetFailure(entry.mScene);
                mFailures.push_back({entry.mScene, entry.mSource, main.mBankLoadsSettled});
            }
            // Comes before the controller is released, since StopWithFade uses it. With the scene
            // name gone as well, the next Update erases the entry although the scene is open; the
            // interface can then be asked again, and the recorded failure holds back the same
            // source.
            StopWithFade(main, entry);
            entry.mpController = nullptr;
            entry.mScene = Symbol();
            return;
        }
    }
}

// Applies as much as is there: the bus needs only a record with a playback, the parameters need
// the scene's music agent, and the rest needs its interface. With a null record only the entry's
// fade and stop settings and the controller's flags are updated, which is what Apply wants just
// before it stops old music.
void SoundMusicSystem::ApplyChannelSettings(Entry& entry, Scene* scene, ChannelRecord* record) {
    ChannelPlayback* playback = record != nullptr ? record->mpPlayback.Get() : nullptr;
    if (playback != nullptr) {
        playback->mRequest.mBus = kMusicBus;
    }
    Agent* agent = MusicAgentOf(scene);
    if (agent == nullptr) {
        return;
    }
    PropertySet* props = agent->GetAgentProps();
    if (record != nullptr && props != nullptr) {
        SetMusicParameters(*props, *props, *record, 0);
    }
    SoundMusicInterface* music = MusicInterfaceOf(agent);
    if (music == nullptr) {
        return;
    }
    if (record != nullptr) {
        record->SetVolume(music->mVolume);
        if (playback != nullptr) {
            playback->mRequest.mVolume = music->mVolume;
        }
        record->SetLooping(music->mbLoop);
    }
    entry.mFadeTime = music->mFadeTime;
    entry.mbStopWithScene = music->mbStopWithScene;
    // Looping sets both flags. When looping is switched off, eFlag_Looping goes, but
    // eFlag_NoTimeSync stays on detached music and on music taken over from another entry, which
    // no longer follow the time of the scene they began in.
    if (PlaybackController* controller = entry.mpController.Get()) {
        if (music->mbLoop) {
            controller->mFlags |= PlaybackController::eFlag_Looping | PlaybackController::eFlag_NoTimeSync;
        } else {
            controller->mFlags &= ~uint32_t{PlaybackController::eFlag_Looping};
            if (!entry.mbStale && !entry.mbKeepsRealDelta) {
                controller->mFlags &= ~uint32_t{PlaybackController::eFlag_NoTimeSync};
            }
        }
    }
}
