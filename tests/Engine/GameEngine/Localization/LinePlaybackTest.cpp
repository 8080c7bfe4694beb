// Language lines played by chores in an open scene: a "lang" record reached through a chore line
// gets a voice controller under the line's controller (voice sync on), a subtitle owned by that
// controller that tells the scripts Create and Destroy with its id, one sequence for two
// overlapping chores, the second lip-sync driver started with the line's animation, and the
// subtitle gone with its controller; a "langres" line plays everything on the line's controller.
#include "Containers/Templates/Set.h"
#include "Core/Thread/Thread.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Playback/ChoreSoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundSource.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using chore_test::Type;

// Plays language lines through chore instances and checks the subtitle, voice, mouth and script
// events that end up on the playback controllers. The base fixture opens a scene with the agent
// Bob and puts one record in a live language database; a case then caches a chore whose role plays
// that record, creates an instance and inspects the line's controller and its children. The hooks
// are plain function pointers, so their answers come from globals that SetUp resets before each
// case. The derived fixture adds competing mouth sources, each with a differently named animation,
// so the resources a controller locks tell which source won.
bool gVoiceSync = false;
bool VoiceSync() {
    return gVoiceSync;
}
bool gLipSync = true;
bool LipSyncOn() {
    return gLipSync;
}
float NoTail() {
    return 0.0f;
}
// Counts how often a dialog instance is tagged. A line is expected to be tagged once, even when
// its voice and lip sync get controllers of their own.
int gTagged = 0;
void CountTag(PlaybackController*, bool) {
    ++gTagged;
}

class LinePlaybackTest : public chore_test::ChoreFixture {
protected:
    // The order matters: types and hooks come first, then the scene and the script manager, then
    // the pending requests that bring Bob to life, and last the callbacks and the database that
    // the cases use.
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        // Clears whatever an earlier test installed, so that just the four hooks set below differ
        // from the defaults.
        LocalizationHooks::Reset();
        LocalizationHooks::Get().mpLipSyncEnabled = &LipSyncOn;
        LocalizationHooks::Get().mpLipSyncVoiceSyncEnabled = &VoiceSync;
        LocalizationHooks::Get().mpLipSyncVoiceTail = &NoTail;
        LocalizationHooks::Get().mpTagDialogInstance = &CountTag;
        gVoiceSync = true;
        gLipSync = true;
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
        // Bob can be found here because the scene request and the pending agents have been
        // processed just before. The pointer is borrowed from the scene.
        mpBob = ::Agent::Find(Symbol("Bob"), nullptr, true);
        ASSERT_NE(mpBob, nullptr);
        // Each callback appends one letter and the subtitle's id to a script table: B and E for a
        // sequence's begin and end, C and D for a subtitle's creation and destruction. The order
        // of the entries is therefore the order of the calls.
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
        // With the single-local flag the resolved text answers whichever language is asked for, so
        // the fixture needs no language setting for the subtitle to read "Hello there".
        record.mResolvedLocalData = local;
        record.mFlags.mFlags = LanguageRes::eSingleLocal;
        // From here on a handle named "hello.lang" resolves to this record, which is how the chore
        // line reaches it.
        mpDatabase->AddToLiveList();
        auto* mouth = new Animation();
        mouth->mLength = 1.0f;
        // The record names no animation handle, so its animation is looked up by id as "4242.anm".
        // Caching one under that name gives the line a mouth by default.
        CacheLoaded(std::to_string(kLineID) + ".anm", mouth);
    }
    // Controllers go first, while the scripts and the database they may refer to still exist. The
    // line database of the "langres" case is kept until the base fixture is torn down, since a
    // cache entry points straight into it.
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
        // The flags are added to those the new resource already has, not put in their place.
        resource->mFlags.mFlags |= lineFlags;
        resource->mResLength = length;
        ChoreResource::Block block;
        block.mStartTime = 0.0f;
        block.mEndTime = length;
        resource->mBlocks.Push(block);
        // Ties the line to the role by index; adding the resource to the chore alone does not make
        // Bob play it.
        chore->GetAgent(role)->AddResource(index);
        // The cache name and the chore's own name start out equal but are separate: a case may
        // rename the chore afterwards and still have it cached under the first name.
        CacheLoaded(name, chore);
        return chore;
    }

    // The controller of the chore line named line in the instance's first role.
    static PlaybackController* LineController(ChoreInst* inst, const char* line) {
        // A voice controller carries the same name as its line, so the name alone is not enough.
        // The line's controller is the one directly under the instance's controller, while the
        // voice controller sits one level lower. The instance must have at least one role.
        for (const Ptr<PlaybackController>& candidate : inst->GetAgentInsts()[0]->GetResourceControllers()) {
            if (candidate->mName == Symbol(line) && candidate->mpParent == inst->GetController()) {
                return candidate.Get();
            }
        }
        return nullptr;
    }

    // The subtitle controller owns as object data, or null.
    static Subtitle* OwnedSubtitle(PlaybackController* controller) {
        // Walks the controller's linked list of owned objects and returns the first subtitle. The
        // controller keeps ownership, so the pointer is good only as long as that object data is.
        for (const ObjOwner::ObjData* entry = controller->GetFirstObjData(); entry != nullptr;
             entry = entry->mpNext) {
            if (entry->mpType == Type<Subtitle>()) {
                char name[40];
                // An owned subtitle is filed under "anon" followed by its address, so the name is
                // rebuilt from the stored pointer. A mismatch is recorded as a failure, but the
                // subtitle is still returned.
                std::snprintf(name, sizeof(name), "anon%p", entry->mpObject);
                EXPECT_EQ(entry->mName, Symbol(name));
                return static_cast<Subtitle*>(entry->mpObject);
            }
        }
        return nullptr;
    }

    // Joins the events with spaces and empties the table in the same script, so a second call
    // returns only what happened since the first.
    static std::string TakeEvents() {
        return script_test::Value("local t = table.concat(events, ' ') events = {} return t");
    }

    // Also the stem of the file names derived from the record: "4242.anm" for the mouth and
    // "4242.wav" for the voice.
    static constexpr uint32_t kLineID = 4242;
    ::Agent* mpBob = nullptr;
    // Owns the record that the handles to "hello.lang" resolve to; the cases change that record in
    // place.
    std::unique_ptr<LanguageDB> mpDatabase;
    std::unique_ptr<LanguageDatabase> mpLines;
};

