// Steam::AchievementManager: the Steam side of the achievement and statistics operations. It
// asks Steam once for the user's statistics (only when the user is logged on at construction)
// and keeps a record for every achievement id scripts register or Steam reports as stored.
// Unlocks go out at once; the statistics store that follows them is retried in every frame
// until Steam takes it. A stored notice for an achievement without a record waits for Update:
// adding the record reads its state from Steam, which is not called from inside its callbacks.
//
// Invariants: records are never removed; received, once set, stays set; every operation that
// needs the statistics does nothing (or answers false) until received is set.
//
// Lifetime: made by ExternalPlatform_Steam right after the library started and destroyed at
// its shut-down; it must not outlive the library it was given. Threads: main thread only; the
// three handlers run inside SteamClientLibrary::RunCallbacks.
#pragma once

#include "CVPlatform.h"
#include "StoreClients.h"

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

namespace Steam {

// One achievement the manager knows: its id as given and whether Steam reports it achieved.
struct Achievement {
    String mId;
    bool mbAchieved = false;

    static void DescribeMeta(MetaClassBuilder<Achievement>& meta);
};

// A callback bound to a member function of Owner for the result record Result. It remembers
// whether it is registered, so that only a registered callback is unregistered.
template <class Owner, class Result>
class CCallback final : public CCallbackBase {
public:
    using Handler = void (Owner::*)(const Result& result);

    CCallback(Owner* owner, Handler handler) : mpOwner(owner), mHandler(handler) {}
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

    int32_t GetCallbackId() const override { return Result::kCallbackId; }
    size_t GetCallbackSizeBytes() const override { return sizeof(Result); }
    void Run(const void* result) override { (mpOwner->*mHandler)(*static_cast<const Result*>(result)); }

    void Register(SteamClientLibrary& library) {
        library.RegisterCallback(this, Result::kCallbackId);
        mbRegistered = true;
    }
    void Unregister(SteamClientLibrary& library) {
        if (mbRegistered) {
            library.UnregisterCallback(this);
            mbRegistered = false;
        }
    }
    bool IsRegistered() const { return mbRegistered; }

private:
    Owner* const mpOwner;
    const Handler mHandler;
    bool mbRegistered = false;
};

class AchievementManager {
public:
    using AchievementMap = Map<String, Achievement>;

    // The length limits of rich-presence keys and values, in bytes.
    static constexpr size_t kMaxPresenceKeyBytes = 63;
    static constexpr size_t kMaxPresenceValueBytes = 255;
    // The overlay page ShowAchievementsOverlay opens.
    static constexpr const char* kAchievementsOverlay = "Achievements";

    explicit AchievementManager(SteamClientLibrary& library);
    ~AchievementManager();
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    // Finds or adds the record of id; a new record reads its state at once when the
    // statistics have arrived.
    Achievement& RegisterAchievement(const String& id);
    // Asks Steam to set the achievement and owes a store. True whenever the statistics have
    // arrived, whatever Steam answers; the record changes only when Steam reports the store.
    bool UnlockAchievement(const String& id);
    bool SetStatInt(const String& name, int32_t value);
    bool SetStatFloat(const String& name, float value);
    bool GetStatInt(const String& name, int32_t& value);
    bool GetStatFloat(const String& name, float& value);
    // When Steam takes the reset and achievementsToo is set, every record reads not achieved.
    void ResetStats(bool achievementsToo);
    // Key and value are cut to Steam's limits.
    void SetRichPresence(const String& key, const String& value);
    void ShowAchievementsOverlay();
    // Appends one row per record in key order (the id as given); nothing before the
    // statistics have arrived, which scripts see as an empty table.
    void PushAchievementTable(std::vector<CVPlatform::AchievementState>& table) const;
    // The user's id while the user is logged on; 0 otherwise.
    uint64_t GetUserID();
    // Once per frame after the library's callbacks: adds the records the stored notices asked
    // for, then sends the owed store.
    void Update();

    bool IsReceived() const { return mbReceived; }
    bool IsStorePending() const { return mbStorePending; }
    uint64_t GetGameId() const { return mGameId; }
    const AchievementMap& GetAchievements() const { return mAchievements; }
    // Checks what the invariants above leave in the state: each record is filed under its own
    // id, no store is owed before the statistics arrived, and the game id is an app id.
    void Validate() const;

    void OnUserStatsReceived(const UserStatsReceived_t& result);
    void OnUserStatsStored(const UserStatsStored_t& result);
    void OnUserAchievementStored(const UserAchievementStored_t& result);

private:
    // Sets received and reads every record's state again.
    void ReadAllRecords();

    SteamClientLibrary& mLibrary;
    CCallback<AchievementManager, UserStatsReceived_t> mReceivedCallback;
    CCallback<AchievementManager, UserStatsStored_t> mStoredCallback;
    CCallback<AchievementManager, UserAchievementStored_t> mAchievementStoredCallback;
    // The app id in its low 24 bits; results of other games are ignored.
    uint64_t mGameId = 0;
    AchievementMap mAchievements;
    bool mbReceived = false;
    bool mbStorePending = false;
    // Names of stored notices that found no record, in the order they came; emptied by Update.
    std::vector<String> mStoredNotices;
};

} // namespace Steam

ENGINE_TYPE_NAME(Steam::Achievement);
