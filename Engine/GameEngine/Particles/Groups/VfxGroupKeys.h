// VfxGroupKeys: the property keys an effect group follows, each written once, in the table below.
// The table makes the key constants (VfxGroupKeys::Name, here), the group's key callbacks and the
// defaults of its module file (VfxGroup.cpp), so the three cannot drift apart.
//
// A row is X(Name, Key, Type, Default, Callback), as PropertyKeyTable.h describes, spelt with G =
// VfxGroup and the unset values VfxGroup.cpp gives its overrides (kFloatUnset, kIntegerUnset).
// The keys are known only by their hashes, the values of the game data's effect group module
// files; the group's velocity time scale override is the emitter's own key (the data hold the
// one value for both). Rows are in registration order, the order CallAllCallbacks applies the
// keys in.
//
// Threads: constants; any thread.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "Meta/PropertySets/PropertyKeyTable.h"

// The Default column is always parenthesised so that a value with commas, such as (1.0f, 1.0f,
// 1.0f, 1.0f) for kColor, still reaches X as one argument; the empty () rows leave the type to its
// own default construction. A type or callback has no such shield: a comma at its top level would
// split the row. The flag override rows are int32_t rather than bool because their default of -1
// has to differ from both 0 and 1. G, kFloatUnset and kIntegerUnset are plain text until a row is
// expanded, so only an expansion that uses the last two columns needs them in scope.
#define VFX_GROUP_KEYS(X)                                                                                    \
    X(kPropConnectsAActive, 0xDF2C01C74EDC72FCull, int32_t, (-1),                                            \
      &G::SetFlagOverride<G::eFlag_PropConnectsAActive>)                                                     \
    X(kPropConnectsBActive, 0x6DFB432C117E4164ull, int32_t, (-1),                                            \
      &G::SetFlagOverride<G::eFlag_PropConnectsBActive>)                                                     \
    X(kEmitterSets, 0x310EF51DFED3726Bull, DCArray<Handle<PropertySet>>, (), &G::SetEmitterSets)             \
    X(kEmitterIndex, 0xCD171D71F6CF43E7ull, int32_t, (-1), &G::SetEmitterIndex)                              \
    X(kChildGroupSets, 0x500CDF8417FEC3ADull, DCArray<Handle<PropertySet>>, (), &G::SetChildGroupSets)       \
    X(kChildIndex, 0x312465780862B1DAull, int32_t, (-1), &G::SetChildIndex)                                  \
    X(kEnableType, 0xF0B2E8C4C8211DB2ull, EnumEmittersEnableType, (G::eEnableType_All), &G::SetEnableType)   \
    X(kEnableCount, 0x47FADCE2CB56EE47ull, int32_t, (1), &G::SetEnableCount)                                 \
    X(kTriggerEnable, 0x7017C99C2634168Bull, EnumEmitterTriggerEnable, (G::kTriggerEnableUnset),             \
      &G::SetTriggerEnableOverride)                                                                          \
    X(kAutoRetrigger, 0x52F7C03FF99ACCD4ull, bool, (false), &G::SetAutoRetrigger)                            \
    X(kGroupEnabled, 0x46686AE3C8FE15B1ull, bool, (true), &G::SetEnabled)                                    \
    X(kGroupEnableTime, 0xF6F871C14F236395ull, float, (-1.0f), &G::SetEnableTime)                            \
    X(kEmitStartTime, 0x8A263D49B8EC758Dull, float, (kFloatUnset<G::eFloat_EmitStartTime>),                  \
      &G::SetFloatOverride<G::eFloat_EmitStartTime>)                                                         \
    X(kSimulationParameter22, 0x15269DE8DCA5BFDEull, float, (kFloatUnset<G::eFloat_SimulationParameter22>),  \
      &G::SetFloatOverride<G::eFloat_SimulationParameter22>)                                                 \
    X(kJitterBase, 0x7E86CA209D469B6Bull, float, (kFloatUnset<G::eFloat_JitterBase>),                        \
      &G::SetFloatOverride<G::eFloat_JitterBase>)                                                            \
    X(kRetriggerInterval, 0x2A9EBBE0AB93E935ull, float, (-1.0f), &G::SetRetriggerInterval)                   \
    X(kRetriggerJitter, 0xFE324D9B96B64E80ull, float, (0.0f), &G::SetRetriggerJitter)                        \
    X(kSpawnVolumeSize, 0x8BD676E49503FACBull, Vector3, (),                                                  \
      &G::SetVectorOverride<G::eVector_SpawnVolumeSize>)                                                     \
    X(kSpawnVolumeCenter, 0x605E43FF1852215Bull, Vector3, (),                                                \
      &G::SetVectorOverride<G::eVector_SpawnVolumeCenter>)                                                   \
    X(kPositionOffset, 0x84ED070226AFE709ull, Vector3, (), &G::SetVectorOverride<G::eVector_PositionOffset>) \
    X(kRotationOffset, 0x6EED08D461836E46ull, Quaternion, (), &G::SetRotationOverride)                       \
    X(kLocalSpace, 0x3B2199A73CEFED1Eull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_LocalSpace>)           \
    X(kSimulationFlagB, 0xC6D5F082A13884E5ull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_SimulationFlagB>) \
    X(kCameraRelative, 0xBC79CDDF440863EAull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_CameraRelative>)   \
    X(kInheritMeshScale, 0xB1D88F87328673CDull, int32_t, (-1),                                               \
      &G::SetFlagOverride<G::eFlag_InheritMeshScale>)                                                        \
    X(kDepthTest, 0xB32C762BABF4E633ull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_DepthTest>)             \
    X(kShadowCaster, 0x82DDDAFF9C8C14D9ull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_ShadowCaster>)       \
    X(kRenderLayer, 0x90B79A5FABDAD7DAull, int32_t, (kIntegerUnset<G::eInteger_RenderLayer>),                \
      &G::SetIntegerOverride<G::eInteger_RenderLayer>)                                                       \
    X(kRenderLayerOffset, 0xC11711D97CE77DEBull, int32_t, (kIntegerUnset<G::eInteger_RenderLayerOffset>),    \
      &G::SetIntegerOverride<G::eInteger_RenderLayerOffset>)                                                 \
    X(kParticleCount, 0xAC8E7571A3749460ull, int32_t, (kIntegerUnset<G::eInteger_ParticleCount>),            \
      &G::SetIntegerOverride<G::eInteger_ParticleCount>)                                                     \
    X(kParticleCountScale, 0x0F0F844C346CA985ull, float, (kFloatUnset<G::eFloat_ParticleCountScale>),        \
      &G::SetFloatOverride<G::eFloat_ParticleCountScale>)                                                    \
    X(kRandomSeed, 0x03FB3D9674123D90ull, int32_t, (0), &G::SetRandomSeed)                                   \
    X(kSimulationParameter21, 0xE339A8A182021150ull, float, (kFloatUnset<G::eFloat_SimulationParameter21>),  \
      &G::SetFloatOverride<G::eFloat_SimulationParameter21>)                                                 \
    X(kVelocityTimeScale, 0x9D8B728DC9A2A264ull, float, (kFloatUnset<G::eFloat_VelocityTimeScale>),          \
      &G::SetFloatOverride<G::eFloat_VelocityTimeScale>)                                                     \
    X(kScaleBase, 0x99B055C6A2208BF9ull, float, (-1.0f), &G::SetScaleBase)                                   \
    X(kMemberValue0, 0x42B16BC7ABF422B0ull, float, (-1.0f), &G::SetMemberValue<0>)                           \
    X(kMemberValue1, 0x0C08536079A356BEull, float, (-1.0f), &G::SetMemberValue<1>)                           \
    X(kMemberValue2, 0xDFC31A880F5ACAACull, float, (-1.0f), &G::SetMemberValue<2>)                           \
    X(kMemberValue3, 0x917A222FDD0DBEA2ull, float, (-1.0f), &G::SetMemberValue<3>)                           \
    X(kMemberValue4, 0x3AA568B34B43C41Bull, float, (-1.0f), &G::SetMemberValue<4>)                           \
    X(kMemberValue5, 0x741C50149914B015ull, float, (-1.0f), &G::SetMemberValue<5>)                           \
    X(kKeyControl01, 0x109913F1A4FE672Eull, float, (kFloatUnset<G::eFloat_KeyControl01>),                    \
      &G::SetFloatOverride<G::eFloat_KeyControl01>)                                                          \
    X(kKeyControl02, 0xD78831CD5EC03C9Bull, float, (kFloatUnset<G::eFloat_KeyControl02>),                    \
      &G::SetFloatOverride<G::eFloat_KeyControl02>)                                                          \
    X(kKeyControl03, 0x9578D026F72A0A08ull, float, (kFloatUnset<G::eFloat_KeyControl03>),                    \
      &G::SetFloatOverride<G::eFloat_KeyControl03>)                                                          \
    X(kKeyControl04, 0x1B5A945F0356BD62ull, float, (kFloatUnset<G::eFloat_KeyControl04>),                    \
      &G::SetFloatOverride<G::eFloat_KeyControl04>)                                                          \
    X(kScaleVariation, 0x127E68F88E63F0B0ull, float, (-1.0f), &G::SetScaleVariation)                         \
    X(kTimeScale, 0x25712BF4AB1BE720ull, float, (kFloatUnset<G::eFloat_TimeScale>),                          \
      &G::SetFloatOverride<G::eFloat_TimeScale>)                                                             \
    X(kMoveThreshold, 0xC5B220D4FFEE8AB1ull, float, (kFloatUnset<G::eFloat_MoveThreshold>),                  \
      &G::SetFloatOverride<G::eFloat_MoveThreshold>)                                                         \
    X(kRampAStart, 0x9CF09D3DFE62459Bull, float, (kFloatUnset<G::eFloat_RampAStart>),                        \
      &G::SetFloatOverride<G::eFloat_RampAStart>)                                                            \
    X(kRampAEnd, 0x79AE0FC4CC0481EDull, float, (kFloatUnset<G::eFloat_RampAEnd>),                            \
      &G::SetFloatOverride<G::eFloat_RampAEnd>)                                                              \
    X(kRampBStart, 0x458BA2120E712BF5ull, float, (kFloatUnset<G::eFloat_RampBStart>),                        \
      &G::SetFloatOverride<G::eFloat_RampBStart>)                                                            \
    X(kRampBEnd, 0x3E6F6AFD85A42B13ull, float, (kFloatUnset<G::eFloat_RampBEnd>),                            \
      &G::SetFloatOverride<G::eFloat_RampBEnd>)                                                              \
    X(kBurstDuration, 0xC6E4ABCFB93F9FA7ull, float, (kFloatUnset<G::eFloat_BurstDuration>),                  \
      &G::SetFloatOverride<G::eFloat_BurstDuration>)                                                         \
    X(kSimulationParameter1, 0x794F5BBE8BF5D041ull, float, (kFloatUnset<G::eFloat_SimulationParameter1>),    \
      &G::SetFloatOverride<G::eFloat_SimulationParameter1>)                                                  \
    X(kSimulationParameter2, 0x14DA82D7CB472957ull, float, (kFloatUnset<G::eFloat_SimulationParameter2>),    \
      &G::SetFloatOverride<G::eFloat_SimulationParameter2>)                                                  \
    X(kSimulationParameter6, 0x19823BA85482A1DAull, float, (kFloatUnset<G::eFloat_SimulationParameter6>),    \
      &G::SetFloatOverride<G::eFloat_SimulationParameter6>)                                                  \
    X(kColor, 0xA7B9EC627CFB6985ull, Color, (1.0f, 1.0f, 1.0f, 1.0f), &G::SetColorOverride)                  \
    X(kAttachBone, 0x05EAB962E7004415ull, Symbol, (), &G::SetSymbolOverride<G::eSymbol_AttachBone>)          \
    X(kTargetNode, 0x4F937176A5142BBAull, Symbol, (), &G::SetSymbolOverride<G::eSymbol_TargetNode>)          \
    X(kTargetAgent, 0x063B1543488005B1ull, Symbol, (), &G::SetSymbolOverride<G::eSymbol_TargetAgent>)        \
    X(kAffectorGroup, 0x589D54948C2EA850ull, Symbol, (), &G::SetSymbolOverride<G::eSymbol_AffectorGroup>)    \
    X(kLightGroup, 0x46D6A2F1787990A8ull, Symbol, (), &G::SetSymbolOverride<G::eSymbol_LightGroup>)          \
    X(kLightEnvGroup, 0x8E4F49D9BEEA4418ull, EnumK4LightEnvGroup, (G::kLightEnvGroupUnset),                  \
      &G::SetLightEnvGroupOverride)                                                                          \
    X(kLit, 0xEF1284CA6BF33B7Full, int32_t, (-1), &G::SetFlagOverride<G::eFlag_Lit>)                         \
    X(kPrewarm, 0x5398EF103E2B6F99ull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_Prewarm>)                 \
    X(kShadowPass, 0xA65E359EFD8D69B0ull, int32_t, (-1), &G::SetFlagOverride<G::eFlag_ShadowPass>)           \
    X(kSimulationParameter12, 0x3BCEA6A5C4ED4945ull, float, (kFloatUnset<G::eFloat_SimulationParameter12>),  \
      &G::SetFloatOverride<G::eFloat_SimulationParameter12>)

namespace VfxGroupKeys {

// Both expansions here must leave the Default and Callback columns unused, since G is not declared
// in this header; that keeps the constants usable without the group class. The count starts from a
// literal 0 because the rows are pasted straight after it and have to continue that expression,
// one term for each row. A row added to the table therefore changes the constants and kKeyCount
// together, with no number to update by hand. The last row of the table must stay without a
// trailing backslash, or the line after it would become part of the macro.
PROPERTY_KEY_CONSTANTS(VFX_GROUP_KEYS, "effect group")
inline constexpr int kKeyCount = 0 VFX_GROUP_KEYS(PROPERTY_KEY_COUNT);

} // namespace VfxGroupKeys
