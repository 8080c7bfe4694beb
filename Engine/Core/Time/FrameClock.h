// FrameClock: the marks the frame clock measures frame times from. The frame mark is a
// reading of the millisecond clock taken once at engine start-up and then at the end of
// every frame-time update; the performance mark is the performance counter read at the
// same moment. The game engine's frame-time update calls Lap once per frame.
//
// Invariant: Lap measures from the previous mark, whether Start or Lap set it, and the
// difference is taken modulo 2^32, so a wrap of the 32-bit millisecond clock between two
// marks still measures the true time (frames are far shorter than the 49.7-day period).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

class FrameClock {
public:
    FrameClock() = delete;

    // Sets the frame mark to the millisecond clock's reading and returns it.
    static uint32_t Start();
    // Returns the seconds since the frame mark, then sets both marks to now (one reading of
    // each clock).
    static double Lap();

    static uint32_t GetLastFrameMark();
    // The milliseconds the laps measured since Start, summed in 64 bits: a stamp that never
    // wraps and is the same for everything read within one frame.
    static uint64_t GetElapsedMilliseconds();
    static int64_t GetLastPerformanceMark();
};
