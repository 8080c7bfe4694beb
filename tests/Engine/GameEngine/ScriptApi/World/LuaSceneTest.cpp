// The scene functions from scripts: start calls built from the arguments (an argument reaches
// the named function as plain text, and a scene name that is no Lua name gives no call), open,
// add and asynchronous remove carried out in the next frames, duplicate adds and options,
// agent priorities, start locations, and the scene queries.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Scene/Interaction/Selectable.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lua_scene_test {

using scene_script_test::SceneScriptFixture;

class LuaSceneTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        Call("function forest() ran = 'forest' end "
             "function Start(a) ran = 'Start:' .. tostring(a) end "
             "a = {b = function() ran = 'a.b' end}");
    }
};

TEST_F(LuaSceneTest, StartCallsOfSceneOpen) {
    for (const char* name : {"forest.scene", "a.b.scene", "evil();ran='pwned'--.scene"}) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name), mClass);
    }
    struct Case {
        const char* mCall;
        const char* mRan;
    };
    const Case cases[] = {
        {"SceneOpen('forest')", "string:forest"},
        {"SceneOpen('forest.scene')", "string:forest"},
        {"SceneOpen('a.b.scene')", "string:a.b"},
        {"SceneOpen('forest', 'Start')", "string:Start:nil"},
        {"SceneOpen('forest', 'Start(1)')", "string:Start:1"},
        {"SceneOpen('forest', 'Start', 'x')", "string:Start:x"},
        // The quoted argument follows Start(1): Start runs, then calling its nil result fails.
        {"SceneOpen('forest', 'Start(1)', 'x')", "string:Start:1"},
        {"SceneOpen('forest', nil)", "nil:"},
        {"SceneOpen('forest', {})", "nil:"},
        // Quotes, backslashes and code in the argument reach the function as text.
        {"SceneOpen('forest', 'Start', '\") ran = \"pwned\" --\\\\\\n')",
         "string:Start:\") ran = \"pwned\" --\\\n"},
        {"SceneOpen('forest', 'Start', 5)", "string:Start:5"},
        // A scene name that is no dotted Lua name gives no start call.
        {"SceneOpen(\"evil();ran='pwned'--\")", "nil:"},
    };
    for (const Case& test : cases) {
        Call("ran = nil");
        Call(test.mCall);
        EXPECT_TRUE(Scene::HasPendingOpen()) << test.mCall;
        EXPECT_EQ(Call("return ran"), "nil:") << test.mCall; // nothing runs before the frame
        Frame();
        EXPECT_EQ(Call("return ran"), test.mRan) << test.mCall;
    }
}

TEST_F(LuaSceneTest, ThePreOpenCallbackSeesTheNameAndItsErrorIsDropped) {
    MakeScene("forest.scene")->AddAgent(String("forest.scene"), mClass);
    Call("function EngineOnScenePreOpen(name) seen = name error('boom') end");
    EXPECT_EQ(Call("SceneOpen('forest') return seen"), "string:forest.scene");
    EXPECT_TRUE(Scene::HasPendingOpen());
}

TEST_F(LuaSceneTest, AddsAndRemovesHappenInLaterFrames) {
    MakeScene("room.scene")->AddAgent(String("chair"), mClass);
    Call("SceneAdd('room', 'Start', 'added')");
    // Twice in one frame: one request, the first one's values.
    Call("SceneAdd('room', 'forest')");
    EXPECT_EQ(Scene::GetPendingAddCount(), 1);
    EXPECT_EQ(Call("return SceneIsActive('room'), ran"), "boolean:false | nil:");
    Frame();
    EXPECT_EQ(Call("return SceneIsActive('room'), ran, AgentExists('chair')"),
              "boolean:true | string:Start:added | boolean:true");

    Call("SceneRemoveAsync('room', function() removed = true end)");
    EXPECT_EQ(Call("return SceneIsActive('room')"), "boolean:true");
    Frame(0.1f);
    EXPECT_EQ(Call("return SceneIsActive('room')"), "boolean:false");
    for (int frame = 0; frame < 50 && Call("return removed") != "boolean:true"; ++frame) {
        Frame(1.0f);
        ScriptManager::UpdateThreads(mpState);
    }
    EXPECT_EQ(Call("return removed, AgentExists('chair')"), "boolean:true | boolean:false");

    // A plain add has no start call; a remove of a scene that is not open changes nothing.
    Call("ran = nil SceneAdd('room') SceneRemove('nowhere')");
    Frame();
    EXPECT_EQ(Call("return SceneIsActive('room'), ran"), "boolean:true | nil:");
    Call("SceneRemove('room')");
    Frame();
    EXPECT_EQ(Call("return SceneIsActive('room')"), "boolean:false");
}

