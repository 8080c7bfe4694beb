// ResourceLocation_CVArchive: an archive as a read-only concrete location; registration and
// look-up by file name, deferred opening through the location that holds the file,
// activation, cache-mode changes and replacing the archive.

#include "Resources/Locations/ResourceLocation_CVArchive.h"

#include "CVArchive2TestWriter.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cv_archive2_location_test {

using test::ArchiveMember;

// A folder that holds files (byte vectors owned by the test) and counts how often they are
// opened.
class FolderDouble final : public ResourceConcreteLocation {
public:
    // The address built here links the folder to its archives: the tests pass it to
    // ResourceLocation_CVArchive::Create, and a deferred or repeated open of the archive file
    // comes back through OpenResource. Destroying the folder breaks that link, which the
    // deactivation test uses.
    explicit FolderDouble(const char* name) : ResourceConcreteLocation(Symbol(name), kSearchedList) {
        mAddress.InitFromNameAndScheme(Symbol(name), eResourceScheme_File);
    }
    // Files are keyed by the hash of the name, which ignores case, so "data.arc" finds "Data.arc".
    // The given spelling is stored beside the bytes; putting an equal name again replaces the
    // entry. The vector is not owned.
    void Put(const std::string& name, std::vector<uint8_t>* bytes) {
        mFiles[Symbol(name.c_str()).GetCRC()] = {name, bytes};
    }
    // The stream a directory would give: named by the file's address inside the folder.
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t, int32_t) override {
        auto found = mFiles.find(name.GetCRC());
        if (found == mFiles.end()) {
            return nullptr;
        }
        // Only successful look-ups count, so a request for an unknown file leaves the number as it
        // was.
        ++mOpens;
        std::vector<uint8_t>& bytes = *found->second.second;
        // The stream is made over the test's own vector, which must stay alive and keep its size
        // while the stream is in use.
        return CreateBufferStream(mAddress.MakeChild(name), bytes.data(), bytes.size());
    }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mFiles.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    // Returns the spelling given to Put, not that of the query. The tests open the file as
    // "data.arc" and still expect "Data.arc" as the archive's file name.
    String GetResourceName(const Symbol& name) override {
        auto found = mFiles.find(name.GetCRC());
        return found == mFiles.end() ? String() : String(found->second.first.c_str());
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

    // Public so that tests can tell from it whether an action opened the file again.
    int32_t mOpens = 0;

private:
    ResourceAddress mAddress;
    std::map<uint64_t, std::pair<std::string, std::vector<uint8_t>*>> mFiles;
};

// Builds a complete version 2 archive file: the payload with its container around it.
std::vector<uint8_t> Archive(const std::vector<ArchiveMember>& members) {
    return test::WrapUncompressed(test::WriteArchivePayload(2, members));
}

// Reads the whole stream in a single operation. The stream must not be null, since its size is
// asked for first; a failed read is reported as a test failure but still returns a buffer of the
// full size.
std::vector<uint8_t> ReadAll(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Read(op));
    return bytes;
}

