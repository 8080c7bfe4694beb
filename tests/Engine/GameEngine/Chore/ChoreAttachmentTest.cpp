// Chore roles that attach their agent while the chore plays: what the attach writes into the
// agent's location key (target through the remap, "nothing", a missing target, no key, preserved
// world placement), what the end leaves (back to the scene's location, detached where it stands,
// left attached), a chore stepped frame by frame whose agents follow their anchor and stay
// where they stand after it, and a scene playing chores opened and closed fifty times.
#include "Animation/KeyframedValue.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace chore_attachment_test {
namespace {

using chore_test::Type;
using scene_script_test::SceneScriptFixture;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kHalfRoot2 = 0.70710677f;
// 90 degrees about y: (1, 0, 0) turns to (0, 0, -1).
const Quaternion kQuarterY(0.0f, kHalfRoot2, 0.0f, kHalfRoot2);

LocationInfo Location(const char* agent, const char* node, const Transform& transform = Transform()) {
    LocationInfo location;
    location.mAttachmentAgent = String(agent);
    location.mAttachmentNode = node[0] != '\0' ? Symbol(node) : Symbol();
    location.mInitialLocalTransform = transform;
    return location;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

class ChoreAttachmentTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        SceneScriptFixture::TearDown();
    }

    // A scene with the named agents; each agent listed in located has that start location in
    // its scene entry, the others none (an entry is made with one).
    Scene* MakeStage(const std::string& name, const std::vector<std::string>& agents,
                     const std::vector<std::pair<std::string, LocationInfo>>& located) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), mClass);
        for (const std::string& agent : agents) {
            Scene::AgentInfo* entry = scene->AddAgent(String(agent.c_str()), mClass);
            entry->mAgentSceneProps.RemoveKey(Scene::kKeyStartLocation);
            for (const auto& [who, location] : located) {
                if (who == agent) {
                    entry->mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, location);
                }
            }
        }
        return scene;
    }
    void Open(const std::string& name) {
        Scene::RequestAdd(AddressOf(name), String(), 1000, true, false, false);
        Frame();
        PropertySet::ProcessPendingCallbacks();
    }
    static Agent* Find(const char* name) { return Agent::FindGlobal(Symbol(name)); }
    static LocationInfo* OwnLocation(const char* agent) {
        PropertySet* runtime = Find(agent)->GetRuntimeProps();
        return runtime->FindOwnKeyInfo(Scene::kKeyStartLocation) != nullptr
                   ? runtime->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false)
                   : nullptr;
    }

    // A chore in the cache with one role per name, each with an agent resource.
    Chore* MakeChore(const std::string& name, const std::vector<std::string>& roles, float length = 2.0f) {
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = length;
        for (const std::string& role : roles) {
            const int32_t agent = chore->AddAgent(String(role.c_str()));
            const int32_t resource = chore->AddResource(Symbol((role + " res").c_str()), nullptr,
                                                        Chore::kAdd_AgentResource, HandleBase());
            chore->GetAgent(agent)->AddResource(resource);
        }
        CacheLoaded(name, chore);
        return chore;
    }
    static ChoreAgent::Attachment& AttachmentOf(Chore* chore, const char* role) {
        return chore->GetAgent(chore->FindAgentIndex(Symbol(role)))->mAttachment;
    }
    static ChoreAgent::Attachment Attach(const char* to, bool preserve, const Vector3& pos = Vector3(),
                                         bool leave = false) {
        ChoreAgent::Attachment attachment;
        attachment.mbDoAttach = true;
        attachment.mAttachTo = String(to);
        attachment.mAttachPos = pos;
        attachment.mbAttachPreserveWorldPos = preserve;
        attachment.mbLeaveAttachedWhenComplete = leave;
        return attachment;
    }
    static Ptr<PlaybackController> Play(Chore* chore, const ChoreInst::Remap* remap = nullptr) {
        Ptr<PlaybackController> controller(new PlaybackController());
        EXPECT_NE(ChoreInst::Create(chore, nullptr, 0, remap, controller, false, false, HandleBase(), -1),
                  nullptr);
        controller->Play();
        return controller;
    }
    static void Step() {
        PlaybackController::UpdateAll(kFrame, kFrame);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    }
};

