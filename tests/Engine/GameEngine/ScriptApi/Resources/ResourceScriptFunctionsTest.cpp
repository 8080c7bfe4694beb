// The resource set and resource location script functions, called from Lua as games call
// them: results for present and missing sets and locations, defaults of optional arguments,
// reconfiguration tables, name listings and the compatibility names.
#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Engine/GameEngine/ResourceFramer/ResourceFramerTestSupport.h"
#include "Engine/Resources/Locations/CVArchive2TestWriter.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"

namespace framer_test {
namespace {

// Base fixture for these tests. SetUp leaves an engine Lua state and a mounted master location,
// and each test then adds its own folders, sets and locations, which the scripts find again by
// name.
class ResourceScriptFunctionsTest : public FramerFixture {
protected:
    void SetUp() override {
        FramerFixture::SetUp();
        // The base SetUp has to run first and the mount comes last.
        // ArchiveLocationsAndTheirCacheModes depends on that mount: its archive reads as inactive
        // until it becomes a child of the mounted master.
        UseEngineState();
        ResourceGetMasterLocation()->Mount();
    }

    // A folder below the game folder as a concrete directory location under name.
    void Folder(const char* name, const std::string& relative) {
        // Creates missing parents and accepts a folder that already exists, so a test may call
        // this after WriteBytes has filled the folder, or without any files to get an empty one,
        // such as "b".
        fs::create_directories(mFolder / relative);
        // A failed ASSERT here leaves this helper, not the calling test, which goes on without the
        // location.
        ASSERT_TRUE(ResourceConcreteLocation_Directory::CreateForPath(Symbol(name),
                                                                      String(Path(relative).c_str()), false));
    }
};

// One Lua expression and the text of its results ("<none>" when it gives none).
struct LuaCase {
    // Plain pointers that own nothing: the text has to outlive the RunLuaCases call. Literals do,
    // and so does c_str() of a temporary string built inside the call's argument, because it lives
    // until the whole statement ends.
    const char* mText;
    // The first case of SetCreationFlagsAndQueries returns true and false but expects just "true",
    // so further results are not compared. Where several matter, the expression joins them with ..
    // into one string, as in "falsetrue".
    const char* mExpected;
};

// Runs the cases in list order, and sets, locations and Lua globals persist from one to the next,
// so many cases rely on what an earlier one created or enabled. Reordering or removing a case can
// change the results after it.
void RunLuaCases(const std::vector<LuaCase>& cases) {
    for (const LuaCase& c : cases) {
        // EXPECT rather than ASSERT lets the later cases run after a failure, and the streamed
        // script text tells which case failed.
        EXPECT_EQ(script_test::Value(c.mText), c.mExpected) << c.mText;
    }
}

// The arguments of ResourceSetCreate after the name are priority, dynamic, bootable, sticky and
// directory. Left out, they give priority 0 and a dynamic set that is neither bootable nor sticky.
TEST_F(ResourceScriptFunctionsTest, SetCreationFlagsAndQueries) {
    // Two idioms tell "no value" from nil. select('#', f()) counts the results, so "0" means the
    // call returned nothing at all. tostring(f()) raises an error when f returns nothing, so an
    // expected "nil" means that a real nil came back.
    RunLuaCases({
        {"ResourceSetCreate('Plain') return ResourceSetIsDynamic('Plain'), ResourceSetIsBootable('Plain')",
         "true"},
        {"return tostring(ResourceSetIsBootable('Plain')) .. tostring(ResourceSetIsSticky('Plain'))",
         "falsefalse"},
        {"ResourceSetCreate('Full', 3, false, true, true, 'C:\\\\Game\\\\Data') return "
         "ResourceSetIsDynamic('Full')",
         "false"},
        // A second create keeps the first set as it was.
        {"ResourceSetCreate('Full', 9, true, false, false) return tostring(ResourceSetIsDynamic('Full')) .. "
         "tostring(ResourceSetIsBootable('Full'))",
         "falsetrue"},
        // A flag given as nil is false, as every boolean argument reads: only a missing
        // dynamic flag makes a dynamic set.
        {"ResourceSetCreate('NilFlags', 0, nil, nil, nil) return tostring(ResourceSetIsDynamic('NilFlags')) "
         ".. tostring(ResourceSetIsBootable('NilFlags')) .. tostring(ResourceSetIsSticky('NilFlags'))",
         "falsefalsefalse"},
        {"ResourceSetCreate('GivenPriority', 4) return ResourceSetIsDynamic('GivenPriority')", "true"},
        {"ResourceSetCreate('') return ResourceSetExists('')", "false"},
        {"return ResourceSetExists('Full')", "true"},
        {"return ResourceSetExists(nil)", "false"},
        // A missing set: flags give no value, enabled false, resource exists true.
        {"return select('#', ResourceSetIsBootable('Missing'))", "0"},
        {"return select('#', ResourceSetIsDynamic('Missing'))", "0"},
        {"return select('#', ResourceSetIsSticky('Missing'))", "0"},
        {"return ResourceSetEnabled('Missing')", "false"},
        {"return ResourceSetResourceExists('Missing', 'anything')", "true"},
        {"return tostring(ResourceSetDisable('Missing'))", "nil"},
        {"return ResourceSetDestroy('Missing')", "false"},
        {"return tostring(ResourceSetResourceGetLocationID('Missing', 'x'))", "nil"},
        {"return tostring(ResourceSetResourceGetURL('Full', 'x'))", "nil"},
        {"return select('#', ResourceInitializeSubprojects(1, 'two'))", "2"},
        {"return ResourceInitializeWritebackCache('w')", "w"},
        {"return select('#', ResourceInitializeLegacySubproject())", "0"},
    });
    // Read after all the cases, so these checks also cover the second create of 'Full': its
    // priority 9 and its opposite flags must have left no trace.
    Ptr<ResourcePatchSet> full = ResourcePatchSet::Find(Symbol("Full"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->GetPriority(), 3);
    // The C++ literal's four backslashes are two in the Lua source and one in the Lua string, so
    // the function receives C:\Game\Data and the set stores it with forward slashes.
    EXPECT_STREQ(full->GetDirectory().c_str(), "C:/Game/Data");
    // Comparing the whole flag word also proves that the dynamic bit is clear, which a test of
    // single bits would not.
    EXPECT_EQ(full->GetFlags(), uint32_t{ResourcePatchSet::eBootable | ResourcePatchSet::eSticky});
    Ptr<ResourcePatchSet> plain = ResourcePatchSet::Find(Symbol("Plain"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetPriority(), 0);
    EXPECT_EQ(plain->GetFlags(), uint32_t{ResourcePatchSet::eDynamic});
}

// Follows two sets through one shared state. A is created with priority 1 and enabled with 5, B is
// created with 2 and enabled through a table with 6, and both map their own folder to the same
// logical location.
TEST_F(ResourceScriptFunctionsTest, EnablingDisablingAndReconfiguring) {
    WriteBytes("a/only_a.txt", {'a'});
    Folder("<A>/", "a");
    Folder("<B>/", "b");
    // Creating '<Data>' twice and mapping into a set that does not exist are part of the test:
    // neither may raise an error or disturb the mapping of A checked below.
    Lua("ResourceCreateLogicalLocation('<Data>') ResourceCreateLogicalLocation('<Data>')"
        "ResourceSetCreate('A', 1) ResourceSetMapLocation('A', '<Data>', '<A>/')"
        "ResourceSetCreate('B', 2) ResourceSetMapLocation('B', '<Data>', '<B>/')"
        "ResourceSetMapLocation('Missing', '<Data>', '<B>/')");
    // Has to be an ASSERT, since the next lines read element 0.
    ASSERT_EQ(ResourcePatchSet::Find(Symbol("A"))->GetMappings().GetSize(), 1);
    // The script names the destination before the source, so '<Data>' must arrive in mDstLocation
    // and '<A>/' in mSrcLocation. Swapping the two would map the wrong way round.
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("A"))->GetMappings()[0].mSrcLocation, Symbol("<A>/"));
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("A"))->GetMappings()[0].mDstLocation, Symbol("<Data>"));
    // In a reconfiguration table the key is the set's name. False disables it, true enables it
    // with the priority it has, and a number enables it with that priority. Unknown names are
    // passed over, and an argument that is not a table changes nothing.
    RunLuaCases({
        {"return ResourceExistsLogicalLocation('<Data>')", "true"},
        {"return ResourceExistsLogicalLocation('<Nothing>')", "false"},
        // Enable with a priority; a second enable of an enabled set changes nothing.
        {"ResourceSetEnable('A', 5) return ResourceSetEnabled('A')", "true"},
        {"ResourceSetEnable('A', 8) ResourceSetChangePriority('Missing', 4) return 0", "0"},
        {"return ResourceSetResourceExists('A', 'only_a.txt')", "true"},
        {"return ResourceSetResourceExists('A', 'none.txt')", "false"},
        {"return ResourceSetResourceGetLocationID('A', 'only_a.txt') == "
         "ResourceSetResourceGetLocationID('A', "
         "'only_a.txt')",
         "true"},
        {"return tostring(ResourceSetResourceGetLocationID('B', 'only_a.txt'))", "nil"},
        // One pass: A off, B on with the number as its priority.
        {"ResourceSetReconfigure({A = false, B = 6}) return tostring(ResourceSetEnabled('A')) .. "
         "tostring(ResourceSetEnabled('B'))",
         "falsetrue"},
        {"ResourceSetReconfigure({A = true, Missing = true, B = false}) return "
         "tostring(ResourceSetEnabled('A')) .. "
         "tostring(ResourceSetEnabled('B'))",
         "truefalse"},
        {"ResourceSetReconfigure('not a table') return ResourceSetEnabled('A')", "true"},
        // An unforced disable answers whether it took the mappings out: a second one has
        // nothing to remove. A forced one answers true even then.
        {"return tostring(ResourceSetDisable('A')) .. tostring(ResourceSetDisable('A')) .. "
         "tostring(ResourceSetDisable('A', false)) .. tostring(ResourceSetEnabled('A'))",
         "truefalsefalsefalse"},
        {"ResourceSetEnable('A') return tostring(ResourceSetDisable('A', true)) .. "
         "tostring(ResourceSetDisable('A', true)) .. tostring(ResourceSetEnabled('A'))",
         "truetruefalse"},
        {"return ResourceSetDestroy('B')", "true"},
        {"return ResourceSetExists('B')", "false"},
    });
    // The 5 from the first enable survives everything after it: the 8 came while A was already
    // enabled, and neither A = true in the table nor the later enable without a number gave a new
    // priority.
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("A"))->GetPriority(), 5);
}

