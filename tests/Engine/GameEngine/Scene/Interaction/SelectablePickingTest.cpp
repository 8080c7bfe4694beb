// Picking at 1280 x 720 over scenes built in process: a table of scene and box layouts, each
// picked through the centre of the screen by both families (a pixel, 10000 units along the
// view ray, a box holding the camera never hit; a screen point, to depth 500, such a box hit
// at distance 0), then the scene filter, the viewport offset, the camera's own agent and the
// single-box tests, the occlusion cases and the even-odd rule.
#include "Engine/GameEngine/Scene/PickingTestSupport.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"

#include <string>
#include <vector>

namespace selectable_picking_test {

using picking_test::PickingFixture;

struct SceneSpec {
    const char* mName;
    int32_t mPriority = 0;
    bool mbInput = true;
    bool mbHidden = false;
};

struct BoxSpec {
    const char* mScene;
    const char* mName;
    Vector3 mPosition;
    Vector3 mMin = Vector3(-0.5f, -0.5f, -0.5f);
    Vector3 mMax = Vector3(0.5f, 0.5f, 0.5f);
    bool mbGameSelectable = true;
    bool mbHidden = false;
    float mTurnY = 0.0f; // radians about +Y
};

struct PickCase {
    const char* mLabel;
    std::vector<SceneSpec> mScenes;
    std::vector<BoxSpec> mBoxes; // made in this order; newer game-selectable ones list first
    bool mbGameOnly;
    const char* mPixel;  // FindAtPixel through the centre pixel
    const char* mScreen; // FindAtScreenPoint through the centre
    const char* mAll;    // CollectAtScreenPoint through the centre, nearest first
};

const Vector3 kBig(5.0f, 5.0f, 5.0f);

const PickCase kPickCases[] = {
    {"the nearer of two",
     {{"s"}},
     {{"s", "far", {0, 0, 20}}, {"s", "near", {0, 0, 10}}},
     true,
     "near",
     "near",
     "near far"},
    {"equal distance: the earlier in the list (the newer)",
     {{"s"}},
     {{"s", "older", {0, 0, 10}}, {"s", "newer", {0, 0, 10}}},
     true,
     "newer",
     "newer",
     "newer"},
    {"equal distance: a blocker before the others",
     {{"s"}},
     {{"s", "blocker_wall", {0, 0, 10}}, {"s", "newer", {0, 0, 10}}},
     true,
     "blocker_wall",
     "blocker_wall",
     "blocker_wall"},
    {"a higher render priority beats distance",
     {{"low", 0}, {"high", 10}},
     {{"low", "near", {0, 0, 10}}, {"high", "far", {0, 0, 30}}},
     true,
     "far",
     "far",
     "near far"},
    {"a lower render priority loses even when listed first",
     {{"high", 10}, {"low", -5}},
     {{"high", "far", {0, 0, 30}}, {"low", "near", {0, 0, 10}}},
     true,
     "far",
     "far",
     "near far"},
    {"the camera inside a box",
     {{"s"}},
     {{"s", "room", {0, 0, 0}, -kBig, kBig}, {"s", "ahead", {0, 0, 10}}},
     true,
     "ahead",
     "room",
     "room ahead"},
    {"the camera inside two boxes: the first listed, once",
     {{"s"}},
     {{"s", "hall", {0, 0, 0}, -kBig, kBig}, {"s", "room", {0, 0, 1}, -kBig, kBig}},
     true,
     "none",
     "room",
     "room"},
    {"input disabled", {{"s", 0, false}}, {{"s", "box", {0, 0, 10}}}, true, "none", "none", "none"},
    {"a hidden scene", {{"s", 0, true, true}}, {{"s", "box", {0, 0, 10}}}, true, "none", "none", "none"},
    {"a hidden agent",
     {{"s"}},
     {{"s", "far", {0, 0, 20}},
      {"s", "gone", {0, 0, 10}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true, true}},
     true,
     "far",
     "far",
     "far"},
    {"500 against 10000 units of reach", {{"s"}}, {{"s", "box", {0, 0, 700}}}, true, "box", "none", "none"},
    {"past 10000 units", {{"s"}}, {{"s", "box", {0, 0, 10500}}}, true, "none", "none", "none"},
    {"behind the camera", {{"s"}}, {{"s", "box", {0, 0, -10}}}, true, "none", "none", "none"},
    {"beside the ray", {{"s"}}, {{"s", "box", {3, 0, 10}}}, true, "none", "none", "none"},
    {"a box turned to reach across the ray",
     {{"s"}},
     {{"s", "beam", {3, 0, 10}, {-0.5f, -0.5f, -4.0f}, {0.5f, 0.5f, 4.0f}, true, false, 1.5707964f}},
     true,
     "beam",
     "beam",
     "beam"},
    {"game-selectable only: the walk ends at the first other",
     {{"s"}},
     {{"s", "far", {0, 0, 20}}, {"s", "prop", {0, 0, 10}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, false}},
     true,
     "far",
     "far",
     "far"},
    {"every selectable",
     {{"s"}},
     {{"s", "far", {0, 0, 20}}, {"s", "prop", {0, 0, 10}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, false}},
     false,
     "prop",
     "prop",
     "prop far"},
};

class SelectablePickingTest : public PickingFixture {
protected:
    // Opens the case's scenes (names made unique by the case number) and places its boxes.
    void Build(const PickCase& c, int number) {
        for (const SceneSpec& spec : c.mScenes) {
            std::vector<std::string> names;
            for (const BoxSpec& box : c.mBoxes) {
                if (std::string(box.mScene) == spec.mName) {
                    names.emplace_back(box.mName);
                }
            }
            Scene* scene = OpenPickScene(SceneName(spec.mName, number), names, spec.mPriority);
            scene->SetInputEnabled(spec.mbInput);
            scene->SetHidden(spec.mbHidden);
        }
        for (const BoxSpec& box : c.mBoxes) {
            Scene* scene = Scene::FindOpenScene(Symbol(SceneName(box.mScene, number).c_str()));
            ASSERT_NE(scene, nullptr);
            Agent* agent = Box(scene, box.mName, box.mPosition, box.mMin, box.mMax);
            ASSERT_NE(agent, nullptr);
            if (box.mTurnY != 0.0f) {
                Quaternion turn;
                turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), box.mTurnY);
                agent->mpNode->SetWorldTransform(Transform(turn, box.mPosition), true);
            }
            SetKey(agent, Selectable::kGameSelectableKey, box.mbGameSelectable);
            agent->mbHidden = box.mbHidden;
        }
    }
    static std::string SceneName(const char* name, int number) {
        return std::string(name) + std::to_string(number) + ".scene";
    }
};

