/*
 * Turns snapshots of one controller into queued input events by comparing each snapshot with the
 * values kept from earlier polls. Find has to accept a device first; until then Poll and the force
 * feedback set-up return at once. A good poll handles the trigger, then the sticks or the cursor,
 * then the buttons and last the point of view. Buttons and directions go out as platform codes
 * through one helper, while axes, cursor moves and the double click go straight to the input
 * mapper.
 */
#include "DirectInputJoystick.h"

#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputHooks.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"

#include <algorithm>
#include <cctype>

namespace {

// Platform codes of the button indexes in both layouts; 0 where a button has none.
constexpr int32_t kStandardButtons[12] = {4352, 4353, 4354, 4355, 4356, 4357, 4361, 4360, 4362, 4363, 0, 0};
// Index 0 sends 4354 here but 4352 in the standard layout, so the table has to match the device.
// Codes 4358 and 4359 occur only here.
constexpr int32_t kLogitechButtons[12] = {4354, 4352, 4353, 4355, 4356, 4357,
                                          4358, 4359, 4361, 4360, 4362, 4363};

std::string Lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Both sides are lowered, so case does not matter and the part may stand anywhere in the text.
bool Contains(const std::string& text, const char* part) {
    return Lower(text).find(Lower(part)) != std::string::npos;
}

// An axis of 0-65535 as 0-255.
float AxisByte(int32_t axis) {
    // Only the high byte counts: 32767 gives 127 and 32768 gives 128. No byte is the exact middle,
    // so a centred stick scales to about -0.004 or 0.004 and relies on the dead zone to read 0.
    return static_cast<float>((axis >> 8) & 0xFF);
}

struct PovDirections {
    bool mUp = false;
    bool mDown = false;
    bool mRight = false;
    bool mLeft = false;
};

// The angle is in hundredths of a degree, clockwise from up, and is compared exactly. A diagonal
// sets two directions: 4500 is up and right. Other values, such as the 0xFFFFFFFF of a centred
// hat, set none.
PovDirections Directions(uint32_t pov) {
    PovDirections d;
    d.mUp = pov == 0 || pov == 4500 || pov == 31500;
    d.mDown = pov == 13500 || pov == 18000 || pov == 22500;
    d.mRight = pov == 4500 || pov == 9000 || pov == 13500;
    d.mLeft = pov == 22500 || pov == 27000 || pov == 31500;
    return d;
}

void QueueButton(int32_t code, int32_t type) {
    const Vector2 position = Cursor::GetPositionFraction(0);
    const InputWindowHooks& window = GetInputWindowHooks();
    InputAgent* agent = window.agentUnderCursor != nullptr ? window.agentUnderCursor() : nullptr;
    QueuePlatformEvent(code, type, position.x, position.y, agent, -1, nullptr);
}

} // namespace

DirectInputJoystick::DirectInputJoystick(JoystickSource* source, TimeSource time)
    : mpSource(source), mpTime(time) {}

bool DirectInputJoystick::IsXboxName(const std::string& name) {
    return Contains(name, "XBOX 360 For Windows") || Contains(name, "XUSB Gamepad") ||
           Contains(name, "Xbox One For Windows");
}

void DirectInputJoystick::Find() {
    if (mpSource == nullptr) {
        return;
    }
    const std::vector<JoystickDeviceInfo> devices = mpSource->Enumerate();
    // The callback does the work, so the body is empty; its false ends the loop at the first
    // controller accepted.
    for (size_t i = 0; i < devices.size() && EnumDeviceCallback(devices[i], i); ++i) {
    }
}

bool DirectInputJoystick::EnumDeviceCallback(const JoystickDeviceInfo& device, size_t index) {
    const bool xbox = IsXboxName(device.mName);
    // The low byte is the device's main type; the bits above it, such as the subtype, are masked
    // off.
    const bool gamepad = (device.mDeviceType & 0xFF) == 0x15;
    // The name decides only when both other tests fail, so a Logitech device that reports the
    // gamepad type gets the standard layout.
    const bool logitech = !xbox && !gamepad && Contains(device.mName, "Logitech");
    if (!xbox && !gamepad && !logitech) {
        return true;
    }
    mbFound = true;
    mbXbox = xbox;
    mbLogitech = logitech;
    mpSource->Open(index);
    return false;
}

