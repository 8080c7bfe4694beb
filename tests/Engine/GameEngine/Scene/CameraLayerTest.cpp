// Camera layers and the active camera: layer entries, the hand-over, chore layers in both
// modes, the "Active Camera" key and the blend cameras.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptManager.h"

#include "lua.h"

namespace camera_layer_test {

using camera_test::CameraSceneFixture;

int32_t gHandOvers = 0;

class CameraLayerTest : public CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        gHandOvers = 0;
        // Every hand-over marks the render objects (level 1) unless the mask holds the bit.
        SceneHooks::Get().mpMarkRenderObjectsDirty = [](Scene*, uint32_t bits, int32_t level) {
            if (bits == 0x8 && level == 1) {
                ++gHandOvers;
            }
        };
        GameEngine::SetRenderSkipFrames(0);
    }
    void TearDown() override {
        GameEngine::SetRenderSkipFrames(0);
        CameraSceneFixture::TearDown();
    }
    // Registers a camera-change callback on scene that counts its runs in the script global
    // "cameraChanges" (read by CameraChanges).
    static void CountCameraChanges(Scene* scene) {
        ScriptManager::ExecuteString(
            String("cameraChanges = 0 function CountCameraChange() cameraChanges = cameraChanges + 1 end"));
        scene->AddCameraChangeCallback(String("CountCameraChange"), false);
    }
    static int32_t CameraChanges() {
        lua_State* state = ScriptManager::GetState();
        lua_getglobal(state, "cameraChanges");
        const auto count = static_cast<int32_t>(lua_tointeger(state, -1));
        lua_pop(state, 1);
        return count;
    }
    // Hand-overs counted since the last call.
    static int32_t TakeHandOvers(Scene* scene) {
        const int32_t count = gHandOvers;
        gHandOvers = 0;
        scene->ClearRenderDirty();
        return count;
    }
};

TEST_F(CameraLayerTest, DefaultLayerEntriesAndHandOvers) {
    Scene* scene = OpenScene("layers.scene", {"a", "b"}, CameraModule());
    Camera* a = CameraOf(scene, "a");
    Camera* b = CameraOf(scene, "b");
    CameraLayer* layer = scene->GetDefaultCameraLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetName(), String("layers.scene"));
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    TakeHandOvers(scene);

    scene->ActivateCamera(a);
    EXPECT_EQ(TakeHandOvers(scene), 1);
    EXPECT_EQ(scene->GetActiveCamera(), a);
    EXPECT_TRUE(a->IsSceneActive());
    // The camera that already is the only entry: no hand-over.
    scene->ActivateCamera(a);
    EXPECT_EQ(TakeHandOvers(scene), 0);
    // Pushing the top camera again changes nothing; a camera further down gets a second entry.
    scene->PushCamera(b);
    EXPECT_EQ(TakeHandOvers(scene), 1);
    scene->PushCamera(b);
    EXPECT_EQ(TakeHandOvers(scene), 0);
    scene->PushCamera(a);
    EXPECT_EQ(TakeHandOvers(scene), 1);
    EXPECT_EQ(layer->GetEntryCount(), 3u);
    EXPECT_EQ(scene->GetActiveCamera(), a);
    // Popping the active camera removes every entry of it with a hand-over; popping another
    // camera removes it quietly.
    scene->PopCamera(b);
    EXPECT_EQ(TakeHandOvers(scene), 0);
    EXPECT_EQ(layer->GetEntryCount(), 2u);
    scene->PopCamera(a);
    EXPECT_EQ(TakeHandOvers(scene), 1);
    EXPECT_EQ(layer->GetEntryCount(), 0u);
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    EXPECT_FALSE(a->IsSceneActive());
}

TEST_F(CameraLayerTest, ADeadCameraLeavesTheNextOlderLayerInCharge) {
    Scene* scene = OpenScene("dead.scene", {"a", "b"}, CameraModule());
    scene->ActivateCamera(CameraOf(scene, "a"));
    int owner = 0;
    CameraLayer* chore = scene->CreateCameraLayer(String("choreA"), &owner);
    chore->SetCamera(CameraOf(scene, "b"));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "b"));
    AgentOf(scene, "b")->mpNode->DeleteAllObjData();
    EXPECT_EQ(chore->GetTopCamera(), nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
}

