// A whole run in this process on a game folder holding the agent modules' default files, an empty
// scene and the particle game's files (an emitter agent, an effect group of two emitters
// restarted every half second, an affector): the boot script adds the scene, makes the three
// agents, lets a few frames run and removes the scene again, fifty times; a second such run
// adds four emitters whose particles go to buckets of their own kinds (in emitter space, a
// strip, fed by the affector's group, and one the emitter holds for itself). Seen from the main
// thread while the engine runs, the start-up's registration gives the group agent its group with
// both members, the manager restarts the group on its timer and the members spawn; after every
// removal, once the render thread has deleted what the last frames used, the pools and the
// handle cache are where the cycle before left them (the emitters' shared blocks all freed) and the heap does
// not grow. A second run keeps the scene open: once its particles live and die at an even pace,
// its frames take nothing from the general heap.
#include "EngineProgramTestSupport.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "LifecycleTestSupport.h"
#include "ParticleGameFiles.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/PropertySets/PropertySetCallbacks.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"

#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Render/Overlay/ParticleSprite.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace lifecycle_test::particle_scene_cycle {

constexpr int32_t kCycles = 50;

// What the main thread saw of the particle agents while the scene was open.
struct ParticleSight {
    int32_t mGroupMembers = -1;
    int32_t mMostMemberParticles = 0;
    bool mbGroupListed = false;
    bool mbTimerRan = false;
    bool mbAffectorListed = false;
};

struct ParticleUsage {
    uint64_t mAgents;
    uint64_t mNodes;
    uint64_t mCallbackRecords;
    uint64_t mParticleBlocks;
    int32_t mRecords;
    int64_t mHeap;
    bool operator==(const ParticleUsage&) const = default;
};

ParticleSight gSight;
std::vector<ParticleUsage> gUsage;
bool gOpenSeen = false;
bool gCacheTrimmed = false;
int32_t gFrames = 0;

ParticleUsage MeasureUsage() {
    return {Agent::GetObjectPool().GetUsedBytes(),
            Node::GetObjectPool().GetUsedBytes(),
            PropertySetKeyCallbacks::GetObjectPool().GetUsedBytes(),
            ParticleSharedParams::GetObjectPool().GetUsedBytes(),
            HandleObjectCache::Count(),
            EngineHeap::GetBytesInUse()};
}

// The render thread deletes what the buckets' last frames used a few frames after the scene
// went; the lists are read with it suspended (see the mesh agent cycles).
bool RenderDeletionsDone() {
    return K4GFXResource::GetListCount(1) == 0 && K4GFXResource::GetRetiredCount() == 0 &&
           K4RenderResource::GetListCount(2) == 0 && K4RenderResource::GetListCount(3) == 0 &&
           EffectSystem::GetPendingCount() == 0;
}

void LookAtTheParticles(Agent* group, Agent* affector) {
    gOpenSeen = true;
    VfxGroup* vfx = VfxGroup::Of(group);
    ParticleManager* manager = group->mpScene->FindParticleManager();
    if (vfx == nullptr || manager == nullptr) {
        return;
    }
    gSight.mGroupMembers = vfx->GetEmitterCount();
    gSight.mbGroupListed = manager->GetVfxGroups().GetHead() == vfx;
    gSight.mbTimerRan = gSight.mbTimerRan || vfx->mRetriggerCountdown != -1.0f;
    for (int32_t i = 0; i < vfx->GetEmitterCount(); ++i) {
        if (ParticleEmitter* member = vfx->GetEmitter(i)) {
            gSight.mMostMemberParticles = std::max(gSight.mMostMemberParticles, member->GetParticleCount());
        }
    }
    ParticleAffector* aff = affector != nullptr ? ParticleAffector::Of(affector) : nullptr;
    gSight.mbAffectorListed = aff != nullptr && manager->GetAffectors().GetHead() == aff;
}

void WatchTheCycles(void*) {
    ++gFrames;
    Agent* group = Agent::FindGlobal(Symbol("grp"));
    if (group != nullptr) {
        LookAtTheParticles(group, Agent::FindGlobal(Symbol("aff")));
    } else if (gOpenSeen && gUsage.size() < gUsage.capacity()) {
        RenderThread::Suspend();
        if (RenderDeletionsDone() && !gCacheTrimmed) {
            ReleaseGraphicsMemory(UINT64_MAX);
            gCacheTrimmed = true;
        } else if (RenderDeletionsDone()) {
            gOpenSeen = false;
            gCacheTrimmed = false;
            // The script's garbage is collected and the pools' empty pages are given back first:
            // where the collector's steps fall, and so which pool pages are still held, differs
            // from cycle to cycle.
            ScriptManager::CollectGarbage(1);
            ObjectPool::TrimAll();
            gUsage.push_back(MeasureUsage());
        }
        RenderThread::Resume();
    }
    if (gUsage.size() == static_cast<size_t>(kCycles) || gFrames > kCycles * 60) {
        GameWindow::GetGlobal()->Quit();
    }
}

