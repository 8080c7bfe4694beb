/*
 * Exercises RenderObject_Mesh against a real scene: its defaults and pool use, light selections,
 * place in the scene list, node invalidation, alpha and depth answers, scale, world bounds,
 * texture overrides and light blocks. Meshes come from a fixture helper and join the scene on
 * construction, so a test must destroy its mesh to leave the scene list and the shared object pool
 * as they were. The larger tests run a table of cases, writing inputs straight into the mesh's
 * fields, calling one method and comparing the fields or outputs it leaves. Counters are compared
 * as differences from a value read just before the call. The light block test also changes the
 * render configuration and restores it at its end.
 */
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightProbeData.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace render_object_mesh_test {

class RenderObjectMeshTest : public render_object_test::RenderSceneFixture {
protected:
    // The caller owns the returned mesh and must delete it or put it in a unique_ptr. The scene
    // holds it in its list from construction on, so a mesh left behind would still be found by a
    // later walk of that scene.
    RenderObject_Mesh* Make() {
        Ptr<Scene> scene(mpScene.get());
        return new RenderObject_Mesh(scene);
    }
    // Walks the list through the objects' own next links, so it counts render objects of whatever
    // kind are in the scene. An empty scene gives 0.
    int CountInScene() const {
        int count = 0;
        for (RenderObjectInterface* object = mpScene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            ++count;
        }
        return count;
    }
};

TEST_F(RenderObjectMeshTest, ConstructionJoinsTheSceneWithTheTableDefaultsAndDestructionLeavesIt) {
    ObjectPool& pool = RenderObject_Mesh::GetObjectPool();
    // The pool is shared by the class, so usage is compared with this reading and not with zero.
    // One mesh must add exactly one element, and deleting it must bring the figure back.
    const uint64_t poolBefore = pool.GetUsedBytes();
    RenderObject_Mesh* mesh = Make();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), poolBefore + static_cast<uint64_t>(pool.GetElementSize()));
    EXPECT_EQ(mpScene->GetFirstRenderObject(), mesh);
    EXPECT_EQ(mesh->mRenderCategory, 0x10001u); // mesh category, visible
    EXPECT_EQ(mesh->GetNode(), nullptr);

    EXPECT_TRUE(mesh->mhMesh.IsEmpty());
    EXPECT_EQ(mesh->mhMeshList.GetSize(), 0);
    // -1 marks a group that has no light selection; a slot otherwise holds an index into
    // mLightEnvGroupInstances.
    for (int32_t slot : mesh->mLightEnvGroupSlots) {
        EXPECT_EQ(slot, -1);
    }
    EXPECT_EQ(mesh->mLODScale, 1.0f);
    EXPECT_EQ(mesh->mQualityLevel, 5);
    EXPECT_EQ(mesh->mLightingVersion, -1);
    EXPECT_TRUE(mesh->mbDraw && mesh->mbZTest && mesh->mbZWrite && mesh->mbColorWrite && mesh->mbCulling);
    EXPECT_FALSE(mesh->mbZWriteAlpha || mesh->mbZ3DAlpha || mesh->mbForceAsAlpha || mesh->mbConstantAlpha);
    EXPECT_EQ(mesh->mZFunc.mZTestType, 4);
    EXPECT_EQ(mesh->mCamFacingType.mCameraFacingType, 0);
    EXPECT_EQ(mesh->mRenderMaskWrite, RenderObject_Mesh::eRenderMask_None);
    EXPECT_EQ(mesh->mRenderMaskTest, RenderObject_Mesh::eRenderMask_None);
    EXPECT_EQ(mesh->mDebugRender, RenderObject_Mesh::eMeshRender_Solid);
    EXPECT_EQ(mesh->mAlphaStreamValue, -1.0f);
    EXPECT_EQ(mesh->mAlphaMultiply, 1.0f);
    EXPECT_EQ(mesh->mNPRLineFalloff, 25.0f);
    EXPECT_EQ(mesh->mNPRLineAlphaFalloff, 25.0f);
    EXPECT_EQ(mesh->mFogNear, 10.0f);
    EXPECT_EQ(mesh->mFogFar, 100.0f);
    EXPECT_EQ(mesh->mConstantEmission.a, 1.0f);
    EXPECT_EQ(mesh->mFogColor.r, 1.0f);
    EXPECT_TRUE(mesh->mbRenderToonOutline && mesh->mbReceiveShadowsNew && mesh->mbEnvLightShadows);
    EXPECT_FALSE(mesh->mbCastShadows);
    EXPECT_EQ(mesh->mRecShadowsIntensity, 1.0f);
    EXPECT_EQ(mesh->mSkinningFrame, -1);
    EXPECT_EQ(mesh->mMotionUpdateFrames, 1);
    EXPECT_EQ(mesh->mWorldMatrix, Matrix4());
    EXPECT_EQ(mesh->mEffectiveScaleMax, 1.0f);
    EXPECT_FALSE(mesh->mbPreparedToDraw);

    // Mesh handles go with the object.
    mesh->mhMesh = Handle<D3DMesh>("body.d3dmesh");
    mesh->mhMeshList.Push(Handle<D3DMesh>("hat.d3dmesh"));
    // The mesh is deleted while it still holds a single handle and a list entry, so destruction
    // has to cope with both as well as unlink from the scene and return the pool element.
    delete mesh;
    EXPECT_EQ(mpScene->GetFirstRenderObject(), nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), poolBefore);
}

