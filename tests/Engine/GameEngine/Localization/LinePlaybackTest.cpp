// Language lines played by chores in an open scene: a "lang" record reached through a chore line
// gets a voice controller under the line's controller (voice sync on), a subtitle owned by that
// controller that tells the scripts Create and Destroy with its id, one sequence for two
// overlapping chores, the second lip-sync driver started with the line's animation, and the
// subtitle gone with its controller; a "langres" line plays everything on the line's controller.
#include "Containers/Templates/Set.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using chore_test::Type;

bool gVoiceSync = false;
bool VoiceSync() {
    return gVoiceSync;
}
bool LipSyncOn() {
    return true;
}
float NoTail() {
    return 0.0f;
}
int gTagged = 0;
void CountTag(PlaybackController*, bool) {
    ++gTagged;
}

class LinePlaybackTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        LocalizationHooks::Reset();
        LocalizationHooks::Get().mpLipSyncEnabled = &LipSyncOn;
        LocalizationHooks::Get().mpLipSyncVoiceSyncEnabled = &VoiceSync;
        LocalizationHooks::Get().mpLipSyncVoiceTail = &NoTail;
        LocalizationHooks::Get().mpTagDialogInstance = &CountTag;
        gVoiceSync = true;
        gTagged = 0;
        SubtitleHooks::Reset();
        Subtitle::SetNextID(1);
        LanguageDB::ResetNameLookupSet();
        LanguageDB::SetCurrentProjectID(0);

        Scene* scene = MakeScene("talk.scene");
        scene->AddAgent(String("talk.scene"), Handle<PropertySet>());
        AddEntry(scene, "Bob");
        Scene::RequestAdd(AddressOf("talk.scene"), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        mpBob = ::Agent::Find(Symbol("Bob"), nullptr, true);
        ASSERT_NE(mpBob, nullptr);
        script_test::RunText(
            "events = {} "
            "function OnCreate(id) events[#events + 1] = 'C' .. id end "
            "function OnDestroy(id) events[#events + 1] = 'D' .. id end "
            "function OnBegin(id) events[#events + 1] = 'B' .. id end "
            "function OnEnd(id) events[#events + 1] = 'E' .. id end "
            "SubtitleSetCreateCallback('OnCreate') SubtitleSetDestroyCallback('OnDestroy') "
            "SubtitleSetBeginSequenceCallback('OnBegin') SubtitleSetEndSequenceCallback('OnEnd')");

        mpDatabase = std::make_unique<LanguageDB>();
        LanguageRes& record = mpDatabase->EditResources()[static_cast<ULong32>(kLineID)];
        record.mID = kLineID;
        record.mResName = Symbol("hello.lang");
        LanguageResLocal local;
        local.mPrefix = String("Bob");
        local.mText = String("Hello there");
        record.mResolvedLocalData = local;
        record.mFlags.mFlags = LanguageRes::eSingleLocal;
        mpDatabase->AddToLiveList();
        auto* mouth = new Animation();
        mouth->mLength = 1.0f;
        CacheLoaded(std::to_string(kLineID) + ".anm", mouth);
    }
    void TearDown() override {
        PlaybackController::KillAll();
        ScriptManager::Shutdown();
        Subtitle::ClearOpenSequences();
        mpDatabase.reset();
        LanguageDB::ResetNameLookupSet();
        ChoreFixture::TearDown();
        mpLines.reset();
        SubtitleHooks::Reset();
        LocalizationHooks::Reset();
    }

    // A chore named name whose role "Bob" plays the line object (a handle of type) from 0 to
    // length seconds, with the chore line flags given.
    Chore* MakeLineChore(const std::string& name, const char* line, MetaClassDescription* type,
                         uint32_t lineFlags, float length = 2.0f) {
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = length;
        const int32_t role = chore->AddAgent(String("Bob"));
        const int32_t index = chore->AddResource(Symbol(line), type, 0, HandleBase());
        ChoreResource* resource = chore->GetResource(index);
        resource->mFlags.mFlags |= lineFlags;
        resource->mResLength = length;
        ChoreResource::Block block;
        block.mStartTime = 0.0f;
        block.mEndTime = length;
        resource->mBlocks.Push(block);
        chore->GetAgent(role)->AddResource(index);
        CacheLoaded(name, chore);
        return chore;
    }

    // The controller of the chore line named line in the instance's first role.
    static PlaybackController* LineController(ChoreInst* inst, const char* line) {
        for (const Ptr<PlaybackController>& candidate : inst->GetAgentInsts()[0]->GetResourceControllers()) {
            if (candidate->mName == Symbol(line) && candidate->mpParent == inst->GetController()) {
                return candidate.Get();
            }
        }
        return nullptr;
    }

    // The subtitle controller owns as object data, or null.
    static Subtitle* OwnedSubtitle(PlaybackController* controller) {
        for (const ObjOwner::ObjData* entry = controller->GetFirstObjData(); entry != nullptr;
             entry = entry->mpNext) {
            if (entry->mpType == Type<Subtitle>()) {
                char name[40];
                std::snprintf(name, sizeof(name), "anon%p", entry->mpObject);
                EXPECT_EQ(entry->mName, Symbol(name));
                return static_cast<Subtitle*>(entry->mpObject);
            }
        }
        return nullptr;
    }

    static std::string TakeEvents() {
        return script_test::Value("local t = table.concat(events, ' ') events = {} return t");
    }

    static constexpr uint32_t kLineID = 4242;
    ::Agent* mpBob = nullptr;
    std::unique_ptr<LanguageDB> mpDatabase;
    std::unique_ptr<LanguageDatabase> mpLines;
};

