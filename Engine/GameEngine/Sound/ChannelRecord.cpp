/*
 * Mirrors a playing sound's state on the main thread and turns its changes into messages for the
 * audio thread. Open ties a record to a playback, and Refresh pulls volume, time, position and
 * parameters from the playback's request and controllers through setters that raise a change bit
 * when a value moves. SendChannelChanges then reads those bits: a new record is sent whole, a
 * stopped one gets a stop alone, and the others get messages for what changed. ClearChanges has to
 * come after the send, since it wipes the bits the send reads.
 */
#include "GameEngine/Sound/ChannelRecord.h"

#include "Containers/Templates/Set.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/PropertySets/PropertySet.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundWaveMaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Controller flags the refresh reads.
constexpr uint32_t kControllerPaused = PlaybackController::eFlag_Paused;
constexpr uint32_t kControllerLooping = PlaybackController::eFlag_Looping;
constexpr uint32_t kControllerNoTimeSync = PlaybackController::eFlag_NoTimeSync;
constexpr uint32_t kControllerTimeSet = PlaybackController::eFlag_TimeSetExplicitly;
constexpr uint32_t kControllerActive = PlaybackController::eFlag_MixerActive;
// A voice controller's sound is released as soon as it ends.
constexpr uint32_t kControllerUnloadImmediately = PlaybackController::eFlag_Voice;

// A blend in is judged this long after the second controller's time, against twice that.
constexpr float kBlendProbeSeconds = 1.0f / 30.0f;

// Written as a negated range test so that NaN, which fails both comparisons, counts as different.
bool Differs(float a, float b) {
    return !(a >= b - ChannelRecord::kEpsilon && a <= b + ChannelRecord::kEpsilon);
}

double SecondsSince(int64_t counter, uint64_t now) {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    // The counters are unsigned, so a mark newer than now would wrap to a huge span. That can
    // happen when a record is built after the frame's counter was read: the constructor takes its
    // own reading, while SetTime prefers the frame's. Such a span counts as 0.
    if (frequency == 0 || now < static_cast<uint64_t>(counter)) {
        return 0.0;
    }
    return static_cast<double>(now - static_cast<uint64_t>(counter)) / static_cast<double>(frequency);
}

// False when the queue dropped the message (it could not grow any further).
template <class T>
bool PostMessage(const ChannelSendContext& context, uint64_t type, const T& payload) {
    return context.mpQueue->Post(type, &payload, sizeof(payload));
}

void PostProperty(const ChannelSendContext& context, int32_t id, int32_t code, float value) {
    SoundMessages::SetChannelProperty message;
    message.mOwnerId = id;
    message.mCode = code;
    message.mValue = value;
    PostMessage(context, SoundMessages::kSetChannelProperty, message);
}

void PostSwitch(const ChannelSendContext& context, uint64_t type, int32_t id, bool on) {
    SoundMessages::ChannelSwitch message;
    message.mOwnerId = id;
    message.mbOn = on ? 1 : 0;
    PostMessage(context, type, message);
}

void PostFilter(const ChannelSendContext& context, int32_t id, int32_t filter, bool on) {
    SoundMessages::EnableChannelFilter message;
    message.mOwnerId = id;
    message.mFilter = filter;
    message.mbEnable = on ? 1 : 0;
    PostMessage(context, SoundMessages::kEnableChannelFilter, message);
}

void PostParameter(const ChannelSendContext& context, int32_t id, const Symbol& name, float value) {
    SoundMessages::SetChannelParameter message;
    message.mOwnerId = id;
    message.mName = name;
    message.mValue = value;
    PostMessage(context, SoundMessages::kSetChannelParameter, message);
}

// The request property set's volume offset as a gain; 1 without one.
float RequestGain(const SoundPlayRequest& request) {
    if (request.mhProperties.IsEmpty()) {
        return 1.0f;
    }
    PropertySet* properties = request.mhProperties.GetObject();
    if (properties == nullptr) {
        return 1.0f;
    }
    const float* decibels = properties->GetKeyValue<float>(SoundPlayRequest::kVolumeDecibelsKey, true);
    // Converts decibels to an amplitude factor: 0 gives 1.0, -6 gives about 0.5 and 20 gives 10.
    return decibels != nullptr ? std::pow(10.0f, *decibels / 20.0f) : 1.0f;
}

// The global agent whose properties hold game-wide event parameters.
const Symbol kGameAgentName("logic_game");

