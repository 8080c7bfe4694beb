// Render-texture views: the texture size for each resolution, the camera looked up by name
// and dropped on a change, the frame's target id and the scene's registration.
#include "../Camera/CameraTestSupport.h"

#include "GameEngine/Render/RenderTextureView.h"

#include <climits>

namespace render_texture_view_test {

using camera_test::CameraSceneFixture;

TEST(RenderTextureViewSizeTest, ResolutionScalesTheRenderScaledViewport) {
    struct Case {
        int32_t viewportWidth;
        int32_t viewportHeight;
        float renderScale;
        int32_t resolution;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {1920, 1080, 1.0f, eRenderTextureResolution_Small, 480, 270},
        {1920, 1080, 1.0f, eRenderTextureResolution_Medium, 960, 540},
        {1920, 1080, 1.0f, eRenderTextureResolution_Default, 1920, 1080},
        {1920, 1080, 1.0f, eRenderTextureResolution_Ultra, 2880, 1620},
        {1920, 1080, 0.5f, eRenderTextureResolution_Small, 240, 135},
        {1920, 1080, 1.0f, 0, 1920, 1080}, // any other value: factor 1
        {1920, 1080, 1.0f, 99, 1920, 1080},
        {40, 64, 1.0f, eRenderTextureResolution_Small, 16, 16}, // 10 becomes 16; 16 stays
        {70, 66, 1.0f, eRenderTextureResolution_Small, 17, 16}, // 17.5 truncated; 16.5 to 16
        {0, -8, 1.0f, eRenderTextureResolution_Ultra, 16, 16},
        {INT_MAX, 1000, 1.0f, eRenderTextureResolution_Ultra, INT_MAX, 1500}, // no wrap
    };
    for (const Case& c : cases) {
        // The render-scaled viewport: each edge times the scale, truncated.
        const auto scaledWidth = static_cast<int32_t>(static_cast<double>(c.viewportWidth) * c.renderScale);
        const auto scaledHeight = static_cast<int32_t>(static_cast<double>(c.viewportHeight) * c.renderScale);
        int32_t width = 0;
        int32_t height = 0;
        RenderTextureView::ComputeTargetSize(scaledWidth, scaledHeight, c.resolution, width, height);
        EXPECT_EQ(width, c.width) << c.viewportWidth << " x " << c.viewportHeight << " res " << c.resolution;
        EXPECT_EQ(height, c.height) << c.viewportWidth << " x " << c.viewportHeight << " res "
                                    << c.resolution;
    }
}

class RenderTextureViewTest : public CameraSceneFixture {};

// A new view is in its scene's list with id -1 and the default resolution; it finds its camera
// by name (caching it), a changed name drops the cache and the next lookup finds the new
// camera, the same name keeps it, and a dead camera is looked up again.
TEST_F(RenderTextureViewTest, CameraLookupRegistrationAndFrameTarget) {
    Scene* scene = OpenScene("rtt.scene", {"cam_a", "cam_b"}, CameraModule());
    auto view = std::make_unique<RenderTextureView>(scene);
    EXPECT_EQ(scene->GetRenderTextures().size(), 1u);
    EXPECT_EQ(view->GetRenderTargetId(), -1);
    EXPECT_EQ(view->GetResolution(), eRenderTextureResolution_Default);
    EXPECT_EQ(view->GetScene(), scene);

    EXPECT_EQ(view->FindCamera(scene), nullptr) << "no camera name";
    view->SetCameraName(Symbol("cam_a"));
    EXPECT_EQ(view->FindCamera(nullptr), nullptr) << "no scene to search";
    Camera* a = view->FindCamera(scene);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, CameraOf(scene, "cam_a"));
    EXPECT_EQ(view->GetCachedCamera(), a);
    view->SetCameraName(Symbol("cam_a"));
    EXPECT_EQ(view->GetCachedCamera(), a);
    view->SetCameraName(Symbol("cam_b"));
    EXPECT_EQ(view->GetCachedCamera(), nullptr);
    EXPECT_EQ(view->FindCamera(scene), CameraOf(scene, "cam_b"));
    view->SetSceneName(Symbol("other.scene"));
    EXPECT_EQ(view->GetCachedCamera(), nullptr);
    view->SetSceneName(Symbol());
    EXPECT_EQ(view->FindCamera(scene), CameraOf(scene, "cam_b"));
    AgentOf(scene, "cam_b")->mpNode->DeleteAllObjData();
    EXPECT_EQ(view->GetCachedCamera(), nullptr);
    EXPECT_EQ(view->FindCamera(scene), nullptr);

    // Not added: the target reads -1 (no texture). Added: the id until the end of the frame.
    int32_t* target = view->UseTarget();
    EXPECT_EQ(*target, -1);
    EXPECT_TRUE(view->IsTargetUsed());
    view->SetFrameTarget(nullptr, 75);
    EXPECT_FALSE(view->IsTargetUsed());
    EXPECT_EQ(*view->UseTarget(), 75);
    EXPECT_TRUE(view->IsTargetUsed());
    scene->EndRenderFrame();
    EXPECT_EQ(*target, -1);

    view->SetResolution(eRenderTextureResolution_Small);
    view->SetClearColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(view->GetResolution(), eRenderTextureResolution_Small);
    EXPECT_EQ(view->GetClearColor().g, 0.5f);

    view->Release();
    EXPECT_TRUE(scene->GetRenderTextures().empty());
    EXPECT_EQ(view->GetScene(), nullptr);
    view.reset(); // releasing twice is harmless
    RenderTextureView second(scene);
    RenderTextureView third(scene);
    EXPECT_EQ(&scene->GetRenderTextures().back(), &third);
}

} // namespace render_texture_view_test
