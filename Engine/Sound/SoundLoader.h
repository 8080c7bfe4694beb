// SoundLoader: the audio thread's owner of every low-level sound the engine opens from its
// sound files, of the preloaded sample data of events, and of the event banks in use. Sounds
// open without blocking and stay open while references (channels, direct uses) or retention
// records (preloads, with a start time, an expiry and a last preload batch) want them; preloads
// measure a sound's length first and stream it when it lasts 10,000 ms or more. Sounds whose
// location changed, whose retention ended, or that memory pressure pushes out are released;
// a sound still opening cannot be released and is retried every update.
//
// Invariant: an entry in state ready has a playable sound; an entry in state released has
// none and is removed at the next update. Every retention record holds one reference on its
// entry (event records hold the event's sample data instead).
//
// Threads: the audio thread only; the main thread calls RecheckLocations while it holds the
// audio thread. The clock and batch it reads are atomic counters of the handle cache.
#pragma once

#include "Core/Symbol.h"
#include "SoundEvents.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class SoundGuidMaps;

struct SoundLoaderKey {
    Symbol mName;
    Symbol mLocation;
    // The key names an event whose sample data is meant.
    bool mbEvent = false;

    friend bool operator<(const SoundLoaderKey& a, const SoundLoaderKey& b) {
        if (a.mName != b.mName) {
            return a.mName.GetCRC() < b.mName.GetCRC();
        }
        if (a.mLocation != b.mLocation) {
            return a.mLocation.GetCRC() < b.mLocation.GetCRC();
        }
        return a.mbEvent < b.mbEvent;
    }
    friend bool operator==(const SoundLoaderKey& a, const SoundLoaderKey& b) = default;
};

class SoundLoader {
public:
    enum State : int32_t {
        kNotLoaded = 0,      // the open ran out of memory; a later request opens it again
        kFailed = 1,         // the open failed otherwise
        kLoading = 2,        // opening without blocking
        kReady = 3,          // playable
        kReleasePending = 4, // to be released once the layer allows it
        kReleased = 5,       // released; removed at the next update
    };
    enum Mode : int32_t {
        kModeMemory = 0,      // a direct use, kept in memory
        kModeStream = 1,      // a direct use, streamed
        kModeProbeMemory = 2, // a measured preload, kept in memory (no direct reference)
        kModeProbeStream = 3, // a measured preload, streamed (no direct reference)
    };
    // Preloads lasting more than this many milliseconds stream.
    static constexpr uint32_t kStreamAboveMs = 9999;
    static constexpr int32_t kWorkPerUpdate = 10;
    static constexpr const char* kDialogOwner = "__INTERNAL__DIALOG__";

    // Where the loader reads the time (seconds) and the current preload batch; by default the
    // handle cache's published clock and batch.
    struct Clock {
        float (*mpNow)() = nullptr;
        int32_t (*mpFrame)() = nullptr;
    };

    SoundLoader();
    ~SoundLoader();
    SoundLoader(const SoundLoader&) = delete;
    SoundLoader& operator=(const SoundLoader&) = delete;

    // The systems and name maps the loader works with; null systems detach it (Clear first).
    void Attach(SoundCore::System* core, SoundEvents::System* studio, SoundGuidMaps* guidMaps);
    void SetClock(const Clock& clock) { mClock = clock; }
    // Called (on the audio thread, inside Update) each time the update rebuilt the name maps
    // after the loaded banks changed, so that the owner can deal with what they no longer name.
    using MapsRebuiltHook = void (*)(void* context);
    void SetMapsRebuiltHook(MapsRebuiltHook hook, void* context) {
        mpMapsRebuilt = hook;
        mpMapsRebuiltContext = context;
    }

    // Gets or opens a sound (see Mode); a frame of -1 is the current batch, an expiry of -1 none.
    void Request(const SoundLoaderKey& key, Mode mode, uint8_t flag, float start, float expiry,
                 int32_t frame);
    // The sound to play when the entry is ready; null otherwise.
    SoundCore::Sound* GetPlayable(const SoundLoaderKey& key, bool addReference);
    bool IsFailed(const SoundLoaderKey& key) const;
    bool IsNotLoaded(const SoundLoaderKey& key) const;
    // Drops one reference. Immediately releases the sound at the last one (or marks it pending
    // while it still opens); otherwise it stays open, unreferenced, for a later request. An event
    // key unloads the event's sample data.
    void Release(const SoundLoaderKey& key, bool immediately);
    // Stops every channel playing the sound and releases it at once.
    void ForceRelease(const SoundLoaderKey& key);
    void AddProbe(int32_t frame, const Symbol& name, const Symbol& location, float start, float end);
    void AddEventSamples(int32_t frame, const Symbol& name, float start, float end);
    // True when no probe and no event-sample load waits.
    bool IsIdle() const { return mProbes.empty() && mEventSamples.empty(); }
    // Once per audio loop: retention, memory, pending releases, the sweep, probes, event samples
    // and the name maps after bank changes. Not re-entered.
    void Update();
    // Releases the sounds whose name is no longer in the location they were opened from.
    void RecheckLocations();
    // Empties every list and map, releasing every sound.
    void Clear();
    // The audio device's release: stops and releases every sound, the length probes' files and
    // what the retention kept, and forgets them; preload notices and bank owners stay.
    void ReleaseAll();

