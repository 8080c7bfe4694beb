// The agents of a bucket's step: deaths are kept as calls in step order (each switching the
// particle's attached agent off before its death event) and move the death agent only when
// the main thread replays them (in a frame being built, once the frame has waited for its
// jobs); the frame step of a bucket with no renderer ages its particles, and the death agent
// ends where the last particle died. Collisions, kill planes and attached agents go the same
// way: a collision, kill or follow call reaches its agent at the replay, in step order, and a
// block whose particles do not age makes no collision calls.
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

// One step over three particles of an emitter with a collision agent, a kill agent, a death
// agent and two attached agents, under a collision plane y >= 0 and a kill plane x >= 5:
//   A at the origin moving down hits the plane (pushed back 0.001 along its path, leaving at
//     its speed of 2 up) and lives: a collision call, then its follow call (attached agent 0);
//   B at (6, -1, 0) is on the kill side: a kill call at the plane's point -d x n = (5, 0, 0),
//     then its release and death calls (attached agent 2, which there is none of);
//   C at (0, -3, 0), moved into B's slot, touches neither: its follow call (attached agent 1).
TEST_F(ParticleSimulationAgentsTest, CollisionKillAndFollowCallsReachTheirAgentsInStepOrder) {
    ParticleEmitter* emitter = MakeEmitter({}, {},
                                           {{"hit", kNoModule},
                                            {"kill", kNoModule},
                                            {"dead", kNoModule},
                                            {"follow0", kNoModule},
                                            {"follow1", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Agent* hit = Find("hit", mpScene);
    Agent* kill = Find("kill", mpScene);
    Agent* dead = Find("dead", mpScene);
    Agent* follow0 = Find("follow0", mpScene);
    Agent* follow1 = Find("follow1", mpScene);
    ASSERT_TRUE(hit != nullptr && kill != nullptr && dead != nullptr && follow0 != nullptr &&
                follow1 != nullptr);
    ParticleSharedParams* block = emitter->GetShared();
    block->mRefAgents[0] = hit;
    block->mRefAgents[1] = dead;
    block->mRefAgents[2] = kill;
    emitter->mTargetAgents.ClearElements();
    emitter->mTargetAgents.Push(WeakPtr<Agent>(follow0));
    emitter->mTargetAgents.Push(WeakPtr<Agent>(follow1));

    ParticleBucketDesc desc;
    desc.mbExclusive = true;
    desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
    auto* bucket =
        static_cast<ParticleBucketImpl<0>*>(mpScene->GetParticleManager()->FindOrCreateBucket(desc));
    ParticleSpawnRecord records[] = {Record(block, Vector3(0, 0, 0), 10.0f),
                                     Record(block, Vector3(6, -1, 0), 10.0f),
                                     Record(block, Vector3(0, -3, 0), 10.0f)};
    records[0].mVelocity = Vector3(0, -2, 0);
    records[0].mSpawnIndex = 0;
    records[1].mSpawnIndex = 2;
    records[2].mSpawnIndex = 1;
    bucket->AddParticles(records, 3);
    auto& entries = bucket->GetEntries();
    for (auto& entry : entries) {
        entry.mBounce = 1.0f;
    }

    ParticleCollisionPlaneParams plane;
    plane.mPlane[1] = 1.0f;
    plane.mResponseA = 1.0f;
    ParticleKillPlaneParams killPlane;
    killPlane.mPlane[0] = 1.0f;
    killPlane.mPlane[3] = -5.0f;
    const uint32_t counters[1] = {0};
    ParticleStepInput& input = bucket->GetStepInput();
    input.mAffectors.mpCollisionPlanes = &plane;
    input.mAffectors.miCollisionPlaneCount = 1;
    input.mAffectors.mpKillPlanes = &killPlane;
    input.mAffectors.miKillPlaneCount = 1;
    input.mAffectors.mpKillCounters = counters;
    input.mAffectors.miKillCounterCount = 1;
    input.mpCalls = &bucket->GetAgentCalls();
    bucket->Simulate(0.1f);
    ASSERT_EQ(bucket->GetParticleCount(), 2);

    const ParticleAgentCallList& calls = bucket->GetAgentCalls();
    using K = ParticleAgentCall;
    const K::Kind kinds[] = {K::eKind_Collision, K::eKind_Follow, K::eKind_Kill,
                             K::eKind_Release,   K::eKind_Death,  K::eKind_Follow};
    ASSERT_EQ(calls.GetCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].mKind, kinds[i]) << i;
    }
    EXPECT_EQ(calls[0].mPosition, Vector3(0.0f, 0.001f, 0.0f)) << "where the push back left it";
    EXPECT_EQ(calls[0].mDirection, Vector3(0, 1, 0)) << "the plane's normal";
    EXPECT_EQ(calls[0].mSpeed, 2.0f) << "the reflected speed";
    EXPECT_EQ(calls[1].mAttachmentIndex, 0);
    EXPECT_EQ(calls[1].mPosition, entries[0].mPosition) << "where the step left A";
    EXPECT_EQ(calls[2].mPosition, Vector3(5, 0, 0));
    EXPECT_EQ(calls[2].mDirection, Vector3(1, 0, 0));
    EXPECT_EQ(calls[4].mPosition, Vector3(6, -1, 0));
    EXPECT_EQ(calls[5].mAttachmentIndex, 1);
    EXPECT_EQ(calls[5].mPosition, Vector3(0, -3, 0));
    for (Agent* agent : {hit, kill, dead, follow0, follow1}) {
        EXPECT_EQ(agent->GetWorldPosition(), Vector3()) << "nothing moves before the replay";
    }

    bucket->GetAgentCalls().Replay();
    EXPECT_EQ(calls.GetCount(), 0);
    const auto near = [](const Vector3& a, const Vector3& b) { return (a - b).Length() < 1e-5f; };
    EXPECT_TRUE(near(hit->GetWorldPosition(), Vector3(0.0f, 0.001f, 0.0f)));
    EXPECT_TRUE(near(kill->GetWorldPosition(), Vector3(5, 0, 0)));
    EXPECT_TRUE(near(dead->GetWorldPosition(), Vector3(6, -1, 0)));
    EXPECT_TRUE(near(follow0->GetWorldPosition(), entries[0].mPosition));
    EXPECT_TRUE(near(follow1->GetWorldPosition(), Vector3(0, -3, 0)));
    EXPECT_FALSE(follow0->mbHidden) << "only a dying particle's agent is switched off";

    // Particles that do not age collide without collision calls; their follow calls go on.
    block->mAgingRate = 0.0f;
    entries[0].mPosition = Vector3();
    entries[0].mVelocity = Vector3(0, -2, 0);
    bucket->Simulate(0.1f);
    ASSERT_EQ(bucket->GetParticleCount(), 2);
    EXPECT_EQ(entries[0].mVelocity.y, 2.0f) << "it did collide";
    ASSERT_EQ(calls.GetCount(), 2);
    EXPECT_EQ(calls[0].mKind, K::eKind_Follow);
    EXPECT_EQ(calls[1].mKind, K::eKind_Follow);
    bucket->GetAgentCalls().Clear();
    input = ParticleStepInput();
}

} // namespace particle_simulation_agents_test
