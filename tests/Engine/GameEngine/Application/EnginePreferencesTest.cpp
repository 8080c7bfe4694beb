// The engine preferences over real folders: the first start writes an empty "prefs.prop" and
// the next start reads back what shut-down saved (counters and times), saves that fail or are
// cut part-way leave the old file byte-identical, the project files become parents (never
// "project_tool.prop", whatever its case), the "autorun.exe" rule, overlapping saves, the
// typed readers and their defaults, the key callbacks and the window hooks, damaged files, and
// the property files other subsystems keep (merged with their defaults and saved only when that
// changed them; created where missing; named once where they cannot be written).
#include "Animation/LocationInfoBlend.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Diagnostics/WriteFailure.h"
#include "Core/Math/QuaternionCurve.h"
#include "EnginePreferencesTestSupport.h"
#include "GameEngine/Chore/Acting/ActingOverridablePropOwner.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Walk/WalkPath.h"

#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace preferences_test {
namespace {

using Prefs = EnginePreferences;

// The three statistics keys as Symbols, the form in which the property set is asked for them.
const Symbol kLaunches(Prefs::kLaunchCountKey);
const Symbol kAccumulated(Prefs::kAccumulatedTimeKey);
const Symbol kSessionTime(Prefs::kSessionTimeKeyName);

// Adds nothing to the shared fixture; it gives the tests below their suite name.
class EnginePreferencesTest : public PreferencesFixture {};

TEST_F(EnginePreferencesTest, FirstStartWritesAnEmptyFileAndTheNextStartReadsTheSavedCounters) {
    // The first start finds no user file and must write one at once, before anything is saved
    // explicitly.
    ASSERT_TRUE(Prefs::LoadUserPreferences());
    ASSERT_TRUE(fs::exists(mFolder / "user" / "prefs.prop"));
    EXPECT_FALSE(fs::exists(mFolder / "user" / "prefs.prop.saving"));
    EXPECT_EQ(Set().GetNumKeys(true), 0);

    // A starting total other than zero shows that the play time is added to it and not written
    // over it: the result is 2.5 plus the total game time.
    Set().SetKeyValue<float>(kAccumulated, 2.5f);
    Prefs::AddPlayStatistics();
    ASSERT_TRUE(Prefs::SavePreferences());
    // The values checked next must come from the file, so the preferences are started again after
    // the save.
    Restart();
    // The lookup gives null when the key is absent or holds another class, so it is checked before
    // it is read through.
    ASSERT_NE(Set().GetKeyValue<int32_t>(kLaunches), nullptr);
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(kLaunches), 1);
    ASSERT_NE(Set().GetKeyValue<float>(kSessionTime), nullptr);
    EXPECT_EQ(*Set().GetKeyValue<float>(kSessionTime), GameEngine::GetTotalGameTime());
    EXPECT_EQ(*Set().GetKeyValue<float>(kAccumulated), 2.5f + GameEngine::GetTotalGameTime());

    // A restart saves without adding statistics: the counters stay.
    ASSERT_TRUE(Prefs::SavePreferences());
    Restart();
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(kLaunches), 1);
    EXPECT_EQ(*Set().GetKeyValue<float>(kAccumulated), 2.5f + GameEngine::GetTotalGameTime());

    // A launch counter of another class counts as absent.
    Set().SetKeyValue<float>(kLaunches, 7.0f);
    Prefs::AddPlayStatistics();
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(kLaunches), 1);
}

TEST_F(EnginePreferencesTest, WithoutAUserLocationNothingIsReadOrWritten) {
    ResourceConcreteLocation* user = mpUser;
    mpUserLogical->RemoveChild(Symbol("User Data"), Ptr<ResourceLogicalLocation>(user));
    // The fixture's list of locations must lose this pointer before the delete, or it would be
    // left holding an address that is no longer valid.
    mMade.erase(std::find(mMade.begin(), mMade.end(), user));
    delete user;
    // Cleared for the same reason: other fixture code must not reach the deleted location through
    // this member.
    mpUser = nullptr;
    EXPECT_FALSE(Prefs::LoadUserPreferences());
    EXPECT_FALSE(Prefs::SavePreferences());
    EXPECT_FALSE(fs::exists(mFolder / "user" / "prefs.prop"));
}

TEST_F(EnginePreferencesTest, FailedOrCutSavesLeaveTheOldFileByteIdentical) {
    ASSERT_TRUE(Prefs::LoadUserPreferences());
    Set().SetKeyValue<int32_t>(Symbol("kept"), 1);
    ASSERT_TRUE(Prefs::SavePreferences());
    // A save runs on after SavePreferences returns, so the bytes to compare with are read only
    // once it has completed.
    Prefs::WaitForPendingSaves();
    const std::string before = FileBytes("user/prefs.prop");
    ASSERT_FALSE(before.empty());

    // Put in front of the folder, so that the saves find it first.
    auto* faulty = new FaultyLocation("<FaultyUser>/", mpUser);
    Own(faulty);
    mpUserLogical->AddChild(Symbol("Faulty"), 1, Ptr<ResourceLogicalLocation>(faulty));

    struct Case {
        const char* mName;
        // The number of bytes the location accepts before its writes fail; the two flags below
        // fail the later steps of a save.
        uint64_t miBudget;
        bool mbFailFlush;
        bool mbFailRename;
    };
    // Each row gets one stage further: into the header, into the body, up to the flush, up to the
    // rename. The new content goes to "prefs.prop.saving" and takes the real name last, so a stop
    // at any stage leaves the old file whole.
    const Case cases[] = {
        {"cut before the header ends", 4, false, false},
        {"cut in the middle", 40, false, false},
        {"written but never flushed", FaultyLocation::kUnlimited, true, false},
        {"flushed but not renamed", FaultyLocation::kUnlimited, false, true},
    };
    // The rows store 2, 3, 4 and 5, and the variable ends at 6. Each attempt thus has new content
    // that would show if it reached the file.
    int32_t value = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        faulty->miWriteBudget = c.miBudget;
        faulty->mbFailFlush = c.mbFailFlush;
        faulty->mbFailRename = c.mbFailRename;
        Set().SetKeyValue<int32_t>(Symbol("kept"), value++);
        // Makes the file well over 40 bytes long, so the budget of 40 cuts it in the middle
        // instead of letting it pass.
        Set().SetKeyValue<String>(Symbol("padding"), String(std::string(200, 'x').c_str()));
        ASSERT_TRUE(Prefs::SavePreferences()); // started; the failure shows when it completes
        Prefs::WaitForPendingSaves();
        // A failed save has to leave the pending count too; otherwise a later wait would never see
        // it reach zero.
        EXPECT_EQ(Prefs::GetPendingSaveCount(), 0);
        EXPECT_EQ(FileBytes("user/prefs.prop"), before);
        EXPECT_FALSE(fs::exists(mFolder / "user" / "prefs.prop.saving"));
    }

    // The same location, healthy again, saves.
    faulty->miWriteBudget = FaultyLocation::kUnlimited;
    faulty->mbFailFlush = false;
    faulty->mbFailRename = false;
    ASSERT_TRUE(Prefs::SavePreferences());
    Prefs::WaitForPendingSaves();
    EXPECT_NE(FileBytes("user/prefs.prop"), before);
    // The double is taken out before the restart, so the file is read back through the ordinary
    // folder.
    mpUserLogical->RemoveChild(Symbol("Faulty"), Ptr<ResourceLogicalLocation>(faulty));
    Restart();
    // The variable is 6 by now, so the file must hold 5.
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol("kept")), value - 1);
}

