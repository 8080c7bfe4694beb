// CVArchive2: one read-only archive file. The file is a chunked container whose payload holds
// a header, a table of members sorted by the hash of their names, a table of the members'
// names and the members' bytes. Members are found by name hash alone (a binary search over
// the entries); their names are kept on 64 KiB pages of which one is cached.
//
// Payload layout (little-endian), after the container is decoded:
//
//   magic       "CVA2" (version 0), "CVA3" (1), "CVA4" (2), stored as a uint32
//   u32         versions 0 and 1 only: at most 15, not used
//   u32         name-table size, at most 0x10000000
//   u32         member count, at most 0xFFFFF
//   entries     28 bytes each:
//                 version 0:    u64 hash, u64 offset, u32 name offset, u32 size, u32 unused
//                 versions 1-2: u64 hash, u64 offset, u32 size, u32 unused, u16 page, u16 offset
//   name table  versions 1-2: 64 KiB pages of zero-terminated names
//               version 0: u32-length-prefixed names at the entries' name offsets; repacked
//               into the paged form in memory when the archive opens
//   data area   to the end: member bytes at the entries' offsets
//
// Invariants of an open archive (both streams set): the header, the entries and the name
// table lie inside the container; every entry's bytes lie inside the data area and its name
// page is one of the name stream's pages; the entries are sorted by unsigned hash. Anything
// else is rejected when the archive opens and the archive stays closed, so lookups find
// nothing. A name is never read past the page that holds it.
//
// Threads: an archive belongs to the main thread; the page cache is not guarded. Member
// streams may be read on any thread.
#pragma once

#include "Core/Memory/GrowableArray.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>
#include <memory>

class CVArchive2 {
public:
    // Magics as stored integers.
    static constexpr uint32_t kMagicVersion0 = 0x43564132; // "CVA2"
    static constexpr uint32_t kMagicVersion1 = 0x43564133; // "CVA3"
    static constexpr uint32_t kMagicVersion2 = 0x43564134; // "CVA4"
    static constexpr uint32_t kMaxHeaderField = 15;
    static constexpr uint32_t kMaxNameTableSize = 0x10000000;
    static constexpr uint32_t kMaxMemberCount = 0xFFFFF;
    static constexpr uint32_t kEntrySize = 28;
    static constexpr uint32_t kPageSize = 0x10000;

    // One member in memory.
    struct ResourceEntry {
        uint64_t mNameCRC = 0;
        uint64_t mOffset = 0;
        uint32_t mSize = 0;
        uint16_t mNamePageIndex = 0;
        uint16_t mNamePageOffset = 0;
    };

    // An archive over the archive file stream, whose address names the file. When the
    // location that holds the file (the root location of the stream's address) is registered, the
    // archive stays closed until first use and reopens the file there then; otherwise it is
    // read at once from stream. Never null unless memory runs out.
    static std::unique_ptr<CVArchive2> Create(const Ptr<DataStream>& stream);

    ~CVArchive2();
    CVArchive2(const CVArchive2&) = delete;
    CVArchive2& operator=(const CVArchive2&) = delete;

    // Reads the archive unless it is open; stream may be null (the file is then reopened
    // through its holding location). Every lookup calls it first. True when open afterwards.
    bool EnsureOpen(const Ptr<DataStream>& stream = Ptr<DataStream>());
    bool IsOpen() const { return mpDataStream && mpNameStream; }
    // When the file can be reopened later (its holding location is registered), drops both
    // streams and the entries; otherwise keeps the archive open.
    void Close();

    // The entry of the member with that name hash, or null. With several equal hashes any
    // one of them. The pointer lives until the archive closes.
    const ResourceEntry* Find(const Symbol& name);
    bool HasResource(const Symbol& name) { return Find(name) != nullptr; }
    // Size and offset (from the data area's start) of a member; false when absent.
    bool GetInfo(const Symbol& name, uint64_t& size, uint64_t& offset);
    // The member's name text; empty when absent or when its page cannot be read or the name
    // is not terminated inside its page.
    String GetName(const Symbol& name);
    // A read-only stream over the member's bytes named by the member's address (an empty
    // stream named by the memory scheme for a member of 0 bytes); null when absent.
    Ptr<DataStream> OpenMember(const Symbol& name);
    // Without a pattern, adds every member's name hash; with one, enumerates matching names.
    bool CollectSymbols(ResourceSymbolSet& symbols, const String* pattern = nullptr);
    // Adds the hash and/or the text of every member whose name matches pattern (wildcard,
    // whole name; null matches all). Reads the name pages front to back, the next page
    // loading while the current one is scanned. False when the archive cannot be opened.
    bool Enumerate(ResourceSymbolSet* symbols, ResourceNameSet* names, const String* pattern = nullptr);

    // Source caching of the container behind the archive: mode 0 keeps the file in memory,
    // 1 and 2 hand it to the disk cache. False (nothing done) when the archive cannot be
    // opened or its data stream is not a container.
    bool StartCaching(int32_t mode);
    void StopCaching();
    bool IsCachingInProgress();
    bool MakeCachingSynchronous();

    // The address of the archive file, and the address of which every member's is a child.
    const ResourceAddress& GetArchiveAddress() const { return mArchiveAddress; }
    const ResourceAddress& GetMemberParentAddress() const { return mMemberParentAddress; }
    // -1 until read; 0, 1 or 2 after.
    int32_t GetVersion() const { return miVersion; }
    int32_t GetPageCount() const { return miPageCount; }
    uint32_t GetEntryCount() const { return static_cast<uint32_t>(mEntries.size()); }
    const ResourceEntry& GetEntry(uint32_t index) const { return mEntries[index]; }

private:
    explicit CVArchive2(const ResourceAddress& archiveAddress);

    // The location that holds the archive file (the root location of its address), or null
    // when it is not registered (any more).
    Ptr<ResourceConcreteLocation> FindHoldingLocation() const;
    // Reads and validates everything from the container over source; on any failure the
    // archive is left closed and empty.
    bool Load(const Ptr<DataStream>& source);
    // Repacks the length-prefixed names of a version-0 table into pages; nameOffsets are the
    // entries' name offsets in entry order. False for a name that is missing, too long or
    // would make the repacked table too large.
    bool RepackNames(const Ptr<DataStream>& nameTable, uint64_t nameTableSize,
                     const GrowableArray<uint32_t>& nameOffsets);
    // The name at (page offset) in a page of validBytes bytes; empty when not terminated.
    static String NameInPage(const uint8_t* page, uint32_t validBytes, uint16_t offset);
    void Clear();

    const ResourceAddress mArchiveAddress;
    const ResourceAddress mMemberParentAddress;
    // The container over the whole file (kept for its caching controls), the data area and
    // the paged name table; all null while closed.
    Ptr<DataStream> mpContainer;
    Ptr<DataStream> mpDataStream;
    Ptr<DataStream> mpNameStream;
    GrowableArray<ResourceEntry> mEntries;
    // One name page, allocated on first use and kept for the archive's lifetime.
    std::unique_ptr<uint8_t[]> mpPageBuffer;
    // Bytes of mpPageBuffer read from the cached page (the last page may be short).
    uint32_t mPageValidBytes = 0;
    int32_t miVersion = -1;
    int32_t miCachedPage = -1;
    int32_t miPageCount = 0;
};
