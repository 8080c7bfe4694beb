// The effect preload pack ("k4fxpreloadpack"): the shader programs one scene, or one named set
// of scenes, asked the effect cache for, in the order they were first needed, with the vertex
// layouts they were built for. The recorder writes it while a recording runs; the pack loader
// reads it and has the listed programs created ahead of use.
//
// Layout (little-endian, no padding): a 16-byte header {magic 0x87E10AD4, entry count E, layout
// count L, group count G}; L layout records {index format, attribute count A, vertex-buffer
// count B, vertex count per instance, B strides, A attributes of six words}; E entries of 44
// bytes {effect type, three feature words, u64 material key, three render-state words, i32
// layout index (-1 none), f32 time}; G groups {u64 name Symbol, count n, n light entries of 24
// bytes {effect type, three feature words, u64 material key}}. No version: the magic alone
// identifies the file.
//
// Invariant: reading is all or nothing. A pack whose magic differs, whose counts the bytes left
// cannot hold, whose layout has more than 32 attributes or vertex buffers, or whose read comes
// up short is refused whole and the loaded-pack record is left as it was. Memory taken by a
// read grows with the bytes actually read.
//
// Threads: the functions keep no state; callers serialise access to one stream and one record.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Vector.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/VertexFormats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DataStream;

// One program of a group: the fields that name an effect in the cache.
struct K4EffectPreloadEntryLight {
    uint32_t mEffectType = kEffectTypeCount; // kEffectTypeCount: none
    EffectFeatureSet mFeatures;
    uint64_t mMaterialKey = 0;

    // A description without members or operations of its own: the pack is not a MetaStream.
    static void DescribeMeta(MetaClassBuilder<K4EffectPreloadEntryLight>& meta);
};

// One recorded use of a program.
struct K4EffectPreloadEntry {
    uint32_t mEffectType = kEffectTypeCount; // kEffectTypeCount: none
    EffectFeatureSet mFeatures;
    uint64_t mMaterialKey = 0;
    K4RenderStateBlock mRenderState;
    // The layout the program was built for; null for none. The writer numbers layouts by this
    // pointer; the loader fills it from the layout index.
    const GFXPlatformVertexLayout* mpVertexLayout = nullptr;
    // Seconds from the first use recorded in the pack.
    float mTime = 0.0f;
};

ENGINE_TYPE_NAME(K4EffectPreloadEntryLight);

using K4EffectPreloadGroups = Map<Symbol, Vector<K4EffectPreloadEntryLight>>;

// What the reader fills; owned by the pack loader for one load.
struct K4EffectPreloadPack {
    struct LayoutRecord {
        uint32_t mIndexFormat = 0;
        GFXPlatformVertexLayout mLayout;
    };
    struct LoadedEntry : K4EffectPreloadEntry {
        // As stored: -1, or an index that may not be below the layout count (then no layout).
        int32_t mLayoutIndex = -1;
    };

    uint32_t mMagic = 0;
    uint32_t mEntryCount = 0;
    uint32_t mLayoutCount = 0;
    uint32_t mGroupCount = 0;
    std::vector<LayoutRecord> mLayouts;
    std::vector<LoadedEntry> mEntries;
    K4EffectPreloadGroups mGroups;
};

namespace K4EffectPreload {

constexpr uint32_t kPackMagic = 0x87E10AD4u;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 44;
constexpr uint32_t kLightEntrySize = 24;
// The largest pack a read accepts.
constexpr uint64_t kMaxPackSize = 256ull << 20;

// The bytes of a pack: the entries in array order (the recorder sorts them by time), the layouts
// in the order given (each entry's index is its layout's position, found by pointer; -1 when
// the entry has none or its layout is not listed), and the groups in name order.
std::vector<uint8_t> BuildPack(const K4EffectPreloadEntry* entries, size_t entryCount,
                               const GFXPlatformVertexLayout* const* layouts, size_t layoutCount,
                               const K4EffectPreloadGroups* groups);
// Writes BuildPack's bytes from offset 0 of stream; false when the stream took fewer.
bool WritePack(DataStream& stream, const K4EffectPreloadEntry* entries, size_t entryCount,
               const GFXPlatformVertexLayout* const* layouts, size_t layoutCount,
               const K4EffectPreloadGroups* groups);

// Reads a pack from bytes into pack (replacing what it held); false, pack unchanged, when the
// pack is refused (see the invariant). Bytes after the last group are ignored.
bool ParsePack(const uint8_t* data, size_t size, K4EffectPreloadPack& pack);
// Reads the whole stream from offset 0 and parses it; false, pack unchanged, on a refused pack,
// a short read or a stream larger than kMaxPackSize.
bool ReadPack(DataStream& stream, K4EffectPreloadPack& pack);

} // namespace K4EffectPreload
