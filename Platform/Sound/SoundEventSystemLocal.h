// SoundEventSystemLocal: the working state behind SoundEvents::System. Loaded banks with their
// events and buses (each bus a channel group of the low-level system), event instances that
// play their instruments through low-level channels on a 48 kHz timeline, and snapshots that
// move bus levels.
//
// Invariants: a bank is added whole or not at all; every object handed out is in the live
// registry until it is freed, so a call on a freed object answers InvalidHandle; an instance's
// channels all play into its own group, which sits under its event's bus.
//
// Threads: everything runs under the low-level system's lock; the timelines advance in its
// block hook, before each block is mixed. Event callbacks are collected there and run by
// update without the lock.
#pragma once

#include "SoundBankReader.h"
#include "SoundEvents.h"
#include "SoundSystemLocal.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

class SoundEventSystemLocal;
class SoundBankLocal;

class SoundBusLocal final : public SoundEvents::Bus {
public:
    SoundBankLocal* mpBank = nullptr;
    const SoundBankBus* mpData = nullptr;
    GroupLocal* mpGroup = nullptr;
    float mUserVolume = 1.0f;
};

class SoundEventLocal final : public SoundEvents::EventDescription {
public:
    SoundBankLocal* mpBank = nullptr;
    const SoundBankEvent* mpData = nullptr;
    // One sound per instrument while the sample data is loaded (null otherwise).
    SoundVector<SoundLocal*> mSounds;
    // Lengths in 48 kHz frames of the instruments (0 until measured).
    SoundVector<uint64_t> mLengths;
    bool mbLengthsKnown = false;
    bool mbSampleDataLoaded = false;
};

class SoundInstanceLocal final : public SoundEvents::EventInstance {
public:
    SoundEventLocal* mpEvent = nullptr;
    GroupLocal* mpGroup = nullptr;
    SoundEvents::PlaybackState mState = SoundEvents::PlaybackState::Stopped;
    uint64_t mPosition = 0; // timeline, 48 kHz frames
    bool mbPaused = false;
    float mVolume = 1.0f;
    SoundCore::Vector3 mPosition3D;
    SoundVector<float> mParameters;  // by the event's parameter index
    SoundVector<uint8_t> mStarted;   // per instrument: started or skipped
    SoundVector<uint32_t> mChannels; // per instrument: channel handle, 0 when none
    bool mbProgrammerStarted = false;
    bool mbProgrammerAsked = false; // its creation callback is queued, not yet run
    uint32_t mProgrammerChannel = 0;
    SoundCore::Sound* mpProgrammerSound = nullptr;
    bool mbSustainReleased = false;
    bool mbReleased = false; // released by the game: goes when stopped
    bool mbStoppedReported = true;
    SoundEvents::EventCallback mCallback = nullptr;
    uint32_t mCallbackMask = 0;
    void* mpUserData = nullptr;
};

class SoundBankLocal final : public SoundEvents::Bank {
public:
    SoundEventSystemLocal* mpSystem = nullptr;
    SoundString mLocation; // the bank name's part before "/", empty when it has none
    SoundBankData mData;
    SoundVector<SoundEventLocal*> mEvents;
    SoundVector<SoundBusLocal*> mBuses;
};

class SoundEventSystemLocal final : public SoundEvents::System {
public:
    using Result = SoundCore::Result;

    static SoundEventSystemLocal* From(System* s) { return static_cast<SoundEventSystemLocal*>(s); }
    static const SoundEventSystemLocal* From(const System* s) {
        return static_cast<const SoundEventSystemLocal*>(s);
    }

    SoundEventSystemLocal() = default;
    ~SoundEventSystemLocal();

