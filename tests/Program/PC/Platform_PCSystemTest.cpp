// Language and region from the locale variables, the machine identifier derived from the
// machine's id file (stable, following the file, never revealing it), and the system record
// and description texts.
#include "PlatformPCTestSupport.h"

#include "Core/Hash/Crc64.h"
#include "PlatformMachine_Headless.h"

#include <cctype>

namespace {

using namespace platform_test;

// Checks what the platform object reports about its machine, with each answer driven by state the
// tests can change. The fixture tests make one platform, then rewrite the locale variables or the
// id files beneath it, so a new answer shows that the source is read again at each call. The
// remaining tests build a platform directly on a filled-in machine record, or on no services at
// all, and compare the texts and fallbacks that come out.
class Platform_PCSystemTest : public PlatformPCFixture {};

// The platform is made once, before the first variable is set, so a language remembered at
// construction would fail most rows.
TEST_F(Platform_PCSystemTest, LanguageAndRegionFromTheLocale) {
    MakePlatform();
    // A null pointer stands for a variable that is not set, while "" stands for one that is set
    // but empty.
    struct Case {
        const char* mLcAll;
        const char* mLcMessages;
        const char* mLang;
        int32_t miIndex;
        const char* mName;
        const char* mRegion;
    };
    // Language and region are judged separately: "fr_CA.UTF-8" gives 1 and "french" from its first
    // part and "NA" from its territory, while plain "fr" has no territory and gives "OTHER". A
    // language outside the table, such as "sv_SE", falls back to index 0, "english".
    const Case cases[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", 9, "portuguese", "OTHER"},
        {nullptr, nullptr, "pt_PT", 9, "portuguese", "OTHER"},
        {nullptr, nullptr, "zh_TW.UTF-8", 7, "chinese", "OTHER"}, // every Chinese is "chinese"
        {nullptr, nullptr, "zh_CN.GB18030", 7, "chinese", "OTHER"},
        {nullptr, nullptr, "ko_KR.UTF-8", 8, "korean", "OTHER"},
        {nullptr, nullptr, "en_US.UTF-8", 0, "english", "NA"},
        {nullptr, nullptr, "en_GB.UTF-8", 0, "english", "OTHER"},
        {nullptr, nullptr, "fr_CA.UTF-8", 1, "french", "NA"},
        {nullptr, nullptr, "es_MX", 4, "spanish", "NA"},
        {nullptr, nullptr, "de_DE@euro", 3, "german", "OTHER"},
        {nullptr, nullptr, "it_IT", 2, "italian", "OTHER"},
        {nullptr, nullptr, "ja_JP.eucJP", 5, "japanese", "OTHER"},
        {nullptr, nullptr, "nl_BE", 6, "dutch", "OTHER"},
        {nullptr, nullptr, "pl_PL", 11, "polish", "OTHER"},
        {nullptr, nullptr, "ru_RU.KOI8-R", 10, "russian", "OTHER"},
        {nullptr, nullptr, "ar_EG.UTF-8", 13, "arabic", "OTHER"},
        {nullptr, nullptr, "sv_SE", 0, "english", "OTHER"},
        {nullptr, nullptr, "fr", 1, "french", "OTHER"},
        {nullptr, nullptr, "C", 0, "english", "OTHER"},
        {nullptr, nullptr, "C.UTF-8", 0, "english", "OTHER"},
        {nullptr, nullptr, "POSIX", 0, "english", "OTHER"},
        {nullptr, nullptr, nullptr, 0, "english", "OTHER"},
        {"de_DE.UTF-8", "fr_FR", "en_US", 3, "german", "OTHER"}, // LC_ALL first
        {nullptr, "fr_FR", "en_US", 1, "french", "OTHER"},       // then LC_MESSAGES
        {"", "", "en_US", 0, "english", "NA"},                   // empty counts as unset
        {"C", nullptr, "de_DE", 0, "english", "OTHER"},          // "C" decides: no language
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LC_ALL", c.mLcAll}, {"LC_MESSAGES", c.mLcMessages}, {"LANG", c.mLang}};
        for (const auto& [name, value] : variables) {
            // Each row sets or clears all three variables, because values survive from row to row.
            // If LC_ALL kept "de_DE.UTF-8" from its row, the next one would answer "german"
            // instead of "french".
            if (value != nullptr) {
                mEnvironment.Set(name, value);
            } else {
                mEnvironment.Unset(name);
            }
        }
        // Null is printed as "-", since a null pointer must not be appended to a std::string.
        const std::string label = std::string(c.mLcAll ? c.mLcAll : "-") + " " +
                                  (c.mLcMessages ? c.mLcMessages : "-") + " " + (c.mLang ? c.mLang : "-");
        EXPECT_EQ(mpPlatform->GetLanguageIndex(), c.miIndex) << label;
        EXPECT_EQ(mpPlatform->GetLanguageName(), c.mName) << label;
        EXPECT_EQ(mpPlatform->GetRegion(), c.mRegion) << label;
    }
}

TEST_F(Platform_PCSystemTest, MachineIdIsStableFollowsTheIdFileAndNeverShowsIt) {
    // The id needs letters as well as digits, otherwise the capitals step below would write the
    // same text again.
    const std::string first = "0123456789abcdef0123456789abcdef";
    const std::string second = "fedcba9876543210fedcba9876543210";
    WriteFile(mRoot / "machine" / "etc" / "machine-id", first + "\n");
    MakePlatform();
    const String one = mpPlatform->GetMachineID();
    EXPECT_EQ(mpPlatform->GetMachineID(), one) << "stable across calls";
    // "0" is the answer when no id is found, so this proves that the file just written was used.
    EXPECT_NE(one, "0");
    // Decimal text of a 64-bit value, which is neither the id nor its plain checksum.
    const std::string text = one.c_str();
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(text.find(first), std::string::npos);
    // The checksum is taken over the 32 characters without the newline that ends the file. An
    // answer equal to it would be a plain function of the id that others could compute too.
    EXPECT_NE(text, std::to_string(CRC64Update(0, first.data(), first.size())));

    // The same id in capitals is the same id.
    std::string upper = first;
    for (char& c : upper) {
        // The cast to unsigned char comes first because toupper is undefined for negative values
        // other than EOF; digits pass through unchanged.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    WriteFile(mRoot / "machine" / "etc" / "machine-id", upper + "\n");
    EXPECT_EQ(mpPlatform->GetMachineID(), one);

    WriteFile(mRoot / "machine" / "etc" / "machine-id", second + "\n");
    // The same platform object answers here, so an identifier cached from the first call would
    // fail the next check.
    const String two = mpPlatform->GetMachineID();
    EXPECT_NE(two, one) << "follows the id file";

    // A file that holds no id gives way to the message bus's copy, and with none at all
    // nothing contributes.
    WriteFile(mRoot / "machine" / "etc" / "machine-id", "uninitialized\n");
    // The bus copy holds the first id again, so getting the first answer back shows that the
    // result depends on the id's text and not on which file supplied it.
    WriteFile(mRoot / "machine" / "var" / "lib" / "dbus" / "machine-id", first + "\n");
    EXPECT_EQ(mpPlatform->GetMachineID(), one);
    fs::remove(mRoot / "machine" / "var" / "lib" / "dbus" / "machine-id");
    // The main file still holds "uninitialized" at this point, so neither place offers an id.
    EXPECT_EQ(mpPlatform->GetMachineID(), "0");
}

TEST(Platform_PCSystem, SystemRecordAndDescriptions) {
    // The services keep a plain pointer to this machine, so it is declared before the platform and
    // outlives it. The architecture and system name changed further down reach the platform
    // through that pointer.
    PlatformMachine_Headless machine;
    machine.mSystemName = "Debian GNU/Linux 12 (bookworm)";
    machine.mKernelRelease = "6.1.0-18-amd64";
    machine.mProcessorName = "Example CPU @ 3.00GHz";
    machine.mHostName = "workstation";
    machine.miProcessorCount = 12;
    PlatformServices services;
    services.mpMachine = &machine;
    Platform_PC platform(services, Platform_PC::Options());

    PlatformSystemInfo info;
    platform.GetSystemInfo(info);
    EXPECT_EQ(info.miProcessorCount, 12);
    EXPECT_EQ(info.mDeviceType, "PC");
    EXPECT_EQ(info.mDeviceModel, "PC");
    EXPECT_EQ(info.mDeviceName, "workstation");
    EXPECT_EQ(platform.GetCPUDescription(), "Example CPU @ 3.00GHz");
    EXPECT_TRUE(platform.GetGPUDescription().empty());

    // The text is the system name, the kernel release as the build, and then a word size for the
    // x86 names. "aarch64" gets no suffix at all, not a guessed one.
    const std::pair<const char*, const char*> architectures[] = {
        {"x86_64", "Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64), 64-bit"},
        {"i686", "Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64), 32-bit"},
        {"i386", "Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64), 32-bit"},
        {"aarch64", "Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64)"},
    };
    for (const auto& [architecture, text] : architectures) {
        machine.mArchitecture = architecture;
        EXPECT_EQ(platform.GetOSDescription(), text) << architecture;
    }

    // At most 255 characters, never cut inside one.
    machine.mSystemName = std::string(254, 'x') + "\xC3\xA9" + "tail";
    // The name is 254 one-byte characters, then a two-byte one, then "tail". Keeping 255
    // characters takes 256 bytes, so the two-byte character survives whole and the build part is
    // cut off along with "tail". A limit counted in bytes would split that character.
    const String cut = platform.GetOSDescription();
    EXPECT_EQ(std::string(cut.c_str()), std::string(254, 'x') + "\xC3\xA9");
}

TEST(Platform_PCSystem, WithoutMachineServicesTheAnswersAreEmpty) {
    // Braces are needed here: with parentheses the line would declare a function taking two
    // functions, not create a platform.
    Platform_PC platform{PlatformServices(), Platform_PC::Options()};
    PlatformSystemInfo info;
    platform.GetSystemInfo(info);
    // Without a machine the count falls back to 1, not 0, while the device name stays empty.
    EXPECT_EQ(info.miProcessorCount, 1);
    EXPECT_TRUE(info.mDeviceName.empty());
    EXPECT_EQ(platform.GetMachineID(), "0");
    EXPECT_TRUE(platform.GetOSDescription().empty());
    EXPECT_EQ(platform.GetLanguageIndex(), 0);
    EXPECT_EQ(platform.GetRegion(), "OTHER");
    EXPECT_FALSE(platform.RegistrySetString(String("a"), String("b"), String("c")));
    EXPECT_TRUE(platform.GetUserFolderPath(String()).empty());
    // Nothing is compared after this call; the test only requires that it returns without a
    // machine to ask.
    platform.RegisterGameDirectories();
}

} // namespace
