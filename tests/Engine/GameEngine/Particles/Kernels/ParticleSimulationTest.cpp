// The particle step over hand-made entries and affector records: aging and death (rates, the
// kill flag, time scale 0), removal by swap with the block counts, kill-plane groups, the
// collision shapes (depth, push-out, reflection, bounce and life loss, an entry at a box's
// centre, two categories in one step), forces and attractors, motion and drag (quadratic drag
// never reverses, radius 0 rests), rotation and oscillation, bounds, the kill-counter fallback
// (scratch memory past the stack; no kill planes without room), and the bounds seed at the
// pull point. Expected values are worked out by hand from the step's formulas.
#include "GameEngine/Particles/Kernels/ParticleSimulation.h"

#include "Core/Thread/ThreadScratch.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Support/AddressSpaceCap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace particle_simulation_test {

using Entry0 = ParticleBucketImpl<0>::ParticleEntry;
using Entry2 = ParticleBucketImpl<2>::ParticleEntry;

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what,
                float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class ParticleSimulationTest : public ::testing::Test {
protected:
    void SetUp() override { mpBlock = Ptr<ParticleSharedParams>(new ParticleSharedParams()); }

    template <class Entry = Entry0>
    Entry Make(const Vector3& position, const Vector3& velocity = Vector3(), float lifetime = 10.0f) {
        Entry entry;
        entry.mpParams = mpBlock;
        entry.mPosition = position;
        entry.mVelocity = velocity;
        entry.mLifetime = lifetime;
        entry.mRadius = 1.0f;
        entry.mBounce = 1.0f;
        ++mpBlock->miLiveParticles;
        return entry;
    }

    template <class Entry>
    BoundingBox Step(std::vector<Entry>& entries, float dt) {
        int32_t count = static_cast<int32_t>(entries.size());
        const BoundingBox bounds = SimulateParticleStep(entries.data(), count, mInput, dt);
        entries.resize(static_cast<size_t>(count));
        return bounds;
    }

    Ptr<ParticleSharedParams> mpBlock;
    ParticleStepInput mInput;
};

TEST_F(ParticleSimulationTest, AgingAndDeathByAge) {
    struct Case {
        const char* mWhat;
        float mAgingRate;
        bool mbKill;
        float mTimeScale;
        float mLifetime;
        float mAge;
        float mDt;
        bool mbAlive;
        float mAgeAfter;
    };
    const Case cases[] = {
        {"rate 2 at time scale 0.5", 2.0f, false, 0.5f, 10.0f, 1.0f, 0.5f, true, 1.5f},
        {"reaching the lifetime dies", 1.0f, false, 1.0f, 2.0f, 1.5f, 0.5f, false, 0.0f},
        {"immortal outlives its lifetime", 0.0f, false, 1.0f, 2.0f, 1.5f, 1.0f, true, 2.5f},
        {"the kill flag ends an immortal entry", 0.0f, true, 1.0f, 2.0f, 0.0f, 0.1f, false, 0.0f},
        {"the kill flag ends a mortal entry", 1.0f, true, 1.0f, 5.0f, 0.0f, 0.1f, false, 0.0f},
        {"time scale 0 stops aging", 1.0f, false, 0.0f, 2.0f, 1.999f, 1.0f, true, 1.999f},
    };
    for (const Case& c : cases) {
        SetUp();
        mpBlock->mAgingRate = c.mAgingRate;
        mpBlock->mbKillNow = c.mbKill;
        mpBlock->mKernelTimeScale = c.mTimeScale;
        std::vector<Entry0> entries{Make(Vector3(), Vector3(), c.mLifetime)};
        entries[0].mAge = c.mAge;
        Step(entries, c.mDt);
        ASSERT_EQ(entries.size(), c.mbAlive ? 1u : 0u) << c.mWhat;
        EXPECT_EQ(mpBlock->miLiveParticles, c.mbAlive ? 1 : 0) << c.mWhat;
        if (c.mbAlive) {
            EXPECT_NEAR(entries[0].mAge, c.mAgeAfter, 1e-6f) << c.mWhat;
        }
    }
}

