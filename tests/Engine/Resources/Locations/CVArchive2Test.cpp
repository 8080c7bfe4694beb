// CVArchive2: hand-made layouts of every version, round trips through every container kind,
// names across pages, enumeration, and the rejection of damaged archives.

#include "Resources/Locations/CVArchive2.h"

#include "CVArchive2TestWriter.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace cv_archive2_test {

constexpr uint8_t kKey[] = {'a', 'r', 'c', 'h', 'i', 'v', 'e', 's'};

using test::ArchiveMember;
using test::PutU16;
using test::PutU32;
using test::PutU64;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(random() % 7); // compressible, not trivially
    }
    return out;
}

class CVArchive2Test : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kKey, sizeof(kKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        mArchives.clear();
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    // An archive read at once from a buffer stream over file (kept alive by the fixture).
    CVArchive2& Open(std::vector<uint8_t> file) {
        mFiles.push_back(std::make_unique<std::vector<uint8_t>>(std::move(file)));
        std::vector<uint8_t>& bytes = *mFiles.back();
        Ptr<DataStream> stream = bytes.empty()
                                     ? CreateNullStream(Symbol("archive"))
                                     : CreateBufferStream(Symbol("archive"), bytes.data(), bytes.size());
        mArchives.push_back(CVArchive2::Create(stream));
        return *mArchives.back();
    }

    static std::vector<uint8_t> Chunked(const std::vector<uint8_t>& payload, uint32_t chunkSize,
                                        bool compress, bool encrypt, uint32_t kind) {
        DataStreamContainerParams params;
        params.mpSrcStream = CreateMemoryStream(Symbol("payload"), nullptr);
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(payload.data());
        op.mLength = static_cast<uint32_t>(payload.size());
        EXPECT_TRUE(params.mpSrcStream->Write(op));
        params.mpDstStream = CreateMemoryStream(Symbol("container"), nullptr);
        params.mChunkSize = chunkSize;
        params.mbCompress = compress;
        params.mbEncrypt = encrypt;
        params.mCompressionKind = kind;
        const uint64_t length = DataStream_Container::Create(params);
        EXPECT_NE(length, 0u);
        return ReadAll(params.mpDstStream);
    }

    static std::vector<uint8_t> ReadAll(const Ptr<DataStream>& stream) {
        std::vector<uint8_t> bytes(stream->GetSize());
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Read(op));
        EXPECT_EQ(op.mDoneCount, bytes.size());
        return bytes;
    }

    std::vector<std::unique_ptr<std::vector<uint8_t>>> mFiles;
    std::vector<std::unique_ptr<CVArchive2>> mArchives;
};