TEST_F(LinePlaybackTest, ALangLinePlaysUnderAVoiceControllerThatOwnsItsSubtitle) {
    LipSync2* driver = mpBob->mpNode->GetObjData<LipSync2>(Symbol(), true);
    ASSERT_NE(driver, nullptr);
    // On the subtitle 0x100 turns into the first-in-sequence flag and 0x200 into the
    // last-in-sequence flag, so this single line both opens and closes its sequence.
    Chore* chore = MakeLineChore("greet.chore", "hello.lang", Type<LanguageRes>(), 0x100 | 0x200);
    // The handle must give the database's own record and not a copy.
    ASSERT_EQ(chore->GetResource(0)->mhObject.GetObject(),
              &mpDatabase->EditResources()[static_cast<ULong32>(kLineID)]);

    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    ASSERT_NE(inst, nullptr);
    PlaybackController* line = LineController(inst, "hello.lang");
    ASSERT_NE(line, nullptr);
    // The line's controller gets the voice priority and flag itself, even though voice sync puts
    // the subtitle on a child.
    EXPECT_EQ(line->mPriority, 10000);
    EXPECT_NE(line->mFlags & PlaybackController::eFlag_Voice, 0u);
    EXPECT_EQ(gTagged, 1);

    // The voice controller: a child of the line's controller, named after the line.
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(line, children);
    ASSERT_EQ(children.size(), 2u) << "voice and lip sync";
    PlaybackController* voice = nullptr;
    for (const Ptr<PlaybackController>& candidate : children) {
        // Both children belong to the line, so the voice controller is told apart by what it owns:
        // the lip-sync controller has no subtitle.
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
    // The sequence is named after the chore, which is what lets lines of different chores share
    // one.
    EXPECT_EQ(subtitle->mSequenceName, String("greet.chore"));
    EXPECT_EQ(subtitle->mFlags, Subtitle::eFlag_FirstInSequence | Subtitle::eFlag_LastInSequence);
    EXPECT_EQ(subtitle->mpController.Get(), voice);
    String text;
    EXPECT_TRUE(subtitle->GetLineText(text));
    EXPECT_EQ(text, String("Hello there"));

    // The driver keeps one record, on the lip-sync controller (a second child of the line's).
    ASSERT_EQ(driver->GetRecords().size(), 1u);
    // The driver's records are keyed by controller, so the key of the single record is the
    // lip-sync controller.
    PlaybackController* lipSync = driver->GetRecords().begin()->first;
    EXPECT_NE(lipSync, voice);
    EXPECT_EQ(lipSync->mpParent.Get(), line);

    // Create and Destroy carry the subtitle's id; the subtitle goes with its controller.
    const int32_t id = subtitle->mID;
    // No update loop runs here, so the contribution is set by hand. Going to 1 begins the sequence
    // and creates the subtitle; going back to 0 destroys it and ends the sequence. For id 1 the
    // events read "B1 C1 D1 E1".
    voice->mEffectiveContribution = 1.0f;
    subtitle->Update();
    voice->mEffectiveContribution = 0.0f;
    subtitle->Update();
    EXPECT_EQ(TakeEvents(), "B" + std::to_string(id) + " C" + std::to_string(id) + " D" + std::to_string(id) +
                                " E" + std::to_string(id));
    const int32_t before = Subtitle::GetCount();
    // Deletes the subtitle along with the controller's other object data. The subtitle pointer
    // must not be used after this, which is why the id was copied beforehand.
    voice->DeleteAllObjData();
    EXPECT_EQ(Subtitle::GetCount(), before - 1);
    EXPECT_EQ(Subtitle::FindByID(id), nullptr);

    // The chore's end finishes the voice and lip-sync controllers; the driver's record goes.
    controller->Kill();
    // The set of children still holds a reference to the voice controller, so its flags can be
    // read after the kill.
    EXPECT_NE(voice->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_TRUE(driver->GetRecords().empty());
}

TEST_F(LinePlaybackTest, TwoOverlappingChoresOpenOneSequence) {
    gVoiceSync = false;
    // The first chore's line opens the sequence, the second closes it.
    Chore* first = MakeLineChore("seq_a.chore", "hello.lang", Type<LanguageRes>(), 0x100);
    Chore* second = MakeLineChore("seq_b.chore", "hello.lang", Type<LanguageRes>(), 0x200);
    // Both chores take the same name before their instances are created, because the subtitle
    // copies its sequence name from the chore. With the names they were cached under they would
    // form two sequences.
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

    // The two lines overlap: the first starts, the second starts, the first stops, the second
    // stops. With ids 1 and 2 the events read "B1 C1 C2 D1 D2 E2": one begin with the opener's id
    // and one end with the closer's.
    lineA->mEffectiveContribution = 1.0f;
    sa->Update();
    lineB->mEffectiveContribution = 1.0f;
    sb->Update();
    lineA->mEffectiveContribution = 0.0f;
    sa->Update();
    // The first subtitle is gone, but the line flagged as last has not finished, so the sequence
    // has to stay open.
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
    // The set-up context is put together by hand and the operation called directly, so single
    // pieces can be left out, which a real chore instance would supply.
    ChoreAgentInst agentInst;
    ChoreResourceSetupContext context;
    context.mpAgentInst = &agentInst;
    context.mpResource = &resource;
    context.mpController = controller.Get();
    // Runs the record type's own add-to-chore operation on the database's record. The context is
    // passed by reference, so changes made to it between calls take effect.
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
    // The copy points at the same resource, which now has a block, and differs from the first
    // context only in its missing controller.
    ChoreResourceSetupContext noController = context;
    noController.mpController = nullptr;
    EXPECT_EQ(run(noController), MetaOpResult_Skipped);
    // A record no database holds: not handled.
    LanguageRes stray;
    stray.mID = 9999;
    EXPECT_EQ(
        Meta::PerformOperation(&stray, Type<LanguageRes>(), nullptr, MetaOperation_AddToChoreInst, &context),
        MetaOpResult_Skipped);
    // None of the three skipped calls may leave a subtitle behind.
    EXPECT_EQ(Subtitle::GetCount(), 0);

    // Flags 0x400 or 0x2 on the chore line: subtitle, but no mouth.
    gVoiceSync = false;
    // From here the agent is known, lip sync is on and the record still has "4242.anm", so a
    // missing driver record is down to the line's flags and not to a missing piece.
    agentInst.SetAgent(nullptr, mpBob);
    for (uint32_t flags : {0x400u, 0x2u}) {
        SCOPED_TRACE(flags);
        resource.mFlags.mFlags = flags;
        Ptr<PlaybackController> line(new PlaybackController());
        // Each pass gets a fresh controller, so the subtitle found below cannot be left over from
        // the pass before.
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
    // The index operator creates the entry. The cache is given its address below, so the database
    // has to outlive the cache entry, and it is therefore a fixture member rather than a local.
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
    // The flags are compared as a whole: only 0x100 was given, so the last-in-sequence flag must
    // be absent.
    EXPECT_EQ(subtitle->mFlags, Subtitle::eFlag_FirstInSequence);
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(own, children);
    // Voice sync is still on from SetUp. A "lang" line would get a child controller for its voice
    // here, but a "langres" line keeps everything on its own.
    EXPECT_TRUE(children.empty()) << "no voice controller of its own";
}

TEST_F(LinePlaybackTest, TheChoresEndTakesTheSubtitleAndControllersAway) {
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync);
        gVoiceSync = sync;
        // Compared with at the end instead of zero, so controllers that exist before the chore
        // starts do not count.
        const int32_t controllersBefore = PlaybackController::GetCount();
        Chore* chore =
            MakeLineChore(sync ? "end_a.chore" : "end_b.chore", "hello.lang", Type<LanguageRes>(), 0);
        {
            // The inner scope drops the last reference held by the test. While it was held, the
            // controller could not be collected as unreferenced below.
            Ptr<PlaybackController> controller(new PlaybackController());
            ASSERT_NE(
                ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1),
                nullptr);
            ASSERT_EQ(Subtitle::GetCount(), 1);
            controller->Play();
            PlaybackController::UpdateAll(0.1f, 0.1f);
            controller->Kill();
        }
        // One more update after the kill lets finished controllers be let go; the next call then
        // deletes those that nobody refers to.
        PlaybackController::UpdateAll(0.1f, 0.1f);
        PlaybackController::DeleteUnreferenced();
        EXPECT_EQ(Subtitle::GetCount(), 0);
        EXPECT_EQ(PlaybackController::GetCount(), controllersBefore);
    }
}

