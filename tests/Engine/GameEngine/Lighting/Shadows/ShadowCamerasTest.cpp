#include "GameEngine/Lighting/Shadows/ShadowCameras.h"

#include "Core/Math/MathConstants.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shadow_cameras_test {

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.mData[i], b.mData[i], tolerance) << "element " << i;
    }
}

// (p, 1) through m with the divide by w.
Vector3 ProjectThrough(const Matrix4& m, const Vector3& p) {
    float c[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = p.x * m(0, k) + p.y * m(1, k) + p.z * m(2, k) + m(3, k);
    }
    return Vector3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
}

// The rotation that turns +z (a camera's forward) down to -y.
Quaternion LookingDown() {
    Quaternion q;
    q.SetAxisAngle(Vector3(1, 0, 0), kHalfPi);
    return q;
}

TEST(ShadowCamerasTest, CascadeCountRule) {
    struct Case {
        int32_t mLevel;
        int32_t mShadowQuality;
        int32_t mCount;
    };
    const Case cases[] = {
        {0, 0, 4}, {0, 1, 4}, {0, 2, 4}, {1, 0, 3}, {1, 1, 3}, {1, 2, 4}, {3, 1, 3}, {4, 3, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightManager::GetCascadeCount(c.mLevel, c.mShadowQuality), c.mCount)
            << c.mLevel << " " << c.mShadowQuality;
    }
}

TEST(ShadowCamerasTest, FaceCamerasGiveTheFaceTable) {
    for (int32_t face = 0; face < 4; ++face) {
        SCOPED_TRACE(face);
        Camera camera;
        SetupTetraFaceCamera(camera, face, Vector3(), 100.0f, 1.0f);
        Matrix4 m;
        ShadowTextureMatrix(m, camera, 0.0f);
        ExpectMatrixNear(m, GetTetraFaceMatrix(face), 1e-6f);
        // Moved to a light: a point keeps its place relative to the light.
        Camera moved;
        const Vector3 light(4, -2, 9);
        SetupTetraFaceCamera(moved, face, light, 100.0f, 1.0f);
        ShadowTextureMatrix(m, moved, 0.0f);
        const Matrix4 world = TetraFaces::FaceRotation(face);
        const Vector3 ahead = Vector3(world(2, 0), world(2, 1), world(2, 2)) * 7.0f +
                              Vector3(world(0, 0), world(0, 1), world(0, 2)) * 1.5f +
                              Vector3(world(1, 0), world(1, 1), world(1, 2)) * 0.5f;
        const Vector3 a = ProjectThrough(m, light + ahead);
        const Vector3 b = ProjectThrough(GetTetraFaceMatrix(face), ahead);
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
        // The transform-made view agrees with the cached one.
        Matrix4 fromTransform;
        ShadowTextureMatrixFromTransform(fromTransform, moved, 0.0f);
        ExpectMatrixNear(fromTransform, m, 1e-5f);
    }
}

TEST(ShadowCamerasTest, BoxFitLooksDownOnTheBox) {
    ASSERT_NEAR(Vector3::RotateByQuaternion(Vector3(0, 0, 1), LookingDown()).y, -1.0f, 1e-6f);
    Camera camera;
    // The box y from 0 to 2 seen from y = 10: depths 8 to 10.
    ASSERT_TRUE(
        FitOrthoToBounds(camera, Vector3(0, 10, 0), LookingDown(), Vector3(-1, 0, -3), Vector3(1, 2, 3)));
    EXPECT_NEAR(camera.mOrthoNear, 8.0f, 1e-5f);
    EXPECT_NEAR(camera.mOrthoFar, 10.0f, 1e-5f);
    EXPECT_NEAR(camera.GetNearClip(), 8.0f, 1e-5f);
    EXPECT_NEAR(camera.GetFarClip(), 10.0f, 1e-5f);
    EXPECT_EQ(camera.GetAspectRatio(), 1.0f);
    // The rectangle is the box's: x across 2 units, z across 6.
    EXPECT_NEAR(camera.mOrthoRight - camera.mOrthoLeft, 2.0f, 1e-5f);
    EXPECT_NEAR(camera.mOrthoTop - camera.mOrthoBottom, 6.0f, 1e-5f);
    // Every corner of the box lands inside the map; its top at depth 0, its bottom at 1.
    Matrix4 m;
    ShadowTextureMatrix(m, camera, 0.0f);
    for (int k = 0; k < 8; ++k) {
        const Vector3 corner((k & 4) ? 1.0f : -1.0f, (k & 2) ? 2.0f : 0.0f, (k & 1) ? 3.0f : -3.0f);
        const Vector3 t = ProjectThrough(m, corner);
        EXPECT_NEAR(std::fabs(t.x - 0.5f), 0.5f, 1e-5f) << k;
        EXPECT_NEAR(std::fabs(t.y - 0.5f), 0.5f, 1e-5f) << k;
        EXPECT_NEAR(t.z, (k & 2) ? 0.0f : 1.0f, 1e-5f) << k;
    }
}

