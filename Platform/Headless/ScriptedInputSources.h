// Scripted input sources: pads and a joystick whose states a test sets, and which record what
// the device logic asks of them (motor speeds, forces, acquisitions).
//
// Threads: main thread only.
#pragma once

#include "InputDeviceSources.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

class ScriptedPadSource : public PadSource {
public:
    bool GetState(int32_t index, PadState& out) override {
        const auto& pad = mPads[static_cast<size_t>(index)];
        if (!pad.has_value()) {
            return false;
        }
        out = *pad;
        return true;
    }
    bool IsConnected(int32_t index) override { return mPads[static_cast<size_t>(index)].has_value(); }
    void SetMotors(int32_t index, uint16_t left, uint16_t right) override {
        mMotors[static_cast<size_t>(index)] = {left, right};
    }

    // A pad at an index answers with its state; an empty one does not answer.
    std::array<std::optional<PadState>, kPadCount> mPads{};
    std::array<std::pair<uint16_t, uint16_t>, kPadCount> mMotors{};
};

class ScriptedJoystickSource : public JoystickSource {
public:
    std::vector<JoystickDeviceInfo> Enumerate() override { return mDevices; }
    bool Open(size_t index) override {
        mOpened = static_cast<int32_t>(index);
        return true;
    }
    PollResult Poll() override { return mbPollFails ? PollResult::eFailed : PollResult::eOk; }
    AcquireResult Acquire() override {
        ++mAcquireCalls;
        return mbInputLost ? AcquireResult::eInputLost : AcquireResult::eOk;
    }
    bool GetState(JoystickState& out) override {
        out = mState;
        return true;
    }
    int32_t GetForceFeedbackAxes() override { return mForceFeedbackAxes; }
    void SetConstantForce(int32_t axis, int32_t magnitude) override { mForces.emplace_back(axis, magnitude); }

    std::vector<JoystickDeviceInfo> mDevices;
    int32_t mOpened = -1;
    bool mbPollFails = false;
    bool mbInputLost = false;
    int32_t mAcquireCalls = 0;
    JoystickState mState;
    int32_t mForceFeedbackAxes = 0;
    std::vector<std::pair<int32_t, int32_t>> mForces;
};
