/*
 * Pins down what is decided for a mesh before it is drawn: the detail level, whether that level
 * draws, the skinning mode, and the data written for shaders and shadow culling. Most tests run a
 * table of inputs through free functions and compare exact results. The frame ring needs a fixed
 * order: ChooseMeshSkinning reads the counter and the previous level, then FinishMeshSkinningFrame
 * updates both for the next frame. The last test instead goes through the engine's global
 * preferences, so it needs a scene fixture and has to put that state back.
 */
#include "GameEngine/Render/MeshLODSkinning.h"

#include "Engine/GameEngine/Render/RenderObjectTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace mesh_lod_skinning_test {

// Stands for the deformable flag: with a skeleton and no other flag it gives
// eMeshSkinning_BoneMatrices.
constexpr uint32_t kBoneMatrices = K4MeshData::kFlagDeformable;
constexpr uint32_t kCPU = K4MeshData::kFlagCPUSkinning;
constexpr uint32_t kCompute = K4MeshData::kFlagComputeSkinning;

// Builds a mesh whose level index is the position in pixelSizes. Ten primitives per level keep the
// levels from being empty.
K4MeshData MeshWithLODs(std::vector<float> pixelSizes) {
    K4MeshData mesh;
    for (float size : pixelSizes) {
        K4MeshLOD lod;
        lod.mPixelSize = size;
        lod.mNumPrimitives = 10;
        mesh.mLODs.Push(lod);
    }
    return mesh;
}

TEST(MeshLODSkinning, LevelChoiceWithScaleBiasAndTheFeatureSwitch) {
    // Level i+1 is chosen below the pixel size of level i+1: 100, 50, 10.
    const K4MeshData three = MeshWithLODs({1000.0f, 100.0f, 50.0f, 10.0f});
    const K4MeshData one = MeshWithLODs({1000.0f});
    // A mesh without levels gives -1 rather than 0, with the feature off too, so a caller must
    // test the result before indexing mLODs.
    const K4MeshData none;
    struct Case {
        const K4MeshData* mesh;
        float measure;
        float lodScale;
        float globalScale;
        bool feature;
        int32_t bias;
        int32_t expected;
    };
    // The results fit a measure multiplied by both scales: 75 x 2 = 150 is not below 100, so level
    // 0; 75 x 0.5 = 37.5 is below 50 but not below 10, so level 2. Level 0's own size plays no
    // part, as 200 is below 1000 and still gives level 0. The bias is applied after that and
    // clamped to the existing levels; with INT_MAX, a plain 32-bit sum of 1 + INT_MAX would
    // overflow before the clamp.
    const Case cases[] = {
        {&three, 200.0f, 1.0f, 1.0f, true, 0, 0},
        {&three, 75.0f, 1.0f, 1.0f, true, 0, 1},
        {&three, 75.0f, 2.0f, 1.0f, true, 0, 0}, // the object's scale
        {&three, 75.0f, 1.0f, 0.5f, true, 0, 2}, // the global scale
        {&three, 5.0f, 1.0f, 1.0f, true, 0, 3},
        {&three, 75.0f, 1.0f, 1.0f, true, 1, 2},  // bias moves to a coarser level...
        {&three, 75.0f, 1.0f, 1.0f, true, 5, 3},  // ...no further than the last
        {&three, 75.0f, 1.0f, 1.0f, true, -4, 0}, // ...nor below level 0
        {&three, 75.0f, 1.0f, 1.0f, true, INT_MAX, 3},
        {&three, 200.0f, 1.0f, 1.0f, true, INT_MIN, 0},
        {&three, 5.0f, 1.0f, 1.0f, false, 2, 0}, // levels off: level 0 whatever the bias
        {&one, 0.001f, 1.0f, 1.0f, true, 0, 0},  // one level: always level 0
        {&one, 5.0f, 1.0f, 1.0f, true, 3, 0},
        {&none, 5.0f, 1.0f, 1.0f, true, 0, -1},
        {&none, 5.0f, 1.0f, 1.0f, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "measure " << c.measure << " scales " << c.lodScale << "/"
                                        << c.globalScale << " feature " << c.feature << " bias " << c.bias);
        EXPECT_EQ(SelectMeshLODIndex(*c.mesh, c.measure, c.lodScale, c.globalScale, c.feature, c.bias),
                  c.expected);
    }
}

TEST(MeshLODSkinning, LevelsWithoutPrimitivesOrBelowAPixelDrawNothing) {
    // The one-pixel minimum does not apply to index 0: a size of 0.5 draws there but not at index
    // 1. A size of exactly 1 passes. Having no primitives rules out drawing even at index 0.
    K4MeshLOD lod;
    lod.mNumPrimitives = 4;
    lod.mPixelSize = 0.5f;
    EXPECT_TRUE(MeshLODDraws(lod, 0));
    EXPECT_FALSE(MeshLODDraws(lod, 1));
    lod.mPixelSize = 1.0f;
    EXPECT_TRUE(MeshLODDraws(lod, 2));
    lod.mNumPrimitives = 0;
    EXPECT_FALSE(MeshLODDraws(lod, 0));
}

