#include "Meta/Stream/MetaStreamHeader.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Streams/DataStreamLegacyEncrypted.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Sequential reads of the header, never past the bytes the stream is known to hold. A header
// is a run of small fields: they are served from a block read ahead (never past the limit),
// so a header costs a stream read or two instead of one per field. Changing the stream drops
// the block.
class HeaderCursor {
public:
    HeaderCursor(const MetaStreamHeaderReadParams& params, uint64_t limit) : mParams(params), mLimit(limit) {}

    void SetStream(const Ptr<DataStream>& stream) {
        mpStream = stream;
        mBlockStart = mBlockEnd = 0;
    }
    uint64_t GetPos() const { return mPos; }
    uint64_t Remaining() const { return mLimit > mPos ? mLimit - mPos : 0; }

    bool Read(void* buffer, uint32_t length) {
        if (length > Remaining()) {
            return false;
        }
        if (mPos < mBlockStart || mPos + length > mBlockEnd) {
            const uint64_t ahead = std::min<uint64_t>(sizeof mBlock, Remaining());
            uint32_t done = 0;
            // A stream that cannot give the whole block is read field by field, as it is asked.
            if (length > ahead || !ReadAt(mBlock, static_cast<uint32_t>(ahead), done) || done < length) {
                mBlockStart = mBlockEnd = 0;
                if (!ReadAt(static_cast<uint8_t*>(buffer), length, done) || done != length) {
                    return false;
                }
                mPos += length;
                return true;
            }
            mBlockStart = mPos;
            mBlockEnd = mPos + done;
        }
        std::memcpy(buffer, mBlock + (mPos - mBlockStart), length);
        mPos += length;
        return true;
    }

    bool ReadUInt32(uint32_t& value) {
        uint8_t bytes[4];
        if (!Read(bytes, 4)) {
            return false;
        }
        value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                uint32_t{bytes[3]} << 24;
        return true;
    }

    bool ReadUInt64(uint64_t& value) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!ReadUInt32(low) || !ReadUInt32(high)) {
            return false;
        }
        value = uint64_t{high} << 32 | low;
        return true;
    }

    bool ReadString(String& value) {
        uint32_t length = 0;
        if (!ReadUInt32(length) || length > Remaining()) {
            return false;
        }
        String text;
        for (uint32_t done = 0; done < length;) {
            char chunk[256];
            const uint32_t take = length - done < sizeof(chunk) ? length - done : uint32_t{sizeof(chunk)};
            if (!Read(chunk, take)) {
                return false;
            }
            text.Append(chunk, take);
            done += take;
        }
        value = static_cast<String&&>(text);
        return true;
    }

private:
    bool ReadAt(uint8_t* buffer, uint32_t length, uint32_t& done) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mLength = length;
        op.mOffset = mPos;
        op.mPriority = mParams.mPriority;
        op.mfOrderTime = mParams.mfTime;
        op.mpWaitContext = mParams.mpWaitContext;
        const bool ok = mpStream->Read(op);
        done = static_cast<uint32_t>(std::min<uint64_t>(op.mDoneCount, length));
        return ok;
    }

    const MetaStreamHeaderReadParams& mParams;
    Ptr<DataStream> mpStream;
    uint64_t mPos = 0;
    uint64_t mLimit;
    // Bytes [mBlockStart, mBlockEnd) of the stream, read ahead; empty when equal.
    uint64_t mBlockStart = 0;
    uint64_t mBlockEnd = 0;
    uint8_t mBlock[1024];
};

void PutUInt32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

