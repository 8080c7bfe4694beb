// SoundSystemInternal::AudioThread::Channel: the base of every sound that plays on the audio
// thread (event, snapshot and voice-line channels, low-level channels, ambiences, streams). It
// keeps the copy of the main thread's ChannelParams, runs the per-channel state machine once
// per audio tick, keeps a one-shot where the main thread expects it (time tracking within
// mTolerance), mixes volume fades in decibels, and handles pause, the stop request and
// suspension. The derived classes supply the layer's side through the virtual operations.
//
// States: 0 created, 1 preparing, 2 loading, 3 playing, 4 stopping, 5 finished, 6 suspended.
// A state is entered only through RequestState, which allows each target only from the states
// of its row (kAllowedFrom); only Suspend sets 6 directly. A channel in 5 (or any value out of
// range) is finished and leaves the audio thread's map after the tick's walk.
//
// Lifetime: reference-counted (atomic count, deleted at zero) and weakly referable; the audio
// thread's channel map holds the reference that keeps it. Channels are destroyed on the audio
// thread only (weak-pointer slots are not synchronised).
//
// Threads: audio thread only.
#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "Sound/AudioThread.h"
#include "Sound/Channels/ChannelParams.h"

#include <cstdint>
#include <map>

namespace SoundSystemInternal {

class AudioThread::Channel : public WeakPointerID {
public:
    enum Kind : int32_t {
        kKindLowLevel = 1, // also stream channels
        kKindEvent = 2,
        kKindSnapshot = 3,
        kKindDialog = 4,
        kKindAmbience = 5,
    };
    enum State : int32_t {
        kCreated = 0,
        kPreparing = 1,
        kLoading = 2,
        kPlaying = 3,
        kStopping = 4,
        kFinished = 5,
        kSuspended = 6,
    };
    struct Fade {
        float mFrom = 0.0f; // dB
        float mTo = 0.0f;   // dB
        float mDuration = 0.0f;
        float mElapsed = 0.0f;
        // mTo once the duration is (about) 0, else the interpolated value.
        float Value() const;
    };

    // A channel in state 0 with both timestamps now and no fades.
    Channel(AudioThread* audio, int32_t id, int32_t kind, const ChannelParams& params,
            const Symbol& resource);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // --- What the derived classes supply (base behaviour noted) ---
    virtual void Stop(bool) {}
    virtual float GetPosition() { return 0.0f; }
    virtual float GetLength() { return 0.0f; }
    virtual float GetAudibility() = 0;
    // True for a sound without a natural end.
    virtual bool IsLooping() { return false; }
    virtual bool CanSeek() { return true; }
    // Copied into the end report.
    virtual bool GetEndFlag() { return false; }
    // A new, unregistered channel of the same class and ChannelParams with a fresh id; null
    // when the class cannot be cloned.
    virtual Ptr<Channel> Clone() = 0;
    virtual void ApplyLanguage() {}
    // From states 0, 1, 2, 3 and 6 into 6; records the position and marks the channel suspended.
    virtual void Suspend();
    virtual void Resume() { mbSuspended = false; }
    virtual bool HasFailed() { return true; }
    virtual void Prepare() {}
    virtual bool IsReady() { return true; }
    // Starts playing at t seconds (t <= 0: the beginning). False to try again next tick.
    virtual bool Start(float) { return true; }
    virtual void CheckLoad() {}
    virtual bool IsLoading() { return mbSuspended; }
    virtual void Release() {}
    virtual bool IgnoresPlayerOrigin() { return false; }
    virtual void Tick(float) {}
    virtual void Set3DAttributes(const Vector3&) {}
    virtual void ApplyVolume(float) {}
    virtual void ApplyPaused(bool) {}
    virtual void SetParameter(const Symbol&, float) {}
    virtual void SetPosition(float) {}
    virtual bool IsPlaying() { return false; }
    // The low-level channel behind this object, for the messages only low-level channels
    // take; null for every other class (stream channels share kind 1 but are not one).
    virtual LowLevelChannel* AsLowLevelChannel() { return nullptr; }

    // --- The effects of the channel messages ---
    // Marks the stop; a playing channel stops (allowing its fade-out) unless it is a one-shot
    // about to end by itself (less than mTolerance left, not paused).
    void RequestStop();
    void SetPaused(bool paused);
    // Seeks where the state allows; a channel already stopping or finished is replaced by a
    // clone under its owner id (see the source).
    void SetTime(float seconds);
    void SetVolume(float volume);
    void SetTolerance(float seconds) { mParams.mTolerance = seconds; }
    // Codes 1 (time), 2 (volume) and 4 (tolerance) of the property message. A volume of 0 is
    // ignored for a one-shot with less than mTolerance left (it ends by itself).
    void SetProperty(int32_t code, float value);
    void Set3DPosition(const Vector3& position);
    // Sets the stored position again, as heard from the current listener.
    void Reapply3DPosition();

    // Fades in decibels, summed. SetFade retargets fade id (or makes a new one when id names
    // none) from its current value to target over duration (at least 1 ms); returns the id.
    int32_t SetFade(int32_t id, float targetdB, float duration);
    // Advances the first unfinished fade (lowest id) by dt; true when one was advanced.
    bool AdvanceFades(float dt);
    float FadeGain() const;

    // IsPlaying while the channel is in state 0 to 4 or 6.
    bool IsPlayingNow();
    bool IsPaused() const { return mParams.mbPaused != 0; }
    bool IsFinished() const { return mState == kFinished || mState < kCreated || mState > kSuspended; }
    // One step of the state machine (once per audio tick).
    void Update();
    // Enters state when the current state allows it; false otherwise.
    bool RequestState(int32_t state);

    int32_t GetId() const { return mId; }
    int32_t GetKind() const { return mKind; }
    int32_t GetOwnerId() const { return mParams.mOwnerId; }
    int32_t GetState() const { return mState; }
    bool IsStopRequested() const { return mbStopRequested; }
    bool IsSuspended() const { return mbSuspended; }
    const ChannelParams& GetParams() const { return mParams; }
    const Symbol& GetResource() const { return mResource; }
    const std::map<int32_t, Fade>& GetFades() const { return mFades; }

    AtomicRefCount mReferences;

protected:
    // Seconds between two performance-counter values.
    static double SecondsBetween(uint64_t from, uint64_t to);
    // The position the layer hears the channel at.
    Vector3 HeardPosition();
    // Seconds since mLastTick, which becomes now.
    float TakeTickDelta();

    AudioThread* mpAudio;
    int32_t mId;
    int32_t mKind;
    bool mbStopRequested = false;
    int32_t mState = kCreated;
    ChannelParams mParams;
    bool mbSuspended = false;
    Symbol mResource;
    uint64_t mLastTimeUpdate = 0;
    uint64_t mLastTick = 0;
    std::map<int32_t, Fade> mFades;

private:
    void UpdatePreparing();
};

} // namespace SoundSystemInternal

template <>
struct PtrTraits<SoundSystemInternal::AudioThread::Channel>
    : PtrHookCountedDeleting<SoundSystemInternal::AudioThread::Channel,
                             &SoundSystemInternal::AudioThread::Channel::mReferences> {};
