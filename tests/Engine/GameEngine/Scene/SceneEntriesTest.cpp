// Scene entries: moving an entry to a place in the list, resetting an entry's keys, finding
// an own entry by parent, naming a scene with its entry, copying entries from another scene,
// and capturing and restoring every agent through its entry.
#include "SceneTestSupport.h"

#include "Core/Delegate/FunctionImpl.h"
#include "GameEngine/Application/GameEngine.h"

#include "lauxlib.h"
#include "lua.h"

#include <iterator>
#include <string>
#include <vector>

namespace scene_entries_test {

using scene_test::SceneFixture;

class SceneEntriesTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ScriptManager::Initialize(false, false);
    }
    void AddNow(const std::string& name) {
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        Scene::ProcessPendingRequests(0.0f);
    }
    static std::string Names(Scene* scene) {
        std::string names;
        for (Scene::AgentInfo& entry : scene->GetAgentList()) {
            names += entry.mAgentName.c_str();
        }
        return names;
    }
    static Handle<PropertySet> HandleTo(PropertySet& set) {
        Handle<PropertySet> handle;
        set.GetHandle(handle);
        return handle;
    }
};

TEST_F(SceneEntriesTest, MoveToPositionClampsToTheEnds) {
    struct Case {
        const char* mName;
        int32_t mPosition;
        const char* mExpected;
    };
    const Case cases[] = {
        {"c", 1, "cabd"}, {"a", 4, "bcda"},  {"a", 2, "bacd"},  {"d", 3, "abdc"}, {"b", 2, "abcd"},
        {"b", 0, "bacd"}, {"b", -7, "bacd"}, {"b", 99, "acdb"}, {"x", 1, "abcd"},
    };
    for (const Case& c : cases) {
        Scene* scene = MakeScene(std::string("move_") + c.mName + std::to_string(c.mPosition) + ".scene");
        for (const char* name : {"a", "b", "c", "d"}) {
            AddEntry(scene, name);
        }
        scene->MoveAgentInfoToPosition(Symbol(c.mName), c.mPosition);
        EXPECT_EQ(Names(scene), c.mExpected) << c.mName << " to " << c.mPosition;
        EXPECT_EQ(scene->GetAgentCount(), 4);
        EXPECT_NE(scene->FindAgentInfo(Symbol("a")), nullptr);
    }
    Scene* scene = MakeScene("ends.scene");
    for (const char* name : {"a", "b", "c"}) {
        AddEntry(scene, name);
    }
    scene->MoveAgentInfoToBack(Symbol("a"));
    EXPECT_EQ(Names(scene), "bca");
    scene->MoveAgentInfoToFront(Symbol("c"));
    EXPECT_EQ(Names(scene), "cba");
    AddEntry(scene, "ends.scene");
    scene->MoveAgentInfoToFront(Symbol("ends.scene"));
    scene->MoveSceneAgentInfoToBack();
    EXPECT_EQ(Names(scene), "cbaends.scene");
}

TEST_F(SceneEntriesTest, ResetKeysGivesAFreshEntrysKeys) {
    Scene* scene = MakeScene("reset.scene");
    Scene::AgentInfo* entry = scene->CreateAgentInfo(String("lamp"), Handle<PropertySet>(), Vector3{1, 2, 3},
                                                     Quaternion::Identity, true, true, Map<String, String>());
    entry->ResetKeys();
    PropertySet& props = entry->mAgentSceneProps;
    EXPECT_TRUE(*props.GetKeyValue<bool>(Scene::kKeyInitialVisibility));
    EXPECT_FALSE(*props.GetKeyValue<bool>(Scene::kKeyRuntimeEntry));
    EXPECT_FALSE(entry->IsRuntimeEntry());
    const LocationInfo* location = props.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->mInitialLocalTransform.mTrans, (Vector3{0, 0, 0}));
    EXPECT_TRUE(location->mAttachmentAgent.empty());
}

