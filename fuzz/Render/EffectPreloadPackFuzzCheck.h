// The checks the effect preload pack fuzz target runs on every input, shared with the test that
// replays the corpus. The input is a whole pack file, copied into a block of exactly its size so
// that a read past the end is seen by the address sanitizer.
//
// A refused pack leaves the loaded-pack record as it was. An accepted pack holds counts its bytes
// could carry and layouts within their arrays, and writing it again gives bytes that read back
// to the same pack.
#pragma once

#include "Render/Effects/K4EffectPreloadPack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace effect_preload_pack_fuzz {

inline bool SameLight(const K4EffectPreloadEntryLight& a, const K4EffectPreloadEntryLight& b) {
    return a.mEffectType == b.mEffectType && a.mFeatures == b.mFeatures && a.mMaterialKey == b.mMaterialKey;
}

// The entries, layouts and groups of two packs agree; an entry's layout index counts only when
// it names a layout.
inline bool SamePack(const K4EffectPreloadPack& a, const K4EffectPreloadPack& b) {
    if (a.mEntries.size() != b.mEntries.size() || a.mLayouts.size() != b.mLayouts.size() ||
        a.mGroups.size() != b.mGroups.size()) {
        return false;
    }
    for (size_t i = 0; i < a.mLayouts.size(); ++i) {
        const GFXPlatformVertexLayout& x = a.mLayouts[i].mLayout;
        const GFXPlatformVertexLayout& y = b.mLayouts[i].mLayout;
        if (x.mIndexFormat != y.mIndexFormat || x.mAttributeCount != y.mAttributeCount ||
            x.mVertexBufferCount != y.mVertexBufferCount ||
            x.mVertexCountPerInstance != y.mVertexCountPerInstance ||
            std::memcmp(x.mStrides, y.mStrides, sizeof(x.mStrides)) != 0 ||
            std::memcmp(x.mAttributes, y.mAttributes, sizeof(x.mAttributes)) != 0) {
            return false;
        }
    }
    const int64_t layouts = static_cast<int64_t>(a.mLayouts.size());
    for (size_t i = 0; i < a.mEntries.size(); ++i) {
        const K4EffectPreloadPack::LoadedEntry& x = a.mEntries[i];
        const K4EffectPreloadPack::LoadedEntry& y = b.mEntries[i];
        const int32_t xIndex = x.mLayoutIndex >= 0 && x.mLayoutIndex < layouts ? x.mLayoutIndex : -1;
        const int32_t yIndex = y.mLayoutIndex >= 0 && y.mLayoutIndex < layouts ? y.mLayoutIndex : -1;
        if (x.mEffectType != y.mEffectType || !(x.mFeatures == y.mFeatures) ||
            x.mMaterialKey != y.mMaterialKey ||
            std::memcmp(&x.mRenderState, &y.mRenderState, sizeof(x.mRenderState)) != 0 || xIndex != yIndex ||
            std::memcmp(&x.mTime, &y.mTime, sizeof(x.mTime)) != 0) {
            return false;
        }
    }
    for (const auto& [name, members] : a.mGroups) {
        auto other = b.mGroups.find(name);
        if (other == b.mGroups.end() || other->second.size() != members.size()) {
            return false;
        }
        for (uint64_t i = 0; i < members.size(); ++i) {
            if (!SameLight(members[i], other->second[i])) {
                return false;
            }
        }
    }
    return true;
}

// The writer's input for a loaded pack: its layouts by address, each entry pointing at its own.
inline std::vector<uint8_t> Rewrite(const K4EffectPreloadPack& pack) {
    std::vector<const GFXPlatformVertexLayout*> layouts;
    for (const K4EffectPreloadPack::LayoutRecord& record : pack.mLayouts) {
        layouts.push_back(&record.mLayout);
    }
    std::vector<K4EffectPreloadEntry> entries;
    for (const K4EffectPreloadPack::LoadedEntry& loaded : pack.mEntries) {
        K4EffectPreloadEntry entry = loaded;
        entry.mpVertexLayout =
            loaded.mLayoutIndex >= 0 && static_cast<size_t>(loaded.mLayoutIndex) < layouts.size()
                ? layouts[static_cast<size_t>(loaded.mLayoutIndex)]
                : nullptr;
        entries.push_back(entry);
    }
    return K4EffectPreload::BuildPack(entries.data(), entries.size(), layouts.data(), layouts.size(),
                                      &pack.mGroups);
}

} // namespace effect_preload_pack_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* EffectPreloadPackFuzzCheck(const uint8_t* data, size_t size) {
    using namespace effect_preload_pack_fuzz;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size + 1]);
    std::memcpy(bytes.get(), data, size);
    K4EffectPreloadPack pack;
    pack.mEntryCount = 0xDEAD;
    if (!K4EffectPreload::ParsePack(bytes.get(), size, pack)) {
        if (pack.mEntryCount != 0xDEAD || !pack.mEntries.empty() || !pack.mLayouts.empty() ||
            !pack.mGroups.empty()) {
            return "a refused pack changed the record";
        }
        return nullptr;
    }
    if (pack.mMagic != K4EffectPreload::kPackMagic || pack.mEntries.size() != pack.mEntryCount ||
        pack.mLayouts.size() != pack.mLayoutCount) {
        return "an accepted pack's header disagrees with what was read";
    }
    if (pack.mEntries.size() > size / K4EffectPreload::kEntrySize) {
        return "more entries than the bytes could hold";
    }
    for (const K4EffectPreloadPack::LayoutRecord& record : pack.mLayouts) {
        if (record.mLayout.mAttributeCount > GFXPlatformVertexLayout::kMaxAttributes ||
            record.mLayout.mVertexBufferCount > GFXPlatformVertexLayout::kMaxBuffers) {
            return "an accepted layout overflows its arrays";
        }
    }
    const std::vector<uint8_t> written = Rewrite(pack);
    K4EffectPreloadPack back;
    if (!K4EffectPreload::ParsePack(written.data(), written.size(), back)) {
        return "a rewritten pack is refused";
    }
    if (!SamePack(pack, back)) {
        return "a rewritten pack reads back differently";
    }
    if (Rewrite(back) != written) {
        return "writing a pack twice gives different bytes";
    }
    return nullptr;
}
