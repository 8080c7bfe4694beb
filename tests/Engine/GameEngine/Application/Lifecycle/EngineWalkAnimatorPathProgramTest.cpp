// The engine program starts a hero's path through its walk animator, over the walk game of
// WalkPathGameFiles.h. The boot script paths the hero across the square; a second thread writes,
// each frame, the contributions of the hero's pathing controllers and entry controllers and its
// position, for 40 frames past the walk. The pathing mode fades in over the module's blend time,
// Start plays at full contribution, Loop cross-fades in over the transition time from inside
// Start's ease-out window, and each entry follows its phase. The root motion walks the hero to
// the goal on the boxes, and the script waiting on the walk resumes. The headless clock advances
// 1/60 s a frame, so two runs write the same.
// The skeletal hero's script moves its graphs' two parameters every frame: each entry carries its
// phase's contribution times the grid weight of that frame's parameters, Stop's entries halt at
// their "Force End" point and the walk idle is back at full contribution after the stop.
#include "Engine/GameEngine/Application/Lifecycle/WalkPathGameFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace engine_walk_animator_path_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;
using namespace walk_path_game;

// The module's blend time between locomotion modes and the "bgm"'s transition time (defaults).
constexpr float kModeBlendTime = 0.1f;
constexpr float kTransitionTime = 0.3f;
constexpr float kFrame = 1.0f / 60.0f;

// The skeletal hero's graph parameters at frame f of the script: both sweep past the grid's
// edges, out of step with each other.
constexpr const char* kParameterScript = R"lua(
local function Parameters(frame)
    return 1 + 1.3 * math.sin(0.045 * frame), 120 * math.sin(0.031 * frame + 0.4)
end
)lua";

// The boot script: opens the stage, makes the hero and paths it across the square while a second
// thread writes a line a frame: "frame N", then " | NAME VALUE" for each watched controller's
// contribution ("-" when there is none), each timed controller's time (as "time:NAME") and, for
// the skeletal hero, the graph parameters the frame just run read ("param:speed", "param:turn"),
// then the hero's position. It keeps writing for 40 frames after the walk.
std::string BootScript(const HeroGame& game, const std::vector<std::string>& watched,
                       const std::vector<std::string>& timed) {
    const auto list = [](const std::vector<std::string>& names) {
        std::string text = "{";
        for (const std::string& name : names) {
            text += "\"" + name + "\", ";
        }
        return text + "}";
    };
    std::string script = "local kWatched = " + list(watched) + "\nlocal kTimed = " + list(timed) +
                         "\nlocal kSkeletal = " + (game.mbSkeletal ? "true" : "false") + "\n" +
                         kParameterScript;
    script += R"lua(
SceneOpen("stage.scene")
local out = io.open("results.txt", "w")
local function Contribution(name)
    local c = ControllerFind(name)
    if c == nil then return "-" end
    return string.format("%.4f", ControllerGetContribution(c))
end
local function Time(name)
    local c = ControllerFind(name)
    if c == nil then return "-" end
    return string.format("%.4f", ControllerGetTime(c))
end
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("hero", "hero.prop", Vector(0.5, 0, 2), Vector(0, 0, 0), "stage.scene")
    local speed, turn = 0, 0
    if kSkeletal then
        speed, turn = Parameters(0)
        AgentSetProperty("hero", "speed", speed)
        AgentSetProperty("hero", "turn", turn)
        speed, turn = AgentGetProperty("hero", "speed"), AgentGetProperty("hero", "turn")
    end
    WaitForNextFrame()
    local after = nil
    ThreadStart(function()
        local frame = 0
        while after == nil or after < 40 do
            -- The tables of last frame's look-ups go now, not when the collector gets to them.
            collectgarbage()
            local line = "frame " .. frame
            for _, name in ipairs(kWatched) do
                line = line .. " | " .. name .. " " .. Contribution(name)
            end
            for _, name in ipairs(kTimed) do
                line = line .. " | time:" .. name .. " " .. Time(name)
            end
            if kSkeletal then
                -- The parameters set last frame are the ones the frame's graphs read.
                line = line .. string.format(" | param:speed %.6f | param:turn %.6f", speed, turn)
                speed, turn = Parameters(frame + 1)
                AgentSetProperty("hero", "speed", speed)
                AgentSetProperty("hero", "turn", turn)
                speed, turn = AgentGetProperty("hero", "speed"), AgentGetProperty("hero", "turn")
            end
            local p = AgentGetWorldPos("hero")
            out:write(line, string.format(" | pos %.4f %.4f %.4f\n", p.x, p.y, p.z))
            frame = frame + 1
            if after ~= nil then after = after + 1 end
            WaitForNextFrame()
        end
        out:close()
    end)
    PathAgentToAndWait("hero", Vector(3.5, 0, 2))
    local p = AgentGetWorldPos("hero")
    out:write(string.format("resumed pos %.4f %.4f %.4f\n", p.x, p.y, p.z))
    after = 0
end)
)lua";
    return script;
}