TEST_F(SceneEntriesTest, FindOwnAgentInfoWithParentSkipsReferencedEntries) {
    PropertySet grand;
    PropertySet parent;
    PropertySet unrelated;
    parent.AddParent(HandleTo(grand), true, false, false, false);
    Scene* base = MakeScene("base.scene");
    Scene* scene = MakeScene("own.scene");
    base->AddAgent(String("taken"), HandleTo(parent));
    scene->AddAgent(String("plain"), HandleTo(unrelated));
    ASSERT_TRUE(scene->AddReference(base->GetHandle()));
    scene->AddAgent(String("own"), HandleTo(parent));
    // "taken" comes before "own" and inherits the same set, but from the referenced scene.
    Scene::AgentInfo* taken = scene->FindAgentInfo(Symbol("taken"));
    ASSERT_NE(taken, nullptr);
    ASSERT_TRUE(taken->mhSourceScene.IsLoaded());
    ASSERT_TRUE(taken->mAgentSceneProps.IsMyParent(HandleTo(parent), true));
    ASSERT_EQ(Names(scene), "plaintakenown");
    struct Case {
        PropertySet* mpParent;
        const char* mExpected;
    };
    const Case cases[] = {{&parent, "own"}, {&grand, "own"}, {&unrelated, "plain"}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        Scene::AgentInfo* found = scene->FindOwnAgentInfoWithParent(
            c.mpParent != nullptr ? HandleTo(*c.mpParent) : Handle<PropertySet>());
        if (c.mExpected == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->mAgentName, String(c.mExpected));
        }
    }
    PropertySet stranger;
    EXPECT_EQ(scene->FindOwnAgentInfoWithParent(HandleTo(stranger)), nullptr);
}

// Over a chain top -> middle -> bottom the walk goes depth first and looks at each scene after
// its references, so the nearest scene holding the name becomes the source; a cycle ends the
// walk, and without a target nothing changes.
TEST_F(SceneEntriesTest, LinkSourceScenesTakesTheNearestSceneThatHoldsTheName) {
    struct Case {
        const char* mHolders; // which of t(op), m(iddle), b(ottom) hold an entry "x"
        const char* mSource;  // the scene expected as source, empty for none
    };
    const Case cases[] = {{"mb", "middle"}, {"b", "bottom"}, {"tmb", "top"}, {"tb", "top"}, {"", ""}};
    int32_t round = 0;
    for (const Case& c : cases) {
        const std::string suffix = std::to_string(round++) + ".scene";
        Scene* top = MakeScene("top" + suffix);
        Scene* middle = MakeScene("middle" + suffix);
        Scene* bottom = MakeScene("bottom" + suffix);
        top->GetReferencedScenes().Push(HandleLock<Scene>(middle->GetHandle()));
        middle->GetReferencedScenes().Push(HandleLock<Scene>(bottom->GetHandle()));
        bottom->GetReferencedScenes().Push(HandleLock<Scene>(top->GetHandle()));
        const std::string holders = c.mHolders;
        for (auto [letter, scene] : {std::pair{'t', top}, std::pair{'m', middle}, std::pair{'b', bottom}}) {
            if (holders.find(letter) != std::string::npos) {
                AddEntry(scene, "x");
            }
        }
        Scene::AgentInfo source;
        source.mAgentName = String("x");
        source.mNameKey = Symbol("x");
        Scene::AgentInfo target;
        Scene::AgentInfo::LinkSourceScenes(&source, top, nullptr);
        Scene::AgentInfo::LinkSourceScenes(&source, top, &target);
        const std::string expected = c.mSource[0] != '\0' ? c.mSource + suffix : std::string();
        Scene* linked = target.mhSourceScene.GetObject();
        EXPECT_EQ(linked != nullptr ? std::string(linked->GetName().c_str()) : std::string(), expected)
            << "holders " << c.mHolders;
        // The references are the test's own: the cycle is cut before the scenes go.
        bottom->GetReferencedScenes().ClearElements();
        middle->GetReferencedScenes().ClearElements();
        top->GetReferencedScenes().ClearElements();
    }
}

