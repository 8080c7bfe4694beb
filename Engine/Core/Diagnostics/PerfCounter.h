// PerfCounter: a named timing counter meant to form a call tree. Every counter is linked
// into one global list while it exists and keeps a map of child-call records keyed by the
// child counter's address; a stack of active counters has the root counter "top" at its
// bottom from before main until exit. The engine declares its counters (statics) but does
// not start, stop, push or report them: their child-call maps stay empty and frame timing
// comes from the frame clock. What is here is the structure a live call-tree profiler
// would fill in, and each counter's current sample: milliseconds its owner adds (the game
// loop adds the spans of each frame it measures to "GameEngine::Loop").
//
// Invariants: the list holds exactly the counters that exist, newest first, and its count
// is their number; the stack is never empty after static initialisation ("top").
//
// Lifetime: "top" is made by a static initialiser and destroyed at exit, after which the
// stack's array is freed. Other counters are function-local statics or ordinary objects.
//
// Threads: the list and the stack are unlocked; counters are made and destroyed on the
// main thread only.
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/String.h"

#include <cstdint>
#include <functional>
#include <map>

class PerfCounter {
public:
    // One child counter's record in its parent's map.
    struct ChildCallInfo {
        // Start = the performance counter's reading now, total 0 (also what a lookup of a
        // missing key inserts).
        ChildCallInfo();
        int64_t mStart; // performance-counter reading when the record was made
        int64_t mTotal; // 0; no engine path adds to it
    };
    using ChildCallMap = std::map<PerfCounter*, ChildCallInfo, std::less<PerfCounter*>,
                                  StdAllocator<std::pair<PerfCounter* const, ChildCallInfo>>>;

    // Links the counter at the front of the global list.
    explicit PerfCounter(String name);
    // Unlinks it from wherever it is in the list.
    ~PerfCounter();
    // A counter is an identity (linked in the list, keyed by address in maps).
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    const String& GetName() const { return mName; }
    // The current sample: the milliseconds added to it so far.
    void AddToSample(double milliseconds) { mSampleMilliseconds += milliseconds; }
    double GetSample() const { return mSampleMilliseconds; }
    // The counter of that name, the newest when there are several; null when there is none.
    static PerfCounter* Find(const String& name);
    const ChildCallMap& GetChildCalls() const { return mChildCalls; }
    // Neighbours in the global list: next is older, previous newer; null at the ends.
    PerfCounter* GetNext() const { return mpNext; }
    PerfCounter* GetPrevious() const { return mpPrevious; }

    // The global list: newest, oldest, and the number of counters.
    static PerfCounter* GetFirst();
    static PerfCounter* GetLast();
    static int32_t GetCount();

    // The counter stack, bottom first ("top" at index 0); null for an index beyond the depth.
    static uint32_t GetStackDepth();
    static PerfCounter* GetStackEntry(uint32_t index);

    // Validating builds: checks the invariants above (the list linked both ways and counted,
    // "top" at the bottom of the stack). Main thread.
    static void Validate();

private:
    PerfCounter* mpNext = nullptr;
    PerfCounter* mpPrevious = nullptr;
    [[maybe_unused]] uint8_t mFlags = 0; // reserved for a profiler; 0
    [[maybe_unused]] int64_t mValue = 0; // reserved for a profiler; 0
    String mName;
    ChildCallMap mChildCalls;
    double mSampleMilliseconds = 0.0;
};
