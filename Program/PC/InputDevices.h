// InputDevices: the desktop controllers and mice of the platform object. Its poll reads the
// pads (preferred), the joystick when no pad answered, then reports the raw mice's motion; its
// queries answer the platform object's controller, input-code and vibration questions, and it
// gives the game window the joystick cursor and the raw mice (GameWindow::Hooks).
//
// Invariant: at most one InputDevices is installed; the window hooks point at it while it is.
//
// Lifetime: made by the program with its sources (which outlive it) and installed; Uninstall
// removes the window hooks. Threads: main thread only.
#pragma once

#include "DirectInputJoystick.h"
#include "InputDeviceSources.h"
#include "RawMouseInput.h"
#include "XInputPads.h"

class InputDevices {
public:
    InputDevices(PadSource* pads, JoystickSource* joystick, DirectInputJoystick::TimeSource time);

    // Makes devices the installed ones (null: none) and points the window hooks at them; the
    // joystick is looked for once here, and the raw mice register.
    static void Install(InputDevices* devices);
    static InputDevices* Get();

    void Poll();
    bool HasController() const;
    bool SupportsInputCode(int32_t code) const;
    int32_t GetVibrationAxisCount();
    void SetVibration(float left, float right);

    XInputPads& GetPads() { return mPads; }
    DirectInputJoystick& GetJoystick() { return mJoystick; }
    RawMouseInput& GetMice() { return mMice; }

private:
    XInputPads mPads;
    DirectInputJoystick mJoystick;
    RawMouseInput mMice;
};
