// The user folder, its temporary folder and the game folders: the folder is named after the
// game's folder unless the stored "SaveGameFolderName" is a single folder name; the locations
// are made once over folders made on disk; without a documents folder there is no user
// folder; the game folders are handed over in order without entering symbolic links.
#include "PlatformPCTestSupport.h"

#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

namespace {

using namespace platform_test;

class Platform_PCFoldersTest : public PlatformPCFixture {
protected:
    std::string UserFolder(const std::string& name) const {
        return Path(fs::path("home") / "Documents" / "Pellomar Games" / name) + "/";
    }
};

TEST_F(Platform_PCFoldersTest, TheFolderNameComesFromTheGameFolderOrASafeStoredName) {
    MakePlatform();
    const std::string longest(255, 'n');
    struct Case {
        const char* mLabel;
        bool mbStored;
        std::string mStored;
        std::string mExpected;
    };
    const Case cases[] = {
        {"nothing stored", false, "", "adventure"},
        {"a name", true, "Season Two", "Season Two"},
        {"255 bytes", true, longest, longest},
        {"parent path", true, "../x", "adventure"},
        {"parent", true, "..", "adventure"},
        {"self", true, ".", "adventure"},
        {"two folders", true, "a/b", "adventure"},
        {"backslash", true, "a\\b", "adventure"},
        {"drive", true, "c:x", "adventure"},
        {"control character", true, "tab\there", "adventure"},
        {"line end", true, "x\n", "adventure"},
        {"empty", true, "", "adventure"},
        {"256 bytes", true, std::string(256, 'n'), "adventure"},
        {"absolute", true, "/etc", "adventure"},
    };
    for (const Case& c : cases) {
        if (c.mbStored) {
            ASSERT_TRUE(mpPlatform->RegistrySetString(String("engine"), String("SaveGameFolderName"),
                                                      String(c.mStored.c_str(), c.mStored.size())))
                << c.mLabel;
        }
        const String path = mpPlatform->GetUserFolderPath(String("project"));
        EXPECT_EQ(std::string(path.c_str()), UserFolder(c.mExpected)) << c.mLabel;
    }
    // The maker's folder is made on the way; the user folder itself is made by its location.
    EXPECT_TRUE(fs::is_directory(mRoot / "home" / "Documents" / "Pellomar Games"));
}

TEST_F(Platform_PCFoldersTest, TheStoredNameIsReadUnderTheExecutablesFileName) {
    GameEngine::SetExecutablePath("/usr/games/Season.bin");
    MakePlatform();
    ASSERT_TRUE(
        mpPlatform->RegistrySetString(String("engine"), String("SaveGameFolderName"), String("Wrong")));
    ASSERT_TRUE(
        mpPlatform->RegistrySetString(String("Season.bin"), String("SaveGameFolderName"), String("Right")));
    EXPECT_EQ(std::string(mpPlatform->GetUserFolderPath(String()).c_str()), UserFolder("Right"));
}

TEST_F(Platform_PCFoldersTest, UserAndTemporaryLocationsAreMadeOnceOverTheirFolders) {
    MakePlatform();
    ResourceConcreteLocation* user =
        Keep(mpPlatform->CreateUserLocation(Symbol("<User>/"), String("default")));
    ASSERT_NE(user, nullptr);
    const auto* directory = static_cast<ResourceConcreteLocation_Directory*>(user);
    EXPECT_EQ(std::string(directory->GetDirectory()->GetPath().c_str()), UserFolder("adventure"));
    EXPECT_TRUE(fs::is_directory(UserFolder("adventure")));
    EXPECT_EQ(Keep(mpPlatform->CreateUserLocation(Symbol("<User>/"), String("default"))), user);

    ResourceConcreteLocation* temp =
        Keep(mpPlatform->CreateTempLocation(Symbol("<Temp>/"), String("default")));
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(std::string(
                  static_cast<ResourceConcreteLocation_Directory*>(temp)->GetDirectory()->GetPath().c_str()),
              UserFolder("adventure") + "Temp/");
    EXPECT_TRUE(fs::is_directory(UserFolder("adventure") + "Temp"));

    // A name stored later changes the path answered, not the folder the locations were made over.
    ASSERT_TRUE(
        mpPlatform->RegistrySetString(String("engine"), String("SaveGameFolderName"), String("Season Two")));
    EXPECT_EQ(std::string(mpPlatform->GetUserFolderPath(String()).c_str()), UserFolder("Season Two"));
    EXPECT_EQ(Keep(mpPlatform->CreateUserLocation(Symbol("<User>/"), String("default"))), user);
    EXPECT_FALSE(mpPlatform->CreateDiskCacheLocation(Symbol("<DiskCache>/"), String("default")));
}

TEST_F(Platform_PCFoldersTest, WithoutADocumentsFolderThereIsNoUserFolder) {
    mEnvironment.Unset("HOME");
    mEnvironment.Unset("XDG_CONFIG_HOME");
    MakePlatform();
    EXPECT_TRUE(mpPlatform->GetUserFolderPath(String()).empty());
    EXPECT_FALSE(mpPlatform->CreateUserLocation(Symbol("<User>/"), String("default")));
    EXPECT_FALSE(mpPlatform->CreateTempLocation(Symbol("<Temp>/"), String("default")));
    EXPECT_FALSE(fs::exists("/Pellomar Games"));
}

TEST_F(Platform_PCFoldersTest, ADocumentsFolderThatDoesNotExistYetIsMadeWithTheUserFolder) {
    mEnvironment.Set("XDG_DOCUMENTS_DIR", Path(fs::path("new") / "docs"));
    MakePlatform();
    ResourceConcreteLocation* user =
        Keep(mpPlatform->CreateUserLocation(Symbol("<User>/"), String("default")));
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(fs::is_directory(mRoot / "new" / "docs" / "Pellomar Games" / "adventure"));
}

TEST_F(Platform_PCFoldersTest, GameFoldersAreHandedOverInOrderWithoutFollowingLinks) {
    mGame = "adventure";
    const fs::path game = mRoot / "games" / "adventure";
    fs::create_directories(game / "b" / "deep");
    fs::create_directories(game / "a");
    fs::create_directories(game / ".hidden" / "inside");
    fs::create_directories(mRoot / "outside");
    WriteFile(game / "a" / "file.txt", "not a folder");
    // A link back up would otherwise make the walk go on until the paths grow too long.
    fs::create_directory_symlink("..", game / "a" / "loop");
    fs::create_directory_symlink(mRoot / "outside", game / "elsewhere");
    MakePlatform();

    static std::vector<std::string> delivered;
    delivered.clear();
    CVPlatform::SetGameDirectorySink([](const Ptr<ResourceDirectory>& directory) {
        delivered.emplace_back(directory->GetPath().c_str());
    });
    mpPlatform->RegisterGameDirectories();
    CVPlatform::SetGameDirectorySink(nullptr);

    const std::string base = game.string() + "/";
    const std::vector<std::string> expected = {base, base + "a/", base + "b/", base + "b/deep/"};
    EXPECT_EQ(delivered, expected);
}

} // namespace
