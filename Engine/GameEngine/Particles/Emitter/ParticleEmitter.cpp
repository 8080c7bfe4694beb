#include "GameEngine/Particles/Emitter/ParticleEmitter.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "PlatformClock.h"

#include <algorithm>
#include <cmath>

namespace {

const Symbol kEmitterKeyVisible("Runtime: Visible");

// The keys the emitter follows, by their symbol values.
constexpr uint64_t kKeyMaterial = 0x98EC6B89C15BA7B0ull;
constexpr uint64_t kKeySprite = 0x8D0BA39504D7BB4Cull;
constexpr uint64_t kKeyGeometryType = 0x5C5C9AED3827FBA1ull;
constexpr uint64_t kKeyBlendMode = 0x4F6CB1531E12A481ull;
constexpr uint64_t kKeyLit = 0x0040326F530663F4ull;
constexpr uint64_t kKeyEnabled = 0x0991F38122BEFDE5ull;
constexpr uint64_t kKeyEnableTime = 0xF7104375094DA2F6ull;
constexpr uint64_t kKeyKillOnDisable = 0x9F63C86CEEDCD116ull;
constexpr uint64_t kKeyLocalSpace = 0x009B79EE3DB77FB8ull;
constexpr uint64_t kKeyUseAgentRotation = 0xC9CAB19B419F03E3ull;
constexpr uint64_t kKeyScale = 0xDC607B71AD2B21C3ull;
constexpr uint64_t kKeyExclusiveBucket = 0xDE3D8FC5795E35C1ull;
constexpr uint64_t kKeyRepeatDelay = 0x695EE92A25EAEFD0ull;
constexpr uint64_t kKeyRepeatDelayRandomness = 0x57B6CF69E17A3FDBull;
constexpr uint64_t kKeySpawnRate = 0x2611B5EDA252063Eull;
constexpr uint64_t kKeySpawnRateRandomMin = 0x1DA840C5B911E90Dull;
constexpr uint64_t kKeySpawnRateRandomMax = 0xC4AD495C4FB8CF1Full;
constexpr uint64_t kKeyEmitStartTime = 0xB19CDD00B9B4E72Bull;
constexpr uint64_t kKeySpawnPerDistance = 0xA1A2434B2A02A376ull;
constexpr uint64_t kKeyParticleCount = 0xAD6647C5E51A5503ull;
constexpr uint64_t kKeyParticleCountScale = 0xDBED1B583904D4D1ull;
constexpr uint64_t kKeySweepCycles = 0x95DAC242D3BD7FFDull;
constexpr uint64_t kKeyRandomSeed = 0x3841DDDF754AAF36ull;
constexpr uint64_t kKeyBurstDuration = 0x278A46ADD8BFF775ull;
constexpr uint64_t kKeySpawnShape = 0x5A89B0753FB0203Dull;
constexpr uint64_t kKeySpawnVolumeMin = 0x86520EB454A4A062ull;
constexpr uint64_t kKeySpawnVolumeMax = 0x5F57072DA20D8670ull;
constexpr uint64_t kKeySpawnVolumeSize = 0x98D9EA68B45A359Full;
constexpr uint64_t kKeySpawnVolumeCenter = 0xB4BCDCEB153A5C0Full;
constexpr uint64_t kKeyRandomStartPhase = 0xD3E2539DFF4FCCF1ull;
constexpr uint64_t kKeyInterpolateSpawn = 0x23C2CFBE8B3B6357ull;
constexpr uint64_t kKeyPositionOffset = 0x2E2F52AFE184B29Aull;
constexpr uint64_t kKeyRotationOffset = 0xC42F5D79A6A83BD5ull;
constexpr uint64_t kKeyLifeMin = 0x412ED7AA59CD2AA4ull;
constexpr uint64_t kKeyLifeMax = 0x982BDE33AF640CB6ull;
constexpr uint64_t kKeySpeedMin = 0x0C97F3B4286FE9A6ull;
constexpr uint64_t kKeySpeedMax = 0xD592FA2DDEC6CFB4ull;
constexpr uint64_t kKeyRenderLayer = 0xD567B4E8A4D17DE0ull;
constexpr uint64_t kKeyRenderLayerOffset = 0xD2188D555DBEB2BFull;
constexpr uint64_t kKeySizeScaleX = 0xAB3D2DB20AF30E2Aull;
constexpr uint64_t kKeySizeScaleY = 0xE9CDCC59A31938B9ull;
constexpr uint64_t kKeySizeMin = 0xE300C6BC30CA970Cull;
constexpr uint64_t kKeySizeMax = 0x3A05CF25C663B11Eull;
constexpr uint64_t kKeySizeRandomness = 0xF24C73434E3DEB73ull;
constexpr uint64_t kKeyRotationMin = 0xC5F0ED0B3F82E3B3ull;
constexpr uint64_t kKeyRotationMax = 0x1CF5E492C92BC5A1ull;
constexpr uint64_t kKeyRotationSpeedMin = 0x400263937FD6CC67ull;
constexpr uint64_t kKeyRotationSpeedMax = 0x99076A0A897FEA75ull;
constexpr uint64_t kKeyIntensityMin = 0xC6D04F4B18BAE504ull;
constexpr uint64_t kKeyIntensityMax = 0x1FD546D2EE13C316ull;
constexpr uint64_t kKeyAlphaMin = 0xA265BBC525616E45ull;
constexpr uint64_t kKeyAlphaMax = 0x7B60B25CD3C84857ull;
constexpr uint64_t kKeyAlphaRandomness = 0x366FEED4229F2FEAull;
constexpr uint64_t kKeyColorType = 0x8B89F253F8D4E488ull;
constexpr uint64_t kKeyTriggerEnable = 0xDAD59C31E11F4318ull;
constexpr uint64_t kKeyParticleParameterC = 0xD41E63DBDBCD25B4ull;
constexpr uint64_t kKeyExtraValue1Min = 0x2C42F080B42AF664ull;
constexpr uint64_t kKeyExtraValue1Max = 0xF547F9194283D076ull;
constexpr uint64_t kKeyExtraValue2Min = 0x694CCCB3B739C873ull;
constexpr uint64_t kKeyExtraValue2Max = 0xB049C52A4190EE61ull;
constexpr uint64_t kKeyExtraValue3Min = 0x7217471C3C0FEB75ull;
constexpr uint64_t kKeyExtraValue3Max = 0xAB124E85CAA6CD67ull;
constexpr uint64_t kKeyInheritVelocity = 0xDE45FFEB1AED48E9ull;
constexpr uint64_t kKeyEmitterMotionWeight = 0xABDE4617C5096B70ull;
constexpr uint64_t kKeyGroupScaleWeight = 0x21E86CE314862427ull;
constexpr uint64_t kKeySourceColorWeight = 0x86FE455D6711801Bull;
constexpr uint64_t kKeyHideWhenInvisible = 0x70C3D813289987DEull;
constexpr uint64_t kKeySpawnRateScale = 0xBA3300670F02DED5ull;
constexpr uint64_t kKeyMoveThreshold = 0x6B02F636CCFE00EBull;
constexpr uint64_t kKeyTimeScale = 0x86B70022E1BC7096ull;
constexpr uint64_t kKeyPrewarm = 0x6C40071C7C567462ull;
constexpr uint64_t kKeyRandomRotationDirection = 0xE2320C9F172D6944ull;
constexpr uint64_t kKeyLODKey0 = 0x8232616C29AE1A7Full;
constexpr uint64_t kKeyLODKey1 = 0x7F6D2E9F9DD507EEull;
constexpr uint64_t kKeyLODKey2 = 0xD8A05C84DEC558F0ull;
constexpr uint64_t kKeyProperties = 0x17A0A04F82E764F3ull;
constexpr uint64_t kKeySpawnAngle = 0xF71DE277DE518577ull;
constexpr uint64_t kKeySpawnSweep = 0xDB107F07B06C7FB3ull;
constexpr uint64_t kKeySpawnSweepOffset = 0x294CD3CF3D7164ECull;
constexpr uint64_t kKeySpawnTaper = 0x91B51A0F5CD30270ull;
constexpr uint64_t kKeySpawnRandomness = 0x8851CF85CC4CE38Aull;
constexpr uint64_t kKeySpawnVolumeFill = 0x4DB902D23D3DFCB0ull;
constexpr uint64_t kKeySpawnOrderRandomness = 0x698E8477D815B6E0ull;
constexpr uint64_t kKeySpawnDirectionWeight = 0xFA94F9E372AF3A53ull;
constexpr uint64_t kKeyColors = 0x29F77E5886E6BD68ull;
constexpr uint64_t kKeyTurbulenceLocal = 0xB60777588D0B781Eull;
constexpr uint64_t kKeyTurbulenceOrientation = 0xEE649435A063F23Cull;
constexpr uint64_t kKeyTurbulenceForce = 0xE66796C0158D2790ull;
constexpr uint64_t kKeyTurbulenceForceRandomness = 0x78F8ED01D3BEB872ull;
constexpr uint64_t kKeyTurbulence = 0xD6251D2A956DA017ull;
constexpr uint64_t kKeyTurbulenceFrequency = 0x5ECD9322AD18AC38ull;
constexpr uint64_t kKeyTurbulenceDirectionWeight = 0xA84310C66921FBAEull;
constexpr uint64_t kKeyPropConnectsA = 0xD777B027F542E50Aull;
constexpr uint64_t kKeyPropConnectsB = 0x1066921B0F7CBEBFull;
constexpr uint64_t kKeyPropConnectsAActive = 0x7555F46A81E96B06ull;
constexpr uint64_t kKeyPropConnectsBActive = 0xC782B681DE4B589Eull;

// The material set's render keys followed in material mode.
const Symbol kMaterialKeyBlendMode("Material - Blend Mode");
const Symbol kMaterialKeyGeometryType("Material - Particle Geometry Type");

uint32_t EmitterClockSeed() {
    return static_cast<uint32_t>(PlatformQueryPerformanceCounter());
}

float EmitterLerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Row vector times matrix: a point takes the translation row, a direction does not.
Vector3 EmitterTransformDirection(const Matrix4& m, const Vector3& v) {
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}

Vector3 EmitterTransformPoint(const Matrix4& m, const Vector3& v) {
    return EmitterTransformDirection(m, v) + Vector3(m(3, 0), m(3, 1), m(3, 2));
}

template <class Method>
void AddEmitterKey(PropertySet* set, uint64_t key, ParticleEmitter* emitter, Method method) {
    set->AddKeyCallback(Symbol(key), MakeMethodDelegate(emitter, method), true);
}

} // namespace

