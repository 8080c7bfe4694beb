// The low-level refresh of a channel record that plays one of the engine's own sound files: every
// frame its pitch, pan, reverb send, filters, bus, bus snapshot, looping and 3D distances are
// computed again from the request, the sound's property set, the playback's value tracks, the
// controller and its scene. The record's setters keep only real changes, so a steady sound sends
// nothing. Nothing here allocates.
#include "GameEngine/Sound/ChannelRecord.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/BusKeys.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Sound/SoundBusSnapshot.h"

#include <cmath>

namespace {

// Keys of a sound's property set, known by their hashes.
const Symbol kPitchCentsKey(uint64_t{0x130C561ECA091577});  // int32
const Symbol kPositionalKey(uint64_t{0x0BA58AFA494A4B82});  // bool
const Symbol kMinDistanceKey(uint64_t{0xA32E5C2979B23BB8}); // float
const Symbol kMaxDistanceKey(uint64_t{0xD03E269D5DDC687B}); // float
const Symbol kLowPassOnKey(uint64_t{0x74CCEE263580F1AF});   // bool
const Symbol kHighPassOnKey(uint64_t{0x4F22316668A95E41});  // bool
const Symbol kLowPassHzKey(uint64_t{0xD41AE4123FB6B39D});   // float
const Symbol kHighPassHzKey(uint64_t{0xE8AEE2BB8331938B});  // float
const Symbol kReverbDbKey(uint64_t{0x827B97B4A7886111});    // float
const Symbol kSoundBusKey(uint64_t{0xC993466A14A472E3});    // Symbol
const Symbol kBusSnapshotKey(uint64_t{0x92584886314F0515}); // Handle<SoundBusSnapshot::Snapshot>

// Keys of the scene agent.
const Symbol kSceneReverbKey("Scene Audio Reverb");
const Symbol kSceneReverbScaleKey("Scene Audio Reverb Scale");

// The buses sounds route to without a bus resource, by their controller's kind.
const Symbol kVoiceBusName("voice");
const Symbol kMusicBusName("music");
const Symbol kAmbientBusName("ambient");
const Symbol kSfxBusName("sfx");

// A filter at this cutoff lets everything through.
constexpr float kOpenLowPassHz = 22000.0f;
// 2^(cents/1200) as a power of 10: log10(2)/1200.
constexpr float kCentsToDecades = 0.00025085834f;
// The preset value that means no reverb.
constexpr int32_t kNoReverbPreset = -1;

template <class T>
T KeyOr(PropertySet* set, const Symbol& key, T fallback) {
    const T* value = set != nullptr ? set->GetKeyValue<T>(key, true) : nullptr;
    return value != nullptr ? *value : fallback;
}

// The reverb send of a sound of a scene, from its scene agent's settings.
float SceneReverbLevel(Scene& scene) {
    Agent* sceneAgent = scene.GetSceneAgent();
    PropertySet* props = sceneAgent != nullptr ? sceneAgent->GetAgentProps() : nullptr;
    if (props == nullptr) {
        return 1.0f;
    }
    const SoundReverbPreset* preset = props->GetKeyValue<SoundReverbPreset>(kSceneReverbKey, true);
    if (preset != nullptr && preset->mPreset == kNoReverbPreset) {
        return 0.0f;
    }
    return KeyOr(props, kSceneReverbScaleKey, 1.0f);
}

// The name of a loaded snapshot; empty when the handle names none or it is not loaded.
Symbol LoadedSnapshotName(const Handle<SoundBusSnapshot::Snapshot>& handle) {
    if (!handle.IsLoaded()) {
        return Symbol();
    }
    const Symbol* name = handle.GetObjectName();
    return name != nullptr ? *name : Symbol();
}

} // namespace