TEST_F(SceneEntriesTest, CreateAgentInfoNamedNamesTheSceneAndItsEntry) {
    Scene* scene = MakeScene("named.scene");
    Scene::AgentInfo* entry = scene->CreateAgentInfoNamed(String("Harbour"), Handle<PropertySet>());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(scene->GetName(), String("Harbour"));
    EXPECT_EQ(scene->FindAgentInfo(Symbol("harbour")), entry);
    EXPECT_EQ(entry->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation)
                  ->mInitialLocalTransform.mTrans,
              (Vector3{0, 0, 0}));
    EXPECT_FALSE(entry->IsRuntimeEntry());
    // A second call with a taken name keeps the one entry.
    EXPECT_EQ(scene->CreateAgentInfoNamed(String("harbour"), Handle<PropertySet>()), entry);
    EXPECT_EQ(scene->GetAgentCount(), 1);
}

// The scene keeps its name's Symbol; every way the name changes is followed, and the scene's own
// entry is found under it.
TEST_F(SceneEntriesTest, TheNameSymbolFollowsEveryNameChange) {
    Scene* scene = MakeScene("symbol.scene");
    EXPECT_EQ(scene->GetNameSymbol(), Symbol("symbol.scene"));
    scene->AddAgent(String("symbol.scene"), Handle<PropertySet>());
    Scene::AgentInfo* own = scene->FindAgentInfo(scene->GetNameSymbol());
    ASSERT_NE(own, nullptr);
    const Symbol& kept = scene->GetNameSymbol();

    struct Case {
        const char* mpWhat;
        void (*mpChange)(Scene&);
        const char* mpName;
        bool mbEntryFollows;
    };
    const Case cases[] = {
        {"rename", [](Scene& s) { EXPECT_TRUE(s.Rename(String("Renamed.scene"))); }, "renamed.scene", true},
        {"raw write", [](Scene& s) { s.SetNameRaw(String("raw.scene")); }, "raw.scene", false},
        {"member write", [](Scene& s) { s.mName = String("member.scene"); }, "member.scene", false},
        {"same length", [](Scene& s) { s.mName = String("number.scene"); }, "number.scene", false},
        {"empty", [](Scene& s) { s.mName = String(); }, "", false},
        {"back", [](Scene& s) { s.mName = String("renamed.scene"); }, "renamed.scene", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        c.mpChange(*scene);
        EXPECT_EQ(scene->GetNameSymbol(), Symbol(c.mpName));
        EXPECT_EQ(&scene->GetNameSymbol(), &kept);
        EXPECT_EQ(scene->FindAgentInfo(scene->GetNameSymbol()) == own, c.mbEntryFollows);
    }
}

TEST_F(SceneEntriesTest, AddAgentsFromSceneCopiesPrefixedEntriesOnce) {
    PropertySet classProps;
    classProps.SetKeyValue(Symbol("Class Key"), 7);
    Scene* source = MakeScene("kit.scene");
    Scene* scene = MakeScene("yard.scene");
    for (const char* name : {"kit_box", "kit_lid", "other", "kit_taken"}) {
        source->AddAgent(String(name), HandleTo(classProps));
    }
    source->FindAgentInfo(Symbol("kit_box"))->mAgentSceneProps.SetKeyValue(Symbol("Scene Key"), 3);
    source->FindAgentInfo(Symbol("kit_lid"))
        ->mAgentSceneProps.SetKeyValue(Scene::kKeyInitialVisibility, false);
    AddEntry(scene, "kit_taken");
    AddNow("yard.scene");

    const int32_t before = scene->GetAgentCount();
    Set<String> added;
    scene->AddAgentsFromScene(source, String("kit_"), added);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_TRUE(added.contains(String("kit_box")));
    EXPECT_TRUE(added.contains(String("kit_lid")));
    EXPECT_EQ(scene->FindAgentInfo(Symbol("other")), nullptr);
    // The entry already here is left as it was.
    EXPECT_FALSE(
        scene->FindAgentInfo(Symbol("kit_taken"))->mAgentSceneProps.ExistKey(Symbol("Class Key"), true));

    Scene::AgentInfo* box = scene->FindAgentInfo(Symbol("kit_box"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->mpAgent, nullptr);
    EXPECT_EQ(box->mpAgent->mpScene.Get(), scene);
    EXPECT_EQ(*box->mpAgent->GetAgentProps()->GetKeyValue<int32_t>(Symbol("Class Key")), 7);
    EXPECT_EQ(*box->mpAgent->GetAgentProps()->GetKeyValue<int32_t>(Symbol("Scene Key")), 3);
    EXPECT_TRUE(scene->FindAgentInfo(Symbol("kit_lid"))->mpAgent->mbHidden);
    // A copy, not a share: changing it leaves the source entry alone, and each has its own
    // run-time properties.
    box->mAgentSceneProps.SetKeyValue(Symbol("Scene Key"), 9);
    EXPECT_EQ(
        *source->FindAgentInfo(Symbol("kit_box"))->mAgentSceneProps.GetKeyValue<int32_t>(Symbol("Scene Key")),
        3);
    EXPECT_FALSE(box->mhRuntimeProps.Equals(source->FindAgentInfo(Symbol("kit_box"))->mhRuntimeProps));

    // Again: nothing more is copied; the scene itself and null are refused.
    Set<String> again;
    scene->AddAgentsFromScene(source, String("kit_"), again);
    scene->AddAgentsFromScene(scene, String(), again);
    scene->AddAgentsFromScene(nullptr, String(), again);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(scene->GetAgentCount(), before + 2);
}

TEST_F(SceneEntriesTest, CaptureAllStoresEachAgentAndDropsEntriesWithoutOne) {
    Scene* scene = MakeScene("capture.scene");
    AddEntry(scene, "door");
    AddEntry(scene, "chest");
    AddNow("capture.scene");
    AddEntry(scene, "ghost"); // added after the open: no agent
    Agent* door = Agent::FindGlobal(Symbol("door"));
    Agent* chest = Agent::FindGlobal(Symbol("chest"));
    ASSERT_TRUE(door && chest);
    // Only a start location the run-time set holds itself is captured.
    door->GetRuntimeProps()->SetKeyValue(Scene::kKeyStartLocation, LocationInfo());
    door->mpNode->SetWorldPosition(Vector3{5, 0, 1}, true);
    chest->SetVisible(false);
    Agent::UpdatePending();

    scene->CaptureAllAgentInfo(1 | 2);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("ghost")), nullptr);
    PropertySet& doorProps = scene->FindAgentInfo(Symbol("door"))->mAgentSceneProps;
    EXPECT_EQ(doorProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation)->mInitialLocalTransform.mTrans,
              (Vector3{5, 0, 1}));
    EXPECT_TRUE(*doorProps.GetKeyValue<bool>(Scene::kKeyInitialVisibility));
    EXPECT_FALSE(*scene->FindAgentInfo(Symbol("chest"))
                      ->mAgentSceneProps.GetKeyValue<bool>(Scene::kKeyInitialVisibility));
}

