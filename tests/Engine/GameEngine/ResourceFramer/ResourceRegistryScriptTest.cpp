// The resource registry script through the framer: configuration defaults, registration by
// description priority, and what AssembleResources makes of each enable mode, folder rule
// and archive.
#include "Engine/GameEngine/ResourceFramer/ResourceFramerTestSupport.h"
#include "Engine/Resources/Locations/CVArchive2TestWriter.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"

namespace framer_test {
namespace {

// Collects what the registry reports through the engine's Print.
constexpr const char kCapturePrint[] = "printed = {} function Print(text) printed[#printed + 1] = text end";

class ResourceRegistryScriptTest : public FramerFixture {
protected:
    void SetUp() override {
        FramerFixture::SetUp();
        UseEngineState();
        Lua(kCapturePrint);
    }

    // Writes description script text as "_res_test.lua" in the game folder, hands the folder
    // over and runs the framer.
    void RunDescription(const std::string& text, const std::string& folder = "") {
        WriteScript(folder.empty() ? "_res_test.lua" : folder + "/_res_test.lua", text);
        AddFolder(folder);
        ASSERT_TRUE(ResourceFramer::Get()->Run());
    }

    static uint32_t Flags(const char* set) {
        Ptr<ResourcePatchSet> found = ResourcePatchSet::Find(Symbol(set));
        return found ? found->GetFlags() : 0xFFFFFFFFu;
    }
};

TEST_F(ResourceRegistryScriptTest, DefaultConfigurationMapsItsFolderIntoItsOwnLocation) {
    WriteBytes("loose.txt", {'l'});
    RunDescription("RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration('Game'))");

    // The defaults as registered with the engine.
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().size(), 1u);
    const ResourceFramer::ResourceLocationConfiguration& config =
        ResourceFramer::Get()->GetConfigurations()[0];
    EXPECT_STREQ(config.name.c_str(), "Game");
    EXPECT_STREQ(config.setName.c_str(), "Game");
    EXPECT_STREQ(config.logicalName.c_str(), "<Game>");
    EXPECT_STREQ(config.logicalDestination.c_str(), "");
    EXPECT_STREQ(config.enableMode.c_str(), "bootable");
    EXPECT_STREQ(config.version.c_str(), "trunk");
    EXPECT_STREQ(config.gameDataName.c_str(), "Game Game Data");
    EXPECT_STREQ(config.gameDataEnableMode.c_str(), "constant");
    EXPECT_TRUE(config.localDirIncludeBase);
    EXPECT_TRUE(config.localDirRecurse);
    EXPECT_EQ(config.localDirExclude.size(), 1u);
    EXPECT_EQ(config.localDirExclude.count(String("_dev/")), 1u);
    EXPECT_TRUE(config.localDirIncludeOnly.empty());
    EXPECT_TRUE(config.gameDataArchives.empty());

