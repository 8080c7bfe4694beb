// Scene requests carried out by the frame's processing: the switch (old scenes closed, the
// next scene's preloaded resources kept, the start call and the open callback), adds and
// removes, their asynchronous forms within a budget, and requests queued by script code while
// the processing runs.
#include "SceneTestSupport.h"

#include "lua.h"

#include <string>
#include <vector>

namespace scene_requests_test {

using scene_test::SceneFixture;

// The Lua function TestSceneOpen(name, startCall) queues an open, as the script API will.
int TestSceneOpen(lua_State* state) {
    // lua_tostring gives null for a missing argument or one that is not text or a number, so both
    // arguments fall back to empty text before a String is built from them.
    const char* name = lua_tostring(state, 1);
    const char* startCall = lua_tostring(state, 2);
    Scene::RequestOpen(SceneFixture::AddressOf(name != nullptr ? name : ""),
                       String(startCall != nullptr ? startCall : ""), 1000, true);
    // The return value tells Lua how many results were pushed. The request is only queued here, so
    // a script may call this in the middle of a scene switch without starting another one inside
    // it.
    return 0;
}

// TestSceneAdd(name, finishedText) queues a synchronous add.
int TestSceneAdd(lua_State* state) {
    const char* name = lua_tostring(state, 1);
    const char* text = lua_tostring(state, 2);
    // Callbacks are on and the add is synchronous, so the text given as the second argument runs
    // once the scene has been added. A test can nest a further call in that text.
    Scene::RequestAdd(SceneFixture::AddressOf(name != nullptr ? name : ""),
                      String(text != nullptr ? text : ""), 1000, true, false, false);
    return 0;
}

// Fixture for the request tests. Requests are queued with Open, Add or the scene class itself,
// Frame carries them out, and Lua globals count the callbacks, which the tests read back through
// Global.
class SceneRequestsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The script state has to exist before functions can be registered in it or the callbacks
        // defined.
        ScriptManager::Initialize(false, false);
        lua_State* state = ScriptManager::GetState();
        lua_register(state, "TestSceneOpen", &TestSceneOpen);
        lua_register(state, "TestSceneAdd", &TestSceneAdd);
        // The engine looks for these functions by name when an open or an add has finished. An
        // unset global is nil, so "or 0" lets the count start without initialisation, and a
        // callback that never ran leaves "nil", not "0".
        Run("function EngineOnSceneOpenFinished(scene) opened = (opened or 0) + 1; openArg = scene ~= nil "
            "end");
        Run("function EngineOnSceneAddFinished(scene) added = (added or 0) + 1 end");
    }
    static void Run(const std::string& text) { ScriptManager::ExecuteString(String(text.c_str())); }
    static std::string Global(const std::string& name) {
        // The name is pasted into a return statement and turned into text by Lua, so numbers,
        // booleans and unset globals can all be compared as strings. After one finished open,
        // Global("opened") gives "1".
        DCArray<String> results =
            ScriptManager::ExecuteString(String(("return tostring(" + name + ")").c_str()));
        // A distinct text for the case without results keeps a failed script from looking like an
        // unset global, which gives "nil".
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string("<none>");
    }
    static void Open(const std::string& name, const std::string& startCall = "") {
        Scene::RequestOpen(AddressOf(name), String(startCall.c_str()), 1000, true);
    }
    static void Add(const std::string& name, bool async = false, bool callCallbacks = true,
                    const std::string& text = "") {
        // By default the add is synchronous and runs the set-up callbacks; the text is Lua code to
        // run when the add has finished.
        Scene::RequestAdd(AddressOf(name), String(text.c_str()), 1000, callCallbacks, async, false);
    }
    static void Frame(float delta = 0.0f) {
        // Requests are processed first and pending agent work after them, so agents dropped by a
        // request are gone by the time Frame returns and tests can check for them at once.
        Scene::ProcessPendingRequests(delta);
        Agent::UpdatePending();
    }
    // A scene with count plain entries named <prefix>0.. and its own scene agent entry.
    Scene* MakePopulated(const std::string& name, int32_t count, const std::string& prefix) {
        Scene* scene = MakeScene(name);
        // The scene agent's entry counts as well, so a count of 2 with prefix "a" gives three
        // agents: the scene's own, a0 and a1. Agents are looked up globally by name, so scenes in
        // one test need different prefixes.
        AddEntry(scene, name);
        for (int32_t i = 0; i < count; ++i) {
            AddEntry(scene, prefix + std::to_string(i));
        }
        return scene;
    }
};

