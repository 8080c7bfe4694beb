// The camera rows of the scene functions from scripts: the active camera across the layers
// against the top of the scene's own (base) layer, and the camera-change callbacks a script
// registers, called with the camera agent's name and, when asked, the scene's.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/Interaction/Selectable.h"

#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace lua_scene_camera_test {

using camera_test::CameraSceneFixture;

class LuaSceneCameraTest : public CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
    }
    void TearDown() override {
        Scene::CloseAll();
        ScriptManager::Shutdown();
        CameraSceneFixture::TearDown();
    }
    std::string Call(const std::string& code) {
        const int top = lua_gettop(mpState);
        if (luaL_loadstring(mpState, code.c_str()) != LUA_OK ||
            lua_pcall(mpState, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message =
                std::string("ERROR:") + (lua_isstring(mpState, -1) ? lua_tostring(mpState, -1) : "");
            lua_settop(mpState, top);
            return message;
        }
        std::string text = script_api_test::DescribeValues(mpState, top + 1, lua_gettop(mpState));
        lua_settop(mpState, top);
        return text;
    }

    lua_State* mpState = nullptr;
};

TEST_F(LuaSceneCameraTest, ActiveCameraAgainstTheBaseLayersTop) {
    Scene* scene = OpenScene("cams.scene", {"a", "b", "c"}, CameraModule());
    ASSERT_NE(CameraOf(scene, "c"), nullptr);
    EXPECT_EQ(Call("return SceneGetCamera('cams'), SceneGetSceneCamera('cams')"), "nil: | nil:");

    Call("calls = {} function OnCam(agent, sceneName) calls[#calls + 1] = agent .. ':' .. "
         "tostring(sceneName) end "
         "SceneAddOnCameraChangeCallback('cams', 'OnCam') SceneAddOnCameraChangeCallback('cams', 'OnCam', "
         "true) "
         "SceneAddOnCameraChangeCallback('cams', 'NotDefined')");
    scene->ActivateCamera(CameraOf(scene, "a"));
    EXPECT_EQ(Call("return AgentGetName(SceneGetCamera('cams')), AgentGetName(SceneGetSceneCamera('cams'))"),
              "string:a | string:a");
    EXPECT_EQ(Call("return #calls, calls[1], calls[2]"), "number:2 | string:a:nil | string:a:cams.scene");

    // A newer layer's camera is the active one; the base layer's top stays.
    scene->PushCamera(CameraOf(scene, "b"));
    CameraLayer* layer = scene->CreateCameraLayer(String("chore"), nullptr);
    ASSERT_NE(layer, nullptr);
    layer->PushCamera(CameraOf(scene, "c"));
    EXPECT_EQ(Call("return AgentGetName(SceneGetCamera('cams')), AgentGetName(SceneGetSceneCamera('cams'))"),
              "string:c | string:b");

    // Removed callbacks are no longer called.
    Call("calls = {} SceneRemoveOnCameraChangeCallback('cams', 'OnCam') "
         "SceneRemoveOnCameraChangeCallback('cams', "
         "'OnCam')");
    scene->ActivateCamera(CameraOf(scene, "a"));
    EXPECT_EQ(Call("return #calls"), "number:0");
}

// A game that makes reading an undefined global fail ("strict" globals) must not end the process
// when a callback's name is not defined: the hand-over may run outside every protected call, as
// here from the engine's side. (The script's error function returns normally, so the failure is
// a run-time error of the metamethod itself.)
TEST_F(LuaSceneCameraTest, CallbacksAreFoundWithoutTheGlobalsMetamethods) {
    Scene* scene = OpenScene("cams.scene", {"a"}, CameraModule());
    ASSERT_NE(CameraOf(scene, "a"), nullptr);
    EXPECT_EQ(Call("calls = 0 function OnCam(agent) calls = calls + 1 end "
                   "SceneAddOnCameraChangeCallback('cams', 'NotDefined') "
                   "SceneAddOnCameraChangeCallback('cams', 'OnCam') "
                   "setmetatable(_G, {__index = function(_, name) return {} .. name end}) "
                   "return (pcall(function() return NotDefined end))"),
              "boolean:false");
    const int top = lua_gettop(mpState);
    scene->ActivateCamera(CameraOf(scene, "a"));
    EXPECT_EQ(lua_gettop(mpState), top);
    EXPECT_EQ(Call("return rawget(_G, 'calls')"), "number:1");
}

TEST_F(LuaSceneCameraTest, SelectablesInACamerasViewLeaveOutHiddenAgents) {
    Scene* scene = OpenScene("cams.scene", {"eye", "front", "hidden", "behind"}, CameraModule());
    ASSERT_NE(CameraOf(scene, "eye"), nullptr);
    for (const char* name : {"front", "hidden", "behind"}) {
        Agent* agent = AgentOf(scene, name);
        auto* selectable = new Selectable;
        selectable->SetAgent(agent);
        selectable->mBoundingBox.mMin = Vector3(-0.5f, -0.5f, -0.5f);
        selectable->mBoundingBox.mMax = Vector3(0.5f, 0.5f, 0.5f);
        ASSERT_TRUE(agent->mpNode->AddObjData(GetMetaClassDescription<Selectable>(), Symbol(), selectable));
    }
    // Both boxes in front of the camera, one behind it.
    const Vector3 forward = Vector3::RotateByQuaternion(
        Vector3(0.0f, 0.0f, 10.0f), AgentOf(scene, "eye")->mpNode->GetWorldTransform().mRot);
    const Vector3 ahead = AgentOf(scene, "eye")->GetWorldPosition() + forward;
    const Vector3 back = AgentOf(scene, "eye")->GetWorldPosition() - forward;
    AgentOf(scene, "front")->mpNode->SetWorldPosition(ahead, true);
    AgentOf(scene, "hidden")->mpNode->SetWorldPosition(ahead, true);
    AgentOf(scene, "behind")->mpNode->SetWorldPosition(back, true);
    AgentOf(scene, "hidden")->SetHidden(true);
    const std::string names =
        "local n = {} for i, a in ipairs(SceneGetSelectableAgentsInCamera('cams', %s)) do "
        "n[i] = AgentGetName(a) end table.sort(n) return table.concat(n, ',')";
    char code[512];
    std::snprintf(code, sizeof(code), names.c_str(), "'eye'");
    const std::string inView = Call(code);
    std::snprintf(code, sizeof(code), names.c_str(), "AgentFind('eye')");
    EXPECT_EQ(Call(code), inView);
    EXPECT_EQ(inView.find("hidden"), std::string::npos);
    EXPECT_EQ(inView.find("behind"), std::string::npos);
    EXPECT_NE(inView.find("front"), std::string::npos) << inView;
    // The view decides, not the camera's culling switch: a camera that culls nothing still sees
    // nothing behind it.
    CameraOf(scene, "eye")->OnCullObjects(false);
    std::snprintf(code, sizeof(code), names.c_str(), "'eye'");
    EXPECT_EQ(Call(code), inView);
    // The plain list keeps the hidden agent; a missing camera agent or scene gives an empty table.
    EXPECT_EQ(
        Call("return #SceneGetSelectableAgents('cams'), #SceneGetSelectableAgentsInCamera('cams', 'nobody'), "
             "#SceneGetSelectableAgentsInCamera('nowhere', 'eye')"),
        "number:3 | number:0 | number:0");
}

} // namespace lua_scene_camera_test