// The removal callback runs when the close has let go of the scene, so it may unload the scene
// it was told about; nothing of the scene is touched after that (shown under asan), also when
// an add of that scene, queued while the removal was under way, finishes the removal first.
TEST_F(LuaSceneTest, ARemovalCallbackMayUnloadTheSceneItWasGiven) {
    struct Case {
        const char* mScene;
        bool mbAddWhileRemoving;
    };
    for (const Case& test : {Case{"room", false}, Case{"hall", true}}) {
        SCOPED_TRACE(test.mScene);
        const std::string name = test.mScene;
        Scene* scene = MakeScene(name + ".scene");
        scene->AddAgent(String((name + "_chair").c_str()), mClass);
        Call("gone = nil SceneAdd('" + name + "')");
        Frame();
        ASSERT_TRUE(scene->IsActive());
        Call("SceneHide('" + name + "', true) ResourceSetNonPurgable('" + name +
             ".scene', false) SceneRemoveAsync('" + name + "', function() Unload('" + name +
             ".scene') gone = not ResourceIsLoaded('" + name + ".scene') end)");
        Frame();
        ASSERT_FALSE(Scene::GetAsyncRemoveScenes().empty());
        ASSERT_EQ(Call("return gone"), "nil:");
        if (test.mbAddWhileRemoving) {
            Call("SceneAdd('" + name + "')");
        }
        for (int frame = 0; frame < 50 && Call("return gone") == "nil:"; ++frame) {
            Frame();
            ScriptManager::UpdateThreads(mpState);
        }
        // An add finds no scene to open once the callback has unloaded it.
        EXPECT_EQ(Call("return gone, SceneIsActive('" + name + "'), AgentExists('" + name + "_chair')"),
                  "boolean:true | boolean:false | boolean:false");
        EXPECT_TRUE(Scene::GetAsyncRemoveScenes().empty());
        Frame();
    }
}

// An add queued while the scene is still being added a few agents a frame finishes that add
// first; an agent's set-up callback there may close the scene and unload it, and the add then
// finds no scene to open instead of opening the one that went.
TEST_F(LuaSceneTest, AnAddWhoseFinishedAddUnloadsTheSceneFindsNoScene) {
    Scene* scene = MakeScene("yard.scene");
    scene->AddAgent(String("yard.scene"), mClass);
    for (int i = 0; i < 12; ++i) {
        scene->AddAgent(String(("crate" + std::to_string(i)).c_str()), mClass);
    }
    scene->AddAgent(String("last"), mClass);
    Call("gone = nil function Setup(agent) if AgentGetName(agent) == 'last' then "
         "SceneRemoveAll() ResourceSetNonPurgable('yard.scene', false) Unload('yard.scene') "
         "gone = not ResourceIsLoaded('yard.scene') end end EngineAddOnAgentSetupCallback(Setup)");
    Call("SceneAddWithOptions('yard', {async = true})");
    Frame();
    ASSERT_FALSE(Scene::GetAsyncAddScenes().empty()) << "the add takes more than a frame";
    ASSERT_EQ(Call("return gone"), "nil:") << "the last agent is not set up yet";
    Call("SceneAdd('yard')");
    Frame();
    Call("EngineRemoveOnAgentSetupCallback(Setup)");
    EXPECT_EQ(Call("return gone, SceneIsActive('yard'), AgentExists('last')"),
              "boolean:true | boolean:false | boolean:false");
    EXPECT_TRUE(Scene::GetAsyncAddScenes().empty());
    EXPECT_TRUE(Scene::GetOpenScenes().empty());
}

