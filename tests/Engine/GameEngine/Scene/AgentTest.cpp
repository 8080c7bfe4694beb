// Agents: the global agent set by name and scene priority, the property chain an entry gives
// its agent, renaming with attached agents, and destruction (also directly, past its scene).
#include "SceneTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"

#include "Meta/Types/ValueTypeDescriptions.h"

#include <algorithm>
#include <vector>

namespace agent_test {

using scene_test::SceneFixture;

class AgentTest : public SceneFixture {};

TEST_F(AgentTest, FindGlobalPrefersTheHigherPriorityThenTheEarlierAgent) {
    struct Case {
        const char* mName;
        int32_t mFirstPriority;
        int32_t mSecondPriority;
        int mExpected; // 0 first scene's agent, 1 second's
    };
    const Case cases[] = {
        {"second higher", 10, 20, 1},
        {"first higher", 20, 10, 0},
        {"equal keeps the earlier", 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Scene* first = MakeScene(std::string("first_") + c.mName + ".scene");
        Scene* second = MakeScene(std::string("second_") + c.mName + ".scene");
        first->SetAgentPriority(c.mFirstPriority);
        second->SetAgentPriority(c.mSecondPriority);
        Agent* agents[2] = {Agent::Create(String("guard"), first, false),
                            Agent::Create(String("guard"), second, false)};
        EXPECT_EQ(Agent::FindGlobal(Symbol("guard")), agents[c.mExpected]);
        // Destroying the holder makes the other findable.
        Agent* holder = agents[c.mExpected];
        Agent::Destroy(holder);
        EXPECT_EQ(Agent::FindGlobal(Symbol("GUARD")), agents[1 - c.mExpected]);
        Agent::Destroy(agents[1 - c.mExpected]);
        EXPECT_EQ(Agent::FindGlobal(Symbol("guard")), nullptr);
    }
}

TEST_F(AgentTest, AnAgentOfAnUnreadySceneJoinsTheSetOnRebuild) {
    Scene* scene = MakeScene("adding.scene");
    scene->SetAgentPriority(5);
    // A scene being added a few agents per frame is not ready.
    scene->RequestAdd(AddressOf("adding.scene"), String(), 5, false, true, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    ASSERT_TRUE(scene->IsAsync());
    Agent* agent = Agent::Create(String("late"), scene, false);
    EXPECT_EQ(Agent::FindGlobal(Symbol("late")), nullptr);
    scene->FinishAsyncAdd();
    Agent::RebuildGlobalSet();
    EXPECT_EQ(Agent::FindGlobal(Symbol("late")), agent);
    Agent::Destroy(agent);
}

TEST_F(AgentTest, AgentPropertiesAreNamedWithBothQuotes) {
    Handle<PropertySet> props = Agent::CreateAgentProperties(String("A"), String("S.scene"));
    ASSERT_NE(props.GetObject(), nullptr);
    EXPECT_EQ(*props.GetObjectName(), Symbol("\"A:S.scene\" Agent Properties"));
    // Asking again gives the same record, emptied.
    props.GetObject()->SetKeyValue(Symbol("k"), 1);
    Handle<PropertySet> again = Agent::CreateAgentProperties(String("a"), String("s.scene"));
    EXPECT_EQ(again.GetObject(), props.GetObject());
    EXPECT_EQ(again.GetObject()->GetNumKeys(false), 0);
}

TEST_F(AgentTest, TheEntryChainReachesTheSceneAndClassProperties) {
    Scene* scene = MakeScene("chain.scene");
    PropertySet classProps;
    classProps.SetKeyValue(Symbol("Class Key"), 7);
    Handle<PropertySet> classHandle;
    classProps.GetHandle(classHandle);
    Scene::AgentInfo* entry = scene->AddAgent(String("box"), classHandle);
    ASSERT_NE(entry, nullptr);
    entry->mAgentSceneProps.SetKeyValue(Symbol("Scene Key"), 3);
    Agent* agent = scene->CreateAgentForEntry(entry, false);
    ASSERT_NE(agent, nullptr);
    PropertySet* props = agent->GetAgentProps();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(*props->GetKeyValue<int32_t>(Symbol("Class Key")), 7);
    EXPECT_EQ(*props->GetKeyValue<int32_t>(Symbol("Scene Key")), 3);
    // Keys set through the agent properties land in the run-time set.
    props->SetKeyValue(Symbol("New Key"), 9);
    ASSERT_NE(agent->GetRuntimeProps(), nullptr);
    EXPECT_NE(agent->GetRuntimeProps()->GetKeyValue<int32_t>(Symbol("New Key"), false), nullptr);
    EXPECT_EQ(agent->GetSceneProperties().GetObject(), &entry->mAgentSceneProps);
    EXPECT_EQ(agent->GetClassPropertiesInOrder().GetSize(), 1);
    scene->DeleteAgentEntry(Symbol("box"));
    EXPECT_EQ(scene->FindAgentInfo(Symbol("box")), nullptr);
}

// The distance ordering from a reference agent: world positions (moved parents followed),
// equal distances false both ways, and agents without a node last.
TEST_F(AgentTest, AgentNearerThanOrdersByDistanceFromTheReference) {
    Scene* scene = MakeScene("nearer.scene");
    Agent* hero = scene->CreateAgentForEntry(AddEntry(scene, "hero"), false);
    Agent* near = scene->CreateAgentForEntry(AddEntry(scene, "near"), false);
    Agent* far = scene->CreateAgentForEntry(AddEntry(scene, "far"), false);
    Agent* twin = scene->CreateAgentForEntry(AddEntry(scene, "twin"), false);
    ASSERT_TRUE(hero && near && far && twin);
    hero->mpNode->SetWorldPosition(Vector3{1, 0, 0}, true);
    near->mpNode->SetWorldPosition(Vector3{1, 3, 0}, true);
    far->mpNode->SetWorldPosition(Vector3{1, 0, -4}, true);
    twin->mpNode->SetWorldPosition(Vector3{1, -3, 0}, true);
    const Ptr<Agent> reference(hero);
    const Ptr<Agent> a(near);
    const Ptr<Agent> b(far);
    const Ptr<Agent> c(twin);
    EXPECT_TRUE(AgentNearerThan(reference, a, b));
    EXPECT_FALSE(AgentNearerThan(reference, b, a));
    EXPECT_FALSE(AgentNearerThan(reference, a, c)) << "the same distance";
    EXPECT_FALSE(AgentNearerThan(reference, c, a));

    // The far agent's node moves under the hero: its stale transform is brought up to date.
    far->mpNode->AttachTo(hero->mpNode.Get(), false);
    far->mpNode->SetLocalTransformRaw(Transform(Quaternion::Identity, Vector3{0, 0, 1}));
    far->mpNode->Invalidate(nullptr, true);
    EXPECT_TRUE(AgentNearerThan(reference, b, a));

    std::vector<Ptr<Agent>> sorted{a, Ptr<Agent>(), b, c};
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Ptr<Agent>& x, const Ptr<Agent>& y) {
        return AgentNearerThan(reference, x, y);
    });
    EXPECT_EQ(sorted[0].Get(), far);
    EXPECT_EQ(sorted[1].Get(), near);
    EXPECT_EQ(sorted[2].Get(), twin);
    EXPECT_EQ(sorted[3].Get(), nullptr);
}

TEST_F(AgentTest, RenamingKeepsAttachedAgentsAttached) {
    Scene* scene = MakeScene("rename.scene");
    Agent* table = scene->CreateAgentForEntry(AddEntry(scene, "table"), false);
    Agent* cup = scene->CreateAgentForEntry(AddEntry(scene, "cup"), false);
    ASSERT_TRUE(table && cup);
    cup->mpNode->AttachTo(table->mpNode.Get(), false);
    LocationInfo location;
    location.mAttachmentAgent = String("table");
    location.mAttachmentNode = Symbol("table");
    scene->FindAgentInfo(Symbol("cup"))->mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, location);

