// The agents an emitter works with: the names its keys give are looked up by the next update
// only (each by its own flag), the agents stay weakly held, the emitter follows its own bone
// and turns towards its target, hides with the agent it is attached to, switches off and
// drives the agents its particles lead, and a fixed seed gives the values worked out by hand.
#include "Engine/GameEngine/Particles/ParticleBucketTestSupport.h"
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"

#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace particle_emitter_agents_test {

using particle_emitter_test_support::EmitterFixture;

const Symbol kEnabledKey = ParticleEmitterKeys::kEnabled;
const Symbol kKillOnDisableKey = ParticleEmitterKeys::kKillOnDisable;
const Symbol kSpawnRateKey = ParticleEmitterKeys::kSpawnRate;
const Symbol kLifeMinKey = ParticleEmitterKeys::kLifeMin;
const Symbol kLifeMaxKey = ParticleEmitterKeys::kLifeMax;
const Symbol kSeedKey = ParticleEmitterKeys::kRandomSeed;
const Symbol kTargetAgentKey = ParticleEmitterKeys::kTargetAgent;
const Symbol kTargetNodeKey = ParticleEmitterKeys::kTargetNode;
const Symbol kParticleAgentsKey = ParticleEmitterKeys::kParticleAgents;
const Symbol kSpawnAgentKey = ParticleEmitterKeys::kSpawnAgent;
const Symbol kSpawnFromOwnAgentKey = ParticleEmitterKeys::kSpawnFromOwnAgent;
const Symbol kRefAgentKeys[3] = {ParticleEmitterKeys::kRefAgent1, ParticleEmitterKeys::kRefAgent2,
                                 ParticleEmitterKeys::kRefAgent3};
const Symbol kChildEffectKey = ParticleEmitterKeys::kChildEffectAgent;
const Symbol kAttachBoneKey = ParticleEmitterKeys::kAttachBone;
const Symbol kLookAtTargetKey = ParticleEmitterKeys::kLookAtTarget;
const Symbol kFollowAttachKey = ParticleEmitterKeys::kFollowAgentVisibility;

class ParticleEmitterAgentsTest : public EmitterFixture {
protected:
    // Gives agent a skeleton of a root and a "hand" one unit up from it.
    void AddHand(Agent* agent, const char* file) {
        auto* skeleton = new Skeleton();
        const char* names[] = {"root", "hand"};
        for (int32_t i = 0; i < 2; ++i) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(names[i]);
            entry.mParentIndex = i - 1;
            entry.mLocalPos = Vector3(0.0f, static_cast<float>(i), 0.0f);
            skeleton->mEntries.Push(entry);
        }
        Handle<Skeleton> handle(
            HandleObjectCache::SetCachedObject(Symbol(file), skeleton, GetMetaClassDescription<Skeleton>()));
        ASSERT_NE(skeleton->CreateInstance(agent, agent->mpNode.Get(), handle), nullptr);
    }
    static void SetLocation(Agent* agent, const char* parent) {
        LocationInfo location;
        location.mAttachmentAgent = String(parent);
        SetKey(agent, Scene::kKeyStartLocation, location);
    }
};

