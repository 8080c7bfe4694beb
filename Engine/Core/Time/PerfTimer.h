// The scripts' stopwatch: one stored performance-counter reading that PerfReset sets and
// PerfElapsed measures from, in seconds. It is the engine side of the script functions of
// the same names; there is one stopwatch for all scripts.
//
// Invariant: the stored reading only changes in PerfReset and PerfElapsedAndReset; until
// the first reset it is 0, the counter's origin.
//
// Threads: main thread only (scripts run there).
#pragma once

// Stores the performance counter's current reading.
void PerfReset();
// Seconds from the stored reading to now (negative if the counter was set back); the
// stored reading is kept.
float PerfElapsed();
// The same as PerfElapsed, then stores now: the next measurement starts from here.
float PerfElapsedAndReset();