TEST_F(EnginePreferencesTest, ADamagedUserFileAddsNothingAndIsReplacedByTheNextSave) {
    // An empty file, plain text, and eight bytes that begin like a set but hold no complete one.
    // None may leave part of its content in the preferences.
    const std::vector<std::string> damaged = {"", "garbage that is no property set",
                                              std::string("\x4D\x53\x56\x35\xFF\xFF\xFF\x7F", 8)};
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        WriteFile("user/prefs.prop", bytes);
        RefreshFolders();
        Restart();
        EXPECT_EQ(Set().GetNumKeys(false), 0);
    }
    Set().SetKeyValue<int32_t>(Symbol("after"), 5);
    // The damaged file is still on disk at this point; the save must replace it and not refuse
    // because of it.
    ASSERT_TRUE(Prefs::SavePreferences());
    Restart();
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol("after")), 5);
}

TEST_F(EnginePreferencesTest, TwoSavesInQuickSuccessionBothCompleteAndTheLastWins) {
    ASSERT_TRUE(Prefs::LoadUserPreferences());
    Set().SetKeyValue<int32_t>(Symbol("order"), 1);
    ASSERT_TRUE(Prefs::SavePreferences());
    // Changed while the first save may still be under way. The second save must end up on disk
    // last, or the file would read back as 1.
    Set().SetKeyValue<int32_t>(Symbol("order"), 2);
    ASSERT_TRUE(Prefs::SavePreferences());
    // An upper bound and not an exact count, since the first save may already have completed.
    EXPECT_LE(Prefs::GetPendingSaveCount(), 2);
    Prefs::WaitForPendingSaves();
    EXPECT_EQ(Prefs::GetPendingSaveCount(), 0);
    EXPECT_FALSE(fs::exists(mFolder / "user" / "prefs.prop.saving"));
    Restart();
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol("order")), 2);
}

// Saves started from inside another save's completion callback (as a script's save-finished
// function runs from a bundle write's completion) are each waited for: a second save of the same
// file waits for the first, and the wait for the pending saves returns once both completed,
// whether the callback runs from the queue's drain or from a wait on its own save.
TEST_F(EnginePreferencesTest, SavesStartedInsideACompletionCallbackAreWaitedFor) {
    ASSERT_TRUE(Prefs::LoadUserPreferences());
    // Declared outside the loop, so the set outlives both asynchronous saves that are given its
    // address.
    PropertySet other;
    other.SetKeyValue<int32_t>(Symbol("other"), 1);
    WriteSetFile("user/other.prop", other);
    // What the completion callback leaves behind for the test. A pending count of -1 means the
    // callback has not reached its end yet, which also serves as the stop condition of the drain
    // loop.
    struct Inside {
        int32_t mPendingAfterWait = -1;
        bool mStarted = false;
        int32_t mValue = 0;
    };
    // Static because the callback captures nothing, and reset for each of the two rounds.
    static Inside sInside;
    for (const bool drained : {true, false}) {
        SCOPED_TRACE(drained ? "run by the drain" : "run by a wait on its save");
        sInside = Inside();
        // Separate ranges for the rounds: the drained round writes 10 and then 11, the waiting
        // round 20 and then 21. A value left over from the first round cannot pass for one of the
        // second.
        sInside.mValue = drained ? 10 : 20;
        ResourceSaveRequest request;
        request.mName = Symbol("other.prop");
        request.mpLocation = Ptr<ResourceConcreteLocation>(mpUser);
        JobCallbackPtr pending;
        ASSERT_TRUE(Meta::SaveResourceAsync(
            &other, GetMetaClassDescription<PropertySet>(), &request, &pending, [](void*) {
                Set().SetKeyValue<int32_t>(Symbol("inside"), sInside.mValue);
                sInside.mStarted = Prefs::SavePreferences();
                Set().SetKeyValue<int32_t>(Symbol("inside"), sInside.mValue + 1);
                // The save stands in front of the && so that it is started even if the first one
                // failed; the other way round it would be skipped.
                sInside.mStarted = Prefs::SavePreferences() && sInside.mStarted;
                // A wait inside a completion callback, while the outer queue work has not returned
                // yet. It must itself run the completions of both inner saves, or it would never
                // end.
                Prefs::WaitForPendingSaves();
                sInside.mPendingAfterWait = Prefs::GetPendingSaveCount();
            }));
        if (drained) {
            // Drained as the frame drains the queue, until the save's completion has run.
            for (int step = 0; step < 10000 && sInside.mPendingAfterWait < 0; ++step) {
                JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            JobCallbacks::Get()->Wait(pending, JobCallbacks::kMainQueue);
        }
        EXPECT_TRUE(sInside.mStarted);
        EXPECT_EQ(sInside.mPendingAfterWait, 0);
        EXPECT_FALSE(fs::exists(mFolder / "user" / "prefs.prop.saving"));
        Restart();
        // The second of the two inner saves must win: 11 in the drained round and 21 in the other.
        EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol("inside")), sInside.mValue + 1);
    }
}

