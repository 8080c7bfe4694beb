// CVArchive2: hand-made layouts of every version and round trips through every container kind.
// Names across pages, the layout's edge cases, damaged archives and memory caching are in
// CVArchive2LayoutTest.cpp.
#include "CVArchive2TestSupport.h"

#include <gtest/gtest.h>

namespace cv_archive2_test {

// Checks the archive reader against two sources of bytes: a layout typed out field by field, which
// must equal the test writer's output, and larger writer payloads wrapped in six kinds of
// container. Both tests loop over versions 0 to 2, build a payload, pass it to the fixture's Open
// and query the returned archive by Symbol. The fixture keeps each opened archive until TearDown,
// so a new iteration does not disturb an earlier one. The first test pins the writer's layout for
// one small member, which the second then relies on.
TEST_F(CVArchive2Test, HandMadeLayoutsOfEveryVersionMatchTheWriterAndRead) {
    for (int version = 0; version <= 2; ++version) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> hand = HandMade(version);
        EXPECT_EQ(hand, test::WriteArchivePayload(version, {{"a.txt", Bytes("hi!")}}));
        CVArchive2& archive = Open(test::WrapUncompressed(hand));
        ASSERT_TRUE(archive.IsOpen());
        EXPECT_EQ(archive.GetVersion(), version);
        EXPECT_EQ(archive.GetPageCount(), 1);
        uint64_t size = 0;
        // Starts at 9 so that the expected 0 proves GetInfo stored an offset. The lookup in
        // capitals also needs the name hash to ignore case.
        uint64_t offset = 9;
        ASSERT_TRUE(archive.GetInfo(Symbol("A.TXT"), size, offset));
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(std::string(archive.GetName(Symbol("a.txt")).c_str()), "a.txt");
        const Ptr<DataStream> member = archive.OpenMember(Symbol("a.txt"));
        ASSERT_TRUE(member);
        EXPECT_EQ(ReadAll(member), Bytes("hi!"));
        EXPECT_FALSE(archive.HasResource(Symbol("b.txt")));
        EXPECT_FALSE(archive.OpenMember(Symbol("b.txt")));
        EXPECT_TRUE(archive.GetName(Symbol("b.txt")).empty());
    }
}

TEST_F(CVArchive2Test, EveryVersionAndContainerKindReadsEveryMemberBack) {
    // The sizes add up to 1000 + 0 + 70000 + 1 = 71001 bytes, more than the largest chunk size
    // below (65536), so even that container needs a second chunk.
    const std::vector<ArchiveMember> members = {
        {"Scene/Intro.scene", Random(1000, 1)},
        {"empty.txt", {}},
        {"Big.bin", Random(70000, 2)},
        {"x", {42}},
    };
    // A zero mChunkSize selects WrapUncompressed, and the three fields after it are then ignored;
    // otherwise all four go to Chunked.
    struct Kind {
        const char* mLabel;
        uint32_t mChunkSize; // 0: uncompressed container
        bool mbCompress;
        bool mbEncrypt;
        uint32_t mKind;
    };
    const Kind kinds[] = {
        {"CVCN", 0, false, false, 0},           {"CVCZ small chunks", 7, true, false, 0},
        {"CVCZ 4096", 4096, true, false, 0},    {"CVCE", 1000, true, true, 0},
        {"CVCz stored", 65536, true, false, 1}, {"stored, no compression", 333, false, false, 0},
    };
    for (int version = 0; version <= 2; ++version) {
        const std::vector<uint8_t> payload = test::WriteArchivePayload(version, members);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::to_string(version) + " " + kind.mLabel);
            CVArchive2& archive =
                Open(kind.mChunkSize == 0
                         ? test::WrapUncompressed(payload)
                         : Chunked(payload, kind.mChunkSize, kind.mbCompress, kind.mbEncrypt, kind.mKind));
            ASSERT_TRUE(archive.IsOpen());
            ASSERT_EQ(archive.GetEntryCount(), members.size());
            // The writer leaves version 0 entries in the given order, so for that version the
            // ascending hashes must come from the reader. Equal neighbours are allowed.
            for (uint32_t i = 1; i < archive.GetEntryCount(); ++i) {
                EXPECT_LE(archive.GetEntry(i - 1).mNameCRC, archive.GetEntry(i).mNameCRC);
            }
            for (const ArchiveMember& member : members) {
                const Symbol name(member.mName.c_str());
                EXPECT_EQ(std::string(archive.GetName(name).c_str()), member.mName);
                const Ptr<DataStream> stream = archive.OpenMember(name);
                ASSERT_TRUE(stream);
                EXPECT_EQ(stream->GetSize(), member.mBytes.size());
                // An empty member is expected as a memory stream under its own name, not as a
                // child of the archive's address. There are no bytes to compare, so the loop moves
                // on.
                if (member.mBytes.empty()) {
                    EXPECT_EQ(stream->GetResourceAddress(), MakeMemoryStreamAddress(name));
                    continue;
                }
                EXPECT_EQ(stream->GetResourceAddress(), archive.GetMemberParentAddress().MakeChild(name));
                EXPECT_EQ(ReadAll(stream), member.mBytes);
            }
            // A read that straddles container chunks inside a member, and one past its end.
            const Ptr<DataStream> big = archive.OpenMember(Symbol("big.bin"));
            std::vector<uint8_t> piece(5000);
            DataStreamOp op;
            op.mpBuffer = piece.data();
            op.mLength = 5000;
            // Big.bin has 70000 bytes, so 5000 from 66000 overruns it by 1000: the read must still
            // succeed and report 70000 - 66000 = 4000.
            op.mOffset = 66000;
            ASSERT_TRUE(big->Read(op));
            ASSERT_EQ(op.mDoneCount, 4000u);
            // Index 2 is Big.bin in the members list and must follow it if the list is reordered.
            EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + 4000, members[2].mBytes.begin() + 66000));

            ResourceNameSet names;
            ResourceSymbolSet symbols;
            ASSERT_TRUE(archive.Enumerate(&symbols, &names));
            EXPECT_EQ(names.size(), members.size());
            EXPECT_EQ(symbols.size(), members.size());
            EXPECT_EQ(names.count(String("Scene/Intro.scene")), 1u);
            // In capitals on purpose: the pattern must match "empty.txt" regardless of case, and
            // no other member.
            const String pattern("*.TXT");
            // Both sets still hold the full listing, which would spoil the counts expected of the
            // filtered one.
            names.clear();
            symbols.clear();
            ASSERT_TRUE(archive.CollectSymbols(symbols, &pattern));
            ASSERT_TRUE(archive.Enumerate(nullptr, &names, &pattern));
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(std::string(names.begin()->c_str()), "empty.txt");
            EXPECT_EQ(symbols.count(Symbol("empty.txt")), 1u);
            symbols.clear();
            ASSERT_TRUE(archive.CollectSymbols(symbols));
            EXPECT_EQ(symbols.size(), members.size());
        }
    }
}

} // namespace cv_archive2_test
