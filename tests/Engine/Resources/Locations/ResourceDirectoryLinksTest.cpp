// Symbolic links inside a folder: reads follow them anywhere, while creates, writes, copies,
// renames, deletes and attribute changes of a link that leads out of every folder the engine
// works on are refused and leave the file outside as it was; links that stay inside a folder
// of the engine (its own or another's) are written through.
#include "ResourceDirectory.h"

#include "../../../../Platform/Linux/Files/ResourceDirectory_Linux.h"
#include "../../../../Platform/Linux/Files/WriteConfinement_Linux.h"
#include "ResourceDirectoryTestSupport.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace resource_directory_test {

// Builds three sibling folders and a set of links in game, then tries to change files through
// them. Opening game and user as directories makes them places the engine may write to, while
// outside is never opened and its file must stay untouched. The links differ in how they get out:
// directly, through another link, through a linked folder or by dots in the middle of the path. A
// separate test without the fixture checks the link resolver by itself.
class ResourceDirectoryLinksTest : public ResourceDirectoryTest {
protected:
    void SetUp() override {
        // The base fixture makes mFolder, which everything below is built in.
        ResourceDirectoryTest::SetUp();
        for (const char* folder : {"game/sub", "user", "outside"}) {
            fs::create_directories(mFolder / folder);
        }
        WriteFile("outside/victim.txt", "outside");
        WriteFile("game/sub/real.txt", "inside");
        WriteFile("user/saved.txt", "user");
        WriteFile("game/src.txt", "new bytes");
        const fs::path game = mFolder / "game";
        // A relative target counts from the folder that holds the link, so this one leads from
        // game to its sibling outside.
        fs::create_symlink("../outside/victim.txt", game / "relative.txt");
        fs::create_symlink(mFolder / "outside" / "victim.txt", game / "absolute.txt");
        // Two hops: chain.txt to relative.txt to the victim. Looking at the first target alone
        // would find it inside game.
        fs::create_symlink("relative.txt", game / "chain.txt");
        // made.txt does not exist, so a create through this link would make a new file outside.
        fs::create_symlink("../outside/made.txt", game / "dangling.txt");
        fs::create_directory_symlink("../outside", game / "outdir");
        // The file name itself is no link; the way out is the folder outdir in the middle of the
        // path.
        fs::create_symlink("outdir/victim.txt", game / "through_folder.txt");
        // Starts in sub, but the two ".." climb back out of game, so comparing the start of the
        // text is not enough.
        fs::create_symlink("sub/../../outside/victim.txt", game / "dotted.txt");
        // The two links point at each other and never reach a file.
        fs::create_symlink("loop_b.txt", game / "loop_a.txt");
        fs::create_symlink("loop_a.txt", game / "loop_b.txt");
        fs::create_symlink("sub/real.txt", game / "inside.txt");
        fs::create_symlink("../user/saved.txt", game / "to_user.txt");
        // Opened after the links are made, so that the listing contains them.
        mpGame = ResourceDirectory::FindOrCreate(Folder("game"), false);
        mpUser = ResourceDirectory::FindOrCreate(Folder("user"), false);
        ASSERT_TRUE(mpGame && mpUser);
    }
    void TearDown() override {
        // The fixture's own references go first, so that ReleaseAll in the base drops the last
        // ones.
        mpGame = nullptr;
        mpUser = nullptr;
        ResourceDirectoryTest::TearDown();
    }

    Ptr<ResourceDirectory> mpGame;
    Ptr<ResourceDirectory> mpUser;
};

