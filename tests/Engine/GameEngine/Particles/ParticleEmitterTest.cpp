// The emitter module on live agents: which agents get an emitter, the keys reaching it (with
// their clamps and bucket effects), how many particles a frame owes (rate, burst, distance,
// bounded counts), the spawn counter, repeatable sequences from a fixed seed, killing on
// disable, and the two script counters.
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Particles/ParticleBucketTestSupport.h"
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Support/ScratchAreaForTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace particle_emitter_test {

// Key symbols of the module file, as data files carry them.
const Symbol kEnabled = ParticleEmitterKeys::kEnabled;
const Symbol kSpawnRate = ParticleEmitterKeys::kSpawnRate;
const Symbol kRateRandomMin = ParticleEmitterKeys::kSpawnRateRandomMin;
const Symbol kLifeMin = ParticleEmitterKeys::kLifeMin;
const Symbol kLifeMax = ParticleEmitterKeys::kLifeMax;
const Symbol kRandomSeed = ParticleEmitterKeys::kRandomSeed;
const Symbol kParticleCount = ParticleEmitterKeys::kParticleCount;
const Symbol kParticleCountScale = ParticleEmitterKeys::kParticleCountScale;
const Symbol kSweepCycles = ParticleEmitterKeys::kSweepCycles;
const Symbol kBurstDuration = ParticleEmitterKeys::kBurstDuration;
const Symbol kPrewarm = ParticleEmitterKeys::kPrewarm;
const Symbol kHideWhenInvisible = ParticleEmitterKeys::kHideWhenInvisible;
const Symbol kTriggerEnable = ParticleEmitterKeys::kTriggerEnable;

const Symbol kSpawnVolumeSize = ParticleEmitterKeys::kSpawnVolumeSize;
const Symbol kBlendMode = ParticleEmitterKeys::kBlendMode;
const Symbol kLocalSpace = ParticleEmitterKeys::kLocalSpace;
const Symbol kTimeScale = ParticleEmitterKeys::kTimeScale;
const Symbol kKillOnDisable = ParticleEmitterKeys::kKillOnDisable;
const Symbol kParticleParameterC = ParticleEmitterKeys::kParticleParameterC;
const Symbol kSpawnShape = ParticleEmitterKeys::kSpawnShape;
const Symbol kSpawnAngle = ParticleEmitterKeys::kSpawnAngle;
const Symbol kSpawnRandomness = ParticleEmitterKeys::kSpawnRandomness;
const Symbol kSpawnVolumeFill = ParticleEmitterKeys::kSpawnVolumeFill;
const Symbol kSpawnDirectionWeight = ParticleEmitterKeys::kSpawnDirectionWeight;
const Symbol kSpawnTaper = ParticleEmitterKeys::kSpawnTaper;
const Symbol kColors = ParticleEmitterKeys::kColors;
const Symbol kColorType = ParticleEmitterKeys::kColorType;
const Symbol kTurbulenceLocal = ParticleEmitterKeys::kTurbulenceLocal;
const Symbol kTurbulenceForce = ParticleEmitterKeys::kTurbulenceForce;
const Symbol kTurbulenceForceRandomness = ParticleEmitterKeys::kTurbulenceForceRandomness;
const Symbol kTurbulenceFrequency = ParticleEmitterKeys::kTurbulenceFrequency;
const Symbol kTurbulenceDirectionWeight = ParticleEmitterKeys::kTurbulenceDirectionWeight;
const Symbol kPropConnectsA = ParticleEmitterKeys::kPropConnectsA;
const Symbol kPropConnectsB = ParticleEmitterKeys::kPropConnectsB;
const Symbol kPropConnectsBActive = ParticleEmitterKeys::kPropConnectsBActive;

// The class body is empty, so the agent, scene and helper members the tests use come from
// EmitterFixture. GoogleTest builds a new fixture object for each TEST_F, so keys set on an
// emitter in one test do not reach the next through mpAgent or mpScene.
class ParticleEmitterTest : public particle_emitter_test_support::EmitterFixture {};

TEST_F(ParticleEmitterTest, AgentsInheritingAModuleFileGetOneEmitter) {
    // Three agents differ only in the module slot they inherit from. "plain" is the control: it
    // must get no emitter and add nothing to the manager's list, which is why the count below is 2
    // and not 3.
    Scene* scene =
        MakeSceneWith("fx.scene", {{"plain", kNoModule},
                                   {"fx", AgentModuleRegistry::eSlot_ParticleEmitter},
                                   {"material", AgentModuleRegistry::eSlot_MaterialParticleEmitter}});
    EXPECT_EQ(ParticleEmitter::Of(Find("plain", scene)), nullptr);
    ParticleEmitter* fx = ParticleEmitter::Of(Find("fx", scene));
    ParticleEmitter* material = ParticleEmitter::Of(Find("material", scene));
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(material, nullptr);
    ParticleManager* manager = scene->FindParticleManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetEmitters().GetCount(), 2);
    // The list keeps creation order, so its head belongs to the first agent above that has an
    // emitter. "plain" comes earlier in the scene but leaves no gap in the list.
    EXPECT_EQ(manager->GetEmitters().GetHead(), fx);
    // Emitter and shared block point at each other. ParticleManager::Validate checks this back
    // pointer, as the death test further down shows, so code that replaces either side has to keep
    // both in step.
    EXPECT_EQ(fx->GetShared()->mpEmitter, fx);
    EXPECT_TRUE(fx->IsActive()) << "the module default enables it";

    // Closing the scene detaches both; the block outlives nothing.
    scene->Close();
    // After Close the scene no longer gives out a manager. The pointers fx, material and manager
    // taken earlier are deliberately not read again from here on.
    EXPECT_EQ(scene->FindParticleManager(), nullptr);
}

TEST_F(ParticleEmitterTest, KeysReachTheEmitterWithTheirClamps) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    // The member pointer is typed on ParticleEmitter, so a row can name just a float of the
    // emitter itself. Values that live in the shared block, such as the count and its scale, are
    // checked separately after the loop.
    struct FloatCase {
        Symbol mKey;
        float mValue;
        float ParticleEmitter::*mField;
        float mExpected;
    };
    // Most inputs lie at or below a lower bound so that the clamp shows: 0 becomes 0.0001 for the
    // random rate minimum, 0.001 for life and 0.01 for the particle parameter, and a time scale of
    // -2 becomes 0. A burst duration of 0 has to survive unchanged, because it means the whole
    // count at once rather than no burst, as the burst test further down relies on.
    const FloatCase cases[] = {
        {kSpawnRate, 12.5f, &ParticleEmitter::mSpawnRate, 12.5f},
        {kRateRandomMin, 0.0f, &ParticleEmitter::mRateRandomMin, 0.0001f},
        {kLifeMin, 0.0f, &ParticleEmitter::mLifeMin, 0.001f},
        {kLifeMax, -3.0f, &ParticleEmitter::mLifeMax, 0.001f},
        {kBurstDuration, 0.0f, &ParticleEmitter::mBurstLength, 0.0f},
        {kTimeScale, -2.0f, &ParticleEmitter::mTimeScale, 0.0f},
        {kParticleParameterC, 0.0f, &ParticleEmitter::mParticleParam, 0.01f},
    };
    for (const FloatCase& c : cases) {
        // The field is read straight after SetKey, so the change must have reached the emitter by
        // the time the helper returns. A test that writes a live property set with SetKeyValue
        // instead has to run PropertySet::ProcessPendingCallbacks itself before it looks at the
        // result.
        SetKey(mpAgent, c.mKey, c.mValue);
        EXPECT_FLOAT_EQ(emitter->*c.mField, c.mExpected) << c.mKey.GetCRC();
    }
    // Count and scale are fields of the shared block, not of the emitter. A negative scale is
    // stored as 0, so it cannot turn the particle maximum negative.
    SetKey(mpAgent, kParticleCountScale, -1.0f);
    EXPECT_EQ(emitter->GetShared()->mParticleCountScale, 0.0f);
    SetKey(mpAgent, kParticleCount, 9);
    EXPECT_EQ(emitter->GetShared()->miCount, 9);

    // "Add" is stored as "Alpha Add".
    BlendMode add;
    add.mVal = BlendMode::eBlendMode_Add;
    SetKey(mpAgent, kBlendMode, add);
    EXPECT_EQ(emitter->mBucketDesc.mBlendMode, BlendMode::eBlendMode_AlphaAdd);

    // Local space shares the block with the description and always asks for an exclusive bucket.
    SetKey(mpAgent, kLocalSpace, true);
    // Three description fields move together here: the local-space reference, the exclusive flag
    // and the exclusive reference. Particles in local space depend on one emitter's block, so they
    // cannot sit in a bucket that serves several emitters. Switching the key off has to clear all
    // three, since nothing else on this emitter asks for exclusivity.
    EXPECT_EQ(emitter->mBucketDesc.mpLocalSpace.Get(), emitter->GetShared());
    EXPECT_TRUE(emitter->mBucketDesc.mbExclusive);
    EXPECT_EQ(emitter->mBucketDesc.mpExclusive.Get(), emitter->GetShared());
    SetKey(mpAgent, kLocalSpace, false);
    EXPECT_EQ(emitter->mBucketDesc.mpLocalSpace.Get(), nullptr);
    EXPECT_FALSE(emitter->mBucketDesc.mbExclusive);
    EXPECT_EQ(emitter->mBucketDesc.mpExclusive.Get(), nullptr);
}

