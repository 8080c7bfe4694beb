// Chore and Exchange node instances: the chore started on its own controller at the node's
// priority, fade-in and looping, the crossfade point, halts, evaluation runs, and the chore an
// Exchange makes for itself when it has lines but no chore.
#include "Animation/KeyframedValue.h"
#include "Core/Memory/EngineHeap.h"
#include "DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChorePlayer.h"
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"

#include <gtest/gtest.h>

#include <string>

namespace dlg_chore_players_test {

using dlg_test::AddNode;
using dlg_test::Id;

enum : uint64_t { kStart = 0x10, kPlay = 0x11, kAfter = 0x12 };
constexpr float kFrame = 0.5f;

class DlgChorePlayersTest : public dlg_runtime_test::DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        RegisterChoreTypes();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        DlgManagerFixture::TearDown();
    }

    // A chore of length seconds; with crossfade keys, its scene agent carries them.
    Handle<Chore> MakeChore(const std::string& name, float length,
                            std::initializer_list<float> crossfade = {}, uint32_t flags = 0) {
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = length;
        chore->mFlags.mFlags = flags;
        if (crossfade.size() > 0) {
            const int32_t agent = chore->AddAgent(String("stage.scene"));
            const int32_t resource =
                chore->AddResource(Symbol("stage.scene"), nullptr, Chore::kAdd_AgentResource, HandleBase());
            chore->GetAgent(agent)->AddResource(resource);
            auto* keys = new KeyframedValue<bool>();
            keys->mName = Symbol("Chore Crossfade");
            for (float time : crossfade) {
                keys->AddKey(time, true, eTangentKnot);
            }
            EXPECT_TRUE(chore->GetResource(resource)->GetControlAnimation().AddValue(chore_test::Base(keys)));
        }
        return Handle<Chore>(CacheLoaded(name, chore));
    }
    // Start -> Chore node -> Script "after".
    DlgNodeChore* BuildChoreDialog(const Handle<Chore>& chore, int32_t priority, bool looping) {
        Dlg* dialog = NewDialog("chore.dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kPlay, true);
        auto* node = AddNode<DlgNodeChore>(*dialog, kPlay, "play", kStart, kAfter);
        node->mChore = chore;
        node->mPriority = priority;
        node->mLooping = looping;
        AddScript(*dialog, kAfter, kPlay, 0, "Note('after')");
        return node;
    }
    // Start -> Exchange (lines and a chore as given) -> Script "after".
    DlgNodeExchange* BuildExchangeDialog(const Handle<Chore>& chore, float priority, bool lines) {
        Dlg* dialog = NewDialog("talk.dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kPlay, true);
        auto* node = AddNode<DlgNodeExchange>(*dialog, kPlay, "talk", kStart, kAfter);
        node->mhChore = chore;
        node->mPriority = priority;
        if (lines) {
            DlgLine line;
            line.miUniqueID = 1;
            node->GetLines()->mLines[1] = line;
            node->mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
        }
        AddScript(*dialog, kAfter, kPlay, 0, "Note('after')");
        return node;
    }
    // One frame: controllers advance, then the dialogs step.
    void Frame() {
        PlaybackController::UpdateAll(kFrame, kFrame);
        ChoreInst::UpdateAll();
        UpdateManager();
    }
};

TEST_F(DlgChorePlayersTest, AChoreNodePlaysUntilItsCrossfadePointThenFadesOutAlone) {
    BuildChoreDialog(MakeChore("stage.chore", 4.0f, {1.0f, 2.5f}), 7, false);
    const int32_t id = Run(kStart);
    UpdateManager();
    auto* player = Current<DlgNodeInstanceChore>(id);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->mCrossfadeTime, 2.5f); // the last key
    Ptr<PlaybackController> controller = player->mpController;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mPriority, 7);
    // Scripts reach the same controller through the running dialog.
    EXPECT_EQ(script_test::Value("return ControllerGetPriority(DlgGetCurPlaybackController(" +
                                 std::to_string(id) + "))"),
              "7");
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Started, 0u);
    EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Looping, 0u);
    // Frames of 0.5 s: the node is done at the first step at which the chore reached 2.5 s (the
    // controller's first frame only starts it).
    int32_t frames = 0;
    while (Running(id) && frames < 20) {
        Frame();
        ++frames;
        if (Running(id)) {
            EXPECT_LT(controller->mTime, 2.5f);
        }
    }
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "after ");
    // The chore goes on, one priority up and fading out; nobody stopped it.
    EXPECT_EQ(controller->mPriority, 8);
    EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_FadingOut, 0u);
}

