// FrameStats: per-frame render statistics. A ring of three records of six float fields, one
// record per frame; the frame-time update advances the ring at the start of every frame, so
// the record before the current one holds the previous frame's figures (the performance
// monitor reads render time field 0 from there). Beside the ring, the render count that the
// render thread publishes for each frame it renders.
//
// Invariant: a render time is stored only when it is below 0.5 s; a longer one is treated
// as a stall, not as render work. Advancing clears fields 1 to 5 of the new current record
// and leaves field 0 as it was.
//
// Threads: the fields and the count are relaxed atomics, so the render thread may write
// while the main thread advances and reads; a reader may see the previous frame's value.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class FrameStats {
public:
    static constexpr uint32_t kRecordCount = 3;
    static constexpr uint32_t kFieldCount = 6;

    FrameStats() = delete;

    // Makes the next record of the ring current (once per frame, by the frame-time update).
    static void Advance();
    // Stores value into field index of the current record when value is below 0.5. An
    // index outside 0 to 5 is ignored.
    static void SetRenderTime(float value, int32_t index);
    // Field index of the current record, or of the previous frame's; 0 for a bad index.
    static float GetRenderTime(int32_t index);
    static float GetPreviousRenderTime(int32_t index);

    // The render count of the frame the render thread rendered last.
    static void SetRenderCount(int32_t count);
    static int32_t GetRenderCount();

    // Validating builds: the current record is one of the ring and every stored time is below
    // 0.5 s.
    static void Validate();
};