// --- The mouth and the voice of a "lang" line ---

// The walk animator the walking code installs, standing in: whether Bob keeps a mouth idle of
// its own, and the keys it was asked about.
class MouthIdleWalkAnimator final : public WalkAnimatorLink {
public:
    // Notes every key it is asked about, so a case can check both which question was put and that
    // none was put at all.
    bool HasAnimOrChoreProperty(const Symbol& key) override {
        mAsked.push_back(key);
        return mbKeeps;
    }
    bool mbKeeps = false;
    std::vector<Symbol> mAsked;
};
// The finder is a plain function pointer without a context argument, so the animator and the agent
// it belongs to are passed through globals.
MouthIdleWalkAnimator* gWalkAnimator = nullptr;
::Agent* gWalkingAgent = nullptr;
WalkAnimatorLink* FindWalkAnimator(::Agent& agent) {
    return &agent == gWalkingAgent ? gWalkAnimator : nullptr;
}

// The entry of a style idle's settings that names its mouth, built from its value because the
// tests have no text for it.
constexpr uint64_t kStyleIdleMouthKey = 0x1CAD794A0BE45604ull;
// The only key the walk animator is expected to be asked about.
constexpr uint64_t kWalkMouthIdleKey = 0x93E1A45962F19E8Eull;

// Where a line without an animation of its own finds its mouth, each source with an animation of
// its own: the "Mumble Mouth Animation" and "Style Idle" tracks of Bob's role in the line's chore;
// Bob's "Mumble Mouth Animation" property; the project agent map, which gives Bob (the actor
// "Robert") the style guide bob_guide.style, whose class "Happy" idles in guide_idle.anm, and the
// style-idle set bob_idles.prop, whose "Happy" settings name new_idle.anm as the mouth and whose
// "Plain" settings name none.
class LineMouthTest : public LinePlaybackTest {
protected:
    // With voice sync and lip sync both off, the mouth is played plainly on the line's own
    // controller, so looking at that one controller shows which source was chosen.
    void SetUp() override {
        LinePlaybackTest::SetUp();
        gVoiceSync = false;
        gLipSync = false;
        mpPreferences = std::make_unique<PropertySet>();
        mpPreferences->GetHandle(mhPreferences);
        GameEngine::SetPreferences(mhPreferences);
        // The preference names the agent map. Removing this one key takes away both the style
        // guide and the style-idle set, which the cases without an agent map make use of.
        mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("line_project.amap"));
        auto* map = new AgentMap;
        map->SetActor(String("Robert"), String("Bob"));
        map->AddGuide(String("bob_guide"), String("Bob"));
        map->AddStyleIdle(String("bob_idles.prop"), String("Bob"));
        CacheLoaded("line_project.amap", map);
        // Keeps a handle for each name, so a controller's locked resources can be matched to it
        // later. "4242.anm" was already cached by the base fixture and is only looked up; caching
        // another would put a second animation under the record's name.
        for (const char* name : kMouthNames) {
            if (std::string(name) == "mumble.chore") {
                auto* chore = new Chore();
                chore->mName = String(name);
                mPlayable[name] = CacheLoaded(name, chore);
            } else if (std::string(name) != "4242.anm") {
                auto* animation = new Animation();
                animation->mName = Symbol(name);
                animation->mLength = 1.0f;
                mPlayable[name] = CacheLoaded(name, animation);
            } else {
                mPlayable[name] = HandleObjectCache::FindHandle(AddressOf(name));
            }
        }
        auto* guide = new StyleGuide();
        ActingPaletteClass* happy = guide->AddPaletteClass(true);
        happy->mName = String("Happy");
        happy->GetDefaultPaletteGroup()->mIdle = Idle("guide_idle.anm");
        CacheLoaded("bob_guide.style", guide);
        auto* idles = new PropertySet();
        PropertySet settings;
        settings.SetKeyValue<AnimOrChore>(Symbol(kStyleIdleMouthKey), Idle("new_idle.anm"));
        idles->SetKeyValue<PropertySet>(Symbol("Happy"), settings);
        // The class is present but its settings are empty, which is a different case from a class
        // that is missing.
        idles->SetKeyValue<PropertySet>(Symbol("Plain"), PropertySet());
        CacheLoaded("bob_idles.prop", idles);
        // The record has no animation of its own unless a case gives it back.
        Record().mFlags.mFlags |= LanguageRes::eNoAnim;
    }
    void TearDown() override {
        // The walk animator is a local of the test body and is already gone here, so the finder
        // has to be removed before anything can ask for it again.
        WalkAnimatorLink::SetFinder(nullptr);
        gWalkAnimator = nullptr;
        gWalkingAgent = nullptr;
        Style::SetUseNewStyleIdles(false);
        PlaybackController::KillAll();
        // Only the voice case starts the sound system. Controllers have been killed by now, so
        // nothing they play outlasts it.
        if (SoundSystem::IsCreated()) {
            SoundSystem::Shutdown();
        }
        // The engine's handle and the fixture's own are dropped first, and the set they point at
        // is destroyed last.
        GameEngine::SetPreferences(Handle<PropertySet>());
        mhPreferences = Handle<PropertySet>();
        mPlayable.clear();
        LinePlaybackTest::TearDown();
        mpPreferences.reset();
    }

    LanguageRes& Record() { return mpDatabase->EditResources()[static_cast<ULong32>(kLineID)]; }

    AnimOrChore Idle(const char* name) const {
        AnimOrChore idle;
        idle.SetFromText(String(name));
        return idle;
    }

    // Bob's role track of a line chore: the "Mumble Mouth Animation" keys when mumble (each an
    // animation or a chore by its extension), a "Style Idle" key at 0 when styleIdle.
    struct RoleTracks {
        // Separate from the key list because a track without keys is a case of its own: it hides
        // the other sources, while a missing track lets them through.
        bool mbMumble = false;
        std::vector<std::pair<float, const char*>> mMumble;
        const char* mpStyleIdle = nullptr;
    };

    // A line chore (one block from start, or two) whose role "Bob" plays the actor "Robert" and
    // has a chore line of its own with tracks.
    Chore* MakeMouthChore(const std::string& name, const RoleTracks& tracks, int32_t blocks, float start,
                          uint32_t lineFlags = 0) {
        Chore* chore = MakeLineChore(name, "hello.lang", Type<LanguageRes>(), lineFlags, 4.0f);
        ChoreResource* line = chore->GetResource(0);
        // The single block keeps its end at 4 seconds, so a start of 1.5 gives 1.5 to 4. With two
        // blocks a start of 0 gives 0 to 1 and 2 to 3.
        line->mBlocks[0].mStartTime = start;
        if (blocks == 2) {
            line->mBlocks[0].mEndTime = start + 1.0f;
            ChoreResource::Block second;
            second.mStartTime = start + 2.0f;
            second.mEndTime = start + 3.0f;
            line->mBlocks.Push(second);
        }
        ChoreAgent* role = chore->GetAgent(0);
        // The same actor name the agent map connects with Bob, so the role finds its guide and
        // style-idle set.
        role->mAABinding.mActorName = String("Robert");
        const int32_t own =
            chore->AddResource(Symbol("Bob"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        role->AddResource(own);
        // The role's tracks live in the control animation of this second resource. The language
        // line stays at index 0, where the cases look for it.
        Animation& control = chore->GetResource(own)->mControlAnimation;
        if (tracks.mbMumble) {
            auto* mumble = new KeyframedValue<AnimOrChore>();
            mumble->mName = Symbol("Mumble Mouth Animation");
            mumble->SetValueKind(ChoreAgentInst::kKind_Control);
            for (const auto& [time, idle] : tracks.mMumble) {
                // Stepped keys hold their value until the next one: with keys at 0.5 and 1.0, time
                // 1.5 still reads the key at 1.0, with no blending between animations.
                mumble->AddKey(time, Idle(idle), eTangentStepped);
            }
            control.AddValue(static_cast<AnimatedValueInterface<AnimOrChore>*>(mumble));
        }
        if (tracks.mpStyleIdle != nullptr) {
            auto* style = new KeyframedValue<String>();
            style->mName = Symbol("Style Idle");
            style->SetValueKind(ChoreAgentInst::kKind_Control);
            style->AddKey(0.0f, String(tracks.mpStyleIdle), eTangentStepped);
            control.AddValue(static_cast<AnimatedValueInterface<String>*>(style));
        }
        return chore;
    }

    // Plays chore; the line's controller (the voice controller without voice sync).
    PlaybackController* Play(Chore* chore, Ptr<PlaybackController>& controller) {
        // The caller's pointer keeps the controller alive after the return; without it the
        // returned line controller would have nothing to hang on.
        controller = new PlaybackController();
        ChoreInst* inst =
            ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // creation is recorded here and null returned for the caller to stop on.
        EXPECT_NE(inst, nullptr);
        return inst != nullptr ? LineController(inst, "hello.lang") : nullptr;
    }

    // The mouth animations and chores controller plays (the records it locks), in a fixed order.
    std::string Played(const PlaybackController* controller) const {
        std::string text;
        for (const char* name : kMouthNames) {
            // An empty handle has no info and is passed over. The result follows the order of the
            // name list and not the order of playing, so an expected text with two names must
            // follow the list too.
            HandleObjectInfo* info = mPlayable.at(name).GetHandleObjectInfo();
            const auto& locked = controller->mLockedResources;
            if (info != nullptr && std::find(locked.begin(), locked.end(), info) != locked.end()) {
                text += text.empty() ? name : std::string(" ") + name;
            }
        }
        return text;
    }

    // Null removes the property instead of leaving it, since Bob is shared by all cases of a test
    // and would otherwise keep the name from the case before.
    void SetAgentMumble(const char* name) {
        PropertySet* props = mpBob->GetAgentProps();
        if (name != nullptr) {
            props->SetKeyValue<AnimOrChore>(Symbol(ActingNames::kMumbleMouthAnimation), Idle(name));
        } else {
            props->RemoveKey(Symbol(ActingNames::kMumbleMouthAnimation));
        }
    }

    static constexpr const char* kMouthNames[] = {"4242.anm",          "mumble_a.anm",   "mumble_b.anm",
                                                  "agent_mumble.anm",  "guide_idle.anm", "new_idle.anm",
                                                  "second_mumble.anm", "mumble.chore"};
    std::unique_ptr<PropertySet> mpPreferences;
    Handle<PropertySet> mhPreferences;
    std::map<std::string, HandleBase> mPlayable;
};

TEST_F(LineMouthTest, TheKeysTheNamesAndTheIdleSourcesOfALineWithoutItsOwnAnimation) {
    EXPECT_EQ(Symbol(ActingNames::kMumbleMouthAnimation), Symbol(0xB31C6C94C292B41Aull))
        << "text and value name one key";

    struct Case {
        const char* mpName;
        bool mbOwnAnimation;
        RoleTracks mTracks;
        const char* mpAgentMumble;
        bool mbNewStyleIdles;
        int32_t mBlocks;
        float mStart;
        bool mbNoAgentMap;
        const char* mpExpected;
    };
    const RoleTracks none;
    // It also carries a "Happy" idle, so a result from the mumble keys shows that they win over
    // the style idle. A start of 0.2 lies before both keys and takes the first.
    const RoleTracks mumbleAB{true, {{0.5f, "mumble_a.anm"}, {1.0f, "mumble_b.anm"}}, "Happy"};
    const RoleTracks emptyMumble{true, {}, "Happy"};
    const RoleTracks happy{false, {}, "Happy"};
    // Neither the guide nor the style-idle set knows this class.
    const RoleTracks sad{false, {}, "Sad"};
    const RoleTracks plain{false, {}, "Plain"};
    // Read from top to bottom the cases give the priority: the record's own animation, the mumble
    // track, the style idle, the agent's mumble. Each case gives the lower sources a value too
    // where it has to show that they are passed over.
    const Case cases[] = {
        {"the line's own animation comes first", true, mumbleAB, "agent_mumble.anm", false, 1, 1.5f, false,
         "4242.anm"},
        {"the mumble key in effect at the block's start", false, mumbleAB, "agent_mumble.anm", false, 1, 1.5f,
         false, "mumble_b.anm"},
        {"a key exactly at the start is in effect", false, mumbleAB, nullptr, false, 1, 1.0f, false,
         "mumble_b.anm"},
        {"every key later than the start: the first", false, mumbleAB, nullptr, false, 1, 0.2f, false,
         "mumble_a.anm"},
        {"a mumble track and two blocks: no mouth", false, mumbleAB, "agent_mumble.anm", false, 2, 0.0f,
         false, ""},
        {"a mumble track without keys hides every other source", false, emptyMumble, "agent_mumble.anm",
         false, 1, 0.0f, false, ""},
        {"old style idles: the guide class's active group idle", false, happy, "agent_mumble.anm", false, 1,
         0.0f, false, "guide_idle.anm"},
        {"old: a class the guide lacks leaves the agent's mumble", false, sad, "agent_mumble.anm", false, 1,
         0.0f, false, "agent_mumble.anm"},
        {"old: no guide leaves the agent's mumble", false, happy, "agent_mumble.anm", false, 1, 0.0f, true,
         "agent_mumble.anm"},
        {"old: neither gives nothing", false, sad, nullptr, false, 1, 0.0f, false, ""},
        {"new style idles: the idle's settings name the mouth", false, happy, "agent_mumble.anm", true, 1,
         0.0f, false, "new_idle.anm"},
        {"new: settings without a mouth leave the agent's mumble", false, plain, "agent_mumble.anm", true, 1,
         0.0f, false, "agent_mumble.anm"},
        {"new: without a style-idle set no mouth", false, happy, "agent_mumble.anm", true, 1, 0.0f, true, ""},
        {"the agent's mumble needs a Style Idle track", false, none, "agent_mumble.anm", false, 1, 0.0f,
         false, ""},
        {"a Style Idle track and two blocks: no mouth", false, happy, "agent_mumble.anm", false, 2, 0.0f,
         false, ""},
    };
    // Counts runs and not cases, so every chore gets a cache name of its own: 15 cases run twice
    // make mouth0 to mouth29.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The record is shared by all cases, so the flag is set or cleared each time rather than
        // only when needed.
        if (c.mbOwnAnimation) {
            Record().mFlags.mFlags &= ~static_cast<uint32_t>(LanguageRes::eNoAnim);
        } else {
            Record().mFlags.mFlags |= LanguageRes::eNoAnim;
        }
        SetAgentMumble(c.mpAgentMumble);
        Style::SetUseNewStyleIdles(c.mbNewStyleIdles);
        if (c.mbNoAgentMap) {
            mpPreferences->RemoveKey(Symbol("Agent Map"));
        } else {
            mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("line_project.amap"));
        }
        for (int run = 0; run < 2; ++run) { // the same result twice: nothing is left behind
            Chore* chore =
                MakeMouthChore("mouth" + std::to_string(index++) + ".chore", c.mTracks, c.mBlocks, c.mStart);
            Ptr<PlaybackController> controller;
            PlaybackController* line = Play(chore, controller);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(Played(line), c.mpExpected);
            // The subtitle has to be there even when no mouth was found.
            EXPECT_NE(OwnedSubtitle(line), nullptr);
            controller->Kill();
        }
    }
}

