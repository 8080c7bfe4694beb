/*
 * Describes two particle records to the reflection system, a LOD key of four scales and a link
 * between a driver and a modifier, and supplies the meta operations that replace the defaults for
 * them. Each DescribeMeta installs its operations and then lists the members; the reflection layer
 * later calls the operations through untyped pointers, so each one casts to the record it was
 * installed for. Both records share one serialize function, and their equality tests answer
 * through a MetaEquivalence record, not through the return code. RegisterParticleTypes asks for
 * the descriptions so that they are built at registration.
 */
#include "Meta/Types/ParticleDescriptions.h"

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/EnumDescriptions.h"

#include <cstdio>
#include <iterator>

namespace ParticleDescriptions {

// A LOD key gives no text: this fails without touching its arguments, so the caller's output stays
// as it was. The other direction works, through LODKeyFromString.
int32_t LODKeyToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

// Runs the default serialization and folds its result to two values: anything other than
// MetaOpResult_Succeed comes back as MetaOpResult_Error. It never looks at the object's type,
// which is why ParticlePropConnect can install it too; code specific to LOD keys added here would
// also run on links.
int32_t LODKeySerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    return Meta::DefaultSerialize(object, description, member, userData) == MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

// Reads up to four numbers separated by white space, in the order count, stride, division, life.
// userData must point to a String and object to a ParticleLODKey, as neither is checked.
int32_t LODKeyFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    // Scales the text leaves out keep these zeros: "1 0.5" gives count 1, stride 0.5, division 0
    // and life 0. Scanning stops at the first thing that is not a number, so "2 x 3" gives 2 and
    // three zeros.
    float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // String keeps a terminator after its bytes, so sscanf stops there at the latest.
    const int read = std::sscanf(text.c_str(), "%f %f %f %f", &scales[0], &scales[1], &scales[2], &scales[3]);
    // sscanf returns 0 when the text does not start with a number and EOF, which is negative, when
    // it is empty or blank; this one test catches both.
    if (read < 1) {
        return MetaOpResult_Error;
    }
    // The key is written only from here on, so text that fails to parse leaves its old scales in
    // place.
    ParticleLODKey& key = *static_cast<ParticleLODKey*>(object);
    key.mCountScale = scales[0];
    key.mStrideScale = scales[1];
    key.mDivisionScale = scales[2];
    key.mLifeScale = scales[3];
    return MetaOpResult_Succeed;
}

// Compares two LOD keys by value. The return code says only that the comparison ran; the answer is
// in record.mbEqual, so a caller must read that field.
int32_t LODKeyEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence& record = *static_cast<MetaEquivalence*>(userData);
    const ParticleLODKey& key = *static_cast<const ParticleLODKey*>(object);
    const ParticleLODKey* other = static_cast<const ParticleLODKey*>(record.mpOther);
    // With nothing to compare against, the answer is "not equal" and the operation still succeeds.
    if (other == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    const float left[] = {key.mCountScale, key.mStrideScale, key.mDivisionScale, key.mLifeScale};
    const float right[] = {other->mCountScale, other->mStrideScale, other->mDivisionScale, other->mLifeScale};
    bool equal = true;
    for (int i = 0; i < 4; ++i) {
        // Exact comparison without a tolerance: 0.5 and 0.5001 differ, while 0.0 and -0.0 match. A
        // NaN is neither less nor greater than any number, so it does not count as a difference
        // here, unlike with ==.
        if (left[i] < right[i] || left[i] > right[i]) {
            equal = false;
        }
    }
    record.mbEqual = equal;
    return MetaOpResult_Succeed;
}