// D and S are dynamic, S and BS are sticky, and BS alone is bootable. The total of 4 also requires
// that the fixture starts with no sets of its own.
TEST_F(ResourceScriptFunctionsTest, ListingSetsByFlags) {
    Lua("ResourceSetCreate('D') ResourceSetCreate('C', 0, false) ResourceSetCreate('S', 0, true, false, true)"
        "ResourceSetCreate('BS', 0, false, true, true)");
    // Flags given as true narrow the list together: dynamic with sticky leaves S alone, so 1 and
    // not the 3 sets that have either. A false flag asks for nothing, as the sticky query still
    // lists both S and BS. A first argument of nil or '' excludes no set, while 'x' matches none.
    RunLuaCases({
        {"return #ResourceSetGetAll()", "4"},
        {"return #ResourceSetGetAll(nil, true)", "2"},
        {"return #ResourceSetGetAll('', false, true)", "1"},
        {"return #ResourceSetGetAll(nil, false, false, true)", "2"},
        {"return #ResourceSetGetAll(nil, true, false, true)", "1"},
        {"return #ResourceSetGetAll('x')", "0"},
    });
    // Symbol values in ascending name-hash order.
    std::vector<uint64_t> hashes;
    for (const char* name : {"D", "C", "S", "BS"}) {
        // Kept unsigned so that the sort below is by unsigned value. In a signed type, hashes with
        // the top bit set would come first instead of last.
        hashes.push_back(Symbol(name).GetCRC());
    }
    std::sort(hashes.begin(), hashes.end());
    std::string expected;
    for (uint64_t hash : hashes) {
        expected += "symbol: \"" + std::to_string(hash) + "\";";
    }
    // The names come back as symbols, whose tostring text holds the hash in decimal, so the
    // expected string is built from hashes. The list must follow hash order, not the order of
    // creation D, C, S, BS.
    EXPECT_EQ(
        Lua("local out = '' for _, name in ipairs(ResourceSetGetAll()) do out = out .. tostring(name) .. ';' "
            "end return out"),
        expected);
}

