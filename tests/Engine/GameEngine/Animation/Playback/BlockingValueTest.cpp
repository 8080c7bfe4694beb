// Blocking values: the staging offset a chore composes onto an agent's root motion (only while
// the agent hangs under the parent it was staged for, and only until its resource ends), and the
// point-of-interest values that turn an agent towards a keyed point or hand the point to the
// look-at code, with their missing-track rules and the look-at target names.
#include "GameEngine/Animation/Playback/BlockingValue.h"
#include "Animation/KeyframedValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/CompressedPathBlockingValue.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/PointOfInterestBlocking.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperations.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace chore_test {
namespace {

// 90 degrees about Y: turns +X onto -Z and +Z onto +X.
const Quaternion kQuarterY(0.0f, 0.70710677f, 0.0f, 0.70710677f);

// The rotation about Y by yaw radians, as a direction without roll gives it.
Quaternion Yaw(float yaw) {
    // A quaternion holds the half angle. Yaw 0 faces +Z and a quarter turn gives (0, 0.7071, 0,
    // 0.7071), the same as kQuarterY, which faces +X.
    return Quaternion(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
}

// Whether the mixer holds a look-at value, active or pending.
bool HoldsLookAt(AnimationMixerBase* mixer) {
    // A value just added may still wait in the pending list, so looking through the active one
    // alone could miss it.
    for (AnimationMixerValueInfo* entry : {mixer->GetFirstActive(), mixer->GetFirstPending()}) {
        for (; entry != nullptr; entry = entry->mpNext) {
            if (entry->mpValue->IsLookAtBlocking()) {
                return true;
            }
        }
    }
    return false;
}

// Compares each component with a tolerance of 1e-5, since the expected numbers are rounded to
// float and the computed ones went through sines and products. The text names the table row that
// failed.
void ExpectNear(const Vector3& got, const Vector3& expected, const char* what) {
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
}

// Compares component by component, so the sign counts: q and -q are the same rotation but would
// fail here. The expected values have to be written with the sign the code gives, which for the
// yaws used is w at or above 0.
void ExpectNear(const Quaternion& got, const Quaternion& expected, const char* what) {
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(got.w, expected.w, 1e-5f) << what;
}

class BlockingValueTest : public ChoreFixture {
protected:
    // The base fixture is set up first, and then the animation and skeleton classes are registered
    // so that the tests can make, read and look up values of them.
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
    }
    void TearDown() override {
        // Controllers go before the base fixture takes down the scenes and agents, because values
        // bound to a controller may still refer to them.
        PlaybackController::KillAll();
        GameEngine::SetPreferences(Handle<PropertySet>());
        ChoreFixture::TearDown();
    }

    // Opens a scene with the given agents.
    void OpenScene(const std::string& name, const std::vector<std::string>& agents) {
        // The scene gets an agent of its own name besides the ones asked for. RequestAdd merely
        // queues the scene; ProcessPendingRequests opens it, and Agent::UpdatePending deals with
        // the agents that are still waiting. A test may look up agents after this and not before.
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const std::string& agent : agents) {
            AddEntry(scene, agent);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(scene->IsActive());
    }
    static ::Agent* Find(const char* name) { return ::Agent::Find(Symbol(name), nullptr, true); }
    // Sets the world transform, so a placed agent stands where the test says whatever its parent
    // is. The agent has to exist, as the result of Find is used unchecked.
    static void Place(const char* agent, const Quaternion& rotation, const Vector3& position) {
        Find(agent)->mpNode->SetWorldTransform(Transform(rotation, position), true);
    }

    // A mover value (kind 4) holding one placement, owned by whoever takes it.
    static AnimationValueInterfaceBase* Mover(const Transform& placement) {
        // The owned flag hands the value over to its taker. A BlockingValue destroys it when its
        // resource ends, so a test must not delete it or use the pointer after that.
        auto* value = MakeKeys<Transform>("", ChoreAgentInst::kKind_Mover, {{0.0f, placement}},
                                          AnimationValueInterfaceBase::eValueFlag_Owned);
        value->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        return Base(value);
    }
    // An additive blocking track (kind 7) holding one placement.
    static std::unique_ptr<KeyframedValue<Transform>> Track(const Transform& placement, uint32_t flags = 0) {
        // Unlike the mover value this one does not carry the owned flag. The unique_ptr keeps it,
        // and it has to live as long as the blocking value that refers to it.
        std::unique_ptr<KeyframedValue<Transform>> track(
            MakeKeys<Transform>("", ChoreAgentInst::kKind_Control, {{0.0f, placement}},
                                AnimationValueInterfaceBase::eValueFlag_Additive | flags));
        track->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        return track;
    }
    static ComputedValue<Transform> Compute(AnimationValueInterfaceBase* value, float time = 0.0f) {
        // Computes with no controller and a weight of 1, so a contribution of 1 in the record is
        // this weight, and 0 means that the value gave nothing.
        ComputedValue<Transform> record;
        const float one = 1.0f;
        value->ComputeValue(&record, nullptr, time, &one);
        return record;
    }
};

// --- Blocking values -------------------------------------------------------------------------------

TEST_F(BlockingValueTest, TheBlockingOffsetComposesOntoRootMotionWhileTheAttachmentMatches) {
    OpenScene("blocking.scene", {"Ann", "Carl"});
    // Carl stands turned at (0, 0, 5); a parent that is an identity node does not count.
    Place("Carl", kQuarterY, Vector3(0.0f, 0.0f, 5.0f));
    // This is the key that an attachment track holds for staging under Carl. It matches because
    // Carl is placed away from the origin; at the identity he would not count as a parent and the
    // key would be 0.
    const uint64_t underCarl = Hash("CarlCarl"); // the parent node's name, then its agent's
    struct Case {
        const char* mWhat;
        bool mbUnderCarl;
        bool mbTrack;
        uint64_t mStaged;
        uint32_t mTrackFlags;
        bool mbComposed;
    };
    // The offset is composed if there is no attachment track at all, or if the staged key equals
    // the agent's present one, with 0 standing for free. A disabled blocking track switches it off
    // regardless of the attachment, which is why the last row has no attachment track.
    const Case cases[] = {
        {"no attachment track", false, false, 0, 0, true},
        {"standing free, staged free", false, true, 0, 0, true},
        {"standing free, staged under Carl", false, true, underCarl, 0, false},
        {"under Carl, staged under Carl", true, true, underCarl, 0, true},
        {"under Carl, staged free", true, true, 0, 0, false},
        {"a disabled blocking track", false, false, 0, AnimationValueInterfaceBase::eValueFlag_Disabled,
         false},
    };
    for (const Case& test : cases) {
        ::Agent* ann = Find("Ann");
        if (test.mbUnderCarl) {
            ann->mpNode->AttachTo(Find("Carl")->mpNode.Get(), false);
        }
        // As in a running chore, the resource's controller hangs under the chore's. The blocking
        // value is given the resource's one, whose end makes it inert.
        Ptr<PlaybackController> chore(new PlaybackController());
        Ptr<PlaybackController> resource(new PlaybackController());
        resource->SetParent(chore);
        std::unique_ptr<KeyframedValue<Transform>> track =
            Track(Transform(kQuarterY, Vector3(0.0f, 0.0f, 5.0f)), test.mTrackFlags);
        std::unique_ptr<KeyframedValue<uint64_t>> staged(MakeKeys<uint64_t>("", 0, {{0.0f, test.mStaged}}));
        BlockingValue blocking;
        // The mover value is made anew for each case because the blocking value takes it over. The
        // two tracks are declared before the blocking value, so they are still there when it is
        // destroyed.
        blocking.Init(String("Ann"), Mover(Transform(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f))),
                      Base(track.get()), test.mbTrack ? Base(staged.get()) : nullptr, resource.Get());
        const ComputedValue<Transform> record = Compute(&blocking);
        // The quarter turn takes (1, 0, 0) to (0, 0, -1), and adding the offset (0, 0, 5) gives
        // (0, 0, 4). Adding the two positions without the turn would give (1, 0, 5) instead.
        if (test.mbComposed) {
            // (0, 0, 5) + the quarter turn applied to (1, 0, 0).
            ExpectNear(record.mValue.mTrans, Vector3(0.0f, 0.0f, 4.0f), test.mWhat);
            ExpectNear(record.mValue.mRot, kQuarterY, test.mWhat);
        } else {
            // Without a match the mover's own motion passes through unchanged.
            ExpectNear(record.mValue.mTrans, Vector3(1.0f, 0.0f, 0.0f), test.mWhat);
            ExpectNear(record.mValue.mRot, Quaternion::Identity, test.mWhat);
        }
        // The same in both branches: a blocking offset that does not apply leaves the root motion
        // at full weight.
        EXPECT_FLOAT_EQ(record.mTranslationContribution, 1.0f) << test.mWhat;
        if (test.mbUnderCarl) {
            // Undone at once because the following rows may expect Ann to stand free.
            ann->mpNode->Detach(false);
        }
    }
}

