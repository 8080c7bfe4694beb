// The particle enumerations (emitter spawn shapes, colour modes, constraints, triggers, sprite
// animation, affector kinds, geometry, sorting, property modifiers), the emitter level-of-detail
// key and the link that lets a driving quantity modify an emitter property.
//
// Every particle enumeration but the property modifier starts at 1: a wrapper holding 0 has no
// name. The modifier names 0 to 28 but 5, which only the link's own member names
// ("ePartPropModifier_Max_Particles"). Wrappers are built from their tables (MetaEnum.h) and
// serialize as their one integer.
//
// ParticleLODKey holds four scale factors, all 1 by default; it reads "%f %f %f %f" text but
// has no text form out. ParticlePropConnect has no text form at all.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

struct EnumEmitterBoneSelection : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eEmitterBoneSelection_All", 1},
                                                        {"eEmitterBoneSelection_Children", 2}};
};

struct EnumEmitterColorType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eEmitterColorType_Constant", 1},        {"eEmitterColorType_Random_Lerp", 2},
        {"eEmitterColorType_Random_Discrete", 3}, {"eEmitterColorType_BurstLife_Lerp", 4},
        {"eEmitterColorType_Index_Lerp", 5},      {"eEmitterColorType_KeyControl01", 6},
    };
};

struct EnumEmitterConstraintType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eEmitterConstraintType_None", 1},
        {"eEmitterConstraintType_0Point", 2},
        {"eEmitterConstraintType_1Point", 3},
        {"eEmitterConstraintType_2Point", 4},
    };
};

struct EnumEmitterParticleCountType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eEmitterParticleCountType_Count", 1}, {"eEmitterParticleCountType_SpawnVolParticleCount", 2}};
};

struct EnumEmitterSpawnShape : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eEmitterSpawn_Box", 1},      {"eEmitterSpawn_Sphere", 2},
        {"eEmitterSpawn_Cylinder", 3}, {"eEmitterSpawn_ToTarget", 4},
        {"eEmitterSpawn_Particle", 5}, {"eEmitterSpawn_ParticleInterpolate", 6},
        {"eEmitterSpawn_Bones", 7},    {"eEmitterSpawn_BoneBoxes", 8},
    };
};

struct EnumEmitterSpriteAnimationSelection : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eEmitterSpriteAnimationSelection_Random", 1},
        {"eEmitterSpriteAnimationSelection_LinearLoop", 2},
        {"eEmitterSpriteAnimationSelection_LinearStretch", 3},
        {"eEmitterSpriteAnimationSelection_KeyControl01", 4},
    };
};

struct EnumEmitterSpriteAnimationType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eEmitterSpriteAnimationType_Linear", 1},
                                                        {"eEmitterSpriteAnimationType_Random", 2}};
};

struct EnumEmitterTriggerEnable : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eEmitterTriggerEnable_None", 1},
        {"eEmitterTriggerEnable_AgentVis", 2},
        {"eEmitterTriggerEnable_AgentVisInvert", 3},
        {"eEmitterTriggerEnable_Default", 4},
    };
};

struct EnumEmittersEnableType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eEmittersEnableType_All", 1},
                                                        {"eEmittersEnableType_Random", 2},
                                                        {"eEmittersEnableType_Sequential", 3}};
};

struct EnumParticleAffectorType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eParticleAffector_Force", 1},          {"eParticleAffector_Attractor", 2},
        {"eParticleAffector_KillPlane", 3},      {"eParticleAffector_KillBox", 4},
        {"eParticleAffector_CollisionPlane", 5}, {"eParticleAffector_CollisionSphere", 6},
        {"eParticleAffector_CollisionBox", 7},   {"eParticleAffector_CollisionCylinder", 8},
    };
};

struct EnumParticleGeometryType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eParticleGeometry_Sprite", 1},      {"eParticleGeometry_Quad", 2},
        {"eParticleGeometry_Streak", 3},      {"eParticleGeometry_Strip", 4},
        {"eParticleGeometry_StripFacing", 5}, {"eParticleGeometry_None", 6},
    };
};

struct EnumParticleSortMode : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eParticleSortMode_None", 1},
        {"eParticleSortMode_ByDistance", 2},
        {"eParticleSortMode_YoungestFirst", 3},
        {"eParticleSortMode_OldestFirst", 4},
    };
};