// What one attach writes into Ann's location, Bob standing at (10, 0, 0) turned 90 degrees
// about y.
TEST_F(ChoreAttachmentTest, AnAttachWritesTheTargetIntoTheAgentsLocation) {
    struct Case {
        const char* mName;
        ChoreAgent::Attachment mAttachment;
        bool mbLocated;          // Ann's entry has a start location
        LocationInfo mSceneSpot; // ... this one
        bool mbOwnKey;           // the attach gave Ann a key of her own
        LocationInfo mExpected;
        const char* mParent; // agent whose node Ann hangs under ("" none)
    };
    const Transform offset(Quaternion::Identity, Vector3(0.0f, 1.0f, 0.0f));
    const Transform spot(Quaternion::Identity, Vector3(4.0f, 0.0f, 0.0f));
    ChoreAgent::Attachment nothing = Attach("NoThing", false);
    ChoreAgent::Attachment off = Attach("Bob", false);
    off.mbDoAttach = false;
    ChoreAgent::Attachment onHand = Attach("Bob", false, Vector3(0.0f, 1.0f, 0.0f));
    onHand.mAttachToNode = String("hand");
    const Case cases[] = {
        {"to Bob", Attach("Bob", false, Vector3(0.0f, 1.0f, 0.0f)), true, Location("", ""), true,
         Location("Bob", "", offset), "Bob"},
        {"to the remapped Boss", Attach("Boss", false, Vector3(0.0f, 1.0f, 0.0f)), true, Location("", ""),
         true, Location("Bob", "", offset), "Bob"},
        {"to a node of Bob", onHand, true, Location("", ""), true, Location("Bob", "hand", offset), ""},
        // (4, 0, 0) in Bob's frame: (-6, 0, 0) turned back by 90 degrees about y.
        {"keeping her place", Attach("Bob", true), true, Location("", "", spot), true,
         Location("Bob", "", Transform(kQuarterY.Conjugate(), Vector3(0.0f, 0.0f, -6.0f))), "Bob"},
        {"\"nothing\" clears the anchor, keeps the placement", nothing, true, Location("Bob", "", spot), true,
         Location("", "", spot), ""},
        {"a missing target leaves the location", Attach("Nobody", false), true, Location("", "", spot), true,
         Location("", "", spot), ""},
        {"no start location: nothing", Attach("Bob", false), false, LocationInfo(), false, LocationInfo(),
         ""},
        {"attaching switched off", off, true, Location("", ""), false, LocationInfo(), ""},
    };
    int32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string scene = "attach" + std::to_string(round) + ".scene";
        const std::string chore = "attach" + std::to_string(round++) + ".chore";
        std::vector<std::pair<std::string, LocationInfo>> located = {
            {"Bob", Location("", "", Transform(kQuarterY, Vector3(10.0f, 0.0f, 0.0f)))}};
        if (c.mbLocated) {
            located.emplace_back("Ann", c.mSceneSpot);
        }
        MakeStage(scene, {"Ann", "Bob"}, located);
        Open(scene);
        // An anchored start places Ann under Bob already; the "nothing" case starts there.
        Chore* made = MakeChore(chore, {"Ann"});
        AttachmentOf(made, "Ann") = c.mAttachment;
        ChoreInst::Remap remap;
        remap[String("Boss")] = String("Bob");
        Ptr<PlaybackController> controller = Play(made, &remap);
        const LocationInfo* own = OwnLocation("Ann");
        ASSERT_EQ(own != nullptr, c.mbOwnKey);
        if (own != nullptr) {
            EXPECT_EQ(own->mAttachmentAgent, c.mExpected.mAttachmentAgent);
            EXPECT_EQ(own->mAttachmentNode, c.mExpected.mAttachmentNode);
            ExpectNear(own->mInitialLocalTransform.mTrans, c.mExpected.mInitialLocalTransform.mTrans,
                       "placement");
            EXPECT_NEAR(std::fabs(Quaternion::Dot(own->mInitialLocalTransform.mRot,
                                                  c.mExpected.mInitialLocalTransform.mRot)),
                        1.0f, 1e-5f);
        }
        Node* parent = Find("Ann")->mpNode->GetParent();
        if (c.mParent[0] != '\0') {
            EXPECT_EQ(parent, Find(c.mParent)->mpNode.Get());
        } else if (std::string(c.mName).find("node") == std::string::npos) {
            EXPECT_EQ(parent, nullptr);
        }
        if (std::string(c.mName) == "keeping her place") {
            ExpectNear(Find("Ann")->GetWorldPosition(), Vector3(4.0f, 0.0f, 0.0f), "Ann does not move");
        }
        controller->Kill();
        Scene::CloseAll();
        Frame();
    }
}

