// The platform settings: their defaults, "platform.prop" read through the handle-object cache
// from a folder mapped into the master location (only keys present with the setting's type
// replace a setting), the per-language texts falling back to English as a whole, and what
// Destroy and the next object's construction reset.
#include "CVPlatform.h"

#include "DataStreamFile.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/K4Texture.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Indices into the table of localized texts, in the same numbering that GetLanguageIndex returns
// and GetLocalizedTextEntry takes. Index 0 is English.
constexpr int32_t kFrench = 1;
constexpr int32_t kGerman = 3;

// A platform whose language is whatever the test last stored in miLanguage, and which records how
// LoadSettings reports back through OnSettingsLoaded.
class SettingsPlatform : public CVPlatform {
public:
    int32_t GetLanguageIndex() override { return miLanguage; }
    void OnSettingsLoaded(const Handle<PropertySet>& settings) override {
        // Counted apart from the presence of a set, because LoadSettings makes this call even when
        // it finds no settings file.
        ++miLoadedCalls;
        // Looked up during the call, so it tells whether the set could be reached at the moment
        // the platform was notified.
        mbLoadedSetPresent = settings.GetObject() != nullptr;
    }
    int32_t miLanguage = 0;
    int32_t miLoadedCalls = 0;
    bool mbLoadedSetPresent = false;
};

// CVPlatform keeps its settings in static state, so they outlive any one platform object. The
// fixture clears them on both sides of a test and gives each test its own folder, handle cache and
// platform.
class CVPlatformSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running at the same time out of
        // each other's folders.
        mFolder =
            fs::temp_directory_path() / ("engine_platform_settings_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an interrupted run could otherwise supply an
        // old platform.prop.
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        // Drops the texts and short name an earlier test left in the static state, before the
        // construction below fills in the defaults.
        CVPlatform::Destroy();
        mpPlatform = std::make_unique<SettingsPlatform>();
    }
    void TearDown() override {
        // Taken down in the reverse of the order in SetUp: the platform, then the cache, then the
        // handle table.
        mpPlatform.reset();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        // Still null in a test that never reached the end of Mount.
        if (mpLocation != nullptr) {
            // Detached before the delete below, so that the master location is not left with a
            // child that no longer exists. The temporary Ptr is gone by the end of this statement
            // too.
            ResourceGetMasterLocation()->RemoveChild(Symbol("Test"),
                                                     Ptr<ResourceLogicalLocation>(mpLocation));
            delete mpLocation;
        }
        ResourceDirectory::ReleaseAll();
        // This does not reset the icon file name, so a test that changes it has to put it back
        // itself.
        CVPlatform::Destroy();
        fs::remove_all(mFolder);
    }

    // Writes set as "platform.prop" in the test's folder.
    void WriteSettings(PropertySet& set) {
        Ptr<DataStream> file = DataStreamFile::Open(
            String((mFolder / "platform.prop").string().c_str()),
            DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite, DataStreamFile::kCreateAlways);
        // A failed ASSERT leaves only this helper. The calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(file);
        MetaStream stream;
        const bool compress = false;
        ASSERT_TRUE(stream.Attach(file, MetaStream::eMetaStream_Write, &compress));
        MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
        MetaOperation serialize =
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize);
        ASSERT_NE(serialize, nullptr);
        ASSERT_EQ(serialize(&set, type, nullptr, &stream), MetaOpResult_Succeed);
        // Closed here so that the file is finished before a test calls LoadSettings.
        stream.Close();
    }

    // Maps the test's folder into the master location, so that plain names find its files.
    void Mount() {
        Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<PlatformSettingsTest>/"), String(mFolder.string().c_str()), false);
        ASSERT_TRUE(made);
        // Kept as a plain pointer because the location has to outlast this function's Ptr;
        // TearDown deletes it.
        mpLocation = made.Get();
        ResourceCreateMasterLocation()->AddChild(Symbol("Test"), 1, Ptr<ResourceLogicalLocation>(mpLocation));
    }

    // Maps a text number to its getter, with anything but 1 and 2 giving the third text. The
    // getters apply the fallback for the platform's current language, unlike
    // GetLocalizedTextEntry, which returns the stored entry as it is.
    String Text(int32_t which) {
        switch (which) {
        case 1:
            return mpPlatform->GetLocalizedText1();
        case 2:
            return mpPlatform->GetLocalizedText2();
        default:
            return mpPlatform->GetLocalizedText3();
        }
    }

    fs::path mFolder;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::unique_ptr<SettingsPlatform> mpPlatform;
    ResourceConcreteLocation* mpLocation = nullptr;
};

