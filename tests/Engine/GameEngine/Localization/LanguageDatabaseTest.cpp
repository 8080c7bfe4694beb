// "langdb" language databases, their records and the text references that follow the active
// database: the file read and written back, activation with its locale names, the lookups by
// id, name and file, the record setters and lengths, opening records through the cache, and
// the references' cached copies.
#include "GameEngine/Localization/LanguageDatabase.h"
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "GameEngine/Localization/LanguageResourceProxy.h"
#include "GameEngine/Localization/LineLength.h"

#include <gtest/gtest.h>

namespace language_database_test {

using namespace language_fixtures;
using localization_test::FileOf;
using localization_test::LocalizationFixture;
using localization_test::ReadObject;
using localization_test::WrittenSection;

bool LineLengthParser(const String& command, const String&, float& length) {
    // "linelength=<seconds>" is a parameter command; "act ..." is not.
    if (command.StartsWith(String("act"))) {
        return false;
    }
    const uint64_t at = command.Find("linelength=");
    length = at != String::npos ? std::strtof(command.c_str() + at + 11, nullptr) : 0.0f;
    return true;
}

class LanguageDatabaseTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        LocalizationHooks::Get().mpParseParameterCommand = &LineLengthParser;
    }
    void PutDatabase(const char* name) {
        PutFile(name, FileOf(GetMetaClassDescription<LanguageDatabase>(), LangDatabaseBytes()));
    }
    LanguageDatabase* Active() {
        Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
        return active.IsEmpty() ? nullptr : active.GetObject();
    }
};

TEST_F(LanguageDatabaseTest, TheFileReadsAndWritesBack) {
    MetaClassDescription* type = GetMetaClassDescription<LanguageDatabase>();
    LanguageDatabase database;
    bool consumed = false;
    ASSERT_EQ(ReadObject(FileOf(type, LangDatabaseBytes()), &database, type, &consumed),
              MetaOpResult_Succeed);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(database.mName, "german.langdb");
    LanguageResource* line = database.GetResource(1234);
    ASSERT_NE(line, nullptr);
    // The name follows the id whatever the record was read under.
    EXPECT_EQ(line->GetName(), Symbol("1234.langres"));
    EXPECT_EQ(line->GetText(), "Noch ein Bier?");
    EXPECT_TRUE(line->GetAllowSharing());
    EXPECT_EQ(WrittenSection(&database, type), LangDatabaseBytes());

    // Damaged: cut short, or a record count beyond the bytes.
    ByteVector cut = LangDatabaseBytes();
    cut.resize(cut.size() / 2);
    ByteVector huge = LangDatabaseBytes();
    huge[4] = 0xFF;
    huge[7] = 0x7F;
    for (const ByteVector& bad : {cut, huge}) {
        auto damaged = std::make_unique<LanguageDatabase>();
        EXPECT_NE(ReadObject(FileOf(type, bad), damaged.get(), type), MetaOpResult_Succeed);
    }
}

TEST_F(LanguageDatabaseTest, ActivationRecordsTheLocaleOfSevenLanguages) {
    struct Case {
        const char* mName;
        const char* mLocale;
    };
    const Case cases[] = {
        {"GERMAN.langdb", "german"},      {"french", "french"},
        {"Polish.langdb", "polish"},      {"spanish", "spanish"},
        {"portuguese.langdb", "english"}, {"czech.langdb", "czech"},
    };
    for (const Case& c : cases) {
        String name(c.mName);
        String file = name;
        if (file.Extension().empty()) {
            file += ".langdb";
        }
        file.ToLower();
        PutDatabase(file.c_str());
        LanguageDatabase::SetActive(name);
        EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), c.mLocale) << c.mName;
    }
    // Activating the active database again changes nothing, not even the locale.
    PutDatabase("italian.langdb");
    LanguageDatabase::SetActive("italian");
    EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "italian");
    LanguageDatabase::SetActive("italian.langdb");
    EXPECT_STREQ(LanguageDatabase::GetActiveLocaleName(), "italian");
    // A name no location holds leaves the active database.
    LanguageDatabase::SetActive("klingon.langdb");
    EXPECT_EQ(*LanguageDatabase::GetActiveHandle().GetObjectName(), Symbol("italian.langdb"));
    ASSERT_NE(Active(), nullptr);
    EXPECT_NE(LanguageDatabase::GetActiveHandle().GetHandleObjectInfo()->GetFlags() &
                  HandleObjectInfo::eNonPurgable,
              0u);
    LanguageDatabase::ReleaseActive();
    EXPECT_TRUE(LanguageDatabase::GetActiveHandle().IsEmpty());
}

TEST_F(LanguageDatabaseTest, ConfiguredNameIsWrittenOnceWhenAbsent) {
    EXPECT_EQ(LanguageDatabase::GetConfiguredName(), "english.langdb");
    mpPreferences->SetKeyValue(Localization::kLanguageDatabaseKey, String("german.langdb"));
    EXPECT_EQ(LanguageDatabase::GetConfiguredName(), "german.langdb");
    mpPreferences->SetKeyValue(Localization::kLanguageDatabaseKey, 5.0f);
    EXPECT_EQ(LanguageDatabase::GetConfiguredName(), "");
}

