// The scene layer's save-game hooks: which agents a save records and with what placement, and
// the placement of saved agents once their scene is open and they exist.
#include "SceneTestSupport.h"

#include "Engine/Resources/System/SaveLoadManagerTestSupport.h"

#include "GameEngine/Scene/SceneSaveHooks.h"
#include "Resources/System/SaveGame.h"
#include "Resources/System/SaveLoadManager.h"

#include <map>
#include <string>

namespace scene_save_hooks_test {

using scene_test::SceneFixture;

// Sets the translation and leaves the rotation at the default of Transform, so the tests below can
// state a placement by three coordinates.
Transform SaveHooksAt(float x, float y, float z) {
    Transform transform;
    transform.mTrans = Vector3{x, y, z};
    return transform;
}

// Compares by component with a tolerance of 1e-4, because positions that went through an
// attachment are the result of float transform arithmetic.
void SaveHooksExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Runs the real scene hooks against the save manager without writing a file: the tests call
// CaptureAgents and PlaceAgent directly. The helpers build entries with a start placement, open
// their scenes and move the agents afterwards, since a save is about the difference between the
// two placements.
class SceneSaveHooksTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ScriptManager::Initialize(false, false);
        // Install fills in a Hooks object that starts out default-constructed, so the manager gets
        // the scene layer's functions and none from another test. The hooks are set before
        // Initialize.
        SaveLoadManager::Hooks hooks;
        SceneSaveHooks::Install(hooks);
        SaveLoadManager::SetHooks(hooks);
        SaveLoadManager::Initialize();
    }
    void TearDown() override {
        // The scenes close while the manager and its hooks are still in place. The
        // default-constructed Hooks set afterwards replaces the installed functions, so they do
        // not stay behind for the next test.
        Scene::CloseAll();
        SaveLoadManager::Shutdown();
        SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
        SceneFixture::TearDown();
    }

    // Handles the queued scene requests first and the waiting agents second, because opening a
    // scene is what creates its agents. The zero time step leaves the scene clocks where they are.
    static void Frame() {
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
    }
    static void Open(const std::string& name) {
        // The request is only queued here; the scene is active once Frame has processed it.
        Scene::RequestOpen(AddressOf(name), String(), 1000, true);
        Frame();
    }
    // Opens a scene beside those already open: after Open("hall.scene") and Add("attic.scene")
    // both scenes are active.
    static void Add(const std::string& name) {
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        Frame();
    }
    // An entry whose scene record places its agent at local.
    static Scene::AgentInfo* AddPlacedEntry(Scene* scene, const std::string& name, const Transform& local) {
        Scene::AgentInfo* entry = AddEntry(scene, name);
        LocationInfo location;
        location.mInitialLocalTransform = local;
        // The location has to be in the entry before the scene opens, as the agent is placed from
        // it on creation. Its attachment names stay unset, so the agent starts unattached.
        entry->mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, location);
        return entry;
    }
    // Gives null for a name that no existing agent has, so tests check the result before they rely
    // on it.
    static Agent* Named(const char* name) { return Agent::FindGlobal(Symbol(name)); }
    // The raw setter is followed by an explicit Invalidate, so that placements derived from the
    // old local transform are not used any longer. This moves the node without going through
    // SetLocation.
    static void MoveTo(Agent* agent, const Transform& local) {
        agent->mpNode->SetLocalTransformRaw(local);
        agent->mpNode->Invalidate(nullptr, true);
    }
    // Reads the mark from the agent's runtime set, which is the set that a save would otherwise
    // write out.
    static bool NotSaved(Agent* agent) {
        return (agent->GetRuntimeProps()->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames) !=
               0;
    }
};

