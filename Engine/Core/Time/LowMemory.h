// LowMemory: counts of low-memory warnings, per frame and over the last eight frames. The
// handle cache reads them to decide how hard to trim. The current frame's count rises with
// AddWarning; at the end of each frame EndFrame moves it into the eight-frame window.
//
// Invariant: GetRecentWarnings = the sum of the window's eight slots + the current count
// (saturated at the int32 maximum).
//
// Threads: AddWarning may run on any thread (an atomic count); EndFrame and the window are
// the main thread's.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class LowMemory {
public:
    static constexpr uint32_t kWindowFrames = 8;

    LowMemory() = delete;

    // Records one low-memory warning in the current frame.
    static void AddWarning();
    // The current frame's count.
    static int32_t GetFrameWarnings();
    // The window's sum plus the current frame's count.
    static int32_t GetRecentWarnings();
    // End of frame frameNumber: the current count goes into slot (frameNumber & 7) of the
    // window, the current count restarts at 0 and the window sum is recomputed.
    static void EndFrame(int32_t frameNumber);

    // Validating builds: the window's sum is that of its slots and no count is negative.
    // Main thread.
    static void Validate();
};
