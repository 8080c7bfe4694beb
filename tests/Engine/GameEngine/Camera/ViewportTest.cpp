// The viewport module: defaults, the camera it resolves and caches, hiding, and creation once.
#include "CameraTestSupport.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"

namespace viewport_test {

using camera_test::CameraSceneFixture;

// Fixture tests that share the scene and module helpers of the camera tests; each test opens its
// own scene and destroys the viewport before it ends.
class ViewportTest : public CameraSceneFixture {};

// GetCachedCamera only reports, while WantsView and ResolveCamera look the camera up by name and
// fill the cache, so the order of the expectations below matters.
TEST_F(ViewportTest, ModuleDefaultsCameraResolutionAndHiding) {
    Handle<PropertySet> viewportModule = ModuleFile(AgentModuleRegistry::eSlot_Viewport);
    Scene* scene = OpenScene("pip.scene", {"cam_default", "cam_other"}, CameraModule());
    scene->AddAgent(String("pip"), viewportModule);
    Agent* agent = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("pip")), false);
    Agent::UpdatePending();
    auto* viewport = agent->mpNode->GetObjData<RenderObject_Viewport>(Symbol(), false);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(scene->GetViewports().size(), 1u);
    EXPECT_EQ(viewport->mViewportOrigin, Vector2(0.0f, 0.0f));
    EXPECT_EQ(viewport->mViewportSize, Vector2(0.2f, 0.2f));
    EXPECT_TRUE(viewport->mbViewportRelative);
    EXPECT_EQ(viewport->mCameraName, Symbol("cam_default"));
    // Creation stores only the camera's name. The cache is still empty here and is filled by the
    // WantsView call that follows.
    EXPECT_EQ(viewport->GetCachedCamera(), nullptr);
    EXPECT_TRUE(viewport->WantsView());
    EXPECT_EQ(viewport->GetCachedCamera(), CameraOf(scene, "cam_default"));
    viewport->Validate();

    PropertySet* props = agent->GetAgentProps();
    // The same name keeps the cache; another name drops it until the next resolution.
    props->SetKeyValue(RenderObject_Viewport::kKeyCamera, Symbol("cam_default"));
    // The viewport is expected to have taken up changed keys only once the pending callbacks have
    // run.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(viewport->GetCachedCamera(), CameraOf(scene, "cam_default"));
    props->SetKeyValue(RenderObject_Viewport::kKeyCamera, Symbol("cam_other"));
    // Two keys change before one round of callbacks, so both the camera name and the size must
    // arrive together.
    props->SetKeyValue(RenderObject_Viewport::kKeySize, Vector2(0.5f, 0.25f));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(viewport->GetCachedCamera(), nullptr);
    EXPECT_EQ(viewport->mViewportSize, Vector2(0.5f, 0.25f));
    EXPECT_EQ(viewport->ResolveCamera(), CameraOf(scene, "cam_other"));
    // A camera that dies empties the cache; a missing one draws nothing.
    AgentOf(scene, "cam_other")->mpNode->DeleteAllObjData();
    // The name is still cam_other, but the cached pointer must go with the camera object or it
    // would dangle.
    EXPECT_EQ(viewport->GetCachedCamera(), nullptr);
    EXPECT_FALSE(viewport->WantsView());
    // Hidden agents add no view, but keep their viewport.
    props->SetKeyValue(RenderObject_Viewport::kKeyCamera, Symbol("cam_default"));
    PropertySet::ProcessPendingCallbacks();
    // The camera name was put back to cam_default first, so the false answer below can come from
    // the hidden flag alone.
    agent->mbHidden = true;
    EXPECT_FALSE(viewport->WantsView());
    agent->mbHidden = false;
    EXPECT_TRUE(viewport->WantsView());

    // A second creation keeps the first viewport.
    RenderObject_Viewport::CreateForAgent(agent, viewportModule);
    EXPECT_EQ(agent->mpNode->GetObjData<RenderObject_Viewport>(Symbol(), false), viewport);
    EXPECT_EQ(scene->GetViewports().size(), 1u);
    agent->mpNode->DeleteAllObjData();
    EXPECT_TRUE(scene->GetViewports().empty());
    // The properties outlive the viewport. Changing a key now checks that no callback still
    // reaches the destroyed object.
    props->SetKeyValue(RenderObject_Viewport::kKeySize, Vector2(1.0f, 1.0f));
    PropertySet::ProcessPendingCallbacks();
}

// A viewport adds one view of kind 6 for its camera, over the scene's view data, in its
// rectangle; one whose camera agent does not exist adds nothing.
TEST_F(ViewportTest, AddViewDescribesTheCameraInItsRectangle) {
    Handle<PropertySet> viewportModule = ModuleFile(AgentModuleRegistry::eSlot_Viewport);
    Scene* scene = OpenScene("pipview.scene", {"cam_default"}, CameraModule());
    scene->AddAgent(String("pip"), viewportModule);
    Agent* agent = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("pip")), false);
    Agent::UpdatePending();
    auto* viewport = agent->mpNode->GetObjData<RenderObject_Viewport>(Symbol(), false);
    ASSERT_NE(viewport, nullptr);
    PropertySet* props = agent->GetAgentProps();
    props->SetKeyValue(RenderObject_Viewport::kKeyOrigin, Vector2(0.7f, 0.05f));
    props->SetKeyValue(RenderObject_Viewport::kKeySize, Vector2(0.25f, 0.3f));
    PropertySet::ProcessPendingCallbacks();

    LinearHeap heap(0x1000);
    RenderSceneViewDescription sceneView;
    // Kind 0 differs from the expected 6, which shows that the viewport sets its own kind, while
    // the flags and the bit count must come through unchanged.
    sceneView.mViewKind = 0;
    sceneView.mProgramFlags = 0x40;
    sceneView.mVisibilityBitCount = 3;
    RenderSceneView* view = viewport->AddView(heap, sceneView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetKind(), 6);
    EXPECT_EQ(view->GetCamera(), CameraOf(scene, "cam_default"));
    EXPECT_EQ(view->GetDescription().mProgramFlags, 0x40u);
    EXPECT_EQ(view->GetDescription().mVisibilityBitCount, 3);
    // The size becomes the scale and the origin the offset; four different numbers make a swap of
    // the two, or of x and y, visible.
    EXPECT_EQ(view->GetDescription().mViewportScale, Vector2(0.25f, 0.3f));
    EXPECT_EQ(view->GetDescription().mViewportOffset, Vector2(0.7f, 0.05f));
    EXPECT_EQ(&view->GetHeap(), &heap);

    // No agent has this name, so the lookup fails. The second call covers the state that the first
    // failed lookup leaves behind.
    props->SetKeyValue(RenderObject_Viewport::kKeyCamera, Symbol("cam_missing"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(viewport->AddView(heap, sceneView), nullptr);
    EXPECT_EQ(viewport->AddView(heap, sceneView), nullptr) << "asked again, still nothing";
    agent->mpNode->DeleteAllObjData();
}

} // namespace viewport_test
