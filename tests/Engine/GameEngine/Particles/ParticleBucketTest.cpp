// The bucket's draw arithmetic and its particles: vertex format and instancing choice, blend
// classes, light-environment groups, the per-view vertex budget (kept in 64 bits), the device
// counts of a finished draw (strips, instances, point expansion), removal and sampling, and
// the frame's draw driver (pass, views seen, time step, the job it submits).
#include "GameEngine/Particles/Buckets/ParticleBucket.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Particles/ParticleTestFrame.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/Frustum.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderJobContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace particle_bucket_test {

using particle_test_frame::ParticleTestFrame;

// The index is a sum of bits: 1 for flag A or for geometries 3 and 5, 2 for flag B, 4 for the
// strip geometries 4 and 5, and 8 for lighting. Geometry 5 with flag B therefore gives 4 + 1 + 2 =
// 7. The number names the vertex layout a bucket is built with, so moving a bit changes which
// layout every description gets.
TEST(ParticleBucketArithmeticTest, FormatIndexFollowsGeometryFlagsAndLighting) {
    struct Case {
        int32_t mGeometry;
        bool mFlagA;
        bool mFlagB;
        bool mLit;
        int32_t mLightingVersion;
        int32_t mExpected;
    };
    const Case cases[] = {
        {1, false, false, false, 1, 0}, {1, true, false, false, 1, 1},  {3, false, false, false, 1, 1},
        {2, false, true, false, 1, 2},  {4, false, false, false, 1, 4}, {5, false, true, false, 1, 7},
        {1, false, false, true, 1, 8},  {1, false, false, true, 0, 0}, // lit needs a lighting version
    };
    for (const Case& c : cases) {
        ParticleBucketDesc desc;
        desc.mGeometryType = c.mGeometry;
        desc.mbFormatFlagA = c.mFlagA;
        desc.mbFormatFlagB = c.mFlagB;
        desc.mbLit = c.mLit;
        EXPECT_EQ(ParticleBucket::ChooseFormat(desc, c.mLightingVersion, false), c.mExpected) << c.mGeometry;
    }
    // The material's own lighting sets bit 8 even at lighting version 0, where a lit description
    // alone would not.
    EXPECT_EQ(ParticleBucket::ChooseFormat(ParticleBucketDesc(), 0, true), 8) << "a lit material";
}

// The capability is needed in every case. The description's no-instancing flag then holds back
// geometries 2, 4, 5 and 6, while 1 and 3 are instanced in spite of it.
TEST(ParticleBucketArithmeticTest, InstancingNeedsTheCapabilityAndAGeometryThatAllowsIt) {
    ParticleBucketDesc desc;
    for (int32_t geometry = 1; geometry <= 6; ++geometry) {
        desc.mGeometryType = geometry;
        desc.mbNoInstancing = true;
        const bool expected = geometry == 1 || geometry == 3;
        EXPECT_EQ(ParticleBucket::ChooseInstancing(desc, true), expected) << geometry;
        EXPECT_FALSE(ParticleBucket::ChooseInstancing(desc, false)) << geometry;
    }
    // Geometry 2 was refused in the loop above, so clearing the flag alone is what lets it through
    // here.
    desc.mGeometryType = 2;
    desc.mbNoInstancing = false;
    EXPECT_TRUE(ParticleBucket::ChooseInstancing(desc, true));
}

TEST(ParticleBucketArithmeticTest, BlendClassesAndLightGroups) {
    const int32_t alpha[] = {1, 5, 6, 7, 8, 9};
    const int32_t additive[] = {2, 3, 4, 10, 11, 12, 13, 14};
    // Modes outside the table on either side, such as -1 and 99, fall back to opaque rather than
    // failing.
    const int32_t opaque[] = {-1, 0, 15, 99};
    for (int32_t mode : alpha) {
        EXPECT_EQ(ParticleBucket::GetBlendClass(mode), ParticleBucket::eBlendClass_Alpha) << mode;
    }
    for (int32_t mode : additive) {
        EXPECT_EQ(ParticleBucket::GetBlendClass(mode), ParticleBucket::eBlendClass_Additive) << mode;
    }
    for (int32_t mode : opaque) {
        EXPECT_EQ(ParticleBucket::GetBlendClass(mode), ParticleBucket::eBlendClass_Opaque) << mode;
    }
    // Not a plain clamp to 0..19: -2 is passed on as -1, while -1 itself lands in group 0. Large
    // groups stop at 19, so 40 becomes 19.
    const std::pair<int32_t, int32_t> groups[] = {{-2, -1}, {-1, 0},  {0, 0},  {7, 7},
                                                  {16, 16}, {19, 19}, {40, 19}};
    for (const auto& [group, expected] : groups) {
        EXPECT_EQ(ParticleBucket::ClampLightEnvGroup(group), expected) << group;
    }
}

