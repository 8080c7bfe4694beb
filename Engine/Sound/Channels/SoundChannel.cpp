/*
 * Steps a channel from creation through loading and playback to its end, one Update per tick,
 * while messages change stored parameters between ticks. Most setters write mParams first and then
 * push the value to the virtual operations, so a channel that isn't playing yet picks up a stored
 * start time when UpdatePreparing reaches Start. Stopping is cooperative: RequestStop latches a
 * flag, Update moves the state on, and Release is called once the layer reports silence. Two clock
 * stamps are shared by these paths: mLastTick feeds fades and Tick, and mLastTimeUpdate advances
 * the expected play time.
 */
#include "Sound/Channels/SoundChannel.h"

#include "PlatformClock.h"
#include "Sound/SoundMessages.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace SoundSystemInternal {

namespace {

// Fade ids come from one counter for the whole process, so an id never names a fade of
// another channel by accident.
std::atomic<int32_t> gNextFadeId{0};

constexpr float kChannelEpsilon = 1e-6f;

// The states a request to enter each state is allowed from (bit per state).
constexpr uint32_t Bits(std::initializer_list<int32_t> states) {
    // Bits({0, 2, 6}) gives 1 + 4 + 64 = 69, so a single AND tells whether the current state is in
    // the row.
    uint32_t bits = 0;
    for (int32_t state : states) {
        bits |= 1u << state;
    }
    return bits;
}
// Indexed by the requested state. No row contains its own state, so asking for the state already
// held returns false.
constexpr uint32_t kAllowedFrom[7] = {
    0,                  // 0 is never requested
    Bits({0, 2, 6}),    // 1 preparing
    Bits({1}),          // 2 loading
    Bits({1}),          // 3 playing
    Bits({1, 2, 3, 6}), // 4 stopping
    Bits({4}),          // 5 finished
    Bits({1}),          // 6 suspended
};

} // namespace

float AudioThread::Channel::Fade::Value() const {
    // Also covers a freshly made fade, whose duration is 0: it reads as mTo, 0 dB, instead of
    // dividing by zero.
    if (std::fabs(mDuration) <= kChannelEpsilon) {
        return mTo;
    }
    return mFrom + (mTo - mFrom) * mElapsed / mDuration;
}

AudioThread::Channel::Channel(AudioThread* audio, int32_t id, int32_t kind, const ChannelParams& params,
                              const Symbol& resource)
    : mpAudio(audio), mId(id), mKind(kind), mParams(params), mResource(resource) {
    mLastTimeUpdate = PlatformQueryPerformanceCounter();
    mLastTick = mLastTimeUpdate;
}

AudioThread::Channel::~Channel() = default;

double AudioThread::Channel::SecondsBetween(uint64_t from, uint64_t to) {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    // The counters are unsigned, so a later from would wrap to a huge interval without this check.
    if (frequency == 0 || to <= from) {
        return 0.0;
    }
    return static_cast<double>(to - from) / static_cast<double>(frequency);
}

float AudioThread::Channel::TakeTickDelta() {
    const uint64_t now = PlatformQueryPerformanceCounter();
    const float dt = static_cast<float>(SecondsBetween(mLastTick, now));
    mLastTick = now;
    return dt;
}

bool AudioThread::Channel::RequestState(int32_t state) {
    // The range tests must come first, because state indexes the table and mState is a shift
    // count.
    if (state < kPreparing || state > kSuspended || mState < kCreated || mState > kSuspended ||
        (kAllowedFrom[state] & (1u << mState)) == 0) {
        return false;
    }
    mState = state;
    return true;
}

void AudioThread::Channel::Suspend() {
    if (mState == kCreated || mState == kPreparing || mState == kLoading || mState == kPlaying ||
        mState == kSuspended) {
        mState = kSuspended;
    }
    // UpdatePreparing reads this time as the start position when the channel is resumed.
    mParams.mTime = GetPosition();
    mbSuspended = true;
}

bool AudioThread::Channel::IsPlayingNow() {
    return mState >= kCreated && mState <= kSuspended && mState != kFinished && IsPlaying();
}

void AudioThread::Channel::RequestStop() {
    mbStopRequested = true;
    // With nothing playing, the latched flag is enough: the preparing and suspended steps turn it
    // into kStopping, and a loading channel gets there by way of preparing.
    if (!IsPlayingNow()) {
        return;
    }
    // A one-shot about to end is left to end by itself.
    if (!IsLooping() && GetLength() - GetPosition() < mParams.mTolerance && !IsPaused()) {
        return;
    }
    Stop(false);
}