TEST_F(SceneEntriesTest, RestoreAllPutsEveryAgentBackFromItsEntry) {
    Scene* scene = MakeScene("restore.scene");
    AddEntry(scene, "door");
    AddEntry(scene, "lamp");
    AddEntry(scene, "bare");
    scene->FindAgentInfo(Symbol("door"))->mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, [] {
        LocationInfo location;
        location.mInitialLocalTransform = Transform(Quaternion::Identity, Vector3{2, 0, 0});
        return location;
    }());
    AddNow("restore.scene");
    Agent* door = Agent::FindGlobal(Symbol("door"));
    Agent* lamp = Agent::FindGlobal(Symbol("lamp"));
    Agent* bare = Agent::FindGlobal(Symbol("bare"));
    ASSERT_TRUE(door && lamp && bare);
    // An entry without the visibility key restores its agent as visible.
    scene->FindAgentInfo(Symbol("bare"))->mAgentSceneProps.RemoveKey(Scene::kKeyInitialVisibility);
    for (Agent* agent : {door, lamp, bare}) {
        agent->GetAgentProps()->SetKeyValue(Symbol("Runtime: Visible"), false);
    }

    // Moved away from its entry's place: restoring the location puts the node back.
    door->mpNode->SetLocalTransformRaw(Transform(Quaternion::Identity, Vector3{7, 0, 0}));
    door->mpNode->Invalidate(nullptr, true);

    scene->RestoreAllAgents(1);
    EXPECT_FLOAT_EQ(door->mpNode->GetLocalTransform().mTrans.x, 2.0f);
    const LocationInfo* restored =
        door->GetRuntimeProps()->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false);
    ASSERT_NE(restored, nullptr);
    EXPECT_FLOAT_EQ(restored->mInitialLocalTransform.mTrans.x, 2.0f);
    EXPECT_FALSE(*lamp->GetAgentProps()->GetKeyValue<bool>(Symbol("Runtime: Visible"))); // flag 2 not given
    scene->RestoreAllAgents(2);
    for (Agent* agent : {door, lamp, bare}) {
        EXPECT_TRUE(*agent->GetAgentProps()->GetKeyValue<bool>(Symbol("Runtime: Visible")))
            << agent->mName.c_str();
    }

    // The reset form sets every agent up again and restores everything.
    lamp->GetAgentProps()->SetKeyValue(Symbol("Runtime: Visible"), false);
    door->GetRuntimeProps()->RemoveKey(Scene::kKeyStartLocation);
    Scene::ClearResetFrame();
    scene->RestoreAllAgents(0x0FFFFFFF);
    EXPECT_EQ(Scene::GetResetFrame(), -1) << "a plain restore is no reset";
    scene->ResetAndRestoreAllAgents();
    EXPECT_EQ(Scene::GetResetFrame(), GameEngine::GetFrameNumber()) << "the reset's frame is recorded";
    Scene::ClearResetFrame();
    EXPECT_TRUE(*lamp->GetAgentProps()->GetKeyValue<bool>(Symbol("Runtime: Visible")));
    EXPECT_NE(door->GetRuntimeProps()->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false), nullptr);
}