// Script code run by a step of an asynchronous add or remove, or by a close, may finish or
// close the very scene the step works on (SceneSetAgentPriorities finishes a pending add,
// SceneRemoveAll closes everything at once). The outer step then stops: the add is finished
// once, the scene is closed once, and its own cache record gets back exactly the locks the
// open took.
TEST_F(LuaSceneTest, ScriptCodeInAStepMayFinishOrCloseTheSceneOfTheStep) {
    struct Case {
        const char* mScene;
        // Run in the set-up callback for agent 'a' (an asynchronous add), or in the destroy
        // callback of 'a' (a removal).
        const char* mSetupCode;
        const char* mDestroyCode;
        const char* mRemove; // how the scene is removed once open (none: left to the code)
        bool mbOpenAfter;
    };
    const Case cases[] = {
        {"finished", "SceneSetAgentPriorities({finished = 5})", nullptr, nullptr, true},
        {"closedadding", "SceneRemoveAll()", nullptr, nullptr, false},
        {"closedremoving", nullptr, "SceneRemoveAll()", "SceneRemoveAsync('closedremoving', Removed)", false},
        {"closedclosing", nullptr, "SceneRemoveAll()", "SceneRemove('closedclosing')", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mScene);
        const std::string name = test.mScene;
        Scene* scene = MakeScene(name + ".scene");
        for (const std::string& agent : {name + ".scene", std::string("a"), std::string("b")}) {
            scene->AddAgent(String(agent.c_str()), mClass);
        }
        HandleObjectInfo* record = scene->GetOwnCacheRecord();
        ASSERT_NE(record, nullptr);
        const int32_t locks = record->GetLockCount();
        Call("added = 0 removed = 0 function Removed() removed = removed + 1 end "
             "function EngineOnSceneAddFinished(s) added = added + 1 end "
             "function Setup(agent) if AgentGetName(agent) == 'a' then " +
             std::string(test.mSetupCode != nullptr ? test.mSetupCode : "") +
             " end end EngineAddOnAgentSetupCallback(Setup)");
        Call("SceneAddWithOptions('" + name + "', {async = true})");
        Frame();
        ASSERT_FALSE(Scene::GetAsyncAddScenes().empty());
        for (int frame = 0; frame < 50 && !Scene::GetAsyncAddScenes().empty(); ++frame) {
            Frame();
        }
        ASSERT_TRUE(Scene::GetAsyncAddScenes().empty());
        Call("EngineRemoveOnAgentSetupCallback(Setup)");
        if (test.mDestroyCode != nullptr) {
            ASSERT_TRUE(scene->IsActive());
            Call(std::string("AgentAddOnDestroyCallback('a', function() ") + test.mDestroyCode + " end)");
            Call(test.mRemove);
            Frame();
            for (int frame = 0; frame < 50 && (scene->IsActive() || !Scene::GetAsyncRemoveScenes().empty());
                 ++frame) {
                Frame();
            }
            EXPECT_TRUE(Scene::GetAsyncRemoveScenes().empty());
        }
        int32_t listed = 0;
        for (Scene& open : Scene::GetOpenScenes()) {
            listed += &open == scene ? 1 : 0;
        }
        EXPECT_EQ(listed, test.mbOpenAfter ? 1 : 0);
        EXPECT_EQ(scene->IsActive(), test.mbOpenAfter);
        EXPECT_EQ(Call("return added"), "number:1");
        const bool asyncRemove =
            test.mRemove != nullptr && std::string(test.mRemove).find("Async") != std::string::npos;
        EXPECT_EQ(Call("return removed"), asyncRemove ? "number:1" : "number:0");
        if (test.mbOpenAfter) {
            Scene::CloseAll();
        }
        // (The reference count is not compared: the script side keeps the scene handle the
        // add-finished callback was given.)
        EXPECT_EQ(record->GetLockCount(), locks);
        EXPECT_EQ(Call("return AgentExists('a'), AgentExists('b')"), "boolean:false | boolean:false");
    }
}

