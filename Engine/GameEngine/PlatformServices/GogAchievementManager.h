// GogAchievementManager: the GOG Galaxy side of the achievement and statistics operations.
// Signing in is asynchronous and can fail; the manager retries it with a doubling delay until
// GOG Galaxy reports success or a failure that rules out retrying, then asks for the user's
// statistics and achievements. Four listeners carry GOG Galaxy's reports to it. Unlocks go out
// at once and are stored in the next frame; a store call that fails is retried every frame. An
// unlock notice for an achievement without a record waits until ProcessData has returned:
// adding the record reads its state from GOG Galaxy, which is not called from its listeners.
//
// Achievement ids go to GOG Galaxy in GOG form ("." replaced by "_") in every call, unlocks
// included, and GOG Galaxy's unlock notices are matched against the records' GOG form, so an
// id with dots is one record however GOG Galaxy spells it back. The record map is keyed by the
// id as it came (from a script, or from a notice that matched no record).
//
// Invariants: records are never removed; retrieved, once set, stays set. Every exception a GOG
// Galaxy call throws is caught here and counts as a failed call.
//
// Lifetime: made and installed by ExternalPlatform_Gog once the library started; its listeners
// are unregistered and deleted by ShutdownListeners before it is destroyed. It must not outlive
// the library. Threads: main thread only; the listeners run inside ProcessData.
#pragma once

#include "CVPlatform.h"
#include "StoreClients.h"

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

// One achievement the manager knows: its id in GOG form and whether GOG Galaxy reports it
// unlocked.
struct GogAchievement {
    String mId;
    bool mbAchieved = false;

    static void DescribeMeta(MetaClassBuilder<GogAchievement>& meta);
};

class GogAchievementManager {
public:
    using AchievementMap = Map<String, GogAchievement>;

    // The rich-presence key every presence text goes under.
    static constexpr const char* kPresenceKey = "status";
    // The delay after a successful sign-in, and the least delay a retried failure doubles.
    static constexpr float kBaseRetryDelay = 1.0f;

    explicit GogAchievementManager(GogClientLibrary& library);
    ~GogAchievementManager();
    GogAchievementManager(const GogAchievementManager&) = delete;
    GogAchievementManager& operator=(const GogAchievementManager&) = delete;

    // The GOG form of an id: every "." replaced by "_".
    static String ToGogForm(const String& id);
    // The form scripts see: every "_" of a GOG-form id replaced by ".".
    static String ToScriptForm(const String& gogId);

    // Becomes ready to sign in at once: retry armed, no delay, nothing in flight.
    void Install();
    // Unregisters the listeners (when a registrar is there) and deletes them.
    void ShutdownListeners();

    GogAchievement& RegisterAchievement(const String& id);
    bool UnlockAchievement(const String& id);
    bool SetStatInt(const String& name, int32_t value);
    bool SetStatFloat(const String& name, float value);
    bool GetStatInt(const String& name, int32_t& value);
    bool GetStatFloat(const String& name, float& value);
    // Resets statistics and achievements on GOG Galaxy and clears every record; only with
    // achievementsToo, since GOG Galaxy resets both together.
    void ResetStats(bool achievementsToo);
    // Sets the presence key "status" to value; key is not used.
    void SetRichPresence(const String& key, const String& value);
    // Appends one row per record in key order, "id" in script form; nothing before retrieval.
    void PushAchievementTable(std::vector<CVPlatform::AchievementState>& table) const;
    // The user's GOG Galaxy id while signed in; 0 otherwise.
    uint64_t GetUserID();
    // Once per frame: store owed data, start a sign-in when due, pump the library, then add the
    // records the unlock notices asked for.
    void Update();

    bool IsRetrieved() const { return mbRetrieved; }
    bool IsSignedIn() const { return mbSignedIn; }
    bool IsSignInInFlight() const { return mbSignInInFlight; }
    bool IsRetryArmed() const { return mbRetryArmed; }
    bool IsStorePending() const { return mbStorePending; }
    float GetRetryDelay() const { return mRetryDelay; }
    const AchievementMap& GetAchievements() const { return mAchievements; }
    // Checks what the invariants above leave in the state: each record holds the GOG form of
    // the id it is filed under, no store is owed before retrieval, and the retry delay is not
    // negative.
    void Validate() const;

    // What the listeners report (the listeners are private wrappers that forward here).
    void OnStatsRetrieved(galaxy::api::GalaxyID userId);
    void OnStatsRetrieveFailed(galaxy::api::GalaxyID userId, int32_t reason);
    void OnStatsStored();
    void OnStatsStoreFailed(int32_t reason);
    void OnAchievementUnlocked(const char* name);
    void OnAuthSuccess();
    void OnAuthLost();
    void OnAuthFailure(int32_t reason);

private:
    class UserStatsReceivedListener;
    class StatStoreListener;
    class AchievementStoreListener;
    class AuthListener;

    // Reads one record's state when signed in; a read that throws or reports an error leaves
    // it as it was.
    void RefreshRecord(GogAchievement& record);
    void RefreshAllRecords();
    // The record whose GOG form is gogId, or null.
    GogAchievement* FindByGogForm(const String& gogId);
    void RequestStats();
    // Adds (or finds) the record of every waiting unlock notice and marks it achieved.
    void ApplyUnlockNotices();
    // True when the statistics interface answers and the data is there to act on.
    galaxy::api::IStats* ReadyStats();
    // The user's id. Without a user interface, or when GOG Galaxy throws or reports an error,
    // it throws: a call made for the user fails as a whole, rather than being made for the id 0.
    galaxy::api::GalaxyID UserId();
    double SecondsSinceLastAuthEvent() const;

    GogClientLibrary& mLibrary;
    AchievementMap mAchievements;
    bool mbRetrieved = false;
    std::unique_ptr<UserStatsReceivedListener> mpStatsListener;
    std::unique_ptr<StatStoreListener> mpStoreListener;
    std::unique_ptr<AchievementStoreListener> mpAchievementListener;
    std::unique_ptr<AuthListener> mpAuthListener;
    bool mbStorePending = false;
    bool mbRetryArmed = false;
    bool mbSignInInFlight = false;
    bool mbSignedIn = false;
    // Performance-counter ticks of the last authentication event (or of installation).
    uint64_t mLastAuthEvent = 0;
    // Seconds to wait after mLastAuthEvent before the next sign-in.
    float mRetryDelay = 0.0f;
    // Names (as GOG Galaxy reported them) of unlock notices that found no record, in order.
    std::vector<String> mUnlockNotices;
};

ENGINE_TYPE_NAME(GogAchievement);
