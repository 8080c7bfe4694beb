// The inputs of a mesh's generated lines: the reach blended between the scene's and the object's
// falloffs and widened by the camera, the views that get lines (a view exactly at the reach does),
// the batch vertex counts in 64 bits (a batch whose count does not fit gets none), the sources
// (skinned positions first), and the twenty constant words.
#include "GameEngine/Render/MeshLineInstances.h"

#include "GFXDevice_Null.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/MeshInstanceRecords.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/VertexFormats.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace mesh_line_instances_test {

class MeshLineReachTest : public render_object_test::RenderSceneFixture {};

TEST_F(MeshLineReachTest, TheOverridesBlendTheSceneAndObjectFalloffs) {
    Ptr<Scene> scene(mpScene.get());
    auto* mesh = new RenderObject_Mesh(scene);
    mesh->mNPRLineFalloff = 40.0f;
    mesh->mNPRLineAlphaFalloff = 8.0f;
    const MeshLineSettings settings{10.0f, 20.0f};
    struct Case {
        float mOverride;
        float mAlphaOverride;
        float mReach;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 20.0f}, // the scene's values alone: max(10, 20)
        {1.0f, 1.0f, 40.0f}, // the object's alone: max(40, 8)
        {0.5f, 0.0f, 25.0f}, // falloff 25, alpha 20
        {0.0f, 0.5f, 14.0f}, // falloff 10, alpha 14
        {-1.0f, 1.0f, 8.0f}, // falloff -20, alpha 8
        {2.0f, 0.0f, 70.0f}, // overrides are not clamped
    };
    for (const Case& c : cases) {
        mesh->mNPRLineFalloffBiasOverride = c.mOverride;
        mesh->mNPRLineAlphaFalloffBiasOverride = c.mAlphaOverride;
        EXPECT_FLOAT_EQ(MeshLineInstances::Reach(*mesh, settings, nullptr), c.mReach)
            << c.mOverride << " " << c.mAlphaOverride;
    }

    // A camera whose horizontal view is 60 degrees leaves the reach (the factor's constant is
    // 2 tan 30 degrees to seven places); a narrower one widens it.
    Camera camera;
    camera.mAspectRatio = 1.0f;
    camera.mHFOV = 80.0f; // 80 x pi / 240: 60 degrees
    mesh->mNPRLineFalloffBiasOverride = 1.0f;
    EXPECT_NEAR(MeshLineInstances::ScreenFactor(&camera), 1.0f, 1e-4f);
    EXPECT_NEAR(MeshLineInstances::Reach(*mesh, settings, &camera), 40.0f, 4e-3f);
    camera.mAspectRatio = 0.5f; // 30 degrees
    EXPECT_NEAR(MeshLineInstances::ScreenFactor(&camera), 1.1546773f / (2.0f * std::tan(0.2617994f)), 1e-4f);
    camera.mHFOV = 0.0f; // a closed view: the divisor's floor
    EXPECT_FLOAT_EQ(MeshLineInstances::ScreenFactor(&camera), 1154677.3f);
    EXPECT_EQ(MeshLineInstances::ScreenFactor(nullptr), 1.0f);
    delete mesh;
}

TEST(MeshLineViewsTest, KindsAndDistances) {
    struct Case {
        int32_t mKind;
        float mDistance;
        bool mLines;
    };
    // Bounding radius 2, reach 10: distances up to 12 get lines.
    const Case cases[] = {
        {0, 12.0f, true}, {5, 12.0f, true}, {6, 12.0f, true}, {0, 12.001f, false}, {0, 0.0f, true},
        {1, 5.0f, false}, {2, 5.0f, false}, {4, 5.0f, false}, {7, 5.0f, false},    {-1, 5.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeshLineInstances::ViewGetsLines(c.mKind, c.mDistance, 2.0f, 10.0f), c.mLines)
            << c.mKind << " " << c.mDistance;
    }
}

TEST(MeshLineBatchesTest, VertexCountsThatDoNotFit32BitsGiveNoLines) {
    RenderObject_MeshMaterialInstance plain; // 18 per primitive
    RenderObject_MeshMaterialInstance smooth;
    smooth.mMaterialFlags = 0x200;
    smooth.mInstance.OnLineGeneration(K4MaterialInstance::eState_LineSmooth, 1.0f);
    smooth.mInstance.OnLineGeneration(K4MaterialInstance::eState_LineCreases, 1.0f); // 36
    struct Case {
        const RenderObject_MeshMaterialInstance* mpMaterial;
        uint32_t mPrimitives;
        bool mFits;
        uint32_t mCount;
    };
    const Case cases[] = {
        {&plain, 0, true, 0},
        {&plain, 100, true, 1800},
        {&smooth, 100, true, 3600},
        {&plain, 238609294, true, 4294967292u},  // 18 x 238609294 = 2^32 - 4
        {&plain, 238609295, false, 0},           // 2^32 + 14
        {&smooth, 119304647, true, 4294967292u}, // 36 x 119304647 = 2^32 - 4
        {&smooth, 119304648, false, 0},
        {&smooth, 0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t count = 77;
        EXPECT_EQ(MeshLineInstances::BatchVertexCount(*c.mpMaterial, c.mPrimitives, count), c.mFits)
            << c.mPrimitives;
        EXPECT_EQ(count, c.mCount) << c.mPrimitives;
    }
}

class MeshLineSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GFXPlatformInitialize(&mDevice);
        mpState = new K4GFXVertexState();
        mpState->AdjustRefCount(1);
    }
    void TearDown() override {
        mpState->AdjustRefCount(-1);
        GFXPlatformShutdown();
    }
    // A buffer of count vertices holding the inputs, interleaved.
    K4GFXBuffer* Add(uint32_t count, std::initializer_list<K4GFXVertexState::AttributeDesc> inputs) {
        return mpState->AddInterleavedBuffer(count, inputs.begin(), static_cast<int32_t>(inputs.size()), 2, 0,
                                             0, nullptr);
    }

    GFXDevice_Null mDevice;
    K4GFXVertexState* mpState = nullptr;
};