// Rescales what lies beyond the dead zone so the result starts at 0 on its edge and still reaches
// 1: with a zone of 0.25, 0.625 gives 0.375 / 0.75 = 0.5. A zone of 1 never divides by zero, as no
// v in [-1, 1] exceeds it.
float DirectInputJoystick::ApplyDeadZone(float v, float deadZone) {
    if (v > deadZone) {
        return (v - deadZone) / (1.0f - deadZone);
    }
    if (v < -deadZone) {
        return (v + deadZone) / (1.0f - deadZone);
    }
    return 0.0f;
}

void DirectInputJoystick::Poll() {
    if (!mbFound || mpSource == nullptr) {
        return;
    }
    JoystickState state;
    if (mpSource->Poll() != JoystickSource::PollResult::eOk) {
        // Acquire again, a bounded number of times while the input is lost; nothing this poll.
        for (int32_t attempt = 0;
             attempt < kAcquireAttempts && mpSource->Acquire() == JoystickSource::AcquireResult::eInputLost;
             ++attempt) {
        }
        // This state is dropped and the stored values stay, so a button released meanwhile is
        // reported by the next good poll.
        mpSource->GetState(state);
        return;
    }
    if (!mpSource->GetState(state)) {
        return;
    }
    const float lx = 2.0f * AxisByte(state.mX) / 255.0f - 1.0f;
    const float ly = 2.0f * AxisByte(state.mY) / 255.0f - 1.0f;
    const float rxRaw = mbLogitech ? AxisByte(state.mZ) : AxisByte(state.mRx);
    const float ryRaw = mbLogitech ? AxisByte(state.mRz) : AxisByte(state.mRy);
    const Vector2 left(ApplyDeadZone(lx, mDeadZones[0]), ApplyDeadZone(ly, mDeadZones[0]));
    const Vector2 right(ApplyDeadZone(2.0f * rxRaw / 255.0f - 1.0f, mDeadZones[1]),
                        ApplyDeadZone(2.0f * ryRaw / 255.0f - 1.0f, mDeadZones[1]));
    // Z is the right stick's x on a Logitech controller, so its trigger stays 0 and sends nothing.
    // Elsewhere byte 0 gives 1 and byte 255 gives -1; no byte gives exactly 0, so the first good
    // poll sends a trigger event.
    const float trigger = mbLogitech ? 0.0f : 1.0f - 2.0f * AxisByte(state.mZ) / 255.0f;

    if (trigger != mTrigger) {
        InputMapper::QueueEvent(1026, eInputEvent_Pressed, trigger, 0.0f, nullptr, -1);
        mTrigger = trigger;
    }
    if (mbJoystickMode) {
        if (left.x != mLeft.x || left.y != mLeft.y) {
            // The device's y grows downwards, so it is negated for the event; mLeft and mRight
            // keep the device's sign for the comparison.
            InputMapper::QueueEvent(1024, eInputEvent_Pressed, left.x, -left.y, nullptr, -1);
        }
        if (right.x != mRight.x || right.y != mRight.y) {
            InputMapper::QueueEvent(1025, eInputEvent_Pressed, right.x, -right.y, nullptr, -1);
        }
        mLeft = left;
        mRight = right;
    } else {
        // The step is per poll, not per second: a fully pushed stick moves 8 units. At a limit
        // Move returns false and no event is sent.
        if (mCursor.Move(Vector2(kCursorSpeed * left.x, kCursorSpeed * left.y))) {
            const Vector2 position = mCursor.GetPosition();
            InputMapper::QueueEvent(eInputCode_MouseMove, eInputEvent_Pressed, position.x, position.y,
                                    nullptr, -1);
        }
    }
    const int32_t* codes = mbLogitech ? kLogitechButtons : kStandardButtons;
    for (size_t index = 0; index < 12; ++index) {
        if (codes[index] != 0) {
            UpdateButton(state, index, codes[index]);
        }
    }
    UpdatePov(state.mPov);
}

