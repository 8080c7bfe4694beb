// Each emitter key the particle step reads reaches the field the step uses (ParticleStepBlock,
// read from the emitter's block as the step reads it): the module defaults first, then every
// key set on the agent, clamps included; and two of them shown acting in a step: the collision
// bounce scales a reflected velocity, the attractor influence an attractor's pull.
#include "GameEngine/Particles/Kernels/ParticleSimulation.h"

#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace particle_step_block_test {

using ParticleStepBlockTest = particle_emitter_test_support::EmitterFixture;
using Field = std::function<float(const ParticleStepBlock&)>;

TEST_F(ParticleStepBlockTest, ModuleDefaults) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    const ParticleStepBlock b = ParticleStepBlock::Read(*emitter->GetShared());
    EXPECT_EQ(b.mTimeScale, 1.0f);
    EXPECT_EQ(b.mAgingRate, 1.0f);
    EXPECT_FALSE(b.mbKillParticles);
    EXPECT_EQ(b.mAcceleration, Vector3());
    EXPECT_EQ(b.mVelocityScale, 1.0f);
    EXPECT_EQ(b.mLinearDrag, 0.0f);
    EXPECT_EQ(b.mQuadraticDrag, 0.0f);
    EXPECT_EQ(b.mForceInfluence, 1.0f);
    EXPECT_EQ(b.mAttractorInfluence, 1.0f);
    EXPECT_EQ(b.mCollisionBounce, 1.0f);
    EXPECT_EQ(b.mBoundsSizeFactor, 0.0f);
    EXPECT_EQ(b.mBoundsMargin, 0.0f);
    EXPECT_EQ(b.mSizeScale[0], 1.0f);
    EXPECT_EQ(b.mSizeScale[1], 1.0f);
}

TEST_F(ParticleStepBlockTest, EachKeyReachesItsStepField) {
    struct Case {
        const char* what;
        uint64_t key;
        float value;
        Field field;
        float expected;
    };
    const Case cases[] = {
        {"32 collision bounce", ParticleEmitterKeys::kSimParam6.GetCRC(), 0.25f,
         [](const ParticleStepBlock& b) { return b.mCollisionBounce; }, 0.25f},
        {"159 velocity scale", ParticleEmitterKeys::kSimParam15.GetCRC(), 0.5f,
         [](const ParticleStepBlock& b) { return b.mVelocityScale; }, 0.5f},
        {"160 linear drag", ParticleEmitterKeys::kSimParam16.GetCRC(), 2.5f,
         [](const ParticleStepBlock& b) { return b.mLinearDrag; }, 2.5f},
        {"160 linear drag at most 10", ParticleEmitterKeys::kSimParam16.GetCRC(), 12.0f,
         [](const ParticleStepBlock& b) { return b.mLinearDrag; }, 10.0f},
        {"160 linear drag at least 0", ParticleEmitterKeys::kSimParam16.GetCRC(), -1.0f,
         [](const ParticleStepBlock& b) { return b.mLinearDrag; }, 0.0f},
        {"161 quadratic drag", ParticleEmitterKeys::kSimParam17.GetCRC(), 0.75f,
         [](const ParticleStepBlock& b) { return b.mQuadraticDrag; }, 0.75f},
        {"161 quadratic drag at least 0", ParticleEmitterKeys::kSimParam17.GetCRC(), -2.0f,
         [](const ParticleStepBlock& b) { return b.mQuadraticDrag; }, 0.0f},
        {"162 force influence", ParticleEmitterKeys::kSimParam18.GetCRC(), -0.5f,
         [](const ParticleStepBlock& b) { return b.mForceInfluence; }, -0.5f},
        {"163 attractor influence", ParticleEmitterKeys::kSimParam19.GetCRC(), 3.0f,
         [](const ParticleStepBlock& b) { return b.mAttractorInfluence; }, 3.0f},
        {"166 time scale", ParticleEmitterKeys::kTimeScale.GetCRC(), 0.5f,
         [](const ParticleStepBlock& b) { return b.mTimeScale; }, 0.5f},
        {"166 time scale at least 0", ParticleEmitterKeys::kTimeScale.GetCRC(), -1.0f,
         [](const ParticleStepBlock& b) { return b.mTimeScale; }, 0.0f},
        {"170 size scale", ParticleEmitterKeys::kSimParam21.GetCRC(), 1.5f,
         [](const ParticleStepBlock& b) { return b.mSizeScale[0]; }, 1.5f},
        {"171 bounds size factor", ParticleEmitterKeys::kSimParam22.GetCRC(), 2.0f,
         [](const ParticleStepBlock& b) { return b.mBoundsSizeFactor; }, 2.0f},
    };
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    for (const Case& c : cases) {
        SetKey(mpAgent, Symbol(c.key), c.value);
        EXPECT_EQ(c.field(ParticleStepBlock::Read(*emitter->GetShared())), c.expected) << c.what;
    }

    // 95: the acceleration, times the acceleration scale of the property connections (1 here).
    SetKey(mpAgent, ParticleEmitterKeys::kAcceleration, Vector3(0.0f, -9.75f, 0.5f));
    EXPECT_EQ(ParticleStepBlock::Read(*emitter->GetShared()).mAcceleration, Vector3(0.0f, -9.75f, 0.5f));
    // 185: with the turbulence on, its velocity joins the acceleration.
    emitter->GetShared()->mTurbulenceVelocity = Vector3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(ParticleStepBlock::Read(*emitter->GetShared()).mAcceleration, Vector3(0.0f, -9.75f, 0.5f));
    SetKey(mpAgent, ParticleEmitterKeys::kTurbulence, true);
    EXPECT_EQ(ParticleStepBlock::Read(*emitter->GetShared()).mAcceleration, Vector3(1.0f, -9.75f, 0.5f));
}