ParticleEmitter::ParticleEmitter() {
    mpOwner = this;
}

ParticleEmitter::ParticleEmitter(const ParticleEmitter& other)
    : NodeListener(), ParticleMemberLink<ParticleEmitter>(), mBucketDesc(other.mBucketDesc) {
    mpOwner = this;
    // Settings only: the copy shares no block, so the description's references go.
    mBucketDesc.mpLocalSpace = nullptr;
    mBucketDesc.mpExclusive = nullptr;
}

ParticleEmitter::~ParticleEmitter() {
    Detach();
}

void ParticleEmitter::DescribeMeta(MetaClassBuilder<ParticleEmitter>& meta) {
    meta.DefaultObjectFunctions();
}

ParticleEmitter* ParticleEmitter::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<ParticleEmitter>(Symbol(), false);
}

void ParticleEmitter::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    const Handle<PropertySet>& materialFile =
        AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_MaterialParticleEmitter);
    const bool material = !materialFile.IsEmpty() && props->IsMyParent(materialFile, true);
    if (!material && (moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true))) {
        return;
    }
    auto* emitter =
        static_cast<ParticleEmitter*>(MetaClassDescription::New(GetMetaClassDescription<ParticleEmitter>()));
    if (emitter == nullptr) {
        return;
    }
    emitter->Attach(agent, agent->GetAgentPropsHandle(), material);
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<ParticleEmitter>(), Symbol(), emitter)) {
        MetaClassDescription::Delete(GetMetaClassDescription<ParticleEmitter>(), emitter);
        return;
    }
    emitter->SetAgentVisible(!agent->mbHidden);
    emitter->NodeParentChanged();
}

void ParticleEmitter::Attach(Agent* agent, const Handle<PropertySet>& props, bool material) {
    if (agent == nullptr || !agent->mpNode || agent->mpScene.Get() == nullptr) {
        return;
    }
    Detach();
    mpScene = agent->mpScene;
    ParticleManager* manager = mpScene->GetParticleManager();
    mpManager = manager;
    mpAgent = agent;
    manager->AddEmitter(*this);
    mbTransformDirty = true;
    agent->mpNode->AddListener(this);

    mpShared = new ParticleSharedParams();
    mpShared->mpEmitter = this;
    mBucketDesc.mQualityLevel = manager->GetQualityLevel();

    mhAgentProps = agent->GetAgentPropsHandle();
    mhEmitterProps = props.IsEmpty() ? mhAgentProps : props;
    PropertySet* emitterProps = mhEmitterProps.GetObject();
    PropertySet* agentProps = mhAgentProps.GetObject();
    if (emitterProps == nullptr) {
        mhEmitterProps = mhAgentProps;
        emitterProps = agentProps;
    }
    mbUsesEmitterProps = emitterProps != agentProps;
    mbAgentVisible = !agent->mbHidden;
    RegisterKeys(agentProps, emitterProps, material);
}

void ParticleEmitter::RegisterKeys(PropertySet* agentProps, PropertySet* props, bool material) {
    if (agentProps != nullptr) {
        agentProps->AddKeyCallback(kEmitterKeyVisible,
                                   MakeMethodDelegate(this, &ParticleEmitter::SetAgentVisible), true);
    }
    if (props == nullptr) {
        return;
    }
    using E = ParticleEmitter;
    if (material) {
        AddEmitterKey(props, kKeyMaterial, this, &E::SetMaterial);
    } else {
        AddEmitterKey(props, kKeySprite, this, &E::SetSprite);
        AddEmitterKey(props, kKeyGeometryType, this, &E::SetGeometryType);
        AddEmitterKey(props, kKeyBlendMode, this, &E::SetBlendMode);
        AddEmitterKey(props, kKeyLit, this, &E::SetLit);
    }
    AddEmitterKey(props, kKeyEnabled, this, &E::SetEnabledKey);
    AddEmitterKey(props, kKeyEnableTime, this, &E::SetTriggerValueKey);
    AddEmitterKey(props, kKeyKillOnDisable, this, &E::StoreField<bool, &E::mbKillOnDisable>);
    AddEmitterKey(props, kKeyLocalSpace, this, &E::SetLocalSpace);
    AddEmitterKey(props, kKeyUseAgentRotation, this, &E::SetUseRotation);
    AddEmitterKey(props, kKeyScale, this, &E::StoreField<float, &E::mScale>);
    AddEmitterKey(props, kKeyExclusiveBucket, this, &E::SetExclusiveRequest);
    AddEmitterKey(props, kKeyRepeatDelay, this, &E::StoreField<float, &E::mRepeatDelay>);
    AddEmitterKey(props, kKeyRepeatDelayRandomness, this, &E::StoreField<float, &E::mRepeatDelayRandom>);
    AddEmitterKey(props, kKeySpawnRate, this, &E::StoreField<float, &E::mSpawnRate>);
    AddEmitterKey(props, kKeySpawnRateRandomMin, this, &E::SetSpawnRateRandomMin);
    AddEmitterKey(props, kKeySpawnRateRandomMax, this, &E::StoreField<float, &E::mRateRandomMax>);
    AddEmitterKey(props, kKeyEmitStartTime, this, &E::StoreField<float, &E::mStartTime>);
    AddEmitterKey(props, kKeySpawnPerDistance, this, &E::StoreField<float, &E::mSpawnDistance>);
    AddEmitterKey(props, kKeyParticleCount, this, &E::SetParticleCount);
    AddEmitterKey(props, kKeyParticleCountScale, this, &E::SetParticleCountScale);
    AddEmitterKey(props, kKeySweepCycles, this, &E::SetSweepCycles);
    AddEmitterKey(props, kKeyRandomSeed, this, &E::SetRandomSeed);
    AddEmitterKey(props, kKeyBurstDuration, this, &E::StoreField<float, &E::mBurstLength>);
    AddEmitterKey(props, kKeySpawnShape, this, &E::SetSpawnShape);
    AddEmitterKey(props, kKeySpawnVolumeMin, this, &E::StoreField<Vector3, &E::mSpawnBoxMin>);
    AddEmitterKey(props, kKeySpawnVolumeMax, this, &E::StoreField<Vector3, &E::mSpawnBoxMax>);
    AddEmitterKey(props, kKeySpawnVolumeSize, this, &E::StoreField<Vector3, &E::mSpawnVolumeSize>);
    AddEmitterKey(props, kKeySpawnVolumeCenter, this, &E::StoreField<Vector3, &E::mSpawnVolumeOffset>);
    AddEmitterKey(props, kKeyRandomStartPhase, this, &E::StoreField<bool, &E::mbRandomStartFraction>);
    AddEmitterKey(props, kKeyInterpolateSpawn, this, &E::StoreField<bool, &E::mbInterpolateSpawn>);
    AddEmitterKey(props, kKeyPositionOffset, this, &E::SetPositionOffset);
    AddEmitterKey(props, kKeyRotationOffset, this, &E::SetRotationOffset);
    AddEmitterKey(props, kKeyLifeMin, this, &E::SetLifeMin);
    AddEmitterKey(props, kKeyLifeMax, this, &E::SetLifeMax);
    AddEmitterKey(props, kKeySpeedMin, this, &E::StoreField<float, &E::mSpeedMin>);
    AddEmitterKey(props, kKeySpeedMax, this, &E::StoreField<float, &E::mSpeedMax>);
    AddEmitterKey(props, kKeyRenderLayer, this, &E::SetRenderLayer);
    AddEmitterKey(props, kKeyRenderLayerOffset, this, &E::SetRenderLayerOffset);
    AddEmitterKey(props, kKeySizeScaleX, this, &E::StoreField<float, &E::mSizeScaleX>);
    AddEmitterKey(props, kKeySizeScaleY, this, &E::StoreField<float, &E::mSizeScaleY>);
    AddEmitterKey(props, kKeySizeMin, this, &E::StoreField<float, &E::mSizeMin>);
    AddEmitterKey(props, kKeySizeMax, this, &E::StoreField<float, &E::mSizeMax>);
    AddEmitterKey(props, kKeySizeRandomness, this, &E::StoreField<float, &E::mSizeRandom>);
    AddEmitterKey(props, kKeyRotationMin, this, &E::SetRotationMin);
    AddEmitterKey(props, kKeyRotationMax, this, &E::SetRotationMax);
    AddEmitterKey(props, kKeyRotationSpeedMin, this, &E::SetRotationSpeedMin);
    AddEmitterKey(props, kKeyRotationSpeedMax, this, &E::SetRotationSpeedMax);
    AddEmitterKey(props, kKeyIntensityMin, this, &E::StoreField<float, &E::mIntensityMin>);
    AddEmitterKey(props, kKeyIntensityMax, this, &E::StoreField<float, &E::mIntensityMax>);
    AddEmitterKey(props, kKeyAlphaMin, this, &E::StoreField<float, &E::mAlphaMin>);
    AddEmitterKey(props, kKeyAlphaMax, this, &E::StoreField<float, &E::mAlphaMax>);
    AddEmitterKey(props, kKeyAlphaRandomness, this, &E::StoreField<float, &E::mAlphaRandom>);
    AddEmitterKey(props, kKeyColorType, this, &E::SetColorType);
    AddEmitterKey(props, kKeyTriggerEnable, this, &E::SetTriggerEnableKey);
    AddEmitterKey(props, kKeyParticleParameterC, this, &E::SetParticleParam);
    AddEmitterKey(props, kKeyExtraValue1Min, this, &E::StoreField<float, &E::mRandom1Min>);
    AddEmitterKey(props, kKeyExtraValue1Max, this, &E::StoreField<float, &E::mRandom1Max>);
    AddEmitterKey(props, kKeyExtraValue2Min, this, &E::SetExtraValue2Min);
    AddEmitterKey(props, kKeyExtraValue2Max, this, &E::SetExtraValue2Max);
    AddEmitterKey(props, kKeyExtraValue3Min, this, &E::SetExtraValue3Min);
    AddEmitterKey(props, kKeyExtraValue3Max, this, &E::SetExtraValue3Max);
    AddEmitterKey(props, kKeyInheritVelocity, this, &E::StoreField<float, &E::mInheritVelocity>);
    AddEmitterKey(props, kKeyEmitterMotionWeight, this, &E::StoreField<float, &E::mScaleIndependence>);
    AddEmitterKey(props, kKeyGroupScaleWeight, this, &E::StoreField<float, &E::mParentInfluence>);
    AddEmitterKey(props, kKeySourceColorWeight, this, &E::StoreField<float, &E::mParentTintAmount>);
    AddEmitterKey(props, kKeyHideWhenInvisible, this, &E::StoreField<bool, &E::mbVisibilityGatesDraw>);
    AddEmitterKey(props, kKeySpawnRateScale, this, &E::SetSpawnRateScale);
    AddEmitterKey(props, kKeyMoveThreshold, this, &E::StoreField<float, &E::mMotionThreshold>);
    AddEmitterKey(props, kKeyTimeScale, this, &E::SetTimeScaleKey);
    AddEmitterKey(props, kKeyPrewarm, this, &E::StoreField<bool, &E::mbPrewarm>);
    AddEmitterKey(props, kKeyRandomRotationDirection, this, &E::StoreField<bool, &E::mbRandomRotationSign>);
    AddEmitterKey(props, kKeyLODKey0, this, &E::SetLODKey0);
    AddEmitterKey(props, kKeyLODKey1, this, &E::SetLODKey1);
    AddEmitterKey(props, kKeyLODKey2, this, &E::SetLODKey2);
    AddEmitterKey(props, kKeyProperties, this, &E::SetProperties);
    AddEmitterKey(props, kKeySpawnAngle, this, &E::SetSpawnAngle);
    AddEmitterKey(props, kKeySpawnSweep, this, &E::StoreField<Vector3, &E::mSpawnSweep>);
    AddEmitterKey(props, kKeySpawnSweepOffset, this, &E::StoreField<Vector3, &E::mSpawnSweepOffset>);
    AddEmitterKey(props, kKeySpawnTaper, this, &E::StoreField<Vector3, &E::mSpawnTaper>);
    AddEmitterKey(props, kKeySpawnRandomness, this, &E::StoreField<Vector3, &E::mSpawnRandomness>);
    AddEmitterKey(props, kKeySpawnVolumeFill, this, &E::StoreField<float, &E::mSpawnVolumeFill>);
    AddEmitterKey(props, kKeySpawnOrderRandomness, this, &E::StoreField<float, &E::mSpawnOrderRandomness>);
    AddEmitterKey(props, kKeySpawnDirectionWeight, this, &E::StoreField<float, &E::mSpawnDirectionWeight>);
    AddEmitterKey(props, kKeyColors, this, &E::SetColors);
    AddEmitterKey(props, kKeyTurbulenceLocal, this, &E::StoreField<bool, &E::mbTurbulenceRelativeToEmitter>);
    AddEmitterKey(props, kKeyTurbulenceOrientation, this, &E::SetTurbulenceOrientation);
    AddEmitterKey(props, kKeyTurbulenceForce, this, &E::StoreField<float, &E::mTurbulenceForce>);
    AddEmitterKey(props, kKeyTurbulenceForceRandomness, this,
                  &E::StoreField<float, &E::mTurbulenceVariation>);
    AddEmitterKey(props, kKeyTurbulence, this, &E::SetTurbulenceFlag);
    AddEmitterKey(props, kKeyTurbulenceFrequency, this, &E::SetTurbulenceSpeed);
    AddEmitterKey(props, kKeyTurbulenceDirectionWeight, this,
                  &E::StoreField<float, &E::mTurbulenceDirectionBlend>);
    AddEmitterKey(props, kKeyPropConnectsA, this, &E::SetPropConnects);
    AddEmitterKey(props, kKeyPropConnectsB, this, &E::SetPropConnects2);
    AddEmitterKey(props, kKeyPropConnectsAActive, this, &E::StoreField<bool, &E::mbApplyPropConnects>);
    AddEmitterKey(props, kKeyPropConnectsBActive, this, &E::SetApplyPropConnects2);
    // "Enabled" comes before the seed and start-phase keys: a start it asks for waits until
    // every key is applied, so that a fixed seed gives the same particles from the first start.
    mbApplyingKeys = true;
    mbStartPending = false;
    props->CallAllCallbacks(this);
    mbApplyingKeys = false;
    if (mbStartPending && IsActive()) {
        StartSequence();
    }
    mbStartPending = false;
}

