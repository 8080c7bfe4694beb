// The engine program starts a hero's path through its walk animator: a game folder of the
// test's holds a 4 x 4 square of walk boxes, a "bgm" whose start, loop and stop graphs play leg
// animations carrying root motion (a forward velocity on the agent motion channel), and a hero
// property file inheriting the walk animator's module with pathing on, the walk boxes and that
// "bgm" as its pathing graph (all written by the engine's own writers).
// The boot script paths the hero across the square; a second thread writes, each frame, the
// contributions of the hero's pathing controllers and entry controllers and its position. The
// pathing mode fades in over the module's blend time, Start plays at full contribution, Loop
// cross-fades in over the transition time from inside Start's ease-out window, and each entry
// follows its phase. The root motion walks the hero to the goal on the boxes, and the script
// waiting on the walk resumes. The headless clock advances 1/60 s a frame, so two runs write
// the same.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace engine_walk_animator_path_program_test {

namespace fs = std::filesystem;
namespace K = WalkAnimatorModuleKeys;
using namespace engine_program_test;

// The module's blend time between locomotion modes and the "bgm"'s transition time (defaults).
constexpr float kModeBlendTime = 0.1f;
constexpr float kTransitionTime = 0.3f;
constexpr float kFrame = 1.0f / 60.0f;
// Forward speed of the leg animations' root motion, units per second.
constexpr float kLegSpeed = 1.0f;
// The value kind that routes an animation's agent transform or motion value to the agent's mover.
constexpr uint32_t kMoverValueKind = 4;

void RegisterWriterTypes() {
    PropertySetDescriptions::RegisterPropertySetTypes();
    RegisterSceneTypes();
    RegisterAnimationTypes();
    RegisterBlendGraphTypes();
    RegisterWalkTypes();
}

template <class T>
std::vector<uint8_t> Written(T& object) {
    return MetaSerializeTestSupport::Write(&object, GetMetaClassDescription<T>()).mFile;
}

// A leg animation; a walking one carries root motion: a constant velocity of speed units per
// second forwards on the agent motion channel.
std::vector<uint8_t> LegAnimation(const char* name, float length, float speed = 0.0f) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterWriterTypes();
        Animation animation;
        animation.mName = Symbol(name);
        animation.mLength = length;
        if (speed > 0.0f) {
            auto* value = new KeyframedValue<Transform>();
            value->mName = Symbol(Mover::kAgentMotionChannel);
            value->SetValueKind(kMoverValueKind);
            KeyframedValue<Transform>::Sample sample;
            sample.mValue = Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, speed));
            sample.mTangentMode = eTangentKnot;
            value->mSamples.Push(sample);
            EXPECT_TRUE(animation.AddValue(value));
        }
        return Written(animation);
    });
}

// A one-entry graph over speed playing animation; each point is (time, ease-out open word,
// ease-out close word, ease-in open word, ease-in close word, flags).
struct Point {
    float time;
    uint32_t easeOutOpen = 0;
    uint32_t easeOutClose = 0;
    uint32_t easeInOpen = 0;
    uint32_t easeInClose = 0;
    uint32_t flags = 0;
};

std::vector<uint8_t> LegGraph(const char* animation, bool looping, const std::vector<Point>& points) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterWriterTypes();
        BlendEntry entry;
        entry.mAnimOrChore.mhAnim = Handle<Animation>(animation);
        entry.mfAnimOrChoreLength = points.back().time;
        for (const Point& p : points) {
            CorrespondencePoint point;
            point.mfTime = p.time;
            point.mEaseOutStartFlags.mFlags = p.easeOutOpen;
            point.mEaseOutEndFlags.mFlags = p.easeOutClose;
            point.mEaseInStartFlags.mFlags = p.easeInOpen;
            point.mEaseInEndFlags.mFlags = p.easeInClose;
            point.mFlags.mFlags = p.flags;
            entry.mCorrespondencePoints.Push(point);
        }
        BlendGraph graph;
        graph.mNumDimensions = 1;
        graph.mNumGeometryDimensions = 1;
        graph.mParameters.Push(Symbol("speed"));
        graph.mBlendGraphType.mVal =
            looping ? BlendGraph::eBlendgraph_Looping : BlendGraph::eBlendgraph_NonLooping;
        graph.mEntries.Push(entry);
        BlendGridLookup1 lookup;
        lookup.AddKey(0.0f, 0, eTangentStepped);
        graph.mLookup = lookup;
        return Written(graph);
    });
}

