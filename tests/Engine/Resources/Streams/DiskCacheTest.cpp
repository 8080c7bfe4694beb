// The disk cache over a "<DiskCache>/" directory location in a temporary folder: cache file
// names, the first look at the location, synchronous and background copies of real
// container sources, reuse of an existing copy, eviction, removal during a copy, and the
// disabled cache that refuses every request.
#include "Resources/Streams/DiskCache.h"

#include "Core/Job/JobCallbacks.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"

#include "PlatformThreading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace disk_cache_test {
namespace {

namespace fs = std::filesystem;

// What the tests' platform reports as free for cache files (absent: the hook says unknown).
uint64_t gFreeBytes = 0;
bool gFreeKnown = false;
int32_t gChanges = 0;

bool FreeSpace(uint64_t& bytes) {
    if (gFreeKnown) {
        bytes = gFreeBytes;
    }
    return gFreeKnown;
}
void Changed() {
    ++gChanges;
}

// An uncompressed container ("CVCN", the payload length, the payload) of total bytes in all,
// its payload bytes a pattern that starts at seed.
std::vector<uint8_t> UncompressedContainer(uint64_t total, uint8_t seed) {
    std::vector<uint8_t> bytes(total);
    const uint32_t magic = kContainerMagicUncompressed;
    const uint64_t payload = total - 12;
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &payload, 8);
    for (uint64_t index = 12; index < total; ++index) {
        bytes[index] = static_cast<uint8_t>(seed + index * 7 + (index >> 11));
    }
    return bytes;
}

class DiskCacheTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        mbOwnCallbacks = JobCallbacks::Create();
        mFolder =
            fs::temp_directory_path() / ("engine_diskcache_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder / "cache");
        fs::create_directories(mFolder / "source");
        gFreeKnown = false;
        gFreeBytes = 0;
        gChanges = 0;
        DiskCache::SetPlatformHooks(&FreeSpace, &Changed);
        DiskCache::Create();
    }

    void TearDown() override {
        if (DiskCache* cache = DiskCache::Get()) {
            cache->Validate();
        }
        mContainers.clear();
        DiskCache::Destroy();
        DiskCache::SetPlatformHooks(nullptr, nullptr);
        for (ResourceConcreteLocation* location : mLocations) {
            delete location;
        }
        ResourceDirectory::ReleaseAll();
        DataStreamContainerCache::Destroy();
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        fs::remove_all(mFolder);
        StreamJobFixture::TearDown();
    }

    ResourceConcreteLocation* MakeLocation(const char* name, const char* folder) {
        Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol(name), String((mFolder / folder).string().c_str()), false);
        EXPECT_TRUE(made);
        mLocations.push_back(made.Get());
        return made.Get();
    }
    // The cache's location over the folder "cache".
    void MakeCacheLocation() { MakeLocation(DiskCache::kLocationName, "cache"); }

    void WriteFile(const char* folder, const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(mFolder / folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool CacheFileExists(const std::string& name) const { return fs::exists(mFolder / "cache" / name); }
    uint64_t CacheFileSize(const std::string& name) const { return fs::file_size(mFolder / "cache" / name); }

    // A container over the source file name (written to "source" first when bytes are given),
    // opened through a directory location so that its source has a resource name.
    Ptr<DataStream> OpenContainer(const std::string& name, const std::vector<uint8_t>& bytes) {
        if (mpSource == nullptr) {
            mpSource = static_cast<ResourceConcreteLocation_Directory*>(MakeLocation("<Source>/", "source"));
        }
        WriteFile("source", name, bytes);
        mpSource->GetDirectory()->Refresh();
        Ptr<DataStream> file =
            mpSource->OpenResource(Symbol(name.c_str()), ResourceConcreteLocation::kOpenRead, 0);
        EXPECT_TRUE(file);
        Ptr<DataStream> container = DataStream_Container::Open(file);
        EXPECT_TRUE(container);
        mContainers.push_back(container);
        return container;
    }

    static DataStreamContainerImpl* Impl(const Ptr<DataStream>& container) {
        return static_cast<DataStream_Container*>(container.Get())->GetImpl();
    }

    // The payload read through the container.
    static std::vector<uint8_t> Payload(const Ptr<DataStream>& container) {
        std::vector<uint8_t> bytes(container->GetSize());
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(container->Read(op));
        bytes.resize(op.mDoneCount);
        return bytes;
    }

    // Updates (running finished-job callbacks between them) until the entry leaves the
    // copying state; the number of updates it took.
    static int32_t UpdateUntilSettled(DataStreamContainerImpl* impl) {
        int32_t updates = 0;
        do {
            JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
            DiskCache::Get()->Update();
            DiskCache::Get()->Validate();
            ++updates;
            if (DiskCache::Get()->GetEntryState(impl) == DiskCache::kStateCopying) {
                PlatformSleep(1);
            }
        } while (DiskCache::Get()->GetEntryState(impl) == DiskCache::kStateCopying && updates < 10000);
        return updates;
    }

    fs::path mFolder;
    bool mbOwnCallbacks = false;
    ResourceConcreteLocation_Directory* mpSource = nullptr;
    std::vector<ResourceConcreteLocation*> mLocations;
    std::vector<Ptr<DataStream>> mContainers;
};

TEST_F(DiskCacheTest, NamesAreTheKeyInHexAndTheSizeInDecimal) {
    const struct {
        uint64_t mKey;
        uint64_t mSize;
        const char* mName;
    } cases[] = {
        {0x1A2B, 1000000, "1a2b_1000000"},
        {0, 0, "0_0"},
        {0xFFFFFFFFFFFFFFFFull, 18446744073709551615ull, "ffffffffffffffff_18446744073709551615"},
        {0x0123456789ABCDEFull, 524288, "123456789abcdef_524288"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(DiskCache::FormatFileName(Symbol(c.mKey), c.mSize).c_str(), c.mName);
    }
}

TEST_F(DiskCacheTest, SynchronousCopyOfAPartialLastBlock) {
    MakeCacheLocation();
    const std::vector<uint8_t> bytes = UncompressedContainer(700000, 3);
    Ptr<DataStream> container = OpenContainer("archive.bin", bytes);
    DataStreamContainerImpl* impl = Impl(container);
    const Ptr<DataStream> source = impl->GetActiveStream();

    EXPECT_TRUE(DataStream_Container::SetSourceCaching(container, 1));
    EXPECT_TRUE(DiskCache::Get()->IsQueued(impl));
    EXPECT_TRUE(DataStream_Container::IsSourceCachePending(container));
    EXPECT_EQ(DiskCache::Get()->GetEntryState(impl), DiskCache::kStateIdle);
    EXPECT_EQ(DiskCache::Get()->GetTotalBytes(), 700000u);

    // One update copies it all: two whole blocks, so the file is 1,048,576 bytes long.
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    const std::string name = DiskCache::FormatFileName(Symbol("archive.bin"), 700000).c_str();
    EXPECT_EQ(DiskCache::Get()->GetEntryState(impl), DiskCache::kStateCached);
    EXPECT_FALSE(DataStream_Container::IsSourceCachePending(container));
    ASSERT_TRUE(CacheFileExists(name));
    EXPECT_EQ(CacheFileSize(name), 1048576u);
    EXPECT_FALSE(CacheFileExists(name + ".temp"));
    EXPECT_EQ(DiskCache::Get()->GetFailureCount(), 0);
    EXPECT_GE(gChanges, 1);
    // The container reads its own bytes from the copy.
    EXPECT_NE(impl->GetActiveStream(), source);
    EXPECT_EQ(Payload(container), std::vector<uint8_t>(bytes.begin() + 12, bytes.end()));
    std::ifstream copy(mFolder / "cache" / name, std::ios::binary);
    std::vector<uint8_t> head(bytes.size());
    copy.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, bytes);

    // Resetting the shared state (as the archive's restore does) returns the container to its
    // source; the file stays known.
    EXPECT_TRUE(impl->Reset());
    EXPECT_EQ(impl->GetActiveStream(), source);
    EXPECT_EQ(impl->mDiskCacheMode, -1);
    EXPECT_EQ(DiskCache::Get()->GetEntryState(impl), -1);
    EXPECT_EQ(DiskCache::Get()->GetKnownFileCount(), 1);
    EXPECT_EQ(DiskCache::Get()->GetInUseFileCount(), 0);
}

TEST_F(DiskCacheTest, AnExistingCopyIsUsedWithoutCopying) {
    const std::vector<uint8_t> bytes = UncompressedContainer(5000, 9);
    const std::string name = DiskCache::FormatFileName(Symbol("archive.bin"), 5000).c_str();
    // The copy a former run left (with a tail a copy made now would not have), an interrupted
    // copy and an unrelated file.
    std::vector<uint8_t> previous = bytes;
    previous.insert(previous.end(), {'t', 'a', 'i', 'l'});
    WriteFile("cache", name, previous);
    WriteFile("cache", "other.temp", std::vector<uint8_t>(100, 1));
    WriteFile("cache", "5_300", std::vector<uint8_t>(300, 2));
    MakeCacheLocation();

    Ptr<DataStream> container = OpenContainer("archive.bin", bytes);
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(container, 2));
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_EQ(DiskCache::Get()->GetEntryState(Impl(container)), DiskCache::kStateCached);
    EXPECT_EQ(CacheFileSize(name), previous.size());
    EXPECT_EQ(Payload(container), std::vector<uint8_t>(bytes.begin() + 12, bytes.end()));
    // The ".temp" file is deleted and not counted; the in-use file takes its size on disk.
    EXPECT_FALSE(CacheFileExists("other.temp"));
    EXPECT_EQ(DiskCache::Get()->GetTotalBytes(), previous.size() + 300);
    EXPECT_EQ(DiskCache::Get()->GetKnownFileCount(), 1);
    EXPECT_EQ(DiskCache::Get()->GetInUseFileCount(), 1);
}