TEST(MeshLODSkinning, ModesByMeshFlagsSkeletonAndLocalTransforms) {
    struct Case {
        uint32_t flags;
        bool skeleton;
        bool localTransforms;
        bool computeAllowed;
        MeshSkinningMode mode;
        bool draws;
    };
    // Compute wins when it is flagged and allowed, then processor skinning, then bone matrices.
    // The first two count only together with kBoneMatrices, as the kCPU row shows. Local
    // transforms are enough for bone matrices without a skeleton or without the flag.
    const Case cases[] = {
        {kBoneMatrices | kCompute | kCPU, true, false, true, eMeshSkinning_Compute, true},
        {kBoneMatrices | kCompute | kCPU, true, false, false, eMeshSkinning_CPU, true},
        {kBoneMatrices | kCompute, true, false, false, eMeshSkinning_BoneMatrices, true},
        {kBoneMatrices, true, false, true, eMeshSkinning_BoneMatrices, true},
        {kBoneMatrices, false, false, false, eMeshSkinning_None, true},
        {kBoneMatrices, false, true, false, eMeshSkinning_BoneMatrices, true},
        {0, true, true, false, eMeshSkinning_BoneMatrices, true},
        {0, true, false, false, eMeshSkinning_None, true},
        // May be skinned on the processor but drawn unskinned: no vertex state to draw with.
        {kBoneMatrices | kCPU, false, false, false, eMeshSkinning_None, false},
        {kBoneMatrices | kCPU, false, true, false, eMeshSkinning_BoneMatrices, false},
        {kCPU, true, false, false, eMeshSkinning_None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " skeleton " << c.skeleton << " local "
                                        << c.localTransforms << " compute " << c.computeAllowed);
        // 7 lies beyond both rings, so a reduction would show: it would become 2 in the ring of
        // five and 1 in the ring of two.
        uint32_t frame = 7;
        // The two zeros are the level drawn now and the one drawn last; being equal, they signal
        // no level change.
        const MeshSkinningChoice choice =
            ChooseMeshSkinning(c.flags, c.skeleton, c.localTransforms, c.computeAllowed, frame, 0, 0);
        EXPECT_EQ(choice.mMode, c.mode);
        EXPECT_EQ(choice.mbDraws, c.draws);
        if (c.mode == eMeshSkinning_None || c.mode == eMeshSkinning_BoneMatrices) {
            EXPECT_EQ(choice.mRingSlot, 0u);
            EXPECT_EQ(choice.mVertexStateSlot, 0u);
            EXPECT_EQ(frame, 7u) << "the ring counter is only reduced for ring modes";
        }
    }
}

TEST(MeshLODSkinning, RingSlotsAndALevelChangeOverFrames) {
    // The three lists run in parallel, one entry per frame, and must be equally long because the
    // loop is bounded by lods alone. The trace message also reads lods[1] and lods[2], so a run
    // needs at least three frames.
    struct Run {
        uint32_t flags;
        bool computeAllowed;
        std::vector<int32_t> lods;          // the level drawn each frame
        std::vector<uint32_t> slots;        // the ring slot each frame
        std::vector<uint32_t> vertexStates; // the vertex-state slot each frame
    };
    // The vertex-state slot is base + 2 x ring slot, plus 1 on a level change, with base 4 for
    // processor skinning and 0 for compute. In the second run, frame 2 goes from level 0 to 1 in
    // ring slot 2: 4 + 4 + 1 = 9. Compute thus uses slots 0 to 3 and processor skinning 4 to 13,
    // without overlap.
    const Run runs[] = {
        // Processor skinning: ring of five, pairs from slot 4.
        {kBoneMatrices | kCPU, false, {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 0}, {4, 6, 8, 10, 12, 4}},
        // ...a level change uses the pair's second state for exactly one frame.
        {kBoneMatrices | kCPU, false, {0, 0, 1, 1, 0, 0}, {0, 1, 2, 3, 4, 0}, {4, 6, 9, 10, 13, 4}},
        // Compute skinning: ring of two.
        {kBoneMatrices | kCompute, true, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}},
        {kBoneMatrices | kCompute, true, {0, 2, 2, 2}, {0, 1, 0, 1}, {0, 3, 0, 2}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << run.flags << " first lods " << run.lods[1] << run.lods[2]);
        // Both values carry over from frame to frame. A last level of 0 matches the first entry of
        // each run, so no run starts with a level change.
        uint32_t frame = 0;
        int32_t last = 0;
        for (size_t i = 0; i < run.lods.size(); ++i) {
            SCOPED_TRACE(i);
            const MeshSkinningChoice choice =
                ChooseMeshSkinning(run.flags, true, false, run.computeAllowed, frame, run.lods[i], last);
            EXPECT_EQ(choice.mRingSlot, run.slots[i]);
            EXPECT_EQ(choice.mVertexStateSlot, run.vertexStates[i]);
            // Has to follow the choice: it stores the drawn level in last, and if it ran first the
            // two levels would already be equal and a change would go unnoticed.
            FinishMeshSkinningFrame(choice.mMode, run.lods[i], frame, last);
            EXPECT_EQ(last, run.lods[i]);
        }
    }
    // A counter left high by the other ring is reduced before use.
    uint32_t frame = 4;
    int32_t last = 0;
    // A counter of 4 is valid in the ring of five but reduces to slot 0 in the ring of two; after
    // the frame it reads 1, not 5.
    const MeshSkinningChoice compute =
        ChooseMeshSkinning(kBoneMatrices | kCompute, true, false, true, frame, 0, 0);
    EXPECT_EQ(compute.mRingSlot, 0u);
    FinishMeshSkinningFrame(compute.mMode, 0, frame, last);
    EXPECT_EQ(frame, 1u);
    // Other modes leave the counter alone.
    FinishMeshSkinningFrame(eMeshSkinning_BoneMatrices, 3, frame, last);
    EXPECT_EQ(frame, 1u);
    // The level is recorded even in a mode without a ring, so a later ring mode compares against
    // the level really drawn last.
    EXPECT_EQ(last, 3);
}

