// The agents of a bucket's step: deaths are kept as calls in step order (each switching the
// particle's attached agent off before its death event) and move the death agent only when
// the main thread replays them (in a frame being built, once the frame has waited for its
// jobs); the frame step of a bucket with no renderer ages its particles, and the death agent
// ends where the last particle died.
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"
#include "Engine/GameEngine/Particles/ParticleTestFrame.h"

#include "Core/Job/JobScheduler.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/ParticleManager.h"

#include <gtest/gtest.h>

namespace particle_simulation_agents_test {

using particle_emitter_test_support::EmitterFixture;
using particle_test_frame::ParticleTestFrame;

class ParticleSimulationAgentsTest : public EmitterFixture {
protected:
    void TearDown() override {
        JobScheduler::Destroy();
        EmitterFixture::TearDown();
    }

    ParticleSpawnRecord Record(ParticleSharedParams* block, const Vector3& position, float life) {
        ParticleSpawnRecord record;
        record.mpShared = block;
        record.mPosition = position;
        record.mLife = life;
        record.mSize[0] = 1.0f;
        record.mSize[1] = 1.0f;
        record.mParticleParam = 1.0f;
        ++block->miLiveParticles;
        return record;
    }
    // An emitter whose block names the agent "dead" as its death agent.
    ParticleSharedParams* MakeDeathEmitter(Agent*& dead) {
        ParticleEmitter* emitter = MakeEmitter({}, {}, {{"dead", kNoModule}});
        dead = Find("dead", mpScene);
        if (emitter == nullptr || dead == nullptr) {
            return nullptr;
        }
        emitter->GetShared()->mRefAgents[1] = dead;
        return emitter->GetShared();
    }
};

TEST_F(ParticleSimulationAgentsTest, DeathEventsReachTheirAgentOnTheMainThreadInStepOrder) {
    Agent* dead = nullptr;
    ParticleSharedParams* block = MakeDeathEmitter(dead);
    ASSERT_NE(block, nullptr);
    const int32_t liveBefore = block->miLiveParticles;

    ParticleBucketDesc desc;
    desc.mbExclusive = true;
    desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
    auto* bucket =
        static_cast<ParticleBucketImpl<0>*>(mpScene->GetParticleManager()->FindOrCreateBucket(desc));
    ASSERT_EQ(bucket->mFormatIndex, 0);
    // A and C die in the first step, B lives: A dies in slot 0, C (moved there) next.
    const ParticleSpawnRecord records[] = {Record(block, Vector3(1, 0, 0), 0.05f),
                                           Record(block, Vector3(2, 0, 0), 10.0f),
                                           Record(block, Vector3(3, 0, 0), 0.05f)};
    bucket->AddParticles(records, 3);
    bucket->GetStepInput().mpCalls = &bucket->GetAgentCalls();
    bucket->Simulate(0.1f);
    EXPECT_EQ(bucket->GetParticleCount(), 1);
    EXPECT_EQ(block->miLiveParticles, liveBefore + 1);

    const ParticleAgentCallList& calls = bucket->GetAgentCalls();
    ASSERT_EQ(calls.GetCount(), 4);
    const ParticleAgentCall::Kind kinds[] = {ParticleAgentCall::eKind_Release, ParticleAgentCall::eKind_Death,
                                             ParticleAgentCall::eKind_Release,
                                             ParticleAgentCall::eKind_Death};
    const float xs[] = {1.0f, 1.0f, 3.0f, 3.0f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].mKind, kinds[i]) << i;
        EXPECT_EQ(calls[i].mPosition.x, xs[i]) << i;
    }
    // A still particle dies facing its zero velocity at speed 1.
    EXPECT_EQ(calls[1].mDirection, Vector3());
    EXPECT_EQ(calls[1].mSpeed, 1.0f);
    EXPECT_NE(dead->GetWorldPosition().x, 3.0f) << "nothing moves before the replay";

    bucket->GetAgentCalls().Replay();
    EXPECT_EQ(calls.GetCount(), 0);
    EXPECT_EQ(dead->GetWorldPosition(), Vector3(3, 0, 0)) << "the last death placed it";

    // Through the frame step (no renderer): B, at 2, lives out its 10 seconds in 11 frames.
    for (int32_t frame = 0; frame < 11 && bucket->GetParticleCount() > 0; ++frame) {
        bucket->StepFrame(RenderObjectFrameParams(), 1.0f);
    }
    EXPECT_EQ(bucket->GetParticleCount(), 0);
    EXPECT_EQ(block->miLiveParticles, liveBefore);
    EXPECT_EQ(dead->GetWorldPosition(), Vector3(2, 0, 0));
}

TEST_F(ParticleSimulationAgentsTest, DeathEventsOfAFrameReachTheirAgentAfterTheFramesWait) {
    Agent* dead = nullptr;
    ParticleSharedParams* block = MakeDeathEmitter(dead);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(JobScheduler::Create(4));
    ParticleBucketDesc desc;
    desc.mbExclusive = true;
    desc.mhMaterial = Handle<PropertySet>(CacheLoaded("agents_material.prop", new PropertySet()));
    desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
    auto* bucket =
        static_cast<ParticleBucketImpl<0>*>(mpScene->GetParticleManager()->FindOrCreateBucket(desc));
    bucket->mBounds = BoundingBox(Vector3(-5.0f, -5.0f, 5.0f), Vector3(5.0f, 5.0f, 15.0f));
    // Both die in the frame's step: the one at 3 is moved into slot 0 and dies last.
    const ParticleSpawnRecord records[] = {Record(block, Vector3(1, 0, 10), 0.05f),
                                           Record(block, Vector3(3, 0, 10), 0.05f)};
    bucket->AddParticles(records, 2);
    {
        ParticleTestFrame frame;
        bucket->StepFrame(frame.mViews, frame.mParams, 0.1f);
        EXPECT_NE(dead->GetWorldPosition().x, 3.0f) << "nothing reaches the agent before the wait";
        frame.mJobs.End();
        EXPECT_EQ(bucket->GetParticleCount(), 0);
        EXPECT_EQ(bucket->GetAgentCalls().GetCount(), 0);
        EXPECT_EQ(dead->GetWorldPosition(), Vector3(3, 0, 10)) << "the last death placed it";
        ASSERT_NE(bucket->GetFrameJob(), nullptr);
        ASSERT_EQ(bucket->GetFrameJob()->mViewCount, 1);
        EXPECT_EQ(bucket->GetFrameJob()->mpViews[0].mDrawnCount, 0) << "no vertex job once all died";
    }
}

} // namespace particle_simulation_agents_test
