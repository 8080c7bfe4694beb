// The stored-value, installed-path, text-file and shell-execution script functions: the
// conversion of stored texts, names that never reach the store, resource files read whole, and
// only web addresses opened.
#include "Engine/GameEngine/ScriptApi/ScriptApiPlatformDouble.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lua_registry_files_test {

using script_api_test::PlatformDoubleScope;
using script_api_test::ScriptApiFixture;

// Judging by the expected texts, Call runs a chunk of script and gives its results back as one
// text, each result as type:value and several joined by " | ".
class LuaRegistryAndFilesTest : public ScriptApiFixture {
protected:
    // googletest builds a new fixture object for each test, so the double is in place before SetUp
    // runs and goes only after TearDown.
    PlatformDoubleScope mPlatform;
};

// A text that starts like a number is read as far as it makes sense, so "1.2.3" gives 1.2 and a
// lone "-" gives 0. Booleans are matched by exact case, which leaves "TRUE" a string.
TEST_F(LuaRegistryAndFilesTest, StoredTextsReadBackAsTheValueTheyLookLike) {
    struct Case {
        const char* mStored;
        const char* mExpected;
    };
    const Case cases[] = {
        {"12", "number:12"},
        {"-3", "number:-3"},
        {"1.5", "number:1.5"},
        {"1.2.3", "number:1.2"},
        {"ab1", "string:ab1"},
        {"TRUE", "string:TRUE"},
        {"true", "boolean:true"},
        {"false", "boolean:false"},
        {"", "number:0"},
        {"-", "number:0"},
        // Beyond 32 bits the integer saturates instead of overflowing (2^31 as a script float).
        {"99999999999", "number:2.147484e+09"},
        {"-99999999999", "number:-2.147484e+09"},
        {"99999999999999999999999", "number:2.147484e+09"},
    };
    for (const Case& test : cases) {
        // The text goes straight into the double's map, so this test covers reading alone and does
        // not depend on RegistrySetValue.
        mPlatform.Get().mValues[{"Game", "Value"}] = test.mStored;
        EXPECT_EQ(Call("return RegistryGetValue('Game', 'Value')"), test.mExpected) << test.mStored;
    }
    // A value that was never stored reads like a stored empty text: the number 0, not nil.
    EXPECT_EQ(Call("return RegistryGetValue('Game', 'Missing')"), "number:0");
    // The loop has left a value under 'Game', yet the key is still reported as absent.
    EXPECT_EQ(Call("return RegistryKeyExists('Game')"), "boolean:false");
}

TEST_F(LuaRegistryAndFilesTest, ValuesAreStoredAsText) {
    EXPECT_EQ(Call("RegistrySetValue('Game', 'Flag', true) return RegistryGetValue('Game', 'Flag')"),
              "boolean:true");
    // Checks the raw text, since the read above would also give a boolean if the store kept
    // booleans.
    EXPECT_EQ(mPlatform.Get().mValues[std::make_pair(std::string("Game"), std::string("Flag"))], "true");
    Call("RegistrySetValue('Game', 'Number', 2.5) RegistrySetValue('Game', 'Text', 'abc')");
    EXPECT_EQ(Call("return RegistryGetValue('Game', 'Number'), RegistryGetValue('Game', 'Text')"),
              "number:2.5 | string:abc");
}

TEST_F(LuaRegistryAndFilesTest, NamesThatAreNoSingleSafeComponentNeverReachTheStore) {
    // Each entry is a Lua expression with its own quotes, so escapes are undone twice: four
    // backslashes here are two in the script and one in the name. The last entry is 256
    // characters, one past the longest accepted name.
    const char* names[] = {"'a/b'",   "'a\\\\b'", "'..'", "'x..y'", "'.'",
                           "'a\\0b'", "''",       "'c:'", "'\\n'",  "string.rep('x', 256)"};
    for (const char* name : names) {
        // Counted anew for each name, because a refused read would leave the map empty even if it
        // had reached the store.
        const int before = mPlatform.Get().mStoreCalls;
        for (const std::string& call : {std::string("RegistrySetValue(") + name + ", 'Value', 'x')",
                                        std::string("RegistrySetValue('Game', ") + name + ", 'x')",
                                        std::string("return RegistryGetValue(") + name + ", 'Value')",
                                        std::string("return InstallGetPath(") + name + ")"}) {
            // Searching backwards from position 0 tests the prefix only: a refused name must not
            // raise a script error.
            EXPECT_EQ(Call(call).rfind("ERROR", 0), std::string::npos) << call;
        }
        EXPECT_EQ(mPlatform.Get().mStoreCalls, before) << name;
        EXPECT_TRUE(mPlatform.Get().mValues.empty()) << name;
    }
    // A name at the length limit and one with spaces are single components.
    Call("RegistrySetValue(string.rep('x', 255), 'Install Location', 'y')");
    // The single entry also shows that the store does take a good name, so the empty map above
    // means refusal.
    EXPECT_EQ(mPlatform.Get().mValues.size(), 1u);
}

