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
    // Request queue (main thread to audio thread, flushed and waited for).
    kSetMasterMute = 0x200,
    kSetMixerSuspended,
    kGetEventLength,
    kFindEventGuid,
    kHoldAudioThread,
    // Report queue (audio thread to main thread).
    kStartupReport = 0x300,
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

} // namespace SoundMessages
