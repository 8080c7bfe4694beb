// Test doubles of the three store client libraries (Platform/Interface/StoreClients.h) and of
// the store-library service that hands them out. Each library's state (what it holds, how it
// answers, what it was asked) lives in a Fake<Store> record owned by the test, so it outlives the
// library object the engine loads and frees; the library objects are thin views of it.
//
// Every call is written to one shared log as "<store>.<call>[ <arguments>]", so a test reads
// the order of calls across the three stores. Answers:
// - a call named in Fake<Store>::mRefused answers its failure (false, or Rail result 1, or sets
//   GOG Galaxy's error record); Answer(call, success) queues single answers that win over
//   that, first in first out;
// - a GOG Galaxy call named in FakeGog::mThrowing throws;
// - an interface named in Fake<Store>::mMissing (e.g. "SteamUserStats", "Stats", "RailFactory")
//   answers null, and a Rail entry point named there is not found.
// - Steam and GOG Galaxy report mGameLanguage as the game's language ("english" unless the test
//   sets another).
// Callbacks, listener calls and events are queued by the test (Post...) and delivered inside the
// library's pump (RunCallbacks, ProcessData, RailFireEvents), to what is registered then; the
// calls made from inside them are kept apart as well (mCallsInsideDelivery).
#pragma once

#include "PlatformServices.h"
#include "StoreClients.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fake_store {

// What every fake shares: the call log and the answer rules.
class FakeBase {
public:
    // The log is held by reference, so it must outlive the fake. The store name becomes the prefix
    // of each entry this fake writes.
    FakeBase(std::vector<std::string>& log, const char* store) : mLog(log), mStore(store) {}

    // Holds bare call names, without store or arguments, so "SetStat" refuses the int and the
    // float overload alike. It is consulted at each answer, so a test may change it between calls.
    std::set<std::string> mRefused;
    std::set<std::string> mMissing;
    // Raised by the library object's constructor and miFrees by its destructor, so the two are
    // equal when no library object is alive.
    int32_t miLoads = 0;
    int32_t miFrees = 0;

    // Queues one answer of call (true: success).
    void Answer(const std::string& call, bool success) { mAnswers[call].push_back(success); }

    // With store "steam", call "SetStat" and arguments "kills int 3" the log gets "steam.SetStat
    // kills int 3", while mCallsInsideDelivery gets the same text without "steam.".
    void Record(const std::string& call, const std::string& arguments = std::string()) {
        mLog.push_back(mStore + "." + call + (arguments.empty() ? std::string() : " " + arguments));
        if (miDelivering > 0) {
            mCallsInsideDelivery.push_back(call + (arguments.empty() ? std::string() : " " + arguments));
        }
    }
    // Calls made while the pump delivered callbacks, listener calls or events (that is, from
    // inside them), in order.
    std::vector<std::string> mCallsInsideDelivery;
    // Takes one queued answer off the front if there is one, so it must run once per simulated
    // call. With "StoreStats" refused and the answers false, true queued, three calls give false,
    // true, and then false again from mRefused.
    bool Succeeds(const std::string& call) {
        auto found = mAnswers.find(call);
        if (found != mAnswers.end() && !found->second.empty()) {
            const bool success = found->second.front();
            found->second.pop_front();
            return success;
        }
        // Reached when no answer was queued or all of them are used up; a call that is not refused
        // succeeds by default.
        return mRefused.count(call) == 0;
    }
    bool Missing(const std::string& name) const { return mMissing.count(name) != 0; }
    // The calls of this store in the log, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const std::string& entry : mLog) {
            // The dot is part of the prefix, so entries such as "load steam", written by the
            // service and not by a store, are left out.
            if (entry.compare(0, mStore.size() + 1, mStore + ".") == 0) {
                calls.push_back(entry.substr(mStore.size() + 1));
            }
        }
        return calls;
    }
    // Compares the whole entry, arguments included: Count("StoreStats") finds those calls, but
    // Count("SetStat") finds nothing, because its entries read like "SetStat kills int 3".
    int32_t Count(const std::string& call) const {
        const std::vector<std::string> calls = Calls();
        return static_cast<int32_t>(std::count(calls.begin(), calls.end(), call));
    }