void AudioThread::Channel::SetPaused(bool paused) {
    mParams.mbPaused = paused ? 1 : 0;
    // Restarting both clocks keeps the paused stretch out of the expected play time; otherwise the
    // first tick after resuming would add all of it to mTime and could force a seek.
    mLastTimeUpdate = PlatformQueryPerformanceCounter();
    mLastTick = mLastTimeUpdate;
    ApplyPaused(paused);
}

void AudioThread::Channel::SetTime(float seconds) {
    mParams.mTime = seconds;
    if (!CanSeek() || mbStopRequested) {
        return;
    }
    switch (mState) {
    case kCreated:
    case kPreparing:
    case kLoading:
    case kPlaying:
    case kSuspended:
        // While playing, differences within the tolerance are left alone to avoid needless seeks;
        // a paused channel is moved exactly.
        if (IsPaused() || std::fabs(GetPosition() - seconds) > mParams.mTolerance) {
            SetPosition(seconds);
        }
        return;
    default:
        break;
    }
    // Stopping or finished: a clone plays from the new time under the same owner id. The old
    // channel gives up its owner id, so that its end, reported later, cannot erase the
    // record the clone now plays for; it ends unreported.
    Ptr<Channel> clone = Clone();
    if (!clone) {
        return;
    }
    const int32_t owner = mParams.mOwnerId;
    mpAudio->RegisterChannel(clone.Get(), clone->GetId(), owner);
    mParams.mOwnerId = -1;
}

void AudioThread::Channel::SetVolume(float volume) {
    // The volume is stored without the fade gain. Update passes the stored value back in after
    // each fade step, so storing the product would apply the gain repeatedly.
    mParams.mVolume = volume;
    ApplyVolume(volume * FadeGain());
}

void AudioThread::Channel::SetProperty(int32_t code, float value) {
    switch (code) {
    case SoundMessages::SetChannelProperty::kTime:
        SetTime(value);
        break;
    case SoundMessages::SetChannelProperty::kVolume:
        // Silencing a one-shot that is about to end would cut its last moment short.
        if (std::fabs(value) <= kChannelEpsilon && !IsLooping() &&
            GetLength() - GetPosition() < mParams.mTolerance) {
            break;
        }
        SetVolume(value);
        break;
    case SoundMessages::SetChannelProperty::kTolerance:
        SetTolerance(value);
        break;
    default:
        break;
    }
}

Vector3 AudioThread::Channel::HeardPosition() {
    const Vector3 position(mParams.mPosition[0], mParams.mPosition[1], mParams.mPosition[2]);
    return IgnoresPlayerOrigin() ? position : mpAudio->ReprojectToPlayerOrigin(position, false);
}

void AudioThread::Channel::Set3DPosition(const Vector3& position) {
    mParams.mPosition[0] = position.x;
    mParams.mPosition[1] = position.y;
    mParams.mPosition[2] = position.z;
    Set3DAttributes(HeardPosition());
}

void AudioThread::Channel::Reapply3DPosition() {
    Set3DAttributes(HeardPosition());
}

int32_t AudioThread::Channel::SetFade(int32_t id, float targetdB, float duration) {
    auto it = mFades.find(id);
    if (it == mFades.end()) {
        id = gNextFadeId.fetch_add(1, std::memory_order_relaxed);
        it = mFades.emplace(id, Fade()).first;
    }
    Fade& fade = it->second;
    // Must run before the other fields change, since Value reads them. A fade from 0 to -20 dB
    // over 2 s that is retargeted after 0.5 s continues from -5 dB, without a jump.
    fade.mFrom = fade.Value();
    fade.mTo = targetdB;
    fade.mDuration = std::max(duration, 0.001f);
    fade.mElapsed = 0.0f;
    return id;
}

bool AudioThread::Channel::AdvanceFades(float dt) {
    for (auto& [id, fade] : mFades) {
        // A finished fade stays in the map and keeps contributing its target to FadeGain.
        if (fade.mElapsed >= fade.mDuration) {
            continue;
        }
        // Fades run one after another: only the first unfinished one moves.
        fade.mElapsed = std::min(std::max(fade.mElapsed + dt, 0.0f), fade.mDuration);
        return true;
    }
    return false;
}

float AudioThread::Channel::FadeGain() const {
    float sum = 0.0f;
    for (const auto& [id, fade] : mFades) {
        sum += fade.Value();
    }
    // Decibels to linear amplitude: fades at -6 and -14 dB sum to -20 dB, a gain of 0.1. No fades
    // give 1.
    return std::pow(10.0f, 0.05f * sum);
}

