// Archive bytes for the benchmarks that read members of an archive: the decoded payload of a
// version-2 archive, and an uncompressed container around a payload, written field by field
// so that a benchmark can hold a whole archive in memory or write it to disk.
#pragma once

#include "Core/Symbol.h"
#include "Resources/Locations/CVArchive2.h"
#include "Resources/Streams/DataStreamContainer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ArchiveMember {
    std::string mName;
    std::vector<uint8_t> mBytes;
};

inline void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) {
        out.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
}

// The decoded payload of a version-2 archive: header, entries sorted by name hash, names on
// 64 KB pages, then the members' bytes.
inline std::vector<uint8_t> ArchivePayload(std::vector<ArchiveMember> members) {
    constexpr uint32_t kPage = 0x10000;
    std::sort(members.begin(), members.end(), [](const ArchiveMember& a, const ArchiveMember& b) {
        return Symbol(a.mName.c_str()).GetCRC() < Symbol(b.mName.c_str()).GetCRC();
    });
    std::vector<uint8_t> names;
    std::vector<uint32_t> pages;
    std::vector<uint32_t> offsets;
    for (const ArchiveMember& member : members) {
        uint32_t inPage = static_cast<uint32_t>(names.size() % kPage);
        if (inPage + member.mName.size() + 1 > kPage) {
            names.resize(names.size() + (kPage - inPage), 0);
            inPage = 0;
        }
        pages.push_back(static_cast<uint32_t>(names.size() / kPage));
        offsets.push_back(inPage);
        names.insert(names.end(), member.mName.begin(), member.mName.end());
        names.push_back(0);
    }
    std::vector<uint8_t> out;
    PutLittleEndian(out, CVArchive2::kMagicVersion2, 4);
    PutLittleEndian(out, names.size(), 4);
    PutLittleEndian(out, members.size(), 4);
    uint64_t offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        PutLittleEndian(out, Symbol(members[i].mName.c_str()).GetCRC(), 8);
        PutLittleEndian(out, offset, 8);
        PutLittleEndian(out, members[i].mBytes.size(), 4);
        PutLittleEndian(out, 0, 4);
        PutLittleEndian(out, pages[i], 2);
        PutLittleEndian(out, offsets[i], 2);
        offset += members[i].mBytes.size();
    }
    out.insert(out.end(), names.begin(), names.end());
    for (const ArchiveMember& member : members) {
        out.insert(out.end(), member.mBytes.begin(), member.mBytes.end());
    }
    return out;
}

// The payload in an uncompressed container: magic, 64-bit length, the bytes.
inline std::vector<uint8_t> UncompressedContainer(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size() + 12);
    PutLittleEndian(out, kContainerMagicUncompressed, 4);
    PutLittleEndian(out, payload.size(), 8);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace bench
