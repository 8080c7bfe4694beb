// Finding language records over the live databases: the lookup map first, then the database
// the id names, the databases whose expanded spaces hold it and every database; the order of
// the live list; aliases; names; the database helpers.
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <gtest/gtest.h>

#include <map>

namespace language_db_lookup_test {

using namespace language_fixtures;
using localization_test::FileOf;
using localization_test::LocalizationFixture;

// The dialog databases the lookup hook answers, by dialog name.
std::map<uint64_t, LanguageDB*>& DialogDatabases() {
    static std::map<uint64_t, LanguageDB*> databases;
    return databases;
}

LanguageDB* DialogDatabaseHook(const HandleBase& dialog) {
    const Symbol* name = dialog.GetObjectName();
    auto found = name != nullptr ? DialogDatabases().find(name->GetCRC()) : DialogDatabases().end();
    return found != DialogDatabases().end() ? found->second : nullptr;
}

bool gAllowChain = false;
bool gManagerExists = false;
bool AliasChainHook(bool& exists) {
    exists = gManagerExists;
    return gAllowChain;
}

class LanguageDBLookupTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        DialogDatabases().clear();
        gAllowChain = false;
        gManagerExists = false;
        LocalizationHooks::Get().mpGetDialogLangDB = &DialogDatabaseHook;
        LocalizationHooks::Get().mpAllowEndlessAliasChain = &AliasChainHook;
    }
    void TearDown() override {
        mDatabases.clear();
        DialogDatabases().clear();
        LocalizationFixture::TearDown();
    }

    // A live database (linked at the front) with records of the given ids.
    LanguageDB& MakeDatabase(int32_t databaseID, uint32_t projectID, std::initializer_list<uint32_t> ids,
                             bool link = true) {
        mDatabases.push_back(std::make_unique<LanguageDB>());
        LanguageDB& database = *mDatabases.back();
        database.miUniqueID = databaseID;
        database.mProjectID = projectID;
        for (uint32_t id : ids) {
            LanguageRes& record = database.EditResources()[static_cast<ULong32>(id)];
            record.mID = id;
            record.mResName = Symbol(String(id) + ".lang");
        }
        if (link) {
            database.AddToLiveList();
        }
        return database;
    }

    std::vector<LanguageDB*> LiveOrder() {
        std::vector<LanguageDB*> order;
        for (LanguageDB* d = LanguageDB::GetLiveListFront(); d != nullptr; d = d->GetNextLive()) {
            order.push_back(d);
        }
        return order;
    }

    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
};

TEST_F(LanguageDBLookupTest, TheStepsOfTheIdLookup) {
    const uint32_t id = LanguageRes::MakeID(3, 7, 5);
    // Built back to front: the list is other, expanded, flagged, named (front first).
    LanguageDB& named = MakeDatabase(7, 3, {id});
    LanguageDB& flagged = MakeDatabase(7, 3, {id});
    flagged.mFlags.mFlags = LanguageDB::kNotInLookups;
    LanguageDB& expanded = MakeDatabase(1, 1, {id, LanguageRes::MakeID(4, 2, 9)});
    expanded.mExpandedIDRanges.Push(ProjectDatabaseIDPair{4, 2});
    LanguageDB& other = MakeDatabase(2, 2, {LanguageRes::MakeID(5, 5, 5), 0});
    LanguageDB& dialog = MakeDatabase(9, 9, {LanguageRes::MakeID(6, 6, 6)}, false);
    dialog.mFlags.mFlags = LanguageDB::kNotInLookups;
    DialogDatabases()[Symbol("a.dlog").GetCRC()] = &dialog;
    PutFile("LanguageLookup.llm", FileOf(GetMetaClassDescription<LanguageLookupMap>(), [] {
                Writer w;
                w.Block([](Writer& b) {
                    b.I32(1);
                    b.U32(LanguageRes::MakeID(6, 6, 6)).U32(LanguageRes::MakeID(6, 6, 6));
                    b.Block([](Writer& s) { s.I32(0); });
                    language_fixtures::Handle_(b, "a.dlog");
                });
                return w.mBytes;
            }()));

    struct Case {
        const char* mName;
        uint32_t mId;
        LanguageDB* mOwner;
    };
    const Case cases[] = {
        {"1: the lookup map's dialog, flagged or not, in no list", LanguageRes::MakeID(6, 6, 6), &dialog},
        {"2: the database the id names, past the flagged one", id, &named},
        {"3: the database whose expanded space holds the id", LanguageRes::MakeID(4, 2, 9), &expanded},
        {"4: any database (id 0 is accepted by step 3 everywhere)", LanguageRes::MakeID(5, 5, 5), &other},
        {"id 0 found by step 3 in the first database", 0, &other},
        {"absent everywhere", LanguageRes::MakeID(8, 8, 8), nullptr},
    };
    for (const Case& c : cases) {
        LanguageDB* owner = nullptr;
        LanguageRes* found = LanguageDB::FindLanguageRes(c.mId, &owner, true);
        EXPECT_EQ(owner, c.mOwner) << c.mName;
        EXPECT_EQ(found, c.mOwner != nullptr ? c.mOwner->FindRes(c.mId) : nullptr) << c.mName;
    }
    EXPECT_FALSE(dialog.IsInLiveList());
}