// The keys beyond the plain ones below: each lands in the field it names (the emitter's, the
// block's or the bucket description's), with its conversion or clamp.
TEST_F(ParticleEmitterTest, EachRemainingKeyWritesItsField) {
    // One emitter serves the whole test, so values pile up from table to table. Later steps that
    // depend on a flag being down clear it by hand first instead of trusting what earlier keys
    // left behind.
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleSharedParams* shared = emitter->GetShared();
    ASSERT_NE(shared, nullptr);
    using E = ParticleEmitter;
    using S = ParticleSharedParams;
    // Exactly one of mField and mSharedField is set in a row; the loop uses mField when it is not
    // null and otherwise follows mSharedField. A row with both null would go through a null member
    // pointer, so a new row must fill one of them.
    struct FloatCase {
        uint64_t mKey;
        float mValue;
        float E::*mField;
        float S::*mSharedField;
        float mExpected;
    };
    // Rows whose expected value equals the input show plain storage; the others show a conversion
    // or a bound. A jitter base of 0 is raised to 1, a jitter randomness of 5 is cut to 0.99,
    // parameter 12 is held to 0..1 and parameter 16 to 0..10, and 180 degrees are stored as pi
    // radians. A key listed twice is tried from two sides, and the second write replaces the
    // first.
    const FloatCase floats[] = {
        {ParticleEmitterKeys::kBoneLengthMin.GetCRC(), 0.2f, &E::mBoneLengthMin, nullptr, 0.2f},
        {ParticleEmitterKeys::kBoneLengthMax.GetCRC(), 8.0f, &E::mBoneLengthMax, nullptr, 8.0f},
        {ParticleEmitterKeys::kKeyControl01.GetCRC(), 0.1f, &E::mKeyControl01, nullptr, 0.1f},
        {ParticleEmitterKeys::kKeyControl02.GetCRC(), 0.2f, &E::mKeyControl02, nullptr, 0.2f},
        {ParticleEmitterKeys::kKeyControl03.GetCRC(), 0.3f, &E::mKeyControl03, nullptr, 0.3f},
        {ParticleEmitterKeys::kKeyControl04.GetCRC(), 0.4f, &E::mKeyControl04, nullptr, 0.4f},
        {ParticleEmitterKeys::kJitterBase.GetCRC(), 0.0f, &E::mJitterBase, nullptr, 1.0f},
        {ParticleEmitterKeys::kJitterRandomness.GetCRC(), 5.0f, &E::mJitterRandomness, nullptr, 0.99f},
        {ParticleEmitterKeys::kSpriteAnimationCycles.GetCRC(), 3.0f, &E::mSpriteAnimationCycles, nullptr,
         3.0f},
        {ParticleEmitterKeys::kVelocityTimeScale.GetCRC(), -1.0f, &E::mSpeedTimeScale, nullptr, 0.0f},
        {ParticleEmitterKeys::kVelocityTimeScale.GetCRC(), 2.0f, &E::mSpeedTimeScale, nullptr, 2.0f},
        {ParticleEmitterKeys::kSimParam1.GetCRC(), 2.0f, nullptr, &S::mSimParam1, 2.0f},
        {ParticleEmitterKeys::kSimParam2.GetCRC(), 3.0f, nullptr, &S::mSimParam2, 3.0f},
        {ParticleEmitterKeys::kSimParam3.GetCRC(), 4.0f, nullptr, &S::mSimParam3, 4.0f},
        {ParticleEmitterKeys::kSimParam4.GetCRC(), 5.0f, nullptr, &S::mSimParam4, 5.0f},
        {ParticleEmitterKeys::kSimParam5.GetCRC(), 6.0f, nullptr, &S::mSimParam5, 6.0f},
        {ParticleEmitterKeys::kSimParam6.GetCRC(), 7.0f, nullptr, &S::mSimParam6, 7.0f},
        {ParticleEmitterKeys::kSimParam8.GetCRC(), 8.0f, nullptr, &S::mSimParam8, 8.0f},
        {ParticleEmitterKeys::kSimParam9.GetCRC(), 9.0f, nullptr, &S::mSimParam9, 9.0f},
        {ParticleEmitterKeys::kSimParam12.GetCRC(), 2.0f, nullptr, &S::mSimParam12, 1.0f},
        {ParticleEmitterKeys::kSimParam12.GetCRC(), -2.0f, nullptr, &S::mSimParam12, 0.0f},
        {ParticleEmitterKeys::kSimParam13.GetCRC(), 13.0f, nullptr, &S::mSimParam13, 13.0f},
        {ParticleEmitterKeys::kSimParam14.GetCRC(), 14.0f, nullptr, &S::mSimParam14, 14.0f},
        {ParticleEmitterKeys::kSimParam15.GetCRC(), 15.0f, nullptr, &S::mSimParam15, 15.0f},
        {ParticleEmitterKeys::kSimParam16.GetCRC(), 16.0f, nullptr, &S::mSimParam16, 10.0f},
        {ParticleEmitterKeys::kSimParam16.GetCRC(), -1.0f, nullptr, &S::mSimParam16, 0.0f},
        {ParticleEmitterKeys::kSimParam17.GetCRC(), -1.0f, nullptr, &S::mSimParam17, 0.0f},
        {ParticleEmitterKeys::kSimParam18.GetCRC(), 18.0f, nullptr, &S::mSimParam18, 18.0f},
        {ParticleEmitterKeys::kSimParam19.GetCRC(), 19.0f, nullptr, &S::mSimParam19, 19.0f},
        {ParticleEmitterKeys::kSimParam21.GetCRC(), 21.0f, nullptr, &S::mSimParam21, 21.0f},
        {ParticleEmitterKeys::kSimParam22.GetCRC(), 22.0f, nullptr, &S::mSimParam22, 22.0f},
        {ParticleEmitterKeys::kSpriteAnimationRate.GetCRC(), 4.0f, nullptr, &S::mSpriteAnimationRate, 4.0f},
        {ParticleEmitterKeys::kSimAngle.GetCRC(), 180.0f, nullptr, &S::mSimAngle, 3.1415926f},
        {ParticleEmitterKeys::kNoisePeriod.GetCRC(), 0.0f, nullptr, &S::mNoisePeriod, 0.01f},
        {ParticleEmitterKeys::kGeometryTurbulencePeriod.GetCRC(), 0.5f, nullptr,
         &S::mGeometryTurbulencePeriod, 0.5f},
        {ParticleEmitterKeys::kGeometryTurbulencePeriod.GetCRC(), -1.0f, nullptr,
         &S::mGeometryTurbulencePeriod, 0.01f},
        {ParticleEmitterKeys::kNoiseAmountA.GetCRC(), 3.0f, nullptr, &S::mNoiseAmountA, 1.0f},
        {ParticleEmitterKeys::kNoiseAmountB.GetCRC(), 0.5f, nullptr, &S::mNoiseAmountB, 0.5f},
        {ParticleEmitterKeys::kGeometryTurbulence.GetCRC(), 4.0f, nullptr, &S::mGeometryTurbulence, 4.0f},
        {ParticleEmitterKeys::kSimParam10.GetCRC(), 2.0f, nullptr, &S::mSimParam10, 2.0f},
    };
    for (const FloatCase& c : floats) {
        SetKey(mpAgent, Symbol(c.mKey), c.mValue);
        const float got = c.mField != nullptr ? emitter->*c.mField : shared->*c.mSharedField;
        // A tolerance is used because the angle goes through a degree to radian conversion and may
        // differ from the literal in the last bits. The key is printed in hex so that a failing
        // row can be matched to its CRC.
        EXPECT_NEAR(got, c.mExpected, 1e-5f) << std::hex << c.mKey;
    }

    // The flags are spread over the emitter, the shared block and the bucket description, so one
    // member pointer type cannot reach them all and each row carries a small reader instead. The
    // readers capture emitter and shared by reference, so the table must not outlive this test
    // body.
    struct BoolCase {
        uint64_t mKey;
        bool mValue;
        std::function<bool()> mRead;
    };
    // Each key is written once, so a row proves something only when its value differs from what
    // the flag held before. Check the default when adding a row. The kSimSwitch row reads a float
    // because the block keeps that switch as a number: on is stored as 1.0.
    const BoolCase bools[] = {
        {ParticleEmitterKeys::kCameraRelative.GetCRC(), true, [&] { return emitter->mbCameraRelative; }},
        {ParticleEmitterKeys::kSimFlagB.GetCRC(), true, [&] { return shared->mbSimFlagB; }},
        {ParticleEmitterKeys::kAuxFlag.GetCRC(), false, [&] { return emitter->mBucketDesc.mbAuxFlag; }},
        {ParticleEmitterKeys::kInheritMeshScale.GetCRC(), true, [&] { return emitter->mbInheritMeshScale; }},
        {ParticleEmitterKeys::kDepthTest.GetCRC(), false, [&] { return emitter->mBucketDesc.mbDepthTest; }},
        {ParticleEmitterKeys::kBoneNamesInclude.GetCRC(), true, [&] { return emitter->mbBoneFilterSelect; }},
        {ParticleEmitterKeys::kSkipEndBones.GetCRC(), true, [&] { return emitter->mbSkipEndBones; }},
        {ParticleEmitterKeys::kSimFlagA.GetCRC(), false, [&] { return shared->mbSimFlagA; }},
        {ParticleEmitterKeys::kSpawnFromOwnAgent.GetCRC(), true,
         [&] { return emitter->mbSpawnFromOwnAgent; }},
        {ParticleEmitterKeys::kTargetIsCamera.GetCRC(), true, [&] { return emitter->mbTargetIsCamera; }},
        {ParticleEmitterKeys::kLookAtTarget.GetCRC(), true, [&] { return emitter->mbLookAtTarget; }},
        {ParticleEmitterKeys::kFollowAgentVisibility.GetCRC(), true,
         [&] { return emitter->mbFollowAttachVisibility; }},
        {ParticleEmitterKeys::kInheritAgentRotation.GetCRC(), true,
         [&] { return emitter->mbInheritRotation; }},
        {ParticleEmitterKeys::kSimSwitch.GetCRC(), true, [&] { return shared->mSimSwitch == 1.0f; }},
        {ParticleEmitterKeys::kShadowPass.GetCRC(), true, [&] { return emitter->mBucketDesc.mbShadowPass; }},
        {ParticleEmitterKeys::kFaceDirection.GetCRC(), true,
         [&] { return emitter->mBucketDesc.mbFormatFlagA; }},
        {ParticleEmitterKeys::kEffectOptionA.GetCRC(), true,
         [&] { return emitter->mBucketDesc.mbEffectOptionA; }},
        {ParticleEmitterKeys::kShadowCaster.GetCRC(), true,
         [&] { return emitter->mBucketDesc.mbShadowCaster; }},
        {ParticleEmitterKeys::kOrientByRotation.GetCRC(), true, [&] { return shared->mbOrientByRotation; }},
        {ParticleEmitterKeys::kExclusiveBucketState.GetCRC(), true, [&] { return shared->mbExclusiveState; }},
    };
    for (const BoolCase& c : bools) {
        SetKey(mpAgent, Symbol(c.mKey), c.mValue);
        EXPECT_EQ(c.mRead(), c.mValue) << std::hex << c.mKey;
    }

    // Integers, enumerations and names.
    SetKey(mpAgent, ParticleEmitterKeys::kSimCountB, 7);
    // The key and its field have unrelated names here: kSimCountB ends up in miParamA of the
    // shared block.
    EXPECT_EQ(shared->miParamA, 7);
    SetKey(mpAgent, ParticleEmitterKeys::kSourceEmitterIndex, 2);
    EXPECT_EQ(emitter->miSourceEmitterIndex, 2);
    SetKey(mpAgent, ParticleEmitterKeys::kEffectScalar, 0.5f);
    EXPECT_EQ(emitter->mBucketDesc.mEffectScalar, 0.5f);
    // The two components of this effect vector arrive as separate scalar keys, unlike
    // kEffectVector1 further down, which brings both in one Vector2. Distinct values show that x
    // goes to index 0 and y to index 1.
    SetKey(mpAgent, ParticleEmitterKeys::kEffectVector0X, 0.25f);
    SetKey(mpAgent, ParticleEmitterKeys::kEffectVector0Y, 0.75f);
    EXPECT_EQ(emitter->mBucketDesc.mEffectVector0[0], 0.25f);
    EXPECT_EQ(emitter->mBucketDesc.mEffectVector0[1], 0.75f);
    // Enumeration keys are written through their own wrapper type, with the raw number in mVal.
    // The emitter, block or description then holds the bare number, which is why the checks
    // compare against integers.
    EnumEmitterBoneSelection children;
    children.mVal = 2;
    SetKey(mpAgent, ParticleEmitterKeys::kBoneSelection, children);
    EXPECT_EQ(emitter->mBoneSelection, 2);
    EnumEmitterConstraintType twoPoint;
    twoPoint.mVal = 4;
    SetKey(mpAgent, ParticleEmitterKeys::kConstraintType, twoPoint);
    EXPECT_EQ(shared->mConstraintType, 4);
    EnumEmitterParticleCountType volume;
    volume.mVal = 2;
    SetKey(mpAgent, ParticleEmitterKeys::kParticleCountType, volume);
    EXPECT_EQ(shared->mCountType, 2);
    EnumParticleSortMode oldest;
    oldest.mVal = 4;
    SetKey(mpAgent, ParticleEmitterKeys::kSortMode, oldest);
    EXPECT_EQ(emitter->mBucketDesc.mSortMode, 4);
    EnumEmitterSpriteAnimationType random;
    random.mVal = 2;
    SetKey(mpAgent, ParticleEmitterKeys::kSpriteAnimationType, random);
    EXPECT_EQ(emitter->mSpriteAnimationType, 2);
    EnumEmitterSpriteAnimationSelection stretch;
    stretch.mVal = 3;
    SetKey(mpAgent, ParticleEmitterKeys::kSpriteAnimationSelection, stretch);
    EXPECT_EQ(emitter->mSpriteAnimationSelection, 3);
    // This key does more than store its value: mbRandomSeedChanged must be up on the emitter
    // afterwards as well.
    EXPECT_TRUE(emitter->mbRandomSeedChanged);
    EnumK4LightEnvGroup ambient;
    ambient.mVal = 17;
    SetKey(mpAgent, ParticleEmitterKeys::kLightEnvironmentGroup, ambient);
    EXPECT_EQ(emitter->mBucketDesc.mLightEnvGroup, 17);
    EnumRenderMaskTest clear;
    clear.mVal = 3;
    SetKey(mpAgent, ParticleEmitterKeys::kRenderMaskTest, clear);
    EXPECT_EQ(emitter->mBucketDesc.mRenderMaskTest, 3);
    // Both group keys take a symbol but end in different places: the affector group is part of the
    // bucket description, while the light group source stays on the emitter.
    SetKey(mpAgent, ParticleEmitterKeys::kAffectorGroup, Symbol("wind"));
    EXPECT_EQ(emitter->mBucketDesc.mAffectorGroupName, Symbol("wind"));
    SetKey(mpAgent, ParticleEmitterKeys::kLightGroup, Symbol("lights"));
    EXPECT_EQ(emitter->mLightGroupSource, Symbol("lights"));

    // A name is stored in the shared block, while the flag that asks for it to be looked up again
    // sits on the emitter. mFlag therefore points straight into this emitter. The target agent and
    // target node rows share mbTargetDirty, so the loop has to lower the flag before each write to
    // tell the two keys apart.
    struct NameCase {
        uint64_t mKey;
        Symbol S::*mField;
        bool* mFlag;
    };
    const NameCase names[] = {
        {ParticleEmitterKeys::kTargetAgent.GetCRC(), &S::mTargetAgentName, &emitter->mbTargetDirty},
        {ParticleEmitterKeys::kTargetNode.GetCRC(), &S::mTargetNodeName, &emitter->mbTargetDirty},
        {ParticleEmitterKeys::kSpawnAgent.GetCRC(), &S::mSpawnAgentName, &emitter->mbSpawnSourceDirty},
        {ParticleEmitterKeys::kChildEffectAgent.GetCRC(), &S::mChildEffectAgentName,
         &emitter->mbChildEffectDirty},
        {ParticleEmitterKeys::kAttachBone.GetCRC(), &S::mAttachBoneName, &emitter->mbAttachBoneDirty},
    };
    for (const NameCase& c : names) {
        *c.mFlag = false;
        // The name differs from the stored one, so the block must take it and the flag must go up.
        // The flag was lowered just before, so it can have been raised by nothing but this write.
        SetKey(mpAgent, Symbol(c.mKey), Symbol("name"));
        EXPECT_EQ(shared->*c.mField, Symbol("name")) << std::hex << c.mKey;
        EXPECT_TRUE(*c.mFlag) << std::hex << c.mKey;
        *c.mFlag = false;
        // The same name written a second time must leave the flag down, so that setting an
        // unchanged key does not cause another lookup of the agent, node or bone.
        SetKey(mpAgent, Symbol(c.mKey), Symbol("name"));
        EXPECT_FALSE(*c.mFlag) << "unchanged " << std::hex << c.mKey;
    }
    // The order of this array matters: position i has to match index i of mRefAgentName and
    // mbRefAgentDirty. Unlike the two target names, each reference agent has a flag of its own, so
    // one can be looked up again without the others.
    const uint64_t refKeys[3] = {ParticleEmitterKeys::kRefAgent1.GetCRC(),
                                 ParticleEmitterKeys::kRefAgent2.GetCRC(),
                                 ParticleEmitterKeys::kRefAgent3.GetCRC()};
    for (int32_t i = 0; i < 3; ++i) {
        SetKey(mpAgent, Symbol(refKeys[i]), Symbol("ref"));
        EXPECT_EQ(shared->mRefAgentName[i], Symbol("ref"));
        EXPECT_TRUE(emitter->mbRefAgentDirty[i]);
    }

    // Vectors, colour, arrays and sets.
    SetKey(mpAgent, ParticleEmitterKeys::kColor, Color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(shared->mColor, Color(0.1f, 0.2f, 0.3f, 0.4f));
    SetKey(mpAgent, ParticleEmitterKeys::kAcceleration, Vector3(0.0f, -9.8f, 0.0f));
    EXPECT_EQ(shared->mAcceleration, Vector3(0.0f, -9.8f, 0.0f));
    SetKey(mpAgent, ParticleEmitterKeys::kRotationAxisWeight, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(emitter->mRotationAxisScale, Vector3(1.0f, 0.0f, 0.0f));
    SetKey(mpAgent, ParticleEmitterKeys::kRotationSpeedAxisWeight, Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(emitter->mRotationSpeedAxisScale, Vector3(0.0f, 1.0f, 0.0f));
    // These three vectors feed the emitter's transform, so a change has to raise mbTransformDirty.
    // The fields in transformFields stand in the same order as the keys.
    const uint64_t transformKeys[3] = {ParticleEmitterKeys::kRotationEulerScale.GetCRC(),
                                       ParticleEmitterKeys::kCameraClampExtent.GetCRC(),
                                       ParticleEmitterKeys::kCameraRelativeWeight.GetCRC()};
    Vector3 E::*transformFields[3] = {&E::mRotationScale, &E::mCameraClamp, &E::mCameraBlend};
    for (int32_t i = 0; i < 3; ++i) {
        emitter->mbTransformDirty = false;
        SetKey(mpAgent, Symbol(transformKeys[i]), Vector3(1.0f, -1.0f, 1.0f));
        EXPECT_EQ(emitter->*transformFields[i], Vector3(1.0f, -1.0f, 1.0f));
        EXPECT_TRUE(emitter->mbTransformDirty);
        emitter->mbTransformDirty = false;
        // 1.00005 is 0.00005 away from the stored 1, below the 0.0001 threshold. Neither the field
        // nor the flag may move, so tiny changes of these keys do not cause the transform to be
        // worked out again. The stored value stays at exactly 1, so small steps are measured from
        // the last accepted value.
        SetKey(mpAgent, Symbol(transformKeys[i]), Vector3(1.00005f, -1.0f, 1.0f));
        EXPECT_EQ(emitter->*transformFields[i], Vector3(1.0f, -1.0f, 1.0f)) << "moved less than 1e-4";
        EXPECT_FALSE(emitter->mbTransformDirty);
    }
    SetKey(mpAgent, ParticleEmitterKeys::kEffectVector1, Vector2(0.5f, 0.5f));
    EXPECT_EQ(emitter->mBucketDesc.mEffectVector1[0], 0.5f);
    EXPECT_EQ(emitter->mBucketDesc.mEffectVector1[1], 0.5f);
    DCArray<Symbol> bones;
    bones.Push(Symbol("hand"));
    emitter->mbSpawnSourceDirty = false;
    // Changing the bone filter changes which bones can act as spawn places, so it has to raise the
    // same mbSpawnSourceDirty flag as a new spawn agent name. The flag is lowered first so that
    // the later check belongs to this write.
    SetKey(mpAgent, ParticleEmitterKeys::kBoneNames, bones);
    ASSERT_EQ(emitter->mBoneFilter.GetSize(), 1);
    EXPECT_EQ(emitter->mBoneFilter[0], Symbol("hand"));
    EXPECT_TRUE(emitter->mbSpawnSourceDirty);
    // The same one-element array is reused, but this key fills mTargetAgentNames and raises its
    // own flag, mbTargetNamesDirty, not the mbTargetDirty of the single target name.
    SetKey(mpAgent, ParticleEmitterKeys::kParticleAgents, bones);
    ASSERT_EQ(emitter->mTargetAgentNames.GetSize(), 1);
    EXPECT_TRUE(emitter->mbTargetNamesDirty);
    Set<Symbol> animations;
    animations.insert(Symbol("puff"));
    emitter->mAnimationIndices.Push(3);
    // The index 3 pushed just before stands for a lookup made from an older set of names. Writing
    // new names has to empty that list, since an index worked out from the old names would not fit
    // the new ones.
    SetKey(mpAgent, ParticleEmitterKeys::kPropertiesAnimations, animations);
    EXPECT_EQ(emitter->mAnimationNames.size(), 1u);
    EXPECT_EQ(emitter->mAnimationIndices.GetSize(), 0) << "rebuilt by the next update";
}

// Keys with effects beyond their field: the jitter draw, the ramps' widths, exclusive buckets
// that only move when the rule's answer changes, and the inherited values of a group.
TEST_F(ParticleEmitterTest, DerivedValuesFollowTheirKeys) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleSharedParams* shared = emitter->GetShared();
    ASSERT_NE(shared, nullptr);

    // Randomness 0 keeps the base; otherwise the value lies in ((1 - r) b, b].
    SetKey(mpAgent, ParticleEmitterKeys::kJitterBase, 4.0f);
    // The result equals the base with no randomness set yet, which shows that the drawn value is
    // refreshed by the base key and not just by the randomness key.
    EXPECT_EQ(shared->mJitteredValue, 4.0f);
    SetKey(mpAgent, ParticleEmitterKeys::kJitterRandomness, 0.5f);
    // With base 4 and randomness 0.5 the lower bound is (1 - 0.5) x 4 = 2. The value is a random
    // draw, so just its range can be checked, and both ends are accepted here.
    EXPECT_GE(shared->mJitteredValue, 2.0f);
    EXPECT_LE(shared->mJitteredValue, 4.0f);

    // Both inverse widths are checked after every row although a row writes one key. This catches
    // a ramp A key that disturbs ramp B and the other way round.
    struct RampCase {
        uint64_t mKey;
        float mValue;
        float mInvWidthA;
        float mInvWidthB;
    };
    // The rows build on each other, so their order matters. Ramp A falls, so its width is start
    // minus end: 2.5 - 0.5 = 2 gives 0.5; an end of 3 then makes the width negative, it is raised
    // to 0.001 and the inverse is 1000. Ramp B rises, so its width is end minus start: 300 - 296 =
    // 4 gives 0.25, and moving the end to 296 leaves a width of 0 and again 1000.
    const RampCase ramps[] = {
        {ParticleEmitterKeys::kRampAStart.GetCRC(), 2.5f, 0.5f, 1.0f},  // A: 2.5 -> 0.5
        {ParticleEmitterKeys::kRampAEnd.GetCRC(), 3.0f, 1000.0f, 1.0f}, // A: end past start: the 0.001 floor
        {ParticleEmitterKeys::kRampBStart.GetCRC(), 296.0f, 1000.0f, 0.25f}, // B: 296 -> 300
        {ParticleEmitterKeys::kRampBEnd.GetCRC(), 296.0f, 1000.0f, 1000.0f},
    };
    for (const RampCase& c : ramps) {
        SetKey(mpAgent, Symbol(c.mKey), c.mValue);
        EXPECT_NEAR(shared->mRampA.mInvWidth, c.mInvWidthA, 1e-2f) << std::hex << c.mKey;
        EXPECT_NEAR(shared->mRampB.mInvWidth, c.mInvWidthB, 1e-2f) << std::hex << c.mKey;
    }

    // Noise, geometry turbulence and parameter 10 ask for an exclusive bucket; a second value
    // that keeps the answer leaves the description's reference as it was.
    const uint64_t exclusiveKeys[] = {
        ParticleEmitterKeys::kNoiseAmountA.GetCRC(), ParticleEmitterKeys::kNoiseAmountB.GetCRC(),
        ParticleEmitterKeys::kGeometryTurbulence.GetCRC(), ParticleEmitterKeys::kSimParam10.GetCRC()};
    // Each key goes back to 0 before the next one is tried. The exclusive answer is a combination
    // of several keys, so one left above 0 would keep the flag up and hide a key that does
    // nothing.
    for (uint64_t key : exclusiveKeys) {
        SetKey(mpAgent, Symbol(key), 0.5f);
        EXPECT_TRUE(emitter->mBucketDesc.mbExclusive) << std::hex << key;
        EXPECT_EQ(emitter->mBucketDesc.mpExclusive.Get(), shared);
        SetKey(mpAgent, Symbol(key), 0.0f);
        EXPECT_FALSE(emitter->mBucketDesc.mbExclusive) << std::hex << key;
        EXPECT_EQ(emitter->mBucketDesc.mpExclusive.Get(), nullptr);
    }
    // NaN compares unequal to 0, so a plain "not equal to zero" test would make the emitter
    // exclusive. The rule has to count NaN as no request. The loop above left this parameter at 0,
    // so the flag was down before this write.
    SetKey(mpAgent, ParticleEmitterKeys::kSimParam10, NAN);
    EXPECT_FALSE(emitter->mBucketDesc.mbExclusive) << "a NaN counts as 0";

    // Streak geometry is oriented exactly when orient-by-rotation is set.
    EnumParticleGeometryType streak;
    streak.mVal = 3;
    // mbFormatFlagB depends on two keys. The geometry is written first, so the orientation key
    // that follows has to combine its new value with the stored geometry type; the last step shows
    // that the flag also falls again when orientation goes off.
    SetKey(mpAgent, ParticleEmitterKeys::kGeometryType, streak);
    EXPECT_FALSE(emitter->mBucketDesc.mbFormatFlagB);
    SetKey(mpAgent, ParticleEmitterKeys::kOrientByRotation, true);
    EXPECT_TRUE(emitter->mBucketDesc.mbFormatFlagB);
    SetKey(mpAgent, ParticleEmitterKeys::kOrientByRotation, false);
    EXPECT_FALSE(emitter->mBucketDesc.mbFormatFlagB);

    // The setters and fields do not share names: the effect scale goes to mScaleModifier, the
    // plain scale to mParentScale and the speed scale to mSpeedModifier. The last of these is also
    // the target of a speed property connection, which overwrites it, or resets it to 1, once
    // connections exist.
    emitter->SetInheritedEffectScale(2.0f);
    emitter->SetInheritedScale(3.0f);
    emitter->SetInheritedSpeedScale(4.0f);
    emitter->SetInheritedTint(Color(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(emitter->mScaleModifier, 2.0f);
    EXPECT_EQ(emitter->mParentScale, 3.0f);
    EXPECT_EQ(emitter->mSpeedModifier, 4.0f);
    EXPECT_EQ(emitter->mParentTint, Color(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST_F(ParticleEmitterTest, SpawnAngleMovesOnlyByAThousandthOrMore) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    // The cone comes from half the larger angle: 90 / 2 = 45 degrees, whose cosine is the square
    // root of 0.5. The y ratio is the smaller angle over the larger, 45 / 90 = 0.5.
    SetKey(mpAgent, kSpawnAngle, Vector2(90.0f, 45.0f));
    EXPECT_NEAR(emitter->mSpawnConeCos, std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(emitter->mSpawnConeRatioY, 0.5f);
    // A changed modifier shows whether the cone is worked out again.
    emitter->mSpawnAngleModifier = 2.0f;
    // The x angle is 0.0009 away, under the 0.001 threshold. If the cone were worked out again in
    // spite of that, the modifier of 2 would push its cosine to about 0, so the unchanged cosine
    // shows that the setter left early.
    SetKey(mpAgent, kSpawnAngle, Vector2(90.0009f, 45.0f));
    EXPECT_EQ(emitter->mSpawnAngle[0], 90.0f) << "less than 0.001 away: nothing is stored";
    EXPECT_NEAR(emitter->mSpawnConeCos, std::sqrt(0.5f), 1e-5f) << "nor the cone recomputed";
    // The y angle moves by 0.0011, which is enough although x is unchanged, so one component over
    // the threshold stores the pair. The recomputed cone now includes the modifier: half of 2 x 90
    // is 90 degrees, with cosine 0.
    SetKey(mpAgent, kSpawnAngle, Vector2(90.0f, 45.0011f));
    EXPECT_EQ(emitter->mSpawnAngle[1], 45.0011f);
    EXPECT_NEAR(emitter->mSpawnConeCos, 0.0f, 1e-4f) << "twice 90 degrees: the cone is a half space";
}

// A key that decides the bucket drops it; the exclusive-bucket keys only when the answer of the
// rule changes, and "Add" every time, since "Alpha Add" is what the emitter keeps.
TEST_F(ParticleEmitterTest, KeysDropTheBucketOnlyWhenTheyChangeWhichBucketFits) {
    // A rate of 10 gives the 0.1 s frames below about one particle each, so a frame has a reason
    // to find or make a bucket. A life of 5 s is longer than all the time this test advances, so
    // the particles in the first bucket are not due to die before the emitter comes back to it.
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 5.0f}, {kLifeMax, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    // Setting a key can drop the bucket, but a new one is picked in the next update. This helper
    // runs that update and returns the result, so the checks can tell "dropped by the key" from
    // "chosen again by the frame".
    auto bucketed = [&]() {
        emitter->Advance(0.1f);
        return emitter->GetBucket();
    };
    // This pointer is kept as the identity of the common bucket. It is compared by address after
    // each excursion into an exclusive bucket, to show that the emitter returns to the same one
    // and does not make another.
    ParticleBucket* shared = bucketed();
    ASSERT_NE(shared, nullptr);
    struct Case {
        const char* mName;
        Symbol mKey;
    };
    const Case exclusiveKeys[] = {
        {"parameter 10", ParticleEmitterKeys::kSimParam10},
        {"noise A", ParticleEmitterKeys::kNoiseAmountA},
        {"noise B", ParticleEmitterKeys::kNoiseAmountB},
        {"geometry turbulence", ParticleEmitterKeys::kGeometryTurbulence},
    };
    for (const Case& c : exclusiveKeys) {
        // The bucket must be gone as soon as the key is set, before any update. Particles spawned
        // by the next frame would otherwise still go to a bucket that no longer fits the
        // description.
        SetKey(mpAgent, c.mKey, 0.5f);
        EXPECT_EQ(emitter->GetBucket(), nullptr) << c.mName << ": the emitter turned exclusive";
        ParticleBucket* own = bucketed();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, shared) << c.mName;
        // Going from 0.5 to 0.25 changes the parameter but not the answer to "exclusive or not".
        // Dropping the bucket here would split the emitter's particles over a new bucket at every
        // small change of an animated value.
        SetKey(mpAgent, c.mKey, 0.25f);
        EXPECT_EQ(emitter->GetBucket(), own) << c.mName << ": still exclusive, same bucket";
        SetKey(mpAgent, c.mKey, 0.0f);
        EXPECT_EQ(emitter->GetBucket(), nullptr) << c.mName << ": shared again";
        // With the key back at 0 the description equals the one the test began with, so the search
        // has to find the first bucket again.
        EXPECT_EQ(bucketed(), shared) << c.mName;
    }

    // mStored is the mode the description holds after the write and mbSecondDrops tells whether
    // setting the same mode once more loses the bucket.
    struct BlendCase {
        int32_t mValue;
        int32_t mStored;
        bool mbSecondDrops;
    };
    // Add is kept as Alpha Add, so a second Add compares Add with Alpha Add, sees a difference and
    // drops the bucket again. Alpha is stored unchanged, so the second call finds it equal and the
    // bucket stays.
    const BlendCase blends[] = {
        {BlendMode::eBlendMode_Add, BlendMode::eBlendMode_AlphaAdd, true},
        {BlendMode::eBlendMode_Alpha, BlendMode::eBlendMode_Alpha, false},
    };
    for (const BlendCase& c : blends) {
        BlendMode mode;
        mode.mVal = c.mValue;
        SetKey(mpAgent, kBlendMode, mode);
        EXPECT_EQ(emitter->mBucketDesc.mBlendMode, c.mStored) << c.mValue;
        EXPECT_EQ(emitter->GetBucket(), nullptr) << c.mValue;
        ParticleBucket* bucket = bucketed();
        ASSERT_NE(bucket, nullptr);
        // The set keeps quiet about an equal value; an effect group's override calls the setter
        // with its value whenever it applies it.
        emitter->SetBlendMode(mode);
        EXPECT_EQ(emitter->GetBucket() == nullptr, c.mbSecondDrops) << c.mValue << " set twice";
        EXPECT_EQ(emitter->mBucketDesc.mBlendMode, c.mStored) << c.mValue;
        // This gives the emitter a bucket again before the next row. Without it the next row's
        // check for a dropped bucket would pass on a pointer that was already null.
        bucketed();
    }
}

TEST_F(ParticleEmitterTest, RuntimeVisibleGatesDrawingOnlyWhenHideWhenInvisibleIsOn) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    const Symbol visibleKey("Runtime: Visible");
    struct Case {
        bool mbGates;
        bool mbVisible;
        bool mbDrawn;
    };
    // The four rows are the whole truth table: an emitter is drawn unless gating is on and the
    // agent is invisible. The visibility itself is recorded in mbAgentVisible in all four, whether
    // or not it has an effect on drawing.
    const Case cases[] = {
        {false, false, true},
        {false, true, true},
        {true, false, false},
        {true, true, true},
    };
    for (const Case& c : cases) {
        SetKey(mpAgent, kHideWhenInvisible, c.mbGates);
        SetKey(mpAgent, visibleKey, c.mbVisible);
        EXPECT_EQ(emitter->GetShared()->mbDrawFlag, c.mbDrawn) << c.mbGates << " " << c.mbVisible;
        EXPECT_EQ(emitter->mbAgentVisible, c.mbVisible);
    }

    // Following the agent's visibility, only a change of it starts or stops the emitter.
    EnumEmitterTriggerEnable follow;
    // Value 2 makes the emitter follow the agent's visibility. The last row above left the agent
    // visible, so the hide that comes next is a real change and has to stop the emitter.
    follow.mVal = 2;
    SetKey(mpAgent, kTriggerEnable, follow);
    SetKey(mpAgent, visibleKey, false);
    EXPECT_FALSE(emitter->mbEnabled);
    // Enabling by hand while the agent is hidden puts the two states out of step on purpose. A
    // repeated "hidden" must then not stop the emitter again, which shows that it reacts to the
    // change and not to the value.
    emitter->SetEnabled(true);
    SetKey(mpAgent, visibleKey, false);
    EXPECT_TRUE(emitter->mbEnabled) << "the same visibility again changes nothing";
    SetKey(mpAgent, visibleKey, true);
    EXPECT_TRUE(emitter->mbEnabled);
    SetKey(mpAgent, visibleKey, false);
    EXPECT_FALSE(emitter->mbEnabled);
}

// In material mode the material's keys decide blend mode and geometry; each emitter listens to
// the material it names and to no other.
TEST_F(ParticleEmitterTest, MaterialEmittersFollowTheirMaterialsKeysOnly) {
    // The first two arguments, the emitter's float and integer keys, are empty; the third adds two
    // more agents to the scene. Both are in the material slot, so that one material can be shared
    // between them and then taken from one.
    ASSERT_NE(MakeEmitter({}, {},
                          {{"m1", AgentModuleRegistry::eSlot_MaterialParticleEmitter},
                           {"m2", AgentModuleRegistry::eSlot_MaterialParticleEmitter}}),
              nullptr);
    const Symbol materialKey = ParticleEmitterKeys::kMaterial;
    const Symbol materialBlend("Material - Blend Mode");
    auto blend = [](int32_t value) {
        BlendMode mode;
        mode.mVal = value;
        return mode;
    };
    // Writing the material leaves its callbacks pending, and the emitters hear of the new value
    // when ProcessPendingCallbacks runs. Without that second call the checks that follow would
    // still see the old blend mode.
    auto setMaterialBlend = [&](const Handle<PropertySet>& material, int32_t value) {
        material.GetObject()->SetKeyValue(materialBlend, blend(value));
        PropertySet::ProcessPendingCallbacks();
    };
    // The two material sets are put in the cache under their own names and get their blend keys
    // before an emitter listens to them. There is nobody to notify yet, so no callbacks need to be
    // run here.
    const Handle<PropertySet> first(CacheLoaded("first_material.prop", new PropertySet()));
    const Handle<PropertySet> second(CacheLoaded("second_material.prop", new PropertySet()));
    first.GetObject()->SetKeyValue(materialBlend, blend(BlendMode::eBlendMode_Multiply));
    second.GetObject()->SetKeyValue(materialBlend, blend(BlendMode::eBlendMode_Add));

    Agent* agents[] = {Find("m1", mpScene), Find("m2", mpScene)};
    ParticleEmitter* emitters[2] = {};
    for (int i = 0; i < 2; ++i) {
        emitters[i] = ParticleEmitter::Of(agents[i]);
        ASSERT_NE(emitters[i], nullptr);
        SetKey(agents[i], kSpawnRate, 10.0f);
        // Naming a material has to do two things: start listening to it and apply the values it
        // already holds. The blend mode was written before this point, so an emitter that just
        // waited for the next change would keep its old mode.
        SetKey(agents[i], materialKey, first);
        EXPECT_TRUE(emitters[i]->mBucketDesc.mhMaterial.Equals(first));
        EXPECT_EQ(emitters[i]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Multiply)
            << "the material's keys apply at once";
    }
    // Each emitter locks the material it listens to, so the cache keeps it loaded.
    auto locks = [](const Handle<PropertySet>& material) {
        return material.GetHandleObjectInfo()->GetLockCount();
    };
    // The counts are taken as baselines because the cache and the handles in this test may hold
    // locks of their own. The later checks compare differences from these numbers; the one
    // absolute claim is that two listening emitters mean at least two locks.
    const int32_t firstLocks = locks(first);
    const int32_t secondLocks = locks(second);
    EXPECT_GE(firstLocks, 2);
    // The emitter set's own blend key is not listened to.
    SetKey(agents[0], kBlendMode, blend(BlendMode::eBlendMode_Alpha));
    EXPECT_EQ(emitters[0]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Multiply);
    // Both emitters name the first material at this point, so one write has to reach both.
    setMaterialBlend(first, BlendMode::eBlendMode_Normal);
    EXPECT_EQ(emitters[0]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Normal);
    EXPECT_EQ(emitters[1]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Normal);

    // A new material takes the first emitter's callbacks off the old one and drops its bucket.
    emitters[0]->Advance(0.2f);
    // The frame just run owes 2 particles (10 a second for 0.2 s), so a bucket exists. The null
    // check after the material change would prove nothing without it. This bucket also takes a
    // lock on the first material, which the lock count further down includes.
    ASSERT_NE(emitters[0]->GetBucket(), nullptr);
    SetKey(agents[0], materialKey, second);
    EXPECT_EQ(emitters[0]->GetBucket(), nullptr);
    EXPECT_EQ(emitters[0]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_AlphaAdd) << "Add as Alpha Add";
    // The first emitter has left this material, so the write must pass it by. Had its callback
    // stayed registered, it would now show Alpha instead of the second material's mode.
    setMaterialBlend(first, BlendMode::eBlendMode_Alpha);
    EXPECT_EQ(emitters[0]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_AlphaAdd);
    EXPECT_EQ(emitters[1]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Alpha)
        << "the other emitter still listens to the shared material";
    setMaterialBlend(second, BlendMode::eBlendMode_Multiply);
    EXPECT_EQ(emitters[0]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Multiply);
    EXPECT_EQ(emitters[1]->mBucketDesc.mBlendMode, BlendMode::eBlendMode_Alpha);
    // Just the first emitter's lock has been added: no frame has run since it moved here, so no
    // bucket has been made from the second material.
    EXPECT_EQ(locks(second), secondLocks + 1);
    EXPECT_EQ(locks(first), firstLocks - 1 + 1) << "one emitter left it; the bucket made from it holds it";
    // The first material's locks run as follows, with F the baseline taken while both emitters
    // listened: the first emitter leaves (F - 1), its old bucket holds one (F), and this empty
    // handle takes the second emitter off (F - 1).
    agents[1]->GetAgentProps()->SetKeyValue(materialKey, Handle<PropertySet>());
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(locks(first), firstLocks - 1) << "an emitter without a material holds none";
    // Closing the scene detaches the first emitter, which was still listening to the second
    // material, so that count has to come back to its baseline exactly. One lock more would keep
    // an unused material loaded.
    mpScene->Close();
    EXPECT_EQ(locks(second), secondLocks) << "closing the scene lets the material go";
}

TEST_F(ParticleEmitterTest, CameraRelativeEmittersSitAtTheCameraWithinTheClamp) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    // A negative extent leaves its axis unclamped.
    SetKey(mpAgent, ParticleEmitterKeys::kCameraClampExtent, Vector3(1.0f, -1.0f, 1.0f));
    struct Case {
        Vector3 mCamera;
        Vector3 mAgent;
        Vector3 mExpected;
    };
    // The result is the agent's position plus the camera's offset from it, held per axis to the
    // extents (1, unclamped, 1). In the last row the offset is (-5, 2, 7), the clamp makes it (-1,
    // 2, 1), and adding the agent at (1, 0, 2) gives (0, 2, 3). The function is called directly,
    // so the camera-relative key need not be on.
    const Case cases[] = {
        {{3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {{0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}},
        {{0.5f, 0.0f, -0.5f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, -0.5f}},
        {{-4.0f, 2.0f, 9.0f}, {1.0f, 0.0f, 2.0f}, {0.0f, 2.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emitter->CameraRelativePosition(c.mCamera, c.mAgent), c.mExpected);
    }
}

TEST_F(ParticleEmitterTest, MaximumCountIsBoundedWhateverTheKeysSay) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    struct Case {
        int mCount;
        int mCycles;
        float mScale;
        int32_t mExpected;
    };
    // The maximum is count times cycles times scale, rounded and held between 0 and kMaxParticles.
    // 5 x 3 gives 15, and 5 x -2 is raised to 0. 2^30 x 2^30 is 2^60, which does not fit in 32
    // bits, so the product must not be formed in an int; the 1e30 row does the same to the
    // conversion back from float.
    const Case cases[] = {
        {5, 1, 1.0f, 5},  {5, 3, 1.0f, 15},
        {3, 1, 0.5f, 2}, // 1.5 rounds half up
        {-4, 1, 1.0f, 0}, {1 << 30, 1 << 30, 1.0f, ParticleEmitter::kMaxParticles},
        {5, -2, 1.0f, 0}, {1000, 1, 1e30f, ParticleEmitter::kMaxParticles},
    };
    for (const Case& c : cases) {
        SetKey(mpAgent, kParticleCount, c.mCount);
        SetKey(mpAgent, kSweepCycles, c.mCycles);
        SetKey(mpAgent, kParticleCountScale, c.mScale);
        // The arguments are a detail level and a source count. Passing -1 means there is no source
        // count, so the count key is used.
        EXPECT_EQ(emitter->GetMaxParticles(2, -1), c.mExpected) << c.mCount << " x " << c.mCycles;
    }
    // The last row left a scale of 1e30, which would drive every later figure to the cap, so it
    // goes back to 1. The count key still holds 1000; the result 7 x 2 = 14 shows that the passed
    // count takes its place while the cycles still multiply.
    SetKey(mpAgent, kParticleCountScale, 1.0f);
    SetKey(mpAgent, kSweepCycles, 2);
    EXPECT_EQ(emitter->GetMaxParticles(0, 7), 14) << "a source count replaces the key's count";
    // A level whose key scales both figures by 0 allows none.
    emitter->GetShared()->mLODKeys[1].mCountScale = 0.0f;
    // The level's two factors are set to 0 directly in the block. The result has to be 0 with a
    // source count and without one, so the scales apply whichever count is in use.
    emitter->GetShared()->mLODKeys[1].mStrideScale = 0.0f;
    EXPECT_EQ(emitter->GetMaxParticles(1, 7), 0);
    EXPECT_EQ(emitter->GetMaxParticles(1, -1), 0);
    EXPECT_EQ(emitter->GetMaxParticles(0, 7), 14) << "other levels keep theirs";
}

TEST_F(ParticleEmitterTest, RateSpawnsOnePerTenthOfASecondAndTheCounterResets) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 5.0f}, {kLifeMax, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    std::vector<int32_t> perFrame;
    for (int frame = 0; frame < 10; ++frame) {
        // A rate of 10 owes exactly one particle in 0.1 s. TakeSpawnCounter returns what was
        // spawned since the previous read and sets the counter to 0, so calling it each frame
        // gives per-frame numbers; without the reset the list would climb 1, 2, 3.
        emitter->Advance(0.1f);
        perFrame.push_back(emitter->TakeSpawnCounter());
    }
    EXPECT_EQ(perFrame, std::vector<int32_t>(10, 1));
    EXPECT_EQ(emitter->TakeSpawnCounter(), 0) << "an immediate second read gives 0";
    EXPECT_EQ(emitter->GetParticleCount(), 10);
    ASSERT_NE(emitter->GetBucket(), nullptr);
    // The emitter's own count and the bucket's agree, as no other emitter uses this bucket and a
    // life of 5 s outlasts the one second run. The room asked for is 10 x 5 = 50, the number alive
    // once spawning and dying balance.
    EXPECT_EQ(emitter->GetBucket()->GetParticleCount(), 10);
    EXPECT_EQ(emitter->GetBucket()->mRequestedCount, 50) << "rate x life is reserved";

    // Half a tenth owes half a particle, carried to the next frame.
    const float carried = emitter->GetShared()->mSpawnAccumulator;
    // The carry is the unspawned fraction and may start anywhere below 1. The bound of 0.99 rules
    // out a frame that failed to spawn a particle it had as good as earned.
    EXPECT_LT(carried, 0.99f);
    const float owedAfterHalf = carried + 0.5f;
    emitter->Advance(0.05f);
    // The expected carry depends on where it stood. From 0.2 it goes to 0.7 and nothing spawns;
    // from 0.7 it reaches 1.2, one particle spawns and 0.2 is left. The same condition picks the
    // expected counter on the next check.
    EXPECT_NEAR(emitter->GetShared()->mSpawnAccumulator,
                owedAfterHalf >= 1.0f ? owedAfterHalf - 1.0f : owedAfterHalf, 1e-4f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), owedAfterHalf >= 1.0f ? 1 : 0);
}

TEST_F(ParticleEmitterTest, SteadySpawningTakesNoHeapAfterTheFirstFrame) {
    // 1,000 a frame at 30 frames a second; each frame's particles leave the bucket again, as
    // dying ones would, so the bucket's store keeps the room the first frame gave it. The
    // records are built in the thread's scratch area, which engine threads have from start-up.
    test::ScratchAreaForTest scratch;
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 30000.0f}, {kLifeMin, 1.0f}, {kLifeMax, 1.0f}});
    ASSERT_NE(emitter, nullptr);
    // One simulated frame: advance, note how many spawned, then take this emitter's particles out
    // of the bucket again. The bucket itself stays, and with it the storage that the following
    // frames reuse.
    auto frame = [emitter]() {
        emitter->Advance(1.0f / 30.0f);
        const int32_t spawned = emitter->TakeSpawnCounter();
        if (ParticleBucket* bucket = emitter->GetBucket()) {
            bucket->RemoveEmitterParticles(emitter->GetShared());
        }
        return spawned;
    };
    // The first frame runs before measuring starts, since it makes the bucket and its storage and
    // may use the heap. The bound is 900 rather than 1000 so that rounding of the step or a
    // carried fraction does not matter.
    EXPECT_GT(frame(), 900);
    EngineHeap::BeginPeakMeasure();
    int32_t spawned = 0;
    for (int i = 0; i < 10; ++i) {
        spawned += frame();
    }
    // The figure is read before EndPeakMeasure closes the measurement.
    const int64_t allocations = EngineHeap::GetMeasuredAllocations();
    EngineHeap::EndPeakMeasure();
    // Without this check a frame that spawned nothing would pass the zero-allocation test for the
    // wrong reason.
    EXPECT_GT(spawned, 9000);
    EXPECT_EQ(allocations, 0);
}

TEST_F(ParticleEmitterTest, StillEmittersTakeNoHeapInTheManagersFrameAfterTheFirst) {
    // Emitters that are enabled, loaded and spawn nothing: the manager's frame brings each
    // one's block up to date (transform, clock, volume) and must do it without the heap.
    std::vector<std::pair<std::string, int32_t>> agents;
    // The names are built here, before measuring begins, so the strings and the vector do not
    // count as allocations of the frame.
    for (int i = 0; i < 20; ++i) {
        agents.emplace_back("fx" + std::to_string(i), AgentModuleRegistry::eSlot_ParticleEmitter);
    }
    Scene* scene = MakeSceneWith("still.scene", agents);
    const Handle<PropertySet> material(CacheLoaded("still_material.prop", new PropertySet()));
    const Handle<ParticleProperties> properties(CacheLoaded("still.particle", new ParticleProperties()));
    std::vector<ParticleEmitter*> emitters;
    for (const auto& [name, slot] : agents) {
        Agent* agent = Find(name, scene);
        ParticleEmitter* emitter = ParticleEmitter::Of(agent);
        ASSERT_NE(emitter, nullptr) << name;
        // A rate of 0 means that no particles are owed. What remains of the frame is the upkeep of
        // the block, which is the part this test measures.
        SetKey(agent, kSpawnRate, 0.0f);
        // The handles are put straight into the description so that the emitter counts as loaded.
        // Without both of them the manager would skip it, and the measured frames would do no work
        // at all.
        emitter->mBucketDesc.mhMaterial = material;
        emitter->mBucketDesc.mhProperties = properties;
        ASSERT_TRUE(emitter->HasResources()) << name;
        emitters.push_back(emitter);
    }
    ParticleManager* manager = scene->FindParticleManager();
    ASSERT_NE(manager, nullptr);
    // One frame runs unmeasured, as first-time set-up may use the heap. The clock is read after
    // it, so that the later comparison shows that the measured frames really updated the last
    // emitter.
    manager->Update(1.0f / 30.0f);
    const float clock = emitters.back()->GetShared()->mClock;
    EngineHeap::BeginPeakMeasure();
    for (int i = 0; i < 10; ++i) {
        manager->Update(1.0f / 30.0f);
    }
    const int64_t allocations = EngineHeap::GetMeasuredAllocations();
    EngineHeap::EndPeakMeasure();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(emitters.back()->GetShared()->mClock, clock) << "the frames did update the emitters";
    EXPECT_EQ(manager->GetLiveParticles(), 0);
}

// A plain function stands in for the game's frame counter, because it is installed by address and
// removed with a null pointer. Returning the same recognisable number on each call lets the test
// match the stamp exactly.
int32_t ResourceStampFrame() {
    return 42;
}

TEST_F(ParticleEmitterTest, TheManagersFrameUpdatesLoadedEmittersOnlyAndStampsTheirResources) {
    // The manager's frame checks each emitter's material (else sprite) and properties itself,
    // with the game frame read once: a loaded resource is stamped with that frame, as every
    // use of a handle stamps it (the cache lets go of what no frame used).
    const Handle<PropertySet> material(CacheLoaded("stamp_material.prop", new PropertySet()));
    const Handle<ParticleProperties> properties(CacheLoaded("stamp.particle", new ParticleProperties()));
    struct Case {
        const char* mName;
        bool mMaterial;
        bool mProperties;
        bool mUpdated;
    };
    // The four rows cover each combination of the two resources. mUpdated is true just where both
    // are present: one of them alone is not enough for the manager to update the emitter.
    const Case cases[] = {
        {"both", true, true, true},
        {"material_only", true, false, false},
        {"properties_only", false, true, false},
        {"neither", false, false, false},
    };
    std::vector<std::pair<std::string, int32_t>> agents;
    for (const Case& c : cases) {
        agents.emplace_back(c.mName, AgentModuleRegistry::eSlot_ParticleEmitter);
    }
    Scene* scene = MakeSceneWith("stamp.scene", agents);
    std::vector<float> clocks;
    for (const Case& c : cases) {
        ParticleEmitter* emitter = ParticleEmitter::Of(Find(c.mName, scene));
        ASSERT_NE(emitter, nullptr) << c.mName;
        if (c.mMaterial) {
            emitter->mBucketDesc.mhMaterial = material;
        }
        if (c.mProperties) {
            emitter->mBucketDesc.mhProperties = properties;
        }
        // The clock is recorded before the manager's frame. Comparing it afterwards is how the
        // test tells whether an emitter was updated, as the frame reports nothing itself.
        clocks.push_back(emitter->GetShared()->mClock);
    }
    // The query is a global setting, so it is installed for this one Update and removed right
    // after it. An ASSERT placed between the two calls could return early and leave it installed
    // for the tests that follow.
    HandleObjectInfo::SetGameFrameQuery(&ResourceStampFrame);
    scene->FindParticleManager()->Update(0.5f);
    HandleObjectInfo::SetGameFrameQuery(nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ParticleEmitter* emitter = ParticleEmitter::Of(Find(cases[i].mName, scene));
        EXPECT_EQ(emitter->GetShared()->mClock != clocks[i], cases[i].mUpdated)
            << cases[i].mName << ": the update advances the clock";
    }
    // The test assigns handles but asks for no other use of them during the frame, so the stamp of
    // 42 comes from the manager's own resource check. Skipping the stamp there would let the cache
    // unload resources that are in use.
    EXPECT_EQ(material.GetHandleObjectInfo()->GetLastUsedFrame(), 42);
    EXPECT_EQ(properties.GetHandleObjectInfo()->GetLastUsedFrame(), 42);
}

TEST_F(ParticleEmitterTest, BurstOfZeroSpawnsTheWholeCountAtOnceThenEnds) {
    // A spawn rate of -1 hands control to the particle count, and a burst duration of 0 puts all
    // of it in a single frame. The frame length of 0.1 s therefore plays no part in the 6.
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRate, -1.0f}, {kBurstDuration, 0.0f}, {kLifeMin, 2.0f}, {kLifeMax, 2.0f}},
                    {{kParticleCount, 6}});
    ASSERT_NE(emitter, nullptr);
    emitter->Advance(0.1f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 6);
    for (int frame = 0; frame < 5; ++frame) {
        emitter->Advance(0.1f);
    }
    // The counter adds up over frames until it is read, so this one read covers the five frames
    // since the burst. Anything above 0 would mean that the burst started again.
    EXPECT_EQ(emitter->TakeSpawnCounter(), 0);
}

