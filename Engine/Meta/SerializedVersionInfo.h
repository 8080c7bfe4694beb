// SerializedVersionInfo: the serialized layout of a class — its serialized members in order,
// their types, whether each is wrapped in a block — and the 32-bit version CRC over that list.
// Writers list each class's version CRC in the stream's class table; a reader that finds
// another CRC than the class's current one reads the object through the layout recorded then.
//
// Invariant: a class's current record is built once (through its meta-operation 21), installed
// in its description by compare-and-swap and never replaced; its mVersionCrc is a pure
// function of the class flag 0x2 and each serialized member's name, type key and block flag.
//
// The database of recorded layouts is a SerializedVersionDatabaseMap (type key -> version CRC
// -> record, RegisteredMaps.h) built on first use, guarded by one lock and destroyed at exit.
//
// Description: name and size, default object functions and a content equivalence (two records
// are equal when file name, numbers and member list are; their heap storage never is), no
// members: a stream holds nothing of a record and it adds nothing to object-state checksums.
//
// Threads: building and reading current records is lock-free. Recorded layouts found by Find
// are kept until ShutdownDatabase and are read-only once returned.
#pragma once

#include "Core/Memory/StdAllocator.h"
#include "Core/String.h"
#include "Meta/TypeName.h"

#include <cstdint>
#include <vector>

class MetaClassDescription;
class MetaStream;
struct MetaMemberDescription;

struct SerializedVersionInfo {
    // One serialized member of the layout.
    struct MemberDesc {
        String mName;
        // The member type's name as registered.
        String mTypeName;
        uint64_t mTypeSymbolCrc = 0;
        bool mbBlocked = false;
        // The type's size in memory; also the byte count a reader skips for a member of an
        // unknown type stored without a block.
        int32_t mSize = 0;
        uint32_t mReserved = 0;
    };

    // The ".vers" file the record came from; empty for a class's current record.
    String mFileName;
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
    int32_t mSize = 0;
    // Objects of the class are wrapped in a block (the class lacks flag 0x2).
    bool mbBlocked = false;
    std::vector<MemberDesc, StdAllocator<MemberDesc>> mMembers;

    // The recorded layout of the class with that key at that version, or null. Layout files
    // are found through resource locations, which do not exist yet: until they do, only
    // records registered with AddToDatabase are found. A pair that gives no layout keeps no
    // entry, so every lookup of it gives null and a layout added later is found. Any thread.
    static SerializedVersionInfo* Find(uint64_t typeSymbolCrc, uint32_t versionCrc);
    // Keeps a copy of record as the layout of its (key, CRC) pair unless one is kept already;
    // returns the kept record. Lets code that reads layouts from elsewhere, and tests, fill the
    // database. Any thread.
    static SerializedVersionInfo* AddToDatabase(const SerializedVersionInfo& record);
    // Empties the database (engine shutdown; nothing may hold a record found before).
    static void ShutdownDatabase();

    // Whether the two records hold equal contents: file name, numbers and member list entry by
    // entry.
    bool HasSameContent(const SerializedVersionInfo& other) const;

    // The layout file name "<type>(<CRC in base 36>).vers" of the class with that key: form 0
    // with the normalised type name, form 1 with the name as registered; "class " removed and
    // ':' turned into '_'. Empty when no class is registered under the key.
    static String GetFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, int32_t form);
    // The same from a type name.
    static String MakeFileName(const char* typeName, uint32_t versionCrc);

    // Writes the record's layout file. Needs the tool location, which does not exist yet:
    // returns false for now.
    static bool Save(const SerializedVersionInfo* record);

    // The section-1 content of a layout file (current form, names by key), written to / read
    // from a MetaStream positioned in its default section. Read gives false for a malformed
    // record (then the record's fields are unspecified but destroyable).
    bool WriteLayout(MetaStream& stream) const;
    bool ReadLayout(MetaStream& stream);

    // Frees an installed record; the class registry calls it when it shuts down.
    static void Release(void* record);
};

ENGINE_TYPE_NAME(SerializedVersionInfo);

template <typename T>
struct MetaClassFiller;
template <typename T>
class MetaClassBuilder;

template <>
struct MetaClassFiller<SerializedVersionInfo> {
    static void Fill(MetaClassBuilder<SerializedVersionInfo>& meta);
};

namespace Meta {
// Meta-operation 21's default: fills the SerializedVersionInfo that userData points at from
// the class's members. 2 (skipped) when the class or the member carries flag 0x1, else 1.
int32_t DefaultGetVersionInfo(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData);
} // namespace Meta