TEST_F(LanguageDBLookupTest, AnOwnerAskedForMovesToTheFront) {
    LanguageDB& back = MakeDatabase(1, 1, {101});
    LanguageDB& front = MakeDatabase(2, 2, {202});
    ASSERT_EQ(LiveOrder(), (std::vector<LanguageDB*>{&front, &back}));
    EXPECT_NE(LanguageDB::FindLanguageRes(101, nullptr, true), nullptr);
    EXPECT_EQ(LiveOrder(), (std::vector<LanguageDB*>{&front, &back}));
    LanguageDB* owner = nullptr;
    EXPECT_NE(LanguageDB::FindLanguageRes(101, &owner, true), nullptr);
    EXPECT_EQ(owner, &back);
    EXPECT_EQ(LiveOrder(), (std::vector<LanguageDB*>{&back, &front}));

    // Removed by its dialog: out of the list, and a later read does not link it again.
    back.RemoveFromLiveList();
    EXPECT_EQ(LiveOrder(), (std::vector<LanguageDB*>{&front}));
    MetaClassDescription* type = GetMetaClassDescription<LanguageDB>();
    ASSERT_EQ(localization_test::ReadObject(FileOf(type, EmptyLanguageDB()), &back, type),
              MetaOpResult_Succeed);
    EXPECT_EQ(LiveOrder(), (std::vector<LanguageDB*>{&front}));
    // A copy is never live.
    LanguageDB copy(front);
    EXPECT_FALSE(copy.IsInLiveList());
    EXPECT_EQ(LanguageDB::GetLiveCount(), 1);
}

// Among databases of the same id space, the one the id lookup takes is the first of them in the
// live list as it changes: moves to the front, removals, flags and links again.
TEST_F(LanguageDBLookupTest, TheNamedDatabaseIsTheFrontMostOfItsNamesakes) {
    const uint32_t shared = LanguageRes::MakeID(2, 4, 1);
    // Built back to front: the list is c, b, a.
    LanguageDB& a = MakeDatabase(4, 2, {shared, LanguageRes::MakeID(2, 4, 10)});
    LanguageDB& b = MakeDatabase(4, 2, {shared, LanguageRes::MakeID(2, 4, 11)});
    LanguageDB& c = MakeDatabase(4, 2, {shared});
    struct Step {
        const char* mName;
        void (*mpChange)(LanguageDB& a, LanguageDB& b, LanguageDB& c);
        LanguageDB* mpExpected;
    };
    const Step steps[] = {
        {"as built", [](LanguageDB&, LanguageDB&, LanguageDB&) {}, &c},
        {"b asked for",
         [](LanguageDB&, LanguageDB&, LanguageDB&) {
             LanguageDB* owner = nullptr;
             LanguageDB::FindLanguageRes(LanguageRes::MakeID(2, 4, 11), &owner, false);
         },
         &b},
        {"b removed", [](LanguageDB&, LanguageDB& b, LanguageDB&) { b.RemoveFromLiveList(); }, &c},
        {"c flagged",
         [](LanguageDB&, LanguageDB&, LanguageDB& c) { c.mFlags.mFlags = LanguageDB::kNotInLookups; }, &a},
        {"b linked again", [](LanguageDB&, LanguageDB& b, LanguageDB&) { b.AddToLiveList(); }, &b},
        {"c unflagged, a asked for",
         [](LanguageDB& a, LanguageDB&, LanguageDB& c) {
             c.mFlags.mFlags = 0;
             LanguageDB* owner = nullptr;
             LanguageDB::FindLanguageRes(LanguageRes::MakeID(2, 4, 10), &owner, false);
             EXPECT_EQ(owner, &a);
         },
         &a},
    };
    for (const Step& step : steps) {
        step.mpChange(a, b, c);
        LanguageDB* owner = nullptr;
        EXPECT_EQ(LanguageDB::FindLanguageRes(shared, &owner, false), step.mpExpected->FindRes(shared))
            << step.mName;
        EXPECT_EQ(owner, step.mpExpected) << step.mName;
    }
    EXPECT_EQ(LiveOrder(), (std::vector<LanguageDB*>{&a, &b, &c}));
}