class EngineWalkAnimatorPathProgramTest : public ::testing::Test {
protected:
    // Writes the game folder and runs the engine over it; the file the script wrote.
    std::string RunOnce(const std::string& name, const HeroGame& hero = HeroGame()) {
        EngineProgram program(name);
        GameFolder game(program.Root() / "PathGame");
        std::vector<std::string> watched = {"hero: Pathing", "hero: Pathing Start", "hero: Pathing Loop",
                                            "hero: Pathing Stop"};
        EXPECT_TRUE(WriteStageGame(game.Path(), hero));
        const std::vector<std::string> entries = hero.EntryNames();
        watched.insert(watched.end(), entries.begin(), entries.end());
        watched.push_back("walk_idle.anm");
        std::vector<std::string> timed;
        for (int e = 0; hero.mbSkeletal && e < hero.EntryCount(); ++e) {
            timed.push_back(hero.EntryName(kStop.mName, e));
        }
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", BootScript(hero, watched, timed), ENGINE_TEST_SCRIPT_KEY);
        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 460),
                                           {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        return ReadText(game.Path() / "results.txt");
    }
};

// One written frame: each watched controller's contribution (absent when none has that name),
// and the hero's position.
struct Frame {
    std::map<std::string, float> mContribution;
    Vector3 mPosition;
};

struct Walk {
    std::vector<Frame> mFrames;
    bool mbResumed = false;
    Vector3 mEnd;
};

Walk ParseWalk(const std::string& text) {
    Walk walk;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("resumed ", 0) == 0) {
            walk.mbResumed = std::sscanf(line.c_str(), "resumed pos %f %f %f", &walk.mEnd.x, &walk.mEnd.y,
                                         &walk.mEnd.z) == 3;
            continue;
        }
        Frame frame;
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, '|'); // "frame N "
        while (std::getline(fields, field, '|')) {
            field = field.substr(1, field.size() - (field.back() == ' ' ? 2 : 1));
            if (field.rfind("pos ", 0) == 0) {
                std::sscanf(field.c_str(), "pos %f %f %f", &frame.mPosition.x, &frame.mPosition.y,
                            &frame.mPosition.z);
                continue;
            }
            const size_t space = field.rfind(' ');
            const std::string value = field.substr(space + 1);
            if (value != "-") {
                frame.mContribution[field.substr(0, space)] = std::strtof(value.c_str(), nullptr);
            }
        }
        walk.mFrames.push_back(frame);
    }
    return walk;
}

float At(const Frame& frame, const char* name) {
    const auto found = frame.mContribution.find(name);
    return found != frame.mContribution.end() ? found->second : -1.0f;
}

// The first frame from first on where name's contribution is above 0 (the count when none).
size_t FirstLive(const Walk& walk, const char* name, size_t first = 0) {
    while (first < walk.mFrames.size() && At(walk.mFrames[first], name) <= 0.0f) {
        ++first;
    }
    return first;
}

// Checks that name's contribution grows by step a frame from 0 before frame first to 1.
// Gives the first frame at 1.
size_t ExpectFadeIn(const Walk& walk, const char* name, size_t first, float step) {
    SCOPED_TRACE(name);
    EXPECT_GT(first, 0u);
    EXPECT_FLOAT_EQ(At(walk.mFrames[first - 1], name), 0.0f);
    float expected = 0.0f;
    size_t i = first;
    for (; i < walk.mFrames.size() && expected < 1.0f; ++i) {
        expected = std::min(1.0f, expected + step);
        EXPECT_NEAR(At(walk.mFrames[i], name), expected, 1e-3f) << "frame " << i;
    }
    EXPECT_FLOAT_EQ(expected, 1.0f);
    return i - 1;
}

