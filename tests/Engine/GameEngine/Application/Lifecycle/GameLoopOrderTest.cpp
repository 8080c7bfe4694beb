// The stages of one frame in their binding order, the subset a paused frame (delta 0) runs,
// the per-frame objects updated at their stage, and the frame's end result, which follows the
// window.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Containers/Templates/Periodic.h"
#include "Core/Diagnostics/PerfCounter.h"
#include "Core/LoadContextScope.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Resources/System/SaveLoadManager.h"
#include "Sound/AudioThread.h"
#include "Support/FakeStoreClients.h"

#include "lua.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lifecycle_test {

namespace {

constexpr const char* kFirst = "MTQueuedActionQueue::ProcessFirst";
constexpr const char* kCallbacks = "PropertySet::ProcessPendingCallbacks";

// The whole frame with a positive delta; "[empty]" marks a stage of a subsystem not built.
const std::vector<std::string>& RunningFrame() {
    static const std::vector<std::string> sStages = {
        "EventLog::BeginFrame",
        "GameEngine::AdvanceFrameTime",
        "PlaybackController::UpdateAll",
        "SoundSystem::UpdateMainThread",
        "StorePlatforms::Update",
        "MTQueuedActionQueue::ProcessSecond",
        kFirst,
        kCallbacks,
        "InputMapper::ProcessEvents",
        kCallbacks,
        "Scene::ProcessPendingRequests",
        "Agent::UpdateAll",
        kFirst,
        "SaveLoadManager::Update",
        "PathMover::UpdateAll",
        "ScriptManager::Update",
        kCallbacks,
        "DialogManager::Update",
        kCallbacks,
        "Chore::UpdateAll",
        "AnimationManager::Update",
        kCallbacks,
        kFirst,
        "NavCam::UpdateAll",
        "WalkAnimator::UpdateAll",
        "Mover::UpdateAll",
        "Trigger::UpdateAll",
        "Periodic::Update",
        "WalkAnimator::UpdateAllSecondPass",
        kFirst,
        "SessionEventLog::Update",
        "EffectPreload::UpdateRecording",
        kCallbacks,
        "JobCallbacks::RunPending",
        "DiskCache::Update",
        kFirst,
        "CameraBlend::UpdateAll",
        "GameEngine::RenderFrame",
        "Scene::PrepareForRender [empty]",
        "Scene::DetectCameraCut",
        "RenderBuildFrame",
        "DiskCache::Update",
        "AsyncLoadManager::Update",
        "RenderOverlayQueue::Update",
        "PendingSystemMessages::ShowPending",
        "DiskCache::Update",
        "HandleObjectCache::HandleLowMemory",
        "HandleObjectCache::Update",
        "GameEngine::EndFrameCounters",
        "EventLog::EndFrame",
        "PerformanceMonitor::Update",
    };
    return sStages;
}

// A paused frame: time, playback, overlays, messages, caches and logs only.
const std::vector<std::string>& PausedFrame() {
    static const std::vector<std::string> sStages = {
        "EventLog::BeginFrame",
        "GameEngine::AdvanceFrameTime",
        "PlaybackController::UpdateAll",
        "RenderOverlayQueue::Update",
        "PendingSystemMessages::ShowPending",
        "DiskCache::Update",
        "HandleObjectCache::HandleLowMemory",
        "HandleObjectCache::Update",
        "GameEngine::EndFrameCounters",
        "EventLog::EndFrame",
        "PerformanceMonitor::Update",
    };
    return sStages;
}

std::vector<std::string> FrameStages(const std::vector<EngineTraceEntry>& trace) {
    std::vector<std::string> texts;
    for (const EngineTraceEntry& entry : trace) {
        if (entry.mKind == EngineTraceEntry::eKind_Frame) {
            texts.push_back(std::string(entry.mpLabel) + (entry.mbEmpty ? " [empty]" : ""));
        }
    }
    return texts;
}

// A member of the per-frame list that marks in the trace where it ran.
class TracedPeriodic final : public Periodic {
public:
    void Update() override {
        ++mUpdates;
        EngineTrace::Record(EngineTraceEntry::eKind_Frame, 0, "TracedPeriodic::Update", false);
    }
    int32_t mUpdates = 0;
};

// A member of the per-frame list whose work takes a given time on the test's clock.
class BusyPeriodic final : public Periodic {
public:
    void Update() override { Clock().AdvanceMs(5); }
};

// Counts the performance monitor's events (those of its analytics category) that reach it.
class MonitorEventCounter final : public EventLog {
public:
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        for (const EventKeyGroup* g = event.GetFirstGroup(); g != nullptr; g = g->mpNext) {
            if (g->mKey == Symbol(0x9194F6C96DA809C6ull) && g->mpFirstValue != nullptr &&
                g->mpFirstValue->mBits == 0x020790BF73274928ull) {
                ++mCount;
            }
        }
        return 1;
    }
    int32_t OnAddData(EventLoggerEvent&, EventValue&) override { return 1; }
    void Flush() override {}
    int32_t mCount = 0;
};

