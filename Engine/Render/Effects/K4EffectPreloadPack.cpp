/*
 * Turns preload entries, vertex layouts and named groups into one flat run of bytes and back.
 * BuildPack appends a header of four words, then the layouts, the entries and the groups;
 * ParsePack takes them in the same order through a bounds-checked reader. WritePack and ReadPack
 * put a DataStream around the two. No field carries a tag, so the writing and reading sides must
 * change together, field by field.
 */
#include "Render/Effects/K4EffectPreloadPack.h"

#include "Resources/Streams/DataStream.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace K4EffectPreload;

// Lowest byte first whatever the machine's byte order: 0x11223344 is stored as 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }
}

// Low word first, as Reader::U64 expects.
void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    PutU32(out, static_cast<uint32_t>(value));
    PutU32(out, static_cast<uint32_t>(value >> 32));
}

void PutFeatures(std::vector<uint8_t>& out, const EffectFeatureSet& features) {
    for (uint32_t word : features.mWords) {
        PutU32(out, word);
    }
}

// Reads the pack's bytes front to back; every read fails past the end instead of reading it.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}

    // Cannot wrap: mPosition advances only in U32, after a check that the bytes are there.
    size_t Left() const { return mSize - mPosition; }
    bool U32(uint32_t& out) {
        if (Left() < 4) {
            return false;
        }
        const uint8_t* p = mpData + mPosition;
        // Each byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or
        // more shifted by 24 would reach the sign bit.
        out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        mPosition += 4;
        return true;
    }
    // Unlike U32, this sets out to 0 when the read fails.
    bool I32(int32_t& out) {
        uint32_t bits = 0;
        const bool read = U32(bits);
        out = static_cast<int32_t>(bits);
        return read;
    }
    bool U64(uint64_t& out) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!U32(low) || !U32(high)) {
            return false;
        }
        out = (static_cast<uint64_t>(high) << 32) | low;
        return true;
    }
    bool F32(float& out) {
        uint32_t bits = 0;
        if (!U32(bits)) {
            return false;
        }
        std::memcpy(&out, &bits, sizeof(out));
        return true;
    }
    bool Features(EffectFeatureSet& out) {
        return U32(out.mWords[0]) && U32(out.mWords[1]) && U32(out.mWords[2]);
    }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mPosition = 0;
};

// Reads one layout in the order BuildPack writes it. On failure the record is left partly filled,
// so the caller has to discard it.
bool ReadLayout(Reader& reader, K4EffectPreloadPack::LayoutRecord& record) {
    GFXPlatformVertexLayout& layout = record.mLayout;
    uint32_t indexFormat = 0;
    if (!reader.U32(indexFormat) || !reader.U32(layout.mAttributeCount) ||
        !reader.U32(layout.mVertexBufferCount) || !reader.U32(layout.mVertexCountPerInstance)) {
        return false;
    }
    record.mIndexFormat = indexFormat;
    layout.mIndexFormat = static_cast<int32_t>(indexFormat);
    // The counts index fixed arrays: larger ones do not fit the layout.
    if (layout.mAttributeCount > GFXPlatformVertexLayout::kMaxAttributes ||
        layout.mVertexBufferCount > GFXPlatformVertexLayout::kMaxBuffers) {
        return false;
    }
    for (uint32_t i = 0; i < layout.mVertexBufferCount; ++i) {
        if (!reader.U32(layout.mStrides[i])) {
            return false;
        }
    }
    for (uint32_t i = 0; i < layout.mAttributeCount; ++i) {
        GFXPlatformAttributeParams& attribute = layout.mAttributes[i];
        if (!reader.I32(attribute.mAttribute) || !reader.I32(attribute.mFormat) ||
            !reader.I32(attribute.mCarried) || !reader.I32(attribute.mAttributeIndex) ||
            !reader.I32(attribute.mBufferIndex) || !reader.I32(attribute.mBufferOffset)) {
            return false;
        }
    }
    return true;
}