TEST_F(ResourceDirectoryLinksTest, ChangesThroughLinksLeadingOutAreRefused) {
    // Reads the victim's permission bits, to show afterwards that SetWritable did not reach it.
    const auto status = [this] {
        struct stat info {};
        stat((mFolder / "outside" / "victim.txt").c_str(), &info);
        return info.st_mode;
    };
    const mode_t before = status();
    for (const char* name : {"relative.txt", "absolute.txt", "chain.txt", "dangling.txt",
                             "through_folder.txt", "dotted.txt", "loop_a.txt"}) {
        SCOPED_TRACE(name);
        const Symbol symbol(name);
        EXPECT_FALSE(mpGame->Create(String(name), ResourceDirectory::kFlagWrite));
        EXPECT_FALSE(mpGame->Open(symbol, ResourceDirectory::kFlagWrite, 0));
        // Mode 1 empties the file, so this is a change even though only read access is asked for.
        EXPECT_FALSE(mpGame->Open(symbol, ResourceDirectory::kFlagRead, 1));
        EXPECT_FALSE(mpGame->Copy(Symbol("src.txt"), String(name), true));
        EXPECT_FALSE(mpGame->SetWritable(symbol, 0));
        EXPECT_FALSE(mpGame->Rename(symbol, String("renamed.txt")));
        // The link is now the target of the rename, where the check has to hold as well.
        EXPECT_FALSE(mpGame->Rename(Symbol("src.txt"), String(name)));
        EXPECT_FALSE(mpGame->Delete(symbol));
        // The link must survive as a link, neither deleted nor replaced by an ordinary file.
        EXPECT_TRUE(fs::is_symlink(mFolder / "game" / name));
    }
    EXPECT_EQ(ReadFile("outside/victim.txt"), "outside");
    EXPECT_EQ(status(), before);
    EXPECT_FALSE(fs::exists(mFolder / "outside" / "made.txt"));
    EXPECT_FALSE(fs::exists(mFolder / "game" / "renamed.txt"));
    EXPECT_EQ(ReadFile("game/src.txt"), "new bytes");

    // Reads still follow them.
    for (const char* name : {"relative.txt", "absolute.txt", "chain.txt", "through_folder.txt"}) {
        Ptr<DataStream> stream = mpGame->Open(Symbol(name), ResourceDirectory::kFlagRead, 0);
        ASSERT_TRUE(stream) << name;
        EXPECT_EQ(ReadAll(stream), "outside") << name;
    }
}

TEST_F(ResourceDirectoryLinksTest, LinksThatStayInsideTheFoldersAreWrittenThrough) {
    Ptr<DataStream> stream = mpGame->Create(String("inside.txt"), ResourceDirectory::kFlagWrite);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(WriteAll(stream, "changed"));
    // Lets go of the stream before the file is read back from disk.
    stream = nullptr;
    EXPECT_EQ(ReadFile("game/sub/real.txt"), "changed");
    // Into another folder of the engine.
    EXPECT_TRUE(mpGame->Copy(Symbol("src.txt"), String("to_user.txt"), true));
    EXPECT_EQ(ReadFile("user/saved.txt"), "new bytes");
    // Deleting takes the name in game; the file it points to stays.
    EXPECT_TRUE(mpGame->Delete(Symbol("inside.txt")));
    EXPECT_TRUE(fs::exists(mFolder / "game" / "sub" / "real.txt"));

    // Once no folder object holds the user folder, it is outside every root.
    mpUser = nullptr;
    // Drops the registry's references too; with mpUser already empty, nothing keeps the user
    // folder open. The game folder is then registered anew.
    ResourceDirectory::ReleaseAll();
    mpGame = ResourceDirectory::FindOrCreate(Folder("game"), false);
    ASSERT_TRUE(mpGame);
    // The same copy succeeded above; only the set of open folders has changed.
    EXPECT_FALSE(mpGame->Copy(Symbol("src.txt"), String("to_user.txt"), true));
    EXPECT_FALSE(WriteConfinement_Linux::Allows((mFolder / "game" / "to_user.txt").string()));
    EXPECT_TRUE(WriteConfinement_Linux::Allows((mFolder / "game" / "src.txt").string()));
}

TEST(WriteConfinementTest, ResolvesEveryLinkAndKeepsAMissingLastName) {
    const fs::path folder = fs::temp_directory_path() / ("engine_links_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "real" / "deep");
    fs::create_directory_symlink("real", folder / "alias");
    fs::create_symlink("alias/deep/missing.txt", folder / "a.txt");
    fs::create_symlink("a.txt", folder / "b.txt");
    fs::create_symlink("self.txt", folder / "self.txt");
    std::string resolved;
    // Followed step by step: b.txt, a.txt, alias/deep/missing.txt, and with alias replaced
    // real/deep/missing.txt. The last name may be missing, as it is for a file about to be
    // created.
    ASSERT_TRUE(WriteConfinement_Linux::ResolveLinks((folder / "b.txt").string(), resolved));
    // The temporary folder may itself lie behind a link, so the expected path starts from its
    // canonical form. The missing file cannot be made canonical and is appended.
    EXPECT_EQ(resolved, (fs::canonical(folder) / "real" / "deep" / "missing.txt").string());
    EXPECT_FALSE(WriteConfinement_Linux::ResolveLinks((folder / "self.txt").string(), resolved));
    // A link into a folder that does not exist names no file.
    fs::create_symlink("nowhere/x.txt", folder / "c.txt");
    EXPECT_FALSE(WriteConfinement_Linux::ResolveLinks((folder / "c.txt").string(), resolved));
    // A path that cannot be resolved is refused, not let through.
    EXPECT_FALSE(WriteConfinement_Linux::Allows((folder / "c.txt").string()));
    fs::remove_all(folder);
}

} // namespace resource_directory_test
