// The engine's sound layer, event level: banks (JSON descriptions read through the low-level
// system's file hooks) holding events, snapshots and buses; event instances that play their
// instruments on a timeline into their bus; buses over channel groups. Objects are named by
// Guid and by prefixed path ("event:/...", "snapshot:/...", "bus:/...").
//
// Lifetime: a Bank's events and buses live until the bank's unload; instances until their
// release (a released instance plays to its end, then goes). Calls on an object of an
// unloaded bank answer Result::InvalidHandle.
//
// Threads: as SoundCore; event callbacks run inside System::update.
#pragma once

#include "SoundCore.h"

#include <cstdint>

namespace SoundEvents {

using SoundCore::Result;

struct Guid {
    uint32_t mData1 = 0;
    uint16_t mData2 = 0;
    uint16_t mData3 = 0;
    uint8_t mData4[8] = {};
};
inline bool operator==(const Guid& a, const Guid& b) {
    if (a.mData1 != b.mData1 || a.mData2 != b.mData2 || a.mData3 != b.mData3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.mData4[i] != b.mData4[i]) {
            return false;
        }
    }
    return true;
}

enum class LoadingState : int32_t { Unloaded = 0, Loaded = 2, Error = 3 };
enum class PlaybackState : int32_t { Playing = 0, Sustaining = 1, Stopped = 2, Starting = 3, Stopping = 4 };
enum class StopMode : int32_t { AllowFadeOut = 0, Immediate = 1 };

enum class UserPropertyType : int32_t { Integer = 0, Boolean = 1, Float = 2, String = 3 };
struct UserProperty {
    const char* mName = nullptr;
    UserPropertyType mType = UserPropertyType::Integer;
    int32_t mIntValue = 0;
    bool mBoolValue = false;
    float mFloatValue = 0.0f;
    const char* mStringValue = nullptr; // valid while the bank is loaded
};

// Parameter types: game-controlled (set by the game) or built in (the layer sets them).
enum class ParameterType : int32_t { GameControlled = 0, Distance = 1 };
struct ParameterDescription {
    const char* mName = nullptr; // valid while the bank is loaded
    int32_t mIndex = 0;
    float mMinimum = 0.0f;
    float mMaximum = 0.0f;
    float mDefaultValue = 0.0f;
    ParameterType mType = ParameterType::GameControlled;
};

// An entry of a bank's audio table: the file name to open with the low-level system.
struct SoundInfo {
    const char* mName = nullptr; // valid until the next getSoundInfo
    uint32_t mMode = 0;
};

// Instance callback types (masks of setCallback).
enum CallbackType : uint32_t {
    kCallbackStarted = 0x1,
    kCallbackStopped = 0x2,
    // properties is a ProgrammerSoundProperties: the callback fills mpSound (with the sound to play).
    kCallbackCreateProgrammerSound = 0x4,
    // properties is a ProgrammerSoundProperties: the callback releases mpSound.
    kCallbackDestroyProgrammerSound = 0x8,
};
struct ProgrammerSoundProperties {
    const char* mName = nullptr; // the instrument's name
    SoundCore::Sound* mpSound = nullptr;
};

class EventInstance;
class EventDescription;
class Bus;
class Bank;

using EventCallback = Result (*)(CallbackType type, EventInstance* instance, void* properties);

class EventDescription {
public:
    Result getID(Guid* id) const;
    Result getPath(char* path, int32_t size, int32_t* retrieved) const;
    Result createInstance(EventInstance** instance);
    Result getInstanceCount(int32_t* count) const;
    Result releaseAllInstances();
    // Timeline length in ms: the end of the last instrument; 0 when it has a programmer
    // instrument only.
    Result getLength(int32_t* length) const;
    Result isOneshot(bool* oneshot) const;
    Result is3D(bool* is3D) const;
    Result isSnapshot(bool* snapshot) const;
    Result hasCue(bool* cue) const;
    Result getMinimumDistance(float* distance) const;
    Result getMaximumDistance(float* distance) const;
    Result getUserProperty(const char* name, UserProperty* property) const;
    Result getParameterCount(int32_t* count) const;
    Result getParameterByIndex(int32_t index, ParameterDescription* parameter) const;
    Result getParameter(const char* name, ParameterDescription* parameter) const;
    // Sample data: the files of its instruments, opened ahead of play.
    Result loadSampleData();
    Result unloadSampleData();
    Result getSampleLoadingState(LoadingState* state) const;
    bool isValid() const;

protected:
    EventDescription() = default;
    ~EventDescription() = default;
};

