#include "Meta/Types/ParticleDescriptions.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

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

} // namespace ParticleDescriptions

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
}