TEST(ParticleBucketArithmeticTest, VertexBudgetIsWideEnoughForAnyCount) {
    // Four vertices a particle for every geometry but the strips (an instanced quad too: the
    // vertex job writes four), two a strip point, each subdivision adding points between.
    struct Case {
        int32_t mGeometry;
        int32_t mRequested;
        int32_t mCount;
        int32_t mSubdivisions;
        int64_t mVertices;
    };
    // The budget takes the larger of the requested and the present count: 10 against 3 gives 10 *
    // 4 = 40, 10 against 30 gives 120. Strips with subdivisions add points only in the gaps: 10
    // points have 9 gaps, so 3 subdivisions make 10 + 27 = 37 points and 74 vertices. One point
    // has no gap, and zero or negative counts give 0, never a negative size.
    const Case cases[] = {
        {1, 10, 3, 0, 40},   {1, 10, 30, 0, 120}, {2, 2, 5, 0, 20},  {3, 7, 0, 0, 28},
        {6, 1, 1, 0, 4},     {4, 10, 0, 0, 20},   {5, 10, 0, 0, 20}, {5, 10, 0, 3, 2 * (10 + 9 * 3)},
        {4, 0, 3, 2, 2 * 7}, {4, 1, 0, 2, 2},     {4, 0, 0, 3, 0},   {1, -5, -2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParticleBucket::ComputeVertexBudget(c.mGeometry, c.mRequested, c.mCount, c.mSubdivisions),
                  c.mVertices)
            << c.mGeometry << " " << c.mRequested << " " << c.mCount << " " << c.mSubdivisions;
    }
    // Counts whose 32-bit budget would wrap to a small buffer give the true, large figure,
    // which no view can take.
    const int64_t huge = ParticleBucket::ComputeVertexBudget(4, 1 << 30, 0, 65536);
    // The expected side is widened with int64_t before multiplying too, since 2^30 * 65536 is 2^46
    // and would overflow an int. The whole figure is a little under 2^47 + 2^31.
    EXPECT_EQ(huge, 2 * ((int64_t{1} << 30) + ((int64_t{1} << 30) - 1) * 65536));
    EXPECT_GT(huge, ParticleBucket::kMaxViewVertices);
}

