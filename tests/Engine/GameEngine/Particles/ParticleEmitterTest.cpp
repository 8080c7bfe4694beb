// The emitter module on live agents: which agents get an emitter, the keys reaching it (with
// their clamps and bucket effects), how many particles a frame owes (rate, burst, distance,
// bounded counts), the spawn counter, repeatable sequences from a fixed seed, killing on
// disable, and the two script counters.
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace particle_emitter_test {

using module_object_test::ModuleObjectFixture;

// Key symbols of the module file, as data files carry them.
const Symbol kEnabled(0x0991F38122BEFDE5ull);
const Symbol kSpawnRate(0x2611B5EDA252063Eull);
const Symbol kRateRandomMin(0x1DA840C5B911E90Dull);
const Symbol kLifeMin(0x412ED7AA59CD2AA4ull);
const Symbol kLifeMax(0x982BDE33AF640CB6ull);
const Symbol kRandomSeed(0x3841DDDF754AAF36ull);
const Symbol kRandomStartPhase(0xD3E2539DFF4FCCF1ull);
const Symbol kParticleCount(0xAD6647C5E51A5503ull);
const Symbol kParticleCountScale(0xDBED1B583904D4D1ull);
const Symbol kSweepCycles(0x95DAC242D3BD7FFDull);
const Symbol kBurstDuration(0x278A46ADD8BFF775ull);

const Symbol kSpawnVolumeSize(0x98D9EA68B45A359Full);
const Symbol kBlendMode(0x4F6CB1531E12A481ull);
const Symbol kLocalSpace(0x009B79EE3DB77FB8ull);
const Symbol kTimeScale(0x86B70022E1BC7096ull);
const Symbol kKillOnDisable(0x9F63C86CEEDCD116ull);
const Symbol kParticleParameterC(0xD41E63DBDBCD25B4ull);

class ParticleEmitterTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterSceneTypes();
        RegisterParticleTypes();
        RegisterParticleModules();
        PropertySet* base = ModuleSet(AgentModuleRegistry::eSlot_BaseParticleEmitter);
        ParticleEmitter::BuildBaseDefaults(*base);
        // A known start: no random share owed at once.
        base->SetKeyValue(kRandomStartPhase, false);
        const Handle<PropertySet> baseHandle =
            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_BaseParticleEmitter);
        ModuleSet(AgentModuleRegistry::eSlot_ParticleEmitter)
            ->AddParent(baseHandle, false, true, false, false);
        ModuleSet(AgentModuleRegistry::eSlot_MaterialParticleEmitter)
            ->AddParent(baseHandle, false, true, false, false);
    }

    // An open scene with an emitter agent "fx" whose own set holds the given keys first.
    ParticleEmitter* MakeEmitter(const std::vector<std::pair<Symbol, float>>& floats = {},
                                 const std::vector<std::pair<Symbol, int>>& ints = {}) {
        mpScene = MakeSceneWith("fx.scene", {{"fx", AgentModuleRegistry::eSlot_ParticleEmitter}});
        mpAgent = Find("fx", mpScene);
        EXPECT_NE(mpAgent, nullptr);
        ParticleEmitter* emitter = ParticleEmitter::Of(mpAgent);
        EXPECT_NE(emitter, nullptr);
        for (const auto& [key, value] : floats) {
            SetKey(mpAgent, key, value);
        }
        for (const auto& [key, value] : ints) {
            SetKey(mpAgent, key, value);
        }
        return emitter;
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};

TEST_F(ParticleEmitterTest, AgentsInheritingAModuleFileGetOneEmitter) {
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
    EXPECT_EQ(manager->GetEmitters().GetHead(), fx);
    EXPECT_EQ(fx->GetShared()->mpEmitter, fx);
    EXPECT_TRUE(fx->IsActive()) << "the module default enables it";

    // Closing the scene detaches both; the block outlives nothing.
    scene->Close();
    EXPECT_EQ(scene->FindParticleManager(), nullptr);
}

TEST_F(ParticleEmitterTest, KeysReachTheEmitterWithTheirClamps) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    struct FloatCase {
        Symbol mKey;
        float mValue;
        float ParticleEmitter::*mField;
        float mExpected;
    };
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
        SetKey(mpAgent, c.mKey, c.mValue);
        EXPECT_FLOAT_EQ(emitter->*c.mField, c.mExpected) << c.mKey.GetCRC();
    }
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
    EXPECT_EQ(emitter->mBucketDesc.mpLocalSpace.Get(), emitter->GetShared());
    EXPECT_TRUE(emitter->mBucketDesc.mbExclusive);
    EXPECT_EQ(emitter->mBucketDesc.mpExclusive.Get(), emitter->GetShared());
    SetKey(mpAgent, kLocalSpace, false);
    EXPECT_EQ(emitter->mBucketDesc.mpLocalSpace.Get(), nullptr);
    EXPECT_FALSE(emitter->mBucketDesc.mbExclusive);
    EXPECT_EQ(emitter->mBucketDesc.mpExclusive.Get(), nullptr);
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
        EXPECT_EQ(emitter->GetMaxParticles(2, -1), c.mExpected) << c.mCount << " x " << c.mCycles;
    }
    SetKey(mpAgent, kParticleCountScale, 1.0f);
    SetKey(mpAgent, kSweepCycles, 2);
    EXPECT_EQ(emitter->GetMaxParticles(0, 7), 14) << "a source count replaces the key's count";
}