class EventInstance {
public:
    Result getDescription(EventDescription** description) const;
    Result start();
    Result stop(StopMode mode);
    Result release();
    Result getPlaybackState(PlaybackState* state) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result set3DAttributes(const SoundCore::Vector3* position, const SoundCore::Vector3* velocity);
    Result setTimelinePosition(int32_t position); // ms
    Result getTimelinePosition(int32_t* position) const;
    // Leaves the sustain region; the tail then plays.
    Result triggerCue();
    Result setParameterValue(const char* name, float value);
    Result getParameterValue(const char* name, float* value) const;
    Result setCallback(EventCallback callback, uint32_t mask);
    Result setUserData(void* data);
    Result getUserData(void** data) const;
    Result getChannelGroup(SoundCore::ChannelGroup** group) const;
    bool isValid() const;

protected:
    EventInstance() = default;
    ~EventInstance() = default;
};

class Bus {
public:
    Result getID(Guid* id) const;
    Result getPath(char* path, int32_t size, int32_t* retrieved) const;
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result setPaused(bool paused);
    Result setMute(bool mute);
    Result getChannelGroup(SoundCore::ChannelGroup** group) const;
    // The channel group exists from lockChannelGroup to unlockChannelGroup, and while anything
    // plays into it.
    Result lockChannelGroup();
    Result unlockChannelGroup();
    bool isValid() const;

protected:
    Bus() = default;
    ~Bus() = default;
};

class Bank {
public:
    Result getLoadingState(LoadingState* state) const;
    Result getEventCount(int32_t* count) const;
    Result getEventList(EventDescription** array, int32_t capacity, int32_t* count) const;
    Result getBusCount(int32_t* count) const;
    Result getBusList(Bus** array, int32_t capacity, int32_t* count) const;
    Result unload();
    bool isValid() const;

protected:
    Bank() = default;
    ~Bank() = default;
};

class System {
public:
    // Creates the event system over a new low-level system (see getCoreSystem).
    static Result create(System** system);
    Result release();
    // Initialises the low-level system with maxChannels and coreFlags and the event system.
    Result initialize(int32_t maxChannels, uint32_t eventFlags, uint32_t coreFlags, uint32_t blockFrames = 0);
    Result getCoreSystem(SoundCore::System** core) const;
    Result update();
    // Finishes pending work; loads are blocking, so nothing waits.
    Result flushCommands();

    // name is opened through the low-level file hooks; the bank's files open through them
    // under the bank name's part before its "/".
    Result loadBankFile(const char* name, uint32_t flags, Bank** bank);
    // Why the system's last loadBankFile failed, as one line of text ("the file was not found",
    // "the description is not JSON (at byte 12)", ...), cut to size; empty after a success.
    Result getLastBankLoadError(char* text, int32_t size) const;
    Result getBankCount(int32_t* count) const;
    Result getBankList(Bank** array, int32_t capacity, int32_t* count) const;
    // Full path with its prefix; with a null path only retrieved (length + 1) is given.
    Result lookupPath(const Guid* id, char* path, int32_t size, int32_t* retrieved) const;
    Result lookupID(const char* path, Guid* id) const;
    Result getEvent(const char* path, EventDescription** description) const;
    Result getEventByID(const Guid* id, EventDescription** description) const;
    Result getBus(const char* path, Bus** bus) const;
    Result getBusByID(const Guid* id, Bus** bus) const;
    Result getSoundInfo(const char* key, SoundInfo* info) const;
    Result setListenerAttributes(int32_t listener, const SoundCore::Vector3* position,
                                 const SoundCore::Vector3* velocity, const SoundCore::Vector3* forward,
                                 const SoundCore::Vector3* up);

protected:
    System() = default;
    ~System() = default;
};

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (either case); false for anything else.
bool ParseGuid(const char* text, Guid* guid);
// Writes the 38 characters and a terminating zero into text (39 bytes).
void FormatGuid(const Guid& guid, char* text);

} // namespace SoundEvents