TEST_F(BlockingValueTest, AParentChainOfIdentityNodesGivesKeyZero) {
    OpenScene("keys.scene", {"Ann", "Carl", "Dora"});
    // Key 0 means "free". It is also what an attachment track holds for staging without a parent,
    // so both sides compare equal.
    EXPECT_EQ(BlockingValue::AttachmentKeyOf(Find("Ann")), 0u) << "no parent";
    // Carl is an identity node under Dora, who stands elsewhere.
    Find("Ann")->mpNode->AttachTo(Find("Carl")->mpNode.Get(), false);
    EXPECT_EQ(BlockingValue::AttachmentKeyOf(Find("Ann")), 0u) << "only identity nodes up to the root";
    // The chain is now Ann, Carl, Dora. Carl stays an identity node in Dora's space, so moving
    // Dora is what decides the key from here on.
    Find("Carl")->mpNode->AttachTo(Find("Dora")->mpNode.Get(), false);
    Place("Dora", Quaternion::Identity, Vector3(0.0f, 0.0f, 0.00005f));
    EXPECT_EQ(BlockingValue::AttachmentKeyOf(Find("Ann")), 0u) << "a distance below 1e-4 is identity";
    Place("Dora", Quaternion::Identity, Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(BlockingValue::AttachmentKeyOf(Find("Ann")), Hash("CarlCarl"))
        << "the key names the immediate parent once something above it moves";
    // Detached from the bottom up, so no node is left hanging under another when the scene is
    // taken down.
    Find("Ann")->mpNode->Detach(false);
    Find("Carl")->mpNode->Detach(false);
}

TEST_F(BlockingValueTest, TheValueTakesTheWrappedNameAndKindAndGoesInertWithItsResource) {
    OpenScene("inert.scene", {"Ann"});
    Ptr<PlaybackController> chore(new PlaybackController());
    Ptr<PlaybackController> resource(new PlaybackController());
    resource->SetParent(chore);
    std::unique_ptr<KeyframedValue<Transform>> track = Track(
        Transform(kQuarterY, Vector3(0.0f, 0.0f, 5.0f)), AnimationValueInterfaceBase::eValueFlag_MixMode2);
    // The wrapped value has mode 1 and the blocking track has mode 2, so the check on the flags
    // below can tell which of them the blocking value follows.
    AnimationValueInterfaceBase* mover = Mover(Transform(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f)));
    mover->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
    BlockingValue blocking;
    blocking.Init(String("Ann"), mover, Base(track.get()), nullptr, resource.Get());
    EXPECT_EQ(blocking.mName, Symbol(ChoreAgentInst::kMoverTransformName));
    EXPECT_EQ(blocking.GetValueKindByte(), ChoreAgentInst::kKind_Mover);
    EXPECT_EQ(blocking.mFlags & (AnimationValueInterfaceBase::eValueFlag_MixMode1 |
                                 AnimationValueInterfaceBase::eValueFlag_MixMode2),
              AnimationValueInterfaceBase::eValueFlag_MixMode2)
        << "the mixing mode is the blocking track's";
    // The wrapped mover is owned but the blocking value must not copy that flag: it lives on this
    // stack, and a holder that believed the flag would delete it.
    EXPECT_EQ(blocking.mFlags & AnimationValueInterfaceBase::eValueFlag_Owned, 0u);
    EXPECT_EQ(blocking.GetAgent(), Find("Ann"));
    EXPECT_EQ(blocking.GetWrappedValue(), mover);

    // Finishing the resource destroys the wrapped mover, so the local pointer is dead from here
    // on. The track is still alive in its unique_ptr; the blocking value has simply let go of it.
    resource->Finish();
    EXPECT_EQ(blocking.GetWrappedValue(), nullptr) << "the owned mover went with the resource";
    EXPECT_EQ(blocking.GetBlockingTrack(), nullptr);
    const ComputedValue<Transform> record = Compute(&blocking);
    // A contribution of 0 keeps a mixer from using the empty transform in the record.
    EXPECT_EQ(record.mTranslationContribution, 0.0f) << "nothing is computed any more";
    EXPECT_EQ(record.mValue.mTrans, Vector3());
}

// --- Path blocking ------------------------------------------------------------------------------------

class PathBlockingTest : public BlockingValueTest {
protected:
    // A path for agent from (0, 0, 0) facing +Z at 0 to (10, 0, 0) facing +X at 2.
    static std::unique_ptr<CompressedPathBlockingValue> Path(const char* agent) {
        // With keys at 0 and 2 and a distance of 10, the path is at x = 5 x time and turns 45
        // degrees per second. At time 1 it is at (5, 0, 0) with a yaw of 0.7853982, which the
        // tables below build on.
        auto path = std::make_unique<CompressedPathBlockingValue>();
        path->mAgentName = Symbol(agent);
        path->AddKey(0.0f, Transform(), eTangentKnot);
        path->AddKey(2.0f, Transform(Yaw(1.5707964f), Vector3(10.0f, 0.0f, 0.0f)), eTangentKnot);
        return path;
    }
    static CompressedPathInfoKey Focus(const char* agent, float damping = 12.5f) {
        // An empty agent name means no focus: the walker then faces along the path. The default
        // damping of 12.5 is also what a path without facing keys reports.
        CompressedPathInfoKey key;
        key.mFocusAgentName = Symbol(agent);
        key.mfDampingFactor = damping;
        return key;
    }
};

