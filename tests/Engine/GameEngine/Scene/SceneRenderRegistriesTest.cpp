// The scene's render registries (meshes, render views, render-texture views), the visible depth
// range of its meshes and its end of frame, on bare cameras and mesh objects without agents.
#include "../Render/RenderObjectTestSupport.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/PostEffects/ScenePostParams.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/SceneRenderViewRecord.h"
#include "Render/Frame/Post/PostEffectConstants.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace scene_render_registries_test {

using render_object_test::RenderSceneFixture;

class SceneRenderRegistriesTest : public RenderSceneFixture {
protected:
    RenderObject_Mesh* NewMesh(const Vector3& center, float radius) {
        Ptr<Scene> scene(mpScene.get());
        auto* mesh = new RenderObject_Mesh(scene);
        mesh->mBoundingSphere = Sphere(center, radius);
        // Without an agent no depth-range key registers the mesh: it joins the set here.
        mpScene->SetMeshRegistered(mesh, true);
        return mesh;
    }
    // 90 degrees, square, 1 to 100, at the origin looking along +z.
    static void SetLens(Camera& camera) {
        camera.SetFieldOfView(90.0f);
        camera.SetNearClip(1.0f);
        camera.SetFarClip(100.0f);
        camera.SetAspectRatio(1.0f);
    }
};

// Registered meshes leave the set when destroyed; registering twice keeps one entry and one
// removal takes it out; a mesh made without registering stays out.
TEST_F(SceneRenderRegistriesTest, MeshSetFollowsMeshLifetimes) {
    RenderObject_Mesh* a = NewMesh(Vector3(), 1.0f);
    RenderObject_Mesh* b = NewMesh(Vector3(), 1.0f);
    EXPECT_EQ(mpScene->GetMeshes().size(), 2u);
    mpScene->SetMeshRegistered(a, true);
    EXPECT_EQ(mpScene->GetMeshes().size(), 2u);
    mpScene->SetMeshRegistered(a, false);
    EXPECT_EQ(mpScene->GetMeshes().count(a), 0u);
    mpScene->SetMeshRegistered(a, false); // not there: nothing happens
    mpScene->SetMeshRegistered(nullptr, true);
    EXPECT_EQ(mpScene->GetMeshes().size(), 1u);
    delete a;
    delete b;
    EXPECT_TRUE(mpScene->GetMeshes().empty());
    Ptr<Scene> scene(mpScene.get());
    std::unique_ptr<RenderObject_Mesh> unregistered(new RenderObject_Mesh(scene));
    EXPECT_TRUE(mpScene->GetMeshes().empty());
}

// Closing the scene empties its mesh set at once, before any agent goes: a mesh that outlives
// the close is no longer one of the scene's, and leaving afterwards touches nothing.
TEST_F(SceneRenderRegistriesTest, ClosingTheSceneEmptiesItsMeshSet) {
    std::unique_ptr<RenderObject_Mesh> mesh(NewMesh(Vector3(), 1.0f));
    ASSERT_EQ(mpScene->GetMeshes().size(), 1u);
    mpScene->Close();
    EXPECT_TRUE(mpScene->GetMeshes().empty());
    mesh.reset();
    EXPECT_TRUE(mpScene->GetMeshes().empty());
}

// A render-texture view belongs to a material instance that may outlive the scene: the scene's
// end leaves it without a scene, and releasing it afterwards touches nothing of the scene.
TEST_F(SceneRenderRegistriesTest, RenderTextureViewOutlivesItsScene) {
    auto view = std::make_unique<RenderTextureView>(mpScene.get());
    ASSERT_EQ(mpScene->GetRenderTextures().size(), 1u);
    mpScene.reset();
    EXPECT_EQ(view->GetScene(), nullptr);
    EXPECT_EQ(view->GetCachedCamera(), nullptr);
    EXPECT_EQ(view->GetFrameView(), nullptr);
    view->Release();
    view.reset();
}