TEST_F(LanguageDatabaseTest, RecordsByFileName) {
    LanguageDatabase database;
    LanguageResource& first = database.mLanguageResources[10];
    first.SetId(10);
    first.SetVoiceData(Handle<SoundData>("0042.wav"));
    LanguageResource& second = database.mLanguageResources[42];
    second.SetId(42);
    EXPECT_EQ(database.FindResourceByFile("0042.wav"), &first);    // a resource name wins at a smaller id
    EXPECT_EQ(database.FindResourceByFile("0042.anm"), &second);   // else the leading number
    EXPECT_EQ(database.FindResourceByFile("line42.wav"), nullptr); // no leading digits: names only
    EXPECT_EQ(database.FindResourceByName(Symbol("42.langres")), &second);
}

TEST_F(LanguageDatabaseTest, SettersNormaliseAndMarkTheRecord) {
    LanguageResource line;
    EXPECT_FALSE(line.IsModified());
    line.SetId(42);
    EXPECT_EQ(line.GetName(), Symbol("42.langres"));
    EXPECT_TRUE(line.IsModified());
    line.SetPrefix("  GUIDE \r\n");
    EXPECT_EQ(line.GetPrefix(), "GUIDE");
    line.SetText("one\r\ntwo\rthree\n\r\n");
    EXPECT_EQ(line.GetText(), "one\ntwo\nthree");
    line.SetModified(false);
    EXPECT_FALSE(line.IsModified());

    // With no-anim set, no animation even when one is named; otherwise by the id.
    EXPECT_EQ(*line.GetAnimation().GetObjectName(), Symbol("42.anm"));
    line.SetAnimation(Handle<Animation>("wave.anm"));
    line.SetNoAnim(true);
    EXPECT_TRUE(line.GetAnimation().IsEmpty());

    LanguageResource copy;
    LanguageResource::CopyFields(line, copy, LanguageResource::eCopyPrefix | LanguageResource::eCopyText);
    EXPECT_EQ(copy.GetText(), line.GetText());
    EXPECT_TRUE(copy.GetAnimationHandle().IsEmpty());
    EXPECT_TRUE(copy.IsModified());
    LanguageResourceEdit* edit = line.GetEdit(false);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(line.GetEdit(false), edit);
    line.ReleaseEdit();
}

// Assignment copies the line, never the pending change or the lip-sync animation: the target's
// own go with the line it held, also when the source is its own pending change.
TEST_F(LanguageDatabaseTest, AssignmentLeavesTheTargetWithoutAPendingChange) {
    LanguageResource source;
    source.SetId(7);
    source.SetText("Source line.");
    source.GetEdit(false)->mpResource->SetText("pending of the source");

    LanguageResource target;
    target.SetId(8);
    target.GetEdit(false)->mpResource->SetText("pending of the target");
    target.mpLipsyncAnimation = new Animation();
    target = source;
    EXPECT_EQ(target.GetId(), 7);
    EXPECT_EQ(target.GetText(), "Source line.");
    EXPECT_EQ(target.mpLipsyncAnimation, nullptr);
    // A holder asked for now is a new one, with a default resource.
    EXPECT_EQ(target.GetEdit(false)->mpResource->GetText(), "");
    EXPECT_EQ(source.GetEdit(false)->mpResource->GetText(), "pending of the source");

    // Taking over the own pending change: the edited line is copied, then the holder goes.
    LanguageResource& edited = *target.GetEdit(false)->mpResource;
    edited.SetId(9);
    edited.SetText("Edited line.");
    target = edited;
    EXPECT_EQ(target.GetId(), 9);
    EXPECT_EQ(target.GetText(), "Edited line.");
    EXPECT_EQ(target.GetEdit(false)->mpResource->GetText(), "");
}

TEST_F(LanguageDatabaseTest, LengthsOfSilentAndTextLines) {
    LanguageResource line;
    line.SetId(7);
    struct Case {
        const char* mText;
        uint32_t mFlags;
        float mLength;
    };
    const Case cases[] = {
        {"{act wave} {linelength=2.5} {linelength=9}", LanguageResource::eIsSilent, 2.5f},
        {"{linelength=2.5}", 0, 1.2f},                         // voiced: commands ignored, 16 characters
        {"Hello", LanguageResource::eIsSilent, 1.0f},          // no command: the minimum
        {"0123456789012345678901234567890123456789", 0, 3.0f}, // 40 characters
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         0, 1.5f}, // 20 characters in 40 bytes
    };
    for (const Case& c : cases) {
        line.SetText(c.mText);
        line.SetFlags(c.mFlags);
        EXPECT_NEAR(line.GetLength(), c.mLength, 1e-5f) << c.mText;
    }
    // Preferences change the estimate.
    mpPreferences->SetKeyValue(LineLength::kMinimumLineLengthKey, 4.0f);
    line.SetText("short");
    EXPECT_FLOAT_EQ(line.GetLength(), 4.0f);
}