// Records the keys of every event that reaches the logs, one list per event.
class EventKeyRecorder final : public EventLog {
public:
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        std::vector<Symbol> keys;
        for (const EventKeyGroup* g = event.GetFirstGroup(); g != nullptr; g = g->mpNext) {
            keys.push_back(g->mKey);
        }
        mEvents.push_back(keys);
        return 1;
    }
    int32_t OnAddData(EventLoggerEvent&, EventValue&) override { return 1; }
    void Flush() override {}
    std::vector<std::vector<Symbol>> mEvents;
};

// The load contexts current where the frame reached the script function NoteLoadContext and the
// frame build's particle step.
std::vector<Symbol> gScriptContexts;
std::vector<Symbol> gFrameBuildContexts;
void (*gBeginParticleFrame)(Scene&, float) = nullptr;

int NoteLoadContext(lua_State*) {
    gScriptContexts.push_back(LoadContextScope::GetCurrent());
    return 0;
}

void NoteFrameBuildContext(Scene& scene, float time) {
    gFrameBuildContexts.push_back(LoadContextScope::GetCurrent());
    gBeginParticleFrame(scene, time);
}

} // namespace

class GameLoopOrderTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        // An empty scene the game may open.
        const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("loop.scene");
        engine_program_test::WriteBytes(UserFolder() / "loop.scene", scene.data(), scene.size());
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        GameWindow::GetGlobal()->Show(true);
        // Past the third frame, which applies "Windowed" once.
        for (int i = 0; i < 3; ++i) {
            AdvanceFrame(0);
            GameEngine::Loop();
        }
        EngineTrace::SetEnabled(true);
    }
};

TEST_F(GameLoopOrderTest, AFrameWithADeltaRunsEveryStageInOrder) {
    const int32_t rendered = GameEngine::GetRenderFrameNumber();
    AdvanceFrame(0);
    EXPECT_TRUE(GameEngine::Loop());
    EXPECT_EQ(FrameStages(EngineTrace::Take()), RunningFrame());
    // The start-up made the movers the consumers of agent-transform values.
    EXPECT_NE(AnimationManager::GetHooks().mpMoverAddValue, nullptr);
    // The frame was built and handed over; with no scene open nothing was drawn in it.
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), rendered + 1);
    EXPECT_FALSE(GameEngine::WasLastFrameRendered());
}

// A resource drawn in a frame is kept only while that frame is being built: building the frame
// moves the render frame number that records are stamped with, which is the engine's own.
TEST_F(GameLoopOrderTest, ARecordDrawnInAFrameMayBeUnloadedOnceTheFrameIsBuilt) {
    MetaClassDescription* type = GetMetaClassDescription<String>();
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("drawn.record"), eResourceScheme_CVCache);
    HandleBase handle = HandleObjectCache::AddCachedObject(address, MetaClassDescription::New(type), type);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, HandleObjectCache::GetNullInfo());
    ASSERT_NE(info->GetObjectPointer(), nullptr);
    info->SetMarkedFlag(true); // out of the frame's own unloading passes
    info->StampRendered();
    EXPECT_FALSE(info->UnloadObject()) << "drawn in the frame being built";

    const int32_t rendered = GameEngine::GetRenderFrameNumber();
    AdvanceFrame(0);
    EXPECT_TRUE(GameEngine::Loop());
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), rendered + 1);
    EXPECT_EQ(HandleObjectInfo::GetRenderFrameNumber(), GameEngine::GetRenderFrameNumber());
    EXPECT_TRUE(info->UnloadObject()) << "drawn in a frame already built";
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
}