// Every name listed under listKey whose value on agent's properties is a float.
void ReadParameters(PropertySet& lineProperties, const Symbol& listKey, Agent* agent,
                    std::map<Symbol, float>& out) {
    if (agent == nullptr) {
        return;
    }
    using NameSet = Set<Symbol, std::less<Symbol>>;
    NameSet* names = lineProperties.GetKeyValue<NameSet>(listKey, true);
    PropertySet* agentProperties = agent->GetAgentPropsHandle().GetObject();
    if (names == nullptr || agentProperties == nullptr) {
        return;
    }
    for (const Symbol& name : *names) {
        // A name without a float value is skipped rather than erased, so out keeps whatever an
        // earlier read stored under it.
        if (const float* value = agentProperties->GetKeyValue<float>(name, true)) {
            out[name] = *value;
        }
    }
}

// A bus snapshot's values for a low-level channel, handed over to the audio thread; nothing
// when the record names none or it does not load.
void PostModifier(const ChannelRecord& record, const ChannelSendContext& context) {
    if (record.mParams.mBusSnapshot.IsEmpty()) {
        return;
    }
    Handle<SoundBusSnapshot::Snapshot> handle(record.mParams.mBusSnapshot);
    const SoundBusSnapshot::Snapshot* snapshot = handle.GetObject();
    if (snapshot == nullptr) {
        return;
    }
    // The definition is a heap copy of the snapshot's values because it changes owner: once the
    // post succeeds it belongs to the receiving side and must not be touched or deleted here.
    auto* definition = new (std::nothrow) SoundBusModifierDefinition();
    if (definition == nullptr) {
        return;
    }
    for (const auto& entry : snapshot->mBusVolumes) {
        definition->mVolumesdB[entry.first] = entry.second;
    }
    definition->mFadeTime = snapshot->mfFadeTime;
    SoundMessages::SetChannelModifier message;
    message.mOwnerId = record.GetId();
    message.mpDefinition = definition;
    message.mWeight = record.mParams.mModifierValue;
    if (!context.mpQueue->Post(SoundMessages::kSetChannelModifier, &message, sizeof(message))) {
        // The audio thread never sees it: the definition stays ours.
        delete definition;
    }
}

} // namespace

ChannelRecord::ChannelRecord() {
    // Starts the clock that SetTime measures from, so the first call adds only the time since
    // construction to the prediction.
    mParams.mLastTimeUpdate = static_cast<int64_t>(PlatformQueryPerformanceCounter());
}

ChannelRecord::~ChannelRecord() = default;

// --- Setters ---

void ChannelRecord::SetFloat(float& field, float value, uint32_t bit) {
    // The comparison is with the last accepted value, not the last one offered. A slow drift in
    // steps below kEpsilon therefore still gets through once the steps add up to more than that.
    if (Differs(value, field)) {
        field = value;
        mParams.mChangeBits |= bit;
    }
}

void ChannelRecord::SetVolume(float volume) {
    SetFloat(mParams.mVolume, volume, eChange_Volume);
}
void ChannelRecord::SetPitch(float pitch) {
    SetFloat(mParams.mPitch, pitch, eChange_Pitch);
}
void ChannelRecord::SetPan(float pan) {
    SetFloat(mParams.mPan, pan, eChange_Pan);
}
void ChannelRecord::SetPanDirectionAndExtent(float direction, float extent) {
    SetFloat(mParams.mPanDirection, direction, eChange_PanDirection);
    SetFloat(mParams.mPanExtent, extent, eChange_PanExtent);
}
void ChannelRecord::SetPanLFE(float level) {
    SetFloat(mParams.mPanLFE, level, eChange_PanLFE);
}
void ChannelRecord::SetReverbLevel(float level) {
    SetFloat(mParams.mReverbLevel, level, eChange_ReverbLevel);
}
void ChannelRecord::SetMinMaxDistance(float minimum, float maximum) {
    SetFloat(mParams.mMinDistance, minimum, eChange_MinDistance);
    SetFloat(mParams.mMaxDistance, maximum, eChange_MaxDistance);
}
void ChannelRecord::SetLowPassCutoff(float hertz) {
    SetFloat(mParams.mLowPassCutoff, hertz, eChange_LowPassCutoff);
}
void ChannelRecord::SetHighPassCutoff(float hertz) {
    SetFloat(mParams.mHighPassCutoff, hertz, eChange_HighPassCutoff);
}
void ChannelRecord::SetModifierValue(float value) {
    SetFloat(mParams.mModifierValue, value, eChange_ModifierValue);
}

void ChannelRecord::SetTolerance(float seconds) {
    // Through this setter the tolerance only grows. A smaller request is ignored, so a record that
    // once ran in slightly slowed time keeps the wider window afterwards.
    if (seconds >= mParams.mTolerance && Differs(seconds, mParams.mTolerance)) {
        mParams.mTolerance = seconds;
        mParams.mChangeBits |= eChange_Tolerance;
    }
}