TEST_F(EngineWalkAnimatorPathProgramTest, AHeroPathedThroughItsWalkAnimatorFadesItsPathingGraphsIn) {
    const std::string text = RunOnce("WalkAnimatorPath1");
    const Walk walk = ParseWalk(text);
    SCOPED_TRACE(text);
    ASSERT_GT(walk.mFrames.size(), 60u);

    // The pathing mode's controller fades in by the frame's share of the blend time.
    const size_t pathing = FirstLive(walk, "hero: Pathing");
    ASSERT_LT(pathing, walk.mFrames.size());
    const size_t pathingFull = ExpectFadeIn(walk, "hero: Pathing", pathing, kFrame / kModeBlendTime);

    // Loop cross-fades in over the transition time, starting inside Start's ease-out window
    // (0.3 s to 0.5 s of Start); Start stays at full contribution until Loop is in.
    const size_t loop = FirstLive(walk, "hero: Pathing Loop", pathing);
    ASSERT_LT(loop, walk.mFrames.size());
    const float startTime = static_cast<float>(loop - pathing) * kFrame;
    EXPECT_GE(startTime, 0.3f - 1e-4f);
    EXPECT_LE(startTime, 0.5f + 1e-4f);
    const size_t loopFull = ExpectFadeIn(walk, "hero: Pathing Loop", loop, kFrame / kTransitionTime);
    for (size_t i = pathingFull; i <= loopFull; ++i) {
        EXPECT_FLOAT_EQ(At(walk.mFrames[i], "hero: Pathing Start"), 1.0f) << "frame " << i;
    }

    // Each phase's one entry carries its phase's whole weight.
    for (size_t i = 0; i < walk.mFrames.size(); ++i) {
        const Frame& frame = walk.mFrames[i];
        for (const auto& [phase, entry] : {std::pair{"hero: Pathing Start", "walk_start.anm"},
                                           std::pair{"hero: Pathing Loop", "walk_loop.anm"},
                                           std::pair{"hero: Pathing Stop", "walk_stop.anm"}}) {
            if (At(frame, phase) >= 0.0f && At(frame, entry) >= 0.0f) {
                EXPECT_NEAR(At(frame, entry), At(frame, phase), 1e-3f) << "frame " << i << " " << entry;
            }
        }
    }

    // The legs' root motion walks the hero along its path on the boxes; it arrives at the goal,
    // and the script waiting on the walk resumes. The arrival closes a share of the distance
    // left each frame and the walk ends when the stop graph does, a few millimetres short.
    ASSERT_TRUE(walk.mbResumed);
    EXPECT_NEAR(walk.mEnd.x, 3.5f, 0.01f);
    EXPECT_NEAR(walk.mEnd.y, 0.0f, 1e-3f);
    EXPECT_NEAR(walk.mEnd.z, 2.0f, 0.01f);
    float furthest = 0.5f;
    for (size_t i = 0; i < walk.mFrames.size(); ++i) {
        const Vector3& p = walk.mFrames[i].mPosition;
        EXPECT_TRUE(p.x >= 0.0f && p.x <= 4.0f && p.z >= 0.0f && p.z <= 4.0f && std::fabs(p.y) < 1e-3f)
            << "frame " << i << " at " << p.x << " " << p.y << " " << p.z;
        furthest = std::max(furthest, p.x);
    }
    EXPECT_GT(furthest, 3.0f);

    // The stepped clock makes the run repeatable.
    EXPECT_EQ(RunOnce("WalkAnimatorPath2"), text);
}

// The grid entries' weights at (speed, turn), worked from the lookup's rules: the outer speed
// level takes one list alone below its first key, past its last or within 1e-6 of a key, and
// otherwise both lists with the lower's weights times 1 - g and the upper's times g; each turn
// list weighs its two keys by the clamped fraction of turn between them.
std::array<float, 4> GridWeights(float speed, float turn) {
    const float f = std::clamp((turn - kGridTurns[0]) / (kGridTurns[1] - kGridTurns[0]), 0.0f, 1.0f);
    float upper = 0.0f; // the speed-2 list's share
    if (speed > kGridSpeeds[1] || std::fabs(speed - kGridSpeeds[1]) < 1e-6f) {
        upper = 1.0f;
    } else if (speed > kGridSpeeds[0] && std::fabs(speed - kGridSpeeds[0]) >= 1e-6f) {
        upper = (speed - kGridSpeeds[0]) / (kGridSpeeds[1] - kGridSpeeds[0]);
    }
    return {(1.0f - upper) * (1.0f - f), (1.0f - upper) * f, upper * (1.0f - f), upper * f};
}