// Each name key only raises its flag; the next update looks the agent up, and the reference
// reads empty again once the agent is gone.
TEST_F(ParticleEmitterAgentsTest, EachNamedAgentIsLookedUpByTheNextUpdate) {
    ParticleEmitter* emitter =
        MakeEmitter({}, {}, {{"goal", kNoModule}, {"spark", kNoModule}, {"boned", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Agent* goal = Find("goal", mpScene);
    Agent* spark = Find("spark", mpScene);
    Agent* boned = Find("boned", mpScene);
    AddHand(boned, "boned.skl");
    AddHand(mpAgent, "fx.skl");
    ParticleSharedParams* shared = emitter->GetShared();
    struct Case {
        const char* mWhat;
        std::function<void()> mSet;
        std::function<bool()> mResolved;
    };
    const std::vector<Case> cases = {
        {"target agent", [&] { SetKey(mpAgent, kTargetAgentKey, Symbol("goal")); },
         [&] {
             return shared->mTargetAgentRef.Get() == goal && shared->mpTargetNode.Get() == goal->mpNode.Get();
         }},
        {"target bone",
         [&] {
             SetKey(mpAgent, kTargetAgentKey, Symbol("boned"));
             SetKey(mpAgent, kTargetNodeKey, Symbol("hand"));
         },
         [&] {
             return shared->mTargetAgentRef.Get() == boned &&
                    shared->mpTargetNode == SkeletonInstance::FindJointNode(*boned, Symbol("hand"));
         }},
        {"spawn agent", [&] { SetKey(mpAgent, kSpawnAgentKey, Symbol("spark")); },
         [&] { return shared->mSpawnAgentRef.Get() == spark; }},
        {"own agent as spawn source", [&] { SetKey(mpAgent, kSpawnFromOwnAgentKey, true); },
         [&] { return shared->mSpawnAgentRef.Get() == mpAgent; }},
        {"reference agent 1", [&] { SetKey(mpAgent, kRefAgentKeys[0], Symbol("goal")); },
         [&] { return shared->mRefAgents[0].Get() == goal; }},
        {"reference agent 2", [&] { SetKey(mpAgent, kRefAgentKeys[1], Symbol("spark")); },
         [&] { return shared->mRefAgents[1].Get() == spark; }},
        {"reference agent 3", [&] { SetKey(mpAgent, kRefAgentKeys[2], Symbol("boned")); },
         [&] { return shared->mRefAgents[2].Get() == boned; }},
        {"birth effect agent", [&] { SetKey(mpAgent, kChildEffectKey, Symbol("spark")); },
         [&] { return shared->mChildEffectAgentRef.Get() == spark; }},
        {"own bone", [&] { SetKey(mpAgent, kAttachBoneKey, Symbol("hand")); },
         [&] { return shared->mpOwnBoneNode == SkeletonInstance::FindJointNode(*mpAgent, Symbol("hand")); }},
        {"particle agents (unknown names skipped)",
         [&] {
             DCArray<Symbol> names;
             names.Push(Symbol("goal"));
             names.Push(Symbol("nobody"));
             names.Push(Symbol("spark"));
             SetKey(mpAgent, kParticleAgentsKey, names);
         },
         [&] {
             return emitter->mTargetAgents.GetSize() == 2 && emitter->mTargetAgents[0].Get() == goal &&
                    emitter->mTargetAgents[1].Get() == spark;
         }},
    };
    emitter->Advance(0.0f);
    for (const Case& c : cases) {
        c.mSet();
        EXPECT_FALSE(c.mResolved()) << c.mWhat << ": resolved before the update";
        emitter->Advance(0.0f);
        EXPECT_TRUE(c.mResolved()) << c.mWhat;
    }

    // The emitter sits on its own bone, one unit above the agent.
    Place(mpAgent, Vector3(2.0f, 0.0f, 0.0f));
    emitter->Advance(0.0f);
    EXPECT_NEAR(shared->mTransform.mTrans.x, 2.0f, 1e-5f);
    EXPECT_NEAR(shared->mTransform.mTrans.y, 1.0f, 1e-5f);

    // Weak references: an agent that goes reads as gone.
    module_object_test::DestroyAgent(spark);
    EXPECT_EQ(shared->mChildEffectAgentRef.Get(), nullptr);
    EXPECT_EQ(emitter->mTargetAgents[1].Get(), nullptr);
    emitter->Advance(0.1f);
}

// The target's node is answered only while the target agent lives; once it has gone the
// cached node is let go too, so nothing aims at a node whose agent is gone.
TEST_F(ParticleEmitterAgentsTest, TheTargetNodeGoesWithItsAgent) {
    ParticleEmitter* emitter = MakeEmitter({}, {}, {{"goal", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Agent* goal = Find("goal", mpScene);
    ParticleSharedParams* shared = emitter->GetShared();
    EXPECT_EQ(shared->GetTargetNode(), nullptr) << "no target named";
    SetKey(mpAgent, kTargetAgentKey, Symbol("goal"));
    emitter->Advance(0.0f);
    EXPECT_EQ(shared->GetTargetNode(), goal->mpNode.Get());
    module_object_test::DestroyAgent(goal);
    EXPECT_EQ(shared->GetTargetNode(), nullptr);
    EXPECT_EQ(shared->mpTargetNode.Get(), nullptr) << "the cached node is let go";
    SetKey(mpAgent, kLookAtTargetKey, true);
    emitter->Advance(0.1f);
    EXPECT_NEAR(emitter->mEmitDirection.z, 1.0f, 1e-5f) << "nothing to look at";
}

// Look-at turns the agent towards the target, and the emitter's axis follows.
TEST_F(ParticleEmitterAgentsTest, LookAtTurnsTheEmitterTowardsItsTarget) {
    ParticleEmitter* emitter = MakeEmitter({}, {}, {{"goal", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Place(Find("goal", mpScene), Vector3(3.0f, 0.0f, 0.0f));
    SetKey(mpAgent, kTargetAgentKey, Symbol("goal"));
    emitter->Advance(0.0f);
    EXPECT_NEAR(emitter->mEmitDirection.z, 1.0f, 1e-5f) << "look-at is off";
    SetKey(mpAgent, kLookAtTargetKey, true);
    emitter->Advance(0.0f);
    EXPECT_NEAR(emitter->mEmitDirection.x, 1.0f, 1e-5f);
    EXPECT_NEAR(emitter->mEmitDirection.z, 0.0f, 1e-5f);
}

// An emitter following its attach agent's visibility hides and shows with it, at attachment
// and at each update; without the key the parent's visibility does not matter. The attach
// agent is also the spawn source when no other is named.
TEST_F(ParticleEmitterAgentsTest, AHiddenAttachParentHidesTheEmitter) {
    ParticleEmitter* emitter = MakeEmitter({}, {}, {{"parent", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Agent* parent = Find("parent", mpScene);
    parent->SetHidden(true);
    SetLocation(mpAgent, "parent");
    EXPECT_EQ(emitter->mAttachAgent.Get(), parent);
    EXPECT_EQ(emitter->mpAttachNode.Get(), parent->mpNode.Get());
    EXPECT_FALSE(mpAgent->mbHidden) << "not following";
    emitter->Advance(0.0f);
    EXPECT_FALSE(mpAgent->mbHidden);
    EXPECT_EQ(emitter->GetShared()->mSpawnAgentRef.Get(), parent);

    SetKey(mpAgent, kFollowAttachKey, true);
    SetLocation(mpAgent, "");
    SetLocation(mpAgent, "parent");
    EXPECT_TRUE(mpAgent->mbHidden) << "attached to a hidden parent";
    EXPECT_FALSE(emitter->GetShared()->mbDrawFlag);
    parent->SetHidden(false);
    emitter->Advance(0.1f);
    EXPECT_FALSE(mpAgent->mbHidden);
    EXPECT_TRUE(emitter->GetShared()->mbDrawFlag);
    parent->SetHidden(true);
    emitter->Advance(0.1f);
    EXPECT_TRUE(mpAgent->mbHidden);
    EXPECT_FALSE(emitter->GetShared()->mbDrawFlag);
}

// Stopping switches off the agents particles lead: a plain agent hides, an emitter stops
// with its particles kept; the kernels' calls place, scale and switch them on again.
TEST_F(ParticleEmitterAgentsTest, StoppingSwitchesOffTheAgentsItsParticlesDrive) {
    ParticleEmitter* emitter =
        MakeEmitter({}, {}, {{"plain", kNoModule}, {"child", AgentModuleRegistry::eSlot_ParticleEmitter}});
    ASSERT_NE(emitter, nullptr);
    Agent* plain = Find("plain", mpScene);
    Agent* childAgent = Find("child", mpScene);
    ParticleEmitter* child = ParticleEmitter::Of(childAgent);
    ASSERT_NE(child, nullptr);
    SetKey(childAgent, kSpawnRateKey, 10.0f);
    SetKey(childAgent, kKillOnDisableKey, true);
    child->Advance(0.1f);
    ASSERT_EQ(child->GetParticleCount(), 1);
    DCArray<Symbol> names;
    names.Push(Symbol("plain"));
    names.Push(Symbol("child"));
    SetKey(mpAgent, kParticleAgentsKey, names);
    emitter->Advance(0.0f);
    ASSERT_EQ(emitter->mTargetAgents.GetSize(), 2);

    SetKey(mpAgent, kEnabledKey, false);
    EXPECT_TRUE(plain->mbHidden);
    EXPECT_FALSE(child->IsActive());
    EXPECT_EQ(child->GetBucket()->GetParticleCount(), 1) << "a driven emitter keeps its particles";
    EXPECT_FALSE(child->mbDriven);

    const float size[2] = {2.0f, 3.0f};
    const Color particle(0.5f, 1.0f, 1.0f, 1.0f);
    const Color block(1.0f, 0.5f, 1.0f, 0.5f);
    emitter->DriveTargetAgent(0, Vector3(1.0f, 2.0f, 3.0f), Vector3(0.0f, 0.0f, 4.0f), Quaternion(), size,
                              particle, block);
    EXPECT_FALSE(plain->mbHidden);
    const Vector3 placed = plain->GetWorldPosition();
    EXPECT_NEAR(placed.x, 1.0f, 1e-5f);
    EXPECT_NEAR(placed.y, 2.0f, 1e-5f);
    EXPECT_NEAR(placed.z, 3.0f, 1e-5f);
    emitter->DriveTargetAgent(1, Vector3(), Vector3(0.0f, 0.0f, 4.0f), Quaternion(), size, particle, block);
    EXPECT_TRUE(child->IsActive());
    EXPECT_EQ(child->mScaleModifier, 2.0f);
    EXPECT_EQ(child->mSpeedModifier, 4.0f) << "the particle's speed";
    EXPECT_EQ(child->mParentTint, Color(0.5f, 0.5f, 1.0f, 0.5f));
    emitter->SetTargetAgentEnabled(0, false);
    EXPECT_TRUE(plain->mbHidden);
    emitter->SetTargetAgentEnabled(5, false); // out of range: nothing

    // Two emitters leading each other stop once each.
    DCArray<Symbol> back;
    back.Push(Symbol("fx"));
    SetKey(childAgent, kParticleAgentsKey, back);
    child->Advance(0.0f);
    SetKey(mpAgent, kEnabledKey, true);
    SetKey(childAgent, kEnabledKey, true);
    SetKey(mpAgent, kEnabledKey, false);
    EXPECT_FALSE(emitter->IsActive());
    EXPECT_FALSE(child->IsActive());
}

// Particles that lead agents carry a 3D rotation for them (key 8, on by default) unless they
// are sprites; the agents are only known once the update has resolved their names, and the
// emitter then moves to the bucket of oriented particles. Key 8 off: the agents face their
// particle's direction instead of taking its rotation.
TEST_F(ParticleEmitterAgentsTest, ParticleAgentsTakeTheParticlesRotationWhenAsked) {
    const Symbol kGeometryKey = ParticleEmitterKeys::kGeometryType;
    const Symbol kRotation3DKey = ParticleEmitterKeys::kAgent3DRotation;
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRateKey, 10.0f}, {kLifeMinKey, 5.0f}, {kLifeMaxKey, 5.0f}},
                                           {}, {{"plain", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Agent* plain = Find("plain", mpScene);
    EnumParticleGeometryType streak;
    streak.mVal = 3;
    SetKey(mpAgent, kGeometryKey, streak);
    emitter->Advance(0.1f);
    ParticleBucket* plainBucket = emitter->GetBucket();
    ASSERT_NE(plainBucket, nullptr);
    EXPECT_FALSE(plainBucket->mDesc.mbFormatFlagB) << "a streak without agents or key 7";

    DCArray<Symbol> names;
    names.Push(Symbol("plain"));
    SetKey(mpAgent, kParticleAgentsKey, names);
    EXPECT_FALSE(emitter->mBucketDesc.mbFormatFlagB) << "the agents are not resolved yet";
    emitter->Advance(0.1f);
    ASSERT_EQ(emitter->mTargetAgents.GetSize(), 1);
    EXPECT_TRUE(emitter->mBucketDesc.mbFormatFlagB);
    ParticleBucket* orientedBucket = emitter->GetBucket();
    ASSERT_NE(orientedBucket, nullptr);
    EXPECT_NE(orientedBucket, plainBucket);
    EXPECT_TRUE(orientedBucket->mDesc.mbFormatFlagB);
    EXPECT_EQ(plainBucket->mRequestedCount, 0) << "the old bucket got its reservation back";

    struct Case {
        const char* mWhat;
        int32_t mGeometry;
        bool mRotation3D;
        bool mOriented;
    };
    const Case cases[] = {
        {"streak, key 8 off", 3, false, false},
        {"streak", 3, true, true},
        {"strip facing", 5, true, true},
        {"sprite", 1, true, false},
        {"quad, key 8 off: oriented by its geometry", 2, false, true},
    };
    for (const Case& c : cases) {
        EnumParticleGeometryType geometry;
        geometry.mVal = c.mGeometry;
        SetKey(mpAgent, kGeometryKey, geometry);
        SetKey(mpAgent, kRotation3DKey, c.mRotation3D);
        EXPECT_EQ(emitter->mBucketDesc.mbFormatFlagB, c.mOriented) << c.mWhat;
    }

    // The agent takes the particle's rotation, or without key 8 faces the particle's motion
    // (+z turned onto it).
    const float size[2] = {1.0f, 1.0f};
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Quaternion quarterTurnAboutX(0.70710678f, 0.0f, 0.0f, 0.70710678f);
    const Vector3 along(3.0f, 0.0f, 0.0f);
    SetKey(mpAgent, kRotation3DKey, true);
    emitter->DriveTargetAgent(0, Vector3(), along, quarterTurnAboutX, size, white, white);
    const Vector3 turned = Vector3::RotateByQuaternion(Vector3(0.0f, 1.0f, 0.0f), plain->GetWorldRotation());
    EXPECT_NEAR(turned.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f) << "y turned a quarter about x";
    SetKey(mpAgent, kRotation3DKey, false);
    emitter->DriveTargetAgent(0, Vector3(), along, quarterTurnAboutX, size, white, white);
    const Vector3 facing = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), plain->GetWorldRotation());
    EXPECT_NEAR(facing.x, 1.0f, 1e-5f);
    EXPECT_NEAR(facing.y, 0.0f, 1e-5f);
    EXPECT_NEAR(facing.z, 0.0f, 1e-5f);
}

// The birth-effect agent goes to each new particle: a plain agent is moved there; an emitter
// on it takes the particle's size and restarts its finished burst.
TEST_F(ParticleEmitterAgentsTest, TheBirthEffectAgentIsPlacedAtEachNewParticle) {
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRateKey, 10.0f}, {kLifeMinKey, 5.0f}, {kLifeMaxKey, 5.0f}}, {},
                    {{"spark", kNoModule}, {"burst", AgentModuleRegistry::eSlot_ParticleEmitter}});
    ASSERT_NE(emitter, nullptr);
    Place(mpAgent, Vector3(0.0f, 0.0f, 7.0f));
    SetKey(mpAgent, kChildEffectKey, Symbol("spark"));
    emitter->Advance(0.1f);
    const particle_bucket_test_support::EntryView records(emitter->GetBucket());
    ASSERT_EQ(records.size(), 1u);
    const Vector3 at = Find("spark", mpScene)->GetWorldPosition();
    EXPECT_NEAR(at.z, records[0].mPosition.z, 1e-5f);
    EXPECT_NEAR(at.x, records[0].mPosition.x, 1e-5f);

    Agent* burstAgent = Find("burst", mpScene);
    ParticleEmitter* burst = ParticleEmitter::Of(burstAgent);
    ASSERT_NE(burst, nullptr);
    SetKey(burstAgent, kSpawnRateKey, 30.0f);
    SetKey(burstAgent, ParticleEmitterKeys::kBurstDuration, 0.0f); // burst of 0: all at once
    SetKey(burstAgent, ParticleEmitterKeys::kParticleCount, 3);    // three particles
    SetKey(burstAgent, kSpawnRateKey, -1.0f);
    burst->Advance(0.1f);
    ASSERT_EQ(burst->TakeSpawnCounter(), 3);
    burst->Advance(0.1f);
    ASSERT_EQ(burst->TakeSpawnCounter(), 0) << "the burst is over";
    SetKey(mpAgent, kChildEffectKey, Symbol("burst"));
    emitter->Advance(0.1f);
    const ParticleEntryHead& latest = records.back();
    EXPECT_EQ(burst->mParentScale, latest.mSize.x);
    EXPECT_TRUE(burst->IsActive());
    burst->Advance(0.1f);
    EXPECT_EQ(burst->TakeSpawnCounter(), 3) << "restarted: a new burst";
    EXPECT_NEAR(burstAgent->GetWorldPosition().z, latest.mPosition.z, 1e-5f);
    EXPECT_FALSE(burst->mbDriven);
}

// Seed 7 seeds the generator with (7, 49, 343, 2401); its first outputs are 12638, 112871 and
// 723721. A start draws the random share owed (when asked for, as the output x 2.3050234e-10)
// and then the clock (output x 2^-32); the first particle's life in [1, 3) takes the next.
TEST_F(ParticleEmitterAgentsTest, ASeedOfSevenGivesTheHandWorkedStart) {
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRateKey, 30.0f}, {kLifeMinKey, 1.0f}, {kLifeMaxKey, 3.0f}}, {{kSeedKey, 7}});
    ASSERT_NE(emitter, nullptr);
    struct Case {
        bool mbStartPhase;
        uint32_t mOwed;  // output behind the share owed (0: none)
        uint32_t mClock; // output behind the clock
        uint32_t mLife;  // output behind the first life
    };
    const Case cases[] = {{false, 0u, 12638u, 112871u}, {true, 12638u, 112871u, 723721u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbStartPhase ? "with start phase" : "without start phase");
        SetKey(mpAgent, kRandomStartPhase, c.mbStartPhase);
        emitter->Reset();
        ParticleSharedParams* shared = emitter->GetShared();
        EXPECT_EQ(shared->mSpawnAccumulator, static_cast<float>(c.mOwed) * 2.3050234e-10f);
        EXPECT_EQ(shared->mClock, static_cast<float>(c.mClock) * 2.3283064e-10f);
        emitter->Advance(1.0f / 30.0f);
        ASSERT_EQ(emitter->TakeSpawnCounter(), 1);
        const particle_bucket_test_support::EntryView records(emitter->GetBucket());
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().mLifetime, 1.0f + static_cast<float>(c.mLife) * 2.3283064e-10f * 2.0f);
    }

    // Seed 0 takes the clock: two starts differ.
    SetKey(mpAgent, kSeedKey, 0);
    emitter->Reset();
    const float first = emitter->GetShared()->mClock;
    emitter->Reset();
    EXPECT_NE(emitter->GetShared()->mClock, first);
}

} // namespace particle_emitter_agents_test