TEST_F(ParticleSimulationTest, DeadEntriesAreSwappedOutAndEveryLiveOneStepsOnce) {
    // A lives, B dies, C lives, D and E die: E fills B's slot and dies, D fills it and dies, C
    // fills it and is stepped there; the array ends [A, C].
    const float lifetimes[] = {10.0f, 0.05f, 10.0f, 0.05f, 0.05f};
    std::vector<Entry0> entries;
    for (int32_t i = 0; i < 5; ++i) {
        entries.push_back(Make(Vector3(static_cast<float>(i), 0.0f, 0.0f), Vector3(), lifetimes[i]));
        entries.back().mAttachmentIndex = i;
    }
    int32_t count = 5;
    SimulateParticleStep(entries.data(), count, mInput, 0.1f);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0].mAttachmentIndex, 0);
    EXPECT_EQ(entries[1].mAttachmentIndex, 2);
    EXPECT_NEAR(entries[1].mAge, 0.1f, 1e-6f) << "the moved entry is stepped once";
    EXPECT_EQ(mpBlock->miLiveParticles, 2);
    for (int32_t i = 2; i < 5; ++i) {
        EXPECT_EQ(entries[static_cast<size_t>(i)].mpParams.Get(), nullptr) << "removed slots hold no block";
    }
}

TEST_F(ParticleSimulationTest, KillPlaneGroupsCountPerEntry) {
    // Six planes x + d >= 0 of one group whose counter starts at 5: the origin is on the kill
    // side of plane k when d_k >= 0.
    struct Case {
        const char* mWhat;
        float mD[6];
        uint32_t mCounter;
        bool mbAlive;
    };
    const Case cases[] = {
        {"five of six planes pass", {1, 1, -1, 1, 1, 1}, 5, true},
        {"all six kill at the sixth", {1, 1, 1, 1, 1, 1}, 5, false},
        {"a single group of counter 0 and d 0 kills", {0, -1, -1, -1, -1, -1}, 0, false},
        {"no plane on the kill side", {-1, -1, -1, -1, -1, -1}, 0, true},
    };
    for (const Case& c : cases) {
        SetUp();
        ParticleKillPlaneParams planes[6];
        for (int32_t k = 0; k < 6; ++k) {
            planes[k].mPlane[0] = 1.0f;
            planes[k].mPlane[3] = c.mD[k];
        }
        const uint32_t counters[1] = {c.mCounter};
        mInput.mAffectors.mpKillPlanes = planes;
        mInput.mAffectors.miKillPlaneCount = 6;
        mInput.mAffectors.mpKillCounters = counters;
        mInput.mAffectors.miKillCounterCount = 1;
        // Two entries: the counters start afresh for the second.
        std::vector<Entry0> entries{Make(Vector3()), Make(Vector3())};
        Step(entries, 0.1f);
        EXPECT_EQ(entries.size(), c.mbAlive ? 2u : 0u) << c.mWhat;
    }
}

