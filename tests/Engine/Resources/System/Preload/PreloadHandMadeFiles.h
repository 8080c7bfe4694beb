// Preload package files made by hand, field by field, from the packages' stored form (never by
// the engine's writer): the uncompressed version-6 file (magic, the three section sizes, the
// version table of the classes the default member walk meets, in the order it first meets them,
// each with its layout CRC worked out from a member list written here), section 1 (the package's
// members, every member of a class type in a block of its own), section 2 (one empty text entry
// per Symbol written).
//
// The scene package ("forest.scene.preloadpackagerts") holds three keys:
//   "forest_sky.d3dtx"    class K4Texture, every quality (mask 0), not visible, prefix "env/"
//   "forest_tree.d3dmesh" class D3DMesh, quality level 2 only (mask 4), visible, no prefix
//   "forest_odd.unknown"  a class nobody registers, mask 0x1F, visible, prefix "misc/"
// The dialog package ("intro.dlog.preloadpackagertd") holds two node vectors and one start-node
// offset:
//   node 0x1111: "hello.wav" first used at 0.5 s, last at 2 s; "wave.anm" from 3 s to 8 s, also
//                seen in the scenes "cave.scene" and "forest.scene";
//   node 0x2222: "bye.wav" from 0 s to 1 s;
//   node 0x3333 starts 12.5 s into node 0x1111's timeline and preloads at least 4 s.
// Damage options cut or inflate the parts the damaged-file table names.
#pragma once

#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/HandMadeStreamFile.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace preload_files {

using Bytes = hand_made_stream::StreamBytes;
using hand_made_stream::ClassLayout;
using MetaSerializeTestSupport::LayoutCrc;

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

inline constexpr uint64_t kUnknownClass = 0x0123456789ABCDEFull;
inline constexpr uint64_t kHelloNode = 0x1111;
inline constexpr uint64_t kByeNode = 0x2222;
inline constexpr uint64_t kOffsetNode = 0x3333;

// What a damaged file does differently.
struct Damage {
    // The key count claims this many (0: as many as there are).
    uint32_t mKeyCount = 0;
    // The file ends this many bytes into the third key (0: whole).
    uint32_t mCutInThirdKey = 0;
    // The first node vector's resource count, or the second resource's scene count, claims this
    // many (0: as many as there are).
    uint32_t mResourceCount = 0;
    uint32_t mSceneCount = 0;
};

inline ClassLayout KeyLayout() {
    return {"PreloadPackage::ResourceKey", Type<PreloadPackage::ResourceKey>(),
            LayoutCrc(true, {{"mResourceName", Type<Symbol>(), false},
                             {"mMetaClassDescriptionCrc", Type<uint64_t>(), false},
                             {"mRenderQualities", Type<BitSetBase<1>>(), true},
                             {"mVisible", Type<bool>(), false},
                             {"mPrefix", Type<String>(), true}})};
}

inline ClassLayout SymbolLayout() {
    return {"Symbol", Type<Symbol>(), hand_made_scene::kSymbolVersion};
}

// One key's members (an array element has no block of its own; a key that is a member of a
// record sits in its member's block); symbols counts the Symbols written.
inline void PutKey(Bytes& out, const char* name, uint64_t type, uint32_t qualities, bool visible,
                   const char* prefix, int32_t& symbols) {
    out.U64(Symbol(name).GetCRC());
    ++symbols;
    out.U64(type);
    out.IntBlock(qualities);
    out.Bool(visible);
    out.StringBlock(prefix);
}

inline Bytes SymbolTexts(int32_t symbols) {
    Bytes texts;
    for (int32_t i = 0; i < symbols; ++i) {
        texts.U32(0);
    }
    return texts;
}

inline std::vector<uint8_t> SceneFile(const Damage& damage = {}) {
    int32_t symbols = 0;
    Bytes section;
    const size_t resources = section.Begin();
    section.U32(damage.mKeyCount != 0 ? damage.mKeyCount : 3);
    PutKey(section, "forest_sky.d3dtx", Symbol("K4Texture").GetCRC(), 0, false, "env/", symbols);
    PutKey(section, "forest_tree.d3dmesh", Symbol("D3DMesh").GetCRC(), 1u << 2, true, "", symbols);
    const size_t third = section.mData.size();
    PutKey(section, "forest_odd.unknown", kUnknownClass, 0x1F, true, "misc/", symbols);
    section.End(resources);
    if (damage.mCutInThirdKey != 0) {
        section.mData.resize(third + damage.mCutInThirdKey);
    }
    const std::vector<ClassLayout> classes = {
        {"PreloadPackage::RuntimeDataScene", Type<PreloadPackage::RuntimeDataScene>(),
         LayoutCrc(true, {{"mResources", Type<DCArray<PreloadPackage::ResourceKey>>(), true}})},
        KeyLayout(),
        SymbolLayout(),
    };
    return hand_made_stream::StreamFile(classes, section, SymbolTexts(symbols));
}

