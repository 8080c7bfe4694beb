// The writer of the resource files the tests make by hand, field by field (never through the
// engine's writers): little-endian bytes with blocks whose lengths are filled in when they close,
// the blocked member forms the stored files use, and the whole uncompressed version-6 file
// around two sections (magic "6VSM", the three section sizes, the version table of the classes
// the file's default member walk meets, each with the layout CRC a test works out by hand).
// Shared by the dialog-tree and legacy-dialog file tests and the engine-program tests that put
// such files in a game folder.
#pragma once

#include "Meta/Reflection/MetaClassDescription.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace hand_made_stream {

struct StreamBytes {
    std::vector<uint8_t> mData;

    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            mData.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Bool(bool value) { mData.push_back(value ? '1' : '0'); }
    void Float(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    // A String's stream form: its length, then its bytes.
    void Text(const char* text) {
        U32(static_cast<uint32_t>(std::strlen(text)));
        mData.insert(mData.end(), text, text + std::strlen(text));
    }
    // A block: Begin writes a placeholder length, End fills in the length counting its own four
    // bytes.
    size_t Begin() {
        const size_t at = mData.size();
        U32(0);
        return at;
    }
    void End(size_t at) {
        const uint32_t length = static_cast<uint32_t>(mData.size() - at);
        std::memcpy(mData.data() + at, &length, 4);
    }
    void Patch(size_t at, uint32_t value) { std::memcpy(mData.data() + at, &value, 4); }

    // Blocked members: a String, an int, a Symbol (a handle's name), a list of ints.
    void StringBlock(const char* text) {
        const size_t block = Begin();
        Text(text);
        End(block);
    }
    void IntBlock(uint32_t value) {
        const size_t block = Begin();
        U32(value);
        End(block);
    }
    void HandleBlock(uint64_t name) {
        const size_t block = Begin();
        U64(name);
        End(block);
    }
    void ListBlock(const std::vector<int32_t>& ids) {
        const size_t block = Begin();
        U32(static_cast<uint32_t>(ids.size()));
        for (int32_t id : ids) {
            U32(static_cast<uint32_t>(id));
        }
        End(block);
    }
};

// One entry of the version table: a class with its stored layout's CRC.
struct ClassLayout {
    const char* mWhat;
    MetaClassDescription* mpType;
    uint32_t mCrc;
};

// The whole file: header, version table (in the order given), section 1, section 2, no
// section 3.
inline std::vector<uint8_t> StreamFile(const std::vector<ClassLayout>& classes, const StreamBytes& section1,
                                       const StreamBytes& section2) {
    StreamBytes file;
    file.mData = {0x36, 0x56, 0x53, 0x4d}; // "6VSM"
    file.U32(static_cast<uint32_t>(section1.mData.size()));
    file.U32(static_cast<uint32_t>(section2.mData.size()));
    file.U32(0);
    file.U32(static_cast<uint32_t>(classes.size()));
    for (const ClassLayout& layout : classes) {
        file.U64(layout.mpType->mHash);
        file.U32(layout.mCrc);
    }
    file.mData.insert(file.mData.end(), section1.mData.begin(), section1.mData.end());
    file.mData.insert(file.mData.end(), section2.mData.begin(), section2.mData.end());
    return file.mData;
}

} // namespace hand_made_stream