TEST(ParticleBucketArithmeticTest, DrawCountsOfStripsInstancesAndLists) {
    using B = ParticleBucket;
    struct Case {
        int32_t mGeometry;
        bool mInstanced;
        bool mPoints;
        int64_t mN;
        int32_t mSubdivisions;
        int32_t mKind;
        int64_t mPrimitives;
        int64_t mInstances;
        int64_t mIndexEnd;
    };
    // A strip of n points has 2n - 2 triangles, and subdivisions add points first: 5 points with 2
    // in each of the 4 gaps make 13, hence 24. An instanced draw counts the primitives of one
    // particle and puts the particles in the instance count; otherwise all primitives go in one
    // instance. The index end is the last vertex of an indexed list, 3 for one quad and 6 * 4 - 1
    // = 23 for six, and -1 for strips, points and empty draws.
    const Case cases[] = {
        {4, false, false, 5, 0, B::ePrimitive_TriangleStrip, 8, 1, -1}, // 2n - 2
        {5, false, false, 1, 0, 0, 0, 0, -1},                           // one particle: nothing
        {4, false, false, 5, 2, B::ePrimitive_TriangleStrip, 4 * 4 + 2 * 4, 1, -1},
        {1, true, true, 6, 0, B::ePrimitive_Points, 1, 6, -1},
        {1, true, false, 6, 0, B::ePrimitive_TriangleList, 2, 6, 3},
        {2, false, true, 6, 0, B::ePrimitive_Points, 6, 1, -1},
        {2, false, false, 6, 0, B::ePrimitive_TriangleList, 12, 1, 23},
        {1, false, false, 0, 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        const B::DrawCounts counts =
            B::ComputeDrawCounts(c.mGeometry, c.mInstanced, c.mPoints, c.mN, c.mSubdivisions);
        EXPECT_EQ(counts.mKind, c.mKind) << c.mGeometry << " n " << c.mN;
        EXPECT_EQ(counts.mPrimitiveCount, c.mPrimitives) << c.mGeometry << " n " << c.mN;
        EXPECT_EQ(counts.mInstanceCount, c.mInstances) << c.mGeometry << " n " << c.mN;
        EXPECT_EQ(counts.mIndexEnd, c.mIndexEnd) << c.mGeometry << " n " << c.mN;
    }
}

// The static features of the bucket's programs: the options only without a material, then the
// first of the axis geometries, flag B (0x3000 with a fourth properties texture) and flag A,
// and the strips.
TEST(ParticleBucketArithmeticTest, EffectFeaturesFollowTheGeometryFlagsAndMaterial) {
    struct Case {
        int32_t mGeometry;
        bool mFlagA;
        bool mFlagB;
        bool mOptionA;
        bool mSoft;
        bool mMaterial;
        bool mTexture3;
        uint32_t mFeatures;
    };
    // The rows pin down precedence as well as bits. Flag B hides flag A (0x1000, not 0x1200), and
    // geometry 3 ignores both flags and the fourth texture. Strips add their bit to the others:
    // 0x4000 with flag B is 0x5000, and geometry 5 is 0x4000 plus the 0x600 of geometry 3. The two
    // options give 0x800 and 0x80, together 0x880, and a material clears both.
    const Case cases[] = {
        {1, false, false, false, false, false, false, 0x0},
        {1, true, false, false, false, false, false, 0x200},
        {1, true, true, false, false, false, false, 0x1000},   // B before A
        {1, false, true, false, false, false, true, 0x3000},   // with a fourth texture
        {3, true, true, false, false, false, true, 0x600},     // streaks face their axis only
        {4, false, false, false, false, false, false, 0x4000}, // strip
        {4, false, true, false, false, false, false, 0x5000},
        {5, false, false, false, false, false, false, 0x4600}, // facing strip
        {1, false, false, true, true, false, false, 0x880},
        {2, false, false, true, true, true, false, 0x0}, // a material takes neither option
    };
    for (const Case& c : cases) {
        ParticleBucketDesc desc;
        desc.mGeometryType = c.mGeometry;
        desc.mbFormatFlagA = c.mFlagA;
        desc.mbFormatFlagB = c.mFlagB;
        desc.mbEffectOptionA = c.mOptionA;
        desc.mbAlphaSeparate = c.mSoft;
        EXPECT_EQ(ParticleBucket::ComputeEffectFeatures(desc, c.mMaterial, c.mTexture3), c.mFeatures)
            << "geometry " << c.mGeometry << " features " << std::hex << c.mFeatures;
    }
    // A shadow caster asks for soft depth as separate alpha does.
    ParticleBucketDesc caster;
    caster.mbShadowCaster = true;
    EXPECT_EQ(ParticleBucket::ComputeEffectFeatures(caster, false, false), 0x80u);
}

// The render state by draw category: depth writes for opaque buckets, separate alpha without
// depth for category 14, red, green and blue writes under the description's depth test for
// other blended ones; no culling; the mask test's stencil fields.
TEST(ParticleBucketArithmeticTest, RenderStateByCategoryAndMaskTest) {
    using B = ParticleBucket;
    struct Case {
        int32_t mCategory;
        bool mDepthTest;
        int32_t mMaskTest;
        uint32_t mDepthWrite;
        uint32_t mDepth;
        uint32_t mColorMask;
        uint32_t mSeparate;
        uint32_t mStencil;
        uint32_t mReference;
    };
    // The columns after the mask test are the expected fields. The second row shows that an opaque
    // bucket writes depth even with its depth test off, and the third that separate alpha ignores
    // a description asking for the test. A color mask of 15 is all four channels, 7 leaves alpha
    // out. Mask test 1 leaves the stencil off; 2 and 3 turn it on and differ only in the
    // reference, 128 against 0.
    const Case cases[] = {
        {B::eDrawCategory_Opaque, true, 1, 1, 1, 15, 0, 0, 0},
        {B::eDrawCategory_Opaque, false, 2, 1, 0, 15, 0, 1, 128},
        {B::eDrawCategory_BlendedSeparateAlpha, true, 1, 0, 0, 15, 1, 0, 0},
        {B::eDrawCategory_Blended, true, 3, 0, 1, 7, 0, 1, 0},
        {B::eDrawCategory_Blended, false, 1, 0, 0, 7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ParticleBucketDesc desc;
        desc.mbDepthTest = c.mDepthTest;
        desc.mRenderMaskTest = c.mMaskTest;
        uint32_t state[3] = {};
        B::ComputeRenderState(desc, 2, c.mCategory, state);
        SCOPED_TRACE(testing::Message() << "category " << c.mCategory << " mask test " << c.mMaskTest);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_CullMode), 0u);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_DepthWrite), c.mDepthWrite);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_DepthTest), c.mDepth);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_ColorWriteMask), c.mColorMask);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_SeparateAlphaBlend), c.mSeparate);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_StencilEnable), c.mStencil);
        EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_StencilRef), c.mReference);
        // These fields matter only while the stencil is enabled, so they are checked only then.
        // Just the bit of value 128 is read, and a write mask of 0 means that drawing particles
        // leaves the stencil as it was.
        if (c.mStencil != 0) {
            EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_StencilFunc), 2u);
            EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_StencilReadMask), 128u);
            EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_StencilWriteMask), 0u);
        }
        // The separate alpha factors are likewise looked at only where separate blending is on.
        if (c.mSeparate != 0) {
            EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_SrcBlendAlpha), 0u);
            EXPECT_EQ(RenderStateFields::GetField(state, eRenderState_DestBlendAlpha), 5u);
        }
    }
}