    table->SetName(String("desk"));
    EXPECT_EQ(Agent::FindGlobal(Symbol("desk")), table);
    EXPECT_EQ(Agent::FindGlobal(Symbol("table")), nullptr);
    ASSERT_NE(scene->FindAgentInfo(Symbol("desk")), nullptr);
    const LocationInfo* moved = scene->FindAgentInfo(Symbol("cup"))
                                    ->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->mAttachmentAgent, String("desk"));
    EXPECT_EQ(moved->mAttachmentNode, Symbol("desk"));
    // A rename to a name another entry has is refused.
    EXPECT_FALSE(scene->RenameAgentInfo(Symbol("desk"), String("cup")));
    EXPECT_EQ(table->mName, String("desk"));
}

TEST_F(AgentTest, DestroyingAnAgentLeavesAttachedAgentsAtTheirWorldPositions) {
    Scene* scene = MakeScene("destroy.scene");
    Agent* base = scene->CreateAgentForEntry(AddEntry(scene, "base"), false);
    Agent* middle = scene->CreateAgentForEntry(AddEntry(scene, "middle"), false);
    Agent* top = scene->CreateAgentForEntry(AddEntry(scene, "top"), false);
    middle->mpNode->AttachTo(base->mpNode.Get(), false);
    middle->mpNode->SetWorldPosition(Vector3{0, 2, 0}, true);
    top->mpNode->AttachTo(middle->mpNode.Get(), false);
    top->mpNode->SetWorldPosition(Vector3{0, 5, 0}, true);
    int32_t calls = 0;
    EXPECT_TRUE(scene->DeleteAgentEntry(Symbol("middle")));
    (void)calls;
    EXPECT_EQ(top->mpNode->GetParent(), base->mpNode.Get());
    EXPECT_FLOAT_EQ(top->GetWorldPosition().y, 5.0f);
    // The name can be used again at once.
    EXPECT_NE(scene->CreateAgentForEntry(AddEntry(scene, "middle"), false), nullptr);
}