// One member "a.txt" holding "hi!", laid out field by field for each version.
std::vector<uint8_t> HandMade(int version) {
    const uint64_t hash = Symbol("a.txt").GetCRC();
    std::vector<uint8_t> out;
    // The magic's characters in file order.
    out.push_back(static_cast<uint8_t>('2' + version));
    out.insert(out.end(), {'A', 'V', 'C'});
    if (version != 2) {
        PutU32(out, 15);
    }
    PutU32(out, version == 0 ? 9 : 6); // name table
    PutU32(out, 1);                    // count
    PutU64(out, hash);
    PutU64(out, 0); // offset in the data area
    if (version == 0) {
        PutU32(out, 0); // name offset
        PutU32(out, 3); // size
        PutU32(out, 0);
        PutU32(out, 5);
        out.insert(out.end(), {'a', '.', 't', 'x', 't'});
    } else {
        PutU32(out, 3); // size
        PutU32(out, 0);
        PutU16(out, 0); // page
        PutU16(out, 0); // offset in page
        out.insert(out.end(), {'a', '.', 't', 'x', 't', 0});
    }
    out.insert(out.end(), {'h', 'i', '!'});
    return out;
}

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
    const std::vector<ArchiveMember> members = {
        {"Scene/Intro.scene", Random(1000, 1)},
        {"empty.txt", {}},
        {"Big.bin", Random(70000, 2)},
        {"x", {42}},
    };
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
            for (uint32_t i = 1; i < archive.GetEntryCount(); ++i) {
                EXPECT_LE(archive.GetEntry(i - 1).mNameCRC, archive.GetEntry(i).mNameCRC);
            }
            for (const ArchiveMember& member : members) {
                const Symbol name(member.mName.c_str());
                EXPECT_EQ(std::string(archive.GetName(name).c_str()), member.mName);
                const Ptr<DataStream> stream = archive.OpenMember(name);
                ASSERT_TRUE(stream);
                EXPECT_EQ(stream->GetSize(), member.mBytes.size());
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
            op.mOffset = 66000;
            ASSERT_TRUE(big->Read(op));
            ASSERT_EQ(op.mDoneCount, 4000u);
            EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + 4000, members[2].mBytes.begin() + 66000));

            ResourceNameSet names;
            ResourceSymbolSet symbols;
            ASSERT_TRUE(archive.Enumerate(&symbols, &names));
            EXPECT_EQ(names.size(), members.size());
            EXPECT_EQ(symbols.size(), members.size());
            EXPECT_EQ(names.count(String("Scene/Intro.scene")), 1u);
            const String pattern("*.TXT");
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
            startsNewPage |= entry.mNamePageIndex > 0 && entry.mNamePageOffset == 0;
        }
        EXPECT_TRUE(startsNewPage);
        for (const ArchiveMember& member : members) {
            EXPECT_EQ(std::string(archive.GetName(Symbol(member.mName.c_str())).c_str()), member.mName);
        }
        ResourceNameSet names;
        ASSERT_TRUE(archive.Enumerate(nullptr, &names));
        EXPECT_EQ(names.size(), members.size());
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
    PutU32(unterminated, CVArchive2::kMagicVersion2);
    PutU32(unterminated, 3);
    PutU32(unterminated, 1);
    PutU64(unterminated, Symbol("abc").GetCRC());
    PutU64(unterminated, 0);
    PutU32(unterminated, 0);
    PutU32(unterminated, 0);
    PutU32(unterminated, 0);
    unterminated.insert(unterminated.end(), {'a', 'b', 'c'});
    CVArchive2& cut = Open(test::WrapUncompressed(unterminated));
    ASSERT_TRUE(cut.IsOpen());
    EXPECT_TRUE(cut.GetName(Symbol("abc")).empty());
    ASSERT_TRUE(cut.OpenMember(Symbol("abc")));
    EXPECT_EQ(cut.OpenMember(Symbol("abc"))->GetSize(), 0u);
}

// Damaged archives: each stays closed, and every look-up on it finds nothing.
TEST_F(CVArchive2Test, DamagedArchivesStayClosed) {
    const std::vector<uint8_t> good = test::WriteArchivePayload(2, {{"a.txt", Bytes("hi!")}});
    const std::vector<uint8_t> good0 = test::WriteArchivePayload(0, {{"a.txt", Bytes("hi!")}});
    auto patch32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
        }
        return bytes;
    };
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
        const char* mLabel;
        std::vector<uint8_t> mPayload;
        bool mbWrap;
    };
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
        EXPECT_FALSE(archive.Enumerate(&symbols, nullptr));
        EXPECT_TRUE(symbols.empty());
        EXPECT_FALSE(archive.StartCaching(0));
    }
}

TEST_F(CVArchive2Test, MemoryCachingKeepsMembersReadable) {
    const std::vector<ArchiveMember> members = {{"m.bin", Random(20000, 3)}};
    CVArchive2& archive = Open(Chunked(test::WriteArchivePayload(2, members), 4096, true, false, 0));
    ASSERT_TRUE(archive.StartCaching(0));
    EXPECT_FALSE(archive.IsCachingInProgress());
    EXPECT_FALSE(archive.MakeCachingSynchronous()); // only disk caching in the background changes
    EXPECT_EQ(ReadAll(archive.OpenMember(Symbol("m.bin"))), members[0].mBytes);
    archive.StopCaching();
    EXPECT_EQ(ReadAll(archive.OpenMember(Symbol("m.bin"))), members[0].mBytes);
}

} // namespace cv_archive2_test
