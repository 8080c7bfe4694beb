// The style idles and lip sync in a started engine: the start-up installs the finder through
// which a style idle transition chore reaches its agent's style idle manager (the Style module's),
// and every start installs it again; it takes "Use New Style Idles" from the user's stored
// preferences and follows later changes; it installs the lip-sync module's set-up and the
// lip-sync settings the voice lines read.
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

namespace lifecycle_test {

class EngineStyleIdleTest : public LifecycleFixture {};

TEST_F(EngineStyleIdleTest, TheStartUpInstallsTheTransitionHostFinder) {
    for (int start = 0; start < 2; ++start) {
        StyleIdleTransitionsRes::SetFindHostHook(nullptr);
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        EXPECT_EQ(StyleIdleTransitionsRes::GetFindHostHook(), &StyleIdleManager::FindTransitionHost) << start;
        EXPECT_EQ(StyleIdleTransitionsRes::FindHost(nullptr), nullptr);
        GameEngine::Shutdown();
    }
}

TEST_F(EngineStyleIdleTest, TheStartUpTakesTheStoredSwitchAndInstallsTheLipSyncModule) {
    std::vector<uint8_t> bytes;
    {
        EngineServices::Options options;
        options.mbConfigureLocations = false;
        EngineServices::Start(options);
        PropertySetDescriptions::RegisterPropertySetTypes();
        PropertySet stored;
        stored.SetKeyValue<bool>(EngineNames::kUseNewStyleIdles, true);
        bytes = MetaSerializeTestSupport::Write(&stored, GetMetaClassDescription<PropertySet>()).mFile;
        EngineServices::Stop();
    }
    ASSERT_FALSE(bytes.empty());
    {
        std::ofstream file(UserFolder() / "prefs.prop", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Style::SetUseNewStyleIdles(false);
    LocalizationHooks::Hooks& hooks = LocalizationHooks::Get();
    hooks.mpLipSyncEnabled = nullptr;
    hooks.mpLipSyncVoiceSyncEnabled = nullptr;
    hooks.mpLipSyncVoiceTail = nullptr;
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    // The stored value is in effect from the start; a later change follows through the callback.
    EXPECT_TRUE(Style::UseNewStyleIdles());
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    preferences->SetKeyValue<bool>(EngineNames::kUseNewStyleIdles, false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(Style::UseNewStyleIdles());
    // Slot 20's one set-up runs both drivers' set-ups.
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_LipSync), &LipSync::SetupModule);
    // The voice lines read the lip-sync settings through the localization hooks.
    EXPECT_EQ(hooks.mpLipSyncEnabled, &LipSyncProjectSettings::LipSync2Enabled);
    EXPECT_EQ(hooks.mpLipSyncVoiceSyncEnabled, &LipSyncProjectSettings::SeparateLipSyncControllers);
    ASSERT_NE(hooks.mpLipSyncVoiceTail, nullptr);
    EXPECT_EQ(LocalizationHooks::LipSyncVoiceTail(),
              LipSyncProjectSettings::ReservedVoiceTime() + LipSyncProjectSettings::ExtraVoiceTime());
    GameEngine::Shutdown();
    Style::SetUseNewStyleIdles(false);
}

} // namespace lifecycle_test