void AudioThread::Channel::UpdatePreparing() {
    const bool looping = mParams.mbLooping != 0;
    // A released device ends a one-shot here, whereas a looping sound is parked in kSuspended
    // further down until the device returns.
    if (mbStopRequested || (mpAudio->IsDeviceReleased() && !looping)) {
        RequestState(kStopping);
        return;
    }
    if (HasFailed()) {
        if (mParams.mbNotifyStart != 0) {
            mpAudio->ReportChannelStarted(mParams.mOwnerId, false);
        }
        RequestState(kStopping);
        return;
    }
    if ((mpAudio->IsDeviceReleased() && looping) || mbSuspended) {
        RequestState(kSuspended);
        return;
    }
    Prepare();
    if (!IsReady()) {
        RequestState(kLoading);
        return;
    }
    // Negative means from the beginning. With a tolerance of 0.5 s and a length of 10 s, a time of
    // 5 starts at 5, 0.3 leaves -1, and 12 ends the channel.
    float start = -1.0f;
    if (CanSeek() && mParams.mTime > 0.0f) {
        if (mParams.mTime > mParams.mTolerance) {
            start = mParams.mTime;
        }
        const float length = GetLength();
        if (length > 0.0f && start >= length) {
            // Past the end: the channel ends without playing.
            RequestState(kStopping);
            return;
        }
    }
    if (GetLength() <= mParams.mTolerance || mParams.mTime <= 0.1f) {
        mParams.mTime = 0.0f;
        start = 0.0f;
    }
    if (!Start(start)) {
        return; // tried again next tick
    }
    if (mParams.mbNotifyStart != 0) {
        mpAudio->ReportChannelStarted(mParams.mOwnerId, true);
    }
    // Time spent loading or retrying Start must not count as playback, so both clocks begin here.
    mLastTick = PlatformQueryPerformanceCounter();
    mLastTimeUpdate = mLastTick;
    RequestState(kPlaying);
}

void AudioThread::Channel::Update() {
    switch (mState) {
    case kCreated:
        // Falls straight into preparing, so a sound that is ready can start on its first tick.
        mState = kPreparing;
        UpdatePreparing();
        break;
    case kPreparing:
        UpdatePreparing();
        break;
    case kLoading:
        if (HasFailed()) {
            RequestState(kStopping);
            break;
        }
        CheckLoad();
        if (!IsLoading()) {
            RequestState(kPreparing);
        }
        break;
    case kPlaying: {
        const float dt = TakeTickDelta();
        if (AdvanceFades(dt)) {
            SetVolume(mParams.mVolume);
        }
        Tick(dt);
        const bool playing = IsPlayingNow();
        if (!IsLooping() && playing) {
            // Time tracking: a one-shot follows the time the main thread expects.
            const float drift = std::fabs(GetPosition() - mParams.mTime);
            if (IsPaused()) {
                if (drift > kChannelEpsilon) {
                    SetPosition(mParams.mTime);
                }
            } else {
                const uint64_t now = PlatformQueryPerformanceCounter();
                mParams.mTime = static_cast<float>(mParams.mTime + SecondsBetween(mLastTimeUpdate, now));
                // With a tolerance of 0.2 s, a position of 3.0 against an expected 3.5 causes a
                // seek. Once the expected time passes the length, the sound is left to run out.
                if (drift >= mParams.mTolerance && mParams.mTime <= GetLength()) {
                    SetPosition(mParams.mTime);
                }
                mLastTimeUpdate = now;
            }
        }
        if (mbStopRequested || !playing) {
            RequestState(kStopping);
        }
        break;
    }
    // Fades and Tick keep running so that a fade-out can complete. A channel stopped before it
    // ever started is not playing and finishes on this step.
    case kStopping: {
        const float dt = TakeTickDelta();
        if (AdvanceFades(dt)) {
            SetVolume(mParams.mVolume);
        }
        Tick(dt);
        if (!IsPlayingNow()) {
            Release();
            RequestState(kFinished);
        }
        break;
    }
    case kFinished:
        break;
    case kSuspended: {
        const float dt = TakeTickDelta();
        AdvanceFades(dt);
        Tick(dt);
        if (mbStopRequested) {
            RequestState(kStopping);
        } else if (!((mpAudio->IsDeviceReleased() && mParams.mbLooping != 0) || mbSuspended)) {
            RequestState(kPreparing);
        }
        break;
    }
    default:
        Stop(true);
        RequestState(kStopping);
        break;
    }
}

} // namespace SoundSystemInternal
