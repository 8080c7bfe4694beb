/*
 * Spreads achievement, statistic and presence calls over the Steam, GOG Galaxy and Rail managers,
 * and takes the answer to a read from a single platform. The managers are fetched again through
 * three small helpers on each call instead of being stored, and a null one is skipped. The only
 * state held here is gpLibraries. Writes go to the managers one after another and return one
 * platform's result, while reads settle on a platform first and then ask its manager.
 */
#include "StorePlatforms.h"

#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Rail.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/PlatformServices/GogAchievementManager.h"
#include "GameEngine/PlatformServices/RailAchievementManager.h"
#include "GameEngine/PlatformServices/SteamAchievementManager.h"

#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <string>
#include <utility>

namespace {

constexpr const char* kSettingsFileName = "platform.prop";

// Borrowed, not owned: nothing here deletes the service.
PlatformStoreLibraries* gpLibraries = nullptr;

// The managers of the running platforms, each null when its platform has none.
Steam::AchievementManager* SteamManager() {
    return ExternalPlatform_Steam::GetManager();
}
GogAchievementManager* GogManager() {
    return ExternalPlatform_Gog::GetManager();
}
RailAchievementManager* RailManager() {
    return ExternalPlatform_Rail::GetManager();
}

} // namespace

void StorePlatforms::SetLibraries(PlatformStoreLibraries* libraries) {
    gpLibraries = libraries;
}

PlatformStoreLibraries* StorePlatforms::GetLibraries() {
    return gpLibraries;
}

void StorePlatforms::Update(float delta) {
    // The negated comparison also turns away a NaN delta, which a plain test for zero or less
    // would let through.
    if (!(delta > 0.0f)) {
        return;
    }
    ExternalPlatform_Steam::Update();
    ExternalPlatform_Gog::Update();
    ExternalPlatform_Rail::Update();
}

void StorePlatforms::Shutdown() {
    // The library service stays set afterwards; only SetLibraries changes it.
    ExternalPlatform_Steam::Shutdown();
    ExternalPlatform_Gog::Shutdown();
    ExternalPlatform_Rail::Shutdown();
}

bool StorePlatforms::ReadSettings(StoreSettings& settings) {
    const Handle<PropertySet> handle(kSettingsFileName);
    PropertySet* set = PropertySet::LoadSet(handle);
    if (set == nullptr) {
        return false;
    }
    // A field is overwritten only when its key is found with the asked type. Otherwise it keeps
    // what the caller passed in, which is empty or 0 for a fresh StoreSettings.
    if (const String* id = set->GetKeyValue<String>(Symbol(kGogClientIdKey), true)) {
        settings.mGogClientId = *id;
    }
    if (const String* secret = set->GetKeyValue<String>(Symbol(kGogClientSecretKey), true)) {
        settings.mGogClientSecret = *secret;
    }
    if (const uint64_t* gameId = set->GetKeyValue<uint64_t>(Symbol(kRailGameIdKey), true)) {
        settings.mRailGameId = *gameId;
    }
    return true;
}

bool StorePlatforms::UnlockAchievement(const String& id) {
    if (Steam::AchievementManager* steam = SteamManager()) {
        steam->UnlockAchievement(id);
    }
    if (GogAchievementManager* gog = GogManager()) {
        gog->UnlockAchievement(id);
    }
    RailAchievementManager* rail = RailManager();
    // Only Rail's answer is returned, so false does not mean that nothing was sent: with a Steam
    // manager alone, the unlock goes out and the result is still false.
    return rail != nullptr && rail->UnlockAchievement(id);
}

// Integer statistics never reach Rail (float statistics and achievements do), so GOG Galaxy's
// answer is the result.
bool StorePlatforms::SetStatInt(const String& name, int32_t value) {
    if (Steam::AchievementManager* steam = SteamManager()) {
        steam->SetStatInt(name, value);
    }
    GogAchievementManager* gog = GogManager();
    return gog != nullptr && gog->SetStatInt(name, value);
}

bool StorePlatforms::SetStatFloat(const String& name, float value) {
    if (Steam::AchievementManager* steam = SteamManager()) {
        steam->SetStatFloat(name, value);
    }
    if (GogAchievementManager* gog = GogManager()) {
        gog->SetStatFloat(name, value);
    }
    RailAchievementManager* rail = RailManager();
    // As with unlocks, the results of the other two managers are dropped.
    return rail != nullptr && rail->SetStatFloat(name, value);
}

bool StorePlatforms::GetStatInt(const String& name, int32_t& value) {
    // The platform's state picks the branch, not its manager. If Steam is initialised but has no
    // manager, or its statistics have not arrived, the answer is false and the other platforms are
    // not asked.
    if (ExternalPlatform_Steam::IsInitialised()) {
        Steam::AchievementManager* steam = SteamManager();
        return steam != nullptr && steam->GetStatInt(name, value);
    }
    if (ExternalPlatform_Gog::IsStarted()) {
        GogAchievementManager* gog = GogManager();
        return gog != nullptr && gog->GetStatInt(name, value);
    }
    if (ExternalPlatform_Rail::IsInitialised()) {
        RailAchievementManager* rail = RailManager();
        return rail != nullptr && rail->GetStatInt(name, value);
    }
    return false;
}