TEST_F(DlgChorePlayersTest, FadeInLoopingAndCrossfadesThatNeverTrigger) {
    struct Case {
        const char* mWhat;
        uint32_t mChoreFlags;
        bool mbLooping;
        std::initializer_list<float> mCrossfade;
        bool mbFadesIn;
        bool mbEndsByItself;
    } cases[] = {
        {"background fade", Chore::kFlag_BackgroundFade, false, {}, true, true},
        {"plain", 0, false, {}, false, true},
        {"key at 0", 0, false, {0.0f}, false, true},
        {"looping", 0, true, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        BuildChoreDialog(MakeChore(std::string(c.mWhat) + ".chore", 1.0f, c.mCrossfade, c.mChoreFlags), 5,
                         c.mbLooping);
        dlg_runtime_test::NoteLog().clear();
        const int32_t id = Run(kStart);
        UpdateManager();
        auto* player = Current<DlgNodeInstanceChore>(id);
        ASSERT_NE(player, nullptr);
        Ptr<PlaybackController> controller = player->mpController;
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlag_FadingIn) != 0, c.mbFadesIn);
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlag_Looping) != 0, c.mbLooping);
        for (int32_t frame = 0; frame < 8; ++frame) {
            Frame();
        }
        EXPECT_EQ(Running(id), !c.mbEndsByItself);
        if (Running(id)) {
            mpManager->Stop(id, true, false);
            // Stopping the dialog stops and kills the chore it plays.
            EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        }
    }
}

TEST_F(DlgChorePlayersTest, EvaluationRunsPlayNothing) {
    const uint64_t before = static_cast<uint64_t>(PlaybackController::GetCount());
    for (bool exchange : {false, true}) {
        if (exchange) {
            BuildExchangeDialog(MakeChore("talk.chore", 1.0f), 50.0f, true);
        } else {
            BuildChoreDialog(MakeChore("stage.chore", 1.0f), 5, false);
        }
        for (int32_t mode : {DlgContext::eMode_Evaluate, DlgContext::eMode_EvaluateCountingVisits}) {
            mState.ClearKeys(false);
            Run(kStart, mode);
            UpdateManager();
            // Only the visit-counting evaluation counts the node, once.
            EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kPlay)),
                      mode == DlgContext::eMode_EvaluateCountingVisits ? 1 : 0)
                << exchange << mode;
        }
    }
    EXPECT_EQ(static_cast<uint64_t>(PlaybackController::GetCount()), before);
}

TEST_F(DlgChorePlayersTest, AnExchangePlaysAtItsTruncatedPriorityAndAHaltStopsIt) {
    BuildExchangeDialog(MakeChore("talk.chore", 10.0f), 12.9f, true);
    const int32_t id = Run(kStart);
    UpdateManager();
    auto* player = Current<DlgNodeInstanceExchange>(id);
    ASSERT_NE(player, nullptr);
    Ptr<PlaybackController> controller = player->mpController;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mPriority, 12);
    const std::string current = "DlgGetCurPlaybackController(" + std::to_string(id) + ")";
    EXPECT_EQ(script_test::Value("return ControllerGetPriority(" + current + ")"), "12");
    EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Reserved400000, 0u);
    EXPECT_EQ(mpManager->miLinePlayingInstanceID, -1);
    // A halt while the chore plays stops and kills it, and the node reports Halted.
    player->mbHaltRequested = true;
    EXPECT_EQ(player->Update(), DlgNodeInstance::eNodeInstanceState_Halted);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_FALSE(player->mpController);
    // Stopped, the exchange has no controller to give.
    EXPECT_EQ(script_test::Value("return tostring(" + current + ")"), "nil");
}