TEST_F(LanguageDBLookupTest, AliasesAreFollowedOneStepOrAlongTheChain) {
    LanguageDB& database = MakeDatabase(1, 1, {1, 2, 3, 4, 5, 6});
    database.FindRes(1)->mIDAlias = 2;
    database.FindRes(2)->mIDAlias = 3;
    database.FindRes(4)->mIDAlias = 5; // 4 -> 5 -> 4
    database.FindRes(5)->mIDAlias = 4;
    database.FindRes(6)->mIDAlias = 99; // names no record
    struct Case {
        uint32_t mId;
        bool mFollow;
        bool mManager;
        bool mChain;
        uint32_t mFound; // 0: null
    };
    const Case cases[] = {
        {1, false, false, false, 1}, // not followed
        {1, true, false, false, 2},  // no dialog manager: one step
        {1, true, true, false, 2},   // the setting off: one step
        {1, true, true, true, 3},    // the setting on: to the end
        {4, true, true, true, 0},    // a chain that comes back: null
        {4, true, false, false, 5},  // one step of that chain
        {6, true, false, false, 0},  // an alias without a record: null, not the record
    };
    for (const Case& c : cases) {
        gManagerExists = c.mManager;
        gAllowChain = c.mChain;
        LanguageDB* owner = &database;
        LanguageRes* found = LanguageDB::FindLanguageRes(c.mId, &owner, c.mFollow);
        EXPECT_EQ(found != nullptr ? found->mID : 0u, c.mFound) << c.mId << " " << c.mFollow << c.mChain;
    }
    // The database is cleared before an alias is followed, and set again by the alias's lookup.
    LanguageDB* owner = nullptr;
    gManagerExists = false;
    EXPECT_NE(LanguageDB::FindLanguageRes(1, &owner, true), nullptr);
    EXPECT_EQ(owner, &database);
    owner = &database;
    EXPECT_EQ(LanguageDB::FindLanguageRes(6, &owner, true), nullptr);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(LanguageDBLookupTest, NamesAreFoundInLiveDatabasesThenInPerLanguageFiles) {
    LanguageDB& live = MakeDatabase(1, 1, {11});
    EXPECT_EQ(LanguageDB::FindLanguageResByName(Symbol("11.lang"), nullptr, true), live.FindRes(11));
    LanguageDB& flagged = MakeDatabase(2, 2, {12});
    flagged.mFlags.mFlags = LanguageDB::kNotInLookups;
    EXPECT_EQ(LanguageDB::FindLanguageResByName(Symbol("12.lang"), nullptr, true), nullptr);

    // A per-language file of the current language is loaded and searched (the names were
    // collected for no language above, and are collected again for this one).
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("english"));
    PutFile("intro_english.landb", FileOf(GetMetaClassDescription<LanguageDB>(), FilledLanguageDB(0)));
    PutFile("intro_german.landb", FileOf(GetMetaClassDescription<LanguageDB>(), FilledLanguageDB(0)));
    PutFile("outro_english.landb", FileOf(GetMetaClassDescription<LanguageDB>(), FilledLanguageDB(0x1)));
    LanguageDB* owner = nullptr;
    LanguageRes* hello = LanguageDB::FindLanguageResByName(Symbol("intro_hello.lang"), &owner, false);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->mID, FilledId(1));
    // The file joined the live list when it was read, and moved to the front as the owner.
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner, LanguageDB::GetLiveListFront());
    EXPECT_EQ(owner, Handle<LanguageDB>("intro_english.landb").GetObject());
    EXPECT_FALSE(Handle<LanguageDB>("intro_german.landb").IsLoaded());
    // Found through the live list now, also by id.
    EXPECT_EQ(LanguageDB::FindLanguageRes(FilledId(1), nullptr, false), hello);
    // The alias of the second record is followed one step.
    EXPECT_EQ(LanguageDB::FindLanguageResByName(Symbol("intro_again.lang"), nullptr, true), hello);
}

