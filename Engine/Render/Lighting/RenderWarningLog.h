// RenderWarningLog: the engine-wide log of distinct rendering warnings. Each key is logged once,
// with the level and text of its first report, for the life of the engine; the log only
// collects (nothing displays its entries) and is emptied at shut-down.
//
// A key is a Symbol's hash given by the caller or, for key 0, the CRC-64 of the exact text
// bytes (case matters). Keys in the never-log set are dropped (nothing fills it yet).
//
// Invariant: while the log exists, its entries hold distinct keys, oldest first.
// Lifetime: Create at engine start-up, Destroy at shut-down (main thread); Record and Printf
// without a log do nothing. Threads: Record and Printf may run on any thread; the log's
// critical section guards the entries and the key set.
#pragma once

#include "Core/String.h"

#include <cstdint>

class RenderWarningLog {
public:
    // The longest text Printf keeps, in bytes.
    static constexpr uint32_t kMaxFormattedLength = 2047;

    static void Create();
    static void Destroy();
    static bool Exists();

    // Adds the entry unless its key is known or never logged; length 0 takes the text up to its
    // terminator.
    static void Record(uint64_t key, int32_t level, const char* text, uint32_t length);
    // Formats the text (cut to kMaxFormattedLength bytes) and records it.
    static void Printf(int32_t level, uint64_t key, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Inspection: the number of entries, and the text and level of the entry with the key
    // (false when there is none).
    static uint32_t GetEntryCount();
    static bool FindEntry(uint64_t key, String* text, int32_t* level);
};