TEST_F(LuaSceneTest, AddOptions) {
    for (const char* name : {"a.scene", "b.scene", "c.scene", "d.scene"}) {
        MakeScene(name)->AddAgent(String(name), mClass);
    }
    Call("SceneAddWithOptions('a', {agentPriority = -5, async = true}) "
         "SceneAddWithOptions('b', {agentPriority = 2.9}) "
         "SceneAddWithOptions('c', {AgentPriority = 7, [1] = 'x'}) "
         "SceneAddWithOptions('d', 'not a table', 'Start', 'd')");
    Frame();
    EXPECT_EQ(Call("return SceneIsAsyncLoading('a'), SceneGetAgentPriority('a')"),
              "boolean:true | number:1000");
    EXPECT_EQ(Call("return SceneIsAsyncLoading('b'), SceneGetAgentPriority('b')"),
              "boolean:false | number:2");
    EXPECT_EQ(Call("return SceneGetAgentPriority('c'), ran"), "number:1000 | string:Start:d");
    EXPECT_EQ(Call("return SceneIsAsyncLoading('nowhere'), SceneGetAgentPriority('nowhere')"),
              "boolean:false | number:0");
}

TEST_F(LuaSceneTest, SetUpCallbacksMayDeleteTheEntryTheyRunFor) {
    Scene* scene = MakeScene("room.scene");
    for (const char* name : {"room.scene", "a", "b", "c"}) {
        scene->AddAgent(String(name), mClass);
    }
    // Without callCallbacks the agents' set-up leaves their callbacks for the scene's call.
    Call("SceneAddWithOptions('room', {callCallbacks = false})");
    Frame();
    ASSERT_EQ(Call("return SceneIsActive('room'), AgentExists('a')"), "boolean:true | boolean:true");
    Call("seen = '' "
         "function Setup(agent) local n = AgentGetName(agent) seen = seen .. n .. ' ' "
         "if n == 'a' then SceneDeleteAgent('room', 'a') end end "
         "EngineAddOnAgentSetupCallback(Setup)");
    Call("SceneCallOnAgentSetupCallbacks('room')");
    EXPECT_EQ(Call("return seen, AgentExists('a'), AgentExists('c')"),
              "string:room.scene a b c  | boolean:false | boolean:true");
}

// The callback list is walked as it stands at each step: a callback registered by an earlier
// one runs for the same agent, and one removed meanwhile runs no more (its reference released).
TEST_F(LuaSceneTest, SetUpCallbacksAddedOrRemovedDuringTheWalk) {
    Scene* scene = MakeScene("hall.scene");
    for (const char* name : {"hall.scene", "a"}) {
        scene->AddAgent(String(name), mClass);
    }
    Call("SceneAddWithOptions('hall', {callCallbacks = false})");
    Frame();
    ASSERT_EQ(Call("return SceneIsActive('hall'), AgentExists('a')"), "boolean:true | boolean:true");
    Call("seen = '' "
         "function Late(agent) seen = seen .. 'late:' .. AgentGetName(agent) .. ' ' end "
         "function Gone(agent) seen = seen .. 'gone ' end "
         "function First(agent) seen = seen .. 'first:' .. AgentGetName(agent) .. ' ' "
         "if not added then added = true EngineAddOnAgentSetupCallback(Late) "
         "EngineRemoveOnAgentSetupCallback(Gone) end end "
         "EngineAddOnAgentSetupCallback(First) EngineAddOnAgentSetupCallback(Gone)");
    Call("SceneCallOnAgentSetupCallbacks('hall')");
    EXPECT_EQ(Call("return seen"), "string:first:hall.scene late:hall.scene first:a late:a ");
}

