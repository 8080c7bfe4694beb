// Subtitles over in-memory "langres" lines and hand-set controllers: ids skip live ones and
// wrap, visibility follows the controller's effective contribution with Create and Destroy
// sent only for lines with text that their flags do not hide, overlapping sequences begin and
// end once, AdvanceActive picks the line with the least time left, and the controller's done
// callbacks and EndAll end the display.
#include "SubtitleTestSupport.h"

#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Scene/Agent.h"

#include <climits>

namespace subtitle_test {

using SubtitleTest = SubtitleFixture;

// The counter is only where the search for an id starts: creating a subtitle steps past ids in use
// and leaves the counter one after the id it gave, or at 1 after the largest.
TEST_F(SubtitleTest, IdsSkipLiveSubtitlesAndWrapToOne) {
    AddLine(1, "", "x");
    Subtitle* first = Show(1, nullptr);
    Subtitle* second = Show(1, nullptr);
    EXPECT_EQ(first->mID, 1);
    EXPECT_EQ(second->mID, 2);
    // The counter at 2 while 1 and 2 live: the next takes 3.
    Subtitle::SetNextID(2);
    EXPECT_EQ(Show(1, nullptr)->mID, 3);
    EXPECT_EQ(Subtitle::GetNextID(), 4);
    // After the largest id comes 1, which is in use: 4 is the first free one.
    Subtitle::SetNextID(INT32_MAX);
    EXPECT_EQ(Show(1, nullptr)->mID, INT32_MAX);
    EXPECT_EQ(Subtitle::GetNextID(), 1);
    // 1, 2 and 3 are all live here, so the search starts at 1 and passes over three ids.
    EXPECT_EQ(Show(1, nullptr)->mID, 4);
    EXPECT_EQ(Subtitle::FindByID(INT32_MAX), mSubtitles[3].get());
    EXPECT_EQ(Subtitle::GetCount(), 5);
    // The list keeps creation order and loses a destroyed subtitle.
    mSubtitles.erase(mSubtitles.begin() + 1);
    EXPECT_EQ(Subtitle::FindByID(2), nullptr);
    std::vector<int32_t> order;
    for (Subtitle* s = Subtitle::GetFirst(); s != nullptr; s = s->GetNextSubtitle()) {
        order.push_back(s->mID);
    }
    // 4 comes after INT32_MAX because it was created later; a list sorted by id would differ.
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, INT32_MAX, 4}));
}

// Each case takes one subtitle through not contributing, visible, hidden, visible again and
// finished. A line that may not be shown takes the same steps and sends nothing, yet must still
// let go of its controller at the end.
TEST_F(SubtitleTest, CreateAndDestroyFollowTheContributionTextAndFlags) {
    struct Case {
        const char* mText;
        uint32_t mLineFlags;
        uint32_t mControllerFlags;
        bool mNotified;
    };
    // Set on the controller, this flag lets a line marked eIsSilent through, but it does not
    // override eHideSubtitles: compare the third case with the fifth.
    const uint32_t kShowSilent = PlaybackController::eFlag_Reserved400000;
    const Case cases[] = {
        {"Hello", 0, 0, true},
        {"Hello", LanguageResource::eIsSilent, 0, false},
        {"Hello", LanguageResource::eIsSilent, kShowSilent, true},
        {"Hello", LanguageResource::eHideSubtitles, 0, false},
        {"Hello", LanguageResource::eHideSubtitles, kShowSilent, false},
        {"[laughs] {beat}", 0, 0, false}, // nothing left once the spans go
        {"", 0, 0, false},
    };
    // Each case gets a line id of its own, so it cannot pick up the text or flags of the case
    // before it.
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mText) + " flags " + std::to_string(c.mLineFlags) + "/" +
                     std::to_string(c.mControllerFlags));
        AddLine(id, "", c.mText, c.mLineFlags);
        PlaybackController* controller = Controller(2.0f, 0.0f, 0.0f, c.mControllerFlags);
        Subtitle* subtitle = Show(id, controller);
        // Events name the subtitle by the id it got from the counter, which is not the id of its
        // line.
        const std::string sid = std::to_string(subtitle->mID);
        subtitle->Update();
        EXPECT_EQ(TakeEvents(), "") << "not contributing yet";
        controller->mEffectiveContribution = 0.5f;
        // Two updates at the same contribution must give a single Create, because the event marks
        // the change to visible and not the state.
        subtitle->Update();
        subtitle->Update();
        EXPECT_EQ(TakeEvents(), c.mNotified ? "C" + sid : "");
        controller->mEffectiveContribution = 0.0f;
        subtitle->Update();
        EXPECT_EQ(TakeEvents(), c.mNotified ? "D" + sid : "");
        // Visible again, then the controller finishes: its done callbacks end the display.
        controller->mEffectiveContribution = 1.0f;
        subtitle->Update();
        // No Update follows, so the Destroy can come only from the done callbacks. Afterwards the
        // subtitle has dropped the controller and left no callback registered on it.
        controller->Finish();
        EXPECT_EQ(TakeEvents(), c.mNotified ? "C" + sid + " D" + sid : "");
        EXPECT_FALSE(subtitle->mpController);
        EXPECT_EQ(controller->mDoneCallbacks.GetNumCallbacks(), 0u);
        ++id;
    }
}

