// The picking, volume, screen-projection and view-ray functions from scripts at 1280 x 720,
// over scenes built in process (see PickingTestSupport.h for the camera and the cube's size on
// the screen): render priority beating distance, a camera inside boxes, input disabled, 500
// against 10000 units of reach, occlusion, volumes of turned boxes, placing at and below the
// near clip, the outline distance and area, the cursor's rays, and missing agents throughout.
#include "Engine/GameEngine/Scene/PickingTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Input/Cursor.h"
#include "Input/InputHooks.h"

#include <cmath>
#include <string>

namespace lua_agent_picking_test {

using picking_test::CubeHalfHeight;
using picking_test::CubeHalfWidth;
using picking_test::PickingFixture;

class LuaAgentPickingTest : public PickingFixture {
protected:
    void SetUp() override {
        PickingFixture::SetUp();
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        Cursor::Initialize();
        SetCursor(640, 360);
        lua_register(mpState, "Vec", &MakeVector);
        // R: three decimals; F(v): a vector as "x y z"; N(a): an agent's name.
        Call("function R(a) a = math.floor(a * 1000 + 0.5) / 1000 if a == 0 then a = 0 end return a end "
             "function F(v) if v == nil then return 'nil' end "
             "return string.format('%g %g %g', R(v.x), R(v.y), R(v.z)) end "
             "function N(a) if a == nil then return 'nil' end return AgentGetName(a) end "
             "C = {x = 0.5, y = 0.5}");
    }
    void TearDown() override {
        Cursor::DestroyAll();
        SetInputWindowHooks(InputWindowHooks());
        PickingFixture::TearDown();
    }
    // Vec(x, y, z): a vector value.
    static int MakeVector(lua_State* state) {
        const Vector3 vector(static_cast<float>(lua_tonumber(state, 1)),
                             static_cast<float>(lua_tonumber(state, 2)),
                             static_cast<float>(lua_tonumber(state, 3)));
        lua_settop(state, 0);
        return ScriptManager::PushVector3(state, vector);
    }
    // Cursor 0 at a viewport pixel.
    static void SetCursor(int32_t x, int32_t y) { Cursor::GetFirst()->SetPositionNoMove({x, y}); }
    std::string Call(const std::string& code) { return script_api_test::CallText(mpState, code); }