TEST_F(LanguageDatabaseTest, RecordsOpenThroughTheActiveDatabaseAndAreDetachedWithIt) {
    PutDatabase("german.langdb");
    LanguageDatabase::SetActive("german.langdb");
    LanguageDatabase* database = Active();
    ASSERT_NE(database, nullptr);
    Handle<LanguageResource> handle("1234.langres");
    LanguageResource* line = handle.GetObject();
    ASSERT_EQ(line, database->GetResource(1234));
    EXPECT_TRUE(handle.IsLoaded());
    Handle<LanguageResource> missing("99.langres");
    EXPECT_EQ(missing.GetObject(), nullptr);

    // The database goes: the record's cache entry lets go of it and nothing is deleted twice.
    LanguageDatabase::ReleaseActive();
    HandleBase databaseHandle(Handle<LanguageDatabase>("german.langdb"));
    EXPECT_TRUE(HandleObjectCache::Unload(databaseHandle));
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetObjectPointer(), nullptr);
}

TEST_F(LanguageDatabaseTest, ReferencesFollowTheActiveDatabaseOnRefreshingReads) {
    LanguageResourceProxy fresh;
    EXPECT_EQ(fresh.GetText(false), "");
    EXPECT_EQ(fresh.GetText(true), "");

    // Read from a file while no database is active: only the id.
    MetaClassDescription* type = GetMetaClassDescription<LanguageResourceProxy>();
    Writer bytes;
    bytes.I32(42);
    LanguageResourceProxy proxy;
    ASSERT_EQ(ReadObject(FileOf(type, bytes.mBytes), &proxy, type), MetaOpResult_Succeed);
    EXPECT_EQ(proxy.GetLangID(), 42);
    EXPECT_EQ(proxy.GetText(false), "");
    EXPECT_EQ(WrittenSection(&proxy, type), bytes.mBytes);

    PutDatabase("german.langdb");
    LanguageDatabase::SetActive("german.langdb");
    EXPECT_EQ(proxy.GetText(true), "Guten Tag.");
    EXPECT_EQ(proxy.GetPrefix(false), "GUIDE");
    EXPECT_TRUE(proxy.HasResource());

    // Another database: the copy stays until a refreshing read.
    Writer other;
    other.Block([](Writer& b) {
        b.I32(1).I32(42).I32(42);
        String_(b, "GUIDE");
        String_(b, "Good day.");
        Handle_(b, nullptr);
        Handle_(b, nullptr);
        b.Bool(false).Bool(true).Bool(false).U32(0);
    });
    String_(other, "english.langdb");
    PutFile("english.langdb", FileOf(GetMetaClassDescription<LanguageDatabase>(), other.mBytes));
    LanguageDatabase::SetActive("english.langdb");
    EXPECT_EQ(proxy.GetText(false), "Guten Tag.");
    EXPECT_EQ(proxy.GetText(true), "Good day.");

    // Copies take the id and the cached text with state 0; detaching needs the record.
    LanguageResourceProxy copy(proxy);
    EXPECT_EQ(copy.GetLangID(), 42);
    EXPECT_EQ(copy.GetText(false), "Good day.");
    LanguageResourceProxy absent;
    absent.SetLangID(5);
    absent.Detach();
    EXPECT_EQ(absent.GetLangID(), 5);
    proxy.Detach();
    EXPECT_EQ(proxy.GetLangID(), -1);
    EXPECT_EQ(proxy.GetState(), LanguageResourceProxy::kDetached);
    EXPECT_EQ(proxy.GetText(false), "Good day.");
    EXPECT_EQ(proxy.GetText(true), "");
    LanguageResourceProxy copyOfDetached(proxy);
    EXPECT_EQ(copyOfDetached.GetState(), 0u);
}

// The array of line pointers is registered by name with the array's members; its elements
// carry no bytes, and dropping them leaves the records to their database.
TEST_F(LanguageDatabaseTest, TheArrayOfLinePointersIsDescribedAndOwnsNothing) {
    MetaClassDescription* description =
        MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<Ptr<LanguageResource>>"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description, (GetMetaClassDescription<DCArray<Ptr<LanguageResource>>>()));
    std::vector<std::string> members;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.emplace_back(member->mpName);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));

    auto record = std::make_unique<LanguageResource>();
    record->SetId(7);
    {
        DCArray<Ptr<LanguageResource>> lines;
        lines.Push(Ptr<LanguageResource>(record.get()));
        lines.Push(Ptr<LanguageResource>());
        // A count and no element bytes.
        const localization_test::ByteVector section = WrittenSection(&lines, description);
        EXPECT_EQ(section, (localization_test::Writer().I32(2).mBytes));
        lines.ClearElements();
    }
    // Still alive and untouched after the array dropped its pointers.
    EXPECT_EQ(record->GetId(), 7);
}

} // namespace language_database_test
