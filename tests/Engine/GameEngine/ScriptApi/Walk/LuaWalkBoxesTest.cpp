// The walk-box script functions through Lua: switching triangles and the area around an agent,
// validating positions, the nearest position, moving a vertex, the click position's misses,
// the click position under the cursor, and a scene's walk boxes set by script and bound by its
// scene agent.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Walk/WalkBoxGround.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Input/Cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lua_walk_boxes_test {
namespace {

class LuaWalkBoxesTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterWalkTypes();
        // The unit square at height 0 (triangles 0, 1) and the same square at height 2 (2, 3).
        mpBoxes = new WalkBoxes;
        mpBoxes->AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false);
        mpBoxes->AddTri({1, 0, 1}, {1, 0, 0}, {0, 0, 1}, false);
        mpBoxes->AddTri({0, 2, 0}, {0, 2, 1}, {1, 2, 0}, false);
        mpBoxes->AddTri({1, 2, 1}, {1, 2, 0}, {0, 2, 1}, false);
        CacheLoaded("floor.wbox", mpBoxes);
    }

    uint32_t Flags(int32_t tri) const { return mpBoxes->mTris[tri].mFlags.mFlags; }
    bool Disabled(int32_t tri) const { return (Flags(tri) & WalkBoxes::eTriFlag_Disabled) != 0; }

    WalkBoxes* mpBoxes = nullptr;
};

TEST_F(LuaWalkBoxesTest, DisableTriAndEnableAll) {
    struct Case {
        const char* mCode;
        bool mDisabled[4];
    };
    const Case cases[] = {
        {"WalkBoxesDisableTri('floor.wbox', 1)", {false, true, false, false}},
        {"WalkBoxesDisableTri('floor.wbox', 1, false)", {false, false, false, false}},
        {"WalkBoxesDisableTri('floor.wbox', 2.9, true)", {false, false, true, false}},
        {"WalkBoxesDisableTri('floor.wbox', 4)", {false, false, true, false}},
        {"WalkBoxesDisableTri('floor.wbox', -1)", {false, false, true, false}},
        {"WalkBoxesDisableTri('missing.wbox', 0)", {false, false, true, false}},
        {"WalkBoxesDisableTri('floor.wbox', -0.5)", {true, false, true, false}},
    };
    for (const Case& test : cases) {
        Call(test.mCode);
        for (int32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(Disabled(t), test.mDisabled[t]) << test.mCode << " triangle " << t;
        }
    }
    mpBoxes->mTris[3].mFlags.mFlags |= WalkBoxes::eTriFlag_Degenerate;
    Call("WalkBoxesEnableAll('floor.wbox')");
    for (int32_t t = 0; t < 4; ++t) {
        EXPECT_FALSE(Disabled(t));
    }
    EXPECT_NE(Flags(3) & WalkBoxes::eTriFlag_Degenerate, 0u) << "0x40 stays";
}

