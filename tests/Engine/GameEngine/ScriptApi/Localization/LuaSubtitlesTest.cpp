// The subtitle script functions over in-memory "langres" lines: the text with and without the
// director's comments, the comments joined, the prefix, the controller's values, the empty
// answers for ids no subtitle has, ids read from any number, callbacks replaced on a second
// registration, end requests, and the script state's release ending the subtitles shown.
#include "Engine/GameEngine/Localization/SubtitleTestSupport.h"
#include "GameEngine/Application/EngineNames.h"

namespace subtitle_test {

using LuaSubtitlesTest = SubtitleFixture;

TEST_F(LuaSubtitlesTest, TextCommentsAndPrefixOfTheLine) {
    struct Case {
        const char* mText;
        const char* mStripped;
        const char* mComments;
    };
    // Stripping removes both kinds of markup and the blanks left around it, while only square
    // brackets count as comments: "[a] x [b]" gives "x" and "a, b", and "{act wave}" gives two
    // empty strings.
    const Case cases[] = {
        {"[laughs] Hello {beat}", "Hello", "laughs"},
        {"[a] x [b]", "x", "a, b"},
        {"plain", "plain", ""},
        {"{act wave}", "", ""},
    };
    // Every case gets its own line id, 20 to 23, so no line's text is overwritten by the next.
    int32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        AddLine(id, "NARRATOR", c.mText);
        // The script functions address the subtitle's own id, which is assigned when it is shown
        // and differs from the line id.
        const std::string sid = std::to_string(Show(id, Controller(1.0f, 0.0f, 1.0f))->mID);
        EXPECT_EQ(script_test::Value("return SubtitleGetText(" + sid + ")"), c.mStripped);
        EXPECT_EQ(script_test::Value("return SubtitleGetTextComments(" + sid + ")"), c.mComments);
        EXPECT_EQ(script_test::Value("return SubtitleGetPrefix(" + sid + ")"), "NARRATOR");
        // The preference false keeps the text as it stands; a value of another type strips.
        mpPreferences->SetKeyValue<bool>(Symbol(EngineNames::kStripDirectorsComments), false);
        EXPECT_EQ(script_test::Value("return SubtitleGetText(" + sid + ")"), c.mText);
        // The string also stays behind for the next round, where it strips just as a missing
        // preference does; the first check of each round therefore still sees stripped text.
        mpPreferences->SetKeyValue<String>(Symbol(EngineNames::kStripDirectorsComments), String("no"));
        EXPECT_EQ(script_test::Value("return SubtitleGetText(" + sid + ")"), c.mStripped);
        ++id;
    }
}

