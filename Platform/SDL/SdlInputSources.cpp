/*
 * Turns SDL's polled game controllers and one plain joystick into the engine's pad and joystick
 * states. Both sources hold the same SDL subsystems, and each device's values are rescaled by the
 * small helpers at the top. The pad source rescans its slots when pad 0 is asked for, so a poll
 * has to start there to notice plugging and unplugging. The joystick source goes through
 * Enumerate, Open, Poll and GetState in that order, and its force calls work once
 * GetForceFeedbackAxes has opened the haptic device.
 */
#include "SdlInputSources.h"

#include <SDL.h>

#include <algorithm>

namespace {

// One mask for start and quit keeps the two in step. SDL counts the users of each subsystem, so
// the pad and joystick sources can each hold them and be destroyed in either order.
constexpr uint32_t kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC;

// Game-controller buttons and their wButtons bits.
struct ButtonBit {
    SDL_GameControllerButton mButton;
    uint16_t mBit;
};
constexpr ButtonBit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},
    {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},
    {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},
    {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// SDL's y axes grow downwards; the pad layout's upwards.
int16_t Upwards(int16_t value) {
    // Negating -32768 gives 32768, which does not fit 16 bits, so it is capped at 32767; without
    // the cap a stick pushed fully up would read as fully down.
    return static_cast<int16_t>(std::min(32767, -static_cast<int32_t>(value)));
}

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. A negative value
// counts as released.
uint8_t TriggerByte(int16_t value) {
    return static_cast<uint8_t>(std::max<int32_t>(value, 0) * 255 / 32767);
}

// Shifts SDL's signed axis to 0..65535, so -32768 becomes 0 and 0 becomes 32768. An axis the
// device lacks reads 32767, about the middle, and so does not look like a stick held to one side.
int32_t AxisWord(_SDL_Joystick* joystick, int32_t axis) {
    return axis < SDL_JoystickNumAxes(joystick)
               ? static_cast<int32_t>(SDL_JoystickGetAxis(joystick, axis)) + 32768
               : 32767;
}

// Degrees run clockwise from up. Since 0 already means up, a centred hat needs a value of its own,
// 0xFFFFFFFF.
uint32_t HatHundredths(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFFu;
    }
}

} // namespace

// --- Pads ---

SdlPadSource::SdlPadSource() : mbInitialized(SDL_InitSubSystem(kSubsystems) == 0) {}

// Controllers are closed while their subsystem is still held; quitting first would leave the slots
// with handles SDL has already dropped.
SdlPadSource::~SdlPadSource() {
    for (_SDL_GameController*& controller : mSlots) {
        if (controller != nullptr) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
    if (mbInitialized) {
        SDL_QuitSubSystem(kSubsystems);
    }
}

void SdlPadSource::Refresh() {
    if (!mbInitialized) {
        return;
    }
    SDL_GameControllerUpdate();
    // Detached controllers go first, so that their slots are free for the devices found below in
    // the same pass.
    for (_SDL_GameController*& controller : mSlots) {
        if (controller != nullptr && !SDL_GameControllerGetAttached(controller)) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
    for (int32_t device = 0; device < SDL_NumJoysticks(); ++device) {
        if (!SDL_IsGameController(device)) {
            continue;
        }
        // Device indexes shift when something is plugged or unplugged, while an instance id stays
        // with its device. Comparing ids keeps a controller that is already open from taking a
        // second slot.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        const bool open = std::any_of(mSlots.begin(), mSlots.end(), [id](_SDL_GameController* controller) {
            return controller != nullptr &&
                   SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == id;
        });
        if (open) {
            continue;
        }
        const auto free = std::find(mSlots.begin(), mSlots.end(), nullptr);
        // With all slots taken, further controllers wait until one is freed. An open that fails
        // leaves its slot null, and the next Refresh tries again.
        if (free == mSlots.end()) {
            return;
        }
        *free = SDL_GameControllerOpen(device);
    }
}

