// Lighting in a started engine: the start-up installs the set-ups of the environment, light-group
// setting, tile and probe modules and the tile look-up render objects use, again on every start.
#include "LifecycleTestSupport.h"

#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"

namespace lifecycle_test {

class EngineLightingTest : public LifecycleFixture {};

TEST_F(EngineLightingTest, TheStartUpInstallsTheLightingModules) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Environment, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvLightGroup, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvTile, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_LightProbe, nullptr);
        RenderSetEnvironmentTileHooks(RenderEnvironmentTileHooks());
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_Environment),
                  &Environment::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_EnvLightGroup),
                  &EnvironmentLightGroup::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_EnvTile),
                  &EnvironmentTile::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_LightProbe),
                  &LightProbe::SetupAgent);
        EXPECT_EQ(RenderGetEnvironmentTileHooks().mpFindTile, &FindEnvironmentTile);
        EXPECT_NE(RenderGetEnvironmentTileHooks().mpGetAgentProperties, nullptr);
        GameEngine::Shutdown();
    }
}

} // namespace lifecycle_test
