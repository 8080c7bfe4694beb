// The engine program answers a script's questions about a walking agent, over the skeletal hero
// of WalkPathGameFiles.h: while the hero walks its path, each frame the boot script writes its
// position, its forward animation velocity and its look-at position. The hero has no forward
// animation, so the velocity is the module's walk speed, or its run speed while it runs; the
// look-at position is the "LookHere" node the walk animator puts on its skeleton, the module's
// offset (0, 1.5, 0) above the agent's origin, so it follows the walk.
#include "Engine/GameEngine/Application/Lifecycle/WalkPathGameFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace engine_walk_animator_queries_program_test {

using namespace engine_program_test;
using namespace walk_path_game;

// The module's walk and run speeds.
constexpr float kWalkSpeed = 1.0805025f;
constexpr float kRunSpeed = 3.0805025f;

constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
local out = io.open("results.txt", "w")
local function Line(label)
    local p = AgentGetWorldPos("hero")
    local look = AgentGetLookAtPosition("hero")
    local lookText = "nil"
    if look ~= nil then
        lookText = string.format("%.4f %.4f %.4f", look.x, look.y, look.z)
    end
    out:write(string.format("%s vel %.6f pos %.4f %.4f %.4f look %s\n", label,
        AgentGetForwardAnimVelocity("hero"), p.x, p.y, p.z, lookText))
end
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("hero", "hero.prop", Vector(0.5, 0, 2), Vector(0, 0, 0), "stage.scene")
    AgentCreate("bystander", "plain.prop", Vector(3, 0, 3), Vector(0, 0, 0), "stage.scene")
    WaitForNextFrame()
    local walking = true
    ThreadStart(function()
        while walking do
            Line("walk")
            WaitForNextFrame()
        end
    end)
    PathAgentToAndWait("hero", Vector(3.5, 0, 2))
    walking = false
    AgentSetRunning("hero", true)
    Line("running")
    AgentSetRunning("hero", false)
    Line("walking")
    out:write(string.format("bystander vel %.6f look %s\n", AgentGetForwardAnimVelocity("bystander"),
        tostring(AgentGetLookAtPosition("bystander"))))
    out:close()
end)
)lua";

struct QueryLine {
    std::string mLabel;
    float mVelocity = -1.0f;
    Vector3 mPosition;
    bool mbLook = false;
    Vector3 mLook;
};

std::vector<QueryLine> ParseLines(const std::string& text) {
    std::vector<QueryLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        QueryLine parsed;
        char label[16] = {};
        if (std::sscanf(line.c_str(), "%15s vel %f pos %f %f %f look %f %f %f", label, &parsed.mVelocity,
                        &parsed.mPosition.x, &parsed.mPosition.y, &parsed.mPosition.z, &parsed.mLook.x,
                        &parsed.mLook.y, &parsed.mLook.z) >= 5) {
            parsed.mLabel = label;
            parsed.mbLook = line.find("look nil") == std::string::npos;
            lines.push_back(parsed);
        }
    }
    return lines;
}

TEST(EngineWalkAnimatorQueriesProgramTest, AWalkingHerosVelocityAndLookAtPositionFollowItsModuleAndItsWalk) {
    EngineProgram program("WalkAnimatorQueries");
    GameFolder game(program.Root() / "QueriesGame");
    HeroGame hero;
    hero.mbSkeletal = true;
    ASSERT_TRUE(WriteStageGame(game.Path(), hero));
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 400),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    const std::string text = ReadText(game.Path() / "results.txt");
    SCOPED_TRACE(text);
    const std::vector<QueryLine> lines = ParseLines(text);
    ASSERT_GT(lines.size(), 30u);

    float furthest = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QueryLine& line = lines[i];
        const float speed = line.mLabel == "running" ? kRunSpeed : kWalkSpeed;
        EXPECT_NEAR(line.mVelocity, speed, 1e-5f) << "line " << i << " " << line.mLabel;
        ASSERT_TRUE(line.mbLook) << "line " << i;
        EXPECT_NEAR(line.mLook.x, line.mPosition.x, 1e-3f) << "line " << i;
        EXPECT_NEAR(line.mLook.y, line.mPosition.y + 1.5f, 1e-3f) << "line " << i;
        EXPECT_NEAR(line.mLook.z, line.mPosition.z, 1e-3f) << "line " << i;
        furthest = std::max(furthest, line.mPosition.x);
    }
    // The hero walked: the look-at position went with it.
    EXPECT_GT(furthest, 3.0f);
    EXPECT_EQ(lines[lines.size() - 2].mLabel, "running");
    EXPECT_EQ(lines.back().mLabel, "walking");
    // An agent without a walk animator or a skeleton.
    EXPECT_NE(text.find("bystander vel 0.000000 look nil\n"), std::string::npos);
}

} // namespace engine_walk_animator_queries_program_test
