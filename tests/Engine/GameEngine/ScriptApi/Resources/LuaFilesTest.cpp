// The file functions from scripts over a directory location on disk: name parts, the one
// search and its end, existence by file name whatever the folder and letter case, deleting,
// copying into the same location, and the read-only attribute.
#include "Engine/GameEngine/ResourceFramer/ResourceFramerTestSupport.h"
#include "Resources/Locations/ResourceReplacement.h"
#include "Resources/System/SaveLoadManager.h"

#include <sys/stat.h>

namespace lua_files_test {

using framer_test::FramerFixture;
namespace fs = std::filesystem;

struct Case {
    const char* mCode;
    const char* mExpected;
};

class LuaFilesTest : public FramerFixture {
protected:
    void SetUp() override {
        FramerFixture::SetUp();
        UseEngineState();
        ResourceGetMasterLocation()->Mount();
        fs::create_directories(mFolder / "user");
        WriteBytes("user/alpha.lua", {'a', 'b', 'c'});
        WriteBytes("user/Beta.lua", {'b'});
        WriteBytes("user/gamma.prop", {'g'});
        mpUser = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Test>/"),
                                                                   String(Path("user").c_str()), false);
        ASSERT_TRUE(mpUser);
        ResourceGetMasterLocation()->AddChild(Symbol("Test"), 10, Ptr<ResourceLogicalLocation>(mpUser.Get()));
    }
    void TearDown() override {
        mpUser = nullptr;
        FramerFixture::TearDown();
    }
    static void Check(std::initializer_list<Case> cases) {
        for (const Case& entry : cases) {
            EXPECT_EQ(script_test::Value(entry.mCode), entry.mExpected) << entry.mCode;
        }
    }

    Ptr<ResourceConcreteLocation> mpUser;
};

TEST_F(LuaFilesTest, NameParts) {
    Check({
        {"return FileGetFileName('a/b\\\\c.lua')", "c.lua"},
        {"return FileGetExtension('dir.d/file') .. '|' .. FileGetExtension('x.tar.gz')", "d/file|gz"},
        {"return FileStripExtension('name') .. '|' .. FileStripExtention('a.b.c')", "name|a.b"},
        // The last dot may be in the folder part; a leading dot of the extension is not doubled.
        {"return FileSetExtension('dir.d/file', 'lua') .. '|' .. FileSetExtention('file', '.lua')",
         "dir.lua|file.lua"},
        {"return FileSetExtension('a.txt', '') .. '|' .. FileSetExtension()", "a.|."},
        {"return tostring(FileIsLastErrorCorruptSaveFile()) .. '|' .. FileGetHomeDirectory() .. '|'",
         "false||"},
    });
}

TEST_F(LuaFilesTest, SearchYieldsEachNameOnceThenEnds) {
    Check({
        // In the name set's order (bytes: capitals first).
        {"local n = {FileFindFirst('*.lua', '<Test>/')} n[2] = FileFindNext('*.lua') "
         "n[3] = tostring(FileFindNext('*.lua')) n[4] = tostring(FileFindNext('*.lua')) "
         "return table.concat(n, ' ')",
         "Beta.lua alpha.lua nil nil"},
        // Another pattern ends the search.
        {"FileFindFirst('*', '<Test>/') return tostring(FileFindNext('*.prop')) .. "
         "tostring(FileFindNext('*'))",
         "nilnil"},
        {"return tostring(FileFindFirst('*', '<Nowhere>/')) .. tostring(FileFindNext('*'))", "nilnil"},
        {"return tostring(FileFindFirst('*.none', '<Test>/'))", "nil"},
        {"return tostring(FileFindNext('*'))", "nil"},
    });
}

TEST_F(LuaFilesTest, TheUserFolderIsSearchedByItsLocationName) {
    // As start-up makes it: the user folder as the location "<User>/", mapped into "<User>" and
    // from there into "<>".
    WriteBytes("documents/prefs.prop", {'p'});
    WriteBytes("documents/slot1.save", {'s'});
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<User>/"), String(Path("documents").c_str()), false);
    ASSERT_TRUE(user);
    ASSERT_TRUE(ResourceSystem::MountUserLocation(user));
    Check({
        {"local n = {FileFindFirst('*', '<User>/')} n[2] = FileFindNext('*') n[3] = "
         "tostring(FileFindNext('*')) "
         "return table.concat(n, ' ')",
         "prefs.prop slot1.save nil"},
        {"return FileFindFirst('*.save', '<User>/') .. tostring(FileFindNext('*.save'))", "slot1.savenil"},
    });
}

