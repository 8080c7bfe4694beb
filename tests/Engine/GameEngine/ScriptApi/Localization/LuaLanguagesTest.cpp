// The language script functions over hand-made "langdb" files: LanguageSetDatabase makes a
// database that loads the configured and the active one, by the name the file stores; and the
// "SetLanguageDatabase" command reaches it. Then the readers over records placed in a loaded
// database (by id, by file, stripped or not) and over a live "lang" database (ids as text
// beyond the exact range of script numbers), the current language, and advancing lines.
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Application/EngineCommands.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

namespace lua_languages_test {

using language_fixtures::String_;
using localization_test::ByteVector;
using localization_test::FileOf;
using localization_test::Writer;

// A database without records that stores name.
ByteVector DatabaseBytes(const char* name) {
    Writer w;
    w.Block([](Writer& b) { b.I32(0); });
    String_(w, name);
    return w.mBytes;
}

class LuaLanguagesTest : public localization_test::LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        for (const auto& [file, stored] :
             {std::pair{"german.langdb", "german.langdb"}, std::pair{"french.langdb", "french.langdb"},
              std::pair{"fr_patch.langdb", "french.langdb"}}) {
            PutFile(file, FileOf(GetMetaClassDescription<LanguageDatabase>(), DatabaseBytes(stored)));
        }
        ScriptManager::Initialize(false, false);
        ASSERT_TRUE(ScriptManager::IsInitialized());
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        LocalizationFixture::TearDown();
    }

    std::string Configured() {
        const String* value = mpPreferences->GetKeyValue<String>(Localization::kLanguageDatabaseKey);
        return value != nullptr ? value->c_str() : "<none>";
    }
    // The active database's resource name (empty for none).
    Symbol Active() {
        const Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
        const Symbol* name = active.IsEmpty() ? nullptr : active.GetObjectName();
        return name != nullptr ? *name : Symbol();
    }
};

TEST_F(LuaLanguagesTest, SetDatabaseConfiguresAndActivatesTheNameTheFileStores) {
    EXPECT_TRUE(script_test::RunText("LanguageSetDatabase('german.langdb')").empty());
    EXPECT_EQ(Configured(), "german.langdb");
    EXPECT_EQ(Active(), Symbol("german.langdb"));
    EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "german");

    // The file's own name counts, not the name it was opened under.
    script_test::RunText("LanguageSetDatabase('fr_patch.langdb')");
    EXPECT_EQ(Configured(), "french.langdb");
    EXPECT_EQ(Active(), Symbol("french.langdb"));
    EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "french");

    // A database that does not load, or no database at all, changes nothing.
    for (const char* call : {"LanguageSetDatabase('klingon.langdb')", "LanguageSetDatabase()",
                             "LanguageSetDatabase(42)", "LanguageSetDatabase({})"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(script_test::RunText(call).empty());
        EXPECT_EQ(Configured(), "french.langdb");
        EXPECT_EQ(Active(), Symbol("french.langdb"));
    }
}

TEST_F(LuaLanguagesTest, TheCommandSetsTheDatabase) {
    CommandBuilder::RegisterAll();
    DCArray<String> results;
    EXPECT_TRUE(CommandLineExecute("SetLanguageDatabase german.langdb", results));
    EXPECT_EQ(Configured(), "german.langdb");
    EXPECT_EQ(Active(), Symbol("german.langdb"));
    EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "german");
    CommandBuilder::UnregisterAll();
}

// A record of the database german.langdb, once loaded.
LanguageResource& AddResource(int32_t id, const char* prefix, const char* text, uint32_t flags) {
    const Handle<LanguageDatabase> handle("german.langdb");
    EXPECT_TRUE(handle.EnsureLoaded());
    LanguageResource& resource = handle.GetObject()->mLanguageResources[id];
    resource.SetId(id);
    resource.SetPrefix(prefix);
    resource.SetText(text);
    resource.SetFlags(flags);
    return resource;
}

