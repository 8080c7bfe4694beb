// What the engine's start-up sets up for walking characters: the walk animator's forward drive
// is on after every start-up, whatever a script of an earlier run left it at.
#include "LifecycleTestSupport.h"

#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

namespace lifecycle_test {

class WalkAnimatorStartupTest : public LifecycleFixture {};

TEST_F(WalkAnimatorStartupTest, ForwardDriveIsOnAfterEveryStartup) {
    WalkAnimatorSwitches::SetForwardDrive(false);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_TRUE(WalkAnimatorSwitches::IsForwardDrive());
    WalkAnimatorSwitches::SetForwardDrive(false);
    EXPECT_FALSE(WalkAnimatorSwitches::IsForwardDrive());
    GameEngine::Shutdown();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_TRUE(WalkAnimatorSwitches::IsForwardDrive());
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