TEST_F(LanguageDBLookupTest, DatabaseHelpers) {
    EXPECT_EQ(LanguageDB::MakeLanguageDBName("Intro.dlog", "English"), "intro_english.landb");
    EXPECT_EQ(LanguageDB::MakeLanguageDBName("Intro", "German"), "intro_german.landb");
    EXPECT_EQ(LanguageDB::MakeLanguageDBName("a.b.c", "X"), "a.b_x.landb");

    LanguageDB& database =
        MakeDatabase(1, 1, {0, 5, LanguageRes::MakeID(4, 2, 9), LanguageRes::MakeID(4, 3, 1)});
    database.mExpandedIDRanges.Push(ProjectDatabaseIDPair{4, 2});
    DCArray<TRange<unsigned int>> ranges;
    database.GetIDRanges(ranges, false);
    ASSERT_EQ(ranges.GetSize(), 1);
    EXPECT_EQ(ranges[0], (TRange<unsigned int>{0, 0}));
    database.GetIDRanges(ranges, true);
    ASSERT_EQ(ranges.GetSize(), 3);
    EXPECT_EQ(ranges[2],
              (TRange<unsigned int>{LanguageRes::MakeID(4, 2, 1), LanguageRes::MakeID(4, 2, 4095)}));
    Set<unsigned int> all;
    database.CollectIDs(all, true);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_FALSE(all.contains(0));
    Set<unsigned int> outside;
    database.CollectIDs(outside, false);
    EXPECT_EQ(outside.size(), 2u);
    EXPECT_TRUE(outside.contains(5));
    EXPECT_TRUE(outside.contains(LanguageRes::MakeID(4, 3, 1)));

    uint32_t project = 0;
    uint32_t databaseID = 0;
    uint32_t index = 0;
    LanguageRes::SplitID(LanguageRes::MakeID(2047, 511, 4095), project, databaseID, index);
    EXPECT_EQ(project, 2047u);
    EXPECT_EQ(databaseID, 511u);
    EXPECT_EQ(index, 4095u);
    EXPECT_FALSE(LanguageRes::IsValidIDPart(LanguageRes::eIndexPart, 4096));

    database.Clear();
    EXPECT_TRUE(database.GetResources().empty());
    EXPECT_EQ(database.miNextUniqueID, 1);
    EXPECT_TRUE(database.IsInLiveList());

    EXPECT_EQ(LanguageSql::EscapeQuotes("it's"), "it''s");
    EXPECT_EQ(LanguageSql::EscapeQuotes(String(std::string(5000, 'a').c_str())).length(), 4094u);
    EXPECT_FALSE(LanguageSql::UseOnlyLocalDatabase());
    mpPreferences->SetKeyValue(Symbol(LanguageSql::kUseOnlyLocalDatabaseKey), true);
    EXPECT_TRUE(LanguageSql::UseOnlyLocalDatabase());
    mpPreferences->SetKeyValue(Symbol(LanguageSql::kUseOnlyLocalDatabaseKey), 1.0f);
    EXPECT_FALSE(LanguageSql::UseOnlyLocalDatabase());
}

