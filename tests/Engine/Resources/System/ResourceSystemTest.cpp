// Mounting the user folder and the temporary-space folder: the user's file wins over the same
// name in a game archive, a temporary file is reached only through "<Temp>", and mounting
// again replaces the earlier mount instead of stacking behind it.
#include "Resources/System/ResourceSystem.h"

#include "Engine/Resources/Locations/CVArchive2TestWriter.h"
#include "ResourceSetTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Thread/SyncEventPool.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"
#include "Resources/Streams/DataStreamContainerCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_set_test {
namespace {

// Real files are written into folders, wrapped as concrete locations and mounted through
// ResourceSystem, and lookups are then checked against the bytes or location that should win.
// SetUp brings up the event pool, job scheduler, asynchronous heap and allocators before the
// inherited resource-set fixture, because the archive and handle tests go through streams. The
// logical locations made by a mount are found by name and outlive the mount call, so TearDown has
// to detach them from the master before the inherited fixture goes down.
class ResourceSystemTest : public ResourceSetFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        // The result is kept because TearDown destroys the pool only when this is true; the heap
        // follows the same rule.
        mbOwnEventPool = SyncEventPool::Create();
        ASSERT_TRUE(JobScheduler::Create(2));
        mbOwnHeap = AsyncLoadingHeap::Create();
        CVAllocatorsInitialize();
        ResourceSetFixture::SetUp();
    }
    void TearDown() override {
        // The mounts' logical locations are the module's; take them out of the master here.
        for (const char* name : {"<User>", "<Temp>"}) {
            if (ResourceLogicalLocation* logical = ResourceLogicalLocation::FindByName(Symbol(name))) {
                // This has to come before ResourceSetFixture::TearDown, which still needs mpMaster
                // alive and takes care of what Own was given. A name the test never mounted gives
                // null and is skipped.
                mpMaster->RemoveChild(Symbol("User"), Ptr<ResourceLogicalLocation>(logical));
                Own(logical);
            }
        }
        ResourceSetFixture::TearDown();
        DataStreamContainerCache::Destroy();
        JobScheduler::Destroy();
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        // The event pool was created first and goes last, after the scheduler and the heap.
        if (mbOwnEventPool) {
            SyncEventPool::Destroy();
        }
    }

    // An archive location over "game/data.arc" holding the members, mapped into "<Game>" by
    // the set "Game" at priority.
    void MountGameArchive(const std::vector<test::ArchiveMember>& members, int32_t priority) {
        const std::vector<uint8_t> bytes = test::WrapUncompressed(test::WriteArchivePayload(2, members));
        WriteFile("game/data.arc", std::string(bytes.begin(), bytes.end()));
        ResourceConcreteLocation* folder = Folder("<GameFolder>/", "game");
        Ptr<DataStream> stream =
            folder->OpenResource(Symbol("data.arc"), ResourceConcreteLocation::kOpenRead, 0);
        // ASSERT macros return from the enclosing function, so this helper must stay void. A
        // failure ends the helper, not the test that called it.
        ASSERT_TRUE(stream);
        Ptr<ResourceConcreteLocation> archive = ResourceLocation_CVArchive::Create(
            Symbol("<Archive>/"), stream, ResourceLocation_CVArchive::kCacheNone, folder->GetAddress());
        ASSERT_TRUE(archive);
        Own(archive.Get());
        // The logical location is made before the set, whose mapping refers to "<Game>" by name.
        Logical("<Game>", 0);
        ASSERT_TRUE(MakeSet("Game", priority, {{"<Archive>/", "<Game>"}})->Enable(true, false));
    }

    // Both start false so that a SetUp that stops early at its assertion leaves TearDown nothing
    // to destroy for the heap.
    bool mbOwnEventPool = false;
    bool mbOwnHeap = false;
};

// Copies the characters without a terminator, so "user" becomes four bytes.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(ResourceSystemTest, UserFolderFileWinsOverTheSameNameInAnArchive) {
    MountGameArchive({{"options.directres", Bytes("archive")}, {"only.directres", Bytes("packed")}}, 0);
    // Checked before the mount, so the later "user" can only come from mounting the folder.
    EXPECT_EQ(ResolvedBytes("options.directres"), "archive");

    WriteFile("user/Options.directres", "user");
    ASSERT_TRUE(ResourceSystem::MountUserLocation(Ptr<ResourceConcreteLocation>(Folder("<User>/", "user"))));

    EXPECT_EQ(ResolvedBytes("options.directres"), "user");
    // The mount shadows name by name: a file that is only in the archive stays reachable.
    EXPECT_EQ(ResolvedBytes("only.directres"), "packed");
    Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol("User Data"));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->IsEnabled());
    // The game set was also enabled at priority 0, so the user's file does not win through a
    // higher number.
    EXPECT_EQ(set->GetPriority(), 0);
    EXPECT_EQ(set->GetFlags(), static_cast<uint32_t>(ResourcePatchSet::eEnabled));

    // Loaded through a handle, the user's copy is the one read.
    Handle<DirectResource> options("options.directres");
    auto* object = static_cast<DirectResource*>(options.GetObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->mBytes.begin(), object->mBytes.end()), "user");
}