// Views join at the end, leave from anywhere, a second removal does nothing; only views whose
// agent is present and not hidden count as visible.
TEST_F(SceneRenderRegistriesTest, RenderViewsAndVisibleAgents) {
    Agent shown(false);
    Agent hidden(false);
    hidden.mbHidden = true;
    SceneRenderViewRecord views[4];
    views[0].mpAgent = &shown;
    views[1].mpAgent = &hidden;
    views[2].mpAgent = nullptr;
    views[3].mpAgent = &shown;
    for (SceneRenderViewRecord& view : views) {
        mpScene->AddRenderView(&view);
    }
    mpScene->AddRenderView(&views[0]); // already linked: stays where it is
    EXPECT_EQ(mpScene->GetRenderViews().size(), 4u);
    EXPECT_EQ(&mpScene->GetRenderViews().front(), &views[0]);
    EXPECT_EQ(mpScene->CountVisibleViewAgents(), 2);

    hidden.mbHidden = false;
    EXPECT_EQ(mpScene->CountVisibleViewAgents(), 3);
    mpScene->RemoveRenderView(&views[3]);
    mpScene->RemoveRenderView(&views[3]);
    EXPECT_EQ(mpScene->GetRenderViews().size(), 3u);
    EXPECT_EQ(mpScene->CountVisibleViewAgents(), 2);
    mpScene->RemoveRenderView(&views[0]);
    EXPECT_EQ(&mpScene->GetRenderViews().front(), &views[1]);
    mpScene->RemoveRenderView(&views[1]);
    mpScene->RemoveRenderView(&views[2]);
    EXPECT_TRUE(mpScene->GetRenderViews().empty());
}

// With no back object left (no marker), a mode-1 object goes to the end, not the front.
TEST_F(SceneRenderRegistriesTest, ModeOneAppendsOnceTheBackObjectsAreGone) {
    std::unique_ptr<RenderObject_Mesh> a(NewMesh(Vector3(), 1.0f));
    std::unique_ptr<RenderObject_Mesh> b(NewMesh(Vector3(), 1.0f));
    RenderObjectInterface* first = a.get();
    RenderObjectInterface* second = b.get();
    mpScene->RemoveRenderObject(first);
    mpScene->RemoveRenderObject(second); // the marker moved on and is gone now
    mpScene->AddRenderObject(first, 2);
    mpScene->AddRenderObject(second, 1);
    EXPECT_EQ(mpScene->GetFirstRenderObject(), first);
    EXPECT_EQ(mpScene->GetLastRenderObject(), second);
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 2);
}

// The record array read by frame building stays the list, link for link, when objects come and
// go after it was read (a stale array would gather removed objects or miss new ones), and each
// record carries its object's flags.
TEST_F(SceneRenderRegistriesTest, ObjectRecordsFollowTheListAfterEachChange) {
    const auto expectOrderIsList = [this](const char* when) {
        SCOPED_TRACE(when);
        const RenderObjectRecord* records = mpScene->GetObjectRecords();
        int32_t i = 0;
        for (RenderObjectInterface* object = mpScene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene(), ++i) {
            ASSERT_LT(i, mpScene->GetRenderObjectCount());
            EXPECT_EQ(records[i].mpObject, object) << "at " << i;
            EXPECT_EQ(records[i].mFlags, object->mRenderCategory & object->mEnvironmentMask) << "at " << i;
        }
        EXPECT_EQ(i, mpScene->GetRenderObjectCount());
    };
    std::unique_ptr<RenderObject_Mesh> a(NewMesh(Vector3(), 1.0f));
    std::unique_ptr<RenderObject_Mesh> b(NewMesh(Vector3(), 1.0f));
    std::unique_ptr<RenderObject_Mesh> c(NewMesh(Vector3(), 1.0f));
    expectOrderIsList("made");
    expectOrderIsList("read twice");
    mpScene->RemoveRenderObject(b.get());
    expectOrderIsList("middle removed");
    mpScene->AddRenderObject(b.get(), RenderObjectInterface::eInsert_Front);
    EXPECT_EQ(mpScene->GetObjectRecords()[0].mpObject, b.get());
    expectOrderIsList("added at the front");
    mpScene->RemoveRenderObject(a.get());
    mpScene->AddRenderObject(a.get(), RenderObjectInterface::eInsert_BeforeMarker);
    expectOrderIsList("added before the marker");
    c.reset();
    expectOrderIsList("last destroyed");
    a.reset();
    b.reset();
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 0);
    expectOrderIsList("all gone");
}

