// What the engine's start-up leaves in the class registry: every type of the start-up list is
// found by its name, as is every animated-value class (the rows of each value type with their key
// records, the packed key classes, the single values and the acting and lip-sync records named
// with them), and a hand-made animation whose type list names a packed vector track and a
// keyframed float loads through a handle from the game's folder and evaluates.
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Animation/Compressed/CompressedVectorKeys.h"
#include "Animation/KeyframedValue.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Support/DescriptionInspection.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lifecycle_test {

namespace type_registry_test {

const MetaClassDescription* FindRegisteredClass(const std::string& name) {
    return MetaClassDescription::FindByTypeSymbol(
        Symbol(MetaClassDescription::NormalizeTypeName(name.c_str()).c_str()));
}

// The types the engine's type registration builds, in its order. Left out until their classes
// exist: BGM_HeadTurn_Value,
// DlgNodeInstanceSequence::ElemInstanceData, DlgNodeInstanceParallel::ElemInstanceData.
const char* const kStartupTypes[] = {
    "ActingOverridablePropOwner",
    "AnimationConstraintParameters",
    "AutoActStatus",
    "BallJointKey",
    "BallTwistJointKey",
    "BitSetBase<1>",
    "BitSetBase<2>",
    "BitSetBase<3>",
    "BitSetBase<4>",
    "BitSetBase<5>",
    "BitSetBase<6>",
    "BitSetBase<7>",
    "BitSetBase<8>",
    "BitSetBase<9>",
    "BlendEntry",
    "BlendGraph",
    "BlendGraphManager",
    "CameraFacingTypes",
    "Chore::EnumExtentsMode",
    "LocationInfo",
    "ClipResourceFilter",
    "Color",
    "ColorHDR",
    "CompressedPhonemeKeys",
    "CompressedQuaternionKeys2",
    "CompressedSkeletonPoseKeys",
    "CompressedSkeletonPoseKeys2",
    "CompressedTransformKeys",
    "CompressedVector3Keys2",
    "CompressedVertexNormalKeys",
    "CompressedVertexPositionKeys",
    "CompressedPathBlockingValue",
    "DateStamp",
    "DialogItem::EnumPlaybackMode",
    "DlgChoice",
    "DlgChoicesChildPre",
    "DlgChoicesChildPost",
    "DlgConditionalCase",
    "DlgConditionInput",
    "DlgConditionRule",
    "DlgConditionTime",
    "DlgFolderChild",
    "DlgNodeChoices",
    "DlgNodeConditional",
    "DlgNodeChore",
    "DlgNodeExchange",
    "DlgNodeExit",
    "DlgNodeIdle",
    "DlgNodeJump",
    "DlgNodeLogic",
    "DlgNodeNotes",
    "DlgObjectProps",
    "DlgNodeScript",
    "DlgNodeSequence",
    "DlgNodeSequence::Element",
    "DlgNodeParallel",
    "DlgNodeParallel::PElement",
    "DlgNodeStart",
    "DlgNodeText",
    "DlgNodeWait",
    "DlgNodeMarker",
    "DlgNodeStoryBoard",
    "DlgNodeCancelChoices",
    "DlgNodeStats",
    "DlgNodeStats::Cohort",
    "DlgObjID",
    "LanguageDB",
    "LanguageRes",
    "LanguageResProxy",
    "LanguageLookupMap",
    "EnlightenModule::EnumeQuality",
    "EnlightenModule::EnumeProbeResolution",
    "EnlightenModule::EnumeInstanceType",
    "EnlightenModule::EnumeUpdateMethod",
    "EnlightenModule::EnumeQualityWithDefault",
    "EnlightenModule::EnumeAgentUsage",
    "EnlightenModule::EnumeProbeResolutionWithDefault",
    "EnlightenModule::EnumeUpdateMethodWithDefault",
    "EnlightenModule::EnumeSimplifyMode",
    "EnlightenModule::EnumeRadiositySampleRate",
    "EnlightenModule::EnumeDisplayQuality",
    "EnlightenModule::EnumeProbeSampleMethod",
    "EnlightenModule::EnumeAutoUVSimplificationMode",
    "EnlightenModule::EnumeBackfaceType",
    "EnlightenModule::EnumeSceneOptimisationMode",
    "EnlightenModule::EnumeDistributedBuildSystem",
    "K4MaterialEnlightenPrecomputeParams",
    "EnumDepthOfFieldType",
    "EnumEmitterSpawnShape",
    "EnumEmitterBoneSelection",
    "EnumParticlePropDriver",
    "EnumEmitterColorType",
    "EnumEmitterConstraintType",
    "EnumEmitterParticleCountType",
    "EnumEmitterSpriteAnimationType",
    "EnumEmitterSpriteAnimationSelection",
    "EnumParticleSortMode",
    "EnumParticlePropModifier",
    "ParticlePropConnect",
    "EnumEmittersEnableType",
    "EnumEmitterTriggerEnable",
    "EnumeTangentModes",
    "EnumParticleAffectorType",
    "EnumPlatformType",
    "EnumRenderMaskTest",
    "EnumRenderMaskWrite",
    "EnumRenderTAAJitterType",
    "EnumHTextAlignmentType",
    "EnumVTextAlignmentType",
    "EnumK4MaterialLightModelType",
    "EnumK4MaterialLODFullyRough",
    "EnumK4MaterialNormalSpaceType",
    "EnumK4DetailShadingType",
    "EnumLightCellBlendMode",
    "EnumK4NPRSpecularType",
    "EnumK4LightEnvBakeOnStatic",
    "EnumK4LightEnvType",
    "EnumK4LightEnvGroup",
    "EnumRenderAntialiasType",
    "EnumRenderLightmapUVGenerationType",
    "EnumK4LightEnvMobility",
    "EnumK4LightEnvShadowType",
    "EnumK4LightEnvShadowQuality",
    "FlagsK4LightEnvGroupSet",
    "EnumK4LightEnvLODBehavior",
    "EnumK4LightEnvEnlightenBakeBehavior",
    "K4LightEnvInternalData",
    "K4LightEnvLOD",
    "K4LightCinematicRigLOD",
    "EnumTextOrientationType",
    "EnumTonemapType",
    "EnumParticleGeometryType",
    "EnumRenderTextureResolution",
    "EventStorage",
    "EventStoragePage",
    "FileName<SoundEventBankDummy>",
    "FilterArea",
    "FootSteps::FootstepBank",
    "Footsteps2::FootstepBank",
    "HermiteCurvePathSegment",
    "HingeJointKey",
    "IdleSlotDefaults",
    "InputMapper::EventMapping",
    "InverseKinematics",
    "InverseKinematicsAttach",
    "InverseKinematicsBase",
    "InverseKinematicsDerived",
    "KeyframedValue<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>",
    "KeyframedValue<Handle<Chore>>",
    "LightType",
    "LinkedBallTwistJointKey",
    "Localization::Language",
    "LogicGroup",
    "Matrix4",
    "MeshSceneEnlightenData",
    "MeshSceneLightmapData",
    "MovieCaptureInfo",
    "MovieCaptureInfo::EnumCompressorType",
    "NavCam::EnumMode",
    "ParticleInverseKinematics",
    "ParticleLODKey",
    "PathSegment",
    "PerAgentClipResourceFilter",
    "PhonemeKey",
    "PhonemeTable",
    "PivotJointKey",
    "PlaceableBallTwistJointKey",
    "Polar",
    "PreloadPackage::ResourceKey",
    "PreloadPackage::ResourceSeenTimes",
    "PreloadPackage::RuntimeDataDialog",
    "PreloadPackage::RuntimeDataDialog::DialogResourceInfo",
    "PreloadPackage::RuntimeDataScene",
    "Meta::DependentResource",
    "Meta::AgentResourceContext",
    "Procedural_LookAt",
    "Procedural_LookAt::Constraint",
    "Procedural_LookAt_Value",
    "ProceduralEyes",
    "Rect",
    "ResourceGroups",
    "RootKey",
    "SArray<unsigned char,32>",
    "SingleQuaternionValue",
    "SingleVector3Value",
    "SkeletonPoseValue",
    "SoundAmbience::AmbienceDefinition",
    "SoundReverbPreset",
    "SoundBusSystem::BusHolder",
    "SoundReverbDefinition",
    "SoundBusSnapshot::Snapshot",
    "SoundBusSnapshot::SnapshotSuite",
    "SoundBankWaveMap",
    "SoundEventBankMap",
    "SoundEventName<2>",
    "StringFilter",
    "Symbol",
    "Scene::AgentInfo",
    "Scene::AgentQualitySettings",
    "StyleIdleTransitionsRes",
    "TransitionMap",
    "TRange<float>",
    "UID::Generator",
    "UID::Owner",
    "Vector2",
    "Vector3",
    "WalkPath",
    "K4LightSceneInternalData",
    "TetrahedralMeshData",
    "LightProbeData",
    "LightProbeData::Tetrahedra",
    "LightProbeData::ProbeSH",
    "K4MaterialData",
    "K4MaterialSwizzleParams",
    "K4OcclusionMeshData",
    "K4RenderStateBlock",
    "K4SamplerStateBlock",
    "K4ToonGradientRegion",
    "K4LightProbeInternalData",
    "TextAlignmentType",
    "ZTestFunction",
    "DCArray<Guide>",
    "EnumDOFQualityLevel",
    "EnumBokehQualityLevel",
    "EnumBokehOcclusionType",
    "EnumGlowQualityLevel",
    "EnumHBAOPreset",
    "EnumHBAOQualityLevel",
    "EnumHBAOResolution",
    "EnumHBAODeinterleaving",
    "EnumHBAOParticipationType",
    "EnumHBAOBlurQuality",
    "EnumHBAOPerPixelNormals",
    "PointOfInterestBlocking",
    "BlendCameraResource",
    "KeyframedValueSteppedString",
    "CameraSelect",
};

// The value types of the animated-value rows, spelled as data names them.
const char* const kAnimatedValueTypes[] = {
    "AnimOrChore",
    "LocationInfo",
    "bool",
    "Color",
    "float",
    "Handle<D3DMesh>",
    "Handle<Dlg>",
    "Handle<PhonemeTable>",
    "Handle<PropertySet>",
    "Handle<Scene>",
    "Handle<SoundData>",
    "Handle<SoundEventData>",
    "Handle<SoundEventSnapshotData>",
    "Handle<SoundReverbDefinition>",
    "Handle<SoundBusSnapshot::Snapshot>",
    "Handle<SoundBusSnapshot::SnapshotSuite>",
    "Handle<SoundAmbience::AmbienceDefinition>",
    "Handle<K4Texture>",
    "Handle<WalkBoxes>",
    "int",
    "PhonemeKey",
    "Quaternion",
    "ScriptEnum",
    "SoundEventName<0>",
    "SoundEventName<2>",
    "SoundEventName<1>",
    "String",
    "Symbol",
    "K4VertexBufferSample<K4PositionSampleData, K4HeapAllocator>",
    "K4VertexBufferSample<K4NormalSampleData, K4HeapAllocator>",
    "Transform",
    "unsigned __int64",
    "Vector2",
    "Vector3",
    "Vector4",
    "Polar",
    "CompressedPathBlockingValue::CompressedPathInfoKey",
};

// Classes registered with the animated values: the packed keys and single values, the keyframed
// chore handles, and the records of transition maps, acting palettes and lip sync.
const char* const kAnimationRecordClasses[] = {
    "CompressedVector3Keys2",
    "CompressedQuaternionKeys2",
    "CompressedTransformKeys",
    "CompressedPhonemeKeys",
    "CompressedVertexPositionKeys",
    "CompressedVertexNormalKeys",
    "SingleVector3Value",
    "SingleQuaternionValue",
    "KeyframedValue<Handle<Chore>>",
    "KeyframedValue<Handle<Chore>>::Sample",
    "AnimatedValueInterface<Handle<Chore>>",
    "DCArray<KeyframedValue<Handle<Chore>>::Sample>",
    "SkeletonPoseValueContext",
    "TransitionMap",
    "TransitionMap::TransitionMapInfo",
    "TransitionRemapper",
    "Handle<TransitionMap>",
    "Map<Symbol,TransitionMap::TransitionMapInfo,less<Symbol>>",
    "ActingPaletteGroup::ActingPaletteTransition",
    "List<ActingPaletteGroup::ActingPaletteTransition>",
    "DCArray<ActingResource*__ptr64>",
    "LipSync2",
    "LipSync2::PhonemeAnimationData",
    "Range",
    "DCArray<Range>",
    "LanguageRes",
    "ChoreAgent*__ptr64",
    "Map<String,ChoreAgent*__ptr64,less<String>>",
    "AgentMap",
    "AgentMap::AgentMapEntry",
};

// --- The hand-made animation ---

using MetaSerializeTestSupport::ByteVector;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

void PutU8(ByteVector& bytes, uint8_t value) {
    bytes.push_back(value);
}

void PutU16(ByteVector& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutBytes(ByteVector& bytes, const ByteVector& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

uint64_t NameHash(const char* text) {
    return Symbol(text).GetCRC();
}

// The packed vector track's value stream, 63 bits:
//   header  count 3 (bits 0-13) | widths 2, 2, 2 (14-22) | range width 0 (23-26) | range index 5,
//           1.0 (27-30) | length width - 1 = 1 (31-33) | default code 1, knot (34-35) |
//           per-block code 0 (36)
//   block 1 relative 0 (37) | bits x 1, y 1, z 0 (38-43) | length 1 (44-45) | range 1.0
//           key 0: x code 1 -> +1, y code 0 -> -1                      = (1, -1, 0)
//   block 2 relative 1 (48) | bits x 2, y 0, z 1 (49-54) | length 2 (55-56)
//           key 1: x code 3 -> +1 + 1, y -> -1 + 0, z code 1 -> +1     = (3, -2, 1)
//           key 2: x code 0 -> -1 + 2, y -> -1, z code 0 -> -1 + 1     = (4, -3, 1)
const ByteVector kVectorValueStream = {0x03, 0x80, 0x24, 0xA8, 0x44, 0x51, 0x25, 0x0F};
// Its key times 0, 1/30, 2/30: header Wd 1 (bits 0-2), Wb - 1 = 2 (3-5), Wr 0, index 0; one block
// from bit 13: relative 1, D 0, L 5 (a relative block without bits repeats the 1/30 step).
const ByteVector kVectorKeyTimes = {0x11, 0xA0, 0x02};

// A version 4 "anm" of two values, read member by member (the file lists no class versions):
// "pos", a packed Vector3 track (CompressedVector3Keys2) whose two streams take 8 + 4 bytes of
// the key data, and "fade", a keyframed float from 1 at 0 s to 3 at 1 s, knots.
ByteVector HandMadeAnimation() {
    ByteVector section;
    PutU32(section, 4);                // mVersion
    PutU32(section, 0);                // mFlags
    PutU64(section, NameHash("walk")); // mName
    PutFloat(section, 1.0f);           // mLength
    PutFloat(section, 0.0f);           // mAdditiveMask
    PutU8(section, '0');               // mToolProps: no properties

    ByteVector values;
    PutU32(values, 2);  // value count
    PutU32(values, 12); // key data: the value stream (8) and the key times (3, rounded to 4)
    PutU32(values, 2);  // type count
    PutU64(values, NameHash("CompressedVector3Keys2"));
    PutU16(values, 1); // values of the type
    PutU16(values, 0); // load parameter
    PutU64(values, NameHash("KeyframedValue<float>"));
    PutU16(values, 1);
    PutU16(values, 0);
    // The packed track: its value stream, then its key times, each after a one-byte count.
    PutU8(values, static_cast<uint8_t>(kVectorValueStream.size()));
    PutBytes(values, kVectorValueStream);
    PutU8(values, static_cast<uint8_t>(kVectorKeyTimes.size()));
    PutBytes(values, kVectorKeyTimes);
    // The keyframed float: its animated-value base (name and flags, each base in a block), the
    // range, then the keys (time, interpolate to the next key, tangent mode, value).
    ByteVector base;
    PutU64(base, 0);
    PutU32(base, 0);
    ByteVector valueBase;
    PutBlock(valueBase, base);
    PutBlock(values, valueBase);
    PutFloat(values, 1.0f); // mMinVal
    PutFloat(values, 3.0f); // mMaxVal
    ByteVector keys;
    PutU32(keys, 2);
    for (const float time : {0.0f, 1.0f}) {
        PutFloat(keys, time);
        PutU8(keys, '1'); // interpolate to the next key
        PutU32(keys, 2);  // knot
        PutFloat(keys, 1.0f + 2.0f * time);
    }
    PutBlock(values, keys);
    // Flag words (mixing mode 1) and the names.
    PutU32(values, 0x80000u);
    PutU32(values, 0x80000u);
    PutU16(values, 0);
    PutU64(values, NameHash("pos"));
    PutU64(values, NameHash("fade"));
    PutBlock(section, values);

    return MetaSerializeTestSupport::MakeFile({}, section);
}

} // namespace type_registry_test

class EngineTypeRegistryTest : public LifecycleFixture {};

TEST_F(EngineTypeRegistryTest, TheStartUpRegistersEveryTypeOfItsListByName) {
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    for (const char* name : type_registry_test::kStartupTypes) {
        EXPECT_NE(type_registry_test::FindRegisteredClass(name), nullptr) << name;
    }
    GameEngine::Shutdown();
}

// Every value type's row: the keyframed, compressed and single values, the keyframed value's
// base, its key record and its key array, each found by the name data gives it.
TEST_F(EngineTypeRegistryTest, TheStartUpRegistersEveryAnimatedValueClassByName) {
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    for (const char* type : type_registry_test::kAnimatedValueTypes) {
        const std::string keyframed = "KeyframedValue<" + std::string(type) + ">";
        for (const std::string& name :
             {keyframed, "CompressedKeys<" + std::string(type) + ">",
              "SingleValue<" + std::string(type) + ">", "AnimatedValueInterface<" + std::string(type) + ">",
              keyframed + "::Sample", "DCArray<" + keyframed + "::Sample>"}) {
            EXPECT_NE(type_registry_test::FindRegisteredClass(name), nullptr) << name;
        }
    }
    for (const char* name : type_registry_test::kAnimationRecordClasses) {
        EXPECT_NE(type_registry_test::FindRegisteredClass(name), nullptr) << name;
    }
    GameEngine::Shutdown();
}

// The containers that records hold, each found after start-up by its name with the operations of
// its kind in their order: a dynamic array's seven, a fixed array's serializer and second pass, a
// bit-set base's serializer and conversion, a map's four, a set's (the dependency set has no
// object state of its own).
TEST_F(EngineTypeRegistryTest, TheStartUpRegistersTheMemberContainersWithTheOperationsOfTheirKind) {
    const std::vector<int32_t> array = {74, 75, 15, 9, 10, 23, 54};
    const std::vector<int32_t> fixed = {74, 75};
    const std::vector<int32_t> bits = {74, 6};
    const std::vector<int32_t> map = {74, 75, 15, 9};
    const std::vector<int32_t> set = {74, 75, 15, 9};
    const std::vector<int32_t> dependencies = {74, 75, 9};
    const struct {
        const char* mName;
        const std::vector<int32_t>& mOperations;
    } rows[] = {
        {"DCArray<unsigned short>", array},
        {"DCArray<float>", array},
        {"DCArray<SkeletonPoseValue::BoneEntry>", array},
        {"DCArray<Procedural_LookAt::Constraint>", array},
        {"DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>", array},
        {"DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>", array},
        {"DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>", array},
        {"DCArray<DlgNodeExchange::Entry>", array},
        {"DCArray<MeshSceneLightmapData::Entry>", array},
        {"DCArray<SoundAmbience::EventContext>", array},
        {"DCArray<K4LightSceneInternalData::LightmapPage>", array},
        {"DCArray<SkeletonPoseValue::Sample>", array},
        {"DCArray<K4MaterialCompiledData>", array},
        {"DCArray<K4MaterialNestedMaterial>", array},
        {"DCArray<K4MaterialParameter>", array},
        {"DCArray<K4MaterialPassData>", array},
        {"DCArray<K4MaterialPreShader>", array},
        {"DCArray<K4MaterialRuntimeProperty>", array},
        {"DCArray<K4MaterialStaticParameter>", array},
        {"DCArray<K4MaterialTexture>", array},
        {"DCArray<K4MaterialTextureParam>", array},
        {"DCArray<K4MaterialTransform2D>", array},
        {"DCArray<K4OcclusionMeshBatch>", array},
        {"DCArray<Handle<SoundData>>", array},
        {"DCArray<BlendEntry>", array},
        {"DCArray<CorrespondencePoint>", array},
        {"DCArray<LanguageLookupMap::DlgIDSet>", array},
        {"DCArray<Guide>", array},
        {"DCArray<LogicGroup>", array},
        {"DCArray<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample>", array},
        {"DCArray<KeyframedValue<Handle<Chore>>::Sample>", array},
        {"DCArray<KeyframedValue<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>::Sample>", array},
        {"DCArray<KeyframedValue<String>::Sample>", array},
        {"DCArray<KeyframedValue<Transform>::Sample>", array},
        {"DCArray<Transform>", array},
        {"SArray<unsigned char,32>", fixed},
        {"SArray<unsigned int,3>", fixed},
        {"BitSetBase<4>", bits},
        {"BitSetBase<5>", bits},
        {"BitSetBase<6>", bits},
        {"BitSetBase<7>", bits},
        {"BitSetBase<8>", bits},
        {"BitSetBase<9>", bits},
        {"Map<SoundFootsteps::EnumMaterial,int,less<SoundFootsteps::EnumMaterial>>", map},
        {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>",
         map},
        {"Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial>>", map},
        {"Map<String,ClipResourceFilter,StringCompareCaseInsensitive>", map},
        {"Map<String,DCArray<String>,less<String>>", map},
        {"Map<String,LogicGroup::LogicItem,less<String>>", map},
        {"Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", map},
        {"Map<Symbol,bool,less<Symbol>>", map},
        {"Set<unsigned int,less<unsigned int>>", set},
        {"Set<Meta::DependentResource,less<Meta::DependentResource>>", dependencies},
        {"Set<String,StringCompareCaseInsensitive>", set},
    };
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    for (const auto& row : rows) {
        const MetaClassDescription* description = type_registry_test::FindRegisteredClass(row.mName);
        if (description == nullptr) {
            ADD_FAILURE() << row.mName << " is not registered";
            continue;
        }
        EXPECT_EQ(test::InstallationOrder(description), row.mOperations) << row.mName;
    }
    GameEngine::Shutdown();
}

// The resource classes the registration builds inline, each found by its extension with its
// class flags (the registered mark aside) and its operations in their order; and the value
// operation 14 that the intrinsic step installs on int32 and float.
TEST_F(EngineTypeRegistryTest, TheStartUpBindsTheInlineResourceRowsWithTheirFlagsAndOperations) {
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    const struct {
        const char* mExtension;
        const char* mName;
        uint32_t mFlags;
        std::vector<int32_t> mOperations;
    } rows[] = {
        {"llm", "LanguageLookupMap", 0, {}},
        {"preloadpackagertd", "PreloadPackage::RuntimeDataDialog", 0, {22, 72, 73}},
        {"preloadpackagerts", "PreloadPackage::RuntimeDataScene", 0, {22, 72, 73}},
        {"ambience", "SoundAmbience::AmbienceDefinition", 0, {}},
        {"audiobus", "SoundBusSystem::BusHolder", 0, {21}},
        {"snapshotsuite", "SoundBusSnapshot::SnapshotSuite", 0, {}},
        {"bankwavemap", "SoundBankWaveMap", 0, {}},
        {"soundeventbankmap", "SoundEventBankMap", 0, {}},
        {"poiblocking", "PointOfInterestBlocking", 0x100000, {2, 3, 11}},
        {"blendcameraresource", "BlendCameraResource", 0x100000, {3, 2, 11}},
        {"cameraselectresource", "CameraSelect", 0, {3, 2, 11}},
    };
    for (const auto& row : rows) {
        const MetaClassDescription* description = MetaClassDescription::FindByExtension(row.mExtension);
        ASSERT_NE(description, nullptr) << row.mExtension;
        EXPECT_EQ(MetaClassDescription::GetTypeNameString(description), row.mName) << row.mExtension;
        EXPECT_EQ(description->GetFlags() & ~uint32_t{MetaFlag_Registered}, row.mFlags) << row.mExtension;
        EXPECT_EQ(test::InstallationOrder(description), row.mOperations) << row.mExtension;
    }
    for (MetaClassDescription* value :
         {GetMetaClassDescription<int32_t>(), GetMetaClassDescription<float>()}) {
        const MetaOperation operation = MetaClassDescription::GetOperationSpecialization(value, 14);
        ASSERT_NE(operation, nullptr) << MetaClassDescription::GetTypeNameString(value).c_str();
        EXPECT_EQ(operation(nullptr, value, nullptr, nullptr), MetaOpResult_Succeed);
    }
    GameEngine::Shutdown();
}

// The packed key classes are built by the start-up, not by the first value that asks for its own
// class: an animation whose type list names one loads in a fresh engine.
TEST_F(EngineTypeRegistryTest, AHandMadeAnimationWithAPackedTrackLoadsThroughAHandleAndEvaluates) {
    const type_registry_test::ByteVector bytes = type_registry_test::HandMadeAnimation();
    {
        std::ofstream file(UserFolder() / "walk.anm", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    {
        Handle<Animation> handle("walk.anm");
        Animation* animation = handle.GetObject();
        ASSERT_NE(animation, nullptr) << "the animation did not load";
        EXPECT_EQ(animation->mName, Symbol("walk"));
        EXPECT_FLOAT_EQ(animation->mLength, 1.0f);
        ASSERT_EQ(animation->mValues.GetSize(), 2);

        AnimationValueInterfaceBase* position =
            animation->FindValue(Symbol("pos"), GetMetaClassDescription<Vector3>(), 0,
                                 AnimationValueInterfaceBase::eValueFlag_MixMode1);
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->GetObjectMetaClassDescription(),
                  GetMetaClassDescription<CompressedVector3Keys2>());
        EXPECT_TRUE(animation->IsInValueBlock(position->GetMetaObjectPointer()));
        const float weight = 1.0f;
        // Knots: straight lines between the keys at 0, 1/30 and 2/30 s; the last key holds after.
        const struct {
            float mTime;
            Vector3 mExpect;
        } samples[] = {
            {0.0f, Vector3(1.0f, -1.0f, 0.0f)},         {1.0f / 60.0f, Vector3(2.0f, -1.5f, 0.5f)},
            {1.0f / 30.0f, Vector3(3.0f, -2.0f, 1.0f)}, {0.05f, Vector3(3.5f, -2.5f, 1.0f)},
            {0.5f, Vector3(4.0f, -3.0f, 1.0f)},
        };
        for (const auto& sample : samples) {
            ComputedValue<Vector3> out;
            position->ComputeValue(&out, nullptr, sample.mTime, &weight);
            EXPECT_NEAR(out.mValue.x, sample.mExpect.x, 1e-4f) << sample.mTime;
            EXPECT_NEAR(out.mValue.y, sample.mExpect.y, 1e-4f) << sample.mTime;
            EXPECT_NEAR(out.mValue.z, sample.mExpect.z, 1e-4f) << sample.mTime;
            EXPECT_FLOAT_EQ(out.mContribution, 1.0f);
        }

        auto* fade =
            dynamic_cast<KeyframedValue<float>*>(animation->FindValue(Symbol("fade"), nullptr, 0, 0));
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->GetNumKeys(), 2);
        ComputedValue<float> faded;
        fade->ComputeValue(&faded, nullptr, 0.25f, &weight);
        EXPECT_FLOAT_EQ(faded.mValue, 1.5f);
    }
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
