// A small archive writer for the archive tests and the fuzz corpus: builds the decoded
// payload of an archive of any version from a list of members, and wraps a payload in an
// uncompressed container. Independent of the reader: the layout is written field by field.
#pragma once

#include "Core/Symbol.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct ArchiveMember {
    std::string mName;
    std::vector<uint8_t> mBytes;
};

inline void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        out.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
}

inline void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int b = 0; b < 8; ++b) {
        out.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
}

// The payload of an archive of version 0, 1 or 2. Versions 1 and 2 sort the entries by hash
// and pack the names into 64 KiB pages in that order; version 0 keeps the given order and
// writes length-prefixed names. Member bytes follow in the given order.
inline std::vector<uint8_t> WriteArchivePayload(int version, std::vector<ArchiveMember> members) {
    constexpr uint32_t kPage = 0x10000;
    if (version != 0) {
        std::stable_sort(members.begin(), members.end(), [](const ArchiveMember& a, const ArchiveMember& b) {
            return Symbol(a.mName.c_str()).GetCRC() < Symbol(b.mName.c_str()).GetCRC();
        });
    }
    std::vector<uint8_t> names;
    std::vector<uint32_t> nameOffsets;
    std::vector<uint32_t> pages;
    std::vector<uint32_t> pageOffsets;
    for (const ArchiveMember& member : members) {
        if (version == 0) {
            nameOffsets.push_back(static_cast<uint32_t>(names.size()));
            PutU32(names, static_cast<uint32_t>(member.mName.size()));
            names.insert(names.end(), member.mName.begin(), member.mName.end());
            continue;
        }
        uint32_t inPage = static_cast<uint32_t>(names.size() % kPage);
        if (inPage + member.mName.size() + 1 > kPage) {
            names.resize(names.size() + (kPage - inPage), 0);
            inPage = 0;
        }
        pages.push_back(static_cast<uint32_t>(names.size() / kPage));
        pageOffsets.push_back(inPage);
        names.insert(names.end(), member.mName.begin(), member.mName.end());
        names.push_back(0);
    }
    std::vector<uint8_t> out;
    PutU32(out, 0x43564132u + static_cast<uint32_t>(version));
    if (version != 2) {
        PutU32(out, 15);
    }
    PutU32(out, static_cast<uint32_t>(names.size()));
    PutU32(out, static_cast<uint32_t>(members.size()));
    uint64_t offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        PutU64(out, Symbol(members[i].mName.c_str()).GetCRC());
        PutU64(out, offset);
        if (version == 0) {
            PutU32(out, nameOffsets[i]);
            PutU32(out, static_cast<uint32_t>(members[i].mBytes.size()));
            PutU32(out, 0);
        } else {
            PutU32(out, static_cast<uint32_t>(members[i].mBytes.size()));
            PutU32(out, 0);
            PutU16(out, pages[i]);
            PutU16(out, pageOffsets[i]);
        }
        offset += members[i].mBytes.size();
    }
    out.insert(out.end(), names.begin(), names.end());
    for (const ArchiveMember& member : members) {
        out.insert(out.end(), member.mBytes.begin(), member.mBytes.end());
    }
    return out;
}

// An uncompressed ("CVCN") container around payload.
inline std::vector<uint8_t> WrapUncompressed(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    PutU32(out, 0x4356434Eu);
    PutU64(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace test