// Feeds the table reader values of the wrong type or range beside good ones. Each is converted or
// falls back to an empty value, and the unknown key and the numbered entry do not stop the fields
// around them from being read.
TEST_F(ResourceScriptFunctionsTest, DescriptionTablesReachTheFramer) {
    Lua("RegisterResourceDescriptionWithEngine({name = 'N', priority = 12.75, descriptionPriority = '3', "
        "localDirRecurse = 1, localDirIncludeBase = false, localDirExclude = {'_dev/'}, "
        "gameDataArchives = {'a.x', 7}, localDirIncludeOnly = 'not a table', version = {}, unknown = 'x', "
        "[1] = 'numbered', gameDataPriority = 1e30})"
        "RegisterResourceDescriptionWithEngine('not a table')");
    const ResourceFramer::ConfigurationList& configs = ResourceFramer::Get()->GetConfigurations();
    // Both calls must register an entry, in call order, even the one whose argument is a string.
    // The ASSERT protects the indexing of configs[0] and configs[1].
    ASSERT_EQ(configs.size(), 2u);
    const ResourceFramer::ResourceLocationConfiguration& read = configs[0];
    EXPECT_STREQ(read.name.c_str(), "N");
    // The fraction is cut off, not rounded: 12.75 gives 12. The text '3' below is read as the
    // number 3.
    EXPECT_EQ(read.priority, 12);
    EXPECT_EQ(read.descriptionPriority, 3);
    // 1e30 does not fit in 32 bits and is held at the largest value. A bare cast of such a number
    // is undefined in C++, so the reader has to limit it first.
    EXPECT_EQ(read.gameDataPriority, INT32_MAX);
    // The number 1 counts as true here. The default is false, as the second entry shows, so the
    // value really came from the table.
    EXPECT_TRUE(read.localDirRecurse);
    EXPECT_FALSE(read.localDirIncludeBase);
    EXPECT_EQ(read.localDirExclude.size(), 1u);
    EXPECT_EQ(read.localDirExclude.count(String("_dev/")), 1u);
    EXPECT_EQ(read.gameDataArchives.size(), 2u);
    // List entries that are numbers are kept as their text, so 7 becomes "7" rather than being
    // dropped.
    EXPECT_EQ(read.gameDataArchives.count(String("7")), 1u);
    // A string where a list is expected gives an empty list, not a list of one. In the same way a
    // table given for the text field version reads as empty text.
    EXPECT_TRUE(read.localDirIncludeOnly.empty());
    EXPECT_STREQ(read.version.c_str(), "");
    // A non-table argument registers the defaults.
    EXPECT_STREQ(configs[1].name.c_str(), "");
    EXPECT_EQ(configs[1].priority, 0);
    EXPECT_FALSE(configs[1].localDirRecurse);
}