TEST_F(ParticleEmitterTest, SpawnPerDistanceOwesTheSquaredDistance) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 1.0f},
                                            {kLifeMin, 100.0f},
                                            {kLifeMax, 100.0f},
                                            {ParticleEmitterKeys::kSpawnPerDistance, 1.0f}});
    ASSERT_NE(emitter, nullptr);
    // The first update has no earlier position to measure from, so it records one and owes
    // nothing. The move that follows is measured from there.
    emitter->Advance(0.1f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 0);
    Place(mpAgent, Vector3(2.0f, 0.0f, 0.0f));
    emitter->Advance(0.1f);
    // The agent moved 2 units with a spawn distance of 1: 2 squared over 1 is 4. A linear rule
    // would give 2.
    EXPECT_EQ(emitter->TakeSpawnCounter(), 4);
}

// A teleport with spawn-per-distance owes d^2 / D particles at once. At most 2^20 are spawned
// in one frame; the rest is dropped, so the next still frame owes nothing.
TEST_F(ParticleEmitterTest, ATeleportSpawnsAtMostTwoToTheTwentiethAndCarriesNothing) {
    test::ScratchAreaForTest scratch;
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 1.0f},
                                            {kLifeMin, 100.0f},
                                            {kLifeMax, 100.0f},
                                            {ParticleEmitterKeys::kSpawnPerDistance, 1.0f}});
    ASSERT_NE(emitter, nullptr);
    // This test calls Update rather than Advance, so the material and properties are filled in
    // first and the check below confirms that the emitter counts as loaded.
    emitter->mBucketDesc.mhMaterial =
        Handle<PropertySet>(CacheLoaded("teleport_material.prop", new PropertySet()));
    emitter->mBucketDesc.mhProperties =
        Handle<ParticleProperties>(CacheLoaded("teleport.particle", new ParticleProperties()));
    ASSERT_TRUE(emitter->HasResources());
    // This first update fixes the starting position. Without it the first teleport would have
    // nothing to be measured from and would owe no particles.
    emitter->Update(0.1f);
    ASSERT_EQ(emitter->TakeSpawnCounter(), 0);
    struct Case {
        float mTo;        // x of the teleport, from where the last case left the emitter
        int32_t mSpawned; // in the teleport's frame
    };
    // Each target is measured from the one before, so the steps are 1024, 2048 and 1 and the rows
    // must stay in this order. In the second row 2^22 are owed and 2^20 spawned; the other
    // 3,145,728 are dropped, and the third row shows that none of them turn up later.
    const Case cases[] = {
        {1024.0f, 1 << 20},            // 1024^2 owed: exactly the cap
        {1024.0f + 2048.0f, 1 << 20},  // 2048^2 = 4 x 2^20 owed: capped
        {1024.0f + 2048.0f + 1.0f, 1}, // after a capped frame, a step of 1 owes 1
    };
    for (const Case& c : cases) {
        // The particles live 100 s, so a million from one row would still be there in the next.
        // Clearing them leaves each row with an empty emitter.
        emitter->ClearParticles();
        Place(mpAgent, Vector3(c.mTo, 0.0f, 0.0f));
        emitter->Update(0.1f);
        EXPECT_EQ(emitter->TakeSpawnCounter(), c.mSpawned) << "to " << c.mTo;
        // Whatever is left over must be a fraction of one particle. This catches a carried debt
        // directly, and the still frame after it shows the same through the spawn counter.
        EXPECT_LT(emitter->GetShared()->mSpawnAccumulator, 1.0f) << "to " << c.mTo;
        emitter->Update(0.1f);
        EXPECT_EQ(emitter->TakeSpawnCounter(), 0) << "standing still after the move to " << c.mTo;
    }
}