    // The folder is the directory location "<Game>/" inside "<Game>" through the enabled
    // game-data set; the bootable main set exists but waits; "<Game>" is not in the master.
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::FindByName(Symbol("<Game>/"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->HasResource(Symbol("loose.txt")));
    ResourceLogicalLocation* game = ResourceLogicalLocation::FindByName(Symbol("<Game>"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->FindLocation(Symbol("loose.txt")), folder);
    EXPECT_TRUE(SetEnabled("Game Game Data"));
    EXPECT_EQ(Flags("Game Game Data"), uint32_t{ResourcePatchSet::eEnabled});
    EXPECT_EQ(Flags("Game"), uint32_t{ResourcePatchSet::eDynamic | ResourcePatchSet::eBootable});
    EXPECT_FALSE(ResourceFindLocation(Symbol("loose.txt")));
}

TEST_F(ResourceRegistryScriptTest, EnableModesDecideTheSetsAndWhatIsEnabled) {
    RunDescription(R"(
        local constant = CreateResourceLocationConfiguration('Project')
        constant.enableMode = 'constant'
        constant.logicalDestination = '<>'
        constant.priority = 7
        RegisterResourceLocationConfiguration(constant)
        local language = CreateResourceLocationConfiguration('Language')
        language.enableMode = 'localization'
        language.gameDataEnableMode = 'bootable'
        language.localDir = nil
        RegisterResourceLocationConfiguration(language)
        local other = CreateResourceLocationConfiguration('Other')
        other.enableMode = 'neither'
        other.gameDataEnableMode = 'localization'
        other.localDir = nil
        RegisterResourceLocationConfiguration(other))");
    WriteBytes("found.txt", {'f'});
    // Constant: the main set maps "<Project>" into the master and is enabled.
    EXPECT_EQ(Flags("Project"), uint32_t{ResourcePatchSet::eEnabled});
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Project"))->GetPriority(), 7);
    EXPECT_TRUE(ResourceGetMasterLocation()->FindLocation(Symbol("_res_test.lua")));
    // Localization: a dynamic sticky main set that is not enabled; the game-data set (here
    // bootable) is enabled.
    EXPECT_EQ(Flags("Language"), uint32_t{ResourcePatchSet::eDynamic | ResourcePatchSet::eSticky});
    EXPECT_EQ(Flags("Language Game Data"), uint32_t{ResourcePatchSet::eEnabled | ResourcePatchSet::eDynamic |
                                                    ResourcePatchSet::eBootable});
    // Another mode: no main set; the game-data set still comes.
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Other")));
    EXPECT_EQ(Flags("Other Game Data"),
              uint32_t{ResourcePatchSet::eEnabled | ResourcePatchSet::eDynamic | ResourcePatchSet::eSticky});
}

TEST_F(ResourceRegistryScriptTest, DescriptionPriorityDecidesBetweenRegistrations) {
    RunDescription(R"(
        local first = CreateResourceLocationConfiguration('Same')
        first.version = 'first'
        RegisterResourceLocationConfiguration(first)
        local tie = CreateResourceLocationConfiguration('Same')
        tie.version = 'tie'
        RegisterResourceLocationConfiguration(tie)
        registeredAfterTie = _resourceRegistry.Same.version
        local higher = CreateResourceLocationConfiguration('Same')
        higher.version = 'higher'
        higher.descriptionPriority = 1
        RegisterResourceLocationConfiguration(higher)
        local lower = CreateResourceLocationConfiguration('Same')
        lower.version = 'lower'
        RegisterResourceLocationConfiguration(lower)
        RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration(''))
        RegisterResourceLocationConfiguration({})
        local gone = CreateResourceLocationConfiguration('Gone')
        RegisterResourceLocationConfiguration(gone)
        UnRegisterResourceLocationConfiguration('Gone'))");
    // A tie keeps the first and reports twice; a higher priority replaces silently; a lower
    // one is refused with two more reports.
    EXPECT_EQ(Lua("return registeredAfterTie"), "first");
    EXPECT_EQ(Lua("return #printed"), "4");
    // The folder as the file system spells it.
    const std::string where = Path("");
    EXPECT_EQ(Lua("return printed[1]"),
              "Cannot register location configuration Same from " + where + "_res_test.lua at priority 0");
    EXPECT_EQ(Lua("return printed[2]"), "The existing resource location configuration from " + where +
                                            " is registered at higher priority 0");
    EXPECT_EQ(Lua("return printed[4]"), "The existing resource location configuration from " + where +
                                            " is registered at higher priority 1");
    // Only the winner, and nothing without a name or unregistered, reached the engine.
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().size(), 1u);
    EXPECT_STREQ(ResourceFramer::Get()->GetConfigurations()[0].version.c_str(), "higher");
    EXPECT_EQ(ResourceFramer::Get()->GetConfigurations()[0].descriptionPriority, 1);
}

TEST_F(ResourceRegistryScriptTest, FolderRulesAndDevelopmentConfigurations) {
    // An excluded folder, a folder already defined, a development configuration.
    fs::create_directories(mFolder / "_dev");
    ASSERT_TRUE(ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Taken>/"),
                                                                  String(Path("").c_str()), false));
    RunDescription(R"(
        local base = CreateResourceLocationConfiguration('Base')
        RegisterResourceLocationConfiguration(base)
        RegisterResourceLocationConfiguration(CreateDevConfigFromBaseConfig(base))
        local excluded = CreateResourceLocationConfiguration('Excluded')
        excluded.localDir = _currentDirectory .. '_dev/'
        RegisterResourceLocationConfiguration(excluded)
        local noBase = CreateResourceLocationConfiguration('NoBase')
        noBase.localDirIncludeBase = false
        RegisterResourceLocationConfiguration(noBase)
        local taken = CreateResourceLocationConfiguration('Taken')
        RegisterResourceLocationConfiguration(taken)
        dev = CreateDevConfigFromBaseConfig(base))");
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<Base>/")));
    // The development configuration maps no folder and its sets are localization sets.
    EXPECT_EQ(Lua("return dev.name .. '|' .. dev.setName .. '|' .. dev.gameDataName .. '|' .. dev.priority "
                  ".. '|' .. "
                  "dev.logicalName .. '|' .. tostring(dev.includeOnlyRecurses) .. '|' .. "
                  "tostring(dev.localDirExclude)"),
              "Base Dev|Dev|Dev|-9999|<Base>|true|nil");
    EXPECT_EQ(Flags("Dev"),
              uint32_t{ResourcePatchSet::eEnabled | ResourcePatchSet::eDynamic | ResourcePatchSet::eSticky});
    ASSERT_TRUE(ResourcePatchSet::Find(Symbol("Dev")));
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Dev"))->GetMappings().GetSize(), 0);
    // "_dev/" is excluded by default; the base folder is left out on request.
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Excluded>/")));
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Excluded Game Data"))->GetMappings().GetSize(), 0);
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<NoBase>/")));
    // The directory location name "<Taken>/" is in use: reported, and nothing is mapped.
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Taken Game Data"))->GetMappings().GetSize(), 0);
}

