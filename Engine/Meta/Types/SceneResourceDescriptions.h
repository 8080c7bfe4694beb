// Records that scene-level resources store: the key by which a preload package names one
// resource, and the base of typed file names with the typed names themselves. Plain values with
// their descriptions; the member lists are the stored layouts, in description order:
//   PreloadPackage::ResourceKey  mResourceName (Symbol), mMetaClassDescriptionCrc (uint64: the
//                                name hash of the resource's registered class),
//                                mRenderQualities (BitSetBase<1>, member flag 0x20), mVisible
//                                (bool), mPrefix (String).
//   FileNameBase                 mFileName (Symbol), the file name's hash.
//   FileName<T>                  FileNameBase as its base part; T names the resource class the
//                                file belongs to and adds nothing stored.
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

// Builds the descriptions start-up registers (the preload key and the file-name base).
void RegisterSceneResourceDescriptions();