TEST_F(PathBlockingTest, TheAgentWalksThePathFacingAlongItOrTowardsItsFocus) {
    OpenScene("path.scene", {"Ann", "Bob"});
    ASSERT_NE(Scene::GetBottomVisibleScene(), nullptr);
    // Seen from (5, 0, 0), where the path is at time 1, Bob is straight ahead along +Z. Facing him
    // is therefore yaw 0, clearly different from the 45 degrees of the path.
    Place("Bob", Quaternion::Identity, Vector3(5.0f, 0.0f, 10.0f));
    struct Case {
        const char* mWhat;
        std::vector<std::pair<float, CompressedPathInfoKey>> mFacing;
        float mTime;
        Quaternion mExpected;
        float mDamping;
    };
    // Outside the keys the nearest one holds. Between two keys the facing is blended: 0 degrees
    // towards Bob and 45 along the path give 22.5 half-way. The damping is not blended but taken
    // from the earlier key, 8 and not 8.5. Two keys closer than 1e-6 are not blended either, which
    // spares a division by a time span of almost nothing.
    const Case cases[] = {
        // At 1 the path is half-way: (5, 0, 0), turned 45 degrees.
        {"no facing keys: along the path", {}, 1.0f, Yaw(0.7853982f), 12.5f},
        {"towards Bob, straight ahead of (5, 0, 0)", {{0.0f, Focus("Bob", 2.0f)}}, 1.0f, Yaw(0.0f), 2.0f},
        {"a focus agent that is not there: along the path",
         {{0.0f, Focus("Zed", 3.0f)}},
         1.0f,
         Yaw(0.7853982f),
         3.0f},
        {"before the first key: the first key's facing",
         {{1.5f, Focus("Bob", 4.0f)}, {1.8f, Focus("", 5.0f)}},
         1.0f,
         Yaw(0.0f),
         4.0f},
        {"past the last key: the last key's facing",
         {{0.0f, Focus("", 4.0f)}, {0.5f, Focus("Bob", 5.0f)}},
         1.0f,
         Yaw(0.0f),
         5.0f},
        {"keys at times within 1e-6: the earlier key, no interpolation",
         {{0.0f, Focus("", 1.0f)}, {1.0f, Focus("Bob", 6.0f)}, {1.0000005f, Focus("", 7.0f)}},
         1.0000002f,
         Yaw(0.0f),
         6.0f},
        // Half-way between facing Bob (0 degrees) and along the path (45 degrees).
        {"between two facings",
         {{0.5f, Focus("Bob", 8.0f)}, {1.5f, Focus("", 9.0f)}},
         1.0f,
         Yaw(0.39269908f),
         8.0f},
    };
    for (const Case& test : cases) {
        std::unique_ptr<CompressedPathBlockingValue> path = Path("Ann");
        for (const auto& [time, key] : test.mFacing) {
            path->mCompressedPathInfoKeys.AddKey(time, key, eTangentKnot);
        }
        ComputedValue<Transform> record;
        // No mover exists for Ann in this test, so the facing arrives in full whatever the damping
        // is. The weight shows up in the contributions and does not scale the transform.
        const float weight = 0.5f;
        path->ComputeValue(&record, nullptr, test.mTime, &weight);
        ExpectNear(record.mValue.mRot, test.mExpected, test.mWhat);
        ExpectNear(record.mValue.mTrans, Vector3(5.0f * test.mTime, 0.0f, 0.0f), test.mWhat);
        EXPECT_FLOAT_EQ(record.mTranslationContribution, 0.5f) << test.mWhat;
        EXPECT_FLOAT_EQ(record.mRotationContribution, 0.5f) << test.mWhat;
        float damping = 0.0f;
        // Called directly because ComputeValue does not hand out the damping. The returned facing
        // is ignored; it was checked through the record above.
        path->ComputeFacing(test.mTime, Vector3(5.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), damping);
        EXPECT_FLOAT_EQ(damping, test.mDamping) << test.mWhat;
    }
    // Nothing without keys or without the agent.
    std::unique_ptr<CompressedPathBlockingValue> empty = Path("Ann");
    // The agent is there but the path has no keys, so there is no place to give and the
    // contribution has to stay 0.
    empty->mSamples.ClearElements();
    EXPECT_EQ(Compute(empty.get(), 1.0f).mTranslationContribution, 0.0f) << "no keys";
    EXPECT_EQ(Compute(Path("Zed").get(), 1.0f).mTranslationContribution, 0.0f) << "no agent";
}

// With a mover the walker turns from where the mover's absolute values left it (a new mover:
// unturned) by the damping factor x the frame delta, at most all the way.
TEST_F(PathBlockingTest, AWalkerWithAMoverTurnsTowardsTheFacingByItsDamping) {
    OpenScene("turn.scene", {"Ann"});
    // A clock moved by hand makes the frame delta exact. The order matters: the clock is installed
    // before FrameClock starts, then a tenth of a second passes, and AdvanceFrameTime turns it
    // into the delta of 0.1 on which the expected yaws rest.
    VirtualClock_Headless clock{1000000};
    PlatformSetClock(&clock);
    GameEngine::SetTimeScale(1.0f);
    FrameClock::Start();
    clock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 10);
    GameEngine::AdvanceFrameTime();
    ASSERT_NEAR(GameEngine::GetFrameDelta(), 0.1f, 1e-5f);
    Agent* ann = Agent::FindGlobal(Symbol("Ann"));
    // Before "::" the compiler looks for types and namespaces alone, so this is the class Mover
    // and not the fixture's function of that name. With a mover present the damping takes effect,
    // unlike in the test before.
    ASSERT_NE(Mover::Get(ann, true), nullptr);
    // The part of the way turned is damping x 0.1, at most 1. Of the 45 degrees, 2 gives 0.2 and
    // so 0.15707964, 5 gives a half and so 0.39269908, and 20 would give 2 and is held at 1.
    struct Case {
        float mDamping;
        float mExpectedYaw;
    };
    // Along the path at 1 s the facing is 45 degrees. A damping below 0 or not a number (a damaged
    // file) leaves the walker where its mover turned it.
    for (const Case& test : {Case{2.0f, 0.15707964f}, Case{5.0f, 0.39269908f}, Case{20.0f, 0.7853982f},
                             Case{-4.0f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        // The path is new for each case but the mover is shared. Computing the value does not turn
        // the mover, or the second case would start from the first one's result.
        std::unique_ptr<CompressedPathBlockingValue> path = Path("Ann");
        path->mCompressedPathInfoKeys.AddKey(0.0f, Focus("", test.mDamping), eTangentKnot);
        ExpectNear(Compute(path.get(), 1.0f).mValue.mRot, Yaw(test.mExpectedYaw), "damped turn");
    }
    clock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 10);
    GameEngine::AdvanceFrameTime();
    // The clock lives on this stack, so the platform has to let go of it before the test returns.
    PlatformSetClock(nullptr);
}

TEST_F(PathBlockingTest, ABoundPathPlaysAtTheChoresTimeUntilItsResourceEnds) {
    OpenScene("bound.scene", {"Ann"});
    std::unique_ptr<CompressedPathBlockingValue> path = Path("Ann");
    Ptr<PlaybackController> chore(new PlaybackController());
    Ptr<PlaybackController> resource(new PlaybackController());
    resource->SetParent(chore);
    // Set to a time other than the 1 passed to Compute, so x tells which of the two is in use: 5
    // for the time given and 10 for the chore's.
    chore->mCurrentTime = 2.0f;
    EXPECT_NEAR(Compute(path.get(), 1.0f).mValue.mTrans.x, 5.0f, 1e-5f) << "unbound: the time given";
    // The resource's controller is passed, yet the path binds to its parent, the chore's
    // controller. The end of the resource is still what undoes the binding.
    path->SetController(resource.Get());
    EXPECT_EQ(path->GetBoundController(), chore.Get());
    EXPECT_NEAR(Compute(path.get(), 1.0f).mValue.mTrans.x, 10.0f, 1e-5f) << "bound: the chore's time";
    resource->Finish();
    EXPECT_EQ(path->GetBoundController(), nullptr);
    EXPECT_NEAR(Compute(path.get(), 1.0f).mValue.mTrans.x, 5.0f, 1e-5f) << "after the end: the time given";

    // Value insertion binds a path of a resource without the path-blocking flag only.
    for (const bool flagged : {false, true}) {
        // Name and kind are set the way value insertion expects a path value to look. The path
        // stays in this unique_ptr and is only lent to the agent instance.
        std::unique_ptr<CompressedPathBlockingValue> offered = Path("Ann");
        offered->mName = Symbol(ChoreAgentInst::kPathBlockingName);
        offered->SetValueKind(ChoreAgentInst::kKind_Mover);
        ChoreAgent role;
        ChoreAgentInst inst;
        inst.SetAgent(&role, nullptr);
        ChoreResource owner;
        // A resource with this flag leaves the path unbound, so the path goes on using the time
        // that each computation passes in.
        owner.mFlags.mFlags = flagged ? ChoreResource::kFlag_PathBlocking : 0u;
        Ptr<PlaybackController> own(new PlaybackController());
        own->SetParent(chore);
        ChoreResourceSetupContext context;
        context.mpAgentInst = &inst;
        context.mpResource = &owner;
        context.mpController = own.Get();
        // The cast names the value interface of the transform on the way to the base pointer that
        // the slot holds. AddValue gets the slot itself and not a bare pointer.
        Ptr<AnimationValueInterfaceBase> slot(static_cast<AnimatedValueInterface<Transform>*>(offered.get()));
        ASSERT_TRUE(inst.AddValue(context, slot));
        EXPECT_EQ(offered->GetBoundController(), flagged ? nullptr : chore.Get()) << flagged;
        // The mixers go before the value they borrow.
        inst.GetAnimation().Clear();
    }
}

