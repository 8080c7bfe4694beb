// Directories of the file system: the registry, letter-case-blind lookups of folders and
// files, the listing's life across refreshes, attributes, information, open and create. Rename,
// copy, delete, subfolders, names that would leave the folder and threads are in
// ResourceDirectoryFileOpsTest.cpp.
#include "ResourceDirectory.h"

#include "../../../../Platform/Linux/Files/ResourceDirectory_Linux.h"
#include "ResourceDirectoryTestSupport.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace resource_directory_test {

TEST_F(ResourceDirectoryTest, RegistryGivesOneObjectPerFolderWhateverTheSpelling) {
    fs::create_directories(mFolder / "Data" / "Maps");
    Ptr<ResourceDirectory> first = ResourceDirectory::FindOrCreate(Folder("Data/Maps"), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetPath(), Folder("Data/Maps/"));
    const std::string folder = mFolder.string();
    for (const std::string& spelling :
         {folder + "/Data/Maps/", folder + "/data/MAPS", folder + "\\DATA\\maps\\"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(ResourceDirectory::FindOrCreate(String(spelling.c_str()), false).Get(), first.Get());
    }
    EXPECT_TRUE(first->GetAddress().IsContainerAddress());

    // The registry keeps the object until ReleaseAll; then the last holder deletes it.
    EXPECT_EQ(first->GetRefCount(), 2);
    ResourceDirectory::ReleaseAll();
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(ResourceDirectoryTest, CreateFlagMakesTheFoldersAndOverlongPathsGiveNone) {
    Ptr<ResourceDirectory> made = ResourceDirectory::FindOrCreate(Folder("one\\two/three"), true);
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(mFolder / "one" / "two" / "three"));
    EXPECT_FALSE(ResourceDirectory::FindOrCreate(Folder("never/made"), false) &&
                 fs::exists(mFolder / "never"));

    const std::string tooLong =
        mFolder.string() + "/" + std::string(ResourceDirectory_Linux::kMaxPathLength, 'x');
    EXPECT_FALSE(ResourceDirectory::FindOrCreate(String(tooLong.c_str()), false));
}

TEST_F(ResourceDirectoryTest, FilesAreFoundByNameWithoutRegardToCase) {
    WriteFile("Intro.LUA", "print(1)");
    fs::create_directories(mFolder / "folder.lua");
    Ptr<ResourceDirectory> directory = Open();
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->Exists(Symbol("intro.lua")));
    EXPECT_EQ(directory->GetNameOfSymbol(Symbol("INTRO.lua")), String("Intro.LUA"));
    EXPECT_FALSE(directory->Exists(Symbol("folder.lua"))); // folders are not resources
    EXPECT_EQ(directory->GetNameOfSymbol(Symbol("absent.lua")), String());

    Ptr<DataStream> stream = directory->Open(Symbol("intro.lua"), ResourceDirectory::kFlagRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(stream), "print(1)");
}

TEST_F(ResourceDirectoryTest, ListingChangesOnlyWithRefreshOrOwnOperations) {
    Ptr<ResourceDirectory> directory = Open();
    WriteFile("late.txt", "x");
    EXPECT_FALSE(directory->Exists(Symbol("late.txt")));
    EXPECT_FALSE(directory->Open(Symbol("late.txt"), ResourceDirectory::kFlagRead, 0));
    directory->Refresh();
    EXPECT_TRUE(directory->Exists(Symbol("late.txt")));

    fs::remove(mFolder / "late.txt");
    EXPECT_TRUE(directory->Exists(Symbol("late.txt")));         // as of the last scan
    EXPECT_EQ(directory->GetAttributes(Symbol("late.txt")), 0); // but the disk says it is gone
    EXPECT_FALSE(directory->Open(Symbol("late.txt"), ResourceDirectory::kFlagRead, 0));
}

TEST_F(ResourceDirectoryTest, AttributesInformationAndDeletingAReadOnlyFile) {
    WriteFile("data.bin", "0123456789");
    Ptr<ResourceDirectory> directory = Open();
    const Symbol name("data.bin");
    EXPECT_EQ(directory->GetAttributes(name), ResourceDirectory::kAttributeReadWrite);
    EXPECT_TRUE(directory->SetWritable(name, 0));
    EXPECT_EQ(directory->GetAttributes(name), ResourceDirectory::kAttributeReadOnly);
    EXPECT_TRUE(directory->SetWritable(name, 0)); // unchanged
    EXPECT_EQ(directory->GetAttributes(Symbol("absent")), 0);
    EXPECT_FALSE(directory->SetWritable(Symbol("absent"), ResourceDirectory::kFlagWrite));

    ResourceInfoRecord info;
    ASSERT_TRUE(directory->GetInfo(name, info));
    EXPECT_EQ(info.mSize, 10u);
    struct stat status;
    ASSERT_EQ(stat((mFolder / "data.bin").c_str(), &status), 0);
    EXPECT_EQ(info.mModified.ToTime(), static_cast<int64_t>(status.st_mtim.tv_sec));
    EXPECT_FALSE(directory->GetInfo(Symbol("absent"), info));

    EXPECT_TRUE(directory->Delete(name));
    EXPECT_FALSE(fs::exists(mFolder / "data.bin"));
    EXPECT_FALSE(directory->Exists(name));
    EXPECT_FALSE(directory->Delete(name));
}

TEST_F(ResourceDirectoryTest, OpenAndCreateModes) {
    WriteFile("kept.txt", "old bytes");
    Ptr<ResourceDirectory> directory = Open();
    EXPECT_FALSE(directory->Open(Symbol("kept.txt"), 0, 0));                          // access 0
    EXPECT_FALSE(directory->Create(String("new.txt"), ResourceDirectory::kFlagRead)); // no write bit
    EXPECT_FALSE(fs::exists(mFolder / "new.txt"));

    // Mode 1 empties the file, other modes keep it.
    ASSERT_TRUE(directory->Open(Symbol("kept.txt"), ResourceDirectory::kFlagWrite, 2));
    EXPECT_EQ(ReadFile("kept.txt"), "old bytes");
    ASSERT_TRUE(directory->Open(Symbol("kept.txt"), ResourceDirectory::kFlagWrite, 1));
    EXPECT_EQ(ReadFile("kept.txt"), "");

    Ptr<DataStream> created = directory->Create(String("New.txt"), ResourceDirectory::kFlagWrite);
    ASSERT_TRUE(created);
    EXPECT_TRUE(WriteAll(created, "fresh"));
    created = nullptr;
    EXPECT_EQ(ReadFile("New.txt"), "fresh");
    EXPECT_TRUE(directory->Exists(Symbol("new.txt")));

    // Creating under another letter case rewrites the listed file instead of adding a twin.
    ASSERT_TRUE(directory->Create(String("NEW.TXT"), ResourceDirectory::kFlagWrite));
    EXPECT_FALSE(fs::exists(mFolder / "NEW.TXT"));
    EXPECT_EQ(ReadFile("New.txt"), "");

    // A name that cannot be made (a folder is in the way) is not listed.
    fs::create_directories(mFolder / "blocked");
    EXPECT_FALSE(directory->Create(String("blocked"), ResourceDirectory::kFlagWrite));
    EXPECT_FALSE(directory->Exists(Symbol("blocked")));
}

} // namespace resource_directory_test
