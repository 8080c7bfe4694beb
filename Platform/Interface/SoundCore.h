// The engine's sound layer, low level: one System that decodes sound files, mixes up to 256
// channels at 48 kHz stereo float through a tree of channel groups with per-channel and
// per-group effects, 3D placement and one reverb, and hands the mix to an AudioOutput. Sound
// files are read only through the file hooks the engine installs; all of the layer's memory
// comes from the pool given to MemoryInitialize.
//
// Objects: Sound, ChannelGroup and Dsp are owned by the System and live until their release()
// (or the System's); a Channel is a handle that goes stale when its channel ends, after which
// its calls answer Result::InvalidHandle. Every call returns a Result; Result::Ok is success.
//
// Threads: every call is safe from any thread (the system serialises them); changes apply at
// the next mixed block. Callbacks (open finished, channel end and sync point, system
// callback) run inside System::update on the caller's thread, never on the output's thread.
#pragma once

#include <cstdint>

// The implementation, which alone makes channel handles.
class SoundSystemLocal;

namespace SoundCore {

enum class Result : int32_t {
    Ok = 0,
    BadFile,         // the file is not a sound the layer can decode, or its data is damaged
    FileNotFound,    // the open hook found no such file
    FileEof,         // a read hook delivered fewer bytes than asked
    InvalidHandle,   // the object was released, or the channel has ended
    InvalidParam,    // an argument is out of range
    InvalidPosition, // a position beyond the sound's length
    NotReady,        // the sound is still opening
    OutOfMemory,     // the pool has no room
    NoChannels,      // all channels are playing
    Uninitialized,   // System::init has not run
    OutputFailed,    // the output device could not be opened
    NotFound,        // a name, path or id that nothing carries
};

// Open state of a sound.
enum class OpenState : int32_t { Ready = 0, Loading = 1, Error = 2 };

// Mode bits of createSound, createStream and Channel::setMode.
enum ModeBits : uint32_t {
    kModeLoopOff = 0x1,
    kModeLoopNormal = 0x2,
    kMode2D = 0x8,
    kMode3D = 0x10,
    kModeStream = 0x80,         // read ahead on the file thread instead of keeping the file's bytes
    kModeNonBlocking = 0x10000, // the open finishes on the file thread; its callback runs in update
    kModeOpenOnly = 0x100,      // read the header only (length probes); the sound cannot play
    kModeLinearSquareRolloff = 0x200000,
};

// Time units of positions and lengths.
enum class TimeUnit : int32_t { Ms = 1, Pcm = 2 };

// System callback types (masks of setCallback).
enum SystemCallbackType : uint32_t {
    kSystemDeviceListChanged = 1,
    kSystemDeviceLost = 2,
    kSystemMemoryAllocationFailed = 4,
};

// Effect types createDsp knows, and their parameters.
enum class DspType : int32_t { LowPass = 20, HighPass = 26, Pan = 27 };
enum DspParameter : int32_t {
    kFilterCutoff = 0, // low-pass and high-pass: cutoff in Hz (float)
    kPanDirection = 2, // pan: direction in degrees, 0 ahead, 90 right (float)
    kPanExtent = 3,    // pan: spread in degrees, 0 a point, 360 all around (float)
    kPanLfe = 5,       // pan: low-frequency level in dB (float; no effect on stereo)
    kPanMode = 6,      // pan: 0 2D (int)
};

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The reverb's twelve properties, in this order.
struct ReverbProperties {
    float mDecayTime = 1500.0f;        // ms, 60 dB decay of the tail
    float mEarlyDelay = 7.0f;          // ms, before the first reflections
    float mLateDelay = 11.0f;          // ms, from the reflections to the tail
    float mHfReference = 5000.0f;      // Hz
    float mHfDecayRatio = 50.0f;       // %, decay time of the highs relative to the lows
    float mDiffusion = 100.0f;         // %
    float mDensity = 100.0f;           // %
    float mLowShelfFrequency = 250.0f; // Hz
    float mLowShelfGain = 0.0f;        // dB
    float mHighCut = 20000.0f;         // Hz
    float mEarlyLateMix = 50.0f;       // %, share of the tail against the reflections
    float mWetLevel = -80.0f;          // dB; -80 or less is silent
};

// File hooks: name is the name handed to createSound; size and positions are 64-bit. Open and
// close run on the file thread or the caller's; read and seek on the thread reading the file.
struct FileHooks {
    Result (*mOpen)(const char* name, uint64_t* size, void** handle, void* user) = nullptr;
    Result (*mClose)(void* handle, void* user) = nullptr;
    // Delivers up to count bytes; Result::FileEof with the short count at the end.
    Result (*mRead)(void* handle, void* buffer, uint32_t count, uint32_t* done, void* user) = nullptr;
    Result (*mSeek)(void* handle, uint64_t position, void* user) = nullptr;
    void* mpUser = nullptr;
};

// Sample formats of user streams.
enum class SampleFormat : int32_t { Pcm16 = 2, Float = 5 };

// A stream whose samples a callback writes. Like a file stream it is read ahead on the file
// thread (and in render's thread when rendering offline); it loops over a buffer of mLength
// bytes, so its length and positions count that buffer.
struct UserStreamInfo {
    uint32_t mLength = 0; // bytes; 0 is one second
    // Interleaved in the WAVE order (front left, right, centre, low frequency, back left,
    // right, ...), which the mixer folds to stereo by position as it does a file's channels.
    int32_t mChannels = 2;
    int32_t mFrequency = kDefaultStreamFrequency;
    SampleFormat mFormat = SampleFormat::Float;
    uint32_t mDecodeBufferSize = 0; // frames asked of the callback at a time; 0 is 1024
    // Writes count bytes of samples into data. The read callback must not call the system.
    Result (*mRead)(void* user, void* data, uint32_t count) = nullptr;
    Result (*mSetPosition)(void* user, uint32_t position, TimeUnit unit) = nullptr;
    void* mpUser = nullptr;
    static constexpr int32_t kDefaultStreamFrequency = 48000;
};

// Hands the layer its memory: [pool, pool + length) becomes its only heap. Call before any
// System exists; a null pool goes back to the C heap (tests). Thread-safe otherwise.
Result MemoryInitialize(void* pool, uint64_t length);
// Bytes in use and the most ever in use in the pool.
Result MemoryGetStats(uint64_t* current, uint64_t* highest);

class System;
class Sound;
class ChannelGroup;
class Dsp;

// A playing channel. Cheap to copy; stale once the channel ends.
class Channel {
public:
    // Channel callback types.
    enum CallbackType : int32_t { kCallbackEnd = 1, kCallbackSyncPoint = 2 };
    // Runs inside System::update. For a sync point, data is the point's index.
    using Callback = Result (*)(Channel channel, CallbackType type, int32_t data, void* user);

