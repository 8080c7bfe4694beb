// Helpers of the serialization tests: little-endian byte builders for hand-made files, a
// version-6 file maker, and writing or reading one object through a MetaStream over memory.
#pragma once

#include "Core/Hash/Crc32.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace MetaSerializeTestSupport {

using ByteVector = std::vector<uint8_t>;

inline void PutU32(ByteVector& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void PutU64(ByteVector& bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void PutFloat(ByteVector& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, bits);
}

inline void PutText(ByteVector& bytes, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        bytes.push_back(static_cast<uint8_t>(*c));
    }
}

// A String's stream form: uint32 length, then the bytes.
inline void PutString(ByteVector& bytes, const char* text) {
    PutU32(bytes, static_cast<uint32_t>(std::strlen(text)));
    PutText(bytes, text);
}

// A block: its length counting its own four bytes, then the content.
inline void PutBlock(ByteVector& bytes, const ByteVector& content) {
    PutU32(bytes, static_cast<uint32_t>(content.size() + 4));
    bytes.insert(bytes.end(), content.begin(), content.end());
}

struct ClassEntry {
    uint64_t mKey;
    uint32_t mVersionCrc;
};

inline ClassEntry Current(MetaClassDescription* description) {
    return {description->mHash, MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc};
}

// A version-6 file, uncompressed: magic, the three section sizes, the class table, sections.
inline ByteVector MakeFile(const std::vector<ClassEntry>& classes, const ByteVector& section1,
                           const ByteVector& section2 = {}) {
    ByteVector file;
    PutText(file, "6VSM");
    PutU32(file, static_cast<uint32_t>(section1.size()));
    PutU32(file, static_cast<uint32_t>(section2.size()));
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(classes.size()));
    for (const ClassEntry& entry : classes) {
        PutU64(file, entry.mKey);
        PutU32(file, entry.mVersionCrc);
    }
    file.insert(file.end(), section1.begin(), section1.end());
    file.insert(file.end(), section2.begin(), section2.end());
    return file;
}

// One stored member of a class layout written out by hand: its name, its type and whether it
// sits in a block.
struct StoredMember {
    const char* mName;
    MetaClassDescription* mpType;
    bool mbBlocked;
};

// A layout's version CRC worked out from a member list: the CRC-32 of four bytes (FF when the
// class's members are blocked, else 00), then per member its name, its type's 64-bit hash
// (little-endian) and its blocked byte.
inline uint32_t LayoutCrc(bool blocked, const std::vector<StoredMember>& members) {
    const uint8_t start[4] = {0, 0, 0, 0};
    const uint8_t startBlocked[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t crc = CRC32Update(0, blocked ? startBlocked : start, 4);
    for (const StoredMember& member : members) {
        crc = CRC32Update(crc, member.mName, std::strlen(member.mName));
        uint8_t key[8];
        for (int i = 0; i < 8; ++i) {
            key[i] = static_cast<uint8_t>(member.mpType->mHash >> (8 * i));
        }
        crc = CRC32Update(crc, key, 8);
        const uint8_t flag = member.mbBlocked ? 1 : 0;
        crc = CRC32Update(crc, &flag, 1);
    }
    return crc;
}

inline ByteVector ReadAll(const Ptr<DataStream>& stream) {
    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kQuerySize);
    ByteVector bytes(info.mSize);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Read(op));
        EXPECT_EQ(op.mDoneCount, bytes.size());
    }
    return bytes;
}

inline int32_t Serialize(void* object, MetaClassDescription* description, MetaStream& stream) {
    MetaOperation function =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (function == nullptr) {
        function = &Meta::DefaultSerialize;
    }
    return function(object, description, nullptr, &stream);
}

struct WriteResult {
    int32_t mResult = -1;
    ByteVector mFile;
};

inline WriteResult Write(void* object, MetaClassDescription* description) {
    WriteResult written;
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("MetaSerializeTest"), nullptr);
    MetaStream stream;
    const bool compress = false;
    EXPECT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    written.mResult = Serialize(object, description, stream);
    stream.Close();
    written.mFile = ReadAll(memory);
    return written;
}

struct ReadResult {
    int32_t mResult = -1;
    uint32_t mStreamFlags = 0;
    bool mbConsumedSection = false; // the read ended exactly at the end of section 1
};

inline ReadResult Read(ByteVector file, void* object, MetaClassDescription* description,
                       const std::function<void(MetaStream&)>& prepare = {}) {
    ReadResult read;
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("MetaSerializeTestFixture"), file.data(), file.size());
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        ADD_FAILURE() << "the fixture's header was refused";
        return read;
    }
    if (prepare) {
        prepare(stream);
    }
    read.mResult = Serialize(object, description, stream);
    read.mStreamFlags = stream.GetStreamFlags();
    read.mbConsumedSection = stream.GetPos() == stream.GetSize();
    stream.Close();
    return read;
}

// Section 1 of a version-6 file made by Write: the bytes after the header and its class table.
inline ByteVector Section1(const ByteVector& file) {
    auto u32 = [&](std::size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    if (file.size() < 20) {
        ADD_FAILURE() << "not a file";
        return {};
    }
    const std::size_t header = 20 + 12 * std::size_t{u32(16)};
    const std::size_t size = u32(4) & 0x7FFFFFFFu;
    if (file.size() < header + size) {
        ADD_FAILURE() << "section 1 runs past the file";
        return {};
    }
    return ByteVector(file.begin() + static_cast<std::ptrdiff_t>(header),
                      file.begin() + static_cast<std::ptrdiff_t>(header + size));
}

// A version-6 file made by Write with section 1 replaced by section: the header (section 1's
// size changed, its compression bit kept), the class table and the sections after it kept.
inline ByteVector WithSection1(const ByteVector& file, const ByteVector& section) {
    uint32_t classes = 0;
    uint32_t sizeWord = 0;
    std::memcpy(&classes, file.data() + 16, 4);
    std::memcpy(&sizeWord, file.data() + 4, 4);
    const std::ptrdiff_t header = 20 + 12 * static_cast<std::ptrdiff_t>(classes);
    const std::ptrdiff_t oldSize = static_cast<std::ptrdiff_t>(sizeWord & 0x7FFFFFFFu);
    ByteVector spliced(file.begin(), file.begin() + header);
    sizeWord = (sizeWord & 0x80000000u) | static_cast<uint32_t>(section.size());
    std::memcpy(spliced.data() + 4, &sizeWord, 4);
    spliced.insert(spliced.end(), section.begin(), section.end());
    spliced.insert(spliced.end(), file.begin() + header + oldSize, file.end());
    return spliced;
}

// The bytes as two-digit hex numbers, for failure messages.
inline std::string Hex(const ByteVector& bytes) {
    std::string text;
    char piece[4];
    for (uint8_t byte : bytes) {
        std::snprintf(piece, sizeof(piece), "%02x ", byte);
        text += piece;
    }
    return text;
}

} // namespace MetaSerializeTestSupport
