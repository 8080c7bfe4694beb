// The language script functions over hand-made "langdb" files: LanguageSetDatabase makes a
// database that loads the configured and the active one, by the name the file stores; and the
// "SetLanguageDatabase" command reaches it.
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Application/EngineCommands.h"
#include "GameEngine/Localization/LanguageDatabase.h"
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

} // namespace lua_languages_test
