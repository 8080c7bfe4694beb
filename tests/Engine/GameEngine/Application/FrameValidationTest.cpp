// The end-of-frame walk of validating builds: it reaches every open scene's agents and the
// hooks that subsystems install (per agent and for state outside the scenes), and a broken
// state it reaches ends the process. The walk is run by every frame of the game loop, which
// the engine-program tests of the sanitizer build drive.
#include "GameEngine/Application/FrameValidation.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Support/InvariantChecks.h"

#include <set>
#include <string>

namespace frame_validation_test {

using scene_test::SceneFixture;

std::set<std::string>& ValidatedAgents() {
    static std::set<std::string> names;
    return names;
}

void RecordAgent(const Agent& agent) {
    ValidatedAgents().insert(agent.mName.c_str());
}

int& EngineValidations() {
    static int count = 0;
    return count;
}

void CountEngineValidation() {
    ++EngineValidations();
}

bool& BreakNextWalk() {
    static bool broken = false;
    return broken;
}

void FailWhenBroken() {
    ENGINE_VALIDATE_CHECK(!BreakNextWalk(), "a subsystem's state is broken");
}

class FrameValidationTest : public SceneFixture {};

TEST_F(FrameValidationTest, TheWalkReachesEveryAgentOfTheOpenScenesAndTheInstalledHooks) {
    Agent::AddValidator(&RecordAgent);
    Agent::AddValidator(&RecordAgent); // added once
    FrameValidation::AddValidator(&CountEngineValidation);
    Scene* first = MakeScene("walk_a.scene");
    Scene* second = MakeScene("walk_b.scene");
    ASSERT_NE(OpenWithAgent(first, "walk_a.scene", "alpha"), nullptr);
    ASSERT_NE(OpenWithAgent(second, "walk_b.scene", "gamma"), nullptr);

    ValidatedAgents().clear();
    EngineValidations() = 0;
    FrameValidation::ValidateFrame();
    if (kEngineValidate) {
        EXPECT_EQ(ValidatedAgents().count("alpha"), 1u);
        EXPECT_EQ(ValidatedAgents().count("gamma"), 1u);
        EXPECT_EQ(EngineValidations(), 1);
    } else {
        EXPECT_TRUE(ValidatedAgents().empty());
        EXPECT_EQ(EngineValidations(), 0);
    }
}

TEST_F(FrameValidationTest, ABrokenStateThatTheWalkReachesEndsTheProcess) {
    FrameValidation::AddValidator(&FailWhenBroken);
    FrameValidation::ValidateFrame();
    BreakNextWalk() = true;
    EXPECT_CHECK_FAILS(FrameValidation::ValidateFrame(), "a subsystem's state is broken");
    BreakNextWalk() = false;
}

} // namespace frame_validation_test