TEST_F(LuaSubtitlesTest, ValuesOfTheSubtitleAndEmptyAnswersWithoutOne) {
    AddLine(1, "JOE", "Hi");
    PlaybackController* controller = Controller(2.5f, 0.0f, 1.0f);
    // 0.75 differs from the 1.0 handed to Controller, so the check below tells which of the
    // controller's values the getter reads.
    controller->mContribution = 0.75f;
    Subtitle* subtitle = Show(1, controller);
    // The script calls below spell the id as a literal 1, so the test stops here if another id was
    // assigned.
    ASSERT_EQ(subtitle->mID, 1);
    EXPECT_EQ(script_test::Value("return SubtitleGetLength(1)"), "2.5");
    EXPECT_EQ(script_test::Value("return SubtitleGetContribution(1.9)"), "0.75") << "1.9 addresses 1";
    EXPECT_EQ(script_test::Value("return type(SubtitleGetController(1))"), "table");
    EXPECT_EQ(script_test::Value("return SubtitleGetDlgInstanceID(1) == nil"), "true");
    EXPECT_EQ(script_test::Value("return SubtitleGetLangResID(1)"), "") << "a langres line has no lang id";
    EXPECT_EQ(script_test::Value("return SubtitleGetAgentName(1)"), "") << "no actor mapping";

    // Ids no subtitle has, and arguments of the wrong kind, read as missing.
    for (const char* arg : {"2", "'x'", "{}", "", "nil", "-1"}) {
        SCOPED_TRACE(arg);
        const std::string a(arg);
        EXPECT_EQ(script_test::Value("return SubtitleGetText(" + a + ")"), "");
        EXPECT_EQ(script_test::Value("return SubtitleGetTextComments(" + a + ")"), "");
        EXPECT_EQ(script_test::Value("return SubtitleGetPrefix(" + a + ")"), "");
        EXPECT_EQ(script_test::Value("return SubtitleGetLength(" + a + ")"), "0");
        EXPECT_EQ(script_test::Value("return SubtitleGetContribution(" + a + ")"), "0");
        EXPECT_EQ(script_test::Value("return SubtitleGetController(" + a + ") == nil"), "true");
        EXPECT_EQ(script_test::Value("return SubtitleGetDlgInstanceID(" + a + ") == nil"), "true");
        // A missing first argument cannot be written in front of a comma: "(, 'nobody')" would be
        // a syntax error and not test the function. An explicit nil stands in for it.
        const std::string id = a.empty() ? "nil" : a;
        EXPECT_TRUE(script_test::RunText("SubtitleAdvanceToEnd(" + a + ") SubtitleBindDisplayAgent(" + id +
                                         ", 'nobody') SubtitleUnbindDisplayAgent(" + id + ", {})")
                        .empty());
    }

    // A dialog instance id is given as a number.
    SubtitleHooks::Get().mpDialogInstanceID = [](PlaybackController*) { return 12; };
    // The same subtitle is shown again after the hook is set, so it picks up an instance id; the
    // check further up found nil before there was a hook.
    subtitle->ShowLanguageResource(Ptr<PlaybackController>(controller),
                                   Handle<LanguageResource>("1.langres"));
    EXPECT_EQ(script_test::Value("return SubtitleGetDlgInstanceID(1)"), "12");
}

// A "lang" line of a dialog database, with its one text already resolved (flag 0x40).
LanguageRes& AddDialogLine(LanguageDB& database, uint32_t id, const char* name, const char* text,
                           uint32_t flags) {
    // The map key and mID must hold the same id: the map is keyed by it, and the record reports it
    // to scripts, such as "77" for hello.lang.
    LanguageRes& record = database.EditResources()[static_cast<ULong32>(id)];
    record.mID = id;
    record.mResName = Symbol(name);
    // With 0x40 set the text is taken from mResolvedLocalData, so filling that one entry is enough
    // and no per-language data is needed. The caller's flags, such as eIsSilent, are added on top.
    record.mFlags.mFlags = 0x40 | flags;
    record.mResolvedLocalData.mPrefix = "BOB";
    record.mResolvedLocalData.mText = text;
    return record;
}

