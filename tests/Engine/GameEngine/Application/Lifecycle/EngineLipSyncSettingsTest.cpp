// The lip-sync project settings in a started engine, on a game folder of the test's own: the
// folder's resource description makes it the project, its "project_lipsync2.prop" reaches the
// preferences through the project file, and the real start-up puts LipSync2Enabled (and the
// other settings it holds) into effect before the first frame. The shut-down lets the settings
// go back to their initial values, so a restart whose preferences lack a key starts from the
// initial value rather than from the last run's.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include "ResourceDirectory.h"

namespace lifecycle_test {
namespace {

namespace S = LipSyncProjectSettings;

// The folder this test's platform hands to the engine as the game's own.
fs::path& GameFolderPath() {
    static fs::path sFolder;
    return sFolder;
}

// The lifecycle tests' platform (user and temporary folders of the test) that also delivers a
// game folder, as the desktop platform delivers the folder the game runs in.
class GameFolderPlatform final : public CVPlatform {
public:
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String&) override {
        return ResourceConcreteLocation_Directory::CreateForPath(name, String(UserFolder().string().c_str()),
                                                                 true);
    }
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String&) override {
        const fs::path temp = UserFolder() / "Temp";
        return ResourceConcreteLocation_Directory::CreateForPath(name, String(temp.string().c_str()), true);
    }
    String GetUserFolderPath(const String&) override { return String((UserFolder().string() + "/").c_str()); }
    void RegisterGameDirectories() override {
        const String root((GameFolderPath().string() + "/").c_str());
        Ptr<ResourceDirectory> directory = ResourceDirectory::FindOrCreate(root, false);
        if (GameDirectorySink sink = GetGameDirectorySink(); directory && sink) {
            sink(directory);
        }
    }
};

CVPlatform* MakeGameFolderPlatform() {
    return new GameFolderPlatform();
}

// The stored bytes of a property set that fill fills, written with the engine's serializer.
template <typename Fill>
std::vector<uint8_t> PropertyFileBytes(Fill fill) {
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    PropertySetDescriptions::RegisterPropertySetTypes();
    std::vector<uint8_t> bytes;
    {
        PropertySet set;
        fill(set);
        bytes = MetaSerializeTestSupport::Write(&set, GetMetaClassDescription<PropertySet>()).mFile;
    }
    EngineServices::Stop();
    return bytes;
}

class EngineLipSyncSettingsTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        GameFolderPath() = UserFolder() / "Game";
        mpGame = std::make_unique<engine_program_test::GameFolder>(GameFolderPath());
        mpGame->WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        // The project file the project's other files hang under.
        mpGame->WriteFile("project.prop", PropertyFileBytes([](PropertySet&) {}));
        CVPlatform::SetFactory(&MakeGameFolderPlatform);
        S::ResetToInitialValues();
    }
    void TearDown() override {
        LifecycleFixture::TearDown();
        S::ResetToInitialValues();
        mpGame.reset();
    }

    // The project's lip-sync file: LipSync2Enabled on, and an extra voice time.
    void WriteLipSyncProjectFile() {
        mpGame->WriteFile(S::kFileName, PropertyFileBytes([](PropertySet& set) {
                              set.SetKeyValue<bool>(Symbol(S::kLipSync2EnabledKey), true);
                              set.SetKeyValue<float>(Symbol(S::kExtraVoiceTimeKey), 0.75f);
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

// Shut-down returns every setting to its initial value; a restart on preferences that lack
// the keys (the project file and the saved preferences taken away) starts from those values.
// Run twice: the same starts give the same settings.
TEST_F(EngineLipSyncSettingsTest, ARestartWithoutTheKeysStartsFromTheInitialValues) {
    std::vector<std::string> traces[2];
    for (std::vector<std::string>& trace : traces) {
        WriteLipSyncProjectFile();
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        trace.push_back(FirstFrameSettings());
        GameEngine::RequestRestart();
        GameEngine::Shutdown();
        trace.push_back(std::string(S::LipSync2Enabled() ? "enabled" : "off") + " extra " +
                        std::to_string(S::ExtraVoiceTime()));

        fs::remove(GameFolderPath() / S::kFileName);
        fs::remove(UserFolder() / "prefs.prop");
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        PropertySet* preferences = GameEngine::GetPreferences().GetObject();
        ASSERT_NE(preferences, nullptr);
        EXPECT_EQ(preferences->GetKeyValue<bool>(Symbol(S::kLipSync2EnabledKey), true), nullptr)
            << "the second run's preferences lack the key";
        trace.push_back(FirstFrameSettings());
        GameEngine::Shutdown();
    }
    EXPECT_EQ(traces[0],
              (std::vector<std::string>{"enabled voice-lines-on extra 0.750000", "off extra 0.000000",
                                        "off voice-lines-off extra 0.000000"}));
    EXPECT_EQ(traces[0], traces[1]);
}

} // namespace
} // namespace lifecycle_test
