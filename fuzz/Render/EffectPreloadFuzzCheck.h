// The check of the preload-pack fuzz target and its corpus replay. The input is a whole pack
// file. A refused pack must leave the caller's record untouched; an accepted one holds
// counts that match its header and layouts within their arrays, and written back and read
// again it gives the same contents (entries with a layout index outside the pack come back
// without a layout, groups of one name merged).
#pragma once

#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace effect_preload_fuzz {

// Folds a negative index and one past the last layout into -1, so that all ways of naming no
// layout compare equal. In a pack of 3 layouts, 2 stays 2, while 3 and -5 both become -1.
inline int32_t LayoutIndexOf(const K4EffectPreloadLoadedPack& pack,
                             const K4EffectPreloadLoadedPack::Entry& entry) {
    return entry.mLayoutIndex >= 0 && static_cast<size_t>(entry.mLayoutIndex) < pack.mLayouts.size()
               ? entry.mLayoutIndex
               : -1;
}

// The strides and attributes are compared as whole arrays, so slots beyond the two counts must
// hold the same bytes as well.
inline bool SameLayout(const GFXPlatformVertexLayout& a, const GFXPlatformVertexLayout& b) {
    if (a.mIndexFormat != b.mIndexFormat || a.mAttributeCount != b.mAttributeCount ||
        a.mVertexBufferCount != b.mVertexBufferCount ||
        a.mVertexCountPerInstance != b.mVertexCountPerInstance) {
        return false;
    }
    return std::memcmp(a.mStrides, b.mStrides, sizeof(a.mStrides)) == 0 &&
           std::memcmp(a.mAttributes, b.mAttributes, sizeof(a.mAttributes)) == 0;
}

} // namespace effect_preload_fuzz

// Null means either that the pack was refused with the record untouched or that every check
// passed; otherwise the text names the first check that failed. The order matters: sizes are
// compared before the loops that index both packs with one counter.
inline const char* EffectPreloadFuzzCheck(const uint8_t* data, size_t size) {
    using effect_preload_fuzz::LayoutIndexOf;
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    std::vector<uint8_t> bytes(data, data + size);
    Ptr<DataStream> stream = CreateBufferStream(Symbol("preload pack fuzz"), bytes.data(), bytes.size());
    K4EffectPreloadLoadedPack pack;
    // A marker set before the read: if ReadPack stores a header and then refuses the pack, the
    // changed value gives it away.
    pack.mMagic = 1;
    if (!K4EffectPreload::ReadPack(stream, pack)) {
        if (pack.mMagic != 1 || !pack.mEntries.empty() || !pack.mLayouts.empty() || !pack.mGroups.empty()) {
            return "a refused pack changed the caller's record";
        }
        return nullptr;
    }
    // Entries and layouts must match their header counts exactly, but groups may be fewer, since
    // groups of one name merge: a header count of 3 with one name used twice leaves 2.
    if (pack.mMagic != K4EffectPreload::kPackMagic || pack.mEntries.size() != pack.mEntryCount ||
        pack.mLayouts.size() != pack.mLayoutCount || pack.mGroups.size() > pack.mGroupCount) {
        return "an accepted pack's contents disagree with its header";
    }
    std::vector<const GFXPlatformVertexLayout*> layouts;
    for (const K4EffectPreloadLoadedPack::Layout& layout : pack.mLayouts) {
        if (layout.mLayout.mAttributeCount > GFXPlatformVertexLayout::kMaxAttributes ||
            layout.mLayout.mVertexBufferCount > GFXPlatformVertexLayout::kMaxBuffers ||
            layout.mIndexFormat != static_cast<uint32_t>(layout.mLayout.mIndexFormat)) {
            return "an accepted layout does not fit its arrays";
        }
        // These addresses point into pack.mLayouts, so pack must not change before WritePack has
        // used them.
        layouts.push_back(&layout.mLayout);
    }
    std::vector<K4EffectPreloadEntry> entries;
    for (const K4EffectPreloadLoadedPack::Entry& entry : pack.mEntries) {
        // The reference is used only within this pass, because the next emplace_back may move the
        // elements.
        K4EffectPreloadEntry& copy = entries.emplace_back(entry);
        const int32_t index = LayoutIndexOf(pack, entry);
        copy.mpLayout = index >= 0 ? layouts[static_cast<size_t>(index)] : nullptr;
    }

    Ptr<DataStream> rewritten = CreateMemoryStream(Symbol("preload pack fuzz rewrite"), nullptr);
    if (!K4EffectPreload::WritePack(rewritten, entries, layouts, pack.mGroups)) {
        return "an accepted pack could not be written back";
    }
    K4EffectPreloadLoadedPack again;
    if (!K4EffectPreload::ReadPack(rewritten, again)) {
        return "a written pack was refused";
    }
    // The new header count is held against the merged groups, not the old header count: a pack
    // that declared 3 and kept 2 must now declare 2.
    if (again.mEntries.size() != pack.mEntries.size() || again.mLayouts.size() != pack.mLayouts.size() ||
        again.mGroups.size() != pack.mGroups.size() || again.mGroupCount != pack.mGroups.size()) {
        return "the written pack's counts changed";
    }
    for (size_t i = 0; i < pack.mLayouts.size(); ++i) {
        if (!effect_preload_fuzz::SameLayout(pack.mLayouts[i].mLayout, again.mLayouts[i].mLayout)) {
            return "a layout changed on its way back";
        }
    }
    for (size_t i = 0; i < pack.mEntries.size(); ++i) {
        const K4EffectPreloadLoadedPack::Entry& first = pack.mEntries[i];
        const K4EffectPreloadLoadedPack::Entry& second = again.mEntries[i];
        // The time is compared by its bytes, so a NaN equals itself and 0.0 differs from -0.0.
        // Only the first index is folded: a 9 in a pack of 4 layouts must come back as exactly -1.
        if (first.mEffectType != second.mEffectType || first.mFeatures != second.mFeatures ||
            first.mMaterialKey != second.mMaterialKey ||
            std::memcmp(&first.mRenderState.mData, &second.mRenderState.mData,
                        sizeof(first.mRenderState.mData)) != 0 ||
            std::memcmp(&first.mTime, &second.mTime, sizeof(float)) != 0 ||
            LayoutIndexOf(pack, first) != second.mLayoutIndex) {
            return "an entry changed on its way back";
        }
    }
    // Walks both group containers in step, which needs the same iteration order in each; the equal
    // sizes checked above keep this iterator short of the end.
    auto group = again.mGroups.begin();
    for (const auto& [name, references] : pack.mGroups) {
        if (group->first != name || group->second.size() != references.size()) {
            return "a group changed on its way back";
        }
        // The order of references within a group must survive too, as they are compared position
        // by position.
        for (size_t r = 0; r < references.size(); ++r) {
            const K4EffectPreloadEntryLight& first = references[r];
            const K4EffectPreloadEntryLight& second = group->second[r];
            if (first.mEffectType != second.mEffectType || first.mFeatures != second.mFeatures ||
                first.mMaterialKey != second.mMaterialKey) {
                return "a group reference changed on its way back";
            }
        }
        ++group;
    }
    return nullptr;
}
