// ProfileTimer and ProfileRegistry: a small named-timer utility for ad-hoc measurements on
// the millisecond clock. A timer runs between Start and Stop (its destructor stops it too);
// an accumulating timer records its time in the process-wide registry when it stops: once
// per "label:group" entry (a second stop of the same entry keeps the first time and warns
// on the standard error stream), and summed into the group's total. No engine path starts
// a timer; the utility is here for measuring code by hand.
//
// Invariants: a stopped timer's elapsed time is that of its last Start..Stop span (0 before
// the first); the registry's entries are only ever inserted, never changed or removed, and
// a group's total is the sum of the times of every stopped timer of that group, duplicates
// included.
//
// Threads: unsynchronised. Timers, and the registry through them, are used by one thread
// at a time (the main thread). The registry lives from its first use until the process
// ends and is never destroyed, so timers may stop during static destruction.
#pragma once

#include "Core/Memory/StdAllocator.h"
#include "Core/String.h"

#include <cstdint>
#include <iosfwd>
#include <map>

class ProfileTimer {
public:
    // A stopped timer with elapsed time 0. An empty label records no entry, an empty group
    // no total.
    ProfileTimer(const String& label, const String& group, bool accumulate);
    // Stops the timer (recording it when it accumulates and is running).
    ~ProfileTimer();
    // A timer records itself once per run: copies would record twice.
    ProfileTimer(const ProfileTimer&) = delete;
    ProfileTimer& operator=(const ProfileTimer&) = delete;

    // Starts (or restarts) a run: running, elapsed 0, start = now.
    void Start();
    // Ends the run: elapsed = seconds since the start; an accumulating timer then records it
    // in the registry. Does nothing when not running.
    void Stop();

    bool IsRunning() const { return mRunning; }
    // Seconds since the start while running, else the last run's time.
    double GetElapsed() const;
    // Seconds since the last start (or since construction), running or not.
    double GetElapsedSinceStart() const;
    // Writes the label, " -  Elapsed: ", GetElapsed() in seconds and a line break.
    void Print(std::ostream& out) const;

private:
    bool mRunning = false;
    bool mAccumulate;
    String mLabel;
    String mGroup;
    double mElapsed = 0.0; // seconds of the last run
    uint32_t mStart;       // millisecond clock reading at the start
};

class ProfileRegistry {
public:
    // The registry, made on first use.
    static ProfileRegistry& Get();

    ProfileRegistry(const ProfileRegistry&) = delete;
    ProfileRegistry& operator=(const ProfileRegistry&) = delete;

    // The seconds recorded for the entry "label:group", or -1.0 when there is none.
    double GetEntry(const String& label, const String& group) const;
    // The total seconds of the group, or -1.0 when there is none.
    double GetTotal(const String& group) const;
    // For each group in order: "group : seconds" on a line, then one line
    // "\tlabel : seconds" per entry of that group, in entry-key order.
    void Report(std::ostream& out) const;

private:
    friend class ProfileTimer;
    using SecondsMap = std::map<String, double, String::Less, StdAllocator<std::pair<const String, double>>>;

    ProfileRegistry() = default;
    ~ProfileRegistry() = default;
    // A stopped accumulating timer's time (see the class comment).
    void Record(const String& label, const String& group, double seconds);

    SecondsMap mEntries; // keyed by label, ':' and group joined
    SecondsMap mTotals;  // keyed by group
};