TEST_F(ParticleSimulationTest, KillCountersPastTheStackComeFromScratch) {
    // 100 groups (more than the stack holds): the last plane's group starts at 1 and lets the
    // first of its two planes pass; the second kills. The other groups hold values no plane
    // reads, which show where the entry's copy went.
    constexpr int32_t kGroups = 100;
    std::vector<uint32_t> counters(kGroups, 0);
    for (int32_t i = 0; i < kGroups - 1; ++i) {
        counters[static_cast<size_t>(i)] = 1000u + static_cast<uint32_t>(i);
    }
    counters[kGroups - 1] = 1;
    ParticleKillPlaneParams planes[2];
    for (ParticleKillPlaneParams& plane : planes) {
        plane.mPlane[1] = 1.0f;
        plane.mCounterIndex = kGroups - 1;
    }
    mInput.mAffectors.mpKillPlanes = planes;
    mInput.mAffectors.mpKillCounters = counters.data();
    mInput.mAffectors.miKillCounterCount = kGroups;
    mInput.mAffectors.miKillPlaneCount = 1;

    // The step's first scratch block starts at the thread's scratch top (rounded up to the
    // counters' alignment): it is cleared first, and read back once the step set the top back.
    const bool hadArea = ThreadScratchGetFree() > 0;
    ThreadScratchCreate(uint64_t{1} << 16);
    ASSERT_GE(ThreadScratchGetFree(), kGroups * sizeof(uint32_t) + alignof(uint32_t));
    auto lockFirstBlock = [] {
        const uintptr_t top = reinterpret_cast<uintptr_t>(ThreadScratchLock());
        return reinterpret_cast<uint32_t*>((top + alignof(uint32_t) - 1) & ~(alignof(uint32_t) - 1));
    };
    std::fill_n(lockFirstBlock(), kGroups, 0xFFFFFFFFu);
    ThreadScratchUnlock();
    std::vector<Entry0> entries{Make(Vector3())};
    Step(entries, 0.1f);
    EXPECT_EQ(entries.size(), 1u) << "one plane of a group of counter 1 passes";
    const uint32_t* block = lockFirstBlock();
    const std::vector<uint32_t> copy(block, block + kGroups);
    ThreadScratchUnlock();
    if (!hadArea) {
        ThreadScratchDestroy();
    }
    std::vector<uint32_t> expected = counters;
    expected[kGroups - 1] = 0;
    EXPECT_EQ(copy, expected) << "the entry's counters were copied to scratch memory and counted down there";
    mInput.mAffectors.miKillPlaneCount = 2;
    Step(entries, 0.1f);
    EXPECT_EQ(entries.size(), 0u);
}

TEST_F(ParticleSimulationTest, WithoutRoomForTheKillCountersNoKillPlaneActs) {
    // 2^22 groups (16 MB of counters, past the stack and the thread's scratch area), all
    // starting at 0: the one plane y >= 0 kills an entry at the origin, unless the heap refuses
    // the counters too, when the step runs without kill planes (and everything else as usual).
    if (!test::AddressSpaceCap::kAvailable) {
        GTEST_SKIP() << "the sanitizers' allocators need more address space than the cap leaves";
    }
    constexpr int32_t kGroups = 1 << 22;
    const std::vector<uint32_t> counters(kGroups, 0);
    ParticleKillPlaneParams plane;
    plane.mPlane[1] = 1.0f;
    mInput.mAffectors.mpKillPlanes = &plane;
    mInput.mAffectors.miKillPlaneCount = 1;
    mInput.mAffectors.mpKillCounters = counters.data();
    mInput.mAffectors.miKillCounterCount = kGroups;

    std::vector<Entry0> entries{Make(Vector3(), Vector3(1.0f, 0.0f, 0.0f))};
    {
        test::AddressSpaceCap cap(uint64_t{8} << 20);
        ASSERT_TRUE(cap.IsCapped());
        Step(entries, 0.5f);
    }
    ASSERT_EQ(entries.size(), 1u) << "no room: the plane does not kill";
    EXPECT_EQ(entries[0].mPosition, Vector3(0.5f, 0.0f, 0.0f)) << "the rest of the step ran";
    EXPECT_EQ(mpBlock->miLiveParticles, 1);

    Step(entries, 0.5f);
    EXPECT_EQ(entries.size(), 0u) << "with room it kills";
    EXPECT_EQ(mpBlock->miLiveParticles, 0);
}

