/*
 * Joins the pads, the joystick and the raw mice behind one object and connects the game window to
 * them through a single global pointer. Controller questions go to the pads while one is connected
 * and to the joystick otherwise. Install has to run before the window can reach the devices, as it
 * sets both the pointer and the hooks that read it.
 */
#include "InputDevices.h"

#include "GameEngine/Application/Window/GameWindow.h"

namespace {

// Not owned: Install replaces it without deleting the old object.
InputDevices* gpDevices = nullptr;

} // namespace

InputDevices::InputDevices(PadSource* pads, JoystickSource* joystick, DirectInputJoystick::TimeSource time)
    : mPads(pads), mJoystick(joystick, time) {}

void InputDevices::Install(InputDevices* devices) {
    gpDevices = devices;
    // Starts from the current hooks so that those not set here keep their values.
    GameWindow::Hooks hooks = GameWindow::GetHooks();
    if (devices == nullptr) {
        hooks.mpHandleRawInput = nullptr;
        hooks.mpIsJoystickEnabled = nullptr;
        hooks.mpGetJoystickCursor = nullptr;
        hooks.mpSetJoystickCursor = nullptr;
        hooks.mpRawCursorCount = nullptr;
        hooks.mpRawCursorId = nullptr;
        hooks.mpRawCursorPosition = nullptr;
        hooks.mpSetRawCursorPosition = nullptr;
        hooks.mpSetJoystickEnabled = nullptr;
        hooks.mpSetJoystickCursorLimits = nullptr;
        hooks.mpIsJoystickXbox = nullptr;
        GameWindow::SetHooks(hooks);
        return;
    }
    devices->mJoystick.Find();
    devices->mMice.RegisterDevices();
    // The lambdas capture nothing and read gpDevices at each call. They need no null check because
    // installing null clears these hooks as well.
    hooks.mpHandleRawInput = [](int64_t packet) { gpDevices->mMice.HandleInput(packet); };
    hooks.mpIsJoystickEnabled = [] { return gpDevices->mJoystick.IsJoystickEnabled(); };
    hooks.mpGetJoystickCursor = [] { return gpDevices->mJoystick.GetCursor().GetPosition(); };
    hooks.mpSetJoystickCursor = [](Vector2 position) {
        gpDevices->mJoystick.GetCursor().SetPosition(position);
    };
    hooks.mpSetJoystickEnabled = [](bool enabled) { gpDevices->mJoystick.SetJoystickEnabled(enabled); };
    hooks.mpSetJoystickCursorLimits = [](float minX, float minY, float maxX, float maxY) {
        gpDevices->mJoystick.GetCursor().SetLimits(minX, minY, maxX, maxY);
    };
    hooks.mpIsJoystickXbox = [] { return gpDevices->mJoystick.IsXbox(); };
    hooks.mpRawCursorCount = [] { return gpDevices->mMice.GetCount(); };
    hooks.mpRawCursorId = [](int32_t index) { return gpDevices->mMice.GetCursorIndex(index); };
    hooks.mpRawCursorPosition = [](int32_t index) { return gpDevices->mMice.GetPosition(index); };
    hooks.mpSetRawCursorPosition = [](int32_t index, Vector2 position) {
        gpDevices->mMice.SetPosition(index, position);
    };
    GameWindow::SetHooks(hooks);
}

InputDevices* InputDevices::Get() {
    return gpDevices;
}

void InputDevices::Poll() {
    // While a pad answers the joystick is not read, so its stored state stays as it was. The mice
    // report their motion in either case.
    if (!mPads.Poll()) {
        mJoystick.Poll();
    }
    mMice.QueueMotion();
}

bool InputDevices::HasController() const {
    return mPads.IsConnected() || mJoystick.IsFound();
}

bool InputDevices::SupportsInputCode(int32_t code) const {
    if (mPads.IsConnected()) {
        // Pads lack these two codes, which the joystick offers only in its Logitech layout.
        return code != 520 && code != 521;
    }
    return mJoystick.SupportsInputCode(code);
}

int32_t InputDevices::GetVibrationAxisCount() {
    // The joystick's first count may set up its force feedback, so this method is not const.
    return mPads.IsConnected() ? XInputPads::GetVibrationAxisCount() : mJoystick.GetVibrationAxisCount();
}

void InputDevices::SetVibration(float left, float right) {
    if (mPads.IsConnected()) {
        mPads.SetVibration(left, right);
    } else {
        mJoystick.SetVibration(left, right);
    }
}