// A layer whose only entry is a dead camera already holds "no camera": setting it to null is
// no change of camera, so no camera-change callback runs for the camera of an older layer.
TEST_F(CameraLayerTest, SettingNullOnALayerOfOneDeadEntryRunsNoHandOver) {
    Scene* scene = OpenScene("deadnull.scene", {"a", "b"}, CameraModule());
    scene->ActivateCamera(CameraOf(scene, "a"));
    int owner = 0;
    CameraLayer* chore = scene->CreateCameraLayer(String("choreA"), &owner);
    chore->SetCamera(CameraOf(scene, "b"));
    CountCameraChanges(scene);
    AgentOf(scene, "b")->mpNode->DeleteAllObjData();
    ASSERT_EQ(chore->GetEntryCount(), 1u);
    chore->SetCamera(nullptr);
    EXPECT_EQ(CameraChanges(), 0);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
}

Scene* gDroppingScene = nullptr;

// DropChoreLayer(): what a chore's end does, from a camera-change callback.
int DropChoreLayer(lua_State*) {
    gDroppingScene->RemoveCameraLayer(String("Chore"), nullptr);
    return 0;
}

// A camera-change callback may end the chore whose layer the "Active Camera" key is setting:
// the walk over the layers goes on without the layer that is gone.
TEST_F(CameraLayerTest, ACallbackMayRemoveTheLayerTheActiveCameraKeyIsSetting) {
    Scene* scene = OpenScene("dropped.scene", {"a", "b"}, CameraModule());
    scene->ActivateCamera(CameraOf(scene, "a"));
    scene->CreateCameraLayer(String("Chore"), nullptr);
    gDroppingScene = scene;
    lua_register(ScriptManager::GetState(), "DropChoreLayer", &DropChoreLayer);
    ScriptManager::ExecuteString(String("function OnCameraDrop() DropChoreLayer() end"));
    scene->AddCameraChangeCallback(String("OnCameraDrop"), false);
    scene->SetActiveCameraKey(String("b"));
    EXPECT_EQ(scene->GetCameraLayers().size(), 1u);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
    gDroppingScene = nullptr;
}

TEST_F(CameraLayerTest, SharedChoreLayersLiveUntilTheirLastCreatorRemovesThem) {
    Scene* scene = OpenScene("shared.scene", {"a", "b"}, CameraModule());
    ASSERT_FALSE(Scene::IsCameraLayerPerOwnerMode());
    scene->ActivateCamera(CameraOf(scene, "a"));
    CameraLayer* first = scene->CreateCameraLayer(String("Chore"), nullptr);
    CameraLayer* second = scene->CreateCameraLayer(String("Chore"), nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetOwnerOrCount(), 2u);
    EXPECT_EQ(scene->GetCameraLayers().size(), 2u);
    first->SetCamera(CameraOf(scene, "b"));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "b"));

    scene->RemoveCameraLayer(String("Chore"), nullptr);
    EXPECT_EQ(scene->GetCameraLayers().size(), 2u);
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 0);
    scene->RemoveCameraLayer(String("Chore"), nullptr);
    EXPECT_EQ(scene->GetCameraLayers().size(), 1u);
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 1);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
    // Removing a layer that does not exist touches nothing.
    GameEngine::SetRenderSkipFrames(0);
    scene->RemoveCameraLayer(String("Chore"), nullptr);
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 0);
}

TEST_F(CameraLayerTest, PerOwnerLayersAndTheActiveCameraKey) {
    Scene::SetCameraLayerModePreference(true);
    Scene* scene = OpenScene("owners.scene", {"owners.scene", "a", "b"}, CameraModule());
    ASSERT_TRUE(Scene::IsCameraLayerPerOwnerMode());
    scene->ActivateCamera(CameraOf(scene, "a"));
    int ownerOne = 0;
    int ownerTwo = 0;
    CameraLayer* one = scene->CreateCameraLayer(String("intro"), &ownerOne);
    CameraLayer* two = scene->CreateCameraLayer(String("intro"), &ownerTwo);
    EXPECT_NE(one, two);
    EXPECT_EQ(scene->GetCameraLayers().size(), 3u);

    // Without ':' the value names both the layer and the agent.
    scene->AddAgent(String("intro"), CameraModule());
    scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("intro")), false);
    Agent::UpdatePending();
    scene->SetActiveCameraKey(String("intro"));
    EXPECT_EQ(one->GetTopCamera(), CameraOf(scene, "intro"));
    EXPECT_EQ(two->GetTopCamera(), CameraOf(scene, "intro"));
    scene->SetActiveCameraKey(String("intro:b"));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "b"));
    // An agent name that is not in the scene empties the layers of that name.
    scene->SetActiveCameraKey(String("intro:nobody"));
    EXPECT_EQ(one->GetTopCamera(), nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
    // An empty layer name does nothing.
    scene->SetActiveCameraKey(String(":b"));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));

    // Only the owner's layer goes.
    scene->RemoveCameraLayer(String("intro"), &ownerTwo);
    EXPECT_EQ(scene->GetCameraLayers().size(), 2u);
    EXPECT_EQ(&scene->GetCameraLayers().front(), one);
}