// Keys 32 and 163 set on the agent, then one step over an entry of its block: the reflected
// velocity is scaled by the collision bounce, and the attractor's pull by its influence.
TEST_F(ParticleStepBlockTest, BounceAndAttractorKeysActInTheStep) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    SetKey(mpAgent, ParticleEmitterKeys::kSimParam6, 0.5f);  // collision bounce
    SetKey(mpAgent, ParticleEmitterKeys::kSimParam19, 2.0f); // attractor influence
    ParticleSharedParams* block = emitter->GetShared();
    block->mAgingRate = 0.0f;

    auto entryAt = [block](const Vector3& position, const Vector3& velocity) {
        ParticleBucketImpl<0>::ParticleEntry entry;
        entry.mpParams = block;
        entry.mPosition = position;
        entry.mVelocity = velocity;
        entry.mLifetime = 10.0f;
        entry.mRadius = 1.0f;
        entry.mBounce = 1.0f;
        return entry;
    };
    // The plane y >= 0 at rest bounce 1: an entry on it moving down at 4 leaves at 4 x 0.5 up
    // (then moves by it for the step's 0.01 s, less its push of 0.001 back along its path).
    ParticleCollisionPlaneParams plane;
    plane.mPlane[1] = 1.0f;
    plane.mResponseA = 1.0f;
    ParticleStepInput input;
    input.mAffectors.mpCollisionPlanes = &plane;
    input.mAffectors.miCollisionPlaneCount = 1;
    std::vector<ParticleBucketImpl<0>::ParticleEntry> entries{entryAt(Vector3(), Vector3(0.0f, -4.0f, 0.0f))};
    int32_t count = 1;
    SimulateParticleStep(entries.data(), count, input, 0.01f);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].mVelocity, Vector3(0.0f, 2.0f, 0.0f));

    // An attractor of strength 1 at (0, 0, 4), inverse radius 0.125: at distance 4 its weight
    // is 0.5, so the force is (0, 0, 0.5) x 2 and a still entry gains 1 x dt of speed.
    ParticleAttractorParams attractor;
    attractor.mPosition[2] = 4.0f;
    attractor.mInvRange = 0.125f;
    attractor.mStrength = 1.0f;
    ParticleStepInput pulled;
    pulled.mAffectors.mpAttractors = &attractor;
    pulled.mAffectors.miAttractorCount = 1;
    entries = {entryAt(Vector3(), Vector3())};
    count = 1;
    SimulateParticleStep(entries.data(), count, pulled, 0.5f);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].mVelocity, Vector3(0.0f, 0.0f, 0.5f));
}

} // namespace particle_step_block_test