// Gives each test a fresh scene, whose particle manager hands out the buckets. The drawing fixture
// further down builds on it.
class ParticleBucketSceneTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The scene types are registered before the scene is made, so that it is built with its
        // types known.
        RegisterSceneTypes();
        mpScene = MakeScene("bucket.scene");
    }
    // Set by SetUp and not deleted by this class.
    Scene* mpScene = nullptr;
};

TEST_F(ParticleBucketSceneTest, KeepsRecordsRemovesAnEmittersAndSamples) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucket* bucket = manager.FindOrCreateBucket(ParticleBucketDesc());
    // An empty bucket answers 0 or false and accepts null for every output, so a caller may sample
    // without asking for the count first.
    EXPECT_EQ(bucket->SampleParticle(0.5f, nullptr, nullptr, nullptr, nullptr), 0) << "nothing to sample";
    EXPECT_FALSE(bucket->SampleParticleLerp(0.5f, nullptr, nullptr, nullptr, nullptr));

    // Blocks as emitters hold them: the particles add their own references.
    const Ptr<ParticleSharedParams> firstBlock(new ParticleSharedParams());
    const Ptr<ParticleSharedParams> secondBlock(new ParticleSharedParams());
    ParticleSharedParams& first = *firstBlock;
    ParticleSharedParams& second = *secondBlock;
    // The live counts are set by hand to match the records below, two for the first block and one
    // for the second. Adding particles does not raise them: the second block still reads 1 at the
    // end.
    first.miLiveParticles = 2;
    second.miLiveParticles = 1;
    ParticleSpawnRecord records[3];
    records[0].mpShared = &first;
    records[0].mPosition = Vector3(0.0f, 0.0f, 0.0f);
    records[1].mpShared = &second;
    records[1].mPosition = Vector3(10.0f, 0.0f, 0.0f);
    records[2].mpShared = &first;
    records[2].mPosition = Vector3(20.0f, 0.0f, 0.0f);
    records[1].mSize[0] = 2.0f;
    records[1].mSize[1] = 4.0f;
    records[2].mSize[0] = 6.0f;
    records[2].mSize[1] = 8.0f;
    bucket->AddParticles(records, 3);
    EXPECT_EQ(bucket->GetParticleCount(), 3);

    Vector3 position;
    float size[2] = {};
    // With three particles a fraction of 0.6 picks index 1, and the sample is that particle's own
    // values, unblended.
    EXPECT_EQ(bucket->SampleParticle(0.6f, &position, nullptr, size, nullptr), 1);
    EXPECT_EQ(position.x, 10.0f);
    EXPECT_EQ(size[0], 2.0f);
    EXPECT_EQ(size[1], 4.0f);
    // The blended sample spreads the fraction over the two gaps: 0.75 * 2 = 1.5, halfway between
    // particles 1 and 2. That gives x = (10 + 20) / 2 = 15 and sizes (2 + 6) / 2 = 4 and (4 + 8) /
    // 2 = 6.
    EXPECT_TRUE(bucket->SampleParticleLerp(0.75f, &position, nullptr, size, nullptr));
    EXPECT_FLOAT_EQ(position.x, 15.0f);
    EXPECT_FLOAT_EQ(size[0], 4.0f);
    EXPECT_FLOAT_EQ(size[1], 6.0f);
    EXPECT_EQ(bucket->SampleParticle(7.0f, &position, nullptr, nullptr, nullptr), 1)
        << "fractions are clamped";
    EXPECT_EQ(position.x, 20.0f);

    // The result is not the number removed: two particles go and the call gives 1. Repeating it
    // when none of that emitter's particles remain gives 1 again and must not take the live count
    // below zero.
    EXPECT_EQ(bucket->RemoveEmitterParticles(&first), 1);
    EXPECT_EQ(first.miLiveParticles, 0) << "the removed particles leave the live count";
    EXPECT_EQ(second.miLiveParticles, 1);
    EXPECT_EQ(bucket->RemoveEmitterParticles(&first), 1);
    EXPECT_EQ(first.miLiveParticles, 0);
}