TEST_F(SceneRequestsTest, AnOpenSwitchesScenesAndRunsTheStartCallAndCallback) {
    Scene* old = MakePopulated("old.scene", 3, "old");
    Scene* next = MakePopulated("next.scene", 3, "next");
    // The old scene is opened with an add, so the switch below has a scene to close.
    Add("old.scene");
    Frame();
    ASSERT_TRUE(old->IsActive());
    EXPECT_NE(Agent::FindGlobal(Symbol("old1")), nullptr);

    Open("next.scene", "startRan = (startRan or 0) + 1");
    Frame();
    EXPECT_FALSE(old->IsActive());
    EXPECT_TRUE(next->IsActive());
    // The old scene's agents have to leave the global lookup in the same frame that opens the next
    // scene.
    EXPECT_EQ(Agent::FindGlobal(Symbol("old1")), nullptr);
    Agent* agent = Agent::FindGlobal(Symbol("next2"));
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->mpNode);
    EXPECT_NE(agent->GetAgentProps(), nullptr);
    EXPECT_EQ(agent->mpScene.Get(), next);
    EXPECT_EQ(next->GetSceneAgent(), Agent::FindGlobal(Symbol("next.scene")));
    EXPECT_EQ(Global("startRan"), "1");
    EXPECT_EQ(Global("opened"), "1");
    // The callback stores whether it was given a scene, so this checks the argument and not just
    // the call.
    EXPECT_EQ(Global("openArg"), "true");
    EXPECT_FALSE(Scene::HasPendingOpen());
}

TEST_F(SceneRequestsTest, OnlyTheLastOpenOfAFrameRuns) {
    MakePopulated("first.scene", 1, "f");
    Scene* second = MakePopulated("second.scene", 1, "s");
    Open("first.scene", "firstStart = true");
    Open("second.scene");
    Frame();
    EXPECT_TRUE(second->IsActive());
    EXPECT_FALSE(Scene::IsOpen(Symbol("first.scene")));
    // The replaced request takes its start call with it: "nil" means that the text never ran.
    EXPECT_EQ(Global("firstStart"), "nil");
}

TEST_F(SceneRequestsTest, AnOpenRequestedDuringTheSwitchStaysPending) {
    Scene* first = MakePopulated("one.scene", 1, "one");
    Scene* second = MakePopulated("two.scene", 1, "two");
    // The start call runs inside the switch and queues another open. The finished request must
    // therefore be cleared before the start call runs; clearing it afterwards would wipe out the
    // request for the second scene.
    Open("one.scene", "TestSceneOpen('two.scene', '')");
    Frame();
    EXPECT_TRUE(first->IsActive());
    EXPECT_TRUE(Scene::HasPendingOpen());
    Frame();
    EXPECT_TRUE(second->IsActive());
    EXPECT_FALSE(first->IsActive());
    EXPECT_FALSE(Scene::HasPendingOpen());
}

TEST_F(SceneRequestsTest, ARemoveAndAnOpenInOneFrameLeaveTheNewScene) {
    Scene* old = MakePopulated("gone.scene", 1, "g");
    Scene* next = MakePopulated("stays.scene", 1, "st");
    Add("gone.scene");
    Frame();
    Run("function OnGone() goneCalls = (goneCalls or 0) + 1 end");
    lua_State* state = ScriptManager::GetState();
    lua_getglobal(state, "OnGone");
    // Create takes the function at the top of the stack and leaves it there, so the pop that
    // follows balances lua_getglobal.
    LuaReference callback = LuaReference::Create(state, -1);
    lua_pop(state, 1);
    // The open closes every scene first: the remove then finds nothing, and its callback is
    // released without being called.
    Scene::RequestRemove(Symbol("gone.scene"), true, callback);
    Open("stays.scene");
    Frame();
    EXPECT_FALSE(old->IsActive());
    EXPECT_TRUE(next->IsActive());
    EXPECT_TRUE(Scene::GetAsyncRemoveScenes().empty());
    // The function was defined but has never run, so its counter was never created and reads as
    // "nil".
    EXPECT_EQ(Global("goneCalls"), "nil");
}

