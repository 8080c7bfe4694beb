// The framer's scan and run: which files count as description scripts, mount points, the
// order and globals description scripts run with, the retry of unresolved sets, the
// game-directory sink, and the path helpers.
#include "Engine/GameEngine/ResourceFramer/ResourceFramerTestSupport.h"

#include "GameEngine/ResourceFramer/ResourceServiceHooks.h"
#include "GameEngine/ScriptApi/ScriptPathPolicy.h"
#include "Resources/Streams/DiskCache.h"

#include "CVPlatform.h"

#include <set>
#include <string>

namespace framer_test {
namespace {

// Each description script appends "<file>@<folder>;" to the global ranLog.
constexpr const char kLoggingScript[] =
    "ranLog = (ranLog or '') .. _currentFile .. '@' .. _currentDirectory .. ';'"
    " registerFlag = _registerCollections";

class ResourceFramerTest : public FramerFixture {};

TEST_F(ResourceFramerTest, ScansFoldersForDescriptionScripts) {
    UseEngineState();
    // a: a note only (mount point, no script); b: an upper-case extension that never runs
    // beside one that does; c and d: the same file name in two folders.
    WriteBytes("a/_res_notes.txt", {'x'});
    WriteScript("b/_res_a.LUA", "ranLog = 'upper-case extension ran'");
    WriteScript("b/_res_b.lua", kLoggingScript);
    WriteScript("b/other.lua", "ranLog = 'not a description'");
    WriteScript("c/_res_main.lua", kLoggingScript);
    WriteScript("d/_res_main.lua", kLoggingScript);
    fs::create_directories(mFolder / "e");
    for (const char* folder : {"a", "b", "d", "c", "e"}) {
        AddFolder(folder);
    }
    AddFolder("b"); // a folder handed over twice is scanned once
    ASSERT_EQ(ResourceFramer::Get()->GetPendingDirectories().size(), 5u);

    EXPECT_TRUE(ResourceFramer::Get()->Run());

    EXPECT_TRUE(ResourceFramer::Get()->GetPendingDirectories().empty());
    // Folders a to d hold "_res*" files; e holds none and gets no mount point.
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCount(), 4);
    for (int index = 0; index < 4; ++index) {
        const std::string name = "<GameDataMountPoint" + std::to_string(index) + ">/";
        EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol(name.c_str()))) << name;
    }
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint4>/")));
    // Name order first (_res_b before _res_main); equal names in the order their folders
    // were scanned (d before c). Folders arrive with '/' separators, spelt as on disk.
    EXPECT_EQ(Lua("return ranLog"), "_res_b.lua@" + Path("b") + ";_res_main.lua@" + Path("d") +
                                        ";_res_main.lua@" + Path("c") + ";");
    EXPECT_EQ(Lua("return tostring(registerFlag)"), "true");
    // The run's state stays: it was the engine's.
    EXPECT_TRUE(ScriptManager::IsInitialized());
}

// Hands the game folder and every folder below it to the framer, as the program's platform
// does at start-up.
class GameFolderPlatform final : public CVPlatform {
public:
    static fs::path& Root() {
        static fs::path root;
        return root;
    }
    void RegisterGameDirectories() override {
        std::set<std::string> folders = {Root().string() + "/"};
        for (const auto& entry : fs::recursive_directory_iterator(Root())) {
            if (entry.is_directory()) {
                folders.insert(entry.path().string() + "/");
            }
        }
        for (const std::string& folder : folders) {
            if (Ptr<ResourceDirectory> directory =
                    ResourceDirectory::FindOrCreate(String(folder.c_str()), false)) {
                GetGameDirectorySink()(directory);
            }
        }
    }
};

bool LocationHolds(const char* location, const char* name) {
    Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(Symbol(location));
    return found && found->HasResource(Symbol(name));
}

