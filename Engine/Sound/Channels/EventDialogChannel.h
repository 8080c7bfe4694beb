// SoundSystemInternal::AudioThread::EventDialogChannel: a voice line, an event whose programmer
// instrument plays the line's audio. The audio comes from the banks' audio table (the line's
// wave-map entry names the table key) or from a voice file in a resource location, opened by
// the sound loader. The line's length is the wave map's, or the voice file's once it opened.
//
// Lifetime: the channel owns the line's audio (the sound it made, or one loader reference on
// the voice file) from construction or Resume until Suspend or destruction.
//
// Threads: audio thread (the event callback reads the sound through the callback guard).
#pragma once

#include "Core/String.h"
#include "Sound/Channels/EventChannel.h"
#include "Sound/SoundLoader.h"

namespace SoundMessages {
struct StartEventChannel;
}

namespace SoundSystemInternal {

class AudioThread::EventDialogChannel final : public AudioThread::EventChannel {
public:
    EventDialogChannel(AudioThread* audio, int32_t id, const SoundMessages::StartEventChannel& message);
    ~EventDialogChannel() override;

    float GetPosition() override;
    float GetLength() override { return mLength; }
    Ptr<Channel> Clone() override;
    void Suspend() override;
    void Resume() override;
    void Prepare() override;
    bool IsReady() override;
    void CheckLoad() override;
    bool IsLoading() override;
    void SetPosition(float seconds) override;
    bool IsPlaying() override;

    // Both parts of the voice key are set: the line plays a voice file through the loader.
    bool IsFileKeyed() const { return !mVoiceKey.mName.IsEmpty() && !mVoiceKey.mLocation.IsEmpty(); }
    const String& GetWaveFileName() const { return mWaveFileName; }
    SoundCore::Sound* GetSound() const { return mpSound; }

protected:
    SoundCore::Sound* GetProgrammerSound() override { return mpSound; }

private:
    // Opens the line's audio: the audio table's file, else the voice file through the loader.
    void PrepareSound();
    // Lets go of the line's audio.
    void ReleaseSound();
    // The layer's channel playing the line's sound inside the instance's groups (depth first,
    // sub-groups before channels); invalid when none plays it.
    SoundCore::Channel FindSoundChannel() const;

    SoundCore::Sound* mpSound = nullptr;
    SoundLoaderKey mVoiceKey;
    Symbol mWaveOwner;
    Symbol mWaveName;
    // The audio-table key of the line (the layer's sounds have no sub-sounds: the table's
    // sound itself plays).
    String mWaveFileName;
    float mLength = 0.0f;
};

} // namespace SoundSystemInternal