// The files are written in the order b, a, c, while the listings are expected in name order.
TEST_F(ResourceScriptFunctionsTest, LocationsNamesAndAddresses) {
    WriteBytes("existing/b.txt", {'b'});
    WriteBytes("existing/a.txt", {'a'});
    WriteBytes("existing/c.dat", {'c'});
    Folder("<Existing>/", "existing");
    fs::create_directories(mFolder / "fresh");
    // This path is pasted into Lua source between single quotes, so it must hold no quote or
    // backslash.
    const std::string fresh = Path("fresh");
    Lua("ResourceCreateLogicalLocation('<Top>')");
    ResourceLogicalLocation* top = ResourceLogicalLocation::FindByName(Symbol("<Top>"));
    ASSERT_NE(top, nullptr);
    // Links '<Existing>/' below '<Top>', and the next statement links '<Top>' below the master.
    // ResourceGetNames and the listing of '<Top>' can reach the files just through these links,
    // while the listing of '<Existing>/' needs none.
    top->AddChild(Symbol("k"), 0,
                  Ptr<ResourceLogicalLocation>(ResourceLogicalLocation::FindByName(Symbol("<Existing>/"))));
    ResourceGetMasterLocation()->AddChild(Symbol("k"), 0, Ptr<ResourceLogicalLocation>(top));
    // The refused create of '<Existing>/' comes first, so the listings after it also show that the
    // location still reads its old folder. An unknown location lists as an empty table and not
    // nil, so scripts can take its length without a check.
    RunLuaCases({
        // A name in use: false, and the location stays over its folder.
        {("return ResourceCreateConcreteDirectoryLocation('<Existing>/', '" + fresh + "')").c_str(), "false"},
        {("return ResourceCreateConcreteDirectoryLocation('<Fresh>/', '" + fresh + "')").c_str(), "true"},
        {"return ResourceCreateConcreteDirectoryLocation('<NoPath>/', '')", "false"},
        {"return table.concat(ResourceLocationGetNames('<Existing>/', '*.txt'), ',')", "a.txt,b.txt"},
        {"return table.concat(ResourceLocationGetNames('<Top>'), ',')", "a.txt,b.txt,c.dat"},
        {"local t = ResourceLocationGetNames('<Nowhere>', '*') return type(t) .. #t", "table0"},
        {"local t = ResourceLocationGetSymbols('<Nowhere>', '*') return type(t) .. #t", "table0"},
        {"return #ResourceLocationGetSymbols('<Existing>/', '*.txt')", "2"},
        {"return table.concat(ResourceGetNames('*.txt'), ',')", "a.txt,b.txt"},
        {"local s = ResourceGetSymbols('*.txt') return #s", "2"},
        {"return tostring(ResourceAddressGetResourceName('logical:<Top>/'))", "nil"},
        {"return ResourceAddressGetResourceName('a.txt')", "a.txt"},
        {"return ResourceGetLoadingCall()", ""},
        {"ResourceSetLoadingCall('Something()') return ResourceGetLoadingCall()", ""},
        {"return tostring(ResourceGetURL('x')) .. tostring(ResourceResolveURLToConcrete('x')) .. "
         "tostring(ResourceGetURLAsLocal('x')) .. tostring(ResourceGetLocationAsLocal('x'))",
         "nilnilnilnil"},
        {"return select('#', ResourcePrintLocations('*', true))", "0"},
        {"return select('#', ResourceSaveManifest('m'))", "0"},
        {"return select('#', ResourceLoadManifest('m'))", "0"},
        {"return ResourceOpenUser('u')", "u"},
        // Archive functions on names no archive has.
        {"return ResourceArchiveIsActive('<Existing>/')", "false"},
        {"ResourceArchiveSetCacheMode('<Nothing>', 'hddsync') return #ResourceAchiveFind('*')", "0"},
        {"ResourceArchiveWaitForCaching('<Nothing>') return 'went on'", "went on"},
    });
    Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::FindByName(Symbol("<Existing>/"));
    ASSERT_TRUE(existing);
    // The folder "fresh" is empty, so finding a.txt proves that the refused create did not move
    // the location there.
    EXPECT_TRUE(existing->HasResource(Symbol("a.txt")));
    // The file address of a file resolves to the name of a location over its folder.
    const std::string file = Path("existing") + "a.txt";
    // Path ends its result with a separator, which is why the file name was appended directly. Two
    // separate resolutions of one address must give equal IDs.
    EXPECT_EQ(Lua("return ResourceResolveAddressToConcreteLocationID('" + file +
                  "') == ResourceResolveAddressToConcreteLocationID('" + file + "')"),
              "true");
    EXPECT_EQ(Lua("return tostring(ResourceResolveAddressToConcreteLocationID('logical:<Nowhere>/x'))"),
              "nil");
}

