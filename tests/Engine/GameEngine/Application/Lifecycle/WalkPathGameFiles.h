// The game files of the life-cycle tests in which a hero walks a path through its walk animator
// (the blend graphs and their manager made byte by byte, the rest written by the engine's own
// writers): a 4 x 4 square of walk boxes, a "bgm" whose start,
// loop and stop graphs play leg animations carrying root motion (a forward velocity on the agent
// motion channel), its walk idle, and a hero property file inheriting the walk animator's module
// with pathing on, the walk boxes and that "bgm" as its pathing graph.
// The plain hero's graphs have one entry each over "speed"; the skeletal hero also has a
// three-joint skeleton (its animations bend the joints) and 2 x 2 graphs over "speed" (outer)
// and "turn", keys of its own that a script moves.
#pragma once

#include "Engine/GameEngine/Animation/BlendGraph/BlendGraphFileBytes.h"
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace walk_path_game {

namespace K = WalkAnimatorModuleKeys;

// Forward speed of the leg animations' root motion, units per second.
constexpr float kLegSpeed = 1.0f;
// The value kind that routes an animation's agent transform or motion value to the agent's mover.
constexpr uint32_t kMoverValueKind = 4;
// The value kind of one joint's transform.
constexpr uint32_t kJointValueKind = 3;

inline void RegisterWriterTypes() {
    PropertySetDescriptions::RegisterPropertySetTypes();
    RegisterSceneTypes();
    RegisterAnimationTypes();
    RegisterBlendGraphTypes();
    RegisterWalkTypes();
    RegisterSkeletonTypes();
}

template <class T>
inline std::vector<uint8_t> Written(T& object) {
    return MetaSerializeTestSupport::Write(&object, GetMetaClassDescription<T>()).mFile;
}

// The skeletal hero's joints, each the child of the one before.
constexpr const char* kJoints[] = {"root", "hip", "knee"};

// A leg animation; a walking one carries root motion: a constant velocity of speed units per
// second forwards on the agent motion channel. A skeletal one also bends each joint a little
// over its length.
inline std::vector<uint8_t> LegAnimation(const std::string& name, float length, float speed, bool joints) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterWriterTypes();
        Animation animation;
        animation.mName = Symbol(name.c_str());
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
        const size_t jointCount = joints ? std::size(kJoints) : 0;
        for (size_t j = 0; j < jointCount; ++j) {
            auto* value = new KeyframedValue<Transform>();
            value->mName = Symbol(kJoints[j]);
            value->SetValueKind(kJointValueKind);
            for (const float time : {0.0f, length}) {
                KeyframedValue<Transform>::Sample sample;
                sample.mTime = time;
                Quaternion bend;
                bend.SetEuler(0.3f * time / length, 0.0f, 0.0f);
                sample.mValue = Transform(bend, Vector3(0.0f, 0.5f, 0.0f));
                sample.mTangentMode = eTangentKnot;
                value->mSamples.Push(sample);
            }
            EXPECT_TRUE(animation.AddValue(value));
        }
        return Written(animation);
    });
}

// A graph point: (time, ease-out open word, ease-out close word, ease-in open word, ease-in
// close word, flags).
struct Point {
    float time;
    uint32_t easeOutOpen = 0;
    uint32_t easeOutClose = 0;
    uint32_t easeInOpen = 0;
    uint32_t easeInClose = 0;
    uint32_t flags = 0;
};

// The two-parameter graphs' grid: entry e lies at speed kGridSpeeds[e / 2], turn
// kGridTurns[e % 2], and its timeline is the phase's points scaled by kGridScale[e % 2].
constexpr float kGridSpeeds[2] = {0.0f, 2.0f};
constexpr float kGridTurns[2] = {-90.0f, 90.0f};
constexpr float kGridScale[2] = {1.0f, 1.2f};

// The one phase of a walk: its graph's points and whether it loops.
struct Phase {
    const char* mName; // "start", "loop" or "stop"
    bool mbLooping;
    std::vector<Point> mPoints;
};

// The hero's game: the plain hero's graphs have one entry over speed; the skeletal hero has a
// skeleton and 2 x 2 graphs over speed (outer) and turn.
struct HeroGame {
    bool mbSkeletal = false;

