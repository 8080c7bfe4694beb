// A whole run whose boot script opens an empty scene with one renderable agent: once the agent's
// render object exists, the test changes three render preferences in the engine preferences
// between frames. Start-up installed the render preferences' handlers and attached the values,
// so the render library's copies follow (vertical sync, the depth-of-field quality) and the
// light-group rule's handler marks the scene's render objects dirty.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

namespace render_preferences_run_test {

namespace {

using lifecycle_test::UserFolder;

struct PreferenceSight {
    int32_t mFrames = 0;
    int32_t mChangedAt = 0;
    bool mbDefaultsBefore = false;
    bool mbSeen = false;
    bool mbVerticalSync = true;
    int32_t mDOFQuality = -1;
    uint32_t mObjectDirty = 0;
};
PreferenceSight gSight;

void ChangeRenderPreferences(void*) {
    ++gSight.mFrames;
    Agent* agent = Agent::FindGlobal(Symbol("box"));
    RenderObject_Mesh* mesh = agent != nullptr ? RenderableModule::FindMesh(agent) : nullptr;
    if (mesh != nullptr && gSight.mChangedAt == 0) {
        gSight.mbDefaultsBefore =
            RenderPreferenceValues::IsVerticalSyncEnabled() && RenderPreferenceValues::GetDOFQuality() == 2;
        // What the frame builder does at the end of a frame: nothing is marked any more.
        mesh->ClearAllDirtyFlags();
        agent->mpScene->ClearRenderDirty();
        PropertySet* preferences = GameEngine::GetPreferences().GetObject();
        preferences->SetKeyValue<bool>(Symbol(0x1390E228077804ABull), false);
        preferences->SetKeyValue<EnumDOFQualityLevel>(Symbol(RenderPreferences::kKeyDOFQuality),
                                                      PreferenceEnum<EnumDOFQualityLevel>(1));
        preferences->SetKeyValue<bool>(Symbol(RenderPreferences::kKeyLightGroupSelectionRule), false);
        gSight.mChangedAt = gSight.mFrames;
    } else if (mesh != nullptr && gSight.mFrames >= gSight.mChangedAt + 2) {
        gSight.mbSeen = true;
        gSight.mbVerticalSync = RenderPreferenceValues::IsVerticalSyncEnabled();
        gSight.mDOFQuality = RenderPreferenceValues::GetDOFQuality();
        gSight.mObjectDirty = mesh->mRenderDirty;
    }
    if (gSight.mbSeen || gSight.mFrames > 90) {
        GameWindow::GetGlobal()->Quit();
    }
}

// The agent modules' default files and an empty scene, written into the user folder by the
// engine's own writers.
bool WriteGameData() {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("prefs.scene");
    engine_program_test::WriteBytes(UserFolder() / "prefs.scene", scene.data(), scene.size());
    return engine_program_test::EngineWrittenModuleFiles(UserFolder());
}

} // namespace

class EngineRenderPreferencesTest : public lifecycle_test::LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gSight = PreferenceSight();
        PlatformApplication::AddIdleHandler(&ChangeRenderPreferences, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&ChangeRenderPreferences, nullptr);
        LifecycleFixture::TearDown();
        RenderPreferenceValues::Reset();
    }
};

TEST_F(EngineRenderPreferencesTest, APreferenceChangeReachesTheRenderLibraryAndTheHandlers) {
    ASSERT_TRUE(WriteGameData());
    lifecycle_test::WriteScript("_boot.lua", R"lua(
SceneOpen("prefs.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("prefs.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("box", "module_renderable.prop")
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    ASSERT_TRUE(gSight.mbSeen) << "no render object within " << gSight.mFrames << " frames";
    EXPECT_TRUE(gSight.mbDefaultsBefore);
    EXPECT_FALSE(gSight.mbVerticalSync);
    EXPECT_EQ(gSight.mDOFQuality, 1);
    EXPECT_EQ(gSight.mObjectDirty & RenderPreferences::kLightGroupSelectionDirtyMask,
              RenderPreferences::kLightGroupSelectionDirtyMask);
}

} // namespace render_preferences_run_test