TEST_F(ParticleSimulationTest, CollisionPlanes) {
    // The plane y >= 0 is solid (n = (0, 1, 0), d = 0). dt 0.1; the block accelerates by
    // (0, -10, 0), which a colliding entry does not get.
    struct Case {
        const char* mWhat;
        Vector3 mPosition;
        Vector3 mVelocity;
        float mBounce;
        float mLifeLoss;
        bool mbAlive;
        Vector3 mPositionAfter;
        Vector3 mVelocityAfter;
    };
    const Case cases[] = {
        // depth 0.05 -> pushed 0.0515 back along (0, 1, 0); v reflected and halved; then moved.
        {"shallow entry", Vector3(0, 0.05f, 0), Vector3(0, 1, 0), 0.5f, 0.0f, true,
         Vector3(0, -0.0015f - 0.05f, 0), Vector3(0, -0.5f, 0)},
        {"exactly on the plane", Vector3(0, 0, 0), Vector3(0, 2, 0), 1.0f, 0.0f, true,
         Vector3(0, -0.001f - 0.2f, 0), Vector3(0, -2, 0)},
        // depth 0.2 along the path is past 0.1.
        {"too deep", Vector3(0, 0.2f, 0), Vector3(0, 1, 0), 1.0f, 0.0f, false, Vector3(), Vector3()},
        // Not moving in: the cosine is raised to 1e-6, so depth 1000.
        {"resting inside", Vector3(0, 0.001f, 0), Vector3(), 1.0f, 0.0f, false, Vector3(), Vector3()},
        // Age 0.1 + 1 x 20 x 0.1 > 1.
        {"life loss uses the entry up", Vector3(0, 0.05f, 0), Vector3(0, 1, 0), 1.0f, 20.0f, false, Vector3(),
         Vector3()},
        // Reflected speed 0.04 is below 0.05: the entry rests.
        {"slow after the bounce rests", Vector3(0, 0.05f, 0), Vector3(0, 1, 0), 0.04f, 0.0f, true,
         Vector3(0, -0.0015f, 0), Vector3()},
        {"above the plane falls freely", Vector3(0, -1, 0), Vector3(), 1.0f, 0.0f, true, Vector3(0, -1.1f, 0),
         Vector3(0, -1, 0)},
    };
    for (const Case& c : cases) {
        SetUp();
        mpBlock->mAcceleration = Vector3(0.0f, -10.0f, 0.0f);
        ParticleCollisionPlaneParams plane;
        plane.mPlane[1] = 1.0f;
        plane.mResponseA = c.mBounce;
        plane.mResponseB = c.mLifeLoss;
        mInput.mAffectors.mpCollisionPlanes = &plane;
        mInput.mAffectors.miCollisionPlaneCount = 1;
        std::vector<Entry0> entries{Make(c.mPosition, c.mVelocity, 1.0f)};
        Step(entries, 0.1f);
        ASSERT_EQ(entries.size(), c.mbAlive ? 1u : 0u) << c.mWhat;
        if (c.mbAlive) {
            ExpectNear(entries[0].mPosition, c.mPositionAfter, c.mWhat);
            ExpectNear(entries[0].mVelocity, c.mVelocityAfter, c.mWhat);
        }
    }
}

