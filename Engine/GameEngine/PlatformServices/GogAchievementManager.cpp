#include "GogAchievementManager.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Time/Clock.h"

#include "PlatformClock.h"

#include <algorithm>

namespace {

// Failure reasons after which a sign-in is tried again, and those after which it is not (until
// an authentication loss). Other reasons leave the retry as it was.
bool IsRetriedFailure(int32_t reason) {
    return reason == 0 || reason == 3;
}
bool IsFinalFailure(int32_t reason) {
    return reason == 1 || reason == 2 || reason == 4 || reason == 5;
}

// Thrown by UserId when there is no id to make a call for; the callers' catch takes it like an
// exception of GOG Galaxy's own.
struct NoUserId {};

} // namespace

// ----- Listeners: each forwards GOG Galaxy's calls to the manager -----

class GogAchievementManager::UserStatsReceivedListener final
    : public galaxy::api::IUserStatsAndAchievementsRetrieveListener {
public:
    explicit UserStatsReceivedListener(GogAchievementManager* manager) : mpManager(manager) {}
    void OnUserStatsAndAchievementsRetrieveSuccess(galaxy::api::GalaxyID userId) override {
        mpManager->OnStatsRetrieved(userId);
    }
    void OnUserStatsAndAchievementsRetrieveFailure(galaxy::api::GalaxyID userId, int32_t reason) override {
        mpManager->OnStatsRetrieveFailed(userId, reason);
    }

private:
    GogAchievementManager* const mpManager;
};

class GogAchievementManager::StatStoreListener final
    : public galaxy::api::IStatsAndAchievementsStoreListener {
public:
    explicit StatStoreListener(GogAchievementManager* manager) : mpManager(manager) {}
    void OnUserStatsAndAchievementsStoreSuccess() override { mpManager->OnStatsStored(); }
    void OnUserStatsAndAchievementsStoreFailure(int32_t reason) override {
        mpManager->OnStatsStoreFailed(reason);
    }

private:
    GogAchievementManager* const mpManager;
};

class GogAchievementManager::AchievementStoreListener final : public galaxy::api::IAchievementChangeListener {
public:
    explicit AchievementStoreListener(GogAchievementManager* manager) : mpManager(manager) {}
    void OnAchievementUnlocked(const char* name) override { mpManager->OnAchievementUnlocked(name); }

private:
    GogAchievementManager* const mpManager;
};

class GogAchievementManager::AuthListener final : public galaxy::api::IAuthListener {
public:
    explicit AuthListener(GogAchievementManager* manager) : mpManager(manager) {}
    void OnAuthSuccess() override { mpManager->OnAuthSuccess(); }
    void OnAuthFailure(int32_t reason) override { mpManager->OnAuthFailure(reason); }
    void OnAuthLost() override { mpManager->OnAuthLost(); }

private:
    GogAchievementManager* const mpManager;
};

// ----- The manager -----

void GogAchievement::DescribeMeta(MetaClassBuilder<GogAchievement>& meta) {
    meta.DefaultObjectFunctions();
}

GogAchievementManager::GogAchievementManager(GogClientLibrary& library)
    : mLibrary(library), mLastAuthEvent(PlatformQueryPerformanceCounter()) {
    mpStatsListener = std::make_unique<UserStatsReceivedListener>(this);
    mpStoreListener = std::make_unique<StatStoreListener>(this);
    mpAchievementListener = std::make_unique<AchievementStoreListener>(this);
    mpAuthListener = std::make_unique<AuthListener>(this);
    try {
        if (galaxy::api::IListenerRegistrar* registrar = mLibrary.ListenerRegistrar()) {
            registrar->Register(galaxy::api::kListenerUserStatsAndAchievementsRetrieve,
                                mpStatsListener.get());
            registrar->Register(galaxy::api::kListenerStatsAndAchievementsStore, mpStoreListener.get());
            registrar->Register(galaxy::api::kListenerAchievementChange, mpAchievementListener.get());
            registrar->Register(galaxy::api::kListenerAuth, mpAuthListener.get());
        }
    } catch (...) {
        // A listener that could not be registered never hears anything; the manager still works
        // as far as GOG Galaxy lets it.
    }
}

GogAchievementManager::~GogAchievementManager() = default;

String GogAchievementManager::ToGogForm(const String& id) {
    String gog = id;
    gog.ReplaceAll(String("."), String("_"));
    return gog;
}

String GogAchievementManager::ToScriptForm(const String& gogId) {
    String text = gogId;
    text.ReplaceAll(String("_"), String("."));
    return text;
}

void GogAchievementManager::Install() {
    mbRetryArmed = true;
    mLastAuthEvent = PlatformQueryPerformanceCounter();
    mRetryDelay = 0.0f;
    mbSignInInFlight = false;
    mbSignedIn = false;
}