// The index must lie within the slots, as it is not checked. Pads other than 0 see the slots as
// the last Refresh left them. On false, out is untouched.
bool SdlPadSource::GetState(int32_t index, PadState& out) {
    if (index == 0) {
        Refresh(); // once per poll of the four pads
    }
    _SDL_GameController* controller = mSlots[static_cast<size_t>(index)];
    if (controller == nullptr) {
        return false;
    }
    PadState state;
    for (const ButtonBit& button : kButtonBits) {
        if (SDL_GameControllerGetButton(controller, button.mButton) != 0) {
            state.mButtons = static_cast<uint16_t>(state.mButtons | button.mBit);
        }
    }
    state.mThumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    state.mThumbLY = Upwards(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    state.mThumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    state.mThumbRY = Upwards(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    state.mLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.mRightTrigger =
        TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out = state;
    return true;
}

bool SdlPadSource::IsConnected(int32_t index) {
    if (index == 0) {
        Refresh();
    }
    _SDL_GameController* controller = mSlots[static_cast<size_t>(index)];
    return controller != nullptr && SDL_GameControllerGetAttached(controller);
}

// An empty slot is ignored. The strengths last until the next call, so stopping the motors takes a
// call with 0 and 0.
void SdlPadSource::SetMotors(int32_t index, uint16_t left, uint16_t right) {
    if (_SDL_GameController* controller = mSlots[static_cast<size_t>(index)]) {
        // Until changed: the longest duration SDL takes.
        SDL_GameControllerRumble(controller, left, right, 0xFFFFFFFFu);
    }
}

// --- Joystick ---

SdlJoystickSource::SdlJoystickSource() : mbInitialized(SDL_InitSubSystem(kSubsystems) == 0) {}

SdlJoystickSource::~SdlJoystickSource() {
    // The haptic device was opened from the joystick, so it is closed before it, and both before
    // the subsystems.
    if (mpHaptic != nullptr) {
        SDL_HapticClose(mpHaptic);
    }
    if (mpJoystick != nullptr) {
        SDL_JoystickClose(mpJoystick);
    }
    if (mbInitialized) {
        SDL_QuitSubSystem(kSubsystems);
    }
}

// The returned list and mDeviceIndexes grow together, so a position in one is valid in the other.
// If device 0 is a game controller and device 1 a joystick, entry 0 of the list stands for device
// 1. Each call replaces the mapping.
std::vector<JoystickDeviceInfo> SdlJoystickSource::Enumerate() {
    std::vector<JoystickDeviceInfo> devices;
    mDeviceIndexes.clear();
    if (!mbInitialized) {
        return devices;
    }
    for (int32_t device = 0; device < SDL_NumJoysticks(); ++device) {
        // Game controllers are the pads' (the joystick is used only when no pad answers).
        if (SDL_IsGameController(device)) {
            continue;
        }
        const char* name = SDL_JoystickNameForIndex(device);
        const SDL_JoystickType type = SDL_JoystickGetDeviceType(device);
        // SDL may give a null name, from which a string cannot be built, so it becomes an empty
        // one.
        devices.push_back(
            {name != nullptr ? name : "", type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 0x15u : 0x14u});
        mDeviceIndexes.push_back(device);
    }
    return devices;
}

// The index is a position in the last Enumerate's list, not an SDL device index; before any
// Enumerate every index is refused.
bool SdlJoystickSource::Open(size_t index) {
    if (index >= mDeviceIndexes.size()) {
        return false;
    }
    mpJoystick = SDL_JoystickOpen(mDeviceIndexes[index]);
    return mpJoystick != nullptr;
}

JoystickSource::PollResult SdlJoystickSource::Poll() {
    if (mpJoystick == nullptr) {
        return PollResult::eFailed;
    }
    // GetState does no update of its own, so the values it reads are refreshed here first.
    SDL_JoystickUpdate();
    return SDL_JoystickGetAttached(mpJoystick) ? PollResult::eOk : PollResult::eFailed;
}

JoystickSource::AcquireResult SdlJoystickSource::Acquire() {
    return mpJoystick != nullptr && SDL_JoystickGetAttached(mpJoystick) ? AcquireResult::eOk
                                                                        : AcquireResult::eFailed;
}

bool SdlJoystickSource::GetState(JoystickState& out) {
    if (mpJoystick == nullptr) {
        return false;
    }
    JoystickState state;
    state.mX = AxisWord(mpJoystick, 0);
    state.mY = AxisWord(mpJoystick, 1);
    state.mZ = AxisWord(mpJoystick, 2);
    state.mRx = AxisWord(mpJoystick, 3);
    state.mRy = AxisWord(mpJoystick, 4);
    state.mRz = AxisWord(mpJoystick, 5);
    state.mPov =
        SDL_JoystickNumHats(mpJoystick) > 0 ? HatHundredths(SDL_JoystickGetHat(mpJoystick, 0)) : 0xFFFFFFFFu;
    // Buttons past the 128th are dropped; those the device lacks keep the state's initial value.
    const int32_t buttons = std::min<int32_t>(SDL_JoystickNumButtons(mpJoystick), 128);
    for (int32_t i = 0; i < buttons; ++i) {
        state.mButtons[static_cast<size_t>(i)] = SDL_JoystickGetButton(mpJoystick, i) != 0 ? 0x80 : 0;
    }
    out = state;
    return true;
}

int32_t SdlJoystickSource::GetForceFeedbackAxes() {
    if (mpJoystick == nullptr) {
        return 0;
    }
    // Opened on the first call and kept for later ones. SetConstantForce does nothing until this
    // has succeeded.
    if (mpHaptic == nullptr) {
        mpHaptic = SDL_HapticOpenFromJoystick(mpJoystick);
    }
    if (mpHaptic == nullptr || (SDL_HapticQuery(mpHaptic) & SDL_HAPTIC_CONSTANT) == 0) {
        return 0;
    }
    // SDL answers a negative number on an error, which counts as no axes.
    return std::max(SDL_HapticNumAxes(mpHaptic), 0);
}

void SdlJoystickSource::SetConstantForce(int32_t axis, int32_t magnitude) {
    if (mpHaptic == nullptr || axis < 0 || axis > 1) {
        return;
    }
    SDL_HapticEffect effect{};
    effect.type = SDL_HAPTIC_CONSTANT;
    effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    // The direction just picks the axis; the sign of the level tells which way the force pushes
    // along it.
    effect.constant.direction.dir[axis] = 1;
    effect.constant.length = SDL_HAPTIC_INFINITY;
    // The force's range is -10000 to 10000; SDL's level is 16-bit.
    effect.constant.level = static_cast<int16_t>(std::clamp(magnitude, -10000, 10000) * 32767 / 10000);
    // Each axis keeps one effect, -1 until it is created. Later calls change that effect in place
    // instead of using up another of the device's effect places; a failed creation leaves a
    // negative id, so the next call tries again.
    int32_t& id = mEffects[static_cast<size_t>(axis)];
    if (id >= 0) {
        SDL_HapticUpdateEffect(mpHaptic, id, &effect);
    } else {
        id = SDL_HapticNewEffect(mpHaptic, &effect);
    }
    if (id >= 0) {
        SDL_HapticRunEffect(mpHaptic, id, 1);
    }
}
