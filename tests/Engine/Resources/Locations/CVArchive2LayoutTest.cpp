// CVArchive2: names across pages, enumeration, the layout's edge cases, the rejection of damaged
// archives, and memory caching.
#include "CVArchive2TestSupport.h"

#include <gtest/gtest.h>

namespace cv_archive2_test {

// The name lengths force the page count whatever order the writer uses. The 40 short names take
// 120930 bytes with terminators and the long one 65536, together 186466, which needs at least
// three pages of 65536 bytes. All three format versions must give back the same names, both by
// look-up and by enumeration.
TEST_F(CVArchive2Test, NamesSpanSeveralPagesAndAreFoundAtTheirRecordedPlace) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 40; ++i) {
        members.push_back({"n" + std::to_string(i) + std::string(3000 + i, 'x'), {static_cast<uint8_t>(i)}});
    }
    // One name that fills a page with its terminator exactly.
    members.push_back({std::string(65535, 'L'), {1, 2}});
    for (int version = 0; version <= 2; ++version) {
        SCOPED_TRACE(version);
        CVArchive2& archive = Open(test::WrapUncompressed(test::WriteArchivePayload(version, members)));
        ASSERT_TRUE(archive.IsOpen());
        EXPECT_GE(archive.GetPageCount(), 3);
        bool startsNewPage = false;
        for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
            const CVArchive2::ResourceEntry& entry = archive.GetEntry(i);
            // A name at offset 0 of a later page shows that the data really crosses a page
            // boundary; without it the look-ups below would not prove much about paging.
            startsNewPage |= entry.mNamePageIndex > 0 && entry.mNamePageOffset == 0;
        }
        EXPECT_TRUE(startsNewPage);
        for (const ArchiveMember& member : members) {
            // The whole text is compared, so a name read from the wrong page or cut at a page end
            // fails here.
            EXPECT_EQ(std::string(archive.GetName(Symbol(member.mName.c_str())).c_str()), member.mName);
        }
        ResourceNameSet names;
        ASSERT_TRUE(archive.Enumerate(nullptr, &names));
        EXPECT_EQ(names.size(), members.size());
        // The last member is the 65535-character name, the longest that still leaves room for its
        // terminator.
        EXPECT_EQ(names.count(String(members.back().mName.c_str())), 1u);
    }
}

TEST_F(CVArchive2Test, EdgeCasesOfTheLayout) {
    // No members: opens, finds nothing, enumerates nothing.
    CVArchive2& empty = Open(test::WrapUncompressed(test::WriteArchivePayload(2, {})));
    ASSERT_TRUE(empty.IsOpen());
    EXPECT_FALSE(empty.HasResource(Symbol("a")));
    ResourceNameSet names;
    EXPECT_TRUE(empty.Enumerate(nullptr, &names));
    EXPECT_TRUE(names.empty());

    // A name table of size 0 runs to the end, so its pages count the data area too.
    std::vector<uint8_t> payload = test::WriteArchivePayload(2, {});
    // With 70000 bytes behind an empty table the pages cover 65536 bytes and a remainder, hence
    // the 2 expected below.
    payload.resize(payload.size() + 70000, 7);
    CVArchive2& open = Open(test::WrapUncompressed(payload));
    ASSERT_TRUE(open.IsOpen());
    EXPECT_EQ(open.GetPageCount(), 2);

    // Names differing only in case share a hash; a look-up returns one of them.
    CVArchive2& cased = Open(
        test::WrapUncompressed(test::WriteArchivePayload(1, {{"ReadMe.txt", {1}}, {"readme.TXT", {2}}})));
    ASSERT_TRUE(cased.IsOpen());
    const std::string found = cased.GetName(Symbol("README.TXT")).c_str();
    EXPECT_TRUE(found == "ReadMe.txt" || found == "readme.TXT") << found;

    // A name that is not terminated inside its page reads as empty; the member still opens.
    std::vector<uint8_t> unterminated;
    // The payload is built by hand because the name must lack its terminator. The name table size
    // is 3, exactly the letters "abc", and the count is 1.
    PutU32(unterminated, CVArchive2::kMagicVersion2);
    PutU32(unterminated, 3);
    PutU32(unterminated, 1);
    PutU64(unterminated, Symbol("abc").GetCRC());
    // After the hash come offset 0, size 0, a zero word, and the page and page offset as two
    // 16-bit zeros. The entry thus ends at 12 + 28 = 40, where the names start.
    PutU64(unterminated, 0);
    PutU32(unterminated, 0);
    PutU32(unterminated, 0);
    PutU32(unterminated, 0);
    unterminated.insert(unterminated.end(), {'a', 'b', 'c'});
    CVArchive2& cut = Open(test::WrapUncompressed(unterminated));
    ASSERT_TRUE(cut.IsOpen());
    EXPECT_TRUE(cut.GetName(Symbol("abc")).empty());
    ASSERT_TRUE(cut.OpenMember(Symbol("abc")));
    // A member of size 0 gives a stream of length 0, not a null one.
    EXPECT_EQ(cut.OpenMember(Symbol("abc"))->GetSize(), 0u);
}

