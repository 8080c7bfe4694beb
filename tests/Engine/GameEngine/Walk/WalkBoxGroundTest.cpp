// The footsteps' ground material from a scene's walk boxes: the triangle under the foot (near
// its edges and across shared ones), the nearest plane of stacked floors, a foot just off the
// outline or over a disabled triangle, and what gives the default material. Also the scene
// agent's two walk-box rows, which load and lock the walk boxes the scene holds.
#include "GameEngine/Walk/WalkBoxGround.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "GameEngine/Scene/SceneInstData.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace walk_box_ground_test {
namespace {

// Materials of the fixture's triangles (1 is the default).
constexpr int32_t kLowerFirst = 5;   // "Dirt"
constexpr int32_t kLowerSecond = 18; // "Wood"
constexpr int32_t kUpperFirst = 6;   // "Grass"
constexpr int32_t kUpperSecond = 7;  // "Grass (Tall)"
constexpr int32_t kDisabled = 9;     // "Leaves"

class WalkBoxGroundTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterWalkTypes();
        // The unit square at height 0 cut along x + z = 1 (triangles 0 and 1), the same square
        // at height 2 (2 and 3), and a disabled triangle beside the lower square from x = 1 to
        // 2 (4).
        auto* boxes = new WalkBoxes;
        boxes->AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false);
        boxes->AddTri({1, 0, 1}, {1, 0, 0}, {0, 0, 1}, false);
        boxes->AddTri({0, 2, 0}, {0, 2, 1}, {1, 2, 0}, false);
        boxes->AddTri({1, 2, 1}, {1, 2, 0}, {0, 2, 1}, false);
        boxes->AddTri({1, 0, 0}, {1, 0, 1}, {2, 0, 0}, false);
        const int32_t materials[] = {kLowerFirst, kLowerSecond, kUpperFirst, kUpperSecond, kDisabled};
        for (int32_t t = 0; t < 5; ++t) {
            boxes->mTris[t].mFootstepMaterial.mVal = materials[t];
        }
        boxes->SetTriDisabled(4, true);
        mpScene = MakeScene("ground.scene");
        mpScene->SetWalkBoxes(Handle<WalkBoxes>(CacheLoaded("ground.wbox", boxes)));
    }

    Scene* mpScene = nullptr;
};

TEST_F(WalkBoxGroundTest, TheTriangleUnderTheFootOrTheNearestWithinATenth) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* mWhat;
        Vector3 mFoot;
        int32_t mMaterial;
    };
    const Case cases[] = {
        {"well inside, a little above", {0.2f, 0.05f, 0.2f}, kLowerFirst},
        {"0.05 inside the outline", {0.05f, 0, 0.5f}, kLowerFirst},
        {"0.014 before the shared edge", {0.5f, 0, 0.48f}, kLowerFirst},
        {"0.021 past the shared edge", {0.5f, 0, 0.53f}, kLowerSecond},
        {"on the shared edge: the first triangle", {0.5f, 0, 0.5f}, kLowerFirst},
        {"at a corner of the square", {1, 0, 1}, kLowerSecond},
        {"0.05 outside the outline", {-0.05f, 0, 0.5f}, kLowerFirst},
        {"0.05 outside the outline, a little above", {-0.05f, 0.1f, 0.5f}, kLowerFirst},
        {"0.3 outside the outline", {-0.3f, 0, 0.5f}, 1},
        {"under the upper floor: its plane is nearer", {0.2f, 1.9f, 0.2f}, kUpperFirst},
        {"on the upper floor near the shared edge", {0.52f, 2, 0.5f}, kUpperSecond},
        {"over the disabled triangle, 0.05 from the square", {1.05f, 0, 0.5f}, kLowerSecond},
        {"over the disabled triangle, 0.3 from the square", {1.3f, 0, 0.2f}, 1},
        {"a position that is not a number", {kNaN, 0, 0.5f}, 1},
        {"a height that is not a number", {0.2f, kNaN, 0.2f}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WalkBoxGround::GetMaterial(mpScene, c.mFoot), c.mMaterial) << c.mWhat;
    }
}

TEST_F(WalkBoxGroundTest, WithoutSceneOrWalkBoxesTheDefault) {
    EXPECT_EQ(WalkBoxGround::GetMaterial(nullptr, {0.2f, 0, 0.2f}), 1);
    Scene* bare = MakeScene("bare.scene");
    EXPECT_EQ(WalkBoxGround::GetMaterial(bare, {0.2f, 0, 0.2f}), 1);
    bare->SetWalkBoxes(Handle<WalkBoxes>(CacheLoaded("empty.wbox", new WalkBoxes)));
    EXPECT_EQ(WalkBoxGround::GetMaterial(bare, {0.2f, 0, 0.2f}), 1) << "walk boxes without triangles";
}

