// SoundBankReader: reads a bank description (JSON, format tag "engine-sound-bank", version 1)
// into SoundBankData, checking everything before anything is used: a description that fails
// any check gives nothing. What a bank holds: buses (GUID, "bus:/" path, parent path, dB),
// events ("event:/" path, bus, 3D distances, user properties, parameters, instruments on a
// timeline, at most one programmer instrument, an optional sustain region), snapshots
// ("snapshot:/" path, dB per bus) and an audio table from keys to file names.
//
// Limits: at most kMaxTextBytes of text, kMaxDepth of nesting, kMaxStringBytes per string and
// the counts below; numbers must be finite. The text is read in one pass that stops at the first
// broken rule; no tree of it is built, so a read takes time linear in the text and memory that
// grows only with what the bank holds (whatever the text repeats or the reader skips).
#pragma once

#include "SoundEvents.h"
#include "SoundMemory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

using SoundString = std::basic_string<char, std::char_traits<char>, SoundMemory::Allocator<char>>;
template <typename T>
using SoundBankVector = std::vector<T, SoundMemory::Allocator<T>>;

struct SoundBankProperty {
    SoundString mName;
    SoundEvents::UserPropertyType mType = SoundEvents::UserPropertyType::Integer;
    int32_t mInt = 0;
    bool mBool = false;
    float mFloat = 0.0f;
    SoundString mString;
};

struct SoundBankParameter {
    SoundString mName;
    float mMinimum = 0.0f;
    float mMaximum = 1.0f;
    float mDefault = 0.0f;
    SoundEvents::ParameterType mType = SoundEvents::ParameterType::GameControlled;
};

struct SoundBankInstrument {
    SoundString mFile;   // empty for the programmer instrument
    SoundString mName;   // the programmer instrument's name
    double mStart = 0.0; // seconds on the timeline
    float mVolumeDb = 0.0f;
    bool mbLoop = false;
    // Plays only when the parameter's value at the instrument's start lies in [min, max].
    SoundString mGateParameter;
    float mGateMinimum = 0.0f;
    float mGateMaximum = 0.0f;
};

struct SoundBankEvent {
    SoundEvents::Guid mId;
    SoundString mPath; // with its prefix
    SoundString mBus;  // bus path; empty: the master bus
    bool mb3D = false;
    float mMinDistance = 1.0f;
    float mMaxDistance = 20.0f;
    SoundBankVector<SoundBankProperty> mProperties;
    SoundBankVector<SoundBankParameter> mParameters;
    SoundBankVector<SoundBankInstrument> mInstruments;
    bool mbHasProgrammer = false;
    SoundBankInstrument mProgrammer;
    bool mbHasSustain = false;
    double mSustainStart = 0.0;
    double mSustainEnd = 0.0;
    // Snapshots: dB per bus path, applied in proportion to "Intensity".
    bool mbSnapshot = false;
    SoundBankVector<std::pair<SoundString, float>> mBusLevels;
};

struct SoundBankBus {
    SoundEvents::Guid mId;
    SoundString mPath;
    SoundString mParent; // empty only for "bus:/"
    float mVolumeDb = 0.0f;
};

// The bank's own lists grow without moving what they hold (a loaded bank's objects point into
// them) and without the spare capacity of a growing vector.
template <typename T>
using SoundBankList = std::deque<T, SoundMemory::Allocator<T>>;

struct SoundBankData {
    SoundBankList<SoundBankBus> mBuses;
    SoundBankList<SoundBankEvent> mEvents; // events, then snapshots
    SoundBankList<std::pair<SoundString, SoundString>> mAudioTable;
};

class SoundBankReader {
public:
    static constexpr const char* kFormatTag = "engine-sound-bank";
    static constexpr int64_t kVersion = 1;
    static constexpr uint64_t kMaxTextBytes = 16u << 20;
    static constexpr int kMaxDepth = 16;
    static constexpr size_t kMaxStringBytes = 1024;
    static constexpr size_t kMaxObjects = 65536; // buses, events and table entries each
    static constexpr size_t kMaxPerEvent = 256;  // properties, parameters, instruments, levels

    // Reads text (not necessarily zero-terminated). busExists answers whether a bus path is
    // already known outside this bank (for parents); may be null. Returns null on success,
    // else what was wrong as one line of text ("the description is not JSON (at byte 12)", "a
    // list is too long", ...), valid until the calling thread's next Read; out is then left
    // empty.
    using BusExists = bool (*)(const char* path, void* user);
    static const char* Read(const char* text, size_t size, SoundBankData* out, BusExists busExists = nullptr,
                            void* user = nullptr);
};
