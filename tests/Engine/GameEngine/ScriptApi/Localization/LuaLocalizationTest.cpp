// The localization script functions over a language table built in the test: installed and
// downloadable languages (the installed flag and the resource set both counting), the getters
// with their nil and "" answers, marking a language installed, merging a table of languages
// (a language without its resource set stays not installed, english excepted), the open
// localizations, and the per-language script sets.
#include "Engine/GameEngine/Localization/LocalizationTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>

namespace lua_localization_test {

using Localization::Language;
using localization_test::InstalledSets;
using script_test::RunText;
using script_test::Value;

// Builds a record whose texts derive from the name, so "german" yields "Display german" and
// "german_audio", the values the getter table below expects. Sync locations, subgroups and version
// numbers keep their defaults until the caller sets them.
Language MakeLanguage(const char* name, uint32_t flags) {
    Language language;
    language.mName = name;
    language.mDisplayText = (std::string("Display ") + name).c_str();
    language.mAudioResourceSetName = (std::string(name) + "_audio").c_str();
    // The flags are stored as a raw number, which the scripts read back: eInstalled is 4 and
    // eBidirectional is 8, so german reads as 12 once registered.
    language.mFlags.mFlags = flags;
    return language;
}

class LuaLocalizationTest : public localization_test::LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        ScriptManager::Initialize(false, false);
        ASSERT_TRUE(ScriptManager::IsInitialized());
        // This must precede RegisterLanguage, because registering drops the installed mark of a
        // language whose resource set is absent. The key is the hash of the plain name "german",
        // not of "german_audio".
        InstalledSets().insert(Symbol("german").GetCRC());
        Language german = MakeLanguage("german", Language::eInstalled | Language::eBidirectional);
        german.mPlatformToSyncFSLocation[String("pc")] = "sync/de";
        german.mPlatformToSubgroupToAudioSyncFSLocation[String("pc")][String("voice")] = "audio/de/voice";
        german.mSubgroupToResourceSetName[String("voice")] = "german_voice";
        german.mVersionNumber = 11;
        german.mAudioVersionNumber = 22;
        Localization::RegisterLanguage(german);
        // Marked installed, but its resource set is missing: registering clears the mark.
        Language french = MakeLanguage("french", Language::eInstalled);
        // The "pc" location is what makes french downloadable on that platform; italian,
        // registered next without any location, stays out of that list.
        french.mPlatformToSyncFSLocation[String("pc")] = "sync/fr";
        Localization::RegisterLanguage(french);
        Localization::RegisterLanguage(MakeLanguage("italian", 0));
    }
    void TearDown() override {
        // Teardown runs in reverse of SetUp: the script system goes down before the base fixture
        // it was started on.
        ScriptManager::Shutdown();
        LocalizationFixture::TearDown();
    }
};

// The texts of a table of Symbols, each "symbol: <hash>" shortened to the names the test knows.
std::string Names(const std::string& call) {
    // The result goes into a Lua global because the checks below run as separate chunks and could
    // not see a local.
    RunText("names = " + call);
    std::string out;
    for (const char* name : {"german", "french", "italian", "english"}) {
        // The C++ escapes leave a backslash and a quote in the Lua source, so the Lua literal
        // holds plain quotes around the hash, as tostring prints a Symbol.
        const std::string text = "symbol: \\\"" + std::to_string(Symbol(name).GetCRC()) + "\\\"";
        if (Value("for _, v in ipairs(names) do if tostring(v) == \"" + text +
                  "\" then return 'y' end end "
                  "return 'n'") == "y") {
            out += std::string(name) + " ";
        }
    }
    // The names come out in the order of the list above, whatever order the table has. The count
    // exposes entries that list does not know: a table of german and one stranger reads "german
    // #2".
    return out + "#" + Value("return #names");
}

