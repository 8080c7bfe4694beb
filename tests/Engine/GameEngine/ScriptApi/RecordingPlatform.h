// A platform object for the platform script-function tests: it records each forwarded call as
// one line of text, keeps global data in a map, answers statistics and achievements from
// tables the test fills, and can make a wait-style call wait (it then sets the calling script
// thread's wake bit, as a platform that answers later would).
//
// Install makes it the process's platform object (through CVPlatform::Create); the test's
// TearDown calls CVPlatform::Destroy, which deletes it.
#pragma once

#include "CVPlatform.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"

#include <map>
#include <string>
#include <vector>

namespace recording_platform {

// Turns each platform call into test data: an override converts its String arguments with Std,
// appends a line through Record, then answers from public members the test fills beforehand or
// inspects afterwards. Calls joins the lines for one comparison. Reading statistics, asking about
// suppression and asking for the documents folder leave no line. The help, achievement, account
// and sign-in requests and GetAchievements go through MaybeWait, which records first and may then
// leave the calling thread waiting in mpWaitingThread.
class RecordingPlatform final : public CVPlatform {
public:
    // The factory lambda captures nothing, so the new object reaches it through the static spNext.
    // The cast at the end relies on Create having taken its object from this factory.
    static RecordingPlatform* Install() {
        CVPlatform::Destroy();
        spNext = new RecordingPlatform();
        CVPlatform::SetFactory([]() -> CVPlatform* {
            CVPlatform* made = spNext;
            // Cleared as the object is handed over, so a second run of the factory yields null
            // instead of the same pointer twice.
            spNext = nullptr;
            return made;
        });
        CVPlatform::Create();
        // With spNext spent, this factory could only return null, so it does not stay installed
        // for a later Create.
        CVPlatform::SetFactory(nullptr);
        return static_cast<RecordingPlatform*>(CVPlatform::Get());
    }

    void Record(const std::string& line) { mCalls.push_back(line); }
    // The separator goes only between entries: "paused" and "resumed" give "paused; resumed", and
    // with no calls the text is empty.
    std::string Calls() const {
        std::string text;
        for (const std::string& line : mCalls) {
            text += text.empty() ? "" : "; ";
            text += line;
        }
        return text;
    }

    bool RegistrySetString(const String& subkey, const String& valueName, const String& value) override {
        Record("set " + Std(subkey) + "|" + Std(valueName) + "=" + Std(value));
        // The value is stored even when mbStoreWorks is false; that flag changes only the returned
        // answer. Subkey "a" and name "b" share the key "a|b", which the read builds the same way.
        mStore[Std(subkey) + "|" + Std(valueName)] = Std(value);
        return mbStoreWorks;
    }
    bool RegistryGetString(const String& subkey, const String& valueName, String& out) override {
        Record("get " + Std(subkey) + "|" + Std(valueName));
        const auto found = mStore.find(Std(subkey) + "|" + Std(valueName));
        // A miss leaves out untouched. The read does not consult mbStoreWorks.
        if (found == mStore.end()) {
            return false;
        }
        out = String(found->second.c_str(), found->second.size());
        return true;
    }
    bool AreAchievementsSuppressed() override { return mbAchievementsSuppressed; }
    // Records and succeeds whatever mbAchievementsSuppressed says; acting on suppression is left
    // to the caller.
    bool UnlockAchievement(const String& name) override {
        Record("unlock " + Std(name));
        return true;
    }
    bool SetStatInt(const String& name, int32_t value) override {
        Record("int " + Std(name) + "=" + std::to_string(value));
        return true;
    }
    bool SetStatFloat(const String& name, float value) override {
        // std::to_string writes six decimals, so 0.5 is recorded as "=0.500000" and expected texts
        // must spell it that way.
        Record("float " + Std(name) + "=" + std::to_string(value));
        return true;
    }
    // Answers only from mIntStats, which SetStatInt does not fill: a value set through the
    // platform is not read back unless the test adds it to the map.
    bool GetStatInt(const String& name, int32_t& out) override {
        const auto found = mIntStats.find(Std(name));
        if (found == mIntStats.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    bool GetStatFloat(const String& name, float& out) override {
        const auto found = mFloatStats.find(Std(name));
        if (found == mFloatStats.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    void ResetStatsAndAchievements(bool achievementsToo) override {
        Record(std::string("reset ") + (achievementsToo ? "all" : "stats"));
    }
    void SetUserContext(const String& key, const String& value) override {
        Record("context " + Std(key) + "=" + Std(value));
    }
    void SetPlayerSessionActive(bool active) override { Record(active ? "session on" : "session off"); }
    void SetPlayerSessionPaused(bool paused) override { Record(paused ? "paused" : "resumed"); }
    void ReportProgress(float progress) override { Record("progress " + std::to_string(progress)); }
    void ReportEpisodesCompleted(int32_t episodes) override {
        Record("episodes " + std::to_string(episodes));
    }
    void OpenURL(const String& url) override { Record("url " + Std(url)); }
    void OpenHelpUI() override { MaybeWait("help"); }
    void OpenAchievementUI() override { MaybeWait("achievements ui"); }
    void OpenAccountPicker() override { MaybeWait("account picker"); }
    void RequestSignIn(bool showUI) override { MaybeWait(showUI ? "sign in shown" : "sign in"); }
    bool GetAchievements(const std::vector<String>& names, std::vector<AchievementState>& out) override {
        std::string line = "achievements";
        for (const String& name : names) {
            line += " [" + Std(name) + "]";
        }
        // Runs before the mbStoreRuns check, so the request is recorded, and may wait, even when
        // the answer is false. Names "a" and "b" give "achievements [a] [b]".
        MaybeWait(line);
        if (!mbStoreRuns) {
            return false;
        }
        // The requested names do not filter the answer: the whole map is appended to out in name
        // order, after whatever out already held.
        for (const auto& [name, achieved] : mAchievements) {
            out.push_back({String(name.c_str()), achieved, String(name.c_str())});
        }
        return true;
    }
    bool GetDocumentsFolder(String& path) override {
        if (mDocuments.empty()) {
            return false;
        }
        path = String(mDocuments.c_str());
        return true;
    }

    std::vector<std::string> mCalls;
    std::map<std::string, std::string> mStore;
    bool mbStoreWorks = true;
    std::map<std::string, int32_t> mIntStats;
    std::map<std::string, float> mFloatStats;
    bool mbStoreRuns = false;
    bool mbAchievementsSuppressed = false;
    std::map<std::string, bool> mAchievements;
    std::string mDocuments;
    // When set, wait-style operations make the calling script thread wait for a wake.
    bool mbMakeCallerWait = false;
    // Set by MaybeWait to the latest thread it made wait, and not cleared or deleted here.
    ScriptThread* mpWaitingThread = nullptr;

private:
    // Copies by length, so a zero character inside the text does not cut it short.
    static std::string Std(const String& text) { return std::string(text.c_str(), text.length()); }

    void MaybeWait(const std::string& line) {
        Record(line);
        if (!mbMakeCallerWait) {
            return;
        }
        lua_State* state = ScriptManager::GetCurrentThreadState();
        // Without a current script state there is no thread to look up, and the call is then only
        // recorded.
        ScriptThread* thread = state != nullptr ? ScriptManager::GetCurrentScriptThread(state) : nullptr;
        if (thread != nullptr) {
            thread->SetWaiting();
            mpWaitingThread = thread;
        }
    }

    static inline RecordingPlatform* spNext = nullptr;
};

} // namespace recording_platform