// The quality levels without a per-light table give the object a light selection for its group
// (0 to 7), listed by the scene's light manager until the object goes; quality 1, no group or an
// ambient group give none, while the group mask is still kept (groups clamped to 0 to 19).
TEST_F(RenderObjectMeshTest, LightSelectionsAreMadeOnlyAtTheLowQualitiesForGroupsZeroToSeven) {
    // mMask is the expected group mask and is checked for every row, including those where no
    // selection is expected.
    struct Case {
        int32_t mQuality;
        int32_t mGroup;
        bool mbSelection;
        uint32_t mMask;
    };
    // Negative groups do not all act alike: -7 at quality 3 clamps to group 0 and gives mask 0x1
    // with a selection, while -2 gives mask 0 and none. At the top, 25 clamps to 19, so the mask
    // is 1 << 19, but no selection is made because 19 is above 7.
    const Case cases[] = {
        {2, 3, true, 0x8},   {4, 0, true, 0x1}, {3, -7, true, 0x1},       {1, 3, false, 0x8},
        {-1, 3, false, 0x8}, {2, -2, false, 0}, {2, 17, false, 1u << 17}, {3, 25, false, 1u << 19},
    };
    LightManager* manager = mpScene->GetLightManager();
    ASSERT_NE(manager, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mQuality) + " " + std::to_string(c.mGroup));
        RenderObject_Mesh* mesh = Make();
        // Quality and group have to be in place before BuildLightEnvGroupInstances, which derives
        // the mask, slots and instances from them.
        mesh->mQualityLevel = c.mQuality;
        mesh->mLightEnvGroup = c.mGroup;
        mesh->BuildLightEnvGroupInstances();
        EXPECT_EQ(mesh->mLightEnvGroupMask, c.mMask);
        // Repeats the lower clamp so that -7 indexes slot 0 and not memory before the array. No
        // upper clamp is needed, since rows expecting a selection use groups no higher than 3.
        const int32_t group = std::max(c.mGroup, 0);
        if (c.mbSelection) {
            ASSERT_EQ(mesh->mLightEnvGroupInstances.size(), 1u);
            // The slot is indexed by group but its value is a position in the instance array. For
            // group 3 with a single instance, slot 3 holds 0.
            EXPECT_EQ(mesh->mLightEnvGroupSlots[group], 0);
            EXPECT_EQ(mesh->mLightEnvGroupInstances[0]->mGroup, group);
            EXPECT_EQ(mesh->mLightEnvGroupInstances[0]->mpOwner, mesh);
            // The mesh owns the instance, while the manager's list points at that same object.
            // Destroying the mesh must therefore unlink it, or the list would keep a dangling
            // pointer.
            EXPECT_EQ(manager->GetObjectSelectionList(group).mpFirst, mesh->mLightEnvGroupInstances[0].get());
        } else {
            EXPECT_TRUE(mesh->mLightEnvGroupInstances.empty());
            for (int32_t slot : mesh->mLightEnvGroupSlots) {
                EXPECT_EQ(slot, -1);
            }
        }
        // Deleting before the lists are counted shows that the destructor unlinks the selection.
        // The next case depends on it too, as it expects its own instance at the head of the list.
        delete mesh;
        for (int32_t g = 0; g < 8; ++g) {
            EXPECT_EQ(manager->GetObjectSelectionList(g).mCount, 0u) << g;
        }
    }
}

