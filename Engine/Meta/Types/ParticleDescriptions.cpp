#include "Meta/Types/ParticleDescriptions.h"

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/EnumDescriptions.h"

#include <cstdio>

namespace ParticleDescriptions {

int32_t LODKeyToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

int32_t LODKeySerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    return Meta::DefaultSerialize(object, description, member, userData) == MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

int32_t LODKeyFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // String keeps a terminator after its bytes, so sscanf stops there at the latest.
    const int read = std::sscanf(text.c_str(), "%f %f %f %f", &scales[0], &scales[1], &scales[2], &scales[3]);
    if (read < 1) {
        return MetaOpResult_Error;
    }
    ParticleLODKey& key = *static_cast<ParticleLODKey*>(object);
    key.mCountScale = scales[0];
    key.mStrideScale = scales[1];
    key.mDivisionScale = scales[2];
    key.mLifeScale = scales[3];
    return MetaOpResult_Succeed;
}

int32_t LODKeyEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence& record = *static_cast<MetaEquivalence*>(userData);
    const ParticleLODKey& key = *static_cast<const ParticleLODKey*>(object);
    const ParticleLODKey* other = static_cast<const ParticleLODKey*>(record.mpOther);
    if (other == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    const float left[] = {key.mCountScale, key.mStrideScale, key.mDivisionScale, key.mLifeScale};
    const float right[] = {other->mCountScale, other->mStrideScale, other->mDivisionScale, other->mLifeScale};
    bool equal = true;
    for (int i = 0; i < 4; ++i) {
        if (left[i] < right[i] || left[i] > right[i]) {
            equal = false;
        }
    }
    record.mbEqual = equal;
    return MetaOpResult_Succeed;
}

int32_t PropConnectNoText(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

int32_t PropConnectEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence& record = *static_cast<MetaEquivalence*>(userData);
    const ParticlePropConnect& link = *static_cast<const ParticlePropConnect*>(object);
    const ParticlePropConnect* other = static_cast<const ParticlePropConnect*>(record.mpOther);
    if (other == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    const float left[] = {link.mModMin, link.mModMax, link.mDriveMin, link.mDriveMax};
    const float right[] = {other->mModMin, other->mModMax, other->mDriveMin, other->mDriveMax};
    bool equal = link.mModType == other->mModType && link.mDriveType == other->mDriveType &&
                 link.mInvert == other->mInvert;
    for (int i = 0; i < 4; ++i) {
        if (left[i] < right[i] || left[i] > right[i]) {
            equal = false;
        }
    }
    record.mbEqual = equal;
    return MetaOpResult_Succeed;
}

} // namespace ParticleDescriptions

namespace {

// The link's own modifier names: the wrapper's, with the particle count (5) among them, in the
// order the link has always listed them (0 to 9, 13 and 14, 10 to 12, then 15 on).
constexpr MetaEnumValue kModifierNames[] = {
    {"ePartPropModifier_Constraint_Length", 0},
    {"ePartPropModifier_Effect_Scale", 1},
    {"ePartPropModifier_Geometry_Turbulence", 2},
    {"ePartPropModifier_Global_Alpha", 3},
    {"ePartPropModifier_Global_Acceleration", 4},
    {"ePartPropModifier_Max_Particles", 5},
    {"ePartPropModifier_PP_Scale", 6},
    {"ePartPropModifier_PP_Lifespan", 7},
    {"ePartPropModifier_PP_Rotation", 8},
    {"ePartPropModifier_PP_RotationSpeed", 9},
    {"ePartPropModifier_Sprite_Animation_Rate", 13},
    {"ePartPropModifier_Sprite_Animation_Cycles", 14},
    {"ePartPropModifier_PP_Speed", 10},
    {"ePartPropModifier_PP_Intensity", 11},
    {"ePartPropModifier_Time_Scale", 12},
    {"ePartPropModifier_Spawn_Angle", 15},
    {"ePartPropModifier_Spawn_Volume_Sweep", 16},
    {"ePartPropModifier_Spawn_Volume_Sweep_Offset", 17},
    {"ePartPropModifier_Target_Render_Lerp", 18},
    {"ePartPropModifier_Velocity_Turbulence_Force", 19},
    {"ePartPropModifier_Velocity_Turbulence_Speed", 20},
    {"ePartPropModifier_Velocity_Timescale_Modifier", 21},
    {"ePartPropModifier_KeyControl01", 22},
    {"ePartPropModifier_KeyControl02", 23},
    {"ePartPropModifier_KeyControl03", 24},
    {"ePartPropModifier_KeyControl04", 25},
    {"ePartPropModifier_PP_Alpha", 26},
    {"ePartPropModifier_Geometry_Scale", 27},
    {"ePartPropModifier_Enable", 28},
};

} // namespace

