// ScriptManager: the collection policy. The interpreter's incremental collector runs as usual
// inside allocations (pause 100, step multiplier 400); on top of that, bursts of explicit
// collector steps run only while script memory is under pressure, at most once every third of
// a second and for about one millisecond each, so no frame pays for a long collection. Full
// collections happen only when asked for.
#include "GameEngine/Script/ScriptManager.h"

#include "GameEngine/Script/ScriptHeap.h"
#include "GameEngine/Script/ScriptManagerLocal.h"

#include "PlatformClock.h"

#include "lua.h"

namespace {

constexpr int64_t kLargeBlockPressureBytes = 0x4FFFFF;
constexpr int64_t kLargeBlockReliefBytes = 0x500000;
constexpr float kFillPressureRatio = 0.8f;
constexpr double kBurstInterval = 0.3333333333333333;
constexpr double kBurstBudget = 0.001;

// The counter reading when the last burst ended or the last full collection ran. Read first at
// the first collection decision; survives state rebuilds.
uint64_t gLastCollectTime = 0;
bool gbLastCollectTimeSet = false;

uint64_t Now() {
    return PlatformQueryPerformanceCounter();
}

// Seconds from an earlier counter reading to now; negative when the counter was set back.
double SecondsSince(uint64_t earlier) {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    const int64_t ticks = static_cast<int64_t>(Now() - earlier);
    return frequency != 0 ? static_cast<double>(ticks) / static_cast<double>(frequency) : 0.0;
}

uint64_t LastCollectTime() {
    if (!gbLastCollectTimeSet) {
        gLastCollectTime = Now();
        gbLastCollectTimeSet = true;
    }
    return gLastCollectTime;
}

void SetLastCollectTime(uint64_t time) {
    gLastCollectTime = time;
    gbLastCollectTimeSet = true;
}

} // namespace

bool ScriptManager::IsUnderMemoryPressure() {
    return GetScriptLargeBlockBytes() > kLargeBlockPressureBytes ||
           ScriptHeap::GetFillRatio() >= kFillPressureRatio;
}

void ScriptManager::StepGarbageCollector() {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !IsUnderMemoryPressure()) {
        return;
    }
    if (!(SecondsSince(LastCollectTime()) > kBurstInterval)) {
        return;
    }
    const uint64_t start = Now();
    // The time is checked before each step: a burst makes at least one step unless the
    // budget is already gone, and may overrun it by one step.
    while (SecondsSince(start) < kBurstBudget) {
        if (lua_gc(state, LUA_GCSTEP, 1) == 1) {
            break; // the step finished a cycle
        }
        if (GetScriptLargeBlockBytes() < kLargeBlockReliefBytes &&
            ScriptHeap::GetFillRatio() < kFillPressureRatio) {
            break; // the pressure is gone
        }
    }
    SetLastCollectTime(Now());
}

void ScriptManager::CollectGarbage(int32_t mode) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr) {
        return;
    }
    if (mode == 1) {
        lua_gc(state, LUA_GCCOLLECT, 0);
        SetLastCollectTime(Now());
    } else if (mode == 0) {
        StepGarbageCollector();
    }
}

uint64_t ScriptManager::GetLastCollectTime() {
    return LastCollectTime();
}
