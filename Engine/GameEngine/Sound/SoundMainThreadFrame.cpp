// The main thread's sound frame: reports, FrameStart, the bank requests, and, once the audio
// thread has taken the previous command buffer, every change of the frame (channels, listener,
// bus volumes) in one buffer. An idle scene posts FrameStart alone: every value goes out only
// when it moved beyond its tolerance.
#include "SoundMainThread.h"

#include "BusKeys.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/SoundGenericPlaybackModule.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySet.h"
#include "PlatformClock.h"
#include "PlatformEvent.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"

#include <cmath>

namespace SoundSystemInternal {

namespace {

// Moves below these do not disturb the listener: a squared distance and a component change.
constexpr float kListenerMoveSquared = 0.0001f;
// Compared with each quaternion component by itself, not with an angle.
constexpr float kListenerTurn = 0.001f;
// Absorbs float rounding in the volume product, so an unchanged setting does not post a message
// every frame.
constexpr float kBusVolumeEpsilon = 0.000001f;

float DistanceSquared(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

// A quaternion and its negation are the same rotation but count as turned here. That costs one
// extra message, as the target then takes the new sign.
bool Turned(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) > kListenerTurn || std::fabs(a.y - b.y) > kListenerTurn ||
           std::fabs(a.z - b.z) > kListenerTurn || std::fabs(a.w - b.w) > kListenerTurn;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    Vector3 out;
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.z = a.z + (b.z - a.z) * t;
    return out;
}

// The scene's teleport distance: the float key of its listener-interface agent, 0 without one.
float TeleportDistance(Scene& scene) {
    const Symbol& name = scene.GetListenerInterfaceAgent();
    // Each missing link in this chain (name, agent info, agent, properties, key) ends in 0, which
    // UpdateListener reads as no gliding at all.
    if (name.IsEmpty()) {
        return 0.0f;
    }
    Scene::AgentInfo* info = scene.FindAgentInfo(name);
    Agent* agent = info != nullptr ? info->mpAgent : nullptr;
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const float* value = props != nullptr
                             ? props->GetKeyValue<float>(SoundListenerInterface::kTeleportDistanceKey, true)
                             : nullptr;
    return value != nullptr ? *value : 0.0f;
}

double SecondsBetween(uint64_t from, uint64_t to) {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    // A zero frequency or a counter that runs backwards gives 0 and not a huge unsigned
    // difference. With a frequency of 10,000,000, a gap of 160,000 ticks is 0.016 seconds.
    if (frequency == 0 || to < from) {
        return 0.0;
    }
    return static_cast<double>(to - from) / static_cast<double>(frequency);
}

} // namespace

void MainThread::Frame() {
    if (mbAudioUnavailable || mpAudioThread == nullptr) {
        return;
    }
    DispatchReports();
    // Checked again because the dispatch may just have handled a start-up report that announces
    // failure.
    if (mbAudioUnavailable) {
        return;
    }
    FrameContext context;
    context.mpCommands = &mpAudioThread->GetCommandQueue();
    context.mpRequests = &mpAudioThread->GetRequestQueue();
    context.mpWakeEvent = mpAudioThread->GetWakeEvent();
    context.mpWaveMaps = mpAudioThread->GetWaveMaps();
    // Fetched after the reports and handed on as a pointer that may be null; the steps that take
    // the scene have to cope with that.
    context.mpScene = Scene::GetBottomVisibleScene();
    RunFrame(context);
    if (mbRecheckLocations) {
        // The loader's sounds whose locations changed are let go; the audio thread is parked
        // while the main thread walks them.
        SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        if (hold.IsHeld()) {
            mpAudioThread->GetLoader().RecheckLocations();
        }
        mbRecheckLocations = false;
    }
}

void MainThread::RunFrame(const FrameContext& context) {
    if (mbAudioUnavailable) {
        return;
    }
    SoundMessageQueue& commands = *context.mpCommands;
    // Posted before the drain check, so every frame adds one even while the audio thread is
    // behind.
    commands.PostEmpty(SoundMessages::kFrameStart);
    // Bank requests travel in a queue of their own, so they need not wait for the command buffer
    // to be taken.
    if (context.mpRequests != nullptr) {
        SettleBankRequests(*context.mpRequests, context.mpWakeEvent);
    }
    if (!commands.IsDrained()) {
        // The audio thread still holds the previous buffer: FrameStart waits in the write
        // buffer with the bank requests' company, every other change in its record.
        return;
    }
    // The order from here matters. Lengths, modules, ambience, music and scheduler may all alter
    // playbacks; RefreshChannels then carries the playbacks' state into the records, and
    // SendChannels posts what changed. A step moved behind the refresh would have its changes
    // reach the records a frame late.
    ApplyDeferredLengths();
    UpdatePlaybackModules();
    RescanBankMapsIfAsked();
    UpdateAmbienceAndMusic(context.mpScene);
    UpdateScheduler();
    RefreshChannels();
    UpdateListener(commands, context.mpScene);
    UpdateSceneReverb(commands, context.mpScene);
    if (!mbEventSystemAvailable) {
        SendBusChanges(commands);
    }
    SendBusVolumes(commands);
    SendChannels(commands, context.mpWaveMaps);
    // The audio thread is woken only after the buffer has been handed over, as there would be
    // nothing new for it to read before that. A flush that fails leaves the frame uncounted.
    if (commands.Flush()) {
        if (context.mpWakeEvent != nullptr) {
            context.mpWakeEvent->Set();
        }
        ++mFramesSent;
    }
}

void MainThread::ApplyDeferredLengths() {
    if (!mbDeferredLengthsPending) {
        return;
    }
    for (const auto& entry : mChannels) {
        ChannelPlayback* playback = entry.second->mpPlayback.Get();
        // The kind check also guards the cast below: only a source of this kind has a handle that
        // may be read as SoundData.
        if (playback == nullptr || !playback->mRequest.mbWaitsForLength ||
            playback->mRequest.mSource.GetKind() != SoundSource::eSoundSource_Data) {
            continue;
        }
        SoundPlayRequest& request = playback->mRequest;
        PlaybackController* controller = request.mpController.Get();
        // No controller is left to take a length, so the wait ends here and later passes skip the
        // record.
        if (controller == nullptr) {
            request.mbWaitsForLength = false;
            continue;
        }
        const HandleBase& handle = request.mSource.GetHandle();
        const auto* data = handle.IsLoaded() ? static_cast<const SoundData*>(handle.GetObject()) : nullptr;
        // A negative cached length means none is known yet. Zero is accepted as a real length. A
        // record without a usable length keeps waiting.
        if (data != nullptr && data->GetCachedLength() >= 0.0f) {
            controller->SetLength(data->GetCachedLength());
            request.mbWaitsForLength = false;
        }
    }
    // Cleared even if some records still wait, because the next length report sets it again. This
    // spares the walk over all records in frames without news.
    mbDeferredLengthsPending = false;
}

void MainThread::UpdatePlaybackModules() {
    SoundGenericPlaybackModuleBase::UpdateQueued(*this);
}

void MainThread::UpdateAmbienceAndMusic(Scene* current) {
    mAmbience.Update(*this, current);
    mMusic.Update(*this, current);
}

void MainThread::UpdateSceneReverb(SoundMessageQueue& commands, Scene* scene) {
    if (mbEventSystemAvailable) {
        UpdateSceneSnapshot(scene);
    } else {
        mReverbSelector.Update(commands, mbBusesFromResource, scene);
    }
}

void MainThread::UpdateSceneSnapshot(Scene* scene) {
    // The level: the reverb interface's, 1 without one.
    float level = 1.0f;
    SoundEventName<1> name;
    if (scene != nullptr) {
        const Symbol& agentName = scene->GetReverbInterfaceAgent();
        Scene::AgentInfo* info = agentName.IsEmpty() ? nullptr : scene->FindAgentInfo(agentName);
        Agent* agent = info != nullptr ? info->mpAgent : nullptr;
        PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
        if (const float* value = props != nullptr
                                     ? props->GetKeyValue<float>(SoundReverbInterface::kLevelKey, true)
                                     : nullptr) {
            level = *value;
        }
        name = scene->GetReverbValues();
    }
    // The id can outlive its playback, since the scheduler drops finished ones. The lookup then
    // gives null, and the snapshot counts as not playing.
    PlaybackScheduler::Entry* entry = mSceneSnapshotId >= 0 ? mpScheduler->Find(mSceneSnapshotId) : nullptr;
    ChannelPlayback* playback = entry != nullptr ? entry->mpPlayback.Get() : nullptr;
    // Snapshots are compared by event GUID alone, so a new level for the same snapshot does not
    // restart it.
    const bool same = playback != nullptr && scene != nullptr &&
                      playback->mRequest.mSource.GetEventName().mEventGuid == name.mEventGuid;
    if (!same) {
        // The old snapshot is stopped before its id is forgotten, as this id is the only hold on
        // it. An id the scheduler no longer knows does no harm here.
        if (mSceneSnapshotId >= 0) {
            StopChannelWithCoda(mSceneSnapshotId);
        }
        mSceneSnapshotId = -1;
        playback = nullptr;
    }
    // An empty GUID means the scene names no snapshot. Nothing is scheduled then, and the id stays
    // at -1 from the block above.
    if (playback == nullptr && scene != nullptr && !name.mEventGuid.IsEmpty()) {
        // Played without a controller, the system drives it: a direct playback takes its volume
        // from the request and plays until it is stopped here.
        SoundPlayRequest request;
        request.mSource.SetEventName(name);
        request.mVolume = level;
        request.mbDirect = true;
        request.mbSingleChannel = true;
        entry = mpScheduler->ScheduleAsGiven(request);
        mSceneSnapshotId = entry->mId;
        playback = entry->mpPlayback.Get();
    }
    // Written every frame, also to a playback that was kept, so a level changed in the scene is
    // heard without a restart.
    if (playback != nullptr) {
        playback->mRequest.mVolume = level;
    }
}

void MainThread::RefreshChannels() {
    for (const auto& entry : mChannels) {
        // Must run before SendChannels, which picks records by the change bits and changed
        // parameters they hold at that moment.
        entry.second->Refresh(false);
    }
}

void MainThread::UpdateListener(SoundMessageQueue& commands, Scene* scene) {
    bool changed = false;
    bool blend = false;
    if (scene != nullptr) {
        // A blend is decided on squared values. With a teleport distance of 5 the limit is 25: a
        // move of (3, 4, 0) gives exactly 25 and snaps, while (3, 4, 1) gives 26 and glides.
        const float teleport = TeleportDistance(*scene);
        const float teleportSquared = teleport * teleport;

        Agent* origin = scene->GetAudioPlayerOriginAgent();
        if (origin != mpPlayerOrigin.Get()) {
            mpPlayerOrigin = origin;
            changed = true;
        }
        const bool hasOrigin = origin != nullptr;
        // The switch has no in-between value, so start, target and current all take it at once.
        // Current is what the message is built from.
        if (hasOrigin != mListenerTarget.mbHasOrigin) {
            mListenerTarget.mbHasOrigin = hasOrigin;
            mListenerStart.mbHasOrigin = hasOrigin;
            mListenerCurrent.mbHasOrigin = hasOrigin;
            changed = true;
        }
        if (origin != nullptr && origin->mpNode) {
            const Vector3 position = origin->GetWorldPosition();
            // Measured from the last accepted target, not from the last frame, so slow drift adds
            // up and is not lost. At 0.004 a frame the third frame reaches 0.012, whose square of
            // 0.000144 passes the limit.
            const float moved = DistanceSquared(position, mListenerTarget.mOrigin);
            if (moved > kListenerMoveSquared) {
                mListenerTarget.mOrigin = position;
                changed = true;
                if (teleport > 0.0f && moved > teleportSquared) {
                    blend = true;
                } else {
                    // With start and current both equal to the target, a glide that runs for the
                    // listener interpolates between equal points here and leaves the origin where
                    // it is.
                    mListenerStart.mOrigin = position;
                    mListenerCurrent.mOrigin = position;
                }
            }
        }

        Agent* listener = scene->GetAudioListenerAgent();
        if (listener != nullptr && listener->mpNode) {
            const Vector3 position = listener->GetWorldPosition();
            const Quaternion orientation = listener->GetWorldRotation();
            const float moved = DistanceSquared(position, mListenerTarget.mPosition);
            // A turn alone is enough to update the target. It never starts a glide, because only
            // the distance is held against the teleport limit.
            if (moved > kListenerMoveSquared || Turned(orientation, mListenerTarget.mOrientation)) {
                mListenerTarget.mPosition = position;
                mListenerTarget.mOrientation = orientation;
                changed = true;
                if (teleport > 0.0f && moved > teleportSquared) {
                    blend = true;
                } else {
                    mListenerStart.mPosition = position;
                    mListenerStart.mOrientation = orientation;
                    mListenerCurrent.mPosition = position;
                    mListenerCurrent.mOrientation = orientation;
                }
            }
        }
    }

    const uint64_t now = PlatformQueryPerformanceCounter();
    if (blend) {
        // The glide leaves from the values in use now, so a second jump in the middle of a glide
        // continues from the point reached. Origin and listener share one blend, and both start
        // over with the full time.
        mListenerStart = mListenerCurrent;
        mListenerBlendTime = kListenerBlendSeconds;
        mListenerBlendCounter = now;
    }
    // Read before the time is reduced, so the step that brings it to 0 is still computed and sent.
    const bool blending = mListenerBlendTime > 0.0f;
    if (blending) {
        float step = static_cast<float>(SecondsBetween(mListenerBlendCounter, now));
        step = step < kListenerMaxBlendStep ? step : kListenerMaxBlendStep;
        mListenerBlendCounter = now;
        // Held at 0 so that the fraction ends at exactly 1. From 0.25 seconds left, a step of 0.05
        // leaves 0.2 and gives 0.2 of the way; the next leaves 0.15 and gives 0.4. In the frame
        // that starts a glide the step is 0, so the start values go out.
        mListenerBlendTime = mListenerBlendTime - step > 0.0f ? mListenerBlendTime - step : 0.0f;
        const float t = 1.0f - mListenerBlendTime / kListenerBlendSeconds;
        mListenerCurrent.mPosition = Lerp(mListenerStart.mPosition, mListenerTarget.mPosition, t);
        mListenerCurrent.mOrigin = Lerp(mListenerStart.mOrigin, mListenerTarget.mOrigin, t);
        mListenerCurrent.mOrientation =
            Quaternion::Slerp(mListenerStart.mOrientation, mListenerTarget.mOrientation, t);
    }
    // A glide keeps sending although nothing in the scene moved, and it also runs on when the
    // scene is null.
    if (!blending && !changed) {
        return;
    }
    SoundMessages::SetListener message;
    const ListenerValues& current = mListenerCurrent;
    message.mPosition[0] = current.mPosition.x;
    message.mPosition[1] = current.mPosition.y;
    message.mPosition[2] = current.mPosition.z;
    message.mRotation[0] = current.mOrientation.x;
    message.mRotation[1] = current.mOrientation.y;
    message.mRotation[2] = current.mOrientation.z;
    message.mRotation[3] = current.mOrientation.w;
    message.mbPlayerOriginEnabled = current.mbHasOrigin ? 1 : 0;
    message.mPlayerOrigin[0] = current.mOrigin.x;
    message.mPlayerOrigin[1] = current.mOrigin.y;
    message.mPlayerOrigin[2] = current.mOrigin.z;
    commands.Post(SoundMessages::kSetListener, &message, sizeof(message));
}

void MainThread::SendBusVolumes(SoundMessageQueue& commands) {
    const PreferenceSwitches& switches = PreferenceSwitches::Get();
    // In either case the scene's own levels and the secondary factors are left out, and only
    // master and music follow their primary factor; the other buses are sent 1.0.
    const bool fixedLevels = mbEventSystemAvailable || mbBusesFromResource;
    for (int32_t kind = 0; kind < SoundMessages::kBusIndexCount; ++kind) {
        Bus* bus = mpBusSlots[kind];
        if (bus == nullptr) {
            continue;
        }
        const float primary = switches.mSoundVolumeFactors[kind][0];
        const float secondary = switches.mSoundVolumeFactors[kind][1];
        float volume = 1.0f;
        if (fixedLevels) {
            volume = kind <= SoundMessages::kBusMusic ? primary : 1.0f;
        } else {
            float level = 1.0f;
            switch (kind) {
            case SoundMessages::kBusMaster:
                level = Scene::GetAudioEngineSettings().mMasterVolume;
                break;
            case SoundMessages::kBusMusic:
                level = SoundSystem::GetSceneAudioVolume(SoundSystem::SceneAudioCategory::kMusic);
                break;
            case SoundMessages::kBusVoice:
                level = SoundSystem::GetSceneAudioVolume(SoundSystem::SceneAudioCategory::kVoice);
                break;
            case SoundMessages::kBusAmbient:
                level = SoundSystem::GetSceneAudioVolume(SoundSystem::SceneAudioCategory::kAmbient);
                break;
            default:
                level = SoundSystem::GetSceneAudioVolume(SoundSystem::SceneAudioCategory::kSfx);
                break;
            }
            // All three factors multiply, so any one at 0 silences the bus. A level of 0.8 with
            // both factors at 0.5 gives 0.2.
            volume = level * secondary * primary;
        }
        // Compared with the value last posted, not with last frame's, so a fade in tiny steps
        // still goes out once the steps add up past the tolerance.
        if (std::fabs(volume - bus->mSentVolume) > kBusVolumeEpsilon) {
            bus->mSentVolume = volume;
            SoundMessages::SetBusVolume message;
            message.mIndex = kind;
            message.mVolume = volume;
            commands.Post(SoundMessages::kSetBusVolume, &message, sizeof(message));
        }
        // Mute is tracked apart from the volume, so switching it leaves the sent volume untouched
        // and unmuting needs no new volume message.
        if (kind == SoundMessages::kBusVoice && switches.mbVoiceMute != bus->mbSentMute) {
            bus->mbSentMute = switches.mbVoiceMute;
            SoundMessages::SetBusMute message;
            message.mIndex = kind;
            message.mbMute = switches.mbVoiceMute ? 1 : 0;
            commands.Post(SoundMessages::kSetBusMute, &message, sizeof(message));
        }
    }
}

} // namespace SoundSystemInternal