TEST_F(EnginePreferencesTest, WithoutACallbackQueueASaveCompletesBeforeItReturns) {
    // Destroying queues that another owner created would take them away from that owner, so the
    // test runs only when the fixture made them.
    if (!mbOwnCallbacks) {
        GTEST_SKIP() << "the callback queues belong to someone else";
    }
    ASSERT_TRUE(Prefs::LoadUserPreferences());
    Set().SetKeyValue<int32_t>(Symbol("unqueued"), 7);
    // Without the queues there is nothing to run a completion later, so the save has to finish
    // within the call and leave no pending entry.
    JobCallbacks::Destroy();
    const bool saved = Prefs::SavePreferences();
    const int32_t pending = Prefs::GetPendingSaveCount();
    // The queues are created again before any result is checked, and the flag records afresh
    // whether the fixture owns them. The outcome is kept in locals until then.
    mbOwnCallbacks = JobCallbacks::Create();
    EXPECT_TRUE(saved);
    EXPECT_EQ(pending, 0);
    EXPECT_FALSE(fs::exists(mFolder / "user" / "prefs.prop.saving"));
    Restart();
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol("unqueued")), 7);
}

TEST_F(EnginePreferencesTest, NothingIsSavedUnderTheExactAutorunName) {
    struct Case {
        const char* mPath;
        bool mbSaves;
    };
    // Only the last part of the path counts, and it must match exactly: "Autorun.exe" with a
    // capital and "autorun.exe2" with an extra character both still save.
    const Case cases[] = {{"/media/disc/autorun.exe", false},
                          {"autorun.exe", false},
                          {"/media/disc/Autorun.exe", true},
                          {"/media/disc/autorun.exe2", true},
                          {"/opt/game/engine", true}};
    ASSERT_TRUE(Prefs::LoadUserPreferences());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        GameEngine::SetExecutablePath(c.mPath);
        EXPECT_EQ(Prefs::SavePreferences(), c.mbSaves);
        // Each row's save is finished before the executable path changes for the next one.
        Prefs::WaitForPendingSaves();
    }
}

// Each spelling of the tool file gets its own round over a freshly built project folder, because
// the rule must hold however the file system reports the name.
TEST_F(EnginePreferencesTest, ProjectFilesBecomeParentsExceptTheToolFileInAnyCase) {
    const std::vector<std::string> toolNames = {"project_tool.prop", "Project_Tool.prop",
                                                "PROJECT_TOOL.PROP"};
    for (const std::string& toolName : toolNames) {
        SCOPED_TRACE(toolName);
        fs::remove_all(mFolder / "project");
        PropertySet project;
        project.SetKeyValue<int32_t>(Symbol("copied"), 3);
        WriteSetFile("project/project.prop", project);
        for (const std::string& name :
             {std::string("project_general.prop"), std::string("project_audio.prop"), toolName}) {
            PropertySet file;
            // Every file carries the same key "from" with its own name as the value; the project
            // file does not have it, so finding it later proves that a parent was reached.
            file.SetKeyValue<String>(Symbol("from"), String(name.c_str()));
            WriteSetFile("project/" + name, file);
        }
        // The files were written behind the cache's back, so it has to be told before any of them
        // is looked up by name.
        HandleObjectCache::OnLocationsChanged();
        // Starts with new preferences, so the key copied in the previous round cannot satisfy this
        // round's checks.
        Prefs::Release();
        ASSERT_TRUE(Prefs::Create());
        Prefs::LoadProjectProperties();

        Handle<PropertySet> projectHandle("project.prop");
        PropertySet* loaded = projectHandle.GetObject();
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->IsMyParent(Handle<PropertySet>("project_general.prop"), false));
        EXPECT_TRUE(loaded->IsMyParent(Handle<PropertySet>("project_audio.prop"), false));
        EXPECT_FALSE(loaded->IsMyParent(Handle<PropertySet>(toolName.c_str()), true));
        EXPECT_EQ(loaded->GetParentList().GetSize(), 2);
        // The project's keys were copied into the preferences, then cleared from the project.
        EXPECT_EQ(loaded->GetNumKeys(false), 0);
        // The project holds no keys of its own any more, so this value can only be the copy made
        // into the preferences.
        ASSERT_NE(Set().GetKeyValue<int32_t>(Symbol("copied"), false), nullptr);
        EXPECT_TRUE(Set().IsMyParent(projectHandle, false));
        // Found through two levels: the preferences have the project file as parent, and that has
        // the general and audio files as its parents.
        EXPECT_NE(Set().GetKeyValue<String>(Symbol("from")), nullptr);
        // The preferences are replaced first, as they have the project file as a parent. It is
        // then unloaded, so that the next round reads the file written for it and not the cached
        // one.
        Prefs::Release();
        ASSERT_TRUE(Prefs::Create());
        HandleObjectCache::UnloadInfo(projectHandle.GetHandleObjectInfo());
    }
}

TEST_F(EnginePreferencesTest, AMissingProjectFileIsCreatedEmpty) {
    Prefs::LoadProjectProperties();
    // The folder held no project file, so loading the project properties must make one and still
    // add it as a parent below.
    ASSERT_TRUE(fs::exists(mFolder / "project" / "project.prop"));
    EXPECT_FALSE(fs::exists(mFolder / "project" / "project.prop.saving"));
    EXPECT_TRUE(Set().IsMyParent(Handle<PropertySet>("project.prop"), false));
}

