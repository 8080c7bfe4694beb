// The calls the store platform layer makes of the three store client libraries (Steam, GOG
// Galaxy, Rail), declared here as our own substitutes for their kits: the interfaces, result
// records, listener and event types the layer and its achievement managers use, each library
// as one object. A library object stands for the loaded library: PlatformStoreLibraries
// (PlatformServices.h) hands one out when the library is present, and destroying it frees the
// library. On Linux no library is ever present, so the engine only reaches these calls through
// test doubles.
//
// Interfaces a library returns (statistics, user, friends, factories ...) belong to it and live
// as long as it; a null interface counts as unavailable. Texts are UTF-8.
//
// Threads: main thread only. Each library delivers its callbacks, listener calls and events on
// the calling thread, inside its per-frame pump (RunCallbacks, ProcessData, RailFireEvents).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ----- Steam -----

namespace Steam {

// Result records of the three callbacks the achievement manager registers. The sizes are those
// the client library reports for each callback id.
struct UserStatsReceived_t {
    static constexpr int32_t kCallbackId = 1101;
    uint64_t mGameId = 0;
    int32_t miResult = 0;
    uint64_t mUserId = 0;
};
static_assert(sizeof(UserStatsReceived_t) == 24);

struct UserStatsStored_t {
    static constexpr int32_t kCallbackId = 1102;
    uint64_t mGameId = 0;
    int32_t miResult = 0;
};
static_assert(sizeof(UserStatsStored_t) == 16);

struct UserAchievementStored_t {
    static constexpr int32_t kCallbackId = 1103;
    static constexpr size_t kNameBytes = 128;
    uint64_t mGameId = 0;
    bool mbGroupAchievement = false;
    // Zero-terminated within the array when the library is well behaved; readers stop at the
    // array's end in any case.
    char mAchievementName[kNameBytes] = {};
    uint32_t mCurrentProgress = 0;
    uint32_t mMaxProgress = 0;
};
static_assert(sizeof(UserAchievementStored_t) == 152);

// Result codes the manager tests for.
constexpr int32_t kResultOK = 1;
constexpr int32_t kResultInvalidParam = 8;

// A callback the library calls inside RunCallbacks with a result record of its id. The library
// keeps the pointer from RegisterCallback to UnregisterCallback.
class CCallbackBase {
public:
    virtual ~CCallbackBase() = default;
    virtual int32_t GetCallbackId() const = 0;
    virtual size_t GetCallbackSizeBytes() const = 0;
    // result points at GetCallbackSizeBytes() bytes of the record of GetCallbackId().
    virtual void Run(const void* result) = 0;
};

class ISteamUserStats {
public:
    virtual ~ISteamUserStats() = default;
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual bool StoreStats() = 0;
};

class ISteamUser {
public:
    virtual ~ISteamUser() = default;
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
};

class ISteamFriends {
public:
    virtual ~ISteamFriends() = default;
    virtual bool SetRichPresence(const char* key, const char* value) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
};

class ISteamUtils {
public:
    virtual ~ISteamUtils() = default;
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
};

class ISteamApps {
public:
    virtual ~ISteamApps() = default;
    // The language the player chose for this game in the client (e.g. "english",
    // "brazilian"); the text belongs to the library and may be null.
    virtual const char* GetCurrentGameLanguage() = 0;
};

} // namespace Steam

// The loaded Steam client library.
class SteamClientLibrary {
public:
    virtual ~SteamClientLibrary() = default;
    virtual bool Init() = 0;
    virtual void RunCallbacks() = 0;
    virtual void SetMiniDumpComment(const char* comment) = 0;
    // Hands a crash to Steam's dump writer. Called on the crash handler's dump thread of a
    // crashed process: it must rely on no lock and no heap. crash points at the crash handler's
    // CrashInfo.
    virtual void WriteMiniDump(uint32_t crashCode, const void* crash, uint32_t buildNumber) = 0;
    virtual void RegisterCallback(Steam::CCallbackBase* callback, int32_t callbackId) = 0;
    virtual void UnregisterCallback(Steam::CCallbackBase* callback) = 0;
    virtual Steam::ISteamUserStats* SteamUserStats() = 0;
    virtual Steam::ISteamUser* SteamUser() = 0;
    virtual Steam::ISteamFriends* SteamFriends() = 0;
    virtual Steam::ISteamUtils* SteamUtils() = 0;
    virtual Steam::ISteamApps* SteamApps() = 0;
};