// The four bucket emitters' sets, like the particle game's emitter with one key each: local
// space, an exclusive bucket, the affector group "wind" and strip geometry. Geometry is a key of
// the sprite emitter module, so the strip emitter is one of those, with a sprite sheet of one
// cell and no texture ("fx.sprite").
bool WriteBucketEmitterFiles(const std::filesystem::path& folder) {
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    RegisterSceneTypes();
    RegisterParticleTypes();
    bool written = false;
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<BucketFiles>/"), String(folder.string().c_str()), false);
        written = location != nullptr;
        auto save = [&](const char* name, PropertySet& set, uint64_t key, auto value) {
            set.SetKeyValue(Symbol(key), value);
            written = written && PropertySetCache::SaveToResourceLocation(location, String(name), set);
        };
        PropertySet local;
        PropertySet exclusive;
        PropertySet affected;
        for (PropertySet* set : {&local, &exclusive, &affected}) {
            particle_game_files::FillEmitterSet(*set);
        }
        save("fx_local.prop", local, ParticleEmitterKeys::kLocalSpace.GetCRC(), true); // local space
        save("fx_exclusive.prop", exclusive, ParticleEmitterKeys::kExclusiveBucket.GetCRC(),
             true); // exclusive bucket
        save("fx_affected.prop", affected, ParticleEmitterKeys::kAffectorGroup.GetCRC(),
             Symbol("wind")); // affector group
        PropertySet strip;
        particle_game_files::AddModuleParent(strip, AgentModuleRegistry::eSlot_ParticleEmitter);
        strip.SetKeyValue(ParticleEmitterKeys::kProperties,
                          Handle<ParticleProperties>(Symbol("fx.particle")));
        strip.SetKeyValue(ParticleEmitterKeys::kSpawnRate, 30.0f); // spawn rate
        strip.SetKeyValue(ParticleEmitterKeys::kLifeMin, 2.0f);    // life min
        strip.SetKeyValue(ParticleEmitterKeys::kLifeMax, 2.0f);    // life max
        strip.SetKeyValue(ParticleEmitterKeys::kSprite, Handle<ParticleSprite>(Symbol("fx.sprite")));
        EnumParticleGeometryType geometry;
        geometry.mVal = 4;
        save("fx_strip.prop", strip, ParticleEmitterKeys::kGeometryType.GetCRC(), geometry);

        ParticleSprite sprite;
        sprite.mName = String("fx.sprite");
        const std::vector<uint8_t> bytes = serialized_object_fuzz::WriteObject(
            &sprite, GetMetaClassDescription<ParticleSprite>(), &Meta::DefaultSerialize);
        engine_program_test::WriteBytes(folder / "fx.sprite", bytes.data(), bytes.size());
        written = written && !bytes.empty();
    }
    EngineServices::Stop();
    return written;
}

constexpr const char* kMakeBucketAgents = R"lua(
function MakeBucketAgents()
    AgentCreate("fx_local", "fx_local.prop", Vector(0, 0, 2), Vector(0, 0, 0), "fx.scene")
    AgentCreate("fx_strip", "fx_strip.prop", Vector(1, 0, 2), Vector(0, 0, 0), "fx.scene")
    AgentCreate("fx_affected", "fx_affected.prop", Vector(0, 1, 2), Vector(0, 0, 0), "fx.scene")
    AgentCreate("fx_exclusive", "fx_exclusive.prop", Vector(-1, 0, 2), Vector(0, 0, 0), "fx.scene")
end
)lua";

// Writes the scene, the module files, the particle game's files and the bucket emitters' into
// the user folder, and the boot script (the agent makers, then body, where BUCKET_AGENTS makes
// the bucket emitters' agents when buckets is set).
void WriteBucketGame(const std::filesystem::path& folder, const char* body, bool buckets) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("fx.scene");
    engine_program_test::WriteBytes(folder / "fx.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(folder));
    ASSERT_TRUE(particle_game_files::WriteParticleFiles(folder));
    ASSERT_TRUE(WriteBucketEmitterFiles(folder));
    std::string script = std::string(particle_game_files::kMakeParticleAgents) + kMakeBucketAgents + body;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"CYCLES", std::to_string(kCycles)},
                                      {"BUCKET_AGENTS", buckets ? "MakeBucketAgents()" : ""}}) {
        const size_t at = script.find(name);
        if (at != std::string::npos) {
            script.replace(at, name.size(), value);
        }
    }
    WriteScript("_boot.lua", script);
}