// What the end of the chore leaves: the agent back on the scene's own unanchored location (her
// key removed) or on a new unanchored location, both where she stands; or still attached.
TEST_F(ChoreAttachmentTest, TheEndDetachesWhereTheAgentStandsUnlessItStaysAttached) {
    struct Case {
        const char* mName;
        LocationInfo mSceneSpot;
        bool mbLeave;
        bool mbOwnKey;
        const char* mAgent; // the location's agent afterwards
    };
    const Case cases[] = {
        {"the scene's location is unanchored: Ann's own key goes", Location("", ""), false, false, ""},
        {"the scene anchors Ann to Cat: a new unanchored location", Location("Cat", ""), false, true, ""},
        {"left attached", Location("", ""), true, true, "Bob"},
    };
    int32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string scene = "detach" + std::to_string(round) + ".scene";
        const std::string chore = "detach" + std::to_string(round++) + ".chore";
        MakeStage(scene, {"Ann", "Bob", "Cat"},
                  {{"Ann", c.mSceneSpot},
                   {"Bob", Location("", "", Transform(kQuarterY, Vector3(10.0f, 0.0f, 0.0f)))},
                   {"Cat", Location("", "", Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 7.0f)))}});
        Open(scene);
        Chore* made = MakeChore(chore, {"Ann"});
        AttachmentOf(made, "Ann") = Attach("Bob", false, Vector3(1.0f, 0.0f, 0.0f), c.mbLeave);
        Ptr<PlaybackController> controller = Play(made);
        ExpectNear(Find("Ann")->GetWorldPosition(), Vector3(10.0f, 0.0f, -1.0f), "attached");
        // Bob moves and takes Ann along.
        Find("Bob")->mpNode->SetWorldTransform(Transform(kQuarterY, Vector3(12.0f, 0.0f, 0.0f)), true);
        ExpectNear(Find("Ann")->GetWorldPosition(), Vector3(12.0f, 0.0f, -1.0f), "carried");
        controller->Stop();
        const LocationInfo* own = OwnLocation("Ann");
        ASSERT_EQ(own != nullptr, c.mbOwnKey);
        if (own != nullptr) {
            EXPECT_EQ(own->mAttachmentAgent, String(c.mAgent));
            EXPECT_TRUE(own->mAttachmentNode.IsEmpty());
        }
        ExpectNear(Find("Ann")->GetWorldPosition(), Vector3(12.0f, 0.0f, -1.0f), "stands where she was");
        // Bob moves again: only a still attached Ann follows.
        Find("Bob")->mpNode->SetWorldTransform(Transform(kQuarterY, Vector3(20.0f, 0.0f, 0.0f)), true);
        ExpectNear(Find("Ann")->GetWorldPosition(),
                   c.mbLeave ? Vector3(20.0f, 0.0f, -1.0f) : Vector3(12.0f, 0.0f, -1.0f),
                   "after Bob's second move");
        if (!c.mbLeave) {
            EXPECT_NEAR(std::fabs(Quaternion::Dot(Find("Ann")->GetWorldRotation(), kQuarterY)), 1.0f, 1e-5f);
        }
        controller->Kill();
        Scene::CloseAll();
        Frame();
    }
}

std::vector<std::string> gMoverDriven;
void RecordMoverDriven(Agent* agent) {
    gMoverDriven.emplace_back(agent->mName.c_str());
}

// Entering the mix tells the hook about each agent whose instance mixes a mover transform,
// attached or not.
TEST_F(ChoreAttachmentTest, EnteringTheMixTellsWhoseMoverAChoreDrives) {
    gMoverDriven.clear();
    ChoreAgentInst::SetChoreDrivesMoverHook(&RecordMoverDriven);
    MakeStage("movers.scene", {"Ann", "Bob"}, {{"Ann", Location("", "")}, {"Bob", Location("", "")}});
    Open("movers.scene");
    Chore* chore = MakeChore("movers.chore", {"Ann", "Bob"});
    const int32_t blocking =
        chore->AddResource(Symbol("Ann blocking"), nullptr, Chore::kAdd_AgentResource, HandleBase());
    ChoreResource* resource = chore->GetResource(blocking);
    resource->mFlags.mFlags |= ChoreResource::kFlag_Blocking;
    auto* path = chore_test::MakeKeys<Transform>("", ChoreAgentInst::kKind_Mover,
                                                 {{0.0f, Transform()}, {2.0f, Transform()}});
    path->mName = Symbol(ChoreAgentInst::kMoverTransformName);
    resource->mControlAnimation.AddValue(chore_test::Base(path));
    chore->GetAgent(chore->FindAgentIndex(Symbol("Ann")))->AddResource(blocking);
    Ptr<PlaybackController> controller = Play(chore);
    EXPECT_EQ(gMoverDriven, std::vector<std::string>{"Ann"});
    controller->Stop();
    EXPECT_EQ(gMoverDriven.size(), 1u) << "leaving the mix tells nothing";
    controller->Kill();
    ChoreAgentInst::SetChoreDrivesMoverHook(nullptr);
}