namespace {
// The bit argument may be a mask of several bits; SetPanDSP uses that to mark a whole group of
// settings with one flag change.
void SetFlagByte(uint8_t& field, bool on, uint32_t bit, uint32_t& bits) {
    const uint8_t value = on ? 1 : 0;
    if (field != value) {
        field = value;
        bits |= bit;
    }
}
} // namespace

void ChannelRecord::SetPaused(bool paused) {
    SetFlagByte(mParams.mbPaused, paused, eChange_Paused, mParams.mChangeBits);
}
void ChannelRecord::SetLooping(bool looping) {
    SetFlagByte(mParams.mbLooping, looping, eChange_Looping, mParams.mChangeBits);
}
void ChannelRecord::SetLowPass(bool on) {
    SetFlagByte(mParams.mbLowPass, on, eChange_LowPass, mParams.mChangeBits);
}
void ChannelRecord::SetHighPass(bool on) {
    SetFlagByte(mParams.mbHighPass, on, eChange_HighPass, mParams.mChangeBits);
}
void ChannelRecord::SetPanDSP(bool on) {
    // The switch decides which pan values SendLowLevelChanges posts: direction, extent and LFE
    // when on, the plain pan when off. Values changed while the other mode was active were not
    // sent, so a flip marks the pan bits as well and the newly relevant ones go out.
    SetFlagByte(mParams.mbPanDSP, on, kAllPanBits | eChange_PanReserved, mParams.mChangeBits);
}

void ChannelRecord::SetPosition(float x, float y, float z) {
    const float dx = x - mParams.mPosition[0];
    const float dy = y - mParams.mPosition[1];
    const float dz = z - mParams.mPosition[2];
    // The squared distance is compared with kEpsilon, so the real threshold is its square root. A
    // NaN coordinate makes the test false and leaves the old position in place.
    if (dx * dx + dy * dy + dz * dz > kEpsilon) {
        mParams.mPosition[0] = x;
        mParams.mPosition[1] = y;
        mParams.mPosition[2] = z;
        mParams.mChangeBits |= eChange_Position;
    }
}

void ChannelRecord::SetBus(const Symbol& bus) {
    if (bus != mParams.mBus) {
        mParams.mBus = bus;
        mParams.mChangeBits |= eChange_Bus;
    }
}

void ChannelRecord::SetBusSnapshot(const Symbol& snapshot) {
    if (snapshot != mParams.mBusSnapshot) {
        mParams.mBusSnapshot = snapshot;
        mParams.mChangeBits |= eChange_BusSnapshot;
    }
}

void ChannelRecord::Stop() {
    // The request latches: Refresh may call this every time it finds nothing left to play, yet the
    // bit is raised only once. A stop that could not be posted would therefore be lost without
    // KeepStopForNextSend.
    if (mParams.mbStopRequested == 0) {
        mParams.mbStopRequested = 1;
        mParams.mChangeBits |= eChange_Stop;
    }
}

void ChannelRecord::SetTime(float t, bool force) {
    // A negative time means there is nothing to apply. The prediction and its mark stay untouched,
    // so the next valid call accounts for the whole span since the last one.
    if (t < 0.0f) {
        return;
    }
    // One reading of the counter per frame serves every record's prediction and mark.
    const uint64_t now = mpMain != nullptr && mpMain->GetFrameCounter() != 0
                             ? mpMain->GetFrameCounter()
                             : PlatformQueryPerformanceCounter();
    // The prediction follows the real clock, as an estimate of where the sound has got to by
    // itself. Comparing the controller's time with it tells an ordinary advance from a jump.
    mParams.mPredictedTime += static_cast<float>(SecondsSince(mParams.mLastTimeUpdate, now));
    // With a tolerance of 0.5, a prediction of 10.016 and a controller time of 10.02 differ by
    // 0.004 and no message results. A jump to 30.0 exceeds the window, raises the time bit and
    // restarts the prediction at 30.0.
    if (force || std::fabs(mParams.mPredictedTime - t) >= mParams.mTolerance) {
        if (Differs(t, mParams.mTime)) {
            mParams.mTime = t;
            mParams.mChangeBits |= eChange_Time;
        }
        mParams.mPredictedTime = t;
    } else {
        // The time is stored without a bit, so a start message would still carry the current
        // position. The prediction is deliberately not pulled to t: small differences add up until
        // they pass the tolerance and cause one correction.
        mParams.mTime = t;
    }
    mParams.mLastTimeUpdate = static_cast<int64_t>(now);
}