TEST_F(EngineWalkAnimatorPathProgramTest, ASkeletalHerosEntriesFollowTheGridWeightsAndItsStopEndsAtForceEnd) {
    HeroGame hero;
    hero.mbSkeletal = true;
    const std::string text = RunOnce("WalkAnimatorPathSkeletal", hero);
    const Walk walk = ParseWalk(text);
    SCOPED_TRACE(text);
    ASSERT_GT(walk.mFrames.size(), 100u);

    // Each frame, every entry of a playing phase carries the phase's contribution times the
    // weight its graph holds: the current graph weighs its entries at the parameters the frame
    // read; a graph cross-fading in keeps the weights it entered with (the frame before its
    // contribution first rises), and one fading out those of its last frame as current.
    constexpr const char* kPhaseControllers[3] = {"hero: Pathing Start", "hero: Pathing Loop",
                                                  "hero: Pathing Stop"};
    std::array<float, 4> held[3] = {};
    size_t weighed[3] = {};
    for (size_t i = 1; i < walk.mFrames.size(); ++i) {
        const Frame& frame = walk.mFrames[i];
        const Frame& last = walk.mFrames[i - 1];
        // A phase is at full weight at 1 or at the pathing mode's own contribution.
        const auto full = [](const Frame& f, const char* phase) {
            const float c = At(f, phase);
            return c > 0.0f && (c > 1.0f - 1e-3f || std::fabs(c - At(f, "hero: Pathing")) < 1e-3f);
        };
        for (int p = 0; p < 3; ++p) {
            const char* controller = kPhaseControllers[p];
            const float contribution = At(frame, controller);
            const float before = At(last, controller);
            if (full(frame, controller) && (before <= 0.0f || full(last, controller))) {
                held[p] = GridWeights(At(frame, "param:speed"), At(frame, "param:turn"));
            } else if (contribution > 0.0f && before <= 0.0f) {
                held[p] = GridWeights(At(last, "param:speed"), At(last, "param:turn"));
            }
            if (contribution <= 0.0f) {
                continue;
            }
            const Phase& phase = *std::array{&kStart, &kLoop, &kStop}[p];
            for (int e = 0; e < 4; ++e) {
                const std::string entry = hero.EntryName(phase.mName, e);
                EXPECT_NEAR(At(frame, entry.c_str()), contribution * held[p][e], 2e-3f)
                    << "frame " << i << " " << entry << " at speed " << At(frame, "param:speed") << ", turn "
                    << At(frame, "param:turn");
            }
            ++weighed[p];
        }
    }
    EXPECT_GT(weighed[0], 10u);
    EXPECT_GT(weighed[1], 10u);
    EXPECT_GT(weighed[2], 10u);

    // Stop's entries run to their "Force End" point and stay there: never past it, reached, and
    // held from then on.
    for (int e = 0; e < 4; ++e) {
        const std::string name = "time:" + hero.EntryName(kStop.mName, e);
        const float forceEnd = kStopForceEnd * hero.Scale(e);
        SCOPED_TRACE(name);
        bool reached = false;
        for (size_t i = 0; i < walk.mFrames.size(); ++i) {
            const auto found = walk.mFrames[i].mContribution.find(name);
            if (found == walk.mFrames[i].mContribution.end()) {
                continue;
            }
            EXPECT_LE(found->second, forceEnd + 1e-3f) << "frame " << i;
            if (reached) {
                EXPECT_NEAR(found->second, forceEnd, 1e-3f) << "frame " << i;
            }
            reached = reached || std::fabs(found->second - forceEnd) < 1e-3f;
        }
        EXPECT_TRUE(reached);
    }

    // After the stop the walk idle is back at full contribution, and the hero stands at its goal.
    const Frame& last = walk.mFrames.back();
    EXPECT_FLOAT_EQ(At(last, "walk_idle.anm"), 1.0f);
    EXPECT_LE(At(last, "hero: Pathing Stop"), 0.0f);
    ASSERT_TRUE(walk.mbResumed);
    EXPECT_NEAR(walk.mEnd.x, 3.5f, 0.01f);
    EXPECT_NEAR(walk.mEnd.z, 2.0f, 0.01f);

    // The parameters the script moves come from the frame count alone, so a second run writes the
    // same frames.
    EXPECT_EQ(RunOnce("WalkAnimatorPathSkeletal2", hero), text);
}

} // namespace engine_walk_animator_path_program_test