TEST_F(DlgChorePlayersTest, AnExchangeWithLinesButNoChorePlaysOneOfItsOwn) {
    struct Case {
        bool mbLines;
        bool mbPlays;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        BuildExchangeDialog(Handle<Chore>(), 9900.0f, c.mbLines);
        dlg_runtime_test::NoteLog().clear();
        const int32_t id = Run(kStart);
        UpdateManager();
        auto* player = Current<DlgNodeInstanceExchange>(id);
        EXPECT_EQ(player != nullptr, c.mbPlays) << c.mbLines;
        if (player == nullptr) {
            // Nothing to play: the exchange is done in its first step.
            EXPECT_EQ(dlg_runtime_test::NoteLog(), "after ");
            continue;
        }
        Ptr<PlaybackController> controller = player->mpController;
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Reserved400000, 0u);
        EXPECT_EQ(controller->mPriority, DlgNodeInstanceChorePlayer::kGeneratedChorePriority);
        auto* chore = static_cast<Chore*>(controller->FindObjData(
            GetMetaClassDescription<Chore>(), Symbol(DlgNodeInstanceChorePlayer::kGeneratedChoreName)));
        ASSERT_NE(chore, nullptr);
        EXPECT_EQ(chore->mLength, 0.0f);
        // The empty chore ends at once; the dialog moves on.
        Frame();
        Frame();
        EXPECT_FALSE(Running(id));
        EXPECT_EQ(dlg_runtime_test::NoteLog(), "after ");
    }
}

TEST_F(DlgChorePlayersTest, AnalyticsEventsCarryTheStartedNodeAndTheExchangesChore) {
    struct Case {
        bool mbChore;
        const char* mChoreName;
    } cases[] = {{true, "talk.chore"}, {false, DlgNodeInstanceChorePlayer::kGeneratedChoreName}};
    for (const Case& c : cases) {
        BuildExchangeDialog(c.mbChore ? MakeChore("talk.chore", 10.0f) : Handle<Chore>(), 50.0f, true);
        // Whatever an earlier dialog left is replaced when this one starts.
        AnalyticsEventValue::SetDialogContextB(Symbol("left over"));
        const int32_t id = Run(kStart);
        EXPECT_EQ(AnalyticsEventValue::GetDialogContextA(), Symbol(Id(kStart).GetValue())) << c.mChoreName;
        EXPECT_EQ(AnalyticsEventValue::GetDialogContextB(), Symbol()) << c.mChoreName;
        UpdateManager();
        ASSERT_NE(Current<DlgNodeInstanceExchange>(id), nullptr);
        EXPECT_EQ(AnalyticsEventValue::GetDialogContextB(), Symbol(c.mChoreName));
        EXPECT_EQ(AnalyticsEventValue::GetDialogContextA(), Symbol(Id(kStart).GetValue()));
        mpManager->Stop(id, true, false);
    }
    // An evaluation run starts the same way (nothing plays, so the chore name stays empty).
    Run(kPlay, DlgContext::eMode_Evaluate);
    EXPECT_EQ(AnalyticsEventValue::GetDialogContextA(), Symbol(Id(kPlay).GetValue()));
    EXPECT_EQ(AnalyticsEventValue::GetDialogContextB(), Symbol());
    UpdateManager();
    EXPECT_EQ(AnalyticsEventValue::GetDialogContextB(), Symbol());
}

// An Exchange whose chore plays (a scene agent with a keyed crossfade value ahead): once the
// chore started, its frames allocate nothing, controllers, chore instances and dialog alike.
TEST_F(DlgChorePlayersTest, SteadyFramesOfAPlayingExchangeAllocateNothing) {
    BuildExchangeDialog(MakeChore("talk.chore", 100.0f, {90.0f}), 50.0f, true);
    const int32_t id = Run(kStart);
    const auto frame = [this] {
        PlaybackController::UpdateAll(0.05f, 0.05f);
        ChoreInst::UpdateAll();
        UpdateManager();
    };
    for (int32_t count = 0; count < 3; ++count) {
        frame();
    }
    auto* player = Current<DlgNodeInstanceExchange>(id);
    ASSERT_NE(player, nullptr);
    Ptr<PlaybackController> controller = player->mpController;
    ASSERT_TRUE(controller);
    const float started = controller->mTime;
    // A frame that allocates does so in every window; another thread's allocation spoils one.
    int64_t allocations = -1;
    for (int32_t window = 0; window < 3 && allocations != 0; ++window) {
        EngineHeap::BeginPeakMeasure();
        for (int32_t count = 0; count < 10; ++count) {
            frame();
        }
        allocations = EngineHeap::GetMeasuredAllocations();
        EngineHeap::EndPeakMeasure();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(Current<DlgNodeInstanceExchange>(id), player);
    EXPECT_GT(controller->mTime, started) << "the chore played through the counted frames";
}

} // namespace dlg_chore_players_test