TEST_F(ParticleEmitterTest, PrewarmSpawnsOneLifeOfParticlesOnTheFirstUpdateAfterAStart) {
    // 10 a second living 2 s; a first frame of 0.15 s. With prewarm it runs 2.15 s: 21.5
    // owed, one every 0.1 s; the first would be 2.05 s old, past its life, and is skipped.
    struct Case {
        bool mPrewarm;
        std::vector<int32_t> mPerFrame; // first frame, a second one, then after a stop and start
    };
    // Without prewarm 0.15 s owes 1.5: one spawns and 0.5 is carried, so the second frame also
    // owes 1.5 and spawns one. After the restart the result is 1 again and not 2, so the carry
    // does not survive a stop and start. With prewarm 21 are due, one is past its life and 20
    // remain; the second frame is an ordinary one, since prewarming belongs to the start.
    const Case cases[] = {{false, {1, 1, 1}}, {true, {20, 1, 20}}};
    // Each row gets an emitter of its own, because prewarming depends on whether the emitter has
    // spawned before.
    ASSERT_NE(MakeEmitter({}, {}, {{"fx2", AgentModuleRegistry::eSlot_ParticleEmitter}}), nullptr);
    const char* names[] = {"fx", "fx2"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Agent* agent = Find(names[i], mpScene);
        ParticleEmitter* emitter = ParticleEmitter::Of(agent);
        ASSERT_NE(emitter, nullptr);
        SetKey(agent, kSpawnRate, 10.0f);
        SetKey(agent, kLifeMin, 2.0f);
        SetKey(agent, kLifeMax, 2.0f);
        SetKey(agent, kPrewarm, c.mPrewarm);
        std::vector<int32_t> perFrame;
        emitter->Advance(0.15f);
        perFrame.push_back(emitter->TakeSpawnCounter());
        float oldest = 0.0f;
        // The greatest age in the bucket tells how far back spawning reached: 2.15 - 0.2 = 1.95 s
        // with prewarm, the first particle that is still alive, and 0.15 - 0.1 = 0.05 s without.
        for (const ParticleEntryHead& record :
             particle_bucket_test_support::EntryView(emitter->GetBucket())) {
            oldest = std::max(oldest, record.mAge);
        }
        emitter->Advance(0.1f);
        perFrame.push_back(emitter->TakeSpawnCounter());
        // A frame switched off forgets the first spawn; the next start prewarms again.
        SetKey(agent, kEnabled, false);
        emitter->Advance(0.1f);
        emitter->TakeSpawnCounter();
        emitter->ClearParticles();
        SetKey(agent, kEnabled, true);
        emitter->Advance(0.15f);
        perFrame.push_back(emitter->TakeSpawnCounter());
        EXPECT_EQ(perFrame, c.mPerFrame) << "prewarm " << c.mPrewarm;
        if (c.mPrewarm) {
            EXPECT_NEAR(oldest, 1.95f, 1e-3f) << "the oldest has lived all but 0.05 s of its life";
        } else {
            EXPECT_NEAR(oldest, 0.05f, 1e-3f);
        }
    }
}