// Sets up one agent for each outcome. Recorded are "moved" (other position), "cup" and "lamp"
// (attached at run time). Left out are "still" and "table" (where the scene put them), "excluded"
// (own property), "trunk" (scene excluded) and "barrel" (scene not open), which makes three
// records from eight agents.
TEST_F(SceneSaveHooksTest, SaveRecordsMovedAndReattachedAgentsOfActiveScenes) {
    Scene* hall = MakeScene("hall.scene");
    AddPlacedEntry(hall, "still", SaveHooksAt(2, 0, 0));
    AddPlacedEntry(hall, "moved", SaveHooksAt(2, 0, 0));
    AddPlacedEntry(hall, "excluded", SaveHooksAt(0, 0, 0));
    AddPlacedEntry(hall, "table", SaveHooksAt(10, 0, 0));
    AddPlacedEntry(hall, "cup", SaveHooksAt(1, 0, 0));
    AddPlacedEntry(hall, "lamp", SaveHooksAt(0, 3, 0));
    Scene* attic = MakeScene("attic.scene");
    AddEntry(attic, "trunk");
    Scene* cellar = MakeScene("cellar.scene");
    AddEntry(cellar, "barrel");
    Open("hall.scene");
    Add("attic.scene");
    // Set after the scene has opened: the exclusion still counts, because the capture further down
    // happens later.
    attic->SetExcludeFromSaveGames(true);
    ASSERT_TRUE(hall->IsActive() && attic->IsActive());
    // An agent of a scene that is not open.
    Agent* barrel = cellar->CreateAgentForEntry(cellar->FindAgentInfo(Symbol("barrel")), false);
    ASSERT_NE(barrel, nullptr);

    Agent* table = Named("table");
    ASSERT_NE(table, nullptr);
    // The creation put every agent where its scene record says.
    SaveHooksExpectNear(Named("still")->mpNode->GetLocalTransform().mTrans, Vector3{2, 0, 0});
    MoveTo(Named("moved"), SaveHooksAt(3, 0, 4));
    // Moved like the recorded agent, so that the property set on the next line is what keeps it
    // out of the save.
    MoveTo(Named("excluded"), SaveHooksAt(0, 0, 7));
    Named("excluded")->GetAgentProps()->SetKeyValue(Symbol(SaveLoadManager::kExcludeFromSaveKey), true);
    // Trunk and barrel are moved too. Without a move they would be left out for standing still,
    // and the state of their scenes would not be tested.
    MoveTo(Named("trunk"), SaveHooksAt(1, 1, 1));
    MoveTo(barrel, SaveHooksAt(1, 1, 1));
    // Attached at run time, keeping the world position: the cup to the table's root node, the
    // lamp to a node of the table.
    Named("cup")->SetLocation(table->mpNode.Get(), true);
    Ptr<Node> tray(new Node);
    tray->mName = Symbol("tray");
    // Ties the node to the table, which is how a record can name the table as the agent and "tray"
    // as the node within it.
    tray->SetAgent(table);
    tray->SetLocalTransformRaw(SaveHooksAt(0, 1, 0));
    // Passing false keeps the local transform, so the tray ends up at world (10, 1, 0): the
    // table's (10, 0, 0) plus its own (0, 1, 0).
    tray->AttachTo(table->mpNode.Get(), false);
    // Passing true keeps the world position. The lamp stays at (0, 3, 0), which relative to the
    // tray at (10, 1, 0) is (-10, 2, 0).
    Named("lamp")->SetLocation(tray.Get(), true);
    ASSERT_EQ(Named("cup")->mpNode->GetParent(), table->mpNode.Get());
    // Moved again after the attachment: the save keeps the attachment's placement.
    MoveTo(Named("cup"), SaveHooksAt(-8, 0, 0));
    ASSERT_EQ(Named("lamp")->mpNode->GetParent(), tray.Get());

    SaveGame record;
    SaveLoadManager::CaptureAgents(record);
    std::map<std::string, SaveGame::AgentInfo> saved;
    // Sorts the records by name, so the checks below need not know their order. A record with
    // another name would not get into the map.
    for (int32_t i = 0; i < record.mAgentInfo.GetSize(); ++i) {
        for (const char* name : {"moved", "cup", "lamp"}) {
            if (record.mAgentInfo[i].mAgentName == Symbol(name)) {
                saved[name] = record.mAgentInfo[i];
            }
        }
    }
    // The two sizes work together: three records in total and three different expected names mean
    // that there is neither an unexpected agent nor a duplicate.
    ASSERT_EQ(record.mAgentInfo.GetSize(), 3);
    ASSERT_EQ(saved.size(), 3u);
    // In the order of the list of all agents.
    EXPECT_EQ(record.mAgentInfo[0].mAgentName, Symbol("moved"));

    const SaveGame::AgentInfo& moved = saved["moved"];
    EXPECT_EQ(moved.mSceneName, Symbol("hall.scene"));
    SaveHooksExpectNear(moved.mPosition, Vector3{3, 0, 4});
    EXPECT_FALSE(moved.mbAttached);
    EXPECT_TRUE(moved.mAttachedToAgent.IsEmpty());

    // Attached elsewhere than the scene put them: the placement relative to the attachment.
    const SaveGame::AgentInfo& cup = saved["cup"];
    EXPECT_TRUE(cup.mbAttached);
    EXPECT_EQ(cup.mAttachedToAgent, Symbol("table"));
    // The cup hangs on the table's root node, and for a root node the record names the agent
    // alone.
    EXPECT_TRUE(cup.mAttachedToNode.IsEmpty());
    // The cup stood at world x = 1 and the table at x = 10 when they were attached, which gives 1
    // - 10 = -9. The later move to -8 does not show up.
    SaveHooksExpectNear(cup.mPosition, Vector3{-9, 0, 0});
    const SaveGame::AgentInfo& lamp = saved["lamp"];
    EXPECT_TRUE(lamp.mbAttached);
    EXPECT_EQ(lamp.mAttachedToAgent, Symbol("table"));
    EXPECT_EQ(lamp.mAttachedToNode, Symbol("tray"));
    SaveHooksExpectNear(lamp.mPosition, Vector3{-10, 2, 0});

    // Excluded agents are marked so their runtime sets stay out of the save; recorded ones not.
    EXPECT_TRUE(NotSaved(Named("excluded")));
    // The trunk has no exclusion property of its own; the mark comes from the exclusion of its
    // scene.
    EXPECT_TRUE(NotSaved(Named("trunk")));
    EXPECT_FALSE(NotSaved(Named("moved")));

    // The walk reports every agent, whatever the save makes of it.
    int32_t visited = 0;
    // The callback is a plain function with a context pointer, so the lambda captures nothing and
    // counts through the pointer to visited.
    const int32_t count = SceneSaveHooks::ForEachAgent(
        [](const SaveLoadManager::AgentSaveState&, void* context) { ++*static_cast<int32_t*>(context); },
        &visited);
    EXPECT_EQ(count, static_cast<int32_t>(Agent::GetAllAgents().size()));
    EXPECT_EQ(visited, count);
    // Taken off the table by hand before the local pointer goes out of scope and TearDown destroys
    // the table.
    tray->Detach(false);
}

