/*
 * Keeps render times in a ring of records, with gCurrent naming the one that SetRenderTime and
 * GetRenderTime use. Advance steps to the next slot, and GetPreviousRenderTime then reads the
 * record just left. Relaxed atomics keep each value whole but set no order between different
 * values. The render count stands outside the ring.
 */
#include "Core/Time/FrameStats.h"

#include <atomic>

namespace {

constinit std::atomic<float> gRecords[FrameStats::kRecordCount][FrameStats::kFieldCount] = {};
constinit std::atomic<uint32_t> gCurrent{0};
constinit std::atomic<int32_t> gRenderCount{0};

bool IsField(int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < FrameStats::kFieldCount;
}

} // namespace

void FrameStats::Advance() {
    const uint32_t next = (gCurrent.load(std::memory_order_relaxed) + 1) % kRecordCount;
    // Starts at 1: field 0 keeps what was stored when this slot was last current, until
    // SetRenderTime replaces it.
    for (uint32_t field = 1; field < kFieldCount; ++field) {
        gRecords[next][field].store(0.0f, std::memory_order_relaxed);
    }
    gCurrent.store(next, std::memory_order_relaxed);
}

void FrameStats::SetRenderTime(float value, int32_t index) {
    // A refused value leaves the field as it was; NaN is refused too, since its comparison is
    // false.
    if (IsField(index) && value < 0.5f) {
        gRecords[gCurrent.load(std::memory_order_relaxed)][index].store(value, std::memory_order_relaxed);
    }
}

float FrameStats::GetRenderTime(int32_t index) {
    if (!IsField(index)) {
        return 0.0f;
    }
    return gRecords[gCurrent.load(std::memory_order_relaxed)][index].load(std::memory_order_relaxed);
}

float FrameStats::GetPreviousRenderTime(int32_t index) {
    if (!IsField(index)) {
        return 0.0f;
    }
    // Adding kRecordCount before subtracting keeps the unsigned value from wrapping: from record 0
    // the result is kRecordCount - 1.
    const uint32_t previous = (gCurrent.load(std::memory_order_relaxed) + kRecordCount - 1) % kRecordCount;
    return gRecords[previous][index].load(std::memory_order_relaxed);
}

void FrameStats::SetRenderCount(int32_t count) {
    gRenderCount.store(count, std::memory_order_relaxed);
}

int32_t FrameStats::GetRenderCount() {
    return gRenderCount.load(std::memory_order_relaxed);
}

void FrameStats::Validate() {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(gCurrent.load(std::memory_order_relaxed) < kRecordCount,
                          "the current record is one of the ring");
    for (const auto& record : gRecords) {
        for (const std::atomic<float>& field : record) {
            ENGINE_VALIDATE_CHECK(field.load(std::memory_order_relaxed) < 0.5f,
                                  "a render time is stored only when below 0.5 s");
        }
    }
}
