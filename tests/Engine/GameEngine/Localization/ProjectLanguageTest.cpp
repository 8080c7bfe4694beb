// The project language: the registry built from the preferences and the built-in table, the
// current language with its fallbacks, direction flags, the project language set and the tag
// of the current language.
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Engine/GameEngine/Localization/LocalizationTestSupport.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "GameEngine/Localization/LocalizeInfo.h"

#include <gtest/gtest.h>

namespace project_language_test {

using localization_test::InstalledSets;
using localization_test::LocalizationFixture;

std::vector<std::string>& Repointed() {
    static std::vector<std::string> names;
    return names;
}
void RecordRepoint(const String& name) {
    Repointed().push_back(name.c_str());
}
bool gIs20 = false;
bool Is20() {
    return gIs20;
}

class ProjectLanguageTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        Localization::SetLocalizationVersion(0);
        Repointed().clear();
        gIs20 = false;
        LocalizationHooks::Get().mpUpdateLanguageDatabases = &RecordRepoint;
        LocalizationHooks::Get().mpIs20SystemEnabled = &Is20;
    }
    void TearDown() override {
        LocalizationFixture::TearDown();
        Localization::SetLocalizationVersion(0);
    }

    static Localization::Language MakeLanguage(const char* id, uint32_t index, uint32_t flags) {
        Localization::Language language;
        language.mName = id;
        language.mDisplayText = id;
        language.mIndex = index;
        language.mFlags.mFlags = flags;
        return language;
    }

    String CurrentKey() {
        String* value = mpPreferences->GetKeyValue<String>(Localization::kCurrentLanguageKey);
        return value != nullptr ? *value : String("<absent>");
    }
};

TEST_F(ProjectLanguageTest, StartUpRegistersTheProjectListAndTheBuiltInTable) {
    InstalledSets().insert(Symbol("german").GetCRC());
    Map<Symbol, Localization::Language> list;
    list[Symbol("klingon")] = MakeLanguage("klingon", 40, Localization::Language::eRightToLeft);
    list[Symbol("french")] = MakeLanguage("french", 0, Localization::Language::eInstalled);
    // The key stored preferences hold the list under.
    mpPreferences->SetKeyValue(Symbol(0x69EE245533A4BB57ull), list);
    Localization::Initialize();

    // Project records keep their index; a record without one takes the built-in index.
    ASSERT_NE(Localization::FindLanguage(Symbol("klingon")), nullptr);
    EXPECT_EQ(Localization::FindLanguage(Symbol("french"))->mIndex, 3u);
    // No resource set for "french": its Installed mark is cleared here and in the list.
    EXPECT_EQ(
        Localization::FindLanguage(Symbol("french"))->mFlags.mFlags & Localization::Language::eInstalled, 0u);
    auto* stored =
        mpPreferences->GetKeyValue<Map<Symbol, Localization::Language>>(Localization::kLanguageListKey);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ((*stored)[Symbol("french")].mFlags.mFlags & Localization::Language::eInstalled, 0u);
    // The built-in table fills the other indices; installed where a resource set exists.
    EXPECT_EQ(Localization::GetLanguages().size(), 18u);
    EXPECT_NE(
        Localization::FindLanguage(Symbol("german"))->mFlags.mFlags & Localization::Language::eInstalled, 0u);
    EXPECT_EQ(Localization::FindLanguage(Symbol("italian"))->mFlags.mFlags &
                  Localization::Language::eInstalled,
              0u);
    Set<Symbol> installed;
    Localization::GetInstalledLanguages(installed);
    EXPECT_EQ(installed.size(), 1u);
    EXPECT_TRUE(Localization::IsRightToLeft(40));
    EXPECT_FALSE(Localization::IsRightToLeft(0));
    EXPECT_FALSE(Localization::IsBidirectional(40));

    uint32_t index = 0;
    EXPECT_TRUE(Localization::GetLanguageIndex(Symbol("Vietnamese"), index));
    EXPECT_EQ(index, 16u);
    EXPECT_FALSE(Localization::GetLanguageIndex(Symbol(), index));
}