void ChannelRecord::SetParameter(const Symbol& name, float value) {
    // New names begin at 0, so a first value of 0 is not recorded as a change. The entry exists
    // all the same, and an event channel's start sends every entry.
    auto it = mParameterValues.emplace(name, 0.0f).first;
    if (it->second != value) {
        it->second = value;
        // Each name is listed once however often it changes. The list holds names only and the
        // value is looked up when sending, so just the latest one goes out.
        if (std::find(mChangedParameters.begin(), mChangedParameters.end(), name) ==
            mChangedParameters.end()) {
            mChangedParameters.push_back(name);
        }
    }
}

void ChannelRecord::ClearChanges() {
    // A stop whose message was dropped survives the wipe for one more round; if the next send
    // fails too, it is marked again there.
    mParams.mChangeBits = mbStopUnsent ? uint32_t{eChange_Stop} : 0u;
    mbStopUnsent = false;
    mChangedParameters.clear();
}

// --- Playback ---

void ChannelRecord::Open(int32_t id, const Ptr<ChannelPlayback>& playback,
                         const SoundSystemInternal::MainThread* main) {
    mParams.mOwnerId = id;
    mpMain = main;
    mpPlayback = playback;
    PlaybackController* controller = playback ? playback->mRequest.mpController.Get() : nullptr;
    // Written straight to the field without a change bit, because the start message carries the
    // complete parameters anyway.
    mParams.mbLooping = controller != nullptr && (controller->mFlags & kControllerLooping) != 0 ? 1 : 0;
    Refresh(true);
    // Marks the record for a start message instead of separate changes. If the refresh above
    // already asked for a stop, both bits are set and the send reports the record as unreached
    // without starting anything.
    mParams.mChangeBits |= eChange_New;
}

void ChannelRecord::ReleasePlayback() {
    if (mpPlayback) {
        // The playback is shared, so its controllers and track sources go for every holder, not
        // just for this record. The record then drops its own reference and any later Refresh
        // finds no playback.
        mpPlayback->ReleaseControllers();
    }
    Stop();
    mpPlayback = nullptr;
}

void ChannelRecord::Refresh(bool) {
    ChannelPlayback* playback = mpPlayback.Get();
    if (playback == nullptr) {
        Stop();
        return;
    }
    SoundPlayRequest& request = playback->mRequest;
    // Direct requests end here: with no controller there is no time, pause state, contribution or
    // track to follow.
    if (request.mbDirect) {
        SetVolume(request.mVolume);
        SetBus(request.mBus);
        return;
    }
    PlaybackController* controller = request.mpController.Get();
    // An unplayable source ends the record unless mbReserved is set, but a missing controller ends
    // it in either case.
    if (controller == nullptr || (!request.mSource.IsPlayable() && mParams.mbReserved == 0)) {
        Stop();
        return;
    }

    float speed = GameEngine::GetTimeScale();
    if (Scene* scene = controller->GetScene()) {
        // An inactive scene brings the speed to 0, which the check for speeds below 0.01 further
        // down turns into a pause.
        speed *= scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    }
    bool paused = controller->IsPaused() || (controller->mFlags & kControllerPaused) != 0;

    PlaybackController* second = request.mpSecondController.Get();
    float contribution = controller->mEffectiveContribution;
    if (contribution == 0.0f && controller->mCurrentTime < 2.0f * kBlendProbeSeconds && second != nullptr &&
        second != controller && playback->mpContributionSource != nullptr) {
        // At the very start of a blend in the contribution is still 0; when the curve is flat
        // there, its value stands for it so that the sound is not lost.
        const float early = EvaluateSoundValueSource(playback->mpContributionSource, second,
                                                     second->mCurrentTime + kBlendProbeSeconds);
        const float later = EvaluateSoundValueSource(playback->mpContributionSource, second,
                                                     second->mCurrentTime + 2.0f * kBlendProbeSeconds);
        // A curve that reads 1.0 at both probes gives a contribution of 1.0 at once. One that
        // climbs from 0.1 to 0.2 is a real fade, so the contribution stays 0 and the sound comes
        // in with the mixer.
        if (!Differs(early, later)) {
            contribution = early;
        }
    }

    // Both tracks use a base of 1.0, so an unbound one leaves the product below unchanged.
    const float scale =
        ChannelPlayback::TrackValue(playback->mTracks[ChannelPlayback::eTrack_VolumeScale], second, 1.0f);
    const float curve =
        ChannelPlayback::TrackValue(playback->mTracks[ChannelPlayback::eTrack_Volume], second, 1.0f);
    // For example, a request volume of 0.8, a curve at 0.5, a contribution of 0.5 and the other
    // factors at 1 give 0.2; an offset of -6 dB then brings the volume to about 0.1.
    const float mixed = request.mVolume * scale * curve * (controller->mEffectiveSoundVolume * contribution);
    const float volume = mixed * RequestGain(request);

    // Slightly slowed time makes the controller fall steadily behind the real-time prediction. At
    // a speed of 0.9 the gap grows by 0.1 seconds each second, and the tolerance of 0.625 / 0.9,
    // about 0.694, lets roughly seven seconds pass between corrections instead of seeking
    // constantly.
    if (speed >= 0.9f && speed < 1.0f) {
        SetTolerance(0.625f / speed);
    } else {
        SetTolerance(kDefaultTolerance);
        if (speed < 0.01f) {
            paused = true;
        }
    }
    // Anything below 0.01 becomes exact silence. A NaN product also fails the comparison and ends
    // up as 0.
    SetVolume(volume >= 0.01f ? volume : 0.0f);
    // The weight for a bus snapshot takes the product before the decibel offset and without the
    // cut to silence, so it can differ from the channel's volume.
    SetModifierValue(mixed);

    switch (request.mSource.GetKind()) {
    case SoundSource::eSoundSource_Data:
        RefreshLowLevel();
        break;
    case SoundSource::eSoundSource_EventData:
    case SoundSource::eSoundSource_SnapshotData:
    case SoundSource::eSoundSource_EventName:
        RefreshPositionAndParameters();
        break;
    default:
        break;
    }

    // A forced time is used up by resetting it to -1. It also takes the place of the normal sync
    // for this refresh, and applies even to controllers that opt out of time sync.
    if (request.mForcedTime >= 0.0f) {
        SetTime(request.mForcedTime, true);
        request.mForcedTime = -1.0f;
    } else if ((controller->mFlags & kControllerNoTimeSync) == 0) {
        // While paused the controller's time stands still but the prediction would run on and
        // eventually pass the tolerance. Forcing resets the prediction on every refresh, and an
        // unchanged time still raises no bit.
        SetTime(controller->mCurrentTime, (controller->mFlags & kControllerTimeSet) != 0 || paused);
    }

    SetPaused(paused);
    // Stopping outranks every other change in the send, so the values gathered above no longer go
    // out; a record still waiting for its start is not started at all.
    if ((controller->mFlags & kControllerActive) == 0) {
        Stop();
    }
}