    lua_State* mpState = nullptr;
};

TEST_F(LuaAgentPickingTest, PickingPriorityInputReachAndACameraInsideBoxes) {
    Scene* low = OpenPickScene("low.scene", {"near"}, 0);
    Scene* high = OpenPickScene("high.scene", {"far"}, 10);
    Box(low, "near", Vector3(0.0f, 0.0f, 10.0f));
    Box(high, "far", Vector3(0.0f, 0.0f, 30.0f));
    NextFrame();
    // The scene of priority 10 wins though its agent is farther; every family agrees.
    EXPECT_EQ(Call("return N(AgentAtLogicalScreenPos(C)), N(AgentAtScreenPos(C)), N(AgentAtCursorPos())"),
              "string:far | string:far | string:far");
    EXPECT_EQ(Call("local all = AgentsAtLogicalScreenPos(C) return #all, N(all[1]), N(all[2])"),
              "number:2 | string:near | string:far")
        << "every hit, nearest first, whatever the priority";
    EXPECT_EQ(Call("return N(AgentAtLogicalScreenPos(C, true, 'low.scene')), N(AgentAtScreenPos(C, true, "
                   "'low.scene')), AgentsAtLogicalScreenPos({x = 0.1, y = 0.1})"),
              "string:near | string:near | nil:");
    EXPECT_EQ(Call("local a, b, c = AgentAtCursorPos(1, 'x') return a, b, N(c)"),
              "number:1 | string:x | string:far")
        << "arguments stay before the result";
    EXPECT_EQ(
        Call(
            "return AgentIsUnderCursor('near'), AgentIsUnderCursor('far'), IsAgentAtLogicalScreenPos('near', "
            "C), IsAgentAtLogicalScreenPos('far', {x = 0.9, y = 0.5})"),
        "boolean:true | boolean:true | boolean:true | boolean:false");

    // Not game-selectable: skipped unless the flag is false, and a given nil is false too.
    Selectable* farBox = Find("far", high)->mpNode->GetObjData<Selectable>(Symbol(), false);
    ASSERT_NE(farBox, nullptr);
    farBox->SetGameSelectable(false);
    EXPECT_EQ(Call("return N(AgentAtLogicalScreenPos(C)), N(AgentAtLogicalScreenPos(C, false)), "
                   "N(AgentAtLogicalScreenPos(C, nil)), N(AgentAtScreenPos(C)), N(AgentAtScreenPos(C, nil)), "
                   "#AgentsAtLogicalScreenPos(C), #AgentsAtLogicalScreenPos(C, nil, 'high.scene')"),
              "string:near | string:far | string:far | string:near | string:far | number:1 | number:1");
    farBox->SetGameSelectable(true);

    // Input disabled: never picked, but the single-agent test still answers.
    high->SetInputEnabled(false);
    EXPECT_EQ(
        Call("return N(AgentAtLogicalScreenPos(C)), N(AgentAtScreenPos(C)), IsAgentAtLogicalScreenPos('far', "
             "C), #AgentsAtLogicalScreenPos(C)"),
        "string:near | string:near | boolean:true | number:1");

    // 700 units ahead: the pixel ray (10000) reaches, the logical one (depth 500) does not.
    Box(low, "near", Vector3(0.0f, 0.0f, 700.0f));
    EXPECT_EQ(
        Call("return N(AgentAtScreenPos(C)), N(AgentAtCursorPos()), N(AgentAtLogicalScreenPos(C)), "
             "AgentsAtLogicalScreenPos(C), AgentIsUnderCursor('near'), IsAgentAtLogicalScreenPos('near', C)"),
        "string:near | string:near | string:nil | nil: | boolean:true | boolean:false");

    // The camera inside both boxes: every pick hits both at distance 0, so the listing keeps only
    // the first listed (the newer, "far"), and the single picks take the higher priority's ("far",
    // or "near" alone in its scene). Only the test under the cursor leaves such a box out.
    high->SetInputEnabled(true);
    const Vector3 big(5.0f, 5.0f, 5.0f);
    Box(low, "near", Vector3(0.0f, 0.0f, 0.0f), -big, big);
    Box(high, "far", Vector3(0.0f, 0.0f, 1.0f), -big, big);
    EXPECT_EQ(Call("local all = AgentsAtLogicalScreenPos(C) return #all, N(all[1]), N(AgentAtCursorPos()), "
                   "N(AgentAtScreenPos(C)), N(AgentAtScreenPos(C, true, 'low.scene')), "
                   "AgentIsUnderCursor('near'), IsAgentAtLogicalScreenPos('near', C)"),
              "number:1 | string:far | string:far | string:far | string:near | boolean:false | boolean:true");
    // The cursor's own query picks as AgentAtCursorPos does.
    EXPECT_EQ(Call("return N(CursorGetAgent(0)), N(CursorGetAgent())"), "string:far | string:far");

    // A position that is not a number finds nothing.
    EXPECT_EQ(Call("local nan = {x = 0/0, y = 0.5} return N(AgentAtLogicalScreenPos(nan)), "
                   "AgentsAtLogicalScreenPos(nan), IsAgentAtLogicalScreenPos('far', nan)"),
              "string:nil | nil: | boolean:false");

    // Missing agents, a missing scene filter and no game window.
    EXPECT_EQ(
        Call("return AgentIsUnderCursor('nobody'), IsAgentAtLogicalScreenPos('nobody', C), "
             "AgentSelectionIsOccluded('nobody'), N(AgentAtLogicalScreenPos(C, true, 'nowhere.scene'))"),
        "boolean:false | boolean:false | boolean:false | string:far");
    CameraDisplay::SetGameWindowPresent(false);
    EXPECT_EQ(Call("return AgentAtScreenPos(C), N(AgentAtCursorPos()), N(CursorGetAgent(0))"),
              "nil: | string:nil | string:nil");
}

TEST_F(LuaAgentPickingTest, VolumesCornersCentresAndOcclusion) {
    Scene* scene = OpenPickScene("vol.scene", {"slab", "plate", "pole", "apart"});
    Box(scene, "slab", Vector3(0.0f, 0.0f, 10.0f), Vector3(-2.0f, -2.0f, -0.5f), Vector3(2.0f, 2.0f, 0.5f));
    // A plate turned an eighth of a turn about +Y: its carried extreme corners lie in the slab's
    // plane, but two of its other corners stand 1.98 out of it.
    Agent* plate = Box(scene, "plate", Vector3(0.0f, 0.0f, 10.0f), Vector3(-1.4f, -0.1f, -1.4f),
                       Vector3(1.4f, 0.1f, 1.4f));
    Quaternion eighth;
    eighth.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.78539816f);
    plate->mpNode->SetWorldTransform(Transform(eighth, Vector3(0.0f, 0.0f, 10.0f)), true);
    Agent* pole =
        Box(scene, "pole", Vector3(1.0f, 0.0f, 10.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 4.0f, 6.0f));
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
    pole->mpNode->SetWorldTransform(Transform(quarter, Vector3(1.0f, 0.0f, 10.0f)), true);
    Box(scene, "apart", Vector3(10.0f, 0.0f, 10.0f));
    NextFrame();

