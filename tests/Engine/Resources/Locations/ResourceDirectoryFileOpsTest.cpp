// Operations on the files of a directory: rename (with the copy across file systems), copy,
// delete, subfolders, names that would leave the folder, and threads sharing one directory.
#include "ResourceDirectory.h"

#include "../../../../Platform/Linux/Files/ResourceDirectory_Linux.h"
#include "ResourceDirectoryTestSupport.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace resource_directory_test {

// Changes files through a ResourceDirectory and then checks both sides, the directory's own
// listing and the disk, because an operation has to keep the two in step. Files are written before
// the directory is opened, since files added from outside appear in the listing only after a
// refresh. Names differing only in letter case are one file to the directory but two to the file
// system, so the tests also look for unwanted twins. The move test calls the platform function
// directly, without a directory object.
TEST_F(ResourceDirectoryTest, RenameReplacesTheTargetAndUpdatesTheListing) {
    WriteFile("a.txt", "A");
    WriteFile("B.txt", "B");
    Ptr<ResourceDirectory> directory = Open();
    // The target b.txt matches the listed B.txt, so the bytes "A" end up under the spelling B.txt.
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
    // A failed rename must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(mFolder / "c.txt"));
}

TEST_F(ResourceDirectoryTest, NamesThatWouldLeaveTheFolderAreRefused) {
    // The directory under test is one level down, so a file that escaped through ".." would appear
    // in mFolder, where the test can see it and TearDown removes it.
    fs::create_directories(mFolder / "inner");
    std::ofstream(mFolder / "inner" / "a.txt") << "A";
    Ptr<ResourceDirectory> directory = ResourceDirectory::FindOrCreate(Folder("inner"), false);
    ASSERT_TRUE(directory);
    // Covers the empty name, the two dot entries, both kinds of slash, a drive colon and an
    // absolute path.
    for (const char* name :
         {"", ".", "..", "../escaped.txt", "sub/x.txt", "sub\\x.txt", "c:x.txt", "/abs.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ResourceDirectory::IsValidFileName(String(name)));
        EXPECT_FALSE(directory->Create(String(name), ResourceDirectory::kFlagWrite));
        // The source a.txt exists, so only the new name can be the cause of the refusal.
        EXPECT_FALSE(directory->Rename(Symbol("a.txt"), String(name)));
        EXPECT_FALSE(directory->Copy(Symbol("a.txt"), String(name), true));
    }
    EXPECT_TRUE(fs::exists(mFolder / "inner" / "a.txt"));
    EXPECT_FALSE(fs::exists(mFolder / "escaped.txt"));
    // The one entry is inner itself; anything more would be a file that got out.
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 1);
    EXPECT_TRUE(ResourceDirectory::IsValidFileName(String("plain name.txt")));
}

TEST_F(ResourceDirectoryTest, CopyRules) {
    WriteFile("src.bin", std::string(100000, 'q'));
    WriteFile("taken.bin", "keep");
    Ptr<ResourceDirectory> directory = Open();
    // The same name in another case: nothing to copy.
    EXPECT_TRUE(directory->Copy(Symbol("src.bin"), String("SRC.BIN"), true));
    // Here a real copy would have made a second file, as the file system tells the two spellings
    // apart.
    EXPECT_FALSE(fs::exists(mFolder / "SRC.BIN"));
    EXPECT_EQ(ReadFile("src.bin").size(), 100000u);

    // The last argument allows overwriting: with false a taken name is refused and keeps its
    // bytes, with true it is replaced. A free name, as with copy.bin, needs no permission.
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
    // A folder whose name starts with a dot must not appear in either subfolder list below.
    fs::create_directories(mFolder / ".hidden");
    Ptr<ResourceDirectory> directory = Open();

    ResourceNameSet names;
    const String luaPattern("*.LUA");
    EXPECT_TRUE(directory->CollectNames(names, &luaPattern));
    EXPECT_EQ(names, (ResourceNameSet{String("Y.lua"), String("z.lua")}));

    // Paths as the file system spells them: a lower-cased one names nothing here.
    const String expectedMaps = directory->GetPath() + "Maps/";
    ResourceNameSet folders;
    EXPECT_TRUE(directory->CollectSubfolders(folders, nullptr));
    // Only the direct child is listed, as a full path with a closing slash; Deep comes in with the
    // recursive call.
    EXPECT_EQ(folders, ResourceNameSet{expectedMaps});

    ResourceNameSet all;
    EXPECT_TRUE(directory->CollectSubfoldersRecursive(all, nullptr));
    const String expectedDeep = expectedMaps + "Deep/";
    EXPECT_EQ(all, (ResourceNameSet{expectedMaps, expectedDeep}));

    // Removes the files of this folder alone; subfolders stay.
    EXPECT_TRUE(directory->DeleteAll());
    EXPECT_FALSE(fs::exists(mFolder / "x.txt"));
    EXPECT_TRUE(fs::exists(mFolder / "Maps"));
    // The set still holds the two Lua names from above, which would hide an empty result.
    names.clear();
    EXPECT_TRUE(directory->CollectNames(names, nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(ResourceDirectoryTest, MoveFileCopiesAcrossFileSystems) {
    const fs::path other = "/dev/shm";
    struct stat here;
    struct stat there;
    // Equal device numbers mean one file system, where a plain rename would do and the copy would
    // go untested. The test is skipped then, and also when either folder cannot be examined.
    if (stat(mFolder.c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    const fs::path source = other / ("engine_move_" + std::to_string(getpid()));
    std::ofstream(source) << "moved bytes";
    // Mode 0640, which the copy has to carry over to the target.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFile("target.bin", "old");
    const std::string target = (mFolder / "target.bin").string();
    ASSERT_TRUE(ResourceDirectory_Linux::MoveFile(source.c_str(), target.c_str()));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadFile("target.bin"), "moved bytes");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // target.bin is the only entry expected; a temporary file of the copy would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 1); // no scratch left
    // The first move took the source away, so the same move again must fail.
    EXPECT_FALSE(ResourceDirectory_Linux::MoveFile(source.c_str(), target.c_str()));
}

TEST_F(ResourceDirectoryTest, ThreadsShareOneDirectory) {
    // The selection is shared state: each thread's lookups must still answer for its own name.
    constexpr int kThreads = 4;
    for (int i = 0; i < kThreads; ++i) {
        // File i holds i + 1 bytes, from "a" for file 0 to "dddd" for file 3, so an answer meant
        // for another thread shows by its size.
        WriteFile("file" + std::to_string(i) + ".bin", std::string(i + 1, 'a' + i));
    }
    Ptr<ResourceDirectory> directory = Open();
    // One slot per thread, so the threads count without a lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, because the loop goes on changing i while the thread
        // runs.
        threads.emplace_back([&, i] {
            const std::string text = "file" + std::to_string(i) + ".bin";
            const Symbol name(text.c_str());
            for (int round = 0; round < 200; ++round) {
                Ptr<DataStream> stream = directory->Open(name, ResourceDirectory::kFlagRead, 0);
                // Adds 1 for a round in which any of the four checks fails.
                failures[i] += !directory->Exists(name) ||
                               directory->GetNameOfSymbol(name) != String(text.c_str()) || !stream ||
                               stream->GetSize() != static_cast<uint64_t>(i + 1);
            }
        });
    }
    // The counters may be read only after every thread has ended; the threads also use locals of
    // this function by reference.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

} // namespace resource_directory_test