// Takes one archive location through creation, a change of cache mode, a waiting script,
// re-creation over another file and mapping into the master. The two archives hold different
// members, so a lookup tells which file is loaded.
TEST_F(ResourceScriptFunctionsTest, ArchiveLocationsAndTheirCacheModes) {
    WriteBytes("arch/Data.x", test::WrapUncompressed(test::WriteArchivePayload(2, {{"inside.txt", {'i'}}})));
    WriteBytes("arch/Other.x", test::WrapUncompressed(test::WriteArchivePayload(2, {{"other.txt", {'o'}}})));
    Folder("<Arch>/", "arch");
    // A disk mode at creation does not cache: it is applied later.
    Lua("ResourceCreateConcreteArchiveLocation('<Data>', 'Data.x', '<Arch>/', 'hddsync')"
        "ResourceCreateConcreteArchiveLocation('<Missing>', 'None.x', '<Arch>/', 'mem')"
        "ResourceCreateConcreteArchiveLocation('<NoHolder>', 'Data.x', '<Nowhere>/')");
    // Neither a missing archive file nor an unknown holding location may leave a half-made
    // location registered under the name.
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Missing>")));
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<NoHolder>")));
    Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(Symbol("<Data>"));
    // The cast gives null both for a missing location and for one of another kind, so the ASSERT
    // covers both. The raw pointer is used to the end of the test, and found keeps the object
    // alive for it.
    auto* archive = dynamic_cast<ResourceLocation_CVArchive*>(found.Get());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->GetCacheMode(), ResourceLocation_CVArchive::kCacheNone);
    EXPECT_FALSE(archive->IsCachingStarted());
    RunLuaCases({
        // Archives are listed by their locations' names, which the functions below take (not
        // by their files' names).
        {"return table.concat(ResourceAchiveFind('<da*'), ',') .. '|' .. "
         "table.concat(ResourceAchiveFind('data*'), ',')",
         "<Data>|"},
        {"return ResourceArchiveIsActive('<Data>')", "false"},
        {"ResourceArchiveSetCacheMode('<Data>', 'none') ResourceArchiveSetCacheMode('<Data>', 'hdd') return "
         "0",
         "0"},
    });
    // Neither 'none' nor 'hdd' starts caching by itself. The same call with 'hddsync' does, as the
    // next lines check.
    EXPECT_FALSE(archive->IsCachingStarted());
    EXPECT_EQ(Lua("ResourceArchiveSetCacheMode('<Data>', 'hddsync') return 0"), "0");
    EXPECT_TRUE(archive->IsCachingStarted());
    EXPECT_EQ(archive->GetCacheMode(), ResourceLocation_CVArchive::kCacheDiskSync);
    // No disk cache takes the copy, so nothing is pending: a script waiting for the caching
    // goes on at the next update instead of waiting for ever.
    EXPECT_FALSE(archive->IsCaching());
    // The script runs as a thread because the wait has to yield. It sets the global waited once it
    // gets past the wait, and the checks below read that global.
    ASSERT_NE(
        ScriptManager::StartThreadFromText(String("ResourceArchiveWaitForCaching('<Data>') waited = true")),
        nullptr);
    // Still nil, so the wait gives up control at least once even with nothing pending. The single
    // update after this must then be enough to finish it.
    EXPECT_EQ(Lua("return tostring(waited)"), "nil");
    ScriptManager::UpdateThreads(ScriptManager::GetState());
    EXPECT_EQ(Lua("return tostring(waited)"), "true");
    // Creating it again re-reads the archive (here another file) and keeps the mode.
    Lua("ResourceCreateConcreteArchiveLocation('<Data>', 'Other.x', '<Arch>/', 'mem')");
    // The same object is filled again instead of being replaced, so pointers already held, like
    // archive here, stay valid and see the new contents.
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Data>")).Get(), archive);
    // The 'mem' passed on re-creation is ignored: the mode set earlier through
    // ResourceArchiveSetCacheMode stays.
    EXPECT_EQ(archive->GetCacheMode(), ResourceLocation_CVArchive::kCacheDiskSync);
    EXPECT_TRUE(archive->HasResource(Symbol("other.txt")));
    EXPECT_FALSE(archive->HasResource(Symbol("inside.txt")));
    // Mapped into the mounted master, it is active; a location of another kind keeps its name.
    ResourceGetMasterLocation()->AddChild(Symbol("k"), 0, Ptr<ResourceLogicalLocation>(archive));
    EXPECT_EQ(Lua("return ResourceArchiveIsActive('<Data>')"), "true");
    // An entry from the listing can be passed straight back to the archive functions. '<Data>' is
    // the one archive to find, since the two failed creations registered nothing.
    EXPECT_EQ(Lua("return ResourceArchiveIsActive(ResourceAchiveFind('*')[1])"), "true");
    Lua("ResourceCreateConcreteArchiveLocation('<Arch>/', 'Data.x', '<Arch>/')");
    // '<Arch>/' already names a directory location, so the create must leave it as it is and the
    // cast to an archive gives null.
    EXPECT_EQ(dynamic_cast<ResourceLocation_CVArchive*>(
                  ResourceConcreteLocation::FindByName(Symbol("<Arch>/")).Get()),
              nullptr);
    // Undoes the link with the same symbol and location that AddChild was given, so the master no
    // longer holds the archive when the fixture is torn down.
    ResourceGetMasterLocation()->RemoveChild(Symbol("k"), Ptr<ResourceLogicalLocation>(archive));
}

