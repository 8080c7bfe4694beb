// K4EffectPreload: effect preload packs ("k4fxpreloadpack"), the lists of shader programs a
// scene asked the effect cache for, in the order first needed, with the vertex layouts they
// were built for. So far the pack file itself: its writer and its reader. (The recorder that
// collects the entries and the loader that preloads a pack grow on this class.)
//
// File layout (little-endian, no padding): a 16-byte header {magic 0x87E10AD4, entry count E,
// layout count L, group count G}; L layout records {index format, attribute count A,
// vertex-buffer count B, vertex count per instance, B strides, A attributes of 24 bytes};
// E entries of 44 bytes {effect type, 3 feature words, material key (u64), 3 render-state
// words, layout index (i32, -1 none), time (f32)}; G groups {name CRC (u64), count n,
// n references of 24 bytes {effect type, 3 feature words, material key}}.
//
// Invariant: a pack that is read either loads whole or leaves the caller's record untouched:
// a wrong magic, a layout with more than 32 attributes or vertex buffers, a count the bytes
// left cannot hold, or a short read refuses the whole pack. Memory taken by a read grows only
// with bytes the stream actually holds.
//
// Threads: the operations touch only their arguments; a stream is used by one of them at a
// time.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/VertexFormats.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

class DataStream;

// One reference of a pack's group: which program, without render state or layout.
struct K4EffectPreloadEntryLight {
    // 0-225; 226 means none.
    uint32_t mEffectType = 226;
    EffectFeatureSet mFeatures;
    uint64_t mMaterialKey = 0;
};

// One recorded program use.
struct K4EffectPreloadEntry {
    uint32_t mEffectType = 226;
    // Bit n = feature n (static 0-53, dynamic 54-83); bits 84-95 are 0.
    EffectFeatureSet mFeatures;
    K4RenderStateBlock mRenderState = RenderStateFields::Default();
    // A layout interned by the effect cache, or null.
    const GFXPlatformVertexLayout* mpLayout = nullptr;
    // Seconds since the first use recorded in the pack.
    float mTime = 0.0f;
    uint64_t mMaterialKey = 0;
};

// Groups of references by name. The recorder never fills any, but the reader accepts them.
using K4EffectPreloadGroups = std::map<Symbol, std::vector<K4EffectPreloadEntryLight>>;

// A read pack, owned by the loader for one load.
struct K4EffectPreloadLoadedPack {
    struct Layout {
        // A copy of the layout's index-buffer format, as stored first in the record.
        uint32_t mIndexFormat = 0;
        GFXPlatformVertexLayout mLayout;
    };
    struct Entry : K4EffectPreloadEntry {
        // The entry's layout among mLayouts; -1 (or anything not below the layout count)
        // means none. mpLayout stays null until the loader interns the layouts.
        int32_t mLayoutIndex = -1;
    };

    uint32_t mMagic = 0;
    uint32_t mEntryCount = 0;
    uint32_t mLayoutCount = 0;
    uint32_t mGroupCount = 0;
    std::vector<Layout> mLayouts;
    std::vector<Entry> mEntries;
    K4EffectPreloadGroups mGroups;
};

class K4EffectPreload {
public:
    static constexpr uint32_t kPackMagic = 0x87E10AD4u;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 44;
    static constexpr uint32_t kEntryLightSize = 24;
    static constexpr uint32_t kAttributeSize = 24;

    // Writes the whole pack from offset 0 of the stream: the entries in the given order, the
    // layouts in the given order (each entry names its own by position; an entry whose layout
    // is not among them, or has none, gets -1), then the groups. True when every byte was
    // written. The stream stays open: a recording rewrites the same file as its list grows.
    static bool WritePack(const Ptr<DataStream>& stream, std::span<const K4EffectPreloadEntry> entries,
                          std::span<const GFXPlatformVertexLayout* const> layouts,
                          const K4EffectPreloadGroups& groups);
    // Reads a whole pack from offset 0 into pack. False, with pack untouched, when the pack is
    // refused (see the invariant above).
    static bool ReadPack(const Ptr<DataStream>& stream, K4EffectPreloadLoadedPack& pack);
};
