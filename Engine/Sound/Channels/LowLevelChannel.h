// SoundSystemInternal::AudioThread::LowLevelChannel: one of the engine's own sound files played
// on a channel of the low-level system. The sound loader opens the file (streamed or in
// memory); the channel routes into a bus (the sfx bus unless told otherwise), may carry a pan
// effect, a low-pass and a high-pass filter, 3D distances, a reverb send level and a bus-volume
// modifier, and loops with a coda: a stop that is not immediate lets a sound whose loop region
// does not span it (and that has sync points) leave the loop at the next sync point and play
// out from the sample after the loop end.
//
// Lifetime: holds one loader reference on its sound from construction (and Resume) until
// Suspend or destruction; the layer's channel from Start until Suspend or the end of
// playback; the effects from Start (or an enable message) until Release, Suspend or a disable
// message.
//
// Threads: audio thread; the coda's sync-point callback runs inside the layer's update and
// touches only the layer's channel it is given.
#pragma once

#include "Sound/Channels/SoundChannel.h"
#include "Sound/SoundLoader.h"

namespace SoundMessages {
struct StartLowLevelChannel;
}

namespace SoundSystemInternal {

class AudioThread::LowLevelChannel final : public AudioThread::Channel {
public:
    // Where a channel routed to a bus plays: the bus's key and the group channels attach to.
    struct OutputBus {
        Symbol mKey;
        SoundCore::ChannelGroup* mpGroup = nullptr;
    };
    // The key of the bus a channel without bus plays on.
    static Symbol DefaultBusKey();
    // The output of the bus named bus for resource (empty: the bus the configuration assigns to
    // the resource, else sfx; AudioThread::ResolveBusKey). Without buses (none were built) it
    // is the master group, with the asked-for name as key.
    static OutputBus ResolveOutputGroup(AudioThread& audio, const Symbol& bus, const Symbol& resource);

    LowLevelChannel(AudioThread* audio, int32_t id, const SoundMessages::StartLowLevelChannel& message);
    ~LowLevelChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() override;
    float GetLength() override;
    float GetAudibility() override;
    bool IsLooping() override { return mParams.mbLooping != 0; }
    Ptr<Channel> Clone() override;
    void Suspend() override;
    void Resume() override;
    bool HasFailed() override;
    void Prepare() override;
    bool IsReady() override { return mpSound != nullptr; }
    bool Start(float t) override;
    bool IsLoading() override;
    void Release() override;
    void Tick(float dt) override;
    void Set3DAttributes(const Vector3& position) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    void SetPosition(float seconds) override;
    bool IsPlaying() override;
    LowLevelChannel* AsLowLevelChannel() override { return this; }

    // --- The low-level messages; each stores its value even without a channel ---
    void SetLooping(bool looping);
    // Property codes 3 and 5 to 14 of the property message; other codes do nothing.
    void SetLowLevelProperty(int32_t code, float value);
    void SetPitch(float pitch);
    void SetPan(float pan);
    void SetPanDirection(float degrees);
    void SetPanExtent(float degrees);
    void SetPanLFE(float decibels);
    // The send into the reverb: level times the routed bus's wet gain.
    void SetReverbLevel(float level);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetLowPassCutoff(float hertz);
    void SetHighPassCutoff(float hertz);
    // Filter 0 the pan effect, 1 low-pass, 2 high-pass.
    void EnableFilter(int32_t filter, bool enable);
    void RouteToBus(const Symbol& bus);
    // Replaces the channel's bus-volume modifier (none for a null definition).
    void SetModifier(const Ptr<SoundBusModifierDefinition>& definition, float weight);
    void SetModifierValue(float weight);

    SoundLoaderKey GetKey() const { return SoundLoaderKey{mResource, mLocation, false}; }
    const Symbol& GetRoutedBus() const { return mRoutedBus; }
    bool HasCoda() const { return mbHasCoda; }
    int32_t GetModifierId() const { return mModifierId; }
    const SoundCore::Channel& GetLayerChannel() const { return mChannel; }
    bool HasDsp(int32_t filter) const;

private:
    static SoundCore::Result OnCodaSync(SoundCore::Channel channel, SoundCore::Channel::CallbackType type,
                                        int32_t data, void* user);
    // Makes, sets up and attaches one effect (0 pan, 1 low-pass, 2 high-pass) when absent.
    void AttachDsp(int32_t filter);
    void ReleaseDsp(int32_t filter);
    SoundCore::Dsp*& DspSlot(int32_t filter);
    void RequestSound();

    SoundCore::Sound* mpSound = nullptr;
    SoundCore::Channel mChannel;
    SoundCore::Dsp* mpPanDSP = nullptr;
    SoundCore::Dsp* mpLowPass = nullptr;
    SoundCore::Dsp* mpHighPass = nullptr;
    Symbol mLocation;
    Symbol mRoutedBus;
    bool mbUnloadImmediately = false;
    bool mbStream = false;
    bool mbHasCoda = false;
    int64_t mLoopEnd = -1;
    int32_t mModifierId = -1;
};

} // namespace SoundSystemInternal