bool StorePlatforms::GetStatFloat(const String& name, float& value) {
    // The order of platforms matches GetStatInt; a change to one chain belongs in the other too,
    // or integer and float statistics would be read from different platforms.
    if (ExternalPlatform_Steam::IsInitialised()) {
        Steam::AchievementManager* steam = SteamManager();
        return steam != nullptr && steam->GetStatFloat(name, value);
    }
    if (ExternalPlatform_Gog::IsStarted()) {
        GogAchievementManager* gog = GogManager();
        return gog != nullptr && gog->GetStatFloat(name, value);
    }
    if (ExternalPlatform_Rail::IsInitialised()) {
        RailAchievementManager* rail = RailManager();
        return rail != nullptr && rail->GetStatFloat(name, value);
    }
    return false;
}

void StorePlatforms::ResetStats(bool achievementsToo) {
    if (Steam::AchievementManager* steam = SteamManager()) {
        steam->ResetStats(achievementsToo);
    }
    if (GogAchievementManager* gog = GogManager()) {
        gog->ResetStats(achievementsToo);
    }
    // Each manager that exists gets the reset, whichever platform the reads would choose.
    if (RailAchievementManager* rail = RailManager()) {
        rail->ResetStats(achievementsToo);
    }
}

void StorePlatforms::SetRichPresence(const String& key, const String& value) {
    if (Steam::AchievementManager* steam = SteamManager()) {
        steam->SetRichPresence(key, value);
    }
    if (GogAchievementManager* gog = GogManager()) {
        gog->SetRichPresence(key, value);
    }
    // Rail is called for symmetry with the others, although its manager does nothing with
    // presence.
    if (RailAchievementManager* rail = RailManager()) {
        rail->SetRichPresence(key, value);
    }
}

void StorePlatforms::ShowAchievementsOverlay() {
    // Only Steam's manager is asked; without one the call does nothing.
    if (Steam::AchievementManager* steam = SteamManager()) {
        steam->ShowAchievementsOverlay();
    }
}

bool StorePlatforms::GetAchievements(const std::vector<String>& names,
                                     std::vector<CVPlatform::AchievementState>& out) {
    Steam::AchievementManager* steam = SteamManager();
    GogAchievementManager* gog = GogManager();
    RailAchievementManager* rail = RailManager();
    // Registering comes first because the tables list records: a name without one would have no
    // row. The table can also hold ids registered earlier, so it may have more rows than names.
    // The registrations remain even when the call returns false.
    for (const String& name : names) {
        if (steam != nullptr) {
            steam->RegisterAchievement(name);
        }
        if (gog != nullptr) {
            gog->RegisterAchievement(name);
        }
        if (rail != nullptr) {
            rail->RegisterAchievement(name);
        }
    }
    // Rows are gathered in a local table, so out keeps its contents when the call fails and is
    // replaced, not extended, when it succeeds.
    std::vector<CVPlatform::AchievementState> table;
    // Unlike the statistic reads, a running platform without a manager passes the turn to the next
    // one here.
    if (ExternalPlatform_Steam::IsInitialised() && steam != nullptr) {
        steam->PushAchievementTable(table);
    } else if (ExternalPlatform_Gog::IsStarted() && gog != nullptr) {
        gog->PushAchievementTable(table);
    } else if (ExternalPlatform_Rail::IsInitialised() && rail != nullptr) {
        rail->PushAchievementTable(table);
    } else {
        return false;
    }
    out = std::move(table);
    return true;
}

String StorePlatforms::GetUserID() {
    uint64_t id = 0;
    // A running platform without a manager leaves id at 0 and ends the search, so the result is
    // then "0" and not the next platform's id.
    if (ExternalPlatform_Steam::IsInitialised()) {
        if (Steam::AchievementManager* steam = SteamManager()) {
            id = steam->GetUserID();
        }
    } else if (ExternalPlatform_Gog::IsStarted()) {
        if (GogAchievementManager* gog = GogManager()) {
            id = gog->GetUserID();
        }
    } else {
        // Also reached when only Rail runs, since its manager offers no user id.
        return String();
    }
    return String(std::to_string(id).c_str());
}

bool StorePlatforms::OpenURLInOverlay(const String& url) {
    // A refusal does not end the search: if Steam runs but does not take the page, GOG Galaxy and
    // then Rail are tried.
    if (ExternalPlatform_Steam::IsInitialised() && ExternalPlatform_Steam::OpenURLInOverlay(url)) {
        return true;
    }
    if (ExternalPlatform_Gog::IsStarted() && ExternalPlatform_Gog::OpenURLInOverlay(url)) {
        return true;
    }
    return ExternalPlatform_Rail::IsInitialised() && ExternalPlatform_Rail::OpenURLInOverlay(url, true);
}
