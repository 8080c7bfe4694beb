// ParticleEmitterKeys: the property keys a particle emitter follows, each written once, in one
// of the tables below. The tables make the key constants (here), the emitter's key callbacks and
// the defaults of its module files (ParticleEmitter.cpp), so the three cannot drift apart.
//
// A row is X(Name, Key, Type, Default, Setter), as PropertyKeyTable.h describes:
// - Name: the constant ParticleEmitterKeys::Name.
// - Key: PinnedKey("Text", value) for a key whose text is known: the key is the text's hash,
//   pinned at compile time to the value the data carry. A key without a known text is that
//   value alone (the values are those of the game data's emitter property files).
// - Type: the type of the key's value in a property set, which is also the setter's argument.
// - Default: the arguments that make the default of the module file (for an enumeration
//   wrapper, its value).
// - Setter: the emitter's callback, spelt with E = ParticleEmitter, S = ParticleSharedParams
//   and D = ParticleBucketDesc where the table is expanded.
//
// Rows are in registration order, which is the order CallAllCallbacks applies the keys in
// (the enable key before the seed and start-phase keys, see ParticleEmitter::RegisterKeys).
// The material key is followed in material mode only and defaults in the material module file;
// the sprite keys are followed otherwise and default in the emitter module file; the rest are
// always followed and default in the base file both inherit.
//
// The material set's own render keys (material mode) are PARTICLE_EMITTER_MATERIAL_SET_KEYS:
// X(Name, Text, Setter), known by their texts only. The agent's "Runtime: Visible" key, which
// the emitter also follows, is the agent's (EngineNames::kRuntimeVisibleSymbol).
//
// Threads: constants; any thread.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertyKeyTable.h"

#include <cstdint>

// The table is a macro that takes another macro, X, and applies it to each row, so one list can
// become constants, callbacks or defaults depending on what is passed in. The key of a pinned row
// keeps its own comma inside the parentheses of PinnedKey, so the row still has five arguments.
// The default () stands for no constructor arguments, which gives a default-made handle. Each line
// but the last needs its closing backslash, and a double-slash comment cannot go inside, because
// lines are joined before comments are removed and the comment would swallow the rows after it.
#define PARTICLE_EMITTER_MATERIAL_KEYS(X)                                                                    \
    X(kMaterial, PinnedKey("Emitter - Material", 0x98EC6B89C15BA7B0ull), Handle<PropertySet>, (),            \
      &E::SetMaterial)

// Setters such as StoreDesc with two template arguments are wrapped in parentheses because the
// preprocessor groups by parentheses and not by angle brackets. Written bare, the comma before
// &D::mbEffectOptionA would split the setter and give the row six arguments instead of five.
// Defaults are wrapped for the same reason. The type column has no such wrapping, so a type with a
// comma of its own would need an alias first. SetFaceDirection, SetGeometryType,
// SetOrientByRotation, SetTargetsOrient and SetBlendMode are also bound by the material set's
// table, so a change to one of them affects both modes.
#define PARTICLE_EMITTER_SPRITE_KEYS(X)                                                                      \
    X(kSprite, PinnedKey("Emitter - Sprite", 0x8D0BA39504D7BB4Cull), Handle<ParticleSprite>, (),             \
      &E::SetSprite)                                                                                         \
    X(kSpriteAnimations, PinnedKey("Emitter - Sprite Animations", 0x46B1D2434A4A4A10ull), Set<Symbol>, (),   \
      &E::SetSpriteAnimations)                                                                               \
    X(kFaceDirection, 0xAC1C4687EAC6F188ull, bool, (false), &E::SetFaceDirection)                            \
    X(kGeometryType, 0x5C5C9AED3827FBA1ull, EnumParticleGeometryType, (eParticleGeometry_Sprite),            \
      &E::SetGeometryType)                                                                                   \
    X(kOrientByRotation, 0xE375A5FE44D1DEA8ull, bool, (false), &E::SetOrientByRotation)                      \
    X(kAgent3DRotation, PinnedKey("Emitter - Particle Agent 3D Rotation", 0xE18AB91ACBAB58AFull), bool,      \
      (true), &E::SetTargetsOrient)                                                                          \
    X(kBlendMode, 0x4F6CB1531E12A481ull, BlendMode, (BlendMode::eBlendMode_Default), &E::SetBlendMode)       \
    X(kEffectOptionA, 0x15D39A3CAA4CF99Full, bool, (false), (&E::StoreDesc<bool, &D::mbEffectOptionA>))      \
    X(kLit, 0x0040326F530663F4ull, bool, (false), &E::SetLit)                                                \
    X(kShadowCaster, 0x6D8F6C5AA4794C52ull, bool, (false), (&E::StoreDesc<bool, &D::mbShadowCaster>))        \
    X(kEffectScalar, 0x0742D6267EEB1401ull, float, (0.0f), (&E::StoreDesc<float, &D::mEffectScalar>))