TEST_F(CameraLayerTest, TheBlendChoreCameraTakesTheTriggerCameraOffTheDefaultLayer) {
    Scene* scene = OpenScene("blend.scene", {"cam_blendTrigger", "cam_blendChore"}, CameraModule());
    Camera* trigger = CameraOf(scene, "cam_blendTrigger");
    scene->ActivateCamera(trigger);
    CameraLayer* chore = scene->CreateCameraLayer(String("Chore"), nullptr);
    chore->SetCamera(CameraOf(scene, "cam_blendChore"));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "cam_blendChore"));
    EXPECT_EQ(scene->GetDefaultCameraLayer()->GetEntryCount(), 0u);
    EXPECT_FALSE(trigger->IsSceneActive());
}

// A trigger agent without a camera leaves the default layer alone: its dead entries stay and
// no nested hand-over runs the camera-change callbacks a second time.
TEST_F(CameraLayerTest, ATriggerAgentWithoutACameraRemovesNothing) {
    Scene* scene = OpenScene("nocam.scene", {"a", "cam_blendTrigger", "cam_blendChore"}, CameraModule());
    scene->ActivateCamera(CameraOf(scene, "a"));
    AgentOf(scene, "a")->mpNode->DeleteAllObjData();
    AgentOf(scene, "cam_blendTrigger")->mpNode->DeleteAllObjData();
    ASSERT_EQ(scene->GetDefaultCameraLayer()->GetEntryCount(), 1u);
    CountCameraChanges(scene);
    CameraLayer* chore = scene->CreateCameraLayer(String("Chore"), nullptr);
    chore->SetCamera(CameraOf(scene, "cam_blendChore"));
    EXPECT_EQ(CameraChanges(), 1);
    EXPECT_EQ(scene->GetDefaultCameraLayer()->GetEntryCount(), 1u);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "cam_blendChore"));
}

Scene* gDeletingScene = nullptr;

// DeleteAgentNamed(name): deletes the agent's entry (and so the agent and its camera) at once.
int DeleteAgentNamed(lua_State* state) {
    gDeletingScene->DeleteAgentEntry(Symbol(lua_tostring(state, 1)));
    return 0;
}

// A camera-change callback may delete the agent of the camera just made active: the callbacks
// after it are still told the camera's name, and the hand-over touches neither agent nor camera
// again. The same holds when the deletion happens in the nested hand-over that takes the
// trigger camera off the default layer.
TEST_F(CameraLayerTest, ACallbackMayDeleteTheAgentOfTheNewCamera) {
    {
        Scene* scene = OpenScene("deleting.scene", {"a", "b"}, CameraModule());
        lua_register(ScriptManager::GetState(), "DeleteAgentNamed", &DeleteAgentNamed);
        gDeletingScene = scene;
        scene->ActivateCamera(CameraOf(scene, "a"));
        ScriptManager::ExecuteString(String(
            "told = '' function DeleteTheNewCamera(name) if name == 'b' then DeleteAgentNamed(name) end end "
            "function TellCamera(name, sceneName) told = told .. name .. '@' .. tostring(sceneName) .. ' ' "
            "end"));
        scene->AddCameraChangeCallback(String("DeleteTheNewCamera"), false);
        scene->AddCameraChangeCallback(String("TellCamera"), true);
        scene->PushCamera(CameraOf(scene, "b"));
        EXPECT_EQ(scene->FindAgentInfo(Symbol("b")), nullptr);
        EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "a"));
        lua_State* state = ScriptManager::GetState();
        lua_getglobal(state, "told");
        // The callback after the deleting one still hears of "b".
        EXPECT_STREQ(lua_tostring(state, -1), "b@deleting.scene ");
        lua_pop(state, 1);
    }
    {
        Scene* scene = OpenScene("nested.scene", {"cam_blendTrigger", "cam_blendChore"}, CameraModule());
        gDeletingScene = scene;
        Camera* trigger = CameraOf(scene, "cam_blendTrigger");
        scene->ActivateCamera(trigger);
        ScriptManager::ExecuteString(
            String("blendTold = 0 function DeleteTheBlend(name) blendTold = blendTold + 1 "
                   "if name == 'cam_blendChore' then DeleteAgentNamed(name) end end"));
        scene->AddCameraChangeCallback(String("DeleteTheBlend"), false);
        CameraLayer* chore = scene->CreateCameraLayer(String("Chore"), nullptr);
        chore->SetCamera(CameraOf(scene, "cam_blendChore"));
        EXPECT_EQ(scene->FindAgentInfo(Symbol("cam_blendChore")), nullptr);
        EXPECT_EQ(scene->GetDefaultCameraLayer()->GetEntryCount(), 0u);
        EXPECT_EQ(scene->GetActiveCamera(), nullptr);
        EXPECT_FALSE(trigger->IsSceneActive());
        lua_State* state = ScriptManager::GetState();
        lua_getglobal(state, "blendTold");
        // Told once, by the nested hand-over; the outer one stops at the camera that is gone.
        EXPECT_EQ(lua_tointeger(state, -1), 1);
        lua_pop(state, 1);
    }
    gDeletingScene = nullptr;
}