// PlaceAgent returns 1 when it placed the agent and 0 when it could not. The first half covers the
// zeros, the table of cases the placements.
TEST_F(SceneSaveHooksTest, PlacementWaitsForTheOpenSceneAndTheAgent) {
    Scene* hall = MakeScene("hall.scene");
    AddPlacedEntry(hall, "cup", SaveHooksAt(1, 0, 0));
    AddPlacedEntry(hall, "table", SaveHooksAt(10, 0, 0));

    SaveGame::AgentInfo inHall;
    inHall.mAgentName = Symbol("cup");
    inHall.mSceneName = Symbol("hall.scene");
    inHall.mPosition = Vector3{5, 0, 0};
    SaveGame::AgentInfo anywhere = inHall;
    // An empty scene name means that no scene has to be open: the agent is looked up among all
    // agents.
    anywhere.mSceneName = Symbol();
    // Neither the scene nor the agent exists yet.
    EXPECT_EQ(SceneSaveHooks::PlaceAgent(inHall), 0);
    // The entries exist in the scene, but their agents are created when it opens, so the global
    // look-up finds nothing either.
    EXPECT_EQ(SceneSaveHooks::PlaceAgent(anywhere), 0);

    Open("hall.scene");
    Agent* cup = Named("cup");
    Agent* table = Named("table");
    ASSERT_TRUE(cup && table);
    Ptr<Node> tray(new Node);
    tray->mName = Symbol("tray");
    tray->SetAgent(table);
    tray->AttachTo(table->mpNode.Get(), false);

    SaveGame::AgentInfo ghost = inHall;
    ghost.mAgentName = Symbol("ghost");
    EXPECT_EQ(SceneSaveHooks::PlaceAgent(ghost), 0);
    SaveGame::AgentInfo otherScene = inHall;
    otherScene.mSceneName = Symbol("attic.scene");
    // The cup does exist at this point, yet a record that names a scene is not placed while that
    // scene is not open.
    EXPECT_EQ(SceneSaveHooks::PlaceAgent(otherScene), 0);

    // One saved entry and the parent node expected after placing it. A null mpParent stands for an
    // unattached cup and also selects the empty attachment name checked at the end of the loop.
    struct Case {
        const char* mName;
        Symbol mScene;
        bool mbAttached;
        const char* mAttachedTo;
        const char* mNode;
        Node* mpParent;
    };
    // The order matters, because each case starts from the state the previous one left. "attached
    // to nobody" follows "on the tray", so the cup also has to come off its old parent.
    const Case cases[] = {
        {"in its scene", Symbol("hall.scene"), false, "", "", nullptr},
        {"found globally", Symbol(), false, "", "", nullptr},
        {"on the table", Symbol("hall.scene"), true, "table", "", table->mpNode.Get()},
        {"on the tray", Symbol("hall.scene"), true, "table", "tray", tray.Get()},
        // The attachment agent is gone: the placement is kept, unattached.
        {"attached to nobody", Symbol("hall.scene"), true, "nobody", "", nullptr},
        // Not attached: the node a saved entry names is ignored.
        {"node without attachment", Symbol(), false, "table", "tray", nullptr},
    };
    // Each case gets its own x, from 20 to 25, so a placement left over from the previous case
    // cannot pass for a new one.
    float x = 20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SaveGame::AgentInfo entry;
        entry.mAgentName = Symbol("cup");
        entry.mSceneName = c.mScene;
        entry.mPosition = Vector3{x, 2, 0};
        // A quarter turn about z: z and w are both the sine and cosine of 45 degrees, 0.7071.
        entry.mQuaternion = Quaternion{0, 0, 0.70710678f, 0.70710678f};
        entry.mbAttached = c.mbAttached;
        entry.mAttachedToAgent = Symbol(c.mAttachedTo);
        entry.mAttachedToNode = Symbol(c.mNode);
        ASSERT_EQ(SceneSaveHooks::PlaceAgent(entry), 1);
        EXPECT_EQ(cup->mpNode->GetParent(), c.mpParent);
        // The saved position is applied as a local one whatever the parent is. With the attachment
        // agent gone the cup is at (24, 2, 0), the same numbers without a parent.
        SaveHooksExpectNear(cup->mpNode->GetLocalTransform().mTrans, Vector3{x, 2, 0});
        EXPECT_NEAR(cup->mpNode->GetLocalTransform().mRot.z, 0.70710678f, 1e-5f);
        // The location is the agent's runtime location: a later save records it.
        const LocationInfo* location = cup->GetRuntimeProps()->GetKeyValue<LocationInfo>(
            Symbol(SaveLoadManager::kAgentLocationKey), false);
        ASSERT_NE(location, nullptr);
        // The runtime location names the attachment that was really made: for "nobody" it holds an
        // empty name, not the one in the entry.
        EXPECT_EQ(location->mAttachmentAgent, String(c.mpParent != nullptr ? "table" : ""));
        x += 1.0f;
    }
    tray->Detach(false);
}

} // namespace scene_save_hooks_test

