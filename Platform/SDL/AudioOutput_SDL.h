// AudioOutput_SDL: the mix played through an SDL audio device, float samples in the device's
// callback. It initialises SDL's audio subsystem itself, so it works with or without a game
// window. Driver 0 is the system's default device, 1..n the devices SDL lists. The ALSA
// library's own error lines while a device is looked for reach the standard error stream only
// when a device opened (without one, the caller says so in a line of its own).
//
// Threads: Open, Start and Close on the owner's thread; the pull runs on SDL's audio thread;
// IsLost from any thread.
#pragma once

#include "AudioOutput.h"

#include <cstdint>

class AudioOutput_SDL final : public AudioOutput {
public:
    AudioOutput_SDL() = default;
    ~AudioOutput_SDL() override;

    bool Open(int32_t driver, uint32_t sampleRate, uint32_t channels, uint32_t blockFrames, PullFunction pull,
              void* user) override;
    void Start() override;
    void Close() override;
    bool IsLost() const override;
    int32_t GetDriverCount() const override;

    // Frees what SDL keeps per thread for the calling thread (the text of its last error, set
    // by a device that would not open). SDL frees it only for threads it made itself, so a
    // thread of ours that opened an output calls this before it goes on without SDL. Only for
    // a thread that uses no SDL window or GL context: all of SDL's per-thread data goes.
    static void ReleaseCallingThreadState();

private:
    static void Callback(void* user, uint8_t* stream, int length);

    uint32_t mDevice = 0;
    bool mbSubsystem = false;
    bool mbStarted = false;
    uint32_t mChannels = 2;
    PullFunction mPull = nullptr;
    void* mpUser = nullptr;
};