constexpr const char* kBootScript = R"lua(
ThreadStart(function()
    for cycle = 1, CYCLES do
        SceneAdd("fx.scene")
        MakeParticleAgents()
        BUCKET_AGENTS
        for frame = 1, 8 do
            WaitForNextFrame()
        end
        SceneRemove("fx.scene")
        for frame = 1, 12 do
            WaitForNextFrame()
        end
    end
end)
)lua";

class EngineParticleSceneCycleTest : public LifecycleFixture {};

// Runs the fifty cycles, with the bucket emitters when buckets is set, and checks the sight,
// the pools, the cache and the heap.
void RunCyclesAndCheck(bool buckets) {
    ASSERT_NO_FATAL_FAILURE(WriteBucketGame(UserFolder(), kBootScript, buckets));

    gSight = ParticleSight();
    gUsage.clear();
    gUsage.reserve(kCycles);
    gOpenSeen = false;
    gCacheTrimmed = false;
    gFrames = 0;
    PlatformApplication::AddIdleHandler(&WatchTheCycles, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchTheCycles, nullptr);

    EXPECT_EQ(gSight.mGroupMembers, 2);
    EXPECT_TRUE(gSight.mbGroupListed);
    EXPECT_TRUE(gSight.mbTimerRan) << "the manager runs the group's frame step";
    EXPECT_GT(gSight.mMostMemberParticles, 0) << "the members spawn";
    EXPECT_TRUE(gSight.mbAffectorListed);

    // The first cycles load the files into the cache for good and grow the engine's tables
    // once; from the third on the pools and the cache end every cycle where the one before did.
    // The heap settles between figures a page or so apart (the render thread's caches keep a
    // page or not, and how deep its pipeline runs depends on the machine's load), so it is
    // checked for growth: the lowest figures of three windows of ten cycles, early, middle and
    // late. A cycle leaving even a few bytes behind raises both the middle window's lowest
    // figure above the early one's and the late one's above the middle one's; a cache's
    // one-time step raises at most one of them, so at most one of the two may rise (a window
    // that settles a page lower and the next that settles back, as a loaded machine's render
    // pipeline makes them, is no growth).
    ASSERT_EQ(gUsage.size(), static_cast<size_t>(kCycles))
        << "cycles settled within " << gFrames << " frames";
    for (size_t i = 3; i < gUsage.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gUsage[i].mAgents, gUsage[2].mAgents);
        EXPECT_EQ(gUsage[i].mNodes, gUsage[2].mNodes);
        EXPECT_EQ(gUsage[i].mCallbackRecords, gUsage[2].mCallbackRecords);
        EXPECT_EQ(gUsage[i].mParticleBlocks, gUsage[2].mParticleBlocks);
        EXPECT_EQ(gUsage[i].mRecords, gUsage[2].mRecords);
    }
    EXPECT_EQ(gUsage.back().mParticleBlocks, 0u) << "every emitter's shared block went with its scene";
    // Three windows of ten cycles: from the first settled cycle, the last ten, and halfway.
    struct Window {
        int64_t mLowest = INT64_MAX;
        int64_t mHighest = INT64_MIN;
    };
    constexpr size_t kWindow = 10;
    auto window = [](size_t first) {
        Window w;
        for (size_t i = first; i < first + kWindow; ++i) {
            w.mLowest = std::min(w.mLowest, gUsage[i].mHeap);
            w.mHighest = std::max(w.mHighest, gUsage[i].mHeap);
        }
        return w;
    };
    constexpr size_t kEarlyStart = 2;
    constexpr size_t kLateStart = static_cast<size_t>(kCycles) - kWindow;
    static_assert(kLateStart >= kEarlyStart + 2 * kWindow, "the windows do not overlap");
    const Window early = window(kEarlyStart);
    const Window middle = window((kEarlyStart + kLateStart) / 2);
    const Window late = window(kLateStart);
    // With the four bucket emitters the figures move among a few states some tens of KiB
    // apart as the workers' and the render thread's caches keep their blocks or not, over
    // whole windows at a time: growth is judged by two pages, without the one-move rule.
    const int64_t stepBytes = buckets ? 2 * 65536 : 65536;
    if (!buckets) {
        EXPECT_FALSE(middle.mLowest > early.mLowest && late.mLowest > middle.mLowest)
            << "the heap grew twice: " << early.mLowest << ", " << middle.mLowest << ", " << late.mLowest;
    }
    EXPECT_LE(std::abs(middle.mLowest - early.mLowest), stepBytes);
    EXPECT_LE(std::abs(late.mLowest - middle.mLowest), stepBytes);
    EXPECT_LE(late.mHighest, early.mHighest + stepBytes);
}

