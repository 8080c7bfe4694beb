// Paths named by scripts: the two resource functions that take a folder path and the
// file-system test accept only places inside the allowed folders, with links followed, and
// refuse ".." components, absolute paths elsewhere, links that lead out and links that dangle;
// the file-system test takes wildcards in the last component.
#include "GameEngine/ScriptApi/ScriptPathPolicy.h"
#include "Engine/GameEngine/ResourceFramer/ResourceFramerTestSupport.h"

#include <algorithm>

namespace script_path_policy_test {

using framer_test::FramerFixture;
namespace fs = std::filesystem;

class ScriptPathPolicyTest : public FramerFixture {
protected:
    void SetUp() override {
        FramerFixture::SetUp();
        UseEngineState();
        fs::create_directories(mFolder / "allowed" / "sub");
        fs::create_directories(mFolder / "outside" / "deeper");
        fs::create_directory_symlink(mFolder / "outside", mFolder / "allowed" / "link_out");
        fs::create_directory_symlink(mFolder / "allowed" / "sub", mFolder / "allowed" / "link_in");
        fs::create_directory_symlink(mFolder / "outside" / "made_through_link",
                                     mFolder / "allowed" / "dangling");
        ScriptPathPolicy::SetAllowedFolders({String(Path("allowed").c_str())});
    }
    void TearDown() override {
        ScriptPathPolicy::UseDefaultFolders();
        FramerFixture::TearDown();
    }
};

TEST_F(ScriptPathPolicyTest, FoldersOutsideTheAllowedOnesAreRefused) {
    const std::string allowed = Path("allowed");
    std::string backslashed = allowed + "sub/";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    struct Case {
        std::string mPath;
        bool mAccepted;
    };
    const Case cases[] = {
        {allowed + "sub/", true},
        {allowed, true},
        {allowed + "link_in/", true},
        {backslashed, true},
        {allowed + "../outside/", false},
        {allowed + "sub/../sub/", false},
        {Path("outside"), false},
        {allowed + "link_out/", false},
        {allowed + "link_out/deeper/", false},
        {allowed + "dangling/", false},
        {allowed + "dangling/below/", false},
        // Relative paths are taken from the game folder, which is not allowed here.
        {"sub/", false},
        {"", false},
        {std::string(allowed + "sub") + std::string(1, '\0') + "/x", false},
    };
    int index = 0;
    for (const Case& test : cases) {
        lua_State* state = ScriptManager::GetState();
        const std::string name = "<Case" + std::to_string(index++) + ">/";
        lua_getglobal(state, "ResourceCreateConcreteDirectoryLocation");
        lua_pushstring(state, name.c_str());
        lua_pushlstring(state, test.mPath.data(), test.mPath.size());
        ASSERT_EQ(lua_pcall(state, 2, 1, 0), LUA_OK);
        EXPECT_EQ(lua_toboolean(state, -1) != 0, test.mAccepted) << test.mPath;
        lua_pop(state, 1);
        EXPECT_EQ(static_cast<bool>(ResourceConcreteLocation::FindByName(Symbol(name.c_str()))),
                  test.mAccepted)
            << test.mPath;

        lua_getglobal(state, "ResourceLocationInjectIntoResourceSystem");
        lua_pushlstring(state, test.mPath.data(), test.mPath.size());
        ASSERT_EQ(lua_pcall(state, 1, 1, 0), LUA_OK);
        EXPECT_EQ(lua_toboolean(state, -1) != 0, test.mAccepted) << test.mPath;
        lua_pop(state, 1);
    }
    // Nothing was made through the dangling link.
    EXPECT_FALSE(fs::exists(mFolder / "outside" / "made_through_link"));
}

TEST_F(ScriptPathPolicyTest, FileSystemTestStaysInTheAllowedFolders) {
    WriteBytes("allowed/sub/alpha.lua", {'a'});
    WriteBytes("outside/hostname", {'h'});
    const std::string inside = Path("allowed") + "sub";
    const std::string cases[][2] = {
        {inside + "/alpha.lua", "true"},
        {inside + "/nothing.lua", "false"},
        {inside + "/al*.lua", "true"},
        {inside + "/AL?HA.LUA", "true"},
        {inside + "/z*", "false"},
        {inside, "true"},
        // A link that stays inside is followed.
        {Path("allowed") + "link_in/alpha.lua", "true"},
        // Refused: a ".." anywhere, absolute or linked paths outside, the empty path, a
        // wildcard before the last component.
        {inside + "/../sub/alpha.lua", "false"},
        {inside + "\\..\\sub\\alpha.lua", "false"},
        {Path("outside") + "hostname", "false"},
        {Path("outside") + "*", "false"},
        {Path("allowed") + "link_out/hostname", "false"},
        {Path("allowed") + "link_out/*", "false"},
        {"/etc/*", "false"},
        {Path("allowed") + "s*/alpha.lua", "false"},
        {"", "false"},
    };
    for (const auto& entry : cases) {
        lua_State* state = ScriptManager::GetState();
        lua_pushlstring(state, entry[0].data(), entry[0].size());
        lua_setglobal(state, "path");
        EXPECT_EQ(script_test::Value("return FileExistsGlobal(path)"), entry[1]) << entry[0];
    }
}

TEST_F(ScriptPathPolicyTest, ResolvedFormsAndTheDefaultFolders) {
    String resolved;
    ASSERT_TRUE(ScriptPathPolicy::Resolve(String((Path("allowed") + "link_in").c_str()), resolved));
    // Links followed, a folder ends with '/'.
    EXPECT_STREQ(resolved.c_str(),
                 (fs::canonical(mFolder / "allowed" / "sub").generic_string() + "/").c_str());
    ScriptPathPolicy::SetAllowedFolders({});
    EXPECT_FALSE(ScriptPathPolicy::Resolve(String(Path("allowed").c_str()), resolved));
    // By default the temporary folder (where this test's folder lives) is allowed, the root is not.
    ScriptPathPolicy::UseDefaultFolders();
    EXPECT_TRUE(ScriptPathPolicy::Resolve(String(Path("allowed").c_str()), resolved));
    EXPECT_FALSE(ScriptPathPolicy::Resolve(String("/"), resolved));
}

} // namespace script_path_policy_test