bool MetaStreamHeader::GetMagicInfo(uint32_t magic, MagicInfo& info) {
    info = MagicInfo();
    switch (magic) {
    case kMagicVersion6:
        info.mVersion = 6;
        return true;
    case kMagicVersion5:
        info.mVersion = 5;
        return true;
    case kMagicVersion4:
        info.mVersion = 4;
        return true;
    case kMagicVersion3:
        info.mVersion = 3;
        return true;
    case kMagicVersion3Word:
        info.mVersion = 3;
        info.mbLegacyWord = true;
        return true;
    case kMagicVersion1:
        info.mVersion = 1;
        info.mbNamedEntries = true;
        return true;
    case kMagicEncipheredVersion1:
        info.mVersion = 1;
        info.mbEnciphered = true;
        info.mbNamedEntries = true;
        return true;
    case kMagicEncipheredVersion3:
        info.mVersion = 3;
        info.mbEnciphered = true;
        return true;
    case kMagicEncipheredVersion3Word:
        info.mVersion = 3;
        info.mbEnciphered = true;
        info.mbLegacyWord = true;
        return true;
    case kMagicEncipheredVersion2A:
    case kMagicEncipheredVersion2B:
    case kMagicEncipheredVersion2C:
        info.mVersion = 2;
        info.mbEnciphered = true;
        info.mbNamedEntries = true;
        return true;
    default:
        return false;
    }
}

uint64_t MetaStreamHeader::ResolveTypeName(const String& name) {
    uint64_t key = Symbol(name).GetCRC();
    if (MetaClassDescription::FindByTypeCrc(key) != nullptr) {
        return key;
    }
    const String normalised = MetaClassDescription::NormalizeTypeName(name.c_str());
    key = Symbol(normalised).GetCRC();
    if (MetaClassDescription::FindByTypeCrc(key) != nullptr) {
        return key;
    }
    return Symbol(MetaClassDescription::MapLegacyTypeName(normalised)).GetCRC();
}

bool MetaStreamHeader::Read(MetaStreamHeader& header, const MetaStreamHeaderReadParams& params) {
    header.mMissingBytes = 0;
    header.mHeaderLength = 0;
    header.mbAllVersionsMatch = false;
    header.mVersionInfo.clear();
    for (int i = 0; i < 4; ++i) {
        header.mSectionSizes[i] = 0;
        header.mbCompressed[i] = false;
    }
    header.mpHeaderStream = nullptr;
    const uint64_t total = params.mTotalLength;
    const uint64_t available = params.mAvailableLength;
    if (!params.mpStream || available < 4 || available > total) {
        return false;
    }

    HeaderCursor cursor(params, available);
    cursor.SetStream(params.mpStream);
    uint32_t magic = 0;
    MagicInfo info;
    if (!cursor.ReadUInt32(magic) || !GetMagicInfo(magic, info)) {
        RecordLoadRefusal("the file begins with 0x%08x, no mark of a resource file", magic);
        return false;
    }
    header.mMagic = magic;
    header.mVersion = info.mVersion;
    if (info.mbLegacyWord) {
        uint32_t word = 0;
        if (!cursor.ReadUInt32(word)) {
            return false;
        }
    }
    Ptr<DataStream> stream = params.mpStream;
    if (info.mbEnciphered) {
        // Everything after the magic (and the legacy word) is read deciphered; positions stay
        // those of the raw stream.
        stream = Ptr<DataStream>(new DataStreamLegacyEncrypted(
            params.mpStream, params.mpStream->GetResourceAddress(),
            params.mpCipherContext != nullptr ? *params.mpCipherContext : BlowfishPtr(), info.mVersion,
            static_cast<uint32_t>(cursor.GetPos())));
        if (!stream) {
            return false;
        }
        cursor.SetStream(stream);
    }

    if (info.mVersion <= 3) {
        if (available != total) {
            header.mMissingBytes = total - available;
            return true;
        }
    } else {
        uint32_t sizes[4] = {};
        if (info.mVersion >= 5 && !cursor.ReadUInt32(sizes[1])) {
            return false;
        }
        if (!cursor.ReadUInt32(sizes[2]) || !cursor.ReadUInt32(sizes[3])) {
            return false;
        }
        for (int i = 1; i <= 3; ++i) {
            header.mbCompressed[i] = (sizes[i] & kCompressedBit) != 0;
            header.mSectionSizes[i] = sizes[i] & ~kCompressedBit;
        }
        const uint64_t size3 = header.mSectionSizes[3];
        if (size3 > total) {
            return false;
        }
        const uint64_t needed = total - size3 + (header.mbCompressed[3] ? size3 / 4096 * 8 : 0);
        if (needed > available) {
            header.mMissingBytes = needed - available;
            return true;
        }
    }

    uint32_t count = 0;
    if (!cursor.ReadUInt32(count)) {
        RecordLoadRefusal("the header ends before its class count");
        return false;
    }
    if (count > static_cast<uint32_t>(kMaxClassCount)) {
        RecordLoadRefusal("the header lists %u classes, more than the %d it may", count,
                          static_cast<int>(kMaxClassCount));
        return false;
    }
    // Each entry takes at least 8 bytes (a name's length and the CRC) or 12 (key and CRC).
    const uint64_t entryBytes = info.mbNamedEntries ? 8 : 12;
    if (uint64_t{count} * entryBytes > cursor.Remaining()) {
        RecordLoadRefusal("the header's %u classes run past the end of the file", count);
        return false;
    }
    header.mVersionInfo.reserve(count);
    bool allMatch = true;
    for (uint32_t i = 0; i < count; ++i) {
        MetaVersionInfo entry;
        if (info.mbNamedEntries) {
            String name;
            if (!cursor.ReadString(name)) {
                return false;
            }
            entry.mTypeSymbolCrc = ResolveTypeName(name);
        } else if (!cursor.ReadUInt64(entry.mTypeSymbolCrc)) {
            return false;
        }
        if (!cursor.ReadUInt32(entry.mVersionCrc)) {
            return false;
        }
        MetaClassDescription* description = MetaClassDescription::FindByTypeCrc(entry.mTypeSymbolCrc);
        if (description == nullptr ||
            MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc != entry.mVersionCrc) {
            allMatch = false;
        }
        header.mVersionInfo.push_back(entry);
    }
    header.mbAllVersionsMatch = allMatch;

    const uint64_t headerLength = cursor.GetPos();
    header.mHeaderLength = headerLength;
    const uint64_t others = header.mSectionSizes[2] + header.mSectionSizes[3];
    if (info.mVersion < 5) {
        // Section 1 is what lies between the header and sections 2 and 3.
        if (headerLength > total || others > total - headerLength) {
            return false;
        }
        header.mSectionSizes[1] = total - headerLength - others;
    }
    if (headerLength > total || header.mSectionSizes[1] + others > total - headerLength) {
        RecordLoadRefusal("the sections claim more bytes than the file holds");
        return false;
    }
    header.mpHeaderStream = stream;
    return true;
}

