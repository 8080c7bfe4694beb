/*
 * Keeps achievement and statistic state in step with the Rail SDK, whose answers arrive later as
 * events. The constructor requests both sets of data, and OnRailEvent opens the matching
 * operations once they arrive. An unlock or statistic change goes to the player object at once and
 * marks a store as owed, which Update then requests. Each record holds two states: the one the
 * game wants and the confirmed one, which follows only when the stored event comes.
 */
#include "RailAchievementManager.h"

#include "Core/Diagnostics/Check.h"

// mbClientChanged is not described, so reflection sees the two states but not the mark that links
// them.
void RailAchievementManager::Achievement::DescribeMeta(MetaClassBuilder<Achievement>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Achievement::mAchievementID>("mAchievementID")
        .Member<&Achievement::mbAchieved>("mbAchieved")
        .Member<&Achievement::mbAchievedClient>("mbAchievedClient");
}

RailAchievementManager::RailAchievementManager(RailClientLibrary& library) : mLibrary(library) {
    // Each step may yield null, and then the steps depending on it are skipped; later methods test
    // the player pointers again before using them.
    if (rail::IRailFactory* factory = Factory()) {
        if (rail::IRailAchievementHelper* helper = factory->RailAchievementHelper()) {
            mpPlayerAchievement = helper->CreatePlayerAchievement(0);
        }
        if (rail::IRailStatisticHelper* helper = factory->RailStatisticHelper()) {
            mpPlayerStats = helper->CreatePlayerStats(0);
        }
    }
    // A refused achievement request leaves statistics unrequested as well.
    if (mpPlayerAchievement != nullptr &&
        mpPlayerAchievement->AsyncRequestAchievement(rail::RailString()) == rail::kSuccess) {
        if (mpPlayerStats != nullptr) {
            mpPlayerStats->AsyncRequestStats(rail::RailString());
        }
    }
    if (mLibrary.HasEntryPoint(RailClientLibrary::kRegisterEvent)) {
        // The library is handed this object's address, so the destructor has to unregister the
        // same ids with the same pointer before the object goes away.
        for (int32_t eventId : kHandledEvents) {
            mLibrary.RailRegisterEvent(eventId, this);
        }
    }
}

RailAchievementManager::~RailAchievementManager() {
    if (mLibrary.HasEntryPoint(RailClientLibrary::kUnregisterEvent)) {
        for (int32_t eventId : kHandledEvents) {
            mLibrary.RailUnregisterEvent(eventId, this);
        }
    }
}

rail::IRailFactory* RailAchievementManager::Factory() {
    return mLibrary.HasEntryPoint(RailClientLibrary::kFactory) ? mLibrary.RailFactory() : nullptr;
}

// Does nothing until the achievements have arrived, so a record registered earlier keeps its
// default state until the received event runs this for all records.
void RailAchievementManager::ReadConfirmedState(Achievement& record) {
    if (mbAchievementsReceived && mpPlayerAchievement != nullptr) {
        mpPlayerAchievement->HasAchieved(
            rail::RailString(record.mAchievementID.c_str(), record.mAchievementID.length()),
            &record.mbAchieved);
    }
}

void RailAchievementManager::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const auto& entry : mAchievements) {
        ENGINE_VALIDATE_CHECK(entry.first == entry.second.mAchievementID,
                              "each record is filed under its own id");
    }
}

RailAchievementManager::Achievement& RailAchievementManager::RegisterAchievement(const String& id) {
    // For an id already present, insert leaves the existing record alone and added is false, so
    // registering twice keeps both states and asks Rail nothing.
    auto [entry, added] = mAchievements.insert(id, Achievement());
    Achievement& record = entry->second;
    if (added) {
        record.mAchievementID = id;
        ReadConfirmedState(record);
    }
    return record;
}

// Sends the wanted state, so callers set mbAchievedClient first. True means that Rail accepted the
// change and a store is now owed, not that it has been stored; on false the pending flag stays as
// it was.
bool RailAchievementManager::SendClientState(Achievement& record) {
    if (!mbAchievementsReceived || mpPlayerAchievement == nullptr) {
        return false;
    }
    const rail::RailString name(record.mAchievementID.c_str(), record.mAchievementID.length());
    const rail::RailResult result = record.mbAchievedClient ? mpPlayerAchievement->MakeAchievement(name)
                                                            : mpPlayerAchievement->CancelAchievement(name);
    if (result != rail::kSuccess) {
        return false;
    }
    mbAchievementStorePending = true;
    return true;
}

bool RailAchievementManager::UnlockAchievement(const String& id) {
    // Before the achievements arrived nothing changes, not even a record.
    if (!mbAchievementsReceived) {
        return false;
    }
    Achievement& record = RegisterAchievement(id);
    // Only the wanted state changes here. After an unlock mbAchievedClient is true while
    // mbAchieved keeps its old value until the stored event copies it over.
    record.mbAchievedClient = true;
    record.mbClientChanged = true;
    return SendClientState(record);
}

