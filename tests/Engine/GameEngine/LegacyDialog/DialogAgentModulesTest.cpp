// The legacy dialogs' agent modules as the registry writes them at start-up: the dialog module's
// three defaults, and the dialog-choice module's parents (selectable, then text) and its own
// three keys.
#include "GameEngine/LegacyDialog/DialogAgentModules.h"
#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Text/Font.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Has the agent module registry export its default property sets into a temporary folder, then
// reads two of the files back from disk and checks their parents and keys. Going through the files
// tests the written form as well as the values. The fixture is used as it stands, with the export
// folder created and removed inside the test.
class DialogAgentModulesTest : public legacy_dialog_test::LegacyDialogFixture {};

// Returns nothing because ASSERT macros need a void function. A failed ASSERT leaves only this
// helper, so the caller goes on with whatever the set holds and its own checks then run on that.
void ReadSet(const std::filesystem::path& path, PropertySet& set) {
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The buffer is declared before the stream and the meta stream, so it is destroyed after both.
    Ptr<DataStream> stream = CreateBufferStream(Symbol("module.prop"), bytes.data(), bytes.size());
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
              MetaOpResult_Succeed);
    meta.Close();
}

TEST_F(DialogAgentModulesTest, TheRegistryWritesBothModulesWithTheirDefaults) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_dialog_modules_" + std::to_string(getpid()));
    // An ASSERT that returns early skips the removal at the end, so a leftover folder of the same
    // name is cleared first and old files cannot pass for fresh ones.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The inner block drops this reference to the location before the files are read back and
        // the folder is removed.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<DialogModules>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        AgentModuleRegistry::ExportDefaults(location);
    }
    PropertySet dialog;
    ReadSet(folder / DialogModule::kFileName, dialog);
    EXPECT_TRUE(dialog.GetParentList().IsEmpty());
    // The count matches the three keys looked up below, so an additional default would fail here
    // even though no lookup names it.
    EXPECT_EQ(dialog.GetNumKeys(false), 3);
    // Each key is checked for null before its value is read, so a missing key ends the test with a
    // message instead of a null dereference.
    ASSERT_NE(dialog.GetKeyValue<Handle<DialogResource>>(Symbol("Dialog Resource")), nullptr);
    EXPECT_TRUE(dialog.GetKeyValue<Handle<DialogResource>>(Symbol("Dialog Resource"))->IsEmpty());
    ASSERT_NE(dialog.GetKeyValue<String>(Symbol("Dialog Name")), nullptr);
    EXPECT_EQ(*dialog.GetKeyValue<String>(Symbol("Dialog Name")), String("default"));
    ASSERT_NE(dialog.GetKeyValue<String>(Symbol("Dialog Branch")), nullptr);
    EXPECT_TRUE(dialog.GetKeyValue<String>(Symbol("Dialog Branch"))->empty());

    PropertySet choice;
    ReadSet(folder / DialogChoiceModule::kFileName, choice);
    ASSERT_EQ(choice.GetParentList().GetSize(), 2u);
    // The parents are compared by position, so the same two in reverse order would fail.
    EXPECT_EQ(*choice.GetParentList().begin()->mhParent.GetObjectName(), Symbol("module_selectable.prop"));
    EXPECT_EQ(*std::next(choice.GetParentList().begin())->mhParent.GetObjectName(),
              Symbol("module_text.prop"));
    EXPECT_EQ(choice.GetNumKeys(false), 3);
    // The dialog set was shown to have no parents, so its lookups could omit the second argument.
    // This set has two, and the lookups pass false as the key count does, to check what the module
    // itself defines.
    ASSERT_NE(choice.GetKeyValue<bool>(Symbol("Game Selectable"), false), nullptr);
    EXPECT_TRUE(*choice.GetKeyValue<bool>(Symbol("Game Selectable"), false));
    ASSERT_NE(choice.GetKeyValue<Handle<Font>>(Symbol("Text Font"), false), nullptr);
    EXPECT_EQ(*choice.GetKeyValue<Handle<Font>>(Symbol("Text Font"), false)->GetObjectName(),
              Symbol("Comic Sans MS_12.font"));
    ASSERT_NE(choice.GetKeyValue<String>(Symbol("Text String"), false), nullptr);
    EXPECT_EQ(*choice.GetKeyValue<String>(Symbol("Text String"), false), String("Dialog Choice"));
    std::filesystem::remove_all(folder);
}

} // namespace
