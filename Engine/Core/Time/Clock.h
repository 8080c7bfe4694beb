// The engine's time sources. Three clocks, each for its own purpose:
// - the performance counter, converted to seconds with a frequency record read once before
//   the engine starts (and again when the application resumes from suspension), for fine
//   measurements: load and stall timings, script timers, call-tree start readings;
// - the millisecond clock, a 32-bit count that wraps every 49.7 days, for the frame clock
//   and a few coarse timings;
// - the calendar clock, seconds since 1970 in UTC, for time stamps.
// The first two come from the platform's clock object, so tests that install a stepped
// virtual clock drive every reading here; they then refill the frequency record with
// PerfCounterInitFrequency so that tick conversions match the installed clock.
//
// Threads: every reading is thread-safe. The frequency record is written by its static
// initialiser before main and by PerfCounterInitFrequency (on resume, or by a test that
// swaps the clock); readers on other threads see either the old or the new record.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

// Ticks per second of the performance counter (the frequency record's first half).
int64_t PerfCounterGetFrequency();
// 1.0 / PerfCounterGetFrequency(): tick differences times this are seconds.
double PerfCounterGetSecondsPerTick();
// Reads the counter's frequency again and refills the record.
void PerfCounterInitFrequency();

class Clock {
public:
    Clock() = delete;

    // The millisecond clock: milliseconds since an arbitrary start, wrapping at 2^32.
    static uint32_t GetMilliseconds();
    // Seconds since 1970-01-01 00:00:00 UTC.
    static int64_t GetCalendarSeconds();
    // The broken-down UTC time of now (tm_isdst 0), or nothing when the year cannot be
    // represented. Unlike the C library's gmtime it returns its own copy, so callers on
    // several threads never share a buffer.
    static std::optional<std::tm> GetCalendarTimeUTC();
};
