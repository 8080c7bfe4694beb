// The global-illumination module's two default property files written out by hand, byte by
// byte, from the settings records' member lists and defaults and the property-set form:
// "module_enlighten.prop" (one EnlightenPrimitiveSettings under its hash key) and
// "tool_enlighten.prop" (EnlightenBuildSettings and EnlightenSettings under theirs).
//
// The property-set form: mPropVersion 2 and the flags 0 bare, then a block with the parent
// count 0 and the keys grouped by class (groups by ascending class hash, keys by ascending key
// hash). A record writes its members in order: bools as '1' or '0', integers and floats bare,
// enumerations, Strings and nested records each in a block. Section 2 holds one empty text per
// key symbol. The class table lists each class the first time a write meets it (intrinsics and
// Strings are not listed); the layout CRCs of the settings records are worked out here from
// their member lists.
#pragma once

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/EnlightenSettingsDescriptions.h"

#include <cstdint>
#include <vector>

namespace enlighten_files {

using namespace MetaSerializeTestSupport;

inline constexpr uint64_t kPrimitiveKey = 0x0E1ECDC8B84FD231ull;
inline constexpr uint64_t kBuildKey = 0x665B6214B43DD198ull;
inline constexpr uint64_t kSettingsKey = 0xEC2E1BE231F9C67Full;

// The classes by the names the records are registered under.
inline uint64_t ClassHash(const char* name) {
    return Symbol(name).GetCRC();
}
inline const char* const kPrimitiveName = "EnlightenModule::EnlightenPrimitiveSettings";
inline const char* const kBuildName = "EnlightenModule::EnlightenBuildSettings";
inline const char* const kSettingsName = "EnlightenModule::EnlightenSettings";

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

struct Bytes {
    ByteVector mData;