void ChannelRecord::RefreshPosition() {
    ChannelPlayback* playback = mpPlayback.Get();
    if (playback == nullptr) {
        return;
    }
    const SoundPlayRequest& request = playback->mRequest;
    // An explicit position wins over the agent's. With neither one available, the record keeps the
    // last position it had.
    if (request.mbPositionSet) {
        SetPosition(request.mPosition[0], request.mPosition[1], request.mPosition[2]);
        return;
    }
    Agent* agent = request.mpAgent.Get();
    if (agent != nullptr && agent->mpNode) {
        const Vector3& position = agent->GetWorldPosition();
        SetPosition(position.x, position.y, position.z);
    }
}

void ChannelRecord::RefreshPositionAndParameters() {
    RefreshPosition();
    ChannelPlayback* playback = mpPlayback.Get();
    if (playback == nullptr) {
        return;
    }
    SoundPlayRequest& request = playback->mRequest;
    if (request.mpChoreResource != nullptr) {
        PropertySet& lineProperties = request.mpChoreResource->mResourceProperties;
        // The order sets the precedence. The agent's values are read after the game-wide ones into
        // the same map, so an agent's value replaces a game value of the same name.
        ReadParameters(lineProperties, SoundPlayRequest::kGameParametersKey,
                       Agent::FindGlobal(kGameAgentName), playback->mParameterValues);
        ReadParameters(lineProperties, SoundPlayRequest::kAgentParametersKey, request.mpAgent.Get(),
                       playback->mParameterValues);
    }
    PlaybackController* second = request.mpSecondController.Get();
    // An animated parameter without a curve evaluates to 0, since that is the base and
    // contributors can only multiply it.
    for (const ChannelPlayback::Track& track : playback->mExtraTracks) {
        SetParameter(track.mName, ChannelPlayback::TrackValue(track, second, 0.0f));
    }
    // Runs after the tracks, so when a track and a property share a name the property's value is
    // the one that remains.
    for (const auto& entry : playback->mParameterValues) {
        SetParameter(entry.first, entry.second);
    }
}

// --- Sending ---

