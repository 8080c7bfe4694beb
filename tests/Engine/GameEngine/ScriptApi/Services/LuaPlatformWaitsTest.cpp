// The platform functions that may wait: wait-style calls yield only while the platform keeps
// the calling thread waiting; the launch refuses at once outside a script thread or when the
// platform starts nothing; external user folders mount from the first safe, existing, non-empty
// candidate; the text-entry box reports its state. (Launching a real program is its own test.)
#include "Engine/GameEngine/ScriptApi/RecordingPlatform.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/Window/TextEntry.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace lua_platform_waits_test {

namespace fs = std::filesystem;
using recording_platform::RecordingPlatform;

// Checks when a script thread is held inside a platform call and when it runs straight on. Threads
// write progress into Lua globals such as step, and the test reads these between frames, wakes or
// dialog events that it triggers itself. A RecordingPlatform decides through its switches whether
// callers wait, whether a store exists and where the documents folder lies. Mounted locations and
// the text-entry state outlive a single call, so the fixture clears them around each test.
struct Case {
    const char* mCode;
    const char* mExpected;
};

class LuaPlatformWaitsTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        mpPlatform = RecordingPlatform::Install();
        // The text-entry state is static, so it is cleared here and again in TearDown to keep one
        // test's box from being seen by the next.
        TextEntry::Reset();
    }
    void TearDown() override {
        // The test owns what the mount made; the reference is dropped before the location goes.
        ResourceConcreteLocation* mounted = ResourceConcreteLocation::FindByName(Symbol("<External>/")).Get();
        // Null in tests that mounted nothing, and deleting null does nothing.
        delete mounted;
        CVPlatform::Destroy();
        TextEntry::Reset();
        TextEntry::SetOpener(nullptr);
        GameEngine::SetPendingTextDialog(0);
        ScriptApiFixture::TearDown();
    }
    // Reads how far the thread got: number:1 means it is still inside the call under test,
    // number:2 that it went past it.
    std::string Step() { return Call("return step"); }

    RecordingPlatform* mpPlatform = nullptr;
};

TEST_F(LuaPlatformWaitsTest, WaitStyleCallsYieldOnlyWhileThePlatformKeepsTheThreadWaiting) {
    // Both spellings of the achievement overlay function are names scripts can call, so both are
    // covered.
    const char* const calls[] = {"PlatformOpenHelpUI()",        "PlatformOpenAchievementUI()",
                                 "PlatformOpenAchivementUI()",  "PlatformOpenAccountPickerUI()",
                                 "PlatformRequestSignIn(true)", "PlatformGetAchievements({'a'})",
                                 "GetAchievements()",           "ShowAchievementsUI()",
                                 "StartPlayingGame()",          "StopPlayingGame()"};
    for (const char* call : calls) {
        // The desktop answers at once.
        mpPlatform->mbMakeCallerWait = false;
        // ThreadStart runs the body at once up to its first yield. No frame follows here, so step
        // 2 proves that the call never yielded.
        Run(std::string("step = 0 ThreadStart(function() step = 1 ") + call + " step = 2 end)");
        EXPECT_EQ(Step(), "number:2") << call;
        // A platform that answers later holds the thread until it wakes it.
        mpPlatform->mbMakeCallerWait = true;
        // Cleared in every round, so a thread found afterwards was recorded by this call and not
        // by the one before.
        mpPlatform->mpWaitingThread = nullptr;
        Run(std::string("step = 0 ThreadStart(function() step = 1 ") + call + " step = 2 end)");
        // An ordinary frame must not resume the thread; only the platform's wake may.
        Frame();
        EXPECT_EQ(Step(), "number:1") << call;
        ASSERT_NE(mpPlatform->mpWaitingThread, nullptr) << call;
        // Wake resumes the thread directly, so step is already 2 without another frame.
        mpPlatform->mpWaitingThread->Wake(mpState, 0);
        EXPECT_EQ(Step(), "number:2") << call;
        // Outside a script thread nothing can wait.
        EXPECT_EQ(Call(std::string(call) + " return 'on'"), "string:on") << call;
    }
    EXPECT_EQ(mpPlatform->mCalls.front(), "help");
    EXPECT_NE(mpPlatform->Calls().find("sign in shown"), std::string::npos);
    // The console forwards: the overlay, then sign-in shown (start) and not shown (stop).
    mpPlatform->mCalls.clear();
    mpPlatform->mbMakeCallerWait = false;
    Call("ShowAchievementsUI() StartPlayingGame() StopPlayingGame()");
    EXPECT_EQ(mpPlatform->mCalls, (std::vector<std::string>{"achievements ui", "sign in shown", "sign in"}));
}