TEST_F(LuaFilesTest, WritesUnderWayAreLeftOutOfEveryListing) {
    // A save and a replaced resource caught before their renames: the temporaries are in the
    // folder, under the names the writers give them.
    const std::string save = std::string("slot1.save") + SaveLoadManager::kTemporarySuffix;
    const std::string replacement = std::string("gamma.prop") + ResourceReplacement::kTemporarySuffix;
    WriteBytes("user/" + save, {'n'});
    WriteBytes("user/" + replacement, {'n'});
    static_cast<ResourceConcreteLocation_Directory*>(mpUser.Get())->GetDirectory()->Refresh();
    Check({
        {"local n = {FileFindFirst('*', '<Test>/')} for i = 2, 5 do n[i] = FileFindNext('*') or 'end' end "
         "return table.concat(n, ' ')",
         "Beta.lua alpha.lua gamma.prop end end"},
        {"return tostring(FileFindFirst('*.saving', '<Test>/'))", "nil"},
        {"return table.concat(ResourceGetNames('*'), ' ')", "Beta.lua alpha.lua gamma.prop"},
        {"return table.concat(ResourceLocationGetNames('<Test>/', '*'), ' ')",
         "Beta.lua alpha.lua gamma.prop"},
        {"return #ResourceGetSymbols('*')", "3"},
    });
    ResourceLocationMap locations;
    ResourceGetMasterLocation()->GetResourceLocations(locations, nullptr);
    EXPECT_EQ(locations.size(), 3u);
    ResourceAddressMap addresses;
    ResourceGetMasterLocation()->GetResourceAddresses(addresses, nullptr);
    EXPECT_EQ(addresses.size(), 3u);
    // The writers still reach their temporaries by name, to rename or delete them.
    EXPECT_TRUE(mpUser->HasResource(Symbol(save.c_str())));
    EXPECT_TRUE(mpUser->RenameResource(Symbol(save.c_str()), String("slot1.save")));
    EXPECT_TRUE(mpUser->DeleteResource(Symbol(replacement.c_str())));
    EXPECT_EQ(script_test::Value("return table.concat(ResourceGetNames('*'), ' ')"),
              "Beta.lua alpha.lua gamma.prop slot1.save");
}

TEST_F(LuaFilesTest, ExistsDeleteAndCopy) {
    Check({
        // The folder part is ignored; letter case does not matter.
        {"return tostring(FileExists('wrong/folder/ALPHA.lua')) .. tostring(FileExists('missing.lua'))",
         "truefalse"},
        {"return tostring(FileExists('')) .. tostring(FileExists())", "falsefalse"},
        {"FileCopy('alpha.lua', 'copy.lua') return FileExists('copy.lua')", "true"},
        // A destination that is no plain file name is not made.
        {"FileCopy('alpha.lua', '../escaped.lua') return FileExists('escaped.lua')", "false"},
        {"FileCopy('missing.lua', 'made.lua') return FileExists('made.lua')", "false"},
        // A copy onto itself, in any letter case, keeps the resource's bytes.
        {"FileCopy('alpha.lua', 'ALPHA.lua') return GetTextFileContents('alpha.lua')", "abc"},
        {"FileDelete('BETA.lua') return FileExists('beta.lua')", "false"},
        {"FileDelete('missing.lua') FileDelete() return FileExists('gamma.prop')", "true"},
    });
    std::ifstream copy(mFolder / "user" / "copy.lua", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "abc");
    EXPECT_FALSE(fs::exists(mFolder / "escaped.lua"));
    EXPECT_FALSE(fs::exists(mFolder / "user" / "Beta.lua"));
}

TEST_F(LuaFilesTest, LinksLeadingOutOfTheFoldersAreReadButNeverWritten) {
    // A link in the mapped folder to a file outside every folder of the engine.
    WriteBytes("outside/victim.txt", {'o', 'u', 't'});
    fs::create_symlink(mFolder / "outside" / "victim.txt", mFolder / "user" / "linked.lua");
    static_cast<ResourceConcreteLocation_Directory*>(mpUser.Get())->GetDirectory()->Refresh();
    const auto mode = [this] {
        struct stat info {};
        EXPECT_EQ(stat((mFolder / "outside" / "victim.txt").c_str(), &info), 0);
        return info.st_mode;
    };
    const mode_t before = mode();
    Check({
        {"return GetTextFileContents('linked.lua')", "out"},
        {"FileCopy('alpha.lua', 'linked.lua') FileDelete('linked.lua') FileMakeReadOnly('linked.lua') "
         "return tostring(FileExists('linked.lua'))",
         "true"},
    });
    std::ifstream victim(mFolder / "outside" / "victim.txt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>()), "out");
    EXPECT_EQ(mode(), before);
    EXPECT_TRUE(fs::is_symlink(mFolder / "user" / "linked.lua"));
}

TEST_F(LuaFilesTest, ReadOnlyAttribute) {
    const auto writable = [this] {
        struct stat info {};
        EXPECT_EQ(stat((mFolder / "user" / "gamma.prop").c_str(), &info), 0);
        return (info.st_mode & S_IWUSR) != 0;
    };
    ASSERT_TRUE(writable());
    script_test::Value("FileMakeReadOnly('gamma.prop')");
    EXPECT_FALSE(writable());
    script_test::Value("FileMakeWriteable('GAMMA.prop')");
    EXPECT_TRUE(writable());
    script_test::Value("FileMakeReadOnly('missing.prop') FileMakeReadOnly()");
    EXPECT_TRUE(writable());
}

} // namespace lua_files_test
