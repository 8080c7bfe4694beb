// A mesh's local transforms for one camera: each part's matrix, applied to a vertex and then
// the object's world placement (scale, quarter turn about y, move), against hand-worked world
// positions: a plain part, full facing, upright facing, facing about the object's up axis, a
// facing mode the mesh does not enable, and a turned camera.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace render_object_mesh_local_transforms_test {

constexpr float kTolerance = 1e-4f;

class RenderObjectMeshLocalTransformsTest : public render_object_test::RenderSceneFixture {};

// p * m for a point (w = 1).
Vector3 TransformPointForTest(const Vector3& p, const Matrix4& m) {
    return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

// A vertex through three rows of four.
Vector3 Apply(const float* rows, const Vector3& v) {
    Vector3 out;
    float* components[3] = {&out.x, &out.y, &out.z};
    for (int r = 0; r < 3; ++r) {
        *components[r] = rows[4 * r] * v.x + rows[4 * r + 1] * v.y + rows[4 * r + 2] * v.z + rows[4 * r + 3];
    }
    return out;
}

TEST_F(RenderObjectMeshLocalTransformsTest, PartsFaceTheCameraWhereTheObjectPutsThem) {
    Ptr<Scene> scene(mpScene.get());
    auto* object = new RenderObject_Mesh(scene);
    const float s = std::sqrt(0.5f);
    const Quaternion quarterY(0.0f, s, 0.0f, s); // (x, y, z) -> (z, y, -x)
    object->mObjectScale = 2.0f;
    object->RefreshEffectiveScale();
    object->mMotionUpdateFrames = 1;
    object->UpdateTransform(Transform(quarterY, Vector3(10.0f, 0.0f, 0.0f)));
    Matrix4 objectToWorld;
    objectToWorld.Compose(object->mEffectiveScale, object->mWorldTransform.mRot,
                          object->mWorldTransform.mTrans);

    Matrix4 still; // camera axes along the world's
    Matrix4 turned;
    turned.SetRotation(quarterY);
    turned(3, 0) = 5.0f; // the camera's position plays no part

    struct Case {
        const char* mName;
        uint32_t mMeshFlags;
        int32_t mFacing;
        const Matrix4* mpCamera;
        Vector3 mVertex;
        Vector3 mWorld;
    };
    const Case cases[] = {
        // The part's own transform, then the object: (1, 1, 0) x 2, turned, moved.
        {"plain part", 0xE, 0, &still, Vector3(1.0f, 0.0f, 0.0f), Vector3(10.0f, 2.0f, -2.0f)},
        // Scaled by 2, half turn about y (facing a camera looking down +z), at the pivot (10, 2, 0).
        {"full facing", 0x2, 1, &still, Vector3(1.0f, 0.0f, 0.0f), Vector3(8.0f, 2.0f, 0.0f)},
        {"full facing, turned camera", 0x2, 1, &turned, Vector3(1.0f, 0.0f, 0.0f),
         Vector3(10.0f, 2.0f, 2.0f)},
        {"upright", 0x4, 2, &still, Vector3(0.0f, 1.0f, 0.0f), Vector3(10.0f, 4.0f, 0.0f)},
        {"upright, x", 0x4, 2, &still, Vector3(1.0f, 0.0f, 0.0f), Vector3(8.0f, 2.0f, 0.0f)},
        // The object's up axis stays up under a turn about y.
        {"about the object's axis", 0x8, 3, &still, Vector3(1.0f, 0.0f, 1.0f), Vector3(8.0f, 2.0f, -2.0f)},
        // Not enabled: identity facing, neither the camera's nor the object's turn.
        {"not enabled", 0x4, 1, &turned, Vector3(1.0f, 0.0f, 0.0f), Vector3(12.0f, 2.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        K4MeshData mesh;
        mesh.mFlags.mFlags = c.mMeshFlags;
        K4MeshLocalTransformEntry* entry = mesh.mLocalTransforms.AppendDefault();
        entry->mTransform.mTrans = Vector3(0.0f, 1.0f, 0.0f);
        entry->mCameraFacingType = c.mFacing;
        float rows[RenderObject_Mesh::kLocalTransformFloats] = {};
        object->ComputeLocalTransformRows(mesh, *c.mpCamera, rows);
        const Vector3 world = TransformPointForTest(Apply(rows, c.mVertex), objectToWorld);
        EXPECT_NEAR(world.x, c.mWorld.x, kTolerance) << c.mName;
        EXPECT_NEAR(world.y, c.mWorld.y, kTolerance) << c.mName;
        EXPECT_NEAR(world.z, c.mWorld.z, kTolerance) << c.mName;
    }
    delete object;
}

// Entries keep their order, twelve floats each; a plain entry's rows are its matrix's columns.
TEST_F(RenderObjectMeshLocalTransformsTest, EachEntryTakesThreeRowsOfFourInOrder) {
    Ptr<Scene> scene(mpScene.get());
    auto* object = new RenderObject_Mesh(scene);
    K4MeshData mesh;
    for (const float y : {1.0f, 2.0f, 3.0f}) {
        mesh.mLocalTransforms.AppendDefault()->mTransform.mTrans = Vector3(0.5f, y, -1.0f);
    }
    std::vector<float> rows(3 * RenderObject_Mesh::kLocalTransformFloats, -7.0f);
    object->ComputeLocalTransformRows(mesh, Matrix4(), rows.data());
    for (int32_t i = 0; i < 3; ++i) {
        const float expected[12] = {1, 0, 0, 0.5f, 0, 1, 0, static_cast<float>(i + 1), 0, 0, 1, -1.0f};
        for (int32_t k = 0; k < 12; ++k) {
            EXPECT_EQ(rows[static_cast<size_t>(12 * i + k)], expected[k]) << "entry " << i << " float " << k;
        }
    }
    delete object;
}

} // namespace render_object_mesh_local_transforms_test
