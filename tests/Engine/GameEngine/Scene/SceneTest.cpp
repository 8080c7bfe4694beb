// Scenes: the open-scene list and its queries, render priorities, clocks, entries and their
// lookups, references between scenes (cycles included), unique names and the conversion of
// older start keys.
#include "SceneTestSupport.h"
#include "Support/InvariantChecks.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "Meta/Handles/IdRecordRegistry.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace scene_model_test {

using scene_test::SceneFixture;

// Works on scenes built in memory and opened through the request queue. Most tests create their
// entries first and open the scene afterwards; some never open it, because entries, references and
// names work on a closed scene as well.
class SceneTest : public SceneFixture {
protected:
    // Opens scene synchronously (an add that is not asynchronous).
    void AddNow(const std::string& name) {
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        // The request above is only queued, and this call opens the scene. The zero time step
        // keeps the clock at 0, so tests can add their own steps and compare exact sums.
        Scene::ProcessPendingRequests(0.0f);
    }
    void SetUp() override {
        SceneFixture::SetUp();
        ScriptManager::Initialize(false, false);
    }
    // Copies the names in list order, so a test can compare the whole order in one check.
    static std::vector<std::string> OpenNames() {
        std::vector<std::string> names;
        for (Scene& scene : Scene::GetOpenScenes()) {
            names.emplace_back(scene.GetName().c_str());
        }
        return names;
    }
};

TEST_F(SceneTest, RenderPriorityOrdersTheOpenListWithTiesInArrivalOrder) {
    Scene* a = MakeScene("a.scene");
    Scene* b = MakeScene("b.scene");
    Scene* c = MakeScene("c.scene");
    c->SetRenderPriority(3); // closed: only stored
    EXPECT_EQ(c->GetRenderPriority(), 3);
    // Priorities set before opening decide the place on arrival: c with 3 goes before a and b with
    // 5, although it is opened last.
    a->SetRenderPriority(5);
    b->SetRenderPriority(5);
    AddNow("a.scene");
    AddNow("b.scene");
    AddNow("c.scene");
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"c.scene", "a.scene", "b.scene"}));
    // With 6 against b's 5, scene a moves to the end of the list at once, without being reopened.
    a->SetRenderPriority(6);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"c.scene", "b.scene", "a.scene"}));
    // The current value again moves the scene behind the others of its priority.
    b->SetRenderPriority(5);
    // Scene a drops from 6 to the priority b already has and is put behind it, so the order stays
    // c, b, a.
    a->SetRenderPriority(5);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"c.scene", "b.scene", "a.scene"}));
}

// The list is sorted by ascending priority, so the bottom visible scene is the first one that is
// not hidden. With both hidden, the pointer is null and the name empty.
TEST_F(SceneTest, BottomVisibleSceneSkipsHiddenScenes) {
    MakeScene("low.scene")->SetRenderPriority(1);
    MakeScene("high.scene")->SetRenderPriority(2);
    AddNow("low.scene");
    AddNow("high.scene");
    EXPECT_EQ(Scene::GetBottomVisibleSceneName(), String("low.scene"));
    Scene::FindOpenScene(Symbol("low.scene"))->SetHidden(true);
    EXPECT_EQ(Scene::GetBottomVisibleSceneName(), String("high.scene"));
    Scene::FindOpenScene(Symbol("high.scene"))->SetHidden(true);
    EXPECT_EQ(Scene::GetBottomVisibleScene(), nullptr);
    EXPECT_EQ(Scene::GetBottomVisibleSceneName(), String());
    // Hidden scenes still count as open, and names are compared without regard to case.
    EXPECT_TRUE(Scene::IsOpen(Symbol("HIGH.scene")));
    // Unlike the query for the bottom visible scene, this one takes the head of the list even when
    // it is hidden.
    EXPECT_EQ(Scene::GetFirstSceneName(), String("low.scene"));
}