// Agent::Destroy called directly, not through the scene: the entry stays without its agent
// and the scene keeps no pointer to it, so the close after it touches only live agents (the
// sanitizer build reads any stale pointer).
TEST_F(AgentTest, ADirectDestroyLeavesTheEntryWithoutItsAgent) {
    Scene* scene = MakeScene("direct.scene");
    scene->AddAgent(String("direct.scene"), Handle<PropertySet>());
    AddEntry(scene, "crate");
    AddEntry(scene, "lamp");
    Scene::RequestAdd(AddressOf("direct.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent::UpdatePending();
    ASSERT_TRUE(scene->IsActive());
    Agent* crate = scene->FindAgentInfo(Symbol("crate"))->mpAgent;
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_TRUE(crate != nullptr && sceneAgent != nullptr);
    Handle<PropertySet> runtime = scene->FindAgentInfo(Symbol("crate"))->mhRuntimeProps;
    // Queued for the scene's own deletion first: the queue must forget it too.
    scene->QueueAgentDeletion(crate);

    Agent::Destroy(crate);
    Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol("crate"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpAgent, nullptr);
    EXPECT_EQ(Agent::FindGlobal(Symbol("crate")), nullptr);
    // The entry let go of its run-time properties as a scene-made destruction does.
    Handle<PropertySet> entryProps;
    entry->mAgentSceneProps.GetHandle(entryProps);
    ASSERT_NE(runtime.GetObject(), nullptr);
    EXPECT_FALSE(runtime.GetObject()->IsMyParent(entryProps, false));
    // So did the scene-agent pointer.
    Agent::Destroy(sceneAgent);
    EXPECT_EQ(scene->GetSceneAgent(), nullptr);

    // The queued deletion and the close skip what is gone; the entry can take a new agent.
    scene->ProcessPendingDeletions();
    ASSERT_NE(scene->FindAgentInfo(Symbol("crate")), nullptr);
    EXPECT_NE(scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("crate")), false), nullptr);
    Scene::CloseAll();
    EXPECT_FALSE(scene->IsActive());
    EXPECT_EQ(Agent::FindGlobal(Symbol("lamp")), nullptr);
    EXPECT_EQ(Agent::FindGlobal(Symbol("crate")), nullptr);
    EXPECT_EQ(scene->GetAgentCount(), 3);
}