// A record takes its object's flags, layer and scene counts again after any counted change,
// without the array being rebuilt; the layer is clamped to 16 bits.
TEST_F(SceneRenderRegistriesTest, ObjectRecordsTakeCountedFlagChanges) {
    std::unique_ptr<RenderObject_Mesh> a(NewMesh(Vector3(), 1.0f));
    std::unique_ptr<RenderObject_Mesh> b(NewMesh(Vector3(), 1.0f));
    const RenderObjectRecord* records = mpScene->GetObjectRecords();
    struct Case {
        const char* mpWhat;
        void (*mpChange)(RenderObjectInterface&);
        uint32_t mFlagsCleared;
        int32_t mLayer;
        uint8_t mCounts;
    };
    const Case cases[] = {
        {"hidden", [](RenderObjectInterface& o) { o.SetVisibleFlag(false); },
         RenderObjectInterface::eRenderFlag_Visible, 0, 0},
        {"shown again", [](RenderObjectInterface& o) { o.SetVisibleFlag(true); }, 0, 0, 0},
        {"tile hidden", [](RenderObjectInterface& o) { o.SetEnvironmentVisibleFlag(false); },
         RenderObjectInterface::eRenderFlag_Visible, 0, 0},
        {"tile shown", [](RenderObjectInterface& o) { o.SetEnvironmentVisibleFlag(true); }, 0, 0, 0},
        {"layer", [](RenderObjectInterface& o) { o.SetRenderLayer(-12); }, 0, -12, 0},
        {"huge layer", [](RenderObjectInterface& o) { o.SetRenderLayer(100000); }, 0, 0x7FFF, 0},
        {"counted", [](RenderObjectInterface& o) { o.SetSceneCount(2, true); }, 0, 0x7FFF, 0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        c.mpChange(*b);
        ASSERT_EQ(mpScene->GetObjectRecords(), records) << "not rebuilt";
        EXPECT_EQ(records[1].mFlags, b->mRenderCategory & ~c.mFlagsCleared);
        EXPECT_EQ(records[1].mRenderLayer, c.mLayer);
        EXPECT_EQ(records[1].mSceneCountFlags, c.mCounts);
        EXPECT_EQ(records[0].mFlags, a->mRenderCategory) << "the other object's stays";
    }
    b->SetSceneCount(2, false);
}

// Each scene reads its records' flags again only after a counted change of one of its own
// objects: another scene's change leaves them as read (a write straight to an object's word,
// which nothing counts, shows whether they were read again).
TEST_F(SceneRenderRegistriesTest, ObjectRecordsAreReadAgainOnlyForTheirOwnScenesChanges) {
    std::unique_ptr<RenderObject_Mesh> mine(NewMesh(Vector3(), 1.0f));
    auto other = std::make_unique<Scene>();
    Ptr<Scene> otherOwner(other.get());
    std::unique_ptr<RenderObject_Mesh> theirs(new RenderObject_Mesh(otherOwner));
    const uint32_t shown = mpScene->GetObjectRecords()[0].mFlags;
    ASSERT_NE(shown & RenderObjectInterface::eRenderFlag_Visible, 0u);
    mine->mRenderCategory &= ~RenderObjectInterface::eRenderFlag_Visible;
    theirs->SetVisibleFlag(false);
    EXPECT_EQ(other->GetObjectRecords()[0].mFlags & RenderObjectInterface::eRenderFlag_Visible, 0u);
    EXPECT_EQ(mpScene->GetObjectRecords()[0].mFlags, shown) << "another scene's change";
    mine->SetRenderLayer(3);
    EXPECT_EQ(mpScene->GetObjectRecords()[0].mFlags, shown & ~RenderObjectInterface::eRenderFlag_Visible);
    EXPECT_EQ(mpScene->GetObjectRecords()[0].mRenderLayer, 3);
    theirs.reset();
    other.reset();
}

// Near and far over the meshes inside the frustum: each widens the range by its distance in
// front of the camera -/+ its radius; a sphere just touching a plane from outside still counts.
TEST_F(SceneRenderRegistriesTest, VisibleDepthRangeCoversTheMeshesInView) {
    Camera camera;
    SetLens(camera);
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
    mpScene->ComputeVisibleDepthRange(&camera, &nearDepth, &farDepth);
    EXPECT_FLOAT_EQ(nearDepth, 100.0f) << "no mesh: the far clip";
    EXPECT_FLOAT_EQ(farDepth, -1.0f);

    struct Case {
        Vector3 center;
        float radius;
        bool visible;
    };
    const Case cases[] = {
        {Vector3(0.0f, 0.0f, 10.0f), 2.0f, true},    // 8 .. 12
        {Vector3(0.0f, 0.0f, 30.0f), 5.0f, true},    // 25 .. 35
        {Vector3(0.0f, 0.0f, -10.0f), 2.0f, false},  // behind the camera
        {Vector3(50.0f, 0.0f, 5.0f), 2.0f, false},   // far to the right of a 90-degree view
        {Vector3(0.0f, 0.0f, 150.0f), 40.0f, false}, // beyond the far plane by 50
        {Vector3(0.0f, 0.0f, 0.5f), 0.6f, true},     // crosses the near plane: -0.1 .. 1.1
    };
    std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
    for (const Case& c : cases) {
        meshes.emplace_back(NewMesh(c.center, c.radius));
    }
    mpScene->ComputeVisibleDepthRange(&camera, &nearDepth, &farDepth);
    EXPECT_NEAR(nearDepth, -0.1f, 1e-5f);
    EXPECT_NEAR(farDepth, 35.0f, 1e-4f);

    meshes.pop_back();
    mpScene->ComputeVisibleDepthRange(&camera, &nearDepth, nullptr);
    mpScene->ComputeVisibleDepthRange(&camera, nullptr, &farDepth);
    EXPECT_NEAR(nearDepth, 8.0f, 1e-4f);
    EXPECT_NEAR(farDepth, 35.0f, 1e-4f);

    // Every case on its own, against its expected visibility.
    meshes.clear();
    for (const Case& c : cases) {
        std::unique_ptr<RenderObject_Mesh> mesh(NewMesh(c.center, c.radius));
        mpScene->ComputeVisibleDepthRange(&camera, &nearDepth, &farDepth);
        EXPECT_EQ(farDepth != -1.0f, c.visible) << c.center.x << " " << c.center.z;
    }
}

// The view's depth of field with the scene's auto focus on frames the depth range of the
// scene's meshes in view: their nearest and farthest extent become the near and far
// adjustments; with none in view nothing moves nearer and the far plane moves out by the far
// clip. Without auto focus the meshes play no part.
TEST_F(SceneRenderRegistriesTest, AutoFocusFramesTheVisibleDepthRange) {
    Camera camera;
    SetLens(camera);
    camera.mbDOFEnabled = true;
    struct Case {
        const char* mWhat;
        bool mbAutoFocus;
        bool mbMeshInView;
        float mNearAdjust;
        float mFarAdjust;
    };
    const Case cases[] = {
        {"auto focus, a mesh 8 to 12 in view", true, true, 8.0f, 12.0f},
        {"auto focus, the mesh behind the camera", true, false, 0.0f, 100.0f},
        {"no auto focus", false, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mpScene->SetRenderSetting<&SceneRenderSettings::mbDOFAutoFocusEnabled>(c.mbAutoFocus);
        std::unique_ptr<RenderObject_Mesh> mesh(
            NewMesh(Vector3(0.0f, 0.0f, c.mbMeshInView ? 10.0f : -10.0f), 2.0f));
        PostEffectParams params;
        FillScenePostEffectParams(params, mpScene.get(), &camera, 800, 450);
        EXPECT_NEAR(params.mDofNearAdjust, c.mNearAdjust, 1e-4f);
        EXPECT_NEAR(params.mDofFarAdjust, c.mFarAdjust, 1e-4f);
    }
}

// The last camera-cut frame, call by call on one scene: a move farther than the position
// threshold or a turn by more than the rotation threshold (degrees) makes the call's frame the
// cut frame; exactly the threshold is no cut. The first call compares with a zero position and
// direction (a 90-degree turn), as does the first call after a frame without a camera, which
// is a cut itself. With both thresholds 0 any move is a cut, standing still is not.
TEST_F(SceneRenderRegistriesTest, CameraCutsByPositionAndRotationThresholds) {
    struct Case {
        const char* mWhat;
        bool mbCamera;
        Vector3 mPosition;
        float mYawDegrees;
        float mPositionThreshold;
        float mRotationThreshold;
        int32_t mFrame;
        int32_t mLastCut;
    };
    const Case cases[] = {
        {"first frame: 90 degrees from the zero direction", true, Vector3(), 0.0f, 2.0f, 10.0f, 5, 5},
        {"first frame under a 95-degree threshold", true, Vector3(), 0.0f, 2.0f, 95.0f, 6, 5},
        {"moved 1.5 of 2", true, Vector3(1.5f, 0.0f, 0.0f), 0.0f, 2.0f, 10.0f, 7, 5},
        {"moved 2.1 of 2", true, Vector3(1.5f, 0.0f, 2.1f), 0.0f, 2.0f, 10.0f, 8, 8},
        {"moved exactly 2", true, Vector3(3.5f, 0.0f, 2.1f), 0.0f, 2.0f, 10.0f, 9, 8},
        {"turned 9.5 of 10", true, Vector3(3.5f, 0.0f, 2.1f), 9.5f, 2.0f, 10.0f, 10, 8},
        {"turned 10.5 of 10", true, Vector3(3.5f, 0.0f, 2.1f), 20.0f, 2.0f, 10.0f, 11, 11},
        {"turned back 20 of 10", true, Vector3(3.5f, 0.0f, 2.1f), 0.0f, 2.0f, 10.0f, 12, 12},
        {"standing still, thresholds 0", true, Vector3(3.5f, 0.0f, 2.1f), 0.0f, 0.0f, 0.0f, 13, 12},
        {"turned 37, thresholds 0", true, Vector3(3.5f, 0.0f, 2.1f), 37.0f, 0.0f, 0.0f, 14, 14},
        {"standing still turned, thresholds 0", true, Vector3(3.5f, 0.0f, 2.1f), 37.0f, 0.0f, 0.0f, 15, 14},
        {"moved a little, thresholds 0", true, Vector3(3.5f, 0.001f, 2.1f), 37.0f, 0.0f, 0.0f, 16, 16},
        {"no camera: a cut", false, Vector3(), 0.0f, 2.0f, 10.0f, 17, 17},
        // Within 2 of the zeroed position, 90 degrees from the zeroed direction.
        {"back after no camera, under 95 degrees", true, Vector3(0.5f, 0.0f, 0.0f), 0.0f, 2.0f, 95.0f, 18,
         17},
        {"no camera again", false, Vector3(), 0.0f, 2.0f, 10.0f, 19, 19},
        {"back after no camera, over 10 degrees", true, Vector3(0.5f, 0.0f, 0.0f), 0.0f, 2.0f, 10.0f, 20, 20},
    };
    EXPECT_EQ(mpScene->GetLastCameraCutFrame(), -1) << "no cut before the first call";
    Camera camera;
    SetLens(camera);
    for (const Case& c : cases) {
        mpScene->SetCameraCutPositionThreshold(c.mPositionThreshold);
        mpScene->SetCameraCutRotationThreshold(c.mRotationThreshold);
        Quaternion yaw;
        yaw.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), c.mYawDegrees * 0.017453292f);
        camera.SetWorldRotation(yaw);
        camera.SetWorldPosition(c.mPosition);
        EXPECT_EQ(mpScene->UpdateCameraCut(c.mbCamera ? &camera : nullptr, c.mFrame), c.mLastCut) << c.mWhat;
        EXPECT_EQ(mpScene->GetLastCameraCutFrame(), c.mLastCut) << c.mWhat;
    }
    // Standing still under thresholds of 0 is no cut at any heading (a direction's dot product
    // with itself may round below 1).
    mpScene->SetCameraCutPositionThreshold(0.0f);
    mpScene->SetCameraCutRotationThreshold(0.0f);
    for (int32_t degrees = 1; degrees < 360; degrees += 2) {
        Quaternion yaw;
        yaw.SetAxisAngle(Vector3(0.28734789f, 0.95782629f, 0.19156526f),
                         static_cast<float>(degrees) * 0.017453292f);
        camera.SetWorldRotation(yaw);
        const int32_t cut = mpScene->UpdateCameraCut(&camera, 1000 + degrees);
        EXPECT_EQ(cut, 1000 + degrees) << "turned to " << degrees;
        EXPECT_EQ(mpScene->UpdateCameraCut(&camera, 2000 + degrees), cut) << "still at " << degrees;
    }
}