TEST_F(EngineParticleSceneCycleTest, AParticleSceneOpenedAndClosedFiftyTimesLeavesPoolsCacheAndHeapAlike) {
    RunCyclesAndCheck(false);
}

TEST_F(EngineParticleSceneCycleTest, BucketsOfEveryKindOpenedAndClosedFiftyTimesLeavePoolsCacheAndHeapAlike) {
    RunCyclesAndCheck(true);
}

// The steady run: the scene stays open with the seven agents.
constexpr const char* kSteadyScript = R"lua(
ThreadStart(function()
    SceneAdd("fx.scene")
    MakeParticleAgents()
    MakeBucketAgents()
end)
)lua";

struct SteadyWatch {
    int32_t mFrames = 0;
    int32_t mSettled = 0;
    int32_t mMeasuredFrames = 0;
    int64_t mAllocations = -1;
    int32_t mMostStripParticles = 0;
    // Bits of the bucket kinds seen holding particles: 1 emitter space, 2 strip, 4 fed by an
    // affector group, 8 exclusive.
    uint32_t mKindsSeen = 0;
};
SteadyWatch gSteady;

// Frames with the agents made and no program in the making before the count starts (past the
// particles' 2 s lives, so that as many die as are born, every bucket and pool grown to its
// size), and frames counted.
constexpr int32_t kSettleFrames = 240;
constexpr int32_t kCountedFrames = 60;

void WatchSteadyFrames(void*) {
    SteadyWatch& watch = gSteady;
    ++watch.mFrames;
    if (watch.mMeasuredFrames > 0) {
        if (++watch.mMeasuredFrames > kCountedFrames) {
            watch.mAllocations = EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
            GameWindow::GetGlobal()->Quit();
        }
        return;
    }
    Agent* strip = Agent::FindGlobal(Symbol("fx_strip"));
    ParticleEmitter* emitter = strip != nullptr ? ParticleEmitter::Of(strip) : nullptr;
    if (emitter == nullptr || EffectSystem::GetPendingCount() != 0) {
        watch.mSettled = 0;
    } else {
        ++watch.mSettled;
        watch.mMostStripParticles = std::max(watch.mMostStripParticles, emitter->GetParticleCount());
        if (ParticleManager* manager = strip->mpScene->FindParticleManager()) {
            manager->GetBuckets().ForEachSafe([&](ParticleBucket* bucket) {
                if (bucket->GetParticleCount() > 0) {
                    watch.mKindsSeen |= (bucket->mDesc.mpLocalSpace ? 1u : 0u) |
                                        (bucket->mDesc.mGeometryType == 4 ? 2u : 0u) |
                                        (bucket->mpAffectorGroup != nullptr ? 4u : 0u) |
                                        (bucket->mDesc.mbExclusive ? 8u : 0u);
                }
            });
        }
    }
    if (watch.mSettled >= kSettleFrames) {
        watch.mMeasuredFrames = 1;
        EngineHeap::BeginPeakMeasure();
    } else if (watch.mFrames > 3000) {
        GameWindow::GetGlobal()->Quit();
    }
}

TEST_F(EngineParticleSceneCycleTest, SteadyFramesOfTheBucketsTakeNothingFromTheGeneralHeap) {
    ASSERT_NO_FATAL_FAILURE(WriteBucketGame(UserFolder(), kSteadyScript, true));
    gSteady = SteadyWatch();
    PlatformApplication::AddIdleHandler(&WatchSteadyFrames, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchSteadyFrames, nullptr);
    ASSERT_GT(gSteady.mMeasuredFrames, kCountedFrames) << "settled within " << gSteady.mFrames << " frames";
    EXPECT_GT(gSteady.mMostStripParticles, 1) << "the strip emitter spawns";
    EXPECT_EQ(gSteady.mKindsSeen, 15u) << "buckets in emitter space, of a strip, affected and exclusive";
    EXPECT_EQ(gSteady.mAllocations, 0)
        << "blocks taken from the general heap over " << kCountedFrames << " steady frames";
}

} // namespace lifecycle_test::particle_scene_cycle
