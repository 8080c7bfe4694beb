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
#include <iterator>

// The rows of each enumeration below are written once, in a row macro: they make both the C++
// enumeration the code compares against and the wrapper's reflection table (META_ENUMERATOR and
// META_ENUM_ROW, MetaEnum.h), so the two cannot drift; the static_asserts pin the row counts.

#define PARTICLE_EMITTER_BONE_SELECTION_ROWS(X)                                                              \
    X(eEmitterBoneSelection_All, 1)                                                                          \
    X(eEmitterBoneSelection_Children, 2)
enum EmitterBoneSelection : int32_t { PARTICLE_EMITTER_BONE_SELECTION_ROWS(META_ENUMERATOR) };
struct EnumEmitterBoneSelection : EnumBase {
    int32_t mVal = eEmitterBoneSelection_All;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_EMITTER_BONE_SELECTION_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterBoneSelection::kMetaEnumValues) == 2);

#define PARTICLE_EMITTER_COLOR_TYPE_ROWS(X)                                                                  \
    X(eEmitterColorType_Constant, 1)                                                                         \
    X(eEmitterColorType_Random_Lerp, 2)                                                                      \
    X(eEmitterColorType_Random_Discrete, 3)                                                                  \
    X(eEmitterColorType_BurstLife_Lerp, 4)                                                                   \
    X(eEmitterColorType_Index_Lerp, 5)                                                                       \
    X(eEmitterColorType_KeyControl01, 6)
enum EmitterColorType : int32_t { PARTICLE_EMITTER_COLOR_TYPE_ROWS(META_ENUMERATOR) };
struct EnumEmitterColorType : EnumBase {
    int32_t mVal = eEmitterColorType_Constant;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_EMITTER_COLOR_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterColorType::kMetaEnumValues) == 6);

#define PARTICLE_EMITTER_CONSTRAINT_TYPE_ROWS(X)                                                             \
    X(eEmitterConstraintType_None, 1)                                                                        \
    X(eEmitterConstraintType_0Point, 2)                                                                      \
    X(eEmitterConstraintType_1Point, 3)                                                                      \
    X(eEmitterConstraintType_2Point, 4)
enum EmitterConstraintType : int32_t { PARTICLE_EMITTER_CONSTRAINT_TYPE_ROWS(META_ENUMERATOR) };
struct EnumEmitterConstraintType : EnumBase {
    int32_t mVal = eEmitterConstraintType_None;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_EMITTER_CONSTRAINT_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterConstraintType::kMetaEnumValues) == 4);

#define PARTICLE_EMITTER_PARTICLE_COUNT_TYPE_ROWS(X)                                                         \
    X(eEmitterParticleCountType_Count, 1)                                                                    \
    X(eEmitterParticleCountType_SpawnVolParticleCount, 2)
enum EmitterParticleCountType : int32_t { PARTICLE_EMITTER_PARTICLE_COUNT_TYPE_ROWS(META_ENUMERATOR) };
struct EnumEmitterParticleCountType : EnumBase {
    int32_t mVal = eEmitterParticleCountType_Count;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        PARTICLE_EMITTER_PARTICLE_COUNT_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterParticleCountType::kMetaEnumValues) == 2);

#define PARTICLE_EMITTER_SPAWN_SHAPE_ROWS(X)                                                                 \
    X(eEmitterSpawn_Box, 1)                                                                                  \
    X(eEmitterSpawn_Sphere, 2)                                                                               \
    X(eEmitterSpawn_Cylinder, 3)                                                                             \
    X(eEmitterSpawn_ToTarget, 4)                                                                             \
    X(eEmitterSpawn_Particle, 5)                                                                             \
    X(eEmitterSpawn_ParticleInterpolate, 6)                                                                  \
    X(eEmitterSpawn_Bones, 7)                                                                                \
    X(eEmitterSpawn_BoneBoxes, 8)
enum EmitterSpawnShape : int32_t { PARTICLE_EMITTER_SPAWN_SHAPE_ROWS(META_ENUMERATOR) };
struct EnumEmitterSpawnShape : EnumBase {
    int32_t mVal = eEmitterSpawn_Box;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_EMITTER_SPAWN_SHAPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterSpawnShape::kMetaEnumValues) == 8);