// The cloud mount script functions scan the game folders again: content put there after
// start-up is found, and what start-up mounted keeps its one location and its description
// scripts do not run again.
TEST_F(ResourceFramerTest, CloudMountFindsContentAddedAfterStartUp) {
    UseEngineState();
    GameFolderPlatform::Root() = mFolder;
    const char* logger = "ranLog = (ranLog or '') .. _currentFile .. ';'";
    WriteScript("a/_res_a.lua", logger);
    WriteBytes("a/one.txt", {'1'});
    fs::create_directories(mFolder / "c");
    CVPlatform::Destroy();
    CVPlatform::SetFactory([]() -> CVPlatform* { return new GameFolderPlatform(); });
    CVPlatform::Create();
    // Start-up's scan.
    CVPlatform::Get()->RegisterGameDirectories();
    ResourceFramer::Get()->Run();
    ASSERT_EQ(ResourceFramer::Get()->GetMountPointCount(), 1);
    ASSERT_EQ(Lua("return ranLog"), "_res_a.lua;");

    // Placed by other means: a file in the mounted folder, a description in a folder that had
    // none at start-up, and a new folder with its own description.
    WriteBytes("a/two.txt", {'2'});
    WriteScript("c/_res_c.lua", logger);
    WriteBytes("c/three.txt", {'3'});
    WriteScript("b/_res_b.lua", logger);
    EXPECT_FALSE(LocationHolds("<GameDataMountPoint0>/", "two.txt"));
    EXPECT_EQ(Lua("return tostring(NetworkAPICloudMountAllContent())"), "false");
    EXPECT_EQ(Lua("return ranLog"), "_res_a.lua;_res_b.lua;_res_c.lua;");
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCount(), 3);
    EXPECT_TRUE(LocationHolds("<GameDataMountPoint0>/", "one.txt"));
    EXPECT_TRUE(LocationHolds("<GameDataMountPoint0>/", "two.txt"));
    EXPECT_TRUE(LocationHolds("<GameDataMountPoint2>/", "three.txt"));

    // Nothing new: nothing runs and no location is added.
    EXPECT_EQ(Lua("return tostring(NetworkAPICloudMountContent('any'))"), "false");
    EXPECT_EQ(Lua("return ranLog"), "_res_a.lua;_res_b.lua;_res_c.lua;");
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCount(), 3);

    CVPlatform::Destroy();
    CVPlatform::SetFactory(nullptr);
}

TEST_F(ResourceFramerTest, EachRunResetsTheRegistryAndRetriesUnresolvedSets) {
    UseEngineState();
    Lua("_resourceRegistry = { stale = {} }");
    // A set whose destination location does not exist yet waits on the unresolved list.
    new ResourceLogicalLocation(Symbol("<Source>"));
    auto* waiting = new ResourcePatchSet();
    waiting->SetName(Symbol("Waiting"));
    waiting->AddMapping(Symbol("<Source>"), Symbol("<Later>"));
    EXPECT_FALSE(waiting->Enable(true, true));
    EXPECT_TRUE(waiting->IsUnresolved());
    new ResourceLogicalLocation(Symbol("<Later>"));

    // No folder pending: the registry script still runs, AssembleResources still assembles
    // (nothing) and the waiting set is enabled.
    EXPECT_TRUE(ResourceFramer::Get()->Run());
    EXPECT_EQ(Lua("return tostring(next(_resourceRegistry))"), "nil");
    EXPECT_EQ(Lua("return type(AssembleResources)"), "function");
    EXPECT_TRUE(waiting->IsEnabled());
    EXPECT_FALSE(waiting->IsUnresolved());
    EXPECT_TRUE(ResourceGetMasterLocation()->IsMounted());
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCount(), 0);
}

TEST_F(ResourceFramerTest, MakesAStateForARunWhenNoneExists) {
    WriteScript("_res_game.lua",
                "RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration('Game'))");
    AddFolder("");
    ASSERT_FALSE(ScriptManager::IsInitialized());
    EXPECT_TRUE(ResourceFramer::Get()->Run());
    // The state made for the run is gone again; what the run assembled stays.
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_TRUE(SetEnabled("Game Game Data"));
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().size(), 1u);
}

TEST_F(ResourceFramerTest, IsThePlatformsGameDirectorySinkWhileItExists) {
    ASSERT_NE(CVPlatform::GetGameDirectorySink(), nullptr);
    fs::create_directories(mFolder / "sink");
    const Ptr<ResourceDirectory> directory =
        ResourceDirectory::FindOrCreate(String(Path("sink").c_str()), false);
    CVPlatform::GetGameDirectorySink()(directory);
    ASSERT_EQ(ResourceFramer::Get()->GetPendingDirectories().size(), 1u);
    EXPECT_EQ(ResourceFramer::Get()->GetPendingDirectories()[0], directory);

    ResourceFramer::Destroy();
    EXPECT_EQ(ResourceFramer::Get(), nullptr);
    EXPECT_EQ(CVPlatform::GetGameDirectorySink(), nullptr);
    // A restart makes a new framer whose mount points count from 0 again.
    ResourceFramer::Create();
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCount(), 0);
    EXPECT_TRUE(ResourceFramer::Get()->GetPendingDirectories().empty());
}