// Every test starts with one folder holding "Data.arc" and no archive location. Create opens that
// file through the folder and hands the resulting location to mLocations, so tests work with plain
// pointers that stay valid until mLocations is cleared.
class CVArchive2LocationTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        mpFolder = std::make_unique<FolderDouble>("<Folder>/");
        // In the data area "one.txt" takes offsets 0 to 2 and "two.txt" offset 3; the offset
        // checks rely on this order and these sizes.
        mpFolder->Put("Data.arc", Keep(Archive({{"one.txt", {1, 2, 3}}, {"two.txt", {4}}})));
    }
    // Users go before what they use: the archive locations first, then the folder they reopen
    // their file through, then the container cache, and the base fixture last.
    void TearDown() override {
        mLocations.clear();
        mpFolder.reset();
        DataStreamContainerCache::Destroy();
        StreamJobFixture::TearDown();
    }

    // The archive location of the folder's "Data.arc", registered as name.
    ResourceLocation_CVArchive* Create(const char* name, int32_t cacheMode) {
        // This open already counts, so mOpens is 1 when a test gets its location, and later
        // expectations build on that.
        const Ptr<DataStream> stream = mpFolder->OpenResource(Symbol("data.arc"), 1, 0);
        Ptr<ResourceConcreteLocation> location =
            ResourceLocation_CVArchive::Create(Symbol(name), stream, cacheMode, mpFolder->GetAddress());
        auto* archive = dynamic_cast<ResourceLocation_CVArchive*>(location.Get());
        // A result of another type, or none, gives null and is not stored, which is why the tests
        // assert on the returned pointer before using it.
        if (archive != nullptr) {
            mLocations.emplace_back(archive);
        }
        return archive;
    }

    // Each file gets its own heap vector, so the returned pointer stays valid when mFiles grows
    // and moves its elements.
    std::vector<uint8_t>* Keep(std::vector<uint8_t> bytes) {
        mFiles.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
        return mFiles.back().get();
    }

    // Declared first so that file bytes outlive every stream over them.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mFiles;
    std::unique_ptr<FolderDouble> mpFolder;
    std::vector<std::unique_ptr<ResourceLocation_CVArchive>> mLocations;
};

TEST_F(CVArchive2LocationTest, RegistersAReadOnlyLocationFoundByNameAddressAndFileName) {
    ResourceLocation_CVArchive* location = Create("<Archive>/", ResourceLocation_CVArchive::kCacheNone);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(mpFolder->mOpens, 1); // the file is reachable, so reading waits for first use
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Archive>/")).Get(), location);
    const Ptr<DataStream> again = mpFolder->OpenResource(Symbol("data.arc"), 1, 0);
    // Creating under a name that differs only in case returns the registered location instead of a
    // second one, so nothing new has to be added to mLocations.
    EXPECT_EQ(
        ResourceLocation_CVArchive::Create(Symbol("<archive>/"), again, 0, mpFolder->GetAddress()).Get(),
        location);
    EXPECT_EQ(std::string(location->GetArchiveFileName().c_str()), "Data.arc");
    EXPECT_EQ(ResourceLocation_CVArchive::FindByFileName(String("Data.arc")).Get(), location);
    // The look-up by file name respects case, while the mask "*.ARC" below matches "Data.arc"
    // regardless of it.
    EXPECT_FALSE(ResourceLocation_CVArchive::FindByFileName(String("data.arc")));
    ResourceNameSet files;
    ResourceLocation_CVArchive::CollectFileNames(files, String("*.ARC"));
    EXPECT_EQ(files.size(), 1u);
    EXPECT_NE(ResourceLocation_CVArchive::GetArchive(Ptr<ResourceConcreteLocation>(location)), nullptr);
    // A location of another kind is accepted and gives null.
    EXPECT_EQ(ResourceLocation_CVArchive::GetArchive(Ptr<ResourceConcreteLocation>(mpFolder.get())), nullptr);

    const Symbol one("ONE.txt");
    // This is the first request that needs the archive's contents, so the deferred opening happens
    // here. The query differs in case from the stored "one.txt".
    EXPECT_TRUE(location->HasResource(one));
    EXPECT_EQ(location->GetResourceAccess(one), ResourceConcreteLocation::kAccessRead);
    EXPECT_EQ(location->GetResourceAccess(Symbol("three.txt")), 0);
    EXPECT_FALSE(location->SetResourceAccess(one, ResourceConcreteLocation::kAccessWrite));
    EXPECT_FALSE(location->PrepareForWrite(one, 0, 0));
    // Asking for write mode is refused even though the member exists; the same name opens for
    // reading in the next check.
    EXPECT_FALSE(location->OpenResource(one, ResourceConcreteLocation::kOpenWrite, 0));
    EXPECT_EQ(ReadAll(location->OpenResource(one, ResourceConcreteLocation::kOpenRead, 0)),
              (std::vector<uint8_t>{1, 2, 3}));
    ResourceInfoRecord info;
    ASSERT_TRUE(location->GetResourceInfo(one, info));
    EXPECT_EQ(info.mSize, 3u);
    EXPECT_EQ(info.mOffset, 0u);
    ASSERT_TRUE(location->GetResourceInfo(Symbol("two.txt"), info));
    EXPECT_EQ(info.mSize, 1u);
    // The 3 bytes of "one.txt" come first, so "two.txt" starts at 3. The value is relative to the
    // data area, not to the file.
    EXPECT_EQ(info.mOffset, 3u) << "the member's offset in the data area";
    EXPECT_EQ(std::string(location->GetResourceName(one).c_str()), "one.txt");
    EXPECT_FALSE(location->DeleteResource(one));
    EXPECT_FALSE(location->RenameResource(one, String("x")));
    EXPECT_FALSE(location->CreateResourceStream(String("new.txt"), ResourceConcreteLocation::kOpenWrite));
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(location->GetAddress()).Get(), location);
    EXPECT_EQ(location->FindLocation(one).Get(), location);

    ResourceNameSet names;
    ASSERT_TRUE(location->GetResourceNames(names, nullptr));
    EXPECT_EQ(names.size(), 2u);
    ResourceSymbolSet symbols;
    ASSERT_TRUE(location->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 2u);

    // Destroying the location must remove it from both look-ups, by file name and by location
    // name. The pointer in location is invalid from here on.
    mLocations.clear();
    EXPECT_FALSE(ResourceLocation_CVArchive::FindByFileName(String("Data.arc")));
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Archive>/")));
}