TEST_F(PathBlockingTest, APathWritesAndReadsBackWithItsFacingKeysAndName) {
    std::unique_ptr<CompressedPathBlockingValue> path = Path("Ann");
    // A stepped key with a focus, an offset and a damping other than the default, so a member that
    // is skipped on either side shows up as a difference.
    path->mCompressedPathInfoKeys.AddKey(0.5f, Focus("Bob", 2.0f), eTangentStepped);
    path->mCompressedPathInfoKeys.mSamples[0].mValue.mFocusAgentOffset = Vector3(1.0f, 2.0f, 3.0f);
    MetaClassDescription* type = Type<CompressedPathBlockingValue>();
    const MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(path.get(), type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    CompressedPathBlockingValue read;
    ASSERT_EQ(MetaSerializeTestSupport::Read(written.mFile, &read, type).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.mAgentName, Symbol("Ann"));
    ASSERT_EQ(read.mSamples.GetSize(), 2);
    EXPECT_EQ(read.mSamples[1].mValue, path->mSamples[1].mValue);
    ASSERT_EQ(read.mCompressedPathInfoKeys.mSamples.GetSize(), 1);
    EXPECT_EQ(read.mCompressedPathInfoKeys.mSamples[0].mValue,
              path->mCompressedPathInfoKeys.mSamples[0].mValue);
    EXPECT_EQ(read.mCompressedPathInfoKeys.mSamples[0].mTangentMode, eTangentStepped);
    // Writing what was read gives the whole file again, which also covers members that the checks
    // above do not compare one by one.
    EXPECT_EQ(MetaSerializeTestSupport::Write(&read, type).mFile, written.mFile);
    // The members in their order, the path first.
    std::vector<std::string> members;
    // The order of the members is the order of their bytes in the file, so moving one would change
    // the stored form.
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNext) {
        members.emplace_back(member->mpName);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_KeyframedValue<Transform>",
                                                 "mCompressedPathInfoKeys", "mAgentName"}));
    // An animation's reader takes the class as an animated value and finds its value part.
    ASSERT_TRUE(MetaClassDescription::IsDerivedFrom(type, Type<AnimationValueInterfaceBase>()));
    // Goes through the class descriptions, as code that knows no more than the type has to, and
    // must reach the same address as the compiler's own cast.
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(type, path.get(), Type<AnimationValueInterfaceBase>()),
              static_cast<AnimationValueInterfaceBase*>(
                  static_cast<AnimatedValueInterface<Transform>*>(path.get())));
    // A copy made by Clone is a plain keyed transform.
    std::unique_ptr<AnimationValueInterfaceBase> copy(path->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetObjectMetaClassDescription(), Type<KeyframedValue<Transform>>());
}

// The path value's stored form written out by hand: the keyed path (its value header, the bounds and
// two keys, each transform in a block), the facing keys (each path-info key in a block: two names,
// the offset, the damping) and the agent's name. The bytes read into the hand values and write back
// identically; damaged forms fail cleanly.
using namespace MetaSerializeTestSupport;

class PathBlockingStoredFormTest : public PathBlockingTest {
protected:
    // Seven floats and the length word make 32 bytes, the rotation as x, y, z, w before the
    // translation.
    static void PutTransform(ByteVector& bytes, const Quaternion& rotation, const Vector3& translation) {
        ByteVector content;
        for (float value :
             {rotation.x, rotation.y, rotation.z, rotation.w, translation.x, translation.y, translation.z}) {
            PutFloat(content, value);
        }
        PutBlock(bytes, content);
    }
    static void PutInfoKey(ByteVector& bytes, const char* focus, const char* bone, const Vector3& offset,
                           float damping) {
        // Two name hashes, three floats of offset and the damping are 32 bytes, and 36 with the
        // length word.
        ByteVector content;
        PutU64(content, Symbol(focus).GetCRC());
        PutU64(content, Symbol(bone).GetCRC());
        PutFloat(content, offset.x);
        PutFloat(content, offset.y);
        PutFloat(content, offset.z);
        PutFloat(content, damping);
        PutBlock(bytes, content);
    }
    // The value header of a keyed value: its name and flag word, each base in a block.
    static void PutHeader(ByteVector& bytes, const char* name, uint32_t flags) {
        // The inner block is 4 + 12 = 16 bytes and the outer one 20. There are two because each
        // base class on the way up is stored in a block of its own.
        ByteVector base;
        PutU64(base, Symbol(name).GetCRC());
        PutU32(base, flags);
        ByteVector animated;
        PutBlock(animated, base);
        PutBlock(bytes, animated);
    }
    static ByteVector Section(uint32_t pathFlags = 0x10000u) {
        ByteVector path;
        PutHeader(path, "path", pathFlags);
        // The bounds do not fit the keys on purpose for the check: the second key lies at x = 10
        // while the upper bound says 4. Reading them back unchanged shows that they are taken from
        // the file and not worked out again.
        PutTransform(path, Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(-1.0f, -2.0f, -3.0f)); // mMinVal
        PutTransform(path, Quaternion(0.0f, 0.5f, 0.0f, 0.75f), Vector3(4.0f, 5.0f, 6.0f));   // mMaxVal
        ByteVector keys;
        PutU32(keys, 2);
        PutFloat(keys, 0.0f);
        // A bool is stored as the character '1' or '0', one byte. With the time, the tangent mode
        // and the transform a key takes 4 + 1 + 4 + 32 = 41 bytes.
        keys.push_back('1');
        PutU32(keys, eTangentKnot);
        PutTransform(keys, Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
        PutFloat(keys, 2.0f);
        keys.push_back('0');
        PutU32(keys, eTangentStepped);
        PutTransform(keys, Quaternion(0.0f, 0.5f, 0.0f, 0.75f), Vector3(10.0f, 0.0f, 0.5f));
        PutBlock(path, keys);

        // Built like the path, a header, two bounds and a block of keys, with path-info keys of 36
        // bytes in place of transforms. The tangent mode is another one than the path's keys use,
        // so mixed-up keys would be noticed.
        ByteVector facing;
        PutHeader(facing, "", 0u);
        PutInfoKey(facing, "", "", Vector3(0.0f, 0.0f, 0.0f), 12.5f);        // mMinVal
        PutInfoKey(facing, "Bob", "head", Vector3(1.0f, 2.0f, 3.0f), 25.0f); // mMaxVal
        ByteVector infoKeys;
        PutU32(infoKeys, 1);
        PutFloat(infoKeys, 0.5f);
        infoKeys.push_back('1');
        PutU32(infoKeys, eTangentFlat);
        PutInfoKey(infoKeys, "Bob", "head", Vector3(0.0f, 1.5f, 0.0f), 2.0f);
        PutBlock(facing, infoKeys);

        ByteVector section;
        PutBlock(section, path);                 // Baseclass_KeyframedValue<Transform>
        PutBlock(section, facing);               // mCompressedPathInfoKeys
        PutU64(section, Symbol("Ann").GetCRC()); // mAgentName: a Symbol, bare (no block)
        return section;
    }
    static std::vector<ClassEntry> Classes() {
        // Unlike the classes of an animation file, this list names each class met on the way down,
        // from the path value to the samples and the Symbol.
        return {Current(Type<CompressedPathBlockingValue>()),
                Current(Type<KeyframedValue<Transform>>()),
                Current(Type<AnimatedValueInterface<Transform>>()),
                Current(Type<AnimationValueInterfaceBase>()),
                Current(Type<Transform>()),
                Current(Type<KeyframedValue<Transform>::Sample>()),
                Current(Type<KeyframedValue<CompressedPathInfoKey>>()),
                Current(Type<AnimatedValueInterface<CompressedPathInfoKey>>()),
                Current(Type<CompressedPathInfoKey>()),
                Current(Type<KeyframedValue<CompressedPathInfoKey>::Sample>()),
                Current(Type<Symbol>())};
    }
};

TEST_F(PathBlockingStoredFormTest, HandMadeBytesReadIntoTheirValuesAndWriteBackIdentically) {
    const ByteVector section = Section();
    // The path: header 20, bounds 2 x 32, keys block 4 + count 4 + 2 x 41; the facing keys: header
    // 20, bounds 2 x 36, keys block 4 + count 4 + 45; each in a block of its own; then the name's
    // Symbol, 8 bytes without a block.
    ASSERT_EQ(section.size(), (4u + 20 + 64 + 8 + 82) + (4u + 20 + 72 + 8 + 45) + 8u);
    MetaClassDescription* type = Type<CompressedPathBlockingValue>();
    CompressedPathBlockingValue read;
    const ReadResult result = Read(MakeFile(Classes(), section), &read, type);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);