void ParticleEmitter::RemoveKeyCallbacks() {
    if (PropertySet* agentProps = mhAgentProps.GetObject()) {
        agentProps->RemoveAllCallbacks(this);
    }
    if (PropertySet* props = mhEmitterProps.GetObject()) {
        props->RemoveAllCallbacks(this);
    }
    if (PropertySet* material = mhMaterialProps.GetObject()) {
        material->RemoveAllCallbacks(this);
    }
    mhAgentProps.Clear();
    mhEmitterProps.Clear();
    mhMaterialProps.Clear();
}

void ParticleEmitter::Detach() {
    if (mpShared != nullptr && SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (mpBucket != nullptr) {
        mpBucket->AddParticleRequest(-miReservedCount);
        mpBucket->RemoveUser();
        mpBucket = nullptr;
    }
    RemoveKeyCallbacks();
    NodeListener::Detach();
    mpAgent = nullptr;
    if (mpManager != nullptr) {
        mpManager->RemoveEmitter(*this);
        mpManager = nullptr;
    }
    if (mpShared != nullptr) {
        mpShared->mpEmitter = nullptr;
        mBucketDesc.mpLocalSpace = nullptr;
        mBucketDesc.mpExclusive = nullptr;
        mpShared = nullptr;
    }
    mpScene = nullptr;
}

void ParticleEmitter::NodeInvalidate(Node*) {
    mbTransformDirty = true;
}

void ParticleEmitter::NodeParentChanged() {
    mbParentChanged = true;
    mbSpawnSourceDirty = true;
}

// --- Enabling ---

bool ParticleEmitter::SetActive(bool on, float trigger) {
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return false;
    }
    const bool start = on || trigger > 0.0f;
    const bool wasActive = IsActive();
    if (!wasActive && start) {
        if (mbApplyingKeys) {
            // The seed and start-phase keys may come later in the set: start once all are in.
            mbStartPending = true;
        } else {
            StartSequence();
        }
    } else if (wasActive && !start) {
        mbStartPending = false;
    }
    shared->mWorldPrevious = shared->mWorld;
    miSpawnIndex = 0;
    shared->mbKillNow = !start && mbKillOnDisable;
    if (shared->mbKillNow && !mbDriven) {
        if (mpBucket != nullptr) {
            mpBucket->RemoveEmitterParticles(shared);
        }
        miSpawnIndex = 0;
        miReservedCount = 0;
    }
    return true;
}

void ParticleEmitter::StartSequence() {
    ParticleSharedParams* shared = mpShared.Get();
    const uint32_t seed = miRandomSeed != 0 ? static_cast<uint32_t>(miRandomSeed) : EmitterClockSeed();
    mRandom.Seed(seed, 0, 0, 0);
    mEmitTime = 0.0f;
    mBurstTime = 0.0f;
    mBurstFraction = 0.0f;
    shared->mSpawnAccumulator = 0.0f;
    mbSpawnSourceDirty = true;
    if (mbRandomStartFraction) {
        shared->mSpawnAccumulator += static_cast<float>(mRandom.Next()) * 2.3050234e-10f;
    }
    shared->mClock = static_cast<float>(mRandom.Next()) * 2.3283064e-10f;
    ParticleSprite* sprite = mBucketDesc.mhSprite.IsEmpty() ? nullptr : mBucketDesc.mhSprite.GetObject();
    if (sprite != nullptr) {
        const int64_t cells = int64_t{sprite->mTextureX} * sprite->mTextureY;
        // A grid without cells has no start frame to give.
        if (cells > 0) {
            miSpriteAnimation = -1 - static_cast<int32_t>(mRandom.Next() % static_cast<uint64_t>(cells));
        }
    }
    miSequentialSprite = 0;
}

bool ParticleEmitter::SetEnabled(bool enabled) {
    if (!SetActive(enabled && mbEnableGate, mbEnableGate ? mTriggerValue : 0.0f)) {
        return false;
    }
    mbEnabled = enabled;
    return true;
}

bool ParticleEmitter::SetTriggerValue(float trigger) {
    if (!SetActive(mbEnabled && mbEnableGate, mbEnableGate ? trigger : 0.0f)) {
        return false;
    }
    mTriggerValue = trigger;
    return true;
}

void ParticleEmitter::SetAgentVisible(bool visible) {
    if (mpShared != nullptr) {
        mpShared->mbDrawFlag = mbVisibilityGatesDraw ? visible : true;
    }
    if (visible != mbAgentVisible) {
        if (mTriggerEnable == 2) {
            SetEnabled(visible);
        } else if (mTriggerEnable == 3) {
            SetEnabled(!visible);
        }
        mbAgentVisible = visible;
    }
}

void ParticleEmitter::SetTriggerEnable(int32_t mode) {
    if (mode == mTriggerEnable) {
        return;
    }
    mTriggerEnable = mode;
    if (mpAgent == nullptr) {
        return;
    }
    if (mode == 1 || mode == 4) {
        PropertySet* props = mhEmitterProps.GetObject();
        if (props != nullptr) {
            const bool* value = props->GetKeyValue<bool>(Symbol(kKeyEnabled), true);
            SetEnabled(value != nullptr ? *value : true);
        }
    } else if (mode == 2) {
        SetEnabled(!mpAgent->mbHidden);
    } else if (mode == 3) {
        SetEnabled(mpAgent->mbHidden);
    }
}

