// Directories of the file system: the registry, letter-case-blind lookups of folders and
// files, the listing's life across refreshes, attributes, information, open, create, delete,
// rename (with the copy across file systems), copy, subfolders, and names that would leave
// the folder.
#include "ResourceDirectory.h"
// The Linux class itself, for its path limit and its move across file systems.
#include "../../../../Platform/Linux/Files/ResourceDirectory_Linux.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace resource_directory_test {

namespace fs = std::filesystem;

class ResourceDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder =
            fs::temp_directory_path() / ("engine_dir_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override {
        ResourceDirectory::ReleaseAll();
        std::error_code ignored;
        fs::permissions(mFolder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(mFolder, ignored);
    }

    String Folder(const std::string& below = "") const { return String((mFolder / below).string().c_str()); }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(mFolder / name, std::ios::binary);
        out << bytes;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Ptr<ResourceDirectory> Open() { return ResourceDirectory::FindOrCreate(Folder(), false); }

    fs::path mFolder;
};

std::string ReadAll(const Ptr<DataStream>& stream) {
    const uint64_t size = stream->GetSize();
    std::vector<uint8_t> buffer(size + 1);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mLength = static_cast<uint32_t>(size);
    op.mOffset = 0;
    EXPECT_TRUE(stream->Read(op));
    return std::string(reinterpret_cast<const char*>(buffer.data()), op.mDoneCount);
}

bool WriteAll(const Ptr<DataStream>& stream, const std::string& bytes) {
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    op.mLength = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    return stream->Write(op) && op.mDoneCount == bytes.size();
}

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

TEST_F(ResourceDirectoryTest, RenameReplacesTheTargetAndUpdatesTheListing) {
    WriteFile("a.txt", "A");
    WriteFile("B.txt", "B");
    Ptr<ResourceDirectory> directory = Open();
    EXPECT_TRUE(directory->Rename(Symbol("a.txt"), String("b.txt")));
    EXPECT_FALSE(fs::exists(mFolder / "a.txt"));
    EXPECT_FALSE(fs::exists(mFolder / "b.txt")); // the listed B.txt was replaced, no twin made
    EXPECT_EQ(ReadFile("B.txt"), "A");
    EXPECT_FALSE(directory->Exists(Symbol("a.txt")));
    EXPECT_EQ(directory->GetNameOfSymbol(Symbol("b.txt")), String("B.txt"));

    // A change of letter case only takes the new spelling.
    EXPECT_TRUE(directory->Rename(Symbol("b.txt"), String("b.TXT")));
    EXPECT_EQ(ReadFile("b.TXT"), "A");
    EXPECT_EQ(directory->GetNameOfSymbol(Symbol("b.txt")), String("b.TXT"));

    EXPECT_FALSE(directory->Rename(Symbol("absent.txt"), String("c.txt")));
    EXPECT_FALSE(fs::exists(mFolder / "c.txt"));
}

