// The lip-sync project settings in a started engine, on a game folder of the test's own: the
// folder's resource description makes it the project, its "project_lipsync2.prop" reaches the
// preferences through the project file, and the real start-up puts LipSync2Enabled (and the
// other settings it holds) into effect before the first frame. The settings live for the whole
// process: a restart whose preferences lack a key keeps the value of the run before, and one
// whose preferences hold it takes it at once.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

namespace lifecycle_test {
namespace {

namespace S = LipSyncProjectSettings;

// The stored bytes of a property set that fill fills, written with the engine's serializer.
template <typename Fill>
std::vector<uint8_t> PropertyFileBytes(Fill fill) {
    return WrittenWithServices([&fill] {
        PropertySetDescriptions::RegisterPropertySetTypes();
        PropertySet set;
        fill(set);
        return MetaSerializeTestSupport::Write(&set, GetMetaClassDescription<PropertySet>()).mFile;
    });
}

class EngineLipSyncSettingsTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        TestPlatform::GameFolder() = UserFolder() / "Game";
        mpGame = std::make_unique<engine_program_test::GameFolder>(TestPlatform::GameFolder());
        mpGame->WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        // The project file the project's other files hang under.
        mpGame->WriteFile("project.prop", PropertyFileBytes([](PropertySet&) {}));
        S::ResetToInitialValues();
    }
    void TearDown() override {
        LifecycleFixture::TearDown();
        S::ResetToInitialValues();
        mpGame.reset();
    }

    // The project's lip-sync file: LipSync2Enabled and an extra voice time.
    void WriteLipSyncProjectFile(bool enabled = true, float extraVoiceTime = 0.75f) {
        mpGame->WriteFile(S::kFileName, PropertyFileBytes([=](PropertySet& set) {
                              set.SetKeyValue<bool>(Symbol(S::kLipSync2EnabledKey), enabled);
                              set.SetKeyValue<float>(Symbol(S::kExtraVoiceTimeKey), extraVoiceTime);
                          }));
    }

    // Runs the first frame; the settings as that frame saw them.
    static std::string FirstFrameSettings() {
        AdvanceFrame(0);
        GameEngine::Loop();
        return std::string(S::LipSync2Enabled() ? "enabled" : "off") +
               (LocalizationHooks::LipSyncEnabled() ? " voice-lines-on" : " voice-lines-off") + " extra " +
               std::to_string(S::ExtraVoiceTime());
    }

    std::unique_ptr<engine_program_test::GameFolder> mpGame;
};

// The project file's LipSync2Enabled is in effect from the first frame (the callbacks were
// attached after the file was read, and take its value at once); later changes follow.
TEST_F(EngineLipSyncSettingsTest, TheProjectFileIsInEffectFromTheFirstFrame) {
    WriteLipSyncProjectFile();
    ASSERT_FALSE(S::LipSync2Enabled());
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->IsMyParent(Handle<PropertySet>(S::kFileName), true))
        << "the project's lip-sync file hangs under the preferences";
    EXPECT_EQ(FirstFrameSettings(), "enabled voice-lines-on extra 0.750000");
    preferences->SetKeyValue<bool>(Symbol(S::kLipSync2EnabledKey), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(S::LipSync2Enabled());
    GameEngine::Shutdown();
}

// The settings outlive a restart: shut-down leaves them as they were, a restart on preferences
// that lack the keys (the project file and the saved preferences taken away) keeps the values of
// the run before, and a restart whose project file holds the keys takes them from its first
// frame. Run twice: the same starts give the same settings.
TEST_F(EngineLipSyncSettingsTest, ARestartKeepsTheSettingsItsPreferencesLack) {
    std::vector<std::string> traces[2];
    for (std::vector<std::string>& trace : traces) {
        WriteLipSyncProjectFile();
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        trace.push_back(FirstFrameSettings());
        GameEngine::RequestRestart();
        GameEngine::Shutdown();
        trace.push_back(std::string(S::LipSync2Enabled() ? "enabled" : "off") + " extra " +
                        std::to_string(S::ExtraVoiceTime()));

        fs::remove(TestPlatform::GameFolder() / S::kFileName);
        fs::remove(UserFolder() / "prefs.prop");
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        PropertySet* preferences = GameEngine::GetPreferences().GetObject();
        ASSERT_NE(preferences, nullptr);
        EXPECT_EQ(preferences->GetKeyValue<bool>(Symbol(S::kLipSync2EnabledKey), true), nullptr)
            << "the second run's preferences lack the key";
        trace.push_back(FirstFrameSettings());
        GameEngine::RequestRestart();
        GameEngine::Shutdown();

        WriteLipSyncProjectFile(false, 0.25f);
        fs::remove(UserFolder() / "prefs.prop");
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        trace.push_back(FirstFrameSettings());
        GameEngine::Shutdown();
    }
    EXPECT_EQ(traces[0], (std::vector<std::string>{
                             "enabled voice-lines-on extra 0.750000", "enabled extra 0.750000",
                             "enabled voice-lines-on extra 0.750000", "off voice-lines-off extra 0.250000"}));
    EXPECT_EQ(traces[0], traces[1]);
}

} // namespace
} // namespace lifecycle_test