// ----- GOG Galaxy -----
// Any call of the GOG Galaxy library may throw; callers treat an exception as a failed call.

namespace galaxy::api {

using GalaxyID = uint64_t;
using ProductID = uint64_t;
// The product id that names the running game.
constexpr ProductID kRunningProduct = 0;

// Listener types the manager registers.
constexpr int32_t kListenerAuth = 7;
constexpr int32_t kListenerUserStatsAndAchievementsRetrieve = 12;
constexpr int32_t kListenerStatsAndAchievementsStore = 13;
constexpr int32_t kListenerAchievementChange = 14;

// The overlay state in which web pages can be shown.
constexpr int32_t kOverlayStateInitialized = 4;

class IGalaxyListener {
public:
    virtual ~IGalaxyListener() = default;
};

template <int32_t Type>
class GalaxyTypeAwareListener : public IGalaxyListener {
public:
    static constexpr int32_t kListenerType = Type;
};

class IUserStatsAndAchievementsRetrieveListener
    : public GalaxyTypeAwareListener<kListenerUserStatsAndAchievementsRetrieve> {
public:
    virtual void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID userId) = 0;
    virtual void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID userId, int32_t reason) = 0;
};

class IStatsAndAchievementsStoreListener
    : public GalaxyTypeAwareListener<kListenerStatsAndAchievementsStore> {
public:
    virtual void OnUserStatsAndAchievementsStoreSuccess() = 0;
    virtual void OnUserStatsAndAchievementsStoreFailure(int32_t reason) = 0;
};

class IAchievementChangeListener : public GalaxyTypeAwareListener<kListenerAchievementChange> {
public:
    virtual void OnAchievementUnlocked(const char* name) = 0;
};

class IAuthListener : public GalaxyTypeAwareListener<kListenerAuth> {
public:
    virtual void OnAuthSuccess() = 0;
    virtual void OnAuthFailure(int32_t reason) = 0;
    virtual void OnAuthLost() = 0;
};

class IListenerRegistrar {
public:
    virtual ~IListenerRegistrar() = default;
    virtual void Register(int32_t listenerType, IGalaxyListener* listener) = 0;
    virtual void Unregister(int32_t listenerType, IGalaxyListener* listener) = 0;
};

class IStats {
public:
    virtual ~IStats() = default;
    virtual void RequestUserStatsAndAchievements(GalaxyID userId) = 0;
    virtual void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, GalaxyID userId) = 0;
    virtual void SetAchievement(const char* name) = 0;
    virtual void SetStatInt(const char* name, int32_t value) = 0;
    virtual void SetStatFloat(const char* name, float value) = 0;
    virtual int32_t GetStatInt(const char* name, GalaxyID userId) = 0;
    virtual float GetStatFloat(const char* name, GalaxyID userId) = 0;
    virtual void ResetStatsAndAchievements() = 0;
    virtual void StoreStatsAndAchievements() = 0;
};

class IUser {
public:
    virtual ~IUser() = default;
    // Starts an asynchronous sign-in; the result reaches the registered authentication
    // listener (or the given one).
    virtual void SignInGalaxy(bool requireOnline, IAuthListener* listener) = 0;
    virtual GalaxyID GetGalaxyID() = 0;
};

class IFriends {
public:
    virtual ~IFriends() = default;
    virtual void SetRichPresence(const char* key, const char* value) = 0;
};

class IUtils {
public:
    virtual ~IUtils() = default;
    virtual int32_t GetOverlayState() = 0;
    virtual void ShowOverlayWithWebPage(const char* url) = 0;
};

class IApps {
public:
    virtual ~IApps() = default;
    // The language the player chose for the product in the client (e.g. "english",
    // "chinese (simplified)"); the text belongs to the library and may be null.
    virtual const char* GetCurrentGameLanguage(ProductID productId) = 0;
};

struct InitOptions {
    const char* mClientId = nullptr;
    const char* mClientSecret = nullptr;
    const char* mConfigFilePath = nullptr;
    void* mpAllocator = nullptr;
    const char* mStoragePath = nullptr;
};

} // namespace galaxy::api