TEST_F(LuaPlatformWaitsTest, Achievements) {
    // Without a running store the answer is nil, not an empty table.
    EXPECT_EQ(Call("return PlatformGetAchievements({'a'})"), "nil:");
    mpPlatform->mbStoreRuns = true;
    mpPlatform->mAchievements = {{"Won", true}, {"Lost", false}};
    // The result is keyed by achievement id. Traced through: 5 is passed as the text 5, the table
    // and true become empty names, and the nil in sixth place ends the list, so 'Hidden' is never
    // asked for and stays nil.
    EXPECT_EQ(Call("local t = PlatformGetAchievements({'Won', 5, {}, true, 'Lost', nil, 'Hidden'}) "
                   "return t.Won.id, t.Won.achieved, t.Lost.achieved, t.Hidden"),
              "string:Won | boolean:true | boolean:false | nil:");
    // Elements that are no text give empty names; the names stop at the first hole.
    EXPECT_EQ(mpPlatform->mCalls.back(), "achievements [Won] [5] [] [] [Lost]");
    Call("PlatformGetAchievements('x') PlatformGetAchievements()");
    // An argument that is no table, or none at all, still reaches the platform, as a request
    // without names.
    EXPECT_EQ(mpPlatform->mCalls.back(), "achievements");
}

TEST_F(LuaPlatformWaitsTest, ALaunchThatStartsNothingAnswersFalseAtOnce) {
    // Outside a script thread, and where the platform starts nothing (its default).
    EXPECT_EQ(Call("return PlatformLaunchProcess('probe 3')"), "boolean:false");
    // Two launches in a row reach step 2 without a frame in between, so neither refusal yields,
    // not even for the empty command.
    Run("step = 0 ThreadStart(function() result = PlatformLaunchProcess('probe 3') step = 1 "
        "empty = PlatformLaunchProcess('') step = 2 end)");
    EXPECT_EQ(Call("return step, result, empty"), "number:2 | boolean:false | boolean:false");
    // Having no platform object at all gives the same false answer.
    CVPlatform::Destroy();
    mpPlatform = nullptr;
    Run("ThreadStart(function() result = PlatformLaunchProcess('probe') end)");
    EXPECT_EQ(Call("return result"), "boolean:false");
}

TEST_F(LuaPlatformWaitsTest, ExternalUserFolders) {
    // Candidates are looked up inside the maker folder: Full holds a file, Empty nothing, and
    // Nested only a folder. Outside lies beside the maker folder and is not empty, so a path
    // leading there can be refused only because of its name.
    const fs::path documents = mFolder / "Documents";
    const fs::path maker = documents / "Pellomar Games";
    fs::create_directories(maker / "Empty");
    fs::create_directories(maker / "Full");
    std::ofstream(maker / "Full" / "save.txt") << "x";
    fs::create_directories(maker / "Nested" / "inner");
    fs::create_directories(documents / "Outside");
    std::ofstream(documents / "Outside" / "secret.txt") << "x";

    // No documents folder: nothing mounts.
    Call("calls = 0 function OnMounted(ok) calls = calls + 1 got = ok end");
    EXPECT_EQ(
        Call("return PlatformMountExternalUserSpace('<External>/', {{directory_name = 'Full'}}, OnMounted)"),
        "boolean:false");
    mpPlatform->mDocuments = documents.string();

    // Covers an empty name, empty or missing folders, names that climb, separators of both kinds,
    // an absolute path, and candidates that are not tables. Full/. would lead to a folder with
    // content, so it is the form of the name that fails.
    const Case refused[] = {
        {"PlatformMountExternalUserSpace('<External>/', {directory_name = ''}, OnMounted)", "boolean:false"},
        {"PlatformMountExternalUserSpace('<External>/', {{directory_name = 'Empty'}, {directory_name = "
         "'Missing'}}, "
         "OnMounted)",
         "boolean:false"},
        {"PlatformMountExternalUserSpace('<External>/', {directory_name = '../Outside'}, OnMounted)",
         "boolean:false"},
        {"PlatformMountExternalUserSpace('<External>/', {{directory_name = '..'}, {directory_name = "
         "'Full/.'}}, "
         "OnMounted)",
         "boolean:false"},
        {"PlatformMountExternalUserSpace('<External>/', {{directory_name = '/tmp'}, {directory_name = "
         "'Full\\\\'}}, "
         "OnMounted)",
         "boolean:false"},
        {"PlatformMountExternalUserSpace('<External>/', {'Full', 5}, OnMounted)", "boolean:false"},
        {"PlatformMountExternalUserSpace('<External>/', 'Full', OnMounted)", "boolean:false"},
    };
    for (const Case& test : refused) {
        EXPECT_EQ(Call(std::string("return ") + test.mCode), test.mExpected) << test.mCode;
    }
    // A refused mount answers through its return value alone; the callback does not run.
    EXPECT_EQ(Call("return calls"), "number:0");
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<External>/")));

    // The first candidate that exists and holds something; the callback by name, once.
    EXPECT_EQ(Call("return PlatformMountExternalUserSpace('<External>/', {{directory_name = 'Missing'}, {}, "
                   "{directory_name = 'Full'}, {directory_name = 'Nested'}}, 'OnMounted')"),
              "boolean:true");
    // No frame has passed, so the callback ran during the mounting call itself.
    EXPECT_EQ(Call("return calls, got"), "number:1 | boolean:true");
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol("<External>/"));
    ASSERT_TRUE(location);
    // Only Full contains this file, which shows that the missing folder and the entry without a
    // name were skipped and that Nested, later in the list, was not used.
    EXPECT_TRUE(location->HasResource(Symbol("save.txt")));
    // A folder holding only a folder counts as not empty; the existing location is kept.
    EXPECT_EQ(Call("return PlatformMountExternalUserSpace('<External>/', {directory_name = 'Nested'})"),
              "boolean:true");
    // The same object is still registered under the name, so a second mount does not replace the
    // first location.
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<External>/")).Get(), location.Get());
}