    EXPECT_EQ(read.mName, Symbol("path"));
    // Read on its own the value keeps a flag word without a mixing mode. Adding mode 1 is the work
    // of the animation's reader and not of the value's.
    EXPECT_EQ(read.mFlags, 0x10000u);
    EXPECT_EQ(read.mMinVal.mTrans, Vector3(-1.0f, -2.0f, -3.0f));
    EXPECT_EQ(read.mMaxVal.mRot, Quaternion(0.0f, 0.5f, 0.0f, 0.75f));
    EXPECT_EQ(read.mMaxVal.mTrans, Vector3(4.0f, 5.0f, 6.0f));
    ASSERT_EQ(read.GetNumKeys(), 2);
    EXPECT_EQ(read.mSamples[0].mTime, 0.0f);
    EXPECT_TRUE(read.mSamples[0].mbInterpolateToNextKey);
    EXPECT_EQ(read.mSamples[0].mTangentMode, eTangentKnot);
    // Not in the file: the reader works it out as 1 / (2 - 0). Keys that are filled in without it
    // could not be interpolated.
    EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 0.5f);
    EXPECT_EQ(read.mSamples[1].mTime, 2.0f);
    EXPECT_FALSE(read.mSamples[1].mbInterpolateToNextKey);
    EXPECT_EQ(read.mSamples[1].mTangentMode, eTangentStepped);
    EXPECT_EQ(read.mSamples[1].mValue.mRot, Quaternion(0.0f, 0.5f, 0.0f, 0.75f));
    EXPECT_EQ(read.mSamples[1].mValue.mTrans, Vector3(10.0f, 0.0f, 0.5f));

    KeyframedValue<CompressedPathInfoKey>& facing = read.mCompressedPathInfoKeys;
    EXPECT_EQ(facing.mName, Symbol());
    EXPECT_EQ(facing.mMinVal.mfDampingFactor, 12.5f);
    EXPECT_EQ(facing.mMaxVal.mFocusAgentName, Symbol("Bob"));
    EXPECT_EQ(facing.mMaxVal.mFocusAgentOffset, Vector3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(facing.GetNumKeys(), 1);
    EXPECT_EQ(facing.mSamples[0].mTime, 0.5f);
    EXPECT_EQ(facing.mSamples[0].mTangentMode, eTangentFlat);
    // The members are filled in one at a time and the keys compared as a whole, so the bone name
    // and the offset are covered as well.
    CompressedPathInfoKey key;
    key.mFocusAgentName = Symbol("Bob");
    key.mFocusAgentBoneName = Symbol("head");
    key.mFocusAgentOffset = Vector3(0.0f, 1.5f, 0.0f);
    key.mfDampingFactor = 2.0f;
    EXPECT_EQ(facing.mSamples[0].mValue, key);
    EXPECT_EQ(read.mAgentName, Symbol("Ann"));

    const WriteResult written = Write(&read, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section) << Hex(Section1(written.mFile));
}

TEST_F(PathBlockingStoredFormTest, DamagedFormsFailCleanly) {
    MetaClassDescription* type = Type<CompressedPathBlockingValue>();
    const ByteVector whole = Section();
    // Every cut short form fails, and what was read is destroyable.
    for (size_t length = 0; length < whole.size(); ++length) {
        CompressedPathBlockingValue read;
        // The prefix is wrapped as a section of just this length, so the file around it is
        // consistent and the failure has to come from reading the value. This covers a cut in each
        // of the 335 places, also in the middle of a word.
        const ByteVector prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(Read(MakeFile(Classes(), prefix), &read, type).mResult, MetaOpResult_Succeed) << length;
    }
    // The path's key count sits after its outer block (4), the header (20), the bounds (64) and the
    // keys' block length (4); the facing key count after the path, its block, its header (20), its
    // bounds (72) and the keys' block length.
    const size_t pathKeys = 4 + 20 + 64 + 4;
    const size_t facingBlock = 4 + 20 + 64 + 8 + 82;
    const size_t facingKeys = facingBlock + 4 + 20 + 72 + 4;
    struct Damage {
        const char* mName;
        size_t mOffset;
        uint32_t mValue;
    };
    // The counts that are one too many are the finer cases: they look plausible but the next key
    // would have to come from beyond the end of its block. At the facing block 157 bytes are left
    // in the section, so a length of 1000 reaches past it.
    const Damage damages[] = {
        {"path key count past the bytes", pathKeys, 0x7FFFFFFFu},
        {"path key count one too many", pathKeys, 3},
        {"facing key count past the bytes", facingKeys, 0x10000000u},
        {"facing key count one too many", facingKeys, 2},
        {"path block past the section", 0, 0x00FFFFFFu},
        {"facing block past the section", facingBlock, 1000},
    };
    for (const Damage& d : damages) {
        ByteVector section = whole;
        // Guards the four writes below in case the layout changes and an offset no longer lies
        // within the section.
        ASSERT_LE(d.mOffset + 4, section.size()) << d.mName;
        for (int i = 0; i < 4; ++i) {
            section[d.mOffset + i] = static_cast<uint8_t>(d.mValue >> (8 * i));
        }
        CompressedPathBlockingValue read;
        EXPECT_NE(Read(MakeFile(Classes(), section), &read, type).mResult, MetaOpResult_Succeed) << d.mName;
    }
}