// Far from the origin, a foot on a slope is still under the slope, ahead of a floor straight
// below it: the point above or below the foot is taken as on the triangle by the triangle's own
// inside test, however large the coordinates make the rounding of its distance to the plane.
TEST_F(WalkBoxGroundTest, ARampFarFromTheOriginOverAFloor) {
    constexpr float kBase = 2000.0f;
    constexpr int32_t kRamp = 5;
    constexpr int32_t kFloor = 6;
    const auto height = [](float x, float z) { return x * 0.37f + z * 0.23f; };
    auto* boxes = new WalkBoxes;
    // The ramp: the unit right triangle at (kBase, kBase) lifted onto the sloped plane; the
    // floor: a larger triangle 3 below it that covers most of the ramp's outline.
    boxes->AddTri({kBase, height(kBase, kBase), kBase}, {kBase, height(kBase, kBase + 1), kBase + 1},
                  {kBase + 1, height(kBase + 1, kBase), kBase}, false);
    const float floorY = height(kBase, kBase) - 3.0f;
    boxes->AddTri({kBase, floorY, kBase + 1.05f}, {kBase + 1, floorY, kBase + 1.05f},
                  {kBase, floorY, kBase - 1}, false);
    boxes->mTris[0].mFootstepMaterial.mVal = kRamp;
    boxes->mTris[1].mFootstepMaterial.mVal = kFloor;
    Scene* scene = MakeScene("ramp.scene");
    scene->SetWalkBoxes(Handle<WalkBoxes>(CacheLoaded("ramp.wbox", boxes)));
    // A grid of feet on the ramp, 0.05 apart, inside its outline.
    for (int32_t i = 1; i < 20; ++i) {
        for (int32_t j = 1; j < 20 - i; ++j) {
            const float x = kBase + static_cast<float>(i) * 0.05f;
            const float z = kBase + static_cast<float>(j) * 0.05f;
            EXPECT_EQ(WalkBoxGround::GetMaterial(scene, {x, height(x, z), z}), kRamp) << i << ", " << j;
        }
    }
}

// An upper floor (a bridge) whose lower neighbour reaches under its edge: a foot just past the
// upper edge, at the upper height, stands on the bridge, not on the floor three metres below it.
TEST_F(WalkBoxGroundTest, AFootJustPastABridgeEdgeKeepsTheBridge) {
    constexpr int32_t kBridge = 18;
    constexpr int32_t kFloor = 5;
    auto* boxes = new WalkBoxes;
    // The bridge: x from 0 to 1 at height 3; the floor: x from -1 to 3 at height 0.
    boxes->AddTri({0, 3, 0}, {0, 3, 1}, {1, 3, 0}, false);
    boxes->AddTri({1, 3, 1}, {1, 3, 0}, {0, 3, 1}, false);
    boxes->AddTri({-1, 0, -1}, {-1, 0, 2}, {3, 0, -1}, false);
    boxes->AddTri({3, 0, 2}, {3, 0, -1}, {-1, 0, 2}, false);
    const int32_t materials[] = {kBridge, kBridge, kFloor, kFloor};
    for (int32_t t = 0; t < 4; ++t) {
        boxes->mTris[t].mFootstepMaterial.mVal = materials[t];
    }
    Scene* scene = MakeScene("bridge.scene");
    scene->SetWalkBoxes(Handle<WalkBoxes>(CacheLoaded("bridge.wbox", boxes)));
    struct Case {
        const char* mWhat;
        Vector3 mFoot;
        int32_t mMaterial;
    };
    const Case cases[] = {
        {"on the bridge", {0.5f, 3, 0.2f}, kBridge},
        {"0.05 past the bridge's edge, at its height", {1.05f, 3, 0.5f}, kBridge},
        {"0.05 past the bridge's side, a little above", {0.5f, 3.05f, -0.05f}, kBridge},
        {"0.3 past the bridge's edge: only the floor below", {1.3f, 3, 0.5f}, kFloor},
        {"on the floor under the bridge", {0.5f, 0, 0.5f}, kFloor},
        {"on the floor 0.05 beside the bridge's outline", {1.05f, 0, 0.5f}, kFloor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WalkBoxGround::GetMaterial(scene, c.mFoot), c.mMaterial) << c.mWhat;
    }
}