bool SendLowLevelCreate(ChannelRecord& record, const ChannelSendContext& context) {
    ChannelPlayback* playback = record.mpPlayback.Get();
    if (playback == nullptr || !playback->mRequest.mSource.IsData()) {
        return false;
    }
    const SoundData* data = static_cast<const SoundData*>(playback->mRequest.mSource.GetHandle().GetObject());
    SoundMessages::StartLowLevelChannel message;
    message.mOwnerId = record.GetId();
    message.mResource = data->mName;
    message.mLocation = data->mpLocation ? data->mpLocation->GetName() : Symbol();
    const PlaybackController* controller = playback->mRequest.mpController.Get();
    message.mbUnloadImmediately =
        controller != nullptr && (controller->mFlags & kControllerUnloadImmediately) != 0 ? 1 : 0;
    message.mbStream = data->mbLong ? 1 : 0;
    // The whole parameter block travels with the start, so settings changed before the first send
    // need no messages of their own.
    message.mParams = record.mParams;
    // A dropped start never reaches the audio thread, which would then never report the
    // channel finished: the record goes at the end of the frame instead of waiting forever.
    if (!PostMessage(context, SoundMessages::kStartLowLevelChannel, message)) {
        return false;
    }
    // Sent after the start so that the modifier refers to a channel already announced. Its outcome
    // does not affect the result, since the channel itself is on its way.
    PostModifier(record, context);
    return true;
}

void SendLowLevelChanges(ChannelRecord& record, const ChannelSendContext& context) {
    using Property = SoundMessages::SetChannelProperty;
    const ChannelParams& p = record.mParams;
    const uint32_t bits = p.mChangeBits;
    const int32_t id = record.GetId();
    struct FloatField {
        uint32_t mBit;
        int32_t mCode;
        float mValue;
    };
    // Pairs each change bit with its property code and current value. A further setting that needs
    // nothing but a property message takes one more row here.
    const FloatField fields[] = {
        {ChannelRecord::eChange_Pitch, Property::kPitch, p.mPitch},
        {ChannelRecord::eChange_ReverbLevel, Property::kReverbLevel, p.mReverbLevel},
        {ChannelRecord::eChange_MinDistance, Property::kMinDistance, p.mMinDistance},
        {ChannelRecord::eChange_MaxDistance, Property::kMaxDistance, p.mMaxDistance},
        {ChannelRecord::eChange_LowPassCutoff, Property::kLowPassCutoff, p.mLowPassCutoff},
        {ChannelRecord::eChange_HighPassCutoff, Property::kHighPassCutoff, p.mHighPassCutoff},
    };
    for (const FloatField& field : fields) {
        if ((bits & field.mBit) != 0) {
            PostProperty(context, id, field.mCode, field.mValue);
        }
    }
    // Only the values of the active pan mode are posted. Bits of the other mode are passed over,
    // and SetPanDSP raises them again when the mode flips.
    if (p.mbPanDSP != 0) {
        if ((bits & ChannelRecord::eChange_PanDirection) != 0) {
            PostProperty(context, id, Property::kPanDirection, p.mPanDirection);
        }
        if ((bits & ChannelRecord::eChange_PanExtent) != 0) {
            PostProperty(context, id, Property::kPanExtent, p.mPanExtent);
        }
        if ((bits & ChannelRecord::eChange_PanLFE) != 0) {
            PostProperty(context, id, Property::kPanLFE, p.mPanLFE);
        }
    } else if ((bits & ChannelRecord::eChange_Pan) != 0) {
        PostProperty(context, id, Property::kPan, p.mPan);
    }
    if ((bits & ChannelRecord::eChange_Bus) != 0) {
        SoundMessages::SetChannelBus message;
        message.mOwnerId = id;
        message.mBus = p.mBus;
        PostMessage(context, SoundMessages::kSetChannelBus, message);
    }
    if ((bits & ChannelRecord::eChange_BusSnapshot) != 0) {
        PostModifier(record, context);
    }
    // The weight means something only with a snapshot, so records without one skip it although
    // Refresh keeps updating the value. PostModifier already includes the weight current at that
    // moment.
    if ((bits & ChannelRecord::eChange_ModifierValue) != 0 && !p.mBusSnapshot.IsEmpty()) {
        PostProperty(context, id, Property::kModifierValue, p.mModifierValue);
    }
    // The pan effect's own switch travels with the pan bits; 0x20000 is set only by it.
    if ((bits & ChannelRecord::eChange_PanReserved) != 0) {
        PostFilter(context, id, SoundMessages::EnableChannelFilter::kPan, p.mbPanDSP != 0);
    }
    if ((bits & ChannelRecord::eChange_LowPass) != 0) {
        PostFilter(context, id, SoundMessages::EnableChannelFilter::kLowPass, p.mbLowPass != 0);
    }
    if ((bits & ChannelRecord::eChange_HighPass) != 0) {
        PostFilter(context, id, SoundMessages::EnableChannelFilter::kHighPass, p.mbHighPass != 0);
    }
}

