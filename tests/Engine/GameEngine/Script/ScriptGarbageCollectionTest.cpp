// The collection policy under the virtual clock: no burst below the thresholds, at most one burst
// per third of a second, bursts that end when a cycle ends or the pressure is gone, and full
// collections that restart the timer.
#include "GameEngine/Script/ScriptManager.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/ScriptHeap.h"

namespace script_garbage_collection_test {

using script_test::RunText;

constexpr int64_t kMiB = 1024 * 1024;

class ScriptGarbageCollectionTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ScriptManager::Initialize(false, false);
        ASSERT_NE(ScriptManager::GetState(), nullptr);
        // Stop the interpreter's own pacing: only the policy under test collects.
        lua_gc(ScriptManager::GetState(), LUA_GCSTOP, 0);
        ScriptManager::CollectGarbage(1);
    }

    // Frames of the script update: true when a burst ran (the collection time moved).
    bool UpdateRanBurst() {
        const uint64_t before = ScriptManager::GetLastCollectTime();
        ScriptManager::Update(1.0f / 60.0f);
        return ScriptManager::GetLastCollectTime() != before;
    }

    // Fills the script heap's pool with live small strings until, garbage collected, it is at
    // least ratio full.
    void FillPoolTo(float ratio) {
        RunText("pool = {}");
        while (ScriptHeap::GetFillRatio() < ratio) {
            RunText("local n = #pool for i = 1, 1000 do pool[n + i] = string.rep('p', 100) .. (n + i) end");
            ScriptManager::CollectGarbage(1);
        }
    }
};

TEST_F(ScriptGarbageCollectionTest, BelowBothThresholdsNoBurstRuns) {
    RunText("held = string.rep('h', 4 * 1024 * 1024)");
    FillPoolTo(0.5f);
    ScriptManager::CollectGarbage(1);
    ASSERT_GE(GetScriptLargeBlockBytes(), 4 * kMiB);
    ASSERT_LT(ScriptHeap::GetFillRatio(), 0.8f);
    ASSERT_FALSE(ScriptManager::IsUnderMemoryPressure());
    for (int frame = 0; frame < 20; ++frame) {
        AdvanceSeconds(1.0);
        EXPECT_FALSE(UpdateRanBurst());
    }
}

TEST_F(ScriptGarbageCollectionTest, UnderPressureBurstsRunAtMostEveryThirdOfASecond) {
    RunText("held = string.rep('h', 6 * 1024 * 1024)");
    ASSERT_TRUE(ScriptManager::IsUnderMemoryPressure());
    // The full collection of the set-up restarted the timer.
    EXPECT_FALSE(UpdateRanBurst());
    AdvanceSeconds(0.2);
    EXPECT_FALSE(UpdateRanBurst());
    AdvanceSeconds(0.2);
    EXPECT_TRUE(UpdateRanBurst());
    // 333,333 microseconds are less than a third of a second; one more is more.
    mClock.AdvanceTicks(333333);
    EXPECT_FALSE(UpdateRanBurst());
    mClock.AdvanceTicks(1);
    EXPECT_TRUE(UpdateRanBurst());
    EXPECT_TRUE(ScriptManager::IsUnderMemoryPressure());
}

TEST_F(ScriptGarbageCollectionTest, ABurstEndsWhenThePressureIsGone) {
    RunText("local garbage = string.rep('g', 6 * 1024 * 1024)");
    ASSERT_GE(GetScriptLargeBlockBytes(), 6 * kMiB);
    AdvanceSeconds(1.0);
    // The clock stands still: only relief (or the end of a cycle) ends the burst.
    EXPECT_TRUE(UpdateRanBurst());
    EXPECT_LT(GetScriptLargeBlockBytes(), 5 * kMiB);
    EXPECT_FALSE(ScriptManager::IsUnderMemoryPressure());
}

TEST_F(ScriptGarbageCollectionTest, ABurstEndsWithTheCycleItFinishes) {
    // Live data keeps the pressure up: the burst collects the garbage and stops with its cycle.
    RunText("held = string.rep('h', 6 * 1024 * 1024) local garbage = string.rep('g', 6 * 1024 * 1024)");
    ASSERT_GE(GetScriptLargeBlockBytes(), 12 * kMiB);
    AdvanceSeconds(1.0);
    EXPECT_TRUE(UpdateRanBurst());
    EXPECT_LT(GetScriptLargeBlockBytes(), 7 * kMiB);
    EXPECT_TRUE(ScriptManager::IsUnderMemoryPressure());
}

TEST_F(ScriptGarbageCollectionTest, AFullCollectionCollectsAtOnceAndRestartsTheTimer) {
    RunText("held = string.rep('h', 6 * 1024 * 1024) local garbage = string.rep('g', 6 * 1024 * 1024)");
    AdvanceSeconds(1.0);
    const uint64_t before = ScriptManager::GetLastCollectTime();
    ScriptManager::CollectGarbage(1);
    EXPECT_GT(ScriptManager::GetLastCollectTime(), before);
    EXPECT_LT(GetScriptLargeBlockBytes(), 7 * kMiB);
    // Still under pressure, but the timer started again.
    EXPECT_FALSE(UpdateRanBurst());
    AdvanceSeconds(0.34);
    EXPECT_TRUE(UpdateRanBurst());

    // collectgarbage from a script is the interpreter's own full collection.
    ScriptManager::Shutdown();
    const uint64_t closed = ScriptManager::GetLastCollectTime();
    AdvanceSeconds(1.0);
    ScriptManager::CollectGarbage(1);
    ScriptManager::CollectGarbage(0);
    EXPECT_EQ(ScriptManager::GetLastCollectTime(), closed);
}

TEST_F(ScriptGarbageCollectionTest, FailingFinalizersNeverReachTheEngine) {
    // Finalizers that fail run wherever the collector runs them: in the engine's collections, in
    // bursts, and in the collector steps that the engine's own calls into the interpreter set off
    // outside any script. Each failure is dropped like any script error, and the finalizers after
    // it still run.
    lua_State* state = ScriptManager::GetState();
    const char* makeGarbage = "for i = 1, 50 do "
                              "  setmetatable({}, {__gc = function() finalized = (finalized or 0) + 1; "
                              "                                      local t = nil; t.x = 1 end}) "
                              "end";
    RunText(makeGarbage);
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(lua_gettop(state), 0);

    RunText(std::string(makeGarbage) + " held = string.rep('h', 6 * 1024 * 1024)");
    AdvanceSeconds(1.0);
    ScriptManager::Update(1.0f / 60.0f);
    EXPECT_EQ(lua_gettop(state), 0);

    // The interpreter's own pacing again: engine calls that allocate run collector steps.
    const std::string before = script_test::Value("return finalized");
    RunText(std::string(makeGarbage) + " held = nil");
    lua_gc(state, LUA_GCRESTART, 0);
    for (int call = 0; call < 2000; ++call) {
        ScriptManager::CallGlobalFunction(String(("NotDefined" + std::to_string(call)).c_str()));
        ASSERT_EQ(lua_gettop(state), 0);
    }
    // The finalizers ran inside those calls, not in a script.
    EXPECT_EQ(before, "100");
    EXPECT_EQ(script_test::Value("return finalized"), "150");
    // A script's own full collection goes on after a failing finalizer, too.
    EXPECT_EQ(script_test::Value(std::string(makeGarbage) + " collectgarbage() return 'went on'"), "went on");
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(script_test::Value("return finalized"), "200");
    EXPECT_EQ(lua_gettop(state), 0);
}

} // namespace script_garbage_collection_test