TEST_F(LuaRegistryAndFilesTest, InstalledProgramsAreNotKnownHere) {
    EXPECT_EQ(Call("return GetInstallPath('game.exe')"), "nil:");
}

TEST_F(LuaRegistryAndFilesTest, TextFilesLoseTheirLineEndsUnlessAsked) {
    WriteFile("notes.txt", script_test::ToBytes("line one\r\nline two\r\n\r\n"));
    // The length is explicit (6 + 1 + 5 = 12) because a string built from the bare literal would
    // stop at the zero byte.
    WriteFile("zero.txt", script_test::ToBytes(std::string("before\0after", 12)));
    EXPECT_EQ(Call("return GetTextFileContents('notes.txt')"), "string:line one\r\nline two");
    EXPECT_EQ(Call("return GetTextFileContents('notes.txt', true)"), "string:line one\r\nline two\r\n\r\n");
    EXPECT_EQ(Call("return GetTextFileContents('zero.txt')"), "string:before");
    // A missing file gives an empty string rather than nil, so a script cannot tell it from an
    // empty file.
    EXPECT_EQ(Call("return GetTextFileContents('missing.txt')"), "string:");
    EXPECT_EQ(Call("return GetTextFileContents('')"), "string:");
}

// A file is read whole up to 64 MiB; a longer one reads as "". The files are sparse: a short
// text followed by a hole of zero bytes that takes no disk space (and ends the text read).
TEST_F(LuaRegistryAndFilesTest, TextFilesPastTheSizeLimitReadAsEmpty) {
    constexpr uintmax_t kLimit = uintmax_t{64} << 20;
    const struct {
        const char* name;
        uintmax_t size;
        const char* expected;
    } cases[] = {
        {"at_limit.txt", kLimit, "string:head"},
        {"past_limit.txt", kLimit + 1, "string:"},
    };
    for (const auto& c : cases) {
        WriteFile(c.name, script_test::ToBytes("head"));
        std::filesystem::resize_file(mFolder / c.name, c.size);
        // The file was grown directly on disk, so the location's directory is refreshed before the
        // script reads it.
        mpLocation->GetDirectory()->Refresh();
        EXPECT_EQ(Call(std::string("return GetTextFileContents('") + c.name + "')"), c.expected) << c.name;
    }
}

TEST_F(LuaRegistryAndFilesTest, ExecuteOpensOnlyWebAddresses) {
    struct Case {
        const char* mFile;
        const char* mExpected;
    };
    const Case cases[] = {
        {"http://example.com/a", "number:42"},
        {"HTTPS://example.com/b", "number:42"},
        {"file:///etc/passwd", "number:-1"},
        {"/bin/sh", "number:-1"},
        {"notepad.exe", "number:-1"},
        {"javascript:alert(1)", "number:-1"},
        {"", "number:-1"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("return Execute('") + test.mFile + "', '-x', 'open', '/', 'SW_HIDE')"),
                  test.mExpected)
            << test.mFile;
    }
    // Comparing the whole list proves that the refused texts opened nothing and that addresses
    // arrive in call order with their spelling unchanged, upper-case scheme included.
    EXPECT_EQ(mPlatform.Get().mOpened,
              (std::vector<std::string>{"http://example.com/a", "HTTPS://example.com/b"}));
}

} // namespace lua_registry_files_test