// A reader takes the value only when it is stored as a float. The ints 3 and 2 are not converted
// and give the same defaults, 1.0 and 0.075, as missing keys.
TEST_F(EnginePreferencesTest, TypedReadersFallBackOnMissingOrMistypedValues) {
    struct Case {
        const char* mName;
        // Each row fills the set with its own small function, since the rows differ in the class
        // they store and not just in the value.
        void (*mpSet)(PropertySet& set);
        float mTimeScale;
        float mSecondsPerCharacter;
    };
    const Case cases[] = {
        {"absent", [](PropertySet&) {}, 1.0f, 0.075f},
        {"ints",
         [](PropertySet& set) {
             set.SetKeyValue<int32_t>(Symbol(Prefs::kTextTimeScaleKey), 3);
             set.SetKeyValue<int32_t>(Symbol(Prefs::kTextSecondsPerCharacterKey), 2);
         },
         1.0f, 0.075f},
        {"floats",
         [](PropertySet& set) {
             set.SetKeyValue<float>(Symbol(Prefs::kTextTimeScaleKey), 2.0f);
             set.SetKeyValue<float>(Symbol(Prefs::kTextSecondsPerCharacterKey), 0.05f);
         },
         2.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Removes the keys of the row before; without it the first-stored values could answer for
        // a later row.
        Set().ClearKeys(false);
        c.mpSet(Set());
        EXPECT_EQ(Prefs::GetTextTimeScale(), c.mTimeScale);
        EXPECT_EQ(Prefs::GetTextSecondsPerCharacter(), c.mSecondsPerCharacter);
    }
}

TEST_F(EnginePreferencesTest, ProjectNameComesFromThePreferencesThenTheGeneralFileAndIsCutWhenCached) {
    // The starting text lets the test see that a lookup that finds nothing leaves its argument as
    // it was.
    String name("default");
    EXPECT_FALSE(Prefs::GetProjectName(name));
    EXPECT_EQ(name, "default");
    // The empty answer is not kept: this call comes before any name exists, and the same call
    // further down still picks up the long name.
    EXPECT_STREQ(Prefs::GetProjectNameCached(), "");

    PropertySet general;
    general.SetKeyValue<String>(Symbol(Prefs::kProjectNameKey), String("FromGeneral"));
    WriteSetFile("project/project_general.prop", general);
    HandleObjectCache::OnLocationsChanged();
    Handle<PropertySet> generalHandle("project_general.prop");
    // Asking for the object loads the general file. The preferences have no name of their own yet,
    // so the next lookup has to fall back on it.
    ASSERT_NE(generalHandle.GetObject(), nullptr);
    EXPECT_TRUE(Prefs::GetProjectName(name));
    EXPECT_EQ(name, "FromGeneral");

    // 100 characters: the plain lookup returns all of them, while the cached text keeps the first
    // 63.
    const std::string longName(100, 'n');
    Set().SetKeyValue<String>(Symbol(Prefs::kProjectNameKey), String(longName.c_str()));
    EXPECT_TRUE(Prefs::GetProjectName(name));
    EXPECT_EQ(name, longName.c_str());
    EXPECT_EQ(std::string(Prefs::GetProjectNameCached()), longName.substr(0, 63));
    // Kept: a later change does not reach the cached text.
    Set().SetKeyValue<String>(Symbol(Prefs::kProjectNameKey), String("Other"));
    EXPECT_EQ(std::string(Prefs::GetProjectNameCached()), longName.substr(0, 63));

    // Without a platform object there is no name.
    CVPlatform::Destroy();
    name = "kept";
    EXPECT_FALSE(Prefs::GetProjectName(name));
    EXPECT_EQ(name, "kept");
}

// The window hooks record what reached them.
std::vector<std::string>& WindowCalls() {
    static std::vector<std::string> calls;
    return calls;
}
// What the device reports about its window. The hook reads it on each call, so a test can change
// it between two steps.
bool gDeviceWindowed = true;

// The setters log what they are given and the two queries give fixed or settable answers, so a
// test can run the window code without a window.
EnginePreferences::Hooks RecordingWindowHooks() {
    EnginePreferences::Hooks hooks;
    hooks.mpSetActiveLanguageDatabase = [](const String& name) {
        WindowCalls().push_back("database " + std::string(name.c_str()));
    };
    hooks.mpSetUserLanguage = [](const String& name) {
        WindowCalls().push_back("language " + std::string(name.c_str()));
    };
    // The size reported here is what the game-window file must hold after initialization, in place
    // of any size of its own.
    hooks.mpGetScreenSize = [](int32_t& width, int32_t& height) {
        width = 1920;
        height = 1080;
        return true;
    };
    hooks.mpSetWindowed = [](bool windowed) {
        WindowCalls().push_back(windowed ? "windowed" : "not windowed");
    };
    hooks.mpIsWindowed = [] { return gDeviceWindowed; };
    hooks.mpSetWindowClientSize = [](int32_t w, int32_t h) {
        WindowCalls().push_back("client " + std::to_string(w) + "x" + std::to_string(h));
    };
    // Logs the call but not the size, as do the fullscreen ones; the exact numbers are checked
    // through the client size.
    hooks.mpSetWindowSize = [](const Vector2&) { WindowCalls().push_back("window size"); };
    hooks.mpSetFullscreenSize = [](const Vector2&) { WindowCalls().push_back("fullscreen size"); };
    hooks.mpEnterFullscreen = [] { WindowCalls().push_back("enter fullscreen"); };
    hooks.mpInvalidateCameraProjections = [] { WindowCalls().push_back("projections"); };
    return hooks;
}

// Seeds the preferences and two project files, initializes once, and then compares the whole list
// of hook calls. An extra or repeated call fails the test just as a missing one does.
TEST_F(EnginePreferencesTest, WindowPreferencesCountTheStartRecordTheSystemAndCallEveryCallbackOnce) {
    WindowCalls().clear();
    gDeviceWindowed = true;
    Prefs::SetHooks(RecordingWindowHooks());
    PropertySet gameWindow;
    gameWindow.SetKeyValue<bool>(Symbol("Windowed"), true);
    WriteSetFile("project/project_gamewindow.prop", gameWindow);
    HandleObjectCache::OnLocationsChanged();
    PropertySet tool;
    WriteSetFile("project/tool.prop", tool);
    HandleObjectCache::OnLocationsChanged();
    Handle<PropertySet> gameWindowHandle("project_gamewindow.prop");
    // Loads the file into the cache first, so the adjustment made by the initialization can be
    // read back from the cached object.
    ASSERT_NE(gameWindowHandle.GetObject(), nullptr);
    Handle<PropertySet> toolHandle("tool.prop");
    ASSERT_NE(toolHandle.GetObject(), nullptr);
    // A precondition for the later check: the tool file is cached but may still be purged, so the
    // flag found afterwards was set by the initialization.
    ASSERT_FALSE(toolHandle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));

    Set().SetKeyValue<String>(Symbol(Prefs::kLanguageDatabaseKey), String("english.langdb"));
    // Initialization adds one, so the count reads 5 afterwards.
    Set().SetKeyValue<int32_t>(Symbol(Prefs::kStartCountKey), 4);
    // Two keys feed the same volume category. The first holds a float and is taken; the second
    // holds an int and must not disturb the 0.5.
    Set().SetKeyValue<float>(Symbol(PreferenceSwitches::kSoundVolumeKeys[1][0]), 0.5f);
    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kSoundVolumeKeys[1][1]), 3); // wrong class
    // The fraction shows how the size reaches the window in whole pixels: 800.5 by 600 arrives as
    // "client 800x600".
    Set().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(800.5f, 600.0f));
    Prefs::InitializeWindowPreferences(false);

    EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol(Prefs::kStartCountKey)), 5);
    EXPECT_EQ(*Set().GetKeyValue<String>(Symbol(Prefs::kOSDescriptionKey)), "Test OS");
    EXPECT_EQ(*Set().GetKeyValue<String>(Symbol(Prefs::kGPUDescriptionKey)), "Test GPU");
    EXPECT_EQ(*Set().GetKeyValue<String>(Symbol(Prefs::kDeviceNameKey)), "name");
    // A cached tool file is kept loaded from now on.
    EXPECT_TRUE(toolHandle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    // The game-window file was adjusted in memory only.
    EXPECT_FALSE(*gameWindowHandle.GetObject()->GetKeyValue<bool>(Symbol("Windowed")));
    EXPECT_EQ(*gameWindowHandle.GetObject()->GetKeyValue<Vector2>(Symbol("Window Size")),
              Vector2(1920.0f, 1080.0f));
    // The switches took the stored values; a value of another class left its variable alone.
    EXPECT_EQ(PreferenceSwitches::Get().GetSoundCategoryVolume(1), 0.5f);
    const std::vector<std::string> expected = {"database english.langdb", "language french",
                                               "enter fullscreen", "client 800x600", "window size"};
    EXPECT_EQ(WindowCalls(), expected);

    // Later changes reach the hooks through the callbacks.
    WindowCalls().clear();
    // The device now reports fullscreen, so the change to windowed below is a real switch that has
    // to reach the hook.
    gDeviceWindowed = false;
    Set().SetKeyValue<bool>(Symbol("Windowed"), true);
    // One key with two effects: the fullscreen size is passed on and the camera projections are
    // invalidated after it.
    Set().SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1.0f, 2.0f));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(WindowCalls(), (std::vector<std::string>{"windowed", "fullscreen size", "projections"}));

    // Removed callbacks no longer fire.
    Prefs::RemovePreferenceCallbacks();
    WindowCalls().clear();
    Set().SetKeyValue<bool>(Symbol("Windowed"), false);
    Set().SetKeyValue<float>(Symbol(PreferenceSwitches::kSoundVolumeKeys[1][0]), 0.25f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(WindowCalls().empty());
    EXPECT_EQ(PreferenceSwitches::Get().GetSoundCategoryVolume(1), 0.5f);
}