void ChannelRecord::RefreshLowLevel() {
    ChannelPlayback* playback = mpPlayback.Get();
    if (playback == nullptr) {
        return;
    }
    const SoundPlayRequest& request = playback->mRequest;
    PlaybackController* controller = request.mpController.Get();
    PlaybackController* second = request.mpSecondController.Get();
    const uint32_t flags = controller != nullptr ? controller->mFlags : 0;
    const bool eventSystem = mpMain != nullptr && mpMain->IsEventSystemAvailable();
    const bool busesFromResource = mpMain != nullptr && mpMain->IsBusesFromResource();
    const ChannelPlayback::Track* tracks = playback->mTracks;

    // 1-2. The request, then the sound's properties.
    float pitch = request.mPitch;
    bool positional = request.mbPositional;
    float minDistance = request.mMinDistance;
    float maxDistance = request.mMaxDistance;
    bool lowPassOn = false;
    bool highPassOn = false;
    float lowPassHz = kOpenLowPassHz;
    float highPassHz = 0.0f;
    PropertySet* properties = request.mhProperties.IsLoaded() ? request.mhProperties.GetObject() : nullptr;
    if (properties != nullptr) {
        const int32_t cents = KeyOr(properties, kPitchCentsKey, int32_t{0});
        pitch *= std::pow(10.0f, static_cast<float>(cents) * kCentsToDecades);
        if (!positional) {
            positional = KeyOr(properties, kPositionalKey, false);
        }
        if (minDistance < 0.0f) {
            minDistance = KeyOr(properties, kMinDistanceKey, minDistance);
        }
        if (maxDistance < 0.0f) {
            maxDistance = KeyOr(properties, kMaxDistanceKey, maxDistance);
        }
        lowPassOn = KeyOr(properties, kLowPassOnKey, false);
        highPassOn = KeyOr(properties, kHighPassOnKey, false);
        lowPassHz = KeyOr(properties, kLowPassHzKey, kOpenLowPassHz);
        highPassHz = KeyOr(properties, kHighPassHzKey, 0.0f);
    }

    // 3. The chore's pitch curve, smoothed by its contribution, and then the track's value again
    // (base 1.0, with its contributors): a curve of 1.5 gives 2.25. Game data is tuned against
    // this rule, so the curve deliberately counts twice.
    const ChannelPlayback::Track& pitchTrack = tracks[ChannelPlayback::eTrack_Pitch];
    if (pitchTrack.mpMainSource != nullptr && second != nullptr) {
        ComputedValue<float> value;
        const float weight = 1.0f;
        pitchTrack.mpMainSource->ComputeValue(&value, second, second->mCurrentTime, &weight);
        mSmoothedValue += (value.mValue - mSmoothedValue) * value.mContribution + value.mAdditiveValue;
    }
    pitch *= mSmoothedValue * ChannelPlayback::TrackValue(pitchTrack, second, 1.0f);
    SetPitch(pitch);

    // 4. Panning: the 3D pan pair when both its curves have keys, else the 2D pan.
    const ChannelPlayback::Track& direction = tracks[ChannelPlayback::eTrack_PanDirection];
    const ChannelPlayback::Track& extent = tracks[ChannelPlayback::eTrack_PanExtent];
    if (direction.mpMainSource != nullptr && extent.mpMainSource != nullptr &&
        !direction.mpMainSource->HasNoKeys() && !extent.mpMainSource->HasNoKeys()) {
        SetPanDSP(true);
        SetPanDirectionAndExtent(ChannelPlayback::TrackValue(direction, second, 1.0f),
                                 ChannelPlayback::TrackValue(extent, second, 1.0f));
        SetPanLFE(ChannelPlayback::TrackValue(tracks[ChannelPlayback::eTrack_PanLFE], second, 1.0f));
    } else {
        SetPanDSP(false);
        SetPan(ChannelPlayback::TrackValue(tracks[ChannelPlayback::eTrack_Pan], second, 0.0f));
    }

    // 5. The reverb send.
    float reverb = 0.0f;
    if (busesFromResource) {
        const float decibels = KeyOr(properties, kReverbDbKey, 0.0f);
        reverb = std::pow(10.0f, decibels * 0.05f) *
                 ChannelPlayback::TrackValue(tracks[ChannelPlayback::eTrack_ReverbWetLevel], second, 1.0f);
    } else if ((flags & (PlaybackController::eFlag_Music | PlaybackController::eFlag_Ambient)) != 0) {
        reverb = 0.0f;
    } else if (Scene* scene = controller != nullptr ? controller->GetScene() : nullptr) {
        reverb = SceneReverbLevel(*scene);
    } else {
        reverb = (flags & PlaybackController::eFlag_Voice) != 0 ? 1.0f : 0.0f;
    }
    SetReverbLevel(reverb);

    // 6. Filters: an amount of 0 opens the low-pass filter at 22000 Hz.
    SetLowPass(lowPassOn);
    SetHighPass(highPassOn);
    const float lowPassAmount =
        ChannelPlayback::TrackValue(tracks[ChannelPlayback::eTrack_LowPassCutoff], second, 1.0f);
    SetLowPassCutoff(kOpenLowPassHz + (lowPassHz - kOpenLowPassHz) * lowPassAmount);
    SetHighPassCutoff(highPassHz * ChannelPlayback::TrackValue(tracks[ChannelPlayback::eTrack_HighPassCutoff],
                                                               second, 1.0f));

    // 7. The bus.
    Symbol bus;
    if (eventSystem) {
        bus = request.mBus;
    } else if (busesFromResource) {
        if (mpMain->FindBus(request.mBus) != nullptr) {
            bus = request.mBus;
        } else {
            const Symbol own = KeyOr(properties, kSoundBusKey, Symbol());
            if (!own.IsEmpty() && mpMain->FindBus(own) != nullptr) {
                bus = own;
            }
        }
    } else if ((flags & PlaybackController::eFlag_Voice) != 0) {
        bus = kVoiceBusName;
    } else if ((flags & PlaybackController::eFlag_Music) != 0) {
        bus = kMusicBusName;
    } else if ((flags & PlaybackController::eFlag_Ambient) != 0) {
        bus = kAmbientBusName;
    } else {
        bus = kSfxBusName;
    }
    SetBus(bus);

    // 8. The bus snapshot: the sound's own, else the one the scene's suite gives its bus.
    if (busesFromResource) {
        Symbol snapshot;
        if (properties != nullptr) {
            if (const auto* own =
                    properties->GetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(kBusSnapshotKey, true)) {
                snapshot = LoadedSnapshotName(*own);
            }
        }
        Scene* scene = controller != nullptr ? controller->GetScene() : nullptr;
        const SoundBusSnapshot::SnapshotSuite* suite =
            scene != nullptr && scene->GetSnapshotSuite().IsLoaded() ? scene->GetSnapshotSuite().GetObject()
                                                                     : nullptr;
        if (snapshot.IsEmpty() && suite != nullptr) {
            const auto it = suite->mSnapshotMap.find(bus);
            if (it != suite->mSnapshotMap.end()) {
                snapshot = LoadedSnapshotName(it->second);
            }
        }
        SetBusSnapshot(snapshot);
    }

    // 9-10. Looping; position and distances only for sounds placed in the world.
    SetLooping((flags & PlaybackController::eFlag_Looping) != 0);
    mParams.mb3D = positional ? 1 : 0;
    if (positional) {
        RefreshPosition();
        SetMinMaxDistance(minDistance, maxDistance);
    }
}