// The index map counts its references to the records: a record replaced under its index, or
// re-registered with another, gives its reference back; re-registering copies no count.
TEST_F(ProjectLanguageTest, TheIndexMapCountsItsReferencesToTheRecords) {
    Localization::SetLocalizationVersion(3);
    auto count = [](const char* id) {
        Localization::Language* language = Localization::FindLanguage(Symbol(id));
        return language != nullptr ? language->mRefCount.Get() : -1;
    };
    Localization::RegisterLanguage(MakeLanguage("klingon", 40, 0));
    EXPECT_EQ(count("klingon"), 1);
    Localization::Language* klingon = Localization::FindLanguage(Symbol("klingon"));
    {
        Ptr<Localization::Language> extra(klingon);
        EXPECT_EQ(count("klingon"), 2);
    }
    EXPECT_EQ(count("klingon"), 1);

    // Registering a record that carries references of its own keeps the stored count.
    Localization::Language source = MakeLanguage("klingon", 40, 0);
    Ptr<Localization::Language> held(&source);
    Localization::RegisterLanguage(source);
    EXPECT_EQ(count("klingon"), 1);
    EXPECT_EQ(Localization::FindLanguage(Symbol("klingon")), klingon);

    // Another record under the same index takes the slot.
    Localization::RegisterLanguage(MakeLanguage("vulcan", 40, 0));
    EXPECT_EQ(count("klingon"), 0);
    EXPECT_EQ(count("vulcan"), 1);
    // A record without an index (version 3: no built-in index) is not referenced.
    Localization::RegisterLanguage(MakeLanguage("romulan", 0, 0));
    EXPECT_EQ(count("romulan"), 0);
}

TEST_F(ProjectLanguageTest, VersionThreeAndAboveUsesOnlyTheProjectList) {
    mpPreferences->SetKeyValue(Localization::kLocalizationVersionKey, uint32_t{3});
    Localization::Initialize();
    EXPECT_EQ(Localization::GetLocalizationVersion(), 3u);
    EXPECT_TRUE(Localization::GetLanguages().empty());
    uint32_t index = 0;
    EXPECT_FALSE(Localization::GetLanguageIndex(Symbol("vietnamese"), index));
}

TEST_F(ProjectLanguageTest, MakingALanguageCurrentFallsBackToEnglish) {
    InstalledSets().insert(Symbol("german").GetCRC());
    Localization::Initialize();
    struct Case {
        const char* mRequested;
        const char* mCurrent;
    };
    const Case cases[] = {
        {"", "english"},        // the empty id
        {"german", "german"},   // a resource set and a record
        {"italian", "english"}, // built in, but no resource set
        {"klingon", "english"}, // nothing at all
    };
    for (const Case& c : cases) {
        Localization::SetCurrentLanguageName(c.mRequested);
        EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol(c.mCurrent)) << c.mRequested;
        EXPECT_EQ(CurrentKey(), c.mCurrent) << c.mRequested;
    }
    // "klingon" is not the current language before it falls back: "english" is written again.
    EXPECT_EQ(Repointed(), (std::vector<std::string>{"english", "german", "english", "english"}));

    // The language that is current already: nothing written, nothing re-pointed.
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("changed elsewhere"));
    Localization::SetCurrentLanguageName("english");
    EXPECT_EQ(CurrentKey(), "changed elsewhere");
    EXPECT_EQ(Repointed().size(), 4u);
}

TEST_F(ProjectLanguageTest, ADatabaseOfTheLanguageIsActivatedWithItsLocale) {
    InstalledSets().insert(Symbol("german").GetCRC());
    Localization::Initialize();
    Location().Put("german.langdb", {});
    Localization::SetCurrentLanguageName("German");
    EXPECT_EQ(LanguageDatabase::GetActiveHandle().GetObjectName() != nullptr
                  ? *LanguageDatabase::GetActiveHandle().GetObjectName()
                  : Symbol(),
              Symbol("german.langdb"));
    EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "german");
    EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol("german"));
}

TEST_F(ProjectLanguageTest, DirectionOfTheCurrentLanguage) {
    Map<Symbol, Localization::Language> list;
    list[Symbol("arabic")] = MakeLanguage(
        "arabic", 17, Localization::Language::eRightToLeft | Localization::Language::eBidirectional);
    mpPreferences->SetKeyValue(Localization::kLanguageListKey, list);
    Localization::Initialize();
    EXPECT_FALSE(Localization::IsCurrentLanguageRightToLeft());
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("arabic"));
    EXPECT_TRUE(Localization::IsCurrentLanguageRightToLeft());
    EXPECT_TRUE(Localization::IsCurrentLanguageBidirectional());
    String text("ab\xC3\xA9"); // "abé"
    Localization::ReverseIfBidirectional(text);
    EXPECT_EQ(text, "\xC3\xA9"
                    "ba");
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("english"));
    Localization::ReverseIfBidirectional(text);
    EXPECT_EQ(text, "\xC3\xA9"
                    "ba");
}