// The loaded GOG Galaxy client library.
class GogClientLibrary {
public:
    virtual ~GogClientLibrary() = default;
    virtual void Init(const galaxy::api::InitOptions& options) = 0;
    // True when the library's error record holds an error of the last call.
    virtual bool HasError() = 0;
    virtual void ProcessData() = 0;
    virtual galaxy::api::IStats* Stats() = 0;
    virtual galaxy::api::IUser* User() = 0;
    virtual galaxy::api::IFriends* Friends() = 0;
    virtual galaxy::api::IUtils* Utils() = 0;
    virtual galaxy::api::IApps* Apps() = 0;
    virtual galaxy::api::IListenerRegistrar* ListenerRegistrar() = 0;
};

// ----- Rail -----

namespace rail {

// 0 is success; every other value is a refusal.
using RailResult = int32_t;
constexpr RailResult kSuccess = 0;
using RailID = uint64_t;
using RailString = std::string;

constexpr int32_t kRailEventStatsPlayerStatsReceived = 2001;
constexpr int32_t kRailEventAchievementPlayerAchievementReceived = 2101;
constexpr int32_t kRailEventAchievementPlayerAchievementStored = 2102;

struct EventBase {
    int32_t miResult = 0;
};

class IRailEvent {
public:
    virtual ~IRailEvent() = default;
    virtual void OnRailEvent(int32_t eventId, EventBase* data) = 0;
};

class IRailPlayerAchievement {
public:
    virtual ~IRailPlayerAchievement() = default;
    virtual RailResult AsyncRequestAchievement(const RailString& userData) = 0;
    virtual RailResult HasAchieved(const RailString& name, bool* achieved) = 0;
    virtual RailResult MakeAchievement(const RailString& name) = 0;
    virtual RailResult CancelAchievement(const RailString& name) = 0;
    virtual RailResult AsyncStoreAchievement(const RailString& userData) = 0;
};

class IRailPlayerStats {
public:
    virtual ~IRailPlayerStats() = default;
    virtual RailResult AsyncRequestStats(const RailString& userData) = 0;
    virtual RailResult SetValue(const RailString& name, int32_t value) = 0;
    virtual RailResult SetValue(const RailString& name, double value) = 0;
    virtual RailResult GetValue(const RailString& name, int32_t* value) = 0;
    virtual RailResult GetValue(const RailString& name, double* value) = 0;
    virtual RailResult ResetAllStats() = 0;
    virtual RailResult AsyncStoreStats(const RailString& userData) = 0;
};

class IRailAchievementHelper {
public:
    virtual ~IRailAchievementHelper() = default;
    // The object belongs to the library.
    virtual IRailPlayerAchievement* CreatePlayerAchievement(RailID player) = 0;
};

class IRailStatisticHelper {
public:
    virtual ~IRailStatisticHelper() = default;
    // The object belongs to the library.
    virtual IRailPlayerStats* CreatePlayerStats(RailID player) = 0;
};

class IRailBrowserHelper {
public:
    virtual ~IRailBrowserHelper() = default;
    virtual RailResult NavigateWebPage(const RailString& url, bool newTab) = 0;
};

class IRailFactory {
public:
    virtual ~IRailFactory() = default;
    virtual IRailAchievementHelper* RailAchievementHelper() = 0;
    virtual IRailStatisticHelper* RailStatisticHelper() = 0;
    virtual IRailBrowserHelper* RailBrowserHelper() = 0;
};

} // namespace rail

// The loaded Rail client library. Its entry points are found by name: callers ask
// HasEntryPoint before each call, and call an entry point only when it is there.
class RailClientLibrary {
public:
    static constexpr const char* kInitialize = "RailInitialize";
    static constexpr const char* kFinalize = "RailFinalize";
    static constexpr const char* kFireEvents = "RailFireEvents";
    static constexpr const char* kFactory = "RailFactory";
    static constexpr const char* kRegisterEvent = "RailRegisterEvent";
    static constexpr const char* kUnregisterEvent = "RailUnregisterEvent";

    virtual ~RailClientLibrary() = default;
    virtual bool HasEntryPoint(const char* name) = 0;
    virtual bool RailInitialize() = 0;
    virtual void RailFinalize() = 0;
    virtual void RailFireEvents() = 0;
    virtual rail::IRailFactory* RailFactory() = 0;
    virtual rail::RailResult RailRegisterEvent(int32_t eventId, rail::IRailEvent* handler) = 0;
    virtual rail::RailResult RailUnregisterEvent(int32_t eventId, rail::IRailEvent* handler) = 0;
};
