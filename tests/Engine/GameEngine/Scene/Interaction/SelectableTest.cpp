// Selectables: boxes from the module keys (with the least extent at set-up only), the order of
// the global list, walks over it that survive removals, and the screen hull over a table of
// point sets.
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"

#include <cmath>

#include <string>
#include <vector>

namespace selectable_test {

using module_object_test::ModuleObjectFixture;
constexpr int32_t kSelectableSlot = AgentModuleRegistry::eSlot_Selectable;

class SelectableTest : public ModuleObjectFixture {
protected:
    // The names of the listed selectables' agents, first to last.
    static std::string ListedNames() {
        std::string names;
        for (const Selectable& entry : Selectable::GetList()) {
            names += names.empty() ? "" : " ";
            names += entry.GetAgent() != nullptr ? entry.GetAgent()->mName.c_str() : "?";
        }
        return names;
    }
};

TEST_F(SelectableTest, TheBoxComesFromTheKeysWithTheLeastExtentAtSetUpOnly) {
    Scene* scene = MakeSceneWith("boxes.scene", {{"cube", kSelectableSlot}, {"plain", kNoModule}});
    Selectable* cube = Selectable::Of(Find("cube", scene));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->mBoundingBox, BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(cube->mbGameSelectable);
    EXPECT_EQ(cube->mSelectionOrder, 0);
    EXPECT_EQ(Selectable::Of(Find("plain", scene)), nullptr);

    // Flat in y and inverted in z at set-up: both get the least extent.
    Scene* flat = MakeScene("flat.scene");
    AddEntry(flat, "flat.scene");
    Scene::AgentInfo* entry = flat->AddAgent(String("sheet"), Module(kSelectableSlot));
    entry->mAgentSceneProps.SetKeyValue(Selectable::kBoxMinKey, Vector3(-1.0f, 2.0f, 3.0f));
    entry->mAgentSceneProps.SetKeyValue(Selectable::kBoxMaxKey, Vector3(1.0f, 2.0f, 2.0f));
    Agent* sheet = flat->CreateAgentForEntry(entry, false);
    Agent::UpdatePending();
    Selectable* box = Selectable::Of(sheet);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mBoundingBox.mMin, Vector3(-1.0f, 2.0f, 3.0f));
    EXPECT_EQ(box->mBoundingBox.mMax,
              Vector3(1.0f, 2.0f + Selectable::kMinExtent, 3.0f + Selectable::kMinExtent));

    // Later changes are taken as they come.
    SetKey(sheet, Selectable::kBoxMaxKey, Vector3(-1.0f, 2.0f, 3.0f));
    EXPECT_EQ(box->mBoundingBox.mMax, box->mBoundingBox.mMin);
    SetKey(sheet, Selectable::kBoxMinKey, Vector3(-2.0f, 1.0f, 0.0f));
    EXPECT_EQ(box->mBoundingBox.mMin, Vector3(-2.0f, 1.0f, 0.0f));
}

// Blockers keep their order of insertion; other game-selectable entries go right after them.
TEST_F(SelectableTest, ListOrderBlockersFirstNewerGameSelectablesNextTheRestLast) {
    Scene* scene = MakeSceneWith("order.scene", {{"older", kSelectableSlot},
                                                 {"blocker_wall", kSelectableSlot},
                                                 {"newer", kSelectableSlot},
                                                 {"blocker_door", kSelectableSlot}});
    EXPECT_EQ(ListedNames(), "blocker_wall blocker_door newer older");

    // Turning the flag off moves to the end; on again, right after the blockers.
    Agent* older = Find("older", scene);
    SetKey(older, Selectable::kGameSelectableKey, false);
    EXPECT_EQ(ListedNames(), "blocker_wall blocker_door newer older");
    Agent* newer = Find("newer", scene);
    SetKey(newer, Selectable::kGameSelectableKey, false);
    EXPECT_EQ(ListedNames(), "blocker_wall blocker_door older newer");
    SetKey(newer, Selectable::kGameSelectableKey, true);
    EXPECT_EQ(ListedNames(), "blocker_wall blocker_door newer older");
    // A blocker that is not game-selectable is an ordinary entry at the end.
    SetKey(Find("blocker_wall", scene), Selectable::kGameSelectableKey, false);
    EXPECT_EQ(ListedNames(), "blocker_door newer older blocker_wall");

    // A new game-selectable agent goes before the older non-blockers.
    scene->AddAgent(String("newest"), Module(kSelectableSlot));
    scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("newest")), false);
    Agent::UpdatePending();
    EXPECT_EQ(ListedNames(), "blocker_door newest newer older blocker_wall");

    module_object_test::DestroyAgent(Find("newest", scene));
    EXPECT_EQ(ListedNames(), "blocker_door newer older blocker_wall");
}