TEST_F(LuaWalkBoxesTest, ValidatePositionAndNearestPosition) {
    EXPECT_EQ(Call("return WalkBoxesValidatePosition('floor.wbox', Vec(0.2, 0.5, 0.2))"), "boolean:true");
    EXPECT_EQ(Call("return WalkBoxesValidatePosition('floor.wbox', Vec(3, 0, 3))"), "boolean:false");
    EXPECT_EQ(Call("return WalkBoxesValidatePosition('missing.wbox', Vec(0.2, 0, 0.2))"), "boolean:false");
    // The lower floor disabled: the enabled upper one overlapping it in plan is found.
    Call("WalkBoxesDisableTri('floor.wbox', 0)");
    EXPECT_EQ(Call("return WalkBoxesValidatePosition('floor.wbox', Vec(0.2, 0.5, 0.2))"), "boolean:true");
    Call("WalkBoxesDisableTri('floor.wbox', 2)");
    EXPECT_EQ(Call("return WalkBoxesValidatePosition('floor.wbox', Vec(0.2, 0.5, 0.2))"), "boolean:false");
    Call("WalkBoxesEnableAll('floor.wbox')");

    // Off both floors: a later floor's point replaces the best when it is nearer to that
    // floor's own vertical projection than the best is.
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(2, 0.1, 0.5), 0.1, 'floor.wbox'))"),
              "string:0.9 2 0.5");
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 1.5, 0.5), 0, 'floor.wbox', 1))"),
              "string:0.5 2 0.5")
        << "cast down from 2.5 onto the upper floor";
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 0, 0.5)))"), "string:0 0 0") << "one argument";
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 0, 0.5), 0.1))"), "string:0 0 0")
        << "no visible scene";
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 0, 0.5), 0.1, 'missing.wbox'))"),
              "string:0 0 0");

    // Every triangle disabled: nothing is found, and the script gets (0, 0, 0), not the position
    // (with and without a height offset); the engine's own query still leaves the position.
    for (int32_t t = 0; t < 4; ++t) {
        Call(("WalkBoxesDisableTri('floor.wbox', " + std::to_string(t) + ")").c_str());
    }
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 0.5, 0.5), 0.1, 'floor.wbox'))"),
              "string:0 0 0");
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(3, 1, 3), 0.1, 'floor.wbox'))"), "string:0 0 0");
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 1.5, 0.5), 0, 'floor.wbox', 1))"),
              "string:0 0 0");
    Vector3 left;
    bool candidate = true;
    EXPECT_FALSE(
        mpBoxes->GetPosOnWalkBoxes({3, 1, 3}, 0.1f, &left, false, WalkBoxes::kNoHeightLimit, &candidate));
    EXPECT_EQ(left, (Vector3{3, 1, 3}));
    EXPECT_FALSE(candidate);
    // One floor enabled again: a point off it is the nearest point, an offered candidate.
    Call("WalkBoxesDisableTri('floor.wbox', 0, false)");
    EXPECT_FALSE(
        mpBoxes->GetPosOnWalkBoxes({3, 1, 3}, 0.0f, &left, false, WalkBoxes::kNoHeightLimit, &candidate));
    EXPECT_TRUE(candidate);
    EXPECT_NE(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(3, 1, 3), 0, 'floor.wbox'))"), "string:0 0 0");
    Call("WalkBoxesEnableAll('floor.wbox')");

    Call("WalkBoxesSetVertexPos('floor.wbox', 0, Vec(-1, 0, -1)) WalkBoxesSetVertexPos('floor.wbox', 99, "
         "Vec(5, 5, 5))");
    EXPECT_EQ(mpBoxes->mVerts[0].mPos, (Vector3{-1, 0, -1}));
    EXPECT_EQ(mpBoxes->mVerts.GetSize(), 8);

    // A position that is not finite is refused like a bad index: the vertex keeps its place
    // and the function answers nothing, so the path search never meets a vertex that is not a
    // number.
    const char* const refused[] = {"Vec(0/0, 0, 0)", "Vec(0, 0/0, 0)", "Vec(0, 0, 0/0)",
                                   "Vec(math.huge, 0, 0)", "Vec(0, -math.huge, 0)"};
    for (const char* position : refused) {
        EXPECT_EQ(Call(std::string("return WalkBoxesSetVertexPos('floor.wbox', 0, ") + position + ")"), "")
            << position;
        EXPECT_EQ(mpBoxes->mVerts[0].mPos, (Vector3{-1, 0, -1})) << position;
    }
}

TEST_F(LuaWalkBoxesTest, AreasAroundAnAgentAndTheScenesWalkBoxes) {
    // The scene agent inherits the scene module's file, so its keys reach the scene.
    AgentModuleRegistry::Initialize();
    const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Scene);
    if (!module.IsLoaded()) {
        HandleObjectCache::SetCachedObject(
            Symbol(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Scene)), new PropertySet,
            GetMetaClassDescription<PropertySet>());
    }
    Scene* scene = MakeScene("room.scene");
    scene->AddAgent(String("room.scene"), module);
    scene->AddAgent(String("crate"), mClass);
    Scene::RequestAdd(AddressOf("room.scene"), String(), 1000, true, false, false);
    Frame();
    ASSERT_EQ(Call("return AgentExists('crate')"), "boolean:true");

    Call("SceneSetWalkBoxes('room', 'missing.wbox')");
    EXPECT_TRUE(scene->GetWalkBoxes().IsEmpty()) << "walk boxes that cannot load change nothing";
    Call("SceneSetWalkBoxes('room', 'floor.wbox')");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scene->GetWalkBoxes().GetObject(), mpBoxes);
    EXPECT_EQ(Call("return F(WalkBoxesPosOnWalkBoxes(Vec(0.5, 0.5, 0.5), 0))"), "string:0.5 0 0.5")
        << "the bottom visible scene's walk boxes";
    EXPECT_EQ(Call("return WalkBoxesGetClickPos('floor.wbox', 'room')"), "nil:") << "no camera in the scene";

    // Footsteps take the material of the triangle under the agent from the scene's walk boxes.
    mpBoxes->mTris[0].mFootstepMaterial.mVal = 18;
    EXPECT_EQ(WalkBoxGround::GetMaterial(scene, {0.2f, 0.05f, 0.2f}), 18);
    EXPECT_EQ(WalkBoxGround::GetMaterial(scene, {0.8f, 0, 0.8f}), 1);
    EXPECT_EQ(WalkBoxGround::GetMaterial(scene, {5, 0, 5}), 1) << "off the walk boxes";
    EXPECT_EQ(WalkBoxGround::GetMaterial(nullptr, {0.2f, 0, 0.2f}), 1);
    EXPECT_EQ(Call("return WalkBoxesGetClickPos('missing.wbox')"), "nil:");

    // The crate's selectable box is (0, -0.1, 0)-(0.1, 0.1, 0.1) at (0.3, 0, 0.3): inside the
    // lower floor's first triangle; the others only with a margin.
    Agent* crate = Agent::Find(Symbol("crate"), scene, false);
    ASSERT_NE(crate, nullptr);
    Selectable* selectable = crate->mpNode->GetObjData<Selectable>(Symbol(), true);
    ASSERT_NE(selectable, nullptr);
    selectable->SetBoxMin({0, -0.1f, 0});
    selectable->SetBoxMax({0.1f, 0.1f, 0.1f});
    crate->mpNode->SetWorldPosition({0.3f, 0, 0.3f}, true);
    Call("WalkBoxesDisableAreaAroundAgent('floor.wbox', 'crate')");
    EXPECT_TRUE(Disabled(0));
    EXPECT_FALSE(Disabled(1));
    EXPECT_FALSE(Disabled(2));
    Call("WalkBoxesEnableAreaAroundAgent('floor.wbox', 'crate')");
    EXPECT_FALSE(Disabled(0));
    Call("WalkBoxesDisableAreaAroundAgent('floor.wbox', 'crate', 2)");
    for (int32_t t = 0; t < 4; ++t) {
        EXPECT_TRUE(Disabled(t)) << "a margin of 2 reaches the upper floor " << t;
    }
    // A number given as text is that margin on every axis too.
    Call("WalkBoxesEnableAll('floor.wbox') WalkBoxesDisableAreaAroundAgent('floor.wbox', 'crate', '2')");
    for (int32_t t = 0; t < 4; ++t) {
        EXPECT_TRUE(Disabled(t)) << "a margin of '2' reaches the upper floor " << t;
    }
    // A vector, as a value or in its text form, gives one margin per axis.
    for (const char* margin : {"Vec(0, 0, 0.6)", "'0,0,0.6'"}) {
        Call(std::string("WalkBoxesEnableAll('floor.wbox') WalkBoxesDisableAreaAroundAgent('floor.wbox', "
                         "'crate', ") +
             margin + ")");
        EXPECT_TRUE(Disabled(0)) << margin;
        EXPECT_TRUE(Disabled(1)) << margin << ": 0.6 along z reaches across the diagonal";
        EXPECT_FALSE(Disabled(2)) << margin;
    }
}