void ParticlePropConnect::DescribeMeta(MetaClassBuilder<ParticlePropConnect>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &ParticleDescriptions::PropConnectNoText>()
        .Operation<MetaOperation_Serialize, &ParticleDescriptions::LODKeySerialize>()
        .Operation<MetaOperation_FromString, &ParticleDescriptions::PropConnectNoText>()
        .Operation<MetaOperation_Equivalence, &ParticleDescriptions::PropConnectEquivalence>();
    EnumMember<&ParticlePropConnect::mDriveType>(meta, "mDriveType", EnumParticlePropDriver::kMetaEnumValues);
    meta.Member<&ParticlePropConnect::mDriveMin>("mDriveMin")
        .Member<&ParticlePropConnect::mDriveMax>("mDriveMax");
    EnumMember<&ParticlePropConnect::mModType>(meta, "mModType", kModifierNames);
    meta.Member<&ParticlePropConnect::mModMin>("mModMin")
        .Member<&ParticlePropConnect::mModMax>("mModMax")
        .Member<&ParticlePropConnect::mInvert>("mInvert");
}

void ParticleLODKey::DescribeMeta(MetaClassBuilder<ParticleLODKey>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &ParticleDescriptions::LODKeyToString>()
        .Operation<MetaOperation_Serialize, &ParticleDescriptions::LODKeySerialize>()
        .Operation<MetaOperation_FromString, &ParticleDescriptions::LODKeyFromString>()
        .Operation<MetaOperation_Equivalence, &ParticleDescriptions::LODKeyEquivalence>()
        .Member<&ParticleLODKey::mCountScale>("mCountScale")
        .Member<&ParticleLODKey::mStrideScale>("mStrideScale")
        .Member<&ParticleLODKey::mDivisionScale>("mDivisionScale")
        .Member<&ParticleLODKey::mLifeScale>("mLifeScale");
}

void RegisterParticleTypes() {
    GetMetaClassDescription<EnumEmitterBoneSelection>();
    GetMetaClassDescription<EnumEmitterColorType>();
    GetMetaClassDescription<EnumEmitterConstraintType>();
    GetMetaClassDescription<EnumEmitterParticleCountType>();
    GetMetaClassDescription<EnumEmitterSpawnShape>();
    GetMetaClassDescription<EnumEmitterSpriteAnimationSelection>();
    GetMetaClassDescription<EnumEmitterSpriteAnimationType>();
    GetMetaClassDescription<EnumEmitterTriggerEnable>();
    GetMetaClassDescription<EnumEmittersEnableType>();
    GetMetaClassDescription<EnumParticleAffectorType>();
    GetMetaClassDescription<EnumParticleGeometryType>();
    GetMetaClassDescription<EnumParticleSortMode>();
    GetMetaClassDescription<ParticleLODKey>();
    GetMetaClassDescription<EnumParticlePropModifier>();
    GetMetaClassDescription<ParticlePropConnect>();
    // An emitter's connection lists, also the value of its connection keys.
    GetMetaClassDescription<DCArray<ParticlePropConnect>>();
}
