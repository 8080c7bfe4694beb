// The engine program runs particle emitters: over a game folder of the test's (its files written
// by the engine's own writers) the boot script makes an agent of the material emitter module
// (30 particles a second, lives of 2 s, seed 7, no random start phase), an effect group of two
// such emitters restarted every half second and an affector, and records, frame by frame, the
// particles the first agent spawned since the frame before and its live count. The counts follow
// the emission rate over the frames the scene is open, whatever the group and the affector do
// beside it; hiding the scene stops the emitter; a second run records the same.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/ParticleGameFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace engine_particle_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr int kOpenFrames = 100;
constexpr int kHiddenFrames = 20;

// Waits for the scene, makes the emitter agent, then writes a line a frame: "open" or "hidden",
// the spawn counter (reset by the read) and the live count.
constexpr const char* kBootScript = R"lua(
SceneOpen("fx.scene")
ThreadStart(function()
    MakeParticleAgents()
    local out = io.open("results.txt", "w")
    local function record(state)
        WaitForNextFrame()
        out:write(string.format("%s %d %d\n", state, ParticleEmitterGetAndResetSpawnCounter("fx"),
                                ParticleEmitterGetCount("fx")))
    end
    for i = 1, OPEN_FRAMES do
        record("open")
    end
    SceneHide("fx.scene", true)
    for i = 1, HIDDEN_FRAMES do
        record("hidden")
    end
    out:close()
end)
)lua";

std::string BootScript() {
    std::string text = std::string(particle_game_files::kMakeParticleAgents) + kBootScript;
    for (const auto& [name, value] : {std::pair{std::string("OPEN_FRAMES"), kOpenFrames},
                                      std::pair{std::string("HIDDEN_FRAMES"), kHiddenFrames}}) {
        text.replace(text.find(name), name.size(), std::to_string(value));
    }
    return text;
}

// The lines the emission rules give: one update of a frame's time step a frame while the scene
// is open, owing rate × step each (the rate's random factor is 1), spawning the whole particles
// owed; nothing while it is hidden. The agent is made after its frame's particle update, so the
// first line follows no update. Nothing dies within the recorded time (under 2 s).
std::string ExpectedLines() {
    const float dt = static_cast<float>(1.0 / 60.0);
    float owed = 0.0f;
    int32_t live = 0;
    std::ostringstream lines;
    lines << "open 0 0\n";
    for (int frame = 1; frame < kOpenFrames; ++frame) {
        owed += 30.0f * 1.0f * dt;
        const int32_t n = static_cast<int32_t>(owed);
        for (int32_t i = 0; i < n; ++i) {
            owed -= 1.0f;
        }
        live += n;
        lines << "open " << n << " " << live << "\n";
    }
    for (int frame = 0; frame < kHiddenFrames; ++frame) {
        lines << "hidden 0 " << live << "\n";
    }
    return lines.str();
}

TEST(EngineParticleProgramTest, AnEmitterAgentSpawnsAtItsRateWhileItsSceneIsOpenAndRepeatsExactly) {
    EngineProgram program("Particles");
    GameFolder game(program.Root() / "ParticleGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", BootScript(), ENGINE_TEST_SCRIPT_KEY);
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    const std::vector<uint8_t> scene = EngineWrittenEmptyScene("fx.scene");
    game.WriteFile("fx.scene", scene);
    ASSERT_TRUE(particle_game_files::WriteParticleFiles(game.Path()));

    const int frames = kOpenFrames + kHiddenFrames + 40;
    std::string results[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        fs::remove(game.Path() / "results.txt");
        const ProgramRun result = program.Run(EngineProgram::Headless(game.Path(), frames),
                                              {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        ASSERT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
        results[run] = ReadText(game.Path() / "results.txt");
    }
    EXPECT_EQ(results[0], ExpectedLines());
    EXPECT_EQ(results[1], results[0]);
}

} // namespace engine_particle_program_test