TEST_F(LuaLocalizationTest, LanguagesAndTheirRecords) {
    EXPECT_EQ(Names("LocalizationGetAllInstalledLanguages()"), "german #1");
    // With false both languages that have a "pc" location are listed; with true those marked
    // installed drop out, which leaves french, whose mark was cleared on registering.
    EXPECT_EQ(Names("LocalizationGetDownloadableLanguages(false, 'pc')"), "german french #2");
    EXPECT_EQ(Names("LocalizationGetDownloadableLanguages(true, 'pc')"), "french #1");
    EXPECT_EQ(Names("LocalizationGetDownloadableLanguages(false, 'console')"), "#0");
    // Marked installed again, it still is not listed without its resource set.
    RunText("LocalizationSetInstalled('french', true)");
    // The two lists use different tests: the installed list wants the mark and the resource set,
    // while the downloadable list skips a language on the mark alone. French now has the mark
    // without the set and appears in neither.
    EXPECT_EQ(Names("LocalizationGetAllInstalledLanguages()"), "german #1");
    EXPECT_EQ(Names("LocalizationGetDownloadableLanguages(true, 'pc')"), "#0");

    // Each call is run behind "return " and compared as text. The tostring wrappers keep nil apart
    // from "": an unknown language answers nil, while a known one without a location for the
    // platform answers an empty string.
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        {"LocalizationGetDisplayText('GERMAN')", "Display german"},
        {"LocalizationGetLanguageStringName('german')", "german"},
        {"LocalizationGetAudioResourceSetName('german')", "german_audio"},
        {"LocalizationGetSyncFSLocation('german', 'pc')", "sync/de"},
        {"LocalizationGetSyncFSLocation('german', 'console')", ""},
        {"LocalizationGetAudioSyncFSLocation('german', 'pc', 'voice')", "audio/de/voice"},
        {"LocalizationGetAudioSyncFSLocation('german', 'console', 'voice')", ""},
        {"LocalizationGetAudioSyncFSLocations('german', 'pc').voice", "audio/de/voice"},
        {"next(LocalizationGetAudioSyncFSLocations('german', 'console')) == nil", "true"},
        {"LocalizationGetSubgroupResourceSetName('german', 'voice')", "german_voice"},
        {"tostring(LocalizationIsBidirectional('german'))", "true"},
        {"tostring(LocalizationIsBidirectional('italian'))", "false"},
        {"LocalizationGetFlags('german')", "12"},
        {"LocalizationGetTextVersionNumber('german')", "11"},
        {"LocalizationGetAudioVersionNumber('german')", "22"},
        {"tostring(LocalizationGetDisplayText('klingon'))", "nil"},
        {"tostring(LocalizationGetAudioSyncFSLocation('klingon', 'pc', 'voice'))", "nil"},
        {"tostring(LocalizationGetAudioSyncFSLocations('klingon', 'pc'))", "nil"},
        {"tostring(LocalizationGetFlags('klingon'))", "nil"},
        {"tostring(LocalizationIsBidirectional('klingon'))", "nil"},
        {"next(LocalizationGetAll()) == nil", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Value(std::string("return ") + c.mCall), c.mResult) << c.mCall;
    }

    // The unknown klingon shares the chunk with two valid changes and must not disturb them.
    RunText("LocalizationSetInstalled('italian', true) LocalizationSetInstalled('german', false) "
            "LocalizationSetInstalled('klingon', true)");
    EXPECT_EQ(Value("return LocalizationGetFlags('italian')"), "4");
    // Only the installed bit is cleared: 12 - 4 leaves 8, so german stays bidirectional.
    EXPECT_EQ(Value("return LocalizationGetFlags('german')"), "8");
    // French is still marked installed from the earlier call, so german alone is left to download.
    EXPECT_EQ(Names("LocalizationGetDownloadableLanguages(true, 'pc')"), "german #1");
    // Italian has the mark but no resource set, german the set but no mark, so neither counts as
    // installed.
    EXPECT_EQ(Names("LocalizationGetAllInstalledLanguages()"), "#0");
}

TEST_F(LuaLocalizationTest, MergingATableOfLanguages) {
    Map<Symbol, Language> table;
    // Both entries ask for the installed flag and neither has a resource set, so a difference in
    // the resulting flags can come only from the exception for english.
    table[Symbol("italian")] = MakeLanguage("italian", Language::eInstalled);
    table[Symbol("english")] = MakeLanguage("english", Language::eInstalled);
    auto* source = new PropertySet();
    source->SetKeyValue(Symbol("Languages"), table);
    ResourceAddress address;
    // The cached object's name has to equal the one the script passes, so that 'languages.prop'
    // resolves to this in-memory set and no file is needed.
    address.InitFromNameAndScheme(Symbol("languages.prop"), eResourceScheme_CVCache);
    HandleObjectCache::AddCachedObject(address, source, GetMetaClassDescription<PropertySet>());
    // The second call names a key the property set does not hold; it must leave what the first
    // call merged untouched.
    RunText("LocalizationUpdateLanguages('languages.prop', 'Languages') "
            "LocalizationUpdateLanguages('languages.prop', 'Nothing')");
    // Neither has a resource set: italian is not installed, english stays installed.
    EXPECT_EQ(Value("return LocalizationGetFlags('italian')"), "0");
    EXPECT_EQ(Value("return LocalizationGetFlags('english')"), "4");
    EXPECT_EQ(Value("return LocalizationGetDisplayText('english')"), "Display english");
}

TEST_F(LuaLocalizationTest, OpenLocalizationsAndScriptSets) {
    // Without the preference no localization counts as open.
    EXPECT_EQ(Value("return tostring(LocalizationGetEnabled('German'))"), "false");
    Set<String> open;
    open.insert(String("german"));
    mpPreferences->SetKeyValue(Symbol("Open Localizations"), open);
    // The stored entry is lower case and the argument is not, so the match has to ignore case.
    EXPECT_EQ(Value("return tostring(LocalizationGetEnabled('GerMan'))"), "true");
    EXPECT_EQ(Value("return tostring(LocalizationGetEnabled('french'))"), "false");

    // One set per language, the same on each call.
    RunText("first = LocalizationGetScriptedProperties('german') second = "
            "LocalizationGetScriptedProperties('german') "
            "other = LocalizationGetScriptedProperties('french')");
    // The three results were kept in globals so that this later chunk can compare them with each
    // other.
    EXPECT_EQ(Value("return tostring(first ~= nil and first == second and first ~= other)"), "true");
}

} // namespace lua_localization_test
