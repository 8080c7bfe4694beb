// The agent functions from scripts: creation by argument count, lookup by scene priority,
// duplicates and their names, destruction and its callbacks, recursive hiding, the project
// agent map, and the agent's property sets with single keys and key groups.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include <string>
#include <vector>

namespace lua_agent_test {

// Node object data that records each preload request it gets, with the time it was given; a
// plain class beside it has no preload step.
struct PreloadProbe {
    int32_t mId = 0;
    static std::vector<std::pair<int32_t, float>>& Requests() {
        static std::vector<std::pair<int32_t, float>> requests;
        return requests;
    }
    static int32_t Preload(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        Requests().emplace_back(static_cast<PreloadProbe*>(object)->mId,
                                *static_cast<const float*>(userData));
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<PreloadProbe>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_RequestPreload, &PreloadProbe::Preload>();
    }
};
struct NoPreload {
    static void DescribeMeta(MetaClassBuilder<NoPreload>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace lua_agent_test

ENGINE_TYPE_NAME_AS(lua_agent_test::PreloadProbe, "LuaAgentPreloadProbe");
ENGINE_TYPE_NAME_AS(lua_agent_test::NoPreload, "LuaAgentNoPreload");

namespace lua_agent_test {

using scene_script_test::SceneScriptFixture;

class LuaAgentTest : public SceneScriptFixture {};

TEST_F(LuaAgentTest, CreateReadsOnlyTheArgumentsItsCountNames) {
    OpenScene("room.scene", {});
    Scene* other = OpenScene("other.scene", {});
    other->SetHidden(true);
    struct Case {
        const char* mCall;
        const char* mPosition;
        const char* mScene;
    };
    const Case cases[] = {
        {"AgentCreate('a', 'class')", "0 0 0", "room.scene"},
        {"AgentCreate('a', 'class', Vec(1, 2, 3))", "1 2 3", "room.scene"},
        // A component table is no vector: the origin.
        {"AgentCreate('a', 'class', {x = 1, y = 2, z = 3})", "0 0 0", "room.scene"},
        {"AgentCreate('a', 'class', Vec(1, 2, 3), Vec(0, 90, 0), 'other')", "1 2 3", "other.scene"},
        // Eight arguments: everything past the property set is ignored.
        {"AgentCreate('a', 'class', Vec(1, 2, 3), Vec(0, 90, 0), 'other', false, true, 1)", "0 0 0",
         "room.scene"},
    };
    for (const Case& test : cases) {
        const std::string code = std::string("local a = ") + test.mCall +
                                 " local p, s = F(AgentGetPos(a)), AgentGetName(a) AgentDestroy(a) return p";
        EXPECT_EQ(Call(code), std::string("string:") + test.mPosition) << test.mCall;
        Agent* made = Agent::FindGlobal(Symbol("a"));
        ASSERT_NE(made, nullptr) << test.mCall;
        EXPECT_EQ(made->mpScene->GetName(), test.mScene) << test.mCall;
        Frame();
        EXPECT_EQ(Agent::FindGlobal(Symbol("a")), nullptr) << test.mCall;
    }
    // The rotation argument is in degrees.
    EXPECT_EQ(
        Call("local a = AgentCreate('r', 'class', Vec(0, 0, 0), Vec(0, 90, 0)) return F(AgentGetRot(a))"),
        "string:0 90 0");
    // No set, or a set that does not load: nothing is made.
    EXPECT_EQ(Call("return AgentCreate('b'), AgentCreate('b', 'missing.prop'), AgentExists('b')"),
              "nil: | nil: | boolean:false");
}

TEST_F(LuaAgentTest, CreateOfAnExistingNameGivesThatAgent) {
    OpenScene("room.scene", {"chair"});
    Agent* chair = Agent::FindGlobal(Symbol("chair"));
    ASSERT_NE(chair, nullptr);
    EXPECT_EQ(Call("return AgentCreate('chair', 'class', Vec(5, 0, 0)) == AgentFind('chair')"),
              "boolean:true");
    EXPECT_EQ(Agent::FindGlobal(Symbol("chair")), chair);
    // With the run-time flag its entry's start location takes the new place.
    Call("AgentCreate('chair', 'class', Vec(5, 0, 0), Vec(0, 0, 0), 'room', false, true)");
    const LocationInfo* start =
        chair->mpScene->FindAgentInfo(Symbol("chair"))
            ->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true);
    ASSERT_NE(start, nullptr);
    EXPECT_FLOAT_EQ(start->mInitialLocalTransform.mTrans.x, 5.0f);
}

// A new entry goes to the head of the scene's list; an existing name keeps its place.
TEST_F(LuaAgentTest, CreateLinksANewEntryFirst) {
    Scene* room = OpenScene("room.scene", {"a", "b"});
    auto order = [room] {
        std::string names;
        for (Scene::AgentInfo& entry : room->GetAgentList()) {
            names += std::string(entry.mAgentName.c_str()) + " ";
        }
        return names;
    };
    Call("AgentCreate('new', 'class')");
    EXPECT_EQ(order(), "new room.scene a b ");
    Call("AgentCreate('b', 'class', Vec(1, 0, 0)) AgentCreate('newer', 'class', Vec(0, 0, 0), Vec(0, 0, 0), "
         "'room', false, false)");
    EXPECT_EQ(order(), "newer new room.scene a b ");
    EXPECT_EQ(Call("return AgentGetName(AgentFindInScene('newer', 'room'))"), "string:newer");
}

TEST_F(LuaAgentTest, LookupFollowsSceneAgentPriority) {
    OpenScene("low.scene", {"guard"}, 10);
    OpenScene("high.scene", {"guard"}, 500);
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return AgentGetName(AgentGetScene(AgentFind('guard')) and AgentFind('guard'))", "string:guard"},
        {"return SceneGetAgentPriority(AgentGetScene('guard'))", "number:500"},
        {"return AgentFindInScene('guard', 'low') ~= AgentFindInScene('guard', 'high')", "boolean:true"},
        {"return SceneGetAgentPriority(AgentGetScene(AgentFindInScene('guard', 'low')))", "number:10"},
        {"return AgentFind(''), AgentFind('nobody'), AgentFindInScene('guard', 'nowhere')",
         "nil: | nil: | nil:"},
        {"return AgentExists('guard'), AgentExistsInScene('guard', 'low'), AgentExistsInScene('x', 'low')",
         "boolean:true | boolean:true | boolean:false"},
        // A missing agent reads as nil, not false, for AgentIsValid.
        {"return AgentIsValid('guard'), AgentIsValid('nobody'), AgentIsValid(5)",
         "boolean:true | nil: | nil:"},
        {"return AgentIsHidden('nobody'), AgentIsReferenced('nobody'), AgentGetName('nobody')",
         "nil: | nil: | string:"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaAgentTest, ADestroyedAgentsTableReadsAsMissing) {
    OpenScene("room.scene", {"vase"});
    Call("vase = AgentFind('vase') AgentDestroy(vase)");
    // Queued: still there until the scene processes its requests.
    EXPECT_EQ(Call("return AgentIsValid(vase)"), "boolean:true");
    Frame();
    EXPECT_EQ(Call("return AgentIsValid(vase), AgentGetName(vase), AgentGetPos(vase)"),
              "nil: | string: | nil:");
}

TEST_F(LuaAgentTest, DestroyCallbacksTakeFunctionValuesOnly) {
    OpenScene("room.scene", {"vase"});
    Call("calls = 0 function OnGone(agent) calls = calls + 1 end "
         "AgentAddOnDestroyCallback('vase', OnGone) AgentAddOnDestroyCallback('vase', OnGone) "
         "AgentAddOnDestroyCallback('vase', 'OnGone')");
    EXPECT_EQ(
        Call("return AgentRemoveOnDestroyCallback('vase', OnGone), AgentRemoveOnDestroyCallback('vase', "
             "print), AgentRemoveOnDestroyCallback('nobody', OnGone)"),
        "boolean:true | boolean:false | boolean:false");
    Call("AgentDestroy('vase')");
    Frame();
    ScriptManager::UpdateThreads(mpState);
    EXPECT_EQ(Call("return calls"), "number:1");
}

// A destroy callback that asks to destroy the agent it is told about (already going) leaves
// nothing queued: the agent made next, which may take the freed agent's memory, is not
// destroyed by the next frame in its place.
TEST_F(LuaAgentTest, ADestroyCallbackDestroyingItsOwnAgentQueuesNothing) {
    Scene* scene = OpenScene("room.scene", {"vase"});
    Agent* vase = Agent::FindGlobal(Symbol("vase"));
    ASSERT_NE(vase, nullptr);
    Call("told = 0 AgentAddOnDestroyCallback('vase', function(a) told = told + 1 AgentDestroy(a) end)");
    Call("SceneDeleteAgent('room.scene', 'vase')");
    ScriptManager::UpdateThreads(mpState);
    EXPECT_EQ(Call("return told, AgentExists('vase')"), "number:1 | boolean:false");
    Call("AgentCreate('jug', 'class', Vec(0, 0, 0), Vec(0, 0, 0), 'room')");
    Agent* jug = Agent::FindGlobal(Symbol("jug"));
    ASSERT_NE(jug, nullptr);
    EXPECT_EQ(jug->mpScene.Get(), scene);
    Frame();
    Frame();
    EXPECT_EQ(Call("return AgentExists('jug')"), "boolean:true");
    EXPECT_NE(scene->FindAgentInfo(Symbol("jug")), nullptr);
}

TEST_F(LuaAgentTest, DuplicatesAreNamedAfterTheSource) {
    OpenScene("room.scene", {"cup"});
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return AgentGetName(AgentDuplicate('', 'cup'))", "string:_cup"},
        {"return AgentGetName(AgentDuplicate('', 'cup'))", "string:_cup1"},
        {"return AgentGetName(AgentDuplicate('mug', 'cup'))", "string:mug"},
        // The name is taken.
        {"return AgentDuplicate('mug', 'cup')", "nil:"},
        {"return AgentDuplicate('x', 'nobody')", "nil:"},
        {"return AgentGetName(AgentDuplicate('', 'cup', false, false, false, false, false, nil, "
         "function(n) return n .. '_named' end))",
         "string:cup_named"},
        // A number the function gives names the copy by its text.
        {"return AgentGetName(AgentDuplicate('', 'cup', false, false, false, false, false, nil, "
         "function(n) return 42 end))",
         "string:42"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

// The naming function runs script code before anything is copied: when it destroys the source
// or closes the scene, nothing is copied and the answer is nil.
TEST_F(LuaAgentTest, ANamingFunctionThatRemovesTheSourceOrItsSceneCopiesNothing) {
    OpenScene("room.scene", {"cup", "jug"});
    EXPECT_EQ(Call("return AgentDuplicate('', 'cup', false, false, false, false, false, nil, "
                   "function(n) SceneDeleteAgent('room', n) return 'copy' end)"),
              "nil:");
    EXPECT_EQ(Call("return AgentExists('cup'), AgentExists('copy'), AgentExists('jug')"),
              "boolean:false | boolean:false | boolean:true");
    // A copy named by a function that leaves everything alone is still made.
    EXPECT_EQ(Call("return AgentGetName(AgentDuplicate('', 'jug', false, false, false, false, false, nil, "
                   "function(n) return n .. '2' end))"),
              "string:jug2");
    EXPECT_EQ(Call("return AgentDuplicate('', 'jug', false, false, false, false, false, nil, "
                   "function(n) SceneRemoveAll() return 'copy' end)"),
              "nil:");
    EXPECT_EQ(Call("return AgentExists('jug'), AgentExists('copy')"), "boolean:false | boolean:false");
}

// Restoring the start location runs the key callbacks at once; a script callback that deletes
// the agent ends the restore there (the visibility part has no agent left to go to).
TEST_F(LuaAgentTest, AKeyCallbackRunByARestoreMayDeleteTheAgent) {
    OpenScene("room.scene", {"cup", "jug"});
    Call("ran = 0 PropertyAddKeyCallback(AgentGetRuntimeProperties('cup'), "
         "CRCToSymbol('14819976060735717685'), "
         "function() ran = ran + 1 SceneDeleteAgent('room', 'cup') end)");
    Call("AgentRestore('cup')");
    EXPECT_EQ(Call("return ran, AgentExists('cup'), AgentExists('jug')"),
              "number:1 | boolean:false | boolean:true");
    // Without such a callback both parts are restored.
    Call("AgentHide('jug', true) AgentRestore('jug')");
    EXPECT_EQ(Call("return PropertyGet(AgentGetProperties('jug'), 'Runtime: Visible')"), "boolean:true");
}

TEST_F(LuaAgentTest, DuplicatingWithAttachedAgents) {
    OpenScene("room.scene", {"man", "bag"});
    Call("AgentAttach('bag', 'man')");
    EXPECT_EQ(Call("local copy = AgentDuplicate('man2', 'man', true) "
                   "return AgentGetName(AgentGetChild(copy)), AgentGetName(AgentGetChild('man'))"),
              "string:man2_bag | string:bag");
    // Without the flag only the agent itself is copied.
    EXPECT_EQ(Call("return AgentGetChild(AgentDuplicate('man3', 'man'))"), "nil:");
}

// Script code run by a duplicate may delete its source: a naming function that does leaves
// nothing to copy, and a set-up callback of the copy that does leaves the copy without the
// attached agents the source no longer has.
TEST_F(LuaAgentTest, ScriptCodeThatDeletesTheSourceDuringADuplicate) {
    OpenScene("room.scene", {"man", "bag", "boy", "hat"});
    Call("AgentAttach('bag', 'man') AgentAttach('hat', 'boy')");
    EXPECT_EQ(Call("return AgentDuplicate('', 'man', true, false, false, false, false, nil, "
                   "function(n) SceneDeleteAgent('room', n) return 'man2' end)"),
              "nil:");
    EXPECT_EQ(Call("return AgentExists('man'), AgentExists('man2'), AgentExists('bag')"),
              "boolean:false | boolean:false | boolean:true");

    Call(
        "function DropTheSource(agent) if AgentGetName(agent) == 'boy2' then SceneDeleteAgent('room', 'boy') "
        "end end EngineAddOnAgentSetupCallback(DropTheSource)");
    EXPECT_EQ(Call("local copy = AgentDuplicate('boy2', 'boy', true) "
                   "return AgentGetName(copy), AgentGetChild(copy), AgentExists('boy'), AgentExists('hat')"),
              "string:boy2 | nil: | boolean:false | boolean:true");
    Call("EngineRemoveOnAgentSetupCallback(DropTheSource)");

    // Naming an attached agent's copy may delete the copy it is to hang under: it stands alone.
    OpenScene("hall.scene", {"dad", "kid"});
    Call("AgentAttach('kid', 'dad')");
    EXPECT_EQ(Call("local copy = AgentDuplicate('dad2', 'dad', true, false, false, false, false, nil, "
                   "function(n) SceneDeleteAgent('hall', 'dad2') return n .. '2' end) "
                   "return copy, AgentExists('dad2'), AgentExists('kid2'), AgentGetParent('kid2')"),
              "nil: | boolean:false | boolean:true | nil:");
}

TEST_F(LuaAgentTest, DuplicatingIntoAnInactiveSceneGivesNil) {
    OpenScene("room.scene", {"cup"});
    MakeScene("closed.scene");
    EXPECT_EQ(Call("return AgentDuplicate('copy', 'cup', false, false, false, false, false, 'closed')"),
              "nil:");
}

TEST_F(LuaAgentTest, RecursiveHidingReachesEveryAttachedAgent) {
    OpenScene("room.scene", {"man", "bag", "letter", "hat"});
    Call("AgentAttach('bag', 'man') AgentAttach('letter', 'bag')");
    Call("AgentHide('man', true)");
    EXPECT_EQ(Call("return AgentIsHidden('man'), AgentIsHidden('bag'), AgentIsHidden('letter')"),
              "boolean:true | boolean:false | boolean:false");
    Call("AgentHide('man', true, true)");
    EXPECT_EQ(Call("return AgentIsHidden('bag'), AgentIsHidden('letter'), AgentIsHidden('hat')"),
              "boolean:true | boolean:true | boolean:false");
    EXPECT_EQ(Call("return PropertyGet(AgentGetRuntimeProperties('letter'), 'Runtime: Visible')"),
              "boolean:false");
}

// Every object of the agent's root node is asked to preload, in list order, with the time 0;
// an object whose class has no preload step is passed over.
TEST_F(LuaAgentTest, PreloadAsksEachObjectOfTheAgentsNode) {
    OpenScene("room.scene", {"lamp"});
    Agent* lamp = Agent::FindGlobal(Symbol("lamp"));
    ASSERT_NE(lamp, nullptr);
    PreloadProbe::Requests().clear();
    auto* first = lamp->mpNode->GetObjData<PreloadProbe>(Symbol("first"), true);
    ASSERT_NE(lamp->mpNode->GetObjData<NoPreload>(Symbol(), true), nullptr);
    auto* second = lamp->mpNode->GetObjData<PreloadProbe>(Symbol("second"), true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->mId = 1;
    second->mId = 2;
    Call("AgentPreLoad('lamp') AgentPreLoad('nobody') AgentPreLoad()");
    const std::vector<std::pair<int32_t, float>> expected = {{1, 0.0f}, {2, 0.0f}};
    EXPECT_EQ(PreloadProbe::Requests(), expected);
}

TEST_F(LuaAgentTest, RenamingAndOrderingEntries) {
    Scene* room = OpenScene("room.scene", {"a", "b", "c"});
    Call("AgentSetName('a', 'alpha')");
    EXPECT_EQ(Call("return AgentExists('a'), AgentGetName(AgentFind('alpha'))"),
              "boolean:false | string:alpha");
    Call("AgentInsert('c', 'alpha')");
    std::string order;
    for (Scene::AgentInfo& entry : room->GetAgentList()) {
        order += std::string(entry.mAgentName.c_str()) + " ";
    }
    EXPECT_EQ(order, "room.scene c alpha b ");
}

TEST_F(LuaAgentTest, TheProjectAgentMap) {
    // Without a map in the preferences the lists give no value at all.
    EXPECT_EQ(Call("return GetAgents()"), "");
    EXPECT_EQ(Call("return select('#', AgentToModels('Hero')), select('#', ModelToAgents('m')), "
                   "AgentToActor('Hero')"),
              "number:0 | number:0 | string:");

    auto* map = new AgentMap;
    AgentMap::AgentMapEntry hero;
    hero.mzName = "Hero";
    hero.mzActor = "HeroActor";
    hero.mazModels.insert(String("sk_hero"));
    hero.mazModels.insert(String("sk_body"));
    AgentMap::AgentMapEntry twin;
    twin.mzName = "Twin";
    twin.mzActor = "TwinActor";
    twin.mazModels.insert(String("sk_body"));
    twin.mazModels.insert(String("sk_shared"));
    // A stored map may key an entry otherwise than its name, and hold empty names, which end a
    // list asked for name by name.
    AgentMap::AgentMapEntry villain;
    villain.mzName = "Villain";
    villain.mazModels.insert(String(""));
    villain.mazModels.insert(String("sk_villain"));
    AgentMap::AgentMapEntry unnamed;
    unnamed.mazModels.insert(String("sk_shared"));
    map->maAgents[String("Hero")] = hero;
    map->maAgents[String("Twin")] = twin;
    map->maAgents[String("villain")] = villain;
    map->maAgents[String("Ann")] = unnamed;
    map->mAltActorToAgentMap[String("Ghost")] = String("Twin");
    HandleBase handle = HandleObjectCache::AddCachedObject(AddressOf("project.amap"), map,
                                                           GetMetaClassDescription<AgentMap>());
    handle.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
    mScenes.emplace_back(handle);
    mPreferences.SetKeyValue(Symbol("Agent Map"), String("project.amap"));

    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        // The entries' own names, not their keys.
        {"local t = GetAgents() return #t, t[1], t[2], t[3], t[4]",
         "number:4 | string: | string:Hero | string:Twin | string:Villain"},
        {"local t = AgentToModels('villain') return #t", "number:0"},
        {"local t = ModelToAgents('sk_shared') return #t", "number:0"},
        {"local t = AgentToModels('hero') return #t, t[1], t[2]",
         "number:2 | string:sk_body | string:sk_hero"},
        {"local t = AgentToModels('nobody') return #t", "number:0"},
        {"local t = ModelToAgents('sk_body') return #t, t[1], t[2]", "number:2 | string:Hero | string:Twin"},
        {"return AgentToActor('TWIN'), AgentToActor('nobody')", "string:TwinActor | string:"},
        {"return ActorToAgent('heroactor'), ActorToAgent('Ghost'), ActorToAgent('ghost')",
         "string:Hero | string:Twin | string:"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

class LuaAgentPropertiesTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        PropertySet* classSet = mClass.GetObject();
        classSet->SetKeyValue(Symbol("speed"), 3.0f);
        classSet->SetKeyValue(Symbol("name tag"), String("plain"));
        mSource = MakeSet("source.prop");
        mSource.GetObject()->SetKeyValue(Symbol("speed"), 9.0f);
        mSource.GetObject()->SetKeyValue(Symbol("extra"), 4);
        mKeys = MakeSet("keys.prop");
        mKeys.GetObject()->SetKeyValue(Symbol("speed"), 0.0f);
        OpenScene("room.scene", {"hero", "twin"});
    }
    Handle<PropertySet> mSource;
    Handle<PropertySet> mKeys;
};

TEST_F(LuaAgentPropertiesTest, SingleKeys) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        // A key no set of the agent defines is not created.
        {"AgentSetProperty('hero', 'ghost', 1) return AgentGetProperty('hero', 'ghost'), "
         "AgentHasProperty('hero', 'ghost')",
         "nil: | boolean:false"},
        // A key of the class set: a local copy, the class keeps its value.
        {"AgentSetProperty('hero', 'speed', 7) return AgentGetProperty('hero', 'speed'), "
         "PropertyGet('class', 'speed'), AgentGetProperty('twin', 'speed')",
         "number:7 | number:3 | number:3"},
        {"AgentSetProperty('hero', 'speed', nil) return AgentGetProperty('hero', 'speed')", "number:7"},
        {"AgentSetSceneProperty('twin', 'speed', 5) return AgentGetProperty('twin', 'speed'), "
         "PropertyGet(AgentGetSceneProperties('twin'), 'speed')",
         "number:5 | number:5"},
        {"return AgentHasProperty('nobody', 'speed'), AgentGetProperty('nobody', 'speed')",
         "boolean:false | nil:"},
        {"return AgentIsParentProperty('hero', 'class'), AgentIsParentProperty('hero', 'source'), "
         "AgentIsParentProperty('nobody', 'class')",
         "boolean:true | boolean:false | boolean:false"},
        {"return select('#', AgentGetClassProperties('hero')), AgentGetClassProperties('nobody')",
         "number:1 | nil:"},
        {"return PropertyGet(AgentGetClassProperties('hero'), 'name tag')", "string:plain"},
        // The transient set gets a resource record when first handed out.
        {"local t = AgentGetTransientProperties('hero') return type(t), t == "
         "AgentGetTransientProperties('hero'), "
         "AgentGetTransientProperties('nobody')",
         "string:table | boolean:true | nil:"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

// One result per class set, whatever their number (never stack positions as a count).
TEST_F(LuaAgentPropertiesTest, EveryClassSetIsOneResult) {
    Scene::AgentInfo* entry = Agent::FindGlobal(Symbol("hero"))->mpScene->FindAgentInfo(Symbol("hero"));
    ASSERT_NE(entry, nullptr);
    entry->mAgentSceneProps.AddParent(mSource, true, false, false, false);
    entry->mAgentSceneProps.AddParent(mKeys, true, false, false, false);
    EXPECT_EQ(Call("return select('#', AgentGetClassProperties('hero'))"), "number:3");
    EXPECT_EQ(Call("local a, b, c = AgentGetClassProperties('hero') "
                   "return type(a), type(b), type(c), a ~= b and b ~= c and a ~= c, "
                   "PropertyGet(a, 'speed') + PropertyGet(b, 'speed') + PropertyGet(c, 'speed')"),
              "string:table | string:table | string:table | boolean:true | number:12");
    EXPECT_EQ(Call("return select('#', AgentGetClassProperties('twin'))"), "number:1");
}

TEST_F(LuaAgentPropertiesTest, KeyGroupsCopyAndRemove) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        // An agent importing from itself takes what its parents provide as its own (the class
        // set's later change no longer shows through) and keeps what it holds itself.
        {"AgentSetProperty('twin', 'speed', 6) AgentImportAgentPropertyKeyValues('twin', 'twin', 'class') "
         "PropertySet('class', 'name tag', 'fancy') return AgentGetProperty('twin', 'name tag'), "
         "AgentGetProperty('hero', 'name tag'), AgentGetProperty('twin', 'speed')",
         "string:plain | string:fancy | number:6"},
        // The key list defaults to the source: both keys come over.
        {"AgentImportPropertyKeyValues('hero', 'source') return AgentGetProperty('hero', 'speed'), "
         "AgentGetProperty('hero', 'extra')",
         "number:9 | number:4"},
        // Removing keys the agent holds itself; the class value shows through again.
        {"AgentRemovePropertyKeyValues('hero', 'source', 'keys') return AgentGetProperty('hero', 'speed'), "
         "AgentGetProperty('hero', 'extra')",
         "number:3 | number:4"},
        // Keys only a parent holds stay.
        {"AgentRemovePropertyKeyValues('twin', 'class') return AgentGetProperty('twin', 'speed')",
         "number:3"},
        {"AgentImportAgentPropertyKeyValues('twin', 'hero', 'keys') return AgentGetProperty('twin', "
         "'extra'), "
         "AgentGetProperty('twin', 'speed')",
         "nil: | number:3"},
        {"AgentImportAgentPropertyKeyValues('twin', 'hero') return AgentGetProperty('twin', 'extra')",
         "number:4"},
        // The agent's own properties as the source change nothing.
        {"AgentSetProperty('hero', 'speed', 8) AgentImportPropertyKeyValues('hero', "
         "AgentGetProperties('hero'), "
         "'source') return AgentGetProperty('hero', 'speed')",
         "number:8"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

} // namespace lua_agent_test
