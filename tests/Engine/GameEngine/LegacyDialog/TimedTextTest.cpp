// Timed texts: the lines an exchange without a chore shows in turn, the sequence flags of the
// first and last line with visible text, the line times worked out from the text and the
// preferences, the end that lets the dialog go on, and DialogUI's list of them.
#include "GameEngine/LegacyDialog/TimedText.h"
#include "Engine/GameEngine/Localization/SubtitleTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::vector<int32_t>& Finished() {
    static std::vector<int32_t> sFinished;
    return sFinished;
}

void RecordFinish(int32_t id) {
    Finished().push_back(id);
}

class TimedTextTest : public subtitle_test::SubtitleFixture {
protected:
    void SetUp() override {
        SubtitleFixture::SetUp();
        RegisterRuleTypes();
        RegisterDialogModelTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
        Finished().clear();
        // Line mode, whatever an earlier test of the program switched on.
        TimedText::SetSettings(0);
        TimedText::SetFinishExchange(&RecordFinish);
        mpExchange = mResource.CreateSoloItem()->AddExchange();
    }
    void TearDown() override {
        TimedText::SetSettings(0);
        DialogUI::Get().ClearTimedTexts();
        TimedText::SetFinishExchange(nullptr);
        mMapper.Clear();
        SubtitleFixture::TearDown();
    }

    // A line of the exchange naming language line id (added to the database unless id is 0).
    void Line(int32_t id, const char* text, const char* prefix = "Alice") {
        if (id != 0) {
            AddLine(id, prefix, text);
        }
        DialogLine* line = mpExchange->AddLine();
        line->mLangResProxy.mLangID = id;
        line->mLangResProxy.Refresh();
    }
    // Makes "Crowd" an action actor of the project's mapper.
    void InstallActionActor() {
        auto* mapper = new ActorAgentMapper();
        mapper->mActionActors.insert(String("Crowd"));
        mMapper = Handle<ActorAgentMapper>(HandleObjectCache::AddNamedObject(
            mapper, GetMetaClassDescription<ActorAgentMapper>(), true, Symbol("project.aam")));
        mpPreferences->SetKeyValue(Symbol(ActorAgentMapping::kMapperPreference), String("project.aam"));
    }
    // Runs the timing controller's frames for seconds (in steps of a twentieth).
    static void Run(float seconds) {
        const int steps = static_cast<int>(std::lround(seconds * 20.0f));
        for (int i = 0; i < steps; ++i) {
            PlaybackController::UpdateAll(0.05f, 0.05f);
        }
    }

    DialogResource mResource;
    DialogExchange* mpExchange = nullptr;
    Handle<ActorAgentMapper> mMapper;
};

