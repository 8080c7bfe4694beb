// From a resource name to its bytes through the whole resource layer: the name is looked up
// through the master location "<>", a logical location under it and the concrete location
// that holds the file (a folder of game data, an archive in that folder, or a user-data
// folder mapped above both), its locator address is resolved to that location's address,
// the file is opened there, and its payload is read back through the chunked container of
// every kind and several chunk sizes (or read as it is, without a container). Real folders
// under the temporary directory; containers come from the engine's writer and the archive
// from the test writer, itself wrapped in an enciphered container.
#include "CVArchive2TestWriter.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include "ResourceDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace resource_end_to_end_test {

namespace fs = std::filesystem;

const uint8_t kTestKey[] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0x12, 0x34, 0x56, 0x78, 0x9A};

enum class Place { Game, Archive, User };
enum class Kind { Plain, CVCN, CVCZ, CVCE, CVCz, CVCe };

const char* PlaceText(Place place) {
    switch (place) {
    case Place::Game:
        return "game folder";
    case Place::Archive:
        return "archive";
    case Place::User:
        return "user folder";
    }
    return "";
}

const char* KindText(Kind kind) {
    switch (kind) {
    case Kind::Plain:
        return "no container";
    case Kind::CVCN:
        return "CVCN";
    case Kind::CVCZ:
        return "CVCZ";
    case Kind::CVCE:
        return "CVCE";
    case Kind::CVCz:
        return "CVCz";
    case Kind::CVCe:
        return "CVCe";
    }
    return "";
}

// Game-like data: stretches of text that deflate well alternating with stretches of noise
// that do not, so one container holds both deflated and stored chunks.
std::vector<uint8_t> GameData(uint32_t size, uint32_t seed) {
    static const char kText[] =
        "Entity { name = \"door_02\" position = (1.25, 0.00, -3.75) state = closed }\n";
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 7u;
    for (uint32_t i = 0; i < size; ++i) {
        if ((i / 3000) % 3 == 2) {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<uint8_t>(state >> 16);
        } else {
            bytes[i] = static_cast<uint8_t>(kText[(i + seed) % (sizeof(kText) - 1)]);
        }
    }
    return bytes;
}

std::vector<uint8_t> StreamBytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(op.mDoneCount, bytes.size());
    return bytes;
}

// payload written as a container of that kind by the engine's writer; payload itself for
// Kind::Plain.
std::vector<uint8_t> Contain(const std::vector<uint8_t>& payload, Kind kind, uint32_t chunkSize) {
    if (kind == Kind::Plain) {
        return payload;
    }
    DataStreamContainerParams params;
    params.mpSrcStream = CreateMemoryStream(Symbol("e2e-payload"), nullptr);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(payload.data());
    op.mLength = static_cast<uint32_t>(payload.size());
    EXPECT_TRUE(params.mpSrcStream->Write(op));
    params.mpDstStream = CreateMemoryStream(Symbol("e2e-container"), nullptr);
    params.mChunkSize = chunkSize;
    params.mbCompress = kind != Kind::CVCN;
    params.mbEncrypt = kind == Kind::CVCE || kind == Kind::CVCe;
    params.mCompressionKind = (kind == Kind::CVCz || kind == Kind::CVCe) ? 1 : 0;
    const uint64_t length = DataStream_Container::Create(params);
    EXPECT_NE(length, 0u);
    std::vector<uint8_t> bytes = length == 0 ? std::vector<uint8_t>() : StreamBytes(params.mpDstStream);
    // The magic is stored as an integer, so the file holds its characters reversed.
    std::string magic = KindText(kind);
    std::reverse(magic.begin(), magic.end());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size())), magic);
    return bytes;
}

struct ChunkRow {
    uint32_t mChunkSize;
    uint32_t mPayloadSize;
};

