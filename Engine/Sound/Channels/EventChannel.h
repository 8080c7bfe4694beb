// SoundSystemInternal::AudioThread::EventChannel and EventSnapshotChannel: channels that play
// an event of the event system. An event channel plays one instance of its event (found by the
// event's key through the name maps), applies volume, pause, 3D position, timeline position and
// the parameters set on it, and stops by letting the event play its tail: the "Stop Trigger"
// parameter when the event has one, else its cue, else at once. A snapshot channel plays a
// snapshot whose strength follows the channel volume through its "Intensity" parameter, and
// ignores pause, position and 3D updates.
//
// Invariant: the callback guard exists exactly while an instance started by Start lives; the
// event callback reaches the channel only through the guard, whose back pointer Release clears
// under the guard's lock before the guard is deleted under the process-wide callback lock.
//
// Threads: audio thread; the event callback may run on the layer's threads (see the guard).
#pragma once

#include "Core/Symbol.h"
#include "Sound/Channels/SoundChannel.h"
#include "SoundEvents.h"

#include <map>

class CriticalSection;

namespace SoundSystemInternal {

class AudioThread::EventChannel : public AudioThread::Channel {
public:
    EventChannel(AudioThread* audio, int32_t id, const ChannelParams& params, const Symbol& event);
    ~EventChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() override;
    float GetLength() override;
    float GetAudibility() override;
    bool IsLooping() override;
    bool GetEndFlag() override { return mbEndFlag; }
    Ptr<Channel> Clone() override;
    void ApplyLanguage() override;
    void Suspend() override;
    void Resume() override;
    bool HasFailed() override { return mbFailed; }
    // Marks the channel failed when the name maps no longer know its event (its bank went).
    void MarkFailedWhenEventUnknown();
    bool Start(float t) override;
    void Release() override;
    bool IgnoresPlayerOrigin() override;
    void Set3DAttributes(const Vector3& position) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    void SetParameter(const Symbol& name, float value) override;
    void SetPosition(float seconds) override;
    bool IsPlaying() override;

    SoundEvents::EventDescription* GetDescription() const { return mpDescription; }
    SoundEvents::EventInstance* GetInstance() const { return mpInstance; }
    const std::map<Symbol, float>& GetParameters() const { return mParameters; }
    // The user data every programmer sound carries, so that the layer's channel playing it
    // can be found in the instance's channel groups.
    static void* ProgrammerSoundMarker();

protected:
    // The heap record the instance's user data names while a callback is registered.
    struct CallbackGuard {
        EventChannel* mpChannel = nullptr;
        CriticalSection* mpLock = nullptr;
    };
    // The sound a programmer instrument plays; none for plain events.
    virtual SoundCore::Sound* GetProgrammerSound() { return nullptr; }
    // Finds the description again by mResource; mbFailed when it is not found.
    void ResolveDescription();
    bool HasValidInstance() const { return mpInstance != nullptr && mpInstance->isValid(); }
    // The instance's parameter whose name's Symbol is name and that the game controls, set to
    // value.
    void ApplyParameter(const Symbol& name, float value);
    // Drops the callback guard as Release does.
    void DropCallbackGuard();
    static SoundCore::Result OnEvent(SoundEvents::CallbackType type, SoundEvents::EventInstance* instance,
                                     void* properties);

    bool mbEndFlag = false;
    SoundEvents::EventDescription* mpDescription = nullptr;
    SoundEvents::EventInstance* mpInstance = nullptr;
    CallbackGuard* mpCallbackGuard = nullptr;
    // Set on this channel, by name; applied whenever an instance starts.
    std::map<Symbol, float> mParameters;
    bool mbFailed = false;
};

class AudioThread::EventSnapshotChannel final : public AudioThread::EventChannel {
public:
    EventSnapshotChannel(AudioThread* audio, int32_t id, const ChannelParams& params, const Symbol& snapshot);

    bool IsLooping() override { return true; }
    bool CanSeek() override { return false; }
    Ptr<Channel> Clone() override;
    bool Start(float t) override;
    void Set3DAttributes(const Vector3&) override {}
    void ApplyVolume(float volume) override { SetIntensity(volume); }
    void ApplyPaused(bool) override {}
    void SetPosition(float) override {}

    // "Intensity" := its minimum + (maximum - minimum) x strength.
    void SetIntensity(float strength);
};

} // namespace SoundSystemInternal