// The scene agent's "Walk Boxes" and "Footstep Walk Boxes" rows: setting either key on the scene
// agent loads the named walk boxes and the scene holds one lock on them; another set moves the
// lock, an empty handle lets it go, and neither row touches the other's walk boxes.
class SceneWalkBoxRowsTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterWalkTypes();
        AgentModuleRegistry::Initialize();
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<SceneWalkBoxRows>/");
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
        mpLocation.reset(); // after the cache, whose records point at it
    }

    // Stored walk boxes of count triangles in a row along x.
    static MetaSerializeTestSupport::ByteVector StoredBoxes(int32_t count) {
        WalkBoxes boxes;
        for (int32_t t = 0; t < count; ++t) {
            const float x = static_cast<float>(t);
            boxes.AddTri({x, 0, 0}, {x, 0, 1}, {x + 1, 0, 0}, false);
        }
        return MetaSerializeTestSupport::Write(&boxes, GetMetaClassDescription<WalkBoxes>()).mFile;
    }
    static int32_t Locks(const Handle<WalkBoxes>& handle) {
        const HandleObjectInfo* info = handle.GetHandleObjectInfo();
        return info != nullptr ? info->GetLockCount() : -1;
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
};

TEST_F(SceneWalkBoxRowsTest, EachRowLoadsAndLocksItsWalkBoxes) {
    const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Scene);
    if (!module.IsLoaded()) {
        HandleObjectCache::SetCachedObject(
            Symbol(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Scene)), new PropertySet,
            GetMetaClassDescription<PropertySet>());
    }
    struct Row {
        const char* mpKey;
        const Handle<WalkBoxes>& (Scene::*mpHeld)() const;
        const Handle<WalkBoxes>& (Scene::*mpOther)() const;
    };
    const Row rows[] = {
        {"Walk Boxes", &Scene::GetWalkBoxes, &Scene::GetFootstepWalkBoxes},
        {"Footstep Walk Boxes", &Scene::GetFootstepWalkBoxes, &Scene::GetWalkBoxes},
    };
    ScriptManager::Initialize(false, false);
    int32_t sceneNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpKey);
        const std::string name = "rows" + std::to_string(++sceneNumber) + ".scene";
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), module);
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        Scene::ProcessPendingRequests(0.0f);
        ASSERT_NE(scene->GetSceneAgent(), nullptr);
        ASSERT_NE(scene->GetSceneAgent()->mpNode->GetObjData<SceneInstData>(Symbol(), false), nullptr);
        PropertySet* props = scene->GetSceneAgent()->GetAgentProps();

        // Walk boxes of the row's own, not loaded yet.
        const std::string oneName = "one_" + std::to_string(sceneNumber) + ".wbox";
        const std::string twoName = "two_" + std::to_string(sceneNumber) + ".wbox";
        mpLocation->Put(oneName, StoredBoxes(1));
        mpLocation->Put(twoName, StoredBoxes(2));
        Handle<WalkBoxes> one(oneName.c_str());
        Handle<WalkBoxes> two(twoName.c_str());
        ASSERT_FALSE(one.IsLoaded());
        props->SetKeyValue(Symbol(row.mpKey), one);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ((scene->*row.mpHeld)().GetNameValue(), one.GetNameValue());
        EXPECT_TRUE(one.IsLoaded()) << "loaded when set, not when first walked on";
        ASSERT_NE(one.GetObject(), nullptr);
        EXPECT_EQ(one.GetObject()->mTris.GetSize(), 1);
        EXPECT_EQ(Locks(one), 1);
        EXPECT_TRUE((scene->*row.mpOther)().IsEmpty()) << "the other row is untouched";

        // Another set: the lock moves to it.
        props->SetKeyValue(Symbol(row.mpKey), two);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ((scene->*row.mpHeld)().GetNameValue(), two.GetNameValue());
        EXPECT_TRUE(two.IsLoaded());
        EXPECT_EQ(two.GetObject()->mTris.GetSize(), 2);
        EXPECT_EQ(Locks(one), 0);
        EXPECT_EQ(Locks(two), 1);

        // None: the lock goes.
        props->SetKeyValue(Symbol(row.mpKey), Handle<WalkBoxes>());
        PropertySet::ProcessPendingCallbacks();
        EXPECT_TRUE((scene->*row.mpHeld)().IsEmpty());
        EXPECT_EQ(Locks(two), 0);
        EXPECT_TRUE((scene->*row.mpOther)().IsEmpty());
    }
}

} // namespace
} // namespace walk_box_ground_test