TEST_F(ParticleEmitterTest, RateSpawnsOnePerTenthOfASecondAndTheCounterResets) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 5.0f}, {kLifeMax, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    std::vector<int32_t> perFrame;
    for (int frame = 0; frame < 10; ++frame) {
        emitter->Advance(0.1f);
        perFrame.push_back(emitter->TakeSpawnCounter());
    }
    EXPECT_EQ(perFrame, std::vector<int32_t>(10, 1));
    EXPECT_EQ(emitter->TakeSpawnCounter(), 0) << "an immediate second read gives 0";
    EXPECT_EQ(emitter->GetParticleCount(), 10);
    ASSERT_NE(emitter->GetBucket(), nullptr);
    EXPECT_EQ(emitter->GetBucket()->GetParticleCount(), 10);
    EXPECT_EQ(emitter->GetBucket()->mRequestedCount, 50) << "rate x life is reserved";

    // Half a tenth owes half a particle, carried to the next frame. (The start at attachment
    // ran before the random-phase key was applied, so a share below 0.99 may be owed already.)
    const float carried = emitter->GetShared()->mSpawnAccumulator;
    EXPECT_LT(carried, 0.99f);
    const float owedAfterHalf = carried + 0.5f;
    emitter->Advance(0.05f);
    EXPECT_NEAR(emitter->GetShared()->mSpawnAccumulator,
                owedAfterHalf >= 1.0f ? owedAfterHalf - 1.0f : owedAfterHalf, 1e-4f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), owedAfterHalf >= 1.0f ? 1 : 0);
}

TEST_F(ParticleEmitterTest, BurstOfZeroSpawnsTheWholeCountAtOnceThenEnds) {
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRate, -1.0f}, {kBurstDuration, 0.0f}, {kLifeMin, 2.0f}, {kLifeMax, 2.0f}},
                    {{kParticleCount, 6}});
    ASSERT_NE(emitter, nullptr);
    emitter->Advance(0.1f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 6);
    for (int frame = 0; frame < 5; ++frame) {
        emitter->Advance(0.1f);
    }
    EXPECT_EQ(emitter->TakeSpawnCounter(), 0);
}

TEST_F(ParticleEmitterTest, SpawnPerDistanceOwesTheSquaredDistance) {
    ParticleEmitter* emitter = MakeEmitter(
        {{kSpawnRate, 1.0f}, {kLifeMin, 100.0f}, {kLifeMax, 100.0f}, {Symbol(0xA1A2434B2A02A376ull), 1.0f}});
    ASSERT_NE(emitter, nullptr);
    emitter->Advance(0.1f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 0);
    Place(mpAgent, Vector3(2.0f, 0.0f, 0.0f));
    emitter->Advance(0.1f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 4);
}

TEST_F(ParticleEmitterTest, AFixedSeedRepeatsTheSpawnSequence) {
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRate, 30.0f}, {kLifeMin, 1.0f}, {kLifeMax, 3.0f}}, {{kRandomSeed, 7}});
    ASSERT_NE(emitter, nullptr);
    SetKey(mpAgent, kSpawnVolumeSize, Vector3(1.0f, 2.0f, 3.0f));
    auto run = [&]() {
        std::vector<float> values;
        emitter->Reset();
        for (int frame = 0; frame < 5; ++frame) {
            emitter->Advance(1.0f / 30.0f);
        }
        const auto& records = static_cast<ParticleBucketStore*>(emitter->GetBucket())->GetRecords();
        for (const ParticleSpawnRecord& record : records) {
            values.insert(values.end(),
                          {record.mPosition.x, record.mPosition.y, record.mPosition.z, record.mLife});
        }
        return values;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    EXPECT_GE(first.size(), 16u);
    EXPECT_EQ(first, second);
}

TEST_F(ParticleEmitterTest, DisablingWithKillOnDisableRemovesTheParticles) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f}, {kLifeMin, 5.0f}, {kLifeMax, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        emitter->Advance(0.1f);
    }
    EXPECT_EQ(emitter->GetParticleCount(), 3);
    SetKey(mpAgent, kEnabled, false);
    EXPECT_FALSE(emitter->IsActive());
    EXPECT_EQ(emitter->GetParticleCount(), 3) << "without the key they live on";
    emitter->Advance(0.1f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 3);

    SetKey(mpAgent, kKillOnDisable, true);
    SetKey(mpAgent, kEnabled, true);
    SetKey(mpAgent, kEnabled, false);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    EXPECT_EQ(emitter->GetBucket()->GetParticleCount(), 0);
}

} // namespace particle_emitter_test
