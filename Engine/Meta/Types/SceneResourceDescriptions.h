// Records that scene-level resources store: the key by which a preload package names one
// resource, the base of typed file names with the typed names themselves, and the light-probe
// resource ("probe") with its tetrahedral mesh. Plain values with their descriptions; the member
// lists are the stored layouts, in description order:
//   PreloadPackage::ResourceKey  mResourceName (Symbol), mMetaClassDescriptionCrc (uint64: the
//                                name hash of the resource's registered class),
//                                mRenderQualities (BitSetBase<1>, member flag 0x20), mVisible
//                                (bool), mPrefix (String).
//   FileNameBase                 mFileName (Symbol), the file name's hash.
//   FileName<T>                  FileNameBase as its base part; T names the resource class the
//                                file belongs to and adds nothing stored.
//   LightProbeData               mName (String), mVersion (int32), mTetrahedralMeshData.
//   TetrahedralMeshData          mVersion, mTetrahedraCount, mVertexCount (int32).
// The probe's own stream form beyond these members (its tetrahedra, hull rays and
// spherical-harmonics probes) belongs to lighting and is not described here: until then a
// probe reads and writes its members only.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Core/BitSet.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

// One resource of a preload package. A new key names no resource and no render quality.
struct PreloadResourceKey {
    Symbol mResourceName;
    uint64_t mMetaClassDescriptionCrc = 0;
    BitSetBase<1> mRenderQualities;
    bool mVisible = false;
    String mPrefix;

    static void DescribeMeta(MetaClassBuilder<PreloadResourceKey>& meta);
};
ENGINE_TYPE_NAME_AS(PreloadResourceKey, "PreloadPackage::ResourceKey");

// A file name kept as its hash.
struct FileNameBase {
    Symbol mFileName;

    bool operator==(const FileNameBase& other) const { return mFileName == other.mFileName; }
    // Ordered by the name's hash as an unsigned 64-bit value (the order of sets of file names).
    bool operator<(const FileNameBase& other) const { return mFileName < other.mFileName; }
    static void DescribeMeta(MetaClassBuilder<FileNameBase>& meta);
};
ENGINE_TYPE_NAME(FileNameBase);

// A file name typed by the resource class T of the file ("Music.bank" as
// FileName<SoundEventBankDummy>).
template <typename T>
struct FileName : FileNameBase {
    FileName() = default;
    explicit FileName(const Symbol& name) { mFileName = name; }

    static void DescribeMeta(MetaClassBuilder<FileName>& meta) {
        meta.DefaultObjectFunctions().template Base<FileNameBase>();
    }
};
ENGINE_TEMPLATE_TYPE_NAME(FileName);

// A light probe's tetrahedral mesh: the counts of its tetrahedra and vertices.
struct TetrahedralMeshData {
    int32_t mTetrahedraCount = 0;
    int32_t mVertexCount = 0;
    // Stored first although it is not the first field.
    int32_t mVersion = 0;

    static void DescribeMeta(MetaClassBuilder<TetrahedralMeshData>& meta);
};
ENGINE_TYPE_NAME(TetrahedralMeshData);

// The light-probe resource ("probe").
struct LightProbeData {
    String mName;
    int32_t mVersion = 0;
    TetrahedralMeshData mTetrahedralMeshData;

    static void DescribeMeta(MetaClassBuilder<LightProbeData>& meta);
    // The cache names a loaded probe: the resource name becomes mName (userData: a String).
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
};
ENGINE_TYPE_NAME(LightProbeData);

// Builds the descriptions start-up registers (the preload key, the file-name base and the
// tetrahedral mesh record); the probe's is built on first use.
void RegisterSceneResourceDescriptions();