void ParticleEmitter::Reset() {
    const bool wasActive = IsActive();
    if (SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (mpBucket != nullptr && mpShared != nullptr) {
        mpBucket->RemoveEmitterParticles(mpShared.Get());
    }
    miSpawnIndex = 0;
    miReservedCount = 0;
    if (SetActive(mbEnableGate, mTriggerValue)) {
        mbEnabled = true;
    }
    if (!wasActive && mBurstLength < 0.0f && SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
}

void ParticleEmitter::Retrigger(bool updateNow) {
    const bool wasActive = IsActive();
    if (SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (SetActive(mbEnableGate, mTriggerValue)) {
        mbEnabled = true;
    }
    if (!wasActive && mBurstLength < 0.0f && SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (updateNow && mpBucket != nullptr && mpShared != nullptr) {
        Update(0.0f);
    }
}

void ParticleEmitter::ClearParticles() {
    if (mpBucket != nullptr && mpShared != nullptr) {
        mpBucket->RemoveEmitterParticles(mpShared.Get());
    }
    miReservedCount = 0;
    miSpawnIndex = 0;
}

int32_t ParticleEmitter::TakeSpawnCounter() {
    const int32_t count = miSpawnCounter;
    miSpawnCounter = 0;
    return count;
}

// --- Counts and buckets ---

int32_t ParticleEmitter::GetMaxParticles(int32_t qualityLevel, int32_t sourceCount) const {
    const ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return 0;
    }
    const ParticleLODKey& lod = shared->mLODKeys[std::clamp(qualityLevel, 0, 2)];
    // Computed wide and bounded: counts, cycles and scales come from keys unchecked.
    const double stride = std::floor(static_cast<double>(shared->miStride) * lod.mStrideScale + 0.5);
    const double n = sourceCount < 0 ? shared->miCount : sourceCount;
    const double count = std::floor(static_cast<double>(shared->mParticleCountScale) *
                                        shared->mMaxParticlesScale * n * lod.mCountScale +
                                    0.5);
    const double result = stride * count;
    if (!(result > 0.0)) {
        return 0;
    }
    return result >= kMaxParticles ? kMaxParticles : static_cast<int32_t>(result);
}

bool ParticleEmitter::NeedsExclusiveBucket() const {
    const ParticleSharedParams* shared = mpShared.Get();
    const int32_t geometry = mBucketDesc.mGeometryType;
    if (mbLocalSpace || mbExclusiveRequest || geometry == 4 || geometry == 5) {
        return true;
    }
    return shared != nullptr &&
           (shared->mbExclusiveState || shared->mConstraintType != 1 || shared->mGeometryTurbulence != 0.0f ||
            shared->mNoiseAmountA > 0.0f || shared->mNoiseAmountB > 0.0f || shared->mSimParam10 != 0.0f);
}

void ParticleEmitter::DropBucket() {
    if (mpBucket != nullptr) {
        mpBucket->AddParticleRequest(-miReservedCount);
        mpBucket->RemoveUser();
        mpBucket = nullptr;
    }
}

void ParticleEmitter::UpdateExclusive(bool always) {
    const bool before = mBucketDesc.mbExclusive;
    mBucketDesc.mbExclusive = NeedsExclusiveBucket();
    mBucketDesc.mpExclusive = mBucketDesc.mbExclusive ? mpShared : Ptr<ParticleSharedParams>();
    if (always || before != mBucketDesc.mbExclusive) {
        DropBucket();
    }
}

void ParticleEmitter::UpdateNoInstancing() {
    const bool noInstancing =
        mRandom2Min != 0.0f || mRandom2Max != 0.0f || mRandom3Min != 0.0f || mRandom3Max != 0.0f;
    if (noInstancing != mBucketDesc.mbNoInstancing) {
        mBucketDesc.mbNoInstancing = noInstancing;
        DropBucket();
    }
}

void ParticleEmitter::UpdateFormatFlagB() {
    const int32_t geometry = mBucketDesc.mGeometryType;
    mBucketDesc.mbFormatFlagB = geometry == 2 || geometry == 4 || (geometry == 3 && mbOrientByRotation);
}

// --- Key setters ---

void ParticleEmitter::SetEnabledKey(bool enabled) {
    SetEnabled(enabled);
}

void ParticleEmitter::SetTriggerValueKey(float trigger) {
    SetTriggerValue(trigger);
}

void ParticleEmitter::SetMaterial(Handle<PropertySet> material) {
    if (material.Equals(mBucketDesc.mhMaterial) && material.IsEmpty() == mBucketDesc.mhMaterial.IsEmpty()) {
        return;
    }
    if (PropertySet* old = mhMaterialProps.GetObject()) {
        old->RemoveAllCallbacks(this);
    }
    mBucketDesc.mhMaterial = material;
    mhMaterialProps = material;
    if (PropertySet* set = material.IsEmpty() ? nullptr : material.GetObject()) {
        set->AddKeyCallback(kMaterialKeyBlendMode, MakeMethodDelegate(this, &ParticleEmitter::SetBlendMode),
                            true);
        set->AddKeyCallback(kMaterialKeyGeometryType,
                            MakeMethodDelegate(this, &ParticleEmitter::SetGeometryType), true);
        set->CallAllCallbacks(this);
    } else {
        mhMaterialProps.Clear();
    }
    DropBucket();
}

void ParticleEmitter::SetSprite(Handle<ParticleSprite> sprite) {
    if (sprite.Equals(mBucketDesc.mhSprite) && sprite.IsEmpty() == mBucketDesc.mhSprite.IsEmpty()) {
        return;
    }
    mBucketDesc.mhSprite = sprite;
    DropBucket();
}

void ParticleEmitter::SetProperties(Handle<ParticleProperties> properties) {
    if (properties.Equals(mBucketDesc.mhProperties) &&
        properties.IsEmpty() == mBucketDesc.mhProperties.IsEmpty()) {
        return;
    }
    mBucketDesc.mhProperties = properties;
    DropBucket();
}

void ParticleEmitter::SetSpawnAngle(Vector2 angle) {
    const float dx = angle.x - mSpawnAngle[0];
    const float dy = angle.y - mSpawnAngle[1];
    if (dx * dx + dy * dy >= 1e-6f) {
        mSpawnAngle[0] = angle.x;
        mSpawnAngle[1] = angle.y;
        UpdateSpawnCone();
    }
}

void ParticleEmitter::SetApplyPropConnects2(bool apply) {
    mbApplyPropConnects2 = apply;
    DropBucket();
}

void ParticleEmitter::SetColors(Set<Color> colors) {
    mColors.Truncate(0);
    for (const Color& color : colors) {
        mColors.Push(color);
    }
    DropBucket();
}

void ParticleEmitter::SetBlendMode(BlendMode mode) {
    if (mode.mVal == mBucketDesc.mBlendMode) {
        return;
    }
    // "Add" is drawn as "Alpha Add".
    mBucketDesc.mBlendMode =
        mode.mVal == BlendMode::eBlendMode_Add ? BlendMode::eBlendMode_AlphaAdd : mode.mVal;
    DropBucket();
}

void ParticleEmitter::SetGeometryType(EnumParticleGeometryType type) {
    if (type.mVal == mBucketDesc.mGeometryType) {
        return;
    }
    mBucketDesc.mGeometryType = type.mVal;
    UpdateFormatFlagB();
    UpdateExclusive(true);
}

void ParticleEmitter::SetLit(bool lit) {
    if (lit == mBucketDesc.mbLit) {
        return;
    }
    mBucketDesc.mbLit = lit;
    DropBucket();
    mbLightGroupDirty = true;
}

void ParticleEmitter::SetLocalSpace(bool local) {
    if (local == mbLocalSpace) {
        return;
    }
    mbLocalSpace = local;
    mBucketDesc.mpLocalSpace = local ? mpShared : Ptr<ParticleSharedParams>();
    UpdateExclusive(true);
}

void ParticleEmitter::SetExclusiveRequest(bool exclusive) {
    if (exclusive == mbExclusiveRequest) {
        return;
    }
    mbExclusiveRequest = exclusive;
    UpdateExclusive(true);
}

void ParticleEmitter::SetUseRotation(bool use) {
    if (use != mbUseRotation) {
        mbUseRotation = use;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetPositionOffset(Vector3 offset) {
    const Vector3 d = offset - mPositionOffset;
    if (d.x * d.x + d.y * d.y + d.z * d.z >= 1e-8f) {
        mPositionOffset = offset;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetRotationOffset(Quaternion offset) {
    if (offset.x != mRotationOffset.x || offset.y != mRotationOffset.y || offset.z != mRotationOffset.z ||
        offset.w != mRotationOffset.w) {
        mRotationOffset = offset;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetSpawnRateRandomMin(float value) {
    mRateRandomMin = std::max(value, 0.0001f);
}

void ParticleEmitter::SetLifeMin(float value) {
    mLifeMin = std::max(value, 0.001f);
}

void ParticleEmitter::SetLifeMax(float value) {
    mLifeMax = std::max(value, 0.001f);
}

void ParticleEmitter::SetParticleCount(int count) {
    if (mpShared != nullptr) {
        mpShared->miCount = count;
    }
}

void ParticleEmitter::SetSweepCycles(int cycles) {
    if (mpShared != nullptr) {
        mpShared->miStride = cycles;
    }
}

void ParticleEmitter::SetParticleCountScale(float value) {
    if (mpShared != nullptr) {
        mpShared->mParticleCountScale = value >= 0.0f ? value : 0.0f;
    }
}

void ParticleEmitter::SetSpawnRateScale(float value) {
    if (mpShared != nullptr) {
        mpShared->mSpawnRateScale = value > 0.0f ? value : 0.0f;
    }
}

void ParticleEmitter::SetTimeScaleKey(float value) {
    mTimeScale = std::max(value, 0.0f);
    if (mpShared != nullptr) {
        mpShared->mKernelTimeScale = mTimeScale;
    }
}

void ParticleEmitter::SetExtraValue2Min(float value) {
    mRandom2Min = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetExtraValue2Max(float value) {
    mRandom2Max = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetExtraValue3Min(float value) {
    mRandom3Min = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetExtraValue3Max(float value) {
    mRandom3Max = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetRenderLayer(int layer) {
    if (layer != mBucketDesc.mRenderLayer) {
        mBucketDesc.mRenderLayer = layer;
        DropBucket();
    }
}

void ParticleEmitter::SetRenderLayerOffset(int offset) {
    if (offset != mBucketDesc.mRenderLayerOffset) {
        mBucketDesc.mRenderLayerOffset = offset;
        DropBucket();
    }
}

void ParticleEmitter::SetLODKey0(ParticleLODKey key) {
    if (mpShared != nullptr) {
        mpShared->mLODKeys[0] = key;
    }
}

void ParticleEmitter::SetLODKey1(ParticleLODKey key) {
    if (mpShared != nullptr) {
        mpShared->mLODKeys[1] = key;
    }
}

void ParticleEmitter::SetLODKey2(ParticleLODKey key) {
    if (mpShared != nullptr) {
        mpShared->mLODKeys[2] = key;
    }
}

// --- Module files ---

void ParticleEmitter::BuildBaseDefaults(PropertySet& set) {
    auto key = [&set](uint64_t value, const auto& defaultValue) {
        set.SetKeyValue(Symbol(value), defaultValue);
    };
    key(kKeyEnabled, true);
    key(kKeyEnableTime, 0.0f);
    key(kKeyKillOnDisable, false);
    key(kKeyLocalSpace, false);
    key(kKeyUseAgentRotation, true);
    key(kKeyScale, 1.0f);
    key(kKeyExclusiveBucket, false);
    key(kKeyRepeatDelay, -1.0f);
    key(kKeyRepeatDelayRandomness, 0.0f);
    key(kKeySpawnRate, -1.0f);
    key(kKeySpawnRateRandomMin, 1.0f);
    key(kKeySpawnRateRandomMax, 1.0f);
    key(kKeyEmitStartTime, 0.0f);
    key(kKeySpawnPerDistance, 0.0f);
    key(kKeyParticleCount, 1);
    key(kKeyParticleCountScale, 1.0f);
    key(kKeySweepCycles, 1);
    key(kKeyRandomSeed, 0);
    key(kKeyBurstDuration, -1.0f);
    key(kKeySpawnShape, EnumEmitterSpawnShape{});
    key(kKeySpawnVolumeMin, Vector3());
    key(kKeySpawnVolumeMax, Vector3());
    key(kKeySpawnVolumeSize, Vector3());
    key(kKeySpawnVolumeCenter, Vector3());
    key(kKeyRandomStartPhase, true);
    key(kKeyInterpolateSpawn, true);
    key(kKeyPositionOffset, Vector3());
    key(kKeyRotationOffset, Quaternion());
    key(kKeyLifeMin, 1.0f);
    key(kKeyLifeMax, 1.0f);
    key(kKeySpeedMin, 0.0f);
    key(kKeySpeedMax, 0.0f);
    key(kKeyRenderLayer, 0);
    key(kKeyRenderLayerOffset, 0);
    key(kKeySizeScaleX, 1.0f);
    key(kKeySizeScaleY, 1.0f);
    key(kKeySizeMin, 1.0f);
    key(kKeySizeMax, 1.0f);
    key(kKeySizeRandomness, 1.0f);
    key(kKeyRotationMin, 0.0f);
    key(kKeyRotationMax, 0.0f);
    key(kKeyRotationSpeedMin, 0.0f);
    key(kKeyRotationSpeedMax, 0.0f);
    key(kKeyIntensityMin, 1.0f);
    key(kKeyIntensityMax, 1.0f);
    key(kKeyAlphaMin, 1.0f);
    key(kKeyAlphaMax, 1.0f);
    key(kKeyAlphaRandomness, 1.0f);
    key(kKeyColorType, EnumEmitterColorType{});
    key(kKeyTriggerEnable, EnumEmitterTriggerEnable{});
    key(kKeyParticleParameterC, 1.0f);
    key(kKeyExtraValue1Min, 1.0f);
    key(kKeyExtraValue1Max, 1.0f);
    key(kKeyExtraValue2Min, 0.0f);
    key(kKeyExtraValue2Max, 0.0f);
    key(kKeyExtraValue3Min, 0.0f);
    key(kKeyExtraValue3Max, 0.0f);
    key(kKeyInheritVelocity, 0.0f);
    key(kKeyEmitterMotionWeight, 0.0f);
    key(kKeyGroupScaleWeight, 0.0f);
    key(kKeySourceColorWeight, 0.0f);
    key(kKeyHideWhenInvisible, true);
    key(kKeySpawnRateScale, 1.0f);
    key(kKeyMoveThreshold, -1.0f);
    key(kKeyTimeScale, 1.0f);
    key(kKeyPrewarm, false);
    key(kKeyRandomRotationDirection, true);
    key(kKeyLODKey0, ParticleLODKey{});
    key(kKeyLODKey1, ParticleLODKey{});
    key(kKeyLODKey2, ParticleLODKey{});
    key(kKeyProperties, Handle<ParticleProperties>());
    key(kKeySpawnAngle, Vector2());
    key(kKeySpawnSweep, Vector3(1.0f, 1.0f, 1.0f));
    key(kKeySpawnSweepOffset, Vector3());
    key(kKeySpawnTaper, Vector3());
    key(kKeySpawnRandomness, Vector3(1.0f, 1.0f, 1.0f));
    key(kKeySpawnVolumeFill, 1.0f);
    key(kKeySpawnOrderRandomness, 0.0f);
    key(kKeySpawnDirectionWeight, 0.0f);
    key(kKeyColors, Set<Color>());
    key(kKeyTurbulenceLocal, true);
    key(kKeyTurbulenceOrientation, Quaternion());
    key(kKeyTurbulenceForce, 0.0f);
    key(kKeyTurbulenceForceRandomness, 0.5f);
    key(kKeyTurbulence, false);
    key(kKeyTurbulenceFrequency, 1.0f);
    key(kKeyTurbulenceDirectionWeight, 0.4f);
    key(kKeyPropConnectsA, DCArray<ParticlePropConnect>());
    key(kKeyPropConnectsB, DCArray<ParticlePropConnect>());
    key(kKeyPropConnectsAActive, true);
    key(kKeyPropConnectsBActive, false);
}

bool ParticleEmitter::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    const char* baseName =
        AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_BaseParticleEmitter);
    PropertySet base;
    BuildBaseDefaults(base);
    bool written = PropertySetCache::SaveToResourceLocation(location, String(baseName), base);

    ResourceAddress baseAddress;
    baseAddress.InitFromText(baseName);
    Handle<PropertySet> baseHandle;
    baseHandle.SetObjectFromAddress(baseAddress, GetMetaClassDescription<PropertySet>());
    // The base is named only: where it is not loadable yet, it is recorded without linking.
    auto addBase = [&baseHandle](PropertySet& set) {
        set.AddParent(baseHandle, false, true, false, false);
        if (!baseHandle.IsEmpty() && !set.IsMyParent(baseHandle, false)) {
            set.InsertParentInfo(baseHandle, false, nullptr, false);
        }
    };
    PropertySet emitter;
    addBase(emitter);
    BlendMode defaultBlend;
    defaultBlend.mVal = BlendMode::eBlendMode_Default;
    emitter.SetKeyValue(Symbol(kKeyBlendMode), defaultBlend);
    emitter.SetKeyValue(Symbol(kKeySprite), Handle<ParticleSprite>());
    emitter.SetKeyValue(Symbol(kKeyGeometryType), EnumParticleGeometryType{});
    emitter.SetKeyValue(Symbol(kKeyLit), false);
    written = PropertySetCache::SaveToResourceLocation(
                  location,
                  String(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_ParticleEmitter)),
                  emitter) &&
              written;

    PropertySet material;
    addBase(material);
    material.SetKeyValue(Symbol(kKeyMaterial), Handle<PropertySet>());
    written =
        PropertySetCache::SaveToResourceLocation(
            location,
            String(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_MaterialParticleEmitter)),
            material) &&
        written;
    return written;
}

// --- Update ---

bool ParticleEmitter::HasResources() const {
    const bool material = !mBucketDesc.mhMaterial.IsEmpty() && mBucketDesc.mhMaterial.EnsureLoaded();
    if (!material && (mBucketDesc.mhSprite.IsEmpty() || !mBucketDesc.mhSprite.EnsureLoaded())) {
        return false;
    }
    return !mBucketDesc.mhProperties.IsEmpty() && mBucketDesc.mhProperties.EnsureLoaded();
}

void ParticleEmitter::Update(float dt) {
    if (HasResources()) {
        Advance(dt);
    }
}

void ParticleEmitter::Advance(float dt) {
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr || mpManager == nullptr) {
        return;
    }
    const int32_t quality = mpManager->GetQualityLevel();
    if (quality != mBucketDesc.mQualityLevel) {
        mBucketDesc.mQualityLevel = quality;
        DropBucket();
    }
    const int32_t maxCount = GetMaxParticles(quality, -1);
    miSpawnIndex = std::clamp(miSpawnIndex, 0, std::max(maxCount - 1, 0));
    shared->mVelocity = Vector3();
    shared->mKernelTimeScale = mTimeScale * mTimeScaleModifier;
    mEffectScale = ((mParentScale - 1.0f) * mParentInfluence + 1.0f) * mScale * mScaleModifier;

    Vector3 motion;
    if (mbTransformDirty && mpAgent != nullptr && mpAgent->mpNode) {
        {
            Transform transform = mpAgent->mpNode->GetWorldTransform();
            if (!mbUseRotation) {
                transform.mRot = Quaternion();
            }
            transform.mTrans =
                transform.mTrans + Vector3::RotateByQuaternion(mPositionOffset, transform.mRot);
            transform.mRot = transform.mRot * mRotationOffset;
            mEmitDirection = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), transform.mRot);
            motion = transform.mTrans - mLastPosition;
            if (dt > 0.0f) {
                shared->mVelocity = motion * (1.0f / dt);
            }
            const Vector3& v = shared->mVelocity;
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (!(mMotionThreshold >= 0.0f && speed > mMotionThreshold)) {
                motion = Vector3();
            }
            if (mSpeedTimeScale > 0.0f) {
                shared->mKernelTimeScale += mSpeedTimeScale * speed;
            }
            shared->mTransform = transform;
            shared->mWorld.SetRotationTranslation(transform.mRot, transform.mTrans);
            const Quaternion inverse = transform.mRot.Conjugate();
            shared->mWorldInverse.SetRotationTranslation(
                inverse, -Vector3::RotateByQuaternion(transform.mTrans, inverse));
            mLastPosition = transform.mTrans;
            mbTransformDirty = false;
        }
    }
    if (shared->miLiveParticles == 0 && mSpawnDistance == 0.0f) {
        shared->mWorldPrevious = shared->mWorld;
    }
    shared->mClock += dt * shared->mKernelTimeScale;
    UpdateTurbulence(dt);
    shared->mFrameMotion = motion;

    if (Vector3::Dot(mSpawnBoxMin, mSpawnBoxMin) >= 1e-8f ||
        Vector3::Dot(mSpawnBoxMax, mSpawnBoxMax) >= 1e-8f) {
        mSpawnHalfExtent = (mSpawnBoxMax - mSpawnBoxMin) * (0.5f * mEffectScale);
        mSpawnCentre = (mSpawnBoxMax + mSpawnBoxMin) * (0.5f * mEffectScale);
    } else {
        mSpawnHalfExtent = mSpawnVolumeSize * mEffectScale;
        mSpawnCentre = mSpawnVolumeOffset * mEffectScale;
    }
    if (mSpawnShape != 2 && mSpawnShape != 3) {
        mSpawnHalfExtent = mSpawnHalfExtent * 0.5f;
    }
    // Connections may drive the count's scale: only then is the bound worked out again.
    const bool connected = !mPropConnects.IsEmpty() || !mPropConnects2.IsEmpty();
    ApplyPropConnects();
    Spawn(dt, connected ? GetMaxParticles(quality, -1) : maxCount);
}

// --- Turbulence ---

void ParticleEmitter::SetTurbulenceOrientation(Quaternion orientation) {
    if (orientation.x != mTurbulenceOrientation.x || orientation.y != mTurbulenceOrientation.y ||
        orientation.z != mTurbulenceOrientation.z || orientation.w != mTurbulenceOrientation.w) {
        mTurbulenceOrientation = orientation;
    }
}

void ParticleEmitter::SetTurbulenceFlag(bool on) {
    mbTurbulenceFlag = on;
    if (mpShared != nullptr) {
        mpShared->mTurbulenceSwitch = on ? 1.0f : 0.0f;
    }
}

void ParticleEmitter::SetTurbulenceSpeed(float speed) {
    mTurbulenceSpeed = std::max(speed, 0.001f);
    mTurbulenceRate = mTurbulenceSpeed * mTurbulenceSpeedModifier;
}

void ParticleEmitter::UpdateTurbulence(float dt) {
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return;
    }
    const float force = mTurbulenceForce * mTurbulenceForceModifier;
    if (force == 0.0f) {
        shared->mTurbulenceVelocity = Vector3();
        return;
    }
    mTurbulencePhase += dt * mTurbulenceRate;
    if (mTurbulencePhase > 1.0f) {
        // One new gust per update, however far the phase ran.
        mTurbulencePhase -= std::floor(mTurbulencePhase);
        mTurbulencePrevDirection = mTurbulenceNextDirection;
        const float x = 2.0f * RandomUpTo(1.0f) - 1.0f;
        const float y = 2.0f * RandomUpTo(1.0f) - 1.0f;
        const float z = 2.0f * RandomUpTo(1.0f) - 1.0f;
        Vector3 next(x, y, z);
        const float nn = Vector3::Dot(next, next);
        if (nn >= 1e-20f) {
            next = next * (1.0f / std::sqrt(nn));
        }
        mTurbulenceNextDirection = next;
        mTurbulenceRate = mTurbulenceSpeed * mTurbulenceSpeedModifier *
                          (static_cast<float>(mRandom.Next()) * 3.4924597e-10f + 0.5f);
        mTurbulenceGust = force + (RandomUpTo(1.0f) * force - force) * mTurbulenceVariation;
    }
    auto normalized = [](Vector3 v) {
        const float vv = Vector3::Dot(v, v);
        return vv >= 1e-20f ? v * (1.0f / std::sqrt(vv)) : v;
    };
    const Vector3 d = normalized(mTurbulencePrevDirection +
                                 (mTurbulenceNextDirection - mTurbulencePrevDirection) * mTurbulencePhase);
    const Vector3 axis = Vector3::RotateByQuaternion(
        mbTurbulenceRelativeToEmitter ? mEmitDirection : Vector3(0.0f, 0.0f, 1.0f), mTurbulenceOrientation);
    const Vector3 v = normalized(axis + (d - axis) * mTurbulenceDirectionBlend);
    shared->mTurbulenceVelocity = v * mTurbulenceGust;
}

// --- Property connections ---

void ParticleEmitter::ApplyPropConnects() {
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr || (mPropConnects.IsEmpty() && mPropConnects2.IsEmpty())) {
        return;
    }
    shared->mConstraintLengthScale = 1.0f;
    mScaleModifier = 1.0f;
    shared->mGeometryTurbulenceScale = 1.0f;
    shared->mGlobalAlpha = 1.0f;
    shared->mAccelerationScale = 1.0f;
    shared->mMaxParticlesScale = 1.0f;
    mLifeModifier = 1.0f;
    mRotationModifier = 1.0f;
    mAlphaModifier = 1.0f;
    mRotationSpeedModifier = 1.0f;
    mSizeModifier = 1.0f;
    shared->mSpriteAnimationRateScale = 1.0f;
    mSpeedModifier = 1.0f;
    mIntensityModifier = 1.0f;
    mTimeScaleModifier = 1.0f;
    mSpawnSweepScale = Vector3(1.0f, 1.0f, 1.0f);
    mSpawnSweepOffsetScale = Vector3(1.0f, 1.0f, 1.0f);
    shared->mTargetRenderLerp = 1.0f;
    mTurbulenceForceModifier = 1.0f;
    mTurbulenceSpeedModifier = 1.0f;
    mSpeedTimeScale = 0.0f;
    if (mSpawnAngleModifier != 1.0f) {
        mSpawnAngleModifier = 1.0f;
        UpdateSpawnCone();
    }
    if (mbApplyPropConnects) {
        ApplyPropConnectList(mPropConnects);
    }
    if (mbApplyPropConnects2) {
        ApplyPropConnectList(mPropConnects2);
    }
}

void ParticleEmitter::ApplyPropConnectList(const DCArray<ParticlePropConnect>& list) {
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return;
    }
    const Vector3 emitterPosition = shared->mTransform.mTrans;
    const Vector3 toEmitter = emitterPosition - shared->mCameraTransform.mTrans;
    float a = 0.0f;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const ParticlePropConnect& c = list[i];
        bool mapped = true;
        float x = 0.0f;
        switch (c.mDriveType) {
        case 1:
            x = std::sqrt(Vector3::Dot(shared->mVelocity, shared->mVelocity));
            break;
        case 3:
            x = mBurstFraction;
            break;
        case 4: {
            Vector3 n = toEmitter;
            const float nn = Vector3::Dot(n, n);
            if (nn >= 1e-20f) {
                n = n * (1.0f / std::sqrt(nn));
            }
            const Matrix4& w = shared->mWorld;
            x = 1.0f - std::fabs(n.x * w(2, 0) + n.y * w(2, 1) + n.z * w(2, 2) + w(2, 3));
            break;
        }
        case 9:
            x = std::sqrt(Vector3::Dot(toEmitter, toEmitter));
            break;
        case 5:
        case 6:
        case 7:
        case 8: {
            const float controls[4] = {mKeyControl01, mKeyControl02, mKeyControl03, mKeyControl04};
            a = controls[c.mDriveType - 5];
            mapped = false;
            break;
        }
        default:
            // No target node (the distance to it), or an unknown driver: the value of the
            // connection before stays.
            mapped = false;
            break;
        }
        if (mapped) {
            x = std::min(x, std::max(c.mDriveMin, c.mDriveMax));
            a = (x - c.mDriveMin) / (c.mDriveMax - c.mDriveMin);
        }
        a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
        if (c.mInvert) {
            a = 1.0f - a;
        }
        const float b = c.mModMin + (c.mModMax - c.mModMin) * a;
        switch (c.mModType) {
        case 0:
            shared->mConstraintLengthScale = b;
            break;
        case 1:
            mScaleModifier = b;
            break;
        case 2:
            shared->mGeometryTurbulenceScale = b;
            break;
        case 3:
            shared->mGlobalAlpha = b;
            break;
        case 4:
            shared->mAccelerationScale = b;
            break;
        case 5:
            shared->mMaxParticlesScale = b;
            break;
        case 6:
            mSizeModifier = b;
            break;
        case 7:
            mLifeModifier = b;
            break;
        case 8:
            mRotationModifier = b;
            break;
        case 9:
            mRotationSpeedModifier = b;
            break;
        case 10:
            mSpeedModifier = b;
            break;
        case 11:
            mIntensityModifier = b;
            break;
        case 12:
            mTimeScaleModifier = b;
            break;
        case 13:
            shared->mSpriteAnimationRateScale = b;
            break;
        case 14:
            mSpriteAnimationCyclesModifier = b;
            break;
        case 15:
            if (b != mSpawnAngleModifier) {
                mSpawnAngleModifier = b;
                UpdateSpawnCone();
            }
            break;
        case 16:
            mSpawnSweepScale = Vector3(b, b, b);
            break;
        case 17:
            mSpawnSweepOffsetScale = Vector3(b, b, b);
            break;
        case 18:
            shared->mTargetRenderLerp = b;
            break;
        case 19:
            mTurbulenceForceModifier = b;
            break;
        case 20:
            mTurbulenceSpeedModifier = b;
            break;
        case 21:
            mSpeedTimeScale = b;
            break;
        case 22:
            mKeyControl01 = b;
            break;
        case 23:
            mKeyControl02 = b;
            break;
        case 24:
            mKeyControl03 = b;
            break;
        case 25:
            mKeyControl04 = b;
            break;
        case 26:
            mAlphaModifier = b;
            break;
        case 27:
            shared->mGeometryScale = b;
            break;
        case 28: {
            const bool open = b > 0.0f;
            if (open != mbEnableGate) {
                mbEnableGate = open;
                SetActive(mbEnabled && open, open ? mTriggerValue : 0.0f);
            }
            break;
        }
        default:
            break;
        }
    }
}

// --- Spawn sampling ---

namespace {

float EmitterFrac(float v) {
    return v - std::floor(v);
}

// The taper factor of one axis at p in [-1, 1]: 1 everywhere for b = 0, narrowing towards +1
// for positive b and towards -1 for negative b.
float EmitterTaper(float b, float p) {
    const float a = 1.0f - (1.0f - b) * std::fabs(b) * 0.5f;
    const float e = 1.0f - (1.0f + b) * std::fabs(b) * 0.5f;
    return a + (e - a) * (p + 1.0f) * 0.5f;
}

} // namespace

float ParticleEmitter::RandomUpTo(float x) {
    return static_cast<float>(mRandom.Next()) * 2.3283064e-10f * x;
}

void ParticleEmitter::UpdateSpawnCone() {
    const float ax = mSpawnAngleModifier * mSpawnAngle[0];
    const float ay = mSpawnAngleModifier * mSpawnAngle[1];
    if (std::fabs(ax) < 1e-6f && std::fabs(ay) < 1e-6f) {
        mSpawnConeCos = 1.0f;
        mSpawnConeRatioX = 0.0f;
        mSpawnConeRatioY = 0.0f;
    } else if (ax >= ay) {
        mSpawnConeCos = std::cos(ax * 0.008726646f);
        mSpawnConeRatioX = 1.0f;
        mSpawnConeRatioY = ay / ax;
    } else {
        mSpawnConeCos = std::cos(ay * 0.008726646f);
        mSpawnConeRatioX = ax / ay;
        mSpawnConeRatioY = 1.0f;
    }
}

Vector3 ParticleEmitter::ConeDirection(const Vector3& shapeDirection) {
    const float z =
        static_cast<float>(mRandom.Next()) * 2.3283064e-10f * (1.0f - mSpawnConeCos) + mSpawnConeCos;
    const float phi = static_cast<float>(mRandom.Next()) * 1.4629181e-9f;
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    Vector3 k(std::cos(phi) * r * mSpawnConeRatioX, std::sin(phi) * r * mSpawnConeRatioY, z);
    const float kk = Vector3::Dot(k, k);
    if (kk >= 1e-20f) {
        k = k * (1.0f / std::sqrt(kk));
    }
    Vector3 s = shapeDirection;
    const float ss = Vector3::Dot(s, s);
    if (ss >= 1e-20f) {
        s = s * (1.0f / std::sqrt(ss));
    }
    return k + (s - k) * mSpawnDirectionWeight;
}

bool ParticleEmitter::SpawnPoint(Vector3* position, Vector3* direction) {
    const ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return false;
    }
    const Vector3 g(mSpawnSweepScale.x * mSpawnSweep.x, mSpawnSweepScale.y * mSpawnSweep.y,
                    mSpawnSweepScale.z * mSpawnSweep.z);
    const Vector3 o(mSpawnSweepOffsetScale.x * mSpawnSweepOffset.x,
                    mSpawnSweepOffsetScale.y * mSpawnSweepOffset.y,
                    mSpawnSweepOffsetScale.z * mSpawnSweepOffset.z);
    const int32_t quality = std::clamp(mBucketDesc.mQualityLevel, 0, 2);
    const int32_t j = GetMaxParticles(quality, -1);
    // No particles allowed: nothing to place (the sequence position would divide by zero).
    if (j <= 0) {
        return false;
    }
    const float jf = static_cast<float>(j);
    const float index = std::floor(RandomUpTo(jf) + 0.5f);
    const float spawnIndex = static_cast<float>(miSpawnIndex);
    const float cycles = static_cast<float>(shared->miStride) * shared->mLODKeys[quality].mStrideScale;
    const float t = EmitterFrac(((index - spawnIndex) * mSpawnOrderRandomness + spawnIndex) / jf * cycles);
    const Vector3& rnd = mSpawnRandomness;
    const float fill = mSpawnVolumeFill;
    constexpr float kTwoPi = 6.2831855f;

    Vector3 p;
    Vector3 d;
    // Snaps axis k of p to a face: fully with fill 0, not at all with fill 1.
    auto snap = [&](float v) {
        const uint32_t k = mRandom.Next() % 3u;
        float& pk = k == 0 ? p.x : (k == 1 ? p.y : p.z);
        pk = (2.0f * v - 1.0f) * (1.0f - fill) + fill * pk;
    };
    switch (mSpawnShape) {
    case 1:
    case 4: {
        const float gs[3] = {g.x, g.y, g.z};
        const float rs[3] = {rnd.x, rnd.y, rnd.z};
        const float os[3] = {o.x, o.y, o.z};
        float ps[3];
        for (int i = 0; i < 3; ++i) {
            const float r = RandomUpTo(gs[i]);
            ps[i] = 2.0f * EmitterFrac(gs[i] * t * (1.0f - rs[i]) + r * rs[i] + os[i]) - 1.0f;
        }
        p = Vector3(ps[0], ps[1], ps[2]);
        const uint32_t k = mRandom.Next() % 3u;
        const float v =
            std::floor(EmitterFrac(RandomUpTo(gs[k]) * rs[k] + gs[k] * t * (1.0f - rs[k])) + 0.5f);
        float& pk = k == 0 ? p.x : (k == 1 ? p.y : p.z);
        pk = (2.0f * v - 1.0f) * (1.0f - fill) + fill * pk;
        d = p;
        break;
    }
    case 2:
    case 3: {
        const float alpha =
            (1.0f - rnd.x) * kTwoPi * g.x * t + rnd.x * RandomUpTo(kTwoPi * g.x) + kTwoPi * o.x;
        if (mSpawnShape == 2) {
            const float e =
                std::fmod(2.0f * g.z * t * (1.0f - rnd.z) + RandomUpTo(2.0f * g.z) * rnd.z + 2.0f * o.z,
                          2.0f) -
                1.0f;
            const float theta = std::acos(std::clamp(e, -1.0f, 1.0f));
            d = Vector3(std::sin(theta) * std::cos(alpha), std::sin(theta) * std::sin(alpha),
                        std::cos(theta));
            const float rho = EmitterFrac(g.y * t * (1.0f - rnd.y) + RandomUpTo(g.y) * rnd.y + o.y);
            p = d * (fill * rho + (1.0f - fill));
        } else {
            const float h =
                (2.0f * g.z * t - 1.0f) * (1.0f - rnd.z) + rnd.z * (RandomUpTo(2.0f * g.z) - 1.0f) + o.z;
            const float rho = EmitterFrac(g.y * t * (1.0f - rnd.y) + RandomUpTo(g.y) * rnd.y + o.y);
            const float radius = fill * rho + (1.0f - fill);
            p = Vector3(std::cos(alpha) * radius, std::sin(alpha) * radius, h);
            d = Vector3(std::cos(alpha) * radius, std::sin(alpha) * radius, 0.0f);
        }
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
        const float x = 2.0f * RandomUpTo(1.0f) - 1.0f;
        const float y = 2.0f * RandomUpTo(1.0f) - 1.0f;
        const float z = 2.0f * RandomUpTo(1.0f) - 1.0f;
        p = Vector3(x, y, z);
        snap(std::floor(RandomUpTo(1.0f) + 0.5f));
        d = p;
        break;
    }
    default:
        break;
    }
    const float fx = EmitterTaper(mSpawnTaper.x, p.x);
    const float fy = EmitterTaper(mSpawnTaper.y, p.y);
    const float fz = EmitterTaper(mSpawnTaper.z, p.z);
    const Vector3 local(p.x * fy * fz * mSpawnHalfExtent.x, p.y * fx * fz * mSpawnHalfExtent.y,
                        p.z * fx * fy * mSpawnHalfExtent.z);
    *position = local + mSpawnCentre;
    *direction = ConeDirection(d);
    return true;
}

Color ParticleEmitter::SpawnColor(float t) {
    const int32_t n = mColors.GetSize();
    if (n == 0) {
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (n == 1) {
        return mColors[0];
    }
    const float m = static_cast<float>(n - 1) - 1e-6f;
    float b = 0.0f;
    switch (mColorType) {
    case 2: // Random_Lerp
        b = RandomUpTo(m);
        break;
    case 3: { // Random_Discrete
        const int32_t i = std::clamp(static_cast<int32_t>(std::floor(RandomUpTo(m) + 0.5f)), 0, n - 1);
        return mColors[i];
    }
    case 4: // BurstLife_Lerp
        b = mBurstLength > 0.0f ? m * mBurstFraction : m * t;
        break;
    case 5: // Index_Lerp
        b = m * t;
        break;
    case 6: // KeyControl01
        b = m * mKeyControl01;
        break;
    default:
        return mColors[0];
    }
    if (!(b >= 0.0f)) {
        b = 0.0f;
    }
    const int32_t i = std::min(static_cast<int32_t>(std::floor(b)), n - 2);
    const float f = b - static_cast<float>(i);
    const Color& a = mColors[i];
    const Color& c = mColors[i + 1];
    return Color(a.r + (c.r - a.r) * f, a.g + (c.g - a.g) * f, a.b + (c.b - a.b) * f, a.a + (c.a - a.a) * f);
}

float ParticleEmitter::RandomRange(float a, float b) {
    return a + static_cast<float>(mRandom.Next()) * 2.3283064e-10f * (b - a);
}

void ParticleEmitter::Spawn(float dt, int32_t maxCount) {
    ParticleSharedParams* shared = mpShared.Get();
    if (!IsActive()) {
        mbFirstSpawnDone = false;
        return;
    }
    if (mDelayRemaining >= 0.0f) {
        mDelayRemaining -= dt;
        if (mDelayRemaining > 0.0f) {
            return;
        }
        mDelayRemaining = -1.0f;
        mEmitTime = 0.0f;
        mBurstTime = 0.0f;
        mBurstFraction = 0.0f;
        miSpawnIndex = 0;
        ParticleSprite* sprite = mBucketDesc.mhSprite.IsEmpty() ? nullptr : mBucketDesc.mhSprite.GetObject();
        if (sprite != nullptr && int64_t{sprite->mTextureX} * sprite->mTextureY > 0) {
            miSpriteAnimation =
                -1 - static_cast<int32_t>(mRandom.Next() % static_cast<uint64_t>(int64_t{sprite->mTextureX} *
                                                                                 sprite->mTextureY));
        }
        shared->mSpawnAccumulator = 0.0f;
    }
    if (mBurstLength >= 0.0f && mBurstTime > mBurstLength) {
        if (shared->mSpawnRateScale > 0.0f) {
            if (mRepeatDelay >= 0.0f || shared->miLiveParticles > 0) {
                mDelayRemaining = mRepeatDelay - RandomRange(0.0f, mRepeatDelay * mRepeatDelayRandom);
            } else {
                SetEnabled(false);
            }
        }
        return;
    }
    if (mbLightGroupDirty) {
        const Symbol name = mBucketDesc.mbLit ? mLightGroupSource : Symbol();
        if (name != mBucketDesc.mLightGroupName) {
            mBucketDesc.mLightGroupName = name;
            DropBucket();
        }
        mbLightGroupDirty = false;
    }

    const int32_t quality = mBucketDesc.mQualityLevel;
    const ParticleLODKey& lod = shared->mLODKeys[std::clamp(quality, 0, 2)];
    const float maxLife = std::max(mLifeMin, mLifeMax) * mLifeModifier;
    const float rate = mSpawnRate * lod.mCountScale;
    const bool rateMode = maxCount < 1 || rate >= 0.0f;
    float perSecond = 0.0f;
    int32_t reserve = 0;
    if (rateMode) {
        if (!(rate > 0.0f)) {
            return;
        }
        perSecond = rate * shared->mSpawnRateScale;
        const double wanted = std::trunc(static_cast<double>(perSecond) * maxLife);
        if (!(wanted >= 1.0)) {
            return;
        }
        reserve = wanted >= kMaxParticles ? kMaxParticles : static_cast<int32_t>(wanted);
    } else {
        reserve = maxCount;
        perSecond = mBurstLength <= 0.0f || maxLife <= mBurstLength
                        ? static_cast<float>(maxCount) / maxLife * shared->mSpawnRateScale
                        : static_cast<float>(maxCount) / mBurstLength;
    }

    if (mpBucket == nullptr) {
        mpBucket = mpManager->FindOrCreateBucket(mBucketDesc);
        mpBucket->AddUser();
        mpBucket->AddParticleRequest(reserve);
    } else {
        mpBucket->AddParticleRequest(reserve - miReservedCount);
    }
    miReservedCount = reserve;

    if (!mbFirstSpawnDone) {
        if (mbPrewarm) {
            dt += maxLife;
        }
        mbFirstSpawnDone = true;
    }
    mEmitTime += dt;
    if (mEmitTime < mStartTime) {
        return;
    }

    float owed = shared->mSpawnAccumulator;
    if (mSpawnDistance > 0.0f) {
        float squared = 0.0f;
        for (int32_t k = 12; k < 16; ++k) {
            const float d = shared->mWorld.mData[k] - shared->mWorldPrevious.mData[k];
            squared += d * d;
        }
        owed = squared / mSpawnDistance;
    } else if (mBurstLength < 0.0f) {
        owed += perSecond * shared->mRateRandom * dt;
    } else if (mBurstLength >= 1e-6f) {
        if (rateMode) {
            perSecond /= mBurstLength;
        }
        owed += perSecond * shared->mRateRandom * dt;
        mBurstTime += dt;
        mBurstFraction = std::min(1.0f, mBurstTime / mBurstLength);
    } else {
        owed = static_cast<float>(reserve);
        mBurstTime = 1.0f;
        mBurstFraction = 1.0f;
    }
    if (!rateMode && owed > static_cast<float>(maxCount)) {
        owed = static_cast<float>(maxCount);
    }
    // What cannot be spawned in one frame is dropped, not carried.
    if (!(owed <= static_cast<float>(kMaxParticles))) {
        owed = std::isnan(owed) ? 0.0f : static_cast<float>(kMaxParticles);
    }
    shared->mSpawnAccumulator = owed;
    const int32_t n = static_cast<int32_t>(owed);
    if (n < 1) {
        return;
    }
    SpawnBatch(dt, n, maxCount, lod);
}

void ParticleEmitter::SpawnBatch(float dt, int32_t n, int32_t maxCount, const ParticleLODKey& lod) {
    ParticleSharedParams* shared = mpShared.Get();
    // Records are built in the thread's scratch area in chunks, each handed over before the
    // next is built: the same draws in the same order as one batch.
    constexpr int32_t kChunk = 1024;
    ScratchBuffer scratch;
    auto* records = static_cast<ParticleSpawnRecord*>(
        scratch.Alloc(std::min(n, kChunk) * static_cast<int32_t>(sizeof(ParticleSpawnRecord)), 16));
    if (records == nullptr) {
        return;
    }
    float owed = shared->mSpawnAccumulator;
    const float step = dt / owed;
    float t = dt;
    const float invJ = maxCount > 1 ? 1.0f / static_cast<float>(maxCount - 1)
                                    : 1.0f / static_cast<float>(std::max(maxCount, 1));
    const float invN = 1.0f / static_cast<float>(n);
    const float halfSize = mBucketDesc.mbNoInstancing ? 0.5f : 1.0f;
    int32_t total = 0;
    int32_t count = 0;
    auto flush = [&]() {
        if (count > 0) {
            mpBucket->AddParticles(records, count);
            total += count;
            count = 0;
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        if (maxCount > 0 && miSpawnIndex >= maxCount) {
            break;
        }
        const float frac = 1.0f - static_cast<float>(n - i - 1) * invN;
        owed -= 1.0f;
        t -= step;
        const float indexFrac = static_cast<float>(miSpawnIndex) * invJ;
        const float life = RandomRange(mLifeMin, mLifeMax) * lod.mLifeScale * mLifeModifier;
        const float sizeIdx = EmitterLerp(mSizeMin, mSizeMax, indexFrac) * mEffectScale * mSizeModifier;
        const float sizeRnd = RandomRange(mSizeMin, mSizeMax) * mEffectScale * mSizeModifier;
        const float size = EmitterLerp(sizeIdx, sizeRnd, mSizeRandom) * halfSize;
        if (!(t < life) || !(size > 0.0f)) {
            continue;
        }
        Vector3 local;
        Vector3 direction;
        if (!SpawnPoint(&local, &direction)) {
            continue;
        }
        ParticleSpawnRecord& record = records[count++];
        record = ParticleSpawnRecord();
        record.mpShared = shared;

        const float intensity = RandomRange(mIntensityMin, mIntensityMax) * mIntensityModifier;
        const float alphaRnd = RandomRange(mAlphaMin, mAlphaMax);
        const float alpha = EmitterLerp(EmitterLerp(mAlphaMin, mAlphaMax, indexFrac), alphaRnd, mAlphaRandom);
        const Color c = SpawnColor(indexFrac);
        record.mColor =
            Color(intensity * c.r * EmitterLerp(1.0f, mParentTint.r, mParentTintAmount),
                  intensity * c.g * EmitterLerp(1.0f, mParentTint.g, mParentTintAmount),
                  intensity * c.b * EmitterLerp(1.0f, mParentTint.b, mParentTintAmount),
                  alpha * c.a * EmitterLerp(1.0f, mParentTint.a, mParentTintAmount) * mAlphaModifier);
        record.mRandom[0] = RandomRange(mRandom1Min, mRandom1Max);
        record.mRandom[1] = 2.0f * RandomRange(mRandom2Min, mRandom2Max);
        record.mRandom[2] = RandomRange(mRandom3Min, mRandom3Max);
        const float speed = RandomRange(mSpeedMin, mSpeedMax) * mSpeedModifier *
                            EmitterLerp(mEffectScale, 1.0f, mScaleIndependence);

        const float rot =
            mRotationMin != mRotationMax ? RandomRange(mRotationMin, mRotationMax) : mRotationMin;
        const float spinMin = mRotationSpeedMin * mRotationSpeedModifier;
        const float spinMax = mRotationSpeedMax * mRotationSpeedModifier;
        float spin = spinMin != spinMax ? RandomRange(spinMin, spinMax) : mRotationSpeedMin;
        if (mbRandomRotationSign && RandomRange(0.0f, 1.0f) > 0.5f) {
            spin = -spin;
        }
        record.mRotation2D = rot * mRotationModifier;
        record.mAngularSpeed2D = spin / life;

        if (mbLocalSpace) {
            record.mVelocity = direction * speed;
            record.mPosition = local;
        } else {
            const Matrix4& world = shared->mWorld;
            Matrix4 m = world;
            if (mbInterpolateSpawn) {
                for (int32_t k = 0; k < 16; ++k) {
                    m.mData[k] = EmitterLerp(shared->mWorldPrevious.mData[k], world.mData[k], frac);
                }
            }
            record.mVelocity = EmitterTransformDirection(m, direction) * speed;
            record.mPosition = EmitterTransformPoint(m, local);
        }
        record.mVelocity = record.mVelocity + shared->mVelocity * mInheritVelocity +
                           shared->mTurbulenceVelocity * (1.0f - shared->mTurbulenceSwitch);
        record.mParticleParam = mParticleParam;
        record.mSize[0] = size * mSizeScaleX;
        record.mSize[1] = size * mSizeScaleY;
        record.mLife = life;
        record.mAgeOffset = t > 0.0f ? t : 0.0f;
        record.mSpriteAnimation = miSpriteAnimation;
        record.mSpawnIndex = miSpawnIndex;

        ++miSpawnIndex;
        if (mBurstLength < 0.0f && maxCount > 0) {
            while (miSpawnIndex >= maxCount) {
                miSpawnIndex -= maxCount;
            }
        }
        if (count == kChunk) {
            flush();
        }
    }
    flush();
    shared->mSpawnAccumulator = std::max(owed, 0.0f);
    shared->mRateRandom = RandomRange(mRateRandomMin, mRateRandomMax);
    if (total > 0) {
        miSpawnCounter += total;
        shared->miLiveParticles += total;
        shared->mWorldPrevious = shared->mWorld;
    }
}