#define PARTICLE_EMITTER_SPRITE_ANIMATION_SELECTION_ROWS(X)                                                  \
    X(eEmitterSpriteAnimationSelection_Random, 1)                                                            \
    X(eEmitterSpriteAnimationSelection_LinearLoop, 2)                                                        \
    X(eEmitterSpriteAnimationSelection_LinearStretch, 3)                                                     \
    X(eEmitterSpriteAnimationSelection_KeyControl01, 4)
enum EmitterSpriteAnimationSelection : int32_t {
    PARTICLE_EMITTER_SPRITE_ANIMATION_SELECTION_ROWS(META_ENUMERATOR)
};
struct EnumEmitterSpriteAnimationSelection : EnumBase {
    int32_t mVal = eEmitterSpriteAnimationSelection_Random;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        PARTICLE_EMITTER_SPRITE_ANIMATION_SELECTION_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterSpriteAnimationSelection::kMetaEnumValues) == 4);

#define PARTICLE_EMITTER_SPRITE_ANIMATION_TYPE_ROWS(X)                                                       \
    X(eEmitterSpriteAnimationType_Linear, 1)                                                                 \
    X(eEmitterSpriteAnimationType_Random, 2)
enum EmitterSpriteAnimationType : int32_t { PARTICLE_EMITTER_SPRITE_ANIMATION_TYPE_ROWS(META_ENUMERATOR) };
struct EnumEmitterSpriteAnimationType : EnumBase {
    int32_t mVal = eEmitterSpriteAnimationType_Linear;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        PARTICLE_EMITTER_SPRITE_ANIMATION_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterSpriteAnimationType::kMetaEnumValues) == 2);

#define PARTICLE_EMITTER_TRIGGER_ENABLE_ROWS(X)                                                              \
    X(eEmitterTriggerEnable_None, 1)                                                                         \
    X(eEmitterTriggerEnable_AgentVis, 2)                                                                     \
    X(eEmitterTriggerEnable_AgentVisInvert, 3)                                                               \
    X(eEmitterTriggerEnable_Default, 4)
enum EmitterTriggerEnable : int32_t { PARTICLE_EMITTER_TRIGGER_ENABLE_ROWS(META_ENUMERATOR) };
struct EnumEmitterTriggerEnable : EnumBase {
    int32_t mVal = eEmitterTriggerEnable_None;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_EMITTER_TRIGGER_ENABLE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmitterTriggerEnable::kMetaEnumValues) == 4);

#define PARTICLE_EMITTERS_ENABLE_TYPE_ROWS(X)                                                                \
    X(eEmittersEnableType_All, 1)                                                                            \
    X(eEmittersEnableType_Random, 2)                                                                         \
    X(eEmittersEnableType_Sequential, 3)
enum EmittersEnableType : int32_t { PARTICLE_EMITTERS_ENABLE_TYPE_ROWS(META_ENUMERATOR) };
struct EnumEmittersEnableType : EnumBase {
    int32_t mVal = eEmittersEnableType_All;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_EMITTERS_ENABLE_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumEmittersEnableType::kMetaEnumValues) == 3);

#define PARTICLE_AFFECTOR_TYPE_ROWS(X)                                                                       \
    X(eParticleAffector_Force, 1)                                                                            \
    X(eParticleAffector_Attractor, 2)                                                                        \
    X(eParticleAffector_KillPlane, 3)                                                                        \
    X(eParticleAffector_KillBox, 4)                                                                          \
    X(eParticleAffector_CollisionPlane, 5)                                                                   \
    X(eParticleAffector_CollisionSphere, 6)                                                                  \
    X(eParticleAffector_CollisionBox, 7)                                                                     \
    X(eParticleAffector_CollisionCylinder, 8)
enum ParticleAffectorType : int32_t { PARTICLE_AFFECTOR_TYPE_ROWS(META_ENUMERATOR) };
struct EnumParticleAffectorType : EnumBase {
    int32_t mVal = eParticleAffector_Force;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_AFFECTOR_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumParticleAffectorType::kMetaEnumValues) == 8);