inline void PutId(Bytes& out, uint64_t id, int32_t& symbols) {
    const size_t block = out.Begin();
    out.U64(id);
    ++symbols;
    out.End(block);
}

// One resource record: its key and its times, each in its member's block.
inline void PutResource(Bytes& out, const char* name, float earliest, float latest,
                        const std::vector<const char*>& scenes, uint32_t claimedScenes, int32_t& symbols) {
    const size_t key = out.Begin();
    PutKey(out, name, Symbol("SoundData").GetCRC(), 0, true, "", symbols);
    out.End(key);
    const size_t times = out.Begin();
    out.Float(earliest);
    out.Float(latest);
    const size_t set = out.Begin();
    out.U32(claimedScenes != 0 ? claimedScenes : static_cast<uint32_t>(scenes.size()));
    for (const char* scene : scenes) {
        out.U64(Symbol(scene).GetCRC());
        ++symbols;
    }
    out.End(set);
    out.End(times);
}

// The set's elements in their order (by name hash).
inline std::vector<const char*> WaveScenes() {
    std::vector<const char*> scenes = {"cave.scene", "forest.scene"};
    if (Symbol(scenes[1]).GetCRC() < Symbol(scenes[0]).GetCRC()) {
        std::swap(scenes[0], scenes[1]);
    }
    return scenes;
}

inline std::vector<uint8_t> DialogFile(const Damage& damage = {}) {
    int32_t symbols = 0;
    Bytes section;
    const size_t vectors = section.Begin();
    section.U32(2);
    {
        PutId(section, kHelloNode, symbols);
        const size_t vector = section.Begin();
        section.U32(damage.mResourceCount != 0 ? damage.mResourceCount : 2);
        PutResource(section, "hello.wav", 0.5f, 2.0f, {}, 0, symbols);
        PutResource(section, "wave.anm", 3.0f, 8.0f, WaveScenes(), damage.mSceneCount, symbols);
        section.End(vector);
    }
    {
        PutId(section, kByeNode, symbols);
        const size_t vector = section.Begin();
        section.U32(1);
        PutResource(section, "bye.wav", 0.0f, 1.0f, {}, 0, symbols);
        section.End(vector);
    }
    section.End(vectors);
    const size_t offsets = section.Begin();
    section.U32(1);
    PutId(section, kOffsetNode, symbols);
    const size_t offset = section.Begin();
    PutId(section, kHelloNode, symbols);
    section.Float(12.5f);
    section.Float(4.0f);
    section.End(offset);
    section.End(offsets);

    using Dialog = PreloadPackage::RuntimeDataDialog;
    const std::vector<ClassLayout> classes = {
        {"PreloadPackage::RuntimeDataDialog", Type<Dialog>(),
         LayoutCrc(true, {{"mDialogResourceVectors", Type<DCArray<PreloadDlgObjIdAndResourceVector>>(), true},
                          {"mStartNodeOffsets", Type<DCArray<PreloadDlgObjIdAndStartNodeOffset>>(), true}})},
        {"PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector",
         Type<PreloadDlgObjIdAndResourceVector>(),
         LayoutCrc(true, {{"mID", Type<DlgObjID>(), true},
                          {"mVector", Type<DCArray<PreloadDialogResourceInfo>>(), true}})},
        {"DlgObjID", Type<DlgObjID>(), LayoutCrc(true, {{"mID", Type<Symbol>(), false}})},
        SymbolLayout(),
        {"PreloadPackage::RuntimeDataDialog::DialogResourceInfo", Type<PreloadDialogResourceInfo>(),
         LayoutCrc(true, {{"mResourceKey", Type<PreloadPackage::ResourceKey>(), true},
                          {"mResourceSeenTimes", Type<PreloadResourceSeenTimes>(), true}})},
        KeyLayout(),
        {"PreloadPackage::ResourceSeenTimes", Type<PreloadResourceSeenTimes>(),
         LayoutCrc(true, {{"mfEarliest", Type<float>(), false},
                          {"mfLatest", Type<float>(), false},
                          {"mAdditionalScenes", Type<Set<Symbol>>(), true}})},
        {"PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset",
         Type<PreloadDlgObjIdAndStartNodeOffset>(),
         LayoutCrc(true,
                   {{"mID", Type<DlgObjID>(), true}, {"mOffset", Type<PreloadStartNodeOffset>(), true}})},
        {"PreloadPackage::StartNodeOffset", Type<PreloadStartNodeOffset>(),
         LayoutCrc(true, {{"mStartNodeChain", Type<DlgObjID>(), true},
                          {"fStartTimeSeconds", Type<float>(), false},
                          {"mfMinDurationToPreload", Type<float>(), false}})},
    };
    return hand_made_stream::StreamFile(classes, section, SymbolTexts(symbols));
}

} // namespace preload_files