// The previous clock is the clock as of the last end of the scene's frame.
TEST_F(SceneTest, EndRenderFrameKeepsThePreviousClock) {
    Scene* scene = MakeScene("previous.scene");
    AddNow("previous.scene");
    // Advances the clock to 0.5 while the previous time stays at 0, because no frame has ended
    // since.
    Scene::ProcessPendingRequests(0.5f);
    EXPECT_FLOAT_EQ(scene->GetPreviousTime(), 0.0f);
    scene->EndFrame();
    EXPECT_FLOAT_EQ(scene->GetPreviousTime(), 0.5f);
    // The clock is now 0.5 + 0.25 = 0.75, and the previous time keeps 0.5 until the next EndFrame.
    Scene::ProcessPendingRequests(0.25f);
    EXPECT_FLOAT_EQ(scene->GetPreviousTime(), 0.5f);
    EXPECT_FLOAT_EQ(scene->GetTime(), 0.75f);
    scene->EndFrame();
    EXPECT_FLOAT_EQ(scene->GetPreviousTime(), 0.75f);
}

// Preload requests name the scene clock by the scene's clock id; the cache's unload sort finds
// it in the one id-record registry, apart from the cache's own clock, and reads the scene time.
TEST_F(SceneTest, TheSceneClockIsFoundByItsIdBesideTheCacheClock) {
    Scene* scene = MakeScene("clockid.scene");
    // Never opened: a scene has its clock id from its creation, not from its opening.
    Scene* other = MakeScene("clockid2.scene");
    AddNow("clockid.scene");
    Scene::ProcessPendingRequests(1.5f);
    const int32_t id = scene->GetClockId();
    EXPECT_GT(id, 0);
    EXPECT_GT(other->GetClockId(), id) << "ids only grow";
    EXPECT_NE(id, mpCache->mClock.mId);
    {
        // The registry is read under its lock, which is held for as long as the found record is
        // used. The inner block releases it before the call to Validate.
        CriticalSectionScope scope(&IdRecordRegistry::GetLock());
        const IdRecord* found = IdRecordRegistry::Find(id);
        ASSERT_NE(found, nullptr);
        // The record holds the scene's time itself, 1.5 after the single step above.
        EXPECT_FLOAT_EQ(found->mValue, 1.5f);
        // The cache's own clock is in the same registry, and the look-up returns that very record,
        // not a copy.
        EXPECT_EQ(IdRecordRegistry::Find(mpCache->mClock.mId), &mpCache->mClock);
    }
    IdRecordRegistry::Validate();
}

// The second clock starts again at 21600 while the main clock runs on: 21599.9 + 0.2 gives 0.1 on
// the one and 21600.1 on the other. Floats of this size are about 0.002 apart, hence the tolerance
// of 0.01.
TEST_F(SceneTest, TheSecondClockWraps) {
    Scene* scene = MakeScene("clock.scene");
    AddNow("clock.scene");
    Scene::ProcessPendingRequests(21599.9f);
    EXPECT_NEAR(scene->GetSecondTime(), 21599.9f, 0.01f);
    Scene::ProcessPendingRequests(0.2f);
    EXPECT_NEAR(scene->GetSecondTime(), 0.1f, 0.01f);
    EXPECT_NEAR(scene->GetTime(), 21600.1f, 0.01f);
    // A closed scene's clocks stand still.
    scene->Close();
    // This step would add 1.0 to an open scene; the closed one keeps its 0.1.
    Scene::ProcessPendingRequests(1.0f);
    EXPECT_NEAR(scene->GetSecondTime(), 0.1f, 0.01f);
}

// The scale starts at 1. A NaN is dropped without changing it, which matters because NaN would
// spread into each clock value multiplied by it.
TEST_F(SceneTest, TimeScaleIgnoresTheCurrentValueAndNaN) {
    Scene* scene = MakeScene("scale.scene");
    EXPECT_EQ(scene->GetTimeScale(), 1.0f);
    scene->SetTimeScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(scene->GetTimeScale(), 1.0f);
    scene->SetTimeScale(0.5f);
    EXPECT_EQ(scene->GetTimeScale(), 0.5f);
}

