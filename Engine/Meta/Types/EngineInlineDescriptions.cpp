/*
 * Describes a group of engine value types to the reflection system and turns maps of agents to
 * resources into a clip filter. A DescribeMeta function runs against a builder and hands it the
 * object functions, operations and members of its type; the getter GetMetaClassDescription,
 * instantiated at the end for a list of types, leads to that description.
 * RegisterEngineInlineTypes calls the getters at start-up. The conversion is reached through an
 * operation registered on PerAgentClipResourceFilter, checks which map type it was given, and
 * passes anything else to the default conversion.
 */
#include "Meta/Types/EngineInlineDescriptions.h"

#include "Containers/Templates/SArray.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaMathOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/EnlightenSettingsDescriptions.h"

namespace {

// Id 4 of ResourceGroups: nothing to do, success.
constexpr int32_t kMetaOperationNoOp = 4;

// Two strings are equal here when neither sorts before the other, which is the same test a map
// ordered by StringCompareCaseInsensitive uses for its keys. "Bob" and "bob" give false both ways
// round, so the result is true.
bool EqualIgnoringCase(const String& left, const String& right) {
    const StringCompareCaseInsensitive less;
    return !less(left, right) && !less(right, left);
}

// Merges one agent-to-resources map into the filter; see ConvertPerAgentClipResourceFilter.
// Each entry, in the map's key order, sets the filter's exclusive mode: the all-marker key on,
// an agent key off. The marker therefore opens the filter to every agent only when no agent
// key sorts after it; stored chores are read with that rule.
template <typename SourceMap>
void MergeAgentMap(PerAgentClipResourceFilter& filter, const SourceMap& source) {
    // The marker is needed in two forms: as a String to compare with agent keys, without regard to
    // case, and as a Symbol to look up in the resource sets.
    const String allMarker(EngineInlineDescriptions::kClipFilterAll);
    const Symbol allResources(EngineInlineDescriptions::kClipFilterAll);
    for (const auto& [agent, resources] : source) {
        // The last entry visited decides the filter's flag. With the marker between two agent keys
        // the flag goes false, true, false and ends false; without the later key it stays true. An
        // empty map leaves the flag as it was.
        if (EqualIgnoringCase(agent, allMarker)) {
            filter.mbExclusiveMode = true;
            // The marker is not an agent, so it gets no entry in mIncludedAgents, and the resource
            // set stored with it is not read.
            continue;
        }
        filter.mbExclusiveMode = false;
        // Indexing creates the entry when the agent has none and otherwise returns the present
        // one, so the merge adds to what the filter already holds. An agent with an empty resource
        // set still gets an entry, with its exclusive mode off.
        ClipResourceFilter& entry = filter.mIncludedAgents[agent];
        // The marker inside a set stands for the whole set: the entry's mode goes on and the other
        // names beside it are not copied. A set of the marker and two clips therefore inserts
        // nothing, while resources the entry held before stay.
        if (resources.contains(allResources)) {
            entry.mbExclusiveMode = true;
            continue;
        }
        entry.mbExclusiveMode = false;
        for (const Symbol& resource : resources) {
            entry.mResources.insert(resource);
        }
    }
}

using AgentResourceMap = Map<String, Set<Symbol, std::less<Symbol>>, std::less<String>>;
using AgentResourceMapCaseInsensitive =
    Map<String, Set<Symbol, std::less<Symbol>>, StringCompareCaseInsensitive>;

} // namespace