TEST_F(EnginePreferencesTest, ChoicePresentationParentFollowsItsKey) {
    PreferenceSwitches::AttachEngineCallbacks(Set());
    Handle<PropertySet> presentation =
        PropertySetCache::GetOrCreateCached(Symbol("module_dlg_choice_presentation.prop"));
    ASSERT_NE(presentation.GetObject(), nullptr);
    Handle<PropertySet> first = PropertySetCache::GetOrCreateCached(Symbol("presentation_parent_a.prop"));
    Handle<PropertySet> second = PropertySetCache::GetOrCreateCached(Symbol("presentation_parent_b.prop"));
    // Reads the parent list anew on each call and keeps its order, so a parent added beside the
    // old one, instead of in its place, would show as a second entry.
    auto parents = [&] {
        std::vector<uint64_t> names;
        for (const PropertySet::ParentInfo& entry : presentation.GetObject()->GetParentList()) {
            names.push_back(entry.mhParent.GetNameValue());
        }
        return names;
    };
    Set().SetKeyValue<Handle<PropertySet>>(Symbol(PreferenceSwitches::kDialogTreeChoicesKey), first);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(parents(), std::vector<uint64_t>{first.GetNameValue()});
    // The new parent replaces the old one. If it were only added, the first presentation's
    // properties would still be inherited.
    Set().SetKeyValue<Handle<PropertySet>>(Symbol(PreferenceSwitches::kDialogTreeChoicesKey), second);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(parents(), std::vector<uint64_t>{second.GetNameValue()});
    // An empty handle leaves the parents as they are.
    Set().SetKeyValue<Handle<PropertySet>>(Symbol(PreferenceSwitches::kDialogTreeChoicesKey),
                                           Handle<PropertySet>());
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(parents(), std::vector<uint64_t>{second.GetNameValue()});
    // The callbacks were attached by this test and not by the fixture, so the test takes them off
    // again.
    PreferenceSwitches::DetachEngineCallbacks(Set());
}

