// The machine's own files read below a fixture root: the id file and its fallback, the
// system's name from os-release (quoting, escapes, the fallback file and the default), the
// processor's name from cpuinfo, and the kernel's answers.
#include "PlatformMachine_Linux.h"
#include "PlatformLocale_Linux.h"
#include "PlatformNameResolver_Linux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test a private folder that stands in for the file system's root: a test writes files
// such as etc/machine-id below it with Write, builds a PlatformMachine_Linux on its path and
// compares the answers. One machine object sees files written after it was built, so the tests
// change the folder between calls, and the order of those writes matters. The tests outside the
// fixture need no folder, as they parse given text or ask the running system.
class PlatformMachine_LinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() / ("engine_machine_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left; a missing folder is no
        // error. The root is not created here, so a test starts without even the folder.
        fs::remove_all(mRoot);
    }
    void TearDown() override { fs::remove_all(mRoot); }

    // Replaces the whole file, so a later call for the same path leaves nothing of the former
    // text. The path must be relative, because joining an absolute one would drop mRoot.
    void Write(const char* below, const std::string& text) const {
        const fs::path path = mRoot / below;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the text can be read as
        // soon as Write returns.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path mRoot;
};

TEST_F(PlatformMachine_LinuxTest, MachineIdFiles) {
    PlatformMachine_Linux machine(mRoot.string());
    // A failed read must leave the caller's string as it was, which the marker "none" shows.
    std::string id = "none";
    EXPECT_FALSE(machine.GetMachineId(id));
    EXPECT_EQ(id, "none");

    // Valid is exactly 32 hex digits with at most one newline after them, and capitals come back
    // in lower case. The refused rows include 31 digits, 33 digits, a "g" and a second newline.
    const std::pair<const char*, bool> texts[] = {
        {"0123456789ABCDEF0123456789abcdef\n", true},
        {"0123456789abcdef0123456789abcdef", true},
        {"uninitialized\n", false},
        {"0123456789abcdef0123456789abcde\n", false},
        {"0123456789abcdef0123456789abcdefa\n", false},
        {"0123456789abcdef0123456789abcdeg\n", false},
        {"0123456789abcdef0123456789abcdef\n\n", false},
        {"", false},
    };
    for (const auto& [text, valid] : texts) {
        Write("etc/machine-id", text);
        id = "none";
        EXPECT_EQ(machine.GetMachineId(id), valid) << text;
        EXPECT_EQ(id, valid ? "0123456789abcdef0123456789abcdef" : "none") << text;
    }
    // etc/machine-id still exists here but holds the last row's empty text, so the fallback also
    // covers a file that is present and invalid.
    Write("var/lib/dbus/machine-id", "ffffffffffffffffffffffffffffffff\n");
    ASSERT_TRUE(machine.GetMachineId(id)) << "the message bus's copy when the first holds none";
    EXPECT_EQ(id, "ffffffffffffffffffffffffffffffff");
}

TEST(PlatformMachine_Linux, OsReleaseValues) {
    struct Case {
        const char* mText;
        bool mbFound;
        const char* mValue;
    };
    const Case cases[] = {
        {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", true,
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single $quoted \\ text'", true, "Single $quoted \\ text"},
        {"PRETTY_NAME=\"Escaped \\\"name\\\" \\$HOME \\\\\"", true, "Escaped \"name\" $HOME \\"},
        {"PRETTY_NAME=Plain  \n", true, "Plain"},
        {"PRETTY_NAME=\"unterminated\n", false, ""},
        {"XPRETTY_NAME=\"x\"\n", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string value = "none";
        EXPECT_EQ(PlatformMachine_Linux::ParseOsRelease(c.mText, "PRETTY_NAME", value), c.mbFound) << c.mText;
        EXPECT_EQ(value, c.mbFound ? c.mValue : "none") << c.mText;
    }
}

TEST_F(PlatformMachine_LinuxTest, SystemAndProcessorNames) {
    PlatformMachine_Linux machine(mRoot.string());
    EXPECT_EQ(machine.GetSystemName(), "Linux") << "no os-release";
    EXPECT_EQ(machine.GetProcessorName(), "");
    Write("usr/lib/os-release", "PRETTY_NAME=\"Vendor Linux\"\n");
    EXPECT_EQ(machine.GetSystemName(), "Vendor Linux");
    // From here both files exist, and the one below etc hides "Vendor Linux" even though it has no
    // PRETTY_NAME.
    Write("etc/os-release", "NAME=\"Admin\"\n");
    EXPECT_EQ(machine.GetSystemName(), "Linux") << "the first file decides; without a name, the default";
    Write("etc/os-release", "PRETTY_NAME=\"Admin Linux 1\"\n");
    EXPECT_EQ(machine.GetSystemName(), "Admin Linux 1");

    // The first "model name" line wins over the second processor's, and the blanks around its
    // value are cut.
    Write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: Example\nmodel name\t:  Example CPU @ 3.00GHz \n"
                          "\nprocessor\t: 1\nmodel name\t: second\n");
    EXPECT_EQ(machine.GetProcessorName(), "Example CPU @ 3.00GHz");
}

TEST(PlatformMachine_Linux, KernelAnswers) {
    PlatformMachine_Linux machine;
    EXPECT_FALSE(machine.GetKernelRelease().empty());
    EXPECT_FALSE(machine.GetArchitecture().empty());
    EXPECT_GE(machine.GetProcessorCount(), 1);
    // The zeroed buffer and the size less one keep a terminator even if the name were cut.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(machine.GetHostName(), host);
}

TEST(PlatformLocale_Linux, LocaleNames) {
    struct Case {
        const char* mName;
        const char* mLanguage;
        const char* mTerritory;
    };
    const Case cases[] = {
        {"pt_BR.UTF-8", "pt", "BR"},
        {"sr_RS@latin", "sr", "RS"},
        {"de", "de", ""},
        {"EN_us", "en", "US"},
        {"ast_ES", "ast", "ES"},
        {"es_419", "es", ""},
        {"C", "", ""},
        {"C.UTF-8", "", ""},
        {"POSIX", "", ""},
        {"", "", ""},
        {"e1_US", "", ""},
        {"english", "", ""},
    };
    for (const Case& c : cases) {
        // Both outputs start as "x" because the parser must clear them when a part is missing:
        // "es_419" keeps "es" but empties the territory, and "e1_US" empties both.
        std::string language = "x";
        std::string territory = "x";
        PlatformLocale_Linux::ParseLocaleName(c.mName, language, territory);
        EXPECT_EQ(language, c.mLanguage) << c.mName;
        EXPECT_EQ(territory, c.mTerritory) << c.mName;
    }
}

// Numeric addresses resolve without asking any name service, so this stays on the machine.
TEST(PlatformNameResolver_Linux, NumericAddressesResolveWithoutALookup) {
    PlatformNameResolver_Linux resolver;
    EXPECT_TRUE(resolver.Resolve("127.0.0.1"));
    EXPECT_TRUE(resolver.Resolve("::1"));
    EXPECT_FALSE(resolver.Resolve(""));
    EXPECT_FALSE(resolver.Resolve(nullptr));
}

} // namespace