    Channel() = default;
    bool isValid() const { return mpSystem != nullptr; }

    Result isPlaying(bool* playing) const;
    Result stop();
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setMute(bool mute);
    // Linear gain; changes ramp over one block.
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    // Rate factor: 2 plays an octave up.
    Result setPitch(float pitch);
    // -1 left, 0 centre, 1 right (2D only).
    Result setPan(float pan);
    Result setPosition(uint32_t position, TimeUnit unit);
    Result getPosition(uint32_t* position, TimeUnit unit) const;
    // -1 forever, 0 plays the loop region once more and on, n repeats n more times.
    Result setLoopCount(int32_t count);
    Result getLoopCount(int32_t* count) const;
    Result setLoopPoints(uint32_t start, uint32_t end, TimeUnit unit); // PCM, end inclusive
    Result setMode(uint32_t mode);
    Result getMode(uint32_t* mode) const;
    Result set3DAttributes(const Vector3* position, const Vector3* velocity);
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result get3DMinMaxDistance(float* minDistance, float* maxDistance) const;
    // Send level into the reverb (linear; instance 0 only).
    Result setReverbProperties(int32_t instance, float wet);
    Result setCallback(Callback callback, void* user);
    Result setUserData(void* data);
    Result getUserData(void** data) const;
    Result getCurrentSound(Sound** sound) const;
    Result setChannelGroup(ChannelGroup* group);
    // Effects run in chain order, index 0 first on the channel's signal.
    Result addDsp(int32_t index, Dsp* dsp);
    Result removeDsp(Dsp* dsp);

private:
    friend class ::SoundSystemLocal;
    System* mpSystem = nullptr;
    uint32_t mHandle = 0; // slot in the low 16 bits, generation above
};

class Sound {
public:
    using OpenCallback = Result (*)(Sound* sound, Result result, void* user);

