/*
 * Turns pad snapshots into queued input events by comparing each successful read with the record
 * kept from the previous one. Poll drives the work: it scales the raw axes through StickValue,
 * queues the differences, then replaces the record. The active pad index ties input to vibration,
 * since Poll sets it on a change and SetVibration sends to it. A change also stops the motors of
 * the pad active until then, so vibration has to be requested again afterwards.
 */
#include "XInputPads.h"

#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputHooks.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"

namespace {

// wButtons bits and their platform codes, in the order their changes are queued.
struct PadButton {
    uint16_t mBit;
    int32_t mCode;
};
// A bit missing from this table, such as 0x0400, queues nothing and does not make its pad active.
constexpr PadButton kPadButtons[] = {
    {0x0001, 4366}, {0x0002, 4367}, {0x0004, 4364}, {0x0008, 4365}, {0x1000, 4352},
    {0x2000, 4353}, {0x4000, 4354}, {0x8000, 4355}, {0x0100, 4356}, {0x0200, 4357},
    {0x0040, 4362}, {0x0080, 4363}, {0x0010, 4360}, {0x0020, 4361},
};

// The fraction is cut off, so 0.5 gives 32767.
uint16_t MotorSpeed(float value) {
    const float speed = value * 65535.0f;
    // Out-of-range requests are held to the motor's range rather than wrapped.
    return speed <= 0.0f ? 0 : speed >= 65535.0f ? 65535 : static_cast<uint16_t>(speed);
}

} // namespace

float XInputPads::StickValue(int16_t thumb, float deadZone) {
    // Only the signed high byte counts, so movement within the low byte changes no value and
    // queues no event.
    const float v = static_cast<float>(static_cast<int8_t>(static_cast<uint16_t>(thumb) >> 8)) / 127.0f;
    const float scale = 1.0f / (1.0f - deadZone);
    // Only a high byte of -128 gets here, as -128/127 lies just below -1.
    if (v < -1.0f) {
        return -1.0f;
    }
    if (v >= 1.0f) {
        return (1.0f - deadZone) * scale;
    }
    if (v > deadZone) {
        // Subtracting the dead zone first makes the output start at 0 on its edge instead of
        // jumping. With the left stick at 16384, the high byte is 64, v is about 0.504 and the
        // result about 0.348.
        return (v - deadZone) * scale;
    }
    if (v >= -deadZone) {
        return 0.0f;
    }
    // Equals (v + deadZone) * scale, because scale - 1 is deadZone * scale: -deadZone maps to 0
    // and -1 to -1.
    return v * scale + (scale - 1.0f);
}

bool XInputPads::Poll() {
    bool answered = false;
    for (int32_t index = 0; index < PadSource::kPadCount; ++index) {
        PadState state;
        if (mpSource == nullptr || !mpSource->GetState(index, state)) {
            continue;
        }
        answered = true;
        PadRecord& pad = mPads[static_cast<size_t>(index)];
        PadRecord now;
        now.mButtons = state.mButtons;
        now.mLeftX = StickValue(state.mThumbLX, kLeftDeadZone);
        now.mLeftY = StickValue(state.mThumbLY, kLeftDeadZone);
        now.mRightX = StickValue(state.mThumbRX, kRightDeadZone);
        now.mRightY = StickValue(state.mThumbRY, kRightDeadZone);
        now.mLeftTrigger = static_cast<float>(state.mLeftTrigger) / 255.0f;
        now.mRightTrigger = static_cast<float>(state.mRightTrigger) / 255.0f;
        now.mTriggerDifference = now.mRightTrigger - now.mLeftTrigger;

        bool changed = false;
        const Vector2 position = Cursor::GetPositionFraction(0);
        const InputWindowHooks& window = GetInputWindowHooks();
        for (const PadButton& button : kPadButtons) {
            const bool was = (pad.mButtons & button.mBit) != 0;
            const bool is = (now.mButtons & button.mBit) != 0;
            if (was != is) {
                // Looked up per changed button; without the hook the event carries a null agent.
                InputAgent* agent = window.agentUnderCursor != nullptr ? window.agentUnderCursor() : nullptr;
                QueuePlatformEvent(button.mCode, is ? eInputEvent_Pressed : eInputEvent_Released, position.x,
                                   position.y, agent, -1, nullptr);
                changed = true;
            }
        }
        const auto queue = [&](int32_t code, float x, float y) {
            // Axis events are Pressed even on a return to rest, which arrives as a zero value.
            InputMapper::QueueEvent(code, eInputEvent_Pressed, x, y, nullptr, -1);
            changed = true;
        };
        if (now.mLeftX != pad.mLeftX || now.mLeftY != pad.mLeftY) {
            queue(1024, now.mLeftX, now.mLeftY);
        }
        if (now.mRightX != pad.mRightX || now.mRightY != pad.mRightY) {
            queue(1025, now.mRightX, now.mRightY);
        }
        // Both triggers going from 0 to 255 in one poll leave the difference at 0, so only 1027
        // and 1028 are queued.
        if (now.mTriggerDifference != pad.mTriggerDifference) {
            queue(1026, now.mTriggerDifference, 0.0f);
        }
        if (now.mLeftTrigger != pad.mLeftTrigger) {
            queue(1027, now.mLeftTrigger, 0.0f);
        }
        if (now.mRightTrigger != pad.mRightTrigger) {
            queue(1028, now.mRightTrigger, 0.0f);
        }
        // Must follow every comparison above, or the changes would be lost.
        pad = now;
        if (changed) {
            // Also when this pad is the active one: its vibration stops with new input.
            if (mActivePad != -1) {
                mpSource->SetMotors(mActivePad, 0, 0);
            }
            // When several pads change in one poll, the highest index ends up active.
            mActivePad = index;
        }
    }
    return answered;
}

bool XInputPads::IsConnected() const {
    if (mpSource == nullptr) {
        return false;
    }
    for (int32_t index = 0; index < PadSource::kPadCount; ++index) {
        if (mpSource->IsConnected(index)) {
            return true;
        }
    }
    return false;
}

void XInputPads::SetVibration(float left, float right) {
    if (mActivePad != -1) {
        SetPadVibration(mActivePad, left, right);
    }
}

// Leaves the active pad as it is; an index outside the pad range is ignored.
void XInputPads::SetPadVibration(int32_t index, float left, float right) {
    if (mpSource != nullptr && index >= 0 && index < PadSource::kPadCount) {
        mpSource->SetMotors(index, MotorSpeed(left), MotorSpeed(right));
    }
}

void XInputPads::SetActivePad(int32_t index) {
    if (mActivePad != -1 && mpSource != nullptr) {
        mpSource->SetMotors(mActivePad, 0, 0);
    }
    mActivePad = index;
}