TEST_F(RenderObjectMeshTest, MeshesJoinAtTheBackOfTheSceneList) {
    std::unique_ptr<RenderObject_Mesh> first(Make());
    std::unique_ptr<RenderObject_Mesh> second(Make());
    EXPECT_EQ(mpScene->GetFirstRenderObject(), first.get());
    EXPECT_EQ(first->GetNextInScene(), second.get());
    // Removing the head must make the second mesh the new head and leave it linked.
    first.reset();
    EXPECT_EQ(CountInScene(), 1);
    EXPECT_EQ(mpScene->GetFirstRenderObject(), second.get());
}

TEST_F(RenderObjectMeshTest, NodeInvalidateCountsChangesAndLeavesTheDirtyMask) {
    std::unique_ptr<RenderObject_Mesh> mesh(Make());
    Ptr<Node> node(new Node);
    Ptr<Node> parent(new Node);
    node->AddListener(mesh.get());
    // A bit is set beforehand so that the exact comparison below catches a call that clears the
    // mask as well as one that adds to it.
    mesh->mRenderDirty = 0x20;

    struct Case {
        Node* source;
        uint32_t changes;
        uint32_t structureChanges;
    };
    // A null source counts as both a change and a structure change; a source node, here the
    // parent, counts as a change only.
    const Case cases[] = {{nullptr, 1, 1}, {parent.Get(), 1, 0}};
    for (const Case& c : cases) {
        const uint32_t changesBefore = mesh->mChangeCount;
        const uint32_t structureBefore = mesh->mStructureChangeCount;
        // Zeroed for each case, so the 2 found afterwards must come from this call and not from
        // the previous one.
        mesh->mMotionUpdateFrames = 0;
        mesh->NodeInvalidate(c.source);
        EXPECT_EQ(mesh->mMotionUpdateFrames, 2);
        EXPECT_EQ(mesh->mChangeCount - changesBefore, c.changes);
        EXPECT_EQ(mesh->mStructureChangeCount - structureBefore, c.structureChanges);
        EXPECT_EQ(mesh->mRenderDirty, 0x20u);
    }

    // A move of the node (with a valid cached transform) reaches the object as a listener.
    node->GetWorldTransform();
    mesh->mMotionUpdateFrames = 0;
    node->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
    EXPECT_EQ(mesh->mMotionUpdateFrames, 2);
    // Locals are destroyed in reverse order, so the node would otherwise go before the mesh that
    // is still registered as its listener.
    mesh.reset(); // leaves the node
}

