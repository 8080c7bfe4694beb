// Platform kinds: the numbers and names of every platform the engine's data formats know.
// Per-platform data files carry the name, and scripts read and set render quality per
// platform by it. The program always runs as "PC" (kind 2), on whichever desktop system it
// was built for.
//
// Invariant: the table of sixteen kinds never changes; names compare by their Symbol, so
// letter case does not matter.
//
// Threads: pure look-ups; any thread.
#pragma once

#include "Core/String.h"

#include <cstdint>

enum PlatformKind : int32_t {
    ePlatformKind_None = 0,
    ePlatformKind_All = 1,
    ePlatformKind_PC = 2,
    ePlatformKind_Wii = 3,
    ePlatformKind_Xbox = 4,
    ePlatformKind_PS3 = 5,
    ePlatformKind_Mac = 6,
    ePlatformKind_iPhone = 7,
    ePlatformKind_Android = 8,
    ePlatformKind_Vita = 9,
    ePlatformKind_Linux = 10,
    ePlatformKind_PS4 = 11,
    ePlatformKind_XBOne = 12,
    ePlatformKind_WiiU = 13,
    ePlatformKind_Win10 = 14,
    ePlatformKind_NX = 15,
    ePlatformKind_Count = 16,
};

// Always ePlatformKind_PC.
int32_t PlatformGetCurrentKind();
// The kind's name; "Unknown" for a number outside the table.
const char* PlatformKindName(int32_t kind);
// The kind whose name has the Symbol of name; 0 ("None") when no name matches.
int32_t PlatformKindFromName(const String& name);
