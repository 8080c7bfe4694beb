/*
 * Mirrors Steam's achievement states in local records and passes unlocks, statistics and presence
 * on to Steam's interfaces. Construction registers three callbacks and may ask for the statistics;
 * a successful answer sets mbReceived, which opens the operations that depend on them. An unlock
 * goes to Steam at once and marks a store as owed, which Update sends until StoreStats accepts it.
 * Stored notices then correct the records: directly for a known id, through mStoredNotices and the
 * next Update for an unknown one.
 */
#include "SteamAchievementManager.h"

#include "Core/Diagnostics/Check.h"

#include <cstring>

namespace Steam {

namespace {

// The app id keeps its low 24 bits in the game id Steam puts in its results.
constexpr uint64_t kAppIdMask = 0xFFFFFF;

// text cut to at most limit bytes.
String CutTo(const String& text, size_t limit) {
    // With a limit of 63, a text of 63 bytes comes back whole and one of 64 loses its last byte.
    return text.length() <= limit ? text : String(text.c_str(), limit);
}

} // namespace

void Achievement::DescribeMeta(MetaClassBuilder<Achievement>& meta) {
    meta.DefaultObjectFunctions();
}

AchievementManager::AchievementManager(SteamClientLibrary& library)
    : mLibrary(library), mReceivedCallback(this, &AchievementManager::OnUserStatsReceived),
      mStoredCallback(this, &AchievementManager::OnUserStatsStored),
      mAchievementStoredCallback(this, &AchievementManager::OnUserAchievementStored) {
    // Registration comes before the request below, so that the handlers are in place when the
    // answer arrives.
    mReceivedCallback.Register(mLibrary);
    mStoredCallback.Register(mLibrary);
    mAchievementStoredCallback.Register(mLibrary);
    if (ISteamUtils* utils = mLibrary.SteamUtils()) {
        // An app id of 0x01000005 would be kept as 5. The handlers drop results whose game id
        // differs from this value.
        mGameId = utils->GetAppID() & kAppIdMask;
    }
    // Asked once: a user who is not logged on now leaves the manager waiting for good.
    ISteamUserStats* stats = mLibrary.SteamUserStats();
    ISteamUser* user = mLibrary.SteamUser();
    if (stats != nullptr && user != nullptr && user->BLoggedOn()) {
        stats->RequestCurrentStats();
    }
}

AchievementManager::~AchievementManager() {
    mAchievements.clear();
    // The library was given the addresses of these members, so they are taken back before the
    // members are destroyed.
    mAchievementStoredCallback.Unregister(mLibrary);
    mStoredCallback.Unregister(mLibrary);
    mReceivedCallback.Unregister(mLibrary);
}

Achievement& AchievementManager::RegisterAchievement(const String& id) {
    // For a known id, insert hands back the existing entry with added false, and its state stays
    // as it was.
    auto [entry, added] = mAchievements.insert(id, Achievement());
    Achievement& record = entry->second;
    if (added) {
        record.mId = id;
        // Before the statistics arrive the record stays at not achieved; ReadAllRecords fills it
        // in later.
        if (ISteamUserStats* stats = mLibrary.SteamUserStats(); stats != nullptr && mbReceived) {
            stats->GetAchievement(record.mId.c_str(), &record.mbAchieved);
        }
    }
    return record;
}

bool AchievementManager::UnlockAchievement(const String& id) {
    if (!mbReceived) {
        return false;
    }
    if (ISteamUserStats* stats = mLibrary.SteamUserStats()) {
        stats->SetAchievement(id.c_str());
    }
    // One flag covers any number of unlocks, so several in one frame share a single store. The
    // record itself is left alone until a stored notice or a fresh read changes it.
    mbStorePending = true;
    return true;
}

bool AchievementManager::SetStatInt(const String& name, int32_t value) {
    // Treating the interface as null until the statistics arrive lets one test below cover both
    // cases.
    ISteamUserStats* stats = mbReceived ? mLibrary.SteamUserStats() : nullptr;
    return stats != nullptr && stats->SetStat(name.c_str(), value);
}

bool AchievementManager::SetStatFloat(const String& name, float value) {
    ISteamUserStats* stats = mbReceived ? mLibrary.SteamUserStats() : nullptr;
    return stats != nullptr && stats->SetStat(name.c_str(), value);
}

bool AchievementManager::GetStatInt(const String& name, int32_t& value) {
    // Until the statistics arrive, value is left as the caller set it.
    ISteamUserStats* stats = mbReceived ? mLibrary.SteamUserStats() : nullptr;
    return stats != nullptr && stats->GetStat(name.c_str(), &value);
}

bool AchievementManager::GetStatFloat(const String& name, float& value) {
    ISteamUserStats* stats = mbReceived ? mLibrary.SteamUserStats() : nullptr;
    return stats != nullptr && stats->GetStat(name.c_str(), &value);
}

void AchievementManager::ResetStats(bool achievementsToo) {
    ISteamUserStats* stats = mbReceived ? mLibrary.SteamUserStats() : nullptr;
    // The order matters: the reset is sent whatever achievementsToo says, and the last operand
    // only decides whether the records are cleared too. A refused reset leaves them unchanged.
    if (stats != nullptr && stats->ResetAllStats(achievementsToo) && achievementsToo) {
        for (auto& entry : mAchievements) {
            entry.second.mbAchieved = false;
        }
    }
}

void AchievementManager::SetRichPresence(const String& key, const String& value) {
    if (ISteamFriends* friends = mLibrary.SteamFriends()) {
        // The cut copies are temporaries that live until the call returns, so both pointers hold
        // for its duration.
        friends->SetRichPresence(CutTo(key, kMaxPresenceKeyBytes).c_str(),
                                 CutTo(value, kMaxPresenceValueBytes).c_str());
    }
}

void AchievementManager::ShowAchievementsOverlay() {
    if (ISteamFriends* friends = mbReceived ? mLibrary.SteamFriends() : nullptr) {
        friends->ActivateGameOverlay(kAchievementsOverlay);
    }
}

void AchievementManager::PushAchievementTable(std::vector<CVPlatform::AchievementState>& table) const {
    if (!mbReceived) {
        return;
    }
    table.reserve(table.size() + mAchievements.size());
    for (const auto& entry : mAchievements) {
        table.push_back({entry.first, entry.second.mbAchieved, entry.second.mId});
    }
}

uint64_t AchievementManager::GetUserID() {
    ISteamUser* user = mLibrary.SteamUser();
    return user != nullptr && user->BLoggedOn() ? user->GetSteamID() : 0;
}

void AchievementManager::Update() {
    std::vector<String> notices;
    // Swapping empties the member before the loop, so a notice that comes in later waits for the
    // next call.
    notices.swap(mStoredNotices);
    for (const String& name : notices) {
        // Set after registering, because a new record may just have read an older state from Steam
        // and the notice has to win. A name listed twice finds its record the second time.
        RegisterAchievement(name).mbAchieved = true;
    }
    if (!mbStorePending) {
        return;
    }
    ISteamUserStats* stats = mLibrary.SteamUserStats();
    // A missing interface counts like a refusal: the flag stays set and the next call tries again.
    mbStorePending = stats == nullptr || !stats->StoreStats();
}

void AchievementManager::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    // This holds because UnlockAchievement sets the flag only behind its mbReceived test, and
    // mbReceived is not cleared again.
    ENGINE_VALIDATE_CHECK(mbReceived || !mbStorePending, "no store is owed before the statistics arrived");
    ENGINE_VALIDATE_CHECK((mGameId & ~kAppIdMask) == 0, "the game id holds only the app id's bits");
    for (const auto& entry : mAchievements) {
        ENGINE_VALIDATE_CHECK(entry.first == entry.second.mId, "each record is filed under its own id");
    }
}