// A version 3 animation holding the path value, by hand: the members, then the value block (one
// value of one class, its stored form, its flag word and its name).
ByteVector PathAnimationFile(const ByteVector& pathSection, const std::vector<ClassEntry>& pathClasses) {
    // Version 3 has no key data size, keeps the value's data right behind its type record, and has
    // both flag words and names. The names word is put in as two single zero bytes.
    ByteVector section;
    PutU32(section, 3); // mVersion
    PutU32(section, 0); // mFlags
    PutU64(section, Symbol("stage").GetCRC());
    PutFloat(section, 2.0f); // mLength
    PutFloat(section, 0.0f); // mAdditiveMask
    section.push_back('0');  // mToolProps
    ByteVector values;
    PutU32(values, 1); // N
    PutU32(values, 1); // T
    PutU64(values, Symbol("CompressedPathBlockingValue").GetCRC());
    PutU32(values, 1); // C
    values.insert(values.end(), pathSection.begin(), pathSection.end());
    PutU32(values, 0x04080000u); // flags: kind 4, mixing mode 1
    values.push_back(0);         // names follow
    values.push_back(0);
    PutU64(values, Symbol("path").GetCRC());
    PutBlock(section, values);
    // The classes of the path value are added to the animation's own three, because its stored
    // form brings its bases, transforms and samples along.
    std::vector<ClassEntry> classes = {Current(Type<Animation>()), Current(Type<Flags>()),
                                       Current(Type<ToolProps>())};
    classes.insert(classes.end(), pathClasses.begin(), pathClasses.end());
    return MakeFile(classes, section);
}

// (The value's own flag word equals the animation's flag word for it: the animation's word
// replaces the value's when read.)
TEST_F(PathBlockingStoredFormTest, AnAnimationCarriesThePathAndWritesItBack) {
    // With the default word 0x10000 in the path's own header the write would put 0x04080000 there,
    // and the comparison at the end would fail.
    const ByteVector file = PathAnimationFile(Section(0x04080000u), Classes());
    Animation animation;
    const ReadResult read = Read(file, &animation, Type<Animation>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(animation.mValues.GetSize(), 1);
    auto* path = dynamic_cast<CompressedPathBlockingValue*>(animation.mValues[0].Get());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->mName, Symbol("path"));
    EXPECT_EQ(path->mFlags, 0x04080000u);
    EXPECT_EQ(path->mAgentName, Symbol("Ann"));
    EXPECT_EQ(path->mCompressedPathInfoKeys.GetNumKeys(), 1);
    const WriteResult written = Write(&animation, Type<Animation>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), Section1(file));

    // Writes the file as the animation fuzz target's seed into ANIMATION_SEED_DIR (run by hand).
    if (const char* folder = std::getenv("ANIMATION_SEED_DIR")) {
        // Reached when the variable is set, and after the checks above, so a failed ASSERT leaves
        // no seed behind.
        FILE* out = std::fopen((std::string(folder) + "/path_blocking.anm").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
}

// --- Point-of-interest values --------------------------------------------------------------------------

class PointOfInterestTest : public BlockingValueTest {
protected:
    // A resource named name whose control animation holds the tracks asked for.
    static std::unique_ptr<ChoreResource> Resource(const char* name, bool location, bool offset, bool weight,
                                                   const LocationInfo& point, float weightValue = 0.5f) {
        auto resource = std::make_unique<ChoreResource>();
        resource->mResName = Symbol(name);
        Animation& control = resource->mControlAnimation;
        // Whatever a new resource's control animation holds is removed first. The location track,
        // if asked for, is then mValues[0], and the number of values is the number of tracks asked
        // for.
        control.Clear();
        if (location) {
            control.AddValue(Base(MakeKeys<LocationInfo>(PointOfInterestBlockingValue::kResourceLocationTrack,
                                                         7, {{0.0f, point}})));
        }
        if (offset) {
            // The lift of 2 along Y is scaled by the weight track: 0.5 raises the point by 1, and
            // 0 drops the offset.
            auto* track = MakeKeys<Vector3>("", 7, {{0.0f, Vector3(0.0f, 2.0f, 0.0f)}});
            track->mName = Symbol(PointOfInterestBlockingValue::kResourceOffsetTrack);
            control.AddValue(Base(track));
        }
        if (weight) {
            auto* track = MakeKeys<float>("", 7, {{0.0f, weightValue}});
            track->mName = Symbol(PointOfInterestBlockingValue::kResourceWeightTrack);
            control.AddValue(Base(track));
        }
        return resource;
    }
    // With no agent the position is a world point. With an agent it is an offset from where that
    // agent stands, or from its eyes or joint.
    static LocationInfo At(const Vector3& position, const char* agent = "") {
        LocationInfo location;
        location.mAttachmentAgent = String(agent);
        location.mInitialLocalTransform.mTrans = position;
        return location;
    }
};

TEST_F(PointOfInterestTest, TheResourcesOwnAgentTurnsAndEveryOtherAgentLooks) {
    std::unique_ptr<ChoreResource> resource =
        Resource("Ann POI Blocking", true, true, true, At(Vector3(1.0f, 0.0f, 0.0f)));
    struct Case {
        const char* mAgent;
        bool mbTurns;
    };
    // The agent is compared with the start of the resource's name, without regard to case, which
    // is why "ann" turns as "Ann" does.
    for (const Case test : {Case{"Ann", true}, Case{"Bob", false}, Case{"ann", true}}) {
        std::unique_ptr<PointOfInterestBlockingValue> value(
            PointOfInterestBlocking::CreateBlockingValue(resource.get(), String(test.mAgent)));
        ASSERT_NE(value, nullptr) << test.mAgent;
        // The look-at class is derived from the turning one and IsLookAtBlocking is true for both,
        // so a cast is needed to tell them apart.
        EXPECT_EQ(dynamic_cast<LookAtBlockingValue*>(value.get()) == nullptr, test.mbTurns) << test.mAgent;
        EXPECT_EQ(value->mName, Symbol(ChoreAgentInst::kMoverTransformName));
        EXPECT_EQ(value->GetValueKindByte(), ChoreAgentInst::kKind_Mover);
        EXPECT_NE(value->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode1, 0u);
        // The maker gives the value away: whoever takes it has to destroy it, here the unique_ptr.
        EXPECT_NE(value->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned, 0u);
        EXPECT_TRUE(value->IsLookAtBlocking());
        EXPECT_EQ(value->GetValueClassDescription(), Type<Transform>());
    }
    // Without a location track there is no value.
    std::unique_ptr<ChoreResource> bare = Resource("Ann POI Blocking", false, true, true, LocationInfo());
    EXPECT_EQ(PointOfInterestBlocking::CreateBlockingValue(bare.get(), String("Ann")), nullptr);
}

TEST_F(PointOfInterestTest, APointOfInterestTurnsTheAgentTowardsIt) {
    OpenScene("poi.scene", {"Ann", "Eve"});
    // Ann starts turned by 90 degrees, which none of the points call for. The row that expects
    // this yaw shows that without location keys she keeps her direction.
    Place("Ann", Yaw(1.5707964f), Vector3(1.0f, 0.0f, 1.0f));
    Place("Eve", Quaternion::Identity, Vector3(4.0f, 6.0f, 0.0f));
    struct Case {
        const char* mWhat;
        LocationInfo mPoint;
        bool mbLocationKeys;
        bool mbOffset;
        bool mbWeight;
        float mWeight;
        Quaternion mFacing;
    };
    // In the first three rows the lifted point is (11, 0, 11), which is (10, 0, 10) from Ann and
    // so 45 degrees. With weight 0 the point is (0, 0, 10) from her, yaw 0. In the last, Eve at
    // (4, 6, 0) plus (-3, -6, -3) is (1, 0, -3), which is (0, 0, -4) from Ann and so 180 degrees.
    const Case cases[] = {
        // Offset (0, 2, 0) x weight 0.5 lifts the point by 1, which the direction ignores in yaw
        // but not in pitch: keep the point level by putting it 1 lower.
        {"a point ahead-right", At(Vector3(11.0f, -1.0f, 11.0f)), true, true, true, 0.5f, Yaw(0.7853982f)},
        {"no offset track: zero offset", At(Vector3(11.0f, 0.0f, 11.0f)), true, false, true, 0.5f,
         Yaw(0.7853982f)},
        {"no weight track: weight 1", At(Vector3(11.0f, -2.0f, 11.0f)), true, true, false, 0.5f,
         Yaw(0.7853982f)},
        {"a weight of 0 drops the offset", At(Vector3(1.0f, 0.0f, 11.0f)), true, true, true, 0.0f, Yaw(0.0f)},
        {"no location keys: straight ahead", LocationInfo(), false, false, false, 1.0f, Yaw(1.5707964f)},
        {"a point on another agent: its position plus the local offset",
         At(Vector3(-3.0f, -6.0f, -3.0f), "Eve"), true, false, false, 1.0f, Yaw(3.1415927f)},
    };
    for (const Case& test : cases) {
        std::unique_ptr<ChoreResource> resource =
            Resource("Ann POI Blocking", true, test.mbOffset, test.mbWeight, test.mPoint, test.mWeight);
        if (!test.mbLocationKeys) {
            // The track stays and only its keys go. Without the track no value would be made at
            // all, which is another rule than the one tested here.
            dynamic_cast<KeyframedValue<LocationInfo>*>(resource->mControlAnimation.mValues[0].Get())
                ->mSamples.ClearElements();
        }
        std::unique_ptr<PointOfInterestBlockingValue> value(
            PointOfInterestBlocking::CreateBlockingValue(resource.get(), String("Ann")));
        ASSERT_NE(value, nullptr) << test.mWhat;
        ComputedValue<Transform> record;
        const float weight = 0.75f;
        value->ComputeValue(&record, nullptr, 0.0f, &weight);
        ExpectNear(record.mValue.mRot, test.mFacing, test.mWhat);
        EXPECT_FLOAT_EQ(record.mRotationContribution, 0.75f) << test.mWhat;
        EXPECT_FLOAT_EQ(record.mTranslationContribution, 0.0f) << test.mWhat << ": it only turns";
    }
    // An agent that is not there is not turned.
    std::unique_ptr<ChoreResource> resource = Resource("Zed POI Blocking", true, false, false, At(Vector3()));
    // A value is made even for an agent that does not exist. That is noticed on computing, and
    // shows as a contribution of 0.
    std::unique_ptr<PointOfInterestBlockingValue> value(
        PointOfInterestBlocking::CreateBlockingValue(resource.get(), String("Zed")));
    const ComputedValue<Transform> record = Compute(value.get());
    EXPECT_EQ(record.mRotationContribution, 0.0f);
}

TEST_F(PointOfInterestTest, ALocationOnAnAgentResolvesToItsEyesOrItsJoint) {
    OpenScene("eyes.scene", {"Eve", "Max"});
    // Eve's eyes stand at (-1, 10, 0) and (1, 10, 0) from her node at the origin.
    auto* skeleton = new Skeleton();
    for (const auto& [name, x] : {std::pair<const char*, float>{"eye_L", -1.0f}, {"eye_R", 1.0f}}) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
        entry.mLocalPos = Vector3(x, 10.0f, 0.0f);
        // The rest pose has to agree with the local position, so both are set from the same
        // vector.
        entry.mRestXform.mTrans = entry.mLocalPos;
        skeleton->mEntries.Push(entry);
    }
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("eyes.skl"), eResourceScheme_CVCache);
    // The skeleton is entered in the cache under its address and used through the handle from then
    // on; the test does not delete it.
    Handle<Skeleton> handle(HandleObjectCache::AddCachedObject(address, skeleton, Type<Skeleton>()));
    ::Agent* eve = Find("Eve");
    ASSERT_NE(skeleton->CreateInstance(eve, eve->mpNode.Get(), handle), nullptr);
    Place("Max", Quaternion::Identity, Vector3(0.0f, 0.0f, 7.0f));
    struct Case {
        const char* mWhat;
        const char* mAgent;
        const char* mNode;
        Vector3 mExpected;
    };
    // The local offset (0, 0, 2) is added to what the place resolves to: the middle of the eyes at
    // (0, 10, 0), one eye at (1, 10, 0), or the node. For Max, at (0, 0, 7), that makes 9.
    const Case cases[] = {
        {"no node: between the eyes", "Eve", "", Vector3(0.0f, 10.0f, 2.0f)},
        {"a joint", "Eve", "eye_R", Vector3(1.0f, 10.0f, 2.0f)},
        {"a joint the agent lacks: its node", "Eve", "tail", Vector3(0.0f, 0.0f, 2.0f)},
        {"an agent without eyes: its node", "Max", "", Vector3(0.0f, 0.0f, 9.0f)},
        {"an agent that is not there: the local offset", "Zed", "", Vector3(0.0f, 0.0f, 2.0f)},
    };
    for (const Case& test : cases) {
        LocationInfo location = At(Vector3(0.0f, 0.0f, 2.0f), test.mAgent);
        // An empty text becomes a default Symbol, meaning that no node was named. This differs
        // from naming a joint that the agent lacks: the first gives the eyes and the second falls
        // back to the node.
        location.mAttachmentNode = test.mNode[0] != '\0' ? Symbol(test.mNode) : Symbol();
        ExpectNear(PointOfInterestBlockingValue::GetLocationPoint(location), test.mExpected, test.mWhat);
    }
}