// The same description object is altered and looked up again, which works because a bucket keeps
// its own copy. Blend mode and separate alpha together settle the draw category when the bucket is
// made.
TEST_F(ParticleBucketSceneTest, BucketCopiesTheDescriptionAndLayer) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucketDesc desc;
    desc.mRenderLayer = 12;
    desc.mBlendMode = 0;
    ParticleBucket* opaque = manager.FindOrCreateBucket(desc);
    EXPECT_EQ(opaque->mRenderLayer, 12);
    EXPECT_EQ(opaque->mDrawCategory, ParticleBucket::eDrawCategory_Opaque);
    // Mode 5 is in the alpha blend class, so the separate-alpha flag alone decides between the two
    // blended categories below.
    desc.mBlendMode = 5;
    desc.mbAlphaSeparate = true;
    EXPECT_EQ(manager.FindOrCreateBucket(desc)->mDrawCategory,
              ParticleBucket::eDrawCategory_BlendedSeparateAlpha);
    desc.mbAlphaSeparate = false;
    EXPECT_EQ(manager.FindOrCreateBucket(desc)->mDrawCategory, ParticleBucket::eDrawCategory_Blended);
    // Blend mode -1 without a sprite draws opaque.
    desc.mBlendMode = -1;
    EXPECT_EQ(manager.FindOrCreateBucket(desc)->mDrawBlendMode, 0);
}

TEST(ParticleBucketArithmeticTest, MainPassTimeStepAndFrustum) {
    using B = ParticleBucket;
    // Only blended buckets below the frame's alpha-layer split draw before the resolve.
    EXPECT_EQ(B::ChooseMainPass(B::eDrawCategory_Blended, 3, 5), eRenderPass_Main_Alpha_PreResolve);
    // The split is exclusive: layer 3 under a split of 5 goes before the resolve, layer 5 does
    // not.
    EXPECT_EQ(B::ChooseMainPass(B::eDrawCategory_Blended, 5, 5), eRenderPass_Main_Alpha);
    EXPECT_EQ(B::ChooseMainPass(B::eDrawCategory_Opaque, 3, 5), eRenderPass_Main_Alpha);
    EXPECT_EQ(B::ChooseMainPass(B::eDrawCategory_BlendedSeparateAlpha, 3, 5), eRenderPass_Main_Alpha);

    // Without a scene there is no time scale to apply, so time stands still whatever the frame's
    // delta.
    EXPECT_EQ(B::ComputeTimeStep(0.5f, nullptr), 0.0f);

    // A frustum of the half-space z >= 1 alone (the other planes take everything in).
    Frustum frustum;
    // A zero normal with distance 1 gives 1 for any point, so these planes never reject a box and
    // the near plane alone decides.
    for (Vector4& plane : frustum.mPlanes) {
        plane = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    }
    frustum.mPlanes[Frustum::ePlane_Near] = Vector4(0.0f, 0.0f, 1.0f, -1.0f);
    // Against z - 1 >= 0 the farthest corner counts: this box reaches z = 0.5 and gives -0.5, so
    // it is outside. The next one reaches z = 2 and gives 1, so it meets the frustum though part
    // of it lies behind the plane.
    const BoundingBox behind(Vector3(-1.0f, -1.0f, -3.0f), Vector3(1.0f, 1.0f, 0.5f));
    const BoundingBox across(Vector3(-1.0f, -1.0f, 0.0f), Vector3(1.0f, 1.0f, 2.0f));
    EXPECT_FALSE(B::BoundsMeetFrustum(behind, nullptr, frustum));
    EXPECT_TRUE(B::BoundsMeetFrustum(across, nullptr, frustum));
    // Bucket space carried 10 along z by its local-to-world matrix: the box behind is in front.
    Matrix4 moved;
    // The translation sits in row 3 of the matrix. The box from -3 to 0.5 is carried to 7 to 10.5,
    // past the plane at 1.
    moved(3, 2) = 10.0f;
    EXPECT_TRUE(B::BoundsMeetFrustum(behind, &moved, frustum));
    // The other way, the box from 0 to 2 ends at -10 to -8 and is rejected.
    moved(3, 2) = -10.0f;
    EXPECT_FALSE(B::BoundsMeetFrustum(across, &moved, frustum));
    // A degenerate camera's planes (NaN) cull nothing.
    frustum.mPlanes[Frustum::ePlane_Near] = Vector4(NAN, NAN, NAN, NAN);
    EXPECT_TRUE(B::BoundsMeetFrustum(behind, nullptr, frustum));
}