void AchievementManager::ReadAllRecords() {
    mbReceived = true;
    if (ISteamUserStats* stats = mLibrary.SteamUserStats()) {
        for (auto& entry : mAchievements) {
            stats->GetAchievement(entry.second.mId.c_str(), &entry.second.mbAchieved);
        }
    }
}

void AchievementManager::OnUserStatsReceived(const UserStatsReceived_t& result) {
    // A failed result or one for another game leaves mbReceived unchanged, so the manager goes on
    // waiting.
    if (result.mGameId == mGameId && result.miResult == kResultOK) {
        ReadAllRecords();
    }
}

void AchievementManager::OnUserStatsStored(const UserStatsStored_t& result) {
    // Only this result code makes Steam's view differ from the records; success changes
    // nothing the records hold.
    if (result.mGameId == mGameId && result.miResult == kResultInvalidParam) {
        ReadAllRecords();
    }
}

void AchievementManager::OnUserAchievementStored(const UserAchievementStored_t& result) {
    // Progress reports carry a current or maximum value; a full unlock carries neither.
    if (result.mGameId != mGameId || result.mCurrentProgress != 0 || result.mMaxProgress != 0) {
        return;
    }
    const char* name = result.mAchievementName;
    // The name lies in a field of fixed size, so the length search is bounded by that size and
    // does not rely on a terminator.
    const size_t length = strnlen(name, UserAchievementStored_t::kNameBytes);
    const String id(name, length);
    auto found = mAchievements.find(id);
    if (found != mAchievements.end()) {
        found->second.mbAchieved = true;
    } else {
        // A new record reads its state from Steam: not from inside Steam's callback.
        mStoredNotices.push_back(id);
    }
}

} // namespace Steam