TEST_F(SceneRequestsTest, WithoutAScriptStateOpensWaitAndRemovesRun) {
    Scene* open = MakePopulated("open.scene", 1, "o");
    Scene* waiting = MakePopulated("waiting.scene", 1, "w");
    Add("open.scene");
    Frame();
    // Opens need a script state and removes do not, so with the state gone one frame must handle
    // the two requests differently. The remove gets an empty callback, as there is no state to
    // hold a function.
    ScriptManager::Shutdown();
    Open("waiting.scene");
    Scene::RequestRemove(Symbol("open.scene"), false, LuaReference());
    Frame();
    EXPECT_FALSE(open->IsActive());
    EXPECT_FALSE(waiting->IsActive());
    EXPECT_TRUE(Scene::HasPendingOpen());
    // The open that waited runs in the next frame without a new request. Only the scene is checked
    // here, because the counting functions were defined in the state that was shut down.
    ScriptManager::Initialize(false, false);
    Frame();
    EXPECT_TRUE(waiting->IsActive());
}

TEST_F(SceneRequestsTest, AddsAreQueuedOnceAndAnOpenSceneOnlyCallsBackAgain) {
    Scene* scene = MakePopulated("add.scene", 2, "a");
    Add("add.scene");
    Add("add.scene");
    EXPECT_EQ(Scene::GetPendingAddCount(), 1);
    Frame();
    EXPECT_EQ(Global("added"), "1");
    // The pointer is kept so that the check after the second add can tell the same agent from a
    // rebuilt one with the same name.
    Agent* agent = Agent::FindGlobal(Symbol("a0"));
    Add("add.scene");
    Frame();
    EXPECT_EQ(Global("added"), "2");
    EXPECT_EQ(Agent::FindGlobal(Symbol("a0")), agent);
    // Still the scene agent, a0 and a1; a repeated add that created the entries again would raise
    // the count.
    EXPECT_EQ(scene->GetAgentCount(), 3);
}

TEST_F(SceneRequestsTest, AddsQueuedByTheAddFinishedTextRunInTheSameFrame) {
    Scene* first = MakePopulated("chain1.scene", 1, "c1_");
    Scene* second = MakePopulated("chain2.scene", 1, "c2_");
    Scene* third = MakePopulated("chain3.scene", 1, "c3_");
    // The text of the first add queues the second, whose own text queues the third. Processing
    // must go on until the queue is empty, since a loop over the number of adds found at the start
    // would stop after the first scene.
    Add("chain1.scene", false, true, "TestSceneAdd('chain2.scene', \"TestSceneAdd('chain3.scene', '')\")");
    Frame();
    EXPECT_TRUE(first->IsActive());
    EXPECT_TRUE(second->IsActive());
    EXPECT_TRUE(third->IsActive());
    EXPECT_EQ(Scene::GetPendingAddCount(), 0);
}

TEST_F(SceneRequestsTest, AnAsynchronousAddStepsEveryFrameAndCallsBackOnce) {
    for (bool callCallbacks : {true, false}) {
        SCOPED_TRACE(callCallbacks ? "with set-up callbacks" : "without");
        const std::string name = callCallbacks ? "async_a.scene" : "async_b.scene";
        Scene* scene = MakePopulated(name, 4, callCallbacks ? "aa" : "ab");
        // Both passes share one script state, so the count is reset for the second.
        Run("added = 0");
        Add(name, true, callCallbacks);
        // The limit of 100 frames ends the loop if the add never finishes, and the check after it
        // then reports the failure.
        int32_t frames = 0;
        // A frame delta of 0 still gives one step per frame.
        while (!scene->IsActive() && frames < 100) {
            Frame(0.0f);
            ++frames;
            if (!scene->IsActive()) {
                // The finished callback must not come while the scene is still being built up.
                EXPECT_EQ(Global("added"), "0");
            }
        }
        EXPECT_TRUE(scene->IsActive());
        // Entries one by one, then the first stage, remaining modules and (with callbacks)
        // the callback pass, each agent one step, plus the steps that move on.
        EXPECT_GE(frames, 10);
        // This holds in both passes: turning the set-up callbacks off does not suppress the
        // finished callback.
        EXPECT_EQ(Global("added"), "1");
        Frame();
        EXPECT_EQ(Global("added"), "1");
        EXPECT_NE(Agent::FindGlobal(Symbol(callCallbacks ? "aa3" : "ab3")), nullptr);
    }
}

