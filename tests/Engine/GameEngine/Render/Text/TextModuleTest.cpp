// The Text agent module: agents whose set inherits "module_text.prop", also through a parent's
// parent, get one text object under the empty name, which follows the module's default keys;
// other agents get none, and a second set-up adds nothing.
#include "GameEngine/Render/Text/TextModule.h"

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

namespace text_module_test {

using module_object_test::ModuleObjectFixture;

class TextModuleTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRenderTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
        // The engine's render-object registration installs the module.
        RegisterRenderObjectTypes();
        TextModule::FillDefaults(*ModuleSet(AgentModuleRegistry::eSlot_Text));
    }
};

TEST_F(TextModuleTest, AgentsInheritingTheModuleGetOneTextObject) {
    // "mid.prop" inherits the module; the agent's own set inherits "mid.prop".
    auto* mid = new PropertySet;
    HandleObjectCache::SetCachedObject(Symbol("mid.prop"), mid, GetMetaClassDescription<PropertySet>());
    PropertySet::LoadSet(Handle<PropertySet>("mid.prop"))
        ->AddParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Text), false, true, false, false);
    Scene* scene = MakeScene("stage.scene");
    AddEntry(scene, "stage.scene");
    scene->AddAgent(String("Deep"), Handle<PropertySet>("mid.prop"));
    scene->AddAgent(String("Direct"), AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Text));
    scene->AddAgent(String("Plain"), Handle<PropertySet>());
    Scene::RequestAdd(AddressOf("stage.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent::UpdatePending();

    for (const char* name : {"Deep", "Direct"}) {
        Agent* agent = Find(name, scene);
        ASSERT_NE(agent, nullptr) << name;
        RenderObject_Text* text = RenderObject_Text::Find(agent);
        ASSERT_NE(text, nullptr) << name;
        // The module's defaults reached the object: centred, no wrapping, one page.
        EXPECT_EQ(text->mFlags & 0x7u, RenderObject_Text::eFlag_Centered) << name;
        EXPECT_EQ(text->miMaxLines, 0) << name;
        EXPECT_EQ(text->mExtrudeX, 2.0f) << name;
        // A second set-up finds it and adds nothing.
        AgentModuleRegistry::SetupAgent(agent);
        EXPECT_EQ(RenderObject_Text::Find(agent), text) << name;
        SetKey(agent, Symbol("Text String"), String("shown"));
        EXPECT_EQ(std::string(text->GetDisplayText().c_str()), "shown") << name;
    }
    EXPECT_EQ(RenderObject_Text::Find(Find("Plain", scene)), nullptr);
}

TEST_F(TextModuleTest, TheDefaultSetHoldsEveryKeyTheObjectFollows) {
    PropertySet defaults;
    TextModule::FillDefaults(defaults);
    EXPECT_EQ(defaults.GetNumKeys(false), 36);
    ASSERT_NE(defaults.GetKeyValue<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal")), nullptr);
    EXPECT_EQ(defaults.GetKeyValue<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"))->mVal, 2);
    ASSERT_NE(defaults.GetKeyValue<Vector2>(Symbol("Text Reference Screen Size")), nullptr);
    EXPECT_EQ(defaults.GetKeyValue<Vector2>(Symbol("Text Reference Screen Size"))->y, 600.0f);
    ASSERT_NE(defaults.GetKeyValue<float>(Symbol("Text Playback Speed")), nullptr);
    EXPECT_EQ(*defaults.GetKeyValue<float>(Symbol("Text Playback Speed")), 5.0f);
}

} // namespace text_module_test
