// The main thread's bus records and the property keys through which scripts and agents set
// bus levels. The audio thread reports every bus it built (BusInfo); the main thread keeps one
// SoundSystemInternal::MainThread::Bus per report, and the five well-known ones in slots. In
// low-level mode each record's four settings are factors (default 1.0) that reach the audio
// thread as SetBusProperty messages at the next frame, and only when they changed.
//
// Keys: "Audio Bus: <bus name> <setting>" with setting "Volume", "Reverb Wet Level",
// "Low Pass Cutoff" or "High Pass Cutoff". Their callbacks point at the records, so the
// records stay where they are (each is its own allocation) and take their callbacks back when
// they go.
//
// Threads: main thread only.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "SoundMainThread.h"

#include <cstdint>

namespace SoundSystemInternal {

class MainThread::Bus {
public:
    // The change bits, one per setting.
    enum ChangeBit : uint32_t {
        kVolumeChanged = 0x1,
        kReverbChanged = 0x2,
        kLowPassChanged = 0x4,
        kHighPassChanged = 0x8
    };
    // The settings' names in their keys.
    static constexpr const char* kVolumeSetting = "Volume";
    static constexpr const char* kReverbSetting = "Reverb Wet Level";
    static constexpr const char* kLowPassSetting = "Low Pass Cutoff";
    static constexpr const char* kHighPassSetting = "High Pass Cutoff";

    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Each setter stores the value and sets its bit only when the value moves by more than
    // 0.000001.
    void SetVolume(float value);
    void SetReverbWetLevel(float value);
    void SetLowPassAmount(float value);
    void SetHighPassAmount(float value);

    // "Audio Bus: " + name + " " + setting.
    Symbol KeyFor(const char* setting) const;

    String mName;
    Symbol mKey;
    Symbol mParent;
    int32_t mIndex = -1;
    bool mbHasLowPass = false;
    bool mbHasHighPass = false;
    float mVolume = 1.0f;
    float mReverbWetLevel = 1.0f;
    float mLowPassAmount = 1.0f;
    float mHighPassAmount = 1.0f;
    uint32_t mChangeMask = 0;
    // What the frame last sent as the bus's user volume, and (voice bus) its mute flag. The
    // audio thread's buses start at full volume, unmuted.
    float mSentVolume = 1.0f;
    bool mbSentMute = false;
};

} // namespace SoundSystemInternal