// What an emitter property link modifies. Value 5 (the particle count) has no name here.
struct EnumParticlePropModifier : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"ePartPropModifier_Constraint_Length", 0},
        {"ePartPropModifier_Effect_Scale", 1},
        {"ePartPropModifier_Geometry_Turbulence", 2},
        {"ePartPropModifier_Global_Alpha", 3},
        {"ePartPropModifier_Global_Acceleration", 4},
        {"ePartPropModifier_PP_Scale", 6},
        {"ePartPropModifier_PP_Lifespan", 7},
        {"ePartPropModifier_PP_Rotation", 8},
        {"ePartPropModifier_PP_RotationSpeed", 9},
        {"ePartPropModifier_PP_Speed", 10},
        {"ePartPropModifier_PP_Intensity", 11},
        {"ePartPropModifier_Time_Scale", 12},
        {"ePartPropModifier_Sprite_Animation_Rate", 13},
        {"ePartPropModifier_Sprite_Animation_Cycles", 14},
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
};

// One link of an emitter: the driving quantity (mDriveType, between mDriveMin and mDriveMax)
// maps onto the modified property (mModType, between mModMin and mModMax), reversed when
// mInvert. The modifier comes first in memory; the driver is written first.
struct ParticlePropConnect {
    int32_t mModType = 1;
    float mModMin = 0.0f;
    float mModMax = 1.0f;
    int32_t mDriveType = 3;
    float mDriveMin = 0.0f;
    float mDriveMax = 1.0f;
    bool mInvert = false;

    static void DescribeMeta(MetaClassBuilder<ParticlePropConnect>& meta);
};

// The level-of-detail scale factors of an emitter; a new key has all four at 1.
struct ParticleLODKey {
    float mCountScale = 1.0f;
    float mStrideScale = 1.0f;
    float mDivisionScale = 1.0f;
    float mLifeScale = 1.0f;

    static void DescribeMeta(MetaClassBuilder<ParticleLODKey>& meta);
};

ENGINE_TYPE_NAME(EnumEmitterBoneSelection);
ENGINE_TYPE_NAME(EnumEmitterColorType);
ENGINE_TYPE_NAME(EnumEmitterConstraintType);
ENGINE_TYPE_NAME(EnumEmitterParticleCountType);
ENGINE_TYPE_NAME(EnumEmitterSpawnShape);
ENGINE_TYPE_NAME(EnumEmitterSpriteAnimationSelection);
ENGINE_TYPE_NAME(EnumEmitterSpriteAnimationType);
ENGINE_TYPE_NAME(EnumEmitterTriggerEnable);
ENGINE_TYPE_NAME(EnumEmittersEnableType);
ENGINE_TYPE_NAME(EnumParticleAffectorType);
ENGINE_TYPE_NAME(EnumParticleGeometryType);
ENGINE_TYPE_NAME(EnumParticleSortMode);
ENGINE_TYPE_NAME(EnumParticlePropModifier);
ENGINE_TYPE_NAME(ParticlePropConnect);
ENGINE_TYPE_NAME(ParticleLODKey);

namespace ParticleDescriptions {

// The operations of ParticleLODKey.
// ToString: the key has no text form; returns MetaOpResult_Error and leaves the String.
int32_t LODKeyToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData);
// Serialize (MetaStream): the default member walk; MetaOpResult_Succeed when it succeeded,
// MetaOpResult_Error otherwise.
int32_t LODKeySerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
// FromString (String): up to four numbers "%f %f %f %f" into the four scales in order, the ones
// the text lacks set to 0; MetaOpResult_Error and the key unchanged when not even the first
// number can be read.
int32_t LODKeyFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);
// Equivalence (MetaEquivalence): equal unless one pair of scales compares less or greater (so
// two NaN scales count as equal); returns MetaOpResult_Succeed.
int32_t LODKeyEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);

// The operations of ParticlePropConnect.
// ToString and FromString: the link has no text form; both return MetaOpResult_Error and change
// nothing.
int32_t PropConnectNoText(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
// Equivalence (MetaEquivalence): equal when the two enumerations and the flag are and no pair of
// floats compares less or greater (a NaN on either side does not make them unequal); returns
// MetaOpResult_Succeed. Serialize is LODKeySerialize's: the default member walk.
int32_t PropConnectEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

} // namespace ParticleDescriptions

// Builds every description of this family (start-up registration).
void RegisterParticleTypes();
