// Records that scene-level resources store: the base of typed file names with the typed names
// themselves. Plain values with their descriptions; the member lists are the stored layouts, in
// description order:
//   FileNameBase                 mFileName (Symbol), the file name's hash.
//   FileName<T>                  FileNameBase as its base part; T names the resource class the
//                                file belongs to and adds nothing stored.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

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

// Builds the description start-up registers (the file-name base). A preload package's resource
// key is described once, by PreloadPackage::ResourceKey (Meta/Types/PreloadDescriptions.h).
void RegisterSceneResourceDescriptions();