// With a scene open, the particle manager's two steps run inside the frame build: the first as
// the scene is gathered, the second once the objects' jobs are done, before the caches' upkeep.
TEST_F(GameLoopOrderTest, AnOpenSceneRunsTheParticleStepsInsideTheFrameBuild) {
    ScriptManager::ExecuteString(String("SceneOpen(\"loop.scene\")"));
    for (int i = 0; i < 30 && Scene::GetOpenScenes().empty(); ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    ASSERT_FALSE(Scene::GetOpenScenes().empty());
    AdvanceFrame(0);
    GameEngine::Loop();
    EngineTrace::Take();
    AdvanceFrame(0);
    GameEngine::Loop();
    std::vector<std::string> expected = RunningFrame();
    expected.insert(std::find(expected.begin(), expected.end(), "RenderBuildFrame") + 1,
                    {"Scene::UpdateParticles", "Scene::UpdateParticlesLate"});
    EXPECT_EQ(FrameStages(EngineTrace::Take()), expected);
}

// What the frame's scripts load is charged to "Script" and what the frame build takes to
// "Render"; around them no context is open.
TEST_F(GameLoopOrderTest, ScriptsAndTheFrameBuildRunInTheirLoadContexts) {
    ScriptManager::ExecuteString(String("SceneOpen(\"loop.scene\")"));
    for (int i = 0; i < 30 && Scene::GetOpenScenes().empty(); ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    ASSERT_FALSE(Scene::GetOpenScenes().empty());
    lua_register(ScriptManager::GetState(), "NoteLoadContext", &NoteLoadContext);
    const RenderFrameBuildHooks installed = RenderGetFrameBuildHooks();
    ASSERT_NE(installed.mpBeginParticleFrame, nullptr);
    RenderFrameBuildHooks noting = installed;
    gBeginParticleFrame = installed.mpBeginParticleFrame;
    noting.mpBeginParticleFrame = &NoteFrameBuildContext;
    RenderSetFrameBuildHooks(noting);
    gScriptContexts.clear();
    gFrameBuildContexts.clear();
    // The thread's first part runs at its start, outside any frame; the rest in a frame.
    ScriptManager::ExecuteString(String("ThreadStart(function() NoteLoadContext() WaitForNextFrame() "
                                        "NoteLoadContext() end)"));
    for (int i = 0; i < 5 && gScriptContexts.size() < 2; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    RenderSetFrameBuildHooks(installed);
    EXPECT_EQ(gScriptContexts, (std::vector<Symbol>{Symbol(), Symbol("Script")}));
    ASSERT_FALSE(gFrameBuildContexts.empty());
    for (const Symbol& context : gFrameBuildContexts) {
        EXPECT_EQ(context, Symbol("Render"));
    }
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol());
}

TEST_F(GameLoopOrderTest, APausedFrameRunsOnlyTheUpkeep) {
    const int32_t rendered = GameEngine::GetRenderFrameNumber();
    GameEngine::SetTimeScale(0.0f);
    AdvanceFrame(0);
    EXPECT_TRUE(GameEngine::Loop()) << "the result still follows the window";
    EXPECT_EQ(FrameStages(EngineTrace::Take()), PausedFrame());
    EXPECT_FALSE(GameEngine::WasLastFrameRendered());
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), rendered);
    // A frame that took no time is paused the same way.
    GameEngine::SetTimeScale(1.0f);
    GameEngine::Loop();
    EXPECT_EQ(FrameStages(EngineTrace::Take()), PausedFrame());
}