    Result release();
    Result getOpenState(OpenState* state) const;
    Result getLength(uint32_t* length, TimeUnit unit) const;
    // Rate in Hz and channels of the file.
    Result getFormat(float* rate, int32_t* channels) const;
    Result getNumSubSounds(int32_t* count) const; // always 0: no sub-sounds
    Result getLoopPoints(uint32_t* start, uint32_t* end, TimeUnit unit) const;
    Result setLoopPoints(uint32_t start, uint32_t end, TimeUnit unit);
    Result getNumSyncPoints(int32_t* count) const;
    // The point's offset in PCM samples and its name (may be empty).
    Result getSyncPoint(int32_t index, uint32_t* offset, const char** name) const;
    Result setMode(uint32_t mode);
    Result getMode(uint32_t* mode) const;
    Result setUserData(void* data);
    Result getUserData(void** data) const;
    Result getSystem(System** system) const;

protected:
    Sound() = default;
    ~Sound() = default;
};

class ChannelGroup {
public:
    Result release();
    Result addGroup(ChannelGroup* child);
    Result getParent(ChannelGroup** parent) const;
    Result getNumGroups(int32_t* count) const;
    Result getGroup(int32_t index, ChannelGroup** group) const;
    Result getNumChannels(int32_t* count) const;
    Result getChannel(int32_t index, Channel* channel) const;
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setMute(bool mute);
    Result getMute(bool* mute) const;
    Result stop();
    // Effects over the group's mix (its channels and the groups below it), in chain order,
    // index 0 first. A Dsp sits on one channel or one group at a time.
    Result addDsp(int32_t index, Dsp* dsp);
    Result removeDsp(Dsp* dsp);
    Result getNumDsps(int32_t* count) const;

protected:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
};

class Dsp {
public:
    Result release();
    Result setParameterFloat(int32_t index, float value);
    Result setParameterInt(int32_t index, int32_t value);
    Result getParameterFloat(int32_t index, float* value) const;

protected:
    Dsp() = default;
    ~Dsp() = default;
};

class System {
public:
    // type is one SystemCallbackType; runs inside update.
    using Callback = Result (*)(System* system, SystemCallbackType type, void* user);
    static constexpr int32_t kSampleRate = 48000;
    static constexpr int32_t kOutputChannels = 2;
    static constexpr int32_t kMaxChannels = 256;
    // Init flags.
    static constexpr uint32_t kInitRightHanded3D = 4;
    // Output choice of init: the installed output factory's device, or no device at all
    // (the mix is pulled by render).
    static constexpr uint32_t kInitNoOutput = 0x10000;

    static Result create(System** system);
    Result release();

    // maxChannels at most kMaxChannels; blockFrames 0 takes the default of 1024.
    Result init(int32_t maxChannels, uint32_t flags, uint32_t blockFrames = 0);
    // Delivers finished opens, channel and system callbacks.
    Result update();
    // Updates and mixes frames into out (interleaved stereo) in the caller's thread: for
    // systems without an output device (made with kInitNoOutput, or with no device to open).
    // Deterministic: streams are read ahead in the caller's thread too.
    Result render(float* out, uint32_t frames);

    Result setFileSystem(const FileHooks* hooks);
    Result setCallback(Callback callback, uint32_t typeMask, void* user);
    Result getSoftwareFormat(int32_t* sampleRate, int32_t* channels) const;
    Result getNumDrivers(int32_t* count) const;
    // Re-opens the output on driver index (0 is the default device).
    Result setDriver(int32_t driver);
    Result mixerSuspend();
    Result mixerResume();

    Result createSound(const char* name, uint32_t mode, Sound** sound, Sound::OpenCallback callback = nullptr,
                       void* user = nullptr);
    Result createStream(const char* name, uint32_t mode, Sound** sound,
                        Sound::OpenCallback callback = nullptr, void* user = nullptr);
    // info is copied; mode takes the loop bits.
    Result createUserStream(const UserStreamInfo* info, uint32_t mode, Sound** sound);
    Result playSound(Sound* sound, ChannelGroup* group, bool paused, Channel* channel);
    Result createChannelGroup(const char* name, ChannelGroup** group);
    Result getMasterChannelGroup(ChannelGroup** group);
    Result createDsp(DspType type, Dsp** dsp);
    Result getChannelsPlaying(int32_t* count) const;
    Result getChannel(int32_t index, Channel* channel) const;

    Result setReverbProperties(int32_t instance, const ReverbProperties* properties);
    Result getReverbProperties(int32_t instance, ReverbProperties* properties) const;
    // Listener 0: position, velocity, forward and up (unit vectors).
    Result set3DListenerAttributes(int32_t listener, const Vector3* position, const Vector3* velocity,
                                   const Vector3* forward, const Vector3* up);

protected:
    System() = default;
    ~System() = default;
};

} // namespace SoundCore