void DirectInputJoystick::UpdateButton(const JoystickState& state, size_t index, int32_t code) {
    const uint8_t value = state.mButtons[index];
    if (value == mButtons[index]) {
        return;
    }
    mButtons[index] = value;
    const bool pressed = (value & 0x80) != 0;
    if (code == ePlatformInputCode_XboxA && pressed) {
        const float now = mpTime != nullptr ? mpTime() : 0.0f;
        // Presses at 10.0, 10.3 and 10.5 give a press, a double click and a press: the reset to -1
        // keeps the third from pairing with the second. Without a time source, every second press
        // is a double click.
        if (mLastXboxAPress >= 0.0f && now - mLastXboxAPress < kDoublePressSeconds) {
            // A button event as the others: at cursor 0, for the agent under it.
            const Vector2 position = Cursor::GetPositionFraction(0);
            const InputWindowHooks& window = GetInputWindowHooks();
            InputAgent* agent = window.agentUnderCursor != nullptr ? window.agentUnderCursor() : nullptr;
            InputMapper::QueueEvent(eInputCode_MouseDoubleLeftButton, eInputEvent_Released, position.x,
                                    position.y, agent, -1);
            mLastXboxAPress = -1.0f;
            return;
        }
        mLastXboxAPress = now;
    }
    QueueButton(code, pressed ? eInputEvent_Pressed : eInputEvent_Released);
}

void DirectInputJoystick::UpdatePov(uint32_t pov) {
    if (pov == mPov) {
        return;
    }
    const PovDirections before = Directions(mPov);
    const PovDirections after = Directions(pov);
    const std::pair<bool PovDirections::*, int32_t> order[] = {{&PovDirections::mUp, 4366},
                                                               {&PovDirections::mDown, 4367},
                                                               {&PovDirections::mRight, 4365},
                                                               {&PovDirections::mLeft, 4364}};
    // Only directions that differ send an event, in this fixed order. From 0 to 4500 just right is
    // pressed; from 9000 to 0 up is pressed before right is released.
    for (const auto& [direction, code] : order) {
        if (before.*direction != after.*direction) {
            QueueButton(code, after.*direction ? eInputEvent_Pressed : eInputEvent_Released);
        }
    }
    mPov = pov;
}

bool DirectInputJoystick::SupportsInputCode(int32_t code) const {
    return code == 520 || code == 521 ? mbLogitech : true;
}

void DirectInputJoystick::SetUpForceFeedback() {
    // Returning before the flag is set lets a call made before Find be repeated with effect later.
    if (mbForceFeedbackSetUp || mpSource == nullptr || !mbFound) {
        return;
    }
    mbForceFeedbackSetUp = true;
    mForceFeedbackAxes = std::clamp(mpSource->GetForceFeedbackAxes(), 0, 2);
}

int32_t DirectInputJoystick::GetVibrationAxisCount() {
    SetUpForceFeedback();
    return mForceFeedbackAxes;
}

// Scales 1.0 to 10000, DirectInput's nominal maximum force. The axis count stays 0 without a
// source, so the pointer is not used then.
void DirectInputJoystick::SetVibration(float a, float b) {
    SetUpForceFeedback();
    if (mForceFeedbackAxes >= 1) {
        mpSource->SetConstantForce(0, static_cast<int32_t>(a * 10000.0f));
    }
    if (mForceFeedbackAxes >= 2) {
        mpSource->SetConstantForce(1, static_cast<int32_t>(b * 10000.0f));
    }
}

void DirectInputJoystick::SetJoystickDeadZones(float left, float right) {
    mDeadZones = {std::clamp(left, 0.0f, 1.0f), std::clamp(right, 0.0f, 1.0f)};
}

// The position is left alone here; the next Move pulls it inside, even with a zero step, and
// reports that as a change.
void JoystickCursor::SetLimits(float minX, float minY, float maxX, float maxY) {
    mMin = Vector2(minX, minY);
    mMax = Vector2(maxX, maxY);
}

bool JoystickCursor::Move(Vector2 step) {
    const Vector2 before = mPosition;
    // If the limits are crossed the maximum wins, where std::clamp would be undefined.
    mPosition.x = std::min(std::max(mPosition.x + step.x, mMin.x), mMax.x);
    mPosition.y = std::min(std::max(mPosition.y + step.y, mMin.y), mMax.y);
    return mPosition.x != before.x || mPosition.y != before.y;
}