std::vector<uint8_t> HeroGraphs() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        BlendGraphManager manager;
        manager.mhFreewalkStartGraph = Handle<BlendGraph>("walk_start.bgh");
        manager.mhFreewalkLoopGraph = Handle<BlendGraph>("walk_loop.bgh");
        manager.mhFreewalkStopGraph = Handle<BlendGraph>("walk_stop.bgh");
        manager.mIdleAnimOrChore.mhAnim = Handle<Animation>("walk_idle.anm");
        // The pathing graphs walk the hero with the root motion of their leg animations.
        manager.mbUseAnimationMoverData = true;
        return Written(manager);
    });
}

std::vector<uint8_t> SquareBoxes() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        WalkBoxes boxes;
        boxes.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 4), Vector3(4, 0, 4), false);
        boxes.AddTri(Vector3(0, 0, 0), Vector3(4, 0, 4), Vector3(4, 0, 0), false);
        return Written(boxes);
    });
}

// The hero's own keys over the walk animator's module (its parent, stored by name).
std::vector<uint8_t> HeroProperties() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        PropertySet set;
        set.InsertParentInfo(Handle<PropertySet>(K::kModuleFileName), false, nullptr, false);
        set.SetKeyValue(Symbol(K::kPathingEnabled), true);
        set.SetKeyValue(Symbol(K::kPathingGraph), Handle<BlendGraphManager>("hero.bgm"));
        set.SetKeyValue(Symbol(K::kWalkBoxes), Handle<WalkBoxes>("square.wbox"));
        return Written(set);
    });
}

constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
local out = io.open("results.txt", "w")
local kWatched = {"hero: Pathing", "hero: Pathing Start", "hero: Pathing Loop", "hero: Pathing Stop",
                  "walk_start.anm", "walk_loop.anm", "walk_stop.anm", "walk_idle.anm"}
local function Contribution(name)
    local c = ControllerFind(name)
    if c == nil then return "-" end
    return string.format("%.4f", ControllerGetContribution(c))
end
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("hero", "hero.prop", Vector(0.5, 0, 2), Vector(0, 0, 0), "stage.scene")
    WaitForNextFrame()
    local walking = true
    ThreadStart(function()
        local frame = 0
        while walking do
            -- The tables of last frame's look-ups go now, not when the collector gets to them.
            collectgarbage()
            local line = "frame " .. frame
            for _, name in ipairs(kWatched) do
                line = line .. " | " .. name .. " " .. Contribution(name)
            end
            local p = AgentGetWorldPos("hero")
            out:write(line, string.format(" | pos %.4f %.4f %.4f\n", p.x, p.y, p.z))
            frame = frame + 1
            WaitForNextFrame()
        end
    end)
    PathAgentToAndWait("hero", Vector(3.5, 0, 2))
    walking = false
    local p = AgentGetWorldPos("hero")
    out:write(string.format("resumed pos %.4f %.4f %.4f\n", p.x, p.y, p.z))
    out:close()
end)
)lua";

class EngineWalkAnimatorPathProgramTest : public ::testing::Test {
protected:
    // Writes the game folder and runs the engine over it; the file the script wrote.
    std::string RunOnce(const std::string& name) {
        EngineProgram program(name);
        GameFolder game(program.Root() / "PathGame");
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
        game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
        EXPECT_TRUE(EngineWrittenModuleFiles(game.Path()));
        // Start: ease-out window 1 open from 0.3 s to 0.5 s; Loop enters through it.
        constexpr uint32_t kWindowA = CorrespondencePoint::WindowBit(1);
        game.WriteFile("walk_start.anm", LegAnimation("walk_start.anm", 0.5f, kLegSpeed));
        game.WriteFile("walk_loop.anm", LegAnimation("walk_loop.anm", 1.0f, kLegSpeed));
        game.WriteFile("walk_stop.anm", LegAnimation("walk_stop.anm", 1.0f, kLegSpeed));
        game.WriteFile("walk_idle.anm", LegAnimation("walk_idle.anm", 2.0f));
        game.WriteFile("walk_start.bgh",
                       LegGraph("walk_start.anm", false, {{0.0f}, {0.3f, kWindowA}, {0.5f, 0, kWindowA}}));
        game.WriteFile(
            "walk_loop.bgh",
            LegGraph("walk_loop.anm", true,
                     {{0.0f, 0, 0, kWindowA}, {0.5f, kWindowA}, {1.0f, 0, kWindowA, 0, kWindowA}}));
        game.WriteFile("walk_stop.bgh",
                       LegGraph("walk_stop.anm", false,
                                {{0.0f, kWindowA, 0, kWindowA},
                                 {0.5f, 0, kWindowA, 0, kWindowA, CorrespondencePoint::eFlag_ForceEnd},
                                 {1.0f}}));
        game.WriteFile("hero.bgm", HeroGraphs());
        game.WriteFile("square.wbox", SquareBoxes());
        game.WriteFile("hero.prop", HeroProperties());

        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 400),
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

} // namespace engine_walk_animator_path_program_test
