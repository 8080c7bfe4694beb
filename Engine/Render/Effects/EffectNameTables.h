// EffectNameTables: the lower-case forms of the effect type names, against which program names
// and file names are matched (name matching ignores case, and lower-casing 226 names on every
// lookup would dominate it).
//
// Invariant: once built, entry i is the lower-case copy of effect type i's name; the tables
// are built once per process and survive engine restarts (the names never change).
// Threads: Initialize on the main thread at graphics start-up; reads from any thread after.
#pragma once

#include <cstdint>
#include <string_view>

class EffectNameTables {
public:
    // Builds the tables; later calls find them built and do nothing.
    static void Initialize();
    static bool IsInitialized();
    // The lower-case name of effect type 0-225; empty before Initialize or outside the range.
    static std::string_view GetLowerCaseEffectName(int32_t effectType);
};