TEST_F(CVArchive2LocationTest, DeactivationClosesOnlyWhenTheFileCanBeReopened) {
    ResourceLocation_CVArchive* location = Create("<Archive>/", ResourceLocation_CVArchive::kCacheNone);
    ASSERT_NE(location, nullptr);
    // The same CVArchive2 object serves through closing and reopening, so this pointer can be used
    // to watch its state for the rest of the test.
    CVArchive2* archive = ResourceLocation_CVArchive::GetArchive(Ptr<ResourceConcreteLocation>(location));
    location->Mount();
    EXPECT_TRUE(location->IsMounted());
    EXPECT_TRUE(archive->IsOpen());
    // One open comes from Create and one from mounting, which needed the contents.
    EXPECT_EQ(mpFolder->mOpens, 2);
    location->Unmount();
    EXPECT_FALSE(location->IsMounted());
    EXPECT_FALSE(archive->IsOpen());
    // A query on an unmounted location is enough to open the archive again, which raises the count
    // to 3.
    EXPECT_TRUE(location->HasResource(Symbol("two.txt"))); // reopened through the folder
    EXPECT_EQ(mpFolder->mOpens, 3);

    // When the holding location has gone away, deactivation leaves the archive open.
    location->Mount();
    // The folder goes while the location is mounted, so at the unmount below there is no way left
    // to get the file back.
    mpFolder.reset();
    location->Unmount();
    EXPECT_TRUE(archive->IsOpen());
    EXPECT_EQ(ReadAll(location->OpenResource(Symbol("two.txt"), 1, 0)), (std::vector<uint8_t>{4}));

    // A file whose holding location is gone was read at once and stays open.
    std::vector<uint8_t> bytes = Archive({{"solo", {9}}});
    const Ptr<DataStream> loose = CreateBufferStream(Symbol("loose.arc"), bytes.data(), bytes.size());
    // The empty address names no holding location. That leaves the archive without a file name and
    // makes it stay open through Unmount.
    Ptr<ResourceConcreteLocation> created =
        ResourceLocation_CVArchive::Create(Symbol("<Loose>/"), loose, -1, ResourceAddress());
    auto* solo = dynamic_cast<ResourceLocation_CVArchive*>(created.Get());
    ASSERT_NE(solo, nullptr);
    // The Ptr lets go of the object before mLocations takes ownership of it.
    created.Release();
    mLocations.emplace_back(solo);
    EXPECT_TRUE(solo->GetArchiveFileName().empty());
    solo->Mount();
    solo->Unmount();
    EXPECT_TRUE(ResourceLocation_CVArchive::GetArchive(Ptr<ResourceConcreteLocation>(solo))->IsOpen());
    EXPECT_TRUE(solo->HasResource(Symbol("solo")));
}