TEST(MeshLODSkinning, BoxScaleBiasAndBatchListPasses) {
    Vector3 scale;
    Vector3 bias;
    // Scale is 1 / extent and bias is -min x scale, so position x scale + bias maps the box to
    // 0..1. On x the extent is 4: scale 0.25, bias 0.25, and the maximum 3 maps to 0.75 + 0.25 =
    // 1. The extents 4, 2 and 16 are powers of two, which keeps the exact comparisons valid.
    MeshSkinningBoxScaleBias(BoundingBox(Vector3(-1.0f, 2.0f, -8.0f), Vector3(3.0f, 4.0f, 8.0f)), scale,
                             bias);
    EXPECT_EQ(scale, Vector3(0.25f, 0.5f, 0.0625f));
    EXPECT_EQ(bias, Vector3(0.25f, -1.0f, 0.5f));
    // A flat axis (a plane at y = 2) and an empty box write 0 there, never infinity or NaN.
    MeshSkinningBoxScaleBias(BoundingBox(Vector3(-1.0f, 2.0f, -8.0f), Vector3(3.0f, 2.0f, 8.0f)), scale,
                             bias);
    EXPECT_EQ(scale, Vector3(0.25f, 0.0f, 0.0625f));
    EXPECT_EQ(bias, Vector3(0.25f, 0.0f, 0.5f));
    BoundingBox empty;
    empty.SetEmpty();
    // Scale and bias still hold non-zero values from the flat box, so the zeros below show that an
    // empty box is written and not skipped.
    MeshSkinningBoxScaleBias(empty, scale, bias);
    EXPECT_EQ(scale, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(bias, Vector3(0.0f, 0.0f, 0.0f));

    // List 1 takes only bit 15 (0x8000) and list 0 the remaining bits; the two masks are disjoint
    // and together make 0x3FFFFF. The second argument then limits the result, so a pass that is
    // not requested drops out of both lists.
    EXPECT_EQ(MeshBatchListPassMask(0, kMeshAllPassTypes), 0x3F7FFFu);
    EXPECT_EQ(MeshBatchListPassMask(1, kMeshAllPassTypes), 0x8000u);
    EXPECT_EQ(MeshBatchListPassMask(1, 0x7FFFu), 0u); // no shadow map: shadow batches skipped
    EXPECT_EQ(MeshBatchListPassMask(0, 0x8000u), 0u);
}

TEST(MeshLODSkinning, TheLevelConstantBlockAndShadowCullRecords) {
    K4MeshData mesh;
    // Each component gets a different value, so a swapped slot, scale or offset shows up as a
    // wrong word.
    for (int i = 0; i < K4MeshData::kTexCoordSlotCount; ++i) {
        mesh.mTexCoordTransforms[i].mScale = Vector2(static_cast<float>(10 + i), static_cast<float>(20 + i));
        mesh.mTexCoordTransforms[i].mOffset = Vector2(static_cast<float>(30 + i), static_cast<float>(40 + i));
    }
    mesh.mPositionScale = Vector3(1.5f, 2.5f, 3.5f);
    mesh.mPositionOffset = Vector3(-1.0f, -2.0f, -3.0f);
    mesh.mPositionWScale = Vector3(0.25f, 0.5f, 0.75f);
    uint8_t block[kMeshLODConstantBytes];
    // A non-zero fill makes a word that was never written differ from its expected value.
    std::memset(block, 0xEE, sizeof(block));
    const float params[2] = {6.0f, 0.001f};
    WriteMeshLODConstants(block, Vector4(0.5f, 0.25f, 0.125f, 0.0625f), mesh, params, 0xABCD1234u);
    // The words are packed tightly: the three-component vectors are not padded to four, so the
    // position offset starts at word 23, right after the scale in words 20 to 22. These 31 floats
    // fill 124 bytes, and the integer index follows at byte 124.
    const float expected[31] = {
        0.5f, 0.25f,  0.125f, 0.0625f, // light-map scale and offset
        10,   20,     30,     40,      11, 21, 31,    41,   12,
        22,   32,     42,     13,      23, 33, 43,                 // texture-coordinate transforms
        1.5f, 2.5f,   3.5f,   -1,      -2, -3, 0.25f, 0.5f, 0.75f, // position scale, offset, w scale
        6.0f, 0.001f,                                              // light-map parameters
    };
    float got[31];
    // Copying the bytes out avoids reading floats through a byte array, which need not be aligned
    // for them.
    std::memcpy(got, block, sizeof(got));
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(got[i], expected[i]) << "word " << i;
    }
    uint32_t index;
    std::memcpy(&index, block + 124, 4);
    EXPECT_EQ(index, 0xABCD1234u);

    // Sphere at (1, 0, 0) radius 2, object scale 3, world: a translation by (10, 20, 30) after a
    // quarter turn about z (x goes to y).
    Matrix4 world;
    world(0, 0) = 0.0f;
    world(0, 1) = 1.0f;
    world(1, 0) = -1.0f;
    world(1, 1) = 0.0f;
    // Translation sits in row 3, so points are row vectors multiplied from the left. Elements not
    // set here keep what the default constructor gave them.
    world(3, 0) = 10.0f;
    world(3, 1) = 20.0f;
    world(3, 2) = 30.0f;
    K4MeshBatch batch;
    batch.mStartIndex = 36;
    batch.mNumPrimitives = 12;
    batch.mBaseIndex = 100;
    // The object scale comes before the world matrix: (1, 0, 0) x 3 = (3, 0, 0), the turn makes it
    // (0, 3, 0), and the translation gives (10, 23, 30). The radius becomes 2 x 3 = 6.
    const MeshShadowCullRecord record =
        MakeMeshShadowCullRecord(Sphere(Vector3(1, 0, 0), 2.0f), 3.0f, world, batch);
    EXPECT_EQ(record.mCenter[0], 10.0f);
    EXPECT_EQ(record.mCenter[1], 23.0f);
    EXPECT_EQ(record.mCenter[2], 30.0f);
    EXPECT_EQ(record.mRadius, 6.0f);
    EXPECT_EQ(record.mStartIndex, 36u);
    EXPECT_EQ(record.mNumPrimitives, 12u);
    EXPECT_EQ(record.mBaseIndex, 100u);
    EXPECT_EQ(record.mPad, 0u);
}