// The end of the frame keeps the live active camera's matrices, takes the render-texture views
// back to "not added" and clears the dirty mask; with the camera gone the previous matrices
// stay. (The previous clock is checked on an open scene, in SceneTest.)
TEST_F(SceneRenderRegistriesTest, EndFrame) {
    RenderTextureView texture(mpScene.get());
    int32_t* id = texture.UseTarget();
    texture.SetFrameTarget(nullptr, 71);
    EXPECT_EQ(*id, 71);
    mpScene->SetRenderDirty(0x4, 0);
    EXPECT_EQ(mpScene->GetRenderDirty(), 0x4u);

    mpScene->EndFrame(); // no active camera
    EXPECT_EQ(mpScene->GetPreviousViewMatrix(), Matrix4());
    EXPECT_EQ(mpScene->GetPreviousProjectionMatrix(), Matrix4());
    EXPECT_EQ(*id, -1);
    EXPECT_EQ(texture.GetFrameView(), nullptr);
    EXPECT_EQ(mpScene->GetRenderDirty(), 0u);

    Matrix4 view;
    Matrix4 projection;
    {
        Camera camera;
        SetLens(camera);
        CameraLayer* layer = mpScene->CreateCameraLayer(String("test"), nullptr);
        ASSERT_NE(layer, nullptr);
        layer->InsertFrontQuietly(&camera);
        ASSERT_EQ(mpScene->GetActiveCamera(), &camera);
        view = camera.GetViewMatrix();
        projection = camera.GetProjectionMatrix();
        ASSERT_NE(projection, Matrix4());
        mpScene->EndFrame();
        EXPECT_EQ(mpScene->GetPreviousViewMatrix(), view);
        EXPECT_EQ(mpScene->GetPreviousProjectionMatrix(), projection);
        layer->RemoveCameraQuietly(&camera);
    }
    mpScene->EndFrame(); // the cached camera is gone
    EXPECT_EQ(mpScene->GetPreviousProjectionMatrix(), projection);
}

} // namespace scene_render_registries_test
