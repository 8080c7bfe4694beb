// A scene in which the skeletal hero of WalkPathGameFiles.h walks a path, opened and closed fifty
// times in a started engine as a game returns to a room: the pools of the frame's objects (nodes,
// agents, controllers, mixers, mixer entries) and the script objects of anything but resources
// hold after every visit what they held before the first opened the scene, so that nothing a
// visit made outlives it; the pools of small blocks and of script objects and the resource cache,
// which warm up on the first visit (a resource the scripts touched keeps its script object while
// it is cached), hold after every compared visit what they held after the first; and the engine
// heap does
// not grow visit after visit: it grows only in the few one-time steps of the render thread's
// cache of streaming parameter buffers (it keeps spares for deeper pipelines, made before they
// are first used, and on the null device their memory is engine heap), each step matched by the
// counted growth of that cache, never at most visits as a leak would. Each visit makes the hero,
// paths it across the boxes, runs the frame loop past the walk's stop and closes the scene.
#include "LifecycleTestSupport.h"
#include "WalkPathGameFiles.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/GFXMemoryStats.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectSystem.h"

#include <array>
#include <iterator>
#include <string>
#include <vector>

namespace lifecycle_test {
namespace walk_scene_cycle_test {

// What the engine holds, figure by figure (names in kFigures); the size-class pools follow, from
// 8 bytes up in powers of two. A plain array, so that keeping a measurement takes nothing from the
// heap it measures.
constexpr const char* kFigures[] = {"engine heap",
                                    "node pool",
                                    "agent pool",
                                    "controller pool",
                                    "mixer pool",
                                    "mixer entry pool",
                                    "script objects not of resources",
                                    "script object pool",
                                    "cache records",
                                    "streaming parameter bytes"};
constexpr size_t kStreamingBytes = 9; // the device memory of the streaming parameter buffers
// Figures 1 to kFrameObjects - 1 count the frame's objects: none may outlive the visit that made it.
constexpr size_t kFrameObjects = 7;
constexpr size_t kSizeClasses = 8; // 8 to 1024 bytes
using Figures = std::array<int64_t, std::size(kFigures) + kSizeClasses>;

// The live script objects that stand for something other than a resource's cache record.
int64_t ScriptObjectsNotOfResources() {
    int64_t count = 0;
    for (ScriptObject* first : {ScriptObject::GetFirstEngineOwned(), ScriptObject::GetFirstCollected()}) {
        for (ScriptObject* object = first; object != nullptr; object = object->GetNext()) {
            count += object->GetObjectDescription() != GetMetaClassDescription<HandleObjectInfo>() ? 1 : 0;
        }
    }
    return count;
}

Figures Held() {
    // The render thread finishes the frames in flight first, so that a device buffer it makes is
    // counted in the heap and the device figures alike; then the effect cache's creation jobs
    // that those frames asked for end, so that a program made on a worker a visit late is not
    // counted as that visit's growth.
    RenderThread::Sync();
    EffectSystem::WaitForPendingJobs();
    Figures held = {
        EngineHeap::GetBytesInUse(),
        static_cast<int64_t>(Node::GetObjectPool().GetUsedBytes()),
        static_cast<int64_t>(Agent::GetObjectPool().GetUsedBytes()),
        static_cast<int64_t>(PlaybackController::GetObjectPool().GetUsedBytes()),
        static_cast<int64_t>(AnimationMixer<Transform>::GetObjectPool().GetUsedBytes()),
        static_cast<int64_t>(AnimationMixerValueInfo::GetObjectPool().GetUsedBytes()),
        ScriptObjectsNotOfResources(),
        static_cast<int64_t>(ScriptObject::GetObjectPool().GetUsedBytes()),
        HandleObjectCache::Count(),
        GFXPlatformGetMemoryInfo().mCategoryBytes[K4EffectParameterBuffer::kCategoryStreaming].load()};
    for (size_t c = 0; c < kSizeClasses; ++c) {
        ObjectPool* pool = ObjectPool::FindForSize(uint64_t{8} << c);
        held[std::size(kFigures) + c] = pool != nullptr ? static_cast<int64_t>(pool->GetUsedBytes()) : 0;
    }
    return held;
}

void Frames(int count) {
    for (int frame = 0; frame < count; ++frame) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
}

class WalkSceneCycleTest : public LifecycleFixture {
protected:
    // One visit: open the scene, path the hero across it, close it and let the frames clean up.
    // Gives how far the hero walked.
    static float Visit() {
        walk_path_game::OpenStageWithHero();
        ScriptManager::ExecuteString(String("PathAgentTo('hero', Vector(2.5, 0, 2))"));
        Frames(200);
        Agent* hero = Agent::FindGlobal(Symbol("hero"));
        const float walked = hero != nullptr ? hero->GetWorldPosition().x - 0.5f : 0.0f;
        ScriptManager::ExecuteString(String("SceneRemove('stage.scene')\ncollectgarbage()"));
        Frames(5);
        return walked;
    }
};

TEST_F(WalkSceneCycleTest, FiftyVisitsLeaveHeapPoolsAndCacheAsTheFirstLeftThem) {
    walk_path_game::HeroGame hero;
    hero.mbSkeletal = true;
    ASSERT_TRUE(walk_path_game::WriteStageGame(UserFolder(), hero));
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    // Every visit ends with a measurement, also those not compared: counting a pool's used blocks
    // hands the thread's cached blocks back to the pool, which changes what the next visit takes
    // from the heap.
    const Figures before = Held();
    std::vector<Figures> after(51);
    for (int visit = 1; visit <= 50; ++visit) {
        const float walked = Visit();
        if (visit == 1) {
            EXPECT_NEAR(walked, 2.0f, 0.05f) << "the hero did not walk its path";
        }
        after[visit] = Held();
    }
    // The frame's objects are back where they were before the first visit after every visit; the
    // pools that only cache hold what the first visit left from the second on.
    for (const int visit : {1, 2, 10, 30, 50}) {
        for (size_t i = 1; i < after[1].size(); ++i) {
            const bool frameObject = i < kFrameObjects;
            if (i == kStreamingBytes || (visit == 1 && !frameObject)) {
                continue;
            }
            const std::string figure =
                i < std::size(kFigures) ? std::string(kFigures[i])
                                        : "size-class pool " + std::to_string(8 << (i - std::size(kFigures)));
            EXPECT_EQ(after[visit][i], frameObject ? before[i] : after[1][i])
                << figure << " after visit " << visit << (frameObject ? " (against before the first)" : "");
        }
    }
    // The engine heap: unchanged from visit to visit but for one-time growth of the render
    // thread's cache of streaming parameter buffers, which grows when a frame first runs one frame
    // deeper than any before: how deep the pipeline runs depends on the machine's load, so the
    // visit differs from run to run. A step is a new buffer's device memory (the counted
    // streaming bytes, 32 KiB) and the records of the buffer and its spares (a few hundred bytes
    // each); a spare's record may be taken a visit before its memory, and the render thread's
    // frames may put the heap's and the device figure's growth on either side of a measurement.
    // So each growth of the heap must be met by the counted growth of the cache at its visit or
    // one beside it, and all the heap's growth by the cache's growth and the records; a visit
    // leaving even a few bytes behind would grow it at nearly every visit.
    constexpr int64_t kStepBytes = 64 * 1024;
    constexpr int64_t kRecordBytes = 1024;
    const auto streamingGrowth = [&after](int visit) -> int64_t {
        return visit >= 2 && visit <= 50 ? after[visit][kStreamingBytes] - after[visit - 1][kStreamingBytes]
                                         : 0;
    };
    int grown = 0;
    int heapSteps = 0;
    for (int visit = 2; visit <= 50; ++visit) {
        SCOPED_TRACE("visit " + std::to_string(visit));
        const int64_t heap = after[visit][0] - after[visit - 1][0];
        const int64_t streaming = streamingGrowth(visit);
        EXPECT_GE(streaming, 0);
        grown += streaming > 0 ? 1 : 0;
        if (heap > 0) {
            ++heapSteps;
            EXPECT_LE(heap, kStepBytes) << "the engine heap grew by more than a cache's step";
            const int64_t beside = streamingGrowth(visit - 1) + streaming + streamingGrowth(visit + 1);
            EXPECT_LE(heap, beside + kRecordBytes)
                << "the engine heap grew by " << heap << " bytes that no new parameter buffer accounts for";
            if (visit < 50) {
                EXPECT_GT(beside, 0) << "the engine heap grew by " << heap
                                     << " bytes without a new parameter buffer at or beside the visit";
            }
        }
    }
    EXPECT_LE(after[50][0] - after[1][0],
              after[50][kStreamingBytes] - after[1][kStreamingBytes] + kRecordBytes * heapSteps)
        << "the engine heap grew by more than the parameter buffers and their records";
    EXPECT_LE(heapSteps, 3) << "the engine heap kept growing";
    EXPECT_LE(grown, 2) << "the streaming parameter buffers kept growing";
    GameEngine::Shutdown();
}

} // namespace walk_scene_cycle_test
} // namespace lifecycle_test