void GogAchievementManager::ShutdownListeners() {
    try {
        if (galaxy::api::IListenerRegistrar* registrar = mLibrary.ListenerRegistrar()) {
            registrar->Unregister(galaxy::api::kListenerUserStatsAndAchievementsRetrieve,
                                  mpStatsListener.get());
            mpStatsListener.reset();
            registrar->Unregister(galaxy::api::kListenerStatsAndAchievementsStore, mpStoreListener.get());
            mpStoreListener.reset();
            registrar->Unregister(galaxy::api::kListenerAchievementChange, mpAchievementListener.get());
            mpAchievementListener.reset();
            registrar->Unregister(galaxy::api::kListenerAuth, mpAuthListener.get());
            mpAuthListener.reset();
        }
    } catch (...) {
        // The listeners that were not unregistered stay alive with the manager, so the library
        // never calls into freed memory before it goes.
    }
}

galaxy::api::GalaxyID GogAchievementManager::UserId() {
    galaxy::api::IUser* user = mLibrary.User();
    if (user == nullptr) {
        throw NoUserId();
    }
    const galaxy::api::GalaxyID id = user->GetGalaxyID();
    if (mLibrary.HasError()) {
        throw NoUserId();
    }
    return id;
}

galaxy::api::IStats* GogAchievementManager::ReadyStats() {
    if (!mbRetrieved || !mbSignedIn) {
        return nullptr;
    }
    try {
        return mLibrary.Stats();
    } catch (...) {
        return nullptr;
    }
}

void GogAchievementManager::RefreshRecord(GogAchievement& record) {
    if (!mbSignedIn) {
        return;
    }
    try {
        if (galaxy::api::IStats* stats = mLibrary.Stats()) {
            bool unlocked = record.mbAchieved;
            uint32_t unlockTime = 0;
            stats->GetAchievement(record.mId.c_str(), unlocked, unlockTime, UserId());
            if (!mLibrary.HasError()) {
                record.mbAchieved = unlocked;
            }
        }
    } catch (...) {
        // The record keeps its state.
    }
}

void GogAchievementManager::RefreshAllRecords() {
    for (auto& entry : mAchievements) {
        RefreshRecord(entry.second);
    }
}

GogAchievement* GogAchievementManager::FindByGogForm(const String& gogId) {
    for (auto& entry : mAchievements) {
        if (entry.second.mId == gogId) {
            return &entry.second;
        }
    }
    return nullptr;
}

void GogAchievementManager::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mbRetrieved || !mbStorePending, "no store is owed before retrieval");
    ENGINE_VALIDATE_CHECK(mRetryDelay >= 0.0f, "the retry delay is not negative");
    for (const auto& entry : mAchievements) {
        // ToGogForm, compared in place (a check makes no string).
        const String& id = entry.first;
        const String& gog = entry.second.mId;
        bool same = id.length() == gog.length();
        for (uint64_t i = 0; same && i < id.length(); ++i) {
            same = (id[i] == '.' ? '_' : id[i]) == gog[i];
        }
        ENGINE_VALIDATE_CHECK(same, "each record holds the GOG form of the id it is filed under");
    }
}

GogAchievement& GogAchievementManager::RegisterAchievement(const String& id) {
    auto [entry, added] = mAchievements.insert(id, GogAchievement());
    GogAchievement& record = entry->second;
    if (added) {
        record.mId = ToGogForm(id);
        RefreshRecord(record);
    }
    return record;
}

bool GogAchievementManager::UnlockAchievement(const String& id) {
    galaxy::api::IStats* stats = ReadyStats();
    if (stats == nullptr) {
        return false;
    }
    mbStorePending = true;
    try {
        stats->SetAchievement(ToGogForm(id).c_str());
        return !mLibrary.HasError();
    } catch (...) {
        return false;
    }
}

bool GogAchievementManager::SetStatInt(const String& name, int32_t value) {
    galaxy::api::IStats* stats = ReadyStats();
    try {
        if (stats != nullptr) {
            stats->SetStatInt(name.c_str(), value);
            return !mLibrary.HasError();
        }
    } catch (...) {
    }
    return false;
}

bool GogAchievementManager::SetStatFloat(const String& name, float value) {
    galaxy::api::IStats* stats = ReadyStats();
    try {
        if (stats != nullptr) {
            stats->SetStatFloat(name.c_str(), value);
            return !mLibrary.HasError();
        }
    } catch (...) {
    }
    return false;
}