TEST_F(SelectableTest, AWalkSurvivesRemovalsAndMoves) {
    Scene* scene = MakeSceneWith(
        "walk.scene",
        {{"d", kSelectableSlot}, {"c", kSelectableSlot}, {"b", kSelectableSlot}, {"a", kSelectableSlot}});
    ASSERT_EQ(ListedNames(), "a b c d");
    std::vector<std::string> seen;
    Selectable::Walk walk;
    while (Selectable* entry = walk.Next()) {
        const std::string name = entry->GetAgent()->mName.c_str();
        seen.push_back(name);
        if (name == "a") {
            // The next entry goes, and the one after it moves behind the end.
            module_object_test::DestroyAgent(Find("b", scene));
            SetKey(Find("c", scene), Selectable::kGameSelectableKey, false);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "d", "c"}));
}

// The hull of point sets: input points (x, y, depth) and the expected closed polygon.
struct HullCase {
    const char* mLabel;
    std::vector<Vector3> mPoints;
    std::vector<Vector3> mHull;
};

class SelectableHullTest : public ::testing::TestWithParam<HullCase> {};

TEST_P(SelectableHullTest, HullOfPointSets) {
    const HullCase& param = GetParam();
    std::vector<Vector3> points = param.mPoints;
    std::vector<Vector3> hull(points.size() + 1);
    const int32_t count =
        Selectable::ComputeHull(points.data(), static_cast<int32_t>(points.size()), hull.data());
    hull.resize(static_cast<size_t>(count));
    EXPECT_EQ(hull, param.mHull) << param.mLabel;
}

