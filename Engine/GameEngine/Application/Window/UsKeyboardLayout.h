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
// The left and right keys (0xA0 to 0xA5) of the generic Shift, Control or Alt key (0x10 to
// 0x12): the system reports the generic key down while either of them is. False for any other
// key, leaving left and right untouched.
bool UsSidedVirtualKeys(int32_t virtualKey, int32_t& left, int32_t& right);