TEST_F(CVPlatformSettingsTest, WithoutASettingsFileTheDefaultsHoldAndFrenchFallsBackToEnglish) {
    // The folder is mapped but empty, so the search for platform.prop runs and finds nothing.
    Mount();
    mpPlatform->LoadSettings();
    EXPECT_EQ(mpPlatform->miLoadedCalls, 1);
    EXPECT_FALSE(mpPlatform->mbLoadedSetPresent);

    EXPECT_EQ(CVPlatform::GetLocalizedTextEntry(1, 0), "Pellomar Games");
    EXPECT_TRUE(CVPlatform::GetLocalizedTextEntry(1, kFrench).empty());
    mpPlatform->miLanguage = kFrench;
    EXPECT_EQ(mpPlatform->GetLocalizedText1(), "Pellomar Games");
    // The fallback applies here as well, but the English second text has no default, so the result
    // is still empty.
    EXPECT_TRUE(mpPlatform->GetLocalizedText2().empty());
    mpPlatform->miLanguage = 99; // outside the table: English
    EXPECT_EQ(mpPlatform->GetLocalizedText1(), "Pellomar Games");

    EXPECT_EQ(CVPlatform::GetShortName(), "Pellomar");
    EXPECT_EQ(CVPlatform::GetIconFileName(), "icon.png");
    EXPECT_EQ(CVPlatform::GetSettingsInt(), 67108864);
    EXPECT_FALSE(CVPlatform::GetSettingsFlag());
}

// The first text alone decides which language supplies all three. German has "Spiel", so its
// missing second text reads as empty and not as "Subtitle"; French has no first text, so it gets
// "Subtitle" from English.
TEST_F(CVPlatformSettingsTest, GermanFirstTextAloneMakesGermanUseItsOwnOtherTexts) {
    PropertySet set;
    set.SetKeyValue<String>(CVPlatform::GetLocalizedKey(CVPlatform::kLocalizedText1Key, kGerman),
                            String("Spiel"));
    set.SetKeyValue<String>(CVPlatform::GetLocalizedKey(CVPlatform::kLocalizedText2Key, 0),
                            String("Subtitle"));
    set.SetKeyValue<String>(CVPlatform::GetLocalizedKey(CVPlatform::kLocalizedText3Key, 0),
                            String("Credits"));
    WriteSettings(set);
    Mount();
    mpPlatform->LoadSettings();
    EXPECT_TRUE(mpPlatform->mbLoadedSetPresent);

    struct Case {
        int32_t miLanguage;
        const char* mText1;
        const char* mText2;
        const char* mText3;
    };
    const Case cases[] = {
        {0, "Pellomar Games", "Subtitle", "Credits"},
        {kFrench, "Pellomar Games", "Subtitle", "Credits"}, // no French text 1: all from English
        {kGerman, "Spiel", "", ""},                         // German text 1: German's own (empty) others
    };
    // One load serves all the cases: the language is asked for when a text is fetched, not when
    // the settings are read.
    for (const Case& c : cases) {
        mpPlatform->miLanguage = c.miLanguage;
        EXPECT_EQ(Text(1), c.mText1) << c.miLanguage;
        EXPECT_EQ(Text(2), c.mText2) << c.miLanguage;
        EXPECT_EQ(Text(3), c.mText3) << c.miLanguage;
    }
    // Every other language's first text keeps its default.
    for (int32_t index = 1; index < CVPlatform::kLanguageCount; ++index) {
        if (index != kGerman) {
            EXPECT_TRUE(CVPlatform::GetLocalizedTextEntry(1, index).empty()) << index;
        }
    }
}