TEST_F(RenderObjectMeshTest, AlphaQueriesFollowConstantAlphaForcedAlphaAndDepthWrites) {
    std::unique_ptr<RenderObject_Mesh> mesh(Make());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // The first five flags and the two floats are inputs; depthWrite and blended are the
        // answers expected from GetAlphaDepthWrite and IsBlendedConstantAlpha.
        bool constantAlpha, z3DAlpha, zWrite, zWriteAlpha, forced;
        float stream, multiply;
        bool depthWrite, blended;
    };
    // With constant alpha and 3D alpha on, the deciding value is stream times multiply. 2.0 x 0.5
    // gives 1, which writes depth and is not blended; 0.8 x 2.0 gives 1.6, which does neither. A
    // product of 0 is the case that does both without help from another flag. NaN counts as not
    // blended, yet still writes depth.
    const Case cases[] = {
        // Constant alpha, 3D alpha and depth write on: an exact 0 or 1 (or NaN) writes depth.
        {true, true, true, false, false, 1.0f, 1.0f, true, false},
        {true, true, true, false, false, 0.0f, 1.0f, true, true},
        {true, true, true, false, false, nan, 1.0f, true, false},
        {true, true, true, false, false, 0.5f, 1.0f, false, true},  // mbZWriteAlpha
        {true, true, true, true, false, 0.5f, 1.0f, true, true},    // mbZWriteAlpha
        {true, true, true, false, true, 0.5f, 1.0f, true, true},    // forced: mbZWrite
        {true, true, true, false, false, 2.0f, 0.5f, true, false},  // product 1
        {true, true, true, false, false, 0.8f, 2.0f, false, false}, // product 1.6
        // Without 3D alpha the product is not looked at.
        {true, false, true, false, false, 1.0f, 1.0f, false, false},
        {true, false, false, false, true, 1.0f, 1.0f, false, false},
        {false, true, true, true, false, -1.0f, 1.0f, true, false},
    };
    // One mesh serves every row, so each pass writes all seven inputs; a field left out would
    // carry over from the row before.
    for (const Case& c : cases) {
        mesh->mbConstantAlpha = c.constantAlpha;
        mesh->mbZ3DAlpha = c.z3DAlpha;
        mesh->mbZWrite = c.zWrite;
        mesh->mbZWriteAlpha = c.zWriteAlpha;
        mesh->mbForceAsAlpha = c.forced;
        mesh->mAlphaStreamValue = c.stream;
        mesh->mAlphaMultiply = c.multiply;
        EXPECT_EQ(mesh->GetAlphaDepthWrite(), c.depthWrite) << c.stream << " x " << c.multiply;
        EXPECT_EQ(mesh->IsBlendedConstantAlpha(), c.blended) << c.stream << " x " << c.multiply;
        EXPECT_EQ(mesh->IsAlphaOrForced(), c.constantAlpha || c.forced);
    }
    // With constant and forced alpha both off, mbHasAlpha is the only thing changed between the
    // two IsAlpha checks. It makes IsAlpha true but has no effect on IsAlphaOrForced.
    mesh->mbConstantAlpha = false;
    mesh->mbForceAsAlpha = false;
    EXPECT_FALSE(mesh->IsAlpha());
    mesh->mbHasAlpha = true;
    EXPECT_TRUE(mesh->IsAlpha());
    EXPECT_FALSE(mesh->IsAlphaOrForced());
}