TEST_F(LuaSceneTest, AgentPrioritiesDecideWhichAgentANameFinds) {
    Scene* low = OpenScene("low.scene", {"guard"}, 10);
    Scene* high = OpenScene("high.scene", {"guard"}, 20);
    EXPECT_EQ(Agent::FindGlobal(Symbol("guard"))->mpScene.Get(), high);
    Call("SceneSetAgentPriorities({low = 30, high = -1, nowhere = 50, [5] = 1})");
    EXPECT_EQ(low->GetAgentPriority(), 30);
    EXPECT_EQ(high->GetAgentPriority(), 20);
    EXPECT_EQ(Agent::FindGlobal(Symbol("guard"))->mpScene.Get(), low);
    Call("SceneSetAgentPriorities('low')");
    EXPECT_EQ(low->GetAgentPriority(), 30);
    // A value that is no number reads as the integer 0, which is a priority like any other.
    Call("SceneSetAgentPriorities({high = true})");
    EXPECT_EQ(high->GetAgentPriority(), 0);
    Call("SceneSetAgentPriorities({high = 20})");
    // An asynchronous add is finished before its priority changes.
    MakeScene("late.scene")->AddAgent(String("late.scene"), mClass);
    Call("SceneAddWithOptions('late', {async = true})");
    Frame();
    ASSERT_EQ(Call("return SceneIsAsyncLoading('late')"), "boolean:true");
    Call("SceneSetAgentPriorities({late = 5})");
    EXPECT_EQ(
        Call("return SceneIsAsyncLoading('late'), SceneIsActive('late'), SceneGetAgentPriority('late')"),
        "boolean:false | boolean:true | number:5");
}