TEST_F(CVArchive2LocationTest, CacheModeChanges) {
    ResourceLocation_CVArchive* location = Create("<Archive>/", ResourceLocation_CVArchive::kCacheNone);
    ASSERT_NE(location, nullptr);
    // mSet is the mode requested; mMode and mbStarted are what the location must report
    // afterwards, which differs from the request when the change is ignored.
    struct Step {
        int32_t mSet;
        int32_t mMode;
        bool mbStarted;
    };
    // From not started: a mode starts at once. Started: 2 -> 1 is taken, 1 -> 0 and 1 -> 2
    // are ignored, -1 stops; from a stored -1 a new mode starts again.
    const Step steps[] = {
        {-1, -1, false}, {2, 2, true},    {1, 1, true}, {0, 1, true},
        {2, 1, true},    {-1, -1, false}, {0, 0, true},
    };
    for (const Step& step : steps) {
        location->SetCacheMode(step.mSet);
        EXPECT_EQ(location->GetCacheMode(), step.mMode) << step.mSet;
        EXPECT_EQ(location->IsCachingStarted(), step.mbStarted) << step.mSet;
        EXPECT_FALSE(location->IsCaching()); // nothing is left queued anywhere
        // Members must read the same in every state, including straight after a stop or an ignored
        // request.
        EXPECT_EQ(ReadAll(location->OpenResource(Symbol("one.txt"), 1, 0)), (std::vector<uint8_t>{1, 2, 3}));
    }
    // Activation starts caching in a location created with a mode.
    mpFolder->Put("Other.arc", Keep(Archive({{"o", {5}}})));
    const Ptr<DataStream> stream = mpFolder->OpenResource(Symbol("other.arc"), 1, 0);
    Ptr<ResourceConcreteLocation> created =
        ResourceLocation_CVArchive::Create(Symbol("<Other>/"), stream, 0, mpFolder->GetAddress());
    auto* other = dynamic_cast<ResourceLocation_CVArchive*>(created.Get());
    created.Release();
    mLocations.emplace_back(other);
    // Creating with mode 0 only stores the mode; caching begins with Mount and ends with Unmount.
    EXPECT_FALSE(other->IsCachingStarted());
    other->Mount();
    EXPECT_TRUE(other->IsCachingStarted());
    other->Unmount();
    EXPECT_FALSE(other->IsCachingStarted());
}

TEST_F(CVArchive2LocationTest, ReplacingTheArchiveKeepsTheLocation) {
    ResourceLocation_CVArchive* location = Create("<Archive>/", ResourceLocation_CVArchive::kCacheNone);
    ASSERT_NE(location, nullptr);
    std::vector<uint8_t> bytes = Archive({{"three.txt", {7, 7}}});
    // The new archive comes from a stream outside the folder and has a different name, so the
    // checks below can tell what follows the new archive and what stays with the location.
    const Ptr<DataStream> stream = CreateBufferStream(Symbol("new.arc"), bytes.data(), bytes.size());
    CVArchive2* replaced = location->ReplaceArchive(stream);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(ResourceLocation_CVArchive::GetArchive(Ptr<ResourceConcreteLocation>(location)), replaced);
    // The location's address must agree with the parent address the new archive gives its members.
    EXPECT_EQ(location->GetAddress(), replaced->GetMemberParentAddress());
    location->Validate();
    ResourceLogicalLocation::ValidateAll();
    // Registration survives the exchange: the same location object is still found under its old
    // name.
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Archive>/")).Get(), location);
    // The file name remains the one from creation, not the "new.arc" of the replacing stream.
    EXPECT_EQ(std::string(location->GetArchiveFileName().c_str()), "Data.arc");
    // Look-ups go to the new archive alone; members of the old one are no longer found.
    EXPECT_FALSE(location->HasResource(Symbol("one.txt")));
    EXPECT_EQ(ReadAll(location->OpenResource(Symbol("three.txt"), 1, 0)), (std::vector<uint8_t>{7, 7}));
}

} // namespace cv_archive2_location_test