TEST_F(DiskCacheTest, BackgroundCopyAdvancesABlockAtATimeAndCanBePromoted) {
    MakeCacheLocation();
    const std::vector<uint8_t> bytes = UncompressedContainer(1600000, 5);
    Ptr<DataStream> container = OpenContainer("background.bin", bytes);
    DataStreamContainerImpl* impl = Impl(container);
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(container, 2));
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_EQ(DiskCache::Get()->GetEntryState(impl), DiskCache::kStateCopying);
    EXPECT_FALSE(DiskCache::Get()->IsQueued(impl));
    EXPECT_TRUE(DataStream_Container::IsSourceCachePending(container));
    // Four blocks: at least four more steps before the copy settles.
    EXPECT_GE(UpdateUntilSettled(impl), 4);
    EXPECT_EQ(DiskCache::Get()->GetEntryState(impl), DiskCache::kStateCached);
    EXPECT_EQ(CacheFileSize(DiskCache::FormatFileName(Symbol("background.bin"), 1600000).c_str()),
              4u * 524288u);
    EXPECT_EQ(Payload(container), std::vector<uint8_t>(bytes.begin() + 12, bytes.end()));

    // A queued background copy promoted to synchronous completes in the next update.
    Ptr<DataStream> second = OpenContainer("promoted.bin", UncompressedContainer(30000, 1));
    Ptr<DataStream> third = OpenContainer("third.bin", UncompressedContainer(30000, 2));
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(third, 2));
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(second, 2));
    DiskCache::Get()->Update(); // third becomes the current copy, second waits
    DiskCache::Get()->Validate();
    EXPECT_TRUE(DiskCache::Get()->IsQueued(Impl(second)));
    EXPECT_TRUE(DataStream_Container::PromoteSourceCache(second));
    EXPECT_FALSE(DataStream_Container::PromoteSourceCache(second)); // mode 1 already
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_EQ(DiskCache::Get()->GetEntryState(Impl(second)), DiskCache::kStateCached);
    UpdateUntilSettled(Impl(third));
    EXPECT_EQ(DiskCache::Get()->GetEntryState(Impl(third)), DiskCache::kStateCached);
}

TEST_F(DiskCacheTest, RemovingAContainerDuringACopyLeavesTheTemporaryFile) {
    MakeCacheLocation();
    Ptr<DataStream> container = OpenContainer("big.bin", UncompressedContainer(2000000, 4));
    DataStreamContainerImpl* impl = Impl(container);
    const Ptr<DataStream> source = impl->GetActiveStream();
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(container, 2));
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    ASSERT_EQ(DiskCache::Get()->GetEntryState(impl), DiskCache::kStateCopying);
    const std::string name = DiskCache::FormatFileName(Symbol("big.bin"), 2000000).c_str();
    EXPECT_TRUE(CacheFileExists(name + ".temp"));

    DataStream_Container::RestoreSource(container);
    EXPECT_EQ(DiskCache::Get()->GetEntryState(impl), -1);
    EXPECT_EQ(impl->GetActiveStream(), source);
    EXPECT_TRUE(CacheFileExists(name + ".temp"));
    EXPECT_FALSE(CacheFileExists(name));
    EXPECT_EQ(DiskCache::Get()->GetInUseFileCount(), 0);
    EXPECT_EQ(DiskCache::Get()->GetKnownFileCount(), 1);
    // Further updates have nothing to do.
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_EQ(DiskCache::Get()->GetFailureCount(), 0);
}

