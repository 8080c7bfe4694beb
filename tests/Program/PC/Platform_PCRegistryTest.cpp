// Stored values through the platform object and the file store: round trips of awkward
// subkeys, names and values (each subkey one file directly inside the store's folder,
// whatever it holds), numbers as decimal text, names without regard to case, the length
// limits of the stored and read values, and failures that leave the old file as it was.
#include "PlatformPCTestSupport.h"

namespace {

using namespace platform_test;

class Platform_PCRegistryTest : public PlatformPCFixture {
protected:
    void SetUp() override {
        PlatformPCFixture::SetUp();
        MakePlatform();
    }

    bool Set(const char* subkey, const char* name, const std::string& value) {
        return mpPlatform->RegistrySetString(String(subkey), String(name),
                                             String(value.c_str(), value.size()));
    }
    // The stored text, or "<none>".
    std::string Get(const char* subkey, const char* name) {
        String out("<none>");
        mpPlatform->RegistryGetString(String(subkey), String(name), out);
        return std::string(out.c_str(), out.length());
    }

    // Every file below the scratch root other than the store's folder itself.
    std::vector<fs::path> FilesBelowRoot() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(mRoot)) {
            if (!entry.is_directory()) {
                files.push_back(entry.path());
            }
        }
        return files;
    }
};

TEST_F(Platform_PCRegistryTest, AwkwardSubkeysNamesAndValuesRoundTripInsideTheStore) {
    struct Case {
        const char* mSubkey;
        const char* mName;
        std::string mValue;
    };
    const Case cases[] = {
        {"engine", "Volume", "0.5"},
        {"Game.exe", "SaveGameFolderName", "Season Two"},
        {"engine", "multi\nline=\\name", std::string("a=b\\c\nd\re#f")},
        {"../../escape", "x", "1"},
        {"a/b", "x", "2"},
        {"..", "x", "3"},
        {".", "x", "4"},
        {"", "x", "5"},
        {"C:\\Windows\\con", "x", "6"},
        {"\x01\x7f%41", "x", "7"},
        {"Ünïcode key", "name é", "välue ✓"},
        {"engine", "empty", ""},
        {"engine", "# comment-like", "=leading"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Set(c.mSubkey, c.mName, c.mValue)) << c.mSubkey;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(Get(c.mSubkey, c.mName), c.mValue) << c.mSubkey << " / " << c.mName;
    }
    // Each subkey is one file directly inside the store's folder, whatever its text.
    for (const fs::path& file : FilesBelowRoot()) {
        EXPECT_EQ(file.parent_path(), fs::path(StoreFolder())) << file;
        EXPECT_EQ(file.extension(), ".reg") << file;
    }
    // Ten distinct subkeys, ten files; "engine" holds its four values.
    EXPECT_EQ(FilesBelowRoot().size(), 10u);
}

TEST_F(Platform_PCRegistryTest, NumbersAreStoredAsDecimalText) {
    const std::pair<int32_t, const char*> cases[] = {
        {-5, "-5"}, {0, "0"}, {42, "42"}, {-2147483647 - 1, "-2147483648"}, {2147483647, "2147483647"}};
    for (const auto& [value, text] : cases) {
        ASSERT_TRUE(mpPlatform->RegistrySetInt(String("engine"), String("Number"), value));
        EXPECT_EQ(Get("engine", "Number"), text);
    }
    mpPlatform->RegistrySetInt(String("engine"), String("Number"), -5);
    EXPECT_EQ(ReadFile(fs::path(StoreFolder()) / "engine.reg"), "Number=-5\n");
}

TEST_F(Platform_PCRegistryTest, MissingValuesAndSubkeysLeaveTheOutputUnchanged) {
    ASSERT_TRUE(Set("engine", "Present", "yes"));
    EXPECT_EQ(Get("engine", "Absent"), "<none>");
    EXPECT_EQ(Get("other", "Present"), "<none>");
    EXPECT_EQ(Get("engine", "Present"), "yes");
}

TEST_F(Platform_PCRegistryTest, NamesAndSubkeysCompareWithoutCaseAndTheFirstSpellingStays) {
    ASSERT_TRUE(Set("Engine", "Volume", "1"));
    EXPECT_EQ(Get("ENGINE", "volume"), "1");
    ASSERT_TRUE(Set("engine", "VOLUME", "2"));
    EXPECT_EQ(Get("engine", "Volume"), "2");
    EXPECT_EQ(ReadFile(fs::path(StoreFolder()) / "engine.reg"), "Volume=2\n");
}