TEST_F(ResourceDirectoryTest, NamesThatWouldLeaveTheFolderAreRefused) {
    fs::create_directories(mFolder / "inner");
    std::ofstream(mFolder / "inner" / "a.txt") << "A";
    Ptr<ResourceDirectory> directory = ResourceDirectory::FindOrCreate(Folder("inner"), false);
    ASSERT_TRUE(directory);
    for (const char* name :
         {"", ".", "..", "../escaped.txt", "sub/x.txt", "sub\\x.txt", "c:x.txt", "/abs.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ResourceDirectory::IsValidFileName(String(name)));
        EXPECT_FALSE(directory->Create(String(name), ResourceDirectory::kFlagWrite));
        EXPECT_FALSE(directory->Rename(Symbol("a.txt"), String(name)));
        EXPECT_FALSE(directory->Copy(Symbol("a.txt"), String(name), true));
    }
    EXPECT_TRUE(fs::exists(mFolder / "inner" / "a.txt"));
    EXPECT_FALSE(fs::exists(mFolder / "escaped.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 1);
    EXPECT_TRUE(ResourceDirectory::IsValidFileName(String("plain name.txt")));
}

TEST_F(ResourceDirectoryTest, CopyRules) {
    WriteFile("src.bin", std::string(100000, 'q'));
    WriteFile("taken.bin", "keep");
    Ptr<ResourceDirectory> directory = Open();
    // The same name in another case: nothing to copy.
    EXPECT_TRUE(directory->Copy(Symbol("src.bin"), String("SRC.BIN"), true));
    EXPECT_FALSE(fs::exists(mFolder / "SRC.BIN"));
    EXPECT_EQ(ReadFile("src.bin").size(), 100000u);

    EXPECT_FALSE(directory->Copy(Symbol("src.bin"), String("taken.bin"), false));
    EXPECT_EQ(ReadFile("taken.bin"), "keep");
    EXPECT_TRUE(directory->Copy(Symbol("src.bin"), String("taken.bin"), true));
    EXPECT_EQ(ReadFile("taken.bin"), std::string(100000, 'q'));
    EXPECT_TRUE(directory->Copy(Symbol("src.bin"), String("copy.bin"), false));
    EXPECT_EQ(ReadFile("copy.bin"), ReadFile("src.bin"));
    EXPECT_FALSE(directory->Copy(Symbol("absent.bin"), String("other.bin"), true));
    EXPECT_FALSE(fs::exists(mFolder / "other.bin"));
}

TEST_F(ResourceDirectoryTest, NamesSubfoldersAndDeleteAll) {
    WriteFile("x.txt", "");
    WriteFile("Y.lua", "");
    WriteFile("z.lua", "");
    fs::create_directories(mFolder / "Maps" / "Deep");
    fs::create_directories(mFolder / ".hidden");
    Ptr<ResourceDirectory> directory = Open();

    ResourceNameSet names;
    const String luaPattern("*.LUA");
    EXPECT_TRUE(directory->CollectNames(names, &luaPattern));
    EXPECT_EQ(names, (ResourceNameSet{String("Y.lua"), String("z.lua")}));

    String expectedMaps = directory->GetPath() + "maps/";
    expectedMaps.ToLower();
    ResourceNameSet folders;
    EXPECT_TRUE(directory->CollectSubfolders(folders, nullptr));
    EXPECT_EQ(folders, ResourceNameSet{expectedMaps});

    ResourceNameSet all;
    EXPECT_TRUE(directory->CollectSubfoldersRecursive(all, nullptr));
    String expectedDeep = expectedMaps + "deep/";
    EXPECT_EQ(all, (ResourceNameSet{expectedMaps, expectedDeep}));

    EXPECT_TRUE(directory->DeleteAll());
    EXPECT_FALSE(fs::exists(mFolder / "x.txt"));
    EXPECT_TRUE(fs::exists(mFolder / "Maps"));
    names.clear();
    EXPECT_TRUE(directory->CollectNames(names, nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(ResourceDirectoryTest, MoveFileCopiesAcrossFileSystems) {
    const fs::path other = "/dev/shm";
    struct stat here;
    struct stat there;
    if (stat(mFolder.c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    const fs::path source = other / ("engine_move_" + std::to_string(getpid()));
    std::ofstream(source) << "moved bytes";
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFile("target.bin", "old");
    const std::string target = (mFolder / "target.bin").string();
    ASSERT_TRUE(ResourceDirectory_Linux::MoveFile(source.c_str(), target.c_str()));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadFile("target.bin"), "moved bytes");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 1); // no scratch left
    EXPECT_FALSE(ResourceDirectory_Linux::MoveFile(source.c_str(), target.c_str()));
}

TEST_F(ResourceDirectoryTest, ThreadsShareOneDirectory) {
    // The selection is shared state: each thread's lookups must still answer for its own name.
    constexpr int kThreads = 4;
    for (int i = 0; i < kThreads; ++i) {
        WriteFile("file" + std::to_string(i) + ".bin", std::string(i + 1, 'a' + i));
    }
    Ptr<ResourceDirectory> directory = Open();
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const std::string text = "file" + std::to_string(i) + ".bin";
            const Symbol name(text.c_str());
            for (int round = 0; round < 200; ++round) {
                Ptr<DataStream> stream = directory->Open(name, ResourceDirectory::kFlagRead, 0);
                failures[i] += !directory->Exists(name) ||
                               directory->GetNameOfSymbol(name) != String(text.c_str()) || !stream ||
                               stream->GetSize() != static_cast<uint64_t>(i + 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

} // namespace resource_directory_test