TEST_F(LinePlaybackTest, ALangLinePlaysUnderAVoiceControllerThatOwnsItsSubtitle) {
    LipSync2* driver = mpBob->mpNode->GetObjData<LipSync2>(Symbol(), true);
    ASSERT_NE(driver, nullptr);
    Chore* chore = MakeLineChore("greet.chore", "hello.lang", Type<LanguageRes>(), 0x100 | 0x200);
    ASSERT_EQ(chore->GetResource(0)->mhObject.GetObject(),
              &mpDatabase->EditResources()[static_cast<ULong32>(kLineID)]);

    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    ASSERT_NE(inst, nullptr);
    PlaybackController* line = LineController(inst, "hello.lang");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mPriority, 10000);
    EXPECT_NE(line->mFlags & PlaybackController::eFlag_Voice, 0u);
    EXPECT_EQ(gTagged, 1);

    // The voice controller: a child of the line's controller, named after the line.
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(line, children);
    ASSERT_EQ(children.size(), 2u) << "voice and lip sync";
    PlaybackController* voice = nullptr;
    for (const Ptr<PlaybackController>& candidate : children) {
        if (OwnedSubtitle(candidate.Get()) != nullptr) {
            voice = candidate.Get();
        }
    }
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->mName, Symbol("hello.lang"));
    EXPECT_EQ(voice->mPriority, 10000);
    EXPECT_FLOAT_EQ(voice->mLength, line->mLength);
    EXPECT_EQ(OwnedSubtitle(line), nullptr);
    Subtitle* subtitle = OwnedSubtitle(voice);
    EXPECT_EQ(subtitle->mSequenceName, String("greet.chore"));
    EXPECT_EQ(subtitle->mFlags, Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence);
    EXPECT_EQ(subtitle->mpController.Get(), voice);
    String text;
    EXPECT_TRUE(subtitle->GetLineText(text));
    EXPECT_EQ(text, String("Hello there"));

    // The driver keeps one record, on the lip-sync controller (a second child of the line's).
    ASSERT_EQ(driver->GetRecords().size(), 1u);
    PlaybackController* lipSync = driver->GetRecords().begin()->first;
    EXPECT_NE(lipSync, voice);
    EXPECT_EQ(lipSync->mpParent.Get(), line);

    // Create and Destroy carry the subtitle's id; the subtitle goes with its controller.
    const int32_t id = subtitle->mID;
    voice->mEffectiveContribution = 1.0f;
    subtitle->Update();
    voice->mEffectiveContribution = 0.0f;
    subtitle->Update();
    EXPECT_EQ(TakeEvents(), "B" + std::to_string(id) + " C" + std::to_string(id) + " D" + std::to_string(id) +
                                " E" + std::to_string(id));
    const int32_t before = Subtitle::GetCount();
    voice->DeleteAllObjData();
    EXPECT_EQ(Subtitle::GetCount(), before - 1);
    EXPECT_EQ(Subtitle::FindByID(id), nullptr);

    // The chore's end finishes the voice and lip-sync controllers; the driver's record goes.
    controller->Kill();
    EXPECT_NE(voice->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_TRUE(driver->GetRecords().empty());
}

TEST_F(LinePlaybackTest, TwoOverlappingChoresOpenOneSequence) {
    gVoiceSync = false;
    // The first chore's line opens the sequence, the second closes it.
    Chore* first = MakeLineChore("seq_a.chore", "hello.lang", Type<LanguageRes>(), 0x100);
    Chore* second = MakeLineChore("seq_b.chore", "hello.lang", Type<LanguageRes>(), 0x200);
    first->mName = String("scene_seq");
    second->mName = String("scene_seq");
    Ptr<PlaybackController> a(new PlaybackController());
    Ptr<PlaybackController> b(new PlaybackController());
    ChoreInst* instA = ChoreInst::Create(first, nullptr, 0, nullptr, a, false, false, HandleBase(), -1);
    ChoreInst* instB = ChoreInst::Create(second, nullptr, 0, nullptr, b, false, false, HandleBase(), -1);
    // Without voice sync the line's own controller is the voice controller.
    PlaybackController* lineA = LineController(instA, "hello.lang");
    PlaybackController* lineB = LineController(instB, "hello.lang");
    Subtitle* sa = OwnedSubtitle(lineA);
    Subtitle* sb = OwnedSubtitle(lineB);
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_NE(sa->mID, sb->mID);
    const std::string ia = std::to_string(sa->mID);
    const std::string ib = std::to_string(sb->mID);

    lineA->mEffectiveContribution = 1.0f;
    sa->Update();
    lineB->mEffectiveContribution = 1.0f;
    sb->Update();
    lineA->mEffectiveContribution = 0.0f;
    sa->Update();
    EXPECT_EQ(Subtitle::GetOpenSequences().size(), 1u);
    lineB->mEffectiveContribution = 0.0f;
    sb->Update();
    EXPECT_EQ(TakeEvents(), "B" + ia + " C" + ia + " C" + ib + " D" + ia + " D" + ib + " E" + ib);
    EXPECT_TRUE(Subtitle::GetOpenSequences().empty());
}

