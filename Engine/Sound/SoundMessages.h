// The messages between the main thread and the audio thread: one type id per message and the
// payload layouts. Payloads are packed in host byte order with natural alignment and copied
// verbatim by the queues; the structs below are those payloads, so their sizes and offsets are
// pinned. A synchronous question starts with its reply pointer's address (SoundRequest), which
// the structs of questions leave out: they describe the arguments after it.
//
// Type ids never leave the process; each is distinct across all three queues.
#pragma once

#include "Core/Symbol.h"
#include "Sound/Channels/ChannelParams.h"
#include "SoundReverbDefinition.h"

#include <cstddef>
#include <cstdint>

struct SoundAmbienceContextList;
struct SoundBusModifierDefinition;

namespace SoundMessages {

enum TypeId : uint64_t {
    // Command queue (main thread to audio thread, once per frame).
    kFrameStart = 0x100,
    kCancelPreload,
    kUnloadSound,
    kSetListener,
    kRequestSoundLength,
    // Command queue: channels.
    kStartLowLevelChannel = 0x140,
    kStartEventChannel,
    kStartAmbienceChannel,
    kStartStreamChannel,
    kStopChannel,
    kPauseChannel,
    kSetChannelLooping,
    kEnableChannelFilter,
    kSetChannelProperty,
    kSetChannelParameter,
    kSetChannelPosition,
    kSetChannelBus,
    kSetChannelModifier,
    // Reverb (command queue).
    kSetReverb = 0x160,
    // Buses (command queue).
    kSetBusVolume = 0x170,
    kSetBusMute,
    kSetBusProperty,
    // Either queue: commands, or requests when the sender waits for them.
    kNotifyPreload = 0x180,
    kNotifyPreloadAt,
    kLoadBank,
    kUnloadBank,
    kLoadDialogBank,
    kUnloadDialogBank,
    // Request queue (main thread to audio thread, flushed and waited for).
    kSetMasterMute = 0x200,
    kSetMixerSuspended,
    kGetEventLength,
    kFindEventGuid,
    kHoldAudioThread,
    kWaitForPreloads,
    kGetSoundLength,
    kReleaseAudioDevice,
    kReacquireAudioDevice,
    // Request queue: channels.
    kGetChannelTime = 0x240,
    // Report queue (audio thread to main thread).
    kStartupReport = 0x300,
    kSoundLength,
    // Report queue: channels.
    kChannelStarted = 0x340,
    kChannelFinished,
    // Report queue: buses.
    kBusInfo = 0x360,
};

// kStartupReport: how the audio thread came up. A failed start carries {1, 0, 0}.
struct StartupReport {
    uint8_t mbFailed = 0;
    uint8_t mbBusesFromResource = 0;
    uint8_t mbEventSystemMode = 0;
};
static_assert(sizeof(StartupReport) == 3, "the start-up report is three bytes");

// kSetMasterMute and kSetMixerSuspended: one byte, on or off.
struct Switch {
    uint8_t mbOn = 0;
};
static_assert(sizeof(Switch) == 1, "a switch is one byte");

// kGetEventLength (answers a float of seconds) and kFindEventGuid (answers a Symbol key): the
// event's key, or the Symbol of its path without "event:".
struct EventQuestion {
    Symbol mKey;
};
static_assert(sizeof(EventQuestion) == 8, "a question about an event is one Symbol");

// kNotifyPreload: an event's sample data is wanted from start to end (seconds on the loader's
// clock, end -1 for none) and up to preload batch frame.
struct NotifyPreload {
    Symbol mName;
    float mStart = 0.0f;
    float mEnd = -1.0f;
    int32_t mFrame = 0;
    int32_t mPadding = 0;
};
static_assert(sizeof(NotifyPreload) == 24 && offsetof(NotifyPreload, mFrame) == 16, "NotifyPreload layout");

// kNotifyPreloadAt: a sound file in a location, wanted as above.
struct NotifyPreloadAt {
    Symbol mName;
    Symbol mLocation;
    float mStart = 0.0f;
    float mEnd = -1.0f;
    int32_t mFrame = 0;
    int32_t mPadding = 0;
};
static_assert(sizeof(NotifyPreloadAt) == 32 && offsetof(NotifyPreloadAt, mFrame) == 24,
              "NotifyPreloadAt layout");

// kCancelPreload, kUnloadSound, kLoadDialogBank, kUnloadDialogBank: a resource in a location.
struct SoundAt {
    Symbol mName;
    Symbol mLocation;
};
static_assert(sizeof(SoundAt) == 16, "SoundAt layout");

// kLoadBank, kUnloadBank: a bank file in a location, for an owner.
struct BankForOwner {
    Symbol mBank;
    Symbol mLocation;
    Symbol mOwner;
};
static_assert(sizeof(BankForOwner) == 24, "BankForOwner layout");

// kGetSoundLength (answers a float of seconds once the sound opened) and kRequestSoundLength
// (answered by a kSoundLength report): a sound in a location.
struct SoundLengthQuestion {
    Symbol mName;
    Symbol mLocation;
    uint8_t mbStream = 0;
    uint8_t mPadding[7] = {};
};
static_assert(sizeof(SoundLengthQuestion) == 24, "SoundLengthQuestion layout");

// kSoundLength: the length of a sound a kRequestSoundLength asked for, once it opened (0 when it
// could not).
struct SoundLengthReport {
    Symbol mName;
    float mSeconds = 0.0f;
    uint8_t mPadding[4] = {};
};
static_assert(sizeof(SoundLengthReport) == 16 && offsetof(SoundLengthReport, mSeconds) == 8,
              "SoundLengthReport layout");

// kSetListener: where the listener is and how it is turned, and the player origin sounds are
// measured from when it is enabled.
struct SetListener {
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    float mPadding0 = 0.0f;
    float mRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
    uint8_t mbPlayerOriginEnabled = 0;
    uint8_t mPadding1[3] = {};
    float mPlayerOrigin[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(SetListener) == 48 && offsetof(SetListener, mRotation) == 16 &&
                  offsetof(SetListener, mbPlayerOriginEnabled) == 32 &&
                  offsetof(SetListener, mPlayerOrigin) == 36,
              "SetListener layout");

// --- Channels ---
// Start messages hand over objects by raw pointer (ambience contexts, modifier definitions):
// the receiver adopts the object (a reference-counted one starts with no reference), and a
// message that finds no channel of its kind, or is dropped undelivered at shut-down, releases
// it (AudioThread::ReleaseHandedOver).

// kStartLowLevelChannel: one of the engine's own sound files in a location.
struct StartLowLevelChannel {
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    Symbol mResource;
    Symbol mLocation;
    uint8_t mbUnloadImmediately = 0;
    uint8_t mbStream = 0;
    uint8_t mPadding1[6] = {};
    ChannelParams mParams;
};
static_assert(sizeof(StartLowLevelChannel) == 152 && offsetof(StartLowLevelChannel, mParams) == 32,
              "StartLowLevelChannel layout");

// kStartEventChannel: an event, a snapshot or a voice line (mEventType 0, 1, 2). A voice line
// plays either the wave map's entry (owner key and wave key, with its length) or a voice file
// in a location (length 0).
struct StartEventChannel {
    enum : int32_t { kEvent = 0, kSnapshot = 1, kDialog = 2 };
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    Symbol mEvent;
    ChannelParams mParams;
    int32_t mEventType = kEvent;
    int32_t mPadding1 = 0;
    Symbol mVoiceFile;
    Symbol mVoiceLocation;
    Symbol mOwnerKey;
    Symbol mWaveKey;
    float mWaveLength = 0.0f;
    int32_t mPadding2 = 0;
};
static_assert(sizeof(StartEventChannel) == 184 && offsetof(StartEventChannel, mParams) == 16 &&
                  offsetof(StartEventChannel, mEventType) == 136 &&
                  offsetof(StartEventChannel, mWaveLength) == 176,
              "StartEventChannel layout");

// kStartAmbienceChannel: an ambience definition's event contexts, handed over.
struct StartAmbienceChannel {
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    ChannelParams mParams;
    SoundAmbienceContextList* mpContexts = nullptr;
    Symbol mDefinition;
};
static_assert(sizeof(StartAmbienceChannel) == 144 && offsetof(StartAmbienceChannel, mpContexts) == 128,
              "StartAmbienceChannel layout");

// kStartStreamChannel: PCM data a callback writes. fill(fillData, buffer, bytes) runs on the
// layer's stream thread; release(releaseData) when the channel is destroyed.
struct StartStreamChannel {
    using Fill = void (*)(void* user, void* buffer, uint32_t bytes);
    using Release = void (*)(void* user);
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    ChannelParams mParams;
    Fill mpFill = nullptr;
    Release mpRelease = nullptr;
    void* mpFillData = nullptr;
    void* mpReleaseData = nullptr;
    int32_t mChannelCount = 2;
    int32_t mFrequency = 48000;
    int32_t mDecodeBufferSize = 0; // samples; 0 is mFrequency
    int32_t mLength = 0;           // bytes of the looped buffer; 0 is one second of 4-byte samples
    int32_t mFormat = 5;           // SoundCore::SampleFormat
    int32_t mPadding1 = 0;
};
static_assert(sizeof(StartStreamChannel) == 184 && offsetof(StartStreamChannel, mpFill) == 128 &&
                  offsetof(StartStreamChannel, mChannelCount) == 160 &&
                  offsetof(StartStreamChannel, mFormat) == 176,
              "StartStreamChannel layout");

// kStopChannel; also the argument of kGetChannelTime (answers a float of seconds).
struct ChannelOwner {
    int32_t mOwnerId = -1;
};
static_assert(sizeof(ChannelOwner) == 4, "ChannelOwner layout");

// kPauseChannel, kSetChannelLooping.
struct ChannelSwitch {
    int32_t mOwnerId = -1;
    uint8_t mbOn = 0;
    uint8_t mPadding[3] = {};
};
static_assert(sizeof(ChannelSwitch) == 8, "ChannelSwitch layout");

// kEnableChannelFilter: 0 the pan effect, 1 low-pass, 2 high-pass.
struct EnableChannelFilter {
    enum : int32_t { kPan = 0, kLowPass = 1, kHighPass = 2 };
    int32_t mOwnerId = -1;
    int32_t mFilter = kPan;
    uint8_t mbEnable = 0;
    uint8_t mPadding[3] = {};
};
static_assert(sizeof(EnableChannelFilter) == 12, "EnableChannelFilter layout");

// kSetChannelProperty: 1 time, 2 volume, 4 tolerance on every channel; the rest on low-level
// channels only.
struct SetChannelProperty {
    enum : int32_t {
        kTime = 1,
        kVolume = 2,
        kPitch = 3,
        kTolerance = 4,
        kPan = 5,
        kPanDirection = 6,
        kPanExtent = 7,
        kPanLFE = 8,
        kReverbLevel = 9,
        kMinDistance = 10,
        kMaxDistance = 11,
        kLowPassCutoff = 12,
        kHighPassCutoff = 13,
        kModifierValue = 14,
    };
    int32_t mOwnerId = -1;
    int32_t mCode = 0;
    float mValue = 0.0f;
};
static_assert(sizeof(SetChannelProperty) == 12, "SetChannelProperty layout");

// kSetChannelParameter: an event parameter by the Symbol of its name.
struct SetChannelParameter {
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    Symbol mName;
    float mValue = 0.0f;
    int32_t mPadding1 = 0;
};
static_assert(sizeof(SetChannelParameter) == 24 && offsetof(SetChannelParameter, mValue) == 16,
              "SetChannelParameter layout");

// kSetChannelPosition.
struct SetChannelPosition {
    int32_t mOwnerId = -1;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(SetChannelPosition) == 16, "SetChannelPosition layout");

// kSetChannelBus: the bus path a low-level channel routes into.
struct SetChannelBus {
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    Symbol mBus;
};
static_assert(sizeof(SetChannelBus) == 16, "SetChannelBus layout");

// kSetChannelModifier: a new bus-volume modifier definition, handed over (null for none).
struct SetChannelModifier {
    int32_t mOwnerId = -1;
    int32_t mPadding0 = 0;
    SoundBusModifierDefinition* mpDefinition = nullptr;
    float mWeight = 0.0f;
    int32_t mPadding1 = 0;
};
static_assert(sizeof(SetChannelModifier) == 24 && offsetof(SetChannelModifier, mWeight) == 16,
              "SetChannelModifier layout");

// kChannelStarted (started 1, or 0 when it failed to prepare) and kChannelFinished (the end
// flag).
struct ChannelReport {
    int32_t mOwnerId = -1;
    uint8_t mbFlag = 0;
    uint8_t mPadding[3] = {};
};
static_assert(sizeof(ChannelReport) == 8, "ChannelReport layout");

// kSetReverb: the reverb values the audio thread fades to (low-level mode), a
// SoundReverbDefinition copied whole.
struct SetReverb {
    SoundReverbDefinition mValues;
};
static_assert(sizeof(SetReverb) == 56, "the reverb values are 56 bytes");
// --- Buses ---

// The well-known bus indexes of kSetBusVolume, kSetBusMute and kBusInfo.
enum BusIndex : int32_t {
    kBusMaster = 0,
    kBusMusic = 1,
    kBusVoice = 2,
    kBusAmbient = 3,
    kBusSfx = 4,
    kBusIndexCount = 5,
};

// kSetBusVolume: the user volume of a well-known bus.
struct SetBusVolume {
    int32_t mIndex = -1;
    float mVolume = 1.0f;
};
static_assert(sizeof(SetBusVolume) == 8, "SetBusVolume layout");

// kSetBusMute: the mute flag of a well-known bus.
struct SetBusMute {
    int32_t mIndex = -1;
    uint8_t mbMute = 0;
    uint8_t mPadding[3] = {};
};
static_assert(sizeof(SetBusMute) == 8 && offsetof(SetBusMute, mbMute) == 4, "SetBusMute layout");

// kSetBusProperty: one setting of a low-level bus, by key. The properties are factors, 1 the
// bus's configured value.
struct SetBusProperty {
    enum Property : int32_t { kVolume = 1, kReverbWetScale = 2, kLowPassAmount = 3, kHighPassAmount = 4 };
    Symbol mBus;
    int32_t mProperty = 0;
    float mValue = 1.0f;
};
static_assert(sizeof(SetBusProperty) == 16 && offsetof(SetBusProperty, mProperty) == 8,
              "SetBusProperty layout");

// kBusInfo: one bus the audio thread built. The name is cut to 31 characters and always
// zero-terminated; the parent is the Symbol of the parent's name (empty at the root).
struct BusInfo {
    static constexpr size_t kNameBytes = 32;
    char mName[kNameBytes] = {};
    Symbol mKey;
    Symbol mParent;
    int32_t mIndex = -1;
    uint8_t mbHasLowPass = 0;
    uint8_t mbHasHighPass = 0;
    uint8_t mPadding[2] = {};
};
static_assert(sizeof(BusInfo) == 56 && offsetof(BusInfo, mKey) == 32 && offsetof(BusInfo, mIndex) == 48 &&
                  offsetof(BusInfo, mbHasLowPass) == 52,
              "BusInfo layout");

} // namespace SoundMessages
