// Helpers of the tests that replay the older-layout fuzz targets' corpora and write their seed
// files: layout (".vers") files of records made here, class-table edits of written files, the
// layouts that chain two classes wide and deep, an input's layouts loaded for a read of its
// object, and writing a seed file into a corpus folder.
#pragma once

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Stream/OlderLayoutFuzz.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace older_layout_fuzz_test {

using MetaSerializeTestSupport::ByteVector;

// A recorded member of a layout; the type name is the registered one when the key is known.
inline SerializedVersionInfo::MemberDesc Stored(const char* name, uint64_t typeKey, bool blocked,
                                                int32_t size) {
    SerializedVersionInfo::MemberDesc member;
    member.mName = name;
    member.mTypeSymbolCrc = typeKey;
    member.mbBlocked = blocked;
    member.mSize = size;
    if (MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(typeKey)) {
        member.mTypeName = MetaClassDescription::GetTypeNameString(type);
    }
    return member;
}

inline uint64_t KeyOf(MetaClassDescription* type) {
    return type->mHash;
}

// The layout file of type at version with the given members (the current form, written by
// the engine's layout writer).
inline ByteVector LayoutFile(MetaClassDescription* type, uint32_t version,
                             const std::vector<SerializedVersionInfo::MemberDesc>& members) {
    SerializedVersionInfo record;
    record.mTypeSymbolCrc = KeyOf(type);
    record.mVersionCrc = version;
    record.mSize = static_cast<int32_t>(type->mClassSize);
    record.mbBlocked = true;
    for (const SerializedVersionInfo::MemberDesc& member : members) {
        EXPECT_TRUE(record.mMembers.push_back(member));
    }
    return metastream_test::WriteFile([&record](MetaStream& meta) { EXPECT_TRUE(record.WriteLayout(meta)); });
}

// The layout file of type's current members recorded at another version.
inline ByteVector CurrentMembersAt(MetaClassDescription* type, uint32_t version) {
    const SerializedVersionInfo* current = MetaClassDescription::GetSerializedVersionInfo(type);
    return LayoutFile(
        type, version,
        std::vector<SerializedVersionInfo::MemberDesc>(current->mMembers.begin(), current->mMembers.end()));
}

// width members that the class no longer has, each of class next and stored without a block:
// skipping one reads a whole object of next.
inline std::vector<SerializedVersionInfo::MemberDesc> GoneMembersOf(MetaClassDescription* next, int width) {
    std::vector<SerializedVersionInfo::MemberDesc> members;
    for (int index = 0; index < width; ++index) {
        members.push_back(Stored(("mGone" + std::to_string(index)).c_str(), KeyOf(next), false, 0));
    }
    return members;
}

// Sets the version recorded for key in the class table of a version-6 file; false when the
// file lists no such class.
inline bool SetTableVersion(ByteVector& file, uint64_t key, uint32_t version) {
    if (file.size() < 20) {
        return false;
    }
    uint32_t count = 0;
    std::memcpy(&count, file.data() + 16, 4);
    for (uint32_t index = 0; index < count && 20 + 12 * (index + 1) <= file.size(); ++index) {
        uint64_t entryKey = 0;
        std::memcpy(&entryKey, file.data() + 20 + 12 * index, 8);
        if (entryKey == key) {
            std::memcpy(file.data() + 20 + 12 * index + 8, &version, 4);
            return true;
        }
    }
    return false;
}

// Adds a class entry to the class table of a version-6 file.
inline void AddTableEntry(ByteVector& file, uint64_t key, uint32_t version) {
    ASSERT_GE(file.size(), 20u);
    uint32_t count = 0;
    std::memcpy(&count, file.data() + 16, 4);
    ByteVector entry;
    MetaSerializeTestSupport::PutU64(entry, key);
    MetaSerializeTestSupport::PutU32(entry, version);
    file.insert(file.begin() + 20 + 12 * static_cast<std::ptrdiff_t>(count), entry.begin(), entry.end());
    ++count;
    std::memcpy(file.data() + 16, &count, 4);
}

// Fills the layout database from the layout files of a fuzz input (after emptying it) and gives
// the input's object file as a stream of its own, to be read through those layouts.
inline Ptr<DataStream> LoadInput(const ByteVector& input) {
    const older_layout_fuzz::Input parts = older_layout_fuzz::Split(input.data(), input.size());
    older_layout_fuzz::LoadLayouts(parts);
    return serialized_object_fuzz::StreamOf(parts.mObject.mpData, parts.mObject.mSize);
}

// Writes bytes as the corpus file target/name.
inline void WriteCorpusFile(const char* target, const char* name, const ByteVector& bytes) {
    const std::string path = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/" + target + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

} // namespace older_layout_fuzz_test