// A scene agent added to an open scene (as SceneAddAgent does) applies its keys when it is set
// up; its "Active Camera" key hands the chore layer to a camera, and the camera-change callback
// that runs may delete the scene agent itself. The set-up then stops: no binding is left on the
// agent's property set, no further module is set up for the freed agent, and the creation
// answers null.
TEST_F(CameraLayerTest, ACallbackMayDeleteTheSceneAgentWhileItsKeysAreApplied) {
    Scene* scene = OpenScene("rebound.scene", {"a", "b"}, CameraModule());
    lua_register(ScriptManager::GetState(), "DeleteAgentNamed", &DeleteAgentNamed);
    gDeletingScene = scene;
    scene->ActivateCamera(CameraOf(scene, "a"));
    scene->CreateCameraLayer(String("Chore"), nullptr);
    ScriptManager::ExecuteString(
        String("sceneTold = 0 function DeleteTheSceneAgent(name) sceneTold = sceneTold + 1 "
               "DeleteAgentNamed('rebound.scene') end"));
    scene->AddCameraChangeCallback(String("DeleteTheSceneAgent"), false);
    // The scene agent's class: the scene module (for the binding) and the camera module (a
    // module set up after the scene's, so a set-up that went on would reach the freed agent).
    Handle<PropertySet> sceneClass =
        ClassSet("rebound_class.prop", {ModuleFile(AgentModuleRegistry::eSlot_Scene), CameraModule()});
    sceneClass.GetObject()->SetKeyValue(Symbol("Active Camera"), String("b"));
    sceneClass.GetObject()->SetKeyValue(Symbol("Scene Render Layer"), 3);
    EXPECT_EQ(scene->CreateAgent(String("rebound.scene"), sceneClass, Vector3(), Quaternion::Identity, false,
                                 false, Map<String, String>()),
              nullptr);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("rebound.scene")), nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "b"));
    lua_State* state = ScriptManager::GetState();
    lua_getglobal(state, "sceneTold");
    EXPECT_EQ(lua_tointeger(state, -1), 1);
    lua_pop(state, 1);
    // The binding went with the agent: a later change of the class's keys reaches no setter.
    const int32_t layer = scene->GetRenderLayer();
    sceneClass.GetObject()->SetKeyValue(Symbol("Scene Render Layer"), 9);
    sceneClass.GetObject()->SetKeyValue(Symbol("Active Camera"), String("a"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scene->GetRenderLayer(), layer);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "b"));
    gDeletingScene = nullptr;
}

TEST_F(CameraLayerTest, ThePreferenceChoosesTheLayerModeAtEachOpening) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("layer_prefs.prop"), eResourceScheme_CVCache);
    GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
        address, new PropertySet(), GetMetaClassDescription<PropertySet>())));
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    // Absent: the value set in code holds (shared by default).
    OpenScene("first.scene", {"a"}, CameraModule());
    EXPECT_FALSE(Scene::IsCameraLayerPerOwnerMode());
    preferences->SetKeyValue(Symbol("Camera Layers Per Owner"), true);
    OpenScene("second.scene", {"b"}, CameraModule());
    EXPECT_TRUE(Scene::IsCameraLayerPerOwnerMode());
    preferences->SetKeyValue(Symbol("Camera Layers Per Owner"), false);
    OpenScene("third.scene", {"c"}, CameraModule());
    EXPECT_FALSE(Scene::IsCameraLayerPerOwnerMode());
    GameEngine::SetPreferences(Handle<PropertySet>());
}

} // namespace camera_layer_test