    EXPECT_EQ(
        Call("return AgentCollide('slab', 'plate'), AgentCollide('slab', 'apart'), AgentCollide('slab', "
             "'nobody'), AgentCollide('slab', '" +
             EyeName("vol.scene") + "')"),
        "boolean:true | boolean:false | boolean:false | boolean:false");
    EXPECT_EQ(Call("return AgentContaining('slab', 'plate'), AgentContaining('plate', 'slab'), "
                   "AgentContaining('apart', 'apart'), AgentContaining('nobody', 'slab')"),
              "boolean:false | boolean:false | boolean:true | boolean:false");
    EXPECT_EQ(
        Call("return AgentContainingPos('slab', Vec(2, 0, 10)), AgentContainingPos('slab', Vec(0, 0, 10.6)), "
             "AgentContainingPos('nobody', Vec(0, 0, 10))"),
        "boolean:true | boolean:false | boolean:false");

    // The pole's box (0, 0, 0)-(2, 4, 6) turned a quarter about +Y, at (1, 0, 10): its centre
    // (1, 2, 3) goes to (3, 2, -1) in the world, plus the position.
    EXPECT_EQ(Call("return F(AgentGetSelectionCenter('pole')), F(AgentGetSelectionCenter('pole', true)), "
                   "F(AgentGetSelectionCenter('pole', true, 1)), F(AgentGetSelectionCenter('nobody'))"),
              "string:1 2 3 | string:4 2 9 | string:1 2 3 | string:nil");
    EXPECT_EQ(
        Call("return F(AgentGetCorner('pole', 0)), F(AgentGetCorner('pole', 7)), F(AgentGetCorner('pole', "
             "5.9)), F(AgentGetCorner('nobody', 1))"),
        "string:2 4 6 | string:0 0 0 | string:0 4 0 | string:0 0 0");

    EXPECT_EQ(Call("return AgentIsOnScreen('slab'), AgentIsOnScreen('" + EyeName("vol.scene") +
                   "'), AgentIsOnScreen('nobody')"),
              "boolean:true | boolean:false | boolean:false");
    Box(scene, "apart", Vector3(0.0f, 0.0f, -10.0f));
    EXPECT_EQ(Call("return AgentIsOnScreen('apart')"), "boolean:false") << "behind the camera";