    // Event banks wanted by owners. Bank and location empty removes the owner from every bank;
    // only the location empty removes it from the first bank of that name.
    void AddBankReference(const SoundLoaderKey& bank, const Symbol& owner);
    void RemoveBankReference(const SoundLoaderKey& bank, const Symbol& owner);
    // Unloads banks nobody wants and loads the wanted ones; the name maps follow at the next
    // update. Between the two queue dispatches of every audio loop.
    void RefreshBanks();
    // The audio device's release and reacquire: every bank is unloaded (its owners stay), and
    // later each bank without an event-system bank is loaded again.
    void UnloadUnusedBanks();
    void LoadMissingBanks();
    // Inspection (tests, reports).
    int32_t GetState(const SoundLoaderKey& key) const;
    int32_t GetReferenceCount(const SoundLoaderKey& key) const;
    bool HasRetention(const SoundLoaderKey& key) const { return mRetention.count(key) != 0; }
    bool IsStreamed(const SoundLoaderKey& key) const;
    size_t GetEntryCount() const { return mEntries.size(); }
    bool IsBankLoaded(const SoundLoaderKey& bank) const;
    size_t GetBankCount() const { return mBanks.size(); }
    // Validating builds: a ready entry has a playable sound and a released one none, no
    // count is negative, and every retention record of a sound holds a reference on its entry.
    // On the thread that owns the loader.
    void Validate() const;
    // Files opened so far (each open of a file or a length probe counts).
    uint64_t GetOpenCount() const { return mOpenCount; }

private:
    struct Entry {
        SoundLoader* mpLoader = nullptr;
        SoundLoaderKey mKey;
        SoundCore::Sound* mpFile = nullptr;
        SoundCore::Sound* mpPlayable = nullptr;
        int32_t mState = kLoading;
        int32_t mReferences = 0;
        uint8_t mFlag = 0;
        bool mbStreamed = false;
    };
    struct Retention {
        float mStart = 0.0f;
        float mExpiry = -1.0f;
        int32_t mKeepUntilFrame = 0;
    };
    struct Probe {
        SoundCore::Sound* mpProbe = nullptr;
        SoundCore::Sound* mpFile = nullptr;
        Symbol mName;
        Symbol mLocation;
        bool mbDone = false;
        float mStart = 0.0f;
        float mEnd = -1.0f;
        int32_t mKeepUntilFrame = 0;
    };
    struct EventSamples {
        Symbol mName;
        float mStart = 0.0f;
        float mEnd = -1.0f;
        int32_t mKeepUntilFrame = 0;
    };
    struct Bank {
        SoundEvents::Bank* mpBank = nullptr;
        std::set<Symbol> mOwners;
    };

    static SoundCore::Result OnOpened(SoundCore::Sound* sound, SoundCore::Result result, void* user);
    float Now() const;
    int32_t Frame() const;
    Entry* Find(const SoundLoaderKey& key);
    const Entry* Find(const SoundLoaderKey& key) const;
    void AddRetention(const SoundLoaderKey& key, Entry* entry, float start, float expiry, int32_t frame);
    void DropRetention(const SoundLoaderKey& key);
    bool TryRelease(Entry& entry);
    void ForceReleaseEntry(Entry& entry);
    void RemovePending(const SoundLoaderKey& key);
    const SoundEvents::Guid* FindEvent(const Symbol& name, SoundEvents::EventDescription** description) const;
    // One update of the layer (it delivers finished opens and applies stops).
    void UpdateLayer();
    void UpdateProbes();
    void UpdateEventSamples();

    SoundCore::System* mpCore = nullptr;
    SoundEvents::System* mpStudio = nullptr;
    SoundGuidMaps* mpGuidMaps = nullptr;
    Clock mClock;
    MapsRebuiltHook mpMapsRebuilt = nullptr;
    void* mpMapsRebuiltContext = nullptr;
    // Entries stay at one address while they exist: the open callback holds them.
    std::map<SoundLoaderKey, Entry> mEntries;
    std::map<SoundLoaderKey, Retention> mRetention;
    std::vector<SoundLoaderKey> mPendingRelease;
    std::vector<Probe> mProbes;
    std::vector<EventSamples> mEventSamples;
    std::map<SoundLoaderKey, Bank> mBanks;
    bool mbProbesChanged = false;
    bool mbEventSamplesChanged = false;
    bool mbBanksDirty = false;
    bool mbBanksChanged = false;
    bool mbUpdating = false;
    uint64_t mOpenCount = 0;
};