bool MetaStreamHeader::Write(const MetaStreamHeader& header, const Ptr<DataStream>& dest, uint64_t& length) {
    length = 0;
    const uint64_t count = header.mVersionInfo.size();
    if (!dest || count > static_cast<uint64_t>(kMaxClassCount)) {
        return false;
    }
    // At most 20 + 1000 x 12 bytes.
    uint8_t bytes[20 + kMaxClassCount * 12];
    PutUInt32(bytes, kMagicVersion6);
    for (int i = 1; i <= 3; ++i) {
        if (header.mSectionSizes[i] > ~kCompressedBit) {
            return false;
        }
        PutUInt32(bytes + 4 * i, static_cast<uint32_t>(header.mSectionSizes[i]) |
                                     (header.mbCompressed[i] ? kCompressedBit : 0));
    }
    PutUInt32(bytes + 16, static_cast<uint32_t>(count));
    uint8_t* out = bytes + 20;
    for (const MetaVersionInfo& entry : header.mVersionInfo) {
        PutUInt32(out, static_cast<uint32_t>(entry.mTypeSymbolCrc));
        PutUInt32(out + 4, static_cast<uint32_t>(entry.mTypeSymbolCrc >> 32));
        PutUInt32(out + 8, entry.mVersionCrc);
        out += 12;
    }
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mLength = static_cast<uint32_t>(out - bytes);
    op.mOffset = 0;
    op.mPriority = 1;
    if (!dest->Write(op) || op.mDoneCount != op.mLength) {
        return false;
    }
    length = op.mLength;
    return true;
}