    void Bool(bool value) { mData.push_back(value ? '1' : '0'); }
    void I32(int32_t value) { PutU32(mData, static_cast<uint32_t>(value)); }
    void U64(uint64_t value) { PutU64(mData, value); }
    void F32(float value) { PutFloat(mData, value); }
    // A block around what fill writes.
    template <typename Fill>
    void Block(Fill fill) {
        Bytes inner;
        fill(inner);
        PutBlock(mData, inner.mData);
    }
    void Enum(int32_t value) {
        Block([value](Bytes& b) { b.I32(value); });
    }
    void Text(const char* text) {
        Block([text](Bytes& b) { PutString(b.mData, text); });
    }
};

inline void PrimitiveSettings(Bytes& b) {
    b.Text("Default"); // mSystemId
    b.Enum(4);         // mEnlightenLightingMode "Auto"
    b.Enum(2);         // mEnlightenUpdateMethod "Auto"
    b.Enum(5);         // mEnlightenQuality "Use Default"
}

inline void BuildSettings(Bytes& b) {
    b.Bool(true);  // mIncludeDebugDataSteps
    b.Bool(false); // mIncludeConsoleTargets
    b.Enum(2);     // mAgentUsage "Conservative"
    b.Bool(false); // mDebugTool
    b.Enum(1);     // mDistributedBuildSystem "SN-DBS"
    b.Bool(true);  // mIncludeSampleFrameworkSteps
    b.I32(0);      // mMaxHeapSize
    b.Bool(true);  // mBuildPrecomputeLoader
    b.Enum(0);     // mSceneOptimisationMode "None"
    b.I32(20);     // mDesiredSystemSize
    b.I32(20);     // mSystemGenerationVoxelSize
    b.I32(4);      // mSystemDependenciesMaxDistance
}

inline void Quality(Bytes& b, float outputPixelSize, float clusterSize, int32_t samples, int32_t systemBudget,
                    int32_t probeBudget) {
    b.Block([&](Bytes& system) {
        system.F32(outputPixelSize);
        system.F32(clusterSize);
        system.I32(samples);
        system.I32(systemBudget);
    });
    b.Block([&](Bytes& probe) { probe.I32(probeBudget); });
}

inline void Settings(Bytes& b) {
    b.Block([](Bytes& levels) {
        levels.Block([](Bytes& q) { Quality(q, 100.0f, 200.0f, 16, 32, 32); });
        levels.Block([](Bytes& q) { Quality(q, 20.0f, 40.0f, 16, 48, 48); });
        levels.Block([](Bytes& q) { Quality(q, 4.0f, 8.0f, 16, 64, 64); });
        levels.Block([](Bytes& q) { Quality(q, 2.0f, 4.0f, 32, 128, 128); });
    });
    b.I32(8);      // mCubemapBudget
    b.I32(2);      // mCubemapEnvironmentResolution
    b.Enum(2);     // mEnlightenLightmapDisplayQuality "High"
    b.I32(2);      // mAdaptiveProbeGridSpacing
    b.F32(0.25f);  // mAdaptiveProbeErrorThreshold
    b.Bool(false); // mDisableAutoUVSimplification
    b.Block([](Bytes& placement) {
        placement.Bool(true);  // mLightProbes
        placement.Bool(false); // mStaticMeshes
        placement.Bool(true);  // mWalkBoxes
    });
    b.Block([](Bytes& modes) {
        modes.Enum(0); // mStatic "Radiosity"
        modes.Enum(2); // mDeformable "Fully Dynamic"
        modes.Enum(2); // mDynamic "Fully Dynamic"
    });
    b.Block([](Bytes& automatic) {
        automatic.Enum(4);    // mMatte "Auto"
        automatic.Enum(4);    // mOther "Auto"
        automatic.F32(10.0f); // mAutoOutputPixels
    });
    b.Enum(2);     // mRadiositySampleRate "High"
    b.Bool(false); // mExcludeEnvironmentInPrimaryBounce
}

// One key of a set: its class, its key hash and its value's bytes.
struct Key {
    uint64_t mClass;
    uint64_t mKey;
    void (*mpValue)(Bytes&);
};

// Section 1: the set's members and the block of its groups (keys already in group order).
inline ByteVector SetBody(const std::vector<Key>& keys) {
    Bytes b;
    b.I32(2); // mPropVersion
    b.I32(0); // mPropertyFlags
    b.Block([&](Bytes& content) {
        content.I32(0); // parents
        content.I32(static_cast<int32_t>(keys.size()));
        for (const Key& key : keys) {
            content.U64(key.mClass);
            content.I32(1);
            content.U64(key.mKey);
            key.mpValue(content);
        }
    });
    return b.mData;
}

inline ByteVector ModuleBody() {
    return SetBody({{ClassHash(kPrimitiveName), kPrimitiveKey, &PrimitiveSettings}});
}

// The two classes in ascending hash order.
inline std::vector<Key> ToolKeys() {
    Key build{ClassHash(kBuildName), kBuildKey, &BuildSettings};
    Key settings{ClassHash(kSettingsName), kSettingsKey, &Settings};
    if (settings.mClass < build.mClass) {
        return {settings, build};
    }
    return {build, settings};
}

inline ByteVector ToolBody() {
    return SetBody(ToolKeys());
}

// --- The class table ---

inline uint32_t BuildLayout() {
    MetaClassDescription* b = Type<bool>();
    MetaClassDescription* i = Type<int32_t>();
    return LayoutCrc(true, {{"mIncludeDebugDataSteps", b, false},
                            {"mIncludeConsoleTargets", b, false},
                            {"mAgentUsage", Type<EnlightenEnumeAgentUsage>(), true},
                            {"mDebugTool", b, false},
                            {"mDistributedBuildSystem", Type<EnlightenEnumeDistributedBuildSystem>(), true},
                            {"mIncludeSampleFrameworkSteps", b, false},
                            {"mMaxHeapSize", i, false},
                            {"mBuildPrecomputeLoader", b, false},
                            {"mSceneOptimisationMode", Type<EnlightenEnumeSceneOptimisationMode>(), true},
                            {"mDesiredSystemSize", i, false},
                            {"mSystemGenerationVoxelSize", i, false},
                            {"mSystemDependenciesMaxDistance", i, false}});
}

inline uint32_t SystemLayout() {
    return LayoutCrc(true, {{"mOutputPixelSize", Type<float>(), false},
                            {"mClusterSize", Type<float>(), false},
                            {"mSamplesPerCluster", Type<int32_t>(), false},
                            {"mRadiosityBudget", Type<int32_t>(), false}});
}

inline uint32_t ProbeLayout() {
    return LayoutCrc(true, {{"mRadiosityBudget", Type<int32_t>(), false}});
}

inline uint32_t QualityLayout() {
    return LayoutCrc(true, {{"mSystem", Type<EnlightenQualitySystem>(), true},
                            {"mProbe", Type<EnlightenQualityProbe>(), true}});
}

inline uint32_t LevelsLayout() {
    MetaClassDescription* q = Type<EnlightenQuality>();
    return LayoutCrc(true,
                     {{"mBackground", q, true}, {"mLow", q, true}, {"mMedium", q, true}, {"mHigh", q, true}});
}

inline uint32_t PlacementLayout() {
    MetaClassDescription* b = Type<bool>();
    return LayoutCrc(true,
                     {{"mLightProbes", b, false}, {"mStaticMeshes", b, false}, {"mWalkBoxes", b, false}});
}

inline uint32_t LightModeLayout() {
    MetaClassDescription* e = Type<EnlightenEnumeInstanceType>();
    return LayoutCrc(true, {{"mStatic", e, true}, {"mDeformable", e, true}, {"mDynamic", e, true}});
}

inline uint32_t AutoQualityLayout() {
    MetaClassDescription* e = Type<EnlightenEnumeQuality>();
    return LayoutCrc(true,
                     {{"mMatte", e, true}, {"mOther", e, true}, {"mAutoOutputPixels", Type<float>(), false}});
}

inline uint32_t SettingsLayout() {
    MetaClassDescription* i = Type<int32_t>();
    MetaClassDescription* b = Type<bool>();
    return LayoutCrc(true, {{"mQualityLevels", Type<EnlightenQualityLevels>(), true},
                            {"mCubemapBudget", i, false},
                            {"mCubemapEnvironmentResolution", i, false},
                            {"mEnlightenLightmapDisplayQuality", Type<EnlightenEnumeDisplayQuality>(), true},
                            {"mAdaptiveProbeGridSpacing", i, false},
                            {"mAdaptiveProbeErrorThreshold", Type<float>(), false},
                            {"mDisableAutoUVSimplification", b, false},
                            {"mAutomaticProbePlacement", Type<EnlightenAutoProbePlacement>(), true},
                            {"mAutoLightMode", Type<EnlightenAutoLightMode>(), true},
                            {"mAutoQualityLevels", Type<EnlightenAutoQualityLevels>(), true},
                            {"mRadiositySampleRate", Type<EnlightenEnumeRadiositySampleRate>(), true},
                            {"mExcludeEnvironmentInPrimaryBounce", b, false}});
}

inline ClassEntry Hand(const char* name, uint32_t layout) {
    return {ClassHash(name), layout};
}

// The classes of each record's value in the order its members first meet them.
inline void AddPrimitiveClasses(std::vector<ClassEntry>& classes) {
    classes.push_back(Current(Type<EnlightenPrimitiveSettings>()));
    classes.push_back(Current(Type<EnlightenEnumeInstanceType>()));
    classes.push_back(Current(Type<EnlightenEnumeUpdateMethod>()));
    classes.push_back(Current(Type<EnlightenEnumeQualityWithDefault>()));
}

inline void AddBuildClasses(std::vector<ClassEntry>& classes) {
    classes.push_back(Hand(kBuildName, BuildLayout()));
    classes.push_back(Current(Type<EnlightenEnumeAgentUsage>()));
    classes.push_back(Current(Type<EnlightenEnumeDistributedBuildSystem>()));
    classes.push_back(Current(Type<EnlightenEnumeSceneOptimisationMode>()));
}

inline void AddSettingsClasses(std::vector<ClassEntry>& classes) {
    classes.push_back(Hand(kSettingsName, SettingsLayout()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::QualityLevels", LevelsLayout()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::Quality", QualityLayout()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::Quality::System", SystemLayout()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::Quality::Probe", ProbeLayout()));
    classes.push_back(Current(Type<EnlightenEnumeDisplayQuality>()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::AutoProbePlacement", PlacementLayout()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::AutoLightMode", LightModeLayout()));
    classes.push_back(Current(Type<EnlightenEnumeInstanceType>()));
    classes.push_back(Hand("EnlightenModule::EnlightenSettings::AutoQualityLevels", AutoQualityLayout()));
    classes.push_back(Current(Type<EnlightenEnumeQuality>()));
    classes.push_back(Current(Type<EnlightenEnumeRadiositySampleRate>()));
}

// The set, its flags and the key symbols.
inline std::vector<ClassEntry> SetClasses() {
    return {Current(Type<PropertySet>()), Current(Type<Flags>()), Current(Type<Symbol>())};
}

inline ByteVector ModuleFile() {
    std::vector<ClassEntry> classes = SetClasses();
    AddPrimitiveClasses(classes);
    return MakeFile(classes, ModuleBody(), ByteVector(4, 0));
}

inline ByteVector ToolFile() {
    std::vector<ClassEntry> classes = SetClasses();
    for (const Key& key : ToolKeys()) {
        if (key.mKey == kBuildKey) {
            AddBuildClasses(classes);
        } else {
            AddSettingsClasses(classes);
        }
    }
    return MakeFile(classes, ToolBody(), ByteVector(8, 0));
}

} // namespace enlighten_files
