// UsKeyboardLayout: the fixed US English keyboard layout the game window maps keys through.
// Keys are identified by their set-1 scan code (the physical position), never by the character
// the user's layout gives them, so key bindings follow the positions of a US keyboard whatever
// layout is selected. The extended-key prefix is not used: the arrow keys and their number-pad
// twins give the same virtual key, as do the left and right Control, Alt and Shift.
//
// Threads: pure functions over a constant table; any thread.
#pragma once

#include <cstdint>

// The virtual key of a set-1 scan code (bits 0-7 used); 0 when the layout has none.
int32_t UsVirtualKeyFromScanCode(uint32_t scanCode);
// The first scan code that maps to the virtual key; 0 when none does.
uint32_t UsScanCodeFromVirtualKey(int32_t virtualKey);
