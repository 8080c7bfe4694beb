// SdlInputSources: the desktop input devices' sources over SDL. Pads are SDL game controllers
// in four slots, reported in the XInput layout (16-bit sticks with up positive, triggers
// 0-255, wButtons bits) so that the pad logic's dead zones and rules hold unchanged; the
// joystick is the first other SDL joystick, reported in the DirectInput layout (axes 0-65535,
// the hat as hundredths of a degree, the name for the Xbox and Logitech rules), with SDL's
// haptics for the constant force.
//
// Invariant: a slot holds an open controller only while it is attached; a slot freed by a
// detached controller is taken by the next one found.
//
// Lifetime: SDL's joystick, game-controller and haptic subsystems are held from construction
// to destruction. Threads: main thread only.
#pragma once

#include "InputDeviceSources.h"

#include <array>

struct _SDL_GameController;
struct _SDL_Joystick;
struct _SDL_Haptic;

class SdlPadSource : public PadSource {
public:
    SdlPadSource();
    ~SdlPadSource() override;
    bool GetState(int32_t index, PadState& out) override;
    bool IsConnected(int32_t index) override;
    void SetMotors(int32_t index, uint16_t left, uint16_t right) override;
    // Opens newly attached controllers into free slots and closes detached ones.
    void Refresh();

    SdlPadSource(const SdlPadSource&) = delete;
    SdlPadSource& operator=(const SdlPadSource&) = delete;

private:
    std::array<_SDL_GameController*, kPadCount> mSlots{};
    bool mbInitialized = false;
};

class SdlJoystickSource : public JoystickSource {
public:
    SdlJoystickSource();
    ~SdlJoystickSource() override;
    std::vector<JoystickDeviceInfo> Enumerate() override;
    bool Open(size_t index) override;
    PollResult Poll() override;
    AcquireResult Acquire() override;
    bool GetState(JoystickState& out) override;
    int32_t GetForceFeedbackAxes() override;
    void SetConstantForce(int32_t axis, int32_t magnitude) override;

    SdlJoystickSource(const SdlJoystickSource&) = delete;
    SdlJoystickSource& operator=(const SdlJoystickSource&) = delete;

private:
    std::vector<int32_t> mDeviceIndexes; // of the last enumeration
    _SDL_Joystick* mpJoystick = nullptr;
    _SDL_Haptic* mpHaptic = nullptr;
    std::array<int32_t, 2> mEffects{-1, -1};
    bool mbInitialized = false;
};