TEST_F(ResourceFramerTest, ServiceHooksUpdateTheDiskCacheAfterSetChanges) {
    // A leftover ".temp" file shows the disk cache's first update: it deletes it.
    WriteBytes("cache/left.temp", {'t'});
    ASSERT_TRUE(ResourceConcreteLocation_Directory::CreateForPath(Symbol(DiskCache::kLocationName),
                                                                  String(Path("cache").c_str()), false));
    DiskCache::Create();
    ResourceServiceHooks::Install();
    new ResourceLogicalLocation(Symbol("<Target>"));
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol("Hooked"));
    set->AddMapping(Symbol(DiskCache::kLocationName), Symbol("<Target>"));
    EXPECT_TRUE(fs::exists(mFolder / "cache" / "left.temp"));
    EXPECT_TRUE(set->Enable(false, false));
    EXPECT_FALSE(fs::exists(mFolder / "cache" / "left.temp"));
    ResourceServiceHooks::Remove();
    DiskCache::Destroy();
}

// A game folder whose path has capital letters, outside the temporary folder (below the test
// program's own folder): on a case-sensitive file system the path only names the folder spelt
// as it is.
class ResourceFramerMixedCaseTest : public FramerFixture {
protected:
    void SetUp() override {
        FramerFixture::SetUp();
        fs::remove_all(mFolder);
        mRoot = fs::read_symlink("/proc/self/exe").parent_path() /
                ("FramerCase_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        mFolder = mRoot / "Mixed Case Game";
        fs::remove_all(mRoot);
        fs::create_directories(mFolder);
        ScriptPathPolicy::SetAllowedFolders({String(mFolder.c_str())});
    }
    void TearDown() override {
        ScriptPathPolicy::UseDefaultFolders();
        FramerFixture::TearDown();
        fs::remove_all(mRoot);
    }

    fs::path mRoot;
};

TEST_F(ResourceFramerMixedCaseTest, MapsAGameFolderWhosePathHasCapitals) {
    UseEngineState();
    // The temporary folder is one the engine lets scripts use anyway, so a folder inside it
    // shows nothing (a build tree checked out there has no folder outside it to offer).
    if (mFolder.string().find(fs::temp_directory_path().string()) != std::string::npos) {
        GTEST_SKIP() << "the test program lies inside the temporary folder";
    }
    WriteBytes("Data/Loose.TXT", {'l'});
    WriteScript("Data/_res_Game.lua", std::string(kLoggingScript) +
                                          " RegisterResourceLocationConfiguration("
                                          "CreateResourceLocationConfiguration('Game'))");
    AddFolder("");
    AddFolder("Data");
    ASSERT_TRUE(ResourceFramer::Get()->Run());

    // The script ran with its folder as the file system spells it.
    EXPECT_EQ(Lua("return ranLog"), "_res_Game.lua@" + Path("Data") + ";");
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().size(), 1u);
    EXPECT_EQ(std::string(ResourceFramer::Get()->GetConfigurations()[0].localDir.c_str()), Path("Data"));
    Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol("Game Game Data"));
    ASSERT_TRUE(set);
    EXPECT_EQ(std::string(set->GetDirectory().c_str()), Path("Data"));
    // The folder is mapped, and names inside it still compare without case.
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::FindByName(Symbol("<Game>/"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->HasResource(Symbol("loose.txt")));
    ResourceLogicalLocation* game = ResourceLogicalLocation::FindByName(Symbol("<Game>"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->FindLocation(Symbol("LOOSE.txt")), folder);
}

TEST(ResourceFramerPathTest, SplitsPathsAndRecognisesDescriptionScripts) {
    struct Case {
        const char* mPath;
        const char* mFolder;
        const char* mFile;
    };
    const Case cases[] = {
        {"/Games/Sample/_res_Main.lua", "/Games/Sample/", "_res_Main.lua"},
        {"C:\\Games\\X\\_res.lua", "C:/Games/X/", "_res.lua"},
        {"_res.lua", "", "_res.lua"},
        {"/a/b/", "/a/b/", ""},
    };
    for (const Case& c : cases) {
        String folder;
        String file;
        ResourceFramer::SplitDescriptionPath(String(c.mPath), folder, file);
        EXPECT_STREQ(folder.c_str(), c.mFolder) << c.mPath;
        EXPECT_STREQ(file.c_str(), c.mFile) << c.mPath;
    }
    struct Extension {
        const char* mName;
        bool mbScript;
    };
    const Extension extensions[] = {
        {"_res_a.lua", true},   {"_res_a.LUA", false}, {"_res_a.Lua", false}, {"_res.lua.txt", false},
        {"_res_a.luac", false}, {"_res_a", false},     {"_res.", false},      {"x.tar.lua", true},
    };
    for (const Extension& e : extensions) {
        EXPECT_EQ(ResourceFramer::IsDescriptionScript(String(e.mName)), e.mbScript) << e.mName;
    }
}

} // namespace
} // namespace framer_test