// Chunk sizes against payload sizes: an odd size below the cipher's block, a power of two
// with a last partial chunk, the cache's page size filled exactly, a size that is neither
// a power of two nor fits a cache page, the largest size with a payload shorter than one
// chunk, and a one-byte payload.
const ChunkRow kRows[] = {
    {7, 7 * 40 + 3},  {4096, 4096 * 5 + 1000}, {0x10000, 0x20000},
    {100000, 250001}, {0xFFFFF, 300000},       {4096, 1},
};
const Kind kKinds[] = {Kind::Plain, Kind::CVCN, Kind::CVCZ, Kind::CVCE, Kind::CVCz, Kind::CVCe};

struct Case {
    std::string mName;
    Place mPlace;
    Kind mKind;
    uint32_t mChunkSize;
    std::vector<uint8_t> mPayload;
    std::string mTrace;
};

// Every kind with every row; the place rotates so that each kind and each row meets each
// place.
std::vector<Case> MakeCases() {
    std::vector<Case> cases;
    for (size_t r = 0; r < std::size(kRows); ++r) {
        for (size_t k = 0; k < std::size(kKinds); ++k) {
            Case c;
            c.mName = "res_" + std::to_string(r) + "_" + std::to_string(k) + ".bin";
            c.mPlace = static_cast<Place>((r + k) % 3);
            c.mKind = kKinds[k];
            c.mChunkSize = kRows[r].mChunkSize;
            c.mPayload = GameData(kRows[r].mPayloadSize, static_cast<uint32_t>(r * 7 + k));
            c.mTrace = c.mName + " in the " + PlaceText(c.mPlace) + ", " + KindText(c.mKind) + ", chunk " +
                       std::to_string(c.mChunkSize) + ", payload " + std::to_string(c.mPayload.size());
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class ResourceEndToEndTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kTestKey, sizeof(kTestKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
        mRoot = fs::temp_directory_path() / ("engine_e2e_test_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "game");
        fs::create_directories(mRoot / "user");
    }
    void TearDown() override {
        mpGame.Release();
        mpUser.Release();
        mpArchive.Release();
        ResourceLogicalLocation::DestroyAll();
        ResourceDirectory::ReleaseAll();
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        fs::remove_all(mRoot);
        StreamJobFixture::TearDown();
    }

    void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    // Writes the files (the archive's members into "data.arc" in the game folder) and builds
    // the tree:  "<>" -> "<Project>" (100) -> "<Game>/" (20), "<Pack>/" (10)
    //            "<>" -> "<UserSide>" (10000) -> "<UserData>/"
    void Build(const std::vector<test::ArchiveMember>& gameFiles,
               const std::vector<test::ArchiveMember>& userFiles,
               const std::vector<test::ArchiveMember>& archiveMembers) {
        for (const test::ArchiveMember& file : gameFiles) {
            WriteFile(mRoot / "game" / file.mName, file.mBytes);
        }
        for (const test::ArchiveMember& file : userFiles) {
            WriteFile(mRoot / "user" / file.mName, file.mBytes);
        }
        // The archive file itself is an enciphered container of 4 KB chunks, so member reads
        // go through two containers.
        WriteFile(mRoot / "game" / "data.arc",
                  Contain(test::WriteArchivePayload(2, archiveMembers), Kind::CVCE, 4096));

        ResourceLogicalLocation* master = ResourceCreateMasterLocation();
        ASSERT_NE(master, nullptr);
        auto* project = new ResourceLogicalLocation(Symbol("<Project>"));
        auto* userSide = new ResourceLogicalLocation(Symbol("<UserSide>"));
        mpGame = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<Game>/"), String((mRoot / "game").string().c_str()), false);
        mpUser = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<UserData>/"), String((mRoot / "user").string().c_str()), false);
        ASSERT_TRUE(mpGame);
        ASSERT_TRUE(mpUser);
        const Ptr<DataStream> archiveFile =
            mpGame->OpenResource(Symbol("data.arc"), ResourceConcreteLocation::kOpenRead, 0);
        ASSERT_TRUE(archiveFile);
        mpArchive = ResourceLocation_CVArchive::Create(
            Symbol("<Pack>/"), archiveFile, ResourceLocation_CVArchive::kCacheNone, mpGame->GetAddress());
        ASSERT_TRUE(mpArchive);

        project->AddChild(Symbol("Game"), 20, Ptr<ResourceLogicalLocation>(mpGame.Get()));
        project->AddChild(Symbol("Pack"), 10, Ptr<ResourceLogicalLocation>(mpArchive.Get()));
        userSide->AddChild(Symbol("UserData"), 0, Ptr<ResourceLogicalLocation>(mpUser.Get()));
        master->AddChild(Symbol("Project"), 100, Ptr<ResourceLogicalLocation>(project));
        master->AddChild(Symbol("User"), 10000, Ptr<ResourceLogicalLocation>(userSide));
        master->Mount();
        ASSERT_TRUE(mpArchive->IsMounted());
    }

    ResourceConcreteLocation* LocationOf(Place place) const {
        switch (place) {
        case Place::Game:
            return mpGame.Get();
        case Place::Archive:
            return mpArchive.Get();
        case Place::User:
            return mpUser.Get();
        }
        return nullptr;
    }

    // The stream of name found the way the engine finds it: the locator address resolved
    // through the master, the location found by the resolved address's parent, the file
    // opened there. Checks each step against expected.
    Ptr<DataStream> OpenByName(const std::string& name, ResourceConcreteLocation* expected) {
        const Symbol symbol(name.c_str());
        EXPECT_EQ(ResourceFindLocation(symbol).Get(), expected);
        ResourceAddress locator;
        locator.InitFromText(name.c_str());
        EXPECT_FALSE(locator.IsConcrete());
        const ResourceAddress resolved = ResourceAddress::Resolve(locator);
        EXPECT_TRUE(resolved.IsConcrete());
        EXPECT_EQ(resolved.mName, symbol);
        if (resolved.mpParent == nullptr) {
            ADD_FAILURE() << "the resolved address has no location";
            return nullptr;
        }
        EXPECT_EQ(*resolved.mpParent, expected->GetAddress());
        const Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation::FindByAddress(*resolved.mpParent);
        EXPECT_EQ(location.Get(), expected);
        if (!location) {
            return nullptr;
        }
        return location->OpenResource(resolved.mName, ResourceConcreteLocation::kOpenRead, 0);
    }

    fs::path mRoot;
    Ptr<ResourceConcreteLocation> mpGame;
    Ptr<ResourceConcreteLocation> mpUser;
    Ptr<ResourceConcreteLocation> mpArchive;
};

// Reads [offset, offset + length) of stream; false and what came when the read fails.
bool ReadRange(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length, std::vector<uint8_t>& out) {
    out.assign(length, 0xCD);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mLength = length;
    op.mOffset = offset;
    const bool ok = stream->Read(op);
    out.resize(op.mDoneCount);
    return ok;
}

TEST_F(ResourceEndToEndTest, EveryContainerKindAndChunkSizeReadsBackFromEveryPlace) {
    std::vector<Case> cases = MakeCases();
    std::vector<test::ArchiveMember> game;
    std::vector<test::ArchiveMember> user;
    std::vector<test::ArchiveMember> archive;
    for (const Case& c : cases) {
        std::vector<test::ArchiveMember>& files =
            c.mPlace == Place::Game ? game : (c.mPlace == Place::User ? user : archive);
        files.push_back({c.mName, Contain(c.mPayload, c.mKind, c.mChunkSize)});
    }
    Build(game, user, archive);
    if (HasFatalFailure()) {
        return;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTrace);
        const Ptr<DataStream> file = OpenByName(c.mName, LocationOf(c.mPlace));
        ASSERT_TRUE(file);
        Ptr<DataStream> payload = file;
        // A chunked container holds whole chunks, the last one zero-padded.
        std::vector<uint8_t> expected = c.mPayload;
        if (c.mKind != Kind::Plain) {
            payload = DataStream_Container::Open(file);
            ASSERT_TRUE(payload);
            if (c.mKind != Kind::CVCN) {
                expected.resize((expected.size() + c.mChunkSize - 1) / c.mChunkSize * c.mChunkSize, 0);
            }
        }
        ASSERT_EQ(payload->GetSize(), expected.size());
        const uint64_t size = expected.size();
        const uint64_t chunk = c.mChunkSize;
        const uint64_t lastChunkStart = (c.mPayload.size() - 1) / chunk * chunk;
        const struct {
            const char* mWhat;
            uint64_t mOffset;
            uint64_t mLength;
        } ranges[] = {
            {"everything", 0, size},
            {"the first byte", 0, 1},
            {"a whole chunk", chunk, chunk},
            {"two bytes across the first boundary", chunk - 1, 2},
            {"half a chunk on either side of a boundary", chunk / 2, chunk},
            {"three chunks, partial at both ends", 1, 2 * chunk + 1},
            {"from before the last chunk to the end", lastChunkStart == 0 ? 0 : lastChunkStart - 1, size},
            {"the last chunk alone", lastChunkStart, size - lastChunkStart},
            {"the last byte", size - 1, 1},
            {"past the end: cut", size - 1, 64},
        };
        // Twice: the second pass finds decoded chunks in the cache.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& r : ranges) {
                if (r.mOffset >= size) {
                    continue;
                }
                SCOPED_TRACE(std::string(r.mWhat) + " at " + std::to_string(r.mOffset) + ", pass " +
                             std::to_string(pass));
                std::vector<uint8_t> out;
                ASSERT_TRUE(ReadRange(payload, r.mOffset, static_cast<uint32_t>(r.mLength), out));
                const uint64_t end = std::min(r.mOffset + r.mLength, size);
                ASSERT_EQ(out.size(), end - r.mOffset);
                ASSERT_TRUE(
                    std::equal(out.begin(), out.end(), expected.begin() + static_cast<ptrdiff_t>(r.mOffset)));
            }
        }
    }
}

