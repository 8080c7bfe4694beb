// A script that waits for an archive's disk caching, end to end: the archive location hands
// its container to the disk cache in the background mode, the script thread sleeps while the
// copy runs a block per update, and wakes once the container reads its cached copy.
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Engine/GameEngine/ResourceFramer/ResourceFramerTestSupport.h"
#include "Engine/Resources/Locations/CVArchive2TestWriter.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DiskCache.h"

#include "PlatformThreading.h"

namespace framer_test {
namespace {

class ArchiveCachingWaitTest : public FramerFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mbOwnEventPool = SyncEventPool::Create();
        ASSERT_TRUE(JobScheduler::Create(4));
        mbOwnHeap = AsyncLoadingHeap::Create();
        CVAllocatorsInitialize();
        mbOwnCallbacks = JobCallbacks::Create();
        FramerFixture::SetUp();
        UseEngineState();
        DiskCache::Create();
    }
    void TearDown() override {
        // As at shut-down: the cache lets go of its location, the locations (and with them
        // the archive's container) go, then the cache.
        DiskCache::Get()->ReleaseLocation();
        FramerFixture::TearDown();
        DiskCache::Destroy();
        DataStreamContainerCache::Destroy();
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        JobScheduler::Destroy();
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEventPool) {
            SyncEventPool::Destroy();
        }
    }

    bool mbOwnEventPool = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;
};

TEST_F(ArchiveCachingWaitTest, AScriptSleepsUntilTheArchiveIsCachedOnDisk) {
    // A member of 1.5 MB makes an archive file of three copy blocks.
    std::vector<uint8_t> member(1500000);
    for (size_t index = 0; index < member.size(); ++index) {
        member[index] = static_cast<uint8_t>(index * 13 + (index >> 9));
    }
    WriteBytes("arch/Data.x", test::WrapUncompressed(test::WriteArchivePayload(2, {{"big.bin", member}})));
    fs::create_directories(mFolder / "cache");
    ASSERT_TRUE(ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Arch>/"),
                                                                  String(Path("arch").c_str()), false));
    ASSERT_TRUE(ResourceConcreteLocation_Directory::CreateForPath(Symbol(DiskCache::kLocationName),
                                                                  String(Path("cache").c_str()), false));

    Lua("ResourceCreateConcreteArchiveLocation('<Data>', 'Data.x', '<Arch>/')"
        "ResourceArchiveSetCacheMode('<Data>', 'hddasync')");
    Ptr<ResourceConcreteLocation> archive = ResourceConcreteLocation::FindByName(Symbol("<Data>"));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->IsCaching());
    ASSERT_NE(
        ScriptManager::StartThreadFromText(String("ResourceArchiveWaitForCaching('<Data>') waited = true")),
        nullptr);

    int32_t updates = 0;
    while (Lua("return tostring(waited)") != "true" && updates < 20000) {
        EXPECT_TRUE(archive->IsCaching());
        JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
        DiskCache::Get()->Update();
        ScriptManager::UpdateThreads(ScriptManager::GetState());
        ++updates;
        PlatformSleep(0);
    }
    EXPECT_EQ(Lua("return tostring(waited)"), "true");
    // The background copy takes at least one update per block.
    EXPECT_GE(updates, 3);
    EXPECT_FALSE(archive->IsCaching());
    EXPECT_EQ(DiskCache::Get()->GetFailureCount(), 0);
    EXPECT_EQ(DiskCache::Get()->GetInUseFileCount(), 1);
    // The member reads the same from the cached copy.
    Ptr<DataStream> stream = archive->OpenResource(Symbol("big.bin"), ResourceConcreteLocation::kOpenRead, 0);
    ASSERT_TRUE(stream);
    std::vector<uint8_t> read(member.size());
    DataStreamOp op;
    op.mpBuffer = read.data();
    op.mLength = static_cast<uint32_t>(read.size());
    ASSERT_TRUE(stream->Read(op));
    EXPECT_EQ(read, member);
}

} // namespace
} // namespace framer_test
