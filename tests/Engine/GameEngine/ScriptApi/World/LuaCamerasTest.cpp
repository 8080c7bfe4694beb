// The camera script functions: the base camera layer (activate, push, pop, the stack), the
// navigation camera's keys and settling, the field of view, screen conversions and the blend
// settings by argument count; the user-input switch behind the render preference's gate.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "Meta/Handles/HandleObjectCache.h"

#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace lua_cameras_test {

using camera_test::CameraSceneFixture;

// Runs short Lua chunks against an open scene and compares both the text of their results and the
// engine state they leave behind. Call is the one path into Lua: it turns returned values or an
// error into text and restores the Lua stack. OpenCameras gives a test its scene and must come
// before any script that names an agent or "cams". Property writes reach the navigation camera's
// own members only once pending callbacks have run, so tests process these before reading the
// members. The render skip count and the camera-input switch are engine-wide and are put back to
// fixed values for the next test.
class LuaCamerasTest : public CameraSceneFixture {
protected:
    // The base fixture comes first, then the script state, which Call needs. The skip count starts
    // at 0 because the tests compare it with exact numbers.
    void SetUp() override {
        CameraSceneFixture::SetUp();
        CameraDisplay::SetViewportSize(1280, 720);
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        GameEngine::SetRenderSkipFrames(0);
    }
    // Takes things down in the reverse order of set-up: scenes close while the script state still
    // exists, and the base fixture goes last.
    void TearDown() override {
        Scene::CloseAll();
        ScriptManager::Shutdown();
        GameEngine::SetRenderSkipFrames(0);
        CameraSceneFixture::TearDown();
    }
    // Compiles and runs one chunk in the shared state. A chunk that returns nothing gives an empty
    // text, while a compile or run error gives "ERROR:" and the message. A test that ignores the
    // result therefore does not notice a failing script and relies on its later checks. Globals
    // set by one call stay for the next.
    std::string Call(const std::string& code) {
        const int top = lua_gettop(mpState);
        if (luaL_loadstring(mpState, code.c_str()) != LUA_OK ||
            lua_pcall(mpState, 0, LUA_MULTRET, 0) != LUA_OK) {
            // The message is copied before the stack is cut back, as the characters belong to the
            // Lua value. An error value need not be a string, and building a std::string from the
            // null that lua_tostring then gives would be undefined.
            std::string message =
                std::string("ERROR:") + (lua_isstring(mpState, -1) ? lua_tostring(mpState, -1) : "");
            lua_settop(mpState, top);
            return message;
        }
        // Only the values above the old top are this chunk's results, so anything the caller had
        // on the stack is left out.
        std::string text = script_api_test::DescribeValues(mpState, top + 1, lua_gettop(mpState));
        lua_settop(mpState, top);
        return text;
    }
    // "cams.scene": cameras a, b, c, the navigation camera "nav" and the plain agent "hero".
    Scene* OpenCameras() {
        Scene* scene = MakeScene("cams.scene");
        for (const char* name : {"a", "b", "c"}) {
            scene->AddAgent(String(name), CameraModule());
        }
        scene->AddAgent(String("nav"), NavCamClass());
        scene->AddAgent(String("hero"), ClassSet("plain_class.prop", {}));
        // The agents are in the scene before it is requested, and the request is processed here,
        // so callers get a scene that scripts can already find.
        Scene::RequestAdd(AddressOf("cams.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        return scene;
    }
    // Reads the value stored in the agent's properties, not the NavCam member that follows it, so
    // a test can tell a missing write from a missing callback. Null means that the key is not
    // there with type T.
    template <typename T>
    const T* NavKey(Scene* scene, const Symbol& key) {
        return AgentOf(scene, "nav")->GetAgentProps()->GetKeyValue<T>(key, true);
    }

    // Belongs to ScriptManager: it is fetched after Initialize and must not be used after
    // Shutdown.
    lua_State* mpState = nullptr;
};

TEST_F(LuaCamerasTest, TheBaseLayerActivatePushPopAndStack) {
    Scene* scene = OpenCameras();
    EXPECT_EQ(Call("return #SceneGetCameraLayerStack('cams')"), "number:0");
    Call("CameraActivate('a')");
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 1);
    // Already the only camera: the layer stays, the render delay still rises, a larger one stays.
    GameEngine::SetRenderSkipFrames(0);
    Call("CameraActivate('a')");
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 1);
    GameEngine::SetRenderSkipFrames(5);
    Call("CameraActivate('a')");
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 5);

    // Pushing twice leaves one entry; the stack lists the last pushed first.
    Call("CameraPush('b') CameraPush('b') CameraPush('c')");
    // Three entries, not four: "a" from the activation lies at the bottom, the second push of "b"
    // adds nothing, and "c" is on top.
    EXPECT_EQ(Call("local t = SceneGetCameraLayerStack('cams') return #t, t[1], t[2], t[3]"),
              "number:3 | string:c | string:b | string:a");
    // Popping from the middle leaves the active camera.
    Call("CameraPop('b')");
    EXPECT_EQ(Call("local t = SceneGetCameraLayerStack('cams') return #t, t[1], t[2]"),
              "number:2 | string:c | string:a");
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "c"));
    // Agents without a camera, missing agents and scenes: nothing happens.
    EXPECT_EQ(Call("CameraActivate('hero') CameraPush('nobody') CameraPop('hero') "
                   "return #SceneGetCameraLayerStack('nowhere')"),
              "number:0");
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "c"));
}