namespace EngineInlineDescriptions {

// Neither the filter's existing entries nor mExcludedAgents are cleared before a merge, so a
// caller that wants just the source's contents must pass a freshly constructed filter.
int32_t ConvertPerAgentClipResourceFilter(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    auto& filter = *static_cast<PerAgentClipResourceFilter*>(object);
    if (info != nullptr && info->mpFrom != nullptr) {
        // The source arrives as an untyped pointer, so the description is what makes the cast
        // valid: it must match the exact map type. The two map types differ in their comparator
        // alone, yet they are distinct classes with distinct descriptions. Their key order can
        // differ too, and with it the final exclusive mode.
        if (info->mpFromDescription == GetMetaClassDescription<AgentResourceMap>()) {
            MergeAgentMap(filter, *static_cast<const AgentResourceMap*>(info->mpFrom));
            return MetaOpResult_Succeed;
        }
        if (info->mpFromDescription == GetMetaClassDescription<AgentResourceMapCaseInsensitive>()) {
            MergeAgentMap(filter, *static_cast<const AgentResourceMapCaseInsensitive*>(info->mpFrom));
            return MetaOpResult_Succeed;
        }
    }
    // Reached with no conversion record, a null source or a source of another type; the arguments
    // are passed on unchanged and the default's result is returned.
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

} // namespace EngineInlineDescriptions

// The text and equivalence operations are shared functions for plain floats, not written for this
// class, so check them before changing the type, number or order of the fields.
void ColorHDR::DescribeMeta(MetaClassBuilder<ColorHDR>& meta) {
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &MetaIntrinsic::ThreeFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaIntrinsic::ThreeFloatsFromString>()
        .Operation<MetaOperation_Equivalence, &MetaMath::FourFloatsUnorderedEquivalence>()
        .Member<&ColorHDR::r>("r")
        .Member<&ColorHDR::g>("g")
        .Member<&ColorHDR::b>("b")
        .Member<&ColorHDR::intensity>("intensity");
}

// The name strings and the order of the Member calls are part of the serialized layout and so of
// the version CRC. Renaming the C++ field alone keeps the CRC, but changing its string, its type
// or its place in the chain gives another one, and streams written before are then read through
// their recorded layout. The same holds for the descriptions below.
void EnlightenSystemSettings::DescribeMeta(MetaClassBuilder<EnlightenSystemSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenSystemSettings::mDefaultQuality>("mDefaultQuality")
        .Member<&EnlightenSystemSettings::mAdaptiveProbeResolution>("mAdaptiveProbeResolution")
        .Member<&EnlightenSystemSettings::mDisableEnlighten>("mDisableEnlighten");
}

// There is no Flags call here, so unlike ColorHDR the class does not ask for MetaFlag_NoBlock.
void EnlightenPrimitiveSettings::DescribeMeta(MetaClassBuilder<EnlightenPrimitiveSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenPrimitiveSettings::mSystemId>("mSystemId")
        .Member<&EnlightenPrimitiveSettings::mEnlightenLightingMode>("mEnlightenLightingMode")
        .Member<&EnlightenPrimitiveSettings::mEnlightenUpdateMethod>("mEnlightenUpdateMethod")
        .Member<&EnlightenPrimitiveSettings::mEnlightenQuality>("mEnlightenQuality");
}

void EnlightenProbeVolumeSettings::DescribeMeta(MetaClassBuilder<EnlightenProbeVolumeSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenProbeVolumeSettings::mQuality>("mQuality")
        .Member<&EnlightenProbeVolumeSettings::mLightmapType>("mLightmapType")
        .Member<&EnlightenProbeVolumeSettings::mResolution>("mResolution");
}

void EnlightenAutoProbeVolumeSettings::DescribeMeta(
    MetaClassBuilder<EnlightenAutoProbeVolumeSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenAutoProbeVolumeSettings::mQuality>("mQuality")
        .Member<&EnlightenAutoProbeVolumeSettings::mMinProbeSetSize>("mMinProbeSetSize")
        .Member<&EnlightenAutoProbeVolumeSettings::mMergingThreshold>("mMergingThreshold")
        .Member<&EnlightenAutoProbeVolumeSettings::mMinProbeSpacing>("mMinProbeSpacing")
        .Member<&EnlightenAutoProbeVolumeSettings::mMaxProbeSpacing>("mMaxProbeSpacing");
}

void EnlightenAdaptiveProbeVolumeSettings::DescribeMeta(
    MetaClassBuilder<EnlightenAdaptiveProbeVolumeSettings>& meta) {
    meta.DefaultObjectFunctions().Member<&EnlightenAdaptiveProbeVolumeSettings::mQuality>("mQuality");
}

void EnlightenCubemapSettings::DescribeMeta(MetaClassBuilder<EnlightenCubemapSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenCubemapSettings::mFaceWidth>("mFaceWidth")
        .Member<&EnlightenCubemapSettings::mBoxOrigin>("mBoxOrigin");
}

void EnlightenMeshSettings::DescribeMeta(MetaClassBuilder<EnlightenMeshSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenMeshSettings::mEnlightenLightingMode>("mEnlightenLightingMode")
        .Member<&EnlightenMeshSettings::mAutoUVSettings>("mAutoUVSettings")
        .Member<&EnlightenMeshSettings::mEnlightenQuality>("mEnlightenQuality");
}

void EnlightenLightSettings::DescribeMeta(MetaClassBuilder<EnlightenLightSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenLightSettings::mEnlightenSaturation>("mEnlightenSaturation")
        .Member<&EnlightenLightSettings::mEnlightenOnly>("mEnlightenOnly")
        .Member<&EnlightenLightSettings::mCastDynamicEnlightenShadows>("mCastDynamicEnlightenShadows");
}

void K4MaterialEnlightenPrecomputeParams::DescribeMeta(
    MetaClassBuilder<K4MaterialEnlightenPrecomputeParams>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialEnlightenPrecomputeParams::mIndirectReflectivity>("mIndirectReflectivity")
        .Member<&K4MaterialEnlightenPrecomputeParams::mIndirectTransparency>("mIndirectTransparency");
}

// FlagsMember is a free function that takes the builder, so it follows the chain as its own
// statement. kBitNames is looked up in the class scope first, which is why this body and the two
// like it can look alike and still name different bits.
void K4LightEnvLOD::DescribeMeta(MetaClassBuilder<K4LightEnvLOD>& meta) {
    meta.DefaultObjectFunctions();
    FlagsMember<&K4LightEnvLOD::mFlags>(meta, "mFlags", kBitNames);
}

void K4LightCinematicRigLOD::DescribeMeta(MetaClassBuilder<K4LightCinematicRigLOD>& meta) {
    meta.DefaultObjectFunctions();
    FlagsMember<&K4LightCinematicRigLOD::mFlags>(meta, "mFlags", kBitNames);
}

void SceneAgentQualitySettings::DescribeMeta(MetaClassBuilder<SceneAgentQualitySettings>& meta) {
    meta.DefaultObjectFunctions();
    FlagsMember<&SceneAgentQualitySettings::mFlags>(meta, "mFlags", kBitNames);
}

void FilterArea::DescribeMeta(MetaClassBuilder<FilterArea>& meta) {
    meta.DefaultObjectFunctions().Member<&FilterArea::mText>("mText");
}

void StringFilter::DescribeMeta(MetaClassBuilder<StringFilter>& meta) {
    meta.DefaultObjectFunctions().Member<&StringFilter::mFilterStrings>("mFilterStrings");
}

void SoundReverbPreset::DescribeMeta(MetaClassBuilder<SoundReverbPreset>& meta) {
    meta.DefaultObjectFunctions().Member<&SoundReverbPreset::mPreset>("mPreset");
}

// An operation registered on the class is used in place of the default, so id 4 succeeds here
// without touching the object.
void ResourceGroups::DescribeMeta(MetaClassBuilder<ResourceGroups>& meta) {
    meta.Flags(MetaFlag_Hidden)
        .DefaultObjectFunctions()
        .Operation<kMetaOperationNoOp, &Meta::SucceedWithoutEffect>()
        .Member<&ResourceGroups::mGroups>("mGroups");
}

// Registering ConvertFrom is what connects the two map types to the merge above; without it they
// would go to the default conversion, which is not given the marker's rules.
void PerAgentClipResourceFilter::DescribeMeta(MetaClassBuilder<PerAgentClipResourceFilter>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ConvertFrom, &EngineInlineDescriptions::ConvertPerAgentClipResourceFilter>()
        .Member<&PerAgentClipResourceFilter::mIncludedAgents>("mIncludedAgents")
        .Member<&PerAgentClipResourceFilter::mExcludedAgents>("mExcludedAgents")
        .Member<&PerAgentClipResourceFilter::mbExclusiveMode>("mbExclusiveMode");
}

// The returned pointers are dropped because the calls matter for their effect: a getter builds its
// description on first use, so asking here makes it exist from start-up.
void RegisterEngineInlineTypes() {
    GetMetaClassDescription<ChoreEnumExtentsMode>();
    GetMetaClassDescription<ColorHDR>();
    GetMetaClassDescription<EnlightenSystemSettings>();
    GetMetaClassDescription<EnlightenPrimitiveSettings>();
    GetMetaClassDescription<EnlightenProbeVolumeSettings>();
    GetMetaClassDescription<EnlightenAutoProbeVolumeSettings>();
    GetMetaClassDescription<EnlightenAdaptiveProbeVolumeSettings>();
    GetMetaClassDescription<EnlightenCubemapSettings>();
    GetMetaClassDescription<EnlightenMeshSettings>();
    GetMetaClassDescription<EnlightenLightSettings>();
    RegisterEnlightenSettingsTypes();
    GetMetaClassDescription<EnlightenEnumeProbeResolutionWithDefault>();
    GetMetaClassDescription<EnlightenEnumeUpdateMethodWithDefault>();
    GetMetaClassDescription<K4MaterialEnlightenPrecomputeParams>();
    GetMetaClassDescription<EnumDepthOfFieldType>();
    GetMetaClassDescription<K4LightEnvLOD>();
    GetMetaClassDescription<K4LightCinematicRigLOD>();
    GetMetaClassDescription<FilterArea>();
    GetMetaClassDescription<PerAgentClipResourceFilter>();
    GetMetaClassDescription<ResourceGroups>();
    // A container instantiation is registered like a class; it has no DescribeMeta in this group.
    GetMetaClassDescription<SArray<unsigned char, 32>>();
    GetMetaClassDescription<SoundReverbPreset>();
    GetMetaClassDescription<StringFilter>();
    GetMetaClassDescription<SceneAgentQualitySettings>();
    GetMetaClassDescription<EnumDOFQualityLevel>();
    GetMetaClassDescription<EnumBokehQualityLevel>();
    GetMetaClassDescription<EnumBokehOcclusionType>();
    GetMetaClassDescription<EnumTonemapType>();
    GetMetaClassDescription<EnumGlowQualityLevel>();
    GetMetaClassDescription<EnumHBAOPreset>();
    GetMetaClassDescription<EnumHBAOQualityLevel>();
    GetMetaClassDescription<EnumHBAOResolution>();
    GetMetaClassDescription<EnumHBAODeinterleaving>();
}

// The instantiations the header declares.
#define ENGINE_DESCRIPTION_DEFINE(T) template MetaClassDescription* GetMetaClassDescription<T>();
// The list applies the macro to its types, so an entry X becomes "template MetaClassDescription*
// GetMetaClassDescription<X>();" and the getter's code is emitted in this translation unit. Adding
// a type to the list does not register it at start-up; that takes a call in
// RegisterEngineInlineTypes as well.
ENGINE_INLINE_DESCRIPTION_TYPES(ENGINE_DESCRIPTION_DEFINE)
#undef ENGINE_DESCRIPTION_DEFINE