protected:
    // Runs what the pump delivers, counting the calls made from inside.
    void Deliver(std::vector<std::function<void()>>& pending) {
        std::vector<std::function<void()>> delivered;
        // Emptying the queue before the walk means that whatever a callback posts lands in pending
        // and waits for the next pump, and the walked vector cannot be reallocated under the loop.
        delivered.swap(pending);
        // A counter, not a flag: if a callback pumps again, the inner Deliver drops it from 2 to 1
        // and later calls of the outer delivery are still counted as inside.
        ++miDelivering;
        for (auto& deliver : delivered) {
            deliver();
        }
        --miDelivering;
    }

private:
    std::vector<std::string>& mLog;
    const std::string mStore;
    int32_t miDelivering = 0;
    // One first-in, first-out queue per call name. A queue that runs empty stays in the map, which
    // is why Succeeds also tests for empty.
    std::map<std::string, std::deque<bool>> mAnswers;
};

// ----- Steam -----

class FakeSteam : public FakeBase,
                  Steam::ISteamUserStats,
                  Steam::ISteamUser,
                  Steam::ISteamFriends,
                  Steam::ISteamUtils,
                  Steam::ISteamApps {
public:
    explicit FakeSteam(std::vector<std::string>& log) : FakeBase(log, "steam") {}

    // State the test sets and reads.
    std::map<std::string, bool> mAchievements;
    // Int and float stats live in separate maps, so a name set as int is not found by the float
    // GetStat.
    std::map<std::string, int32_t> mIntStats;
    std::map<std::string, float> mFloatStats;
    std::map<std::string, std::string> mPresence;
    std::string mMiniDumpComment;
    // Wider than 24 bits, so the app id and the value of GameId() differ: 0x1234567 against
    // 0x234567.
    uint32_t mAppId = 0x1234567;
    bool mbLoggedOn = true;
    bool mbOverlayEnabled = true;
    uint64_t mSteamId = 76561198000000001ull;
    std::string mGameLanguage = "english";
    // Kept in registration order. The same callback can appear more than once, under different
    // ids.
    std::vector<std::pair<Steam::CCallbackBase*, int32_t>> mCallbacks;

    // Queues a result record for the next RunCallbacks.
    template <typename Result>
    void Post(const Result& result) {
        // The record is captured by value, so the caller's copy may go away before the pump. The
        // callback gets a pointer to the queued copy, which lives only for that delivery.
        mPending.push_back([this, result] {
            // Copied first: a callback may unregister others while the list is walked.
            const auto callbacks = mCallbacks;
            // Walks those registered when this record is delivered; a callback registered by one
            // of them first sees the next record.
            for (const auto& [callback, id] : callbacks) {
                // Id and record size must both agree. A callback registered under the right id but
                // reporting another size is passed over silently, so a test sees no delivery at
                // all.
                if (id == Result::kCallbackId && callback->GetCallbackSizeBytes() == sizeof(Result)) {
                    callback->Run(&result);
                }
            }
        });
    }
    // The game id results carry for this app.
    uint64_t GameId() const { return mAppId & 0xFFFFFF; }
    // A stored-achievement record for name.
    Steam::UserAchievementStored_t Stored(const char* name, uint32_t current = 0, uint32_t max = 0) const {
        Steam::UserAchievementStored_t result;
        result.mGameId = GameId();
        std::strncpy(result.mAchievementName, name, sizeof(result.mAchievementName));
        result.mCurrentProgress = current;
        result.mMaxProgress = max;
        return result;
    }

    // The library's calls.
    bool Init() {
        Record("Init");
        return Succeeds("Init");
    }
    // Logged before delivery starts, so the pump's own entry does not appear among the calls made
    // inside it.
    void RunCallbacks() {
        Record("RunCallbacks");
        Deliver(mPending);
    }
    void SetMiniDumpComment(const char* comment) {
        Record("SetMiniDumpComment");
        mMiniDumpComment = comment;
    }
    void WriteMiniDump(uint32_t crashCode, uint32_t buildNumber) {
        Record("WriteMiniDump", std::to_string(crashCode) + " " + std::to_string(buildNumber));
    }
    void RegisterCallback(Steam::CCallbackBase* callback, int32_t id) {
        Record("RegisterCallback", std::to_string(id));
        mCallbacks.emplace_back(callback, id);
    }
    void UnregisterCallback(Steam::CCallbackBase* callback) {
        // Finds the first entry of this callback only; one registered under two ids needs two
        // calls to disappear.
        auto found = std::find_if(mCallbacks.begin(), mCallbacks.end(),
                                  [callback](const auto& entry) { return entry.first == callback; });
        // The id is not an argument of this call, so it is taken from the registration before the
        // entry is erased. An unknown callback is logged as "?" and changes nothing.
        Record("UnregisterCallback", found != mCallbacks.end() ? std::to_string(found->second) : "?");
        if (found != mCallbacks.end()) {
            mCallbacks.erase(found);
        }
    }
    // The fake implements the interfaces itself and hands out its own address. Missing is asked at
    // each call, so an interface can vanish midway through a test; these getters are not logged.
    Steam::ISteamUserStats* SteamUserStats() { return Missing("SteamUserStats") ? nullptr : this; }
    Steam::ISteamUser* SteamUser() { return Missing("SteamUser") ? nullptr : this; }
    Steam::ISteamFriends* SteamFriends() { return Missing("SteamFriends") ? nullptr : this; }
    Steam::ISteamUtils* SteamUtils() { return Missing("SteamUtils") ? nullptr : this; }
    Steam::ISteamApps* SteamApps() { return Missing("SteamApps") ? nullptr : this; }

private:
    // From here on the overrides are private, as are the interface bases, so a test reaches them
    // only through the pointers handed out above.
    bool RequestCurrentStats() override {
        Record("RequestCurrentStats");
        return Succeeds("RequestCurrentStats");
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        Record("GetAchievement", name);
        auto found = mAchievements.find(name);
        // A name absent from the map fails first, and the short circuit then leaves any queued
        // answer unused for a later call. To make a locked achievement readable, the test must
        // enter it with false.
        if (found == mAchievements.end() || !Succeeds("GetAchievement")) {
            return false;
        }
        *achieved = found->second;
        return true;
    }
    bool SetAchievement(const char* name) override {
        Record("SetAchievement", name);
        if (!Succeeds("SetAchievement")) {
            return false;
        }
        // Takes effect at once, without waiting for StoreStats, and adds the name if it was
        // absent.
        mAchievements[name] = true;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override {
        // The type word tells the overloads apart in the log: value 3 gives "kills int 3", while
        // the float overload writes six decimals, such as "kills float 3.000000".
        Record("SetStat", std::string(name) + " int " + std::to_string(value));
        if (!Succeeds("SetStat")) {
            return false;
        }
        mIntStats[name] = value;
        return true;
    }
    bool SetStat(const char* name, float value) override {
        Record("SetStat", std::string(name) + " float " + std::to_string(value));
        if (!Succeeds("SetStat")) {
            return false;
        }
        mFloatStats[name] = value;
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override {
        Record("GetStat", std::string(name) + " int");
        auto found = mIntStats.find(name);
        // As in GetAchievement, an unknown name fails without using up a queued answer, and the
        // output is left untouched on failure.
        if (found == mIntStats.end() || !Succeeds("GetStat")) {
            return false;
        }
        *value = found->second;
        return true;
    }
    bool GetStat(const char* name, float* value) override {
        Record("GetStat", std::string(name) + " float");
        auto found = mFloatStats.find(name);
        if (found == mFloatStats.end() || !Succeeds("GetStat")) {
            return false;
        }
        *value = found->second;
        return true;
    }
    // Only logs and answers; the achievement and stat maps keep their contents even on success. A
    // test checks the log entry, not the maps.
    bool ResetAllStats(bool achievementsToo) override {
        Record("ResetAllStats", achievementsToo ? "true" : "false");
        return Succeeds("ResetAllStats");
    }
    bool StoreStats() override {
        Record("StoreStats");
        return Succeeds("StoreStats");
    }
    // Read straight from the test's field and not logged, as are GetAppID and IsOverlayEnabled
    // below, so polling them does not show up in the call order.
    bool BLoggedOn() override { return mbLoggedOn; }
    uint64_t GetSteamID() override {
        Record("GetSteamID");
        return mSteamId;
    }
    // Does not consult the answer rules: refusing "SetRichPresence" or queuing answers for it has
    // no effect here.
    bool SetRichPresence(const char* key, const char* value) override {
        Record("SetRichPresence", std::string(key) + "=" + value);
        mPresence[key] = value;
        return true;
    }
    void ActivateGameOverlay(const char* dialog) override { Record("ActivateGameOverlay", dialog); }
    void ActivateGameOverlayToWebPage(const char* url) override {
        Record("ActivateGameOverlayToWebPage", url);
    }
    uint32_t GetAppID() override { return mAppId; }
    bool IsOverlayEnabled() override { return mbOverlayEnabled; }
    const char* GetCurrentGameLanguage() override {
        Record("GetCurrentGameLanguage");
        // Points into the test's string, so the pointer holds only until mGameLanguage is changed.
        return mGameLanguage.c_str();
    }

    std::vector<std::function<void()>> mPending;
};

// Holds no state but the reference: loading a second library after freeing the first finds the
// same stats, callbacks and queued records.
class FakeSteamLibrary final : public SteamClientLibrary {
public:
    explicit FakeSteamLibrary(FakeSteam& fake) : mFake(fake) { ++mFake.miLoads; }
    ~FakeSteamLibrary() override {
        ++mFake.miFrees;
        // Puts "steam.Free" in the shared log, so a test can check what was done before the
        // library went away.
        mFake.Record("Free");
    }
    bool Init() override { return mFake.Init(); }
    void RunCallbacks() override { mFake.RunCallbacks(); }
    void SetMiniDumpComment(const char* comment) override { mFake.SetMiniDumpComment(comment); }
    // The middle pointer is dropped, so a test can check only the crash code and the build number.
    void WriteMiniDump(uint32_t crashCode, const void*, uint32_t buildNumber) override {
        mFake.WriteMiniDump(crashCode, buildNumber);
    }
    void RegisterCallback(Steam::CCallbackBase* callback, int32_t id) override {
        mFake.RegisterCallback(callback, id);
    }
    void UnregisterCallback(Steam::CCallbackBase* callback) override { mFake.UnregisterCallback(callback); }
    Steam::ISteamUserStats* SteamUserStats() override { return mFake.SteamUserStats(); }
    Steam::ISteamUser* SteamUser() override { return mFake.SteamUser(); }
    Steam::ISteamFriends* SteamFriends() override { return mFake.SteamFriends(); }
    Steam::ISteamUtils* SteamUtils() override { return mFake.SteamUtils(); }
    Steam::ISteamApps* SteamApps() override { return mFake.SteamApps(); }

private:
    FakeSteam& mFake;
};

// ----- GOG Galaxy -----

class FakeGog : public FakeBase,
                galaxy::api::IStats,
                galaxy::api::IUser,
                galaxy::api::IFriends,
                galaxy::api::IUtils,
                galaxy::api::IApps,
                galaxy::api::IListenerRegistrar {
public:
    explicit FakeGog(std::vector<std::string>& log) : FakeBase(log, "gog") {}

    // Matched against the names that go through Call. The interface getters, HasError and
    // GetOverlayState do not pass there and so cannot be made to throw.
    std::set<std::string> mThrowing;
    std::map<std::string, bool> mAchievements;
    std::map<std::string, int32_t> mIntStats;
    std::map<std::string, float> mFloatStats;
    std::map<std::string, std::string> mPresence;
    std::string mClientId;
    std::string mClientSecret;
    std::string mConfigFilePath;
    int32_t miOverlayState = galaxy::api::kOverlayStateInitialized;
    galaxy::api::GalaxyID mUserId = 0x0100000012345678ull;
    std::string mGameLanguage = "english";
    // One listener per type: a second Register of the same type replaces the first, unlike Steam's
    // list of callbacks.
    std::map<int32_t, galaxy::api::IGalaxyListener*> mListeners;

    // Queues a call of the listener of Listener's type for the next ProcessData.
    template <typename Listener>
    void Post(std::function<void(Listener&)> call) {
        // The listener is looked up at delivery, not when the test posts. One registered in
        // between receives the call; with none registered the call is dropped without a trace.
        mPending.push_back([this, call] {
            auto found = mListeners.find(Listener::kListenerType);
            if (found != mListeners.end()) {
                // The map holds base pointers, so the cast recovers the listener type. The object
                // registered under this type must implement Listener.
                call(*dynamic_cast<Listener*>(found->second));
            }
        });
    }
    void PostAuthSuccess() {
        Post<galaxy::api::IAuthListener>([](auto& listener) { listener.OnAuthSuccess(); });
    }
    void PostAuthFailure(int32_t reason) {
        Post<galaxy::api::IAuthListener>([reason](auto& listener) { listener.OnAuthFailure(reason); });
    }
    void PostAuthLost() {
        Post<galaxy::api::IAuthListener>([](auto& listener) { listener.OnAuthLost(); });
    }
    void PostRetrieved() {
        // The user id is read when the call is delivered, so a change of mUserId after posting is
        // seen by the listener.
        Post<galaxy::api::IUserStatsAndAchievementsRetrieveListener>(
            [this](auto& listener) { listener.OnUserStatsAndAchievementsRetrieveSuccess(mUserId); });
    }
    void PostStoreFailed() {
        Post<galaxy::api::IStatsAndAchievementsStoreListener>(
            [](auto& listener) { listener.OnUserStatsAndAchievementsStoreFailure(1); });
    }
    // The name is copied into the queued call, so the pointer the listener gets is good during
    // delivery. mAchievements is not changed; a test that needs both sets it too.
    void PostUnlocked(const std::string& name) {
        Post<galaxy::api::IAchievementChangeListener>(
            [name](auto& listener) { listener.OnAchievementUnlocked(name.c_str()); });
    }

    // The library's calls.
    void Init(const galaxy::api::InitOptions& options) {
        // A throw here leaves the three strings as they were, whereas an error answer still lets
        // them be filled.
        Call("Init");
        // Null options are kept as empty strings, so a test cannot tell null from empty. The
        // copies stay readable after the options are gone.
        mClientId = options.mClientId != nullptr ? options.mClientId : "";
        mClientSecret = options.mClientSecret != nullptr ? options.mClientSecret : "";
        mConfigFilePath = options.mConfigFilePath != nullptr ? options.mConfigFilePath : "";
    }
    // Tells the outcome of the latest call that went through Call, so it must be read before the
    // next one overwrites it.
    bool HasError() const { return mbError; }
    void ProcessData() {
        // If this throws, the queue is untouched and is delivered by a later pump. Otherwise calls
        // made by the listeners reset the error record, so HasError afterwards speaks of the last
        // of them.
        Call("ProcessData");
        Deliver(mPending);
    }
    galaxy::api::IStats* Stats() { return Missing("Stats") ? nullptr : this; }
    galaxy::api::IUser* User() { return Missing("User") ? nullptr : this; }
    galaxy::api::IFriends* Friends() { return Missing("Friends") ? nullptr : this; }
    galaxy::api::IUtils* Utils() { return Missing("Utils") ? nullptr : this; }
    galaxy::api::IApps* Apps() { return Missing("Apps") ? nullptr : this; }
    galaxy::api::IListenerRegistrar* ListenerRegistrar() {
        return Missing("ListenerRegistrar") ? nullptr : this;
    }

private:
    // Logs the call, throws when asked to and sets the error record from the answer rules.
    void Call(const std::string& call, const std::string& arguments = std::string()) {
        Record(call, arguments);
        // Cleared before the throw, so after an exception HasError answers false: a call reports
        // either by exception or by error record, not both.
        mbError = false;
        // Tested before Succeeds, so a call that throws does not use up a queued answer.
        if (mThrowing.count(call) != 0) {
            throw std::runtime_error("gog " + call);
        }
        mbError = !Succeeds(call);
    }

    void Register(int32_t type, galaxy::api::IGalaxyListener* listener) override {
        Call("Register", std::to_string(type));
        // Stored even when the error record is set; only a throw prevents it.
        mListeners[type] = listener;
    }
    void Unregister(int32_t type, galaxy::api::IGalaxyListener* listener) override {
        Call("Unregister", std::to_string(type));
        // A listener that a later Register has replaced does not remove its successor.
        if (mListeners[type] == listener) {
            mListeners.erase(type);
        }
    }
    void RequestUserStatsAndAchievements(galaxy::api::GalaxyID userId) override {
        Call("RequestUserStatsAndAchievements", std::to_string(userId));
    }
    void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime,
                        galaxy::api::GalaxyID) override {
        Call("GetAchievement", name);
        // Filled in even when the error record is set, so only HasError reveals a refused read. An
        // unknown name reads as locked and is added to the map.
        unlocked = mAchievements[name];
        // A fixed nonzero time marks an unlocked achievement; a locked one gets 0.
        unlockTime = unlocked ? 1000 : 0;
    }
    void SetAchievement(const char* name) override {
        Call("SetAchievement", name);
        // Call has just set mbError for this very call, so a refused set leaves the map as it was.
        if (!mbError) {
            mAchievements[name] = true;
        }
    }
    void SetStatInt(const char* name, int32_t value) override {
        Call("SetStatInt", std::string(name) + " " + std::to_string(value));
        if (!mbError) {
            mIntStats[name] = value;
        }
    }
    void SetStatFloat(const char* name, float value) override {
        Call("SetStatFloat", std::string(name) + " " + std::to_string(value));
        if (!mbError) {
            mFloatStats[name] = value;
        }
    }
    int32_t GetStatInt(const char* name, galaxy::api::GalaxyID) override {
        Call("GetStatInt", name);
        // Returns the stored value even with the error record set, and 0 for an unknown name, so a
        // plain 0 does not show whether the read failed.
        return mIntStats[name];
    }
    float GetStatFloat(const char* name, galaxy::api::GalaxyID) override {
        Call("GetStatFloat", name);
        return mFloatStats[name];
    }
    // Only logged and answered; the maps keep their contents, as with Steam's ResetAllStats.
    void ResetStatsAndAchievements() override { Call("ResetStatsAndAchievements"); }
    void StoreStatsAndAchievements() override { Call("StoreStatsAndAchievements"); }
    void SignInGalaxy(bool requireOnline, galaxy::api::IAuthListener* listener) override {
        // The listener passed in is logged, as in "SignInGalaxy true listener", but not stored.
        // Posted sign-in results reach only a listener registered through Register.
        Call("SignInGalaxy",
             std::string(requireOnline ? "true" : "false") + (listener != nullptr ? " listener" : ""));
    }
    galaxy::api::GalaxyID GetGalaxyID() override {
        Call("GetGalaxyID");
        return mUserId;
    }
    void SetRichPresence(const char* key, const char* value) override {
        Call("SetRichPresence", std::string(key) + "=" + value);
        // Unlike the stat setters this stores the value even when the error record is set.
        mPresence[key] = value;
    }
    // Neither logged nor passed through Call, so asking for the state leaves the error record of
    // the previous call intact.
    int32_t GetOverlayState() override { return miOverlayState; }
    void ShowOverlayWithWebPage(const char* url) override { Call("ShowOverlayWithWebPage", url); }
    const char* GetCurrentGameLanguage(galaxy::api::ProductID productId) override {
        Call("GetCurrentGameLanguage", std::to_string(productId));
        return mGameLanguage.c_str();
    }

    bool mbError = false;
    std::vector<std::function<void()>> mPending;
};

// Forwards to the FakeGog record, so the error record and the registered listeners belong to the
// fake and survive this object.
class FakeGogLibrary final : public GogClientLibrary {
public:
    explicit FakeGogLibrary(FakeGog& fake) : mFake(fake) { ++mFake.miLoads; }
    ~FakeGogLibrary() override {
        ++mFake.miFrees;
        mFake.Record("Free");
    }
    void Init(const galaxy::api::InitOptions& options) override { mFake.Init(options); }
    bool HasError() override { return mFake.HasError(); }
    void ProcessData() override { mFake.ProcessData(); }
    galaxy::api::IStats* Stats() override { return mFake.Stats(); }
    galaxy::api::IUser* User() override { return mFake.User(); }
    galaxy::api::IFriends* Friends() override { return mFake.Friends(); }
    galaxy::api::IUtils* Utils() override { return mFake.Utils(); }
    galaxy::api::IApps* Apps() override { return mFake.Apps(); }
    galaxy::api::IListenerRegistrar* ListenerRegistrar() override { return mFake.ListenerRegistrar(); }

private:
    FakeGog& mFake;
};

// ----- Rail -----

class FakeRail : public FakeBase,
                 rail::IRailFactory,
                 rail::IRailAchievementHelper,
                 rail::IRailStatisticHelper,
                 rail::IRailBrowserHelper,
                 rail::IRailPlayerAchievement,
                 rail::IRailPlayerStats {
public:
    explicit FakeRail(std::vector<std::string>& log) : FakeBase(log, "rail") {}

    std::map<std::string, bool> mAchievements;
    std::map<std::string, int32_t> mIntStats;
    std::map<std::string, double> mDoubleStats;
    // Pairs of event id and handler in registration order; one handler may stand in several pairs.
    std::vector<std::pair<int32_t, rail::IRailEvent*>> mHandlers;

    // Queues an event for the next RailFireEvents.
    void PostEvent(int32_t eventId) {
        mPending.push_back([this, eventId] {
            // A copy, so a handler may unregister itself or others during the walk without
            // disturbing the loop.
            const auto handlers = mHandlers;
            // Handlers get a bare EventBase with nothing filled in here, valid only during the
            // call; the event id argument is what tells events apart.
            rail::EventBase data;
            for (const auto& [id, handler] : handlers) {
                if (id == eventId) {
                    handler->OnRailEvent(eventId, &data);
                }
            }
        });
    }

    // The library's calls.
    bool HasEntryPoint(const char* name) const { return !Missing(name); }
    bool RailInitialize() {
        Record("RailInitialize");
        return Succeeds("RailInitialize");
    }
    void RailFinalize() { Record("RailFinalize"); }
    void RailFireEvents() {
        Record("RailFireEvents");
        Deliver(mPending);
    }
    rail::IRailFactory* RailFactory() {
        Record("RailFactory");
        // The key looked up here is "Factory". "RailFactory" in mMissing is instead what
        // HasEntryPoint finds when asked for the entry point of that name.
        return Missing("Factory") ? nullptr : this;
    }
    // Succeeds whatever the answer rules say, as does RailUnregisterEvent; refusing either name
    // changes nothing.
    rail::RailResult RailRegisterEvent(int32_t eventId, rail::IRailEvent* handler) {
        Record("RailRegisterEvent", std::to_string(eventId));
        mHandlers.emplace_back(eventId, handler);
        return rail::kSuccess;
    }
    rail::RailResult RailUnregisterEvent(int32_t eventId, rail::IRailEvent* handler) {
        Record("RailUnregisterEvent", std::to_string(eventId));
        // Id and handler must both match, so a handler registered for two events keeps the other
        // one. A pair that is not found is still answered with success.
        auto found = std::find(mHandlers.begin(), mHandlers.end(), std::make_pair(eventId, handler));
        if (found != mHandlers.end()) {
            mHandlers.erase(found);
        }
        return rail::kSuccess;
    }

private:
    // Turns the yes or no of Succeeds into a Rail result. It uses up a queued answer, so each
    // method calls it once.
    rail::RailResult Result(const std::string& call) { return Succeeds(call) ? rail::kSuccess : 1; }

    rail::IRailAchievementHelper* RailAchievementHelper() override {
        return Missing("RailAchievementHelper") ? nullptr : this;
    }
    rail::IRailStatisticHelper* RailStatisticHelper() override {
        return Missing("RailStatisticHelper") ? nullptr : this;
    }
    rail::IRailBrowserHelper* RailBrowserHelper() override {
        return Missing("RailBrowserHelper") ? nullptr : this;
    }
    rail::IRailPlayerAchievement* CreatePlayerAchievement(rail::RailID player) override {
        Record("CreatePlayerAchievement", std::to_string(player));
        // The same object comes back for any player, so achievements are shared between player
        // ids; only the log shows which id was asked for. The key is "PlayerAchievement", without
        // "Create".
        return Missing("PlayerAchievement") ? nullptr : this;
    }
    rail::IRailPlayerStats* CreatePlayerStats(rail::RailID player) override {
        Record("CreatePlayerStats", std::to_string(player));
        return Missing("PlayerStats") ? nullptr : this;
    }
    rail::RailResult NavigateWebPage(const rail::RailString& url, bool newTab) override {
        // The flag is logged as a word after the address: " new" for a new tab, " same" otherwise.
        Record("NavigateWebPage", url + (newTab ? " new" : " same"));
        return Result("NavigateWebPage");
    }
    // Only the start of the request is answered. No event follows by itself; the test queues the
    // completion with PostEvent. The string argument is not logged.
    rail::RailResult AsyncRequestAchievement(const rail::RailString&) override {
        Record("AsyncRequestAchievement");
        return Result("AsyncRequestAchievement");
    }
    rail::RailResult HasAchieved(const rail::RailString& name, bool* achieved) override {
        Record("HasAchieved", name);
        *achieved = mAchievements[name];
        // The output has already been written by now, so a refused call still hands back the
        // stored state, with false for an unknown name.
        return Result("HasAchieved");
    }
    // Does not touch mAchievements, unlike the Steam and GOG Galaxy fakes: HasAchieved goes on
    // answering what the test put in the map.
    rail::RailResult MakeAchievement(const rail::RailString& name) override {
        Record("MakeAchievement", name);
        return Result("MakeAchievement");
    }
    rail::RailResult CancelAchievement(const rail::RailString& name) override {
        Record("CancelAchievement", name);
        return Result("CancelAchievement");
    }
    rail::RailResult AsyncStoreAchievement(const rail::RailString&) override {
        Record("AsyncStoreAchievement");
        return Result("AsyncStoreAchievement");
    }
    rail::RailResult AsyncRequestStats(const rail::RailString&) override {
        Record("AsyncRequestStats");
        return Result("AsyncRequestStats");
    }
    rail::RailResult SetValue(const rail::RailString& name, int32_t value) override {
        Record("SetValue", name + " int " + std::to_string(value));
        // Kept in a variable because asking twice would take two queued answers; the same result
        // decides the store and is returned.
        const rail::RailResult result = Result("SetValue");
        if (result == rail::kSuccess) {
            mIntStats[name] = value;
        }
        return result;
    }
    // Doubles go to a map of their own, so a value set here is not seen by the int GetValue, which
    // reads 0 for it.
    rail::RailResult SetValue(const rail::RailString& name, double value) override {
        Record("SetValue", name + " double " + std::to_string(value));
        const rail::RailResult result = Result("SetValue");
        if (result == rail::kSuccess) {
            mDoubleStats[name] = value;
        }
        return result;
    }
    rail::RailResult GetValue(const rail::RailString& name, int32_t* value) override {
        Record("GetValue", name + " int");
        *value = mIntStats[name];
        // As with HasAchieved, the value is written before the answer is decided, so only the
        // result tells a refused read from a stored 0.
        return Result("GetValue");
    }
    rail::RailResult GetValue(const rail::RailString& name, double* value) override {
        Record("GetValue", name + " double");
        *value = mDoubleStats[name];
        return Result("GetValue");
    }
    // Leaves the int and double maps as they are; only the log and the result show the reset.
    rail::RailResult ResetAllStats() override {
        Record("ResetAllStats");
        return Result("ResetAllStats");
    }
    rail::RailResult AsyncStoreStats(const rail::RailString&) override {
        Record("AsyncStoreStats");
        return Result("AsyncStoreStats");
    }

    std::vector<std::function<void()>> mPending;
};

class FakeRailLibrary final : public RailClientLibrary {
public:
    explicit FakeRailLibrary(FakeRail& fake) : mFake(fake) { ++mFake.miLoads; }
    // Freeing does not call RailFinalize, so "rail.RailFinalize" appears before "rail.Free" only
    // if the user of the library called it.
    ~FakeRailLibrary() override {
        ++mFake.miFrees;
        mFake.Record("Free");
    }
    bool HasEntryPoint(const char* name) override { return mFake.HasEntryPoint(name); }
    bool RailInitialize() override { return mFake.RailInitialize(); }
    void RailFinalize() override { mFake.RailFinalize(); }
    void RailFireEvents() override { mFake.RailFireEvents(); }
    rail::IRailFactory* RailFactory() override { return mFake.RailFactory(); }
    rail::RailResult RailRegisterEvent(int32_t id, rail::IRailEvent* handler) override {
        return mFake.RailRegisterEvent(id, handler);
    }
    rail::RailResult RailUnregisterEvent(int32_t id, rail::IRailEvent* handler) override {
        return mFake.RailUnregisterEvent(id, handler);
    }

private:
    FakeRail& mFake;
};

// ----- The service -----

// Hands out a library of each store whose flag is set; counts the loads asked for.
class FakeStoreLibraries final : public PlatformStoreLibraries {
public:
    // Must stay declared before the three fakes: they bind references to it on construction, and
    // members are destroyed in reverse order, so the log goes last.
    std::vector<std::string> mLog;
    FakeSteam mSteam{mLog};
    FakeGog mGog{mLog};
    FakeRail mRail{mLog};
    // Stores are absent by default, and the flag is read at each load, so a test can make a store
    // appear or vanish between two loads.
    bool mbSteamPresent = false;
    bool mbGogPresent = false;
    bool mbRailPresent = false;
    // One total for the three stores, which also counts requests answered with null; miLoads of
    // each fake counts only libraries really handed out.
    int32_t miLoadRequests = 0;

    std::unique_ptr<SteamClientLibrary> LoadSteam() override {
        ++miLoadRequests;
        // Logged before the flag is tested, so the order in which stores are tried is visible even
        // when none is present.
        mLog.push_back("load steam");
        // The caller owns the library, which refers to mSteam here and writes to it when
        // destroyed, so it must be freed before this service goes away.
        return mbSteamPresent ? std::make_unique<FakeSteamLibrary>(mSteam) : nullptr;
    }
    std::unique_ptr<GogClientLibrary> LoadGog() override {
        ++miLoadRequests;
        mLog.push_back("load gog");
        return mbGogPresent ? std::make_unique<FakeGogLibrary>(mGog) : nullptr;
    }
    std::unique_ptr<RailClientLibrary> LoadRail() override {
        ++miLoadRequests;
        mLog.push_back("load rail");
        return mbRailPresent ? std::make_unique<FakeRailLibrary>(mRail) : nullptr;
    }
};

} // namespace fake_store