TEST_F(AgentTest, SetVisibleWithTheCurrentStateChangesNothing) {
    Scene* scene = MakeScene("visible.scene");
    Agent* agent = scene->CreateAgentForEntry(AddEntry(scene, "lamp"), false);
    Agent::UpdatePending();
    EXPECT_FALSE(agent->mbHidden);
    agent->SetVisible(true);
    EXPECT_FALSE(agent->mbHidden);
    // "Runtime: Visible" drives the agent.
    agent->GetAgentProps()->SetKeyValue(Symbol("Runtime: Visible"), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(agent->mbHidden);
}

// The module objects of a destroyed agent, or of a closed scene's agents, may have been the last
// to hold a playback controller: the controllers nobody holds go at once, those still held stay.
TEST_F(AgentTest, DestroyingAnAgentOrClosingASceneDeletesTheControllersNobodyHolds) {
    const bool closeScene[] = {false, true};
    for (const bool close : closeScene) {
        SCOPED_TRACE(close ? "the scene closes" : "the agent is destroyed");
        const std::string name = close ? "closed.scene" : "destroyed.scene";
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        AddEntry(scene, "dancer");
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ASSERT_TRUE(scene->IsActive());
        const int32_t before = PlaybackController::GetCount();
        Ptr<PlaybackController> held(new PlaybackController());
        new PlaybackController(); // released by its last holder: nobody holds it
        ASSERT_EQ(PlaybackController::GetCount(), before + 2);
        if (close) {
            scene->Close();
        } else {
            ASSERT_TRUE(scene->DeleteAgentEntry(Symbol("dancer")));
        }
        EXPECT_EQ(PlaybackController::GetCount(), before + 1);
        Scene::CloseAll();
    }
}

// While agents wait for set-up, loads that finished meanwhile complete between them: the
// main thread's finished-job callbacks run once per waiting agent, ready or not.
TEST_F(AgentTest, WaitingAgentsLetFinishedJobCallbacksRun) {
    const bool ownCallbacks = JobCallbacks::Get() == nullptr;
    if (ownCallbacks) {
        ASSERT_TRUE(JobCallbacks::Create());
    }
    Scene* scene = MakeScene("jobs.scene");
    Agent* agent = Agent::Create(String("waiter"), scene, false);
    ASSERT_TRUE(agent->AgentPendingHook::is_linked());
    int32_t runs = 0;
    JobCallbacks::Get()->AddOneShot(
        JobHandleBase(), [](void* data) { ++*static_cast<int32_t*>(data); }, &runs, JobCallbacks::kMainQueue);
    Agent::UpdatePending();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(JobCallbacks::Get()->GetQueuedCount(JobCallbacks::kMainQueue), 0);
    Agent::Destroy(agent);
    if (ownCallbacks) {
        JobCallbacks::Destroy();
    }
}

// A new agent is attached where its location says when its scene's batch is set up: the
// attachment agent is looked for in its own scene only, not among other scenes' agents.
TEST_F(AgentTest, TheSetUpBatchAttachesOnlyToAgentsOfTheSameScene) {
    struct Case {
        const char* mName;
        const char* mAnchorScene; // the scene of the agent the location names
        bool mAttached;
    };
    const Case cases[] = {
        {"an agent of the same scene", "own", true},
        {"an agent of another scene", "other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string prefix = c.mAnchorScene;
        Scene* own = MakeScene(prefix + "_own.scene");
        Scene* other = MakeScene(prefix + "_other.scene");
        Scene* anchorScene = std::string(c.mAnchorScene) == "own" ? own : other;
        Agent* anchor = anchorScene->CreateAgentForEntry(AddEntry(anchorScene, "post"), false);
        Agent::UpdatePending();
        ASSERT_EQ(Agent::FindGlobal(Symbol("post")), anchor);
        Scene::AgentInfo* entry = AddEntry(own, "rope");
        LocationInfo location;
        location.mAttachmentAgent = String("post");
        entry->mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, location);
        Agent* rope = own->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        EXPECT_EQ(rope->mpNode->GetParent() == anchor->mpNode.Get(), c.mAttached);
        own->DeleteAgentEntry(Symbol("rope"));
        anchorScene->DeleteAgentEntry(Symbol("post"));
    }
}

} // namespace agent_test

namespace agent_class_properties_test {

using scene_test::SceneFixture;

class AgentClassPropertiesTest : public SceneFixture {};

TEST_F(AgentClassPropertiesTest, FlaggedParentAndClassLocks) {
    Scene* scene = MakeScene("class.scene");
    Handle<PropertySet> classHandle = PropertySetCache::GetOrCreateCached(Symbol("class_props.prop"));
    classHandle.GetObject()->SetKeyValue(Agent::kFlagKey, true);
    Agent* agent = scene->CreateAgentForEntry(scene->AddAgent(String("crate"), classHandle), false);
    ASSERT_NE(agent, nullptr);
    // The entry's scene properties carry bit 0 once the agent exists.
    EXPECT_EQ(agent->FindFirstFlaggedParent().GetObject(),
              &scene->FindAgentInfo(Symbol("crate"))->mAgentSceneProps);
    EXPECT_TRUE(agent->GetFlagKey());

    HandleObjectInfo* info = classHandle.GetHandleObjectInfo();
    const int32_t locks = info->GetLockCount();
    agent->LockClassProperties();
    EXPECT_EQ(info->GetLockCount(), locks + 1);
    EXPECT_NE(classHandle.GetObject()->GetPropertyFlags() & PropertySet::ePropFlag_RuntimeExternal, 0u);
    agent->UnlockClassProperties();
    EXPECT_EQ(info->GetLockCount(), locks);
    EXPECT_EQ(classHandle.GetObject()->GetPropertyFlags() & PropertySet::ePropFlag_RuntimeExternal, 0u);
}

} // namespace agent_class_properties_test
