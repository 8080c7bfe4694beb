// The per-format bucket's particles: what a spawn record becomes, the advance by the age
// offset (planar and 3D rotation), the overlap test, removal of an emitter's particles with
// its counts, sampling and interpolation (also out of emitter space), the entry cap, and a
// growth the system refuses.
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Support/AddressSpaceCap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace particle_bucket_impl_test {

class ParticleBucketImplTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        mpScene = MakeScene("buckets.scene");
        mpBlock = Ptr<ParticleSharedParams>(new ParticleSharedParams());
    }
    void TearDown() override {
        mpBlock = nullptr;
        SceneFixture::TearDown();
    }

    // A bucket of its own with the description's format.
    template <int32_t N>
    ParticleBucketImpl<N>* MakeBucket(ParticleBucketDesc desc = ParticleBucketDesc()) {
        desc.mbExclusive = true;
        desc.mbFormatFlagB = (N & 2) != 0;
        ParticleBucket* bucket = mpScene->GetParticleManager()->FindOrCreateBucket(desc);
        EXPECT_EQ(bucket->mFormatIndex, N);
        return static_cast<ParticleBucketImpl<N>*>(bucket);
    }

    ParticleSpawnRecord Record(const Vector3& position) const {
        ParticleSpawnRecord record;
        record.mpShared = mpBlock.Get();
        record.mPosition = position;
        record.mLife = 2.0f;
        record.mSize[0] = 1.0f;
        record.mSize[1] = 1.0f;
        record.mParticleParam = 1.0f;
        return record;
    }

    Scene* mpScene = nullptr;
    Ptr<ParticleSharedParams> mpBlock;
};