TEST_F(LuaSceneTest, QueriesOfOpenScenes) {
    Scene* room = OpenScene("room.scene", {"chair", "lamp"});
    OpenScene("hall.scene", {});
    Scene* ref = MakeScene("ref.scene");
    Call("SceneAddReference('room', 'ref')");
    Handle<PropertySet> second = MakeSet("second.prop");
    Handle<PropertySet> third = MakeSet("third.prop");
    Scene::AgentInfo* chair = room->FindAgentInfo(Symbol("chair"));
    chair->mAgentSceneProps.AddParent(second, true, false, false, false);
    chair->mAgentSceneProps.AddParent(third, true, false, false, false);
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return SceneIsActive('room'), SceneIsActiveByName('room'), SceneIsActiveByName('room.scene')",
         "boolean:true | boolean:false | boolean:true"},
        // An empty extension after the dot is no extension either.
        {"return SceneIsActive('room.'), SceneIsActive('room.scene'), SceneIsActive('room.prop')",
         "boolean:true | boolean:true | boolean:false"},
        {"return SceneIsActive(AgentFind('chair')), SceneIsActive('ref'), SceneIsActive(SceneFind('ref'))",
         "boolean:true | boolean:false | boolean:false"},
        {"local t = SceneGetActiveSceneNames() return #t", "number:2"},
        {"local t = SceneGetAgentNames('room') return #t, t[1], t[2], t[3]",
         "number:3 | string:chair | string:lamp | string:room.scene"},
        {"return SceneGetAgentNames('nowhere')", ""},
        {"local t = SceneGetAgents('room') return #t, #SceneGetAgents('nowhere')", "number:3 | number:0"},
        {"return AgentGetName(SceneGetSceneAgent('room')), SceneGetSceneAgent('ref')",
         "string:room.scene | nil:"},
        {"return SceneGetReferencedScene('room') == SceneFind('ref'), SceneGetReferencedScene('room', 1), "
         "SceneGetReferencedScene('room', -1)",
         "boolean:true | nil: | nil:"},
        {"return select('#', SceneGetAgentScenePropNames('room', 'chair'))", "number:3"},
        {"return SceneGetAgentScenePropNames('room', 'nobody')", "nil:"},
        {"return SceneGetAgentSceneProps('room', AgentFind('lamp')) == AgentGetSceneProperties('lamp'), "
         "SceneGetAgentSceneProps('room', 'lamp') == AgentGetSceneProperties('chair'), "
         "SceneGetAgentSceneProps('room', 'nobody')",
         "boolean:true | boolean:false | nil:"},
        {"return SceneIsHidden('room'), SceneIsHidden('nowhere')", "boolean:false | nil:"},
        {"return SceneGetCamera('room'), SceneGetSceneCamera('room'), SceneGetCamera('nowhere')",
         "nil: | nil: | nil:"},
        {"return #SceneGetSelectableAgents('nowhere'), #SceneGetSelectableAgentsInCamera('room', 'chair')",
         "number:0 | number:0"},
        // A resource object is one result, found or not.
        {"return select('#', SceneFind('room')), select('#', SceneFind('nowhere')), "
         "select('#', SceneGetBottomScene()), select('#', SceneGetReferencedScene('room')), "
         "select('#', SceneGetReferencedScene('room', 4)), select('#', SceneGetAgentSceneProps('room', "
         "'lamp')), "
         "select('#', SceneGetAgentSceneProps('room', 'nobody'))",
         "number:1 | number:1 | number:1 | number:1 | number:1 | number:1 | number:1"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    EXPECT_EQ(room->GetReferencedScenes().GetSize(), 1);
    (void)ref;
    // The bottom scene is the first open one that is not hidden.
    Call("bottom = SceneGetBottomScene() SceneHide('room', true)");
    EXPECT_EQ(Call("return bottom == SceneFind('room'), SceneGetBottomScene() == SceneFind('hall')"),
              "boolean:true | boolean:true");
    Call("SceneHide('hall', true)");
    EXPECT_EQ(Call("return SceneGetBottomScene()"), "nil:");
}

// An open scene holds one lock on every scene its references reach, taken once each: a
// reference added while it is open locks what it newly makes reachable, and the close gives
// back exactly what was taken. Each case opens "<prefix>_a" (references made before the open
// given as pairs), adds the reference a -> b through the script and watches two scenes.
TEST_F(LuaSceneTest, ReferencesAddedToAnOpenSceneKeepTheLocksInBalance) {
    struct Case {
        const char* mPrefix;
        std::vector<std::pair<const char*, const char*>> mBefore;
        const char* mWatched[2];
        // Lock count changes of the watched scenes after the add and after the close, from the
        // counts before the add. The reference itself holds one lock for as long as it lives.
        int32_t mAfterAdd[2];
        int32_t mAfterClose[2];
    };
    const Case cases[] = {
        // b references c: the add locks c too, and the close unlocks it once.
        {"nested", {{"b", "c"}}, {"b", "c"}, {2, 1}, {1, 0}},
        // a reaches b through x already: b gets no second lock from the open.
        {"indirect", {{"a", "x"}, {"x", "b"}}, {"b", "x"}, {1, 0}, {0, -1}},
    };
    for (const Case& test : cases) {
        const std::string prefix = test.mPrefix;
        auto name = [&](const char* scene) { return prefix + "_" + scene + ".scene"; };
        std::map<std::string, Scene*> scenes;
        for (const char* scene : {"a", "b", "c", "x"}) {
            scenes[scene] = MakeScene(name(scene));
        }
        scenes["a"]->AddAgent(String(name("a").c_str()), mClass);
        for (const auto& [from, to] : test.mBefore) {
            ASSERT_TRUE(scenes[from]->AddReference(scenes[to]->GetHandle()));
        }
        Scene::RequestAdd(AddressOf(name("a")), String(), 1000, true, false, false);
        Frame();
        ASSERT_TRUE(scenes["a"]->IsActive()) << prefix;
        auto locks = [&](int index) {
            return scenes[test.mWatched[index]]->GetOwnCacheRecord()->GetLockCount();
        };
        const int32_t before[2] = {locks(0), locks(1)};
        Call("SceneAddReference('" + prefix + "_a', '" + prefix + "_b')");
        for (int index = 0; index < 2; ++index) {
            EXPECT_EQ(locks(index) - before[index], test.mAfterAdd[index])
                << prefix << " " << test.mWatched[index];
        }
        scenes["a"]->Close();
        for (int index = 0; index < 2; ++index) {
            EXPECT_EQ(locks(index) - before[index], test.mAfterClose[index])
                << prefix << " " << test.mWatched[index];
        }
        for (Scene* scene : {scenes["a"], scenes["b"], scenes["x"]}) {
            scene->GetReferencedScenes().ClearElements();
        }
    }
}

