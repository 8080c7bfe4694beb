// FrameClock: the marks the frame clock measures frame times from. The marks are a reading of
// the high-resolution counter and one of the millisecond clock, taken together once at engine
// start-up and then at the end of every frame-time update. The game engine's frame-time update
// calls Lap once per frame.
//
// Frame times are measured on the counter, not in whole milliseconds: a frame of 1/60 s
// measures 1/60 s (to the counter's resolution), rather than alternating 16 and 17 ms, and a
// run of frames sums to the time that passed.
//
// Invariant: Lap measures from the previous mark, whether Start or Lap set it; the 64-bit
// counter does not wrap (the millisecond mark does, every 49.7 days, which nothing measures
// across).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

class FrameClock {
public:
    FrameClock() = delete;

    // Sets both marks to now and returns the millisecond clock's reading.
    static uint32_t Start();
    // Returns the seconds since the previous mark, then sets both marks to now (one reading of
    // each clock).
    static double Lap();

    static uint32_t GetLastFrameMark();
    // The milliseconds the laps measured since Start (whole ones, of the summed counter ticks):
    // a stamp that never wraps and is the same for everything read within one frame.
    static uint64_t GetElapsedMilliseconds();
    static int64_t GetLastPerformanceMark();
};
