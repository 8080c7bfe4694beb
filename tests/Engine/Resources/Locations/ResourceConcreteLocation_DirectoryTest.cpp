// Directory locations: made once per name, forwarding every operation to their folder, with
// the folder's address as their own; access, write preparation, flushes, creation through the
// created-resource observer, enumerations, and finding their files through the master.
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace resource_concrete_location_directory_test {

namespace fs = std::filesystem;

// Runs directory locations over real folders and checks their answers against the disk. Each test
// gets a fresh folder holding the subfolders a and b, and Make creates locations over them and
// notes in mMade the ones the fixture has to delete. The tests then work through the base-class
// pointer and use std::filesystem to see what really happened. Teardown has a fixed order:
// locations first, then the directory registry, then the folder on disk.
class ResourceConcreteLocation_DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep runs side by side from sharing a folder.
        mFolder =
            fs::temp_directory_path() / ("engine_dirloc_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process may have had the same id and left files behind, which would show up
        // in the listings.
        fs::remove_all(mFolder);
        fs::create_directories(mFolder / "a");
        fs::create_directories(mFolder / "b");
    }
    void TearDown() override {
        for (ResourceConcreteLocation* location : mMade) {
            delete location;
        }
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
    }

    String Folder(const char* below) const { return String((mFolder / below).string().c_str()); }
    void WriteFile(const char* name, const std::string& bytes) const {
        std::ofstream out(mFolder / name, std::ios::binary);
        out << bytes;
    }
    // A directory location that the fixture destroys, as its owner.
    ResourceConcreteLocation* Make(const char* name, const char* folder, bool create = false) {
        // An empty pointer comes back when the folder cannot be used, as with the overlong path
        // below, and Make then returns null.
        Ptr<ResourceConcreteLocation> made =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol(name), Folder(folder), create);
        // Records a location only if it is the one registered under this name, and only once.
        // Asking for <DirA>/ twice gives the same pointer twice, and a second entry would make
        // TearDown delete it twice.
        if (made && ResourceConcreteLocation::FindByName(Symbol(name)).Get() == made.Get() &&
            std::find(mMade.begin(), mMade.end(), made.Get()) == mMade.end()) {
            mMade.push_back(made.Get());
        }
        // The raw pointer outlives the local Ptr because the fixture is the owner; it stays valid
        // until TearDown.
        return made.Get();
    }

    fs::path mFolder;
    std::vector<ResourceConcreteLocation*> mMade;
};

std::string ReadAll(const Ptr<DataStream>& stream) {
    const uint64_t size = stream->GetSize();
    // One byte more than needed, so that an empty file still gives a real buffer address.
    std::vector<uint8_t> buffer(size + 1);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mLength = static_cast<uint32_t>(size);
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(stream->Read(op));
    // Built from the count really read, so a short read shows up as a shorter string in the
    // caller's comparison.
    return std::string(reinterpret_cast<const char*>(buffer.data()), op.mDoneCount);
}

TEST_F(ResourceConcreteLocation_DirectoryTest, OneLocationPerNameWhicheverFolderIsAskedFor) {
    ResourceConcreteLocation* first = Make("<DirA>/", "a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Make("<DirA>/", "b"), first); // the existing location, over its own folder
    auto* directory = static_cast<ResourceConcreteLocation_Directory*>(first);
    // The directory keeps its path with a closing slash, and it is still a, not the b of the
    // second request.
    EXPECT_EQ(directory->GetDirectory()->GetPath(), Folder("a/"));
    EXPECT_TRUE(first->GetAddress().Equals(directory->GetDirectory()->GetAddress()));
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(first->GetAddress()).Get(), first);
    EXPECT_EQ(first->GetListSelector(), ResourceConcreteLocation::kSearchedList);
    directory->Validate();
    ResourceLogicalLocation::ValidateAll();
    ResourceConcreteLocation::ValidateAll();

    // Without a directory there is nothing to forward to, so no location is made.
    EXPECT_FALSE(ResourceConcreteLocation_Directory::Create(Symbol("<NoDir>/"), nullptr));
    const std::string tooLong = std::string(5000, 'x');
    // 5000 characters exceed the 4096 bytes Linux allows for a path.
    EXPECT_EQ(Make("<TooLong>/", tooLong.c_str()), nullptr);
    // A refused creation must not leave its name in the registry, where a later lookup would find
    // it.
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<TooLong>/")));
}

