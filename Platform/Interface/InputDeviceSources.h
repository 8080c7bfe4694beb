// InputDeviceSources: where the desktop input devices read their hardware. A source is the
// thinnest layer over one kind of device (pads with the XInput state layout, one joystick
// with the DirectInput state layout, raw mouse packets); the device logic over them lives in
// Program/PC and is the same for every source. SDL's sources live in Platform/SDL, scripted
// ones for tests in Platform/Headless.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One pad's state as XInput reports it: buttons as wButtons bits, 16-bit sticks with up
// positive, triggers 0-255.
struct PadState {
    uint16_t mButtons = 0;
    int16_t mThumbLX = 0;
    int16_t mThumbLY = 0;
    int16_t mThumbRX = 0;
    int16_t mThumbRY = 0;
    uint8_t mLeftTrigger = 0;
    uint8_t mRightTrigger = 0;
};

class PadSource {
public:
    static constexpr int32_t kPadCount = 4;
    virtual ~PadSource() = default;
    // False when no pad answers at index (0-3).
    virtual bool GetState(int32_t index, PadState& out) = 0;
    // Whether a gamepad is connected at index.
    virtual bool IsConnected(int32_t index) = 0;
    // Motor speeds 0-65535.
    virtual void SetMotors(int32_t index, uint16_t left, uint16_t right) = 0;
};

// An attached game controller as enumeration finds it.
struct JoystickDeviceInfo {
    std::string mName;
    // The low byte of the device type; 0x15 is a gamepad.
    uint32_t mDeviceType = 0;
};

// The joystick state of the DirectInput layout: six axes 0-65535, the first point of view in
// hundredths of a degree (0xFFFFFFFF centred), button bytes with the top bit set when pressed.
struct JoystickState {
    int32_t mX = 32767;
    int32_t mY = 32767;
    int32_t mZ = 32767;
    int32_t mRx = 32767;
    int32_t mRy = 32767;
    int32_t mRz = 32767;
    uint32_t mPov = 0xFFFFFFFFu;
    std::array<uint8_t, 128> mButtons{};
};

class JoystickSource {
public:
    enum class PollResult { eOk, eFailed };
    enum class AcquireResult { eOk, eInputLost, eFailed };
    virtual ~JoystickSource() = default;
    virtual std::vector<JoystickDeviceInfo> Enumerate() = 0;
    // Opens the enumerated device at index; false when it cannot.
    virtual bool Open(size_t index) = 0;
    virtual PollResult Poll() = 0;
    virtual AcquireResult Acquire() = 0;
    virtual bool GetState(JoystickState& out) = 0;
    // The force-feedback axes the device has (0 without force feedback).
    virtual int32_t GetForceFeedbackAxes() = 0;
    // A constant force on axis 0 (x) or 1 (y), magnitude -10000 to 10000.
    virtual void SetConstantForce(int32_t axis, int32_t magnitude) = 0;
};

// One raw mouse packet.
struct RawMousePacket {
    bool mbMouse = true; // false: another kind of raw input
    uint64_t mDevice = 0;
    int32_t mLastX = 0; // relative motion
    int32_t mLastY = 0;
    uint16_t mButtonFlags = 0;
    uint16_t mButtonData = 0;
};