Scene* gpDeletingScene = nullptr;
int gDeletions = 0;

void DeleteSecond(const LocationInfo&) {
    if (gpDeletingScene != nullptr && gpDeletingScene->DeleteAgentEntry(Symbol("second"))) {
        ++gDeletions;
    }
}

// Restoring a location runs its key callbacks at once; one that destroys a later agent of the
// scene must not leave the walk holding it.
TEST_F(SceneEntriesTest, RestoreAllSurvivesAgentsDestroyedOnTheWay) {
    for (const bool reset : {false, true}) {
        Scene* scene = MakeScene(reset ? "gone_reset.scene" : "gone.scene");
        AddEntry(scene, "first");
        AddEntry(scene, "second");
        AddNow(reset ? "gone_reset.scene" : "gone.scene");
        Agent* first = Agent::Find(Symbol("first"), scene, false);
        ASSERT_NE(first, nullptr);
        gpDeletingScene = scene;
        gDeletions = 0;
        first->GetRuntimeProps()->AddKeyCallback(
            Scene::kKeyStartLocation,
            std::make_unique<FunctionImpl<void(const LocationInfo&)>>(&DeleteSecond));
        if (reset) {
            scene->ResetAndRestoreAllAgents();
        } else {
            scene->RestoreAllAgents(1);
        }
        gpDeletingScene = nullptr;
        EXPECT_EQ(gDeletions, 1) << reset;
        EXPECT_EQ(scene->FindAgentInfo(Symbol("second")), nullptr);
        EXPECT_NE(scene->FindAgentInfo(Symbol("first")), nullptr);
        scene->Close();
    }
}

