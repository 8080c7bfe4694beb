// SyncEventPool: the process-wide pool of manual-reset events that every blocking wait for
// jobs takes its event from, so that waits reuse events instead of making and closing one
// each time. Events come in blocks of 8, made on demand and kept until the pool is
// destroyed; a SyncEventId names one event by block number and index.
//
// Invariants: an event handed out by Acquire is not signalled; an event is out to at most one
// holder at a time; at most kMaxBlocks blocks exist (1024 events), and Acquire refuses when
// all of them are out.
//
// Threads: Acquire and Release are thread-safe (the pool lock). Waiting on, signalling and
// resetting an event by its id take no lock. Create and Destroy run at start-up and
// shut-down while no other thread uses the pool.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

struct SyncEventId {
    static constexpr uint16_t kInvalid = 0xFFFF;

    uint16_t mBlock = kInvalid;
    uint16_t mIndex = kInvalid;

    bool IsValid() const { return mBlock != kInvalid || mIndex != kInvalid; }
    friend bool operator==(const SyncEventId& left, const SyncEventId& right) = default;
};
static_assert(sizeof(SyncEventId) == 4, "an id is one 32-bit word");

class SyncEventPool {
public:
    static constexpr int32_t kEventsPerBlock = 8;
    static constexpr int32_t kMaxBlocks = 128;

    // Makes the process-wide pool; false (changing nothing) when it exists or could not be
    // made.
    static bool Create();
    // Closes every event and frees the pool; nothing when there is none. Every id becomes
    // stale.
    static void Destroy();
    static bool Exists();

    // A non-signalled event, or an invalid id ({0xFFFF, 0xFFFF}) when there is no pool, all
    // kMaxBlocks blocks are out or a new block could not be made. The block made last is
    // searched first.
    static SyncEventId Acquire();
    // Resets the event, returns it to the pool and sets both halves of the id to 0xFFFF. An
    // id that names no block, or an event that is not out, is only invalidated.
    static void Release(SyncEventId& id);

    // The event operations on the event an id names. For an id that names no event, Wait
    // returns at once, WaitTimeout and Poll report true, Signal and Reset do nothing.
    static void Wait(SyncEventId id);
    static bool WaitTimeout(SyncEventId id, int32_t ms);
    static bool Poll(SyncEventId id);
    static void Signal(SyncEventId id);
    static void Reset(SyncEventId id);

    // Validating builds: checks, under the pool's lock, that at most kMaxBlocks blocks exist,
    // each listed once under its number, and that each block's free chain holds exactly the
    // events that are not out. Any thread.
    static void Validate();
};