TEST_F(LineMouthTest, AnIdleChoreFallbackPlaysAtOnceAndLeavesNoMouthAnimation) {
    gLipSync = true;
    LipSync2* driver = mpBob->mpNode->GetObjData<LipSync2>(Symbol(), true);
    ASSERT_NE(driver, nullptr);
    Chore* chore = MakeMouthChore("chore_mouth.chore", {true, {{0.0f, "mumble.chore"}}, nullptr}, 1, 0.0f);
    Ptr<PlaybackController> controller;
    PlaybackController* line = Play(chore, controller);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Played(line), "mumble.chore");
    // A chore cannot be handed to the lip-sync driver as a mouth animation, so it runs as an
    // instance owned by the line's controller, even with lip sync 2 on.
    EXPECT_NE(line->FindObjData(Type<ChoreInst>(), Symbol()), nullptr) << "the idle chore's instance";
    EXPECT_TRUE(driver->GetRecords().empty()) << "no mouth animation to drive";
}

// Lip sync 2 on: the line's own animation gets a lip-sync controller of its own (voice sync on),
// an idle's follows the voice controller; a walk animator that keeps a mouth idle, or lip sync 2
// off, plays the animation plainly and then Bob's second mumble animation; flags 0x402 skip the
// mouth and the question.
TEST_F(LineMouthTest, TheDriverTheWalkAnimatorAndTheSecondMumble) {
    gLipSync = true;
    gVoiceSync = true;
    LipSync2* driver = mpBob->mpNode->GetObjData<LipSync2>(Symbol(), true);
    ASSERT_NE(driver, nullptr);
    // Set for every case, so its absence from a result means it was not played, not that Bob has
    // none.
    mpBob->GetAgentProps()->SetKeyValue<AnimOrChore>(Symbol(LipSync::kSecondMumbleAnimationKey),
                                                     Idle("second_mumble.anm"));
    MouthIdleWalkAnimator walk;
    gWalkAnimator = &walk;
    gWalkingAgent = mpBob;
    WalkAnimatorLink::SetFinder(&FindWalkAnimator);
    // The track is there in each case as well, and is passed over whenever the record has its own
    // animation.
    const RoleTracks mumble{true, {{0.0f, "mumble_a.anm"}}, nullptr};

    struct Case {
        const char* mpName;
        bool mbOwnAnimation;
        bool mbLipSync;
        bool mbWalkKeepsMouth;
        uint32_t mLineFlags;
        const char* mpDriven;  // the driver's record's animation, or "" for none
        // Tells apart two controllers that may carry the driver's record: the voice controller
        // itself or an extra child of the line.
        bool mbOwnController;  // the record is keyed by a lip-sync controller of its own
        const char* mpOnVoice; // played plainly on the voice controller
        bool mbAsked;          // the walk animator was asked
    };
    // The last case would play both animations plainly if the flag were ignored, since lip sync 2
    // is off and the walk animator keeps the mouth. An empty result there shows that the flag is
    // checked before either.
    const Case cases[] = {
        {"own animation: a lip-sync controller of its own", true, true, false, 0, "4242.anm", true, "", true},
        {"an idle's mouth follows the voice controller", false, true, false, 0, "mumble_a.anm", false, "",
         true},
        {"the walk animator keeps the mouth", true, true, true, 0, "", false, "4242.anm second_mumble.anm",
         true},
        {"lip sync 2 off", false, false, false, 0, "", false, "mumble_a.anm second_mumble.anm", true},
        {"flag 0x400: no mouth, no question", true, true, false, 0x400, "", false, "", false},
        {"flag 0x2: no mouth, no question", true, false, true, 0x2, "", false, "", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        if (c.mbOwnAnimation) {
            Record().mFlags.mFlags &= ~static_cast<uint32_t>(LanguageRes::eNoAnim);
        } else {
            Record().mFlags.mFlags |= LanguageRes::eNoAnim;
        }
        gLipSync = c.mbLipSync;
        walk.mbKeeps = c.mbWalkKeepsMouth;
        // Without this the keys from earlier cases would add up and the exact comparison below
        // would fail.
        walk.mAsked.clear();
        Chore* chore =
            MakeMouthChore("drive" + std::to_string(index++) + ".chore", mumble, 1, 0.0f, c.mLineFlags);
        Ptr<PlaybackController> controller;
        PlaybackController* line = Play(chore, controller);
        ASSERT_NE(line, nullptr);
        Set<Ptr<PlaybackController>> children;
        PlaybackController::CollectChildren(line, children);
        PlaybackController* voice = nullptr;
        // Voice sync is on, so the subtitle sits on a child and never on the line's controller;
        // that child is the voice controller.
        for (const Ptr<PlaybackController>& child : children) {
            if (OwnedSubtitle(child.Get()) != nullptr) {
                voice = child.Get();
            }
        }
        ASSERT_NE(voice, nullptr);
        if (std::string(c.mpDriven).empty()) {
            EXPECT_TRUE(driver->GetRecords().empty());
            EXPECT_EQ(children.size(), 1u) << "the voice controller alone";
        } else {
            ASSERT_EQ(driver->GetRecords().size(), 1u);
            // These are references into the driver's records, so they are read before the kill
            // below removes the entry.
            const auto& [key, record] = *driver->GetRecords().begin();
            EXPECT_EQ(record.GetPhonemeAnimation().GetHandleObjectInfo(),
                      mPlayable.at(c.mpDriven).GetHandleObjectInfo());
            // A separate lip-sync controller makes two children of the line; when the voice
            // controller carries the record there is just the one.
            EXPECT_EQ(key != voice, c.mbOwnController);
            EXPECT_EQ(children.size(), c.mbOwnController ? 2u : 1u);
        }
        // An animation the driver handles is not locked on the voice controller, so the driven
        // cases expect an empty text here.
        EXPECT_EQ(Played(voice), c.mpOnVoice);
        // Comparing the whole list also checks that the question is put once and not repeated.
        EXPECT_EQ(walk.mAsked,
                  c.mbAsked ? std::vector<Symbol>{Symbol(kWalkMouthIdleKey)} : std::vector<Symbol>{});
        controller->Kill();
        EXPECT_TRUE(driver->GetRecords().empty());
    }
}

// The voice: a voice speaker speaks through its dialog event (the alternative one when the chore
// line asks for it and the speaker names one), anyone else through the record's sound; a silent
// record plays none; flags 0x402 keep voice and subtitle. Played through the sound classes' own
// set-up on a running sound system, whose scheduler shows what the line's controller plays.
TEST_F(LineMouthTest, TheVoiceOfASpeakerOfASilentLineAndOfALineWithoutMouth) {
    // The thread registry has to exist before the sound system starts its own work, and the chore
    // sound set-up is installed once that system runs.
    Thread::InitializeRegistry();
    SoundSystem::Initialize();
    ASSERT_TRUE(SoundSystem::Get()->IsAudioAvailable());
    ChoreSoundPlay::Install();
    const HandleBase wave = CacheLoaded("4242.wav", new SoundData());
    // Having this property set as a parent is what makes Bob a voice speaker; the dialog event
    // property alone does not.
    const HandleBase module = CacheLoaded(SoundEventData::kVoiceSpeakerPropertyFile, new PropertySet());
    const SoundEventName<2> main{Symbol("{5a0c11e7-0000-4000-8000-0000000000a1}")};
    const SoundEventName<2> alternative{Symbol("{5a0c11e7-0000-4000-8000-0000000000a2}")};
    PropertySet* props = mpBob->GetAgentProps();
    // Set before the first case, in which Bob is not yet a voice speaker: that case shows that the
    // event is then ignored and the record's sound used.
    props->SetKeyValue(SoundEventData::kSpeakerDialogEventKey, main);

    struct Case {
        const char* mpName;
        bool mbSpeaker;
        bool mbAsksAlternative;
        bool mbAlternativeSet;
        bool mbSilent;
        uint32_t mLineFlags;
        uint32_t mKind; // none: nothing plays
        Symbol mEvent;
    };
    // The case without a voice speaker has to stay first, because the parent that makes Bob one is
    // added by the second case and never taken away.
    const Case cases[] = {
        {"not a voice speaker: the record's voice", false, true, true, false, 0,
         SoundSource::eSoundSource_Data, Symbol()},
        {"a voice speaker: its dialog event", true, false, true, false, 0,
         SoundSource::eSoundSource_EventData, main.mEventGuid},
        {"the line asks for the alternative", true, true, true, false, 0, SoundSource::eSoundSource_EventData,
         alternative.mEventGuid},
        {"the line asks, the speaker names none", true, true, false, false, 0,
         SoundSource::eSoundSource_EventData, main.mEventGuid},
        {"a silent line: no voice", true, false, true, true, 0, SoundSource::eSoundSource_None, Symbol()},
        {"flags 0x402: voice and subtitle still", true, false, true, false, 0x402,
         SoundSource::eSoundSource_EventData, main.mEventGuid},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        if (c.mbSpeaker && !props->IsMyParent(Handle<PropertySet>(module), true)) {
            ASSERT_TRUE(props->AddParent(Handle<PropertySet>(module), false, false, false, false));
        }
        // An empty name is written instead of removing the key, so the alternative of an earlier
        // case does not carry over.
        props->SetKeyValue(SoundEventData::kSpeakerAlternativeDialogEventKey,
                           c.mbAlternativeSet ? alternative : SoundEventName<2>());
        if (c.mbSilent) {
            Record().mFlags.mFlags |= LanguageRes::eIsSilent;
        } else {
            Record().mFlags.mFlags &= ~static_cast<uint32_t>(LanguageRes::eIsSilent);
        }
        // The derived fixture switches the record's own animation off; it is switched on again so
        // that each line without 0x402 has "4242.anm" as its mouth.
        Record().mFlags.mFlags &= ~static_cast<uint32_t>(LanguageRes::eNoAnim);
        Chore* chore =
            MakeMouthChore("voice" + std::to_string(index++) + ".chore", {}, 1, 0.0f, c.mLineFlags);
        // The request for the alternative event is a property of the chore line and not of the
        // speaker, and has to be there before the instance is created.
        chore->GetResource(0)->mResourceProperties.SetKeyValue<bool>(
            SoundEventData::kLineUsesAlternativeDialogEventKey, c.mbAsksAlternative);
        Ptr<PlaybackController> controller;
        PlaybackController* line = Play(chore, controller);
        ASSERT_NE(line, nullptr);
        EXPECT_NE(OwnedSubtitle(line), nullptr);
        EXPECT_EQ(Played(line), (c.mLineFlags & 0x402) != 0 ? "" : "4242.anm");
        // With voice sync off the line's controller is the voice controller, so its channel is the
        // one to look up. A negative id means it has none, and then no playback is searched for.
        const int32_t id = SoundSystem::GetChannelForController(line);
        const ChannelPlayback* playback =
            id >= 0 ? SoundSystem::Get()->GetMainThread().FindScheduledPlayback(id) : nullptr;
        if (c.mKind == SoundSource::eSoundSource_None) {
            EXPECT_EQ(playback, nullptr);
        } else {
            ASSERT_NE(playback, nullptr);
            EXPECT_EQ(playback->mRequest.mSource.GetKind(), c.mKind);
            // A data source is expected to hold the cached "4242.wav", an event source the handle
            // made from the event's name.
            const HandleBase expected = c.mKind == SoundSource::eSoundSource_Data
                                            ? wave
                                            : HandleBase(SoundEventData::GetHandle(c.mEvent));
            EXPECT_EQ(playback->mRequest.mSource.GetHandle().GetHandleObjectInfo(),
                      expected.GetHandleObjectInfo());
            // Stops the channel before the next case starts a new one on the same running sound
            // system.
            SoundSystem::Get()->StopChannelWithCoda(id);
        }
        controller->Kill();
    }
}

} // namespace