TEST_F(RenderObjectMeshTest, EffectiveScaleTakesTheLargestAbsoluteComponent) {
    std::unique_ptr<RenderObject_Mesh> mesh(Make());
    struct Case {
        float object;
        Vector3 axis, offset;
        Vector3 effective;
        float max;
        bool scaledUp;
    };
    // The effective scale is the product of the three scales per component: 2 x (1, 0.5, 3) x (1,
    // 1, 0.5) = (2, 1, 3), with maximum 3. A mirrored -4 keeps its sign in the vector but counts
    // as 4 for the maximum. An object counts as scaled up only above 1, so a maximum of exactly 1
    // does not.
    const Case cases[] = {
        {1.0f, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1.0f, false},
        {2.0f, {1, 0.5f, 3}, {1, 1, 0.5f}, {2, 1, 3}, 3.0f, true},
        {1.0f, {-4, 1, 1}, {1, 1, 1}, {-4, 1, 1}, 4.0f, true},
        {0.5f, {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 0.5f, false},
    };
    for (const Case& c : cases) {
        mesh->mObjectScale = c.object;
        mesh->mAxisScale = c.axis;
        mesh->mOffsetScale = c.offset;
        // Cleared so that the mask afterwards must be exactly the one bit set by the refresh.
        mesh->mRenderDirty = 0;
        const uint32_t structureBefore = mesh->mStructureChangeCount;
        mesh->RefreshEffectiveScale();
        EXPECT_EQ(mesh->mEffectiveScale, c.effective);
        EXPECT_EQ(mesh->mEffectiveScaleMax, c.max);
        EXPECT_EQ(mesh->mbScaledUp, c.scaledUp);
        EXPECT_EQ(mesh->mRenderDirty, 0x1u);
        EXPECT_EQ(mesh->mStructureChangeCount, structureBefore + 1);
    }
}

TEST_F(RenderObjectMeshTest, WorldBoundsScaleRotateAndMoveTheCullingVolumes) {
    std::unique_ptr<RenderObject_Mesh> mesh(Make());
    mesh->mCullBox = BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    mesh->mCullSphere = Sphere(Vector3(0, 0, 0), 1.0f);

    struct Case {
        Vector3 axis;
        float radius;
    };
    // A mirrored axis with the largest magnitude still widens the sphere.
    const Case cases[] = {{{2, 1, 3}, 3.0f}, {{-4, 1, 1}, 4.0f}, {{1, 1, 1}, 1.0f}};
    for (const Case& c : cases) {
        // Only the axis scale changes here, and RefreshEffectiveScale is not called, so
        // GetWorldBounds has to follow the scale fields without that step.
        mesh->mAxisScale = c.axis;
        Vector3 center;
        Vector3 corners[8];
        Sphere sphere;
        // Corners keep the numbering of the unscaled box and are not sorted again. With axis (-4,
        // 1, 1), the minimum x of -1 becomes 4, so the first corner ends up on the far side.
        mesh->GetWorldBounds(center, corners, &sphere);
        EXPECT_FLOAT_EQ(sphere.mRadius, c.radius);
        EXPECT_NEAR(center.x, 0.0f, 1e-6f);
        // The first corner is (min.x, min.y, min.z) scaled; the third (max.x, max.y, min.z).
        EXPECT_FLOAT_EQ(corners[0].x, -c.axis.x);
        EXPECT_FLOAT_EQ(corners[2].y, c.axis.y);
        EXPECT_FLOAT_EQ(corners[2].z, -c.axis.z);
    }

    // Under a node: a quarter turn about y and a move.
    Ptr<Node> node(new Node);
    node->AddListener(mesh.get());
    // The sine and cosine of 45 degrees, half the turn angle, which make (0, half, 0, half) a unit
    // quaternion for 90 degrees about y.
    const float half = std::sqrt(0.5f);
    node->SetWorldTransform(Transform(Quaternion(0.0f, half, 0.0f, half), Vector3(10, 0, 0)), true);
    mesh->mAxisScale = Vector3(2, 1, 1);
    mesh->mCullBox = BoundingBox(Vector3(0, 0, 0), Vector3(1, 1, 1));
    mesh->mCullSphere = Sphere(Vector3(1, 0, 0), 0.5f);
    Vector3 center;
    Vector3 corners[8];
    Sphere sphere;
    mesh->GetWorldBounds(center, corners, &sphere);
    // Fixes the order as scale, rotate, then move: the sphere centre (1, 0, 0) is scaled to (2, 0,
    // 0), turned, and offset by 10 in x. Its radius grows by the largest scale, 0.5 x 2 = 1.
    // Turning the expected point with the same helper keeps the rotation's handedness out of the
    // check.
    const Vector3 expectedCenter =
        Vector3::RotateByQuaternion(Vector3(2, 0, 0), node->GetWorldTransform().mRot);
    EXPECT_NEAR(sphere.mCenter.x, 10.0f + expectedCenter.x, 1e-5f);
    EXPECT_NEAR(sphere.mCenter.z, expectedCenter.z, 1e-5f);
    EXPECT_FLOAT_EQ(sphere.mRadius, 1.0f);
    // The unit box's centre (0.5, 0.5, 0.5) becomes (1, 0.5, 0.5) under the axis scale of (2, 1,
    // 1).
    const Vector3 boxCenter =
        Vector3::RotateByQuaternion(Vector3(1, 0.5f, 0.5f), node->GetWorldTransform().mRot);
    EXPECT_NEAR(center.x, 10.0f + boxCenter.x, 1e-5f);
    EXPECT_NEAR(center.y, boxCenter.y, 1e-5f);
    EXPECT_NEAR(center.z, boxCenter.z, 1e-5f);
    // Without a culling sphere request only the corners are written.
    mesh->GetWorldBounds(center, corners, nullptr);

    // The world sphere moves the bounding sphere but keeps its radius whatever the scale.
    mesh->mBoundingSphere = Sphere(Vector3(1, 0, 0), 2.0f);
    Sphere world;
    mesh->GetWorldBoundingSphere(world);
    // The point turned is the unscaled (1, 0, 0), although the axis scale is still (2, 1, 1):
    // GetWorldBoundingSphere leaves scale out of the centre as well as the radius.
    const Vector3 turned = Vector3::RotateByQuaternion(Vector3(1, 0, 0), node->GetWorldTransform().mRot);
    EXPECT_NEAR(world.mCenter.x, 10.0f + turned.x, 1e-5f);
    EXPECT_NEAR(world.mCenter.z, turned.z, 1e-5f);
    EXPECT_EQ(world.mRadius, 2.0f);
    mesh.reset();
}

TEST_F(RenderObjectMeshTest, TextureOverridesByNameAndIndexMarkTheObjectDirty) {
    std::unique_ptr<RenderObject_Mesh> mesh(Make());
    const Symbol diffuse("diffuse");
    Handle<K4Texture> red("red.d3dtx");
    Handle<K4Texture> blue("blue.d3dtx");

    mesh->mRenderDirty = 0;
    // Clearing a name that has no override is not a no-op: the name is still recorded as cleared
    // and the object is marked dirty.
    mesh->ClearTextureOverride(diffuse);
    EXPECT_EQ(mesh->mRenderDirty, RenderObject_Mesh::kTextureOverrideDirty);
    EXPECT_EQ(mesh->mClearedTextureOverrides.size(), 1u);

    mesh->SetTextureOverride(red, diffuse);
    mesh->SetTextureOverride(blue, diffuse); // replaces
    ASSERT_EQ(mesh->mTextureOverrides.size(), 1u);
    EXPECT_EQ(mesh->mTextureOverrides.find(diffuse)->second, blue);
    // Setting an override takes the name off the cleared list, so a name does not stand as both
    // overridden and cleared.
    EXPECT_TRUE(mesh->mClearedTextureOverrides.empty());

    mesh->SetTextureOverrideByIndex(red, 3);
    mesh->SetTextureOverrideByIndex(blue, 3);
    ASSERT_EQ(mesh->mTextureOverridesByIndex.size(), 1u);
    EXPECT_EQ(mesh->mTextureOverridesByIndex.find(3)->second, blue);

    // The reverse move: the name leaves the override map and returns to the cleared list.
    mesh->ClearTextureOverride(diffuse);
    EXPECT_TRUE(mesh->mTextureOverrides.empty());
    EXPECT_EQ(mesh->mClearedTextureOverrides.size(), 1u);

    // Gives the name map an entry again, so that both maps have something to lose in the call
    // below.
    mesh->SetTextureOverride(red, Symbol("normal"));
    const uint32_t structureBefore = mesh->mStructureChangeCount;
    mesh->ClearAllTextureOverrides();
    EXPECT_TRUE(mesh->mTextureOverrides.empty());
    EXPECT_TRUE(mesh->mTextureOverridesByIndex.empty());
    EXPECT_EQ(mesh->mClearedTextureOverrides.size(), 1u); // kept: only the maps empty
    // Two maps are emptied but the structure count rises by one, once for the call and not once
    // per map.
    EXPECT_EQ(mesh->mStructureChangeCount, structureBefore + 1);
}

// The older-model light blocks of a mesh. The scene's block takes the mesh's emission colour
// times its emission intensity plus the scene's ambient colour (linear under a lighting version)
// and, with light probes on and a sample taken, the sample's coefficients at the scene's probe
// intensity times the mesh's scene light scale, with the scene's saturation and tint. The
// lightmapped block (batches with a light texture) takes the emission alone and no probe. The
// expected words are worked out by hand: sample coefficient 0 is (1, 0.5, 0.25) with luminance
// 0.3 + 0.295 + 0.0275 = 0.6225; 0.5^2.2 = 0.2176376 and 0.25^2.2 = 0.0473661.
TEST_F(RenderObjectMeshTest, TheOlderModelBlocksTakeTheAmbientEmissionAndProbeSample) {
    const Color emission(0.5f, 0.25f, 0.0f, 2.0f); // colour, then intensity
    // The defaults describe the plain probe case, so a row names only what differs from it.
    // Designated initialisers must follow the declaration order of these fields, which matters
    // when adding or moving one.
    struct Case {
        const char* mName;
        int32_t mLightingVersion = 0;
        bool mbLightmapped = false;
        bool mbProbes = true;
        bool mbSample = true;
        float mSceneLightScale = 0.5f;
        float mSaturation = 1.0f;
        Color mTint{1.0f, 1.0f, 1.0f, 1.0f};
        Color mEmission{0.0f, 0.0f, 0.0f, 1.0f};
        Color mSH0;
        float mReflection0 = 0.0f;
    };
    // In the grey row, saturation 0 turns the sample into its luminance 0.6225 in every channel;
    // the tint makes that (0.6225, 0.31125, 0), and the ambient (0.5, 0.25, 0) brings it to
    // (1.1225, 0.56125, 0). In the emission row, 2 x (0.5, 0.25, 0) plus the ambient plus the
    // sample gives (2.5, 1.25, 0.25). The reflection word stays at 0.6225 in both, untouched by
    // tint or emission.
    const Case cases[] = {
        {.mName = "probes off", .mbProbes = false, .mSH0 = {0.5f, 0.25f, 0.0f, 1.0f}},
        {.mName = "probe sample added", .mSH0 = {1.5f, 0.75f, 0.25f, 1.0f}, .mReflection0 = 0.6225f},
        {.mName = "no sample taken, linear ambient",
         .mLightingVersion = 1,
         .mbSample = false,
         .mSH0 = {0.2176376f, 0.0473661f, 0.0f, 1.0f}},
        {.mName = "scene light scale 0", .mSceneLightScale = 0.0f, .mSH0 = {0.5f, 0.25f, 0.0f, 1.0f}},
        {.mName = "grey and tinted",
         .mSaturation = 0.0f,
         .mTint = {1.0f, 0.5f, 0.0f, 1.0f},
         .mSH0 = {1.1225f, 0.56125f, 0.0f, 1.0f},
         .mReflection0 = 0.6225f},
        {.mName = "emission beside the ambient and the probe",
         .mEmission = emission,
         .mSH0 = {2.5f, 1.25f, 0.25f, 1.0f},
         .mReflection0 = 0.6225f},
        {.mName = "lightmapped: the emission alone, no probe",
         .mbLightmapped = true,
         .mEmission = emission,
         .mSH0 = {1.0f, 0.5f, 0.0f, 0.0f}},
        {.mName = "lightmapped, linear emission",
         .mLightingVersion = 1,
         .mbLightmapped = true,
         .mEmission = emission,
         .mSH0 = {2.0f * 0.2176376f, 2.0f * 0.0473661f, 0.0f, 0.0f}},
        {.mName = "lightmapped without emission: black", .mbLightmapped = true, .mSH0 = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = c.mLightingVersion;
        // Installed before the mesh is made, so that construction and the fill below see the same
        // lighting version.
        RenderConfig::SetTestAnswers(answers);
        RenderObject_Mesh* mesh = Make();
        mesh->mbUseLightProbes = c.mbProbes;
        mesh->mSceneLightScale = c.mSceneLightScale;
        mesh->mConstantEmission = c.mEmission;
        // Without a sample the pointer stays null even though probes are on, and the fill must
        // then fall back to ambient and emission.
        if (c.mbSample) {
            mesh->mpLightProbeSample = std::make_unique<LightProbeSample>();
            // Row 0 is the coefficient whose effect is checked. Row 1 is non-zero so that mixing
            // it into the constant term would show; the empty braces zero the other two.
            const float rows[4][4] = {{1.0f, 0.5f, 0.25f, 1.0f}, {0.1f, 0.2f, 0.3f, 1.0f}, {}, {}};
            std::copy(&rows[0][0], &rows[0][0] + 16, &mesh->mpLightProbeSample->mRows[0][0]);
        }
        SceneRenderSettings scene;
        scene.mAmbientColor = Color(0.5f, 0.25f, 0.0f, 1.0f);
        // Together with the default scene light scale of 0.5 this gives a probe factor of 2 x 0.5
        // = 1, so the sample enters the expected values unscaled. A scale of 0 removes the probe
        // from the reflection word too.
        scene.mLightEnvIntensity = 2.0f;
        scene.mLightEnvSaturation = c.mSaturation;
        scene.mLightEnvTint = c.mTint;
        const Matrix4 world; // the identity
        LightGroupConstants::DrawLighting draw;
        mesh->FillOlderModelDrawLighting(scene, world, c.mbLightmapped, draw);
        EXPECT_EQ(draw.mbLightmapped, c.mbLightmapped);
        // Through the block: no light is selected, so the constant term is the ambient plus
        // the probe's coefficient 0.
        LightGroupInstance selection;
        float block[LightGroupConstants::kWords];
        uint32_t flags = 0;
        LightGroupConstants::Fill(block, flags, selection, draw);
        const float expected[4] = {c.mSH0.r, c.mSH0.g, c.mSH0.b, c.mSH0.a};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(block[LightGroupConstants::eSHParam0 + i], expected[i], 1e-6f) << "channel " << i;
        }
        EXPECT_NEAR(block[LightGroupConstants::eReflectionSHParams], c.mReflection0, 1e-6f);
        delete mesh;
    }
    // The answers outlive the loop and the meshes, so without this the last case's configuration
    // would carry over into later tests.
    RenderConfig::ClearTestAnswers();
}

} // namespace render_object_mesh_test