TEST_F(LinePlaybackTest, MissingPiecesSkipOrPlayWithoutMouth) {
    LipSync2* driver = mpBob->mpNode->GetObjData<LipSync2>(Symbol(), true);
    ASSERT_NE(driver, nullptr);
    LanguageRes& record = mpDatabase->EditResources()[static_cast<ULong32>(kLineID)];
    ChoreResource resource;
    resource.mResName = Symbol("hello.lang");
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreAgentInst agentInst;
    ChoreResourceSetupContext context;
    context.mpAgentInst = &agentInst;
    context.mpResource = &resource;
    context.mpController = controller.Get();
    const auto run = [&](ChoreResourceSetupContext& c) {
        return Meta::PerformOperation(&record, Type<LanguageRes>(), nullptr, MetaOperation_AddToChoreInst,
                                      &c);
    };
    // No block: not handled, nothing made.
    EXPECT_EQ(run(context), MetaOpResult_Skipped);
    EXPECT_EQ(Subtitle::GetCount(), 0);
    ChoreResource::Block block;
    block.mEndTime = 1.0f;
    resource.mBlocks.Push(block);
    ChoreResourceSetupContext noController = context;
    noController.mpController = nullptr;
    EXPECT_EQ(run(noController), MetaOpResult_Skipped);
    // A record no database holds: not handled.
    LanguageRes stray;
    stray.mID = 9999;
    EXPECT_EQ(
        Meta::PerformOperation(&stray, Type<LanguageRes>(), nullptr, MetaOperation_AddToChoreInst, &context),
        MetaOpResult_Skipped);
    EXPECT_EQ(Subtitle::GetCount(), 0);

    // Flags 0x400 or 0x2 on the chore line: subtitle, but no mouth.
    gVoiceSync = false;
    agentInst.SetAgent(nullptr, mpBob);
    for (uint32_t flags : {0x400u, 0x2u}) {
        SCOPED_TRACE(flags);
        resource.mFlags.mFlags = flags;
        Ptr<PlaybackController> line(new PlaybackController());
        context.mpController = line.Get();
        EXPECT_EQ(run(context), MetaOpResult_Succeed);
        EXPECT_NE(OwnedSubtitle(line.Get()), nullptr);
        EXPECT_TRUE(driver->GetRecords().empty());
        line->Kill();
    }
}

TEST_F(LinePlaybackTest, ALangresLinePlaysOnTheLineController) {
    // The record belongs to its database; the cache only points at it.
    mpLines = std::make_unique<LanguageDatabase>();
    LanguageResource& line = mpLines->mLanguageResources[7];
    line.SetId(7);
    line.SetPrefix(String("Bob"));
    line.SetText(String("Hi"));
    CacheLoaded("7.langres", &line);

    Chore* chore = MakeLineChore("res.chore", "7.langres", Type<LanguageResource>(), 0x100);
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    PlaybackController* own = LineController(inst, "7.langres");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->mPriority, 10000);
    EXPECT_NE(own->mFlags & PlaybackController::eFlag_Voice, 0u);
    EXPECT_EQ(gTagged, 1);
    Subtitle* subtitle = OwnedSubtitle(own);
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->mSequenceName, String("res.chore"));
    EXPECT_EQ(subtitle->mFlags, Subtitle::eFlag_FirstInSequence);
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(own, children);
    EXPECT_TRUE(children.empty()) << "no voice controller of its own";
}

TEST_F(LinePlaybackTest, TheChoresEndTakesTheSubtitleAndControllersAway) {
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync);
        gVoiceSync = sync;
        const int32_t controllersBefore = PlaybackController::GetCount();
        Chore* chore =
            MakeLineChore(sync ? "end_a.chore" : "end_b.chore", "hello.lang", Type<LanguageRes>(), 0);
        {
            Ptr<PlaybackController> controller(new PlaybackController());
            ASSERT_NE(
                ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1),
                nullptr);
            ASSERT_EQ(Subtitle::GetCount(), 1);
            controller->Play();
            PlaybackController::UpdateAll(0.1f, 0.1f);
            controller->Kill();
        }
        PlaybackController::UpdateAll(0.1f, 0.1f);
        PlaybackController::DeleteUnreferenced();
        EXPECT_EQ(Subtitle::GetCount(), 0);
        EXPECT_EQ(PlaybackController::GetCount(), controllersBefore);
    }
}

} // namespace