// The helper follows the field's owner: StoreField and StoreEnum name emitter fields, StoreShared
// and StoreSharedName shared parameters, StoreDesc and StoreDescEnum bucket description fields.
// StoreChanged and StoreSharedName also name dirty flags, so replacing them with a plain store
// would lose that link to dependent state. StoreSharedName takes two flags; rows with one
// dependency name it twice, while kAttachBone names both mbAttachBoneDirty and mbSpawnSourceDirty.
// The text "Emitter - Inherit Agent Rotation" belongs to kUseAgentRotation, default true;
// kInheritAgentRotation is a separate key, default false. Paired Min and Max rows default to equal
// values, except kBoneLengthMin and kBoneLengthMax, 0 to 999999.
#define PARTICLE_EMITTER_KEYS(X)                                                                             \
    X(kEnabled, PinnedKey("Emitter - Enabled", 0x0991F38122BEFDE5ull), bool, (true), &E::SetEnabledKey)      \
    X(kEnableTime, 0xF7104375094DA2F6ull, float, (0.0f), &E::SetTriggerValueKey)                             \
    X(kCameraRelative, 0x120EF63EEF34D802ull, bool, (false), &E::SetCameraRelative)                          \
    X(kKillOnDisable, 0x9F63C86CEEDCD116ull, bool, (false), (&E::StoreField<bool, &E::mbKillOnDisable>))     \
    X(kLocalSpace, PinnedKey("Emitter - Local Space", 0x009B79EE3DB77FB8ull), bool, (false),                 \
      &E::SetLocalSpace)                                                                                     \
    X(kSimFlagB, 0xC168410B6CC647FAull, bool, (false), (&E::StoreShared<bool, &S::mbSimFlagB>))              \
    X(kTurbulenceLocal, 0xB60777588D0B781Eull, bool, (true),                                                 \
      (&E::StoreField<bool, &E::mbTurbulenceRelativeToEmitter>))                                             \
    X(kAuxFlag, 0xD3FC2983443E6044ull, bool, (true), (&E::StoreDesc<bool, &D::mbAuxFlag>))                   \
    X(kInheritMeshScale, 0x653A10933FEE0E99ull, bool, (false),                                               \
      (&E::StoreField<bool, &E::mbInheritMeshScale>))                                                        \
    X(kUseAgentRotation, PinnedKey("Emitter - Inherit Agent Rotation", 0xC9CAB19B419F03E3ull), bool, (true), \
      &E::SetUseRotation)                                                                                    \
    X(kScale, 0xDC607B71AD2B21C3ull, float, (1.0f), (&E::StoreField<float, &E::mScale>))                     \
    X(kDepthTest, 0xA023EAA78AAD2967ull, bool, (true), (&E::StoreDesc<bool, &D::mbDepthTest>))               \
    X(kExclusiveBucket, 0xDE3D8FC5795E35C1ull, bool, (false), &E::SetExclusiveRequest)                       \
    X(kSimParam1, 0x3C9F750984FE7A7Bull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam1>))            \
    X(kSimParam2, 0xBAADB936607B92BFull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam2>))            \
    X(kSimParam3, 0x38EFE721B6CB6D5Aull, float, (0.0f), (&E::StoreShared<float, &S::mSimParam3>))            \
    X(kSimParam4, 0x3958DE50572C3729ull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam4>))            \
    X(kSimParam5, 0x75B8464D53BAE4B4ull, float, (0.0f), (&E::StoreShared<float, &S::mSimParam5>))            \
    X(kSimParam6, 0xCD60A4BC59EADC8Eull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam6>))            \
    X(kColor, 0x9C030C2B7DA3FB23ull, Color, (1.0f, 1.0f, 1.0f, 1.0f), (&E::StoreShared<Color, &S::mColor>))  \
    X(kTargetAgent, PinnedKey("Emitter - Target Agent", 0x43EB3BF4478BAF8Bull), Symbol, (),                  \
      (&E::StoreSharedName<&S::mTargetAgentName, &E::mbTargetDirty, &E::mbTargetDirty>))                     \
    X(kParticleAgents, PinnedKey("Emitter - Particle Agents", 0xD1CB46146FBF84C8ull), DCArray<Symbol>, (),   \
      &E::SetTargetAgents)                                                                                   \
    X(kBoneSelection, 0x4D10FC12ED3D3686ull, EnumEmitterBoneSelection, (eEmitterBoneSelection_All),          \
      &E::SetBoneSelection)                                                                                  \
    X(kBoneNames, 0xC6CEA6336369ECEAull, DCArray<Symbol>, (), &E::SetBoneNames)                              \
    X(kBoneNamesInclude, 0xD550BC42992CE498ull, bool, (false),                                               \
      (&E::StoreChanged<bool, &E::mbBoneFilterSelect, &E::mbSpawnSourceDirty>))                              \
    X(kSkipEndBones, 0xC50CDDA566B69EB7ull, bool, (false),                                                   \
      (&E::StoreChanged<bool, &E::mbSkipEndBones, &E::mbSpawnSourceDirty>))                                  \
    X(kPropConnectsA, 0xD777B027F542E50Aull, DCArray<ParticlePropConnect>, (), &E::SetPropConnects)          \
    X(kPropConnectsB, 0x1066921B0F7CBEBFull, DCArray<ParticlePropConnect>, (), &E::SetPropConnects2)         \
    X(kPropConnectsAActive, 0x7555F46A81E96B06ull, bool, (true),                                             \
      (&E::StoreField<bool, &E::mbApplyPropConnects>))                                                       \
    X(kPropConnectsBActive, 0xC782B681DE4B589Eull, bool, (false), &E::SetApplyPropConnects2)                 \
    X(kSpawnAgent, 0x45D6E98F00D4569Dull, Symbol, (),                                                        \
      (&E::StoreSharedName<&S::mSpawnAgentName, &E::mbSpawnSourceDirty, &E::mbSpawnSourceDirty>))            \
    X(kRefAgent1, 0xBF997D2556804F21ull, Symbol, (), &E::SetRefAgent1)                                       \
    X(kRefAgent2, 0x27C7B2DD25C20C89ull, Symbol, (), &E::SetRefAgent2)                                       \
    X(kRefAgent3, 0xA1CF5FB84C1D0929ull, Symbol, (), &E::SetRefAgent3)                                       \
    X(kChildEffectAgent, 0xFD9F5D8D351D9EAEull, Symbol, (),                                                  \
      (&E::StoreSharedName<&S::mChildEffectAgentName, &E::mbChildEffectDirty, &E::mbChildEffectDirty>))      \
    X(kAttachBone, 0xEAB80FC7DFF51C9Eull, Symbol, (),                                                        \
      (&E::StoreSharedName<&S::mAttachBoneName, &E::mbAttachBoneDirty, &E::mbSpawnSourceDirty>))             \
    X(kTargetNode, 0x5C9CEDFA844DE4EEull, Symbol, (),                                                        \
      (&E::StoreSharedName<&S::mTargetNodeName, &E::mbTargetDirty, &E::mbTargetDirty>))                      \
    X(kRepeatDelay, 0x695EE92A25EAEFD0ull, float, (-1.0f), (&E::StoreField<float, &E::mRepeatDelay>))        \
    X(kRepeatDelayRandomness, 0x57B6CF69E17A3FDBull, float, (0.0f),                                          \
      (&E::StoreField<float, &E::mRepeatDelayRandom>))                                                       \
    X(kSpawnRate, PinnedKey("Emitter - Spawn Rate", 0x2611B5EDA252063Eull), float, (-1.0f),                  \
      (&E::StoreField<float, &E::mSpawnRate>))                                                               \
    X(kSpawnRateRandomMin, 0x1DA840C5B911E90Dull, float, (1.0f), &E::SetSpawnRateRandomMin)                  \
    X(kSpawnRateRandomMax, 0xC4AD495C4FB8CF1Full, float, (1.0f),                                             \
      (&E::StoreField<float, &E::mRateRandomMax>))                                                           \
    X(kEmitStartTime, 0xB19CDD00B9B4E72Bull, float, (0.0f), (&E::StoreField<float, &E::mStartTime>))         \
    X(kSpawnPerDistance, 0xA1A2434B2A02A376ull, float, (0.0f), (&E::StoreField<float, &E::mSpawnDistance>))  \
    X(kParticleCount, 0xAD6647C5E51A5503ull, int, (1), &E::SetParticleCount)                                 \
    X(kParticleCountScale, 0xDBED1B583904D4D1ull, float, (1.0f), &E::SetParticleCountScale)                  \
    X(kSweepCycles, 0x95DAC242D3BD7FFDull, int, (1), &E::SetSweepCycles)                                     \
    X(kRandomSeed, PinnedKey("Emitter - Random Seed", 0x3841DDDF754AAF36ull), int, (0), &E::SetRandomSeed)   \
    X(kSimCountB, 0xEC379B9B6564F346ull, int, (0), (&E::StoreShared<int32_t, &S::miParamA>))                 \
    X(kSimParam8, 0xD48912A8031FD8F0ull, float, (-1.0f), (&E::StoreShared<float, &S::mSimParam8>))           \
    X(kSimParam9, 0x44405C893A606E4Full, float, (0.0f), (&E::StoreShared<float, &S::mSimParam9>))            \
    X(kSimParam10, 0xFD4E8B1D4B5FE9D7ull, float, (0.0f), &E::SetSimParam10)                                  \
    X(kSimFlagA, 0xEBBBDB967531FABBull, bool, (true), (&E::StoreShared<bool, &S::mbSimFlagA>))               \
    X(kBurstDuration, 0x278A46ADD8BFF775ull, float, (-1.0f), (&E::StoreField<float, &E::mBurstLength>))      \
    X(kSpawnAngle, PinnedKey("Emitter - Spawn Angle", 0xF71DE277DE518577ull), Vector2, (),                   \
      &E::SetSpawnAngle)                                                                                     \
    X(kSpawnShape, PinnedKey("Emitter - Spawn Shape", 0x5A89B0753FB0203Dull), EnumEmitterSpawnShape,         \
      (eEmitterSpawn_Box), &E::SetSpawnShape)                                                                \
    X(kSpawnVolumeMin, 0x86520EB454A4A062ull, Vector3, (), (&E::StoreField<Vector3, &E::mSpawnBoxMin>))      \
    X(kSpawnVolumeMax, 0x5F57072DA20D8670ull, Vector3, (), (&E::StoreField<Vector3, &E::mSpawnBoxMax>))      \
    X(kSpawnVolumeSize, PinnedKey("Emitter - Spawn Volume Size", 0x98D9EA68B45A359Full), Vector3, (),        \
      (&E::StoreField<Vector3, &E::mSpawnVolumeSize>))                                                       \
    X(kSpawnVolumeCenter, 0xB4BCDCEB153A5C0Full, Vector3, (),                                                \
      (&E::StoreField<Vector3, &E::mSpawnVolumeOffset>))                                                     \
    X(kSpawnSweep, 0xDB107F07B06C7FB3ull, Vector3, (1.0f, 1.0f, 1.0f),                                       \
      (&E::StoreField<Vector3, &E::mSpawnSweep>))                                                            \
    X(kSpawnSweepOffset, 0x294CD3CF3D7164ECull, Vector3, (),                                                 \
      (&E::StoreField<Vector3, &E::mSpawnSweepOffset>))                                                      \
    X(kSpawnTaper, 0x91B51A0F5CD30270ull, Vector3, (), (&E::StoreField<Vector3, &E::mSpawnTaper>))           \
    X(kSpawnRandomness, 0x8851CF85CC4CE38Aull, Vector3, (1.0f, 1.0f, 1.0f),                                  \
      (&E::StoreField<Vector3, &E::mSpawnRandomness>))                                                       \
    X(kSpawnVolumeFill, 0x4DB902D23D3DFCB0ull, float, (1.0f), (&E::StoreField<float, &E::mSpawnVolumeFill>)) \
    X(kSourceEmitterIndex, 0xA4CABE96729AA9F4ull, int, (-1),                                                 \
      (&E::StoreChanged<int32_t, &E::miSourceEmitterIndex, &E::mbSpawnSourceDirty>))                         \
    X(kSpawnFromOwnAgent, 0x0FFE7551FE3B36C5ull, bool, (false),                                              \
      (&E::StoreChanged<bool, &E::mbSpawnFromOwnAgent, &E::mbSpawnSourceDirty>))                             \
    X(kBoneLengthMin, 0x29AE683A5BA812E0ull, float, (0.0f),                                                  \
      (&E::StoreChanged<float, &E::mBoneLengthMin, &E::mbSpawnSourceDirty>))                                 \
    X(kBoneLengthMax, 0xF0AB61A3AD0134F2ull, float, (999999.0f),                                             \
      (&E::StoreChanged<float, &E::mBoneLengthMax, &E::mbSpawnSourceDirty>))                                 \
    X(kSpawnOrderRandomness, 0x698E8477D815B6E0ull, float, (0.0f),                                           \
      (&E::StoreField<float, &E::mSpawnOrderRandomness>))                                                    \
    X(kSpawnDirectionWeight, 0xFA94F9E372AF3A53ull, float, (0.0f),                                           \
      (&E::StoreField<float, &E::mSpawnDirectionWeight>))                                                    \
    X(kRandomStartPhase, 0xD3E2539DFF4FCCF1ull, bool, (true),                                                \
      (&E::StoreField<bool, &E::mbRandomStartFraction>))                                                     \
    X(kExclusiveBucketState, 0xF41C080A3EFE6D47ull, bool, (false),                                           \
      (&E::StoreShared<bool, &S::mbExclusiveState>))                                                         \
    X(kInterpolateSpawn, 0x23C2CFBE8B3B6357ull, bool, (true),                                                \
      (&E::StoreField<bool, &E::mbInterpolateSpawn>))                                                        \
    X(kTargetIsCamera, 0xF744E56A84589420ull, bool, (false),                                                 \
      (&E::StoreChanged<bool, &E::mbTargetIsCamera, &E::mbTargetDirty>))                                     \
    X(kRotationEulerScale, 0xC32E1054688323BDull, Vector3, (1.0f, 1.0f, 1.0f), &E::SetRotationScale)         \
    X(kCameraClampExtent, 0x81575CBC882777D2ull, Vector3, (-1.0f, -1.0f, -1.0f), &E::SetCameraClamp)         \
    X(kCameraRelativeWeight, 0x4360B387540068C3ull, Vector3, (1.0f, 1.0f, 1.0f), &E::SetCameraBlend)         \
    X(kLookAtTarget, 0x7CBE79AA849DEE46ull, bool, (false), (&E::StoreField<bool, &E::mbLookAtTarget>))       \
    X(kPositionOffset, 0x2E2F52AFE184B29Aull, Vector3, (), &E::SetPositionOffset)                            \
    X(kRotationOffset, 0xC42F5D79A6A83BD5ull, Quaternion, (), &E::SetRotationOffset)                         \
    X(kAcceleration, 0x3DF16A7D5065429Aull, Vector3, (), (&E::StoreShared<Vector3, &S::mAcceleration>))      \
    X(kLifeMin, 0x412ED7AA59CD2AA4ull, float, (1.0f), &E::SetLifeMin)                                        \
    X(kLifeMax, 0x982BDE33AF640CB6ull, float, (1.0f), &E::SetLifeMax)                                        \
    X(kSpeedMin, 0x0C97F3B4286FE9A6ull, float, (0.0f), (&E::StoreField<float, &E::mSpeedMin>))               \
    X(kSpeedMax, 0xD592FA2DDEC6CFB4ull, float, (0.0f), (&E::StoreField<float, &E::mSpeedMax>))               \
    X(kRenderLayer, PinnedKey("Emitter - Render Layer", 0xD567B4E8A4D17DE0ull), int, (0),                    \
      &E::SetRenderLayer)                                                                                    \
    X(kRenderLayerOffset, 0xD2188D555DBEB2BFull, int, (0), &E::SetRenderLayerOffset)                         \
    X(kSizeScaleX, 0xAB3D2DB20AF30E2Aull, float, (1.0f), (&E::StoreField<float, &E::mSizeScaleX>))           \
    X(kSizeScaleY, 0xE9CDCC59A31938B9ull, float, (1.0f), (&E::StoreField<float, &E::mSizeScaleY>))           \
    X(kSizeMin, 0xE300C6BC30CA970Cull, float, (1.0f), (&E::StoreField<float, &E::mSizeMin>))                 \
    X(kSizeMax, 0x3A05CF25C663B11Eull, float, (1.0f), (&E::StoreField<float, &E::mSizeMax>))                 \
    X(kSizeRandomness, 0xF24C73434E3DEB73ull, float, (1.0f), (&E::StoreField<float, &E::mSizeRandom>))       \
    X(kRotationMin, 0xC5F0ED0B3F82E3B3ull, float, (0.0f), &E::SetRotationMin)                                \
    X(kRotationMax, 0x1CF5E492C92BC5A1ull, float, (0.0f), &E::SetRotationMax)                                \
    X(kRotationAxisWeight, 0x27031C9E18D625E2ull, Vector3, (1.0f, 1.0f, 1.0f),                               \
      (&E::StoreField<Vector3, &E::mRotationAxisScale>))                                                     \
    X(kRotationSpeedMin, 0x400263937FD6CC67ull, float, (0.0f), &E::SetRotationSpeedMin)                      \
    X(kRotationSpeedMax, 0x99076A0A897FEA75ull, float, (0.0f), &E::SetRotationSpeedMax)                      \
    X(kRotationSpeedAxisWeight, 0xF6529B4A21730CFAull, Vector3, (1.0f, 1.0f, 1.0f),                          \
      (&E::StoreField<Vector3, &E::mRotationSpeedAxisScale>))                                                \
    X(kIntensityMin, 0xC6D04F4B18BAE504ull, float, (1.0f), (&E::StoreField<float, &E::mIntensityMin>))       \
    X(kIntensityMax, 0x1FD546D2EE13C316ull, float, (1.0f), (&E::StoreField<float, &E::mIntensityMax>))       \
    X(kKeyControl01, PinnedKey("Emitter - Key Control 01", 0xBA5B465C63D532BDull), float, (1.0f),            \
      (&E::StoreField<float, &E::mKeyControl01>))                                                            \
    X(kKeyControl02, PinnedKey("Emitter - Key Control 02", 0x7D4A646099EB6908ull), float, (1.0f),            \
      (&E::StoreField<float, &E::mKeyControl02>))                                                            \
    X(kKeyControl03, PinnedKey("Emitter - Key Control 03", 0x3FBA858B30015F9Bull), float, (1.0f),            \
      (&E::StoreField<float, &E::mKeyControl03>))                                                            \
    X(kKeyControl04, PinnedKey("Emitter - Key Control 04", 0xB198C1F2C47DE8F1ull), float, (1.0f),            \
      (&E::StoreField<float, &E::mKeyControl04>))                                                            \
    X(kAlphaMin, 0xA265BBC525616E45ull, float, (1.0f), (&E::StoreField<float, &E::mAlphaMin>))               \
    X(kAlphaMax, 0x7B60B25CD3C84857ull, float, (1.0f), (&E::StoreField<float, &E::mAlphaMax>))               \
    X(kAlphaRandomness, 0x366FEED4229F2FEAull, float, (1.0f), (&E::StoreField<float, &E::mAlphaRandom>))     \
    X(kColorType, 0x8B89F253F8D4E488ull, EnumEmitterColorType, (eEmitterColorType_Constant),                 \
      &E::SetColorType)                                                                                      \
    X(kTriggerEnable, PinnedKey("Emitter - Trigger Enable", 0xDAD59C31E11F4318ull),                          \
      EnumEmitterTriggerEnable, (eEmitterTriggerEnable_None), &E::SetTriggerEnableKey)                       \
    X(kConstraintType, PinnedKey("Emitter - Constraint Type", 0x38A351230795EA9Bull),                        \
      EnumEmitterConstraintType, (eEmitterConstraintType_None), &E::SetConstraintType)                       \
    X(kParticleCountType, 0xE32E9A10F619B0C1ull, EnumEmitterParticleCountType,                               \
      (eEmitterParticleCountType_Count), &E::SetParticleCountType)                                           \
    X(kJitterBase, 0x6D8956ACBC1F543Full, float, (10.0f), &E::SetJitterBase)                                 \
    X(kParticleParameterC, 0xD41E63DBDBCD25B4ull, float, (1.0f), &E::SetParticleParam)                       \
    X(kJitterRandomness, 0x95AF9AC0CBE84008ull, float, (0.0f), &E::SetJitterRandomness)                      \
    X(kExtraValue1Min, 0x2C42F080B42AF664ull, float, (1.0f), (&E::StoreField<float, &E::mRandom1Min>))       \
    X(kExtraValue1Max, 0xF547F9194283D076ull, float, (1.0f), (&E::StoreField<float, &E::mRandom1Max>))       \
    X(kExtraValue2Min, 0x694CCCB3B739C873ull, float, (0.0f), &E::SetExtraValue2Min)                          \
    X(kExtraValue2Max, 0xB049C52A4190EE61ull, float, (0.0f), &E::SetExtraValue2Max)                          \
    X(kExtraValue3Min, 0x7217471C3C0FEB75ull, float, (0.0f), &E::SetExtraValue3Min)                          \
    X(kExtraValue3Max, 0xAB124E85CAA6CD67ull, float, (0.0f), &E::SetExtraValue3Max)                          \
    X(kSpriteAnimationRate, PinnedKey("Emitter - Sprite Animation Rate", 0x5133211A9D94BD3Eull), float,      \
      (10.0f), (&E::StoreShared<float, &S::mSpriteAnimationRate>))                                           \
    X(kSortMode, PinnedKey("Emitter - Sort Mode", 0x2AE50124065A534Eull), EnumParticleSortMode,              \
      (eParticleSortMode_ByDistance), (&E::StoreDescEnum<EnumParticleSortMode, &D::mSortMode>))              \
    X(kProperties, PinnedKey("Emitter - Properties", 0x17A0A04F82E764F3ull), Handle<ParticleProperties>, (), \
      &E::SetProperties)                                                                                     \
    X(kPropertiesAnimations, 0xBA7D4CF51C2A60CDull, Set<Symbol>, (), &E::SetPropertiesAnimations)            \
    X(kColors, 0x29F77E5886E6BD68ull, Set<Color>, (), &E::SetColors)                                         \
    X(kLightGroup, 0xEC14F75CBF52C53Bull, Symbol, (), &E::SetLightGroup)                                     \
    X(kSimParam12, 0xF75633055BF2F3EAull, float, (1.0f), &E::SetSimParam12)                                  \
    X(kAffectorGroup, 0xF25F01394B05FDC3ull, Symbol, (), (&E::StoreDesc<Symbol, &D::mAffectorGroupName>))    \
    X(kInheritVelocity, 0xDE45FFEB1AED48E9ull, float, (0.0f), (&E::StoreField<float, &E::mInheritVelocity>)) \
    X(kEmitterMotionWeight, 0xABDE4617C5096B70ull, float, (0.0f),                                            \
      (&E::StoreField<float, &E::mScaleIndependence>))                                                       \
    X(kGroupScaleWeight, 0x21E86CE314862427ull, float, (0.0f),                                               \
      (&E::StoreField<float, &E::mParentInfluence>))                                                         \
    X(kSourceColorWeight, 0x86FE455D6711801Bull, float, (0.0f),                                              \
      (&E::StoreField<float, &E::mParentTintAmount>))                                                        \
    X(kHideWhenInvisible, 0x70C3D813289987DEull, bool, (true),                                               \
      (&E::StoreField<bool, &E::mbVisibilityGatesDraw>))                                                     \
    X(kFollowAgentVisibility, 0x8F02280675A82B39ull, bool, (false),                                          \
      (&E::StoreField<bool, &E::mbFollowAttachVisibility>))                                                  \
    X(kSeparateAlpha, 0x73FC28B8DE76F97Cull, bool, (false), &E::SetSeparateAlpha)                            \
    X(kSimParam13, 0x0661ABECF6E3F1D2ull, float, (0.0f), (&E::StoreShared<float, &S::mSimParam13>))          \
    X(kSimParam14, 0x517F4FA9912E9854ull, float, (0.0f), (&E::StoreShared<float, &S::mSimParam14>))          \
    X(kSpriteAnimationType, PinnedKey("Emitter - Sprite Animation Type", 0x56E7C5977805A39Dull),             \
      EnumEmitterSpriteAnimationType, (eEmitterSpriteAnimationType_Linear),                                  \
      (&E::StoreEnum<EnumEmitterSpriteAnimationType, &E::mSpriteAnimationType>))                             \
    X(kSpriteAnimationSelection, PinnedKey("Emitter - Sprite Animation Selection", 0x61F5593EBC7617BDull),   \
      EnumEmitterSpriteAnimationSelection, (eEmitterSpriteAnimationSelection_Random),                        \
      &E::SetSpriteAnimationSelection)                                                                       \
    X(kSpriteAnimationCycles, PinnedKey("Emitter - Sprite Animation Cycles", 0xC547DB731DB964B5ull), float,  \
      (1.0f), (&E::StoreField<float, &E::mSpriteAnimationCycles>))                                           \
    X(kRampAStart, 0x73A22B98C6971D10ull, float, (1.0f), &E::SetRampAStart)                                  \
    X(kRampAEnd, 0x78463D708A6A408Eull, float, (0.5f), &E::SetRampAEnd)                                      \
    X(kRampBStart, 0xEF49F7BFC95A7E66ull, float, (299.0f), &E::SetRampBStart)                                \
    X(kRampBEnd, 0x7BBF444A8AAF8129ull, float, (300.0f), &E::SetRampBEnd)                                    \
    X(kSimParam15, 0x99F7796143F7E74Bull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam15>))          \
    X(kSimParam16, 0x41052E2F2DF057B4ull, float, (0.0f), &E::SetSimParam16)                                  \
    X(kSimParam17, 0xF40E85AAC42718C7ull, float, (0.0f), &E::SetSimParam17)                                  \
    X(kSimParam18, 0xDE1D7EB370C5B817ull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam18>))          \
    X(kSimParam19, 0x544D178BC6BAC413ull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam19>))          \
    X(kSpawnRateScale, 0xBA3300670F02DED5ull, float, (1.0f), &E::SetSpawnRateScale)                          \
    X(kMoveThreshold, 0x6B02F636CCFE00EBull, float, (-1.0f), (&E::StoreField<float, &E::mMotionThreshold>))  \
    X(kTimeScale, PinnedKey("Emitter - Time Scale", 0x86B70022E1BC7096ull), float, (1.0f),                   \
      &E::SetTimeScaleKey)                                                                                   \
    X(kPrewarm, 0x6C40071C7C567462ull, bool, (false), (&E::StoreField<bool, &E::mbPrewarm>))                 \
    X(kRandomRotationDirection, 0xE2320C9F172D6944ull, bool, (true),                                         \
      (&E::StoreField<bool, &E::mbRandomRotationSign>))                                                      \
    X(kInheritAgentRotation, 0x828BCAC6F12252F1ull, bool, (false),                                           \
      (&E::StoreField<bool, &E::mbInheritRotation>))                                                         \
    X(kSimParam21, 0x49FBFD0C452944C3ull, float, (1.0f), (&E::StoreShared<float, &S::mSimParam21>))          \
    X(kSimParam22, 0xF448708ABD25D70Cull, float, (0.0f), (&E::StoreShared<float, &S::mSimParam22>))          \
    X(kEffectVector0X, 0x46C6423FF7774A43ull, float, (0.0f), &E::StoreEffectVector0<0>)                      \
    X(kEffectVector0Y, 0x0436A3D45E9D7CD0ull, float, (0.0f), &E::StoreEffectVector0<1>)                      \
    X(kSimAngle, 0x8E8C99DFE85F3A13ull, float, (0.0f), &E::SetSimAngle)                                      \
    X(kSimSwitch, 0x5518E0F08D3A22D9ull, bool, (false), &E::SetSimSwitch)                                    \
    X(kNoiseAmountA, 0x7D9E0760634CC6C5ull, float, (0.0f), &E::SetNoiseAmountA)                              \
    X(kNoiseAmountB, 0xEE5C563DA66CADB6ull, float, (0.0f), &E::SetNoiseAmountB)                              \
    X(kNoisePeriod, 0xF8F1AA956C5EFBEDull, float, (0.01f), &E::SetNoisePeriod)                               \
    X(kGeometryTurbulence, PinnedKey("Emitter - Geometry Turbulence", 0xC8949FE833680A14ull), float, (0.0f), \
      &E::SetGeometryTurbulence)                                                                             \
    X(kGeometryTurbulencePeriod, 0x16EDE6123131A227ull, float, (0.01f), &E::SetGeometryTurbulencePeriod)     \
    X(kVelocityTimeScale, 0x9D8B728DC9A2A264ull, float, (0.0f), &E::SetVelocityTimeScale)                    \
    X(kTurbulenceOrientation, 0xEE649435A063F23Cull, Quaternion, (), &E::SetTurbulenceOrientation)           \
    X(kTurbulenceForce, 0xE66796C0158D2790ull, float, (0.0f), (&E::StoreField<float, &E::mTurbulenceForce>)) \
    X(kTurbulenceForceRandomness, 0x78F8ED01D3BEB872ull, float, (0.5f),                                      \
      (&E::StoreField<float, &E::mTurbulenceVariation>))                                                     \
    X(kTurbulence, 0xD6251D2A956DA017ull, bool, (false), &E::SetTurbulenceFlag)                              \
    X(kTurbulenceFrequency, 0x5ECD9322AD18AC38ull, float, (1.0f), &E::SetTurbulenceSpeed)                    \
    X(kTurbulenceDirectionWeight, 0xA84310C66921FBAEull, float, (0.4f),                                      \
      (&E::StoreField<float, &E::mTurbulenceDirectionBlend>))                                                \
    X(kShadowPass, 0xD124B83072C018CDull, bool, (false), &E::SetShadowPass)                                  \
    X(kEffectVector1, 0xE9D4ECF961D89AFEull, Vector2, (1.0f, 0.0f), &E::SetEffectVector1)                    \
    X(kLODKey0, 0x8232616C29AE1A7Full, ParticleLODKey, (), &E::SetLODKey0)                                   \
    X(kLODKey1, 0x7F6D2E9F9DD507EEull, ParticleLODKey, (), &E::SetLODKey1)                                   \
    X(kLODKey2, 0xD8A05C84DEC558F0ull, ParticleLODKey, (), &E::SetLODKey2)                                   \
    X(kLightEnvironmentGroup, 0x248D1C7479C1118Bull, EnumK4LightEnvGroup, (),                                \
      (&E::StoreDescEnum<EnumK4LightEnvGroup, &D::mLightEnvGroup>))                                          \
    X(kRenderMaskTest, 0x3BDDAD49E999A331ull, EnumRenderMaskTest, (eRenderMaskTest_None),                    \
      (&E::StoreDescEnum<EnumRenderMaskTest, &D::mRenderMaskTest>))

