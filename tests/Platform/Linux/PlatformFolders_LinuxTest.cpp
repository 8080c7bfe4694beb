// The user's folders by the desktop conventions, from an environment table and files in a
// scratch folder: where the documents and configuration folders come from, the lines of
// "user-dirs.dirs", the working directory, and subfolder listings that leave out hidden names
// and symbolic links.
#include "PlatformFolders_Linux.h"
#include "PlatformEnvironment_Headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty scratch folder and an environment table of its own, so the results do
// not depend on the real user's variables or home.
class PlatformFolders_LinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders. A folder left by an earlier run with the same id is removed first.
        mRoot = fs::temp_directory_path() / ("engine_folders_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
    }
    void TearDown() override { fs::remove_all(mRoot); }

    // A trailing slash in the argument is kept, which the tests use to check that the returned
    // paths come without one.
    std::string Path(const char* below) const { return (mRoot / below).string(); }
    void WriteUserDirs(const std::string& text) const {
        fs::create_directories(mRoot / "config");
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before anything reads it.
        std::ofstream(mRoot / "config" / "user-dirs.dirs") << text;
    }

    fs::path mRoot;
    PlatformEnvironment_Headless mEnvironment;
};

TEST_F(PlatformFolders_LinuxTest, WhereTheDocumentsAndConfigurationFoldersComeFrom) {
    // Made once, before any variable is set: the values set further down have to be seen by this
    // same object, so they cannot be cached at construction.
    PlatformFolders_Linux folders(mEnvironment);
    std::string path = "unchanged";
    EXPECT_FALSE(folders.GetDocumentsFolder(path)) << "no variable, no home";
    EXPECT_FALSE(folders.GetConfigFolder(path));
    EXPECT_EQ(path, "unchanged");

    // None of these home folders is created; the paths are worked out from the variable without
    // asking whether they exist.
    mEnvironment.Set("HOME", Path("home/"));
    ASSERT_TRUE(folders.GetDocumentsFolder(path));
    EXPECT_EQ(path, Path("home/Documents"));
    ASSERT_TRUE(folders.GetConfigFolder(path));
    EXPECT_EQ(path, Path("home/.config"));

    mEnvironment.Set("XDG_CONFIG_HOME", "relative/config"); // relative: ignored
    ASSERT_TRUE(folders.GetConfigFolder(path));
    EXPECT_EQ(path, Path("home/.config"));
    mEnvironment.Set("XDG_CONFIG_HOME", Path("config"));
    ASSERT_TRUE(folders.GetConfigFolder(path));
    EXPECT_EQ(path, Path("config"));

    // The file lies in the folder that XDG_CONFIG_HOME names by now, so it is found only after
    // that was set. Its entry wins over the "Documents" folder below the home.
    WriteUserDirs("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ASSERT_TRUE(folders.GetDocumentsFolder(path));
    EXPECT_EQ(path, Path("home/Papers"));

    mEnvironment.Set("XDG_DOCUMENTS_DIR", "");
    ASSERT_TRUE(folders.GetDocumentsFolder(path));
    EXPECT_EQ(path, Path("home/Papers")) << "an empty variable counts as unset";
    // The variable wins over the file, and both trailing slashes are cut.
    mEnvironment.Set("XDG_DOCUMENTS_DIR", Path("docs") + "//");
    ASSERT_TRUE(folders.GetDocumentsFolder(path));
    EXPECT_EQ(path, Path("docs"));
}

TEST(PlatformFolders_Linux, UserDirsLines) {
    struct Case {
        const char* mText;
        bool mbFound;
        const char* mPath;
    };
    // A value counts only in closed double quotes and when it is absolute or starts with $HOME
    // followed by a slash or the closing quote, which is why $HOMEX is refused. Inside the quotes
    // a backslash takes the next character literally. A broken later line does not cancel a good
    // earlier one.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", true, "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", true, "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", true, "/home/u"},
        {"  XDG_DOCUMENTS_DIR = \"/srv/docs\"  ", true, "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Quoted\\\" \\\\ Docs\"", true, "/home/u/My \"Quoted\" \\ Docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"", true, "/home/u/B"}, // last wins
        {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"broken", true, "/home/u/A"},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"", false, ""},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"", false, ""},
        {"XDG_DOCUMENTS_DIR=$HOME/Documents", false, ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated", false, ""},
        {"#XDG_DOCUMENTS_DIR=\"/srv/docs\"", false, ""},
        {"XDG_DOCUMENTS_DIRX=\"/srv/docs\"", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string path = "none";
        EXPECT_EQ(PlatformFolders_Linux::ParseUserDirs(c.mText, "/home/u", path), c.mbFound) << c.mText;
        // A failed parse must leave the output untouched, so "none" is expected there and the
        // case's own path is not looked at.
        EXPECT_EQ(path, c.mbFound ? c.mPath : "none") << c.mText;
    }
    std::string path = "none";
    EXPECT_FALSE(PlatformFolders_Linux::ParseUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", "", path))
        << "$HOME without a home";
}

TEST_F(PlatformFolders_LinuxTest, WorkingDirectoryAndSubfolders) {
    // Without a second argument the process's own working directory is the answer.
    PlatformFolders_Linux own(mEnvironment);
    std::string path;
    ASSERT_TRUE(own.GetWorkingDirectory(path));
    EXPECT_EQ(fs::path(path), fs::current_path());

    // The given folder replaces the process's one. It does not exist yet at this point, so the
    // path is returned without a check, only with its slash cut.
    PlatformFolders_Linux named(mEnvironment, Path("game/"));
    ASSERT_TRUE(named.GetWorkingDirectory(path));
    EXPECT_EQ(path, Path("game"));

    fs::create_directories(mRoot / "game" / "data");
    fs::create_directories(mRoot / "game" / ".git");
    std::ofstream(mRoot / "game" / "file.txt") << "x";
    fs::create_directory_symlink(mRoot / "game" / "data", mRoot / "game" / "link");
    EXPECT_TRUE(named.MakeDirectory(Path("game/made")));
    EXPECT_TRUE(named.MakeDirectory(Path("game/made"))) << "an existing folder is fine";
    EXPECT_FALSE(named.MakeDirectory(Path("game/file.txt")));
    // Only the last level is made; a missing parent is a failure.
    EXPECT_FALSE(named.MakeDirectory(Path("missing/parent")));

    std::vector<std::string> names;
    ASSERT_TRUE(named.ListSubfolders(Path("game"), names));
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The folder also holds a plain file, a hidden folder and a link to a folder, and none of
    // these may appear.
    EXPECT_EQ(names, (std::vector<std::string>{"data", "made"}));
    EXPECT_FALSE(named.ListSubfolders(Path("missing"), names));
}

} // namespace