INSTANTIATE_TEST_SUITE_P(
    PointSets, SelectableHullTest,
    ::testing::Values(
        HullCase{"no points", {}, {}}, HullCase{"one point", {{1, 2, 5}}, {{1, 2, 5}, {1, 2, 5}}},
        HullCase{"one point eight times", std::vector<Vector3>(8, Vector3(3, 3, 1)), {{3, 3, 1}, {3, 3, 1}}},
        HullCase{"a vertical segment", {{2, 5, 1}, {2, 1, 2}, {2, 3, 3}}, {{2, 1, 2}, {2, 5, 1}, {2, 1, 2}}},
        HullCase{
            "a square, each corner twice, centre inside",
            {{1, 1, 1}, {0, 0, 2}, {1, 0, 3}, {0, 1, 4}, {1, 1, 1}, {0, 0, 2}, {1, 0, 3}, {0.5f, 0.5f, 9}},
            {{0, 0, 2}, {1, 0, 3}, {1, 1, 1}, {0, 1, 4}, {0, 0, 2}}},
        HullCase{"collinear points dropped",
                 {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}},
                 {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}},
        HullCase{
            "a horizontal segment", {{3, 1, 0}, {1, 1, 0}, {2, 1, 0}}, {{1, 1, 0}, {3, 1, 0}, {1, 1, 0}}},
        HullCase{"a triangle turning left",
                 {{0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {2, 1, 0}},
                 {{0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {0, 0, 0}}},
        HullCase{"an octagon: all eight on the hull, nine points closed",
                 {{0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 2, 0}, {1, 3, 0}, {2, 3, 0}},
                 {{0, 1, 0},
                  {1, 0, 0},
                  {2, 0, 0},
                  {3, 1, 0},
                  {3, 2, 0},
                  {2, 3, 0},
                  {1, 3, 0},
                  {0, 2, 0},
                  {0, 1, 0}}},
        HullCase{"seven on the hull, one inside",
                 {{0, 1, 0}, {1, 0, 0}, {3, 0, 0}, {4, 1, 0}, {4, 3, 0}, {3, 4, 0}, {1, 4, 0}, {2, 2, 0}},
                 {{0, 1, 0}, {1, 0, 0}, {3, 0, 0}, {4, 1, 0}, {4, 3, 0}, {3, 4, 0}, {1, 4, 0}, {0, 1, 0}}}),
    [](const ::testing::TestParamInfo<HullCase>& info) { return std::to_string(info.index); });

TEST_F(SelectableTest, WithoutACameraNoPolygonExists) {
    Scene* scene = MakeSceneWith("screen.scene", {{"cube", kSelectableSlot}});
    Selectable* cube = Selectable::Of(Find("cube", scene));
    ASSERT_NE(cube, nullptr);
    Vector3 points[Selectable::kMaxPolygonPoints];
    EXPECT_FALSE(cube->UpdateScreenPolygon());
    EXPECT_EQ(cube->GetScreenPolygon(points), 0);
    EXPECT_FALSE(cube->IsOnScreen());
}

// A view camera at the origin looking along +Z (field of view 60, 1280 x 720): the unit cube
// at distance 10 shows as the square of its near face, x = 0.5 -+ 0.5 f / 9.5 / 1280 and
// y = 0.5 -+ 0.5 f / 9.5 / 720 with f = 360 / tan(22.5 degrees), at depth 9.5.
TEST_F(SelectableTest, TheScreenPolygonOfTheViewCamera) {
    CameraDisplay::Reset();
    CameraDisplay::SetViewportSize(1280, 720);
    Camera camera;
    camera.SetFieldOfView(60.0f);
    camera.SetNearClip(0.01f);
    camera.SetFarClip(200.0f);
    camera.mbCullObjects = true;
    Scene* scene = MakeSceneWith("screen.scene", {{"cube", kSelectableSlot}});
    Agent* agent = Find("cube", scene);
    agent->SetViewCamera(&camera);
    Selectable* cube = Selectable::Of(agent);
    agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 10.0f), true);
    GameEngine::AdvanceFrameTime();

    Vector3 points[Selectable::kMaxPolygonPoints];
    ASSERT_EQ(cube->GetScreenPolygon(points), 5);
    EXPECT_TRUE(cube->IsOnScreen());
    const float f = 360.0f / std::tan(3.14159265f / 8.0f);
    const float dx = 0.5f * f / 9.5f / 1280.0f;
    const float dy = 0.5f * f / 9.5f / 720.0f;
    EXPECT_EQ(points[0], points[4]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::fabs(points[i].x - 0.5f), dx, 1e-5f) << i;
        EXPECT_NEAR(std::fabs(points[i].y - 0.5f), dy, 1e-5f) << i;
        EXPECT_FLOAT_EQ(points[i].z, 9.5f) << i;
    }
    // Once per frame: a move shows in the next frame only.
    agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 20.0f), true);
    Vector3 again[Selectable::kMaxPolygonPoints];
    ASSERT_EQ(cube->GetScreenPolygon(again), 5);
    EXPECT_EQ(again[0], points[0]);
    GameEngine::AdvanceFrameTime();
    ASSERT_EQ(cube->GetScreenPolygon(again), 5);
    EXPECT_FLOAT_EQ(again[0].z, 19.5f);

    // Behind the camera: nothing, and tested again at every request of the same frame.
    GameEngine::AdvanceFrameTime();
    agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, -10.0f), true);
    EXPECT_EQ(cube->GetScreenPolygon(again), 0);
    EXPECT_FALSE(cube->IsOnScreen());
    agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 10.0f), true);
    EXPECT_EQ(cube->GetScreenPolygon(again), 5);

    // A box the camera stands in still gives a polygon: its corners behind the camera are
    // pulled just in front of it.
    GameEngine::AdvanceFrameTime();
    agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 0.2f), true);
    const int32_t count = cube->GetScreenPolygon(again);
    EXPECT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(std::isfinite(again[i].x) && std::isfinite(again[i].y));
        EXPECT_GE(again[i].z, 0.0f);
    }
    agent->SetViewCamera(nullptr);
    CameraDisplay::Reset();
}

} // namespace selectable_test
