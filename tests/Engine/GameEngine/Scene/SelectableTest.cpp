// Selectables: boxes from the module keys (with the least extent at set-up only), the order of
// the global list, walks over it that survive removals, and the screen hull over a table of
// point sets.
#include "ModuleObjectTestSupport.h"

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

} // namespace selectable_test