TEST_F(ResourceConcreteLocation_DirectoryTest, ResourcesAccessAndWritePreparation) {
    WriteFile("a/Scene.PROP", "scene bytes");
    WriteFile("a/locked.prop", "locked");
    // Takes the write bit from owner, group and others, which is what makes the access value below
    // 1 instead of 3.
    fs::permissions(mFolder / "a" / "locked.prop",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ResourceConcreteLocation* location = Make("<Res>/", "a");
    ASSERT_NE(location, nullptr);

    EXPECT_TRUE(location->HasResource(Symbol("scene.prop")));
    EXPECT_EQ(location->GetResourceName(Symbol("scene.prop")), String("Scene.PROP"));
    // Access reads as 3 for a file that can be read and written, 1 for a read-only one and 0 for a
    // name that is not there.
    EXPECT_EQ(location->GetResourceAccess(Symbol("scene.prop")), 3);
    EXPECT_EQ(location->GetResourceAccess(Symbol("locked.prop")), 1);
    EXPECT_EQ(location->GetResourceAccess(Symbol("absent.prop")), 0);
    ResourceInfoRecord info;
    ASSERT_TRUE(location->GetResourceInfo(Symbol("scene.prop"), info));
    // The text "scene bytes" is 5 + 1 + 5 = 11 characters.
    EXPECT_EQ(info.mSize, 11u);

    Ptr<DataStream> stream =
        location->OpenResource(Symbol("scene.prop"), ResourceConcreteLocation::kOpenRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(stream), "scene bytes");
    EXPECT_FALSE(location->OpenResource(Symbol("absent.prop"), ResourceConcreteLocation::kOpenRead, 0));

    EXPECT_FALSE(location->PrepareForWrite(Symbol("absent.prop"), 0, 0));
    // Preparing a read-only file makes it writable: its access goes from 1 to 3, and the call
    // after that puts it back to 1.
    EXPECT_TRUE(location->PrepareForWrite(Symbol("locked.prop"), 0, 0));
    EXPECT_EQ(location->GetResourceAccess(Symbol("locked.prop")), 3);
    EXPECT_TRUE(location->SetResourceAccess(Symbol("locked.prop"), 1));
    EXPECT_EQ(location->GetResourceAccess(Symbol("locked.prop")), 1);

    // Flushes reach the file and the folder; a file that is not listed cannot be flushed.
    EXPECT_TRUE(location->FlushResource(Symbol("scene.prop")));
    EXPECT_FALSE(location->FlushResource(Symbol("absent.prop")));
    EXPECT_TRUE(location->FlushLocation());

    EXPECT_TRUE(location->RenameResource(Symbol("scene.prop"), String("moved.prop")));
    EXPECT_FALSE(location->HasResource(Symbol("scene.prop")));
    EXPECT_TRUE(fs::exists(mFolder / "a" / "moved.prop"));
    // The listing has to follow the rename, because a flush succeeds only for a listed name.
    EXPECT_TRUE(location->FlushResource(Symbol("moved.prop")));
    EXPECT_TRUE(location->DeleteResource(Symbol("moved.prop")));
    EXPECT_FALSE(fs::exists(mFolder / "a" / "moved.prop"));
}

TEST_F(ResourceConcreteLocation_DirectoryTest, CreateResourceWritesAFileAndTellsTheObserver) {
    // Static, so that the lambda can reach it without a capture.
    static std::vector<ResourceAddress> told;
    // A static keeps its content when the test is repeated in one process.
    told.clear();
    ResourceConcreteLocation::SetCreatedResourceObserver(
        [](const ResourceAddress& address) { told.push_back(address); });
    ResourceConcreteLocation* location = Make("<Create>/", "a");
    ASSERT_NE(location, nullptr);

    // Creating needs write access; with read alone nothing is made and the observer hears nothing.
    EXPECT_FALSE(location->CreateResource(String("read.prop"), ResourceConcreteLocation::kOpenRead));
    EXPECT_TRUE(told.empty());
    Ptr<DataStream> stream =
        location->CreateResource(String("New.prop"), ResourceConcreteLocation::kOpenWrite);
    ASSERT_TRUE(stream);
    ASSERT_EQ(told.size(), 1u);
    // The observer gets the location's address extended by the file's symbol. The symbol ignores
    // letter case, while the file on disk keeps the spelling New.prop.
    EXPECT_TRUE(told[0].Equals(location->GetAddress().MakeChild(Symbol("new.prop"))));
    EXPECT_TRUE(location->HasResource(Symbol("new.prop")));
    EXPECT_TRUE(fs::exists(mFolder / "a" / "New.prop"));
    // This name would land beside the folder a, directly in mFolder, so that is where the next
    // line looks.
    EXPECT_FALSE(location->CreateResource(String("../escape.prop"), ResourceConcreteLocation::kOpenWrite));
    EXPECT_FALSE(fs::exists(mFolder / "escape.prop"));
    EXPECT_EQ(told.size(), 1u);
    // The observer is shared by all locations; left in place it would go on recording in later
    // tests.
    ResourceConcreteLocation::SetCreatedResourceObserver(nullptr);
}

TEST_F(ResourceConcreteLocation_DirectoryTest, EnumerationsListTheFolder) {
    WriteFile("a/one.lua", "");
    WriteFile("a/Two.LUA", "");
    WriteFile("a/three.prop", "");
    ResourceConcreteLocation* location = Make("<Enum>/", "a");
    ASSERT_NE(location, nullptr);
    const String pattern("*.lua");

    ResourceNameSet names;
    EXPECT_TRUE(location->GetResourceNames(names, &pattern));
    // The pattern ignores letter case, so *.lua takes Two.LUA as well, and the names come back as
    // the disk spells them.
    EXPECT_EQ(names, (ResourceNameSet{String("Two.LUA"), String("one.lua")}));
    ResourceSymbolSet symbols;
    EXPECT_TRUE(location->GetResourceSymbols(symbols, nullptr));
    // A null pattern filters nothing, so three.prop is counted too.
    EXPECT_EQ(symbols.size(), 3u);
    EXPECT_EQ(symbols.count(Symbol("two.lua")), 1u);

    ResourceAddressMap addresses;
    EXPECT_TRUE(location->GetResourceAddresses(addresses, &pattern));
    // Checked before the lookup, because operator[] would quietly add a missing key.
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_TRUE(addresses[Symbol("one.lua")].Equals(location->GetAddress().MakeChild(Symbol("one.lua"))));
    ResourceLocationMap locations;
    EXPECT_TRUE(location->GetResourceLocations(locations, nullptr));
    EXPECT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[Symbol("three.prop")].Get(), location);
}

