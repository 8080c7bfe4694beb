// A legacy dialog instance that goes takes the acting statuses it asked for with it: statuses
// whose requester is the instance's id stop (the agent's style keys reset), those of any other
// requester keep playing.
#include "Engine/GameEngine/Chore/Style/StyleTestSupport.h"

#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Runs a real legacy dialog from a resource built in memory and watches what its end does to
// acting statuses played on two agents of a test scene. SetUp registers the types before it
// creates the resource, because the resource is entered in the handle cache by its class
// description. The dialog manager and the acting statuses outlive a single test, so they are
// cleared around each one. The test ties one status to the dialog's instance id and one to another
// id, then updates the manager until the instance is gone.
class DialogActingReleaseTest : public style_test::StyleFixture {
protected:
    void SetUp() override {
        StyleFixture::SetUp();
        RegisterRuleTypes();
        RegisterDialogModelTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
        LegacyDialogTypes::CreateLegacyDialogDefaultProps();
        DialogManager::InstallHooks();
        DialogManager::Get().ResetForTests();
        TimedText::SetSettings(0);
        OpenScene("adv_deck.scene", {"Bob", "Ann"});
        mhIdle = MakeAnimation("deck_idle.anm", 2.0f);
        mpResource = new DialogResource();
        mhResource = Handle<DialogResource>(HandleObjectCache::AddNamedObject(
            mpResource, GetMetaClassDescription<DialogResource>(), true, Symbol("acting_test.dlg")));
    }
    void TearDown() override {
        DialogManager::Get().ResetForTests();
        DialogUI::Get().ClearTimedTexts();
        mhResource.Clear();
        // The statuses were played from raw pointers to the classes in mClasses, so they are
        // cleared before those classes are destroyed.
        ActingPaletteClass::ClearAllStatuses();
        mClasses.clear();
        StyleFixture::TearDown();
    }

    // A class whose default group idles in the fixture's animation.
    ActingPaletteClass* MakeClass(const char* name) {
        mClasses.push_back(std::make_unique<ActingPaletteClass>());
        ActingPaletteClass* paletteClass = mClasses.back().get();
        paletteClass->mName = String(name);
        paletteClass->GetDefaultPaletteGroup()->mIdle.SetAnimation(mhIdle);
        return paletteClass;
    }

    Handle<Animation> mhIdle;
    DialogResource* mpResource = nullptr;
    Handle<DialogResource> mhResource;
    // Holds each class through its own pointer, so the addresses MakeClass hands out stay valid
    // when the vector grows.
    std::vector<std::unique_ptr<ActingPaletteClass>> mClasses;
};

TEST_F(DialogActingReleaseTest, TheEndOfAnInstanceStopsOnlyTheStatusesItAskedFor) {
    // An empty start branch: the dialog ends within its first updates.
    DialogDialog* dialog = mpResource->CreateDialog();
    dialog->mName = "d";
    dialog->mUID = 10;
    DialogManager& manager = DialogManager::Get();
    // The dialog has to run before any status is played, because the id returned here is what
    // marks a status as its own.
    const int32_t id = manager.RunDialog(mhResource, String("d"), String());
    ASSERT_GT(id, 0);
    for (const char* agent : {"Bob", "Ann"}) {
        PropertySet* props = Find(agent)->GetRuntimeProps();
        // Both agents start with the same non-empty style, so a reset on Bob and the lack of one
        // on Ann both show at the end.
        props->SetKeyValue<String>(Symbol("Style Idle"), String("happy"));
        props->SetKeyValue<bool>(Style::GetStyleIdlesOnKey(), true);
    }
    ActingPaletteClass* mine = MakeClass("mine");
    ActingPaletteClass* other = MakeClass("other");
    ASSERT_TRUE(ActingPaletteClass::PlayPaletteClass(1, Find("Bob"), HandleBase(), mine, false, -1, id));
    // The same call as for Bob apart from agent and class, but with id + 1 as requester, so this
    // status does not belong to the dialog.
    ASSERT_TRUE(ActingPaletteClass::PlayPaletteClass(1, Find("Ann"), HandleBase(), other, false, -1, id + 1));
    ASSERT_EQ(ActingPaletteClass::CountStatuses(), 2);

    // The bound of five frames makes a dialog that never ends fail the check below instead of
    // looping forever.
    for (int frame = 0; frame < 5 && manager.FindDialogInstance(id) != nullptr; ++frame) {
        manager.Update();
    }
    ASSERT_EQ(manager.FindDialogInstance(id), nullptr) << "the dialog ended";
    // Both statuses were counted before the updates, so a missing one here was stopped during them
    // and not simply never started.
    EXPECT_EQ(ActingPaletteClass::FindCurrentStatus(1, Find("Bob")), nullptr);
    EXPECT_NE(ActingPaletteClass::FindCurrentStatus(1, Find("Ann")), nullptr);
    EXPECT_EQ(*Find("Bob")->GetRuntimeProps()->GetKeyValue<String>(Symbol("Style Idle")), String());
    EXPECT_EQ(*Find("Ann")->GetRuntimeProps()->GetKeyValue<String>(Symbol("Style Idle")), String("happy"));
}

} // namespace