TEST_F(SelectablePickingTest, BothFamiliesThroughTheCentreOverATableOfLayouts) {
    int number = 0;
    for (const PickCase& c : kPickCases) {
        Build(c, ++number);
        NextFrame();
        EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, c.mbGameOnly, nullptr)), c.mPixel) << c.mLabel;
        EXPECT_EQ(NameOf(Selectable::FindAtScreenPoint(0.5f, 0.5f, c.mbGameOnly, nullptr)), c.mScreen)
            << c.mLabel;
        Selectable::ScreenHits hits;
        Selectable::CollectAtScreenPoint(hits, 0.5f, 0.5f, c.mbGameOnly, nullptr);
        EXPECT_EQ(Names(hits), c.mAll) << c.mLabel;
        Scene::CloseAll();
    }
}

// Without keepHighest the pixel hits of every priority at or above the best so far stay.
TEST_F(SelectablePickingTest, CollectingPixelHitsWithAndWithoutKeepingTheHighest) {
    // The newer "near" of the low scene is listed, and met, before "far" of the high one.
    Build(kPickCases[4], 1);
    Selectable::PixelHits hits;
    Selectable::CollectAtPixel(hits, 640, 360, true, nullptr, false);
    ASSERT_EQ(hits.size(), 2u);
    Selectable::CollectAtPixel(hits, 640, 360, true, nullptr, true);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(NameOf(hits.begin()->second.Get()), "far");
    // A destroyed selectable reads null from the map.
    Selectable::PixelHits kept;
    Selectable::CollectAtPixel(kept, 640, 360, true, nullptr, true);
    module_object_test::DestroyAgent(Find("far", Scene::FindOpenScene(Symbol("high1.scene"))));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second.Get(), nullptr);
}