    int EntryCount() const { return mbSkeletal ? 4 : 1; }
    float Scale(int entry) const { return mbSkeletal ? kGridScale[entry % 2] : 1.0f; }
    // The animation of entry e of a phase's graph.
    std::string EntryName(const char* phase, int entry) const {
        return mbSkeletal ? "walk_" + std::string(phase) + "_" + std::to_string(entry) + ".anm"
                          : "walk_" + std::string(phase) + ".anm";
    }
    // The entry animations of the start, loop and stop graphs, in that order.
    std::vector<std::string> EntryNames() const {
        std::vector<std::string> names;
        for (const char* phase : {"start", "loop", "stop"}) {
            for (int e = 0; e < EntryCount(); ++e) {
                names.push_back(EntryName(phase, e));
            }
        }
        return names;
    }
};

// A phase's graph, made byte by byte from the stored layout: entry e plays EntryName(phase, e)
// over the phase's points scaled by the entry's scale. The plain hero's graph has one dimension,
// speed, and one key (0, entry 0); the skeletal hero's two, speed outer: at each speed level a
// list keying turn -90 and 90 to the entries there.
inline std::vector<uint8_t> LegGraph(const HeroGame& game, const Phase& phase) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterWriterTypes();
        namespace B = blend_graph_bytes;
        B::GraphBytes graph;
        graph.mType = phase.mbLooping ? BlendGraph::eBlendgraph_Looping : BlendGraph::eBlendgraph_NonLooping;
        std::vector<std::string> names;
        for (int e = 0; e < game.EntryCount(); ++e) {
            names.push_back(game.EntryName(phase.mName, e));
        }
        for (int e = 0; e < game.EntryCount(); ++e) {
            const float scale = game.Scale(e);
            B::EntryBytes entry{game.mbSkeletal ? kGridSpeeds[e / 2] : 0.0f,
                                game.mbSkeletal ? kGridTurns[e % 2] : 0.0f,
                                names[static_cast<size_t>(e)].c_str(),
                                phase.mPoints.back().time * scale,
                                {}};
            for (const Point& p : phase.mPoints) {
                B::PointBytes point;
                point.mTime = p.time * scale;
                point.mEaseOutOpen = p.easeOutOpen;
                point.mEaseOutClose = p.easeOutClose;
                point.mEaseInOpen = p.easeInOpen;
                point.mEaseInClose = p.easeInClose;
                point.mFlags = p.flags;
                entry.mPoints.push_back(point);
            }
            graph.mEntries.push_back(entry);
        }
        if (!game.mbSkeletal) {
            graph.mParameters = {"speed"};
            graph.mDampening = {0.0f};
            graph.mGeometryDimensions = 1;
            graph.mDimensions = 1;
            graph.mOrder = {0};
            graph.mLookup1 = {{0.0f, 0}};
            return B::GraphFile(graph);
        }
        graph.mDampening = {0.0f, 0.0f};
        for (int s = 0; s < 2; ++s) {
            graph.mLookup2.push_back({kGridSpeeds[s], {{kGridTurns[0], s * 2}, {kGridTurns[1], s * 2 + 1}}});
        }
        return B::GraphFile(graph);
    });
}

// The hero's "bgm", made byte by byte: the three freewalk graphs, the walk idle, the default
// transition time and scales; its pathing graphs walk the hero with the root motion of their leg
// animations.
inline std::vector<uint8_t> HeroGraphs() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        blend_graph_bytes::ManagerBytes manager;
        manager.mIdleAnimation = "walk_idle.anm";
        manager.mbUseAnimationMoverData = true;
        manager.mStartGraph = "walk_start.bgh";
        manager.mLoopGraph = "walk_loop.bgh";
        manager.mStopGraph = "walk_stop.bgh";
        return blend_graph_bytes::ManagerFile(manager);
    });
}

inline std::vector<uint8_t> HeroSkeleton() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        Skeleton skeleton;
        for (size_t j = 0; j < std::size(kJoints); ++j) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(kJoints[j]);
            entry.mParentIndex = static_cast<int32_t>(j) - 1;
            entry.mLocalPos = Vector3(0.0f, j == 0 ? 0.0f : 0.5f, 0.0f);
            skeleton.mEntries.Push(entry);
        }
        return Written(skeleton);
    });
}

inline std::vector<uint8_t> SquareBoxes() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        WalkBoxes boxes;
        boxes.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 4), Vector3(4, 0, 4), false);
        boxes.AddTri(Vector3(0, 0, 0), Vector3(4, 0, 4), Vector3(4, 0, 0), false);
        return Written(boxes);
    });
}

