// A whole run in this process on a copy of the built sample game: the boot script switches
// between the preload scenes A and B fifty times (B's package keeps the texture both use and
// submits its mesh at every switch into B). After each switch, once the render thread has
// deleted what the old scene's frames used, the pools, the handle cache and the queues of
// package submissions are where the same switch left them the cycle before, and the heap does
// not grow.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "SampleSceneData.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCallbacks.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/System/Preload/PreloadPackage.h"

#include "lua.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace lifecycle_test::preload_scene_cycle {

constexpr int32_t kSwitches = 50;

struct SwitchUsage {
    uint64_t mAgents;
    uint64_t mNodes;
    uint64_t mCallbackRecords;
    int32_t mRecords;
    int32_t mSubmissions;
    int64_t mHeap;
};

std::vector<SwitchUsage> gSwitchUsage;
int32_t gSettledSeen = 0;
bool gTrimmed = false;
int32_t gSwitchFrames = 0;

bool DeletionsDone() {
    return K4GFXResource::GetListCount(1) == 0 && K4GFXResource::GetRetiredCount() == 0 &&
           K4RenderResource::GetListCount(2) == 0 && K4RenderResource::GetListCount(3) == 0 &&
           EffectSystem::GetPendingCount() == 0;
}

// The script's count of switches that have settled (0 before the first).
int32_t SettledSwitches() {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr) {
        return 0;
    }
    lua_getglobal(state, "settled");
    const int32_t settled = lua_isnumber(state, -1) ? static_cast<int32_t>(lua_tointeger(state, -1)) : 0;
    lua_pop(state, 1);
    return settled;
}

void WatchTheSwitches(void*) {
    ++gSwitchFrames;
    const int32_t settled = SettledSwitches();
    if (settled > gSettledSeen && gSwitchUsage.size() < gSwitchUsage.capacity()) {
        RenderThread::Suspend();
        if (DeletionsDone() && !gTrimmed) {
            ReleaseGraphicsMemory(UINT64_MAX);
            gTrimmed = true;
        } else if (DeletionsDone()) {
            gTrimmed = false;
            gSettledSeen = settled;
            ScriptManager::CollectGarbage(1);
            ObjectPool::TrimAll();
            gSwitchUsage.push_back(
                {Agent::GetObjectPool().GetUsedBytes(), Node::GetObjectPool().GetUsedBytes(),
                 PropertySetKeyCallbacks::GetObjectPool().GetUsedBytes(), HandleObjectCache::Count(),
                 PreloadPackage::GetLiveSubmissionCount(), EngineHeap::GetBytesInUse()});
        }
        RenderThread::Resume();
    }
    if (gSwitchUsage.size() == static_cast<size_t>(kSwitches) || gSwitchFrames > kSwitches * 80) {
        GameWindow::GetGlobal()->Quit();
    }
}

constexpr const char* kBootScript = R"lua(
ThreadStart(function()
    for switch = 1, SWITCHES do
        local scene = switch % 2 == 1 and "preload_a.scene" or "preload_b.scene"
        SceneOpen(scene)
        local frames = 0
        while not SceneIsActive(scene) and frames < 60 do
            WaitForNextFrame()
            frames = frames + 1
        end
        for frame = 1, 6 do
            WaitForNextFrame()
        end
        settled = switch
        for frame = 1, 20 do
            WaitForNextFrame()
        end
    end
end)
)lua";

class EnginePreloadSceneCycleTest : public LifecycleFixture {};

TEST_F(EnginePreloadSceneCycleTest, FiftySwitchesLeavePoolsCacheAndHeapWhereTheyBegan) {
    CopySampleGame(false);
    std::string script = kBootScript;
    script.replace(script.find("SWITCHES"), 8, std::to_string(kSwitches));
    WriteScript("_boot.lua", script, ENGINE_SAMPLE_KEY);
    gSwitchUsage.clear();
    gSwitchUsage.reserve(kSwitches);
    gSettledSeen = 0;
    gTrimmed = false;
    gSwitchFrames = 0;
    PlatformApplication::AddIdleHandler(&WatchTheSwitches, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchTheSwitches, nullptr);

    ASSERT_EQ(gSwitchUsage.size(), static_cast<size_t>(kSwitches))
        << "switches settled within " << gSwitchFrames << " frames";
    // Switches into the same scene end alike from the third of them on (the first ones load the
    // files for good and grow the engine's tables once).
    for (size_t i = 6; i < gSwitchUsage.size(); ++i) {
        SCOPED_TRACE(i);
        const SwitchUsage& before = gSwitchUsage[i - 2];
        EXPECT_EQ(gSwitchUsage[i].mAgents, before.mAgents);
        EXPECT_EQ(gSwitchUsage[i].mNodes, before.mNodes);
        EXPECT_EQ(gSwitchUsage[i].mCallbackRecords, before.mCallbackRecords);
        EXPECT_EQ(gSwitchUsage[i].mRecords, before.mRecords);
        EXPECT_EQ(gSwitchUsage[i].mSubmissions, 0);
    }
    // The heap, by the lowest figures of an early and a late window of each scene's switches: a
    // switch leaving bytes behind raises the late one above the early one.
    auto lowest = [](size_t first, size_t count) {
        int64_t low = INT64_MAX;
        for (size_t i = first; i < first + 2 * count; i += 2) {
            low = std::min(low, gSwitchUsage[i].mHeap);
        }
        return low;
    };
    for (size_t parity = 0; parity < 2; ++parity) {
        SCOPED_TRACE(parity == 0 ? "scene A" : "scene B");
        const int64_t early = lowest(6 + parity, 8);
        const int64_t late = lowest(gSwitchUsage.size() - 16 + parity, 8);
        EXPECT_LE(late - early, 65536) << early << " then " << late;
    }
}

} // namespace lifecycle_test::preload_scene_cycle
