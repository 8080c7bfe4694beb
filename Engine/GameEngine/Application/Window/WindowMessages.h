// WindowMessages: the message records the window back ends put into the application's message
// queue. Every back end speaks the same language, the desktop system's window messages, so
// that the pump, the window's message map and the play mode's input translation are shared:
// ids, wParam and lParam mean what they mean there.
//
// Packed words:
//   key lParam     bits 0-15 repeat count (1), 16-23 set-1 scan code, 24 extended (never set),
//                  30 previous state (1: an auto-repeat, or any key-up), 31 transition (key-up)
//   point lParam   bits 0-15 x, 16-31 y, both signed 16-bit client pixels
//   wheel wParam   bits 16-31 the signed rotation, 120 per notch, positive forward
//
// Threads: constants and pure helpers; any thread.
#pragma once

#include <cstdint>

namespace WindowMessage {

inline constexpr uint32_t kCreate = 0x0001;
inline constexpr uint32_t kDestroy = 0x0002;
inline constexpr uint32_t kMove = 0x0003;
inline constexpr uint32_t kSize = 0x0005;
inline constexpr uint32_t kActivate = 0x0006;
inline constexpr uint32_t kClose = 0x0010;
inline constexpr uint32_t kQuit = 0x0012;
inline constexpr uint32_t kActivateApp = 0x001C;
inline constexpr uint32_t kSetCursor = 0x0020;
inline constexpr uint32_t kInput = 0x00FF;
inline constexpr uint32_t kKeyDown = 0x0100;
inline constexpr uint32_t kKeyUp = 0x0101;
inline constexpr uint32_t kSysKeyDown = 0x0104;
inline constexpr uint32_t kSysKeyUp = 0x0105;
inline constexpr uint32_t kKeyFirst = 0x0100;
inline constexpr uint32_t kKeyLast = 0x0109;
inline constexpr uint32_t kMouseMove = 0x0200;
inline constexpr uint32_t kLButtonDown = 0x0201;
inline constexpr uint32_t kLButtonUp = 0x0202;
inline constexpr uint32_t kLButtonDblClk = 0x0203;
inline constexpr uint32_t kRButtonDown = 0x0204;
inline constexpr uint32_t kRButtonUp = 0x0205;
inline constexpr uint32_t kRButtonDblClk = 0x0206;
inline constexpr uint32_t kMButtonDown = 0x0207;
inline constexpr uint32_t kMButtonUp = 0x0208;
inline constexpr uint32_t kMButtonDblClk = 0x0209;
inline constexpr uint32_t kMouseWheel = 0x020A;
inline constexpr uint32_t kEnterMenuLoop = 0x0211;
inline constexpr uint32_t kExitMenuLoop = 0x0212;
inline constexpr uint32_t kPowerBroadcast = 0x0218;
inline constexpr uint32_t kEnterSizeMove = 0x0231;
inline constexpr uint32_t kExitSizeMove = 0x0232;
inline constexpr uint32_t kMouseLeave = 0x02A3;

// Power-broadcast events (wParam).
inline constexpr uint64_t kPowerSuspend = 4;
inline constexpr uint64_t kPowerResumeSuspend = 7;

// Virtual keys the window itself looks at.
inline constexpr uint64_t kVkReturn = 0x0D;
inline constexpr uint64_t kVkMenu = 0x12;
inline constexpr uint64_t kVkF4 = 0x73;

inline constexpr int64_t kRepeatBit = int64_t{1} << 30;
inline constexpr int64_t kReleaseBits = int64_t{3} << 30;

// The lParam of a key message.
constexpr int64_t KeyLParam(uint32_t scanCode, bool repeat, bool up) {
    int64_t value = 1 | (static_cast<int64_t>(scanCode & 0xFFu) << 16);
    if (up) {
        value |= kReleaseBits;
    } else if (repeat) {
        value |= kRepeatBit;
    }
    return value;
}
constexpr uint32_t ScanCodeOf(int64_t lParam) {
    return static_cast<uint32_t>((lParam >> 16) & 0xFF);
}
constexpr bool IsRepeat(int64_t lParam) {
    return (lParam & kRepeatBit) != 0;
}

// The lParam of a mouse message: a client position.
constexpr int64_t PointLParam(int32_t x, int32_t y) {
    return static_cast<int64_t>(static_cast<uint16_t>(x)) |
           (static_cast<int64_t>(static_cast<uint16_t>(y)) << 16);
}
constexpr int32_t PointX(int64_t lParam) {
    return static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF));
}
constexpr int32_t PointY(int64_t lParam) {
    return static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
}

// The wParam of a wheel message turned by delta (120 a notch, positive away from the user).
constexpr uint64_t WheelWParam(int32_t delta) {
    return static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
}

} // namespace WindowMessage