TEST_F(EnginePreferencesTest, SwitchesFollowTheirKeysAndTheDialogSwitchOnlyTurnsOn) {
    // The dialog version is kept in static state, so it is reset before the test and again at the
    // end; otherwise the result would depend on which tests ran before.
    DlgSystem::ResetCachedVersionForTesting();
    DlgSystem::Enable20System(false);
    PreferenceSwitches::AttachEngineCallbacks(Set());
    PreferenceSwitches::RegisterActingPreferenceCallbacks(Set());
    // A reference to the one shared object, so the reads below see each change without fetching it
    // again.
    const PreferenceSwitches& switches = PreferenceSwitches::Get();
    // Still unset after attaching: the callbacks have not yet settled a version.
    EXPECT_EQ(DlgSystem::GetCachedVersion(), -1);
    EXPECT_EQ(switches.miScriptLanguageVersion, 52);
    EXPECT_EQ(switches.miStylePriority, 30);
    EXPECT_FALSE(switches.mbLookAtStagedCompute);
    EXPECT_FALSE(switches.mbLookAtUseModuleRate);

    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kScriptLanguageVersionKey), 51);
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kLookAtStagedComputeKey), true);
    // An int under a key that wants a bool. The value 1 would read as true if it were converted,
    // so the switch staying false shows that it was ignored.
    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kLookAtUseModuleRateKey), 1); // wrong class
    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kStylePriorityKey), 50);
    Set().SetKeyValue<TRange<float>>(Symbol(PreferenceSwitches::kStyleRange1Key), TRange<float>{0.5f, 2.0f});
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kDialogTreeVersion2Key), true);
    // This switch starts out true, so the ignored value is 0.0: had it been converted, the switch
    // would have turned off.
    Set().SetKeyValue<float>(Symbol(PreferenceSwitches::kSceneSwitchKey), 0.0f); // wrong class
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kAnimationResourceSwitchKey), true);
    EXPECT_FALSE(QuaternionCurve4::IsFixedSignMode());
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kMathSwitchKey), true);
    EXPECT_FALSE(switches.mbWalkAnimationApplyMode);
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kWalkAnimationApplyModeKey), true);
    // All the changes above are delivered in this one pass; until then the switches keep their old
    // values, as the checks between the assignments show.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(switches.mbWalkAnimationApplyMode);
    // The location-blending switch is also the animated values' own.
    EXPECT_TRUE(switches.mbAnimationResourceSwitch);
    EXPECT_TRUE(LocationInfoBlend::IsLocalInterpolation());
    // The math switch is also the quaternion curves' sign mode.
    EXPECT_TRUE(switches.mbMathSwitch);
    EXPECT_TRUE(QuaternionCurve4::IsFixedSignMode());
    EXPECT_EQ(switches.miScriptLanguageVersion, 51);
    EXPECT_EQ(switches.miStylePriority, 50);
    EXPECT_EQ(switches.mStyleRange1, (TRange<float>{0.5f, 2.0f}));
    EXPECT_TRUE(switches.mbLookAtStagedCompute);
    EXPECT_FALSE(switches.mbLookAtUseModuleRate);
    EXPECT_TRUE(DlgSystem::Is20SystemEnabled());
    EXPECT_TRUE(switches.mbSceneSwitch);

    // The dialog switch works in one direction: the key going back to false leaves the system
    // enabled, unlike the other bool keys.
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kDialogTreeVersion2Key), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(DlgSystem::Is20SystemEnabled());
    DlgSystem::ResetCachedVersionForTesting();
    PreferenceSwitches::DetachEngineCallbacks(Set());
    PreferenceSwitches::UnregisterActingPreferenceCallbacks(Set());
    // Also puts back the copies kept by the animation and curve classes, which the checks below
    // confirm. Detaching alone would leave them as they are.
    PreferenceSwitches::ResetToInitialValues();
    EXPECT_FALSE(LocationInfoBlend::IsLocalInterpolation());
    EXPECT_FALSE(QuaternionCurve4::IsFixedSignMode());
    EXPECT_FALSE(switches.mbLookAtStagedCompute);
}

// The acting settings take the values their keys hold when the callbacks are attached (start-up
// attaches them once the project's properties are in), then follow every change; a key of
// another class is ignored.
TEST_F(EnginePreferencesTest, ActingSwitchesTakeTheirKeysAtOnceAndFollowThem) {
    const PreferenceSwitches& switches = PreferenceSwitches::Get();
    // Pairs a key with the address of the field it drives, so one loop can check the starting
    // value, the first take-over and the later changes.
    struct Row {
        uint64_t mKey;
        const bool* mpValue;
    };
    const Row rows[] = {
        {PreferenceSwitches::kActingStoredSwitchKey, &switches.mbActingStoredSwitch},
        {PreferenceSwitches::kActingPathSwitchKey, &switches.mbActingPathSwitch},
        {PreferenceSwitches::kWalkGraphIdleRefreshKey, &switches.mbWalkGraphIdleRefresh},
    };
    for (const Row& row : rows) {
        // The keys are 64-bit hashes, so a failure prints them in hexadecimal.
        EXPECT_FALSE(*row.mpValue) << std::hex << row.mKey;
        Set().SetKeyValue<bool>(Symbol(row.mKey), true);
    }
    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kStylePriorityKey), 50);
    // The new guides' tangent mode is a tangent-mode key kept in an int.
    EXPECT_EQ(switches.miStyleInt2, 4);
    // The key wants the tangent-mode class and not an int, although the setting is kept as an int.
    // With 1 stored, the setting goes from 4 to 1 when the callbacks are attached.
    EnumeTangentModes stepped;
    stepped.mVal = 1;
    Set().SetKeyValue<EnumeTangentModes>(Symbol(PreferenceSwitches::kStyleInt2Key), stepped);
    // The curved-path switch is a bool key kept in the walk paths' int.
    EXPECT_EQ(WalkPath::sUseCurves, 0);
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kUseCurvedPathsKey), true);
    // Empties the queue before anything is attached. The values seen after registration must
    // therefore come from registration itself and not from a change still waiting for delivery.
    PropertySet::ProcessPendingCallbacks();
    PreferenceSwitches::RegisterActingPreferenceCallbacks(Set());
    for (const Row& row : rows) {
        EXPECT_TRUE(*row.mpValue) << "at once: " << std::hex << row.mKey;
    }
    EXPECT_EQ(switches.miStylePriority, 50);
    EXPECT_EQ(switches.miStyleInt2, 1);
    // The int 3 is of another class than the tangent mode, so the setting remains 1.
    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kStyleInt2Key), 3); // another class
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(switches.miStyleInt2, 1);
    EXPECT_EQ(WalkPath::sUseCurves, 1);
    // The walk-path setting is an int, but its key must be a bool: the int 0 is ignored and the
    // setting stays 1, while the bool false below turns it to 0.
    Set().SetKeyValue<int32_t>(Symbol(PreferenceSwitches::kUseCurvedPathsKey), 0); // another class
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(WalkPath::sUseCurves, 1);
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kUseCurvedPathsKey), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(WalkPath::sUseCurves, 0);
    // Turned on again so that the detached key, set to false at the end, would show if it still
    // had an effect.
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kUseCurvedPathsKey), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(WalkPath::sUseCurves, 1);

    Set().SetKeyValue<bool>(Symbol(rows[0].mKey), false);
    Set().SetKeyValue<bool>(Symbol(rows[1].mKey), false);
    // The third switch is the one left on. 0.0 would turn it off if it were converted, so true at
    // the end shows that the class decides.
    Set().SetKeyValue<float>(Symbol(rows[2].mKey), 0.0f); // another class: ignored
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(switches.mbActingStoredSwitch);
    EXPECT_FALSE(switches.mbActingPathSwitch);
    EXPECT_TRUE(switches.mbWalkGraphIdleRefresh);

    // Detached, the settings keep what they had.
    PreferenceSwitches::UnregisterActingPreferenceCallbacks(Set());
    Set().SetKeyValue<bool>(Symbol(rows[0].mKey), true);
    Set().SetKeyValue<bool>(Symbol(PreferenceSwitches::kUseCurvedPathsKey), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(switches.mbActingStoredSwitch);
    EXPECT_EQ(WalkPath::sUseCurves, 1);
    // Detaching keeps the last values, so the settings have to be put back separately, the walk
    // paths' static one included.
    PreferenceSwitches::ResetToInitialValues();
    EXPECT_EQ(WalkPath::sUseCurves, 0);
}

