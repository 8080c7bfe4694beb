// The style idles and lip sync in a started engine: the start-up installs the finder through
// which a style idle transition chore reaches its agent's style idle manager (the Style module's),
// and every start installs it again; it takes "Use New Style Idles" from the user's stored
// preferences and follows later changes; it installs the lip-sync module's set-up and the
// lip-sync settings the voice lines read. Its shut-down empties the palette class statuses
// still alive.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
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

// An idle status playing on an agent of the open scene when the engine shuts down is gone
// afterwards: the shut-down's own step empties the statuses even with the scenes' clearing hook
// taken out.
TEST_F(EngineStyleIdleTest, TheShutDownEmptiesALivePaletteClassStatus) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("room.scene");
    ASSERT_FALSE(scene.empty());
    engine_program_test::WriteBytes(UserFolder() / "room.scene", scene.data(), scene.size());
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ScriptManager::ExecuteString(String("SceneOpen('room.scene')"));
    Scene* room = nullptr;
    for (int frame = 0; frame < 30 && room == nullptr; ++frame) {
        AdvanceFrame(0);
        GameEngine::Loop();
        room = Scene::FindOpenScene(Symbol("room.scene"));
    }
    ASSERT_NE(room, nullptr);
    Agent* agent = room->CreateAgent(String("bob"), Handle<PropertySet>(), Vector3(), Quaternion(), true,
                                     false, Map<String, String>());
    ASSERT_NE(agent, nullptr);

    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("room_idle.anm"), eResourceScheme_CVCache);
    auto* animation = new Animation();
    animation->mName = Symbol("room_idle.anm");
    animation->mLength = 2.0f;
    HandleBase cached =
        HandleObjectCache::AddCachedObject(address, animation, GetMetaClassDescription<Animation>());
    if (HandleObjectInfo* info = cached.GetHandleObjectInfo()) {
        info->SetFlags(HandleObjectInfo::eLoaded);
        info->SetNonPurgable(true);
    }
    AnimOrChore idle;
    idle.SetAnimation(Handle<Animation>(cached));
    ASSERT_TRUE(ActingPaletteClass::PlayIdle(1, agent, idle, false, -1));
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 1);
    const ActingPaletteClass::PaletteClassStatus* status = ActingPaletteClass::FindCurrentStatus(1, agent);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->mpController);
    for (int frame = 0; frame < 3; ++frame) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 1);

    SceneHooks::Get().mpClearActingRecords = nullptr;
    idle = AnimOrChore();
    cached = HandleBase();
    GameEngine::Shutdown();
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 0);
}

} // namespace lifecycle_test