// These rows have three arguments, with no type and no default, and the key column is a bare
// string instead of PinnedKey or a number. A macro applied to this table must therefore accept
// that shorter shape. The five setters are the ones the sprite table binds for the same settings,
// so an emitter reaches the same code whether the value comes from its own set or from the
// material's. The other six sprite rows, for example kLit and kShadowCaster, have no counterpart
// here. A row whose setter takes a different argument type from its sprite twin would break that
// sharing.
#define PARTICLE_EMITTER_MATERIAL_SET_KEYS(X)                                                                \
    X(kMaterialBlendMode, "Material - Blend Mode", &E::SetBlendMode)                                         \
    X(kMaterialGeometryType, "Material - Particle Geometry Type", &E::SetGeometryType)                       \
    X(kMaterialOrientByRotation, "Material - Particle Geometry Orient By Rotation", &E::SetOrientByRotation) \
    X(kMaterialFaceDirection, "Material - Particle Face Direction", &E::SetFaceDirection)                    \
    X(kMaterialAgent3DRotation, "Material - Particle Agent 3D Rotation", &E::SetTargetsOrient)

namespace ParticleEmitterKeys {

using PropertyKeyTable::PinnedKey;

// Expanding the tables inside the namespace puts the constants of all four side by side, so a name
// used in two tables is a redefinition and stops the build. The using declaration above has to
// come first, because the rows write PinnedKey unqualified, and another place that expands the key
// column needs the name visible too. E, S and D mean nothing here, so this expansion must leave
// the setter column unused. The material set's table is absent from the distinctness check below
// because its keys are looked up in another property set, where an equal key would not clash with
// an emitter key.
PROPERTY_KEY_CONSTANTS(PARTICLE_EMITTER_MATERIAL_KEYS, "emitter material")
PROPERTY_KEY_CONSTANTS(PARTICLE_EMITTER_SPRITE_KEYS, "emitter sprite")
PROPERTY_KEY_CONSTANTS(PARTICLE_EMITTER_KEYS, "emitter")
PROPERTY_KEY_CONSTANTS(PARTICLE_EMITTER_MATERIAL_SET_KEYS, "emitter material set")
// The three tables bind on the one emitter set.
static_assert(PropertyKeyTable::AllDistinct({PARTICLE_EMITTER_MATERIAL_KEYS(PROPERTY_KEY_SYMBOL)
                                                 PARTICLE_EMITTER_SPRITE_KEYS(PROPERTY_KEY_SYMBOL)
                                                     PARTICLE_EMITTER_KEYS(PROPERTY_KEY_SYMBOL)}),
              "the emitter's tables name distinct keys");

// The counting macro has to turn each row into an operator followed by one, such as + 1, since
// nothing stands between the 0 and the table. With the single material row the expression becomes
// 0 + 1, which is 1. The leading 0 gives the first operator a left operand and would also make an
// empty table count as zero. The count comes from the rows themselves, so it follows an added or
// removed row without an edit here.
inline constexpr int kMaterialKeyCount = 0 PARTICLE_EMITTER_MATERIAL_KEYS(PROPERTY_KEY_COUNT);
// The eleven rows add up from 0 to 11 in the same way. A setting that spans several source lines
// still counts once, because the sum is over uses of X and not over lines. These keys and the
// material key are alternatives, so this number and the one above do not both apply to one emitter
// at the same time.
inline constexpr int kSpriteKeyCount = 0 PARTICLE_EMITTER_SPRITE_KEYS(PROPERTY_KEY_COUNT);
// This counts the rows bound in either mode. Keys that feed parts of one value count separately:
// kEffectVector0X and kEffectVector0Y go to StoreEffectVector0 with index 0 and 1, and add two to
// the sum. Together with the agent's visibility key, a sprite emitter binds 1 + 11 + 181 = 193
// keys, and a material emitter binds 1 + 1 + 181 = 183 before the material set's own keys are
// added.
inline constexpr int kKeyCount = 0 PARTICLE_EMITTER_KEYS(PROPERTY_KEY_COUNT);
// The same counting macro is applied here to rows of three arguments, where the other tables pass
// five, so it must not depend on a fixed number of columns. Changing it to name all five columns
// would break this line. The five rows belong to the material's property set, which is why they
// are kept apart from the emitter's own total.
inline constexpr int kMaterialSetKeyCount = 0 PARTICLE_EMITTER_MATERIAL_SET_KEYS(PROPERTY_KEY_COUNT);
// The emitter follows 194 keys: the agent's visibility, the material key or the 11 sprite
// keys, and 181 more; in material mode the material set's five.
static_assert(kMaterialKeyCount == 1 && kSpriteKeyCount == 11 && kKeyCount == 181);
// The total of 194 is 1 + 1 + 11 + 181, which counts the visibility key and both alternatives,
// material and sprite; the five keys checked here come on top of it. The literal numbers are meant
// to disagree when a table changes: adding a row to the main table makes its count 182 and stops
// the build until the assertion is updated, and the totals in the comment above must then be
// corrected by hand. The check sees only the number of rows, so replacing one row with another
// passes unnoticed.
static_assert(kMaterialSetKeyCount == 5);

} // namespace ParticleEmitterKeys