// Reads the property file at path as the engine reads the user's file.
bool ReadBack(const fs::path& path, PropertySet& into) {
    return Prefs::ReadUserPreferencesFile(DataStreamFile::Open(String(path.string().c_str()),
                                                               DataStreamFile::kAccessRead,
                                                               DataStreamFile::kOpenExisting),
                                          into);
}

// Looks at the permission bits and does not try a write, since a try would succeed for a user whom
// the system lets write regardless of the bits.
bool OwnerMayWrite(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// The defaults a subsystem keeps its file with, and the file it finds: a key of the same class
// (kept), an int where a bool is wanted (converted: 0 becomes false, where the default is true),
// an int where a float is wanted (no conversion applies: the default's value), and a key it
// lacks (added).
void DefaultsAndFound(PropertySet& defaults, PropertySet& found) {
    defaults.SetKeyValue<int32_t>(Symbol("same class"), 1);
    defaults.SetKeyValue<bool>(Symbol("converted"), true);
    defaults.SetKeyValue<float>(Symbol("not convertible"), 2.0f);
    defaults.SetKeyValue<String>(Symbol("missing"), String("added"));
    found.SetKeyValue<int32_t>(Symbol("same class"), 5);
    // 0 converts to false while the default is true, so the merged value tells a conversion from a
    // plain replacement by the default.
    found.SetKeyValue<int32_t>(Symbol("converted"), 0);
    found.SetKeyValue<int32_t>(Symbol("not convertible"), 7);
}

// Returns nothing, as the ASSERT macros need. A failed one ends this function alone and the
// calling test goes on, with the failure recorded.
void ExpectMerged(PropertySet& set) {
    ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("same class")), nullptr);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("same class")), 5);
    ASSERT_NE(set.GetKeyValue<bool>(Symbol("converted")), nullptr);
    EXPECT_FALSE(*set.GetKeyValue<bool>(Symbol("converted")));
    ASSERT_NE(set.GetKeyValue<float>(Symbol("not convertible")), nullptr);
    // The 7 that was found is lost: no conversion applies from int to float here, so the default's
    // class and value take its place.
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol("not convertible")), 2.0f);
    ASSERT_NE(set.GetKeyValue<String>(Symbol("missing")), nullptr);
    EXPECT_EQ(*set.GetKeyValue<String>(Symbol("missing")), String("added"));
}

TEST_F(EnginePreferencesTest, PropertyFilesOfOtherSubsystemsGainTheMissingDefaultsOnDisk) {
    PropertySet defaults;
    PropertySet found;
    DefaultsAndFound(defaults, found);
    WriteSetFile("project/camera.prop", found);
    const fs::path camera = mFolder / "project" / "camera.prop";

    // An existing file in a game-data folder: merged, saved in place, left read-only.
    Handle<PropertySet> handle = Prefs::LoadOrCreatePropertyFile(Ptr<ResourceConcreteLocation>(mpProperties),
                                                                 String("camera.prop"), defaults);
    ASSERT_NE(handle.GetObject(), nullptr);
    ExpectMerged(*handle.GetObject());
    {
        // The handle shows only the merge in memory; this second reading shows that the same merge
        // reached the file.
        PropertySet onDisk;
        ASSERT_TRUE(ReadBack(camera, onDisk));
        ExpectMerged(onDisk);
    }
    EXPECT_FALSE(OwnerMayWrite(camera));
    EXPECT_FALSE(fs::exists(mFolder / "project" / "camera.prop.saving"));

    // Nothing to add: the file is not touched.
    const std::string bytes = FileBytes("project/camera.prop");
    // Bytes alone would not reveal a rewrite with equal content, so the time of the last write is
    // compared too.
    const fs::file_time_type written = fs::last_write_time(camera);
    handle = Prefs::LoadOrCreatePropertyFile(Ptr<ResourceConcreteLocation>(mpProperties),
                                             String("camera.prop"), defaults);
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(FileBytes("project/camera.prop"), bytes);
    EXPECT_EQ(fs::last_write_time(camera), written);

    // A missing file is created with the defaults wherever it is asked for, game data included.
    const fs::path cursor = mFolder / "project" / "cursor.prop";
    handle = Prefs::LoadOrCreatePropertyFile(Ptr<ResourceConcreteLocation>(mpProperties),
                                             String("cursor.prop"), defaults);
    ASSERT_TRUE(fs::exists(cursor));
    EXPECT_FALSE(OwnerMayWrite(cursor));
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(*handle.GetObject()->GetKeyValue<String>(Symbol("missing")), String("added"));
    PropertySet created;
    ASSERT_TRUE(ReadBack(cursor, created));
    // Nothing was found to merge with, so the created file has the plain defaults: "converted" is
    // true here, unlike in the merged camera file.
    EXPECT_TRUE(*created.GetKeyValue<bool>(Symbol("converted")));
    EXPECT_EQ(*created.GetKeyValue<float>(Symbol("not convertible")), 2.0f);
}