TEST_F(SceneTest, EntriesAreFoundByNameAndKeepTheirDefaults) {
    Scene* scene = MakeScene("entries.scene");
    Scene::AgentInfo* entry =
        scene->CreateAgentInfo(String("Crate"), Handle<PropertySet>(), Vector3{1, 2, 3}, Quaternion::Identity,
                               false, true, Map<String, String>());
    ASSERT_NE(entry, nullptr);
    // Name look-ups ignore case: "crate" and the CRC of "CRATE" both find the entry created as
    // "Crate".
    EXPECT_EQ(scene->FindAgentInfo(Symbol("crate")), entry);
    EXPECT_EQ(scene->FindAgentInfoByKey(Symbol("CRATE").GetCRC()), entry);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("other")), nullptr);
    // A reference into the entry, so the checks after the second CreateAgentInfo see its changes
    // without a new look-up.
    PropertySet& props = entry->mAgentSceneProps;
    EXPECT_EQ(*props.GetKeyValue<bool>(Scene::kKeyInitialVisibility), false);
    EXPECT_EQ(*props.GetKeyValue<bool>(Scene::kKeyRuntimeEntry), false);
    EXPECT_EQ(props.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation)->mInitialLocalTransform.mTrans,
              (Vector3{1, 2, 3}));
    // The map passed in was empty, and for an empty map no key is written.
    EXPECT_FALSE(props.ExistKey(Scene::kKeyCreationTextMap, true));
    // Creating it again as a run-time entry moves it and marks it.
    EXPECT_EQ(scene->CreateAgentInfo(String("crate"), Handle<PropertySet>(), Vector3{4, 5, 6},
                                     Quaternion::Identity, true, false, Map<String, String>()),
              entry);
    EXPECT_EQ(*props.GetKeyValue<bool>(Scene::kKeyRuntimeEntry), true);
    EXPECT_EQ(props.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation)->mInitialLocalTransform.mTrans,
              (Vector3{4, 5, 6}));
    // The second creation differed in case alone and reused the entry, so there is still one.
    EXPECT_EQ(scene->GetAgentCount(), 1);
}