// Installed for both text directions of a link, so converting one to or from a string always fails
// and changes nothing.
int32_t PropConnectNoText(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

// The counterpart of LODKeyEquivalence for links, with the same convention: a null other is
// unequal, and the result goes to record.mbEqual.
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
    // The two types and the invert setting must match exactly; the loop below can only turn this
    // result to false, never back to true.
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
#define PARTICLE_LINK_MODIFIER_ROW(name) {#name, name},
constexpr MetaEnumValue kModifierNames[] = {
    PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Constraint_Length) PARTICLE_LINK_MODIFIER_ROW(
        ePartPropModifier_Effect_Scale) PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Geometry_Turbulence)
        PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Global_Alpha) PARTICLE_LINK_MODIFIER_ROW(
            ePartPropModifier_Global_Acceleration) PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Max_Particles)
            PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_PP_Scale) PARTICLE_LINK_MODIFIER_ROW(
                ePartPropModifier_PP_Lifespan) PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_PP_Rotation)
                PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_PP_RotationSpeed) PARTICLE_LINK_MODIFIER_ROW(
                    ePartPropModifier_Sprite_Animation_Rate)
                    PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Sprite_Animation_Cycles)
                        PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_PP_Speed) PARTICLE_LINK_MODIFIER_ROW(
                            ePartPropModifier_PP_Intensity)
                            PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Time_Scale) PARTICLE_LINK_MODIFIER_ROW(
                                ePartPropModifier_Spawn_Angle)
                                PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Spawn_Volume_Sweep)
                                    PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Spawn_Volume_Sweep_Offset)
                                        PARTICLE_LINK_MODIFIER_ROW(ePartPropModifier_Target_Render_Lerp)
                                            PARTICLE_LINK_MODIFIER_ROW(
                                                ePartPropModifier_Velocity_Turbulence_Force)
                                                PARTICLE_LINK_MODIFIER_ROW(
                                                    ePartPropModifier_Velocity_Turbulence_Speed)
                                                    PARTICLE_LINK_MODIFIER_ROW(
                                                        ePartPropModifier_Velocity_Timescale_Modifier)
                                                        PARTICLE_LINK_MODIFIER_ROW(
                                                            ePartPropModifier_KeyControl01)
                                                            PARTICLE_LINK_MODIFIER_ROW(
                                                                ePartPropModifier_KeyControl02)
                                                                PARTICLE_LINK_MODIFIER_ROW(
                                                                    ePartPropModifier_KeyControl03)
                                                                    PARTICLE_LINK_MODIFIER_ROW(
                                                                        ePartPropModifier_KeyControl04)
                                                                        PARTICLE_LINK_MODIFIER_ROW(
                                                                            ePartPropModifier_PP_Alpha)
                                                                            PARTICLE_LINK_MODIFIER_ROW(
                                                                                ePartPropModifier_Geometry_Scale)
                                                                                PARTICLE_LINK_MODIFIER_ROW(
                                                                                    ePartPropModifier_Enable)};
#undef PARTICLE_LINK_MODIFIER_ROW
// Holds the table to one row more than the wrapper's, the extra being the particle count. A
// modifier added to the wrapper alone stops the build here. Only the number of rows is checked,
// not their names or order.
static_assert(std::size(kModifierNames) == std::size(EnumParticlePropModifier::kMetaEnumValues) + 1);

} // namespace

void ParticlePropConnect::DescribeMeta(MetaClassBuilder<ParticlePropConnect>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &ParticleDescriptions::PropConnectNoText>()
        .Operation<MetaOperation_Serialize, &ParticleDescriptions::LODKeySerialize>()
        .Operation<MetaOperation_FromString, &ParticleDescriptions::PropConnectNoText>()
        .Operation<MetaOperation_Equivalence, &ParticleDescriptions::PropConnectEquivalence>();
    // EnumMember is a free function that takes the builder, so the member chain is broken off here
    // and resumed on meta afterwards. The calls keep the members in sequence: driver type and
    // range, then modifier type and range, then invert.
    EnumMember<&ParticlePropConnect::mDriveType>(meta, "mDriveType", EnumParticlePropDriver::kMetaEnumValues);
    meta.Member<&ParticlePropConnect::mDriveMin>("mDriveMin")
        .Member<&ParticlePropConnect::mDriveMax>("mDriveMax");
    // Takes the link's own table instead of EnumParticlePropModifier::kMetaEnumValues, so that
    // ePartPropModifier_Max_Particles has a name for this member.
    EnumMember<&ParticlePropConnect::mModType>(meta, "mModType", kModifierNames);
    meta.Member<&ParticlePropConnect::mModMin>("mModMin")
        .Member<&ParticlePropConnect::mModMax>("mModMax")
        .Member<&ParticlePropConnect::mInvert>("mInvert");
}

// Only the direction from text is supported for a key, so ToString gets the failing function while
// FromString gets a real parser. A fifth scale would also have to be added by hand to
// LODKeyFromString and to both arrays in LODKeyEquivalence, as neither goes through this member
// list.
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

// The returned descriptions are dropped, since the calls are made for their effect of building
// them. A new particle type that must be known from start-up needs its own line here.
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