TEST_F(PointOfInterestTest, ALookAtValueGivesThePointInTheParentsSpace) {
    OpenScene("lookat.scene", {"Bob", "Carl"});
    struct Case {
        const char* mWhat;
        const char* mAgent;
        bool mbUnderCarl;
        float mWeight;
        Vector3 mExpected;
    };
    // The point (10, 0, 5); the offset (0, 2, 0) times the weight.
    const Case cases[] = {
        {"free: the world point", "Bob", false, 0.5f, Vector3(10.0f, 1.0f, 5.0f)},
        // Carl at (0, 0, 5) turned a quarter about Y: (10, 0, 0) from him is (0, 0, 10) in his space.
        {"under a turned parent", "Bob", true, 0.5f, Vector3(0.0f, 1.0f, 10.0f)},
        {"weight 0: no offset", "Bob", false, 0.0f, Vector3(10.0f, 0.0f, 5.0f)},
        {"no such agent: the origin plus the offset", "Zed", false, 1.0f, Vector3(0.0f, 2.0f, 0.0f)},
    };
    // From Carl the point is (10, 0, 0) in world directions. His turn takes +Z onto +X, so undoing
    // it gives (0, 0, 10), and the lift along Y is not touched by a turn about Y.
    Place("Carl", kQuarterY, Vector3(0.0f, 0.0f, 5.0f));
    for (const Case& test : cases) {
        if (test.mbUnderCarl) {
            Find("Bob")->mpNode->AttachTo(Find("Carl")->mpNode.Get(), false);
        }
        // The resource is named for Ann while the agents are Bob and Zed, so the value made is of
        // the look-at kind.
        std::unique_ptr<ChoreResource> resource =
            Resource("Ann POI Blocking", true, true, true, At(Vector3(10.0f, 0.0f, 5.0f)), test.mWeight);
        std::unique_ptr<PointOfInterestBlockingValue> value(
            PointOfInterestBlocking::CreateBlockingValue(resource.get(), String(test.mAgent)));
        ASSERT_NE(dynamic_cast<LookAtBlockingValue*>(value.get()), nullptr);
        ComputedValue<Transform> record;
        const float weight = 0.25f;
        value->ComputeValue(&record, nullptr, 0.0f, &weight);
        ExpectNear(record.mValue.mTrans, test.mExpected, test.mWhat);
        ExpectNear(record.mValue.mRot, Quaternion::Identity, test.mWhat);
        // The point travels in the translation, so this part has to carry the weight; for a value
        // that turns the agent it is 0.
        EXPECT_FLOAT_EQ(record.mTranslationContribution, 0.25f) << test.mWhat;
        EXPECT_FLOAT_EQ(record.mRotationContribution, 0.25f) << test.mWhat;
        if (test.mbUnderCarl) {
            Find("Bob")->mpNode->Detach(false);
        }
    }
}