TEST_F(SceneTest, MoveAgentInfoBeforeReordersTheList) {
    Scene* scene = MakeScene("order.scene");
    for (const char* name : {"a", "b", "c"}) {
        AddEntry(scene, name);
    }
    // Turns a, b, c into c, a, b. The next call names a target that does not exist, and the order
    // stays as it is.
    scene->MoveAgentInfoBefore(Symbol("c"), String("a"));
    scene->MoveAgentInfoBefore(Symbol("b"), String("nobody"));
    std::vector<std::string> names;
    for (Scene::AgentInfo& entry : scene->GetAgentList()) {
        names.emplace_back(entry.mAgentName.c_str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
    // Checks that the list and the map of entries still agree after the moves.
    scene->Validate();
}

// An entry in the list that the map does not hold: a look-up by its name would miss it.
TEST_F(SceneTest, ValidateFindsAnEntryTheMapDoesNotHold) {
    Scene* scene = MakeScene("validate.scene");
    AddEntry(scene, "held");
    scene->Validate();
    // Pushed straight into the list, past the methods of the scene that would also enter it in the
    // map. Its name key is all the check needs.
    Scene::AgentInfo stray;
    stray.mNameKey = Symbol("stray");
    scene->GetAgentList().push_back(stray);
    EXPECT_CHECK_FAILS(scene->Validate(), "every entry of the agent list is in the agent map");
    // Takes the stray entry out again, so that the list and the map agree when the scene is torn
    // down.
    scene->GetAgentList().pop_back();
}

// The referenced scenes grow by ten at first, then by their capacity; each reference holds one
// reference and one lock of its scene's record.
TEST_F(SceneTest, ReferencedScenesGrowByTenThenByTheirCapacity) {
    Scene* owner = MakeScene("growing.scene");
    std::vector<Handle<Scene>> handles;
    // Eleven scenes, one more than the first capacity of ten, so the last one forces a second
    // growth.
    for (int32_t i = 0; i < 11; ++i) {
        handles.emplace_back(MakeScene("grown" + std::to_string(i) + ".scene")->GetHandle());
    }
    // The counts are read before the reference is added, since the handles in the vector already
    // contribute to them. The checks below look at the difference.
    HandleObjectInfo* first = handles[0].GetHandleObjectInfo();
    const int32_t refs = first->GetRefCount();
    const int32_t locks = first->GetLockCount();
    ASSERT_TRUE(owner->AddReference(handles[0]));
    EXPECT_EQ(owner->GetReferencedScenes().GetCapacity(), 10);
    EXPECT_EQ(first->GetRefCount(), refs + 1);
    EXPECT_EQ(first->GetLockCount(), locks + 1);
    // References 1 to 9 fill the array to exactly ten, which must not make it grow.
    for (int32_t i = 1; i < 10; ++i) {
        ASSERT_TRUE(owner->AddReference(handles[i]));
    }
    EXPECT_EQ(owner->GetReferencedScenes().GetCapacity(), 10);
    // The eleventh reference finds the array full, and it grows by its current capacity: 10 + 10 =
    // 20.
    ASSERT_TRUE(owner->AddReference(handles[10]));
    EXPECT_EQ(owner->GetReferencedScenes().GetCapacity(), 20);
    EXPECT_EQ(owner->GetReferencedScenes().GetSize(), 11);
    // Gives back the references and locks held by the owner while the scenes still exist.
    owner->GetReferencedScenes().ClearElements();
}

TEST_F(SceneTest, ReferenceCyclesAreWalkedOnceAndSelfReferenceIsRefused) {
    Scene* a = MakeScene("ref_a.scene");
    Scene* b = MakeScene("ref_b.scene");
    AddEntry(b, "shared");
    Handle<Scene> handleA(a->GetHandle());
    Handle<Scene> handleB(b->GetHandle());
    // A scene cannot reference itself, and a scene already referenced is refused the second time.
    // Both show as a false result.
    EXPECT_FALSE(a->AddReference(handleA));
    EXPECT_TRUE(a->AddReference(handleB));
    EXPECT_FALSE(a->AddReference(handleB));
    // b references a back: a cycle from data.
    b->GetReferencedScenes().Push(HandleLock<Scene>(handleA));
    // Read after the push above, because the HandleLock pushed there already holds a lock on a.
    const int32_t lockA = handleA.GetHandleObjectInfo()->GetLockCount();
    const int32_t lockB = handleB.GetHandleObjectInfo()->GetLockCount();
    // The walk goes from a to b and from b back to a, where it stops: b gains one lock, and a,
    // where the walk started, gains none.
    a->LockReferencedScenes();
    EXPECT_EQ(handleB.GetHandleObjectInfo()->GetLockCount(), lockB + 1);
    EXPECT_EQ(handleA.GetHandleObjectInfo()->GetLockCount(), lockA);
    a->UnlockReferencedScenes();
    EXPECT_EQ(handleB.GetHandleObjectInfo()->GetLockCount(), lockB);

    // The shared entry was taken over once; opening with the cycle in place ends.
    ASSERT_NE(a->FindAgentInfo(Symbol("shared")), nullptr);
    AddNow("ref_a.scene");
    EXPECT_TRUE(a->IsActive());
    // Opening takes over the entries of b again, finds "shared" already there and adds no second
    // one.
    EXPECT_EQ(a->GetAgentCount(), 1);
    Scene::AgentInfo* taken = a->FindAgentInfo(Symbol("shared"));
    ASSERT_NE(taken->mpAgent, nullptr);
    // Marks an agent whose entry came from a referenced scene.
    EXPECT_TRUE(taken->mpAgent->mbReferenced);
    a->Close();
    // Closing gives back the locks taken by opening, so the count is the one from before.
    EXPECT_EQ(handleB.GetHandleObjectInfo()->GetLockCount(), lockB);
    // Breaks the cycle by hand, so that b no longer holds a lock on a when the test ends.
    b->GetReferencedScenes().ClearElements();
}

// Both scenes have a "lamp" and one has a "chair" as well: main keeps its own lamp and takes over
// the chair, which makes two entries.
TEST_F(SceneTest, TakingOverAnExistingEntryCreatesNoSecondOne) {
    Scene* main = MakeScene("main.scene");
    Scene* props = MakeScene("props.scene");
    AddEntry(main, "lamp");
    AddEntry(props, "lamp");
    AddEntry(props, "chair");
    EXPECT_TRUE(main->AddReference(Handle<Scene>(props->GetHandle())));
    EXPECT_EQ(main->GetAgentCount(), 2);
    // The lamp has an agent although main was never opened, so adding the reference is enough to
    // create it.
    EXPECT_NE(main->FindAgentInfo(Symbol("lamp"))->mpAgent, nullptr);
    main->Close();
}

// The name is built as prefix, underscore, base name. If it is taken, a number starting at 1 is
// appended and raised until the name is free, so Copy_box and Copy_box1 lead to Copy_box2.
TEST_F(SceneTest, MakeUniqueAgentNameCountsUp) {
    Scene* scene = MakeScene("unique.scene");
    EXPECT_EQ(scene->MakeUniqueAgentName(String("Copy"), String("box")), String("Copy_box"));
    scene->CreateAgentForEntry(AddEntry(scene, "Copy_box"), false);
    EXPECT_EQ(scene->MakeUniqueAgentName(String("Copy"), String("box")), String("Copy_box1"));
    scene->CreateAgentForEntry(AddEntry(scene, "Copy_box1"), false);
    EXPECT_EQ(scene->MakeUniqueAgentName(String("Copy"), String("box")), String("Copy_box2"));
}

// The conversion happens when the agent for the entry is created. It merges the old position and
// orientation into one start location and removes both old keys, but leaves everything alone when
// a start location exists.
TEST_F(SceneTest, OlderStartKeysBecomeOneStartLocationUnlessOneExists) {
    Scene* scene = MakeScene("old.scene");
    for (bool hasLocation : {false, true}) {
        SCOPED_TRACE(hasLocation ? "has a start location" : "older keys only");
        const std::string name = hasLocation ? "kept" : "converted";
        auto* entry = AddEntry(scene, name);
        PropertySet& props = entry->mAgentSceneProps;
        if (!hasLocation) {
            // A new entry comes with a start location, so it has to be removed to get one that has
            // the older keys alone.
            props.RemoveKey(Scene::kKeyStartLocation);
        }
        props.SetKeyValue(Scene::kKeyOldStartPosition, Vector3{7, 8, 9});
        props.SetKeyValue(Scene::kKeyOldStartOrientation, Quaternion{0, 1, 0, 0});
        scene->CreateAgentForEntry(entry, false);
        const LocationInfo* location = props.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false);
        ASSERT_NE(location, nullptr);
        if (hasLocation) {
            // The existing location at the origin wins over the old position (7, 8, 9), and the
            // old key stays in the set.
            EXPECT_EQ(location->mInitialLocalTransform.mTrans, (Vector3{}));
            EXPECT_TRUE(props.ExistKey(Scene::kKeyOldStartPosition, false));
        } else {
            EXPECT_EQ(location->mInitialLocalTransform.mTrans, (Vector3{7, 8, 9}));
            EXPECT_EQ(location->mInitialLocalTransform.mRot, (Quaternion{0, 1, 0, 0}));
            EXPECT_FALSE(props.ExistKey(Scene::kKeyOldStartPosition, false));
            EXPECT_FALSE(props.ExistKey(Scene::kKeyOldStartOrientation, false));
            // The agent starts where the location says.
            EXPECT_EQ(entry->mpAgent->mpNode->GetLocalTransform().mTrans, (Vector3{7, 8, 9}));
        }
    }
}

TEST_F(SceneTest, AgentDeletionIsQueuedOnceAndIgnoredWhileClosing) {
    Scene* scene = MakeScene("delete.scene");
    AddEntry(scene, "victim");
    AddNow("delete.scene");
    Agent* victim = scene->FindAgentInfo(Symbol("victim"))->mpAgent;
    ASSERT_NE(victim, nullptr);
    // Queuing does not destroy anything yet, so the pointer is still valid for the second call.
    // The queue is worked off in ProcessPendingRequests, where the agent is deleted once.
    scene->QueueAgentDeletion(victim);
    scene->QueueAgentDeletion(victim);
    Scene::ProcessPendingRequests(0.0f);
    // The deletion removes the entry of the scene as well as the agent, so reopening the scene
    // would not bring it back.
    EXPECT_EQ(scene->FindAgentInfo(Symbol("victim")), nullptr);
    EXPECT_EQ(Agent::FindGlobal(Symbol("victim")), nullptr);
}

} // namespace scene_model_test