TEST_F(ParticleEmitterTest, SpawnIndexStopsABurstAtTheCountAndWrapsWhenContinuous) {
    // A burst of 1 s with count 5 and life 10 s owes 5 a second: 3.75 in the first 0.75 s
    // frame, 4.5 with the carry in the second, of which only indices 3 and 4 remain (the next
    // update clamps the index to 4 and ends the burst). Continuous emitters with count 4 count
    // round: by rate (10 a second, 2.5 owed a frame), or by count (4 over a 1 s life).
    struct Case {
        const char* mName;
        float mRate;
        float mBurst;
        int mCount;
        float mLife;
        float mDt;
        std::vector<int32_t> mPerFrame;
        std::vector<int32_t> mIndexAfter;
    };
    // miSpawnIndex is the index the next particle gets. By rate with count 4 the spawns are 2, 3
    // and 2 (2.5, then 3.0 with the carry, then 2.5), so the index runs 2, then 5 which wraps to
    // 1, then 3. By count it runs 2, then 4 which wraps to 0, then 2. The burst does not wrap: it
    // stops at 5, one past its last index.
    const Case cases[] = {
        {"burst by count", -1.0f, 1.0f, 5, 10.0f, 0.75f, {3, 2, 0}, {3, 5, 4}},
        {"continuous by rate", 10.0f, -1.0f, 4, 10.0f, 0.25f, {2, 3, 2}, {2, 1, 3}},
        {"continuous by count", -1.0f, -1.0f, 4, 1.0f, 0.5f, {2, 2, 2}, {2, 0, 2}},
    };
    ASSERT_NE(MakeEmitter({}, {},
                          {{"fx2", AgentModuleRegistry::eSlot_ParticleEmitter},
                           {"fx3", AgentModuleRegistry::eSlot_ParticleEmitter}}),
              nullptr);
    const char* names[] = {"fx", "fx2", "fx3"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Agent* agent = Find(names[i], mpScene);
        ParticleEmitter* emitter = ParticleEmitter::Of(agent);
        ASSERT_NE(emitter, nullptr);
        SetKey(agent, kSpawnRate, c.mRate);
        SetKey(agent, kBurstDuration, c.mBurst);
        // Both life limits get the same value, so the life is not random. This matters in the last
        // row, where the rate is the count divided by the life: 4 over 1 s.
        SetKey(agent, kLifeMin, c.mLife);
        SetKey(agent, kLifeMax, c.mLife);
        SetKey(agent, kParticleCount, c.mCount);
        std::vector<int32_t> perFrame;
        std::vector<int32_t> indexAfter;
        for (size_t frame = 0; frame < c.mPerFrame.size(); ++frame) {
            emitter->Advance(c.mDt);
            perFrame.push_back(emitter->TakeSpawnCounter());
            indexAfter.push_back(emitter->miSpawnIndex);
        }
        EXPECT_EQ(perFrame, c.mPerFrame) << c.mName;
        EXPECT_EQ(indexAfter, c.mIndexAfter) << c.mName;
    }
}

TEST_F(ParticleEmitterTest, AFixedSeedRepeatsTheSpawnSequence) {
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRate, 30.0f}, {kLifeMin, 1.0f}, {kLifeMax, 3.0f}}, {{kRandomSeed, 7}});
    ASSERT_NE(emitter, nullptr);
    SetKey(mpAgent, kSpawnVolumeSize, Vector3(1.0f, 2.0f, 3.0f));
    // Reset has to bring back the whole start state: no particles, no carry and the generator at
    // its seed. Anything left from the first run would change the second list. Position and
    // lifetime are kept for each record, four floats a particle.
    auto run = [&]() {
        std::vector<float> values;
        emitter->Reset();
        for (int frame = 0; frame < 5; ++frame) {
            emitter->Advance(1.0f / 30.0f);
        }
        const particle_bucket_test_support::EntryView records(emitter->GetBucket());
        for (const ParticleEntryHead& record : records) {
            values.insert(values.end(),
                          {record.mPosition.x, record.mPosition.y, record.mPosition.z, record.mLifetime});
        }
        return values;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    // Five frames at 30 a second owe about five particles, or 20 floats. The bound of 16 allows
    // for one lost to rounding and still keeps two empty lists from passing as equal.
    EXPECT_GE(first.size(), 16u);
    EXPECT_EQ(first, second);
}

TEST_F(ParticleEmitterTest, DisablingWithKillOnDisableRemovesTheParticles) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 5.0f}, {kLifeMax, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        emitter->Advance(0.1f);
    }
    // Three frames of 0.1 s at 10 a second give three particles, and none has come near its life
    // of 5 s.
    EXPECT_EQ(emitter->GetParticleCount(), 3);
    SetKey(mpAgent, kEnabled, false);
    EXPECT_FALSE(emitter->IsActive());
    EXPECT_EQ(emitter->GetParticleCount(), 3) << "without the key they live on";
    emitter->Advance(0.1f);
    // The counter was not read during the three frames, so it holds their total. The frame run
    // while disabled adds nothing to it.
    EXPECT_EQ(emitter->TakeSpawnCounter(), 3);

    SetKey(mpAgent, kKillOnDisable, true);
    // The emitter is already off, so it is enabled first to make the next write a real change.
    // Particles are killed at the moment of disabling, with no update needed in between.
    SetKey(mpAgent, kEnabled, true);
    SetKey(mpAgent, kEnabled, false);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    // The bucket outlives its particles: the emitter still holds it, and it is just empty.
    EXPECT_EQ(emitter->GetBucket()->GetParticleCount(), 0);
}

