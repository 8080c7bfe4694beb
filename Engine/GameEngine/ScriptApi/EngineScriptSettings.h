// EngineScriptSettings: the plain engine-wide settings that the engine-control script functions
// store (nothing in the engine reads them yet; the walk animator keeps its own switches,
// WalkAnimatorSwitches): the resource cache's incremental-release and reclaim parameters, the manual-save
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

    // The resource cache's incremental-release parameters (fraction, two counts, three
    // fractions) and reclaim parameters (four fractions).
    float mIncrementalParams[kIncrementalParamCount] = {0.005f, 128.0f, 128.0f, 0.1f, 0.1f, 0.1f};
    float mReclaimParams[kReclaimParamCount] = {0.05f, 0.05f, 0.2f, 0.3f};
    bool mbPermitsManualSaves = true;
    // Whether the system may interrupt the game (suspend it); kept for the scripts.
    bool mbSystemInterruptionEnabled = true;
    // The performance counter's value at the last stopwatch reset; 0 before the first.
    uint64_t mPerfTimerMark = 0;

    static EngineScriptSettings& Get();
    static void ResetForTests();
};