TEST_F(LuaSubtitlesTest, LinesOfADialogDatabase) {
    auto database = std::make_unique<LanguageDB>();
    AddDialogLine(*database, 77, "hello.lang", "[nods] Hi {act wave} there", 0);
    AddDialogLine(*database, 78, "quiet.lang", "Psst", LanguageRes::eIsSilent);
    AddDialogLine(*database, 79, "markup.lang", "[nods] {act wave}", 0);
    // The cases with a null database find their record through the live list, so the database has
    // to be on it before the first line is shown.
    database->AddToLiveList();

    // One line of the dialog database and how it is shown. mCreate tells whether the first Update
    // reports the subtitle to the create callback; the text getters answer in either case.
    struct Case {
        const char* mName;
        LanguageDB* mpDatabase; // null: found through the live databases
        uint32_t mControllerFlags;
        const char* mText;
        const char* mComments;
        const char* mID;
        bool mCreate;
    };
    // Two things hold back the create callback: a silent line, unless the controller carries
    // eFlag_Reserved400000, and a text that is empty once stripped. So quiet.lang appears twice
    // with opposite results, and markup.lang keeps its comment "nods" although it is not
    // announced.
    const Case cases[] = {
        {"hello.lang", database.get(), 0, "Hi there", "nods", "77", true},
        {"hello.lang", nullptr, 0, "Hi there", "nods", "77", true},
        {"quiet.lang", database.get(), 0, "Psst", "", "78", false},
        {"quiet.lang", nullptr, PlaybackController::eFlag_Reserved400000, "Psst", "", "78", true},
        {"markup.lang", database.get(), 0, "", "nods", "79", false},
        {"missing.lang", nullptr, 0, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle* subtitle = mSubtitles.back().get();
        subtitle->ShowLanguageRes(Ptr<PlaybackController>(Controller(1.0f, 0.0f, 1.0f, c.mControllerFlags)),
                                  Handle<LanguageRes>(c.mName), c.mpDatabase);
        const std::string sid = std::to_string(subtitle->mID);
        EXPECT_EQ(script_test::Value("return SubtitleGetText(" + sid + ")"), c.mText);
        EXPECT_EQ(script_test::Value("return SubtitleGetTextComments(" + sid + ")"), c.mComments);
        EXPECT_EQ(script_test::Value("return SubtitleGetLangResID(" + sid + ")"), c.mID);
        // An empty expected id marks the line that is not found, and without a record there is no
        // prefix either.
        EXPECT_EQ(script_test::Value("return SubtitleGetPrefix(" + sid + ")"), c.mID[0] != 0 ? "BOB" : "");
        // The create callback is raised by Update and not by showing the line, so the events are
        // read after it.
        subtitle->Update();
        EXPECT_EQ(TakeEvents(), c.mCreate ? "C" + sid : "");
    }
    // The fixture's subtitles would outlive the local database they were shown from, so they are
    // destroyed first. Events left over from that are then discarded.
    mSubtitles.clear();
    TakeEvents();
}

TEST_F(LuaSubtitlesTest, ASecondRegistrationReplacesTheFirst) {
    AddLine(1, "", "Hi");
    // The new callback logs 'O' instead of 'C', so "O1" alone shows both that it ran and that the
    // fixture's callback did not.
    script_test::RunText("function Other(id) events[#events + 1] = 'O' .. id end "
                         "SubtitleSetCreateCallback('Other')");
    EXPECT_EQ(Subtitle::GetCreateCallbacks().GetNumCallbacks(), 1u);
    Show(1, Controller(1.0f, 0.0f, 1.0f))->Update();
    EXPECT_EQ(TakeEvents(), "O1");
    // An empty or missing name leaves the ring empty.
    script_test::RunText("SubtitleSetCreateCallback({})");
    EXPECT_EQ(Subtitle::GetCreateCallbacks().GetNumCallbacks(), 0u);
}

// The sequence callbacks registered from a script hear the subtitle that opens or closes its
// sequence; the destroy callback hears the subtitle's own id (40 and 41 here), not the line's (5).
TEST_F(LuaSubtitlesTest, SequenceCallbacksAndTheDestroyCallbackHearTheSubtitlesID) {
    AddLine(5, "", "Hi");
    ASSERT_TRUE(script_test::RunText("function Opened(id) events[#events + 1] = 'open' .. id end "
                                     "function Closed(id) events[#events + 1] = 'close' .. id end "
                                     "SubtitleSetBeginSequenceCallback('Opened') "
                                     "SubtitleSetEndSequenceCallback('Closed')")
                    .empty());
    EXPECT_EQ(Subtitle::GetBeginSequenceCallbacks().GetNumCallbacks(), 1u) << "replaced, not added";
    EXPECT_EQ(Subtitle::GetEndSequenceCallbacks().GetNumCallbacks(), 1u);
    // Starting at 40 keeps the subtitle ids clear of line id 5, so an event that carried the wrong
    // one of the two would show.
    Subtitle::SetNextID(40);
    PlaybackController* first = Controller(1.0f, 0.0f, 1.0f);
    // With an effective contribution of 0 the closing subtitle exists but is not on show yet;
    // raising the value later is what brings it up.
    PlaybackController* second = Controller(1.0f, 0.0f, 0.0f);
    // Both subtitles pass the same sequence name, which joins them into one sequence: this one
    // opens it, the next closes it.
    Subtitle* opening = Show(5, first, Subtitle::eFlag_FirstInSequence, "seq.chore");
    Subtitle* closing = Show(5, second, Subtitle::eFlag_LastInSequence, "seq.chore");
    ASSERT_EQ(opening->mID, 40);
    ASSERT_EQ(closing->mID, 41);
    opening->Update();
    // The sequence opens before its first subtitle is created.
    EXPECT_EQ(TakeEvents(), "open40 C40");
    // Dropping to 0 after having been on show ends the subtitle. No close event follows, because
    // this one does not carry eFlag_LastInSequence.
    first->mEffectiveContribution = 0.0f;
    opening->Update();
    EXPECT_EQ(TakeEvents(), "D40");
    second->mEffectiveContribution = 1.0f;
    closing->Update();
    // No open event here: the second subtitle lacks eFlag_FirstInSequence, and its sequence is
    // already open.
    EXPECT_EQ(TakeEvents(), "C41");
    second->mEffectiveContribution = 0.0f;
    closing->Update();
    // Closing mirrors opening: the subtitle's destroy event comes first, then the end of its
    // sequence.
    EXPECT_EQ(TakeEvents(), "D41 close41");
    // An empty name empties the ring: the next sequence opens and closes unheard.
    script_test::RunText("SubtitleSetBeginSequenceCallback('') SubtitleSetEndSequenceCallback('')");
    EXPECT_EQ(Subtitle::GetBeginSequenceCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(Subtitle::GetEndSequenceCallbacks().GetNumCallbacks(), 0u);
    // One subtitle carrying both flags forms a whole sequence by itself. It is the third since the
    // counter was set to 40, hence 42, and its create event is the only one heard.
    Subtitle* both = Show(5, Controller(1.0f, 0.0f, 1.0f),
                          Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence, "again");
    both->Update();
    EXPECT_EQ(TakeEvents(), "C42");
}

// LangAdvanceCurrentLine: the key names a dialog instance, and only a line of it on show
// is advanced (the first in the list when two are); without a key (or -1) the showing line with
// the least time left.
TEST_F(LuaSubtitlesTest, AdvancingTheCurrentLine) {
    AddLine(1, "", "Hi");
    // The four subtitles get 60 to 63 in the order they are shown, well away from the instance ids
    // 7 and 8.
    Subtitle::SetNextID(60);
    PlaybackController* hidden = Controller(1.0f, 0.0f, 0.0f);
    PlaybackController* slow = Controller(4.0f, 0.0f, 1.0f);
    // Half a second is left (1.0 - 0.5), against 4 for slow and 3 for other, so this is the line a
    // call without a key has to choose.
    PlaybackController* quick = Controller(1.0f, 0.5f, 1.0f);
    PlaybackController* other = Controller(3.0f, 0.0f, 1.0f);
    // The order of these calls matters, since a key takes the first match in the list. The hidden
    // line comes first to prove that it is passed over, and the long line precedes the short one,
    // so that picking by time left would give a different answer.
    Subtitle* notShown = Show(1, hidden);
    Subtitle* longLine = Show(1, slow);
    Subtitle* shortLine = Show(1, quick);
    Subtitle* otherLine = Show(1, other);
    ASSERT_EQ(notShown->mID, 60);
    notShown->mDialogInstanceID = 7;
    longLine->mDialogInstanceID = 7;
    shortLine->mDialogInstanceID = 7;
    otherLine->mDialogInstanceID = 8;

    // Subtitle ids are not dialog instance ids; 99 is neither.
    script_test::RunText("LangAdvanceCurrentLine(61) LangAdvanceCurrentLine(99)");
    for (Subtitle* subtitle : {notShown, longLine, shortLine, otherLine}) {
        EXPECT_FALSE(subtitle->mbEndRequested) << subtitle->mID;
    }
    script_test::RunText("LangAdvanceCurrentLine(7)");
    EXPECT_FALSE(notShown->mbEndRequested) << "a line not on show is not advanced";
    EXPECT_TRUE(longLine->mbEndRequested) << "the first line of the instance on show";
    EXPECT_FALSE(shortLine->mbEndRequested);
    EXPECT_FALSE(otherLine->mbEndRequested);
    script_test::RunText("LangAdvanceCurrentLine(8)");
    EXPECT_TRUE(otherLine->mbEndRequested);
    // The requests are reset so that the flags checked below can come only from the next call.
    longLine->mbEndRequested = false;
    otherLine->mbEndRequested = false;
    script_test::RunText("LangAdvanceCurrentLine(-1)");
    EXPECT_TRUE(shortLine->mbEndRequested);
    EXPECT_FALSE(longLine->mbEndRequested);
    EXPECT_FALSE(notShown->mbEndRequested);
    EXPECT_FALSE(otherLine->mbEndRequested);
}

TEST_F(LuaSubtitlesTest, EndRequestsFromScripts) {
    AddLine(1, "", "Hi");
    EXPECT_TRUE(script_test::RunText("AdvanceActiveSubtitles()").empty()) << "nothing showing";
    // 0.75 seconds are left here against 4 for the slow one, so AdvanceActiveSubtitles must pick
    // this line although it is shown second.
    PlaybackController* quick = Controller(1.0f, 0.25f, 1.0f);
    PlaybackController* slow = Controller(4.0f, 0.0f, 1.0f);
    Subtitle* s1 = Show(1, slow);
    Subtitle* s2 = Show(1, quick);
    script_test::RunText("AdvanceActiveSubtitles()");
    EXPECT_FALSE(s1->mbEndRequested);
    EXPECT_TRUE(s2->mbEndRequested);
    // The slow line was shown first and so has id 1. Addressed by id, it ends however much time it
    // has left.
    script_test::RunText("SubtitleAdvanceToEnd(1)");
    EXPECT_TRUE(s1->mbEndRequested);
    s1->Update();
    // The request by itself sets a flag; Update then moves the controller to its end, so its time
    // equals its length of 4.
    EXPECT_EQ(slow->mTime, 4.0f);

    // An ended subtitle's id does nothing.
    mSubtitles.erase(mSubtitles.begin());
    script_test::RunText("SubtitleAdvanceToEnd(1)");
    EXPECT_EQ(Subtitle::FindByID(1), nullptr);
}

TEST_F(LuaSubtitlesTest, ReleasingTheScriptStateEndsSubtitlesAndEmptiesTheRings) {
    AddLine(1, "", "Hi");
    // Both sequence flags are set and the subtitle is still on show at the shutdown, so there is
    // an open sequence for the release to clear.
    Subtitle* subtitle = Show(1, Controller(1.0f, 0.0f, 1.0f),
                              Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence, "s");
    subtitle->Update();
    EXPECT_EQ(TakeEvents(), "B1 C1");
    script_test::RunText("function OnDestroy(id) destroyed = id end");
    ScriptManager::Shutdown();
    // The Subtitle object itself is still owned by the fixture and can be read after the shutdown;
    // what it has lost is its controller.
    EXPECT_FALSE(subtitle->mpController);
    EXPECT_TRUE(Subtitle::GetOpenSequences().empty());
    // The rings are static and outlive the script state, so a callback left in one would refer to
    // a function of a state that is gone.
    for (Callbacks* ring : {&Subtitle::GetCreateCallbacks(), &Subtitle::GetDestroyCallbacks(),
                            &Subtitle::GetBeginSequenceCallbacks(), &Subtitle::GetEndSequenceCallbacks()}) {
        EXPECT_EQ(ring->GetNumCallbacks(), 0u);
    }
}

} // namespace subtitle_test
