// EngineScriptSettings: the plain engine-wide settings that the engine-control script functions
// store (the walk animator reads its priorities through the reader installed here; nothing in the
// engine reads the others yet): the resource cache's incremental-release and
// reclaim parameters, the walk animator's priority mode and priorities, the manual-save
// permission, the system-interruption switch, the performance stopwatch's mark. The subsystems that come to
// read them take them from here. (The note categories are the dialog-tree model's, DlgNoteCategories.)
//
// Invariant: the parameters hold their start values until a script sets them.
//
// Lifetime: process-wide; ResetForTests puts every start value back. Threads: main thread only.
#pragma once

#include "Core/Math/Color.h"
#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct EngineScriptSettings {
    static constexpr size_t kIncrementalParamCount = 6;
    static constexpr size_t kReclaimParamCount = 4;
    // Walk animator priority-mode bits: one controller at -1001, another at mPriority2.
    static constexpr uint32_t kWalkPriorityLowered = 0x1;
    static constexpr uint32_t kWalkPriorityFromSettings = 0x2;

    // The resource cache's incremental-release parameters (fraction, two counts, three
    // fractions) and reclaim parameters (four fractions).
    float mIncrementalParams[kIncrementalParamCount] = {0.005f, 128.0f, 128.0f, 0.1f, 0.1f, 0.1f};
    float mReclaimParams[kReclaimParamCount] = {0.05f, 0.05f, 0.2f, 0.3f};
    uint32_t mWalkPriorityMode = 0;
    int32_t mWalkPriority1 = -599;
    int32_t mWalkPriority2 = -598;
    bool mbPermitsManualSaves = true;
    // Whether the system may interrupt the game (suspend it); kept for the scripts.
    bool mbSystemInterruptionEnabled = true;
    // The performance counter's value at the last stopwatch reset; 0 before the first.
    uint64_t mPerfTimerMark = 0;

    static EngineScriptSettings& Get();
    static void ResetForTests();
};