// A 2 s chore stepped at 1/60 s: Ann attaches to Bob one unit along his x axis, Cat attaches
// keeping her place; Bob moves at frame 30 and 60; both follow him while the chore plays and
// stay where they stand after it ends (frame 120), when Bob moves once more.
struct Spot {
    Vector3 mAnn;
    Vector3 mCat;
    bool operator==(const Spot&) const = default;
};

class ChoreAttachmentSteppedTest : public ChoreAttachmentTest {
public:
    std::vector<Spot> Run(const std::string& name) {
        MakeStage(name + ".scene", {"Ann", "Bob", "Cat"},
                  {{"Ann", Location("", "")},
                   {"Bob", Location("", "", Transform(kQuarterY, Vector3(10.0f, 0.0f, 0.0f)))},
                   {"Cat", Location("", "", Transform(Quaternion::Identity, Vector3(3.0f, 0.0f, 0.0f)))}});
        Open(name + ".scene");
        Chore* chore = MakeChore(name + ".chore", {"Ann", "Cat"});
        AttachmentOf(chore, "Ann") = Attach("Bob", false, Vector3(1.0f, 0.0f, 0.0f));
        AttachmentOf(chore, "Cat") = Attach("Bob", true);
        Ptr<PlaybackController> controller = Play(chore);
        std::vector<Spot> spots;
        for (int32_t frame = 0; frame < 150; ++frame) {
            if (frame == 30 || frame == 60 || frame == 130) {
                const float x = frame == 30 ? 12.0f : (frame == 60 ? 14.0f : 30.0f);
                Find("Bob")->mpNode->SetWorldTransform(Transform(kQuarterY, Vector3(x, 0.0f, 0.0f)), true);
            }
            Step();
            if (frame == 0 || frame == 45 || frame == 90 || frame == 125 || frame == 140) {
                spots.push_back({Find("Ann")->GetWorldPosition(), Find("Cat")->GetWorldPosition()});
            }
        }
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_EQ(OwnLocation("Ann"), nullptr) << "back on the scene's location";
        EXPECT_EQ(Find("Ann")->mpNode->GetParent(), nullptr);
        Scene::CloseAll();
        Frame();
        return spots;
    }
};

TEST_F(ChoreAttachmentSteppedTest, AgentsFollowTheirAnchorWhileTheChorePlaysAndStayAfterIt) {
    const std::vector<Spot> spots = Run("pier");
    // Ann: Bob's place plus (1, 0, 0) turned 90 degrees about y, (0, 0, -1). Cat: her start
    // (3, 0, 0) kept at the attach, then carried by Bob's moves (+2 in x each).
    const std::vector<Spot> expected = {
        {{10.0f, 0.0f, -1.0f}, {3.0f, 0.0f, 0.0f}}, // frame 0
        {{12.0f, 0.0f, -1.0f}, {5.0f, 0.0f, 0.0f}}, // frame 45, after the first move
        {{14.0f, 0.0f, -1.0f}, {7.0f, 0.0f, 0.0f}}, // frame 90, after the second
        {{14.0f, 0.0f, -1.0f}, {7.0f, 0.0f, 0.0f}}, // frame 125, the chore ended at 120
        {{14.0f, 0.0f, -1.0f}, {7.0f, 0.0f, 0.0f}}, // frame 140, Bob moved at 130 alone
    };
    ASSERT_EQ(spots.size(), expected.size());
    for (size_t i = 0; i < spots.size(); ++i) {
        ExpectNear(spots[i].mAnn, expected[i].mAnn, "Ann at spot " + std::to_string(i));
        ExpectNear(spots[i].mCat, expected[i].mCat, "Cat at spot " + std::to_string(i));
    }
    EXPECT_EQ(Run("quay"), spots) << "a second run gives the same placements";
}

} // namespace
} // namespace chore_attachment_test