// The id index answers as the map does after every kind of change: additions and removals
// (among them a removal and an addition that keep the count), growth past the index's size, a
// copy, a clear, and records reached through a copy of the database.
TEST_F(LanguageDBLookupTest, TheIdIndexFollowsEveryChangeOfTheRecords) {
    auto id = [](uint32_t index) { return LanguageRes::MakeID(1, 3, index); };
    LanguageDB& database = MakeDatabase(3, 1, {id(1), id(2), id(3)});
    LanguageDB other;
    for (uint32_t index : {7u, 8u}) {
        other.EditResources()[static_cast<ULong32>(id(index))].mID = id(index);
    }
    struct Step {
        const char* mName;
        void (*mpChange)(LanguageDB& database, LanguageDB& other);
    };
    const Step steps[] = {
        {"first lookup", [](LanguageDB&, LanguageDB&) {}},
        {"add", [](LanguageDB& d, LanguageDB&) { d.EditResources()[ULong32(LanguageRes::MakeID(1, 3, 4))]; }},
        {"remove",
         [](LanguageDB& d, LanguageDB&) { d.EditResources().erase(ULong32(LanguageRes::MakeID(1, 3, 1))); }},
        {"remove and add, same count",
         [](LanguageDB& d, LanguageDB&) {
             d.EditResources().erase(ULong32(LanguageRes::MakeID(1, 3, 2)));
             d.EditResources()[ULong32(LanguageRes::MakeID(1, 3, 5))];
         }},
        {"grow past the index",
         [](LanguageDB& d, LanguageDB&) {
             for (uint32_t index = 10; index < 200; ++index) {
                 d.EditResources()[ULong32(LanguageRes::MakeID(1, 3, index))];
             }
         }},
        {"copy assigned", [](LanguageDB& d, LanguageDB& o) { d = o; }},
        {"cleared", [](LanguageDB& d, LanguageDB&) { d.Clear(); }},
    };
    for (const Step& step : steps) {
        step.mpChange(database, other);
        for (uint32_t index = 0; index < 210; ++index) {
            const uint32_t probe = index == 0 ? 0u : id(index);
            auto found = database.GetResources().find(static_cast<ULong32>(probe));
            const LanguageRes* expected = found != database.GetResources().end() ? &found->second : nullptr;
            ASSERT_EQ(database.FindRes(probe), expected) << step.mName << " " << index;
            LanguageDB* owner = nullptr;
            ASSERT_EQ(LanguageDB::FindLanguageRes(probe, &owner, false), expected)
                << step.mName << " " << index;
        }
    }
    // A copy has its own index over its own records.
    database.EditResources()[static_cast<ULong32>(id(1))];
    LanguageDB copy(database);
    ASSERT_NE(copy.FindRes(id(1)), nullptr);
    EXPECT_NE(copy.FindRes(id(1)), database.FindRes(id(1)));
    EXPECT_EQ(copy.FindRes(id(1)), &copy.GetResources().find(static_cast<ULong32>(id(1)))->second);
}

// Reads a property set from a whole file; false when it does not read.
bool ReadPropertySet(std::vector<uint8_t> bytes, PropertySet& set) {
    if (bytes.empty()) {
        return false;
    }
    Ptr<DataStream> stream = CreateBufferStream(Symbol("written set"), bytes.data(), bytes.size());
    MetaStream meta;
    if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
        return false;
    }
    const int32_t result =
        PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta);
    meta.Close();
    return result == MetaOpResult_Succeed;
}