namespace scene_duplicate_test {

using scene_test::SceneFixture;

// Adds nothing to the scene fixture, so the test starts the script manager itself.
class SceneDuplicateTest : public SceneFixture {};

TEST_F(SceneDuplicateTest, ADuplicateIsARunTimeEntryDroppedWhenTheSceneCloses) {
    ScriptManager::Initialize(false, false);
    Scene* scene = MakeScene("dup.scene");
    PropertySet classProps;
    // Both agents get this set as their class properties; the value 4 is looked for on the copy
    // later.
    classProps.SetKeyValue(Symbol("Class Key"), 4);
    Handle<PropertySet> classHandle;
    classProps.GetHandle(classHandle);
    scene->AddAgent(String("box"), classHandle);
    scene->AddAgent(String("lid"), classHandle);
    Scene::DuplicateOptions options;
    // Not active: nothing.
    EXPECT_EQ(
        scene->DuplicateAgent(Agent::FindGlobal(Symbol("box")), String(), String("Copy"), options, nullptr),
        nullptr);
    Scene::RequestAdd(AddressOf("dup.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent* box = Agent::FindGlobal(Symbol("box"));
    Agent* lid = Agent::FindGlobal(Symbol("lid"));
    ASSERT_TRUE(box && lid);
    box->mpNode->SetWorldPosition(Vector3{3, 0, 0}, true);
    // Makes the lid a child of the box, which gives the recursive duplicate something to follow.
    lid->mpNode->AttachTo(box->mpNode.Get(), false);

    options.mbRecursive = true;
    // With an empty name the copy is named from the prefix and the original, "Copy" and "box"
    // giving "Copy_box". The child is named by the same rule.
    Agent* copy = scene->DuplicateAgent(box, String(), String("Copy"), options, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mName, String("Copy_box"));
    EXPECT_FLOAT_EQ(copy->GetWorldPosition().x, 3.0f);
    EXPECT_EQ(*copy->GetAgentProps()->GetKeyValue<int32_t>(Symbol("Class Key")), 4);
    Agent* lidCopy = Agent::FindGlobal(Symbol("Copy_lid"));
    ASSERT_NE(lidCopy, nullptr);
    // The copied lid hangs on the copied box and not on the original, so the hierarchy is rebuilt
    // among the copies.
    EXPECT_EQ(lidCopy->mpNode->GetParent(), copy->mpNode.Get());
    // The name is taken now.
    EXPECT_EQ(scene->DuplicateAgent(box, String("Copy_box"), String(), options, nullptr), nullptr);

    // Closing drops the entries made by duplication, while "box", added before the scene opened,
    // stays for the next opening.
    scene->Close();
    EXPECT_EQ(scene->FindAgentInfo(Symbol("Copy_box")), nullptr);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("Copy_lid")), nullptr);
    EXPECT_NE(scene->FindAgentInfo(Symbol("box")), nullptr);
}

} // namespace scene_duplicate_test