TEST_F(ProjectLanguageTest, TheProjectLanguageSetGetsTheLanguageInThreeKeys) {
    Location().Put(Localization::kProjectLanguagePropName,
                   localization_test::FileOf(GetMetaClassDescription<PropertySet>(), [] {
                       PropertySet empty;
                       return localization_test::WrittenSection(&empty,
                                                                GetMetaClassDescription<PropertySet>());
                   }()));
    Localization::SetProjectLanguage(String());
    Handle<PropertySet> handle(Localization::kProjectLanguagePropName);
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr);
    for (const Symbol& key : {Localization::kCurrentLanguageKey, Localization::kProjectTextLanguageKey,
                              Localization::kProjectVoiceLanguageKey}) {
        ASSERT_NE(set->GetKeyValue<String>(key), nullptr);
        EXPECT_EQ(*set->GetKeyValue<String>(key), "english");
    }
    Localization::SetProjectLanguage("german");
    EXPECT_EQ(*set->GetKeyValue<String>(Localization::kProjectVoiceLanguageKey), "german");
}

TEST_F(ProjectLanguageTest, TheTagOfTheCurrentLanguage) {
    // Without the 2.0 dialog system: the configured database's name (written when absent).
    LocalizeInfo tag;
    Localization::GetCurrentLocalizeInfo(tag, nullptr);
    EXPECT_EQ(tag.mFlags.mFlags, 1u);
    EXPECT_EQ(*mpPreferences->GetKeyValue<String>(Localization::kLanguageDatabaseKey), "english.langdb");
    mpPreferences->SetKeyValue(Localization::kLanguageDatabaseKey, String("french.langdb"));
    Localization::GetCurrentLocalizeInfo(tag, nullptr);
    EXPECT_EQ(tag.mFlags.mFlags, 3u);

    // With it: the current language and the flags of the enabled non-language resource sets.
    gIs20 = true;
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("german"));
    InstalledSets().insert(Symbol("censored").GetCRC());
    InstalledSets().insert(Symbol("german").GetCRC());
    InstalledSets().insert(Symbol("unnamed").GetCRC());
    LocalizationRegistry registry;
    registry.mFlagIndexMap[Symbol("censored")] = 2;
    registry.mFlagIndexMap[Symbol("german")] = 5; // a language name is never a flag
    Localization::GetCurrentLocalizeInfo(tag, &registry);
    EXPECT_EQ(tag.mFlags.mFlags, 0x402u);
    Localization::GetCurrentLocalizeInfo(tag, nullptr); // no master registry: the language only
    EXPECT_EQ(tag.mFlags.mFlags, 0x2u);
}

TEST_F(ProjectLanguageTest, UpdatesAndScriptedPropertiesCreateTheirKeys) {
    Localization::Initialize();
    PropertySet source;
    Map<Symbol, Localization::Language> list;
    list[Symbol("klingon")] = MakeLanguage("klingon", 40, 0);
    source.SetKeyValue(Symbol("langs"), list);
    Handle<PropertySet> handle;
    source.GetHandle(handle);
    Localization::UpdateLanguages(handle, Symbol("langs"));
    auto* stored =
        mpPreferences->GetKeyValue<Map<Symbol, Localization::Language>>(Symbol(0x69EE245533A4BB57ull));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), 18u);
    EXPECT_EQ((*stored)[Symbol("klingon")].mIndex, 40u);

    // The defaults every scripted set inherits, known by its name's hash alone.
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(0x5D2DB5A28021E4C8ull), eResourceScheme_CVCache);
    auto* defaults = new PropertySet();
    defaults->SetKeyValue(Symbol("Font"), String("serif"));
    HandleObjectCache::AddCachedObject(address, defaults, GetMetaClassDescription<PropertySet>());

    Handle<PropertySet> scripted = Localization::GetScriptedProperties(Symbol("german"));
    EXPECT_FALSE(scripted.IsEmpty());
    // Stored under the key scripts and saved preferences share, inheriting the defaults.
    using ScriptedSets = Map<Symbol, PropertySet>;
    auto* sets = mpPreferences->GetKeyValue<ScriptedSets>(Symbol(0x202B8ED58A684B0Bull));
    ASSERT_NE(sets, nullptr);
    const String* font = (*sets)[Symbol("german")].GetKeyValue<String>(Symbol("Font"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(*font, String("serif"));
}

} // namespace project_language_test
