// DirectInputJoystick: the one game controller used when no pad of the XInput layout answers.
// Enumeration takes the first Xbox pad, gamepad or Logitech controller; each poll turns its
// axes, buttons and point of view into events. With the joystick mode off the left stick moves
// the joystick cursor instead of sending stick events. Also keeps the joystick cursor, its
// limits and the dead zones, which the window's cursor queries read.
//
// Invariants: the joystick cursor stays inside its limits once moved by the stick; the dead
// zones lie in [0, 1].
//
// Lifetime: owned by InputDevices; the source outlives it. Threads: main thread only.
#pragma once

#include "InputDeviceSources.h"

#include "Core/Math/Vector2.h"

#include <array>

// JoystickCursor: the cursor the left stick steers while the joystick mode is off, in its own
// coordinates (not back-buffer fractions), and its limits.
class JoystickCursor {
public:
    Vector2 GetPosition() const { return mPosition; }
    void SetPosition(Vector2 position) { mPosition = position; }
    void SetLimits(float minX, float minY, float maxX, float maxY);
    // Adds the step and clamps each coordinate to its minimum, then to its maximum; whether the
    // position changed.
    bool Move(Vector2 step);

private:
    Vector2 mPosition{640.0f, 480.0f};
    Vector2 mMin{0.0f, 0.0f};
    Vector2 mMax{1280.0f, 960.0f};
};

class DirectInputJoystick {
public:
    // The Xbox "A" button pressed twice within this many seconds of game time is a double
    // click.
    static constexpr float kDoublePressSeconds = 0.35f;
    static constexpr float kCursorSpeed = 8.0f;
    static constexpr float kDefaultDeadZone = 0.27466658f;
    // Reads of the device while it answers "input lost", per poll.
    static constexpr int32_t kAcquireAttempts = 4;

    // The game time, for the double press; null reads 0.
    using TimeSource = float (*)();

    DirectInputJoystick(JoystickSource* source, TimeSource time);

    // Enumerates the attached controllers and opens the first one accepted.
    void Find();
    // One controller of the enumeration (its place in the source's list): takes and opens it
    // when it is an Xbox pad, a gamepad or a Logitech controller. False stops the enumeration.
    bool EnumDeviceCallback(const JoystickDeviceInfo& device, size_t index);
    // Whether the name is one of the Xbox pads.
    static bool IsXboxName(const std::string& name);

    void Poll();
    bool IsFound() const { return mbFound; }
    bool IsXbox() const { return mbFound && mbXbox; }
    bool IsLogitech() const { return mbLogitech; }
    bool SupportsInputCode(int32_t code) const;
    int32_t GetVibrationAxisCount();
    void SetVibration(float a, float b);

    void SetJoystickEnabled(bool enabled) { mbJoystickMode = enabled; }
    bool IsJoystickEnabled() const { return mbJoystickMode; }
    JoystickCursor& GetCursor() { return mCursor; }
    const JoystickCursor& GetCursor() const { return mCursor; }
    // Each clamped to [0, 1].
    void SetJoystickDeadZones(float left, float right);
    float GetDeadZone(int32_t stick) const { return mDeadZones[stick != 0 ? 1 : 0]; }

    // The dead zone over v in [-1, 1].
    static float ApplyDeadZone(float v, float deadZone);

private:
    void UpdateButton(const JoystickState& state, size_t index, int32_t code);
    void UpdatePov(uint32_t pov);
    void SetUpForceFeedback();

    JoystickSource* mpSource;
    TimeSource mpTime;
    bool mbFound = false;
    bool mbXbox = false;
    bool mbLogitech = false;
    std::array<uint8_t, 128> mButtons{};
    uint32_t mPov = 0xFFFFFFFFu;
    float mTrigger = 0.0f;
    Vector2 mLeft;
    Vector2 mRight;
    int32_t mForceFeedbackAxes = 0;
    bool mbForceFeedbackSetUp = false;
    float mLastXboxAPress = -1.0f;
    bool mbJoystickMode = true;
    JoystickCursor mCursor;
    std::array<float, 2> mDeadZones{kDefaultDeadZone, kDefaultDeadZone};
};