namespace scene_release_test {

using scene_test::SceneFixture;

// Adds nothing to the scene fixture; the test below follows three entries through closing and
// opening again.
class SceneReleaseTest : public SceneFixture {};

// After the agent goes, an entry's run-time set is kept only while it holds changes: a lone
// visibility key equal to the entry's initial visibility is no change.
TEST_F(SceneReleaseTest, RunTimePropertiesAreKeptOnlyWithChanges) {
    ScriptManager::Initialize(false, false);
    Scene* scene = MakeScene("release.scene");
    AddEntry(scene, "untouched");
    AddEntry(scene, "hidden");
    AddEntry(scene, "moved");
    Scene::RequestAdd(AddressOf("release.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    // Visibility false differs from the initial visibility of the entry, so this single key counts
    // as a change. The key "Extra" on the other agent counts whatever its value is.
    Agent::FindGlobal(Symbol("hidden"))->GetRuntimeProps()->SetKeyValue(Symbol("Runtime: Visible"), false);
    Agent::FindGlobal(Symbol("moved"))->GetRuntimeProps()->SetKeyValue(Symbol("Extra"), 1);
    // Closing destroys the agents, and that is when each entry decides whether to keep its
    // run-time set.
    scene->Close();
    EXPECT_TRUE(scene->FindAgentInfo(Symbol("untouched"))->mhRuntimeProps.IsEmpty());
    EXPECT_FALSE(scene->FindAgentInfo(Symbol("hidden"))->mhRuntimeProps.IsEmpty());
    EXPECT_FALSE(scene->FindAgentInfo(Symbol("moved"))->mhRuntimeProps.IsEmpty());
    // Opening again finds the kept changes.
    Scene::RequestAdd(AddressOf("release.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    // The new agent reads the kept visibility and starts hidden, while the untouched one starts
    // from its scene record and is visible.
    EXPECT_TRUE(Agent::FindGlobal(Symbol("hidden"))->mbHidden);
    EXPECT_FALSE(Agent::FindGlobal(Symbol("untouched"))->mbHidden);
}

} // namespace scene_release_test