TEST_F(ResourceEndToEndTest, TheHighestPriorityHolderWinsAndNamesIgnoreLetterCase) {
    const std::vector<uint8_t> archived = GameData(10000, 1);
    const std::vector<uint8_t> overridden = GameData(5000, 2);
    const std::vector<uint8_t> loose = GameData(3000, 3);
    // "shared.bin" in the archive and in the user folder; "both.bin" in the archive and the
    // game folder; "MixedCase.BIN" on disk looked up in lower case.
    Build({{"both.bin", loose}, {"MixedCase.BIN", Contain(loose, Kind::CVCZ, 1000)}},
          {{"shared.bin", Contain(overridden, Kind::CVCE, 1024)}},
          {{"shared.bin", Contain(archived, Kind::CVCZ, 4096)},
           {"both.bin", archived},
           {"only.bin", archived}});
    if (HasFatalFailure()) {
        return;
    }

    Ptr<DataStream> stream = OpenByName("shared.bin", mpUser.Get());
    ASSERT_TRUE(stream);
    std::vector<uint8_t> bytes = StreamBytes(DataStream_Container::Open(stream));
    bytes.resize(overridden.size());
    EXPECT_EQ(bytes, overridden);

    stream = OpenByName("both.bin", mpGame.Get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(StreamBytes(stream), loose);

    stream = OpenByName("only.bin", mpArchive.Get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(StreamBytes(stream), archived);

    stream = OpenByName("mixedcase.bin", mpGame.Get());
    ASSERT_TRUE(stream);
    bytes = StreamBytes(DataStream_Container::Open(stream));
    bytes.resize(loose.size());
    EXPECT_EQ(bytes, loose);

    // A name nobody holds resolves to nothing.
    EXPECT_FALSE(ResourceFindLocation(Symbol("missing.bin")));
    ResourceAddress missing;
    missing.InitFromText("missing.bin");
    EXPECT_FALSE(ResourceAddress::Resolve(missing).IsNonEmpty());
}

} // namespace resource_end_to_end_test