TEST_F(ParticleSimulationTest, CollisionShapesPushOutAndReflect) {
    // Identity orientation; the centre in the matrix's last row. dt 0.1.
    auto shape = [](const Vector3& centre, const Vector3& size, float bounce) {
        ParticleCollisionShapeParams record;
        record.mTransform[12] = centre.x;
        record.mTransform[13] = centre.y;
        record.mTransform[14] = centre.z;
        record.mPosition[0] = centre.x;
        record.mPosition[1] = centre.y;
        record.mPosition[2] = centre.z;
        record.mSize[0] = size.x;
        record.mSize[1] = size.y;
        record.mSize[2] = size.z;
        record.mResponseA = bounce;
        return record;
    };
    struct Case {
        const char* mWhat;
        int32_t mKind; // 0 box, 1 sphere, 2 ellipsoid, 3 cylinder
        ParticleCollisionShapeParams mShape;
        float mRadius;
        Vector3 mPosition;
        Vector3 mVelocity;
        Vector3 mPositionAfter;
        Vector3 mVelocityAfter;
    };
    const Case cases[] = {
        // Inflated half size 2; offset (0.5, 0, 0) leaves through +x: x = 10 + 2, then moved.
        {"box", 0, shape(Vector3(10, 0, 0), Vector3(1, 1, 1), 1.0f), 1.0f, Vector3(10.5f, 0, 0),
         Vector3(-1, 0, 0), Vector3(12.1f, 0, 0), Vector3(1, 0, 0)},
        // The normal is zero: the entry stays and its velocity is only scaled by the bounce.
        {"box centre", 0, shape(Vector3(), Vector3(1, 1, 1), 0.5f), 1.0f, Vector3(), Vector3(0, 0, 3),
         Vector3(0, 0, 0.15f), Vector3(0, 0, 1.5f)},
        // R = 0.5 + 1; pushed to 1.5 along +x.
        {"sphere", 1, shape(Vector3(), Vector3(1, 1, 1), 1.0f), 0.5f, Vector3(0.5f, 0, 0), Vector3(-2, 0, 0),
         Vector3(1.7f, 0, 0), Vector3(2, 0, 0)},
        // Radius 0: u = (0.5, 0, 0), pushed to u = 1 -> x 2; the drag then stops it (radius 0).
        {"ellipsoid", 2, shape(Vector3(), Vector3(2, 1, 1), 1.0f), 0.0f, Vector3(1, 0, 0), Vector3(-1, 0, 0),
         Vector3(2.1f, 0, 0), Vector3()},
        {"ellipsoid centre does not collide", 2, shape(Vector3(), Vector3(2, 1, 1), 1.0f), 0.0f, Vector3(),
         Vector3(-1, 0, 0), Vector3(-0.1f, 0, 0), Vector3()},
        // u = (0, 0.5, 0.75): out through the side to y 1, z kept.
        {"cylinder", 3, shape(Vector3(), Vector3(1, 1, 2), 1.0f), 0.0f, Vector3(0, 0.5f, 1.5f),
         Vector3(0, -1, 0), Vector3(0, 1.1f, 1.5f), Vector3()},
        {"past the cylinder's cap", 3, shape(Vector3(), Vector3(1, 1, 2), 1.0f), 0.0f, Vector3(0, 0.5f, 2.5f),
         Vector3(0, -1, 0), Vector3(0, 0.4f, 2.5f), Vector3()},
    };
    for (const Case& c : cases) {
        SetUp();
        mInput.mAffectors = ParticleAffectorView();
        ParticleCollisionBoxParams box;
        ParticleCollisionSphereParams sphere;
        ParticleCollisionCylinderParams cylinder;
        static_cast<ParticleCollisionShapeParams&>(box) = c.mShape;
        static_cast<ParticleCollisionShapeParams&>(sphere) = c.mShape;
        static_cast<ParticleCollisionShapeParams&>(cylinder) = c.mShape;
        switch (c.mKind) {
        case 0:
            mInput.mAffectors.mpCollisionBoxes = &box;
            mInput.mAffectors.miCollisionBoxCount = 1;
            break;
        case 1:
            mInput.mAffectors.mpCollisionSpheres = &sphere;
            mInput.mAffectors.miCollisionSphereCount = 1;
            break;
        case 2:
            mInput.mAffectors.mpCollisionEllipsoids = &sphere;
            mInput.mAffectors.miCollisionEllipsoidCount = 1;
            break;
        default:
            mInput.mAffectors.mpCollisionCylinders = &cylinder;
            mInput.mAffectors.miCollisionCylinderCount = 1;
            break;
        }
        std::vector<Entry0> entries{Make(c.mPosition, c.mVelocity)};
        entries[0].mRadius = c.mRadius;
        Step(entries, 0.1f);
        ASSERT_EQ(entries.size(), 1u) << c.mWhat;
        ExpectNear(entries[0].mPosition, c.mPositionAfter, c.mWhat);
        ExpectNear(entries[0].mVelocity, c.mVelocityAfter, c.mWhat);
    }
}

TEST_F(ParticleSimulationTest, OneEntryCollidesOncePerCategory) {
    // A box at the origin (half size 2, inflated to 3) and a sphere at (2, 0, 0) (radius 2,
    // inflated to 3); entry at (1, 0, 0) moving (-1, 0, 0). The box puts it at x 3 moving +1;
    // the sphere then finds it 1 from its centre and puts it at 2 + 3 = 5, moving -1 again.
    ParticleCollisionBoxParams box;
    box.mSize[0] = box.mSize[1] = box.mSize[2] = 2.0f;
    box.mResponseA = 1.0f;
    ParticleCollisionSphereParams sphere;
    static_cast<ParticleCollisionShapeParams&>(sphere) = box;
    sphere.mTransform[12] = 2.0f;
    sphere.mPosition[0] = 2.0f;
    mInput.mAffectors.mpCollisionBoxes = &box;
    mInput.mAffectors.miCollisionBoxCount = 1;
    mInput.mAffectors.mpCollisionSpheres = &sphere;
    mInput.mAffectors.miCollisionSphereCount = 1;
    std::vector<Entry0> entries{Make(Vector3(1, 0, 0), Vector3(-1, 0, 0))};
    Step(entries, 0.1f);
    ExpectNear(entries[0].mPosition, Vector3(4.9f, 0, 0), "both responses, then motion");
    ExpectNear(entries[0].mVelocity, Vector3(-1, 0, 0), "reflected twice");
}