bool SendEventChannelStart(ChannelRecord& record, const ChannelSendContext& context) {
    ChannelPlayback* playback = record.mpPlayback.Get();
    if (playback == nullptr) {
        return false;
    }
    const SoundPlayRequest& request = playback->mRequest;
    const SoundSource& source = request.mSource;
    SoundMessages::StartEventChannel message;
    bool dialogCapable = false;
    bool dialogRequired = false;
    if (source.IsEventData() || source.IsSnapshotData()) {
        const auto* event = static_cast<const SoundEventResource*>(source.GetHandle().GetObject());
        message.mEvent = event->GetEventKey();
        const bool snapshot = source.GetKind() == SoundSource::eSoundSource_SnapshotData;
        message.mEventType =
            snapshot ? SoundMessages::StartEventChannel::kSnapshot : SoundMessages::StartEventChannel::kEvent;
        // Plain events may carry a voice line but need none; a snapshot ignores any voice the
        // request holds.
        dialogCapable = !snapshot;
    } else if (source.IsEventName()) {
        const int32_t kind = source.GetEventNameKind();
        // The kind is copied into the message as its event type, so values outside 0 to 2 are
        // refused before they can reach the audio thread.
        if (kind < 0 || kind > 2) {
            return false;
        }
        message.mEvent = source.GetEventName().mEventGuid;
        message.mEventType = kind;
        // For events given by name, kind 2 both allows and demands a voice; kinds 0 and 1 go out
        // without one even if the request names it.
        dialogCapable = dialogRequired = kind == 2;
    } else {
        return false;
    }

    const bool hasVoice = !request.mVoiceResource.IsEmpty() || request.mVoiceLineId != 0;
    if (dialogRequired && !hasVoice) {
        return false;
    }
    if (dialogCapable && hasVoice) {
        message.mEventType = SoundMessages::StartEventChannel::kDialog;
        Symbol ownerKey = request.mDialogKey;
        // A live agent's name takes precedence over the request's dialog key, which serves only
        // when there is no agent.
        if (Agent* speaker = request.mpAgent.Get()) {
            ownerKey = speaker->mNameSymbol;
        }
        Symbol waveKey = request.mVoiceResource;
        if (waveKey.IsEmpty()) {
            // A line id of 1234 becomes "1234.wav". The longest result, for -2147483648, takes 16
            // characters with its terminator and fits the buffer.
            char text[24];
            std::snprintf(text, sizeof(text), "%d.wav", request.mVoiceLineId);
            waveKey = Symbol(text);
        }
        // A voice found in the wave maps is sent as owner and wave keys together with its length.
        // Otherwise it must exist as a resource of its own, sent as file and location; if that
        // fails too, the start is given up and the caller lists the record as unreached.
        const SoundBankWaveMapEntry* wave =
            context.mpWaveMaps != nullptr ? context.mpWaveMaps->FindEntry(ownerKey, waveKey) : nullptr;
        if (wave != nullptr) {
            message.mOwnerKey = ownerKey;
            message.mWaveKey = waveKey;
            message.mWaveLength = wave->fLengthSeconds;
        } else {
            Ptr<ResourceConcreteLocation> location = ResourceFindLocation(waveKey);
            if (!location) {
                return false;
            }
            message.mVoiceFile = waveKey;
            message.mVoiceLocation = location->GetName();
        }
    }

    message.mOwnerId = record.GetId();
    message.mParams = record.mParams;
    // A dropped start is a channel that was never built (see SendLowLevelCreate).
    if (!PostMessage(context, SoundMessages::kStartEventChannel, message)) {
        return false;
    }
    // Every known parameter follows the start, not just the changed ones, because the caller skips
    // the changed list for new records.
    for (const auto& entry : record.mParameterValues) {
        PostParameter(context, record.GetId(), entry.first, entry.second);
    }
    return true;
}

