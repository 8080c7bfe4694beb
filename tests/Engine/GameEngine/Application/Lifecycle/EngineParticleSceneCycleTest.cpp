// A whole run in this process on a game folder holding the agent modules' default files, an empty
// scene and the particle game's files (an emitter agent, an effect group of two emitters
// restarted every half second, an affector): the boot script adds the scene, makes the three
// agents, lets a few frames run and removes the scene again, fifty times. Seen from the main
// thread while the engine runs, the start-up's registration gives the group agent its group with
// both members, the manager restarts the group on its timer and the members spawn; after every
// removal, once the render thread has deleted what the last frames used, the pools and the
// handle cache are where the cycle before left them (the emitters' shared blocks all freed) and the heap does
// not grow.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"
#include "ParticleGameFiles.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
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

constexpr const char* kBootScript = R"lua(
ThreadStart(function()
    for cycle = 1, CYCLES do
        SceneAdd("fx.scene")
        MakeParticleAgents()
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

TEST_F(EngineParticleSceneCycleTest, AParticleSceneOpenedAndClosedFiftyTimesLeavesPoolsCacheAndHeapAlike) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("fx.scene");
    engine_program_test::WriteBytes(UserFolder() / "fx.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    ASSERT_TRUE(particle_game_files::WriteParticleFiles(UserFolder()));
    std::string script = std::string(particle_game_files::kMakeParticleAgents) + kBootScript;
    script.replace(script.find("CYCLES"), 6, std::to_string(kCycles));
    WriteScript("_boot.lua", script);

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
    // one-time step moves at most one of them, so at most one of the two may differ.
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
    constexpr int64_t kStepBytes = 65536;
    EXPECT_FALSE(middle.mLowest != early.mLowest && late.mLowest != middle.mLowest)
        << "the heap moved twice: " << early.mLowest << ", " << middle.mLowest << ", " << late.mLowest;
    EXPECT_LE(std::abs(middle.mLowest - early.mLowest), kStepBytes);
    EXPECT_LE(std::abs(late.mLowest - middle.mLowest), kStepBytes);
    EXPECT_LE(late.mHighest, early.mHighest + kStepBytes);
}

} // namespace lifecycle_test::particle_scene_cycle