bool GogAchievementManager::GetStatInt(const String& name, int32_t& value) {
    galaxy::api::IStats* stats = ReadyStats();
    try {
        if (stats != nullptr) {
            const int32_t read = stats->GetStatInt(name.c_str(), UserId());
            if (!mLibrary.HasError()) {
                value = read;
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

bool GogAchievementManager::GetStatFloat(const String& name, float& value) {
    galaxy::api::IStats* stats = ReadyStats();
    try {
        if (stats != nullptr) {
            const float read = stats->GetStatFloat(name.c_str(), UserId());
            if (!mLibrary.HasError()) {
                value = read;
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

void GogAchievementManager::ResetStats(bool achievementsToo) {
    galaxy::api::IStats* stats = achievementsToo ? ReadyStats() : nullptr;
    if (stats == nullptr) {
        return;
    }
    try {
        stats->ResetStatsAndAchievements();
        if (mLibrary.HasError()) {
            return; // nothing was reset: the records keep what GOG Galaxy still holds
        }
        for (auto& entry : mAchievements) {
            entry.second.mbAchieved = false;
        }
    } catch (...) {
        // Nothing was reset.
    }
}

void GogAchievementManager::SetRichPresence(const String&, const String& value) {
    if (!mbRetrieved || !mbSignedIn) {
        return;
    }
    try {
        if (galaxy::api::IFriends* friends = mLibrary.Friends()) {
            friends->SetRichPresence(kPresenceKey, value.c_str());
        }
    } catch (...) {
    }
}

void GogAchievementManager::PushAchievementTable(std::vector<CVPlatform::AchievementState>& table) const {
    if (!mbRetrieved) {
        return;
    }
    table.reserve(table.size() + mAchievements.size());
    for (const auto& entry : mAchievements) {
        table.push_back({entry.first, entry.second.mbAchieved, ToScriptForm(entry.second.mId)});
    }
}

uint64_t GogAchievementManager::GetUserID() {
    if (!mbSignedIn) {
        return 0;
    }
    try {
        return UserId();
    } catch (...) {
        return 0;
    }
}

double GogAchievementManager::SecondsSinceLastAuthEvent() const {
    const uint64_t now = PlatformQueryPerformanceCounter();
    const uint64_t ticks = now >= mLastAuthEvent ? now - mLastAuthEvent : 0;
    return static_cast<double>(ticks) * PerfCounterGetSecondsPerTick();
}

void GogAchievementManager::Update() {
    try {
        if (mbSignedIn) {
            if (mbStorePending) {
                try {
                    galaxy::api::IStats* stats = mLibrary.Stats();
                    if (stats != nullptr) {
                        stats->StoreStatsAndAchievements();
                    }
                    mbStorePending = stats == nullptr || mLibrary.HasError();
                } catch (...) {
                    // Stays owed; tried again next frame.
                }
            }
        } else if (mbRetryArmed && !mbSignInInFlight &&
                   static_cast<double>(mRetryDelay) <= SecondsSinceLastAuthEvent()) {
            if (galaxy::api::IUser* user = mLibrary.User()) {
                user->SignInGalaxy(false, nullptr);
                mbSignInInFlight = true;
            }
        }
    } catch (...) {
        // A failed store or sign-in is dropped; the next frame tries again.
    }
    // The listeners are served in every frame, also after a failed call above.
    try {
        mLibrary.ProcessData();
    } catch (...) {
    }
    ApplyUnlockNotices();
}

void GogAchievementManager::ApplyUnlockNotices() {
    std::vector<String> notices;
    notices.swap(mUnlockNotices);
    for (const String& reported : notices) {
        GogAchievement* record = FindByGogForm(ToGogForm(reported));
        if (record == nullptr) {
            record = &RegisterAchievement(reported);
        }
        record->mbAchieved = true;
    }
}

void GogAchievementManager::RequestStats() {
    if (!mbSignedIn) {
        return;
    }
    try {
        if (galaxy::api::IStats* stats = mLibrary.Stats()) {
            stats->RequestUserStatsAndAchievements(UserId());
        }
    } catch (...) {
        // Asked again at the next sign-in.
    }
}

void GogAchievementManager::OnStatsRetrieved(galaxy::api::GalaxyID) {
    mbRetrieved = true;
    RefreshAllRecords();
}

void GogAchievementManager::OnStatsRetrieveFailed(galaxy::api::GalaxyID, int32_t) {}

void GogAchievementManager::OnStatsStored() {}

void GogAchievementManager::OnStatsStoreFailed(int32_t) {
    // The store is not sent again; what GOG Galaxy holds is read back instead.
    mbRetrieved = true;
    RefreshAllRecords();
}

void GogAchievementManager::OnAchievementUnlocked(const char* name) {
    const String reported(name != nullptr ? name : "");
    if (GogAchievement* record = FindByGogForm(ToGogForm(reported))) {
        record->mbAchieved = true;
    } else {
        // A new record reads its state from GOG Galaxy: not from inside its listener.
        mUnlockNotices.push_back(reported);
    }
}

void GogAchievementManager::OnAuthSuccess() {
    mbRetryArmed = false;
    mbSignInInFlight = false;
    mbSignedIn = true;
    mRetryDelay = kBaseRetryDelay;
    RequestStats();
}

void GogAchievementManager::OnAuthLost() {
    mLastAuthEvent = PlatformQueryPerformanceCounter();
    mRetryDelay = 0.0f;
    mbRetryArmed = true;
    mbSignedIn = false;
}

void GogAchievementManager::OnAuthFailure(int32_t reason) {
    if (IsRetriedFailure(reason)) {
        mbRetryArmed = true;
        mRetryDelay = std::max(mRetryDelay, kBaseRetryDelay) * 2.0f;
    } else if (IsFinalFailure(reason)) {
        mbRetryArmed = false;
    }
    mLastAuthEvent = PlatformQueryPerformanceCounter();
    mbSignInInFlight = false;
    mbSignedIn = false;
}