namespace scene_save_round_trip_test {

// Saves written to and loaded from a real folder, with scenes and agents around them.
class SceneSaveRoundTripTest : public save_load_test::SaveLoadManagerTest {
protected:
    // Clears the state that is shared between tests, the scene hooks and the pending requests, and
    // registers the types before a scene is created.
    void SetUp() override {
        save_load_test::SaveLoadManagerTest::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        GetMetaClassDescription<Scene>();
        SceneHooks::Get() = SceneHooks();
        Scene::ClearPendingRequests();
        ScriptManager::Initialize(false, false);
        SaveLoadManager::Hooks hooks = save_load_test::RecordingHooks();
        // Starts from the recording hooks and replaces the closing of scenes by the real function,
        // so that a load destroys the agents as the test expects.
        hooks.mpCloseAllScenes = &Scene::CloseAll;
        SceneSaveHooks::Install(hooks);
        SaveLoadManager::SetHooks(hooks);
    }
    void TearDown() override {
        Scene::CloseAll();
        Scene::ClearPendingRequests();
        ScriptManager::Shutdown();
        SceneHooks::Get() = SceneHooks();
        // The handles are released after all scenes are closed, so no open scene loses its cache
        // record.
        mScenes.clear();
        save_load_test::SaveLoadManagerTest::TearDown();
    }