TEST_F(TimedTextTest, LinesShowInTurnWithSequenceFlagsOnTheLinesWithVisibleText) {
    struct Case {
        const char* mName;
        std::vector<const char*> mTexts;
        std::vector<int32_t> mFlags;
    };
    const Case cases[] = {
        // Only the plain word has text once markup is removed: it is first and last at once.
        {"one visible", {"", "hello", "[aside]"}, {0, 3, 0}},
        {"three visible", {"a", "b", "c"}, {1, 0, 2}},
        {"markup only", {"{x}", " [y] "}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        auto resource = std::make_unique<DialogResource>();
        mpExchange = resource->CreateSoloItem()->AddExchange();
        int32_t id = 1;
        for (const char* text : c.mTexts) {
            Line(id++, text);
        }
        TimedText* timedText = DialogUI::Get().CreateTimedText(7, mpExchange);
        ASSERT_EQ(timedText->GetNumLangRes(), static_cast<int32_t>(c.mTexts.size()));
        std::vector<int32_t> flags;
        for (size_t line = 0; line < c.mTexts.size(); ++line) {
            timedText->Update();
            ASSERT_FALSE(timedText->IsFinished());
            ASSERT_NE(timedText->GetSubtitle(), nullptr);
            flags.push_back(timedText->GetSubtitle()->mFlags);
            EXPECT_EQ(timedText->GetSubtitle()->mpController.Get(), timedText->GetController());
            // Nothing happens until the line's controller is done.
            Subtitle* shown = timedText->GetSubtitle();
            timedText->Update();
            EXPECT_EQ(timedText->GetSubtitle(), shown);
            timedText->GetController()->Finish();
        }
        EXPECT_EQ(flags, c.mFlags);
        EXPECT_TRUE(Finished().empty());
        timedText->Update();
        EXPECT_TRUE(timedText->IsFinished());
        EXPECT_EQ(Finished(), std::vector<int32_t>{7});
        Finished().clear();
        DialogUI::Get().Update();
        EXPECT_TRUE(DialogUI::Get().GetTimedTexts().empty());
        mpDatabase->mLanguageResources.clear();
    }
}

TEST_F(TimedTextTest, LineTimeFollowsTheTextLengthAndThePreferences) {
    struct Case {
        const char* mName;
        const char* mText;
        float mMinimum;      // < 0: preference absent
        float mPerCharacter; // < 0: preference absent
        float mSeconds;
    };
    const Case cases[] = {
        {"40 characters", "0123456789012345678901234567890123456789", -1.0f, -1.0f, 3.0f},
        {"5 characters", "hello", -1.0f, -1.0f, 1.0f},
        {"empty", "", -1.0f, -1.0f, 1.0f},
        {"markup not counted", "[whisper] hello {x}", -1.0f, -1.0f, 1.0f},
        {"minimum from preferences", "hello", 2.5f, -1.0f, 2.5f},
        {"rate from preferences", "hello", -1.0f, 1.0f, 5.0f},
    };
    PropertySet* set = mpPreferences;
    ASSERT_NE(set, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        set->RemoveKey(Symbol(TimedText::kMinLineTimeKey));
        set->RemoveKey(Symbol(TimedText::kTimePerCharacterKey));
        if (c.mMinimum >= 0.0f) {
            set->SetKeyValue<float>(Symbol(TimedText::kMinLineTimeKey), c.mMinimum);
        }
        if (c.mPerCharacter >= 0.0f) {
            set->SetKeyValue<float>(Symbol(TimedText::kTimePerCharacterKey), c.mPerCharacter);
        }
        EXPECT_FLOAT_EQ(TimedText::EstimateLineTime(String(c.mText)), c.mSeconds);
    }
    // A key holding another class is not used.
    set->RemoveKey(Symbol(TimedText::kMinLineTimeKey));
    set->RemoveKey(Symbol(TimedText::kTimePerCharacterKey));
    set->SetKeyValue<int32_t>(Symbol(TimedText::kMinLineTimeKey), 7);
    EXPECT_FLOAT_EQ(TimedText::EstimateLineTime(String("hello")), 1.0f);
    set->RemoveKey(Symbol(TimedText::kMinLineTimeKey));

    // A shown line keeps its subtitle for its time on the controller's clock.
    Line(1, "0123456789012345678901234567890123456789");
    TimedText* timedText = DialogUI::Get().CreateTimedText(3, mpExchange);
    timedText->Update();
    EXPECT_FLOAT_EQ(timedText->GetController()->mLength, 3.0f);
    Run(2.9f);
    timedText->Update();
    EXPECT_FALSE(timedText->IsFinished());
    Run(0.25f);
    timedText->Update();
    EXPECT_TRUE(timedText->IsFinished());
}

TEST_F(TimedTextTest, MissingAndActionActorLinesArePassedOver) {
    // An action actor's line is not collected at all: the positions of the later lines close
    // up over it.
    InstallActionActor();
    Line(3, "shouting", "Crowd");
    // Line 0 names nothing in the database, the middle entry names no line of the resource at
    // all; only the line with a resource gets a frame of its own, and it keeps the sequence
    // flags of the first and last line with text although an entry without resource is
    // passed over in front of it.
    Line(0, "");
    mpExchange->mElems.Push(DialogExchange::ExchangeElem{999, DialogExchange::ExchangeElem::eLine});
    Line(2, "spoken");
    TimedText* timedText = DialogUI::Get().CreateTimedText(4, mpExchange);
    EXPECT_EQ(timedText->GetNumLangRes(), 2);
    EXPECT_EQ(timedText->GetFirstTextIndex(), 1);
    EXPECT_EQ(timedText->GetLastTextIndex(), 1);
    timedText->Update();
    EXPECT_FALSE(timedText->IsFinished());
    EXPECT_EQ(timedText->GetSubtitle()->mFlags,
              Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence);
    timedText->GetController()->Finish();
    timedText->Update();
    EXPECT_TRUE(timedText->IsFinished());

    // An exchange with nothing to show (or none at all) finishes at its first update.
    for (DialogExchange* exchange :
         {static_cast<DialogExchange*>(nullptr), mResource.CreateSoloItem()->AddExchange()}) {
        Finished().clear();
        TimedText* empty = DialogUI::Get().CreateTimedText(5, exchange);
        EXPECT_EQ(empty->GetNumLangRes(), 0);
        empty->Update();
        EXPECT_TRUE(empty->IsFinished());
        EXPECT_EQ(Finished(), std::vector<int32_t>{5});
    }
}

TEST_F(TimedTextTest, TheListFindsFinishesFromOutsideAndDropsFinishedInOrder) {
    Line(1, "one");
    Line(2, "two");
    DialogUI& ui = DialogUI::Get();
    std::vector<TimedText*> made;
    for (int32_t id : {10, 11, 12, 13}) {
        made.push_back(ui.CreateTimedText(id, mpExchange));
    }
    EXPECT_EQ(ui.FindTimedText(12), made[2]);
    EXPECT_EQ(ui.FindTimedText(99), nullptr);
    for (TimedText* timedText : made) {
        timedText->Update();
    }
    // Ending 11 and 12 from outside drops their remaining lines: the next advance finishes.
    ui.FinishTimedTexts(11);
    ui.FinishTimedTexts(12);
    for (TimedText* timedText : made) {
        timedText->GetController()->Finish();
        timedText->Update();
    }
    EXPECT_FALSE(made[0]->IsFinished());
    EXPECT_TRUE(made[1]->IsFinished());
    EXPECT_TRUE(made[2]->IsFinished());
    EXPECT_FALSE(made[3]->IsFinished());
    ui.Update();
    EXPECT_EQ(ui.GetTimedTexts(), (std::vector<TimedText*>{made[0], made[3]}));
    ui.ClearTimedTexts();
    EXPECT_TRUE(ui.GetTimedTexts().empty());
}

TEST_F(TimedTextTest, ChoreModePlaysAGeneratedChoreAndGoesOnWhenItIsDone) {
    Line(31, "A line the chore mode does not show.");
    TimedText::SetSettings(TimedText::GetSettings() | TimedText::kSetting_CreateChores);
    TimedText* text = DialogUI::Get().CreateTimedText(5, mpExchange);
    ASSERT_TRUE(text->IsChoreMode());
    EXPECT_EQ(text->GetNumLangRes(), 0);
    PlaybackController* controller = text->GetChoreController();
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Reserved400000, 0u);
    auto* chore = static_cast<Chore*>(
        controller->FindObjData(GetMetaClassDescription<Chore>(), Symbol(TimedText::kGeneratedChoreName)));
    ASSERT_NE(chore, nullptr);
    EXPECT_NE(chore->GetOwnCacheRecord(), nullptr);
    EXPECT_EQ(controller->mPriority, TimedText::kChorePriority);
    // Nothing moves before the chore is done.
    text->Update();
    EXPECT_TRUE(Finished().empty());
    Run(0.2f);
    text->Update();
    text->Update();
    // The dialog is told once, and the text is finished.
    EXPECT_EQ(Finished(), std::vector<int32_t>{5});
    EXPECT_TRUE(text->IsFinished());
    Ptr<PlaybackController> kept(controller);
    DialogUI::Get().Update();
    EXPECT_EQ(DialogUI::Get().FindTimedText(5), nullptr);
    // The chore outlives the timed text with its controller, no longer naming the record.
    EXPECT_EQ(chore->GetOwnCacheRecord(), nullptr);

    // Without an exchange there is nothing to play: the first update goes on.
    Finished().clear();
    TimedText* empty = DialogUI::Get().CreateTimedText(6, nullptr);
    EXPECT_EQ(empty->GetChoreController(), nullptr);
    empty->Update();
    EXPECT_EQ(Finished(), std::vector<int32_t>{6});
}

TEST_F(TimedTextTest, ALineModeTextTakesTheChoreModeUpdateOnceTheSwitchIsOn) {
    Line(32, "First line.");
    Line(33, "Second line.");
    TimedText* text = DialogUI::Get().CreateTimedText(7, mpExchange);
    ASSERT_FALSE(text->IsChoreMode());
    text->Update();
    ASSERT_NE(text->GetSubtitle(), nullptr);
    TimedText::SetSettings(TimedText::GetSettings() | TimedText::kSetting_CreateChores);
    Run(5.0f);
    text->Update();
    EXPECT_EQ(Finished(), std::vector<int32_t>{7});
    EXPECT_TRUE(text->IsFinished());
}

} // namespace
