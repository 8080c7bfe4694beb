// The bucket's draw arithmetic and its record store: vertex format and instancing choice, blend
// classes, light-environment groups, the per-view vertex budget (kept in 64 bits), the device
// counts of a finished draw (strips, instances, point expansion), and the store's removal and
// sampling.
#include "GameEngine/Particles/Buckets/ParticleBucket.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"

#include <gtest/gtest.h>

namespace particle_bucket_test {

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
    EXPECT_EQ(ParticleBucket::ChooseFormat(ParticleBucketDesc(), 0, true), 8) << "a lit material";
}

TEST(ParticleBucketArithmeticTest, InstancingNeedsTheCapabilityAndAGeometryThatAllowsIt) {
    ParticleBucketDesc desc;
    for (int32_t geometry = 1; geometry <= 6; ++geometry) {
        desc.mGeometryType = geometry;
        desc.mbNoInstancing = true;
        const bool expected = geometry == 1 || geometry == 3;
        EXPECT_EQ(ParticleBucket::ChooseInstancing(desc, true), expected) << geometry;
        EXPECT_FALSE(ParticleBucket::ChooseInstancing(desc, false)) << geometry;
    }
    desc.mGeometryType = 2;
    desc.mbNoInstancing = false;
    EXPECT_TRUE(ParticleBucket::ChooseInstancing(desc, true));
}

TEST(ParticleBucketArithmeticTest, BlendClassesAndLightGroups) {
    const int32_t alpha[] = {1, 5, 6, 7, 8, 9};
    const int32_t additive[] = {2, 3, 4, 10, 11, 12, 13, 14};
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
    const std::pair<int32_t, int32_t> groups[] = {{-2, -1}, {-1, 0},  {0, 0},  {7, 7},
                                                  {16, 16}, {19, 19}, {40, 19}};
    for (const auto& [group, expected] : groups) {
        EXPECT_EQ(ParticleBucket::ClampLightEnvGroup(group), expected) << group;
    }
}

TEST(ParticleBucketArithmeticTest, VertexBudgetIsWideEnoughForAnyCount) {
    EXPECT_EQ(ParticleBucket::ComputeVertexBudget(1, false, 10, 3, 0), 40);
    EXPECT_EQ(ParticleBucket::ComputeVertexBudget(1, true, 10, 30, 0), 30);
    EXPECT_EQ(ParticleBucket::ComputeVertexBudget(4, false, 10, 0, 0), 20);
    EXPECT_EQ(ParticleBucket::ComputeVertexBudget(5, false, 10, 0, 3), 2 * (10 + 9 * 3));
    EXPECT_EQ(ParticleBucket::ComputeVertexBudget(4, false, 0, 0, 3), 0);
    // Counts whose 32-bit budget would wrap to a small buffer give the true, large figure,
    // which no view can take.
    const int64_t huge = ParticleBucket::ComputeVertexBudget(4, false, 1 << 30, 0, 65536);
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

class ParticleBucketStoreTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        mpScene = MakeScene("bucket.scene");
    }
    Scene* mpScene = nullptr;
};

TEST_F(ParticleBucketStoreTest, KeepsRecordsRemovesAnEmittersAndSamples) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucket* bucket = manager.FindOrCreateBucket(ParticleBucketDesc());
    EXPECT_EQ(bucket->SampleParticle(0.5f, nullptr, nullptr, nullptr), 0) << "nothing to sample";
    EXPECT_FALSE(bucket->SampleParticleLerp(0.5f, nullptr, nullptr, nullptr));

    ParticleSharedParams first;
    ParticleSharedParams second;
    first.miLiveParticles = 2;
    second.miLiveParticles = 1;
    ParticleSpawnRecord records[3];
    records[0].mpShared = &first;
    records[0].mPosition = Vector3(0.0f, 0.0f, 0.0f);
    records[1].mpShared = &second;
    records[1].mPosition = Vector3(10.0f, 0.0f, 0.0f);
    records[2].mpShared = &first;
    records[2].mPosition = Vector3(20.0f, 0.0f, 0.0f);
    bucket->AddParticles(records, 3);
    EXPECT_EQ(bucket->GetParticleCount(), 3);

    Vector3 position;
    EXPECT_EQ(bucket->SampleParticle(0.6f, &position, nullptr, nullptr), 1);
    EXPECT_EQ(position.x, 10.0f);
    EXPECT_TRUE(bucket->SampleParticleLerp(0.75f, &position, nullptr, nullptr));
    EXPECT_FLOAT_EQ(position.x, 15.0f);
    EXPECT_EQ(bucket->SampleParticle(7.0f, &position, nullptr, nullptr), 1) << "fractions are clamped";
    EXPECT_EQ(position.x, 20.0f);

    EXPECT_EQ(bucket->RemoveEmitterParticles(&first), 1);
    EXPECT_EQ(first.miLiveParticles, 0) << "the removed particles leave the live count";
    EXPECT_EQ(second.miLiveParticles, 1);
    EXPECT_EQ(bucket->RemoveEmitterParticles(&first), 1);
    EXPECT_EQ(first.miLiveParticles, 0);
}

TEST_F(ParticleBucketStoreTest, BucketCopiesTheDescriptionAndLayer) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucketDesc desc;
    desc.mRenderLayer = 12;
    desc.mBlendMode = 0;
    ParticleBucket* opaque = manager.FindOrCreateBucket(desc);
    EXPECT_EQ(opaque->mRenderLayer, 12);
    EXPECT_EQ(opaque->mDrawCategory, ParticleBucket::eDrawCategory_Opaque);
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

} // namespace particle_bucket_test