// The hero's own keys over the walk animator's module (its parent, stored by name); the skeletal
// hero also inherits the skeleton module and names its skeleton, and holds the graph parameters
// the script moves.
inline std::vector<uint8_t> HeroProperties(const HeroGame& game) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterWriterTypes();
        PropertySet set;
        set.InsertParentInfo(Handle<PropertySet>(K::kModuleFileName), false, nullptr, false);
        set.SetKeyValue(Symbol(K::kPathingEnabled), true);
        set.SetKeyValue(Symbol(K::kPathingGraph), Handle<BlendGraphManager>("hero.bgm"));
        set.SetKeyValue(Symbol(K::kWalkBoxes), Handle<WalkBoxes>("square.wbox"));
        if (game.mbSkeletal) {
            set.InsertParentInfo(Handle<PropertySet>("module_skeleton.prop"), false, nullptr, false);
            set.SetKeyValue(SkeletonInstance::kSkeletonKey, Handle<Skeleton>("hero.skl"));
            set.SetKeyValue(Symbol("speed"), 0.0f);
            set.SetKeyValue(Symbol("turn"), 0.0f);
        }
        return Written(set);
    });
}

// Start: ease-out window A open from 0.3 s to 0.5 s; Loop enters through it. Stop is entered
// through window A and ends at its "Force End" point at 0.5 s, the point before its last, which its
// time reaches on entering the last segment (times of entry 0; the skeletal hero's turn-90 entries run 1.2
// times as long).
constexpr uint32_t kWindowA = BlendGraphFlagBit(1);
inline const Phase kStart{"start", false, {{0.0f}, {0.3f, kWindowA}, {0.5f, 0, kWindowA}}};
inline const Phase kLoop{
    "loop", true, {{0.0f, 0, 0, kWindowA}, {0.5f, kWindowA}, {1.0f, 0, kWindowA, 0, kWindowA}}};
inline const Phase kStop{"stop",
                         false,
                         {{0.0f, kWindowA, 0, kWindowA},
                          {0.5f, 0, kWindowA, 0, kWindowA, CorrespondencePoint::eFlag_ForceEnd},
                          {1.0f}}};
constexpr float kStopForceEnd = 0.5f;

// Writes the hero's files into folder (not the scene, the scripts or the module files).
inline void WriteHeroFiles(const std::filesystem::path& folder, const HeroGame& hero) {
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        engine_program_test::WriteBytes(folder / name, bytes.data(), bytes.size());
    };
    for (const Phase* phase : {&kStart, &kLoop, &kStop}) {
        const float length = phase->mPoints.back().time;
        for (int e = 0; e < hero.EntryCount(); ++e) {
            const std::string entry = hero.EntryName(phase->mName, e);
            write(entry, LegAnimation(entry, length * hero.Scale(e), kLegSpeed, hero.mbSkeletal));
        }
        write("walk_" + std::string(phase->mName) + ".bgh", LegGraph(hero, *phase));
    }
    write("walk_idle.anm", LegAnimation("walk_idle.anm", 2.0f, 0.0f, hero.mbSkeletal));
    write("hero.bgm", HeroGraphs());
    write("square.wbox", SquareBoxes());
    write("hero.prop", HeroProperties(hero));
    if (hero.mbSkeletal) {
        write("hero.skl", HeroSkeleton());
    }
}

// Writes the hero's files, an empty "stage.scene", "plain.prop" (a property set of no module) and
// the agent modules' files into folder.
inline bool WriteStageGame(const std::filesystem::path& folder, const HeroGame& hero) {
    WriteHeroFiles(folder, hero);
    const std::vector<uint8_t> plain = lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        PropertySet set;
        return Written(set);
    });
    engine_program_test::WriteBytes(folder / "plain.prop", plain.data(), plain.size());
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("stage.scene");
    engine_program_test::WriteBytes(folder / "stage.scene", scene.data(), scene.size());
    return !scene.empty() && engine_program_test::EngineWrittenModuleFiles(folder);
}

// In an engine started in-process over a folder WriteStageGame wrote: runs frames until the stage
// is open and makes the hero at (0.5, 0, 2) and, at (3, 0, 3), "bystander" of "plain.prop" (an
// agent without a walk animator); the hero, or null.
inline Agent* OpenStageWithHero() {
    ScriptManager::ExecuteString(String("SceneOpen('stage.scene')"));
    for (int frame = 0; frame < 30 && Scene::FindOpenScene(Symbol("stage.scene")) == nullptr; ++frame) {
        lifecycle_test::AdvanceFrame(0);
        GameEngine::Loop();
    }
    ScriptManager::ExecuteString(
        String("AgentCreate('hero', 'hero.prop', Vector(0.5, 0, 2), Vector(0, 0, 0), 'stage.scene')\n"
               "AgentCreate('bystander', 'plain.prop', Vector(3, 0, 3), Vector(0, 0, 0), 'stage.scene')"));
    return Agent::FindGlobal(Symbol("hero"));
}

} // namespace walk_path_game
