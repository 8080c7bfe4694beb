// The messages between the main thread and the audio thread: one type id per message and the
// payload layouts. Payloads are packed in host byte order with natural alignment and copied
// verbatim by the queues; the structs below are those payloads, so their sizes and offsets are
// pinned. A synchronous question starts with its reply pointer's address (SoundRequest), which
// the structs of questions leave out: they describe the arguments after it.
//
// Type ids never leave the process; each is distinct across all three queues.
#pragma once

#include "Core/Symbol.h"

#include <cstddef>
#include <cstdint>

namespace SoundMessages {

enum TypeId : uint64_t {
    // Command queue (main thread to audio thread, once per frame).
    kFrameStart = 0x100,
    kCancelPreload,
    kUnloadSound,
    kSetListener,
    // Buses (command queue).
    kSetBusVolume = 0x140,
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
    // Report queue (audio thread to main thread).
    kStartupReport = 0x300,
    kBusInfo = 0x340,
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

// kGetSoundLength (answers a float of seconds once the sound opened): a sound in a location.
struct SoundLengthQuestion {
    Symbol mName;
    Symbol mLocation;
    uint8_t mbStream = 0;
    uint8_t mPadding[7] = {};
};
static_assert(sizeof(SoundLengthQuestion) == 24, "SoundLengthQuestion layout");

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