    Scene* MakeRoundTripScene(const char* name) {
        auto* scene = new Scene;
        scene->SetNameRaw(String(name));
        HandleBase handle = HandleObjectCache::AddCachedObject(scene_test::SceneFixture::AddressOf(name),
                                                               scene, GetMetaClassDescription<Scene>());
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        // A non-fatal check with a guard behind it, because the fatal ASSERT macros need a
        // function that returns void.
        EXPECT_NE(info, nullptr);
        if (info != nullptr) {
            // The object was built in memory, so its record is marked as loaded and, with the next
            // call, as not to be purged.
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
            scene->SetOwnCacheRecord(info);
        }
        mScenes.push_back(handle);
        return scene;
    }
    static void OpenRoundTripScene(const char* name) {
        Scene::RequestOpen(scene_test::SceneFixture::AddressOf(name), String(), 1000, true);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
    }

    std::vector<HandleBase> mScenes;
};

TEST_F(SceneSaveRoundTripTest, ALoadedAgentIsPlacedWhenItsSceneOpensAgain) {
    Folder("<Saves>/", "saves");
    Scene* hall = MakeRoundTripScene("hall.scene");
    hall->AddAgent(String("guard"), Handle<PropertySet>());
    hall->AddAgent(String("door"), Handle<PropertySet>());
    OpenRoundTripScene("hall.scene");
    Agent* guard = Agent::FindGlobal(Symbol("guard"));
    ASSERT_NE(guard, nullptr);
    Transform moved;
    moved.mTrans = Vector3{4, 0, -2};
    guard->mpNode->SetLocalTransformRaw(moved);
    guard->mpNode->Invalidate(nullptr, true);

    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot.bundle")));
    CopySave("slot.bundle", "copy.bundle");
    SaveLoadManager::RequestLoad(save_load_test::BundleAt("<Saves>/copy.bundle"));
    // RequestLoad only queues the load; Update carries it out, including the closing of the
    // scenes.
    ASSERT_TRUE(SaveLoadManager::Update());
    // The load closed the scene: the entry waits for the guard.
    EXPECT_EQ(Agent::FindGlobal(Symbol("guard")), nullptr);
    // One entry for two agents: the door never moved, so the save holds no placement for it.
    ASSERT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 1);
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo()[0].mAgentName, Symbol("guard"));

    // Creating the agents places the waiting one where it was saved.
    OpenRoundTripScene("hall.scene");
    // The agent has to be looked up again, as the earlier pointer refers to the guard destroyed by
    // the load.
    guard = Agent::FindGlobal(Symbol("guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 0);
    EXPECT_FLOAT_EQ(guard->mpNode->GetLocalTransform().mTrans.x, 4.0f);
    EXPECT_FLOAT_EQ(guard->mpNode->GetLocalTransform().mTrans.z, -2.0f);
    // The guard has no parent, so its world position equals the saved local one.
    EXPECT_FLOAT_EQ(guard->GetWorldPosition().x, 4.0f);
    Agent* door = Agent::FindGlobal(Symbol("door"));
    ASSERT_NE(door, nullptr);
    EXPECT_FLOAT_EQ(door->mpNode->GetLocalTransform().mTrans.x, 0.0f);
}

} // namespace scene_save_round_trip_test