TEST_F(ResourceSystemTest, MasterLookupsNameWhatALookupWouldFind) {
    MountGameArchive({{"options.directres", Bytes("archive")}, {"only.directres", Bytes("packed")}}, 0);
    WriteFile("user/Options.directres", "user");
    ResourceConcreteLocation* user = Folder("<User>/", "user");
    ASSERT_TRUE(ResourceSystem::MountUserLocation(Ptr<ResourceConcreteLocation>(user)));
    // The fixture already has a master, so this call must leave the same pointer in place.
    ResourceSystem::CreateMasterLocation();
    EXPECT_EQ(ResourceSystem::GetMasterLocation(), mpMaster) << "made once";
    Ptr<ResourceConcreteLocation> archive = ResourceConcreteLocation::FindByName(Symbol("<Archive>/"));
    ASSERT_TRUE(archive);

    EXPECT_TRUE(ResourceSystem::Exists(Symbol("options.directres")));
    // The archive member is spelled in lower case; Symbol lookups ignore case.
    EXPECT_TRUE(ResourceSystem::Exists(Symbol("ONLY.directres")));
    EXPECT_FALSE(ResourceSystem::Exists(Symbol("absent.directres")));

    const String pattern("*.directres");
    ResourceLocationMap locations;
    EXPECT_TRUE(ResourceSystem::CollectLocations(locations, &pattern));
    // Three files carry two distinct names: "options.directres" is in both places and counts once,
    // "only.directres" is in the archive alone.
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[Symbol("options.directres")].Get(), user) << "the user's folder wins";
    EXPECT_EQ(locations[Symbol("only.directres")].Get(), archive.Get());
    ResourceAddressMap addresses;
    // Passes a null pattern where the neighbouring calls filter, so only the one entry is checked
    // and not the size.
    EXPECT_TRUE(ResourceSystem::CollectAddresses(addresses, nullptr));
    EXPECT_TRUE(addresses[Symbol("options.directres")].Equals(
        user->GetAddress().MakeChild(Symbol("options.directres"))));
    ResourceSymbolSet symbols;
    EXPECT_TRUE(ResourceSystem::CollectSymbols(symbols, &pattern));
    EXPECT_EQ(symbols.size(), 2u);
    ResourceNameSet names;
    // Names are collected as strings, where case matters, unlike the Symbols above.
    EXPECT_TRUE(ResourceCollectNames(names, &pattern));
    EXPECT_EQ(names.count(String("Options.directres")), 1u) << "the user's file keeps its case";
    EXPECT_EQ(names.count(String("only.directres")), 1u);
}

TEST_F(ResourceSystemTest, TemporaryFilesAreFoundOnlyThroughTemp) {
    WriteFile("temp/scratch.directres", "tmp");
    ResourceConcreteLocation* temp = Folder("<Temp>/", "temp");
    ASSERT_TRUE(ResourceSystem::MountTempLocation(Ptr<ResourceConcreteLocation>(temp)));

    EXPECT_EQ(ResolvedBytes("scratch.directres"), "<none>");
    ResourceAddress named;
    // Naming the logical location in the address is what makes the file reachable; it resolves to
    // the same child address the folder itself would give.
    named.InitFromText("logical:<Temp>/scratch.directres");
    EXPECT_TRUE(
        ResourceAddress::Resolve(named).Equals(temp->GetAddress().MakeChild(Symbol("scratch.directres"))));
    ResourceLogicalLocation* logical = ResourceLogicalLocation::FindByName(Symbol("<Temp>"));
    ASSERT_NE(logical, nullptr);
    EXPECT_EQ(logical->FindLocation(Symbol("scratch.directres")).Get(), temp);

    // A null location is refused with false.
    EXPECT_FALSE(ResourceSystem::MountTempLocation(nullptr));
}

TEST_F(ResourceSystemTest, MountingTheUserFolderAgainReplacesTheEarlierMount) {
    WriteFile("user1/save.directres", "first");
    WriteFile("user2/save.directres", "second");
    ASSERT_TRUE(
        ResourceSystem::MountUserLocation(Ptr<ResourceConcreteLocation>(Folder("<User1>/", "user1"))));
    EXPECT_EQ(ResolvedBytes("save.directres"), "first");

    // A different folder under a different location name, so the replacement is tied to the user
    // mount and not to the location's name.
    ASSERT_TRUE(
        ResourceSystem::MountUserLocation(Ptr<ResourceConcreteLocation>(Folder("<User2>/", "user2"))));
    EXPECT_EQ(ResolvedBytes("save.directres"), "second");
    EXPECT_NE(ResourceLogicalLocation::FindByName(Symbol("<User>")), nullptr);
    Set<Symbol> names;
    ResourcePatchSet::CollectAll(names);
    // No game archive is mounted here, so the user set is the only one; a second mount stacked
    // behind the first would give 2.
    EXPECT_EQ(names.size(), 1u);
}

} // namespace
} // namespace resource_set_test