TEST_F(CVPlatformSettingsTest, KeysReplaceSettingsOnlyWithTheSettingsTypeAndDestroyKeepsTheIcon) {
    PropertySet set;
    set.SetKeyValue<String>(Symbol(CVPlatform::kShortNameKey), String("Short"));
    set.SetKeyValue<String>(Symbol(CVPlatform::kIconFileNameKey), String("game.png"));
    set.SetKeyValue<bool>(Symbol(CVPlatform::kFlagKey), true);
    set.SetKeyValue<Handle<K4Texture>>(Symbol(CVPlatform::kTextureKey),
                                       Handle<K4Texture>(Symbol("logo.d3dtx")));
    // The number given as text and an English title given as a number are not taken.
    set.SetKeyValue<String>(Symbol(CVPlatform::kIntValueKey), String("12"));
    set.SetKeyValue<int32_t>(Symbol(CVPlatform::kLocalizedText1Key), 5);
    WriteSettings(set);
    Mount();
    mpPlatform->LoadSettings();
    EXPECT_EQ(CVPlatform::GetShortName(), "Short");
    EXPECT_EQ(CVPlatform::GetIconFileName(), "game.png");
    EXPECT_TRUE(CVPlatform::GetSettingsFlag());
    // The text "12" is not converted to a number, so the default stays.
    EXPECT_EQ(CVPlatform::GetSettingsInt(), 67108864);
    EXPECT_EQ(CVPlatform::GetLocalizedTextEntry(1, 0), "Pellomar Games");
    // The folder holds no such texture, so the handle is checked by the name it carries and not by
    // a loaded object.
    ASSERT_NE(CVPlatform::GetSettingsTexture().GetObjectName(), nullptr);
    EXPECT_EQ(*CVPlatform::GetSettingsTexture().GetObjectName(), Symbol("logo.d3dtx"));
    CVPlatform::ReleaseSettingsTexture();
    EXPECT_EQ(CVPlatform::GetSettingsTexture().GetHandleObjectInfo(), nullptr);

    // Destroy empties the texts and the short name; the icon file name stays for the process.
    // The next object's construction brings the English title, short name, number and flag
    // back.
    CVPlatform::Destroy();
    EXPECT_TRUE(CVPlatform::GetShortName().empty());
    EXPECT_TRUE(CVPlatform::GetLocalizedTextEntry(1, 0).empty());
    EXPECT_EQ(CVPlatform::GetIconFileName(), "game.png");
    // The fixture's platform is still alive. Since the settings are static, constructing a second
    // object resets them for both.
    SettingsPlatform next;
    EXPECT_EQ(CVPlatform::GetLocalizedTextEntry(1, 0), "Pellomar Games");
    EXPECT_EQ(CVPlatform::GetShortName(), "Pellomar");
    EXPECT_FALSE(CVPlatform::GetSettingsFlag());
    EXPECT_EQ(CVPlatform::GetIconFileName(), "game.png");

    // Put the process-wide icon name back for the tests that follow.
    PropertySet restore;
    restore.SetKeyValue<String>(Symbol(CVPlatform::kIconFileNameKey), String("icon.png"));
    // The same key as before, now with the integer type the setting has, so this time 12 is taken.
    restore.SetKeyValue<int32_t>(Symbol(CVPlatform::kIntValueKey), 12);
    WriteSettings(restore);
    Handle<PropertySet> handle("platform.prop");
    // The set from the first load is still cached under this name. Without the unload,
    // LoadSettings would get that one again and the icon would stay "game.png".
    ASSERT_TRUE(HandleObjectCache::Unload(handle));
    mpPlatform->LoadSettings();
    EXPECT_EQ(CVPlatform::GetIconFileName(), "icon.png");
    EXPECT_EQ(CVPlatform::GetSettingsInt(), 12);
}

} // namespace
