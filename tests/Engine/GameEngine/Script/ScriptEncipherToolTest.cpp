// The script encipher tool as the build runs it: its output loads in the engine (checked by the
// loader tests on the build's own output), and without a usable key, for input that is not
// source text, or for source that does not compile, it writes nothing. The key never appears in
// what it prints.
#include "Engine/GameEngine/Script/ScriptTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace script_encipher_tool_test {

namespace fs = std::filesystem;

class ScriptEncipherToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder =
            fs::temp_directory_path() / ("engine_encipher_tool_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream file(mFolder / name, std::ios::binary);
        file << bytes;
    }

    // Runs the tool with the environment prefix given; returns its exit status and fills what it
    // printed on its error output.
    int RunTool(const std::string& environment, const std::string& arguments, std::string& printed) {
        const fs::path log = mFolder / "log.txt";
        const std::string command =
            environment + " '" + ENGINE_SCRIPT_ENCIPHER_TOOL + "' " + arguments + " 2>'" + log.string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream file(log);
        printed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return status;
    }

    std::string In(const std::string& name) { return "'" + (mFolder / name).string() + "'"; }

    fs::path mFolder;
};

TEST_F(ScriptEncipherToolTest, WritesNothingWithoutAUsableKeyAndNeverPrintsTheKey) {
    Write("a.lua", "x = 1");
    const std::string key = ENGINE_TEST_SCRIPT_KEY;
    struct Case {
        const char* what;
        std::string environment;
        std::string arguments;
        bool succeeds;
    };
    const Case cases[] = {
        {"no key", "env -u ENGINE_CIPHER_KEY", In("a.lua") + " " + In("out.lua"), false},
        {"empty key", "env ENGINE_CIPHER_KEY=", In("a.lua") + " " + In("out.lua"), false},
        {"malformed key", "env ENGINE_CIPHER_KEY=" + key + "zz", In("a.lua") + " " + In("out.lua"), false},
        {"missing input", "env ENGINE_CIPHER_KEY=" + key, In("none.lua") + " " + In("out.lua"), false},
        {"source", "env ENGINE_CIPHER_KEY=" + key, In("a.lua") + " " + In("out.lua"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(mFolder / "out.lua");
        std::string printed;
        const int status = RunTool(c.environment, c.arguments, printed);
        EXPECT_EQ(status == 0, c.succeeds) << printed;
        EXPECT_EQ(fs::exists(mFolder / "out.lua"), c.succeeds);
        EXPECT_EQ(printed.find(key), std::string::npos);
        EXPECT_FALSE(fs::exists(mFolder / "out.lua.part"));
    }
}

TEST_F(ScriptEncipherToolTest, RefusesInputThatIsNotSourceAndSourceThatDoesNotCompile) {
    const std::string environment = std::string("env ENGINE_CIPHER_KEY=") + ENGINE_TEST_SCRIPT_KEY;
    const script_test::Bytes chunk = script_test::CompileChunk("x = 1", "chunk.lua");
    Write("chunk.lua", std::string(chunk.begin(), chunk.end()));
    Write("broken.lua", "x = = 1");
    std::string printed;
    EXPECT_NE(RunTool(environment, In("chunk.lua") + " " + In("out.lua"), printed), 0);
    EXPECT_NE(RunTool(environment, "--compiled " + In("broken.lua") + " " + In("out.lua"), printed), 0);
    EXPECT_NE(printed.find("broken.lua:1:"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(mFolder / "out.lua"));
    EXPECT_NE(RunTool(environment, In("broken.lua"), printed), 0);
}

} // namespace script_encipher_tool_test
