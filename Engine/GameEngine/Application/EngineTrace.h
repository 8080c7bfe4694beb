// EngineTrace: an optional record of the steps the application core runs: the start-up and
// shut-down steps with their numbers, the stages of each game-loop frame, and the steps of
// suspending and resuming. Tests and the engine program's report read it to see that the
// binding orders were kept; a step whose subsystem does not exist yet is still recorded, marked
// empty, so the order shows where it will run.
//
// Invariant: while disabled (the default) Record does nothing and allocates nothing, so the
// frame pays one branch per stage. Labels are static texts; the record keeps their pointers.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct EngineTraceEntry {
    // Which sequence the entry belongs to.
    enum Kind : int32_t {
        eKind_Startup = 0,
        eKind_Shutdown = 1,
        eKind_Frame = 2,
        // The steps of suspending and of resuming the application (each numbered from 1).
        eKind_Suspend = 3,
    };
    Kind mKind = eKind_Startup;
    // The step's number in its sequence (start-up 1 to 35, shut-down 1 to 23, frame 0).
    int32_t mStep = 0;
    const char* mpLabel = "";
    // True when the step's subsystem is not built: nothing ran.
    bool mbEmpty = false;
};

class EngineTrace {
public:
    EngineTrace() = delete;

    static void SetEnabled(bool enabled);
    static bool IsEnabled() { return sbEnabled; }

    static void Record(EngineTraceEntry::Kind kind, int32_t step, const char* label, bool empty) {
        if (sbEnabled) {
            Append(EngineTraceEntry{kind, step, label, empty});
        }
    }
    // The entries recorded since the last Take, in order; the record is emptied.
    static std::vector<EngineTraceEntry> Take();

private:
    static void Append(const EngineTraceEntry& entry);
    static bool sbEnabled;
};
