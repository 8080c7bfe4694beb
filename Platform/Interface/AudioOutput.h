// Where the sound layer's mix goes: a device that pulls interleaved stereo float blocks at
// 48 kHz from a mix function. The program installs a factory (SDL's device, or the null output
// in a headless run); the sound system opens its output through it.
//
// Threads: Open, Start and Close run on the thread that owns the output. The pull function
// runs on the output's own thread; it must not lock, allocate, open or read a file. IsLost may
// be asked from any thread.
#pragma once

#include <cstdint>
#include <memory>

class AudioOutput {
public:
    // Fills frames of interleaved stereo into out.
    using PullFunction = void (*)(void* user, float* out, uint32_t frames);
    using Factory = std::unique_ptr<AudioOutput> (*)();

    virtual ~AudioOutput() = default;

    // Opens device index driver (0 the default) for sampleRate and channels, pulling blocks of
    // blockFrames; nothing is pulled before Start. False when no device opens.
    virtual bool Open(int32_t driver, uint32_t sampleRate, uint32_t channels, uint32_t blockFrames,
                      PullFunction pull, void* user) = 0;
    virtual void Start() = 0;
    // Stops pulling and closes the device; Open may follow.
    virtual void Close() = 0;
    // True once the open device went away.
    virtual bool IsLost() const = 0;
    // Devices to choose from (at least 1 when any output exists).
    virtual int32_t GetDriverCount() const = 0;

    // The factory in use; null makes no output (the sound system then renders only on request).
    static void SetFactory(Factory factory);
    static std::unique_ptr<AudioOutput> Create();
};
