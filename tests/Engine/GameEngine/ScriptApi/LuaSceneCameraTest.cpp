// The camera rows of the scene functions from scripts: the active camera across the layers
// against the top of the scene's own (base) layer, and the camera-change callbacks a script
// registers, called with the camera agent's name and, when asked, the scene's.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Scene/CameraLayer.h"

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

} // namespace lua_scene_camera_test