    Result Create();
    Result Release();
    Result Initialize(int32_t maxChannels, uint32_t coreFlags, uint32_t blockFrames);
    Result Update();
    Result LoadBank(const char* name, SoundEvents::Bank** bank);
    // Why the last LoadBank failed; empty after a success. Under the lock.
    const char* LastBankError() const { return mLastBankError; }
    Result UnloadBank(SoundBankLocal* bank);
    SoundEventLocal* FindEvent(const char* path) const;
    SoundEventLocal* FindEventById(const SoundEvents::Guid& id) const;
    SoundBusLocal* FindBus(const char* path) const;
    SoundBusLocal* FindBusById(const SoundEvents::Guid& id) const;
    Result SoundInfo(const char* key, SoundEvents::SoundInfo* info) const;
    Result CreateInstance(SoundEventLocal* event, SoundEvents::EventInstance** instance);
    Result Start(SoundInstanceLocal* instance);
    Result Stop(SoundInstanceLocal* instance);
    Result ReleaseInstance(SoundInstanceLocal* instance);
    Result LoadSampleData(SoundEventLocal* event);
    Result UnloadSampleData(SoundEventLocal* event);
    Result MeasureLengths(SoundEventLocal* event);
    void ReleaseSustain(SoundInstanceLocal* instance);
    Result SetParameter(SoundInstanceLocal* instance, const char* name, float value);

    SoundSystemLocal* Core() const { return mpCore; }
    const SoundVector<SoundBankLocal*>& Banks() const { return mBanks; }
    int32_t InstanceCount(const SoundEventLocal* event) const {
        int32_t n = 0;
        for (const SoundInstanceLocal* instance : mInstances) {
            n += instance->mpEvent == event && !instance->mbReleased;
        }
        return n;
    }
    std::recursive_mutex& Lock() const { return mpCore->Lock(); }
    // The name the low-level hooks open a bank's file under.
    SoundString FileName(const SoundBankLocal* bank, const SoundString& file) const;

    // The live registry: objects handed out and not yet freed, each with its kind.
    enum class LiveKind : uint8_t { kBank, kBus, kEvent, kInstance };
    static bool IsLive(const void* object, LiveKind kind);
    static bool IsLive(const SoundBankLocal* bank) { return IsLive(bank, LiveKind::kBank); }
    static bool IsLive(const SoundBusLocal* bus) { return IsLive(bus, LiveKind::kBus); }
    static bool IsLive(const SoundEventLocal* event) { return IsLive(event, LiveKind::kEvent); }
    static bool IsLive(const SoundInstanceLocal* instance) { return IsLive(instance, LiveKind::kInstance); }

private:
    struct PendingEvent {
        SoundInstanceLocal* mpInstance = nullptr;
        SoundEvents::CallbackType mType = SoundEvents::kCallbackStarted;
    };
    static void OnBlock(void* user, uint32_t frames);
    void AdvanceInstance(SoundInstanceLocal* instance, uint32_t frames);
    void ApplyBusLevels();
    void StopChannels(SoundInstanceLocal* instance);
    void DestroyInstance(SoundInstanceLocal* instance);
    void Queue(SoundInstanceLocal* instance, SoundEvents::CallbackType type);
    GroupLocal* BusGroupFor(const SoundString& path) const;

    // The look-ups by GUID and by path: one hash map per kind and key, answering what the banks
    // answer from the last loaded back (within a bank, its first object of a path). A loaded
    // bank's objects are entered as it loads; an unload rebuilds them from the banks left.
    struct GuidHash {
        size_t operator()(const SoundEvents::Guid& id) const;
    };
    template <typename Key, typename Object, typename Hash>
    using Index = std::unordered_map<Key, Object*, Hash, std::equal_to<Key>,
                                     SoundMemory::Allocator<std::pair<const Key, Object*>>>;
    using PathHash = std::hash<std::string_view>;
    // Records why a load failed and gives result.
    Result RefuseBank(Result result, const char* reason);
    void IndexBank(SoundBankLocal* bank);
    void RebuildIndexes();
    void ClearIndexes();

    SoundSystemLocal* mpCore = nullptr;
    SoundVector<SoundBankLocal*> mBanks; // in load order
    Index<SoundEvents::Guid, SoundEventLocal, GuidHash> mEventsById;
    Index<std::string_view, SoundEventLocal, PathHash> mEventsByPath;
    Index<SoundEvents::Guid, SoundBusLocal, GuidHash> mBusesById;
    Index<std::string_view, SoundBusLocal, PathHash> mBusesByPath;
    char mLastBankError[160] = {};
    // Release unloads every bank: the look-ups are emptied, not rebuilt after each.
    bool mbReleasingBanks = false;
    SoundVector<SoundInstanceLocal*> mInstances;
    SoundVector<PendingEvent> mPending;
    SoundVector<PendingEvent> mRunning;
    mutable char mSoundInfoName[64] = {};
};