TEST_F(PointOfInterestTest, LocationKeysFollowTheirTangentModes) {
    struct Case {
        const char* mWhat;
        int32_t mFirst;
        int32_t mSecond;
        float mTime;
        Vector3 mExpected;
    };
    // Keys at 0 (0, 0, 0), 1 (10, 0, 0), 2 (10, 0, 10).
    const Case cases[] = {
        {"before the first key", eTangentKnot, eTangentKnot, -1.0f, Vector3()},
        {"knot to knot: the line", eTangentKnot, eTangentKnot, 0.25f, Vector3(2.5f, 0.0f, 0.0f)},
        {"stepped: the earlier point", eTangentStepped, eTangentKnot, 0.75f, Vector3()},
        // Flat at both ends: P0 = P2 and P3 = P1, so the cubic at 0.5 is the midpoint.
        {"flat to flat", eTangentFlat, eTangentFlat, 0.5f, Vector3(5.0f, 0.0f, 0.0f)},
        // Knot then smooth: P0 the reflection (-10, 0, 0), P3 the third key (10, 0, 10); the
        // cubic at 0.5 gives x = -5/8 + 5/4 + 5 and z = 5/8 - 5/4.
        {"knot to smooth", eTangentKnot, eTangentSmooth, 0.5f, Vector3(5.625f, 0.0f, -0.625f)},
        {"at the last key", eTangentKnot, eTangentKnot, 5.0f, Vector3(10.0f, 0.0f, 10.0f)},
    };
    for (const Case& test : cases) {
        KeyframedValue<LocationInfo> track;
        track.AddKey(0.0f, At(Vector3()), test.mFirst);
        track.AddKey(1.0f, At(Vector3(10.0f, 0.0f, 0.0f)), test.mSecond);
        track.AddKey(2.0f, At(Vector3(10.0f, 0.0f, 10.0f)), eTangentKnot);
        PointOfInterestBlockingValue value;
        // The track is set directly, without a resource. It stands on the stack and is declared
        // first, so it outlives the value that points to it.
        value.mpLocationTrack = &track;
        // The point (7, 7, 7) appears in none of the expected results: where there are keys it
        // plays no part, even before the first and after the last.
        ExpectNear(value.EvaluateLocation(Vector3(7.0f, 7.0f, 7.0f), test.mTime), test.mExpected, test.mWhat);
    }
}

TEST_F(PointOfInterestTest, TheResourceOffersItsValueToTheAgentInstance) {
    std::unique_ptr<ChoreResource> resource = Resource("Ann POI Blocking", true, false, false, At(Vector3()));
    ChoreAgent role;
    role.mAgentName = String("Ann");
    ChoreAgentInst inst;
    // The instance needs its role before values are offered to it, but no agent in a scene:
    // inserting a value does not compute it.
    inst.SetAgent(&role, nullptr);
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreResourceSetupContext context;
    context.mpAgentInst = &inst;
    context.mpResource = resource.get();
    context.mpController = controller.Get();
    // The object itself brings no data. The resource, the instance and the controller all reach
    // the operation through the context.
    PointOfInterestBlocking object;
    EXPECT_EQ(Meta::PerformOperation(&object, Type<PointOfInterestBlocking>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              MetaOpResult_Succeed);
    ASSERT_EQ(inst.GetAnimation().mValues.GetSize(), 1);
    // The instance does not hold the offered value directly but a mixer for its name, with the
    // value as an entry in it. That is why the check goes through the mixer's lists.
    AnimationMixerBase* mixer = inst.GetAnimation().mValues[0]->GetAnimationMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_TRUE(HoldsLookAt(mixer));
    EXPECT_NE(mixer->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode1, 0u);
    // An instance without a role takes nothing; the resource lasts one second and needs no set-up.
    ChoreAgentInst empty;
    context.mpAgentInst = &empty;
    EXPECT_EQ(Meta::PerformOperation(&object, Type<PointOfInterestBlocking>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              MetaOpResult_Error);
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&object, Type<PointOfInterestBlocking>(), nullptr,
                                     MetaOperation_GetLength, &length),
              MetaOpResult_Succeed);
    EXPECT_FLOAT_EQ(length, 1.0f);
    EXPECT_EQ(Meta::PerformOperation(&object, Type<PointOfInterestBlocking>(), nullptr,
                                     MetaOperation_SetupChoreResource, resource.get()),
              MetaOpResult_Succeed);
    EXPECT_EQ(resource->mControlAnimation.mValues.GetSize(), 1) << "no control curves added";
}

TEST_F(PointOfInterestTest, AnAnimationsLookAtTrackBecomesALookAtValue) {
    OpenScene("anim.scene", {"Ann"});
    Animation animation;
    // The kind is 5 here, not the 7 used in the resource tests; the value is recognised by the
    // name of the track.
    auto* location = MakeKeys<LocationInfo>("", 5, {{0.0f, At(Vector3(1.0f, 2.0f, 3.0f))}});
    location->mName = Symbol(LookAtBlockingValue::kAnimationLocationTrack);
    animation.AddValue(Base(location));
    std::unique_ptr<LookAtBlockingValue> value(
        LookAtBlockingValue::CreateFromAnimation(Find("Ann"), animation));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mAgentName, String("Ann"));
    // The value points at the animation's own track instead of a copy, so the animation has to
    // outlive it.
    EXPECT_EQ(value->mpLocationTrack, location);
    EXPECT_EQ(value->mpOffsetTrack, nullptr);
    EXPECT_EQ(LookAtBlockingValue::CreateFromAnimation(Find("Ann"), Animation()), nullptr);

    // Offered to an agent instance, the track arrives as a look-at value, never as itself.
    ChoreAgent role;
    role.mAgentName = String("Ann");
    ChoreAgentInst inst;
    inst.SetAgent(&role, Find("Ann"));
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreResource resource;
    ChoreResourceSetupContext context;
    context.mpAgentInst = &inst;
    context.mpResource = &resource;
    context.mpController = controller.Get();
    Meta::PerformOperation(&animation, Type<Animation>(), nullptr, MetaOperation_AddToChoreInst, &context);
    ASSERT_EQ(inst.GetAnimation().mValues.GetSize(), 1);
    // The name is that of the mover transform and not of the track, so the value takes part in the
    // mixing of the agent's root motion.
    EXPECT_EQ(inst.GetAnimation().mValues[0]->mName, Symbol(ChoreAgentInst::kMoverTransformName));
    EXPECT_TRUE(HoldsLookAt(inst.GetAnimation().mValues[0]->GetAnimationMixer()));
}

TEST_F(PointOfInterestTest, LookAtTargetNames) {
    EXPECT_EQ(LookAtTargetName(String("Ann")), String("obj_lookAtAnnEyes"));
    struct Case {
        const char* mName;
        bool mbTarget;
    };
    // A target name is the prefix, at least one character and "Eyes". With nothing in between it
    // does not count, and neither does a name whose middle part holds the prefix once more.
    const Case cases[] = {
        {"obj_lookAtAnnEyes", true},
        {"obj_lookAtEyes", false},
        {"obj_lookAtAnn", false},
        {"AnnEyes", false},
        {"obj_lookAtobj_lookAtAnnEyes", false},
        {"obj_lookAtXEyes", true},
        {"", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(IsLookAtTargetName(String(test.mName)), test.mbTarget) << test.mName;
    }
}

} // namespace
} // namespace chore_test