// With the job threads that read an archive's name pages, as in the engine.
class ResourceScriptFunctionsWithJobsTest : public ResourceScriptFunctionsTest {
protected:
    // The thread registry, event pool and scheduler are set up before the base fixture, so job
    // threads are there as soon as engine code may ask for them.
    void SetUp() override {
        Thread::InitializeRegistry();
        // Create answers whether this call made the pool, and the scheduler below works the same
        // way. The answer is kept so that TearDown destroys just what this fixture made.
        mbOwnEventPool = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        ResourceScriptFunctionsTest::SetUp();
    }
    // Runs in the reverse order of SetUp: the engine state goes while its job threads still exist,
    // then the scheduler, and the event pool last.
    void TearDown() override {
        ResourceScriptFunctionsTest::TearDown();
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnEventPool) {
            SyncEventPool::Destroy();
        }
    }

    // Both start as false because TearDown runs even when SetUp stops early, and it must then
    // destroy nothing that was not created.
    bool mbOwnEventPool = false;
    bool mbOwnScheduler = false;
};

TEST_F(ResourceScriptFunctionsWithJobsTest, ArchiveMembersMappedIntoTheMasterExist) {
    // As a game maps its data: a folder and an archive in it through "<Project>" into "<>".
    WriteBytes("game/Loose.txt", {'l'});
    // The member is stored as "Member.txt". The lookup of 'member.TXT' further down depends on
    // that difference in case.
    WriteBytes("game/Data.x", test::WrapUncompressed(test::WriteArchivePayload(
                                  2, {{"Member.txt", {'m'}}, {"other.dat", {'o'}}})));
    WriteScript("game/_res_project.lua", "local project = CreateResourceLocationConfiguration('Project') "
                                         "project.logicalDestination = '<>' project.enableMode = 'constant' "
                                         "project.gameDataArchives = { '" +
                                             Path("game") +
                                             "Data.x' } "
                                             "RegisterResourceLocationConfiguration(project)");
    AddFolder("game");
    // Run picks up the folder added above, executes its description script and maps the folder and
    // the archive into the master. Without it the listing below would have no names to give.
    ASSERT_TRUE(ResourceFramer::Get()->Run());
    // An ASSERT, since the loop over all names below would pass on an empty listing. One loose
    // file and one archive member together show that both sources arrived.
    ASSERT_EQ(Lua("return table.concat(ResourceGetNames('*.txt'), ',')"), "Loose.txt,Member.txt");
    // Pushes the symbol and lua_setglobal pops it again, which leaves the stack as it was. The
    // global must exist before the cases run, because one of them passes it to ResourceExists in
    // place of a string.
    ScriptManager::PushSymbol(ScriptManager::GetState(), Symbol("Member.txt"));
    lua_setglobal(ScriptManager::GetState(), "MemberSymbol");
    // The loop returns the first listed name that does not exist, so a failure shows the name
    // itself in place of 'all'.
    RunLuaCases({
        // Every name the listing gives exists, whatever its case, by name and by Symbol value.
        {"return tostring(ResourceExists('Loose.txt')) .. tostring(ResourceExists('member.TXT')) .. "
         "tostring(ResourceExists('other.dat')) .. tostring(ResourceExists(MemberSymbol))",
         "truetruetruetrue"},
        {"for _, name in ipairs(ResourceGetNames('*')) do if not ResourceExists(name) then return name end "
         "end return 'all'",
         "all"},
        {"return tostring(ResourceExists('missing.txt'))", "false"},
    });
}