TEST_F(ParticleSimulationTest, MotionAndDrag) {
    struct Case {
        const char* mWhat;
        Vector3 mVelocity;
        float mRadius;
        Vector3 mAcceleration;
        float mLinearDrag;
        float mQuadraticDrag;
        float mVelocityScale;
        float mTimeScale;
        Vector3 mPositionAfter;
        Vector3 mVelocityAfter;
    };
    const Case cases[] = {
        // v (1, -1, 0) after the acceleration; moved by it; k = -2 x 0.1 / 1 = -0.2.
        {"acceleration and linear drag", Vector3(1, 0, 0), 1.0f, Vector3(0, -10, 0), 2.0f, 0.0f, 1.0f, 1.0f,
         Vector3(0.1f, -0.1f, 0), Vector3(0.8f, -0.8f, 0)},
        // f = 1 x 0.28905 x 1 x 4 = 1.1562.
        {"quadratic drag", Vector3(2, 0, 0), 1.0f, Vector3(), 0.0f, 1.0f, 1.0f, 1.0f, Vector3(0.2f, 0, 0),
         Vector3(2 - 1.1562f, 0, 0)},
        // f = 28.905 > 10: stopped, never reversed.
        {"quadratic drag past the speed", Vector3(10, 0, 0), 1.0f, Vector3(), 0.0f, 1.0f, 1.0f, 1.0f,
         Vector3(1, 0, 0), Vector3()},
        {"velocity scale", Vector3(1, 0, 0), 1.0f, Vector3(), 0.0f, 0.0f, 2.0f, 1.0f, Vector3(0.2f, 0, 0),
         Vector3(1, 0, 0)},
        // Linear drag -0 / 0 is not a number; the quadratic stage clears it.
        {"radius 0 comes to rest", Vector3(1, 0, 0), 0.0f, Vector3(), 0.0f, 0.0f, 1.0f, 1.0f,
         Vector3(0.1f, 0, 0), Vector3()},
        {"time scale 0 moves nothing", Vector3(1, 0, 0), 1.0f, Vector3(0, -10, 0), 0.0f, 0.0f, 1.0f, 0.0f,
         Vector3(), Vector3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SetUp();
        mpBlock->mAcceleration = c.mAcceleration;
        mpBlock->mSimParam16 = c.mLinearDrag;
        mpBlock->mSimParam17 = c.mQuadraticDrag;
        mpBlock->mSimParam15 = c.mVelocityScale;
        mpBlock->mKernelTimeScale = c.mTimeScale;
        std::vector<Entry0> entries{Make(Vector3(), c.mVelocity)};
        entries[0].mRadius = c.mRadius;
        Step(entries, 0.1f);
        ASSERT_EQ(entries.size(), 1u) << c.mWhat;
        ExpectNear(entries[0].mPosition, c.mPositionAfter, c.mWhat);
        ExpectNear(entries[0].mVelocity, c.mVelocityAfter, c.mWhat);
    }
}

TEST_F(ParticleSimulationTest, SplitAccelerationAndEmitterDisplacement) {
    // The turbulence share: (1 x (0, 0, 5) + 0) x 2 = (0, 0, 10); the displacement (0, 1, 0)
    // moves world-space entries even at time scale 0, and emitter-space entries never.
    mpBlock->mTurbulenceSwitch = 1.0f;
    mpBlock->mTurbulenceVelocity = Vector3(0, 0, 5);
    mpBlock->mAccelerationScale = 2.0f;
    mpBlock->mFrameMotion = Vector3(0, 1, 0);
    std::vector<Entry0> entries{Make(Vector3())};
    Step(entries, 0.1f);
    ExpectNear(entries[0].mVelocity, Vector3(0, 0, 1), "split acceleration");
    ExpectNear(entries[0].mPosition, Vector3(0, 1, 0.1f), "displacement and motion");

    mpBlock->mKernelTimeScale = 0.0f;
    Step(entries, 0.1f);
    ExpectNear(entries[0].mPosition, Vector3(0, 2, 0.1f), "time scale 0 keeps the displacement");

    mInput.mpLocalSpace = mpBlock.Get();
    Step(entries, 0.1f);
    ExpectNear(entries[0].mPosition, Vector3(0, 2, 0.1f), "emitter space ignores it");
}

TEST_F(ParticleSimulationTest, ForcesAndAttractors) {
    // Force (0, 1, 0) x influence 2. Attractor at (2, 0, 0), range 4, strength 3, life loss 1:
    // distance 2, weight 0.5, pull (1.5, 0, 0); age 0.1 + 1 x 0.1 x 10 x 0.5 x 1 = 0.6.
    mpBlock->mSimParam18 = 2.0f;
    const float force[3] = {0.0f, 1.0f, 0.0f};
    std::copy(force, force + 3, mInput.mAffectors.mForce);
    ParticleAttractorParams attractor;
    attractor.mPosition[0] = 2.0f;
    attractor.mInvRange = 0.25f;
    attractor.mStrength = 3.0f;
    attractor.mParam = 1.0f;
    mInput.mAffectors.mpAttractors = &attractor;
    mInput.mAffectors.miAttractorCount = 1;
    std::vector<Entry0> entries{Make(Vector3())};
    Step(entries, 0.1f);
    ExpectNear(entries[0].mVelocity, Vector3(0.15f, 0.2f, 0), "force and pull");
    ExpectNear(entries[0].mPosition, Vector3(0.015f, 0.02f, 0), "moved");
    EXPECT_NEAR(entries[0].mAge, 0.6f, 1e-6f);

    // A life loss of 100 uses the entry up inside the range.
    attractor.mParam = 100.0f;
    Step(entries, 0.1f);
    EXPECT_TRUE(entries.empty());
}

TEST_F(ParticleSimulationTest, RotationOscillationAndBounds) {
    // Planar: rotation 1 + 2 x 0.5; oscillation at age 1 and frequency 0.25: sin(pi / 2).
    std::vector<Entry0> planar{Make(Vector3()), Make(Vector3(10, 0, 0))};
    planar[0].mRotation = 1.0f;
    planar[0].mRotationSpeed = 2.0f;
    planar[0].mAge = 0.5f;
    planar[0].mOscillationFrequency = 0.25f;
    planar[1].mRadius = 0.5f;
    // Bounds: ((1 + 1) x radius + 0.5) x (2 x 0.5): 2.5 and 1.5.
    mpBlock->mSimParam22 = -1.0f;
    mpBlock->mBoundsMargin = 0.5f;
    mpBlock->mSimParam21 = 2.0f;
    mpBlock->mGeometryScale = 0.5f;
    const BoundingBox bounds = Step(planar, 0.5f);
    EXPECT_NEAR(planar[0].mRotation, 2.0f, 1e-6f);
    EXPECT_NEAR(planar[0].mOscillation, 1.0f, 1e-6f);
    ExpectNear(bounds.mMin, Vector3(-2.5f, -2.5f, -2.5f), "bounds min");
    ExpectNear(bounds.mMax, Vector3(11.5f, 2.5f, 2.5f), "bounds max");

    // 3D: no angular velocity keeps the orientation, renormalised.
    std::vector<Entry2> oriented{Make<Entry2>(Vector3())};
    oriented[0].mOrientation = Quaternion(0.0f, 0.0f, 0.0f, 2.0f);
    Step(oriented, 0.5f);
    EXPECT_NEAR(oriented[0].mOrientation.w, 1.0f, 1e-6f);

    // No entries and no seed: the empty box.
    std::vector<Entry0> none;
    const BoundingBox empty = Step(none, 0.1f);
    EXPECT_EQ(empty.mMin.x, 3.4028235e38f);
    EXPECT_EQ(empty.mMax.z, -3.4028235e38f);
}

// The bounds start at the pull point of the bucket's emitter: its position moved toward the
// target agent's node by the pull strength, when that strength is above 0.
class ParticleBoundsSeedTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        mpScene = MakeScene("boundsseed.scene");
        mpTarget = OpenWithAgent(mpScene, "boundsseed.scene", "seed_target");
        ASSERT_NE(mpTarget, nullptr);
        mpTarget->mpNode->SetWorldPosition(Vector3(10.0f, 0.0f, 2.0f), true);
    }

    Scene* mpScene = nullptr;
    Agent* mpTarget = nullptr;
};