TEST_F(ParticleBucketImplTest, RecordsBecomeEntriesFieldByField) {
    auto* properties = new ParticleProperties();
    for (int32_t i = 0; i < 4; ++i) {
        properties->mAnimations.AppendDefault();
    }
    ParticleBucketDesc desc;
    desc.mhProperties = Handle<ParticleProperties>(CacheLoaded("four.particle", properties));
    ParticleBucketImpl<1>* bucket = MakeBucket<1>([&] {
        desc.mbFormatFlagA = true;
        return desc;
    }());
    bucket->mSpriteSize[0] = 2.0f;
    bucket->mSpriteSize[1] = 3.0f;
    bucket->mIdleTime = 4.0f;

    ParticleSpawnRecord record = Record(Vector3(1.0f, 2.0f, 3.0f));
    record.mColor = Color(1.0f, 0.5f, 0.25f, 0.75f);
    record.mVelocity = Vector3(4.0f, 5.0f, 6.0f);
    record.mParticleParam = 0.5f;
    record.mAngularSpeed2D = 1.5f;
    record.mRotation2D = 0.25f;
    record.mSize[0] = 5.0f;
    record.mSize[1] = 1.0f;
    record.mLife = 7.0f;
    record.mSpriteRate = 8.0f;
    record.mRandom[0] = 0.1f;
    record.mRandom[1] = 0.2f;
    record.mRandom[2] = 0.3f;
    record.mBlockFloat = 9.0f;
    record.mAnimationIndex = 2;
    record.mSpriteAnimation = -3;
    record.mSpawnIndex = 11;
    bucket->AddParticles(&record, 1);

    ASSERT_EQ(bucket->GetParticleCount(), 1);
    const auto& e = bucket->GetEntries()[0];
    EXPECT_EQ(e.mpParams.Get(), mpBlock.Get());
    EXPECT_EQ(mpBlock->miRefCount.Get(), 2);
    EXPECT_EQ(e.mColor, Color(0.5f, 0.25f, 0.125f, 0.375f)) << "half the colour";
    EXPECT_EQ(e.mPosition, Vector3(1.0f, 2.0f, 3.0f)) << "no age offset: no advance";
    EXPECT_EQ(e.mVelocity, Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(e.mSize.x, 10.0f);
    EXPECT_EQ(e.mSize.y, 3.0f);
    EXPECT_EQ(e.mRadius, 5.0f) << "the larger size times the factor";
    EXPECT_EQ(e.mAnimationRow, 2.5f / 4.0f);
    EXPECT_EQ(e.mLifetime, 7.0f);
    EXPECT_EQ(e.mAnimationRate, 8.0f);
    EXPECT_EQ(e.mBounce, 0.1f);
    EXPECT_EQ(e.mOscillation, 0.2f);
    EXPECT_EQ(e.mOscillationFrequency, 0.3f);
    EXPECT_EQ(e.mAxisScale, 9.0f);
    EXPECT_EQ(e.mRotation, 0.25f);
    EXPECT_EQ(e.mRotationSpeed, 1.5f);
    EXPECT_EQ(e.mAnimationIndex, -3);
    EXPECT_EQ(e.mAttachmentIndex, 11);
    EXPECT_EQ(e.mAge, 0.0f);
    EXPECT_EQ(bucket->mIdleTime, 0.0f);

    // Without loaded properties the row divides by 1; an empty batch still resets the idle
    // time and grows to the reservation.
    ParticleBucketImpl<0>* plain = MakeBucket<0>();
    record.mAnimationIndex = 1;
    plain->AddParticles(&record, 1);
    EXPECT_EQ(plain->GetEntries()[0].mAnimationRow, 1.5f);
    plain->mIdleTime = 3.0f;
    plain->AddParticleRequest(40);
    plain->AddParticles(nullptr, 0);
    EXPECT_EQ(plain->mIdleTime, 0.0f);
    EXPECT_GE(plain->GetEntries().GetCapacity(), 40);
    EXPECT_EQ(plain->GetParticleCount(), 1);
}

TEST_F(ParticleBucketImplTest, AgeOffsetAdvancesTheNewParticle) {
    // Planar rotation: offsets at and below the threshold leave the record as it is.
    ParticleBucketImpl<0>* planar = MakeBucket<0>();
    ParticleSpawnRecord record = Record(Vector3(1.0f, 1.0f, 1.0f));
    record.mVelocity = Vector3(2.0f, 0.0f, -4.0f);
    record.mRotation2D = 0.5f;
    record.mAngularSpeed2D = 3.0f;
    for (float offset : {0.0f, 1e-6f}) {
        record.mAgeOffset = offset;
        planar->AddParticles(&record, 1);
        const auto& e = planar->GetEntries()[planar->GetParticleCount() - 1];
        EXPECT_EQ(e.mPosition, Vector3(1.0f, 1.0f, 1.0f)) << offset;
        EXPECT_EQ(e.mVelocity, Vector3(2.0f, 0.0f, -4.0f)) << offset;
        EXPECT_EQ(e.mRotation, 0.5f) << offset;
        EXPECT_EQ(e.mAge, offset);
    }
    record.mAgeOffset = 0.5f;
    planar->AddParticles(&record, 1);
    const auto& moved = planar->GetEntries()[2];
    EXPECT_EQ(moved.mPosition, Vector3(2.0f, 1.0f, -1.0f));
    EXPECT_EQ(moved.mVelocity, Vector3(2.0f, 0.0f, -4.0f)) << "no force without affectors";
    EXPECT_EQ(moved.mRotation, 2.0f);
    EXPECT_EQ(moved.mAge, 0.5f);

    // 3D: half a second at (0, 2, 0) turns the given orientation by 1 radian about its own y
    // axis: q0 * (0, sin 0.5, 0, cos 0.5). From a quarter turn about x that is
    // (a cos .5, a sin .5, a sin .5, a cos .5) with a = sin 45 degrees; the turn on the other
    // side would give a negative z.
    ParticleBucketImpl<2>* oriented = MakeBucket<2>();
    const float a = std::sqrt(0.5f);
    record.mRotation3D = Quaternion(a, 0.0f, 0.0f, a);
    record.mAngularVelocity3D = Vector3(0.0f, 2.0f, 0.0f);
    oriented->AddParticles(&record, 1);
    const Quaternion q = oriented->GetEntries()[0].mOrientation;
    const float s = std::sin(0.5f);
    const float c = std::cos(0.5f);
    EXPECT_NEAR(q.x, a * c, 1e-6f);
    EXPECT_NEAR(q.y, a * s, 1e-6f);
    EXPECT_NEAR(q.z, a * s, 1e-6f);
    EXPECT_NEAR(q.w, a * c, 1e-6f);
    EXPECT_EQ(oriented->GetEntries()[0].mAngularVelocity, Vector3(0.0f, 2.0f, 0.0f));
}

TEST_F(ParticleBucketImplTest, OverlappingNewParticlesAreBornAtTheEndOfTheirLife) {
    struct Case {
        const char* mWhat;
        float mDistance;
        bool mbLiveNeighbour;
        bool mbAvoid;
        bool mbBornDead;
    };
    // Radii 1 (the live one) and 2 (the new one).
    const Case cases[] = {
        {"at the same place", 0.0f, true, true, true},
        {"nearer than the radii", 2.9f, true, true, true},
        {"exactly the radii apart", 3.0f, true, true, false},
        {"beyond the radii", 3.5f, true, true, false},
        {"the neighbour is dead", 0.0f, false, true, false},
        {"the block does not ask", 0.0f, true, false, false},
    };
    for (const Case& c : cases) {
        ParticleBucketImpl<0>* bucket = MakeBucket<0>();
        mpBlock->mbAvoidOverlap = c.mbAvoid;
        ParticleSpawnRecord first = Record(Vector3(0.0f, 0.0f, 0.0f));
        first.mAgeOffset = c.mbLiveNeighbour ? 0.0f : 2.0f;
        ParticleSpawnRecord second = Record(Vector3(c.mDistance, 0.0f, 0.0f));
        second.mSize[0] = 4.0f;
        second.mParticleParam = 0.5f;
        second.mLife = 6.0f;
        const ParticleSpawnRecord both[2] = {first, second};
        // Both in one batch: the test sees the new ones of the same call.
        bucket->AddParticles(both, 2);
        ASSERT_EQ(bucket->GetParticleCount(), 2) << c.mWhat;
        EXPECT_EQ(bucket->GetEntries()[1].mAge, c.mbBornDead ? 6.0f : 0.0f) << c.mWhat;
    }
}

TEST_F(ParticleBucketImplTest, RemovingAnEmittersParticlesKeepsTheOthersAndTheCounts) {
    ParticleBucketImpl<2>* bucket = MakeBucket<2>();
    const Ptr<ParticleSharedParams> other(new ParticleSharedParams());
    std::vector<ParticleSpawnRecord> records;
    for (int32_t i = 0; i < 6; ++i) {
        ParticleSpawnRecord record = Record(Vector3(static_cast<float>(i), 0.0f, 0.0f));
        record.mpShared = i % 3 == 1 ? other.Get() : mpBlock.Get();
        records.push_back(record);
    }
    mpBlock->miLiveParticles = 3; // one fewer than it has: the count stops at 0
    other->miLiveParticles = 2;
    bucket->AddParticleRequest(2);
    bucket->AddParticles(records.data(), 6);
    EXPECT_EQ(mpBlock->miRefCount.Get(), 5);

    EXPECT_EQ(bucket->RemoveEmitterParticles(mpBlock.Get()), 2);
    EXPECT_EQ(mpBlock->miLiveParticles, 0);
    EXPECT_EQ(mpBlock->miRefCount.Get(), 1) << "every removed entry let its reference go";
    EXPECT_EQ(bucket->mRequestedCount, 0) << "four removed from a request of 2";
    EXPECT_EQ(other->miLiveParticles, 2);
    for (const auto& e : bucket->GetEntries()) {
        EXPECT_EQ(e.mpParams.Get(), other.Get());
        EXPECT_TRUE(e.mPosition.x == 1.0f || e.mPosition.x == 4.0f);
    }
    EXPECT_EQ(bucket->RemoveEmitterParticles(other.Get()), 0);
    EXPECT_EQ(other->miRefCount.Get(), 1);
}

TEST_F(ParticleBucketImplTest, SamplingPicksOrBlendsEntries) {
    ParticleBucketImpl<0>* bucket = MakeBucket<0>();
    Vector3 position;
    EXPECT_EQ(bucket->SampleParticle(0.5f, &position, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(bucket->SampleParticleLerp(0.0f, &position, nullptr, nullptr, nullptr));

    ParticleSpawnRecord records[4];
    for (int32_t i = 0; i < 4; ++i) {
        records[i] = Record(Vector3(10.0f * static_cast<float>(i), 0.0f, 1.0f));
        records[i].mVelocity = Vector3(0.0f, static_cast<float>(i), 0.0f);
        records[i].mSize[0] = records[i].mSize[1] = static_cast<float>(i + 1);
        records[i].mColor = Color(0.0f, 0.0f, 0.0f, static_cast<float>(i));
    }
    bucket->AddParticles(records, 1);
    EXPECT_FALSE(bucket->SampleParticleLerp(0.0f, &position, nullptr, nullptr, nullptr)) << "one entry";
    bucket->AddParticles(records + 1, 3);

    Vector3 velocity;
    float size[2] = {};
    Color color;
    // floor(3 x 0.5 + 0.5) = 2.
    ASSERT_EQ(bucket->SampleParticle(0.5f, &position, &velocity, size, &color), 1);
    EXPECT_EQ(position, Vector3(20.0f, 0.0f, 1.0f));
    EXPECT_EQ(velocity, Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(size[1], 3.0f);
    EXPECT_EQ(color.a, 1.0f) << "the stored half colour";
    // Halfway between entries 1 and 2.
    ASSERT_TRUE(bucket->SampleParticleLerp(0.5f, &position, &velocity, size, &color));
    EXPECT_EQ(position, Vector3(15.0f, 0.0f, 1.0f));
    EXPECT_EQ(velocity, Vector3(0.0f, 1.5f, 0.0f));
    EXPECT_EQ(size[0], 2.5f);
    EXPECT_EQ(color.a, 0.75f);
    EXPECT_FALSE(bucket->SampleParticleLerp(1.0f, &position, nullptr, nullptr, nullptr));

    // A bucket in emitter space hands out world positions and directions.
    ParticleBucketDesc local;
    local.mpLocalSpace = mpBlock;
    ParticleBucketImpl<0>* inSpace = MakeBucket<0>(local);
    mpBlock->mWorld.SetTranslation(Vector3(100.0f, 0.0f, 0.0f));
    inSpace->AddParticles(records + 1, 1);
    ASSERT_EQ(inSpace->SampleParticle(0.0f, &position, &velocity, nullptr, nullptr), 1);
    EXPECT_EQ(position, Vector3(110.0f, 0.0f, 1.0f));
    EXPECT_EQ(velocity, Vector3(0.0f, 1.0f, 0.0f)) << "directions ignore the translation";
}

// A bucket holds at most 2^20 particles: what does not fit is dropped and leaves its block's
// live count, as particles that died at once would.
TEST_F(ParticleBucketImplTest, ParticlesPastTheCapAreDropped) {
    ParticleBucketImpl<0>* bucket = MakeBucket<0>();
    constexpr int32_t kCap = ParticleBucketImpl<0>::kMaxEntries;
    ASSERT_TRUE(bucket->GetEntries().Resize(kCap - 2));
    ParticleSpawnRecord records[5];
    for (ParticleSpawnRecord& record : records) {
        record = Record(Vector3());
    }
    mpBlock->miLiveParticles = 5;
    bucket->AddParticles(records, 5);
    EXPECT_EQ(bucket->GetParticleCount(), kCap);
    EXPECT_EQ(mpBlock->miLiveParticles, 2);
    EXPECT_EQ(mpBlock->miRefCount.Get(), 3);
    bucket->AddParticles(records, 1);
    EXPECT_EQ(bucket->GetParticleCount(), kCap);
    EXPECT_EQ(mpBlock->miLiveParticles, 1);

    // Growing the capacity to 0 empties the array and releases every reference.
    ASSERT_TRUE(bucket->GetEntries().AdjustCapacity(-bucket->GetEntries().GetCapacity()));
    EXPECT_EQ(bucket->GetParticleCount(), 0);
    EXPECT_EQ(mpBlock->miRefCount.Get(), 1);
}

// Growth the system refuses: AddParticles fills what room the storage has, then stops, drops
// the records left and takes them off their block's live count. Half the cap's particles
// (2^19, some 54 MB) with room for two more: the growth to 2^20 is refused under a cap of
// 24 MB more than the process maps, so two of five records become particles.
TEST_F(ParticleBucketImplTest, RefusedGrowthDropsTheRecordsLeft) {
    if (!test::AddressSpaceCap::kAvailable) {
        GTEST_SKIP() << "the sanitizers' allocators need more address space than the cap leaves";
    }
    ParticleBucketImpl<0>* bucket = MakeBucket<0>();
    constexpr int32_t kHeld = ParticleBucketImpl<0>::kMaxEntries / 2;
    auto& entries = bucket->GetEntries();
    ASSERT_TRUE(entries.Resize(kHeld));
    ASSERT_TRUE(entries.AdjustCapacity(kHeld + 2 - entries.GetCapacity()));
    ASSERT_EQ(entries.GetCapacity(), kHeld + 2);
    ParticleSpawnRecord records[5];
    for (int32_t i = 0; i < 5; ++i) {
        records[i] = Record(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    }
    mpBlock->miLiveParticles = 5;
    {
        test::AddressSpaceCap cap(uint64_t{24} << 20);
        ASSERT_TRUE(cap.IsCapped());
        bucket->AddParticles(records, 5);
    }
    EXPECT_EQ(bucket->GetParticleCount(), kHeld + 2);
    EXPECT_EQ(entries.GetCapacity(), kHeld + 2) << "the storage is as it was";
    EXPECT_EQ(entries[kHeld].mPosition.x, 0.0f);
    EXPECT_EQ(entries[kHeld + 1].mPosition.x, 1.0f);
    EXPECT_EQ(mpBlock->miLiveParticles, 2) << "the three dropped records leave the live count";
    EXPECT_EQ(mpBlock->miRefCount.Get(), 3) << "the two particles hold their block";

    // Without the cap the next spawn grows the storage again.
    bucket->AddParticles(records + 2, 1);
    EXPECT_EQ(bucket->GetParticleCount(), kHeld + 3);
    EXPECT_EQ(entries[kHeld + 2].mPosition.x, 2.0f);
    ASSERT_TRUE(entries.AdjustCapacity(-entries.GetCapacity()));
    EXPECT_EQ(mpBlock->miRefCount.Get(), 1);
}

} // namespace particle_bucket_impl_test