// The emitter's and the manager's invariants hold through attaching, key changes that take and
// drop block references, frames that make a bucket, and detaching; a broken one is caught.
TEST_F(ParticleEmitterTest, ValidateHoldsThroughTheLifeOfAnEmitterAndCatchesABrokenOne) {
    // In the threadsafe style GoogleTest starts the test program again for each death check and
    // runs this test from the top in the new process up to the failing statement. Everything
    // before an EXPECT_DEATH must therefore be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 5.0f}, {kLifeMax, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    ParticleManager* manager = emitter->GetManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(emitter->IsAttached());
    manager->Validate();
    // Turning local space on and off takes and gives back references to the shared block in the
    // bucket description. Validating after both steps shows that the flags and the references
    // agree each time; the extra value key in between changes another part of the same
    // description.
    SetKey(mpAgent, kLocalSpace, true);
    emitter->Validate();
    SetKey(mpAgent, ParticleEmitterKeys::kExtraValue2Min, 1.0f);
    SetKey(mpAgent, kLocalSpace, false);
    emitter->Validate();
    for (int frame = 0; frame < 3; ++frame) {
        emitter->Advance(0.1f);
        manager->Validate();
    }
    ASSERT_NE(emitter->GetBucket(), nullptr);

    // An exclusive description that lost its block reference, and a block naming another
    // emitter, are states no setter leaves.
    SetKey(mpAgent, kLocalSpace, true);
    // A second reference is kept while the one in the description is cleared, so the block cannot
    // lose this reference for good and the state can be put back. The damage is done in the parent
    // process as well as in the child, so both fields have to be repaired before the test goes on.
    Ptr<ParticleSharedParams> reference = emitter->mBucketDesc.mpExclusive;
    emitter->mBucketDesc.mpExclusive = nullptr;
    EXPECT_DEATH(emitter->Validate(), "exclusive block reference");
    emitter->mBucketDesc.mpExclusive = reference;
    emitter->GetShared()->mpEmitter = nullptr;
    // The expected text names the rule that was broken. EXPECT_DEATH matches it against the error
    // output, so a crash for some other reason would not pass.
    EXPECT_DEATH(manager->Validate(), "the block names its emitter");
    emitter->GetShared()->mpEmitter = emitter;
    // A clean run here confirms that both repairs worked, so the checks after Detach start from a
    // valid state.
    manager->Validate();

    // Detached, it holds no block, bucket or list place; an update and the block-free queries
    // do nothing.
    emitter->Detach();
    // From here on the emitter has no shared block, and the test reads nothing through GetShared.
    // The calls below have to cope with that on their own: counts come back as 0 and SetEnabled
    // refuses with false.
    EXPECT_FALSE(emitter->IsAttached());
    emitter->Validate();
    emitter->Advance(0.1f, 0, nullptr);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    EXPECT_EQ(emitter->GetMaxParticles(0, -1), 0);
    EXPECT_FALSE(emitter->SetEnabled(true));
    // The manager has to be consistent as well after one of its emitters has left its list.
    manager->Validate();
}

// Every input of the enable state on one emitter: "Enabled", the trigger value, the gate of the
// Enable connection, the agent's visibility under each trigger mode, and killing on disable
// with and without a driving parent. Each row starts from an enabled emitter with three live
// particles and the None mode; "restarted" means the sequence started afresh (new clock).
TEST_F(ParticleEmitterTest, EnableInputsStartAndStopTheEmitter) {
    static const Symbol kEnableTime = ParticleEmitterKeys::kEnableTime;
    static const Symbol kTriggerEnable = ParticleEmitterKeys::kTriggerEnable;
    static const Symbol kVisibilityGatesDraw = ParticleEmitterKeys::kHideWhenInvisible;
    static const Symbol kVisible("Runtime: Visible");
    // These are the raw values of the trigger mode: 1 ignores visibility, 2 runs while the agent
    // is visible and 3 runs while it is hidden.
    constexpr int kNone = 1, kAgentVis = 2, kAgentVisInvert = 3;
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 50.0f}, {kLifeMax, 50.0f}});
    ASSERT_NE(emitter, nullptr);
    // The Enable connection follows key control 1: above 0 opens the gate.
    ParticlePropConnect gateConnect;
    // The connection maps key control 0..1 onto -1..1. A control of 1 gives 1, which is above 0
    // and opens the gate; a control of 0 gives -1 and closes it.
    gateConnect.mModType = 28;
    gateConnect.mModMin = -1.0f;
    gateConnect.mModMax = 1.0f;
    gateConnect.mDriveType = 5;
    gateConnect.mDriveMin = 0.0f;
    gateConnect.mDriveMax = 1.0f;
    DCArray<ParticlePropConnect> gateList;
    gateList.Push(gateConnect);
    SetKey(mpAgent, kPropConnectsA, gateList);
    // The control is written to the field and the connections are applied by hand, so the gate
    // moves without an update. An update would advance the clock and spawn particles, and the rows
    // below use both as evidence.
    auto setGate = [emitter](bool open) {
        emitter->mKeyControl01 = open ? 1.0f : 0.0f;
        emitter->ApplyPropConnects();
    };
    auto mode = [this](int value) {
        EnumEmitterTriggerEnable m;
        m.mVal = value;
        SetKey(mpAgent, kTriggerEnable, m);
    };
    auto visible = [this](bool v) { SetKey(mpAgent, kVisible, v); };
    auto key = [this](const Symbol& k, auto v) { SetKey(mpAgent, k, v); };

    // mBefore brings the emitter from the common start to the state under test and mAct is the
    // single change being judged. The last four fields are what has to hold straight after mAct,
    // with no frame in between.
    struct Case {
        const char* mName;
        std::function<void()> mBefore;
        std::function<void()> mAct;
        bool mActive;
        bool mRestarted;
        int32_t mParticles;
        bool mDrawFlag;
    };
    // Enabled and the trigger value are alternatives: the emitter wants to run when either is on,
    // so trigger 0 stops it just when Enabled is off as well. The gate comes on top and suspends
    // it without ending the sequence, which is why reopening is no restart. mDrawFlag is false in
    // the rows that end hidden, except where the gating key is off.
    const Case cases[] = {
        {"trigger 0.5 starts a disabled emitter", [&] { key(kEnabled, false); },
         [&] { key(kEnableTime, 0.5f); }, true, true, 3, true},
        {"trigger 0 stops it when Enabled is off",
         [&] {
             key(kEnableTime, 0.5f);
             key(kEnabled, false);
         },
         [&] { key(kEnableTime, 0.0f); }, false, false, 3, true},
        {"trigger 0 keeps it while Enabled is on", [&] { key(kEnableTime, 0.5f); },
         [&] { key(kEnableTime, 0.0f); }, true, false, 3, true},
        {"Enabled with the gate closed stays inactive",
         [&] {
             key(kEnabled, false);
             setGate(false);
         },
         [&] { key(kEnabled, true); }, false, false, 3, true},
        {"opening the gate then runs on without a restart",
         [&] {
             setGate(false);
             key(kEnabled, false);
             key(kEnabled, true);
         },
         [&] { setGate(true); }, true, false, 3, true},
        {"closing the gate with kill on disable removes the particles", [&] { key(kKillOnDisable, true); },
         [&] { setGate(false); }, false, false, 0, true},
        {"AgentVis: hiding stops", [&] { mode(kAgentVis); }, [&] { visible(false); }, false, false, 3, false},
        {"AgentVis: showing starts again",
         [&] {
             mode(kAgentVis);
             visible(false);
         },
         [&] { visible(true); }, true, true, 3, true},
        {"AgentVisInvert: hiding starts", [&] { mode(kAgentVisInvert); }, [&] { visible(false); }, true, true,
         3, false},
        {"None: hiding only clears the draw flag", [] {}, [&] { visible(false); }, true, false, 3, false},
        {"None: the draw flag stays up when visibility does not gate it",
         [&] { key(kVisibilityGatesDraw, false); }, [&] { visible(false); }, true, false, 3, true},
        {"switching AgentVis to None re-reads Enabled",
         [&] {
             mode(kAgentVis);
             visible(false);
         },
         [&] { mode(kNone); }, true, true, 3, false},
        {"disabling with kill on disable", [&] { key(kKillOnDisable, true); }, [&] { key(kEnabled, false); },
         false, false, 0, true},
        {"disabling with kill on disable while driven keeps them",
         [&] {
             key(kKillOnDisable, true);
             emitter->mbDriven = true;
         },
         [&] { key(kEnabled, false); }, false, false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // A known start: enabled, gate open, None mode, visible, no trigger, no kill.
        emitter->mbDriven = false;
        // The mode goes back to None before visibility is touched, so that showing the agent
        // cannot start or stop the emitter. Killing on disable is likewise switched off before
        // Enabled goes down.
        mode(kNone);
        visible(true);
        key(kVisibilityGatesDraw, true);
        key(kKillOnDisable, false);
        key(kEnableTime, 0.0f);
        setGate(true);
        // Off and then on gives a true start whatever the previous row left behind. A single write
        // of true would change nothing if the key were already on.
        key(kEnabled, false);
        key(kEnabled, true);
        // Rows that keep their particles would add them to the next row's count. Removing them
        // here makes three frames of one particle each give exactly three.
        if (ParticleBucket* bucket = emitter->GetBucket()) {
            bucket->RemoveEmitterParticles(emitter->GetShared());
        }
        for (int frame = 0; frame < 3; ++frame) {
            emitter->Advance(0.1f);
        }
        ASSERT_EQ(emitter->GetParticleCount(), 3);
        c.mBefore();
        ASSERT_EQ(emitter->GetParticleCount(), 3) << "the set-up kills nothing";
        // -1 is a marker that a running clock does not hold. No frame runs between here and the
        // checks, so a different value afterwards can come just from a start, which sets the clock
        // anew.
        emitter->GetShared()->mClock = -1.0f;
        c.mAct();
        EXPECT_EQ(emitter->IsActive(), c.mActive);
        EXPECT_EQ(emitter->GetShared()->mClock != -1.0f, c.mRestarted);
        EXPECT_EQ(emitter->GetParticleCount(), c.mParticles);
        EXPECT_EQ(emitter->GetShared()->mbDrawFlag, c.mDrawFlag);
    }
}

TEST_F(ParticleEmitterTest, AFixedSeedInTheSetHoldsFromTheStartAtAttachment) {
    // The seed and start-phase keys follow "Enabled" in the set: the start at attachment must
    // still use them, so two agents made from the same set spawn the same particles.
    PropertySet* base = ModuleSet(AgentModuleRegistry::eSlot_BaseParticleEmitter);
    base->SetKeyValue(kRandomSeed, 7);
    base->SetKeyValue(kSpawnRate, 30.0f);
    base->SetKeyValue(kSpawnVolumeSize, Vector3(1.0f, 2.0f, 3.0f));
    Scene* scene = MakeSceneWith("fx.scene", {{"a", AgentModuleRegistry::eSlot_ParticleEmitter},
                                              {"b", AgentModuleRegistry::eSlot_ParticleEmitter}});
    std::vector<float> values[2];
    int which = 0;
    for (const char* name : {"a", "b"}) {
        ParticleEmitter* emitter = ParticleEmitter::Of(Find(name, scene));
        ASSERT_NE(emitter, nullptr);
        // The carry has to be exactly 0 at the start. A random fraction here would shift the
        // moment of every spawn and with it the values compared below.
        EXPECT_EQ(emitter->GetShared()->mSpawnAccumulator, 0.0f) << "no random start phase";
        for (int frame = 0; frame < 4; ++frame) {
            emitter->Advance(1.0f / 30.0f);
        }
        ASSERT_NE(emitter->GetBucket(), nullptr);
        for (const ParticleEntryHead& record :
             particle_bucket_test_support::EntryView(emitter->GetBucket())) {
            // The two emitters have equal descriptions and can share one bucket, so its records
            // are filtered by the block they belong to. Without the filter the second list would
            // also pick up the first emitter's particles.
            if (record.mpParams.Get() == emitter->GetShared()) {
                values[which].insert(values[which].end(),
                                     {record.mPosition.x, record.mPosition.y, record.mLifetime});
            }
        }
        ++which;
    }
    // Four frames of 1/30 s at 30 a second give four particles, with three floats kept from each.
    // Checking the size first keeps two empty lists from passing as equal.
    EXPECT_EQ(values[0].size(), 12u);
    EXPECT_EQ(values[0], values[1]);
}

TEST_F(ParticleEmitterTest, SpawnAnglesGiveTheConeAndItsDirections) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    struct ConeCase {
        Vector2 mAngle;
        float mCos;
        float mRatioX;
        float mRatioY;
    };
    // The cosines are those of half the larger angle: 45, 30 and 15 degrees. The larger axis gets
    // ratio 1 and the other its share, 20 / 60 = 1/3. For (0, 0) both ratios have to be 0, as the
    // division would otherwise be 0 by 0.
    const ConeCase cases[] = {
        {{90.0f, 45.0f}, std::cos(0.78539816f), 1.0f, 0.5f},
        {{20.0f, 60.0f}, std::cos(0.52359878f), 1.0f / 3.0f, 1.0f},
        {{30.0f, 30.0f}, std::cos(0.26179939f), 1.0f, 1.0f}, // equal: x counts as the larger
        {{0.0f, 0.0f}, 1.0f, 0.0f, 0.0f},
    };
    for (const ConeCase& c : cases) {
        SetKey(mpAgent, kSpawnAngle, c.mAngle);
        EXPECT_NEAR(emitter->mSpawnConeCos, c.mCos, 1e-6f) << c.mAngle.x << " " << c.mAngle.y;
        EXPECT_NEAR(emitter->mSpawnConeRatioX, c.mRatioX, 1e-6f);
        EXPECT_NEAR(emitter->mSpawnConeRatioY, c.mRatioY, 1e-6f);
    }

    // A closed cone gives +z at weight 0 and the shape's direction at weight 1.
    EXPECT_NEAR(emitter->ConeDirection(Vector3(2.0f, 0.0f, 0.0f)).z, 1.0f, 1e-6f);
    SetKey(mpAgent, kSpawnDirectionWeight, 1.0f);
    const Vector3 shape = emitter->ConeDirection(Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_NEAR(shape.x, 1.0f, 1e-6f);
    EXPECT_NEAR(shape.z, 0.0f, 1e-6f);

    // (90, 45): unit directions within 45 degrees of +z, twice as wide in x as in y.
    SetKey(mpAgent, kSpawnDirectionWeight, 0.0f);
    SetKey(mpAgent, kSpawnAngle, Vector2(90.0f, 45.0f));
    float widestX = 0.0f;
    float widestY = 0.0f;
    // The directions are random draws, so the limits are checked on each one and the widths on the
    // extremes of many. Within 45 degrees of +z, x cannot go past sin 45 = 0.707. The loop has to
    // come close to that in x and stay clearly short of it in y.
    for (int i = 0; i < 2000; ++i) {
        const Vector3 d = emitter->ConeDirection(Vector3());
        EXPECT_NEAR(Vector3::Dot(d, d), 1.0f, 1e-4f);
        EXPECT_GE(d.z, std::cos(0.78539816f) - 1e-4f);
        widestX = std::max(widestX, std::fabs(d.x));
        widestY = std::max(widestY, std::fabs(d.y));
    }
    EXPECT_GT(widestX, 0.6f);
    EXPECT_LT(widestY, widestX - 0.1f) << "narrower across y";
}