TEST_F(LuaPlatformWaitsTest, ExternalResourcesAnswerAtOnce) {
    // Lua evaluates the return list from left to right, so seen is read after the request. Its
    // being true shows that the callback ran before the function returned.
    EXPECT_EQ(Call("function OnResource(ok) seen = ok end "
                   "return PlatformRequestExternalUserResource('name', 'text', OnResource), seen"),
              "boolean:true | boolean:true");
    EXPECT_EQ(Call("return PlatformRequestExternalUserResource('name', 'text', 5)"), "boolean:true");
}

TEST_F(LuaPlatformWaitsTest, TheTextBox) {
    // Static so that the opener, a lambda without captures, can store the request for the checks
    // below.
    static TextEntry::RequestTexts sShown;
    TextEntry::SetOpener([](const TextEntry::RequestTexts& request) {
        sShown = request;
        // The opener reports the dialog as open itself, standing in for a window that would do so.
        TextEntry::OnDialogOpened();
        return true;
    });
    // With no box ever shown the answer is finished, with no result. Once one is requested it
    // counts as unfinished, even before it opens.
    const Case before[] = {
        {"return IsGenericTextBoxFinished(), GetGenericTextBoxResults()", "boolean:true | nil:"},
        {"ShowGenericTextBox('Title', 'Name?', true, 1, false, 2) return IsGenericTextBoxFinished()",
         "boolean:false"},
    };
    for (const Case& test : before) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    // The script call only files the request; the opener receives its texts when the test opens it
    // here.
    TextEntry::Open();
    EXPECT_STREQ(sShown.mText.c_str(), "Title");
    EXPECT_STREQ(sShown.mPrompt.c_str(), "Name?");
    // The script gave no labels, so the defaults appear. The seventh and eighth arguments replace
    // them in the second request below.
    EXPECT_STREQ(sShown.mOkLabel.c_str(), "OK");
    EXPECT_STREQ(sShown.mCancelLabel.c_str(), "Cancel");
    EXPECT_EQ(Call("return IsGenericTextBoxFinished(), GetGenericTextBoxResults()"), "boolean:false | nil:");
    TextEntry::OnDialogClosed(true, String("Ada"));
    EXPECT_EQ(Call("return IsGenericTextBoxFinished(), GetGenericTextBoxResults()"),
              "boolean:true | string:Ada");

    Call("ShowGenericTextBox('T', 'P', nil, nil, nil, nil, 'Yes', 'No')");
    TextEntry::Open();
    EXPECT_STREQ(sShown.mOkLabel.c_str(), "Yes");
    EXPECT_STREQ(sShown.mCancelLabel.c_str(), "No");
    // A cancelled box counts as finished but has no result: neither the text passed here nor the
    // earlier 'Ada' is returned.
    TextEntry::OnDialogClosed(false, String("ignored"));
    EXPECT_EQ(Call("return IsGenericTextBoxFinished(), GetGenericTextBoxResults()"), "boolean:true | nil:");
}

} // namespace lua_platform_waits_test