TEST_F(LuaCamerasTest, NavigationKeysAndSettling) {
    Scene* scene = OpenCameras();
    NavCam* nav = NavCam::Find(AgentOf(scene, "nav"));
    ASSERT_NE(nav, nullptr);

    struct Case {
        const char* mScript;
        int32_t mMode;
    };
    // The order of the rows matters, since a refused name must leave the mode of the row before
    // it. Rows two and three still expect eOrbit from row one: 'eScenePosition' is not taken, and
    // 'elookat' fails on its letter case. The last row gives no name and keeps the mode set just
    // before.
    const Case modes[] = {
        {"CameraSetNavMode('nav', 'eOrbit')", NavCam::eOrbit},
        {"CameraSetNavMode('nav', 'eScenePosition')", NavCam::eOrbit},
        {"CameraSetNavMode('nav', 'elookat')", NavCam::eOrbit},
        {"CameraSetNavMode('nav', 'eLookAt')", NavCam::eLookAt},
        {"CameraSetNavMode('nav', 'eAnimation_Pos_ProceduralLookAt')",
         NavCam::eAnimation_Pos_ProceduralLookAt},
        {"CameraSetNavMode('nav')", NavCam::eAnimation_Pos_ProceduralLookAt},
    };
    for (const Case& test : modes) {
        EXPECT_EQ(Call(test.mScript), "") << test.mScript;
        // Without this the key would hold the new mode but nav->mMode, checked below, would still
        // have the old one.
        PropertySet::ProcessPendingCallbacks();
        ASSERT_NE(NavKey<NavCamEnumMode>(scene, NavCam::kKeyMode), nullptr) << test.mScript;
        EXPECT_EQ(NavKey<NavCamEnumMode>(scene, NavCam::kKeyMode)->mVal, test.mMode) << test.mScript;
        EXPECT_EQ(nav->mMode.mVal, test.mMode) << test.mScript;
    }

    Call("CameraSetNavTarget('nav', 'hero') CameraSetNavTargetOffset('nav', 1, 2, 3) "
         "CameraSetNavHome('nav', 4, 5, 6) CameraSetNavResetOnActivate('nav', false)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(nav->mTargetAgentName, String("hero"));
    EXPECT_EQ(nav->mTargetOffset, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(nav->mHomePos, Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_FALSE(nav->mbResetOnActivate);
    // A target that names no agent writes nothing; nil reads as false.
    Call("CameraSetNavTarget('nav', 'nobody') CameraSetNavResetOnActivate('nav', true) "
         "CameraSetNavResetOnActivate('nav', nil)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(nav->mTargetAgentName, String("hero"));
    // The flag was already false before these calls. Setting it to true in between is what shows
    // that nil writes false rather than being ignored.
    EXPECT_FALSE(nav->mbResetOnActivate);
    // The keys are written on any agent, with or without a navigation camera.
    Call("CameraSetNavHome('a', 1, 1, 1)");
    EXPECT_NE(AgentOf(scene, "a")->GetAgentProps()->GetKeyValue<Vector3>(NavCam::kKeyHome, true), nullptr);
    // A chore, by name or by its resource object, is the navigation value's only part; one that
    // cannot be found gives an empty value.
    Handle<Chore> orbit(HandleObjectCache::AddNamedObject(new Chore(), GetMetaClassDescription<Chore>(), true,
                                                          Symbol("orbit.chore")));
    // The same chore is reachable in two ways: through the cache as "orbit.chore", which the
    // script names without its extension, and through this global holding the object.
    ScriptManager::PushHandleObjectInfo(mpState, orbit);
    lua_setglobal(mpState, "orbitChore");
    for (const char* script : {"CameraSetNavChore('nav', 'orbit')", "CameraSetNavChore('nav', orbitChore)"}) {
        // Empties the value before each form, so the second cannot pass on what the first one
        // left.
        Call("CameraSetNavChore('nav', 'missing.chore')");
        Call(script);
        const AnimOrChore* value = NavKey<AnimOrChore>(scene, NavCam::kKeyNavAnim);
        ASSERT_NE(value, nullptr) << script;
        EXPECT_EQ(value->mhChore.GetObject(), orbit.GetObject()) << script;
        EXPECT_TRUE(value->mhAnim.IsEmpty()) << script;
    }
    Call("CameraSetNavChore('nav', 'missing.chore')");
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(NavKey<AnimOrChore>(scene, NavCam::kKeyNavAnim), nullptr);
    // The key itself still exists after a failed lookup; it is the camera that ends up with no
    // animation.
    EXPECT_EQ(nav->GetNavAnimation(), nullptr);

    // CameraSettle: with false only the pending snap clears; with the agent alone (or true) the
    // camera, the scene's active camera, updates at once.
    scene->ActivateCamera(CameraOf(scene, "nav"));
    // The transform value is set by hand to a place the node is not at. If the settle with false
    // updated the camera, the nines would be overwritten.
    nav->mbSnapPending = true;
    nav->GetTransformValue()->mValue = Transform(Quaternion::Identity, Vector3(9.0f, 9.0f, 9.0f));
    Call("CameraSettle('nav', false)");
    EXPECT_FALSE(nav->mbSnapPending);
    EXPECT_EQ(nav->GetTransformValue()->mValue.mTrans, Vector3(9.0f, 9.0f, 9.0f));
    // The mode table above left the camera in eAnimation_Pos_ProceduralLookAt. Look-at is written
    // as a property and the callbacks are run, so the camera has the mode before it settles.
    NavCamEnumMode lookAt;
    lookAt.mVal = NavCam::eLookAt;
    AgentOf(scene, "nav")->GetAgentProps()->SetKeyValue(NavCam::kKeyMode, lookAt);
    PropertySet::ProcessPendingCallbacks();
    // Moves only the node; the nines stay in the transform value until the camera updates, so
    // reading 1, 2, 3 afterwards proves that CameraSettle did it.
    AgentOf(scene, "nav")->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
    Call("CameraSettle('nav')");
    // The earlier settle cleared this flag, so finding it set means this call raised it again.
    EXPECT_TRUE(nav->mbSnapPending);
    EXPECT_EQ(nav->GetTransformValue()->mValue.mTrans, Vector3(1.0f, 2.0f, 3.0f));

    // Only a navigation camera that is moving counts as unsettled; a plain camera and a missing
    // agent both answer true.
    nav->mbMoving = true;
    EXPECT_EQ(Call("return CameraGetSettled('nav'), CameraGetSettled('a'), CameraGetSettled('nobody')"),
              "boolean:false | boolean:true | boolean:true");
    nav->mbMoving = false;
    EXPECT_EQ(Call("return CameraGetSettled('nav')"), "boolean:true");
}

TEST_F(LuaCamerasTest, FieldOfViewAndScreenConversions) {
    Scene* scene = OpenCameras();
    Camera* camera = CameraOf(scene, "a");
    // The scale applies on reading, not on writing: the member keeps the 80 the script set, while
    // CameraGetFOV answers 80 * 0.5 = 40.
    camera->SetFieldOfViewScale(0.5f);
    Call("CameraSetFOV('a', 80)");
    EXPECT_EQ(camera->mHFOV, 80.0f);
    EXPECT_EQ(Call("return CameraGetFOV('a'), CameraGetFOV('hero'), CameraGetFOV('nobody')"),
              "number:40 | number:0 | number:0");

    // A point straight ahead is at the centre of the screen.
    AgentOf(scene, "a")->mpNode->SetWorldPosition(Vector3(), true);
    const std::string centre = Call("local p = CameraGetScreenPosFromWorldPos('a', Vector(0, 0, 10)) "
                                    "local q = CameraGetLogicalScreenPos('a', Vector(0, 0, 10)) "
                                    "return p.x, p.y, q.x, q.y");
    // Both functions give fractions of the screen rather than pixels, so the 1280 by 720 viewport
    // does not show in the numbers.
    EXPECT_EQ(centre, "number:0.5 | number:0.5 | number:0.5 | number:0.5");
    // Without a camera the two functions differ: this one gives nil, while the logical one gives a
    // zero vector that a script can still index.
    EXPECT_EQ(Call("return CameraGetScreenPosFromWorldPos('hero', Vector(0, 0, 10))"), "nil:");
    EXPECT_EQ(Call("local q = CameraGetLogicalScreenPos('hero', Vector(0, 0, 10)) return q.x, q.y, q.z"),
              "number:0 | number:0 | number:0");
    // A depth of 0 projects at the near clip distance.
    const Vector3 nearPoint = camera->ScreenToWorld(0.5f, 0.5f, camera->GetNearClip());
    lua_settop(mpState, 0);
    // The result goes into a global because Call drops returned values from the stack after
    // describing them; the vector itself is then read back through lua_getglobal.
    Call("p = CameraGetWorldPosFromLogicalScreenPos('a', Vector(0.5, 0.5, 0), 0)");
    lua_getglobal(mpState, "p");
    Vector3 read;
    ASSERT_NE(ScriptManager::ToVector3(mpState, -1, read), 0);
    lua_settop(mpState, 0);
    EXPECT_NEAR(read.z, nearPoint.z, 1e-5f);
    EXPECT_GT(read.z, 0.0f);
}

TEST_F(LuaCamerasTest, BlendSettingsByArgumentCount) {
    Scene* scene = OpenCameras();
    Call("CameraActivate('a')");
    struct Case {
        const char* mScript;
        int32_t mFrom;
        int32_t mTo;
    };
    // The numbers after the first one choose the modes. None gives 3 and 3; one sets the from mode
    // and leaves the to mode at 3; two set both, as 4 and 1 do. A to mode of 9 is not accepted and
    // falls back to 3, while the from mode of 2 beside it stays. With a fifth argument both are 3
    // again, even though 4 and 1 were given.
    const Case cases[] = {
        {"CameraBlendPush('b', 1)", 3, 3},          {"CameraBlendPush('c', 1, 2)", 2, 3},
        {"CameraBlendPush('b', 1, 2, 9)", 2, 3},    {"CameraBlendPush('c', 1, 4, 1)", 4, 1},
        {"CameraBlendPush('b', 1, 4, 1, 7)", 3, 3},
    };
    for (const Case& test : cases) {
        Call(test.mScript);
        // The blend is carried by an agent of this name in the scene, and its runtime properties
        // hold the modes that the script call chose.
        Agent* trigger = Agent::Find(Symbol("cam_blendTrigger"), scene, false);
        ASSERT_NE(trigger, nullptr) << test.mScript;
        CameraBlendState state;
        state.mpAgent = trigger;
        ASSERT_NE(trigger->GetRuntimeProps(), nullptr);
        state.Read(*trigger->GetRuntimeProps());
        EXPECT_EQ(state.mFromMode, test.mFrom) << test.mScript;
        EXPECT_EQ(state.mToMode, test.mTo) << test.mScript;
    }
    // A pop reads its settings the same way; it blends away from the camera it takes off the top.
    const Case pops[] = {
        {"CameraBlendPop('b', 1)", 3, 3},
        {"CameraBlendPop('b', 1, 1)", 1, 3},
        {"CameraBlendPop('b', 1, 2, 4)", 2, 4},
    };
    for (const Case& test : pops) {
        // Rebuilds the same two-camera stack for each row, dropping the blend entry left by the
        // row before. After the pop the trigger stands where "b" was, so the count stays 2 with
        // "a" below.
        Call("CameraActivate('a') CameraPush('b')");
        EXPECT_EQ(Call(std::string(test.mScript) +
                       " local t = SceneGetCameraLayerStack('cams') return #t, t[1], t[2]"),
                  "number:2 | string:cam_blendTrigger | string:a")
            << test.mScript;
        Agent* trigger = Agent::Find(Symbol("cam_blendTrigger"), scene, false);
        ASSERT_NE(trigger, nullptr) << test.mScript;
        CameraBlendState state;
        state.mpAgent = trigger;
        state.Read(*trigger->GetRuntimeProps());
        EXPECT_EQ(state.mFromMode, test.mFrom) << test.mScript;
        EXPECT_EQ(state.mToMode, test.mTo) << test.mScript;
    }
    // No agent: nothing.
    EXPECT_EQ(Call("CameraBlendPush('nobody', 1) CameraBlendPop('nobody', 1) return 1"), "number:1");
}

// The script turns the meshes' camera-input switch on or off; the render preference's gate (on
// by default) holds it off whatever the script asks.
TEST_F(LuaCamerasTest, UserInputSwitchFollowsTheScriptWithinThePreferenceGate) {
    // The gate outlives the test, so its value is kept here and put back at the end.
    const bool gateBefore = RenderPreferences::GetCameraInputGate();
    struct Case {
        bool mbGate;
        const char* mCall;
        bool mbOn;
    };
    const Case cases[] = {
        {true, "CameraSetUserInputEnabled(true)", true},
        {true, "CameraSetUserInputEnabled(false)", false},
        {false, "CameraSetUserInputEnabled(true)", false},
        {true, "CameraSetUserInputEnabled(1 == 1)", true},
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected result, so a call that does nothing fails. In
        // the row with the gate off the switch begins on, and asking for true must still turn it
        // off.
        RenderObject_Mesh::SetCameraInputSwitch(!c.mbOn);
        PreferenceBoundValues::Get().mCameraInputGate.Adopt(c.mbGate);
        EXPECT_EQ(Call(c.mCall), "") << c.mCall;
        EXPECT_EQ(RenderObject_Mesh::GetCameraInputSwitch(), c.mbOn) << c.mCall << " gate " << c.mbGate;
    }
    PreferenceBoundValues::Get().mCameraInputGate.Adopt(gateBefore);
    RenderObject_Mesh::SetCameraInputSwitch(false);
}

} // namespace lua_cameras_test