TEST_F(MeshLineSourcesTest, SkinnedPositionsFirstThenTheFirstCoordinateOrColourStream) {
    EXPECT_FALSE(MeshLineInstances::ChooseSources(*mpState, nullptr).IsComplete());
    K4GFXBuffer* positions = Add(10, {{3, eGFXPlatformAttribute_Position, 0}});
    // Positions alone give no lines.
    MeshLineSources sources = MeshLineInstances::ChooseSources(*mpState, nullptr);
    EXPECT_EQ(sources.mpPositions, positions);
    EXPECT_FALSE(sources.IsComplete());

    K4GFXBuffer* colour1 = Add(10, {{28, eGFXPlatformAttribute_Color, 1}});
    EXPECT_EQ(MeshLineInstances::ChooseSources(*mpState, nullptr).mpSecond, colour1);
    K4GFXBuffer* colour0 = Add(10, {{28, eGFXPlatformAttribute_Color, 0}});
    EXPECT_EQ(MeshLineInstances::ChooseSources(*mpState, nullptr).mpSecond, colour0);
    K4GFXBuffer* coords1 = Add(10, {{1, eGFXPlatformAttribute_TexCoord, 1}});
    EXPECT_EQ(MeshLineInstances::ChooseSources(*mpState, nullptr).mpSecond, coords1);
    K4GFXBuffer* coords0 = Add(10, {{1, eGFXPlatformAttribute_TexCoord, 0}});
    sources = MeshLineInstances::ChooseSources(*mpState, nullptr);
    EXPECT_EQ(sources.mpSecond, coords0);
    EXPECT_EQ(sources.mpPositions, positions);
    EXPECT_TRUE(sources.IsComplete());

    // A compute-skinned mesh reads its skinned positions.
    K4GFXBuffer skinned;
    sources = MeshLineInstances::ChooseSources(*mpState, &skinned);
    EXPECT_EQ(sources.mpPositions, &skinned);
    EXPECT_EQ(sources.mpSecond, coords0);
}

TEST_F(MeshLineSourcesTest, ConstantsHoldCountsStridesOffsetsAndTheLineParameters) {
    // Positions and tangents share a stream; normals 0 and 1 and texture coordinates 0 another.
    Add(24, {{3, eGFXPlatformAttribute_Position, 0}, {3, eGFXPlatformAttribute_Tangent, 0}});
    Add(24, {{3, eGFXPlatformAttribute_Normal, 0},
             {3, eGFXPlatformAttribute_Normal, 1},
             {1, eGFXPlatformAttribute_TexCoord, 0}});
    const MeshLineSources sources = MeshLineInstances::ChooseSources(*mpState, nullptr);
    ASSERT_TRUE(sources.IsComplete());
    MeshLineBatchInputs inputs;
    inputs.mComputeNormalCount = 3;
    inputs.mFirstLineVertex = 5400;
    for (uint32_t i = 0; i < 7; ++i) {
        inputs.mLineParams[i] = 0xA0 + i;
    }
    uint32_t words[MeshLineInstances::kConstantWordCount];
    std::fill(std::begin(words), std::end(words), 0xDEADBEEFu);
    MeshLineInstances::BuildConstants(*mpState, sources, inputs, words);

    const uint32_t u = MeshLineInstances::kUnwrittenWord;
    const uint32_t secondStride = sources.mpSecond->mStride;
    const uint32_t expected[MeshLineInstances::kConstantWordCount] = {
        24,   u,    3,    24,   5400, secondStride,
        0,             // normal 0
        12,            // tangent 0, after the positions
        12,            // normal 1
        24,            // texture coordinates 0
        u,    u,    u, // texture coordinates 1, colours 0 and 1: absent
        0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,         0xA6,
    };
    EXPECT_EQ(sources.mpPositions->mStride, 24u);
    for (int32_t i = 0; i < MeshLineInstances::kConstantWordCount; ++i) {
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    }
}

} // namespace mesh_line_instances_test
