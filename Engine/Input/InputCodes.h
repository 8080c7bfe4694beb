// Input codes: every key, button, motion, stick, trigger and gesture that reaches the engine is
// one 32-bit integer. Codes 0-4095 are input codes proper (what mappers bind and scripts see);
// codes with bit 0x1000 are platform input codes, one controller family per high byte, which
// the platform mapping table translates into input codes before they are queued.
//
// Keyboard input codes are Windows virtual-key codes; the two translation functions here are
// the only place that relation is spelled out.
//
// Threads: pure functions over constant tables, except GetInputCodeName, which reads the
// platform mapping table and so belongs to the main thread.
#pragma once

#include "Core/String.h"

#include <cstdint>

// Bit that marks a platform input code.
inline constexpr int32_t kPlatformInputCodeBit = 0x1000;
// Codes at and above this are not input codes proper.
inline constexpr int32_t kInputCodeCount = 4096;

// Well-known input codes the input layer itself produces.
enum : int32_t {
    eInputCode_None = 0,
    eInputCode_AbstractConfirm = 768,
    eInputCode_AbstractCancel = 769,
    eInputCode_MouseMiddleButton = 770,
    eInputCode_MouseXButton = 771,
    eInputCode_MouseDoubleLeftButton = 772,
    eInputCode_MouseMove = 784,
    eInputCode_MouseRollover = 800,
    eInputCode_MouseWheelUp = 801,
    eInputCode_MouseWheelDown = 802,
    eInputCode_MouseLeftButton = 816,
    eInputCode_MouseRightButton = 817,
    ePlatformInputCode_LeftClick = 4224,
    ePlatformInputCode_RightClick = 4225,
    ePlatformInputCode_XboxA = 4352,
};

// Event types that travel beside a code; a mapping's type 3 matches both.
enum : int32_t {
    eInputEvent_Pressed = 0,
    eInputEvent_Released = 1,
    eInputEvent_Either = 3,
};

// The text every code without a name shows.
inline constexpr const char kUnknownInputCodeName[] = " - UNKNOWN - ";

// The name of a platform input code; " - UNKNOWN - " for any other value.
String GetPlatformInputCodeName(int32_t code);
// The display name of an input code followed, when the platform mapping table exists and maps
// platform codes to it, by " (" + their names joined by ", " + ")". Platform codes and codes
// without a name show " - UNKNOWN - ".
String GetInputCodeName(int32_t code);
// Windows virtual-key code to input code; 0 for keys the engine does not take.
int32_t InputCodeFromVirtualKey(int32_t virtualKey);
// Input code to Windows virtual-key code; 0 for codes with no key behind them.
int32_t VirtualKeyFromInputCode(int32_t code);
