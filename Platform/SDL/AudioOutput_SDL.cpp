#include "AudioOutput_SDL.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The ALSA library, which SDL's ALSA driver loads by name, writes its own error lines to the
// standard error stream while a device is looked for: on a machine without a sound card a
// failed open prints a screenful of them, burying the engine's own line. While an output opens,
// its messages are kept; they are printed only when a device did open, so a machine without one
// shows only the engine's line. The library is loaded here (the same one SDL gets) and stays
// loaded, so the handler is its own setting. Nothing happens when the library is not there.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

std::mutex gAlsaLock;
std::vector<std::string> gAlsaMessages; // kept while an output opens; under gAlsaLock

void KeepAlsaMessage(const char* file, int line, const char* function, int, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format != nullptr ? format : "", arguments);
    va_end(arguments);
    char message[768];
    std::snprintf(message, sizeof(message), "ALSA lib %s:%d:(%s) %s", file != nullptr ? file : "?", line,
                  function != nullptr ? function : "?", text);
    std::lock_guard<std::mutex> lock(gAlsaLock);
    if (gAlsaMessages.size() < 64) {
        gAlsaMessages.emplace_back(message);
    }
}

AlsaSetErrorHandler AlsaHandlerSetter() {
    static const AlsaSetErrorHandler sSetter = [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        return library != nullptr
                   ? reinterpret_cast<AlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"))
                   : nullptr;
    }();
    return sSetter;
}

// Keeps ALSA's messages from construction until Finish, which prints them when the device
// opened and drops them when none did; the library's own handler is back afterwards.
class AlsaMessagesKept {
public:
    AlsaMessagesKept() : mpSet(AlsaHandlerSetter()) {
        if (mpSet != nullptr) {
            std::lock_guard<std::mutex> lock(gAlsaLock);
            gAlsaMessages.clear();
            mpSet(&KeepAlsaMessage);
        }
    }
    ~AlsaMessagesKept() { Finish(false); }
    AlsaMessagesKept(const AlsaMessagesKept&) = delete;
    AlsaMessagesKept& operator=(const AlsaMessagesKept&) = delete;

    void Finish(bool opened) {
        if (mpSet == nullptr) {
            return;
        }
        mpSet(nullptr);
        mpSet = nullptr;
        std::lock_guard<std::mutex> lock(gAlsaLock);
        if (opened) {
            for (const std::string& message : gAlsaMessages) {
                std::fprintf(stderr, "%s\n", message.c_str());
            }
        }
        gAlsaMessages.clear();
    }

private:
    AlsaSetErrorHandler mpSet;
};

} // namespace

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
    AlsaMessagesKept alsaMessages;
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
    alsaMessages.Finish(true);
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