TEST_F(DiskCacheTest, MakingRoomEvictsUnusedFilesLargestFirst) {
    // Three unused files of a former run; a copy in use made first (with room to spare).
    WriteFile("cache", "1_60000", std::vector<uint8_t>(60000, 1));
    WriteFile("cache", "2_59999", std::vector<uint8_t>(59999, 2));
    WriteFile("cache", "3_10", std::vector<uint8_t>(10, 3));
    MakeCacheLocation();
    gFreeKnown = true;
    gFreeBytes = 1u << 30;
    Ptr<DataStream> inUse = OpenContainer("in_use.bin", UncompressedContainer(200000, 6));
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(inUse, 1));
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    const std::string inUseName = DiskCache::FormatFileName(Symbol("in_use.bin"), 200000).c_str();
    ASSERT_TRUE(CacheFileExists(inUseName));
    EXPECT_EQ(DiskCache::Get()->GetKnownFileCount(), 3);

    // No room reported: a 60,000-byte source needs 90,000 bytes: the two largest unused files
    // go (119,999 bytes), the small one stays, and the larger file in use is never touched.
    gFreeBytes = 0;
    Ptr<DataStream> next = OpenContainer("next.bin", UncompressedContainer(60000, 7));
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(next, 1));
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_EQ(DiskCache::Get()->GetEntryState(Impl(next)), DiskCache::kStateCached);
    EXPECT_FALSE(CacheFileExists("1_60000"));
    EXPECT_FALSE(CacheFileExists("2_59999"));
    EXPECT_TRUE(CacheFileExists("3_10"));
    EXPECT_TRUE(CacheFileExists(inUseName));
    EXPECT_EQ(DiskCache::Get()->GetTotalBytes(), 200000u + 60000u + 10u);

    // Evict on request: only unused files, and false when nothing could be freed.
    EXPECT_TRUE(DiskCache::Get()->Evict(1));
    EXPECT_FALSE(CacheFileExists("3_10"));
    EXPECT_FALSE(DiskCache::Get()->Evict(1));
    EXPECT_TRUE(CacheFileExists(inUseName));
}

TEST_F(DiskCacheTest, WithoutALocationRequestsWaitAndADisabledCacheRefusesThem) {
    // No "<DiskCache>/" yet: the request waits in its queue.
    Ptr<DataStream> waiting = OpenContainer("waiting.bin", UncompressedContainer(1000, 1));
    ASSERT_TRUE(DataStream_Container::SetSourceCaching(waiting, 1));
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_TRUE(DiskCache::Get()->IsQueued(Impl(waiting)));
    EXPECT_EQ(DiskCache::Get()->GetFailureCount(), 0);

    // Disabled: refused, the source stays active and nothing reports caching in progress,
    // so a script waiting for the archive's caching goes on at once.
    DiskCache::Get()->SetDisabled(true);
    Ptr<DataStream> refused = OpenContainer("refused.bin", UncompressedContainer(1000, 2));
    const Ptr<DataStream> source = Impl(refused)->GetActiveStream();
    EXPECT_TRUE(DataStream_Container::SetSourceCaching(refused, 1));
    EXPECT_EQ(Impl(refused)->GetActiveStream(), source);
    EXPECT_FALSE(DataStream_Container::IsSourceCachePending(refused));
    EXPECT_EQ(DiskCache::Get()->GetEntryState(Impl(refused)), -1);
    MakeCacheLocation();
    DiskCache::Get()->Update();
    DiskCache::Get()->Validate();
    EXPECT_FALSE(CacheFileExists(DiskCache::FormatFileName(Symbol("waiting.bin"), 1000).c_str()));

    // Without any cache object the containers behave the same.
    DiskCache::Destroy();
    Ptr<DataStream> alone = OpenContainer("alone.bin", UncompressedContainer(1000, 3));
    EXPECT_TRUE(DataStream_Container::SetSourceCaching(alone, 2));
    EXPECT_FALSE(DataStream_Container::IsSourceCachePending(alone));
}

} // namespace
} // namespace disk_cache_test