TEST_F(SceneRequestsTest, AnAsynchronousRemoveCallsItsCallbackOnceAfterTheLastAgent) {
    Scene* scene = MakePopulated("remove.scene", 3, "r");
    Add("remove.scene");
    Frame();
    // The counter starts at 0, so the loop below can wait for it to change; an unset global would
    // read as "nil" and end the loop at once.
    Run("removed = 0; function OnRemoved() removed = removed + 1; leftAgent = r2 end");
    lua_State* state = ScriptManager::GetState();
    lua_getglobal(state, "OnRemoved");
    LuaReference callback = LuaReference::Create(state, -1);
    lua_pop(state, 1);
    Scene::RequestRemove(Symbol("remove.scene"), true, callback);
    int32_t frames = 0;
    while (Global("removed") == "0" && frames < 100) {
        Frame();
        ++frames;
        if (Global("removed") == "0") {
            // The scene stops being active in the first frame of the remove, even though its
            // agents are still being taken down over the following frames.
            EXPECT_FALSE(scene->IsActive());
        }
    }
    EXPECT_EQ(Global("removed"), "1");
    EXPECT_EQ(Agent::FindGlobal(Symbol("r2")), nullptr);
    EXPECT_FALSE(scene->IsActive());
    EXPECT_TRUE(Scene::GetAsyncRemoveScenes().empty());
    // One more frame shows that the finished remove has left the queue and does not call back
    // again.
    Frame();
    EXPECT_EQ(Global("removed"), "1");
    // A remove of a scene that is not open is dropped.
    Scene::RequestRemove(Symbol("remove.scene"), true, callback);
    Frame();
    EXPECT_EQ(Global("removed"), "1");
}

TEST_F(SceneRequestsTest, AnAddDuringAnAsynchronousAddFinishesItFirst) {
    Scene* scene = MakePopulated("busy.scene", 5, "b");
    Add("busy.scene", true);
    Frame();
    // Six agents cannot be finished in one step, so the scene is certain to be half built when the
    // second add arrives.
    ASSERT_FALSE(scene->IsActive());
    // The second add is synchronous and has to complete the remaining steps within one frame,
    // without creating again the agents that already exist.
    Add("busy.scene");
    Frame();
    EXPECT_TRUE(scene->IsActive());
    // The scene must also leave the asynchronous list, or later frames would go on stepping a
    // scene that is already open.
    EXPECT_TRUE(Scene::GetAsyncAddScenes().empty());
    EXPECT_NE(Agent::FindGlobal(Symbol("b4")), nullptr);
}

TEST_F(SceneRequestsTest, TheSwitchKeepsWhatTheNextSceneNamesAndUnloadsTheRest) {
    handle_test::ResetCounters();
    handle_test::MemoryLocation location("<SceneRequestsTest>/");
    location.Put("keep.directres", {1, 2, 3});
    location.Put("drop.directres", {4, 5, 6});
    GetMetaClassDescription<handle_test::DirectResource>();
    Handle<handle_test::DirectResource> keep("keep.directres");
    Handle<handle_test::DirectResource> drop("drop.directres");
    // Fetching the objects loads both resources, so the later check on the dropped one shows a
    // real unload.
    ASSERT_NE(keep.GetObject(), nullptr);
    ASSERT_NE(drop.GetObject(), nullptr);
    // The hook's lambda captures nothing and needs a static to reach the handle. It is assigned
    // separately because a static initialiser runs only once, while the local handle is new in
    // each run.
    static Handle<handle_test::DirectResource>* sKeep = nullptr;
    sKeep = &keep;
    SceneHooks::Get().mpCollectPreloadHandles = [](Scene*, DCArray<HandleBase>& out) { out.Push(*sKeep); };
    MakePopulated("preload.scene", 1, "p");
    Open("preload.scene");
    Frame();
    EXPECT_TRUE(keep.IsLoaded());
    EXPECT_FALSE(drop.IsLoaded());
    EXPECT_TRUE(Scene::IsOpen(Symbol("preload.scene")));
    // The static would otherwise point at a local handle after the test has ended.
    sKeep = nullptr;
    Scene::CloseAll();
    // Handles, scenes and the cache give up their records before the table is destroyed, and this
    // happens while the memory location still exists. A new table and cache are then made, so the
    // base fixture's tear-down finds them in place.
    keep.Clear();
    drop.Clear();
    mScenes.clear();
    mpCache.reset();
    HandleObjectCache::DestroyTable();
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    mpCache = std::make_unique<HandleObjectCache>();
}