#define PARTICLE_GEOMETRY_TYPE_ROWS(X)                                                                       \
    X(eParticleGeometry_Sprite, 1)                                                                           \
    X(eParticleGeometry_Quad, 2)                                                                             \
    X(eParticleGeometry_Streak, 3)                                                                           \
    X(eParticleGeometry_Strip, 4)                                                                            \
    X(eParticleGeometry_StripFacing, 5)                                                                      \
    X(eParticleGeometry_None, 6)
enum ParticleGeometryType : int32_t { PARTICLE_GEOMETRY_TYPE_ROWS(META_ENUMERATOR) };
struct EnumParticleGeometryType : EnumBase {
    int32_t mVal = eParticleGeometry_Sprite;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_GEOMETRY_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumParticleGeometryType::kMetaEnumValues) == 6);

#define PARTICLE_SORT_MODE_ROWS(X)                                                                           \
    X(eParticleSortMode_None, 1)                                                                             \
    X(eParticleSortMode_ByDistance, 2)                                                                       \
    X(eParticleSortMode_YoungestFirst, 3)                                                                    \
    X(eParticleSortMode_OldestFirst, 4)
enum ParticleSortMode : int32_t { PARTICLE_SORT_MODE_ROWS(META_ENUMERATOR) };
struct EnumParticleSortMode : EnumBase {
    int32_t mVal = eParticleSortMode_None;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_SORT_MODE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumParticleSortMode::kMetaEnumValues) == 4);

// What an emitter property link modifies. The particle count (5) is named by the link only
// (ParticlePropConnect's own value names): the wrapper's table has no row for it.
#define PARTICLE_PROP_MODIFIER_ROWS(X)                                                                       \
    X(ePartPropModifier_Constraint_Length, 0)                                                                \
    X(ePartPropModifier_Effect_Scale, 1)                                                                     \
    X(ePartPropModifier_Geometry_Turbulence, 2)                                                              \
    X(ePartPropModifier_Global_Alpha, 3)                                                                     \
    X(ePartPropModifier_Global_Acceleration, 4)                                                              \
    X(ePartPropModifier_PP_Scale, 6)                                                                         \
    X(ePartPropModifier_PP_Lifespan, 7)                                                                      \
    X(ePartPropModifier_PP_Rotation, 8)                                                                      \
    X(ePartPropModifier_PP_RotationSpeed, 9)                                                                 \
    X(ePartPropModifier_PP_Speed, 10)                                                                        \
    X(ePartPropModifier_PP_Intensity, 11)                                                                    \
    X(ePartPropModifier_Time_Scale, 12)                                                                      \
    X(ePartPropModifier_Sprite_Animation_Rate, 13)                                                           \
    X(ePartPropModifier_Sprite_Animation_Cycles, 14)                                                         \
    X(ePartPropModifier_Spawn_Angle, 15)                                                                     \
    X(ePartPropModifier_Spawn_Volume_Sweep, 16)                                                              \
    X(ePartPropModifier_Spawn_Volume_Sweep_Offset, 17)                                                       \
    X(ePartPropModifier_Target_Render_Lerp, 18)                                                              \
    X(ePartPropModifier_Velocity_Turbulence_Force, 19)                                                       \
    X(ePartPropModifier_Velocity_Turbulence_Speed, 20)                                                       \
    X(ePartPropModifier_Velocity_Timescale_Modifier, 21)                                                     \
    X(ePartPropModifier_KeyControl01, 22)                                                                    \
    X(ePartPropModifier_KeyControl02, 23)                                                                    \
    X(ePartPropModifier_KeyControl03, 24)                                                                    \
    X(ePartPropModifier_KeyControl04, 25)                                                                    \
    X(ePartPropModifier_PP_Alpha, 26)                                                                        \
    X(ePartPropModifier_Geometry_Scale, 27)                                                                  \
    X(ePartPropModifier_Enable, 28)
enum ParticlePropModifier : int32_t {
    PARTICLE_PROP_MODIFIER_ROWS(META_ENUMERATOR) ePartPropModifier_Max_Particles = 5
};
struct EnumParticlePropModifier : EnumBase {
    int32_t mVal = ePartPropModifier_Effect_Scale;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_PROP_MODIFIER_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumParticlePropModifier::kMetaEnumValues) == 28);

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