TEST_F(LuaLanguagesTest, RecordsOfADatabase) {
    AddResource(7, "ANNA", "[softly] Hello {beat} there", LanguageResource::eLipsyncIgnoreText);
    AddResource(123, "BOB", "By number", 0).SetVoiceData(Handle<SoundData>("bob_line.wav"));
    AddResource(200, "CARL", "By voice", 0).SetVoiceData(Handle<SoundData>("carl_line.wav"));
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        // Without a third argument the preference decides; missing, it strips.
        {"LanguageGetTextFromID('german.langdb', 7)", "Hello there"},
        {"LanguageGetTextFromID('german.langdb', 7, false)", "[softly] Hello {beat} there"},
        {"LanguageGetTextFromID('german.langdb', 8)", ""},
        {"LanguageGetTextFromID('klingon.langdb', 7)", ""},
        {"tostring(LanguageGetRecordLipSyncIgnoreText('german.langdb', 7))", "true"},
        {"tostring(LanguageGetRecordLipSyncIgnoreText('german.langdb', 123))", "false"},
        {"tostring(LanguageGetRecordLipSyncIgnoreText('german.langdb', 8))", "false"},
        {"tostring(LanguageGetResource('german.langdb', 8))", "nil"},
        {"type(LanguageGetResource('german.langdb', 7))", "table"},
        // By file: the voice's or animation's name, else the id the name reads as.
        {"LanguageGetTextFromFile('german.langdb', 'carl_line.wav')", "By voice"},
        {"LanguageGetPrefixFromFile('german.langdb', 'carl_line.wav')", "CARL"},
        {"LanguageGetIDFromFile('german.langdb', '123')", "123"},
        {"LanguageGetIDFromFile('german.langdb', 'nobody.wav')", "0"},
        {"LanguageGetTextFromFile('german.langdb', 'nobody.wav')", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_test::Value(std::string("return ") + c.mCall), c.mResult) << c.mCall;
    }
    mpPreferences->SetKeyValue<bool>(Symbol("Strip director's comments"), false);
    EXPECT_EQ(script_test::Value("return LanguageGetTextFromID('german.langdb', 7)"),
              "[softly] Hello {beat} there");

    script_test::RunText("LanguageSetAnimationFile('german.langdb', 7, 'anna_line.anm')");
    const Symbol* animation = AddResource(7, "ANNA", "", 0).GetAnimationHandle().GetObjectName();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(*animation, Symbol("anna_line.anm"));
    EXPECT_EQ(script_test::Value("return LanguageGetIDFromFile('german.langdb', 'anna_line.anm')"), "7");
    // The name is an address: a scheme in front names the same resource as the plain name.
    script_test::RunText("LanguageSetAnimationFile('german.langdb', 7, 'locator:anna_two.anm')");
    animation = AddResource(7, "ANNA", "", 0).GetAnimationHandle().GetObjectName();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(*animation, Symbol("anna_two.anm"));
    EXPECT_EQ(script_test::Value("return LanguageGetIDFromFile('german.langdb', 'anna_two.anm')"), "7");
}

TEST_F(LuaLanguagesTest, TheActiveDatabaseAndTheCurrentLanguage) {
    EXPECT_EQ(script_test::Value("return tostring(LanguageGetDatabase())"), "nil");
    EXPECT_EQ(script_test::Value("return LanguageGetCurLanguage()"), "");
    script_test::RunText("LanguageSetDatabase('german.langdb')");
    EXPECT_EQ(script_test::Value("return LanguageGetCurLanguage()"), "german");
    EXPECT_NE(script_test::Value("return tostring(LanguageGetDatabase())"), "nil");

    mpPreferences->SetKeyValue<String>(Localization::kCurrentLanguageKey, String("GerMan"));
    // The arguments stay; the language comes after them.
    EXPECT_EQ(script_test::Value("return select(3, LangGetCurLanguage('a', 'b'))"), "german");
    EXPECT_EQ(script_test::Value("return select('#', LangGetCurLanguage('a', 'b'))"), "3");

    // A language whose resource set exists becomes current; one without falls back to english.
    localization_test::InstalledSets().insert(Symbol("german").GetCRC());
    script_test::RunText("LangSetCurLanguage('German')");
    EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol("german"));
    script_test::RunText("LangSetCurLanguage('klingon')");
    EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol("english"));
}

TEST_F(LuaLanguagesTest, LangRecordsByIdText) {
    // An id past 2^24 is not exact as a script number; as text it is.
    constexpr uint32_t kBigID = 16777217;
    LanguageDB database;
    for (uint32_t id : {kBigID, kBigID - 1}) {
        LanguageRes& record = database.EditResources()[static_cast<ULong32>(id)];
        record.mID = id;
        LanguageResLocal local;
        local.mPrefix = id == kBigID ? "BIG" : "NEXT";
        local.mText = id == kBigID ? "[aside] big one" : "next one";
        record.mLocalData.Push(local);
    }
    database.AddToLiveList();
    EXPECT_EQ(script_test::Value("return LangGetTextFromID('16777217')"), "big one");
    EXPECT_EQ(script_test::Value("return LangGetTextFromID('16777217', false)"), "[aside] big one");
    EXPECT_EQ(script_test::Value("return LangGetPrefixFromID('16777217')"), "BIG");
    EXPECT_EQ(script_test::Value("return LangGetTextFromID('16777216')"), "next one");
    EXPECT_EQ(script_test::Value("return LangGetTextFromID('5')"), "");
    // 2^32 + 16777217 is beyond a 32-bit id: it stops at the limit instead of wrapping onto one.
    EXPECT_EQ(script_test::Value("return LangGetTextFromID('4311744513')"), "");
    EXPECT_EQ(script_test::Value("return LangGetPrefixFromID('-4278190079')"), "");
    EXPECT_EQ(script_test::Value("return LangGetPrefixFromID('nothing')"), "");
    database.RemoveFromLiveList();

    // With no subtitle on show advancing does nothing.
    EXPECT_TRUE(script_test::RunText("LangAdvanceCurrentLine() LangAdvanceCurrentLine(3)").empty());
}

} // namespace lua_languages_test
