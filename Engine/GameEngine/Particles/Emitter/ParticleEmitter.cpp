#include "GameEngine/Particles/Emitter/ParticleEmitter.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "PlatformClock.h"
#include "Render/Frame/RenderConfig.h"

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
constexpr uint64_t kKeySpriteAnimations = 0x46B1D2434A4A4A10ull;
constexpr uint64_t kKeyFaceDirection = 0xAC1C4687EAC6F188ull;
constexpr uint64_t kKeyOrientByRotation = 0xE375A5FE44D1DEA8ull;
constexpr uint64_t kKeyAgent3DRotation = 0xE18AB91ACBAB58AFull;
constexpr uint64_t kKeyEffectOptionA = 0x15D39A3CAA4CF99Full;
constexpr uint64_t kKeyShadowCaster = 0x6D8F6C5AA4794C52ull;
constexpr uint64_t kKeyEffectScalar = 0x0742D6267EEB1401ull;
constexpr uint64_t kKeyCameraRelative = 0x120EF63EEF34D802ull;
constexpr uint64_t kKeySimFlagB = 0xC168410B6CC647FAull;
constexpr uint64_t kKeyAuxFlag = 0xD3FC2983443E6044ull;
constexpr uint64_t kKeyInheritMeshScale = 0x653A10933FEE0E99ull;
constexpr uint64_t kKeyDepthTest = 0xA023EAA78AAD2967ull;
constexpr uint64_t kKeySimParam1 = 0x3C9F750984FE7A7Bull;
constexpr uint64_t kKeySimParam2 = 0xBAADB936607B92BFull;
constexpr uint64_t kKeySimParam3 = 0x38EFE721B6CB6D5Aull;
constexpr uint64_t kKeySimParam4 = 0x3958DE50572C3729ull;
constexpr uint64_t kKeySimParam5 = 0x75B8464D53BAE4B4ull;
constexpr uint64_t kKeySimParam6 = 0xCD60A4BC59EADC8Eull;
constexpr uint64_t kKeyColor = 0x9C030C2B7DA3FB23ull;
constexpr uint64_t kKeyTargetAgent = 0x43EB3BF4478BAF8Bull;
constexpr uint64_t kKeyParticleAgents = 0xD1CB46146FBF84C8ull;
constexpr uint64_t kKeyBoneSelection = 0x4D10FC12ED3D3686ull;
constexpr uint64_t kKeyBoneNames = 0xC6CEA6336369ECEAull;
constexpr uint64_t kKeyBoneNamesInclude = 0xD550BC42992CE498ull;
constexpr uint64_t kKeySkipEndBones = 0xC50CDDA566B69EB7ull;
constexpr uint64_t kKeySpawnAgent = 0x45D6E98F00D4569Dull;
constexpr uint64_t kKeyRefAgent1 = 0xBF997D2556804F21ull;
constexpr uint64_t kKeyRefAgent2 = 0x27C7B2DD25C20C89ull;
constexpr uint64_t kKeyRefAgent3 = 0xA1CF5FB84C1D0929ull;
constexpr uint64_t kKeyChildEffectAgent = 0xFD9F5D8D351D9EAEull;
constexpr uint64_t kKeyAttachBone = 0xEAB80FC7DFF51C9Eull;
constexpr uint64_t kKeyTargetNode = 0x5C9CEDFA844DE4EEull;
constexpr uint64_t kKeySimCountB = 0xEC379B9B6564F346ull;
constexpr uint64_t kKeySimParam8 = 0xD48912A8031FD8F0ull;
constexpr uint64_t kKeySimParam9 = 0x44405C893A606E4Full;
constexpr uint64_t kKeySimParam10 = 0xFD4E8B1D4B5FE9D7ull;
constexpr uint64_t kKeySimFlagA = 0xEBBBDB967531FABBull;
constexpr uint64_t kKeySourceEmitterIndex = 0xA4CABE96729AA9F4ull;
constexpr uint64_t kKeySpawnFromOwnAgent = 0x0FFE7551FE3B36C5ull;
constexpr uint64_t kKeyBoneLengthMin = 0x29AE683A5BA812E0ull;
constexpr uint64_t kKeyBoneLengthMax = 0xF0AB61A3AD0134F2ull;
constexpr uint64_t kKeyExclusiveBucketState = 0xF41C080A3EFE6D47ull;
constexpr uint64_t kKeyTargetIsCamera = 0xF744E56A84589420ull;
constexpr uint64_t kKeyRotationEulerScale = 0xC32E1054688323BDull;
constexpr uint64_t kKeyCameraClampExtent = 0x81575CBC882777D2ull;
constexpr uint64_t kKeyCameraRelativeWeight = 0x4360B387540068C3ull;
constexpr uint64_t kKeyLookAtTarget = 0x7CBE79AA849DEE46ull;
constexpr uint64_t kKeyAcceleration = 0x3DF16A7D5065429Aull;
constexpr uint64_t kKeyRotationAxisWeight = 0x27031C9E18D625E2ull;
constexpr uint64_t kKeyRotationSpeedAxisWeight = 0xF6529B4A21730CFAull;
constexpr uint64_t kKeyKeyControl01 = 0xBA5B465C63D532BDull;
constexpr uint64_t kKeyKeyControl02 = 0x7D4A646099EB6908ull;
constexpr uint64_t kKeyKeyControl03 = 0x3FBA858B30015F9Bull;
constexpr uint64_t kKeyKeyControl04 = 0xB198C1F2C47DE8F1ull;
constexpr uint64_t kKeyConstraintType = 0x38A351230795EA9Bull;
constexpr uint64_t kKeyParticleCountType = 0xE32E9A10F619B0C1ull;
constexpr uint64_t kKeyJitterBase = 0x6D8956ACBC1F543Full;
constexpr uint64_t kKeyJitterRandomness = 0x95AF9AC0CBE84008ull;
constexpr uint64_t kKeySpriteAnimationRate = 0x5133211A9D94BD3Eull;
constexpr uint64_t kKeySortMode = 0x2AE50124065A534Eull;
constexpr uint64_t kKeyPropertiesAnimations = 0xBA7D4CF51C2A60CDull;
constexpr uint64_t kKeyLightGroup = 0xEC14F75CBF52C53Bull;
constexpr uint64_t kKeySimParam12 = 0xF75633055BF2F3EAull;
constexpr uint64_t kKeyAffectorGroup = 0xF25F01394B05FDC3ull;
constexpr uint64_t kKeyFollowAgentVisibility = 0x8F02280675A82B39ull;
constexpr uint64_t kKeySeparateAlpha = 0x73FC28B8DE76F97Cull;
constexpr uint64_t kKeySimParam13 = 0x0661ABECF6E3F1D2ull;
constexpr uint64_t kKeySimParam14 = 0x517F4FA9912E9854ull;
constexpr uint64_t kKeySpriteAnimationType = 0x56E7C5977805A39Dull;
constexpr uint64_t kKeySpriteAnimationSelection = 0x61F5593EBC7617BDull;
constexpr uint64_t kKeySpriteAnimationCycles = 0xC547DB731DB964B5ull;
constexpr uint64_t kKeyRampAStart = 0x73A22B98C6971D10ull;
constexpr uint64_t kKeyRampAEnd = 0x78463D708A6A408Eull;
constexpr uint64_t kKeyRampBStart = 0xEF49F7BFC95A7E66ull;
constexpr uint64_t kKeyRampBEnd = 0x7BBF444A8AAF8129ull;
constexpr uint64_t kKeySimParam15 = 0x99F7796143F7E74Bull;
constexpr uint64_t kKeySimParam16 = 0x41052E2F2DF057B4ull;
constexpr uint64_t kKeySimParam17 = 0xF40E85AAC42718C7ull;
constexpr uint64_t kKeySimParam18 = 0xDE1D7EB370C5B817ull;
constexpr uint64_t kKeySimParam19 = 0x544D178BC6BAC413ull;
constexpr uint64_t kKeyInheritAgentRotation = 0x828BCAC6F12252F1ull;
constexpr uint64_t kKeySimParam21 = 0x49FBFD0C452944C3ull;
constexpr uint64_t kKeySimParam22 = 0xF448708ABD25D70Cull;
constexpr uint64_t kKeyEffectVector0X = 0x46C6423FF7774A43ull;
constexpr uint64_t kKeyEffectVector0Y = 0x0436A3D45E9D7CD0ull;
constexpr uint64_t kKeySimAngle = 0x8E8C99DFE85F3A13ull;
constexpr uint64_t kKeySimSwitch = 0x5518E0F08D3A22D9ull;
constexpr uint64_t kKeyNoiseAmountA = 0x7D9E0760634CC6C5ull;
constexpr uint64_t kKeyNoiseAmountB = 0xEE5C563DA66CADB6ull;
constexpr uint64_t kKeyNoisePeriod = 0xF8F1AA956C5EFBEDull;
constexpr uint64_t kKeyGeometryTurbulence = 0xC8949FE833680A14ull;
constexpr uint64_t kKeyGeometryTurbulencePeriod = 0x16EDE6123131A227ull;
constexpr uint64_t kKeyVelocityTimeScale = 0x9D8B728DC9A2A264ull;
constexpr uint64_t kKeyShadowPass = 0xD124B83072C018CDull;
constexpr uint64_t kKeyEffectVector1 = 0xE9D4ECF961D89AFEull;
constexpr uint64_t kKeyLightEnvironmentGroup = 0x248D1C7479C1118Bull;
constexpr uint64_t kKeyRenderMaskTest = 0x3BDDAD49E999A331ull;