// A folder on a read-only medium: the file layer's cause comes with each refusal. Reads go to
// the folder beneath.
class ReadOnlyFolder final : public location_test::ForwardingLocationDouble {
public:
    using ForwardingLocationDouble::ForwardingLocationDouble;
    // Public because the test builds the expected report text from it.
    static constexpr const char* kCause = "the folder is read-only (its file system is mounted read-only)";
    bool SetResourceAccess(const Symbol&, int32_t) override { return Refuse(); }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return Refuse(); }
    bool DeleteResource(const Symbol&) override { return Refuse(); }
    bool RenameResource(const Symbol&, const String&) override { return Refuse(); }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override {
        // Called for the cause it records; its result is not needed, since the empty stream
        // already tells the caller that nothing can be written.
        Refuse();
        return Ptr<DataStream>();
    }

private:
    static bool Refuse() {
        // The cause is recorded before the refusal is returned, so that the caller can pick it up
        // when it sees the false.
        RecordWriteFailure(kCause);
        return false;
    }
};

// A location kind that writes nothing and tells no cause, as an archive.
class ArchiveLike final : public location_test::ForwardingLocationDouble {
public:
    using ForwardingLocationDouble::ForwardingLocationDouble;
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    bool RenameResource(const Symbol&, const String&) override { return false; }
    // Refuses like the read-only folder but records nothing, so the report about such a location
    // must end without a cause.
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return Ptr<DataStream>(); }
};

TEST_F(EnginePreferencesTest, PropertyFilesWhereNothingCanBeWrittenFailCleanly) {
    struct Case {
        const char* mName;
        ResourceConcreteLocation* mpLocation;
        std::string mCause;
    };
    // Both doubles lie over the project folder: files written there directly are readable through
    // them, while every attempt to write through them is refused.
    auto* readOnly = new ReadOnlyFolder("<ReadOnlyProject>/", mpProperties);
    Own(readOnly);
    auto* archive = new ArchiveLike("<ArchiveProject>/", mpProperties);
    Own(archive);
    const Case cases[] = {
        {"read-only", readOnly, std::string(" (") + ReadOnlyFolder::kCause + ")"},
        {"archive", archive, ""},
    };
    std::vector<std::string> lines;
    // A refusal is reported once per file, so reports remembered from earlier tests are dropped
    // first; they could otherwise silence the ones expected here.
    ForgetReportedLoadRefusals();
    // The sink is given the address of the local list, so it has to be taken off again before this
    // test returns.
    SetLoadRefusalSink(
        [](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
        &lines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        lines.clear();
        PropertySet defaults;
        PropertySet found;
        DefaultsAndFound(defaults, found);
        // Each case has file names of its own. With shared names the once-only rule would swallow
        // the reports of the second case.
        const std::string existing = std::string(c.mName) + ".prop";
        WriteSetFile("project/" + existing, found);
        const std::string before = FileBytes("project/" + existing);
        const Ptr<ResourceConcreteLocation> location(c.mpLocation);

        // Twice: the second call finds the merge in memory and writes nothing.
        for (int32_t call = 0; call < 2; ++call) {
            Handle<PropertySet> handle =
                Prefs::LoadOrCreatePropertyFile(location, String(existing.c_str()), defaults);
            ASSERT_NE(handle.GetObject(), nullptr);
            ExpectMerged(*handle.GetObject());
        }
        // Read in memory as merged, unchanged on disk: the failed save must not have touched the
        // file beneath.
        EXPECT_EQ(FileBytes("project/" + existing), before);

        const std::string missing = std::string(c.mName) + "-missing.prop";
        // A file that cannot be created gives an empty handle, not a set that exists in memory
        // alone. The second call repeats the outcome but must not repeat the report, so four calls
        // in all leave two lines.
        EXPECT_TRUE(Prefs::LoadOrCreatePropertyFile(location, String(missing.c_str()), defaults).IsEmpty());
        EXPECT_TRUE(Prefs::LoadOrCreatePropertyFile(location, String(missing.c_str()), defaults).IsEmpty());
        EXPECT_FALSE(fs::exists(mFolder / "project" / missing));

        // Neither kind is a folder of the engine's: each file is named by its name alone.
        EXPECT_EQ(
            lines,
            (std::vector<std::string>{
                existing +
                    ": the missing default keys were not saved: the location does not let the file "
                    "be rewritten" +
                    c.mCause + "\n",
                missing + ": the file was not created: the location does not let a file be written there" +
                    c.mCause + "\n"}));
        // Looks through the whole folder and not for one name, so a temporary file left by either
        // the rewrite or the creation is found.
        for (const auto& entry : fs::directory_iterator(mFolder / "project")) {
            EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();
        }
    }
    // The list the sink writes to ends with this test. The remembered reports are dropped as well,
    // so later tests can see theirs.
    SetLoadRefusalSink(nullptr, nullptr);
    ForgetReportedLoadRefusals();
}

TEST_F(EnginePreferencesTest, TheUserFileIsReadIntoASetFlaggedBeforeReading) {
    // A file that holds no set stops the read before anything of it is taken: the flag shows
    // what the set carried when the read began.
    WriteFile("user/damaged.prop", "garbage that is no property set");
    PropertySet damaged;
    EXPECT_FALSE(ReadBack(mFolder / "user" / "damaged.prop", damaged));
    // Masked, so other flags the set may carry do not matter. The failed read leaves the flag in
    // place, which is how a step taken before reading can be observed afterwards.
    EXPECT_EQ(damaged.GetPropertyFlags() & 0x100000u, 0x100000u);

    PropertySet written;
    // The counterpart with a sound file: its keys must still arrive when the preferences are
    // started from it.
    written.SetKeyValue<int32_t>(Symbol("kept"), 3);
    WriteSetFile("user/prefs.prop", written);
    Restart();
    EXPECT_EQ(*Set().GetKeyValue<int32_t>(Symbol("kept")), 3);
}

} // namespace
} // namespace preferences_test