// The draw driver in a frame being built: a view with the alpha pass whose camera looks along
// +z from the origin, the frame heap and its job context.
class ParticleBucketDrawTest : public ParticleBucketSceneTest {
protected:
    void SetUp() override {
        ParticleBucketSceneTest::SetUp();
        // The frame is made after the scene and torn down before it. The job list is static and
        // outlives a test, so it is emptied here.
        mpFrame = std::make_unique<ParticleTestFrame>();
        gJobs.clear();
        mhMaterial = Handle<PropertySet>(CacheLoaded("bucket_material.prop", new PropertySet()));
    }
    void TearDown() override {
        // Releases in reverse order: the frame and the material handle go before the base class
        // takes down what they were made on.
        mpFrame.reset();
        mhMaterial = Handle<PropertySet>();
        ParticleBucketSceneTest::TearDown();
    }

    // What a submitted job was given: its view count and time step.
    struct SeenJob {
        int32_t mViewCount;
        float mTimeStep;
        // True when the job had at least one view and the first of them points to a view.
        bool mbViewMatrixSet;
    };
    // Static because a job is a plain function pointer with no object behind it, so the recording
    // job has nowhere else to write.
    static inline std::vector<SeenJob> gJobs;
    // Stands in for the simulation job: it copies out what the tests compare and ends its unit of
    // the frame's counter. Without FinishOne the pending count would stay above 1 and the closing
    // checks would fail. The tests read the list straight after PrepareDraw, so they rely on the
    // job having run by then.
    static void Simulate(void* record, JobWorker*) {
        auto* job = static_cast<ParticleBucket::FrameJob*>(record);
        gJobs.push_back(
            {job->mViewCount, job->mTimeStep, job->mViewCount > 0 && job->mpViews[0].mpView != nullptr});
        job->mpCounter->FinishOne(true);
    }
    // Never run: the recording job above submits no vertex job.
    static void NoVertices(void*, JobWorker*) {}

    // Gives a bucket that PrepareDraw accepts: its quality level is the manager's, as another
    // level would get its particles dropped, and its bounds lie 9 to 11 in front of the camera.
    // Equal descriptions can give back the same bucket, so the bounds are set anew on each call,
    // and a test that changes other fields has to put them back.
    ParticleBucket* MakeBucket(int32_t geometry, bool material) {
        ParticleBucketDesc desc;
        desc.mGeometryType = geometry;
        desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
        if (material) {
            desc.mhMaterial = mhMaterial;
        }
        ParticleBucket* bucket = mpScene->GetParticleManager()->FindOrCreateBucket(desc);
        bucket->mBounds = BoundingBox(Vector3(-1.0f, -1.0f, 9.0f), Vector3(1.0f, 1.0f, 11.0f));
        return bucket;
    }

    Handle<PropertySet> mhMaterial;
    std::unique_ptr<ParticleTestFrame> mpFrame;
};

