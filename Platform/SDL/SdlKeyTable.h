// SdlKeyTable: SDL's scan codes (USB usage ids) as the set-1 scan codes of the engine's key
// messages, and back. Both directions follow the physical key, never the layout.
//
// Threads: pure functions over constant tables; any thread.
#pragma once

#include <cstdint>

// The set-1 make code (without the extended prefix) of an SDL scan code; 0 when none.
uint32_t SetOneScanCodeFromSdl(int32_t sdlScanCode);
// The first SDL scan code whose set-1 code is scanCode; 0 when none.
int32_t SdlScanCodeFromSetOne(uint32_t scanCode);
