// What the engine's start-up does for the legacy dialogs: the "dlg" resource, its element classes
// and their containers are registered by name, the element kinds' default property sets sit in
// the handle cache (the item's with its run-time keys), and a hand-made "dlg" file in the game's
// folder loads through a handle and knows its name.
#include "LifecycleTestSupport.h"

#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"

#include "Meta/Reflection/MetaClassDescription.h"

#include <fstream>

namespace lifecycle_test {
namespace {

const MetaClassDescription* FindRegisteredClass(const char* name) {
    return MetaClassDescription::FindByTypeSymbol(
        Symbol(MetaClassDescription::NormalizeTypeName(name).c_str()));
}

class LegacyDialogStartupTest : public LifecycleFixture {};

TEST_F(LegacyDialogStartupTest, TheStartUpRegistersTheDialogTypesAndDefaultsAndAFileLoads) {
    const std::vector<uint8_t> bytes = legacy_dialog_test::HandMadeFile();
    {
        std::ofstream file(UserFolder() / "hand.dlg", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    for (const char* name : {"DialogResource",
                             "DialogBase",
                             "DialogDialog",
                             "DialogBranch",
                             "DialogItem",
                             "DialogExchange",
                             "DialogLine",
                             "DialogText",
                             "DialogExchange::ExchangeElem",
                             "DialogExchange::LineInfo",
                             "Handle<DialogResource>",
                             "Map<int,Ptr<DialogDialog>,less<int>>",
                             "Map<int,Ptr<DialogBranch>,less<int>>",
                             "Map<int,Ptr<DialogItem>,less<int>>",
                             "Map<int,Ptr<DialogExchange>,less<int>>",
                             "Map<int,Ptr<DialogLine>,less<int>>",
                             "Map<int,Ptr<DialogText>,less<int>>",
                             "DCArray<Ptr<DialogItem>>",
                             "DCArray<Ptr<DialogText>>",
                             "DCArray<Ptr<DialogBranch>>",
                             "DCArray<Ptr<DialogDialog>>",
                             "DArray<DialogExchange::ExchangeElem>",
                             "DCArray<DialogExchange::LineInfo>",
                             "ActingCommandSequence",
                             "DCArray<ActingCommandSequence>"}) {
        EXPECT_NE(FindRegisteredClass(name), nullptr) << name;
    }
    for (const char* name :
         {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop", "Default_Dialog_Item.prop",
          "Default_Dialog_Exchange.prop", "Default_Dialog_Line.prop"}) {
        Handle<PropertySet> set(name);
        EXPECT_NE(PropertySet::LoadSet(set), nullptr) << name;
    }
    PropertySet* item = PropertySet::LoadSet(DialogItem::GetDefaultProps());
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->GetKeyValue<bool>(Symbol("dlg visible"), false), nullptr);
    EXPECT_TRUE(*item->GetKeyValue<bool>(Symbol("dlg visible"), false));
    ASSERT_NE(item->GetKeyValue<int32_t>(Symbol("dlg current exchange index"), false), nullptr);
    EXPECT_EQ(*item->GetKeyValue<int32_t>(Symbol("dlg current exchange index"), false), 0);
    ASSERT_NE(item->GetKeyValue<bool>(Symbol("dlg visited"), false), nullptr);
    EXPECT_FALSE(*item->GetKeyValue<bool>(Symbol("dlg visited"), false));
    EXPECT_NE(item->GetKeyValue<DCArray<uint32_t>>(Symbol("dlg used exchange IDs"), false), nullptr);
    {
        Handle<DialogResource> handle("hand.dlg");
        DialogResource* resource = handle.GetObject();
        ASSERT_NE(resource, nullptr) << "the dialog resource did not load";
        EXPECT_STREQ(resource->mResourceName.c_str(), "hand.dlg");
        ASSERT_NE(resource->FindDialog(String("intro")), nullptr);
        EXPECT_EQ(
            resource->FindDialog(String("intro"))->GetStartBranch()->GetDefaultPropsHandle().GetObject(),
            DialogBranch::GetDefaultProps().GetObject());
    }
    GameEngine::Shutdown();
}

} // namespace
} // namespace lifecycle_test