    // The plate lies behind the nearer, larger slab's outline.
    EXPECT_EQ(Call("return AgentSelectionIsOccluded('plate'), AgentSelectionIsOccluded('slab'), "
                   "AgentSelectionIsOccluded('" +
                   EyeName("vol.scene") + "')"),
              "boolean:false | boolean:false | boolean:false")
        << "the turned plate's outline reaches past the slab's";
    Box(scene, "plate", Vector3(0.0f, 0.0f, 20.0f), Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    NextFrame();
    EXPECT_EQ(Call("return AgentSelectionIsOccluded('plate')"), "boolean:true");
    plate->mbHidden = true;
    Box(scene, "plate", Vector3(0.0f, 0.0f, 5.0f));
    NextFrame();
    EXPECT_EQ(Call("return AgentSelectionIsOccluded('plate')"), "boolean:true") << "a hidden agent";
}

TEST_F(LuaAgentPickingTest, ScreenPositionsPlacingAndThePixelScale) {
    Scene* scene = OpenPickScene("proj.scene", {"box"});
    Box(scene, "box", Vector3(0.0f, 0.0f, 10.0f));
    const std::string eye = "'" + EyeName("proj.scene") + "'";
    EXPECT_EQ(Call("return F(AgentGetScreenPos('box')), F(AgentGetLogicalScreenPos('box', " + eye +
                   ")), F(AgentGetSelectionScreenPos('box')), F(AgentGetScreenPos('nobody'))"),
              "string:0.5 0.5 10 | string:0.5 0.5 10 | string:0.5 0.5 10 | string:nil");
    EXPECT_EQ(Call("return F(AgentGetLogicalScreenPos('box', 'box')), F(AgentGetLogicalScreenPos('box')), "
                   "N(AgentGetCamera('box')) == " +
                   eye + ", N(AgentGetCamera('nobody'))"),
              "string:0 0 0 | string:0.5 0.5 10 | boolean:true | string:nil");
    // tan(60 pi / 240 x 16 / 9 x 0.5) x 10 x 0.2 = 2 tan(40 degrees).
    EXPECT_EQ(Call("return R(AgentGetPixelScale('box')), AgentGetPixelScale('nobody')"),
              "number:1.678 | number:1");

    struct Case {
        const char* mCall;
        const char* mWhere; // the box's world position afterwards
    };
    // A quarter of the screen right of the centre at depth d is world x = -d tan(22.5) 320 / 360.
    const Case cases[] = {
        {"AgentSetWorldPosFromLogicalScreenPos('box', C, 20)", "0 0 20"},
        {"AgentSetWorldPosFromLogicalScreenPos('box', C, 0.0005)", "0 0 20"},
        {"AgentSetWorldPosFromLogicalScreenPos('box', {x = 0.75, y = 0.5})", "-7.364 0 20"},
        {"AgentSetWorldPosFromLogicalScreenPos('box', C, 10, 'box')", "-7.364 0 20"},
        {"AgentSetWorldPosFromLogicalScreenPos('box', C, 10, " /* the camera agent */ "CAM)", "0 0 10"},
        {"AgentSetWorldPosFromScreenPos('box', C, 0.05)", "0 0 0.1"},
        {"AgentSetWorldPosFromScreenPos('box', C, 30)", "0 0 30"},
        // A depth that is not a number is not at least 0.001: the current depth.
        {"AgentSetWorldPosFromScreenPos('box', {x = 0.75, y = 0.5}, 0/0)", "-11.046 0 30"},
        {"AgentSetWorldPosFromLogicalScreenPos('box', C, 0/0)", "0 0 30"},
        {"AgentGetWorldPosFromScreenPos('box', C, 0.05)", "0 0 0.05"},
        {"AgentGetWorldPosFromScreenPos('box', {x = 0.75, y = 0.5}, 10)", "-3.682 0 10"},
        // A depth given as nil, or as a value that is no number, is no depth: the near clip,
        // as when none is passed; a depth of 0 is used as it is.
        {"AgentGetWorldPosFromScreenPos('box', C, 0)", "0 0 0"},
        {"AgentGetWorldPosFromScreenPos('box', C, 'deep')", "0 0 0.1"},
        {"AgentGetWorldPosFromScreenPos('box', C, 0) AgentGetWorldPosFromScreenPos('box', C, nil)",
         "0 0 0.1"},
        {"AgentGetWorldPosFromScreenPos('box', C, 0) AgentGetWorldPosFromScreenPos('box', C, {})", "0 0 0.1"},
        {"AgentGetWorldPosFromScreenPos('box', C)", "0 0 0.1"},
        {"AgentSetWorldPosFromScreenPos('nobody', C, 5) AgentSetWorldPosFromLogicalScreenPos(nil, C, 5)",
         "0 0 0.1"},
    };
    Call("CAM = " + eye);
    for (const Case& c : cases) {
        Call(c.mCall);
        EXPECT_EQ(Call("return F(AgentGetWorldPos('box'))"), std::string("string:") + c.mWhere) << c.mCall;
    }
    // Positions and depths that are not finite numbers leave the agent where it is.
    EXPECT_EQ(Call("AgentSetWorldPosFromScreenPos('box', {x = 0/0, y = 0.5}, 5) "
                   "AgentSetWorldPosFromLogicalScreenPos('box', C, 1/0) "
                   "return F(AgentGetWorldPosFromScreenPos('box', C, -1/0)), F(AgentGetWorldPos('box'))"),
              "string:nil | string:0 0 0.1");
    EXPECT_EQ(
        Call(
            "return F(AgentGetWorldPosFromScreenPos('box', C, 7)), F(AgentGetWorldPosFromScreenPos('nobody', "
            "C))"),
        "string:0 0 7 | string:nil");

    // The cursor at three quarters across: the point at the agent's depth; far outside the
    // viewport it is clamped to the edge.
    SetCursor(960, 360);
    EXPECT_EQ(Call("return F(AgentGetWorldPosFromCursorPos('box')), F(AgentGetWorldPos('box')), "
                   "F(AgentGetWorldPosFromCursorPos('nobody'))"),
              "string:-2.577 0 7 | string:0 0 7 | string:nil");
    SetCursor(5000, 360);
    Call("AgentSetWorldPosFromCursorPos('box')");
    EXPECT_EQ(Call("return F(AgentGetWorldPos('box'))"), "string:-5.155 0 7");
    CameraDisplay::SetGameWindowPresent(false);
    EXPECT_EQ(Call("return F(AgentGetWorldPosFromCursorPos('box')), F(AgentGetScreenPos('box')), "
                   "F(AgentGetLogicalScreenPos('box'))"),
              "string:0 0 0 | string:0 0 0 | string:1 0.5 7");
}

TEST_F(LuaAgentPickingTest, OutlineDistanceAndArea) {
    Scene* scene = OpenPickScene("outline.scene", {"box"});
    Box(scene, "box", Vector3(0.0f, 0.0f, 10.0f));
    NextFrame();
    const float w = CubeHalfWidth();
    const float h = CubeHalfHeight();
    struct Case {
        float mX;
        float mY;
        float mDistance;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f},
        {0.5f + w, 0.5f, 0.0f},
        {0.6f, 0.5f, 0.1f - w},
        {0.5f, 0.3f, 0.2f - h},
        {0.6f, 0.7f, std::hypot(0.1f - w, 0.2f - h)},
    };
    for (const Case& c : cases) {
        const std::string text = Call("return AgentDistanceToScreenPos('box', Vec(" + std::to_string(c.mX) +
                                      ", " + std::to_string(c.mY) + ", 99))");
        ASSERT_EQ(text.rfind("number:", 0), 0u) << text;
        EXPECT_NEAR(std::stod(text.substr(7)), c.mDistance, 1e-5) << c.mX << ", " << c.mY;
    }
    const std::string area = Call("return AgentScreenArea('box')");
    ASSERT_EQ(area.rfind("number:", 0), 0u) << area;
    EXPECT_NEAR(std::stod(area.substr(7)), 4.0 * w * h, 1e-6);