class MeshSkinningPreferenceTest : public render_object_test::RenderSceneFixture {};

TEST_F(MeshSkinningPreferenceTest, UnmappedBonesUseTheFirstMatrixOnlyWhenTheUserAsks) {
    EXPECT_FALSE(ReadUnmappedBonesUseFirstMatrix()); // no preferences
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("skinning_prefs.prop"), eResourceScheme_CVCache);
    GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
        address, new PropertySet(), GetMetaClassDescription<PropertySet>())));
    // Fetched back through GameEngine so that the edits below reach the same object the reader
    // looks at.
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    EXPECT_FALSE(ReadUnmappedBonesUseFirstMatrix()); // absent
    preferences->SetKeyValue(kUnmappedBonesUseFirstMatrixPreference, true);
    EXPECT_TRUE(ReadUnmappedBonesUseFirstMatrix());
    preferences->SetKeyValue(kUnmappedBonesUseFirstMatrixPreference, false);
    EXPECT_FALSE(ReadUnmappedBonesUseFirstMatrix());
    // An integer 1 is not converted to true; only a stored bool turns the preference on.
    preferences->SetKeyValue(kUnmappedBonesUseFirstMatrixPreference, int32_t{1}); // another type
    EXPECT_FALSE(ReadUnmappedBonesUseFirstMatrix());
    // The preferences are global and outlive the test, so they are cleared for whatever runs next
    // in the process.
    GameEngine::SetPreferences(Handle<PropertySet>());
}

} // namespace mesh_lod_skinning_test