Agent* gpRestoring = nullptr;

void DeleteTheRestoredAgent(const LocationInfo&) {
    if (gpDeletingScene != nullptr && gpRestoring != nullptr &&
        gpDeletingScene->DeleteAgentEntry(gpRestoring->mNameSymbol)) {
        ++gDeletions;
        gpRestoring = nullptr;
    }
}

// The location callback may delete the very agent being restored: the restore then ends
// there, before the visibility (which would be written into the gone agent's properties).
TEST_F(SceneEntriesTest, RestoreEndsWhenTheLocationCallbackDeletesTheAgent) {
    for (const bool all : {false, true}) {
        Scene* scene = MakeScene(all ? "self_all.scene" : "self.scene");
        AddEntry(scene, "first");
        AddEntry(scene, "second");
        AddNow(all ? "self_all.scene" : "self.scene");
        Agent* first = Agent::Find(Symbol("first"), scene, false);
        Agent* second = Agent::Find(Symbol("second"), scene, false);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        second->GetAgentProps()->SetKeyValue(Symbol("Runtime: Visible"), false);
        gpDeletingScene = scene;
        gpRestoring = first;
        gDeletions = 0;
        first->GetRuntimeProps()->AddKeyCallback(
            Scene::kKeyStartLocation,
            std::make_unique<FunctionImpl<void(const LocationInfo&)>>(&DeleteTheRestoredAgent));
        if (all) {
            scene->RestoreAllAgents(3);
        } else {
            scene->RestoreAgent(first, 3);
        }
        gpDeletingScene = nullptr;
        EXPECT_EQ(gDeletions, 1) << all;
        EXPECT_EQ(scene->FindAgentInfo(Symbol("first")), nullptr) << all;
        // The walk over every agent goes on with the next one.
        EXPECT_EQ(*second->GetAgentProps()->GetKeyValue<bool>(Symbol("Runtime: Visible")), all) << all;
        scene->Close();
    }
}

// A duplicate without a new name takes the name a script function gives for the source's
// name; a function that fails or gives no text leaves the unique name from the hint.
TEST_F(SceneEntriesTest, DuplicateNamesCopiesThroughAScriptFunction) {
    PropertySet classProps;
    classProps.SetKeyValue(Symbol("Class Key"), 1);
    Scene* scene = MakeScene("dupname.scene");
    scene->AddAgent(String("box"), HandleTo(classProps));
    AddNow("dupname.scene");
    Agent* box = Agent::Find(Symbol("box"), scene, false);
    ASSERT_NE(box, nullptr);
    lua_State* state = ScriptManager::GetState();
    ASSERT_NE(state, nullptr);
    struct Case {
        const char* mScript;
        const char* mNewName;
        const char* mExpected; // null: no copy
    };
    const Case cases[] = {
        {"return function(n) return 'Named_' .. n end", "", "Named_box"},
        {"return function(n) return 'Named_' .. n end", "", nullptr}, // taken by the row above
        {"return function(n) return 'Given' end", "Explicit", "Explicit"},
        {"return function(n) error('no') end", "", "Hint_box"},
        {"return function(n) return nil end", "", "Hint_box1"},
        {"return function(n) return {} end", "", "Hint_box2"},
        {"return function(n) return '' end", "", "Hint_box3"},
        {"return 12", "", "Hint_box4"},
    };
    for (const Case& c : cases) {
        const int top = lua_gettop(state);
        ASSERT_EQ(luaL_loadstring(state, c.mScript), 0);
        ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
        Scene::DuplicateOptions options;
        options.mpNameState = state;
        options.mNameFunction = LuaReference::Create(state, -1);
        lua_settop(state, top);
        Agent* copy = scene->DuplicateAgent(box, String(c.mNewName), String("Hint"), options, nullptr);
        EXPECT_EQ(lua_gettop(state), top) << c.mScript;
        if (c.mExpected == nullptr) {
            EXPECT_EQ(copy, nullptr) << c.mScript;
        } else {
            ASSERT_NE(copy, nullptr) << c.mScript;
            EXPECT_EQ(copy->mName, String(c.mExpected)) << c.mScript;
        }
    }
    // Without a state the function is not called.
    Scene::DuplicateOptions options;
    ASSERT_EQ(luaL_loadstring(state, "return function(n) return 'Never' end"), 0);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    options.mNameFunction = LuaReference::Create(state, -1);
    lua_pop(state, 1);
    Agent* copy = scene->DuplicateAgent(box, String(), String("Hint"), options, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->mName, String("Never"));
}

