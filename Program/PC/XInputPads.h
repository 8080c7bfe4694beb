// XInputPads: up to four pads in the XInput state layout turned into input events. Each poll
// compares every answering pad with the values last seen and queues the buttons that changed
// (through the platform mapping table), then the sticks and triggers that changed; the pad
// whose input changed last becomes the active pad, which receives vibration.
//
// Invariant: the active pad is -1 or 0-3; a pad's record changes only on a successful read.
//
// Lifetime: owned by InputDevices; the source outlives it. Threads: main thread only.
#pragma once

#include "InputDeviceSources.h"

#include <array>

class XInputPads {
public:
    // The stick dead zones of the pad layout and their scale factors 1 / (1 - d).
    static constexpr float kLeftDeadZone = 0.23953979f;
    static constexpr float kRightDeadZone = 0.26517534f;

    explicit XInputPads(PadSource* source) : mpSource(source) {}

    // Reads the four pads and queues their events; true when at least one answered.
    bool Poll();
    bool IsConnected() const;
    static int32_t GetVibrationAxisCount() { return 2; }
    // Vibration of the active pad (nothing without one); speeds 0-1.
    void SetVibration(float left, float right);
    void SetPadVibration(int32_t index, float left, float right);
    // Stops the active pad's vibration and makes index the active pad.
    void SetActivePad(int32_t index);
    int32_t GetActivePad() const { return mActivePad; }

    // A stick axis from its 16-bit value: the high byte over 127 with the dead zone applied.
    static float StickValue(int16_t thumb, float deadZone);

private:
    struct PadRecord {
        int32_t mButtons = 0;
        float mLeftX = 0.0f;
        float mLeftY = 0.0f;
        float mRightX = 0.0f;
        float mRightY = 0.0f;
        float mLeftTrigger = 0.0f;
        float mRightTrigger = 0.0f;
        float mTriggerDifference = 0.0f;
    };

    PadSource* mpSource;
    std::array<PadRecord, PadSource::kPadCount> mPads{};
    int32_t mActivePad = -1;
};
