/*
 * Turns effect preload packs into bytes and back, for packs held in a DataStream. WritePack lays
 * out the whole pack in memory through PackWriter, then hands it to the stream in one write.
 * ReadPack pulls one block at a time through PackReader and decodes its fields in exactly the
 * order WritePack put them out, so the two functions have to change together. PackReader tracks
 * how many stream bytes remain, which lets ReadPack test each count before allocating for it.
 * Decoding fills a local pack that replaces the caller's only at the very end.
 */
#include "Render/Effects/Preload/K4EffectPreload.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/LittleEndian.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamCursor.h"

#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

// Gathers the pack in memory, so its final size is known before the stream is touched.
class PackWriter {
public:
    void U32(uint32_t value) {
        // Shifting emits the low byte first whatever the host's byte order: 0x87E10AD4 goes out as
        // D4 0A E1 87.
        for (int32_t i = 0; i < 4; ++i) {
            mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void F32(float value) {
        uint32_t bits = 0;
        // Copies the bit pattern instead of converting the number: 1.0f is stored as 0x3F800000,
        // and the reader gets back exactly the same float.
        std::memcpy(&bits, &value, sizeof(bits));
        U32(bits);
    }
    void Features(const EffectFeatureSet& features) {
        for (uint32_t word : features.mWords) {
            U32(word);
        }
    }
    std::vector<uint8_t>& Bytes() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

// Reads front to back from a stream, refusing (and staying refused) at the first short read.
// Sizes are checked against the bytes the stream still holds before anything is read or
// allocated.
class PackReader {
public:
    // The stream must not be null, since its size is taken here; ReadPack checks that first.
    explicit PackReader(const Ptr<DataStream>& stream) : mCursor(stream, 0), mLeft(stream->GetSize()) {}

    // Reads size bytes into mBlock; false when they are not all there.
    bool Fetch(uint64_t size) {
        // The stream read takes a 32-bit size, hence the upper limit. One failure clears mbGood,
        // and every later Fetch and Holds then fails too.
        if (!mbGood || size > mLeft || size > 0xFFFFFFFFu) {
            mbGood = false;
            return false;
        }
        // Each fetch replaces the previous block, so all fields of one block must be decoded
        // before the next is fetched. The resize comes after the check against mLeft, so a false
        // count cannot cause a large allocation.
        mBlock.resize(static_cast<size_t>(size));
        uint32_t transferred = 0;
        // A size of 0 succeeds without touching the stream, as for a pack with no entries or a
        // group with none.
        if (size != 0 && (!mCursor.Read(mBlock.data(), static_cast<uint32_t>(size), &transferred) ||
                          transferred != size)) {
            mbGood = false;
            return false;
        }
        mLeft -= size;
        mAt = 0;
        return true;
    }
    // Whether count records of size bytes each can still be there.
    bool Holds(uint64_t count, uint64_t size) const { return mbGood && count <= mLeft / size; }

    // The decoding methods do no bounds check: the caller must have fetched at least as many bytes
    // as it decodes.
    uint32_t U32() {
        const uint32_t value = LoadLittleEndian32(mBlock.data() + mAt);
        mAt += 4;
        return value;
    }
    uint64_t U64() {
        const uint64_t value = LoadLittleEndian64(mBlock.data() + mAt);
        mAt += 8;
        return value;
    }
    float F32() {
        const uint32_t bits = U32();
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    void Features(EffectFeatureSet& features) {
        for (uint32_t& word : features.mWords) {
            word = U32();
        }
    }

private:
    DataStreamCursor mCursor;
    // Stream bytes not yet fetched; bytes waiting in mBlock are already subtracted.
    uint64_t mLeft;
    std::vector<uint8_t> mBlock;
    size_t mAt = 0;
    bool mbGood = true;
};

// Fixed parts of the variable-length records: four words for a layout (16), a u64 name and a u32
// count for a group (12).
constexpr uint64_t kLayoutHeaderSize = 16;
constexpr uint64_t kGroupHeaderSize = 12;

} // namespace

bool K4EffectPreload::WritePack(const Ptr<DataStream>& stream, std::span<const K4EffectPreloadEntry> entries,
                                std::span<const GFXPlatformVertexLayout* const> layouts,
                                const K4EffectPreloadGroups& groups) {
    if (stream == nullptr) {
        return false;
    }
    PackWriter out;
    out.U32(kPackMagic);
    // The narrowed counts cannot reach a stream wrong: each record takes at least 12 bytes, so a
    // count beyond 32 bits makes the pack too large for the size check before the write.
    out.U32(static_cast<uint32_t>(entries.size()));
    out.U32(static_cast<uint32_t>(layouts.size()));
    out.U32(static_cast<uint32_t>(groups.size()));

    std::unordered_map<const GFXPlatformVertexLayout*, int32_t> layoutIndex;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const GFXPlatformVertexLayout* layout = layouts[i];
        // Layouts are matched by address, not content. If a pointer is listed twice, emplace keeps
        // the first position: listed at 0 and 2, its entries get 0, though both records are
        // written.
        layoutIndex.emplace(layout, static_cast<int32_t>(i));
        // A layout's counts never exceed its arrays; the record holds what the arrays hold.
        const uint32_t buffers = layout->mVertexBufferCount < GFXPlatformVertexLayout::kMaxBuffers
                                     ? layout->mVertexBufferCount
                                     : GFXPlatformVertexLayout::kMaxBuffers;
        const uint32_t attributes = layout->mAttributeCount < GFXPlatformVertexLayout::kMaxAttributes
                                        ? layout->mAttributeCount
                                        : GFXPlatformVertexLayout::kMaxAttributes;
        out.U32(static_cast<uint32_t>(layout->mIndexFormat));
        out.U32(attributes);
        out.U32(buffers);
        out.U32(layout->mVertexCountPerInstance);
        for (uint32_t b = 0; b < buffers; ++b) {
            out.U32(layout->mStrides[b]);
        }
        for (uint32_t a = 0; a < attributes; ++a) {
            const GFXPlatformAttributeParams& attribute = layout->mAttributes[a];
            out.U32(static_cast<uint32_t>(attribute.mAttribute));
            out.U32(static_cast<uint32_t>(attribute.mFormat));
            out.U32(static_cast<uint32_t>(attribute.mCarried));
            out.U32(static_cast<uint32_t>(attribute.mAttributeIndex));
            out.U32(static_cast<uint32_t>(attribute.mBufferIndex));
            out.U32(static_cast<uint32_t>(attribute.mBufferOffset));
        }
    }
    for (const K4EffectPreloadEntry& entry : entries) {
        int32_t index = -1;
        if (entry.mpLayout != nullptr) {
            const auto found = layoutIndex.find(entry.mpLayout);
            index = found != layoutIndex.end() ? found->second : -1;
        }
        // These fields add up to kEntrySize: 4 + 12 + 8 + 12 + 4 + 4 = 44. ReadPack fetches all
        // entries as one block of that stride, so a change here needs the constant and the reader
        // changed too.
        out.U32(entry.mEffectType);
        out.Features(entry.mFeatures);
        out.U64(entry.mMaterialKey);
        for (uint32_t word : entry.mRenderState.mData) {
            out.U32(word);
        }
        // An index of -1 is stored as 0xFFFFFFFF, which the reader's cast turns back into -1.
        out.U32(static_cast<uint32_t>(index));
        out.F32(entry.mTime);
    }
    // The map iterates in key order, so equal groups give equal bytes. Only the name's CRC is
    // stored, not its text.
    for (const auto& [name, references] : groups) {
        out.U64(name.GetCRC());
        out.U32(static_cast<uint32_t>(references.size()));
        for (const K4EffectPreloadEntryLight& reference : references) {
            out.U32(reference.mEffectType);
            out.Features(reference.mFeatures);
            out.U64(reference.mMaterialKey);
        }
    }

    std::vector<uint8_t>& bytes = out.Bytes();
    // The write takes a 32-bit size; a larger pack is refused before any byte is written.
    if (bytes.size() > 0xFFFFFFFFu) {
        return false;
    }
    DataStreamCursor cursor(stream, 0);
    uint32_t written = 0;
    return cursor.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
           written == bytes.size();
}

bool K4EffectPreload::ReadPack(const Ptr<DataStream>& stream, K4EffectPreloadLoadedPack& pack) {
    if (stream == nullptr) {
        return false;
    }
    PackReader in(stream);
    // Filled in place of the caller's pack, so every early return below leaves that one untouched.
    K4EffectPreloadLoadedPack read;
    if (!in.Fetch(kHeaderSize)) {
        return false;
    }
    read.mMagic = in.U32();
    read.mEntryCount = in.U32();
    read.mLayoutCount = in.U32();
    read.mGroupCount = in.U32();
    if (read.mMagic != kPackMagic) {
        RecordLoadRefusal("the file begins with 0x%08x, not the mark of a preload pack", read.mMagic);
        return false;
    }
    // Every record takes at least its fixed part: counts the file cannot hold are refused
    // before anything is read for them. (Each product fits 64 bits: counts are 32-bit.)
    const uint64_t fixedParts = uint64_t{read.mLayoutCount} * kLayoutHeaderSize +
                                uint64_t{read.mEntryCount} * kEntrySize +
                                uint64_t{read.mGroupCount} * kGroupHeaderSize;
    // For one layout, two entries and one group the sum is 16 + 88 + 12 = 116 bytes. This is only
    // a lower bound; strides, attributes and group entries are checked as their counts become
    // known.
    if (!in.Holds(fixedParts, 1)) {
        RecordLoadRefusal("%u layouts, %u entries and %u groups, more than the file holds", read.mLayoutCount,
                          read.mEntryCount, read.mGroupCount);
        return false;
    }
    for (uint32_t l = 0; l < read.mLayoutCount; ++l) {
        if (!in.Fetch(kLayoutHeaderSize)) {
            return false;
        }
        K4EffectPreloadLoadedPack::Layout& record = read.mLayouts.emplace_back();
        GFXPlatformVertexLayout& layout = record.mLayout;
        record.mIndexFormat = in.U32();
        layout.mIndexFormat = static_cast<int32_t>(record.mIndexFormat);
        layout.mAttributeCount = in.U32();
        layout.mVertexBufferCount = in.U32();
        layout.mVertexCountPerInstance = in.U32();
        // Must come before the loops below, which index the layout's fixed arrays up to these
        // counts. A count equal to the maximum passes.
        if (layout.mAttributeCount > GFXPlatformVertexLayout::kMaxAttributes ||
            layout.mVertexBufferCount > GFXPlatformVertexLayout::kMaxBuffers) {
            RecordLoadRefusal(
                "layout %u has %u attributes and %u vertex buffers, more than a layout may have", l,
                layout.mAttributeCount, layout.mVertexBufferCount);
            return false;
        }
        // Strides and attributes come as one block: 2 buffers and 3 attributes take 2 * 4 + 3 * 24
        // = 80 bytes.
        if (!in.Fetch(uint64_t{layout.mVertexBufferCount} * 4 +
                      uint64_t{layout.mAttributeCount} * kAttributeSize)) {
            return false;
        }
        for (uint32_t b = 0; b < layout.mVertexBufferCount; ++b) {
            layout.mStrides[b] = in.U32();
        }
        for (uint32_t a = 0; a < layout.mAttributeCount; ++a) {
            GFXPlatformAttributeParams& attribute = layout.mAttributes[a];
            attribute.mAttribute = static_cast<int32_t>(in.U32());
            attribute.mFormat = static_cast<int32_t>(in.U32());
            attribute.mCarried = static_cast<int32_t>(in.U32());
            attribute.mAttributeIndex = static_cast<int32_t>(in.U32());
            attribute.mBufferIndex = static_cast<int32_t>(in.U32());
            attribute.mBufferOffset = static_cast<int32_t>(in.U32());
        }
    }

    // Checked again because the layouts' variable parts have used up bytes since the header check.
    if (!in.Holds(read.mEntryCount, kEntrySize) || !in.Fetch(uint64_t{read.mEntryCount} * kEntrySize)) {
        return false;
    }
    // Sized only once the entries' bytes are in memory. mpLayout keeps its null default; only the
    // index is read.
    read.mEntries.resize(read.mEntryCount);
    for (K4EffectPreloadLoadedPack::Entry& entry : read.mEntries) {
        entry.mEffectType = in.U32();
        in.Features(entry.mFeatures);
        entry.mMaterialKey = in.U64();
        for (uint32_t& word : entry.mRenderState.mData) {
            word = in.U32();
        }
        entry.mLayoutIndex = static_cast<int32_t>(in.U32());
        entry.mTime = in.F32();
    }

    for (uint32_t g = 0; g < read.mGroupCount; ++g) {
        if (!in.Fetch(kGroupHeaderSize)) {
            return false;
        }
        const Symbol name(in.U64());
        const uint32_t count = in.U32();
        if (!in.Holds(count, kEntryLightSize) || !in.Fetch(uint64_t{count} * kEntryLightSize)) {
            RecordLoadRefusal("group %u names %u entries, more than the file holds", g, count);
            return false;
        }
        // A name that occurs twice appends to the same list, so mGroups may hold fewer groups than
        // mGroupCount. A group with no entries still gets an empty list.
        std::vector<K4EffectPreloadEntryLight>& references = read.mGroups[name];
        references.reserve(references.size() + count);
        for (uint32_t r = 0; r < count; ++r) {
            K4EffectPreloadEntryLight& reference = references.emplace_back();
            reference.mEffectType = in.U32();
            in.Features(reference.mFeatures);
            reference.mMaterialKey = in.U64();
        }
    }
    // Reached only when every fetch and check has passed. Bytes left after the last group are not
    // examined.
    pack = std::move(read);
    return true;
}