TEST(ShadowCamerasTest, CascadeFitNeedsABoxOverTheSlice) {
    Vector3 slice[8];
    for (int k = 0; k < 8; ++k) {
        slice[k] = Vector3((k & 4) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 1) ? 1.0f : -1.0f);
    }
    Camera camera;
    // Seen from above, a box beside the slice's rectangle.
    EXPECT_FALSE(FitCascadeLightCamera(camera, slice, Vector3(0, 10, 0), LookingDown(), Vector3(5, 0, 5),
                                       Vector3(6, 1, 6)));
    EXPECT_FALSE(camera.mbOrthographic);
    // A box reaching under the slice: the slice's rectangle with the box's depths over it.
    ASSERT_TRUE(FitCascadeLightCamera(camera, slice, Vector3(0, 10, 0), LookingDown(), Vector3(0, -4, 0),
                                      Vector3(6, 3, 6)));
    EXPECT_NEAR(camera.mOrthoRight - camera.mOrthoLeft, 2.0f, 1e-5f);
    EXPECT_NEAR(camera.mOrthoTop - camera.mOrthoBottom, 2.0f, 1e-5f);
    EXPECT_NEAR(camera.mOrthoNear, 7.0f, 1e-5f);
    EXPECT_NEAR(camera.mOrthoFar, 14.0f, 1e-5f);
}

TEST(ShadowCamerasTest, HeapCascadeCameraKeepsToTheSlice) {
    LinearHeap heap(1 << 16);
    Camera view;
    view.SetAllowReverseDepth(false);
    // 90 degrees vertically, square: the slice from 2 to 6 ends 6 units either side.
    view.SetFieldOfView(90.0f * TetraFaces::kCameraFieldOfViewUnit);
    view.SetAspectRatio(1.0f);
    view.SetNearClip(0.5f);
    view.SetFarClip(100.0f);
    view.SetWorldMatrix(Matrix4());
    // The light behind the view, looking the same way (+z): depth = world z + 10, so the slice
    // lies at depths 12 to 16 and the casters (z from -9 to 40) at 1 to 50.
    Camera* light = NewCascadeLightCamera(heap, view, Vector3(0, 0, -10), Quaternion::Identity,
                                          Vector3(-50, -50, -9), Vector3(50, 50, 40), 2.0f, 6.0f);
    ASSERT_NE(light, nullptr);
    EXPECT_NEAR(light->mOrthoNear, 12.0f, 1e-4f);
    EXPECT_NEAR(light->mOrthoFar, 16.0f, 1e-4f);
    EXPECT_NEAR(light->GetNearClip(), 1.0f, 1e-4f);
    EXPECT_NEAR(light->GetFarClip(), 50.0f, 1e-4f);
    EXPECT_NEAR(light->mOrthoLeft, -6.0f, 1e-4f);
    EXPECT_NEAR(light->mOrthoRight, 6.0f, 1e-4f);
    EXPECT_NEAR(light->mOrthoBottom, -6.0f, 1e-4f);
    EXPECT_NEAR(light->mOrthoTop, 6.0f, 1e-4f);
    // No caster over the slice: no camera.
    EXPECT_EQ(NewCascadeLightCamera(heap, view, Vector3(0, 0, -10), Quaternion::Identity, Vector3(40, 40, 0),
                                    Vector3(50, 50, 10), 2.0f, 6.0f),
              nullptr);
    heap.Reset();
}

TEST(ShadowCamerasTest, FaceViewsTakeTheirHalfAndPlanes) {
    RenderSceneViewDescription view;
    view.mViewportScale = Vector2(0.5f, 0.5f);
    view.mViewportOffset = Vector2(0.5f, 0.0f);
    TetraFaceViewport(view, 0, Vector3(1, 2, 3));
    EXPECT_EQ(view.mViewportScale.x, 0.5f);
    EXPECT_EQ(view.mViewportScale.y, 0.25f);
    EXPECT_EQ(view.mViewportOffset.x, 0.5f);
    EXPECT_EQ(view.mViewportOffset.y, 0.25f);
    ASSERT_EQ(view.mClipPlaneCount, 3);
    Vector4 planes[3];
    TetraFaceClipPlanes(planes, 0, Vector3(1, 2, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.mClipPlanes[i], planes[i]);
    }
    // A view with two planes already has room for two more of the face's.
    RenderSceneViewDescription crowded;
    crowded.mClipPlaneCount = 2;
    TetraFaceViewport(crowded, 3, Vector3());
    EXPECT_EQ(crowded.mClipPlaneCount, 4);
    EXPECT_EQ(crowded.mViewportScale.x, 0.5f);
    EXPECT_EQ(crowded.mViewportOffset.x, 0.0f);
}

} // namespace shadow_cameras_test