// The material set's render keys followed in material mode.
const Symbol kMaterialKeyBlendMode("Material - Blend Mode");
const Symbol kMaterialKeyGeometryType("Material - Particle Geometry Type");
const Symbol kMaterialKeyOrientByRotation("Material - Particle Geometry Orient By Rotation");
const Symbol kMaterialKeyFaceDirection("Material - Particle Face Direction");
const Symbol kMaterialKeyAgent3DRotation("Material - Particle Agent 3D Rotation");

uint32_t EmitterClockSeed() {
    return static_cast<uint32_t>(PlatformQueryPerformanceCounter());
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
    // The block comes from a pool: without one the emitter stays detached and does nothing.
    auto* shared = new ParticleSharedParams();
    if (shared == nullptr) {
        return;
    }
    mpScene = agent->mpScene;
    ParticleManager* manager = mpScene->GetParticleManager();
    mpManager = manager;
    mpAgent = agent;
    manager->AddEmitter(*this);
    mbTransformDirty = true;
    agent->mpNode->AddListener(this);

    mpShared = shared;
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
    using S = ParticleSharedParams;
    using D = ParticleBucketDesc;
    auto add = [this, props](uint64_t key, auto method) { AddEmitterKey(props, key, this, method); };
    if (material) {
        add(kKeyMaterial, &E::SetMaterial);
    } else {
        add(kKeySprite, &E::SetSprite);
        add(kKeySpriteAnimations, &E::SetSpriteAnimations);
        add(kKeyFaceDirection, &E::SetFaceDirection);
        add(kKeyGeometryType, &E::SetGeometryType);
        add(kKeyOrientByRotation, &E::SetOrientByRotation);
        add(kKeyAgent3DRotation, &E::SetTargetsOrient);
        add(kKeyBlendMode, &E::SetBlendMode);
        add(kKeyEffectOptionA, &E::StoreDesc<bool, &D::mbEffectOptionA>);
        add(kKeyLit, &E::SetLit);
        add(kKeyShadowCaster, &E::StoreDesc<bool, &D::mbShadowCaster>);
        add(kKeyEffectScalar, &E::StoreDesc<float, &D::mEffectScalar>);
    }
    add(kKeyEnabled, &E::SetEnabledKey);
    add(kKeyEnableTime, &E::SetTriggerValueKey);
    add(kKeyCameraRelative, &E::SetCameraRelative);
    add(kKeyKillOnDisable, &E::StoreField<bool, &E::mbKillOnDisable>);
    add(kKeyLocalSpace, &E::SetLocalSpace);
    add(kKeySimFlagB, &E::StoreShared<bool, &S::mbSimFlagB>);
    add(kKeyTurbulenceLocal, &E::StoreField<bool, &E::mbTurbulenceRelativeToEmitter>);
    add(kKeyAuxFlag, &E::StoreDesc<bool, &D::mbAuxFlag>);
    add(kKeyInheritMeshScale, &E::StoreField<bool, &E::mbInheritMeshScale>);
    add(kKeyUseAgentRotation, &E::SetUseRotation);
    add(kKeyScale, &E::StoreField<float, &E::mScale>);
    add(kKeyDepthTest, &E::StoreDesc<bool, &D::mbDepthTest>);
    add(kKeyExclusiveBucket, &E::SetExclusiveRequest);
    add(kKeySimParam1, &E::StoreShared<float, &S::mSimParam1>);
    add(kKeySimParam2, &E::StoreShared<float, &S::mSimParam2>);
    add(kKeySimParam3, &E::StoreShared<float, &S::mSimParam3>);
    add(kKeySimParam4, &E::StoreShared<float, &S::mSimParam4>);
    add(kKeySimParam5, &E::StoreShared<float, &S::mSimParam5>);
    add(kKeySimParam6, &E::StoreShared<float, &S::mSimParam6>);
    add(kKeyColor, &E::StoreShared<Color, &S::mColor>);
    add(kKeyTargetAgent, &E::StoreSharedName<&S::mTargetAgentName, &E::mbTargetDirty, &E::mbTargetDirty>);
    add(kKeyParticleAgents, &E::SetTargetAgents);
    add(kKeyBoneSelection, &E::SetBoneSelection);
    add(kKeyBoneNames, &E::SetBoneNames);
    add(kKeyBoneNamesInclude, &E::StoreChanged<bool, &E::mbBoneFilterSelect, &E::mbSpawnSourceDirty>);
    add(kKeySkipEndBones, &E::StoreChanged<bool, &E::mbSkipEndBones, &E::mbSpawnSourceDirty>);
    add(kKeyPropConnectsA, &E::SetPropConnects);
    add(kKeyPropConnectsB, &E::SetPropConnects2);
    add(kKeyPropConnectsAActive, &E::StoreField<bool, &E::mbApplyPropConnects>);
    add(kKeyPropConnectsBActive, &E::SetApplyPropConnects2);
    add(kKeySpawnAgent,
        &E::StoreSharedName<&S::mSpawnAgentName, &E::mbSpawnSourceDirty, &E::mbSpawnSourceDirty>);
    add(kKeyRefAgent1, &E::SetRefAgent1);
    add(kKeyRefAgent2, &E::SetRefAgent2);
    add(kKeyRefAgent3, &E::SetRefAgent3);
    add(kKeyChildEffectAgent,
        &E::StoreSharedName<&S::mChildEffectAgentName, &E::mbChildEffectDirty, &E::mbChildEffectDirty>);
    add(kKeyAttachBone,
        &E::StoreSharedName<&S::mAttachBoneName, &E::mbAttachBoneDirty, &E::mbSpawnSourceDirty>);
    add(kKeyTargetNode, &E::StoreSharedName<&S::mTargetNodeName, &E::mbTargetDirty, &E::mbTargetDirty>);
    add(kKeyRepeatDelay, &E::StoreField<float, &E::mRepeatDelay>);
    add(kKeyRepeatDelayRandomness, &E::StoreField<float, &E::mRepeatDelayRandom>);
    add(kKeySpawnRate, &E::StoreField<float, &E::mSpawnRate>);
    add(kKeySpawnRateRandomMin, &E::SetSpawnRateRandomMin);
    add(kKeySpawnRateRandomMax, &E::StoreField<float, &E::mRateRandomMax>);
    add(kKeyEmitStartTime, &E::StoreField<float, &E::mStartTime>);
    add(kKeySpawnPerDistance, &E::StoreField<float, &E::mSpawnDistance>);
    add(kKeyParticleCount, &E::SetParticleCount);
    add(kKeyParticleCountScale, &E::SetParticleCountScale);
    add(kKeySweepCycles, &E::SetSweepCycles);
    add(kKeyRandomSeed, &E::SetRandomSeed);
    add(kKeySimCountB, &E::StoreShared<int32_t, &S::miParamA>);
    add(kKeySimParam8, &E::StoreShared<float, &S::mSimParam8>);
    add(kKeySimParam9, &E::StoreShared<float, &S::mSimParam9>);
    add(kKeySimParam10, &E::SetSimParam10);
    add(kKeySimFlagA, &E::StoreShared<bool, &S::mbSimFlagA>);
    add(kKeyBurstDuration, &E::StoreField<float, &E::mBurstLength>);
    add(kKeySpawnAngle, &E::SetSpawnAngle);
    add(kKeySpawnShape, &E::SetSpawnShape);
    add(kKeySpawnVolumeMin, &E::StoreField<Vector3, &E::mSpawnBoxMin>);
    add(kKeySpawnVolumeMax, &E::StoreField<Vector3, &E::mSpawnBoxMax>);
    add(kKeySpawnVolumeSize, &E::StoreField<Vector3, &E::mSpawnVolumeSize>);
    add(kKeySpawnVolumeCenter, &E::StoreField<Vector3, &E::mSpawnVolumeOffset>);
    add(kKeySpawnSweep, &E::StoreField<Vector3, &E::mSpawnSweep>);
    add(kKeySpawnSweepOffset, &E::StoreField<Vector3, &E::mSpawnSweepOffset>);
    add(kKeySpawnTaper, &E::StoreField<Vector3, &E::mSpawnTaper>);
    add(kKeySpawnRandomness, &E::StoreField<Vector3, &E::mSpawnRandomness>);
    add(kKeySpawnVolumeFill, &E::StoreField<float, &E::mSpawnVolumeFill>);
    add(kKeySourceEmitterIndex, &E::StoreChanged<int32_t, &E::miSourceEmitterIndex, &E::mbSpawnSourceDirty>);
    add(kKeySpawnFromOwnAgent, &E::StoreChanged<bool, &E::mbSpawnFromOwnAgent, &E::mbSpawnSourceDirty>);
    add(kKeyBoneLengthMin, &E::StoreChanged<float, &E::mBoneLengthMin, &E::mbSpawnSourceDirty>);
    add(kKeyBoneLengthMax, &E::StoreChanged<float, &E::mBoneLengthMax, &E::mbSpawnSourceDirty>);
    add(kKeySpawnOrderRandomness, &E::StoreField<float, &E::mSpawnOrderRandomness>);
    add(kKeySpawnDirectionWeight, &E::StoreField<float, &E::mSpawnDirectionWeight>);
    add(kKeyRandomStartPhase, &E::StoreField<bool, &E::mbRandomStartFraction>);
    add(kKeyExclusiveBucketState, &E::StoreShared<bool, &S::mbExclusiveState>);
    add(kKeyInterpolateSpawn, &E::StoreField<bool, &E::mbInterpolateSpawn>);
    add(kKeyTargetIsCamera, &E::StoreChanged<bool, &E::mbTargetIsCamera, &E::mbTargetDirty>);
    add(kKeyRotationEulerScale, &E::SetRotationScale);
    add(kKeyCameraClampExtent, &E::SetCameraClamp);
    add(kKeyCameraRelativeWeight, &E::SetCameraBlend);
    add(kKeyLookAtTarget, &E::StoreField<bool, &E::mbLookAtTarget>);
    add(kKeyPositionOffset, &E::SetPositionOffset);
    add(kKeyRotationOffset, &E::SetRotationOffset);
    add(kKeyAcceleration, &E::StoreShared<Vector3, &S::mAcceleration>);
    add(kKeyLifeMin, &E::SetLifeMin);
    add(kKeyLifeMax, &E::SetLifeMax);
    add(kKeySpeedMin, &E::StoreField<float, &E::mSpeedMin>);
    add(kKeySpeedMax, &E::StoreField<float, &E::mSpeedMax>);
    add(kKeyRenderLayer, &E::SetRenderLayer);
    add(kKeyRenderLayerOffset, &E::SetRenderLayerOffset);
    add(kKeySizeScaleX, &E::StoreField<float, &E::mSizeScaleX>);
    add(kKeySizeScaleY, &E::StoreField<float, &E::mSizeScaleY>);
    add(kKeySizeMin, &E::StoreField<float, &E::mSizeMin>);
    add(kKeySizeMax, &E::StoreField<float, &E::mSizeMax>);
    add(kKeySizeRandomness, &E::StoreField<float, &E::mSizeRandom>);
    add(kKeyRotationMin, &E::SetRotationMin);
    add(kKeyRotationMax, &E::SetRotationMax);
    add(kKeyRotationAxisWeight, &E::StoreField<Vector3, &E::mRotationAxisScale>);
    add(kKeyRotationSpeedMin, &E::SetRotationSpeedMin);
    add(kKeyRotationSpeedMax, &E::SetRotationSpeedMax);
    add(kKeyRotationSpeedAxisWeight, &E::StoreField<Vector3, &E::mRotationSpeedAxisScale>);
    add(kKeyIntensityMin, &E::StoreField<float, &E::mIntensityMin>);
    add(kKeyIntensityMax, &E::StoreField<float, &E::mIntensityMax>);
    add(kKeyKeyControl01, &E::StoreField<float, &E::mKeyControl01>);
    add(kKeyKeyControl02, &E::StoreField<float, &E::mKeyControl02>);
    add(kKeyKeyControl03, &E::StoreField<float, &E::mKeyControl03>);
    add(kKeyKeyControl04, &E::StoreField<float, &E::mKeyControl04>);
    add(kKeyAlphaMin, &E::StoreField<float, &E::mAlphaMin>);
    add(kKeyAlphaMax, &E::StoreField<float, &E::mAlphaMax>);
    add(kKeyAlphaRandomness, &E::StoreField<float, &E::mAlphaRandom>);
    add(kKeyColorType, &E::SetColorType);
    add(kKeyTriggerEnable, &E::SetTriggerEnableKey);
    add(kKeyConstraintType, &E::SetConstraintType);
    add(kKeyParticleCountType, &E::SetParticleCountType);
    add(kKeyJitterBase, &E::SetJitterBase);
    add(kKeyParticleParameterC, &E::SetParticleParam);
    add(kKeyJitterRandomness, &E::SetJitterRandomness);
    add(kKeyExtraValue1Min, &E::StoreField<float, &E::mRandom1Min>);
    add(kKeyExtraValue1Max, &E::StoreField<float, &E::mRandom1Max>);
    add(kKeyExtraValue2Min, &E::SetExtraValue2Min);
    add(kKeyExtraValue2Max, &E::SetExtraValue2Max);
    add(kKeyExtraValue3Min, &E::SetExtraValue3Min);
    add(kKeyExtraValue3Max, &E::SetExtraValue3Max);
    add(kKeySpriteAnimationRate, &E::StoreShared<float, &S::mSpriteAnimationRate>);
    add(kKeySortMode, &E::StoreDescEnum<EnumParticleSortMode, &D::mSortMode>);
    add(kKeyProperties, &E::SetProperties);
    add(kKeyPropertiesAnimations, &E::SetPropertiesAnimations);
    add(kKeyColors, &E::SetColors);
    add(kKeyLightGroup, &E::SetLightGroup);
    add(kKeySimParam12, &E::SetSimParam12);
    add(kKeyAffectorGroup, &E::StoreDesc<Symbol, &D::mAffectorGroupName>);
    add(kKeyInheritVelocity, &E::StoreField<float, &E::mInheritVelocity>);
    add(kKeyEmitterMotionWeight, &E::StoreField<float, &E::mScaleIndependence>);
    add(kKeyGroupScaleWeight, &E::StoreField<float, &E::mParentInfluence>);
    add(kKeySourceColorWeight, &E::StoreField<float, &E::mParentTintAmount>);
    add(kKeyHideWhenInvisible, &E::StoreField<bool, &E::mbVisibilityGatesDraw>);
    add(kKeyFollowAgentVisibility, &E::StoreField<bool, &E::mbFollowAttachVisibility>);
    add(kKeySeparateAlpha, &E::SetSeparateAlpha);
    add(kKeySimParam13, &E::StoreShared<float, &S::mSimParam13>);
    add(kKeySimParam14, &E::StoreShared<float, &S::mSimParam14>);
    add(kKeySpriteAnimationType, &E::StoreEnum<EnumEmitterSpriteAnimationType, &E::mSpriteAnimationType>);
    add(kKeySpriteAnimationSelection, &E::SetSpriteAnimationSelection);
    add(kKeySpriteAnimationCycles, &E::StoreField<float, &E::mSpriteAnimationCycles>);
    add(kKeyRampAStart, &E::SetRampAStart);
    add(kKeyRampAEnd, &E::SetRampAEnd);
    add(kKeyRampBStart, &E::SetRampBStart);
    add(kKeyRampBEnd, &E::SetRampBEnd);
    add(kKeySimParam15, &E::StoreShared<float, &S::mSimParam15>);
    add(kKeySimParam16, &E::SetSimParam16);
    add(kKeySimParam17, &E::SetSimParam17);
    add(kKeySimParam18, &E::StoreShared<float, &S::mSimParam18>);
    add(kKeySimParam19, &E::StoreShared<float, &S::mSimParam19>);
    add(kKeySpawnRateScale, &E::SetSpawnRateScale);
    add(kKeyMoveThreshold, &E::StoreField<float, &E::mMotionThreshold>);
    add(kKeyTimeScale, &E::SetTimeScaleKey);
    add(kKeyPrewarm, &E::StoreField<bool, &E::mbPrewarm>);
    add(kKeyRandomRotationDirection, &E::StoreField<bool, &E::mbRandomRotationSign>);
    add(kKeyInheritAgentRotation, &E::StoreField<bool, &E::mbInheritRotation>);
    add(kKeySimParam21, &E::StoreShared<float, &S::mSimParam21>);
    add(kKeySimParam22, &E::StoreShared<float, &S::mSimParam22>);
    add(kKeyEffectVector0X, &E::StoreEffectVector0<0>);
    add(kKeyEffectVector0Y, &E::StoreEffectVector0<1>);
    add(kKeySimAngle, &E::SetSimAngle);
    add(kKeySimSwitch, &E::SetSimSwitch);
    add(kKeyNoiseAmountA, &E::SetNoiseAmountA);
    add(kKeyNoiseAmountB, &E::SetNoiseAmountB);
    add(kKeyNoisePeriod, &E::SetNoisePeriod);
    add(kKeyGeometryTurbulence, &E::SetGeometryTurbulence);
    add(kKeyGeometryTurbulencePeriod, &E::SetGeometryTurbulencePeriod);
    add(kKeyVelocityTimeScale, &E::SetVelocityTimeScale);
    add(kKeyTurbulenceOrientation, &E::SetTurbulenceOrientation);
    add(kKeyTurbulenceForce, &E::StoreField<float, &E::mTurbulenceForce>);
    add(kKeyTurbulenceForceRandomness, &E::StoreField<float, &E::mTurbulenceVariation>);
    add(kKeyTurbulence, &E::SetTurbulenceFlag);
    add(kKeyTurbulenceFrequency, &E::SetTurbulenceSpeed);
    add(kKeyTurbulenceDirectionWeight, &E::StoreField<float, &E::mTurbulenceDirectionBlend>);
    add(kKeyShadowPass, &E::SetShadowPass);
    add(kKeyEffectVector1, &E::SetEffectVector1);
    add(kKeyLODKey0, &E::SetLODKey0);
    add(kKeyLODKey1, &E::SetLODKey1);
    add(kKeyLODKey2, &E::SetLODKey2);
    add(kKeyLightEnvironmentGroup, &E::StoreDescEnum<EnumK4LightEnvGroup, &D::mLightEnvGroup>);
    add(kKeyRenderMaskTest, &E::StoreDescEnum<EnumRenderMaskTest, &D::mRenderMaskTest>);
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
    mhMaterialProps.Release();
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
    mAttachAgent = nullptr;
    mpAttachNode = nullptr;
    if (mpShared != nullptr) {
        // The block may outlive the emitter in a bucket's description: it keeps no agent or
        // node of the scene.
        ParticleSharedParams* shared = mpShared.Get();
        shared->mTargetAgentRef = nullptr;
        shared->mSpawnAgentRef = nullptr;
        for (WeakPtr<Agent>& ref : shared->mRefAgents) {
            ref = nullptr;
        }
        shared->mChildEffectAgentRef = nullptr;
        shared->mpOwnBoneNode = nullptr;
        shared->mpTargetNode = nullptr;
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
    ResolveAttachAgent();
}

void ParticleEmitter::ResolveAttachAgent() {
    mAttachAgent = nullptr;
    mpAttachNode = nullptr;
    PropertySet* props = mpAgent != nullptr ? mpAgent->GetAgentProps() : nullptr;
    const LocationInfo* location =
        props != nullptr ? props->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true) : nullptr;
    if (location == nullptr || location->mAttachmentAgent.empty()) {
        return;
    }
    Agent* attach = Agent::FindGlobal(Symbol(location->mAttachmentAgent));
    if (attach == nullptr || !attach->mpNode) {
        return;
    }
    mAttachAgent = attach;
    mpAttachNode =
        location->mAttachmentNode.IsEmpty() ? attach->mpNode : attach->FindNode(location->mAttachmentNode);
    if (mbFollowAttachVisibility) {
        FollowAttachVisibility(!attach->mbHidden);
    }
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
        DisableTargetAgents();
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

// --- Agents driven by particles ---

namespace {

// The particle's colour times the block's, channel by channel.
Color EmitterTint(const Color& particle, const Color& block) {
    return Color(particle.r * block.r, particle.g * block.g, particle.b * block.b, particle.a * block.a);
}

} // namespace

void ParticleEmitter::DisableTargetAgents() {
    if (mbDisablingTargets) {
        return;
    }
    mbDisablingTargets = true;
    for (int32_t i = 0; i < mTargetAgents.GetSize(); ++i) {
        SetTargetAgentEnabled(i, false);
    }
    mbDisablingTargets = false;
}

Agent* ParticleEmitter::TargetAgent(int32_t index) const {
    Agent* agent = index >= 0 && index < mTargetAgents.GetSize() ? mTargetAgents[index].Get() : nullptr;
    return agent != nullptr && agent->mpNode ? agent : nullptr;
}

namespace {

// Runs the action on the agent's effect group, else on its emitter, with the one's driven flag
// set for the call (a change the emitter makes is not the user's); false when the agent has
// neither.
template <class OnGroup, class OnEmitter>
bool DriveEffect(Agent* agent, OnGroup&& onGroup, OnEmitter&& onEmitter) {
    if (VfxGroup* group = VfxGroup::Of(agent)) {
        group->mbDrivenByParent = true;
        onGroup(*group);
        group->mbDrivenByParent = false;
        return true;
    }
    if (ParticleEmitter* emitter = ParticleEmitter::Of(agent)) {
        emitter->mbDriven = true;
        onEmitter(*emitter);
        emitter->mbDriven = false;
        return true;
    }
    return false;
}

} // namespace

void ParticleEmitter::SetTargetAgentEnabled(int32_t index, bool on) {
    Agent* agent = TargetAgent(index);
    if (agent == nullptr) {
        return;
    }
    // The node (and with it the agent's objects) stays for the call.
    const Ptr<Node> node = agent->mpNode;
    if (!DriveEffect(
            agent, [on](VfxGroup& group) { group.SetEnabled(on); },
            [on](ParticleEmitter& emitter) { emitter.SetEnabled(on); })) {
        agent->SetHidden(!on);
    }
}

void ParticleEmitter::PlaceEffectAgent(const WeakPtr<Agent>& ref, const Vector3& position,
                                       const Vector3& direction, float speed, const float size[2],
                                       const Color& particleColor, const Color& blockColor, bool restart) {
    Agent* agent = ref.Get();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    const Ptr<Node> node = agent->mpNode;
    Vector3 facing = direction;
    const float length = Vector3::Dot(facing, facing);
    if (length >= 1e-20f) {
        facing = facing * (1.0f / std::sqrt(length));
    }
    Quaternion rotation;
    rotation.SetDirection(facing);
    // A node held by a blocking listener keeps its place.
    node->SetGlobalRotation(rotation, false);
    node->SetWorldPosition(position, false);
    const Color tint = EmitterTint(particleColor, blockColor);
    DriveEffect(
        agent,
        [&](VfxGroup& group) {
            group.SetInherited(1, size[0]);
            group.SetInherited(2, speed);
            group.SetInheritedTint(tint);
            group.RestartMembers(restart);
        },
        [&](ParticleEmitter& emitter) {
            emitter.mParentScale = size[0];
            emitter.mSpeedModifier = speed;
            emitter.mParentTint = tint;
            // Stopped and started with its enabled flag following, as a retrigger does: a stop
            // and start of the active state alone would leave an enabled emitter running on and
            // never start a disabled one.
            emitter.Retrigger(restart && !emitter.mbInSpawn);
        });
}

void ParticleEmitter::DriveTargetAgent(int32_t index, const Vector3& position, const Vector3& direction,
                                       const Quaternion& rotation, const float size[2],
                                       const Color& particleColor, const Color& blockColor) {
    Agent* agent = TargetAgent(index);
    if (agent == nullptr) {
        return;
    }
    const Ptr<Node> node = agent->mpNode;
    const float lengthSquared = Vector3::Dot(direction, direction);
    const float length = std::sqrt(lengthSquared);
    // A direction without a usable length points along the emitter axis.
    const Vector3 facing = std::isfinite(length) && length <= 1e30f && length > 0.0f
                               ? direction * (1.0f / length)
                               : Vector3(0.0f, 0.0f, 1.0f);
    float speed = std::isfinite(length) && length <= 1e30f ? length : 0.0f;
    if (mbTargetsOrient) {
        node->SetGlobalRotation(rotation, false);
    } else {
        Quaternion turned;
        turned.SetDirection(facing);
        node->SetGlobalRotation(turned, false);
    }
    node->SetWorldPosition(position, false);
    if (auto* mesh = node->GetObjData<RenderObject_Mesh>(Symbol(), false)) {
        if (mesh->mObjectScale != size[0]) {
            mesh->mObjectScale = size[0];
            mesh->RefreshEffectiveScale();
            mesh->SetDirtyFlags(0x10, 2);
        }
    }
    const Color tint = EmitterTint(particleColor, blockColor);
    const bool driven = DriveEffect(
        agent,
        [&](VfxGroup& group) {
            if (!group.IsOn()) {
                group.SetEnabled(true);
            }
            group.SetInherited(0, size[0]);
            group.SetInherited(2, speed);
            group.SetInheritedTint(tint);
        },
        [&](ParticleEmitter& emitter) {
            if (!emitter.IsActive()) {
                emitter.SetEnabled(true);
            }
            emitter.mScaleModifier = size[0];
            emitter.mSpeedModifier = speed;
            emitter.mParentTint = tint;
        });
    if (!driven && agent->mbHidden) {
        agent->SetHidden(false);
    }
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

inline int32_t ParticleEmitter::OwnMaxParticles(int32_t qualityLevel) {
    const ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return 0;
    }
    const ParticleLODKey& lod = shared->mLODKeys[std::clamp(qualityLevel, 0, 2)];
    MaxCountMemo& memo = mMaxCountMemo;
    // Exact compares: a NaN never matches, so it is always worked out again.
    if (memo.miResult < 0 || memo.miStride != shared->miStride || memo.miCount != shared->miCount ||
        memo.mCountScale != shared->mParticleCountScale || memo.mMaxScale != shared->mMaxParticlesScale ||
        memo.mLodStrideScale != lod.mStrideScale || memo.mLodCountScale != lod.mCountScale) {
        memo.miStride = shared->miStride;
        memo.miCount = shared->miCount;
        memo.mCountScale = shared->mParticleCountScale;
        memo.mMaxScale = shared->mMaxParticlesScale;
        memo.mLodStrideScale = lod.mStrideScale;
        memo.mLodCountScale = lod.mCountScale;
        memo.miResult = GetMaxParticles(qualityLevel, -1);
    }
    return memo.miResult;
}

int32_t ParticleEmitter::FrameMaxParticles(int32_t qualityLevel) {
    // Most emitters count their own particles: only a count following a source asks for it.
    if (mpShared == nullptr || mpShared->mCountType != 2) {
        return OwnMaxParticles(qualityLevel);
    }
    return GetMaxParticles(qualityLevel, GetSourceParticleCount());
}

bool ParticleEmitter::NeedsExclusiveBucket() const {
    const ParticleSharedParams* shared = mpShared.Get();
    const int32_t geometry = mBucketDesc.mGeometryType;
    if (mbLocalSpace || mbExclusiveRequest || geometry == 4 || geometry == 5) {
        return true;
    }
    return shared != nullptr && (shared->mbExclusiveState || shared->mConstraintType != 1 ||
                                 Differs(shared->mGeometryTurbulence, 0.0f) || shared->mNoiseAmountA > 0.0f ||
                                 shared->mNoiseAmountB > 0.0f || Differs(shared->mSimParam10, 0.0f));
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
    const bool orientByRotation = mpShared != nullptr && mpShared->mbOrientByRotation;
    mBucketDesc.mbFormatFlagB = (mTargetAgents.GetSize() > 0 && mbTargetsOrient && geometry != 1) ||
                                geometry == 2 || geometry == 4 || (geometry == 3 && orientByRotation);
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
        set->AddKeyCallback(kMaterialKeyOrientByRotation,
                            MakeMethodDelegate(this, &ParticleEmitter::SetOrientByRotation), true);
        set->AddKeyCallback(kMaterialKeyFaceDirection,
                            MakeMethodDelegate(this, &ParticleEmitter::SetFaceDirection), true);
        set->AddKeyCallback(kMaterialKeyAgent3DRotation,
                            MakeMethodDelegate(this, &ParticleEmitter::SetTargetsOrient), true);
        set->CallAllCallbacks(this);
    } else {
        mhMaterialProps.Release();
    }
    DropBucket();
}

