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
// A layout not yet in it is read from its layout file, "<type>(<CRC in base 36>).vers", found
// in whichever mounted resource location holds it; tools write the files of current layouts
// into the location "<Tool>/Meta/" (Save).
//
// The member list is a counted array (count, capacity, storage). It grows by max(4, capacity)
// elements at a time; a copy takes storage of the source's capacity, and an assignment keeps
// the target's storage unless it is smaller than the source's capacity, so a record copied in
// and out of the database keeps the capacity it was built with.
//
// Description: name and size, default object functions and a content equivalence (two records
// are equal when file name, numbers and member list are; their heap storage never is), no
// members: a stream holds nothing of a record and it adds nothing to object-state checksums.
//
// Threads: building and reading current records is lock-free. Recorded layouts found by Find
// are kept until ShutdownDatabase and are read-only once returned. Find reads a layout file
// without holding the database lock (searching the locations takes the location registry's
// lock, under which a location may itself load resources and look layouts up); two threads
// may read the same file, and the first record kept is the one every lookup returns.
#pragma once

#include "Core/String.h"
#include "Meta/Reflection/TypeName.h"

#include <cstddef>
#include <cstdint>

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

    // The members of a layout: a counted array whose storage comes from the engine heap.
    // Every allocation is checked: an append that cannot have storage appends nothing and says
    // so, and a copy that cannot have storage throws std::bad_alloc (the maps that hold
    // records undo a copy that throws).
    class MemberList {
    public:
        MemberList() noexcept = default;
        // The source's members in storage of the source's capacity.
        MemberList(const MemberList& other);
        // Destroys the members (the storage stays), replaces the storage only when it is
        // smaller than the source's capacity, then copies the source's members: the capacity
        // becomes the larger of the two.
        MemberList& operator=(const MemberList& other);
        MemberList(MemberList&& other) noexcept;
        MemberList& operator=(MemberList&& other) noexcept;
        ~MemberList();

        // Appends a member; a full list first grows by max(4, capacity). False, with nothing
        // appended, when the storage cannot be had or the list holds the most it can.
        bool push_back(const MemberDesc& member);
        bool push_back(MemberDesc&& member);
        // Destroys every member; the storage stays.
        void clear() noexcept;

        size_t size() const noexcept { return static_cast<size_t>(mCount); }
        size_t capacity() const noexcept { return static_cast<size_t>(mCapacity); }
        bool empty() const noexcept { return mCount == 0; }
        MemberDesc* begin() noexcept { return mpStorage; }
        MemberDesc* end() noexcept { return mpStorage + mCount; }
        const MemberDesc* begin() const noexcept { return mpStorage; }
        const MemberDesc* end() const noexcept { return mpStorage + mCount; }
        MemberDesc& operator[](size_t index) noexcept { return mpStorage[index]; }
        const MemberDesc& operator[](size_t index) const noexcept { return mpStorage[index]; }

    private:
        // Moves the members into new storage of capacity elements; false when it cannot be
        // had (nothing changed).
        bool Grow(int32_t capacity) noexcept;
        // Destroys the members and frees the storage.
        void Release() noexcept;

        int32_t mCount = 0;
        int32_t mCapacity = 0;
        MemberDesc* mpStorage = nullptr;
    };

    // The ".vers" file the record came from; empty for a class's current record.
    String mFileName;
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
    int32_t mSize = 0;
    // Objects of the class are wrapped in a block (the class lacks flag 0x2).
    bool mbBlocked = false;
    MemberList mMembers;

    // The name of the location that Save writes layout files into.
    static constexpr const char* kToolLocationName = "<Tool>/Meta/";

    // The recorded layout of the class with that key at that version, or null. A layout not
    // in the database yet is read from its layout file: the form-0 name when a mounted
    // location holds it, else the form-1 name; the record read is kept with mFileName set. A
    // missing, unreadable or malformed file gives null. A pair that gives no layout keeps no
    // entry, so every lookup of it gives null and a layout added (or a file mounted) later is
    // found. Any thread.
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

    // Writes the record's layout file (form-0 name, current form, names by key, uncompressed)
    // into the location registered as kToolLocationName and makes it read-only there. A file
    // of that name already in that location, or in any mounted one, is left as it is. True
    // when the file is there afterwards; false without a record, a registered class of its
    // key, or the tool location, and when the write failed (no partial file is left). Main
    // thread (locations are created and destroyed there).
    static bool Save(const SerializedVersionInfo* record);

    // The section-1 content of a layout file (current form, names by key), written to / read
    // from a MetaStream positioned in its default section. Read takes both forms; it gives
    // false for a malformed record (then the record's fields are unspecified but destroyable).
    // The member list grows as members are read, never by the count the record claims.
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
