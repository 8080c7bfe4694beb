// RailAchievementManager: the Rail side of the achievement and statistics operations. It makes
// Rail's player-achievement and player-statistics objects, asks Rail for their data and then
// receives Rail's events. Each record keeps two states: the one Rail confirmed and the one this
// client asked for. Unlocks, resets and statistics writes that Rail takes owe a store, which the
// per-frame step sends until Rail takes it.
//
// When Rail reports stored achievements (event 2102), only the records this client unlocked or
// reset take their client state as confirmed; the others keep what Rail reported for them, so a
// record achieved elsewhere does not read as lost after an unrelated store.
//
// Invariants: records are never removed; achievements and statistics become ready separately
// (events 2101 and 2001) and stay ready.
//
// Lifetime: made by ExternalPlatform_Rail right after the library started, destroyed at its
// shut-down; it must not outlive the library. Threads: main thread only; events arrive inside
// RailFireEvents.
#pragma once

#include "CVPlatform.h"
#include "StoreClients.h"

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

class RailAchievementManager final : public rail::IRailEvent {
public:
    struct Achievement {
        String mAchievementID;
        // The state Rail confirmed.
        bool mbAchieved = false;
        // The state this client asked for.
        bool mbAchievedClient = false;
        // Whether this client asked for a state at all (an unlock or a reset), which decides
        // whether a store report confirms the client state.
        bool mbClientChanged = false;

        static void DescribeMeta(MetaClassBuilder<Achievement>& meta);
    };
    using AchievementMap = Map<String, Achievement>;

    // The events the manager handles, registered in this order.
    static constexpr int32_t kHandledEvents[] = {rail::kRailEventAchievementPlayerAchievementReceived,
                                                 rail::kRailEventAchievementPlayerAchievementStored,
                                                 rail::kRailEventStatsPlayerStatsReceived};

    explicit RailAchievementManager(RailClientLibrary& library);
    ~RailAchievementManager() override;
    RailAchievementManager(const RailAchievementManager&) = delete;
    RailAchievementManager& operator=(const RailAchievementManager&) = delete;

    Achievement& RegisterAchievement(const String& id);
    bool UnlockAchievement(const String& id);
    bool SetStatInt(const String& name, int32_t value);
    bool SetStatFloat(const String& name, float value);
    bool GetStatInt(const String& name, int32_t& value);
    bool GetStatFloat(const String& name, float& value);
    // With achievementsToo every record is cancelled first; statistics are reset in any case.
    void ResetStats(bool achievementsToo);
    // Rail has no presence text: nothing.
    void SetRichPresence(const String& key, const String& value);
    // Appends one row per record in key order with the confirmed state; nothing before the
    // achievements arrived.
    void PushAchievementTable(std::vector<CVPlatform::AchievementState>& table) const;
    // Once per frame after the library's events: sends the owed stores.
    void Update();

    void OnRailEvent(int32_t eventId, rail::EventBase* data) override;

    bool IsAchievementsReceived() const { return mbAchievementsReceived; }
    bool IsStatisticsReceived() const { return mbStatisticsReceived; }
    bool IsAchievementStorePending() const { return mbAchievementStorePending; }
    bool IsStatisticsStorePending() const { return mbStatisticsStorePending; }
    const AchievementMap& GetAchievements() const { return mAchievements; }
    // Checks that each record is filed under its own id (what the invariants above leave in
    // the state).
    void Validate() const;

private:
    // Sends the record's client state (make or cancel); true when Rail took it.
    bool SendClientState(Achievement& record);
    void ReadConfirmedState(Achievement& record);
    // The library's factory, when its entry point is there.
    rail::IRailFactory* Factory();

    RailClientLibrary& mLibrary;
    bool mbAchievementsReceived = false;
    bool mbAchievementStorePending = false;
    rail::IRailPlayerAchievement* mpPlayerAchievement = nullptr;
    bool mbStatisticsReceived = false;
    bool mbStatisticsStorePending = false;
    rail::IRailPlayerStats* mpPlayerStats = nullptr;
    AchievementMap mAchievements;
};

ENGINE_TYPE_NAME(RailAchievementManager::Achievement);