TEST_F(ResourceScriptFunctionsTest, DefaultLocationAndInjectedFolders) {
    Folder("<Default>/", "default");
    // After both levels of escaping the first name ends in one backslash, '<Default>\', and must
    // still find '<Default>/'. The unknown name comes second, so a default wrongly cleared by it
    // would show below.
    Lua("ResourceSetDefaultLocation('<Default>\\\\') ResourceSetDefaultLocation('<Unknown>/')");
    // Backslashes count as '/'; an unknown name leaves the default alone.
    ASSERT_TRUE(ResourceSystem::GetDefaultLocation());
    EXPECT_EQ(ResourceSystem::GetDefaultLocation()->GetName(), Symbol("<Default>/"));

    // An injected folder is scanned at once: its description script runs and assembles.
    WriteScript("dlc/_res_dlc.lua", "local set = CreateResourceLocationConfiguration('DLC') "
                                    "set.enableMode = 'constant' set.logicalDestination = '<>' "
                                    "RegisterResourceLocationConfiguration(set)");
    // Written before the injection, because the folder is scanned during that call.
    WriteBytes("dlc/extra.txt", {'e'});
    EXPECT_EQ(Lua("return ResourceLocationInjectIntoResourceSystem('" + Path("dlc") + "')"), "true");
    // This test never calls Run, so an enabled set proves that the injection alone ran the script
    // and assembled its result.
    EXPECT_TRUE(SetEnabled("DLC"));
    // The script's destination '<>' is the master, so the file can be found by its bare name.
    EXPECT_TRUE(ResourceFindLocation(Symbol("extra.txt")));
    EXPECT_EQ(Lua("return ResourceLocationInjectIntoResourceSystem('')"), "false");
}

} // namespace
} // namespace framer_test
