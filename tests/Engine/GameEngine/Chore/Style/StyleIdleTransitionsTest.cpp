// Style idle transitions at work: how Transition values split, how a chore's Transition track is
// rewritten against the agent's Style Idle track, and a transition chore with Neutral and Happy
// keys played on an agent whose style idle manager is a recording stand-in: the start marker
// starts the idle once, a silent resource controller is not listened to, and rewinding to the
// first key kills the incoming idle and gives the slot back its outgoing one.
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace chore_test {
namespace {

std::vector<std::string> Split(const char* value) {
    DCArray<String> pieces;
    SplitTransitionValue(String(value), pieces);
    std::vector<std::string> out;
    for (const String& piece : pieces) {
        out.emplace_back(piece.c_str());
    }
    return out;
}

TEST(StyleIdleTransitionValues, SplitAtTheFirstThreeColons) {
    const struct {
        const char* mValue;
        std::vector<std::string> mPieces;
    } cases[] = {
        {"A:B:Start Transition", {"A", "B", ":Start Transition"}},
        {"::End Transition", {"", "", ":End Transition"}},
        {"a:b:c:d:e", {"a", "b", "c", ":d:e"}},
        {"Neutral", {"Neutral"}},
        {"", {""}},
        {"A:B", {"A", ":B"}},
        {":Start Transition", {"", ":Start Transition"}},
        {"A:B:", {"A", "B", ":"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Split(test.mValue), test.mPieces) << test.mValue;
    }
}

struct Key {
    float mTime;
    const char* mValue;
};

KeyframedValue<String>* Track(const char* name, const std::vector<Key>& keys) {
    auto* track = new KeyframedValue<String>();
    track->mName = Symbol(name);
    track->SetValueKind(ChoreAgentInst::kKind_Property);
    for (const Key& key : keys) {
        track->AddKey(key.mTime, String(key.mValue), eTangentStepped);
    }
    return track;
}

std::vector<std::pair<float, std::string>> KeysOf(const KeyframedValue<String>& track) {
    std::vector<std::pair<float, std::string>> out;
    for (const auto& sample : track.mSamples) {
        out.emplace_back(sample.mTime, sample.mValue.c_str());
    }
    return out;
}

TEST(StyleIdleTransitionValues, TheTransitionTrackIsRewrittenAgainstTheStyleIdles) {
    using Keys = std::vector<std::pair<float, std::string>>;
    std::unique_ptr<KeyframedValue<String>> idles(Track("Style Idle", {{0.0f, "Neutral"}, {2.0f, "Happy"}}));
    // A first key after 0 gets a rewound key in front; the Start key names the idles around the
    // next key (at 3, past Happy's 2); the End key repeats it.
    std::unique_ptr<KeyframedValue<String>> late(
        Track("Style Guide:Transition", {{1.0f, "Happy:Start Transition"}, {3.0f, "Happy:End Transition"}}));
    NormalizeTransitionTrack(*idles, *late);
    EXPECT_EQ(KeysOf(*late), (Keys{{0.0f, "::End Transition"},
                                   {1.0f, "Neutral:Happy:Start Transition"},
                                   {3.0f, "Neutral:Happy:End Transition"}}));
    EXPECT_FLOAT_EQ(late->mSamples[0].mRecipTimeToNextSample, 1.0f);
    // Normalising again changes nothing.
    NormalizeTransitionTrack(*idles, *late);
    EXPECT_EQ(late->mSamples.GetSize(), 3);
    EXPECT_EQ(KeysOf(*late)[1].second, "Neutral:Happy:Start Transition");

    // A first key at 0 is rewritten in place; a next key before the idle change names the idle
    // before the Start key's own; a full three-piece key is left alone; a Start key without a
    // following key too.
    std::unique_ptr<KeyframedValue<String>> early(
        Track("Style Guide:Transition", {{0.0f, "anything"},
                                         {1.0f, "x:Start Transition"},
                                         {1.5f, "x:End Transition"},
                                         {2.5f, "A:B:Start Transition"},
                                         {4.0f, "y:Start Transition"}}));
    NormalizeTransitionTrack(*idles, *early);
    EXPECT_EQ(KeysOf(*early), (Keys{{0.0f, "::End Transition"},
                                    {1.0f, ":Neutral:Start Transition"},
                                    {1.5f, ":Neutral:End Transition"},
                                    {2.5f, "A:B:Start Transition"},
                                    {4.0f, "y:Start Transition"}}));

    // Without keys in either track nothing happens.
    std::unique_ptr<KeyframedValue<String>> none(Track("Style Idle", {}));
    std::unique_ptr<KeyframedValue<String>> untouched(Track("t", {{1.0f, "Happy:Start Transition"}}));
    NormalizeTransitionTrack(*none, *untouched);
    EXPECT_EQ(KeysOf(*untouched), (Keys{{1.0f, "Happy:Start Transition"}}));
}

// The style idle manager as the instance sees it, recording what it is asked.
class RecordingHost final : public StyleIdleTransitionHost {
public:
    void EndTransition(const Symbol& key) override {
        mCalls.push_back("end " + Name(key));
        if (mpActive != nullptr) {
            mpActive->mTransitioning = false;
            mpActive->SetIncomingController(nullptr, 0.0f);
        }
    }
    void StartFromTransition(const Symbol& key, const String& agentName, const String& fromName,
                             const String& toName) override {
        mCalls.push_back("start " + Name(key) + " " + agentName.c_str() + " " + fromName.c_str() + "->" +
                         toName.c_str());
        if (mpActive == nullptr) {
            return;
        }
        // As the manager does: the outgoing idle goes on under the outgoing curve, a new one
        // comes in under the incoming curve.
        Ptr<PlaybackController> incoming(new PlaybackController());
        incoming->mName = Symbol(toName);
        mControllers.push_back(incoming);
        PlaybackController* outgoing = mCurrent[key];
        mpActive->SetOutgoingController(outgoing);
        mpActive->SetIncomingController(incoming.Get(), 0.0f);
        mCurrent[key] = incoming.Get();
        mpActive->mTransitioning = true;
    }
    PlaybackController* GetCurrentController(const Symbol& key) const override {
        const auto found = mCurrent.find(key);
        return found != mCurrent.end() ? found->second : nullptr;
    }
    void SetCurrentController(const Symbol& key, PlaybackController* controller) override {
        mCurrent[key] = controller;
        mCalls.push_back(std::string("current ") + (controller != nullptr ? "set" : "none"));
    }
    void ActivateTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) override {
        mCalls.push_back("activate " + Name(key));
        mpActive = inst;
        inst->SetManager(this);
    }
    void RemoveTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) override {
        mCalls.push_back("remove " + Name(key));
        if (mpActive == inst) {
            mpActive->ClearManager();
            mpActive = nullptr;
        }
    }

    static std::string Name(const Symbol& key) { return key == Symbol("Style Guide") ? "Style Guide" : "?"; }

    std::vector<std::string> mCalls;
    std::map<Symbol, PlaybackController*, Symbol::CompareCRC> mCurrent;
    std::vector<Ptr<PlaybackController>> mControllers;
    StyleIdleTransitionsResInst* mpActive = nullptr;
};

RecordingHost* gHost = nullptr;
StyleIdleTransitionHost* FindRecordingHost(Agent*) {
    return gHost;
}

class StyleIdleTransitionsTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        gHost = &mHost;
        StyleIdleTransitionsRes::SetFindHostHook(&FindRecordingHost);
    }
    void TearDown() override {
        PlaybackController::KillAll();
        StyleIdleTransitionsRes::SetFindHostHook(nullptr);
        gHost = nullptr;
        ChoreFixture::TearDown();
    }

    Agent* OpenScene() {
        Scene* scene = MakeScene("trans.scene");
        scene->AddAgent(String("trans.scene"), Handle<PropertySet>());
        AddEntry(scene, "Bob");
        Scene::RequestAdd(AddressOf("trans.scene"), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        return Agent::Find(Symbol("Bob"), nullptr, true);
    }

    // A chore for Bob: his agent resource carries Style Idle keys Neutral (0) and Happy (2); the
    // transition resource's control animation carries the incoming and outgoing curves and the
    // Transition track with a Start key at 1 and an End key at 3.
    Chore* MakeTransitionChore() {
        auto* chore = new Chore();
        chore->mName = "transition.chore";
        const int32_t role = chore->AddAgent(String("Bob"));
        const int32_t own =
            chore->AddResource(Symbol("Bob"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        chore->GetAgent(role)->AddResource(own);
        chore->GetResource(own)->mControlAnimation.AddValue(
            Base(Track("Style Idle", {{0.0f, "Neutral"}, {2.0f, "Happy"}})));

        auto* resource = new StyleIdleTransitionsRes();
        resource->mGuideName = "Style Guide";
        CacheLoaded("neutral_happy.trans", resource);
        const int32_t trans = chore->AddResource(Symbol("neutral_happy.trans"),
                                                 Type<StyleIdleTransitionsRes>(), 0, HandleBase());
        ChoreResource* transResource = chore->GetResource(trans);
        EXPECT_EQ(transResource->mhObject.GetObject(), resource);
        Animation& control = transResource->mControlAnimation;
        control.AddValue(Base(MakeKeys<float>("Style Guide:Incoming Contribution",
                                              ChoreAgentInst::kKind_Control, {{0.0f, 0.0f}, {3.0f, 1.0f}})));
        control.AddValue(Base(MakeKeys<float>("Style Guide:Outgoing Contribution",
                                              ChoreAgentInst::kKind_Control, {{0.0f, 1.0f}, {3.0f, 0.0f}})));
        control.AddValue(Base(Track("Style Guide:Transition",
                                    {{1.0f, "Happy:Start Transition"}, {3.0f, "Happy:End Transition"}})));
        chore->GetAgent(role)->AddResource(trans);
        CacheLoaded("transition.chore", chore);
        return chore;
    }

    RecordingHost mHost;
};

TEST_F(StyleIdleTransitionsTest, ATransitionChoreStartsOnceAndRewinds) {
    {
        Agent* bob = OpenScene();
        ASSERT_NE(bob, nullptr);
        Ptr<PlaybackController> neutral(new PlaybackController());
        neutral->mName = Symbol("Neutral");
        mHost.mCurrent[Symbol("Style Guide")] = neutral.Get();

        Chore* chore = MakeTransitionChore();
        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* choreInst =
            ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
        ASSERT_NE(choreInst, nullptr);
        ASSERT_EQ(choreInst->GetAgentInsts().size(), 1u);
        ChoreAgentInst* agentInst = choreInst->GetAgentInsts()[0];
        PlaybackController* transController = nullptr;
        for (const Ptr<PlaybackController>& candidate : agentInst->GetResourceControllers()) {
            if (candidate->mName == Symbol("neutral_happy.trans")) {
                transController = candidate.Get();
            }
        }
        ASSERT_NE(transController, nullptr);
        StyleIdleTransitionsResInst* inst = StyleIdleTransitionsResInst::Of(transController, false);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(mHost.mpActive, inst);
        EXPECT_EQ(inst->GetManager(), &mHost);

        // The agent keys the set-up made.
        PropertySet* props = bob->GetAgentProps();
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(*props->GetKeyValue<float>(Symbol("Style Guide:Incoming Contribution")), 0.0f);
        EXPECT_EQ(*props->GetKeyValue<float>(Symbol("Style Guide:Outgoing Contribution")), 1.0f);
        EXPECT_EQ(*props->GetKeyValue<String>(Symbol("Style Guide:Owning Agent")), String("Bob"));
        EXPECT_EQ(*props->GetKeyValue<String>(Symbol("Style Guide:Style Guide Type")), String("Style Guide"));

        // The track the instance reads is a normalised copy; the chore's is untouched.
        ASSERT_NE(inst->mpTransitionTrack, nullptr);
        EXPECT_EQ(KeysOf(*inst->mpTransitionTrack)[1].second, "Neutral:Happy:Start Transition");
        auto* own = dynamic_cast<KeyframedValue<String>*>(chore->GetResource(1)->mControlAnimation.FindValue(
            Symbol("Style Guide:Transition"), nullptr, 0, 0));
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->mSamples.GetSize(), 2);

        // The chore's Transition key as it reaches the agent: the start arrives twice, acts once.
        inst->OnTransitionChanged(inst->mpTransitionTrack->mSamples[1].mValue);
        inst->OnTransitionChanged(inst->mpTransitionTrack->mSamples[1].mValue);
        EXPECT_TRUE(inst->mTransitioning);
        EXPECT_EQ(inst->GetTransitionHead(), String("Neutral"));
        PlaybackController* happy = mHost.GetCurrentController(Symbol("Style Guide"));
        ASSERT_NE(happy, nullptr);
        EXPECT_EQ(happy->mName, Symbol("Happy"));
        EXPECT_EQ(inst->GetOutgoingController(), neutral.Get());
        EXPECT_EQ(inst->GetIncomingController(), happy);
        // The two curves drive the two idles through the agent instance.
        const int32_t syncs = agentInst->GetSyncCount(ChoreAgentInst::eSync_Contribution);
        agentInst->ApplySyncValuesAt(1.5f);
        EXPECT_FLOAT_EQ(happy->mContribution, 0.5f);
        EXPECT_FLOAT_EQ(neutral->mContribution, 0.5f);

        // Rewound to the start: the chore's first key; the incoming idle is killed and Neutral
        // is current again.
        inst->OnTransitionChanged(inst->mpTransitionTrack->mSamples[0].mValue);
        EXPECT_EQ(mHost.GetCurrentController(Symbol("Style Guide")), neutral.Get());
        EXPECT_EQ(inst->GetOutgoingController(), nullptr);
        EXPECT_EQ(inst->GetIncomingController(), nullptr);
        EXPECT_FALSE(inst->mTransitioning);
        EXPECT_EQ(agentInst->GetSyncCount(ChoreAgentInst::eSync_Contribution), syncs - 2);

        // While the resource controller is silent the same start is ignored; once it sounds
        // again it is acted on.
        transController->SetContribution(0.0f);
        transController->SetEffectiveContribution(0.0f, false);
        inst->OnTransitionChanged(inst->mpTransitionTrack->mSamples[1].mValue);
        EXPECT_FALSE(inst->mTransitioning);
        transController->SetEffectiveContribution(1.0f, false);
        inst->OnTransitionChanged(inst->mpTransitionTrack->mSamples[1].mValue);
        EXPECT_TRUE(inst->mTransitioning);
        // The End key ends it.
        inst->OnTransitionChanged(inst->mpTransitionTrack->mSamples[2].mValue);
        EXPECT_FALSE(inst->mTransitioning);

        // The chore ends: the instance leaves the manager and lets go of the agent's keys.
        controller->Kill();
        EXPECT_EQ(mHost.mpActive, nullptr);
        neutral->Kill();
    }
    // The first start ends whatever ran before it (nothing here); the rewind gives the slot its
    // outgoing idle back and ends the transition.
    EXPECT_EQ(mHost.mCalls,
              (std::vector<std::string>{"activate Style Guide", "end Style Guide",
                                        "start Style Guide Bob Neutral->Happy", "current set",
                                        "end Style Guide", "start Style Guide Bob Neutral->Happy",
                                        "end Style Guide", "remove Style Guide"}));
}

// Played frame by frame, the chore's own Transition track reaches Bob's key and the instance
// acts on it: the rewound key at 0 (nothing to wind back: the slot keeps its idle), the start at
// 1 s, the end at 3 s.
TEST_F(StyleIdleTransitionsTest, ThePlayingChoreDrivesTheTransitionKey) {
    Agent* bob = OpenScene();
    ASSERT_NE(bob, nullptr);
    Ptr<PlaybackController> neutral(new PlaybackController());
    neutral->mName = Symbol("Neutral");
    mHost.mCurrent[Symbol("Style Guide")] = neutral.Get();
    Chore* chore = MakeTransitionChore();
    chore->mLength = 4.0f;
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* choreInst =
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    ASSERT_NE(choreInst, nullptr);
    controller->Play();
    std::vector<std::string> seen;
    for (int32_t frame = 0; frame < 200; ++frame) {
        PlaybackController::UpdateAll(1.0f / 60.0f, 1.0f / 60.0f);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        PropertySet::ProcessPendingCallbacks();
        if (frame == 30) {
            // The chore's first key (the rewound one) left the slot's idle alone.
            EXPECT_EQ(mHost.GetCurrentController(Symbol("Style Guide")), neutral.Get());
            EXPECT_EQ(neutral->mFlags & PlaybackController::eFlag_Done, 0u);
        }
        if (frame == 90) {
            const String* value = bob->GetAgentProps()->GetKeyValue<String>(Symbol("Style Guide:Transition"));
            ASSERT_NE(value, nullptr);
            seen.emplace_back(value->c_str());
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Neutral:Happy:Start Transition"}));
    EXPECT_EQ(mHost.mCalls,
              (std::vector<std::string>{"activate Style Guide", "end Style Guide",
                                        "start Style Guide Bob Neutral->Happy", "end Style Guide"}));
    controller->Kill();
    neutral->Kill();
}

TEST_F(StyleIdleTransitionsTest, WithoutAnAgentNothingIsSetUp) {
    StyleIdleTransitionsRes resource;
    resource.mGuideName = "Style Guide";
    ChoreAgentInst agentInst;
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreResourceSetupContext context;
    context.mpAgentInst = &agentInst;
    context.mpController = controller.Get();
    EXPECT_EQ(Meta::PerformOperation(&resource, Type<StyleIdleTransitionsRes>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              MetaOpResult_Failed);
    EXPECT_EQ(StyleIdleTransitionsResInst::Of(controller.Get(), false), nullptr);
    EXPECT_TRUE(mHost.mCalls.empty());
}

} // namespace
} // namespace chore_test