TEST_F(ResourceRegistryScriptTest, ArchiveNamesChooseTheirCacheMode) {
    const std::vector<uint8_t> archive =
        test::WrapUncompressed(test::WriteArchivePayload(2, {{"member.txt", {'m'}}}));
    const char* names[] = {"Voice_MEM.x", "Voice_sync.x", "Voice.x", "Voice_disc.x"};
    for (const char* name : names) {
        WriteBytes(name, archive);
    }
    std::string text = "local set = CreateResourceLocationConfiguration('Audio')\nset.gameDataArchives = {";
    for (const char* name : names) {
        text += "'" + Path("") + name + "', ";
    }
    text += "}\nRegisterResourceLocationConfiguration(set)";
    RunDescription(text);

    // Only "_mem" caches (in memory); "hddsync", "hdd" and "none" all create without caching.
    const int32_t expected[] = {
        ResourceLocation_CVArchive::kCacheMemory, ResourceLocation_CVArchive::kCacheNone,
        ResourceLocation_CVArchive::kCacheNone, ResourceLocation_CVArchive::kCacheNone};
    ResourceLogicalLocation* audio = ResourceLogicalLocation::FindByName(Symbol("<Audio>"));
    ASSERT_NE(audio, nullptr);
    for (size_t index = 0; index < 4; ++index) {
        Ptr<ResourceConcreteLocation> found =
            ResourceLocation_CVArchive::FindByFileName(String(names[index]));
        ASSERT_TRUE(found) << names[index];
        EXPECT_EQ(static_cast<ResourceLocation_CVArchive*>(found.Get())->GetCacheMode(), expected[index])
            << names[index];
    }
    // The members are found through "<Audio>", loose files first.
    EXPECT_TRUE(audio->FindLocation(Symbol("member.txt")));
}

} // namespace
} // namespace framer_test