TEST_F(SceneRequestsTest, ASwitchBeginsAPreloadBatchThatOnlyTheCarriedResourcesBelongTo) {
    handle_test::ResetCounters();
    handle_test::MemoryLocation location("<SceneRequestsTest>/");
    location.Put("carried.directres", {1, 2, 3});
    location.Put("earlier.directres", {4, 5, 6});
    GetMetaClassDescription<handle_test::DirectResource>();
    // No preload expires while the counter is below 3: start where one switch reaches it.
    const int32_t start = HandleObjectCache::GetPreloadBatch();
    // Raises the counter to at least 2, so that a single switch brings it to 3 or more: from 0 it
    // advances by 2, and from 5 by nothing.
    HandleObjectCache::AdvancePreloadBatch(start < 2 ? 2 - start : 0);
    const int32_t before = HandleObjectCache::GetPreloadBatch();
    Handle<handle_test::DirectResource> carried("carried.directres");
    Handle<handle_test::DirectResource> earlier("earlier.directres");
    ASSERT_NE(carried.GetObject(), nullptr);
    ASSERT_NE(earlier.GetObject(), nullptr);
    // Locked, the earlier batch's resource outlives the switch's own unloading; the memory
    // policy takes it once the lock goes.
    earlier.GetHandleObjectInfo()->ModifyLockCount(1);
    static Handle<handle_test::DirectResource>* sCarried = nullptr;
    sCarried = &carried;
    SceneHooks::Get().mpCollectPreloadHandles = [](Scene*, DCArray<HandleBase>& out) { out.Push(*sCarried); };
    MakePopulated("batch.scene", 1, "b");
    Open("batch.scene");
    Frame();
    ASSERT_TRUE(Scene::IsOpen(Symbol("batch.scene")));
    EXPECT_EQ(HandleObjectCache::GetPreloadBatch(), before + 1);
    // Both resources were loaded in the same batch, so the difference here comes from the switch,
    // which moved the carried one into the new batch.
    EXPECT_FALSE(carried.GetHandleObjectInfo()->IsPreloadExpired());
    EXPECT_TRUE(earlier.GetHandleObjectInfo()->IsPreloadExpired());

    earlier.GetHandleObjectInfo()->ModifyLockCount(-1);
    // With the lock gone, nothing protects the expired resource, and one update of the cache
    // unloads it while the carried one stays.
    mpCache->Update();
    EXPECT_TRUE(carried.IsLoaded());
    EXPECT_FALSE(earlier.IsLoaded());

    // The counter is shared between tests, so it is set back by a negative step: if it started at
    // 0 and now stands at 3, it advances by -3.
    HandleObjectCache::AdvancePreloadBatch(start - HandleObjectCache::GetPreloadBatch());
    sCarried = nullptr;
    Scene::CloseAll();
    carried.Clear();
    earlier.Clear();
    mScenes.clear();
    mpCache.reset();
    HandleObjectCache::DestroyTable();
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    mpCache = std::make_unique<HandleObjectCache>();
}

// The switch begins a frame of the cache's own, so what the last frame drew is no longer in
// use and the switch lets it go with everything else the next scene does not carry.
TEST_F(SceneRequestsTest, ASwitchUnloadsWhatTheLastFrameDrew) {
    handle_test::ResetCounters();
    handle_test::MemoryLocation location("<SceneRequestsTest>/");
    location.Put("drawn.directres", {1, 2, 3});
    GetMetaClassDescription<handle_test::DirectResource>();
    Handle<handle_test::DirectResource> drawn("drawn.directres");
    ASSERT_NE(drawn.GetObject(), nullptr);
    // The stamp ties the resource to the current render frame. If the switch did not move the
    // frame number on, the resource would still count as in use and would be kept.
    drawn.GetHandleObjectInfo()->StampRendered();
    const int32_t frame = HandleObjectInfo::GetRenderFrameNumber();
    MakePopulated("after.scene", 1, "a");
    Open("after.scene");
    Frame();
    ASSERT_TRUE(Scene::IsOpen(Symbol("after.scene")));
    // The switch must advance the number by exactly one, so a single new frame is enough to make
    // the stamp old.
    EXPECT_EQ(HandleObjectInfo::GetRenderFrameNumber(), frame + 1);
    EXPECT_FALSE(drawn.IsLoaded());

    Scene::CloseAll();
    // The resource is already unloaded, but the handle still refers to its record, so it has to be
    // cleared before the table goes.
    drawn.Clear();
    mScenes.clear();
    mpCache.reset();
    HandleObjectCache::DestroyTable();
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    mpCache = std::make_unique<HandleObjectCache>();
}

} // namespace scene_requests_test