// The sound frame (bank settling included) sends the frame's commands to the audio thread in
// running frames only, and only once the audio thread has taken the previous frame's.
TEST_F(GameLoopOrderTest, TheSoundFrameSendsCommandsInRunningFramesOnly) {
    ASSERT_TRUE(SoundSystem::IsCreated());
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsAudioAvailable());
    // Until the audio thread has taken what was sent; the bound (20 s at the least) only guards
    // against a hang.
    auto waitTaken = [&] {
        for (int i = 0; i < 10000 && !sound.GetAudioThread().GetCommandQueue().IsDrained(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return sound.GetAudioThread().GetCommandQueue().IsDrained();
    };
    ASSERT_TRUE(waitTaken());
    const uint64_t sent = sound.GetMainThread().GetFramesSent();
    // The stage runs the whole sound frame: the bank requests settle in it too.
    sound.LoadEventBank(Symbol("Script"), Symbol("LoopOrderTest.bank"));
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_EQ(sound.GetMainThread().GetFramesSent(), sent + 1);
    EXPECT_TRUE(sound.GetMainThread().mbBankRequestsSettled);
    EXPECT_EQ(sound.GetMainThread().mCurrentBanks[Symbol("Script")].count(Symbol("LoopOrderTest.bank")), 1u);
    sound.ReleaseOwnerBanks(Symbol("Script"));
    ASSERT_TRUE(waitTaken());
    GameEngine::SetTimeScale(0.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_EQ(sound.GetMainThread().GetFramesSent(), sent + 1) << "a paused frame sends nothing";
    GameEngine::SetTimeScale(1.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_EQ(sound.GetMainThread().GetFramesSent(), sent + 2);
}

// A running preload recording is written to the user folder by the frame that follows a
// recorded use; a paused frame does not write.
TEST_F(GameLoopOrderTest, ARunningFrameWritesThePreloadRecording) {
    ASSERT_TRUE(K4EffectPreload::IsInitialized());
    K4EffectPreload::SetAutoRecordingEnabled(true);
    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    // The render configuration of the start-up is at PC's best level: the pack is named for
    // "High".
    const fs::path pack = UserFolder() / "Room_PC_High.k4fxpreloadpack";
    const uint32_t staticKey[2] = {5, 0};
    ASSERT_TRUE(K4EffectPreload::RecordEffect(10, staticKey, 3, 0, -1.0f));
    auto bytes = [&] {
        std::ifstream file(pack, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    GameEngine::SetTimeScale(0.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_TRUE(bytes().empty()) << "a paused frame writes nothing";
    GameEngine::SetTimeScale(1.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    const std::vector<uint8_t> written = bytes();
    // Header {magic 0x87E10AD4, 1 entry, 1 layout (the empty one), 0 groups}, then the layout
    // of 16 bytes and the entry of 44.
    ASSERT_EQ(written.size(), 16u + 16u + 44u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 16),
              (std::vector<uint8_t>{0xD4, 0x0A, 0xE1, 0x87, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // The entry: effect type 10, feature words {5, 3 << 22, 0}.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 32, written.begin() + 48),
              (std::vector<uint8_t>{10, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0}));
    K4EffectPreload::EndRecording();
}

TEST_F(GameLoopOrderTest, PeriodicObjectsRunAtTheirStageOfEveryRunningFrame) {
    TracedPeriodic member;
    AdvanceFrame(0);
    GameEngine::Loop();
    std::vector<std::string> expected = RunningFrame();
    expected.insert(std::find(expected.begin(), expected.end(), "Periodic::Update") + 1,
                    "TracedPeriodic::Update");
    EXPECT_EQ(FrameStages(EngineTrace::Take()), expected);
    GameEngine::SetTimeScale(0.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    GameEngine::SetTimeScale(1.0f);
    EXPECT_EQ(member.mUpdates, 1) << "a paused frame updates nothing";
}

// The loop's counter, made by its first frame, gets the milliseconds of each frame's work: a
// member of the per-frame list that takes 5 ms adds 5 ms a running frame, and nothing in a paused
// frame, which does not run it. The waits between frames (1/60 s each here) are not counted.
TEST_F(GameLoopOrderTest, TheLoopCounterSumsTheMillisecondsOfEachFramesWork) {
    PerfCounter* counter = PerfCounter::Find(String("GameEngine::Loop"));
    ASSERT_NE(counter, nullptr) << "made by the first frame";
    const double before = counter->GetSample();
    BusyPeriodic busy;
    for (int i = 0; i < 4; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    EXPECT_NEAR(counter->GetSample() - before, 20.0, 1e-6);
    GameEngine::SetTimeScale(0.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    GameEngine::SetTimeScale(1.0f);
    EXPECT_NEAR(counter->GetSample() - before, 20.0, 1e-6);
    // One counter of the name, however many frames and starts made use of it.
    int32_t named = 0;
    for (PerfCounter* each = PerfCounter::GetFirst(); each != nullptr; each = each->GetNext()) {
        named += each->GetName() == "GameEngine::Loop" ? 1 : 0;
    }
    EXPECT_EQ(named, 1);
    // Beside it, the root "top" and the render counter made by the frames' render step, all with
    // empty child-call maps.
    for (const char* name : {"top", "Rendering"}) {
        const PerfCounter* other = PerfCounter::Find(String(name));
        ASSERT_NE(other, nullptr) << name;
        EXPECT_TRUE(other->GetChildCalls().empty()) << name;
    }
    EXPECT_TRUE(counter->GetChildCalls().empty());
}

TEST_F(GameLoopOrderTest, TheMonitorCountsEveryFrameAndAFlushAtThe30thWritesItsFigures) {
    MonitorEventCounter log;
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    preferences->SetKeyValue<bool>(Symbol(0x6C43F595F5214CD9ull), true);
    PropertySet::ProcessPendingCallbacks();
    ASSERT_TRUE(PreferenceBoundValues::Get().mPerformanceMonitorEnabled.Get());
    PerformanceMonitor* monitor = nullptr;
    ASSERT_TRUE(PerformanceMonitor::Get(&monitor));
    monitor->DestroyEvents();
    monitor->SendAll(); // no events: writes nothing, clears the count
    for (int i = 0; i < 29; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    EXPECT_EQ(monitor->GetFrames(), 29);
    ScriptManager::ExecuteString(String("FlushPerformanceMonitor()"));
    EXPECT_EQ(log.mCount, 0);
    AdvanceFrame(0);
    GameEngine::Loop();
    ScriptManager::ExecuteString(String("FlushPerformanceMonitor()"));
    EXPECT_EQ(log.mCount, 14);
    EXPECT_EQ(monitor->GetFrames(), 0);
    preferences->SetKeyValue<bool>(Symbol(0x6C43F595F5214CD9ull), false);
    PropertySet::ProcessPendingCallbacks();
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_EQ(monitor->GetFrames(), 0) << "a frame while the monitor is off is not counted";
}

// A running store platform is serviced in running frames only (its stage's place is above).
TEST_F(GameLoopOrderTest, StorePlatformsAreServicedInRunningFramesOnly) {
    fake_store::FakeStoreLibraries stores;
    stores.mbSteamPresent = true;
    StorePlatforms::SetLibraries(&stores);
    ExternalPlatform_Steam::Create();
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_TRUE(ExternalPlatform_Steam::IsInitialised());
    EXPECT_EQ(stores.mSteam.Count("RunCallbacks"), 1);
    GameEngine::SetTimeScale(0.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    GameEngine::SetTimeScale(1.0f);
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_EQ(stores.mSteam.Count("RunCallbacks"), 2);
    StorePlatforms::Shutdown();
    ExternalPlatform_Steam::ForgetStartAttempt();
    StorePlatforms::SetLibraries(nullptr);
    EXPECT_EQ(stores.mSteam.miFrees, 1);
}

TEST_F(GameLoopOrderTest, TheFrameEndsFalseOnceTheWindowIsHiddenOrGone) {
    AdvanceFrame(0);
    GameWindow::GetGlobal()->Show(false);
    EXPECT_FALSE(GameEngine::Loop());
    GameWindow::GetGlobal()->Show(true);
    AdvanceFrame(0);
    EXPECT_TRUE(GameEngine::Loop());
    GameWindow::Release();
    AdvanceFrame(0);
    EXPECT_FALSE(GameEngine::Loop());
    EXPECT_FALSE(GameEngine::WasLastFrameRendered()) << "no window, no frame built";
}

// A present that finds the device lost marks the display dirty; the next frame is built and
// handed over as any other, and its hand-off builds the display again.
TEST_F(GameLoopOrderTest, ALostDeviceIsBuiltAgainAtTheNextHandOff) {
    auto* device = dynamic_cast<GFXDevice_Null*>(RenderDevice::GetDevice());
    ASSERT_NE(device, nullptr);
    RenderThread::Suspend(); // the present is made here, with the render thread parked
    device->FailNextPresent(GFXDevice::PresentResult::DeviceLost);
    RenderDevice::Present();
    RenderThread::Resume();
    ASSERT_TRUE(RenderDevice::IsDisplayDirty());
    const int32_t rendered = GameEngine::GetRenderFrameNumber();
    EngineTrace::Take();
    AdvanceFrame(0);
    EXPECT_TRUE(GameEngine::Loop());
    EXPECT_EQ(FrameStages(EngineTrace::Take()), RunningFrame());
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), rendered + 1);
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
}

// Suspending calls the script first, then pauses movies, pauses and mutes the sound and parks
// the render thread (unless it is parked already); resuming undoes them in the other order
// with the script last. A suspended pass runs no game frame but hands on the main thread's
// empty frame, which gives the parked render thread the device back.
TEST_F(GameLoopOrderTest, SuspendingRunsItsStepsInOrderAndSuspendedPassesHandOnAnEmptyFrame) {
    static std::vector<bool> sCalls;
    sCalls.clear();
    PlatformSetSuspendCallback([](bool suspended) { sCalls.push_back(suspended); });
    const std::vector<std::string> suspending = {"1 ScriptSuspendCallback", "2 MoviePlayers::Pause",
                                                 "3 SoundSystem::SetSystemPause",
                                                 "4 SoundSystem::SetSystemMute", "5 RenderThread::Suspend"};
    const std::vector<std::string> resuming = {"1 MoviePlayers::Resume",
                                               "2 SoundSystem::SetSystemPause",
                                               "3 PlaybackController::MarkAllTimeSet",
                                               "4 SoundSystem::SetSystemMute",
                                               "5 Timer::RefreshFrequency",
                                               "6 ScriptSuspendCallback"};
    EngineTrace::Take();
    PlatformSetSuspended(true);
    EXPECT_EQ(Describe(EngineTrace::Take(), EngineTraceEntry::eKind_Suspend), suspending);
    EXPECT_TRUE(RenderThread::IsSuspended());
    const int32_t frame = GameEngine::GetFrameNumber();
    const int32_t handedOn = RenderThread::GetFrameCounter();
    PlatformRunFrame();
    PlatformRunFrame();
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame) << "no game frame while suspended";
    EXPECT_EQ(RenderThread::GetFrameCounter(), handedOn + 2) << "each pass hands on its frame";
    if (RenderThread::IsMultithreaded()) {
        EXPECT_FALSE(RenderThread::IsSuspended()) << "the submit gave the render thread the device";
    }
    PlatformSetSuspended(false);
    EXPECT_EQ(Describe(EngineTrace::Take(), EngineTraceEntry::eKind_Suspend), resuming);
    EXPECT_GE(GameEngine::GetRenderSkipFrames(), 4);

    // Parked already: the suspend parks nothing more, so nothing is left for a resume to end.
    RenderThread::Suspend();
    PlatformSetSuspended(true);
    EXPECT_EQ(Describe(EngineTrace::Take(), EngineTraceEntry::eKind_Suspend),
              std::vector<std::string>(suspending.begin(), suspending.end() - 1));
    PlatformSetSuspended(false);
    RenderThread::Resume();
    EXPECT_EQ(sCalls, (std::vector<bool>{true, false, true, false}));
    PlatformSetSuspendCallback(nullptr);
    GameEngine::SetRenderSkipFrames(0);
}

TEST_F(GameLoopOrderTest, PostUpdateCallRunsOnlyWhenEnabledAndDefined) {
    ScriptManager::ExecuteString(
        String("postUpdates = 0 function EnginePostUpdate() postUpdates = postUpdates + 1 end"));
    AdvanceFrame(0);
    GameEngine::Loop();
    GameEngine::SetPostUpdateScriptCall(true);
    AdvanceFrame(0);
    GameEngine::Loop();
    AdvanceFrame(0);
    GameEngine::Loop();
    GameEngine::SetPostUpdateScriptCall(false);
    const DCArray<String> results = ScriptManager::ExecuteString(String("return postUpdates"));
    ASSERT_EQ(results.GetSize(), 1);
    EXPECT_EQ(std::string(results[0].c_str()), "2");
}

// Start-up connects the save manager's events to the event logs: a new-game request is one
// event holding the game time and the script's name.
TEST_F(GameLoopOrderTest, ANewGameRequestReachesTheEventLogsAsOneEvent) {
    EventKeyRecorder log;
    SaveLoadManager::RequestNewGame(String("_boot.lua"), List<Symbol>());
    ASSERT_EQ(log.mEvents.size(), 1u);
    const std::vector<Symbol>& keys = log.mEvents[0];
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(std::find(keys.begin(), keys.end(), Symbol("Time")), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), Symbol("New Game")), keys.end());
}

} // namespace lifecycle_test
