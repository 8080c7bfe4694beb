// The style idles in a started engine: the start-up installs the finder through which a style
// idle transition chore reaches its agent's style idle manager (the Style module's), and every
// start installs it again.
#include "LifecycleTestSupport.h"

#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"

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

} // namespace lifecycle_test
