// Plain records of materials, lighting, preload packages and time stamps, with their
// descriptions. Their member lists are serialized layouts, in description order:
//   K4MaterialTexture          mName, mTextureName, mTextureNameWithoutExtension (Symbol),
//                              mLayout, mPropertyType (int32, member flag 0x40, no names),
//                              mTextureTypes (BitSetBase<1>), mFirstParamIndex, mParamCount
//                              (uint32), mTextureIndex, mNestedMaterialIndex (int32).
//   EnlightenModule::EnlightenMeshSettings::AutoUVSettings
//                              mSimplificationMode (EnlightenModule::EnumeSimplifyMode), then
//                              five floats.
//   K4SamplerStateBlock        mData (uint32), the packed sampler state.
//   PreloadPackage::ResourceSeenTimes
//                              mfEarliest, mfLatest (float), mAdditionalScenes (Set<Symbol>);
//                              polymorphic: its object functions cast to the dynamic class.
//   PreloadPackage::StartNodeOffset
//                              mStartNodeChain (DlgObjID), fStartTimeSeconds (spelt without
//                              the m), mfMinDurationToPreload (float).
//   PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset
//                              mID (DlgObjID), mOffset (PreloadPackage::StartNodeOffset).
//   DateStamp                  seven uint8 fields, mYday (uint16), mIsdst (uint8): the year is
//                              one byte.
// None has class flags, an extension or operations of its own. The C++ names of the nested
// records are flat (the classes that enclose them belong to other subsystems), with aliases
// under the nested names; their registered names are the nested ones.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Set.h"
#include "Core/BitSet.h"
#include "Core/Symbol.h"
#include "Core/Time/DateStamp.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>
#include <functional>

// One texture slot of a compiled material.
struct K4MaterialTexture {
    Symbol mName;
    Symbol mTextureName;
    Symbol mTextureNameWithoutExtension;
    int32_t mLayout = 0;
    int32_t mPropertyType = -1;
    BitSetBase<1> mTextureTypes;
    uint32_t mFirstParamIndex = 0;
    uint32_t mParamCount = 0;
    int32_t mTextureIndex = -1;
    int32_t mNestedMaterialIndex = -1;

    static void DescribeMeta(MetaClassBuilder<K4MaterialTexture>& meta);
};
ENGINE_TYPE_NAME(K4MaterialTexture);

// How the global-illumination precompute simplifies a mesh's charts. The defaults of the
// lighting subsystem's constructor are not known here: every field starts at zero.
struct EnlightenAutoUVSettings {
    // Simplification through the UVs by default.
    EnlightenEnumeSimplifyMode mSimplificationMode{{}, 2};
    float mMaxDistance = 0.5f;
    float mMaxInitialNormalDeviation = 30.0f;
    float mMaxGeneralNormalDeviation = 60.0f;
    float mExpansionFactor = 0.6f;
    float mSignificantAreaRatio = 0.1f;

    static void DescribeMeta(MetaClassBuilder<EnlightenAutoUVSettings>& meta);
};
ENGINE_TYPE_NAME_AS(EnlightenAutoUVSettings, "EnlightenModule::EnlightenMeshSettings::AutoUVSettings");

// A packed sampler state.
//   bits 0-3  first addressing field     (default 1)
//   bits 4-7  second addressing field    (default 1)
//   bit  8    set by default
//   bits 9-21 clear by default
struct K4SamplerStateBlock {
    static constexpr uint32_t kDefault = 0x1u | (0x1u << 4) | (0x1u << 8);

    uint32_t mData = kDefault;

    friend bool operator==(const K4SamplerStateBlock&, const K4SamplerStateBlock&) = default;
    static void DescribeMeta(MetaClassBuilder<K4SamplerStateBlock>& meta);
};
ENGINE_TYPE_NAME(K4SamplerStateBlock);

// When a resource was first and last needed in a preload recording, and which further scenes
// needed it. The two times start at zero; the recorder sets them.
class PreloadResourceSeenTimes {
public:
    PreloadResourceSeenTimes() = default;
    PreloadResourceSeenTimes(const PreloadResourceSeenTimes&) = default;
    PreloadResourceSeenTimes& operator=(const PreloadResourceSeenTimes&) = default;
    virtual ~PreloadResourceSeenTimes() = default;

    virtual MetaClassDescription* GetObjectMetaClassDescription();
    void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    float mfEarliest = 0.0f;
    float mfLatest = 0.0f;
    Set<Symbol, std::less<Symbol>> mAdditionalScenes;

    static void DescribeMeta(MetaClassBuilder<PreloadResourceSeenTimes>& meta);
};
ENGINE_TYPE_NAME_AS(PreloadResourceSeenTimes, "PreloadPackage::ResourceSeenTimes");

// Where preloading for a dialog start node begins, and for how long at least.
struct PreloadStartNodeOffset {
    DlgObjID mStartNodeChain;
    float fStartTimeSeconds = 0.0f;
    float mfMinDurationToPreload = 0.0f;

    static void DescribeMeta(MetaClassBuilder<PreloadStartNodeOffset>& meta);
};
ENGINE_TYPE_NAME_AS(PreloadStartNodeOffset, "PreloadPackage::StartNodeOffset");

// The package's own names for its two records at namespace level (the dialog package names
// its nested ones).
namespace PreloadPackage {
using ResourceSeenTimes = ::PreloadResourceSeenTimes;
using StartNodeOffset = ::PreloadStartNodeOffset;
} // namespace PreloadPackage

// A dialog object and its preload start offset.
struct PreloadDlgObjIdAndStartNodeOffset {
    DlgObjID mID;
    PreloadStartNodeOffset mOffset;

    static void DescribeMeta(MetaClassBuilder<PreloadDlgObjIdAndStartNodeOffset>& meta);
};
ENGINE_TYPE_NAME_AS(PreloadDlgObjIdAndStartNodeOffset,
                    "PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset");

ENGINE_TYPE_NAME(DateStamp);
template <>
struct MetaClassFiller<DateStamp> {
    static void Fill(MetaClassBuilder<DateStamp>& meta);
};

// Builds the descriptions of this family (start-up registration; the getters build them on
// first use anyway).
void RegisterPlainDataDescriptions();