// Copies of attached agents are named from the hint, or, with the name flag, from the name of
// the copy they hang under; a name already taken gets the next free number.
TEST_F(SceneEntriesTest, DuplicateNamesAttachedCopiesFromTheHintOrTheCopy) {
    PropertySet classProps;
    classProps.SetKeyValue(Symbol("Class Key"), 1);
    Scene* scene = MakeScene("group.scene");
    for (const char* name : {"box", "lid", "knob"}) {
        scene->AddAgent(String(name), HandleTo(classProps));
    }
    AddNow("group.scene");
    Agent* box = Agent::Find(Symbol("box"), scene, false);
    Agent* lid = Agent::Find(Symbol("lid"), scene, false);
    Agent* knob = Agent::Find(Symbol("knob"), scene, false);
    ASSERT_TRUE(box && lid && knob);
    lid->mpNode->AttachTo(box->mpNode.Get(), false);
    knob->mpNode->AttachTo(lid->mpNode.Get(), false);
    struct Case {
        bool mbNameAfterCopy;
        const char* mNewName;
        const char* mHint;
        const char* mExpected[3]; // the copies of box, lid and knob
    };
    // In order: each row's copies stay in the scene and take names the later rows meet.
    const Case cases[] = {
        {false, "", "Copy", {"Copy_box", "Copy_lid", "Copy_knob"}},
        {true, "", "Copy", {"Copy_box1", "Copy_box1_lid", "Copy_box1_lid_knob"}},
        {true, "Crate", "Copy", {"Crate", "Crate_lid", "Crate_lid_knob"}},
        {false, "", "Copy", {"Copy_box2", "Copy_lid1", "Copy_knob1"}},
        {true, "", "", {"_box", "_box_lid", "_box_lid_knob"}},
        {true, "", "", {"_box1", "_box1_lid", "_box1_lid_knob"}},
        {false, "Crate2", "", {"Crate2", "_lid", "_knob"}},
    };
    for (const Case& c : cases) {
        Scene::DuplicateOptions options;
        options.mbRecursive = true;
        options.mbNameAfterCopy = c.mbNameAfterCopy;
        Agent* copy = scene->DuplicateAgent(box, String(c.mNewName), String(c.mHint), options, nullptr);
        ASSERT_NE(copy, nullptr) << c.mExpected[0];
        EXPECT_EQ(copy->mName, String(c.mExpected[0]));
        Agent* lidCopy = Agent::Find(Symbol(c.mExpected[1]), scene, false);
        Agent* knobCopy = Agent::Find(Symbol(c.mExpected[2]), scene, false);
        ASSERT_NE(lidCopy, nullptr) << c.mExpected[1];
        ASSERT_NE(knobCopy, nullptr) << c.mExpected[2];
        EXPECT_EQ(lidCopy->mpNode->GetParent(), copy->mpNode.Get()) << c.mExpected[1];
        EXPECT_EQ(knobCopy->mpNode->GetParent(), lidCopy->mpNode.Get()) << c.mExpected[2];
        EXPECT_TRUE(scene->FindAgentInfo(Symbol(c.mExpected[2]))->IsRuntimeEntry());
    }
    // Three source agents and three copies per row.
    EXPECT_EQ(scene->GetAgentCount(), 3 + 3 * static_cast<int32_t>(std::size(cases)));
}

} // namespace scene_entries_test