    const std::string eye = "'" + EyeName("outline.scene") + "'";
    EXPECT_EQ(Call("return AgentDistanceToScreenPos(" + eye +
                   ", C), AgentDistanceToScreenPos('nobody', C), "
                   "AgentScreenArea(" +
                   eye + "), AgentScreenArea('nobody')"),
              "number:inf | number:inf | number:0 | number:0");
    // Wholly behind the camera: nothing is projected. Across the camera plane: the cut edges
    // spread over the whole screen.
    Box(scene, "box", Vector3(0.0f, 0.0f, -10.0f));
    EXPECT_EQ(Call("return AgentDistanceToScreenPos('box', Vec(0.9, 0.9, 0))"), "number:0");
    Box(scene, "box", Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Call("return AgentDistanceToScreenPos('box', Vec(0.9, 0.9, 0))"), "number:0");
}

TEST_F(LuaAgentPickingTest, ViewRaysAndThePointOnAnAgent) {
    Scene* scene = OpenPickScene("rays.scene", {"box"});
    OpenPickScene("other.scene", {});
    Scene* blind = MakeSceneWith("blind.scene", {});
    ASSERT_NE(blind, nullptr);
    Box(scene, "box", Vector3(0.0f, 0.0f, 10.0f));
    // At the right edge the ray leans by atan(640 / (360 / tan(22.5))).
    EXPECT_EQ(
        Call(
            "return F(ScreenPosToWorldDir(C, 'rays.scene')), F(ScreenPosToWorldDir({x = 1.5, y = 0.5}, "
            "'rays.scene')), F(ScreenPosToWorldDir(C, 'blind.scene')), F(ScreenPosToWorldDir(C, 'nowhere'))"),
        "string:0 0 1 | string:-0.593 0 0.805 | string:0 0 0 | string:0 0 0");
    // A NaN fraction counts as 0: the ray through the left edge.
    EXPECT_EQ(Call("return F(ScreenPosToWorldDir({x = 0/0, y = 0.5}, 'rays.scene'))"),
              "string:0.593 0 0.805");
    EXPECT_EQ(Call("return F(CursorGet3DDirection('rays.scene')), F(CursorGet3DDirection('blind.scene')), "
                   "F(CursorGet3DOrigin('blind.scene'))"),
              "string:0 0 1 | string:0 0 0 | string:0 0 0");
    EyeOf(scene)->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 1.0f), true);
    EXPECT_EQ(Call("return F(CursorGet3DOrigin('rays.scene')), F(CursorGet3DOrigin('blind.scene', 1))"),
              "string:0 0 1 | " + Call("return F(CursorGet3DOrigin())"))
        << "a scene counts only as the only argument";

    struct Case {
        const char* mLabel;
        Vector3 mPosition;
        Vector3 mHalf;
        bool mbGameSelectable;
        const char* mPoint;
    };
    // The camera stands at (0, 0, 1).
    const Case cases[] = {
        {"the near face", {0, 0, 10}, {0.5f, 0.5f, 0.5f}, true, "0 0 9.5"},
        {"not game-selectable", {0, 0, 10}, {0.5f, 0.5f, 0.5f}, false, "0 0 0"},
        {"beside the ray", {3, 0, 10}, {0.5f, 0.5f, 0.5f}, true, "0 0 0"},
        {"the camera inside the box", {0, 0, 0}, {2, 2, 2}, true, "0 0 1"},
        {"the ray ends inside the box: where it enters", {0, 0, 9000}, {2000, 2000, 2000}, true, "0 0 7000"},
    };
    for (const Case& c : cases) {
        Agent* box = Box(scene, "box", c.mPosition, -c.mHalf, c.mHalf);
        SetKey(box, Selectable::kGameSelectableKey, c.mbGameSelectable);
        EXPECT_EQ(Call("return F(CursorGetPointOnAgent('box'))"), std::string("string:") + c.mPoint)
            << c.mLabel;
    }
    EXPECT_EQ(Call("return F(CursorGetPointOnAgent('nobody')), F(CursorGetPointOnAgent(" +
                   ("'" + EyeName("rays.scene")) + "'))"),
              "string:0 0 0 | string:0 0 0");

    // A viewport 100 pixels in and 50 down: cursor positions are the viewport's, and the pixel
    // picking takes window pixels; both find the box under the viewport's centre.
    InputWindowHooks hooks;
    hooks.viewportOffset = [] { return InputPoint{100, 50}; };
    SetInputWindowHooks(hooks);
    CameraDisplay::SetViewportOffset(Vector2(100.0f, 50.0f));
    SetCursor(640, 360);
    Box(scene, "box", Vector3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(
        Call("return F(CursorGetPointOnAgent('box')), N(AgentAtCursorPos()), AgentIsUnderCursor('box')"),
        "string:0 0 9.5 | string:box | boolean:true");

    // Every pick at a cursor starts from the cursor's own window pixel, its viewport position
    // plus the device's offset. With the cameras' copy of the offset set apart, the cursor at
    // viewport (540, 310) stands on window pixel (640, 360), which these cameras take as the
    // centre, where the box is.
    CameraDisplay::SetViewportOffset(Vector2());
    SetCursor(540, 310);
    EXPECT_EQ(Call("return N(AgentAtCursorPos()), AgentIsUnderCursor('box'), N(CursorGetAgent(0))"),
              "string:box | boolean:true | string:box");
}

} // namespace lua_agent_picking_test