TEST_F(LuaSceneTest, CameraChangeCallbacksAreRemovedOneAtATime) {
    Scene* room = OpenScene("room.scene", {});
    Call("SceneAddOnCameraChangeCallback('room', 'OnCam') SceneAddOnCameraChangeCallback('room', 'OnCam', "
         "true) "
         "SceneAddOnCameraChangeCallback('nowhere', 'OnCam')");
    ASSERT_EQ(room->GetCameraChangeCallbacks().size(), 2u);
    EXPECT_FALSE(room->GetCameraChangeCallbacks()[0].mbPassSceneName);
    EXPECT_EQ(Call("return SceneRemoveOnCameraChangeCallback('room', 'oncam'), "
                   "SceneRemoveOnCameraChangeCallback('room', 'OnCam')"),
              "boolean:false | boolean:true");
    ASSERT_EQ(room->GetCameraChangeCallbacks().size(), 1u);
    EXPECT_TRUE(room->GetCameraChangeCallbacks()[0].mbPassSceneName);
    EXPECT_EQ(Call("return SceneRemoveOnCameraChangeCallback('room', 'OnCam'), "
                   "SceneRemoveOnCameraChangeCallback('room', 'OnCam')"),
              "boolean:true | boolean:false");
}

TEST_F(LuaSceneTest, EntriesAndStartLocations) {
    Scene* room = OpenScene("room.scene", {"man", "hat"});
    Call("SceneSetAgentStartPosition('room', 'hat', 1, 2, 3) SceneSetAgentStartQuaternion('room', 'hat', 0, "
         "1, 0, 0) "
         "SceneSetAgentStartPosition('room', 'nobody', 1, 2, 3)");
    const LocationInfo* start = room->FindAgentInfo(Symbol("hat"))
                                    ->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->mInitialLocalTransform.mTrans, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(start->mInitialLocalTransform.mRot, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    // The agent itself does not move.
    EXPECT_EQ(Call("return F(AgentGetPos('hat'))"), "string:0 0 0");
    // Restoring puts it there.
    Call("SceneRestoreAllAgents('room')");
    EXPECT_EQ(Call("return F(AgentGetPos('hat'))"), "string:1 2 3");

    // Attachments stored in the start location.
    EXPECT_EQ(
        Call("return SceneGetAgentAttachAgent('room', 'hat'), SceneGetAgentAttachAgent('room', 'nobody')"),
        "nil: | nil:");
    Call("AgentAttach('hat', 'man') SceneCaptureAgentInfo('room', 'hat', 3)");
    EXPECT_EQ(Call("return AgentGetName(SceneGetAgentAttachAgent('room', 'hat'))"), "string:man");

    // Hidden state captured with mode 2 only.
    Call("AgentHide('man', true) SceneCaptureAgentInfo('room', 'man', 2) AgentHide('man', false) "
         "AgentRestore('man', 5)");
    EXPECT_EQ(Call("return PropertyGet(AgentGetProperties('man'), 'Runtime: Visible')"), "boolean:false");

    // Agents added and deleted through their entries.
    Call("SceneAddAgent('room', 'lamp', 'class') SceneAddAgent('room', 'ghost', 'missing')");
    EXPECT_EQ(Call("return AgentExists('lamp'), AgentExists('ghost')"), "boolean:true | boolean:false");
    Call("SceneDeleteAgent('room', 'lamp') SceneDeleteAgent('room', 'nobody')");
    EXPECT_EQ(Call("return AgentExists('lamp'), #SceneGetAgentNames('room')"), "boolean:false | number:3");
}

TEST_F(LuaSceneTest, RenderPriorityGoesToTheSceneAgent) {
    OpenScene("room.scene", {});
    Call("SceneSetRenderPriority('room', 7.9)");
    EXPECT_EQ(Call("return PropertyGet(AgentGetProperties('room.scene'), 'Scene Render Priority')"),
              "number:7");
    // A scene without a scene agent changes nothing.
    Scene* bare = MakeScene("bare.scene");
    bare->AddAgent(String("thing"), mClass);
    Scene::RequestAdd(AddressOf("bare.scene"), String(), 1000, true, false, false);
    Frame();
    EXPECT_EQ(Call("SceneSetRenderPriority('bare', 3) return SceneIsActive('bare'), "
                   "PropertyGet(AgentGetProperties('thing'), 'Scene Render Priority')"),
              "boolean:true | nil:");
}

TEST_F(LuaSceneTest, SelectableAgentsOfAScene) {
    mClass.GetObject()->SetKeyValue(Symbol("Game Selectable"), true);
    OpenScene("room.scene", {"lamp", "vase", "ghost", "plain"});
    OpenScene("hall.scene", {"door"});
    for (const char* name : {"lamp", "vase", "ghost", "door"}) {
        Agent* agent = Agent::FindGlobal(Symbol(name));
        auto* selectable = new Selectable;
        selectable->SetAgent(agent);
        ASSERT_TRUE(agent->mpNode->AddObjData(GetMetaClassDescription<Selectable>(), Symbol(), selectable));
    }
    // Hidden agents are listed; agents that are not game-selectable are not.
    Call("AgentHide('ghost', true) AgentSetSelectable('vase', false)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(
        Call(
            "local n = {} for i, a in ipairs(SceneGetSelectableAgents('room')) do n[i] = AgentGetName(a) end "
            "table.sort(n) return #n, n[1], n[2]"),
        "number:2 | string:ghost | string:lamp");
}

TEST_F(LuaSceneTest, RemoveAllClosesAtOnce) {
    OpenScene("room.scene", {"chair"});
    OpenScene("hall.scene", {});
    EXPECT_EQ(Call("SceneRemoveAll() return #SceneGetActiveSceneNames(), AgentExists('chair')"),
              "number:0 | boolean:false");
}

TEST_F(LuaSceneTest, AsyncSpeedsAreBoundedBelowOne) {
    struct Row {
        const char* mArgument;
        float mSpeed;
    };
    const Row rows[] = {
        {"0.25", 0.25f},  {"0", 0.0f},         {"-3", 0.0f},    {"0/0", 0.0f},
        {"1", 0.999999f}, {"1e30", 0.999999f}, {"'0.5'", 0.5f},
    };
    const float add = Scene::GetAsyncAddFactor();
    const float remove = Scene::GetAsyncRemoveFactor();
    for (const Row& row : rows) {
        Call(std::string("SceneSetAsyncAddSpeed(") + row.mArgument + ") SceneSetAsyncRemoveSpeed(" +
             row.mArgument + ")");
        EXPECT_EQ(Scene::GetAsyncAddFactor(), row.mSpeed) << row.mArgument;
        EXPECT_EQ(Scene::GetAsyncRemoveFactor(), row.mSpeed) << row.mArgument;
    }
    Scene::SetAsyncAddFactor(add);
    Scene::SetAsyncRemoveFactor(remove);
}

} // namespace lua_scene_test