// The click position through Lua: a camera at the origin looking along +z (60 degrees, 1280 x
// 720) over a square one unit below between z 2 and 3; the cursor at pixel (640, 707) is 347
// pixels below the centre, so its ray drops 1 in 869.1 / 347 = 2.505 and meets the floor at
// z 2.5046. With a scene argument the scene's walk boxes are used, not the named ones.
TEST_F(LuaWalkBoxesTest, TheClickPositionUnderTheCursor) {
    auto* click = new WalkBoxes;
    click->AddTri({-0.5f, -1, 2}, {-0.5f, -1, 3}, {0.5f, -1, 2}, false);
    click->AddTri({0.5f, -1, 3}, {0.5f, -1, 2}, {-0.5f, -1, 3}, false);
    const Handle<WalkBoxes> hClick(CacheLoaded("click.wbox", click));
    CameraDisplay::SetViewportSize(1280, 720);
    CameraDisplay::SetGameWindowPresent(true);
    auto camera = std::make_unique<Camera>();
    camera->SetFieldOfView(60.0f);
    camera->SetNearClip(0.01f);
    camera->SetFarClip(200.0f);
    camera->SetAspectRatio(1280.0f / 720.0f);
    Scene* scene = OpenScene("view.scene", {});
    scene->PushCamera(camera.get());
    ASSERT_EQ(scene->GetActiveCamera(), camera.get());
    Cursor::Initialize();
    Cursor::SetPosition(0, InputPoint{640, 707});

    EXPECT_EQ(Call("return F(WalkBoxesGetClickPos('click.wbox'))"), "string:0 -1 2.5")
        << "the named boxes under the bottom visible scene's camera";
    EXPECT_EQ(Call("return F(WalkBoxesGetClickPos('missing.wbox', 'view'))"), "string:nil")
        << "the scene has no walk boxes yet";
    scene->SetWalkBoxes(hClick);
    EXPECT_EQ(Call("return F(WalkBoxesGetClickPos('floor.wbox', 'view'))"), "string:0 -1 2.5")
        << "the scene's walk boxes, not the named ones";
    // A viewport of another size moves the same cursor to another place on the screen.
    CameraDisplay::SetViewportSize(1280, 1414);
    EXPECT_EQ(Call("return F(WalkBoxesGetClickPos('click.wbox'))"), "string:0 -1 3")
        << "the cursor now at the centre: a level ray falls back to the far edge";

    scene->PopCamera(camera.get());
    Cursor::DestroyAll();
    CameraDisplay::Reset();
}

} // namespace
} // namespace lua_walk_boxes_test