bool RailAchievementManager::SetStatInt(const String& name, int32_t value) {
    if (!mbStatisticsReceived || mpPlayerStats == nullptr ||
        mpPlayerStats->SetValue(rail::RailString(name.c_str(), name.length()), value) != rail::kSuccess) {
        return false;
    }
    mbStatisticsStorePending = true;
    return true;
}

bool RailAchievementManager::SetStatFloat(const String& name, float value) {
    // Widening float to double is exact, so the value reaches Rail unchanged.
    if (!mbStatisticsReceived || mpPlayerStats == nullptr ||
        mpPlayerStats->SetValue(rail::RailString(name.c_str(), name.length()), static_cast<double>(value)) !=
            rail::kSuccess) {
        return false;
    }
    mbStatisticsStorePending = true;
    return true;
}

bool RailAchievementManager::GetStatInt(const String& name, int32_t& value) {
    // Reading into a local leaves the caller's value untouched when the call fails.
    int32_t read = 0;
    if (!mbStatisticsReceived || mpPlayerStats == nullptr ||
        mpPlayerStats->GetValue(rail::RailString(name.c_str(), name.length()), &read) != rail::kSuccess) {
        return false;
    }
    value = read;
    return true;
}

bool RailAchievementManager::GetStatFloat(const String& name, float& value) {
    double read = 0.0;
    if (!mbStatisticsReceived || mpPlayerStats == nullptr ||
        mpPlayerStats->GetValue(rail::RailString(name.c_str(), name.length()), &read) != rail::kSuccess) {
        return false;
    }
    // Narrowing rounds to the nearest float; a value that SetStatFloat sent comes back unchanged,
    // since it was a float before.
    value = static_cast<float>(read);
    return true;
}

// Statistics are reset in either case. With achievementsToo, each record's cancellation goes out
// first through the same path as an unlock, so mbAchieved stays as it is until the stored event.
void RailAchievementManager::ResetStats(bool achievementsToo) {
    if (achievementsToo) {
        for (auto& entry : mAchievements) {
            entry.second.mbAchievedClient = false;
            entry.second.mbClientChanged = true;
            SendClientState(entry.second);
        }
    }
    if (mpPlayerStats != nullptr) {
        mpPlayerStats->ResetAllStats();
    }
}

// Presence texts are accepted and dropped.
void RailAchievementManager::SetRichPresence(const String&, const String&) {}

void RailAchievementManager::PushAchievementTable(std::vector<CVPlatform::AchievementState>& table) const {
    if (!mbAchievementsReceived) {
        return;
    }
    table.reserve(table.size() + mAchievements.size());
    for (const auto& entry : mAchievements) {
        // Rows carry the confirmed state, so an achievement unlocked a moment ago still shows as
        // not achieved until its store is reported. Rows already in the table are kept.
        table.push_back({entry.first, entry.second.mbAchieved, entry.second.mAchievementID});
    }
}

// A flag is cleared only when Rail accepts the request, so a refused store is tried again on the
// next call. Changes made between two calls share one store: three unlocks lead to a single
// AsyncStoreAchievement. The two stores do not wait for each other.
void RailAchievementManager::Update() {
    if (mbAchievementStorePending && mpPlayerAchievement != nullptr &&
        mpPlayerAchievement->AsyncStoreAchievement(rail::RailString()) == rail::kSuccess) {
        mbAchievementStorePending = false;
    }
    if (mbStatisticsStorePending && mpPlayerStats != nullptr &&
        mpPlayerStats->AsyncStoreStats(rail::RailString()) == rail::kSuccess) {
        mbStatisticsStorePending = false;
    }
}

void RailAchievementManager::OnRailEvent(int32_t eventId, rail::EventBase*) {
    switch (eventId) {
    case rail::kRailEventStatsPlayerStatsReceived:
        mbStatisticsReceived = true;
        break;
    case rail::kRailEventAchievementPlayerAchievementReceived:
        // Has to be set before the loop, because ReadConfirmedState returns early without it.
        mbAchievementsReceived = true;
        for (auto& entry : mAchievements) {
            ReadConfirmedState(entry.second);
        }
        break;
    case rail::kRailEventAchievementPlayerAchievementStored:
        for (auto& entry : mAchievements) {
            // Records the game never changed must be skipped: their mbAchievedClient was not
            // filled from Rail. One that Rail reported as achieved has mbAchieved true and
            // mbAchievedClient false, and copying would wrongly clear it.
            if (entry.second.mbClientChanged) {
                entry.second.mbAchieved = entry.second.mbAchievedClient;
            }
        }
        break;
    default:
        break;
    }
}