TEST_F(ParticleBucketDrawTest, SubmitsOneJobForTheViewsThatSeeTheBucket) {
    // A frame of 2 seconds is capped at 1, then scaled by the open scene's time scale.
    AddEntry(mpScene, "bucket.scene");
    // The scene becomes active only once the pending request has been processed. An inactive scene
    // has a time step of 0, which would spoil the step expected below.
    Scene::RequestAdd(AddressOf("bucket.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    ASSERT_TRUE(mpScene->IsActive());
    mpScene->SetTimeScale(0.5f);
    // min(2, 1) * 0.5 = 0.5: the cap comes before the scale, since the other order would give 1.
    const float step = 0.5f;
    struct Case {
        const char* mWhat;
        int32_t mGeometry;
        bool mbMaterial;
        bool mbBehindTheCamera;
        bool mbJob;
        int32_t mViews;
        // Zero leaves the bucket's own requested count in place.
        int32_t mRequested = 0;
    };
    const Case cases[] = {
        {"a seen bucket with a material", 1, true, false, true, 1},
        {"a bucket behind the camera still ages its particles", 1, true, true, true, 0},
        {"geometry None sees no view", 6, true, false, true, 0},
        {"seen, but neither sprite nor material", 1, false, false, false, 0},
        // More vertices than one view's buffer may hold: drawn in no view, still aged.
        {"seen, but past the view's vertex budget", 1, true, false, true, 0,
         static_cast<int32_t>(ParticleBucket::kMaxViewVertices) + 1},
    };
    for (const Case& c : cases) {
        gJobs.clear();
        ParticleBucket* bucket = MakeBucket(c.mGeometry, c.mbMaterial);
        if (c.mbBehindTheCamera) {
            bucket->mBounds = BoundingBox(Vector3(-1.0f, -1.0f, -11.0f), Vector3(1.0f, 1.0f, -9.0f));
        }
        // Several cases share one bucket, so the oversized request is undone after the call;
        // otherwise it would carry over to a later case.
        const int32_t requested = bucket->mRequestedCount;
        if (c.mRequested > 0) {
            bucket->mRequestedCount = c.mRequested;
        }
        // True means that the particles are to be kept, not that anything is drawn: the case that
        // submits no job returns true as well.
        EXPECT_TRUE(bucket->PrepareDraw(mpFrame->mViews, mpFrame->mParams, 3, 2.0f, &Simulate, &NoVertices))
            << c.mWhat;
        bucket->mRequestedCount = requested;
        // An ASSERT rather than an EXPECT, because the first job is read right after it.
        ASSERT_EQ(gJobs.size(), c.mbJob ? 1u : 0u) << c.mWhat;
        if (c.mbJob) {
            EXPECT_EQ(gJobs[0].mViewCount, c.mViews) << c.mWhat;
            EXPECT_EQ(gJobs[0].mbViewMatrixSet, c.mViews > 0) << c.mWhat;
            EXPECT_EQ(gJobs[0].mTimeStep, step) << c.mWhat;
        }
    }
    EXPECT_EQ(mpFrame->mJobs.GetCounter().GetPending(), 1)
        << "every job ended its unit; the context holds its own";
}

TEST_F(ParticleBucketDrawTest, TimeStepIsTheCappedFrameDeltaTimesTheActiveScenesScale) {
    ASSERT_FALSE(mpScene->IsActive());
    EXPECT_EQ(ParticleBucket::ComputeTimeStep(0.5f, mpScene), 0.0f) << "an inactive scene";
    AddEntry(mpScene, "bucket.scene");
    Scene::RequestAdd(AddressOf("bucket.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    ASSERT_TRUE(mpScene->IsActive());
    struct Case {
        float mDelta;
        float mScale;
        float mStep;
    };
    // Only the delta is capped, not the result: 1.5 is cut to 1 and then doubled to 2, and 1 at
    // scale 3 gives 3. A scale or a delta of 0 stops time.
    const Case cases[] = {{1.5f, 2.0f, 2.0f}, {0.25f, 1.0f, 0.25f}, {0.0f, 1.0f, 0.0f},
                          {2.0f, 0.5f, 0.5f}, {1.0f, 3.0f, 3.0f},   {0.5f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        mpScene->SetTimeScale(c.mScale);
        EXPECT_EQ(ParticleBucket::ComputeTimeStep(c.mDelta, mpScene), c.mStep) << c.mDelta << " " << c.mScale;
    }
}

TEST_F(ParticleBucketDrawTest, AnotherQualityLevelDropsTheParticlesAndADisabledManagerKeepsThem) {
    ParticleBucket* bucket = MakeBucket(1, true);
    ParticleManager& manager = *mpScene->GetParticleManager();
    // Adding one modulo 3 always gives a level in 0..2 that differs from the current one.
    bucket->mDesc.mQualityLevel = (manager.GetQualityLevel() + 1) % 3;
    // False tells the caller to drop the particles. No job has been submitted by then.
    EXPECT_FALSE(bucket->PrepareDraw(mpFrame->mViews, mpFrame->mParams, 3, 0.25f, &Simulate, &NoVertices));
    // The quality level is still the wrong one here, so the true result shows that a disabled
    // manager is considered before the level is.
    manager.SetEnabled(false);
    EXPECT_TRUE(bucket->PrepareDraw(mpFrame->mViews, mpFrame->mParams, 3, 0.25f, &Simulate, &NoVertices));
    EXPECT_TRUE(gJobs.empty());

    // Through the store's own frame step: its job ends its counter unit and the context closes.
    manager.SetEnabled(true);
    bucket->mDesc.mQualityLevel = manager.GetQualityLevel();
    ParticleSpawnRecord record;
    bucket->AddParticles(&record, 1);
    // StepFrame brings its own job instead of the recording one, so the outcome is read from the
    // particle count and the counter, not from the job list.
    bucket->StepFrame(mpFrame->mViews, mpFrame->mParams, 0.25f);
    EXPECT_EQ(bucket->GetParticleCount(), 1);
    EXPECT_EQ(mpFrame->mJobs.GetCounter().GetPending(), 1);
}

TEST_F(ParticleBucketDrawTest, FrameStepOfEmptyOutdatedDisabledAndUndrawableBuckets) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    const int32_t quality = manager.GetQualityLevel();
    struct Case {
        const char* mWhat;
        int32_t mParticles;
        float mDelta;
        bool mbOtherQuality;
        bool mbManagerOff;
        bool mbMaterial;
        int32_t mKept;
        float mIdle;
        bool mbJob;
    };
    // The idle time starts at 1 in every case. Only an empty bucket in a moving frame adds to it,
    // 1 + 0.25 = 1.25. A bucket with particles leaves it at 1, even when those particles are
    // dropped in the same step.
    const Case cases[] = {
        {"an empty bucket counts idle time", 0, 0.25f, false, false, true, 0, 1.25f, false},
        {"a paused frame leaves it", 0, 0.0f, false, false, true, 0, 1.0f, false},
        {"another quality level drops the particles", 2, 0.25f, true, false, true, 0, 1.0f, false},
        {"a disabled manager keeps them frozen", 2, 0.25f, false, true, true, 2, 1.0f, false},
        // Neither a sprite nor a material: nothing can draw them, yet they stay.
        {"seen but undrawable keeps them", 2, 0.25f, false, false, false, 2, 1.0f, false},
        {"a drawable bucket starts its job", 2, 0.25f, false, false, true, 2, 1.0f, true},
    };
    for (const Case& c : cases) {
        ParticleBucket* bucket = MakeBucket(1, c.mbMaterial);
        const std::vector<ParticleSpawnRecord> records(static_cast<size_t>(c.mParticles));
        // Clears what an earlier case left in a shared bucket; two kept particles would otherwise
        // add to the two of this case and make four.
        bucket->RemoveEmitterParticles(nullptr);
        bucket->AddParticles(records.data(), c.mParticles);
        bucket->mIdleTime = 1.0f;
        // Written straight into the bucket's description after the lookup, so the bucket turns
        // outdated without another one being made. The end of the loop restores it for the next
        // case.
        bucket->mDesc.mQualityLevel = c.mbOtherQuality ? (quality + 1) % 3 : quality;
        manager.SetEnabled(!c.mbManagerOff);
        bucket->StepFrame(mpFrame->mViews, mpFrame->mParams, c.mDelta);
        // Switched on again before the checks, so that no later case runs with a manager that is
        // off.
        manager.SetEnabled(true);
        EXPECT_EQ(bucket->GetParticleCount(), c.mKept) << c.mWhat;
        EXPECT_EQ(bucket->mIdleTime, c.mIdle) << c.mWhat;
        // A job is kept only for the drawable bucket. The disabled and undrawable cases hold the
        // same two particles and yet start none.
        EXPECT_EQ(bucket->GetFrameJob() != nullptr, c.mbJob) << c.mWhat;
        bucket->mDesc.mQualityLevel = quality;
    }
    EXPECT_EQ(mpFrame->mJobs.GetCounter().GetPending(), 1) << "every job ended its unit";
}

} // namespace particle_bucket_test