TEST_F(SelectablePickingTest, TheSceneFilterAndTheViewportOffset) {
    Scene* first = OpenPickScene("first.scene", {"a"});
    Scene* second = OpenPickScene("second.scene", {"b"});
    Box(first, "a", Vector3(0.0f, 0.0f, 20.0f));
    Box(second, "b", Vector3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, true, nullptr)), "b");
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, true, first)), "a");
    EXPECT_EQ(NameOf(Selectable::FindAtScreenPoint(0.5f, 0.5f, true, first)), "a");
    Selectable::ScreenHits hits;
    Selectable::CollectAtScreenPoint(hits, 0.5f, 0.5f, true, second);
    EXPECT_EQ(Names(hits), "b");

    // A viewport 100 pixels in from the left and 50 down: window pixels are taken, so the
    // centre moves by the offset; the screen family is unchanged.
    CameraDisplay::SetViewportOffset(Vector2(100.0f, 50.0f));
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(740, 410, true, nullptr)), "b");
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, true, nullptr)), "none");
    EXPECT_EQ(NameOf(Selectable::FindAtScreenPoint(0.5f, 0.5f, true, nullptr)), "b");
}

TEST_F(SelectablePickingTest, TheCamerasOwnAgentAndTheSingleBoxTests) {
    Scene* scene = OpenPickScene("own.scene", {"box"});
    Agent* eye = EyeOf(scene);
    // The camera agent's box lies in front of it, nearer than the other.
    AddSelectable(eye, Vector3(-1.0f, -1.0f, 4.0f), Vector3(1.0f, 1.0f, 5.0f));
    Agent* box = Box(scene, "box", Vector3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, false, nullptr)), "box");
    EXPECT_EQ(NameOf(Selectable::FindAtScreenPoint(0.5f, 0.5f, false, nullptr)), "box");

    Selectable* selectable = Selectable::Of(box);
    struct Case {
        const char* mLabel;
        Vector3 mPosition;
        bool mbInput;
        bool mPixel;
        bool mScreen;
    };
    const Case cases[] = {
        {"ahead", {0, 0, 10}, true, true, true},
        {"input disabled: the single-box tests still answer", {0, 0, 10}, false, true, true},
        {"round the camera", {0, 0, 0.2f}, true, false, true},
        {"700 ahead: only the pixel reaches", {0, 0, 700}, true, true, false},
        {"beside the ray", {0, 3, 10}, true, false, false},
    };
    for (const Case& c : cases) {
        box->mpNode->SetWorldPosition(c.mPosition, true);
        scene->SetInputEnabled(c.mbInput);
        EXPECT_EQ(selectable->IsPixelOver(640, 360), c.mPixel) << c.mLabel;
        EXPECT_EQ(selectable->IsScreenPointOver(0.5f, 0.5f), c.mScreen) << c.mLabel;
    }
}

// A second scene's camera turned half round: its box behind the first camera lies straight
// ahead of its own camera, so the centre of the screen finds it too.
TEST_F(SelectablePickingTest, EachCandidateIsTestedWithItsOwnViewCamera) {
    Scene* ahead = OpenPickScene("ahead.scene", {"front"});
    Scene* behind = OpenPickScene("behind.scene", {"back"}, 5);
    Box(ahead, "front", Vector3(0.0f, 0.0f, 10.0f));
    Box(behind, "back", Vector3(0.0f, 0.0f, -20.0f));
    Quaternion half;
    half.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 3.14159265f);
    EyeOf(behind)->mpNode->SetWorldTransform(Transform(half, Vector3(0.0f, 0.0f, 0.0f)), true);
    NextFrame();
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, true, nullptr)), "back");
    EXPECT_EQ(NameOf(Selectable::FindAtScreenPoint(0.5f, 0.5f, true, nullptr)), "back");
    Selectable::ScreenHits hits;
    Selectable::CollectAtScreenPoint(hits, 0.5f, 0.5f, true, nullptr);
    EXPECT_EQ(Names(hits), "front back");
    behind->SetInputEnabled(false);
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, true, nullptr)), "front");
}