TEST_F(ResourceConcreteLocation_DirectoryTest, TheMasterFindsFilesByPriority) {
    WriteFile("a/shared.prop", "from a");
    WriteFile("b/shared.prop", "from b");
    WriteFile("b/only-b.prop", "b");
    ResourceConcreteLocation* low = Make("<Low>/", "a");
    ResourceConcreteLocation* high = Make("<High>/", "b");
    ASSERT_TRUE(low != nullptr && high != nullptr);
    ResourceLogicalLocation* master = ResourceCreateMasterLocation();
    // shared.prop lies in both folders, so the priority decides: 10000 beats 10 and the file from
    // b is found.
    master->AddChild(Symbol("Low"), 10, Ptr<ResourceLogicalLocation>(low));
    master->AddChild(Symbol("High"), 10000, Ptr<ResourceLogicalLocation>(high));

    EXPECT_EQ(ResourceFindLocation(Symbol("SHARED.prop")).Get(), high);
    EXPECT_EQ(ResourceFindLocation(Symbol("only-b.prop")).Get(), high);
    EXPECT_FALSE(ResourceFindLocation(Symbol("absent.prop")));
    ResourceLocationMap locations;
    EXPECT_TRUE(master->GetResourceLocations(locations, nullptr));
    // The enumeration has to agree with the single lookup when two children hold the same name.
    EXPECT_EQ(locations[Symbol("shared.prop")].Get(), high);
    locations.clear();

    master->RemoveChild(Symbol("High"), Ptr<ResourceLogicalLocation>(high));
    // With High detached, the same name falls through to the copy in a.
    EXPECT_EQ(ResourceFindLocation(Symbol("shared.prop")).Get(), low);
    // Both children are detached before TearDown deletes them, since the test does not destroy the
    // master.
    master->RemoveChild(Symbol("Low"), Ptr<ResourceLogicalLocation>(low));
}

} // namespace resource_concrete_location_directory_test
