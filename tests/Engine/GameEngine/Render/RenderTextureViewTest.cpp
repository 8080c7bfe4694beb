// Render-texture views: the texture size for each resolution, the camera looked up by name
// and dropped on a change, the frame's target id and the scene's registration.
#include "../Camera/CameraTestSupport.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "Render/Frame/RenderTargetRegistry.h"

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

// The intermediates in their order, names, formats, sample-count fields and sizes (full, or
// half of a 481 x 271 texture, truncated), then the texture, whose id the view keeps.
TEST(RenderTextureViewTargetsTest, IntermediatesThenTheTexture) {
    LinearHeap heap(0x1000);
    RenderTargetRegistry registry(heap);
    RenderTextureView view(nullptr);
    view.SetClearColor(Color(0.1f, 0.2f, 0.3f, 0.4f));
    RenderTextureTargets targets;
    ASSERT_TRUE(view.AllocateFrameTargets(registry, 481, 271, targets));
    struct Expected {
        int32_t id;
        const char* name;
        int32_t format;
        int32_t sampleCountField;
        int32_t width;
        int32_t height;
    };
    const Expected expected[] = {
        {targets.mDepth, "RenderTexture depth", 32, 2, 481, 271},
        {targets.mDepthQuarter, "RenderTexture depth quarter", 32, 2, 240, 135},
        {targets.mGBuffer0, "RenderTexture gbuffer0", 1, 1, 481, 271},
        {targets.mGBuffer0Quarter, "RenderTexture gbuffer0 quarter", 1, 1, 240, 135},
        {targets.mLinearDepth, "RenderTexture linear depth", 17, 1, 481, 271},
        {targets.mLinearDepthQuarter, "RenderTexture linear depth quarter", 17, 1, 240, 135},
        {targets.mVelocity, "RenderTexture velocity", 21, 1, 481, 271},
        {targets.mVelocityQuarter, "RenderTexture velocity quarter", 21, 1, 240, 135},
        {targets.mDeferredLight0, "RenderTexture deferred 0 light", 1, 1, 481, 271},
        {targets.mDeferredLight0Quarter, "RenderTexture deferred light 0 quarter", 1, 1, 240, 135},
        {targets.mDeferredLight1, "RenderTexture deferred 1 light", 7, 1, 481, 271},
        {targets.mDeferredLight1Quarter, "RenderTexture deferred light 1 quarter", 7, 1, 240, 135},
        {targets.mTexture, "RenderTexture", 10, 1, 481, 271},
    };
    int32_t nextId = 70;
    for (const Expected& e : expected) {
        EXPECT_EQ(e.id, nextId++) << e.name;
        RenderTargetDescription description;
        ASSERT_TRUE(registry.DescribeRenderTarget(description, e.id)) << e.name;
        EXPECT_STREQ(registry.GetRenderTargetName(e.id), e.name);
        EXPECT_EQ(description.mFormat, e.format) << e.name;
        EXPECT_EQ(description.mSampleCountField, e.sampleCountField) << e.name;
        EXPECT_EQ(description.mWidth, e.width) << e.name;
        EXPECT_EQ(description.mHeight, e.height) << e.name;
        EXPECT_EQ(description.mMipCount, 1) << e.name;
        EXPECT_EQ(description.mClearDepth, 1.0f) << e.name;
        EXPECT_EQ(description.mUsage, 3) << e.name;
    }
    RenderTargetDescription texture;
    ASSERT_TRUE(registry.DescribeRenderTarget(texture, targets.mTexture));
    EXPECT_EQ(texture.mClearColor, Color(0.1f, 0.2f, 0.3f, 0.4f));
    // The view takes the texture's id only once its view is made.
    EXPECT_EQ(view.GetRenderTargetId(), -1);
    view.SetFrameTarget(nullptr, targets.mTexture);
    EXPECT_EQ(*view.UseTarget(), 82);
    view.EndFrame();
    EXPECT_EQ(view.GetRenderTargetId(), -1);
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
    scene->EndFrame();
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