TEST_F(Platform_PCRegistryTest, StoredValuesStayBelow260UnitsAndReadValuesWithin1024Bytes) {
    const std::string twoByteChar = "\xC3\xA9";          // é: one UTF-16 unit
    const std::string fourByteChar = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    auto repeat = [](const std::string& text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += text;
        }
        return out;
    };
    EXPECT_TRUE(Set("engine", "a", std::string(259, 'x')));
    EXPECT_TRUE(Set("engine", "b", repeat(twoByteChar, 259)));
    EXPECT_TRUE(Set("engine", "c", repeat(fourByteChar, 129))); // 258 units
    const std::string before = ReadFile(fs::path(StoreFolder()) / "engine.reg");
    EXPECT_FALSE(Set("engine", "d", std::string(260, 'x')));
    EXPECT_FALSE(Set("engine", "a", repeat(twoByteChar, 260)));
    EXPECT_FALSE(Set("engine", "c", repeat(fourByteChar, 130))); // 260 units
    EXPECT_EQ(ReadFile(fs::path(StoreFolder()) / "engine.reg"), before) << "refused values change nothing";
    EXPECT_EQ(Get("engine", "a"), std::string(259, 'x'));
    EXPECT_EQ(Get("engine", "d"), "<none>");

    // A value written by someone else is read only when it fits 511 units and a terminator.
    WriteFile(fs::path(StoreFolder()) / "hand.reg",
              "fits=" + std::string(511, 'y') + "\nlong=" + std::string(512, 'z') + "\n");
    EXPECT_EQ(Get("hand", "fits"), std::string(511, 'y'));
    EXPECT_EQ(Get("hand", "long"), "<none>");
}

TEST_F(Platform_PCRegistryTest, IllFormedTextIsStoredAsTheSystemBoundaryWouldPassIt) {
    ASSERT_TRUE(Set("engine", "bytes",
                    std::string("a\xFF"
                                "b")));
    EXPECT_EQ(Get("engine", "bytes"), "a\xEF\xBF\xBD"
                                      "b");
}

TEST_F(Platform_PCRegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
    // Larger than the store reads: writing to its subkey fails and leaves the file as it was.
    const std::string huge = "big=" + std::string(PlatformRegistryStore_Linux::kMaxFileBytes, 'q') + "\n";
    WriteFile(fs::path(StoreFolder()) / "engine.reg", huge);
    EXPECT_FALSE(Set("engine", "other", "1"));
    EXPECT_EQ(Get("engine", "big"), "<none>");
    EXPECT_EQ(ReadFile(fs::path(StoreFolder()) / "engine.reg"), huge);
    for (const auto& entry : fs::directory_iterator(StoreFolder())) {
        EXPECT_EQ(entry.path().filename(), "engine.reg") << "no temporary file is left";
    }
}

TEST_F(Platform_PCRegistryTest, MalformedLinesAreSkipped) {
    WriteFile(fs::path(StoreFolder()) / "hand.reg", "# a comment\n\nno separator\nname=value\nname=second\n");
    EXPECT_EQ(Get("hand", "name"), "value");
    EXPECT_EQ(Get("hand", "no separator"), "<none>");
    // A write keeps the other lines' values and drops the name's later duplicates.
    ASSERT_TRUE(Set("hand", "NAME", "third"));
    EXPECT_EQ(ReadFile(fs::path(StoreFolder()) / "hand.reg"), "name=third\n");
}

TEST(PlatformRegistryStore_Linux, FileNamesOfSubkeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"engine", "engine.reg"},
        {"Game.EXE", "game.exe.reg"},
        {"", "%.reg"},
        {".", "%2E.reg"},
        {"..", "%2E..reg"},
        {"a/b", "a%2Fb.reg"},
        {"C:\\x", "c%3A%5Cx.reg"},
        {"%41", "%2541.reg"},
        {"tab\t", "tab%09.reg"},
        {"Season Two", "season two.reg"},
    };
    for (const auto& [subkey, file] : cases) {
        EXPECT_EQ(PlatformRegistryStore_Linux::FileNameOfSubkey(subkey), file) << subkey;
    }
    EXPECT_EQ(PlatformRegistryStore_Linux::FileNameOfSubkey(std::string(251, 'k')),
              std::string(251, 'k') + ".reg");
    EXPECT_EQ(PlatformRegistryStore_Linux::FileNameOfSubkey(std::string(252, 'k')), "") << "past 255 bytes";
    EXPECT_EQ(PlatformRegistryStore_Linux::FileNameOfSubkey(std::string(84, '/')), "")
        << "encoded past 255 bytes";
}

TEST(PlatformRegistryStore_Linux, WithoutAFolderNothingIsStored) {
    PlatformRegistryStore_Linux store{std::string()};
    std::string value = "kept";
    EXPECT_FALSE(store.SetString("engine", "a", "1"));
    EXPECT_FALSE(store.GetString("engine", "a", value));
    EXPECT_EQ(value, "kept");
}

} // namespace