TEST_F(ParticleBoundsSeedTest, BoundsStartAtThePullPoint) {
    constexpr float kLargest = 3.4028235e38f;
    struct Case {
        const char* what;
        bool block;
        bool localSpace;
        bool emitter;
        bool target;
        float pull;
        bool seeded;
        Vector3 seed;
    };
    const Case cases[] = {
        {"no current block", false, false, true, true, 0.5f, false, {}},
        {"pull 0 leaves the box empty", true, false, true, true, 0.0f, false, {}},
        {"no emitter: from the origin", true, false, false, false, 0.5f, true, {0, 0, 0}},
        {"no target: the emitter's position", true, false, true, false, 0.5f, true, {2, 4, -6}},
        // (2, 4, -6) + ((10, 0, 2) - (2, 4, -6)) x 0.25.
        {"a quarter of the way to the target", true, false, true, true, 0.25f, true, {4, 3, -4}},
        // In emitter space the emitter's offset (0, 1, 0); the target stays in world space:
        // (0, 1, 0) + ((10, 0, 2) - (0, 1, 0)) x 0.5.
        {"emitter space: from the emitter's offset", true, true, true, true, 0.5f, true, {5, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        Ptr<ParticleSharedParams> block(new ParticleSharedParams());
        ParticleEmitter emitter;
        emitter.mLastPosition = Vector3(2.0f, 4.0f, -6.0f);
        emitter.mPositionOffset = Vector3(0.0f, 1.0f, 0.0f);
        block->mpEmitter = c.emitter ? &emitter : nullptr;
        block->mSimParam10 = c.pull;
        if (c.target) {
            block->mTargetAgentRef = mpTarget;
            block->mpTargetNode = mpTarget->mpNode;
        }
        ParticleStepInput input;
        GatherParticleStepInput(c.block ? block.Get() : nullptr, c.localSpace, input);
        EXPECT_EQ(input.mbHasBoundsSeed, c.seeded) << c.what;

        std::vector<ParticleBucketImpl<0>::ParticleEntry> none;
        int32_t count = 0;
        const BoundingBox empty = SimulateParticleStep(none.data(), count, input, 0.1f);
        EXPECT_EQ(empty.mMin, c.seeded ? c.seed : Vector3(kLargest, kLargest, kLargest)) << c.what;
        EXPECT_EQ(empty.mMax, c.seeded ? c.seed : Vector3(-kLargest, -kLargest, -kLargest)) << c.what;

        // An entry at (20, 0, 0) with radius 1 reaches 1 each way ((|0| + 1) x 1 + margin 0, times
        // size 1 x 1); the box grows from the seed to take it in.
        std::vector<ParticleBucketImpl<0>::ParticleEntry> one(1);
        one[0].mpParams = block;
        one[0].mPosition = Vector3(20.0f, 0.0f, 0.0f);
        one[0].mLifetime = 10.0f;
        one[0].mRadius = 1.0f;
        block->mSimParam21 = 1.0f;
        block->mGeometryScale = 1.0f;
        ++block->miLiveParticles;
        count = 1;
        const BoundingBox grown = SimulateParticleStep(one.data(), count, input, 0.1f);
        ASSERT_EQ(count, 1) << c.what;
        EXPECT_EQ(grown.mMax.x, 21.0f) << c.what;
        EXPECT_EQ(grown.mMin.x, c.seeded ? c.seed.x : 19.0f) << c.what;
        block->mpEmitter = nullptr;
    }
}

} // namespace particle_simulation_test