TEST_F(ParticleEmitterTest, SpawnShapesPlacePointsInsideOrOnTheirVolume) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    // Extent and centre are written straight to the fields that SpawnPoint reads, and no update
    // runs in this test. Three different half sides and an offset centre show up a mixed-up axis
    // or a missing offset.
    emitter->mSpawnHalfExtent = Vector3(1.0f, 2.0f, 4.0f);
    emitter->mSpawnCentre = Vector3(10.0f, 0.0f, 0.0f);
    struct ShapeCase {
        int mShape;
        float mFill;
        bool mbSurface; // every point on the surface
    };
    // Shape 1 is the box and shape 2 the ellipsoid. A fill of 0 leaves just the surface and a fill
    // of 1 uses the whole volume.
    const ShapeCase cases[] = {{1, 0.0f, true}, {1, 1.0f, false}, {2, 0.0f, true}, {2, 1.0f, false}};
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.mShape << " fill " << c.mFill);
        EnumEmitterSpawnShape shape;
        shape.mVal = c.mShape;
        SetKey(mpAgent, kSpawnShape, shape);
        SetKey(mpAgent, kSpawnVolumeFill, c.mFill);
        int onSurface = 0;
        constexpr int kPoints = 500;
        for (int i = 0; i < kPoints; ++i) {
            Vector3 p;
            Vector3 d;
            ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
            // Back to the unit shape.
            const Vector3 u((p.x - 10.0f) / 1.0f, p.y / 2.0f, p.z / 4.0f);
            // Both measures are 1 on the surface and less inside: the largest coordinate for the
            // box, the distance from the centre for the sphere. One limit and one surface test can
            // therefore serve both shapes.
            const float measure = c.mShape == 1 ? std::max({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z)})
                                                : std::sqrt(Vector3::Dot(u, u));
            EXPECT_LE(measure, 1.0f + 1e-5f);
            onSurface += measure > 1.0f - 1e-5f ? 1 : 0;
        }
        if (c.mbSurface) {
            EXPECT_EQ(onSurface, kPoints);
        } else {
            // In a filled volume a point lies within the tiny surface margin just by chance. Half
            // is a generous limit that a random sequence will not reach unless the fill is
            // ignored.
            EXPECT_LT(onSurface, kPoints / 2);
        }
    }

    // Ordered sweep: without randomness successive indices step through the box in order.
    EnumEmitterSpawnShape box;
    box.mVal = 1;
    SetKey(mpAgent, kSpawnShape, box);
    // With randomness 0 on all axes the place depends on the spawn index alone. The count of 4
    // then sets the number of steps through the box.
    SetKey(mpAgent, kSpawnRandomness, Vector3());
    SetKey(mpAgent, kParticleCount, 4);
    emitter->mSpawnCentre = Vector3();
    emitter->mSpawnHalfExtent = Vector3(1.0f, 1.0f, 1.0f);
    std::vector<float> xs;
    for (int32_t index = 0; index < 4; ++index) {
        emitter->miSpawnIndex = index;
        Vector3 p;
        Vector3 d;
        ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
        xs.push_back(p.x);
    }
    // Index i of 4 sits at -1 + 2 x i / 4, so the far side at +1 is not reached and the next cycle
    // begins again at -1. The numbers are exact in binary, so the lists can be compared for
    // equality.
    EXPECT_EQ(xs, (std::vector<float>{-1.0f, -0.5f, 0.0f, 0.5f}));

    // A full taper on x narrows y and z from full at x = -1 to nothing at x = +1: index 3 of
    // the sweep is the point (0.5, 0.5, 0.5) of the unit box, where the factor is a quarter.
    SetKey(mpAgent, kSpawnTaper, Vector3(1.0f, 0.0f, 0.0f));
    emitter->miSpawnIndex = 3;
    Vector3 p;
    Vector3 d;
    ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
    // The factor falls in a straight line along x: (1 - 0.5) / 2 = 0.25. It scales y and z from
    // 0.5 to 0.125, while x itself keeps its place.
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.125f);
    EXPECT_FLOAT_EQ(p.z, 0.125f);

    // No particles allowed: nothing is placed.
    SetKey(mpAgent, kParticleCount, 0);
    // A count of 0 leaves no place in the sweep. The false result is the sign for callers to drop
    // the particle, and p and d are not read afterwards.
    EXPECT_FALSE(emitter->SpawnPoint(&p, &d));
}

TEST_F(ParticleEmitterTest, SpawnColoursComeFromThePaletteByColourType) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    auto colourType = [&](int value) {
        EnumEmitterColorType type;
        type.mVal = value;
        SetKey(mpAgent, kColorType, type);
    };
    // An empty palette is white whatever the type.
    for (int type = 1; type <= 6; ++type) {
        colourType(type);
        const Color c = emitter->SpawnColor(0.7f);
        // White with full alpha adds up to 4 over the channels, and no colour within 0..1 can
        // reach that sum otherwise.
        EXPECT_EQ(c.r + c.g + c.b + c.a, 4.0f) << type;
    }
    Set<Color> palette;
    palette.insert(Color(1.0f, 0.0f, 0.0f, 1.0f));
    palette.insert(Color(0.0f, 0.0f, 1.0f, 0.0f));
    SetKey(mpAgent, kColors, palette);
    ASSERT_EQ(emitter->mColors.GetSize(), 2);
    // The palette comes from a set, which orders the colours itself, so insertion order says
    // nothing about positions. The test reads both back from the emitter and expresses the
    // expected values in terms of them.
    const Color first = emitter->mColors[0];
    const Color second = emitter->mColors[1];
    emitter->mBurstLength = 2.0f;
    emitter->mBurstFraction = 0.25f;
    emitter->mKeyControl01 = 1.0f;
    struct ColourCase {
        int mType;
        float mT;
        float mShare; // of the second colour
    };
    // The share is how far the result lies from the first colour to the second. Type 5 uses the
    // value passed in, so 0.5 is halfway. Type 4 ignores the 0.9 and uses the burst fraction of
    // 0.25 set above, and type 6 ignores it too and uses key control 1, which is 1 and so gives
    // the second colour.
    const ColourCase cases[] = {
        {1, 0.5f, 0.0f},  // constant: the first
        {5, 0.5f, 0.5f},  // index lerp
        {5, 0.0f, 0.0f},  //
        {4, 0.9f, 0.25f}, // burst life: the burst's fraction, not t
        {6, 0.0f, 1.0f},  // key control
    };
    for (const ColourCase& c : cases) {
        colourType(c.mType);
        const Color got = emitter->SpawnColor(c.mT);
        EXPECT_NEAR(got.r, first.r + (second.r - first.r) * c.mShare, 1e-5f) << c.mType << " " << c.mT;
        EXPECT_NEAR(got.b, first.b + (second.b - first.b) * c.mShare, 1e-5f) << c.mType << " " << c.mT;
        EXPECT_NEAR(got.a, first.a + (second.a - first.a) * c.mShare, 1e-5f) << c.mType << " " << c.mT;
    }
    // The random types stay between the two and the discrete one picks one of them.
    for (int i = 0; i < 50; ++i) {
        colourType(2);
        const float r = emitter->SpawnColor(0.0f).r;
        // The two reds are 0 and 1, so a blend of them has to lie in that range. The discrete type
        // must return one of the two exactly, which a blend would practically not do.
        EXPECT_TRUE(r >= 0.0f && r <= 1.0f);
        colourType(3);
        const Color d = emitter->SpawnColor(0.0f);
        EXPECT_TRUE(d.r == first.r || d.r == second.r);
    }
}

TEST_F(ParticleEmitterTest, PropertyConnectionsDriveTheirParameters) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 1.0f}});
    ASSERT_NE(emitter, nullptr);
    auto connect = [](int mod, float modMin, float modMax, int drive, float driveMin, float driveMax,
                      bool invert) {
        ParticlePropConnect c;
        c.mModType = mod;
        c.mModMin = modMin;
        c.mModMax = modMax;
        c.mDriveType = drive;
        c.mDriveMin = driveMin;
        c.mDriveMax = driveMax;
        c.mInvert = invert;
        return c;
    };
    // Moves the agent at speed (units per second) for one update of 0.1 s.
    float x = 0.0f;
    // The position adds up from call to call, so the emitter sees a move of speed x 0.1 in a 0.1 s
    // update and measures the intended speed. The first call uses speed 0, which gives it a
    // position to measure from.
    auto moveAt = [&](float speed) {
        x += speed * 0.1f;
        Place(mpAgent, Vector3(x, 0.0f, 0.0f));
        emitter->Advance(0.1f);
    };
    moveAt(0.0f);

    // Nothing connected: nothing is reset.
    emitter->mSpeedModifier = 3.0f;
    // The modifier was set to 3 by hand. With no connections an update must leave it alone, as the
    // inherited values of an effect group arrive in the same field.
    moveAt(5.0f);
    EXPECT_EQ(emitter->mSpeedModifier, 3.0f);

    // These are raw type numbers: speed and key control 1 are sources that drive a connection, the
    // other two are the parameters it sets.
    constexpr int kSpeed = 1;
    constexpr int kKeyControl01 = 5;
    constexpr int kPPSpeed = 10;
    constexpr int kPPScale = 6;
    struct Case {
        float mSpeed;
        ParticlePropConnect mConnect;
        float mExpected;
    };
    // The source is mapped to 0..1, clamped, inverted if asked, and stretched over the target
    // range. Speed 5 of 10 gives 0.5 and so 1, inverted or not; speed 20 clamps to 1 and gives 2,
    // or 0 inverted. In the row with equal ends the speed is first capped to 0, hence 0 / 0. In
    // the falling row (4 - 10) / (0 - 10) = 0.6, and 0.6 x 2 = 1.2.
    const Case cases[] = {
        {5.0f, connect(kPPSpeed, 0.0f, 2.0f, kSpeed, 0.0f, 10.0f, false), 1.0f},
        {5.0f, connect(kPPSpeed, 0.0f, 2.0f, kSpeed, 0.0f, 10.0f, true), 1.0f},
        {20.0f, connect(kPPSpeed, 0.0f, 2.0f, kSpeed, 0.0f, 10.0f, false), 2.0f},
        {20.0f, connect(kPPSpeed, 0.0f, 2.0f, kSpeed, 0.0f, 10.0f, true), 0.0f},
        // Equal ends: 0 / 0 clamps to 0.
        {5.0f, connect(kPPSpeed, 0.0f, 2.0f, kSpeed, 0.0f, 0.0f, false), 0.0f},
        // Falling: x is capped at the larger end first.
        {4.0f, connect(kPPSpeed, 0.0f, 2.0f, kSpeed, 10.0f, 0.0f, false), 1.2f},
    };
    for (const Case& c : cases) {
        DCArray<ParticlePropConnect> list;
        list.Push(c.mConnect);
        SetKey(mpAgent, kPropConnectsA, list);
        moveAt(c.mSpeed);
        EXPECT_NEAR(emitter->mSpeedModifier, c.mExpected, 1e-5f)
            << "speed " << c.mSpeed << " drive " << c.mConnect.mDriveMin << ".." << c.mConnect.mDriveMax
            << (c.mConnect.mInvert ? " inverted" : "");
    }

    // A key control above 1 clamps before the inversion; a later connection to the same target
    // wins, and list B comes after list A once switched on.
    emitter->mKeyControl01 = 1.5f;
    DCArray<ParticlePropConnect> a;
    // Key control 1.5 clamps to 1. The first entry inverts that to 0 and gives 0, the second gives
    // 4, and as the later one wins the size ends at 4. Inverting before clamping would give a
    // negative value first.
    a.Push(connect(kPPScale, 0.0f, 4.0f, kKeyControl01, 0.0f, 1.0f, true));
    a.Push(connect(kPPScale, 0.0f, 4.0f, kKeyControl01, 0.0f, 1.0f, false));
    SetKey(mpAgent, kPropConnectsA, a);
    DCArray<ParticlePropConnect> b;
    b.Push(connect(kPPScale, 10.0f, 20.0f, kKeyControl01, 0.0f, 1.0f, true));
    SetKey(mpAgent, kPropConnectsB, b);
    moveAt(0.0f);
    // List B is filled by now but not switched on, so it has no say yet. It would have given 10.
    EXPECT_FLOAT_EQ(emitter->mSizeModifier, 4.0f);
    EXPECT_FLOAT_EQ(emitter->mSpeedModifier, 1.0f) << "reset once connections exist";
    SetKey(mpAgent, kPropConnectsBActive, true);
    moveAt(0.0f);
    // List B maps the inverted control, 1 - 1 = 0, to the lower end of 10..20. It replaces the 4
    // from list A and is not added to it.
    EXPECT_FLOAT_EQ(emitter->mSizeModifier, 10.0f);

    // The Enable target closes and opens the gate through the key control.
    SetKey(mpAgent, kPropConnectsBActive, false);
    DCArray<ParticlePropConnect> gate;
    // The range of -1..1 puts a control of 0 on the closed side and a control of 1 on the open
    // side. List B was switched off just before, so the gate connection is the one at work.
    gate.Push(connect(28, -1.0f, 1.0f, kKeyControl01, 0.0f, 1.0f, false));
    SetKey(mpAgent, kPropConnectsA, gate);
    emitter->mKeyControl01 = 0.0f;
    moveAt(0.0f);
    EXPECT_FALSE(emitter->mbEnableGate);
    EXPECT_FALSE(emitter->IsActive());
    emitter->mKeyControl01 = 1.0f;
    moveAt(0.0f);
    EXPECT_TRUE(emitter->mbEnableGate);
    EXPECT_TRUE(emitter->IsActive());
}

TEST_F(ParticleEmitterTest, TurbulenceGivesOneGustVelocityAnUpdate) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    // The reference points into the shared block, so each check below reads the velocity left by
    // the latest UpdateTurbulence call.
    const Vector3& velocity = emitter->GetShared()->mTurbulenceVelocity;

    // No force: a zero vector, no draw, the phase untouched.
    RandomXorShift before = emitter->mRandom;
    emitter->UpdateTurbulence(0.5f);
    EXPECT_EQ(Vector3::Dot(velocity, velocity), 0.0f);
    EXPECT_EQ(emitter->mTurbulencePhase, 1.1f);
    // The generator was copied before the call. If both now give the same next number, the update
    // took none from it. An unnecessary draw would shift every later random value of the emitter
    // and change fixed-seed sequences.
    EXPECT_EQ(emitter->mRandom.Next(), before.Next());

    SetKey(mpAgent, kTurbulenceForce, 3.0f);
    SetKey(mpAgent, kTurbulenceForceRandomness, 0.0f);
    SetKey(mpAgent, kTurbulenceLocal, false);
    struct Case {
        float mBlend;
        bool mbAlongZ; // the fixed axis exactly, else some unit drift direction
    };
    // Weight 0 uses the fixed axis and weight 1 the drifting direction, which is random. For the
    // second just the length can be checked, and it has to be the full force of 3 in both cases.
    for (const Case& c : {Case{0.0f, true}, Case{1.0f, false}}) {
        SetKey(mpAgent, kTurbulenceDirectionWeight, c.mBlend);
        emitter->UpdateTurbulence(0.1f);
        EXPECT_FLOAT_EQ(emitter->mTurbulenceGust, 3.0f) << "no variation: the force exactly";
        EXPECT_NEAR(std::sqrt(Vector3::Dot(velocity, velocity)), 3.0f, 1e-5f) << c.mBlend;
        if (c.mbAlongZ) {
            EXPECT_FLOAT_EQ(velocity.z, 3.0f);
        }
    }

    // A rate that runs the phase past 2 in one step starts one gust and keeps the fraction.
    SetKey(mpAgent, kTurbulenceFrequency, 100.0f);
    emitter->mTurbulencePhase = 0.5f;
    emitter->mTurbulenceRate = 25.5f;
    // The next direction is copied before the step, because the step moves it into the previous
    // slot and draws a new one.
    const Vector3 next = emitter->mTurbulenceNextDirection;
    emitter->UpdateTurbulence(0.1f);
    // The phase goes from 0.5 by 25.5 x 0.1 to 3.05, and 0.05 is left. Although it passes several
    // whole numbers, just one gust starts: the previous direction is the one that was next before
    // the call. One gust per whole number would have replaced it more than once.
    EXPECT_NEAR(emitter->mTurbulencePhase, 0.05f, 1e-5f);
    EXPECT_EQ(emitter->mTurbulencePrevDirection.x, next.x);
    // The rate of the new gust is drawn from half the frequency key up to twice it, so 100 gives
    // 50 up to, but not including, 200.
    EXPECT_GE(emitter->mTurbulenceRate, 50.0f);
    EXPECT_LT(emitter->mTurbulenceRate, 200.0f);

    // The frequency key keeps a floor.
    SetKey(mpAgent, kTurbulenceFrequency, 0.0f);
    EXPECT_FLOAT_EQ(emitter->mTurbulenceSpeed, 0.001f);
}