// The two property files written into a location read back with exactly their keys; without
// a location nothing is written and the answer is false.
TEST_F(LanguageDBLookupTest, PropertyFilesAreWrittenIntoALocation) {
    struct Row {
        const char* mpFile;
        bool (*mpWrite)(const Ptr<ResourceConcreteLocation>&);
        int32_t mKeys;
    };
    const Row rows[] = {
        {"project_lang.prop", &LanguageDB::WriteProjectLanguageProps, 2},
        {"tool_sql.prop", &LanguageSql::WriteToolProps, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpFile);
        EXPECT_FALSE(row.mpWrite(Ptr<ResourceConcreteLocation>()));
        EXPECT_TRUE(Location().Get(row.mpFile).empty());
        ASSERT_TRUE(row.mpWrite(Ptr<ResourceConcreteLocation>(&Location())));
        PropertySet set;
        ASSERT_TRUE(ReadPropertySet(Location().Get(row.mpFile), set));
        EXPECT_EQ(set.GetNumKeys(false), row.mKeys);
    }
    PropertySet project;
    ASSERT_TRUE(ReadPropertySet(Location().Get("project_lang.prop"), project));
    String* registerName = project.GetKeyValue<String>(Symbol("Language Register Name"));
    ASSERT_NE(registerName, nullptr);
    EXPECT_EQ(*registerName, "register.lanreg");
    bool* newSystem = project.GetKeyValue<bool>(Symbol("Language Sync-- Enable New System for Project"));
    ASSERT_NE(newSystem, nullptr);
    EXPECT_TRUE(*newSystem);
    PropertySet tool;
    ASSERT_TRUE(ReadPropertySet(Location().Get("tool_sql.prop"), tool));
    bool* onlyLocal = tool.GetKeyValue<bool>(Symbol("SQL Use Only Local Database"));
    ASSERT_NE(onlyLocal, nullptr);
    EXPECT_TRUE(*onlyLocal);

    // Writing again replaces the file with the same bytes.
    const std::vector<uint8_t> first = Location().Get("project_lang.prop");
    ASSERT_TRUE(LanguageDB::WriteProjectLanguageProps(Ptr<ResourceConcreteLocation>(&Location())));
    EXPECT_EQ(Location().Get("project_lang.prop"), first);
}

// The local-file check: a missing resource changes nothing; a present one turns a false or
// absent use-local setting into false with the row -1, and leaves a true setting alone.
TEST_F(LanguageDBLookupTest, SelectingALocalFileMarksTheToolSettings) {
    Handle<PropertySet> settings =
        PropertySetCache::GetOrCreateCached(Symbol(LanguageSql::kToolSettingsName));
    ASSERT_FALSE(settings.IsEmpty());
    PropertySet* set = settings.GetObject();
    ASSERT_NE(set, nullptr);
    const Symbol useLocal(LanguageSql::kUseLocalFileKey);
    const Symbol row(LanguageSql::kLocalFileRowKey);

    EXPECT_FALSE(LanguageSql::SelectLocalFile("absent.landb"));
    EXPECT_EQ(set->GetNumKeys(false), 0);

    PutFile("lines.landb", {1, 2, 3});
    ASSERT_TRUE(LanguageSql::SelectLocalFile("lines.landb"));
    ASSERT_NE(set->GetKeyValue<bool>(useLocal), nullptr);
    EXPECT_FALSE(*set->GetKeyValue<bool>(useLocal));
    ASSERT_NE(set->GetKeyValue<int32_t>(row), nullptr);
    EXPECT_EQ(*set->GetKeyValue<int32_t>(row), -1);

    set->SetKeyValue(useLocal, true);
    set->SetKeyValue(row, int32_t{12});
    EXPECT_TRUE(LanguageSql::SelectLocalFile("lines.landb"));
    EXPECT_TRUE(*set->GetKeyValue<bool>(useLocal));
    EXPECT_EQ(*set->GetKeyValue<int32_t>(row), 12);
}

// The work buffers come and go with Init and Shutdown, which both stand still while the 2.0
// dialog system is on.
TEST_F(LanguageDBLookupTest, TheSqlWorkBuffersFollowInitAndShutdown) {
    LanguageSql::Shutdown();
    EXPECT_FALSE(LanguageSql::IsInitialized());
    LanguageSql::Init();
    EXPECT_TRUE(LanguageSql::IsInitialized());
    LocalizationHooks::Get().mpIs20SystemEnabled = [] { return true; };
    LanguageSql::Shutdown();
    EXPECT_TRUE(LanguageSql::IsInitialized());
    LocalizationHooks::Get().mpIs20SystemEnabled = [] { return false; };
    LanguageSql::Shutdown();
    EXPECT_FALSE(LanguageSql::IsInitialized());
    LocalizationHooks::Get().mpIs20SystemEnabled = [] { return true; };
    LanguageSql::Init();
    EXPECT_FALSE(LanguageSql::IsInitialized());
}

} // namespace language_db_lookup_test