// Damaged archives: each stays closed, and every look-up on it finds nothing.
TEST_F(CVArchive2Test, DamagedArchivesStayClosed) {
    // This payload is 49 bytes long: 40 of header and entry, 6 for "a.txt" with its terminator,
    // and 3 of data. The patched values below are chosen against these sizes.
    const std::vector<uint8_t> good = test::WriteArchivePayload(2, {{"a.txt", Bytes("hi!")}});
    const std::vector<uint8_t> good0 = test::WriteArchivePayload(0, {{"a.txt", Bytes("hi!")}});
    // Takes the bytes by value, so every case starts from an undamaged copy. The value is written
    // low byte first, and at + 3 must lie inside the payload.
    auto patch32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
        }
        return bytes;
    };
    // Writes the low half first and the high half four bytes later, which keeps the 64-bit value
    // little-endian.
    auto patch64 = [&](std::vector<uint8_t> bytes, size_t at, uint64_t value) {
        return patch32(patch32(std::move(bytes), at, static_cast<uint32_t>(value)), at + 4,
                       static_cast<uint32_t>(value >> 32));
    };
    auto truncated = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Version 2 offsets: 4 name-table size, 8 count, 12 entry (20 offset, 28 size, 36 page,
    // 38 page offset), 40 names, 46 data. Version 0: 16 entry (24 offset, 32 name offset,
    // 36 size), 44 names.
    struct Case {
        // mLabel names the case in failure output. With mbWrap false the payload is used as the
        // file itself, without a container around it.
        const char* mLabel;
        std::vector<uint8_t> mPayload;
        bool mbWrap;
    };
    // Most cases miss a limit narrowly. The data area holds 3 bytes, so size 4 at offset 0 and
    // offset 1 with size 3 both end one byte late. Offset 2^64 - 2 plus size 3 wraps to 1, which
    // would pass a check on the plain sum. Five entries would need 12 + 5 * 28 = 152 bytes. The
    // value 6 << 16 keeps page 0 and sets page offset 6, the first position after the 6-byte name
    // table.
    const Case cases[] = {
        {"unknown magic", patch32(good, 0, 0x43564135), true},
        {"version 1 field 16", patch32(test::WriteArchivePayload(1, {}), 4, 16), true},
        {"name table above the limit", patch32(good, 4, 0x10000001), true},
        {"count above the limit", patch32(good, 8, 0x100000), true},
        {"entries past the end", patch32(good, 8, 5), true},
        {"member past the data area", patch32(good, 28, 4), true},
        {"member offset past the data area", patch64(good, 20, 1), true},
        {"offset that wraps", patch64(good, 20, ~0ull - 1), true},
        {"name table past the end", patch32(good, 4, 100), true},
        {"name page past the pages", patch32(good, 36, 1), true},
        {"name offset past a short last page", patch32(good, 36, 6u << 16), true},
        {"version 0 name longer than a page", patch32(good0, 44, 65536), true},
        {"version 0 name bytes missing", patch32(good0, 44, 6), true},
        {"version 0 name offset past the table", patch32(good0, 32, 7), true},
        {"truncated header", truncated(good, 10), true},
        {"not a container", good, false},
        {"empty file", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        CVArchive2& archive = Open(c.mbWrap ? test::WrapUncompressed(c.mPayload) : c.mPayload);
        EXPECT_FALSE(archive.IsOpen());
        EXPECT_FALSE(archive.HasResource(Symbol("a.txt")));
        EXPECT_FALSE(archive.OpenMember(Symbol("a.txt")));
        EXPECT_TRUE(archive.GetName(Symbol("a.txt")).empty());
        ResourceSymbolSet symbols;
        EXPECT_FALSE(archive.CollectSymbols(symbols));
        // The same set goes through both calls, so the emptiness check that follows covers them
        // together.
        EXPECT_FALSE(archive.Enumerate(&symbols, nullptr));
        EXPECT_TRUE(symbols.empty());
        EXPECT_FALSE(archive.StartCaching(0));
    }
}

TEST_F(CVArchive2Test, MemoryCachingKeepsMembersReadable) {
    const std::vector<ArchiveMember> members = {{"m.bin", Random(20000, 3)}};
    // The member is larger than the 4096 given to Chunked, so reading it back is not a matter of
    // one small block.
    CVArchive2& archive = Open(Chunked(test::WriteArchivePayload(2, members), 4096, true, false, 0));
    ASSERT_TRUE(archive.StartCaching(0));
    // Mode 0 leaves no work pending once StartCaching returns, so there is nothing to wait for
    // before reading.
    EXPECT_FALSE(archive.IsCachingInProgress());
    EXPECT_FALSE(archive.MakeCachingSynchronous()); // only disk caching in the background changes
    EXPECT_EQ(ReadAll(archive.OpenMember(Symbol("m.bin"))), members[0].mBytes);
    archive.StopCaching();
    // Reading again after the stop shows that the member does not depend on the cache still being
    // there.
    EXPECT_EQ(ReadAll(archive.OpenMember(Symbol("m.bin"))), members[0].mBytes);
}

} // namespace cv_archive2_test