// The && chain runs left to right and stops at the first failed read, so the order of the terms is
// the order in the pack. The fields take 4 + 12 + 8 + 12 + 4 + 4 = 44 bytes, and kEntrySize has to
// agree with that.
bool ReadEntry(Reader& reader, K4EffectPreloadPack::LoadedEntry& entry) {
    return reader.U32(entry.mEffectType) && reader.Features(entry.mFeatures) &&
           reader.U64(entry.mMaterialKey) && reader.U32(entry.mRenderState.mData[0]) &&
           reader.U32(entry.mRenderState.mData[1]) && reader.U32(entry.mRenderState.mData[2]) &&
           reader.I32(entry.mLayoutIndex) && reader.F32(entry.mTime);
}

// The leading 24 bytes of a full entry: type 4, features 12, material key 8. kLightEntrySize has
// to agree with that.
bool ReadLight(Reader& reader, K4EffectPreloadEntryLight& entry) {
    return reader.U32(entry.mEffectType) && reader.Features(entry.mFeatures) &&
           reader.U64(entry.mMaterialKey);
}

} // namespace

void K4EffectPreloadEntryLight::DescribeMeta(MetaClassBuilder<K4EffectPreloadEntryLight>& meta) {
    meta.DefaultObjectFunctions();
}

namespace K4EffectPreload {

std::vector<uint8_t> BuildPack(const K4EffectPreloadEntry* entries, size_t entryCount,
                               const GFXPlatformVertexLayout* const* layouts, size_t layoutCount,
                               const K4EffectPreloadGroups* groups) {
    std::vector<uint8_t> out;
    const size_t groupCount = groups != nullptr ? groups->size() : 0;
    PutU32(out, kPackMagic);
    PutU32(out, static_cast<uint32_t>(entryCount));
    PutU32(out, static_cast<uint32_t>(layoutCount));
    PutU32(out, static_cast<uint32_t>(groupCount));
    for (size_t i = 0; i < layoutCount; ++i) {
        const GFXPlatformVertexLayout& layout = *layouts[i];
        // The clamped counts are both written and used for the loops below, so the header of a
        // layout matches its records and stays within what ReadLayout accepts.
        const uint32_t buffers =
            std::min<uint32_t>(layout.mVertexBufferCount, GFXPlatformVertexLayout::kMaxBuffers);
        const uint32_t attributes =
            std::min<uint32_t>(layout.mAttributeCount, GFXPlatformVertexLayout::kMaxAttributes);
        PutU32(out, static_cast<uint32_t>(layout.mIndexFormat));
        PutU32(out, attributes);
        PutU32(out, buffers);
        PutU32(out, layout.mVertexCountPerInstance);
        for (uint32_t b = 0; b < buffers; ++b) {
            PutU32(out, layout.mStrides[b]);
        }
        for (uint32_t a = 0; a < attributes; ++a) {
            const GFXPlatformAttributeParams& attribute = layout.mAttributes[a];
            // The order of this list is the order in which ReadLayout fills the attribute.
            for (int32_t word :
                 {attribute.mAttribute, attribute.mFormat, attribute.mCarried, attribute.mAttributeIndex,
                  attribute.mBufferIndex, attribute.mBufferOffset}) {
                PutU32(out, static_cast<uint32_t>(word));
            }
        }
    }
    for (size_t i = 0; i < entryCount; ++i) {
        const K4EffectPreloadEntry& entry = entries[i];
        // Layouts are matched by address, not by content: an entry whose layout is an equal copy,
        // is not in the list or is null gets -1. It is written as 0xFFFFFFFF, which Reader::I32
        // turns back into -1.
        int32_t layoutIndex = -1;
        for (size_t l = 0; l < layoutCount && entry.mpVertexLayout != nullptr; ++l) {
            if (layouts[l] == entry.mpVertexLayout) {
                layoutIndex = static_cast<int32_t>(l);
                break;
            }
        }
        PutU32(out, entry.mEffectType);
        PutFeatures(out, entry.mFeatures);
        PutU64(out, entry.mMaterialKey);
        for (uint32_t word : entry.mRenderState.mData) {
            PutU32(out, word);
        }
        PutU32(out, static_cast<uint32_t>(layoutIndex));
        // The float travels as its bit pattern, so it comes back exactly in Reader::F32.
        uint32_t time = 0;
        std::memcpy(&time, &entry.mTime, sizeof(time));
        PutU32(out, time);
    }
    // Groups are written in the form the reader takes, so a count is never written without its
    // records.
    if (groups != nullptr) {
        for (const auto& [name, members] : *groups) {
            // Only the name's CRC is stored; ParsePack rebuilds the Symbol from that number.
            PutU64(out, name.GetCRC());
            PutU32(out, static_cast<uint32_t>(members.size()));
            for (const K4EffectPreloadEntryLight& member : members) {
                PutU32(out, member.mEffectType);
                PutFeatures(out, member.mFeatures);
                PutU64(out, member.mMaterialKey);
            }
        }
    }
    return out;
}

bool WritePack(DataStream& stream, const K4EffectPreloadEntry* entries, size_t entryCount,
               const GFXPlatformVertexLayout* const* layouts, size_t layoutCount,
               const K4EffectPreloadGroups* groups) {
    std::vector<uint8_t> bytes = BuildPack(entries, entryCount, layouts, layoutCount, groups);
    // Checked before the stream is touched, so a pack that ReadPack would refuse for its size is
    // never begun.
    if (bytes.size() > kMaxPackSize) {
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    // A write that succeeds but stores fewer bytes than asked also counts as a failure.
    return stream.Write(op) && op.mDoneCount == op.mLength;
}

// Everything is read into a local pack that replaces the caller's only at the end, so a refused
// pack leaves the caller's as it was.
bool ParsePack(const uint8_t* data, size_t size, K4EffectPreloadPack& pack) {
    Reader reader(data, size);
    K4EffectPreloadPack read;
    if (!reader.U32(read.mMagic) || read.mMagic != kPackMagic || !reader.U32(read.mEntryCount) ||
        !reader.U32(read.mLayoutCount) || !reader.U32(read.mGroupCount)) {
        return false;
    }
    // Each count is bounded by the bytes left before anything is allocated for it: a layout
    // takes at least 16 bytes, an entry 44, a group 12.
    if (read.mLayoutCount > reader.Left() / 16) {
        return false;
    }
    read.mLayouts.resize(read.mLayoutCount);
    for (K4EffectPreloadPack::LayoutRecord& record : read.mLayouts) {
        if (!ReadLayout(reader, record)) {
            return false;
        }
    }
    if (read.mEntryCount > reader.Left() / kEntrySize) {
        return false;
    }
    read.mEntries.resize(read.mEntryCount);
    for (K4EffectPreloadPack::LoadedEntry& entry : read.mEntries) {
        if (!ReadEntry(reader, entry)) {
            return false;
        }
    }
    if (read.mGroupCount > reader.Left() / 12) {
        return false;
    }
    for (uint32_t g = 0; g < read.mGroupCount; ++g) {
        uint64_t name = 0;
        uint32_t count = 0;
        if (!reader.U64(name) || !reader.U32(count) || count > reader.Left() / kLightEntrySize) {
            return false;
        }
        // A name that occurs twice in the pack is merged, not replaced: with 2 members already
        // there and a count of 3, the new ones are read into places 2 to 4 and all 5 are assigned
        // back.
        Vector<K4EffectPreloadEntryLight>& members = read.mGroups[Symbol(name)];
        std::vector<K4EffectPreloadEntryLight> all(members.begin(), members.end());
        const size_t before = all.size();
        all.resize(before + count);
        for (size_t i = before; i < all.size(); ++i) {
            if (!ReadLight(reader, all[i])) {
                return false;
            }
        }
        if (!members.Assign(all.data(), all.size())) {
            return false;
        }
    }
    pack = std::move(read);
    return true;
}

// An empty stream skips the loop and is refused by ParsePack, which finds no magic.
bool ReadPack(DataStream& stream, K4EffectPreloadPack& pack) {
    const uint64_t size = stream.GetSize();
    // The stated size is checked before any memory is taken for it.
    if (size > kMaxPackSize) {
        return false;
    }
    // Read in pieces, so memory follows the bytes the stream really gives.
    constexpr uint32_t kPiece = 64u << 10;
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        // The last piece is only what remains: 100000 bytes are read as 65536 and then 34464.
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kPiece, size - bytes.size()));
        const size_t start = bytes.size();
        bytes.resize(start + length);
        DataStreamOp op;
        op.mpBuffer = bytes.data() + start;
        op.mLength = length;
        op.mOffset = start;
        if (!stream.Read(op) || op.mDoneCount != length) {
            return false; // a short read refuses the pack
        }
    }
    return ParsePack(bytes.data(), bytes.size(), pack);
}

} // namespace K4EffectPreload