// An agent whose scene has no active camera and no camera of its own is never a candidate.
TEST_F(SelectablePickingTest, WithoutAViewCameraNothingIsPicked) {
    Scene* scene = MakeSceneWith("blind.scene", {{"box", picking_test::kSelectableSlot}});
    Agent* box = Box(scene, "box", Vector3(0.0f, 0.0f, 10.0f));
    ASSERT_EQ(box->GetViewCamera(), nullptr);
    EXPECT_EQ(NameOf(Selectable::FindAtPixel(640, 360, true, nullptr)), "none");
    EXPECT_EQ(NameOf(Selectable::FindAtScreenPoint(0.5f, 0.5f, true, nullptr)), "none");
    EXPECT_FALSE(Selectable::Of(box)->IsPixelOver(640, 360));
    EXPECT_FALSE(Selectable::Of(box)->IsScreenPointOver(0.5f, 0.5f));
    EXPECT_FALSE(Selectable::IsOccluded(box)) << "no line of sight";
}

struct OcclusionCase {
    const char* mLabel;
    Vector3 mFrontPosition;
    Vector3 mFrontHalf;
    bool mbFrontGameSelectable;
    bool mbFrontElsewhere; // the front box in another scene
    bool mbBackHidden;
    bool mOccluded;
};

TEST_F(SelectablePickingTest, OcclusionByANearerGameSelectableOutline) {
    const OcclusionCase cases[] = {
        {"wholly inside a nearer outline", {0, 0, 10}, {1, 1, 1}, true, false, false, true},
        {"one side sticks out", {0.4f, 0, 10}, {0.6f, 0.6f, 0.5f}, true, false, false, false},
        {"the larger outline is farther", {0, 0, 40}, {6, 6, 1}, true, false, false, false},
        {"the nearer box is not game-selectable", {0, 0, 10}, {1, 1, 1}, false, false, false, false},
        {"the nearer box is in another scene", {0, 0, 10}, {1, 1, 1}, true, true, false, false},
        {"a hidden agent", {0, 0, 10}, {0.1f, 0.1f, 0.1f}, true, false, true, true},
    };
    int number = 0;
    for (const OcclusionCase& c : cases) {
        ++number;
        Scene* scene = OpenPickScene("occ" + std::to_string(number) + ".scene", {"back", "front"});
        Scene* other = OpenPickScene("other" + std::to_string(number) + ".scene", {"front2"});
        Agent* back = Box(scene, "back", Vector3(0.0f, 0.0f, 20.0f));
        Agent* front = c.mbFrontElsewhere
                           ? Box(other, "front2", c.mFrontPosition, -c.mFrontHalf, c.mFrontHalf)
                           : Box(scene, "front", c.mFrontPosition, -c.mFrontHalf, c.mFrontHalf);
        if (!c.mbFrontElsewhere) {
            Box(other, "front2", Vector3(0.0f, 50.0f, 10.0f));
        } else {
            Box(scene, "front", Vector3(0.0f, 50.0f, 10.0f));
        }
        SetKey(front, Selectable::kGameSelectableKey, c.mbFrontGameSelectable);
        back->mbHidden = c.mbBackHidden;
        NextFrame();
        EXPECT_EQ(Selectable::IsOccluded(back), c.mOccluded) << c.mLabel;
        Scene::CloseAll();
    }
    // An agent without a selectable is not occluded.
    Scene* scene = OpenPickScene("plain.scene", {});
    EXPECT_FALSE(Selectable::IsOccluded(EyeOf(scene)));
    EXPECT_FALSE(Selectable::IsOccluded(nullptr));
}

TEST(SelectablePolygonTest, PointInPolygonByTheEvenOddRule) {
    // A closed square and an L shape (first point repeated at the end).
    const Vector3 square[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}};
    const Vector3 shape[] = {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}, {0, 0, 0}};
    struct Case {
        const Vector3* mPolygon;
        int32_t mCount;
        Vector3 mPoint;
        bool mInside;
    };
    const Case cases[] = {
        {square, 5, {1, 1, 0}, true},      {square, 5, {3, 1, 0}, false},  {square, 5, {1, -0.5f, 0}, false},
        {square, 4, {1, 1, 0}, true},      {shape, 7, {2, 0.5f, 0}, true}, {shape, 7, {2, 2, 0}, false},
        {shape, 7, {0.5f, 2.5f, 0}, true}, {square, 0, {1, 1, 0}, false},  {square, -1, {1, 1, 0}, false},
        {square, 1, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Selectable::PointInPolygon(c.mCount, c.mPolygon, c.mPoint), c.mInside)
            << c.mCount << " points, (" << c.mPoint.x << ", " << c.mPoint.y << ")";
    }
}

} // namespace selectable_picking_test