TEST_F(SubtitleTest, AnItemThatIsNotSpokenHidesItsLine) {
    AddLine(5, "", "Hello");
    // The controller's length picks the dialog item: 2.0 gives instance 7 and 1.0 gives -1, so one
    // hook serves both subtitles.
    SubtitleHooks::Get().mpDialogInstanceID = [](PlaybackController* c) {
        return c->mLength > 1.5f ? 7 : -1;
    };
    // The hook returns false for both ids, and exists makes the difference. Instance 7 exists and
    // is not spoken, which hides its line; -1 does not exist, so the plain line stays visible.
    SubtitleHooks::Get().mpIsItemSpoken = [](int32_t id, bool& exists) {
        exists = id == 7;
        return false;
    };
    Subtitle* dialogLine = Show(5, Controller(2.0f, 0.0f, 1.0f));
    Subtitle* plainLine = Show(5, Controller(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(dialogLine->mDialogInstanceID, 7);
    EXPECT_EQ(plainLine->mDialogInstanceID, -1);
    EXPECT_TRUE(dialogLine->IsHidden());
    EXPECT_FALSE(plainLine->IsHidden());
    EXPECT_EQ(Subtitle::FindByDialogInstanceID(7), dialogLine);
    dialogLine->Update();
    plainLine->Update();
    EXPECT_EQ(TakeEvents(), "C" + std::to_string(plainLine->mID));
}

// Begin is sent when the first sequence opens and End when the last open one closes, so two
// sequences that overlap share one pair. The name passed to Show ties the subtitles of a sequence
// together.
TEST_F(SubtitleTest, OverlappingSequencesBeginAndEndOnce) {
    AddLine(1, "", "one");
    AddLine(2, "", "two");
    AddLine(3, "", "three");
    PlaybackController* a1 = Controller(1.0f, 0.0f, 0.0f);
    PlaybackController* a2 = Controller(1.0f, 0.0f, 0.0f);
    PlaybackController* b1 = Controller(1.0f, 0.0f, 0.0f);
    Subtitle* first = Show(1, a1, Subtitle::eFlag_FirstInSequence, "a.chore");
    Subtitle* last = Show(2, a2, Subtitle::eFlag_LastInSequence, "a.chore");
    Subtitle* other =
        Show(3, b1, Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence, "b.chore");
    // TakeEvents empties the record, so each step returns only what its own update sent.
    const auto step = [&](PlaybackController* controller, float contribution, Subtitle* subtitle) {
        controller->mEffectiveContribution = contribution;
        subtitle->Update();
        return TakeEvents();
    };
    // Begin comes before the Create of the line that opens the sequence; on closing, End comes
    // after the Destroy.
    EXPECT_EQ(step(a1, 1.0f, first), "B1 C1");
    EXPECT_EQ(step(b1, 1.0f, other), "C3") << "b opens while a is open";
    // Hiding the first line does not close "a.chore": only a subtitle with eFlag_LastInSequence
    // does that, two steps later.
    EXPECT_EQ(step(a1, 0.0f, first), "D1");
    EXPECT_EQ(step(a2, 1.0f, last), "C2");
    EXPECT_EQ(step(a2, 0.0f, last), "D2") << "a closes while b is open";
    EXPECT_EQ(step(b1, 0.0f, other), "D3 E3");
    EXPECT_TRUE(Subtitle::GetOpenSequences().empty());

    // Opening again begins again; clearing the set sends nothing, and the close that follows
    // finds nothing to close.
    EXPECT_EQ(step(b1, 1.0f, other), "B3 C3");
    Subtitle::ClearOpenSequences();
    // The line was visible, so its Destroy is still sent; End is missing because its sequence was
    // no longer in the set.
    EXPECT_EQ(step(b1, 0.0f, other), "D3");
}

TEST_F(SubtitleTest, AdvanceActiveEndsTheLineWithTheLeastTimeLeft) {
    AddLine(1, "", "x");
    EXPECT_EQ(Subtitle::AdvanceActive(), -1.0f) << "no subtitle";
    PlaybackController* slow = Controller(3.0f, 1.0f, 1.0f);
    PlaybackController* quick = Controller(1.0f, 0.5f, 1.0f);
    PlaybackController* silent = Controller(1.0f, 0.9f, 0.0f);
    Subtitle* s1 = Show(1, slow);
    Subtitle* s2 = Show(1, quick);
    Subtitle* s3 = Show(1, silent);
    // The call returns the time left of the line it picked and only marks that line; the
    // controller is not moved yet.
    EXPECT_EQ(Subtitle::AdvanceActive(), 0.5f);
    EXPECT_FALSE(s1->mbEndRequested);
    EXPECT_TRUE(s2->mbEndRequested);
    EXPECT_FALSE(s3->mbEndRequested) << "not contributing";
    // The update carries out the request: it clears the mark and moves the controller's time to
    // its full length of 1.0.
    s2->Update();
    EXPECT_FALSE(s2->mbEndRequested);
    EXPECT_EQ(quick->mTime, 1.0f);
    EXPECT_NE(quick->mFlags & PlaybackController::eFlag_TimeSetExplicitly, 0u);

    // Equal times left: the older subtitle. None contributing: -1.
    slow->mTime = 2.5f;
    quick->mTime = 0.5f;
    // slow has 3.0 - 2.5 = 0.5 left and quick 1.0 - 0.5 = 0.5, so creation order decides.
    EXPECT_EQ(Subtitle::AdvanceActive(), 0.5f);
    EXPECT_TRUE(s1->mbEndRequested);
    slow->mEffectiveContribution = 0.0f;
    quick->mEffectiveContribution = 0.0f;
    // s1 was marked just above and never updated. The marks are cleared by hand so that the check
    // below sees only what the next call does.
    s1->mbEndRequested = false;
    s2->mbEndRequested = false;
    EXPECT_EQ(Subtitle::AdvanceActive(), -1.0f);
    EXPECT_FALSE(s1->mbEndRequested || s2->mbEndRequested || s3->mbEndRequested);

    // A request without a controller waits for one.
    Subtitle* waiting = Show(1, nullptr);
    waiting->RequestEnd();
    waiting->Update();
    EXPECT_TRUE(waiting->mbEndRequested);
}

TEST_F(SubtitleTest, ASecondDisplayAndEndAllEndTheDisplayShown) {
    AddLine(1, "", "x");
    PlaybackController* first = Controller(1.0f, 0.0f, 1.0f);
    PlaybackController* second = Controller(1.0f, 0.0f, 1.0f);
    Subtitle* subtitle =
        Show(1, first, Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence, "c");
    subtitle->Update();
    EXPECT_EQ(TakeEvents(), "B1 C1");
    // The old display ends inside this call, while the new line appears only with the next update.
    // That is why D1 and E1 arrive alone.
    subtitle->ShowLanguageResource(Ptr<PlaybackController>(second), Handle<LanguageResource>("1.langres"));
    EXPECT_EQ(TakeEvents(), "D1 E1");
    EXPECT_EQ(first->mDoneCallbacks.GetNumCallbacks(), 0u);
    EXPECT_EQ(second->mDoneCallbacks.GetNumCallbacks(), 1u);
    // Begin comes again although no flags were passed the second time: the subtitle keeps its
    // place in the sequence from one display to the next.
    subtitle->Update();
    EXPECT_EQ(TakeEvents(), "B1 C1");
    // EndAll ends the display but does not destroy the subtitle, which is still read below.
    Subtitle::EndAll();
    EXPECT_EQ(TakeEvents(), "D1 E1");
    EXPECT_FALSE(subtitle->mpController);
    EXPECT_EQ(second->mDoneCallbacks.GetNumCallbacks(), 0u);
    // Finishing the controller afterwards reaches no subtitle.
    second->Finish();
    EXPECT_EQ(TakeEvents(), "");
}

// What the text render objects were told, one entry per call: agent, controller (or "-"), and
// the right-to-left setting when it was applied.
std::vector<std::string>& TextCalls() {
    // The hooks below capture nothing, so they record into this static list. It lives as long as
    // the process, which is why the test clears it first.
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(SubtitleTest, TheDisplayAgentsTextObjectFollowsTheSubtitle) {
    TextCalls().clear();
    SubtitleHooks::Get().mpSetTextController = [](Agent* agent, PlaybackController* controller, bool apply,
                                                  bool rightToLeft) {
        TextCalls().push_back(std::string(agent->mName.c_str()) +
                              (controller != nullptr ? " controller" : " -") +
                              (apply ? (rightToLeft ? " rtl" : " ltr") : ""));
    };
    // No expected list contains a "set" entry, so a call through this hook while binding would
    // fail the test: the direction has to arrive together with the controller.
    SubtitleHooks::Get().mpSetTextRightToLeft = [](Agent* agent, bool rightToLeft) {
        TextCalls().push_back(std::string(agent->mName.c_str()) + (rightToLeft ? " set rtl" : " set ltr"));
    };
    // The current language reads right to left.
    Map<Symbol, Localization::Language> list;
    Localization::Language arabic;
    arabic.mName = "arabic";
    arabic.mDisplayText = "arabic";
    arabic.mIndex = 17;
    arabic.mFlags.mFlags = Localization::Language::eRightToLeft;
    list[Symbol("arabic")] = arabic;
    mpPreferences->SetKeyValue(Localization::kLanguageListKey, list);
    // The list must be in the preferences before this call, which builds the registry from it;
    // otherwise "arabic" would lack the direction flag set above.
    Localization::Initialize();
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("arabic"));
    ASSERT_TRUE(Localization::IsCurrentLanguageRightToLeft());

    Agent* talker = Agent::Create(String("talker"), nullptr, false);
    Agent* other = Agent::Create(String("other"), nullptr, false);
    AddLine(1, "", "x");
    Subtitle* subtitle = Show(1, Controller(1.0f, 0.0f, 1.0f));
    subtitle->BindDisplayAgent(talker);
    subtitle->BindDisplayAgent(talker); // the same agent again: nothing
    EXPECT_EQ(subtitle->GetDisplayAgent(), talker);
    // Changing agents first takes the controller away from the old one, then hands it to the new
    // one with the direction.
    subtitle->BindDisplayAgent(other);
    EXPECT_EQ(TextCalls(),
              (std::vector<std::string>{"talker controller rtl", "talker -", "other controller rtl"}));
    TextCalls().clear();

    // A destroyed agent is forgotten; ending the display then unbinds nothing.
    Agent::Destroy(other);
    EXPECT_EQ(subtitle->GetDisplayAgent(), nullptr);
    subtitle->BindDisplayAgent(talker);
    TextCalls().clear();
    // Ending the display clears the controller on the bound agent and leaves its direction setting
    // alone, so the entry has neither "rtl" nor "ltr".
    subtitle->End();
    EXPECT_EQ(TextCalls(), (std::vector<std::string>{"talker -"}));
    Agent::Destroy(talker);
}

TEST_F(SubtitleTest, TheTypeIsDescribedWithItsThreeMembers) {
    MetaClassDescription* type = GetMetaClassDescription<Subtitle>();
    ASSERT_NE(type, nullptr);
    std::vector<std::string> names;
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNext) {
        names.push_back(member->mpName);
    }
    // The names are gathered by following the member links, so the order of the members is checked
    // as well as their number.
    EXPECT_EQ(names, (std::vector<std::string>{"mpController", "mhLanguageResource", "mhLanguageRes"}));
}

} // namespace subtitle_test