TEST_F(ParticleEmitterTest, EachPlainKeyWritesItsField) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    using E = ParticleEmitter;
    struct FloatKey {
        uint64_t mKey;
        float E::*mField;
        float mValue;
        float mExpected;
    };
    constexpr float kDeg = kRadiansPerDegree;
    // Most values are stored as given. The four rotation keys are the exception: they come in
    // degrees and are kept in radians, and the -45 row shows that a negative speed keeps its sign.
    const FloatKey floats[] = {
        {ParticleEmitterKeys::kScale.GetCRC(), &E::mScale, 2.5f, 2.5f},
        {ParticleEmitterKeys::kRepeatDelay.GetCRC(), &E::mRepeatDelay, 3.0f, 3.0f},
        {ParticleEmitterKeys::kRepeatDelayRandomness.GetCRC(), &E::mRepeatDelayRandom, 0.25f, 0.25f},
        {ParticleEmitterKeys::kSpawnRateRandomMax.GetCRC(), &E::mRateRandomMax, 1.5f, 1.5f},
        {ParticleEmitterKeys::kEmitStartTime.GetCRC(), &E::mStartTime, 0.75f, 0.75f},
        {ParticleEmitterKeys::kSpawnPerDistance.GetCRC(), &E::mSpawnDistance, 0.5f, 0.5f},
        {ParticleEmitterKeys::kSpeedMin.GetCRC(), &E::mSpeedMin, 4.0f, 4.0f},
        {ParticleEmitterKeys::kSpeedMax.GetCRC(), &E::mSpeedMax, 6.0f, 6.0f},
        {ParticleEmitterKeys::kSizeScaleX.GetCRC(), &E::mSizeScaleX, 0.5f, 0.5f},
        {ParticleEmitterKeys::kSizeScaleY.GetCRC(), &E::mSizeScaleY, 0.25f, 0.25f},
        {ParticleEmitterKeys::kSizeMin.GetCRC(), &E::mSizeMin, 0.1f, 0.1f},
        {ParticleEmitterKeys::kSizeMax.GetCRC(), &E::mSizeMax, 0.3f, 0.3f},
        {ParticleEmitterKeys::kSizeRandomness.GetCRC(), &E::mSizeRandom, 0.5f, 0.5f},
        {ParticleEmitterKeys::kRotationMin.GetCRC(), &E::mRotationMin, 90.0f, 90.0f * kDeg},
        {ParticleEmitterKeys::kRotationMax.GetCRC(), &E::mRotationMax, 180.0f, 180.0f * kDeg},
        {ParticleEmitterKeys::kRotationSpeedMin.GetCRC(), &E::mRotationSpeedMin, 45.0f, 45.0f * kDeg},
        {ParticleEmitterKeys::kRotationSpeedMax.GetCRC(), &E::mRotationSpeedMax, -45.0f, -45.0f * kDeg},
        {ParticleEmitterKeys::kIntensityMin.GetCRC(), &E::mIntensityMin, 0.5f, 0.5f},
        {ParticleEmitterKeys::kIntensityMax.GetCRC(), &E::mIntensityMax, 2.0f, 2.0f},
        {ParticleEmitterKeys::kAlphaMin.GetCRC(), &E::mAlphaMin, 0.2f, 0.2f},
        {ParticleEmitterKeys::kAlphaMax.GetCRC(), &E::mAlphaMax, 0.8f, 0.8f},
        {ParticleEmitterKeys::kAlphaRandomness.GetCRC(), &E::mAlphaRandom, 0.0f, 0.0f},
        {ParticleEmitterKeys::kExtraValue1Min.GetCRC(), &E::mRandom1Min, 0.1f, 0.1f},
        {ParticleEmitterKeys::kExtraValue1Max.GetCRC(), &E::mRandom1Max, 0.9f, 0.9f},
        {ParticleEmitterKeys::kInheritVelocity.GetCRC(), &E::mInheritVelocity, 0.5f, 0.5f},
        {ParticleEmitterKeys::kEmitterMotionWeight.GetCRC(), &E::mScaleIndependence, 0.3f, 0.3f},
        {ParticleEmitterKeys::kGroupScaleWeight.GetCRC(), &E::mParentInfluence, 0.7f, 0.7f},
        {ParticleEmitterKeys::kSourceColorWeight.GetCRC(), &E::mParentTintAmount, 0.4f, 0.4f},
        {ParticleEmitterKeys::kMoveThreshold.GetCRC(), &E::mMotionThreshold, 2.0f, 2.0f},
        {ParticleEmitterKeys::kSpawnVolumeFill.GetCRC(), &E::mSpawnVolumeFill, 0.5f, 0.5f},
        {ParticleEmitterKeys::kSpawnOrderRandomness.GetCRC(), &E::mSpawnOrderRandomness, 0.5f, 0.5f},
        {ParticleEmitterKeys::kSpawnDirectionWeight.GetCRC(), &E::mSpawnDirectionWeight, 0.5f, 0.5f},
        {ParticleEmitterKeys::kTurbulenceForce.GetCRC(), &E::mTurbulenceForce, 2.0f, 2.0f},
        {ParticleEmitterKeys::kTurbulenceForceRandomness.GetCRC(), &E::mTurbulenceVariation, 0.1f, 0.1f},
        {ParticleEmitterKeys::kTurbulenceFrequency.GetCRC(), &E::mTurbulenceSpeed, 3.0f, 3.0f},
        {ParticleEmitterKeys::kTurbulenceDirectionWeight.GetCRC(), &E::mTurbulenceDirectionBlend, 0.9f, 0.9f},
        {ParticleEmitterKeys::kExtraValue2Min.GetCRC(), &E::mRandom2Min, 0.5f, 0.5f},
        {ParticleEmitterKeys::kExtraValue2Max.GetCRC(), &E::mRandom2Max, 0.6f, 0.6f},
        {ParticleEmitterKeys::kExtraValue3Min.GetCRC(), &E::mRandom3Min, 0.7f, 0.7f},
        {ParticleEmitterKeys::kExtraValue3Max.GetCRC(), &E::mRandom3Max, 0.8f, 0.8f},
    };
    for (const FloatKey& k : floats) {
        SetKey(mpAgent, Symbol(k.mKey), k.mValue);
        EXPECT_FLOAT_EQ(emitter->*k.mField, k.mExpected) << std::hex << k.mKey;
    }
    // Any of the second and third extra values non-zero turns instancing off; all four zero
    // again turn it back on.
    EXPECT_TRUE(emitter->mBucketDesc.mbNoInstancing);
    // The table above left the four values at 0.5, 0.6, 0.7 and 0.8. Clearing three of them leaves
    // the last at 0.8, so instancing must stay off until that one goes too. The first pair of
    // extra values still holds 0.1 and 0.9 at the end, which shows that it does not count in this
    // rule.
    for (uint64_t extra :
         {ParticleEmitterKeys::kExtraValue2Min.GetCRC(), ParticleEmitterKeys::kExtraValue2Max.GetCRC(),
          ParticleEmitterKeys::kExtraValue3Min.GetCRC()}) {
        SetKey(mpAgent, Symbol(extra), 0.0f);
        EXPECT_TRUE(emitter->mBucketDesc.mbNoInstancing) << std::hex << extra;
    }
    SetKey(mpAgent, ParticleEmitterKeys::kExtraValue3Max, 0.0f);
    EXPECT_FALSE(emitter->mBucketDesc.mbNoInstancing);

    struct VectorKey {
        uint64_t mKey;
        Vector3 E::*mField;
    };
    const VectorKey vectors[] = {
        {ParticleEmitterKeys::kSpawnVolumeMin.GetCRC(), &E::mSpawnBoxMin},
        {ParticleEmitterKeys::kSpawnVolumeMax.GetCRC(), &E::mSpawnBoxMax},
        {ParticleEmitterKeys::kSpawnVolumeSize.GetCRC(), &E::mSpawnVolumeSize},
        {ParticleEmitterKeys::kSpawnVolumeCenter.GetCRC(), &E::mSpawnVolumeOffset},
        {ParticleEmitterKeys::kSpawnSweep.GetCRC(), &E::mSpawnSweep},
        {ParticleEmitterKeys::kSpawnSweepOffset.GetCRC(), &E::mSpawnSweepOffset},
        {ParticleEmitterKeys::kSpawnTaper.GetCRC(), &E::mSpawnTaper},
        {ParticleEmitterKeys::kSpawnRandomness.GetCRC(), &E::mSpawnRandomness},
        {ParticleEmitterKeys::kPositionOffset.GetCRC(), &E::mPositionOffset},
    };
    for (const VectorKey& k : vectors) {
        // Three different components, one of them negative, show up swapped axes and unwanted
        // clamping.
        const Vector3 value(0.25f, -0.5f, 0.75f);
        SetKey(mpAgent, Symbol(k.mKey), value);
        const Vector3& got = emitter->*k.mField;
        EXPECT_TRUE(got.x == value.x && got.y == value.y && got.z == value.z) << std::hex << k.mKey;
    }

    struct BoolKey {
        uint64_t mKey;
        bool E::*mField;
        bool mValue;
    };
    const BoolKey bools[] = {
        {ParticleEmitterKeys::kKillOnDisable.GetCRC(), &E::mbKillOnDisable, true},
        {ParticleEmitterKeys::kRandomStartPhase.GetCRC(), &E::mbRandomStartFraction, true},
        {ParticleEmitterKeys::kInterpolateSpawn.GetCRC(), &E::mbInterpolateSpawn, false},
        {ParticleEmitterKeys::kHideWhenInvisible.GetCRC(), &E::mbVisibilityGatesDraw, false},
        {ParticleEmitterKeys::kPrewarm.GetCRC(), &E::mbPrewarm, true},
        {ParticleEmitterKeys::kRandomRotationDirection.GetCRC(), &E::mbRandomRotationSign, false},
        {ParticleEmitterKeys::kUseAgentRotation.GetCRC(), &E::mbUseRotation, false},
        {ParticleEmitterKeys::kExclusiveBucket.GetCRC(), &E::mbExclusiveRequest, true},
        {ParticleEmitterKeys::kTurbulenceLocal.GetCRC(), &E::mbTurbulenceRelativeToEmitter, false},
        {ParticleEmitterKeys::kTurbulence.GetCRC(), &E::mbTurbulenceFlag, true},
        {ParticleEmitterKeys::kPropConnectsAActive.GetCRC(), &E::mbApplyPropConnects, false},
        {ParticleEmitterKeys::kPropConnectsBActive.GetCRC(), &E::mbApplyPropConnects2, true},
    };
    for (const BoolKey& k : bools) {
        SetKey(mpAgent, Symbol(k.mKey), k.mValue);
        EXPECT_EQ(emitter->*k.mField, k.mValue) << std::hex << k.mKey;
    }
    // The turbulence key has a second effect: besides the emitter's flag it sets a switch in the
    // shared block, which is kept as a number with 1 for on.
    EXPECT_EQ(emitter->GetShared()->mTurbulenceSwitch, 1.0f);

    // Keys writing the block or the description.
    SetKey(mpAgent, ParticleEmitterKeys::kSweepCycles, 3);
    // The sweep cycles key is stored as miStride of the shared block, the factor that multiplies
    // the particle count in GetMaxParticles.
    EXPECT_EQ(emitter->GetShared()->miStride, 3);
    SetKey(mpAgent, ParticleEmitterKeys::kSpawnRateScale, 0.5f);
    EXPECT_EQ(emitter->GetShared()->mSpawnRateScale, 0.5f);
    SetKey(mpAgent, ParticleEmitterKeys::kRenderLayer, 4);
    EXPECT_EQ(emitter->mBucketDesc.mRenderLayer, 4);
    SetKey(mpAgent, ParticleEmitterKeys::kRenderLayerOffset, -2);
    EXPECT_EQ(emitter->mBucketDesc.mRenderLayerOffset, -2);
    // The handle is made from a name and nothing is loaded for it here. It counts as not empty
    // because it names a resource, which is a different question from whether that resource is
    // loaded.
    SetKey(mpAgent, ParticleEmitterKeys::kProperties, Handle<ParticleProperties>(Symbol("fx.particle")));
    EXPECT_FALSE(emitter->mBucketDesc.mhProperties.IsEmpty());
    SetKey(mpAgent, ParticleEmitterKeys::kLit, true);
    EXPECT_TRUE(emitter->mBucketDesc.mbLit);
    // Separate alpha needs render feature 4, which no render configuration enables here.
    ASSERT_FALSE(RenderConfig::IsFeatureEnabled(4));
    SetKey(mpAgent, ParticleEmitterKeys::kSeparateAlpha, true);
    EXPECT_FALSE(emitter->mBucketDesc.mbAlphaSeparate);
    const uint64_t lodKeys[] = {ParticleEmitterKeys::kLODKey0.GetCRC(),
                                ParticleEmitterKeys::kLODKey1.GetCRC(),
                                ParticleEmitterKeys::kLODKey2.GetCRC()};
    // The count scale differs per level (0.5, 1.5, 2.5), so a key that wrote to the wrong level
    // would be noticed. The other three differ from each other, which shows up mixed-up members.
    for (int level = 0; level < 3; ++level) {
        ParticleLODKey lod;
        lod.mCountScale = 0.5f + level;
        lod.mStrideScale = 2.0f;
        lod.mDivisionScale = 3.0f;
        lod.mLifeScale = 4.0f;
        SetKey(mpAgent, Symbol(lodKeys[level]), lod);
        const ParticleLODKey& got = emitter->GetShared()->mLODKeys[level];
        EXPECT_TRUE(got.mCountScale == 0.5f + level && got.mStrideScale == 2.0f &&
                    got.mDivisionScale == 3.0f && got.mLifeScale == 4.0f)
            << level;
    }
    // Two equal components of 0.7071 make the quaternion unit length, so it can be compared
    // unchanged even if the setter were to normalise it.
    const Quaternion turned(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    SetKey(mpAgent, ParticleEmitterKeys::kRotationOffset, turned);
    EXPECT_EQ(emitter->mRotationOffset, turned);
    SetKey(mpAgent, ParticleEmitterKeys::kTurbulenceOrientation, turned);
    EXPECT_EQ(emitter->mTurbulenceOrientation, turned);
    EnumEmitterTriggerEnable invert;
    // Value 3 is the inverted mode, which runs the emitter while its agent is hidden. It is
    // written last, as a trigger mode can start or stop the emitter.
    invert.mVal = 3;
    SetKey(mpAgent, ParticleEmitterKeys::kTriggerEnable, invert);
    EXPECT_EQ(emitter->mTriggerEnable, 3);
}

} // namespace particle_emitter_test