bool SendAmbienceChannelStart(ChannelRecord& record, const ChannelSendContext& context) {
    ChannelPlayback* playback = record.mpPlayback.Get();
    if (playback == nullptr || !playback->mRequest.mSource.IsAmbience()) {
        return false;
    }
    const HandleBase& handle = playback->mRequest.mSource.GetHandle();
    const auto* definition = static_cast<const SoundAmbienceDefinition*>(handle.GetObject());
    auto* contexts = new (std::nothrow) SoundAmbienceContextList();
    if (contexts == nullptr) {
        return false;
    }
    // The message takes its own copy of the event list, so the audio thread does not read from the
    // loaded definition. After a successful post that copy belongs to the receiver.
    contexts->mContexts = definition->mEvents;
    SoundMessages::StartAmbienceChannel message;
    message.mOwnerId = record.GetId();
    message.mParams = record.mParams;
    message.mpContexts = contexts;
    const Symbol* name = handle.GetObjectName();
    message.mDefinition = name != nullptr ? *name : Symbol();
    if (!PostMessage(context, SoundMessages::kStartAmbienceChannel, message)) {
        // The audio thread never sees it: the copy stays ours.
        delete contexts;
        return false;
    }
    return true;
}

std::vector<ChannelRecord*> SendChannelChanges(const std::vector<ChannelRecord*>& records,
                                               const ChannelSendContext& context) {
    // Collects the records whose start never went out. No finish report can be expected for them,
    // so the caller has to retire them itself.
    std::vector<ChannelRecord*> unreached;
    for (ChannelRecord* record : records) {
        const uint32_t bits = record->GetChangeBits();
        const int32_t id = record->GetId();
        if ((bits & ChannelRecord::eChange_New) != 0) {
            // Opened and stopped before the first send: the audio thread never heard of the
            // channel, so neither a start nor a stop is posted.
            if ((bits & ChannelRecord::eChange_Stop) != 0) {
                unreached.push_back(record);
                continue;
            }
            const ChannelPlayback* playback = record->mpPlayback.Get();
            // Without a playback no sender can succeed, as each one checks for it first; the
            // record then counts as unreached.
            const uint32_t kind = playback != nullptr ? playback->mRequest.mSource.GetKind() : 0;
            bool started = false;
            switch (kind) {
            case SoundSource::eSoundSource_Data:
                started = SendLowLevelCreate(*record, context);
                break;
            case SoundSource::eSoundSource_EventData:
            case SoundSource::eSoundSource_SnapshotData:
            case SoundSource::eSoundSource_EventName:
                started = SendEventChannelStart(*record, context);
                break;
            case SoundSource::eSoundSource_Ambience:
                started = SendAmbienceChannelStart(*record, context);
                break;
            default:
                break;
            }
            if (!started) {
                unreached.push_back(record);
            }
            // The start already carried the current settings, so the individual change bits of a
            // new record are not looked at.
            continue;
        }
        if ((bits & ChannelRecord::eChange_Stop) != 0) {
            SoundMessages::ChannelOwner message;
            message.mOwnerId = id;
            if (!PostMessage(context, SoundMessages::kStopChannel, message)) {
                // Stop raises its bit only once, so a dropped message has to be remembered here;
                // ClearChanges then leaves the bit standing and the next send tries again.
                record->KeepStopForNextSend();
            }
            continue;
        }
        const ChannelParams& p = record->mParams;
        if ((bits & ChannelRecord::eChange_Paused) != 0) {
            PostSwitch(context, SoundMessages::kPauseChannel, id, p.mbPaused != 0);
        }
        if ((bits & ChannelRecord::eChange_Looping) != 0) {
            PostSwitch(context, SoundMessages::kSetChannelLooping, id, p.mbLooping != 0);
        }
        if ((bits & ChannelRecord::eChange_Time) != 0) {
            PostProperty(context, id, SoundMessages::SetChannelProperty::kTime, p.mTime);
        }
        if ((bits & ChannelRecord::eChange_Volume) != 0) {
            PostProperty(context, id, SoundMessages::SetChannelProperty::kVolume, p.mVolume);
        }
        if ((bits & ChannelRecord::eChange_Tolerance) != 0) {
            PostProperty(context, id, SoundMessages::SetChannelProperty::kTolerance, p.mTolerance);
        }
        // Called for every kind of source, not just low-level ones; the change bits alone decide
        // what is posted, and this is also how a bus change reaches an event channel.
        SendLowLevelChanges(*record, context);
        if ((bits & ChannelRecord::eChange_Position) != 0) {
            SoundMessages::SetChannelPosition message;
            message.mOwnerId = id;
            message.mPosition[0] = p.mPosition[0];
            message.mPosition[1] = p.mPosition[1];
            message.mPosition[2] = p.mPosition[2];
            PostMessage(context, SoundMessages::kSetChannelPosition, message);
        }
        // Names come from the change list and values from the map, so several changes between two
        // sends result in one message with the final value.
        for (const Symbol& name : record->mChangedParameters) {
            auto it = record->mParameterValues.find(name);
            if (it != record->mParameterValues.end()) {
                PostParameter(context, id, name, it->second);
            }
        }
    }
    return unreached;
}