void ParticleEmitter::SetSprite(Handle<ParticleSprite> sprite) {
    if (sprite.Equals(mBucketDesc.mhSprite) && sprite.IsEmpty() == mBucketDesc.mhSprite.IsEmpty()) {
        return;
    }
    mBucketDesc.mhSprite = sprite;
    mSpriteAnimationIndices.Truncate(0);
    DropBucket();
}

void ParticleEmitter::SetProperties(Handle<ParticleProperties> properties) {
    if (properties.Equals(mBucketDesc.mhProperties) &&
        properties.IsEmpty() == mBucketDesc.mhProperties.IsEmpty()) {
        return;
    }
    mBucketDesc.mhProperties = properties;
    mAnimationIndices.Truncate(0);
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

void ParticleEmitter::SetRandomSeed(int seed) {
    if (seed != miRandomSeed) {
        miRandomSeed = seed;
        mbRandomSeedChanged = true;
    }
}

void ParticleEmitter::FollowAttachVisibility(bool visible) {
    if (!mbFollowAttachVisibility || visible == mbAttachVisible) {
        return;
    }
    mbAttachVisible = visible;
    if (mpAgent != nullptr) {
        mpAgent->SetHidden(!visible);
    }
    SetAgentVisible(visible);
}

void ParticleEmitter::SetCameraRelative(bool on) {
    if (on != mbCameraRelative) {
        mbCameraRelative = on;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetFaceDirection(bool on) {
    StoreDesc<bool, &ParticleBucketDesc::mbFormatFlagA>(on);
}

void ParticleEmitter::SetOrientByRotation(bool on) {
    if (mpShared == nullptr || on == mpShared->mbOrientByRotation) {
        return;
    }
    mpShared->mbOrientByRotation = on;
    UpdateFormatFlagB();
    UpdateExclusive(true);
}

void ParticleEmitter::SetTargetsOrient(bool on) {
    if (on == mbTargetsOrient) {
        return;
    }
    mbTargetsOrient = on;
    UpdateFormatFlagB();
    UpdateExclusive(true);
}

void ParticleEmitter::SetTargetAgents(DCArray<Symbol> names) {
    mTargetAgents.Truncate(0);
    mTargetAgentNames = names;
    if (mTargetAgentNames.GetSize() > 0 && mpAgent != nullptr) {
        mbTargetNamesDirty = true;
        UpdateFormatFlagB();
        UpdateExclusive(true);
    }
}

void ParticleEmitter::SetBoneSelection(EnumEmitterBoneSelection selection) {
    StoreChanged<int32_t, &ParticleEmitter::mBoneSelection, &ParticleEmitter::mbSpawnSourceDirty>(
        selection.mVal);
}

void ParticleEmitter::SetBoneNames(DCArray<Symbol> names) {
    mBoneFilter.Truncate(0);
    mBoneFilter = names;
    mbSpawnSourceDirty = true;
}

void ParticleEmitter::SetRefAgentName(int32_t index, Symbol name) {
    if (mpShared != nullptr && mpShared->mRefAgentName[index] != name) {
        mpShared->mRefAgentName[index] = name;
        mbRefAgentDirty[index] = true;
    }
}

namespace {

// Whether two name sets hold the same names in the same order.
bool EmitterSameNames(const Set<Symbol>& a, const Set<Symbol>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Whether a vector key moved far enough to count as changed.
bool EmitterMoved(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z >= 1e-8f;
}

} // namespace

void ParticleEmitter::SetRotationScale(Vector3 scale) {
    if (EmitterMoved(scale, mRotationScale)) {
        mRotationScale = scale;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetCameraClamp(Vector3 clamp) {
    if (EmitterMoved(clamp, mCameraClamp)) {
        mCameraClamp = clamp;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetCameraBlend(Vector3 blend) {
    if (EmitterMoved(blend, mCameraBlend)) {
        mCameraBlend = blend;
        mbTransformDirty = true;
    }
}

Vector3 ParticleEmitter::CameraRelativePosition(const Vector3& camera, const Vector3& agent) const {
    // The camera position, kept within the clamp's extent of the agent on each axis whose
    // extent is not negative.
    const float cameraAxis[3] = {camera.x, camera.y, camera.z};
    const float agentAxis[3] = {agent.x, agent.y, agent.z};
    const float clamp[3] = {mCameraClamp.x, mCameraClamp.y, mCameraClamp.z};
    float out[3];
    for (int32_t k = 0; k < 3; ++k) {
        out[k] = clamp[k] >= 0.0f
                     ? std::clamp(cameraAxis[k], agentAxis[k] - clamp[k], agentAxis[k] + clamp[k])
                     : cameraAxis[k];
    }
    return {out[0], out[1], out[2]};
}

void ParticleEmitter::StoreSharedExclusive(float ParticleSharedParams::*field, float value) {
    if (mpShared != nullptr && Differs(mpShared.Get()->*field, value)) {
        mpShared.Get()->*field = value;
        UpdateExclusive(false);
    }
}

void ParticleEmitter::SetSimParam10(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mSimParam10, value);
}

void ParticleEmitter::SetNoiseAmountA(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mNoiseAmountA, std::min(value, 1.0f));
}

void ParticleEmitter::SetNoiseAmountB(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mNoiseAmountB, std::min(value, 1.0f));
}

void ParticleEmitter::SetGeometryTurbulence(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mGeometryTurbulence, value);
}

void ParticleEmitter::SetConstraintType(EnumEmitterConstraintType type) {
    if (mpShared != nullptr && mpShared->mConstraintType != type.mVal) {
        mpShared->mConstraintType = type.mVal;
        UpdateExclusive(true);
    }
}

void ParticleEmitter::SetParticleCountType(EnumEmitterParticleCountType type) {
    if (mpShared != nullptr) {
        mpShared->mCountType = type.mVal;
    }
}

void ParticleEmitter::RedrawJitter() {
    if (mpShared == nullptr) {
        return;
    }
    const float u = static_cast<float>(mRandom.Next()) * (1.0f / 4294967296.0f);
    const float b = mJitterBase;
    mpShared->mJitteredValue = b + (u * b - b) * mJitterRandomness;
}

void ParticleEmitter::SetJitterBase(float value) {
    mJitterBase = value > 0.0f ? value : 1.0f;
    RedrawJitter();
}

void ParticleEmitter::SetJitterRandomness(float value) {
    mJitterRandomness = std::clamp(value, 0.0f, 0.99f);
    RedrawJitter();
}

void ParticleEmitter::SetSpriteAnimations(Set<Symbol> names) {
    if (EmitterSameNames(names, mSpriteAnimationNames)) {
        return;
    }
    mSpriteAnimationNames = names;
    mSpriteAnimationIndices.Truncate(0);
}

void ParticleEmitter::SetPropertiesAnimations(Set<Symbol> names) {
    if (EmitterSameNames(names, mAnimationNames)) {
        return;
    }
    mAnimationNames = names;
    mAnimationIndices.Truncate(0);
}

void ParticleEmitter::SetLightGroup(Symbol name) {
    if (name != mLightGroupSource) {
        mLightGroupSource = name;
        mbLightGroupDirty = true;
    }
}

void ParticleEmitter::SetSimParam12(float value) {
    if (mpShared != nullptr) {
        mpShared->mSimParam12 = std::clamp(value, 0.0f, 1.0f);
    }
}

void ParticleEmitter::SetSimParam16(float value) {
    if (mpShared != nullptr) {
        mpShared->mSimParam16 = std::clamp(value, 0.0f, 10.0f);
    }
}

void ParticleEmitter::SetSimParam17(float value) {
    if (mpShared != nullptr) {
        mpShared->mSimParam17 = std::max(value, 0.0f);
    }
}

void ParticleEmitter::SetSeparateAlpha(bool on) {
    // Separate alpha needs the render feature; without it the key is ignored.
    if (RenderConfig::IsFeatureEnabled(4)) {
        StoreDesc<bool, &ParticleBucketDesc::mbAlphaSeparate>(on);
    }
}

void ParticleEmitter::SetSpriteAnimationSelection(EnumEmitterSpriteAnimationSelection selection) {
    StoreChanged<int32_t, &ParticleEmitter::mSpriteAnimationSelection, &ParticleEmitter::mbRandomSeedChanged>(
        selection.mVal);
}

void ParticleEmitter::StoreRamp(bool rampB, bool end, float value) {
    if (mpShared == nullptr) {
        return;
    }
    ParticleSharedParams::Ramp& ramp = rampB ? mpShared->mRampB : mpShared->mRampA;
    (end ? ramp.mEnd : ramp.mStart) = value;
    const float width = rampB ? ramp.mEnd - ramp.mStart : ramp.mStart - ramp.mEnd;
    ramp.mInvWidth = 1.0f / std::max(width, 0.001f);
}

void ParticleEmitter::SetRampAStart(float value) {
    StoreRamp(false, false, value);
}

void ParticleEmitter::SetRampAEnd(float value) {
    StoreRamp(false, true, value);
}

void ParticleEmitter::SetRampBStart(float value) {
    StoreRamp(true, false, value);
}

void ParticleEmitter::SetRampBEnd(float value) {
    StoreRamp(true, true, value);
}

void ParticleEmitter::SetSimAngle(float degrees) {
    if (mpShared != nullptr) {
        mpShared->mSimAngle = degrees * kDegreesToRadians;
    }
}

void ParticleEmitter::SetSimSwitch(bool on) {
    if (mpShared != nullptr) {
        mpShared->mSimSwitch = on ? 1.0f : 0.0f;
    }
}

void ParticleEmitter::SetNoisePeriod(float value) {
    if (mpShared != nullptr) {
        mpShared->mNoisePeriod = std::max(value, 0.01f);
    }
}

void ParticleEmitter::SetGeometryTurbulencePeriod(float value) {
    if (mpShared != nullptr) {
        mpShared->mGeometryTurbulencePeriod = std::max(value, 0.01f);
    }
}

void ParticleEmitter::SetEffectVector1(Vector2 value) {
    const float dx = value.x - mBucketDesc.mEffectVector1[0];
    const float dy = value.y - mBucketDesc.mEffectVector1[1];
    if (dx * dx + dy * dy >= 1e-6f) {
        mBucketDesc.mEffectVector1[0] = value.x;
        mBucketDesc.mEffectVector1[1] = value.y;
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
    key(kKeyCameraRelative, false);
    key(kKeySimFlagB, false);
    key(kKeyAuxFlag, true);
    key(kKeyInheritMeshScale, false);
    key(kKeyDepthTest, true);
    key(kKeySimParam1, 1.0f);
    key(kKeySimParam2, 1.0f);
    key(kKeySimParam3, 0.0f);
    key(kKeySimParam4, 1.0f);
    key(kKeySimParam5, 0.0f);
    key(kKeySimParam6, 1.0f);
    key(kKeyColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    key(kKeyTargetAgent, Symbol());
    key(kKeyParticleAgents, DCArray<Symbol>());
    key(kKeyBoneSelection, EnumEmitterBoneSelection{});
    key(kKeyBoneNames, DCArray<Symbol>());
    key(kKeyBoneNamesInclude, false);
    key(kKeySkipEndBones, false);
    key(kKeySpawnAgent, Symbol());
    key(kKeyRefAgent1, Symbol());
    key(kKeyRefAgent2, Symbol());
    key(kKeyRefAgent3, Symbol());
    key(kKeyChildEffectAgent, Symbol());
    key(kKeyAttachBone, Symbol());
    key(kKeyTargetNode, Symbol());
    key(kKeySimCountB, 0);
    key(kKeySimParam8, -1.0f);
    key(kKeySimParam9, 0.0f);
    key(kKeySimParam10, 0.0f);
    key(kKeySimFlagA, true);
    key(kKeySourceEmitterIndex, -1);
    key(kKeySpawnFromOwnAgent, false);
    key(kKeyBoneLengthMin, 0.0f);
    key(kKeyBoneLengthMax, 999999.0f);
    key(kKeyExclusiveBucketState, false);
    key(kKeyTargetIsCamera, false);
    key(kKeyRotationEulerScale, Vector3(1.0f, 1.0f, 1.0f));
    key(kKeyCameraClampExtent, Vector3(-1.0f, -1.0f, -1.0f));
    key(kKeyCameraRelativeWeight, Vector3(1.0f, 1.0f, 1.0f));
    key(kKeyLookAtTarget, false);
    key(kKeyAcceleration, Vector3());
    key(kKeyRotationAxisWeight, Vector3(1.0f, 1.0f, 1.0f));
    key(kKeyRotationSpeedAxisWeight, Vector3(1.0f, 1.0f, 1.0f));
    key(kKeyKeyControl01, 1.0f);
    key(kKeyKeyControl02, 1.0f);
    key(kKeyKeyControl03, 1.0f);
    key(kKeyKeyControl04, 1.0f);
    key(kKeyConstraintType, EnumEmitterConstraintType{});
    key(kKeyParticleCountType, EnumEmitterParticleCountType{});
    key(kKeyJitterBase, 10.0f);
    key(kKeyJitterRandomness, 0.0f);
    key(kKeySpriteAnimationRate, 10.0f);
    EnumParticleSortMode byDistance;
    byDistance.mVal = 2;
    key(kKeySortMode, byDistance);
    key(kKeyPropertiesAnimations, Set<Symbol>());
    key(kKeyLightGroup, Symbol());
    key(kKeySimParam12, 1.0f);
    key(kKeyAffectorGroup, Symbol());
    key(kKeyFollowAgentVisibility, false);
    key(kKeySeparateAlpha, false);
    key(kKeySimParam13, 0.0f);
    key(kKeySimParam14, 0.0f);
    key(kKeySpriteAnimationType, EnumEmitterSpriteAnimationType{});
    key(kKeySpriteAnimationSelection, EnumEmitterSpriteAnimationSelection{});
    key(kKeySpriteAnimationCycles, 1.0f);
    key(kKeyRampAStart, 1.0f);
    key(kKeyRampAEnd, 0.5f);
    key(kKeyRampBStart, 299.0f);
    key(kKeyRampBEnd, 300.0f);
    key(kKeySimParam15, 1.0f);
    key(kKeySimParam16, 0.0f);
    key(kKeySimParam17, 0.0f);
    key(kKeySimParam18, 1.0f);
    key(kKeySimParam19, 1.0f);
    key(kKeyInheritAgentRotation, false);
    key(kKeySimParam21, 1.0f);
    key(kKeySimParam22, 0.0f);
    key(kKeyEffectVector0X, 0.0f);
    key(kKeyEffectVector0Y, 0.0f);
    key(kKeySimAngle, 0.0f);
    key(kKeySimSwitch, false);
    key(kKeyNoiseAmountA, 0.0f);
    key(kKeyNoiseAmountB, 0.0f);
    key(kKeyNoisePeriod, 0.01f);
    key(kKeyGeometryTurbulence, 0.0f);
    key(kKeyGeometryTurbulencePeriod, 0.01f);
    key(kKeyVelocityTimeScale, 0.0f);
    key(kKeyShadowPass, false);
    key(kKeyEffectVector1, Vector2(1.0f, 0.0f));
    key(kKeyLightEnvironmentGroup, EnumK4LightEnvGroup{});
    key(kKeyRenderMaskTest, EnumRenderMaskTest{});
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
    emitter.SetKeyValue(Symbol(kKeySpriteAnimations), Set<Symbol>());
    emitter.SetKeyValue(Symbol(kKeyFaceDirection), false);
    emitter.SetKeyValue(Symbol(kKeyOrientByRotation), false);
    emitter.SetKeyValue(Symbol(kKeyAgent3DRotation), true);
    emitter.SetKeyValue(Symbol(kKeyEffectOptionA), false);
    emitter.SetKeyValue(Symbol(kKeyShadowCaster), false);
    emitter.SetKeyValue(Symbol(kKeyEffectScalar), 0.0f);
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

namespace {

// HandleBase::EnsureLoaded with the game frame read once by the caller, and inline: the
// manager asks it of three handles of every emitter every frame. The loaded case only stamps
// the frame.
inline bool EnsureLoadedAtFrame(const HandleBase& handle, int32_t frame) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info != nullptr && info->GetObjectAtFrame(frame) != nullptr;
}

// The resources an emitter's update needs, at game frame (a material, else a sprite, and the
// properties resource).
inline bool HasResourcesAtFrame(const ParticleBucketDesc& desc, int32_t frame) {
    if (!EnsureLoadedAtFrame(desc.mhMaterial, frame) && !EnsureLoadedAtFrame(desc.mhSprite, frame)) {
        return false;
    }
    return EnsureLoadedAtFrame(desc.mhProperties, frame);
}

} // namespace

bool ParticleEmitter::HasResources() const {
    return HasResourcesAtFrame(mBucketDesc, HandleObjectInfo::GetGameFrameNumber());
}

void ParticleEmitter::Update(float dt) {
    if (HasResources()) {
        Advance(dt);
    }
}

void ParticleEmitter::Update(float dt, const FrameInputs& frame) {
    if (HasResourcesAtFrame(mBucketDesc, frame.miGameFrame)) {
        Advance(dt, frame.mQualityLevel, frame.mpCamera);
    }
}

void ParticleEmitter::ResolveAgents() {
    ParticleSharedParams* shared = mpShared.Get();
    if (mbTargetNamesDirty) {
        mbTargetNamesDirty = false;
        mTargetAgents.Truncate(0);
        mTargetAgents.Reserve(std::max(mTargetAgentNames.GetSize(), 10));
        for (int32_t i = 0; i < mTargetAgentNames.GetSize(); ++i) {
            if (Agent* agent = Agent::FindGlobal(mTargetAgentNames[i])) {
                mTargetAgents.Push(WeakPtr<Agent>(agent));
            }
        }
        // The names' setter saw an empty list; whether the particles carry a 3D rotation for
        // these agents is only known now, and a different answer means a different bucket.
        const bool oriented = mBucketDesc.mbFormatFlagB;
        UpdateFormatFlagB();
        if (oriented != mBucketDesc.mbFormatFlagB) {
            DropBucket();
        }
    }
    if (mbTargetDirty) {
        mbTargetDirty = false;
        Agent* target = nullptr;
        if (mbTargetIsCamera) {
            Camera* camera = mpAgent != nullptr ? mpAgent->GetViewCamera() : nullptr;
            target = camera != nullptr ? camera->GetAgent() : nullptr;
        } else if (!shared->mTargetAgentName.IsEmpty()) {
            target = Agent::FindGlobal(shared->mTargetAgentName);
        }
        shared->mTargetAgentRef = target;
        shared->mpTargetNode = nullptr;
        if (target != nullptr && target->mpNode) {
            shared->mpTargetNode = shared->mTargetNodeName.IsEmpty()
                                       ? target->mpNode
                                       : SkeletonInstance::FindJointNode(*target, shared->mTargetNodeName);
        }
    }
    // The own bone first: the bone list of the children selection starts below it.
    if (mbAttachBoneDirty) {
        mbAttachBoneDirty = false;
        shared->mpOwnBoneNode = mpAgent != nullptr && !shared->mAttachBoneName.IsEmpty()
                                    ? SkeletonInstance::FindJointNode(*mpAgent, shared->mAttachBoneName)
                                    : Ptr<Node>();
    }
    if (mbSpawnSourceDirty) {
        mbSpawnSourceDirty = false;
        Agent* source = mbSpawnFromOwnAgent                 ? mpAgent
                        : shared->mSpawnAgentName.IsEmpty() ? nullptr
                                                            : Agent::FindGlobal(shared->mSpawnAgentName);
        if (source == nullptr) {
            source = mAttachAgent.Get();
        }
        shared->mSpawnAgentRef = source;
        if (source != nullptr && (mSpawnShape == 7 || mSpawnShape == 8)) {
            BuildBoneList();
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (mbRefAgentDirty[i]) {
            mbRefAgentDirty[i] = false;
            shared->mRefAgents[i] =
                shared->mRefAgentName[i].IsEmpty() ? nullptr : Agent::FindGlobal(shared->mRefAgentName[i]);
        }
    }
    if (mbChildEffectDirty) {
        mbChildEffectDirty = false;
        shared->mChildEffectAgentRef = shared->mChildEffectAgentName.IsEmpty()
                                           ? nullptr
                                           : Agent::FindGlobal(shared->mChildEffectAgentName);
    }
}

inline void ParticleEmitter::AdvanceReseedTimers(float dt) {
    ParticleSharedParams& shared = *mpShared;
    if (shared.mGeometryTurbulence * shared.mGeometryTurbulenceScale != 0.0f &&
        shared.mGeometryTurbulencePeriod > 0.0f) {
        shared.mGeometryTurbulenceTimer += dt;
        if (shared.mGeometryTurbulenceTimer > shared.mGeometryTurbulencePeriod) {
            shared.mGeometryTurbulenceTimer = 0.0f;
            shared.mSeedA = static_cast<uint32_t>(PlatformQueryPerformanceCounter());
        }
    }
    if ((shared.mNoiseAmountA > 0.0f || shared.mNoiseAmountB > 0.0f) && shared.mNoisePeriod > 0.0f) {
        shared.mNoiseTimer += dt;
        if (shared.mNoiseTimer > shared.mNoisePeriod) {
            shared.mNoiseTimer = 0.0f;
            shared.mSeedB = static_cast<uint32_t>(PlatformQueryPerformanceCounter());
        }
    }
}

// The start of the spawning, inline in the update: a still emitter ends here.
inline void ParticleEmitter::Spawn(float dt, int32_t maxCount) {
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

    const float rate = mSpawnRate * shared->mLODKeys[std::clamp(mBucketDesc.mQualityLevel, 0, 2)].mCountScale;
    const bool rateMode = maxCount < 1 || rate >= 0.0f;
    // Without a rate nothing is owed: the emitter stops before the animation lists, the
    // bucket and the clocks, which only what spawns needs.
    if (rateMode && !(rate > 0.0f)) {
        return;
    }
    SpawnOwed(dt, maxCount, rate, rateMode);
}

void ParticleEmitter::Advance(float dt) {
    if (mpManager != nullptr) {
        Transform cameraTransform;
        const Transform* camera =
            mpManager->GetViewCameraTransform(&cameraTransform) ? &cameraTransform : nullptr;
        Advance(dt, mpManager->GetQualityLevel(), camera);
    }
}

void ParticleEmitter::Advance(float dt, int32_t quality, const Transform* camera) {
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr || mpManager == nullptr) {
        return;
    }
    if (mbFollowAttachVisibility) {
        if (Agent* attach = mAttachAgent.Get()) {
            FollowAttachVisibility(!attach->mbHidden);
        }
    }
    if (quality != mBucketDesc.mQualityLevel) {
        mBucketDesc.mQualityLevel = quality;
        DropBucket();
    }
    // The memo of the own count inline: a still emitter asks for it every frame.
    const int32_t maxCount = shared->mCountType != 2 ? OwnMaxParticles(quality) : FrameMaxParticles(quality);
    miSpawnIndex = std::clamp(miSpawnIndex, 0, std::max(maxCount - 1, 0));
    shared->mVelocity = Vector3();
    shared->mKernelTimeScale = mTimeScale * mTimeScaleModifier;
    // Kept in a local for the spawn volume below: a wider read of the stored member would wait
    // for the store.
    float effectScale = ((mParentScale - 1.0f) * mParentInfluence + 1.0f) * mScale * mScaleModifier;
    if (mbInheritMeshScale) {
        effectScale *= InheritedMeshScale();
    }
    mEffectScale = effectScale;
    if (mbSpawnSourceDirty || mbTargetDirty || mbTargetNamesDirty || mbRefAgentDirty[0] ||
        mbRefAgentDirty[1] || mbRefAgentDirty[2] || mbChildEffectDirty || mbAttachBoneDirty) {
        ResolveAgents();
    }

    Vector3 motion;
    if (camera != nullptr) {
        shared->mCameraTransform = *camera;
    }
    // The target is asked for only by an emitter that turns to it: its references lie apart
    // from the block's per-frame fields, and a still emitter would wait on them every frame.
    // The main thread's other readers go through GetTargetNode, which drops a dead target's
    // node then; the vertex jobs only read the node the frame's preparation left (a worker must
    // not write the block).
    Node* targetNode = mbLookAtTarget ? shared->GetTargetNode() : nullptr;
    if (targetNode != nullptr && mpAgent != nullptr && mpAgent->mpNode) {
        mpAgent->mpNode->LookAtWorldPoint(targetNode->GetWorldPosition());
    }
    if ((mbTransformDirty || mbCameraRelative || shared->mpOwnBoneNode) && mpAgent != nullptr &&
        mpAgent->mpNode) {
        {
            Transform transform = shared->mpOwnBoneNode ? shared->mpOwnBoneNode->GetWorldTransform()
                                                        : mpAgent->mpNode->GetWorldTransform();
            if (mbCameraRelative) {
                transform.mRot = shared->mCameraTransform.mRot;
                transform.mTrans = CameraRelativePosition(shared->mCameraTransform.mTrans, transform.mTrans);
            }
            if (!mbUseRotation) {
                transform.mRot = Quaternion();
            }
            float euler[3];
            transform.mRot.GetEuler(euler[0], euler[1], euler[2]);
            transform.mRot.SetEuler(euler[0] * mRotationScale.x, euler[1] * mRotationScale.y,
                                    euler[2] * mRotationScale.z);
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
    const float kernelDt = dt * shared->mKernelTimeScale;
    shared->mClock += kernelDt;
    AdvanceReseedTimers(kernelDt);
    // Without a force the gusts stand still: only the velocity is cleared.
    if (mTurbulenceForce * mTurbulenceForceModifier == 0.0f) {
        shared->mTurbulenceVelocity = Vector3();
    } else {
        UpdateTurbulence(dt);
    }
    shared->mFrameMotion = motion;

    // Worked out in locals and stored once: a store to a member is read back otherwise.
    Vector3 halfExtent;
    Vector3 centre;
    if (Vector3::Dot(mSpawnBoxMin, mSpawnBoxMin) >= 1e-8f ||
        Vector3::Dot(mSpawnBoxMax, mSpawnBoxMax) >= 1e-8f) {
        halfExtent = (mSpawnBoxMax - mSpawnBoxMin) * (0.5f * effectScale);
        centre = (mSpawnBoxMax + mSpawnBoxMin) * (0.5f * effectScale);
    } else {
        halfExtent = mSpawnVolumeSize * effectScale;
        centre = mSpawnVolumeOffset * effectScale;
    }
    if (mSpawnShape != 2 && mSpawnShape != 3) {
        halfExtent = halfExtent * 0.5f;
    }
    mSpawnHalfExtent = halfExtent;
    mSpawnCentre = centre;
    // Connections may drive the count's scale: only then is the bound worked out again.
    if (mbHasPropConnects) {
        ApplyPropConnects();
        Spawn(dt, FrameMaxParticles(quality));
    } else {
        Spawn(dt, maxCount);
    }
}

float ParticleEmitter::InheritedMeshScale() const {
    const RenderObject_Mesh* mesh = nullptr;
    if (mpAgent != nullptr && mpAgent->mpNode) {
        mesh = mpAgent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
    }
    if (mesh == nullptr && mpAttachNode) {
        if (Agent* attach = mAttachAgent.Get(); attach != nullptr && attach->mpNode) {
            mesh = attach->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
        }
    }
    if (mesh == nullptr) {
        return 1.0f;
    }
    const Vector3& axis = mesh->mAxisScale;
    const Vector3& offset = mesh->mOffsetScale;
    return mesh->mObjectScale * std::cbrt(std::fabs(axis.x * axis.y * axis.z)) *
           std::cbrt(std::fabs(offset.x * offset.y * offset.z));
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
    if (shared == nullptr || !mbHasPropConnects) {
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

void ParticleEmitter::SetPropConnects(DCArray<ParticlePropConnect> connects) {
    mPropConnects = std::move(connects);
    mbHasPropConnects = !mPropConnects.IsEmpty() || !mPropConnects2.IsEmpty();
}

void ParticleEmitter::SetPropConnects2(DCArray<ParticlePropConnect> connects) {
    mPropConnects2 = std::move(connects);
    mbHasPropConnects = !mPropConnects.IsEmpty() || !mPropConnects2.IsEmpty();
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
