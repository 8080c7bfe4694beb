// The start-up, shut-down and restart steps of localization in the order the application core
// runs them, twice in one process.
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "GameEngine/Localization/LocalizationTypes.h"

#include <gtest/gtest.h>

namespace localization_lifecycle_test {

using localization_test::FileOf;
using localization_test::InstalledSets;
using localization_test::LocalizationFixture;

// The empty subclass only gives the suite its own name. The inherited SetUp has already registered
// the types once, so the first pass of the loop registers them again.
class LocalizationLifecycleTest : public LocalizationFixture {};

TEST_F(LocalizationLifecycleTest, StartUpShutDownAndRestart) {
    PutFile("german.langdb",
            FileOf(GetMetaClassDescription<LanguageDatabase>(), language_fixtures::LangDatabaseBytes()));
    PropertySet empty;
    PutFile(Localization::kProjectLanguagePropName,
            FileOf(GetMetaClassDescription<PropertySet>(),
                   localization_test::WrittenSection(&empty, GetMetaClassDescription<PropertySet>())));
    // Without a resource set named "german", making that language current would fall back to
    // "english" and the checks in the loop would fail.
    InstalledSets().insert(Symbol("german").GetCRC());
    mpPreferences->SetKeyValue(Localization::kLanguageDatabaseKey, String("german.langdb"));
    // Files, preferences and installed sets are prepared once, outside the loop, so the second
    // pass has to rebuild everything else after a shutdown.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        LocalizationTypes::RegisterLocalizationTypes();
        Localization::Initialize();
        EXPECT_EQ(Localization::GetLanguages().size(), 17u);
        // What the window-preferences step does through the hooks start-up installs.
        LanguageDatabase::SetActive(String("german.langdb"));
        // "french" differs from the preferred "german", so the checks below can tell the project's
        // language from the current one.
        Localization::SetProjectLanguage(String("french"));
        Localization::ApplyPreferredLanguage();
        EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol("german"));
        EXPECT_EQ(Localization::GetCurrentLanguageName(), "german");
        EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "german");
        Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
        ASSERT_NE(active.GetObject(), nullptr);
        EXPECT_EQ(active.GetObject()->GetResource(42)->GetText(), "Guten Tag.");
        Handle<PropertySet> project(Localization::kProjectLanguagePropName);
        ASSERT_NE(project.GetObject(), nullptr);
        EXPECT_EQ(*project.GetObject()->GetKeyValue<String>(Localization::kProjectVoiceLanguageKey),
                  "french");

        LocalizationTypes::OnShutdown();
        // State that outlived the shutdown could hide a failed restart. With the list of languages
        // empty here, the 17 counted in the second pass must have been registered anew.
        EXPECT_TRUE(LanguageDatabase::GetActiveHandle().IsEmpty());
        EXPECT_TRUE(Localization::GetLanguages().empty());
        EXPECT_TRUE(Localization::GetCurrentLanguage().IsEmpty());
    }
}

} // namespace localization_lifecycle_test
