#include "AudioOutput_SDL.h"

#include <SDL.h>

AudioOutput_SDL::~AudioOutput_SDL() {
    Close();
}

bool AudioOutput_SDL::Open(int32_t driver, uint32_t sampleRate, uint32_t channels, uint32_t blockFrames,
                           PullFunction pull, void* user) {
    Close();
    if (pull == nullptr || driver < 0 || channels == 0 || channels > 8 || blockFrames == 0 ||
        blockFrames > 32768) {
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    mbSubsystem = true;
    const char* name = nullptr;
    if (driver > 0) {
        if (driver > SDL_GetNumAudioDevices(0)) {
            Close();
            return false;
        }
        name = SDL_GetAudioDeviceName(driver - 1, 0);
    }
    SDL_AudioSpec wanted = {};
    wanted.freq = static_cast<int>(sampleRate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = static_cast<Uint16>(blockFrames);
    wanted.callback = &AudioOutput_SDL::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained = {};
    mPull = pull;
    mpUser = user;
    mChannels = channels;
    // No changes allowed: SDL converts to the device's own format behind the callback.
    mDevice = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
    if (mDevice == 0) {
        Close();
        return false;
    }
    return true;
}

void AudioOutput_SDL::Start() {
    if (mDevice != 0) {
        SDL_PauseAudioDevice(mDevice, 0);
        mbStarted = true;
    }
}

void AudioOutput_SDL::Close() {
    if (mDevice != 0) {
        SDL_CloseAudioDevice(mDevice);
        mDevice = 0;
    }
    if (mbSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mbSubsystem = false;
    }
    mbStarted = false;
}

bool AudioOutput_SDL::IsLost() const {
    // A started device that SDL stopped was removed.
    return mDevice != 0 && mbStarted && SDL_GetAudioDeviceStatus(mDevice) == SDL_AUDIO_STOPPED;
}

int32_t AudioOutput_SDL::GetDriverCount() const {
    const int n = mbSubsystem ? SDL_GetNumAudioDevices(0) : 0;
    return 1 + (n > 0 ? n : 0);
}

void AudioOutput_SDL::Callback(void* user, uint8_t* stream, int length) {
    AudioOutput_SDL* self = static_cast<AudioOutput_SDL*>(user);
    const uint32_t frames = static_cast<uint32_t>(length) / (sizeof(float) * self->mChannels);
    self->mPull(self->mpUser, reinterpret_cast<float*>(stream), frames);
}

void AudioOutput_SDL::ReleaseCallingThreadState() {
    SDL_TLSCleanup();
}
